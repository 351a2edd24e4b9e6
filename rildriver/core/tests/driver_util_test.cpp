// SIM status words, the ready-state publication, CBuffer, CSharedResource and the hex dump.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/process.h"
#include "host/testing.h"
#include "test_support.h"
#include "toolbox.h"

using toolbox_test::Narrow;

namespace {

TEST(SimResponse, StatusWordsTable) {
  struct Case {
    DWORD sw1;
    DWORD sw2;
    HRESULT expected;
  };
  // Under 0x92 the second word decides: 0x04 and 0x0F succeed, while 0x10 and 0x40 fail with
  // 0x81000912. The 0x190 row proves that the first word is compared whole, since cut to a byte it
  // would be 0x90 and return S_OK.
  const Case kCases[] = {
      {0x90, 0x00, S_OK},
      {0x91, 0x12, S_OK},
      {0x9F, 0x20, S_OK},
      {0x92, 0x04, S_OK},
      {0x92, 0x0F, S_OK},
      {0x92, 0x40, static_cast<HRESULT>(0x81000912)},
      {0x92, 0x10, static_cast<HRESULT>(0x81000912)},
      {0x94, 0x02, static_cast<HRESULT>(0x81000913)},
      {0x98, 0x04, static_cast<HRESULT>(0x8100005C)},
      {0x6F, 0x00, static_cast<HRESULT>(0x8100020C)},
      {0x67, 0x00, E_FAIL},
      {0x00, 0x00, E_FAIL},
      {0x190, 0x00, E_FAIL},
  };
  for (const Case& c : kCases) {
    // The trace prints both words in decimal, so the row {0x9F, 0x20} shows up as 159/32.
    SCOPED_TRACE(std::to_string(c.sw1) + "/" + std::to_string(c.sw2));
    EXPECT_EQ(DetermineSimResponseError(c.sw1, c.sw2), c.expected);
  }
}

TEST(SimFiles, ElementaryFileTable) {
  struct Case {
    DWORD id;
    BOOL expected;
  };
  // 0x16F07 has the low 16 bits of the accepted 0x6F07, so it fails the test if the upper half of
  // the id is ignored.
  const Case kCases[] = {{0x2FE2, TRUE},  {0x4F20, TRUE},  {0x6F07, TRUE},  {0x6F00, TRUE}, {0x7F20, FALSE},
                         {0x3F00, FALSE}, {0x0000, FALSE}, {0x16F07, FALSE}, {0xFFFF, FALSE}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(IsElementarySimFile(c.id), c.expected);
  }
}

TEST(ReadyState, PublishesTheBitsUnderTheMask) {
  host::process::Reset();
  g_dwReadyState = 0x3 | 0x10 | 0x40;  // a bit beyond 0x1F is not published
  PublishReadyState();
  const std::vector<host::process::StatePublication> pubs = host::process::StatePublications();
  ASSERT_EQ(pubs.size(), 1u);
  EXPECT_EQ(pubs[0].stateId, 0x70013u);
  EXPECT_EQ(pubs[0].flags, 0u);
  // The state is 0x53, and 0x53 & 0x1F leaves 0x13.
  EXPECT_EQ(pubs[0].value, 0x13u);
  EXPECT_EQ(pubs[0].mask, 0x1Fu);
  DWORD dwValue = 0;
  ASSERT_TRUE(host::process::PublishedState(0x70013, &dwValue));
  EXPECT_EQ(dwValue & 0x1F, 0x13u);
  g_dwReadyState = 0;
}

TEST(ReadyState, NothingWhenThePublisherIsUnavailable) {
  host::process::Reset();
  host::process::SetStatePublisherUnavailable(true);
  g_dwReadyState = 1;
  PublishReadyState();
  EXPECT_TRUE(host::process::StatePublications().empty());
  // The switch and the ready state are global and would carry over into later tests. The check
  // above is an EXPECT, so these resets run even when it fails.
  host::process::SetStatePublisherUnavailable(false);
  g_dwReadyState = 0;
}

// ---- CBuffer ----

TEST(Buffer, GrowsInSteps) {
  struct Step {
    DWORD cbAppend;
    DWORD cbLength;
    DWORD cbAllocated;
  };
  // The allocation is (length / 1024 + 1) * 1024, so it always exceeds the length: 1023 bytes fit
  // in 1024, but 1024 bytes need 2048. Even an append of nothing allocates the first 1024.
  const Step kSteps[] = {{0, 0, 1024},       {1023, 1023, 1024}, {1, 1024, 2048},
                         {476, 1500, 2048},  {547, 2047, 2048},  {1, 2048, 3072}};
  CBuffer buffer;
  EXPECT_EQ(buffer.GetAllocated(), 0u);
  std::vector<BYTE> expected;
  for (const Step& s : kSteps) {
    SCOPED_TRACE(s.cbLength);
    std::vector<BYTE> chunk(s.cbAppend);
    // Every byte holds its own position modulo 256, which lets the comparison catch old data lost
    // in a reallocation or a chunk copied to the wrong place.
    for (DWORD i = 0; i < s.cbAppend; ++i) chunk[i] = static_cast<BYTE>(expected.size() + i);
    ASSERT_TRUE(buffer.Append(chunk.data(), s.cbAppend));
    expected.insert(expected.end(), chunk.begin(), chunk.end());
    EXPECT_EQ(buffer.GetLength(), s.cbLength);
    EXPECT_EQ(buffer.GetAllocated(), s.cbAllocated);
    if (!expected.empty()) {
      EXPECT_EQ(std::memcmp(buffer.GetData(), expected.data(), expected.size()), 0);
    }
  }
}

TEST(Buffer, FifteenHundredThenFiveHundredFortyEight) {
  CBuffer buffer;
  std::vector<BYTE> data(1500, 0xAB);
  ASSERT_TRUE(buffer.Append(data.data(), 1500));
  EXPECT_EQ(buffer.GetAllocated(), 2048u);
  EXPECT_EQ(buffer.GetLength(), 1500u);
  // 1500 + 548 is exactly 2048, which would fill the block, so the buffer moves on to 3072.
  ASSERT_TRUE(buffer.Append(data.data(), 548));
  EXPECT_EQ(buffer.GetAllocated(), 3072u);
  EXPECT_EQ(buffer.GetLength(), 2048u);
}

TEST(Buffer, GiveUpAndInherit) {
  CBuffer a, b;
  const BYTE kData[] = {1, 2, 3};
  ASSERT_TRUE(a.Append(kData, 3));
  ASSERT_TRUE(b.Append(kData, 2));
  // The contents are replaced, not appended: b ends with the 3 bytes of a instead of 5, and a is
  // left empty without an allocation.
  b.InheritData(&a);
  EXPECT_EQ(a.GetData(), nullptr);
  EXPECT_EQ(a.GetLength(), 0u);
  EXPECT_EQ(a.GetAllocated(), 0u);
  EXPECT_EQ(b.GetLength(), 3u);
  EXPECT_EQ(b.GetAllocated(), 1024u);
  // Ownership passes to the caller, who frees the block with delete[]. The buffer must forget the
  // pointer, or the block would be freed twice.
  BYTE* p = b.GiveUpData();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::memcmp(p, kData, 3), 0);
  EXPECT_EQ(b.GetData(), nullptr);
  EXPECT_EQ(b.GetLength(), 0u);
  delete[] p;
  EXPECT_EQ(b.GiveUpData(), nullptr);
}

