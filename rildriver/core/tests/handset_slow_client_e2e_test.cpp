// End to end on the whole handset of the repository's configuration (the
// radio driver with its board, the module on the USB bus), with three
// programs' RIL clients and, beside the driver, another program's module
// client whose callbacks each take 50 ms, 1.5 s or just under two seconds of
// the handset's clock, or do not return. After 6,000 signal reports the
// network delivers an SMS and a call comes in: the module hands both to the
// driver's own module client within seconds and every RIL client hears the
// message and the ring, whatever the slow client does; made quick
// again, the slow client has heard the SMS and the call once each, after its
// reports, and ends with the latest report. On a CDMA and on a GSM module, on
// a handset without its board library, and once the module was taken off the
// bus and put back.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include <windows.h>

#include "host/kobject.h"
#include "host/usbmodule.h"
#include "whole_handset.h"

namespace {

namespace orlo = host::orloapi;

using e2e::Heard;
using e2e::ProxySession;

// How long the test lets the module take to hand the driver's module client
// the message and the call: a guard, not a measure of speed. (The driver's
// own work, its callbacks for the burst and what its RIL clients hear after
// them, is bounded by the session's patience.)
constexpr std::chrono::seconds kFewSeconds{10};

// What the module has handed the driver's own module client (the handset's
// process), told before each of its callbacks.
struct DriverClient {
  std::mutex lock;
  std::condition_variable changed;
  uint64_t reports = 0;
  bool sms = false;
  bool call = false;

  void Clear() {
    std::lock_guard guard(lock);
    reports = 0;
    sms = call = false;
  }
  void BeforeDelivery(DWORD processId, orlo::Callback callback) {
    if (processId != host::HandsetProcessId()) return;
    std::lock_guard guard(lock);
    if (callback == orlo::Callback::SignalStrength) ++reports;
    if (callback == orlo::Callback::NewSMS) sms = true;
    if (callback == orlo::Callback::CallInfo) call = true;
    changed.notify_all();
  }
  template <typename Pred, typename Duration>
  bool WaitFor(Pred pred, Duration patience) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, patience, pred);
  }
};
DriverClient g_driver;

// What the slow program's module client heard: its reports (the last signal)
// and its one-time events in order. Each callback takes its time (`ms` of the
// handset's clock; INFINITE: it does not return) until the test makes the
// client quick again.
struct SlowProgram {
  std::mutex lock;
  std::condition_variable changed;
  uint64_t reports = 0;
  INT8 lastSignal = 0;
  std::vector<std::string> oneTime;
  bool reportAfterOneTime = false;
  DWORD ms = 0;
  HANDLE quick = nullptr;  // manual reset: set, its callbacks return at once

  void Clear(DWORD callbackMs) {
    std::lock_guard guard(lock);
    reports = 0;
    lastSignal = 0;
    oneTime.clear();
    reportAfterOneTime = false;
    ms = callbackMs;
  }
  void TakeTime() { WaitForSingleObject(quick, ms); }
};
SlowProgram g_slow;

void SlowHearsSignal(INT8 dBm, ULONG) {
  {
    std::lock_guard guard(g_slow.lock);
    ++g_slow.reports;
    g_slow.lastSignal = dBm;
    if (!g_slow.oneTime.empty()) g_slow.reportAfterOneTime = true;
    g_slow.changed.notify_all();
  }
  g_slow.TakeTime();
}
void SlowHearsSms(ULONG storage, ULONG index) {
  {
    std::lock_guard guard(g_slow.lock);
    g_slow.oneTime.push_back("sms " + std::to_string(storage) + " " + std::to_string(index));
    g_slow.changed.notify_all();
  }
  g_slow.TakeTime();
}
void SlowHearsCall(arrCallInfo* info, arrRemotePartyNum*, arrRemotePartyName*, arrAlertingType*, arrSvcOption*,
                   arrCallEndReason*, arrAlphaIDInfo*, arrPeerNumInfo*, arrDiagInfo*, arrPeerNumInfo*,
                   arrPeerNumInfo*, arrAlertingPattern*) {
  {
    std::lock_guard guard(g_slow.lock);
    std::string event = "call";
    for (BYTE i = 0; info != nullptr && i < info->numInstances && i < VEK_MAX_CALLS; ++i) {
      event += " " + std::to_string(info->entries[i].callID) + ":" + std::to_string(info->entries[i].callState);
    }
    g_slow.oneTime.push_back(event);
    g_slow.changed.notify_all();
  }
  g_slow.TakeTime();
}

// The handsets the table runs on.
enum class Handset { kCdma, kGsm, kCdmaWithoutBoard, kCdmaModuleReattached };

struct SlowCase {
  const char* name;
  DWORD ms;
  Handset handset;
};

const char* HandsetName(Handset handset) {
  switch (handset) {
    case Handset::kCdma:
      return "Cdma";
    case Handset::kGsm:
      return "Gsm";
    case Handset::kCdmaWithoutBoard:
      return "CdmaWithoutBoardLibrary";
    case Handset::kCdmaModuleReattached:
      return "CdmaModuleReattached";
  }
  return "";
}

