// CCircularBuffer: all-or-nothing writes, wrapping, reads with and without a
// destination, the data event, and a ring without storage.
#include <gtest/gtest.h>

#include <numeric>
#include <thread>
#include <vector>

#include "helpers.h"
#include "host/clock.h"

namespace {

// Takes ints so that character literals and hex values can share a list, each narrowed to a BYTE.
// When it is called inside an argument, the temporary vector lives until the whole call ends, so
// its data() stays valid for the ring to copy from.
std::vector<BYTE> Bytes(std::initializer_list<int> values) { return std::vector<BYTE>(values.begin(), values.end()); }

// A timeout of 0 makes this a poll: it reports the event's state at once and never blocks.
bool EventSet(const CCircularBuffer& ring) { return WaitForSingleObject(ring.GetDataEvent(), 0) == WAIT_OBJECT_0; }

// Capacity 8, read index 1 and write index 7: a write of 3 is refused, one of
// 2 lands at positions 7 and 0; a read of up to 10 returns the 8 bytes in
// order and leaves both indexes at 9.
TEST(RingTest, CapacityEightWrapsAroundItsEnd) {
  CCircularBuffer ring;
  ASSERT_TRUE(ring.Init(8, FALSE));
  ASSERT_TRUE(ring.Write(Bytes({10, 11, 12, 13, 14, 15, 16}).data(), 7));
  DWORD n = 0;
  // Discards the 10 at position 0. Six bytes stay unread (7 - 1), which leaves room for two.
  ASSERT_TRUE(ring.Read(nullptr, 1, &n));
  ASSERT_EQ(ring.ReadIndex(), 1u);
  ASSERT_EQ(ring.WriteIndex(), 7u);

  EXPECT_FALSE(ring.Write(Bytes({20, 21, 22}).data(), 3));
  EXPECT_EQ(ring.WriteIndex(), 7u);
  EXPECT_EQ(ring.GetCount(), 6u);

  // Write index 7 puts 20 at position 7; index 8 wraps to position 0, where 21 replaces the 10
  // already read.
  ASSERT_TRUE(ring.Write(Bytes({20, 21}).data(), 2));
  EXPECT_EQ(ring.Storage()[7], 20);
  EXPECT_EQ(ring.Storage()[0], 21);
  // The three bytes right behind the capacity hold a marker; finding it intact shows that the
  // wrapping write did not run past position 7.
  EXPECT_EQ(std::vector<BYTE>(ring.Storage() + 8, ring.Storage() + 11), Bytes({'E', 'N', 'D'}));

  BYTE out[10] = {};
  ASSERT_TRUE(ring.Read(out, 10, &n));
  EXPECT_EQ(n, 8u);
  EXPECT_EQ(std::vector<BYTE>(out, out + 8), Bytes({11, 12, 13, 14, 15, 16, 20, 21}));
  // The indexes run on past the capacity instead of wrapping: 1 + 8 and 7 + 2 both give 9. Equal
  // indexes mean an empty ring.
  EXPECT_EQ(ring.ReadIndex(), 9u);
  EXPECT_EQ(ring.WriteIndex(), 9u);
  EXPECT_FALSE(EventSet(ring));
}

TEST(RingTest, WritesAreAllOrNothing) {
  struct Case {
    const char* name;
    DWORD capacity;
    DWORD before;  // bytes already queued
    DWORD a, b;    // a WriteTwo of a then b (b 0: a plain Write)
    bool accepted;
  };
  // The sums against the room: 6 + 2043 = 2049 is one over 2048, 6 + 2042 fits exactly, and 16 -
  // 10 leaves 6. In the last case 8 + 0xFFFFFFFC comes to 4 in 32 bits, which would seem to fit in
  // 16.
  const Case cases[] = {
      {"header and payload over the room", 2048, 0, 6, 2043, false},
      {"header and payload fill it exactly", 2048, 0, 6, 2042, true},
      {"write of the free space exactly", 16, 10, 6, 0, true},
      {"write of one more than the free space", 16, 10, 7, 0, false},
      {"a second part that wraps the 32-bit total", 16, 0, 8, 0xFFFFFFFC, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CCircularBuffer ring;
    ASSERT_TRUE(ring.Init(c.capacity, TRUE));
    std::vector<BYTE> fill(c.before, 0x55);
    if (c.before > 0) {
      ASSERT_TRUE(ring.Write(fill.data(), c.before));
    }
    std::vector<BYTE> a(c.a, 0xAA);
    // The huge size gets no storage behind it, so that case relies on WriteTwo refusing before it
    // reads the second part.
    std::vector<BYTE> b(c.b < 4096 ? c.b : 0, 0xBB);
    const BOOL ok = c.b == 0 ? ring.Write(a.data(), c.a) : ring.WriteTwo(a.data(), c.a, b.data(), c.b);
    EXPECT_EQ(ok != FALSE, c.accepted);
    // A refused write must leave the count at what was queued before, with no trace of the first
    // part either.
    EXPECT_EQ(ring.GetCount(), c.accepted ? c.before + c.a + c.b : c.before);
  }
}

TEST(RingTest, WriteTwoKeepsTheSecondPartRightAfterTheFirst) {
  CCircularBuffer ring;
  ASSERT_TRUE(ring.Init(8, TRUE));
  ASSERT_TRUE(ring.Write(Bytes({1, 2, 3, 4, 5}).data(), 5));
  DWORD n = 0;
  ASSERT_TRUE(ring.Read(nullptr, 5, &n));
  // Write index 5: the header takes 5, 6, 7, the payload wraps to 0 and 1.
  ASSERT_TRUE(ring.WriteTwo(Bytes({0xA1, 0xA2, 0xA3}).data(), 3, Bytes({0xB1, 0xB2}).data(), 2));
  BYTE out[8] = {};
  ASSERT_TRUE(ring.Read(out, sizeof(out), &n));
  EXPECT_EQ(std::vector<BYTE>(out, out + n), Bytes({0xA1, 0xA2, 0xA3, 0xB1, 0xB2}));
}

TEST(RingTest, ReadWithoutDestinationDiscardsAndTheEventFollowsTheData) {
  CCircularBuffer ring;
  ASSERT_TRUE(ring.Init(16, FALSE));
  EXPECT_FALSE(EventSet(ring));
  // Starts at a nonzero value to show that a failed read also sets the count to 0.
  DWORD n = 99;
  EXPECT_FALSE(ring.Read(nullptr, 4, &n));  // nothing unread
  EXPECT_EQ(n, 0u);
  ASSERT_TRUE(ring.Write(Bytes({1, 2, 3, 4, 5, 6}).data(), 6));
  EXPECT_TRUE(EventSet(ring));
  EXPECT_TRUE(ring.HasData());
  // Drops 1 to 4 and leaves two bytes unread, so the event has to stay set.
  ASSERT_TRUE(ring.Read(nullptr, 4, &n));
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(ring.ReadIndex(), 4u);
  EXPECT_TRUE(EventSet(ring));
  BYTE out[4] = {};
  // Asks for four and gets the two that remain; emptying the ring is what clears the event.
  ASSERT_TRUE(ring.Read(out, 4, &n));
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(out[0], 5);
  EXPECT_FALSE(EventSet(ring));
  EXPECT_FALSE(ring.HasData());
}

TEST(RingTest, RingWithoutStorageRefusesEverything) {
  CCircularBuffer none;
  BYTE b = 1;
  DWORD n = 0;
  EXPECT_FALSE(none.Write(&b, 1));
  EXPECT_FALSE(none.Read(&b, 1, &n));
  EXPECT_EQ(none.GetCapacity(), 0u);
  CCircularBuffer zero;
  EXPECT_FALSE(zero.Init(0, FALSE));
  EXPECT_FALSE(zero.Write(&b, 1));
  EXPECT_FALSE(zero.HasData());
}

TEST(RingTest, ResetEmptiesTheIndexesOnly) {
  CCircularBuffer ring;
  ASSERT_TRUE(ring.Init(8, FALSE));
  ASSERT_TRUE(ring.Write(Bytes({1, 2}).data(), 2));
  // Since the event stays set over an empty ring, a waiter can wake and find nothing, so a read
  // after a wait has to be checked.
  ring.Reset();
  EXPECT_EQ(ring.GetCount(), 0u);
  EXPECT_EQ(ring.WriteIndex(), 0u);
  EXPECT_TRUE(EventSet(ring));  // the event is not touched
}

// One writer and one reader move 1 MiB through a 4 KiB ring; every byte
// arrives once and in order.
TEST(RingTest, OneWriterAndOneReaderKeepTheStreamWhole) {
  CCircularBuffer ring;
  ASSERT_TRUE(ring.Init(4096, FALSE));
  constexpr DWORD kTotal = 1 << 20;
  std::thread writer([&] {
    BYTE chunk[700];
    DWORD sent = 0;
    while (sent < kTotal) {
      const DWORD n = kTotal - sent < sizeof(chunk) ? kTotal - sent : sizeof(chunk);
      // Each value follows from the byte's position in the stream, so the reader can check it
      // without sharing data. As 7 is odd, the pattern repeats only every 256 bytes.
      for (DWORD i = 0; i < n; ++i) chunk[i] = static_cast<BYTE>((sent + i) * 7);
      // A refused write leaves nothing behind, so the loop rebuilds the same chunk from the
      // unchanged total and tries again until the reader has made room.
      if (ring.Write(chunk, n)) sent += n;
    }
  });
  DWORD got = 0;
  bool inOrder = true;
  BYTE buffer[1000];
  while (got < kTotal) {
    if (WaitForSingleObject(ring.GetDataEvent(), INFINITE) != WAIT_OBJECT_0) break;
    DWORD n = 0;
    if (!ring.Read(buffer, sizeof(buffer), &n)) continue;
    // Compares by position in the whole stream, as reads of up to 1000 bytes do not line up with
    // the writer's chunks of 700. One mismatch keeps the flag false to the end.
    for (DWORD i = 0; i < n; ++i) inOrder = inOrder && buffer[i] == static_cast<BYTE>((got + i) * 7);
    got += n;
  }
  writer.join();
  EXPECT_EQ(got, kTotal);
  EXPECT_TRUE(inOrder);
}

}  // namespace