TEST(Buffer, NullDataWithALengthIsRefused) {
  CBuffer buffer;
  EXPECT_FALSE(buffer.Append(NULL, 4));
  EXPECT_EQ(buffer.GetLength(), 0u);
  EXPECT_TRUE(buffer.Append(NULL, 0));
}

// ---- CSharedResource ----

std::atomic<int> g_nAsked{0};
// Adds the parameter instead of 1, so the count also proves that the value given to
// EnterExclusiveUse arrives here. The counter is atomic because tests poll it while another thread
// is asking.
void AskSharers(DWORD dwParam) { g_nAsked += static_cast<int>(dwParam); }

class SharedResourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A manual-reset event, initially unset: once set it stays set, so one SetEvent can end the
    // waits of several threads.
    m_hCancel = CreateEventW(NULL, TRUE, FALSE, NULL);
    ASSERT_TRUE(m_resource.Init(m_hCancel));
    g_nAsked = 0;
  }
  void TearDown() override { CloseHandle(m_hCancel); }
  HANDLE m_hCancel = NULL;
  CSharedResource m_resource;
};

TEST(SharedResource, NotInitialisedRefusesEverything) {
  CSharedResource resource;
  EXPECT_FALSE(resource.EnterSharedUse());
  EXPECT_FALSE(resource.ExitSharedUse());
  EXPECT_FALSE(resource.EnterExclusiveUse(NULL, 0));
  EXPECT_FALSE(resource.ExitExclusiveUse());
}