void PrintTo(const SlowCase& slowCase, std::ostream* os) { *os << slowCase.name << " " << HandsetName(slowCase.handset); }

std::string Name(const ::testing::TestParamInfo<SlowCase>& info) {
  return std::string(info.param.name) + HandsetName(info.param.handset);
}

class SlowModuleClientE2ETest : public e2e::WholeHandsetTest, public ::testing::WithParamInterface<SlowCase> {
 protected:
  void TearDown() override {
    // The slow program returns from its callbacks and its instance goes
    // before the handset shuts down.
    if (g_slow.quick != nullptr) SetEvent(g_slow.quick);
    if (m_program != nullptr) {
      host::ProcessScope program(kProgram);
      FreeLibrary(m_program);
      m_program = nullptr;
    }
    for (size_t i = 0; i < 2; ++i) {
      if (m_others[i] != NULL) {
        EXPECT_EQ(RIL_Deinitialize(m_others[i]), S_OK);
      }
      m_others[i] = NULL;
    }
    WholeHandsetTest::TearDown();
    if (g_slow.quick != nullptr) CloseHandle(g_slow.quick);
    g_slow.quick = nullptr;
  }

  static constexpr DWORD kProgram = 0x7720;  // a process of the handset's, beside the driver's
  HMODULE m_program = nullptr;
  ProxySession m_otherSessions[2];
  HRIL m_others[2] = {NULL, NULL};
};

bool IsMessage(const Heard& heard) { return heard.code == RIL_NOTIFY_MESSAGE && !heard.blob.empty(); }
bool IsRing(const Heard& heard) { return heard.code == RIL_NOTIFY_RING; }

// Whether the session hears a notification `match` takes at or after `from`.
template <typename Match>
bool Hears(ProxySession& session, size_t from, Match match) {
  return session.WaitFor(
      [&] { return std::any_of(session.notifications.begin() + from, session.notifications.end(), match); });
}

