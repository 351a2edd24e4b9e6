// The modem notification subscriptions: which ids, in which order, for each
// technology and product feature word.
#include <atomic>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include <host/clock.h>
#include <host/testing.h>

#include "subscribe.h"

namespace {

// Fake bridge functions write the ids they are handed into one shared list, and the tests compare
// that list with the exact sequence they expect. The IOTA query enters the same list under a
// marker value, so its place among the ids is checked too. Expected sequences are joined from
// named blocks, which keeps a table row down to the blocks its technology and feature word select.
// The globals outlive a test, so SetUp clears them, and the loops over cases clear the call list
// again for each row.
std::mutex g_mutex;
std::vector<DWORD> g_calls;
std::vector<DWORD> g_refused;  // ids answered 1
DWORD g_iotaResult = 0;
DWORD g_iotaValue = 0;

// Stands in for both the subscribe and the unsubscribe function. The id is recorded before the
// refusal is looked up, so refused ids still appear in the expected sequences.
DWORD Record(DWORD id, DWORD timeout) {
  EXPECT_EQ(timeout, SUBSCRIBE_TIMEOUT_MS);
  std::lock_guard<std::mutex> lock(g_mutex);
  g_calls.push_back(id);
  for (DWORD refused : g_refused)
    if (refused == id) return 1;
  return 0;
}
DWORD Iota(DWORD* pdw, DWORD) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls.push_back(0xFFFFFFFFu);  // marks the IOTA step
  }
  // A refused query leaves the caller's value untouched.
  if (g_iotaResult == 0) *pdw = g_iotaValue;
  return g_iotaResult;
}

const DWORD kIota = 0xFFFFFFFFu;
const std::vector<DWORD> kHead = {1002, 1003, 1036, 1033, 1034, 116, 1};
const std::vector<DWORD> kGsm = {2017, 2032, 2027, 2029};
const std::vector<DWORD> kCdma = {2269, 2270};
const std::vector<DWORD> kCall = {1027, 1010, 1011, 1029, 1030};
const std::vector<DWORD> kTail = {103, 1004, 1039, 1040, 1041, 1042, 1043, 1046, 1047, 602};

std::vector<DWORD> Join(std::initializer_list<std::vector<DWORD>> parts) {
  std::vector<DWORD> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

class SubscribeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    g_refused.clear();
    g_iotaResult = 0;
    g_iotaValue = 0;
  }
  SUBSCRIBECONTEXT Context(DWORD tech, DWORD features) {
    SUBSCRIBECONTEXT ctx{};
    ctx.pfnNotify = Record;
    ctx.pfnStopNotify = Record;
    ctx.pfnGetIOTADisable = Iota;
    ctx.dwWirelessTech = tech;
    ctx.dwProductFeatures = features;
    ctx.pdwIOTADisabled = &m_iota;
    return ctx;
  }
  std::atomic<DWORD> m_iota = 0;
};

// The rows show that 0x20000 adds 500 and 0x10000 adds 501 once 0x800000 is set as well; without
// it the same bits add nothing. 1062 and 1063 follow the IOTA step when the query succeeds with
// the value 0.
TEST_F(SubscribeTest, SubscriptionOrderByTechnologyAndFeatures) {
  const struct {
    const char* name;
    DWORD tech;
    DWORD features;
    DWORD iotaResult;
    DWORD iotaValue;
    std::vector<DWORD> expected;
  } cases[] = {
      {"GSM, no features, IOTA refused", 2, 0, 1, 0, Join({kHead, kGsm, kTail, {kIota}})},
      {"CDMA, voice, IOTA enabled", 1, 0x80, 0, 0, Join({kHead, kCdma, kCall, kTail, {kIota, 1062, 1063}})},
      {"CDMA, data, IOTA disabled", 1, 0x8000, 0, 1, Join({kHead, kCdma, kCall, kTail, {kIota}})},
      {"unknown tech, both SMS", 0, 0x800000 | 0x20000 | 0x10000, 1, 0, Join({kHead, {500, 501}, kTail, {kIota}})},
      {"SMS bits without the SMS word", 2, 0x20000 | 0x10000, 1, 0, Join({kHead, kGsm, kTail, {kIota}})},
      {"send status only", 2, 0x800000 | 0x10000, 1, 0, Join({kHead, kGsm, {501}, kTail, {kIota}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_calls.clear();
    g_iotaResult = c.iotaResult;
    g_iotaValue = c.iotaValue;
    m_iota = 0;
    SubscribeModemNotifications(Context(c.tech, c.features), TRUE);
    EXPECT_EQ(g_calls, c.expected);
  }
}

TEST_F(SubscribeTest, RefusedIdsAreSkippedAndTheSequenceGoesOn) {
  // The refused ids come from the head, the tail and the pair after the IOTA step, so the sequence
  // has to survive a refusal in each of these places.
  g_refused = {1, 116, 1004, 1062};
  g_iotaValue = 0;
  SubscribeModemNotifications(Context(1, 0), TRUE);
  EXPECT_EQ(g_calls, Join({kHead, kCdma, kTail, {kIota, 1062, 1063}}));
}

TEST_F(SubscribeTest, StopOrderDoesNotDependOnTechnology) {
  host::testing::ManualClock clock;
  // GSM ids such as 2032 and CDMA ids such as 2269 are both stopped whatever the technology. No
  // IOTA marker is expected: the stop goes by the stored flag, and 1062 and 1063 are left out when
  // it is 1.
  const std::vector<DWORD> base = {103, 1004, 1002, 1003, 1036, 1033, 1034, 2032, 2027, 2029, 2013, 116, 2269, 2270};
  const std::vector<DWORD> hdr = {1039, 1040, 1041, 1042, 1043, 1046, 1047, 2017, 602};
  const struct {
    const char* name;
    DWORD tech;
    DWORD features;
    DWORD iotaDisabled;
    std::vector<DWORD> expected;
  } cases[] = {
      {"GSM plain", 2, 0, 0, Join({base, hdr, {1062, 1063}})},
      {"CDMA all features, IOTA disabled", 1, 0x800000 | 0x20000 | 0x10000 | 0x80, 1,
       Join({base, {500, 501, 1027, 1010, 1011, 1014, 1029, 1030}, hdr})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_calls.clear();
    m_iota = c.iotaDisabled;
    const SUBSCRIBECONTEXT ctx = Context(c.tech, c.features);
    // The stop ends with a pause on the host clock: move it on by hand.
    std::thread stopper([&] { SubscribeModemNotifications(ctx, FALSE); });
    ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaiting(1, SUBSCRIBE_STOP_PAUSE_MS));
    stopper.join();
    std::lock_guard<std::mutex> lock(g_mutex);
    EXPECT_EQ(g_calls, c.expected);
  }
}

TEST_F(SubscribeTest, NoBridgeNoCalls) {
  SUBSCRIBECONTEXT ctx{};
  ctx.pdwIOTADisabled = &m_iota;
  SubscribeModemNotifications(ctx, TRUE);
  EXPECT_TRUE(g_calls.empty());
}

}  // namespace