TEST_F(SharedResourceTest, SharersThenExclusive) {
  EXPECT_TRUE(m_resource.Init(NULL));  // already initialised
  EXPECT_TRUE(m_resource.EnterSharedUse());
  EXPECT_TRUE(m_resource.EnterSharedUse());
  EXPECT_TRUE(m_resource.ExitSharedUse());
  EXPECT_TRUE(m_resource.ExitSharedUse());
  // The callback runs once even though both sharers have already left.
  EXPECT_TRUE(m_resource.EnterExclusiveUse(AskSharers, 1));
  EXPECT_EQ(g_nAsked, 1);
  EXPECT_TRUE(m_resource.ExitExclusiveUse());
  EXPECT_FALSE(m_resource.ExitExclusiveUse());  // nothing held
  EXPECT_TRUE(m_resource.EnterSharedUse());
  EXPECT_TRUE(m_resource.ExitSharedUse());
}

TEST_F(SharedResourceTest, ExclusiveGivesUpAfterTenRoundsWhileASharerStays) {
  host::testing::ManualClock clock;
  ASSERT_TRUE(m_resource.EnterSharedUse());
  // Starts as the opposite of the expected result, so a thread that never stores one fails the
  // test.
  BOOL fResult = TRUE;
  std::thread exclusive([&] { fResult = m_resource.EnterExclusiveUse(AskSharers, 1); });
  for (int nRound = 0; nRound < 10; ++nRound) {
    // Round n has asked n + 1 times and waits its 500 ms.
    while (g_nAsked < nRound + 1 || host::clock::TimedWaiters() == 0) std::this_thread::yield();
    // Time moves only after this round's request is counted and a timed wait is pending. Advancing
    // earlier could miss the wait and leave the thread stuck. Ten rounds make 5000 ms of manual
    // time.
    host::clock::Advance(500);
  }
  exclusive.join();
  EXPECT_FALSE(fResult);
  EXPECT_EQ(g_nAsked, 10);
  // A new shared user can still enter, and the first can leave.
  EXPECT_TRUE(m_resource.EnterSharedUse());
  EXPECT_TRUE(m_resource.ExitSharedUse());
  EXPECT_TRUE(m_resource.ExitSharedUse());
  // Succeeds only if the abandoned request left neither a stale sharer count nor a closed gate.
  EXPECT_TRUE(m_resource.EnterExclusiveUse(NULL, 0));
  EXPECT_TRUE(m_resource.ExitExclusiveUse());
}

TEST_F(SharedResourceTest, ExclusiveGetsInWhenTheSharerLeavesInTime) {
  host::testing::ManualClock clock;
  ASSERT_TRUE(m_resource.EnterSharedUse());
  BOOL fResult = FALSE;
  std::thread exclusive([&] { fResult = m_resource.EnterExclusiveUse(AskSharers, 1); });
  while (g_nAsked < 1 || host::clock::TimedWaiters() == 0) std::this_thread::yield();
  host::clock::Advance(500);
  while (g_nAsked < 2 || host::clock::TimedWaiters() == 0) std::this_thread::yield();
  // The clock is not advanced again, so it is this exit, not a time-out, that lets the second
  // round succeed. That is why the count stays at 2.
  EXPECT_TRUE(m_resource.ExitSharedUse());
  exclusive.join();
  EXPECT_TRUE(fResult);
  EXPECT_EQ(g_nAsked, 2);
  EXPECT_TRUE(m_resource.ExitExclusiveUse());
}

