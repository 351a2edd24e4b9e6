// End to end on the whole handset of the repository's configuration (CDMA, the
// radio driver with its board, the module on the USB bus), with three programs'
// RIL clients: an incoming SMS raised inside a burst of signal reports larger
// than what the module keeps for a client reaches every RIL client and leaves
// the module's store, whether the driver takes the module's events as they
// come or its client is held in a callback through the burst (the module keeps
// a held client's one-time events and drops its older signal reports).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include "host/kobject.h"
#include "whole_handset.h"

namespace {

namespace orlo = host::orloapi;

using e2e::Heard;
using e2e::ProxySession;

// Holds the driver's module client in its next signal callback until released.
struct DriverHold {
  std::mutex lock;
  std::condition_variable changed;
  bool armed = false;
  bool held = false;
  bool released = false;

  void Arm() {
    std::lock_guard guard(lock);
    armed = true;
    held = released = false;
  }
  // Runs on the client's delivery thread before its callback.
  void BeforeDelivery(DWORD processId, orlo::Callback callback) {
    if (processId != host::HandsetProcessId() || callback != orlo::Callback::SignalStrength) return;
    std::unique_lock guard(lock);
    if (!armed) return;
    armed = false;
    held = true;
    changed.notify_all();
    // Bounded in real time only as a guard against a hang.
    changed.wait_for(guard, std::chrono::seconds(240), [this] { return released; });
  }
  bool WaitHeld() {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, ProxySession::kPatience, [this] { return held; });
  }
  void Release() {
    std::lock_guard guard(lock);
    released = true;
    changed.notify_all();
  }
};
DriverHold g_hold;

struct BurstCase {
  uint64_t before;  // signal reports raised before the SMS
  bool driverHeld;  // the driver's client held in its first signal callback through the burst
};

std::string Name(const ::testing::TestParamInfo<BurstCase>& info) {
  return std::to_string(info.param.before) + (info.param.driverHeld ? "ReportsDriverHeld" : "ReportsDriverTaking");
}

class SmsInABurstE2ETest : public e2e::WholeHandsetTest, public ::testing::WithParamInterface<BurstCase> {
 protected:
  void TearDown() override {
    g_hold.Release();
    for (size_t i = 0; i < 2; ++i) {
      if (m_others[i] != NULL) {
        EXPECT_EQ(RIL_Deinitialize(m_others[i]), S_OK);
      }
      m_others[i] = NULL;
    }
    WholeHandsetTest::TearDown();
  }

  ProxySession m_otherSessions[2];
  HRIL m_others[2] = {NULL, NULL};
};

bool IsMessage(const Heard& heard) { return heard.code == RIL_NOTIFY_MESSAGE && !heard.blob.empty(); }

// The body of a CDMA message heard, or "" when it is none.
std::string BodyOf(const Heard& heard) {
  RILMESSAGE msg;
  std::memset(&msg, 0, sizeof(msg));
  std::memcpy(&msg, heard.blob.data(), std::min(heard.blob.size(), sizeof(msg)));
  if (msg.dwType != RIL_MSGTYPE_IN_IS637DELIVER) return "";
  const DWORD length = std::min<DWORD>(msg.msgIS637InDeliver.cbMsgLength, sizeof(msg.msgIS637InDeliver.rgbMsg));
  return std::string(reinterpret_cast<const char*>(msg.msgIS637InDeliver.rgbMsg), length);
}

TEST_P(SmsInABurstE2ETest, TheSmsReachesEveryRilClientAndLeavesTheStore) {
  const BurstCase burst = GetParam();
  // More reports in all than the module keeps for a client.
  const uint64_t after = orlo::kEventsKeptPerClient + 1000;
  ASSERT_NO_FATAL_FAILURE(BootHandset());
  for (size_t i = 0; i < 2; ++i) {
    ASSERT_EQ(m_otherSessions[i].Open(&m_others[i]), S_OK);
  }
  std::vector<ProxySession*> sessions{&m_session, &m_otherSessions[0], &m_otherSessions[1]};
  std::vector<size_t> from;
  for (ProxySession* session : sessions) from.push_back(session->Count());
  if (burst.driverHeld) {
    g_hold.Arm();
    orlo::OnDelivery([](DWORD processId, orlo::Callback callback) { g_hold.BeforeDelivery(processId, callback); });
  }
  const uint64_t droppedBefore = orlo::DroppedEvents();

  uint64_t raised = 0;
  auto raiseReport = [&raised] {
    orlo::RaiseSignalStrength(raised % 2 ? -60 : -70, orlo::kRadioCdma1x);
    ++raised;
  };
  raiseReport();
  if (burst.driverHeld) {
    ASSERT_TRUE(g_hold.WaitHeld()) << "the driver's client did not take the first report";
  }
  while (raised < burst.before) raiseReport();
  orlo::CdmaDeliver note;
  note.origin = "5551234";
  note.messageId = 21;
  const std::string body = "In the burst";
  note.text.assign(body.begin(), body.end());
  orlo::DeliverCdmaSms(note);
  while (raised < burst.before + after) raiseReport();

  if (burst.driverHeld) {
    // The held client's queue is at the bound: the SMS and the latest reports
    // (the one under way is not queued).
    const uint64_t dropped = raised + 1 - 1 - orlo::kEventsKeptPerClient;
    const auto guard = std::chrono::steady_clock::now() + ProxySession::kPatience;
    while (orlo::DroppedEvents() - droppedBefore < dropped && std::chrono::steady_clock::now() < guard) {
      std::this_thread::yield();
    }
    EXPECT_GE(orlo::DroppedEvents() - droppedBefore, dropped) << "the module did not drop the held client's reports";
    g_hold.Release();
  }

  for (size_t i = 0; i < sessions.size(); ++i) {
    Heard heard;
    ASSERT_TRUE(sessions[i]->NextWhere(&from[i], IsMessage, &heard)) << "RIL client " << i << " did not hear the SMS";
    EXPECT_EQ(BodyOf(heard), body) << "RIL client " << i;
  }
  EXPECT_TRUE(orlo::SmsStore(orlo::kSmsStorageModule).empty()) << "the message stayed on the module";
  orlo::OnDelivery(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Bursts, SmsInABurstE2ETest,
                         ::testing::Values(BurstCase{20, false}, BurstCase{1000, false}, BurstCase{4000, false},
                                           BurstCase{20, true}, BurstCase{1000, true}, BurstCase{4000, true}),
                         Name);

}  // namespace