TEST_P(SlowModuleClientE2ETest, EveryRilClientHearsTheSmsAndTheRingWhateverTheSlowClientDoes) {
  const SlowCase slowCase = GetParam();
  constexpr uint64_t kReports = 6000;
  g_slow.Clear(slowCase.ms);
  g_slow.quick = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(g_slow.quick, nullptr);
  const bool gsm = slowCase.handset == Handset::kGsm;
  std::vector<e2e::ConfigChange> changes;
  if (gsm) changes = e2e::GsmModule();
  if (slowCase.handset == Handset::kCdmaWithoutBoard) changes = e2e::NoBoardLibrary();
  ASSERT_NO_FATAL_FAILURE(BootHandset("", changes));
  if (slowCase.handset == Handset::kCdmaModuleReattached) {
    // The user takes the module off the bus and puts it back: the driver
    // brings its session up again on the module's new connection.
    size_t from = m_session.Count();
    ASSERT_TRUE(host::usbmodule::Remove());
    Sleep(2000);
    ASSERT_TRUE(host::usbmodule::Attach());
    ASSERT_TRUE(m_session.NextState(&from, [](const RILEQUIPMENTSTATE& s) { return !e2e::IsUp(s); }))
        << "the driver did not hear the module go";
    ASSERT_TRUE(m_session.NextState(&from, e2e::IsUp)) << "the session did not come back";
    ASSERT_TRUE(m_session.Next(RIL_NOTIFY_PRIVACYCHANGED, &from)) << "the bring-up did not finish";
  }
  for (size_t i = 0; i < 2; ++i) {
    ASSERT_EQ(m_otherSessions[i].Open(&m_others[i]), S_OK);
  }
  {
    host::ProcessScope program(kProgram);
    m_program = LoadLibraryW(u"OrloApi.dll");
    ASSERT_NE(m_program, nullptr);
    auto connect = reinterpret_cast<ULONG (*)()>(GetProcAddressW(m_program, u"QCWWANConnect"));
    auto onSignal = reinterpret_cast<ULONG (*)(tFNSignalStrength, BYTE, INT8*)>(
        GetProcAddressW(m_program, u"SetSignalStrengthCallback"));
    auto onSms = reinterpret_cast<ULONG (*)(tFNNewSMS)>(GetProcAddressW(m_program, u"SetNewSMSCallback"));
    auto onCall = reinterpret_cast<ULONG (*)(tFNCallInfo)>(GetProcAddressW(m_program, u"SetCallInfoCallback"));
    ASSERT_TRUE(connect != nullptr && onSignal != nullptr && onSms != nullptr && onCall != nullptr);
    ASSERT_EQ(connect(), 0u);
    ASSERT_EQ(onSignal(SlowHearsSignal, 0, nullptr), 0u);
    ASSERT_EQ(onSms(SlowHearsSms), 0u);
    ASSERT_EQ(onCall(SlowHearsCall), 0u);
  }
  std::vector<ProxySession*> sessions{&m_session, &m_otherSessions[0], &m_otherSessions[1]};
  std::vector<size_t> from;
  for (ProxySession* session : sessions) from.push_back(session->Count());

  g_driver.Clear();
  orlo::OnDelivery([](DWORD processId, orlo::Callback callback) { g_driver.BeforeDelivery(processId, callback); });
  const ULONG radio = gsm ? orlo::kRadioGsm : orlo::kRadioCdma1x;
  // In rounds the driver's module client is handed before the next is raised
  // (its callbacks take the driver's own time): once the burst is over, what
  // is raised next waits for no callback of the driver's.
  constexpr uint64_t kRound = 500;
  INT8 last = 0;
  for (uint64_t raised = 0; raised < kReports;) {
    const uint64_t end = std::min(kReports, raised + kRound);
    for (; raised < end; ++raised) {
      last = static_cast<INT8>(-60 - static_cast<int>(raised % 40));
      orlo::RaiseSignalStrength(last, radio);
    }
    ASSERT_TRUE(g_driver.WaitFor([&] { return g_driver.reports >= end; }, ProxySession::kPatience))
        << "the module held the reports back from the driver at " << g_driver.reports << " of " << end;
  }
  ULONG storage = orlo::kSmsStorageModule;
  ULONG index = 0;
  if (gsm) {
    orlo::GsmDeliver text;
    text.text = orlo::GsmSeptets("In the burst");
    storage = orlo::kSmsStorageSim;
    index = orlo::DeliverGsmSms(text, storage);
  } else {
    orlo::CdmaDeliver note;
    const std::string body = "In the burst";
    note.text.assign(body.begin(), body.end());
    index = orlo::DeliverCdmaSms(note);
  }
  const BYTE call = orlo::IncomingCall("8585551234");
  ASSERT_NE(call, 0) << "the module took no call";

  EXPECT_TRUE(g_driver.WaitFor([] { return g_driver.sms && g_driver.call; }, kFewSeconds))
      << "the module held the SMS or the call back from the driver";
  for (size_t i = 0; i < sessions.size(); ++i) {
    EXPECT_TRUE(Hears(*sessions[i], from[i], IsMessage)) << "RIL client " << i << " did not hear the SMS";
    EXPECT_TRUE(Hears(*sessions[i], from[i], IsRing)) << "RIL client " << i << " did not hear the ring";
  }

  // Quick again, the slow client works off what the module kept for it.
  SetEvent(g_slow.quick);
  orlo::WaitIdle();
  const std::string sms = "sms " + std::to_string(storage) + " " + std::to_string(index);
  const std::string incoming = "call " + std::to_string(call) + ":" + std::to_string(VEK_ORLO_CALL_INCOMING);
  std::lock_guard guard(g_slow.lock);
  EXPECT_EQ(std::count(g_slow.oneTime.begin(), g_slow.oneTime.end(), sms), 1) << "the slow client lost the SMS";
  EXPECT_EQ(std::count(g_slow.oneTime.begin(), g_slow.oneTime.end(), incoming), 1) << "the slow client lost the call";
  const auto smsAt = std::find(g_slow.oneTime.begin(), g_slow.oneTime.end(), sms);
  const auto callAt = std::find(g_slow.oneTime.begin(), g_slow.oneTime.end(), incoming);
  EXPECT_LT(smsAt, callAt) << "the slow client heard the call before the SMS";
  EXPECT_FALSE(g_slow.reportAfterOneTime) << "the slow client heard a report after the events raised after it";
  EXPECT_EQ(g_slow.lastSignal, last) << "the slow client did not end with the latest report";
  orlo::OnDelivery(nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    CallbackTimes, SlowModuleClientE2ETest,
    ::testing::Values(SlowCase{"Callbacks50Ms", 50, Handset::kCdma}, SlowCase{"Callbacks1500Ms", 1500, Handset::kCdma},
                      SlowCase{"Callbacks1900Ms", 1900, Handset::kCdma},
                      SlowCase{"CallbacksStalled", INFINITE, Handset::kCdma},
                      SlowCase{"Callbacks50Ms", 50, Handset::kGsm}, SlowCase{"Callbacks1500Ms", 1500, Handset::kGsm},
                      SlowCase{"Callbacks1900Ms", 1900, Handset::kGsm},
                      SlowCase{"CallbacksStalled", INFINITE, Handset::kGsm},
                      SlowCase{"Callbacks1900Ms", 1900, Handset::kCdmaWithoutBoard},
                      SlowCase{"CallbacksStalled", INFINITE, Handset::kCdmaWithoutBoard},
                      SlowCase{"Callbacks1900Ms", 1900, Handset::kCdmaModuleReattached},
                      SlowCase{"CallbacksStalled", INFINITE, Handset::kCdmaModuleReattached}),
    Name);

}  // namespace