TEST_F(SharedResourceTest, CancelEndsEveryWait) {
  // The manual clock is never advanced here, so the waits have to end through the cancel event.
  host::testing::ManualClock clock;
  ASSERT_TRUE(m_resource.EnterExclusiveUse(NULL, 0));
  // A sharer waits for the exclusive user; an exclusive request waits for the gate or the sharers.
  BOOL fShared = TRUE;
  BOOL fExclusive = TRUE;
  std::thread sharer([&] { fShared = m_resource.EnterSharedUse(); });
  std::thread second([&] { fExclusive = m_resource.EnterExclusiveUse(AskSharers, 1); });
  SetEvent(m_hCancel);
  // Both joins must come before the event is reset. A thread that started late would otherwise
  // find it cleared and keep waiting.
  sharer.join();
  second.join();
  EXPECT_FALSE(fShared);
  EXPECT_FALSE(fExclusive);
  // The cancelled first sharer is not counted.
  ResetEvent(m_hCancel);
  EXPECT_TRUE(m_resource.ExitExclusiveUse());
  EXPECT_TRUE(m_resource.EnterExclusiveUse(NULL, 0));
  EXPECT_TRUE(m_resource.ExitExclusiveUse());
}

TEST_F(SharedResourceTest, ManySharersAndExclusiveUsers) {
  // A plain int on purpose: the resource is its only protection, with writes under exclusive use
  // and reads under shared use.
  int nValue = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        // Each thread takes this branch in 10 of its 50 passes, 40 in all, and adding t shifts the
        // passes from thread to thread.
        if ((i + t) % 5 == 0) {
          if (m_resource.EnterExclusiveUse(NULL, 0)) {
            ++nValue;
            m_resource.ExitExclusiveUse();
          }
        } else if (m_resource.EnterSharedUse()) {
          volatile int nRead = nValue;
          (void)nRead;
          m_resource.ExitSharedUse();
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // An exclusive request may give up, so the exact total is not fixed and 40 is only the upper
  // limit.
  EXPECT_GT(nValue, 0);
}

// ---- hex dump ----

std::vector<std::string> Dump(const BYTE* pb, int n) {
  std::vector<std::string> lines;
  // The lambda captures nothing and reaches the vector through pv, the context pointer passed as
  // the last argument.
  FormatHexDump(pb, n, [](LPCWSTR psz, void* pv) { static_cast<std::vector<std::string>*>(pv)->push_back(Narrow(psz)); },
                &lines);
  return lines;
}

TEST(HexDump, LinesOfSixteen) {
  BYTE data[20];
  // The largest value is 19 * 13 = 247, so no byte wraps. The values 0 and 13 show the padding of
  // single digits.
  for (int i = 0; i < 20; ++i) data[i] = static_cast<BYTE>(i * 13);
  const std::vector<std::string> lines = Dump(data, 20);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "----------------------------------------");
  // The address differs from run to run, so only the text around it is checked.
  EXPECT_EQ(lines[1].rfind("dumping 0x", 0), 0u);
  EXPECT_NE(lines[1].find(" 20 bytes"), std::string::npos);
  EXPECT_EQ(lines[2], "   0:  0,  d, 1a, 27, 34, 41, 4e, 5b, 68, 75, 82, 8f, 9c, a9, b6, c3");
  // The offset is in hex: 10 stands for byte 16.
  EXPECT_EQ(lines[3], "  10: d0, dd, ea, f7");
}

TEST(HexDump, SizesTable) {
  struct Case {
    int count;
    size_t lines;
  };
  // Two heading lines plus one per started group of 16: 17 bytes give 2 + 2 = 4. A negative count
  // gives the headings alone.
  const Case kCases[] = {{0, 2}, {1, 3}, {16, 3}, {17, 4}, {32, 4}, {33, 5}, {-4, 2}};
  BYTE data[40] = {};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.count);
    EXPECT_EQ(Dump(data, c.count).size(), c.lines);
  }
  // A null pointer also yields just the headings, whatever the count.
  EXPECT_EQ(Dump(NULL, 10).size(), 2u);
  LogHexDump(data, 20);  // reaches the log without trouble
}

}  // namespace
