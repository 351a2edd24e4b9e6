// Message queues: ends, limits, time-outs, broken pipes and alerts.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "host/testing.h"
#include "windows.h"

namespace {

using host::testing::ManualClock;

// The tests drive the message queue calls through their handles with short texts, or with numbers
// where many threads write. Small helpers build valid options, open both ends of one named queue
// and turn each read into a string, so that a failed read can be compared as "<error N>". Each
// test takes its own queue name or none, since equal names meet in one queue while an end is open.
// Tests of long time-outs put a manual clock in place first, start a thread that blocks, and read
// or move the clock only once that thread counts as waiting.
MSGQUEUEOPTIONS Options(bool read, DWORD maxMessages = 4, DWORD maxSize = 16, DWORD flags = 0) {
  MSGQUEUEOPTIONS o{};
  o.dwSize = sizeof(o);
  o.dwFlags = flags;
  o.dwMaxMessages = maxMessages;
  o.cbMaxMessage = maxSize;
  o.bReadAccess = read ? TRUE : FALSE;
  return o;
}

// Both ends of one queue, met by name; a null name would give two separate queues. A test that
// closes an end itself must set that handle to nullptr, or the destructor closes it a second time.
struct Pair {
  HANDLE reader = nullptr;
  HANDLE writer = nullptr;
  Pair(const char16_t* name, DWORD maxMessages = 4, DWORD maxSize = 16, DWORD flags = 0) {
    auto r = Options(true, maxMessages, maxSize, flags);
    auto w = Options(false, maxMessages, maxSize, flags);
    // The first call makes the queue and fixes its flags and limits. The second finds it by name,
    // so only its access choice counts, and it leaves ERROR_ALREADY_EXISTS as the last error.
    reader = CreateMsgQueue(name, &r);
    writer = CreateMsgQueue(name, &w);
  }
  ~Pair() {
    if (reader) CloseMsgQueue(reader);
    if (writer) CloseMsgQueue(writer);
  }
};

// Sends the characters without the NUL, so "one" is a 3-byte message. Empty text would be refused
// as a zero-sized message. The default time-out of 0 fails at once on a full queue.
bool Write(HANDLE q, const char* text, DWORD timeout = 0, DWORD flags = 0) {
  return WriteMsgQueue(q, const_cast<char*>(text), static_cast<DWORD>(strlen(text)), timeout, flags) != FALSE;
}

// The text is built from the returned length, since no NUL was sent. After a failure *flags keeps
// its old value.
std::string Read(HANDLE q, DWORD timeout = 0, DWORD* flags = nullptr) {
  char buffer[64];
  DWORD read = 0;
  DWORD f = 0;
  if (!ReadMsgQueue(q, buffer, sizeof(buffer), &read, timeout, &f)) return "<error " + std::to_string(GetLastError()) + ">";
  if (flags) *flags = f;
  return std::string(buffer, read);
}

TEST(MsgQueue, NamedEndsMeetAndKeepOrder) {
  Pair q(u"Test Queue Order");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  ASSERT_TRUE(Write(q.writer, "one"));
  ASSERT_TRUE(Write(q.writer, "two"));
  EXPECT_EQ(Read(q.reader), "one");
  EXPECT_EQ(Read(q.reader), "two");
  // Both ends are still open, so the empty queue gives a time-out and not a broken pipe.
  EXPECT_EQ(Read(q.reader), "<error 1460>");  // ERROR_TIMEOUT
}

TEST(MsgQueue, InfoCountsEndsMessagesAndTheHighWaterMark) {
  Pair q(u"Test Queue Info", 8, 32);
  Write(q.writer, "a");
  Write(q.writer, "b");
  Write(q.writer, "c");
  // One read lowers the current count from 3 to 2, while the high-water mark stays at 3.
  Read(q.reader);
  MSGQUEUEINFO info{};
  info.dwSize = sizeof(info);
  ASSERT_TRUE(GetMsgQueueInfo(q.reader, &info));
  EXPECT_EQ(info.dwMaxMessages, 8u);
  EXPECT_EQ(info.cbMaxMessage, 32u);
  EXPECT_EQ(info.dwCurrentMessages, 2u);
  EXPECT_EQ(info.dwMaxQueueMessages, 3u);
  EXPECT_EQ(info.wNumReaders, 1);
  EXPECT_EQ(info.wNumWriters, 1);
  info.dwSize = 3;
  EXPECT_FALSE(GetMsgQueueInfo(q.reader, &info));
}

TEST(MsgQueue, SizeLimitsOnBothSides) {
  Pair q(u"Test Queue Sizes", 4, 8);
  // Nine bytes against a limit of 8: the write fails before it touches the queue.
  EXPECT_FALSE(Write(q.writer, "123456789"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  ASSERT_TRUE(Write(q.writer, "12345678"));
  // Four bytes are too few for the 8-byte message, yet the size is stored before the read is
  // refused, so `read` becomes 8.
  char small[4];
  DWORD read = 0, flags = 0;
  EXPECT_FALSE(ReadMsgQueue(q.reader, small, sizeof(small), &read, 0, &flags));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(read, 8u);
  EXPECT_EQ(Read(q.reader), "12345678");  // the message was not lost
}

TEST(MsgQueue, AFullQueueTimesOutOrWaitsForRoom) {
  ManualClock clock;
  Pair q(u"Test Queue Full", 2, 16);
  ASSERT_TRUE(Write(q.writer, "1"));
  ASSERT_TRUE(Write(q.writer, "2"));
  EXPECT_FALSE(Write(q.writer, "3", 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_EQ(WaitForSingleObject(q.writer, 0), WAIT_TIMEOUT);  // no room: write end not signalled

  std::atomic<int> wrote{-1};
  std::thread writer([&] { wrote = Write(q.writer, "3", 10000) ? 1 : 0; });
  // Without this the read could come first, and the write would find room without ever waiting.
  ASSERT_TRUE(host::clock::WaitForTimedWaiters(1));
  EXPECT_EQ(Read(q.reader), "1");
  writer.join();
  EXPECT_EQ(wrote.load(), 1);
  EXPECT_EQ(Read(q.reader), "2");
  EXPECT_EQ(Read(q.reader), "3");

  // The queue is empty again here, so these two writes fill it to its limit of 2 and the next one
  // has to wait.
  ASSERT_TRUE(Write(q.writer, "4"));
  ASSERT_TRUE(Write(q.writer, "5"));
  std::thread late([&] { wrote = Write(q.writer, "6", 10000) ? 1 : 0; });
  // Nobody reads this time; the clock reaches the writer's deadline and the write fails.
  ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaiting(1, 10000));
  late.join();
  EXPECT_EQ(wrote.load(), 0);
}

// A writer's wait for room is a wait on the queue's reader while the queue
// has one; a test moving the clock by hand can tell it from other timed waits.
TEST(MsgQueue, AWaitForRoomIsToldApartWhileTheQueueHasAReader) {
  ManualClock clock;
  // The flag matters for the second half: without it, closing the reader would end the waiting
  // write with ERROR_PIPE_NOT_CONNECTED.
  Pair q(u"Test Queue Room", 1, 16, MSGQUEUE_ALLOW_BROKEN);
  ASSERT_TRUE(Write(q.writer, "1"));
  std::atomic<int> wrote{-1};
  std::thread writer([&] { wrote = Write(q.writer, "2", 10000) ? 1 : 0; });
  ASSERT_TRUE(host::clock::WaitForTimedWaiters(1));
  EXPECT_EQ(host::clock::RoomWaiters(), 1u);
  EXPECT_EQ(Read(q.reader), "1");  // the reader makes room
  EXPECT_TRUE(host::clock::WaitForNoRoomWaiters());
  writer.join();
  EXPECT_EQ(wrote.load(), 1);

  // The reader goes while a writer waits: the wait is then on nothing a
  // reader does, and only the clock ends it.
  std::thread orphan([&] { wrote = Write(q.writer, "3", 10000) ? 1 : 0; });
  ASSERT_TRUE(host::clock::WaitForTimedWaiters(1));
  EXPECT_EQ(host::clock::RoomWaiters(), 1u);
  // Closing the end wakes the writer, which finds the queue still full and not broken. It waits
  // again, now with no reader, and so is no longer counted as waiting for room.
  CloseMsgQueue(q.reader);
  q.reader = nullptr;
  EXPECT_TRUE(host::clock::WaitForNoRoomWaiters());
  ASSERT_TRUE(ManualClock::AdvanceWhenWaiting(1, 10000));
  orphan.join();
  EXPECT_EQ(wrote.load(), 0);
}

TEST(MsgQueue, OtherTimedWaitsAreNoWaitsForRoom) {
  ManualClock clock;
  auto w = Options(false, 1, 16, MSGQUEUE_ALLOW_BROKEN);
  HANDLE unread = CreateMsgQueue(u"Test Queue Room Unread", &w);
  ASSERT_TRUE(Write(unread, "1"));
  Pair empty(u"Test Queue Room Empty");
  std::vector<std::thread> waits;
  waits.emplace_back([&] { Write(unread, "2", 10000); });  // full, and no reader
  waits.emplace_back([&] { Read(empty.reader, 10000); });  // waits for a message
  waits.emplace_back([] { Sleep(10000); });
  ASSERT_TRUE(host::clock::WaitForTimedWaiters(3));
  EXPECT_EQ(host::clock::RoomWaiters(), 0u);
  // One step reaches all three deadlines, so every thread can be joined.
  host::clock::Advance(10000);
  for (auto& t : waits) t.join();
  CloseMsgQueue(unread);
}

TEST(MsgQueue, ReadEndIsWaitableAndReadsTimeOutByTheClock) {
  ManualClock clock;
  Pair q(u"Test Queue Wait");
  EXPECT_EQ(WaitForSingleObject(q.reader, 0), WAIT_TIMEOUT);
  std::string got;
  std::thread reader([&] { got = Read(q.reader, 3000); });
  ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaiting(1, 3000));
  reader.join();
  EXPECT_EQ(got, "<error 1460>");
  Write(q.writer, "x");
  EXPECT_EQ(WaitForSingleObject(q.reader, 0), WAIT_OBJECT_0);
  EXPECT_EQ(Read(q.reader), "x");  // waiting did not consume the message
}

TEST(MsgQueue, BrokenPipeWithoutAllowBroken) {
  auto w = Options(false);
  HANDLE writer = CreateMsgQueue(u"Test Queue Lonely Writer", &w);
  ASSERT_NE(writer, nullptr);
  // A missing reader is tested before room, so the write fails although the queue is empty.
  EXPECT_FALSE(Write(writer, "nobody"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_NOT_CONNECTED));
  CloseMsgQueue(writer);

  auto r = Options(true);
  HANDLE reader = CreateMsgQueue(u"Test Queue Lonely Reader", &r);
  char buffer[16];
  DWORD read = 0, flags = 0;
  EXPECT_FALSE(ReadMsgQueue(reader, buffer, sizeof(buffer), &read, 0, &flags));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_NOT_CONNECTED));
  CloseMsgQueue(reader);
}

TEST(MsgQueue, AllowBrokenKeepsMessagesWithoutAReader) {
  auto w = Options(false, 4, 16, MSGQUEUE_ALLOW_BROKEN);
  HANDLE writer = CreateMsgQueue(u"Test Queue Allow Broken", &w);
  // The open write end keeps the queue and its message alive until the reader joins by name.
  EXPECT_TRUE(Write(writer, "kept"));
  auto r = Options(true, 4, 16, MSGQUEUE_ALLOW_BROKEN);
  HANDLE reader = CreateMsgQueue(u"Test Queue Allow Broken", &r);
  EXPECT_EQ(Read(reader), "kept");
  CloseMsgQueue(writer);
  EXPECT_EQ(Read(reader), "<error 1460>");  // no writer, but not broken
  CloseMsgQueue(reader);
}

TEST(MsgQueue, ABlockedReaderWakesWhenTheLastWriterCloses) {
  Pair q(u"Test Queue Writer Leaves");
  std::string got;
  std::thread reader([&] { got = Read(q.reader, INFINITE); });
  // Give the reader a queued message first, then break the pipe.
  ASSERT_TRUE(Write(q.writer, "last"));
  reader.join();
  EXPECT_EQ(got, "last");
  // The close may come before or after this read blocks: either its first try finds no writer, or
  // the close wakes it. With no time limit, nothing else could end it.
  std::thread again([&] { got = Read(q.reader, INFINITE); });
  CloseMsgQueue(q.writer);
  q.writer = nullptr;
  again.join();
  EXPECT_EQ(got, "<error 233>");
}

TEST(MsgQueue, AnAlertIsReadFirstAndFlagged) {
  Pair q(u"Test Queue Alert", 2, 16);
  Write(q.writer, "normal1");
  Write(q.writer, "normal2");
  // The alert goes in front as a third message despite the limit of 2.
  EXPECT_TRUE(Write(q.writer, "alert", 0, MSGQUEUE_MSGALERT));  // needs no room
  DWORD flags = 0;
  EXPECT_EQ(Read(q.reader, 0, &flags), "alert");
  EXPECT_EQ(flags, MSGQUEUE_MSGALERT);
  EXPECT_EQ(Read(q.reader, 0, &flags), "normal1");
  EXPECT_EQ(flags, 0u);
}

TEST(MsgQueue, EndsAreOneWayAndOptionsAreChecked) {
  Pair q(u"Test Queue Directions");
  EXPECT_FALSE(Write(q.reader, "wrong end"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(Read(q.writer), "<error 5>");
  MSGQUEUEOPTIONS bad = Options(true);
  bad.dwSize = 12;
  EXPECT_EQ(CreateMsgQueue(nullptr, &bad), nullptr);
  // A maximum message size of 0 is refused when a queue is created.
  bad = Options(true, 4, 0);
  EXPECT_EQ(CreateMsgQueue(nullptr, &bad), nullptr);
  EXPECT_FALSE(WriteMsgQueue(q.writer, nullptr, 0, 0, 0));
}

TEST(MsgQueue, OpenMsgQueueAddsAnEndToTheSameQueue) {
  auto r = Options(true);
  HANDLE reader = CreateMsgQueue(nullptr, &r);
  auto w = Options(false);
  // The unnamed queue is reached through the reader's handle. Only the access choice is taken from
  // these options; the limits stay those of the queue.
  HANDLE writer = OpenMsgQueue(GetCurrentProcess(), reader, &w);
  ASSERT_NE(writer, nullptr);
  EXPECT_TRUE(Write(writer, "via open"));
  EXPECT_EQ(Read(reader), "via open");
  CloseMsgQueue(writer);
  CloseMsgQueue(reader);
  EXPECT_FALSE(CloseMsgQueue(reader));
}

// Three threads that write kPerWriter numbers each, writer t the numbers
// t * kPerWriter on, waiting for room as long as it takes.
constexpr DWORD kPerWriter = 2000;
// The threads share one write end, which must stay open until they are joined. The caller has to
// read enough of the 6000 messages to let the last writes in, or the joins never return.
std::vector<std::thread> StartWriters(HANDLE writer) {
  std::vector<std::thread> writers;
  for (DWORD t = 0; t < 3; ++t) {
    writers.emplace_back([writer, t] {
      for (DWORD i = 0; i < kPerWriter; ++i) {
        DWORD value = t * kPerWriter + i;
        ASSERT_TRUE(WriteMsgQueue(writer, &value, sizeof(value), INFINITE, 0));
      }
    });
  }
  return writers;
}

TEST(MsgQueue, ManyWritersOneReaderLoseNothing) {
  Pair q(u"Test Queue Many Writers", 8, sizeof(DWORD));
  std::vector<std::thread> writers = StartWriters(q.writer);
  // One more than the last number read from each writer, so 0 means none yet.
  std::vector<DWORD> last(3, 0);
  std::vector<bool> seen(3 * kPerWriter, false);
  for (DWORD n = 0; n < 3 * kPerWriter; ++n) {
    DWORD value = 0, read = 0, flags = 0;
    ASSERT_TRUE(ReadMsgQueue(q.reader, &value, sizeof(value), &read, INFINITE, &flags));
    ASSERT_LT(value, 3 * kPerWriter);
    EXPECT_FALSE(seen[value]);
    seen[value] = true;
    // With 2000 per writer, 4321 is number 321 of writer 2. If 4320 came before it, last[2] is 321
    // and the check compares 322 with that.
    const DWORD writer = value / kPerWriter;
    EXPECT_GE(value % kPerWriter + 1, last[writer]);  // each writer's order holds
    last[writer] = value % kPerWriter + 1;
  }
  for (auto& w : writers) w.join();
}

// A reader that waits on its end and then drains the queue: writes that had
// to wait for room land in a queue that the reader may have emptied since,
// and each must wake the reader waiting again on the empty queue.
TEST(MsgQueue, AWaitingReaderWakesForWritesThatWaitedForRoom) {
  Pair q(u"Test Queue Drain On Wake", 2, sizeof(DWORD));
  std::vector<std::thread> writers = StartWriters(q.writer);
  DWORD received = 0;
  while (received < 3 * kPerWriter) {
    // The time limit turns a lost wake-up into a failed test instead of a hang.
    ASSERT_EQ(WaitForSingleObject(q.reader, 10000), WAIT_OBJECT_0) << received << " messages read";
    // The zero time-out ends the drain at the first empty read, and the outer loop then waits on
    // the end again. The next write into the empty queue has to signal it.
    DWORD value = 0, read = 0, flags = 0;
    while (ReadMsgQueue(q.reader, &value, sizeof(value), &read, 0, &flags)) ++received;
  }
  for (auto& w : writers) w.join();
}

}  // namespace
