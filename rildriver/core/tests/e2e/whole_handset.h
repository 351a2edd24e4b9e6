// The whole handset of the repository's configuration (config/handset.reg):
// the radio driver with its board library and the fitted board, the simulated
// module on the USB bus taken by usbmodem (and by the download driver in its
// download mode), booted by the launcher into a folder of the test's own, and
// a program's RIL proxy session on it.
//
// The handset's clock is moved by hand by a pump (clock_pump.h). The tests'
// own waits are bounded in real time as guards only (ProxySession::kPatience).
//
// A target that uses it defines HR_HANDSET_CONFIG (the configuration's path)
// and links the platform, the simulated module and the board stand-in.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <host/clock.h>
#include <host/files.h>
#include <host/launcher.h>
#include <host/oemaux.h>
#include <host/orloapi.h>
#include <host/registry.h>
#include <host/usb.h>
#include <host/usbmodule.h>
#include <host/window.h>

#include "proxy_session.h"

namespace e2e {

// A value line of the configuration and the line that takes its place.
struct ConfigChange {
  std::string line;
  std::string replacement;
};

inline bool IsUp(const RILEQUIPMENTSTATE& s) { return s.dwEqState == RIL_EQSTATE_FULL && IsInitialised(s); }

// The tests' patience in real time, for the module's hold points: a guard only.
constexpr uint32_t kPatienceMs =
    static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(ProxySession::kPatience).count());

// Whether `done` comes true, looked at every 10 ms of real time (bounded by
// the tests' patience, as a guard).
template <typename Done>
bool Eventually(Done done) {
  const auto until = std::chrono::steady_clock::now() + ProxySession::kPatience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The configuration's handset with a GSM module (a GSM carrier's).
inline std::vector<ConfigChange> GsmModule() {
  return {{"\"Technology\"=\"CDMA\"", "\"Technology\"=\"GSM\""}, {"\"Carrier\"=\"101\"", "\"Carrier\"=\"12\""}};
}
// The configuration's handset without its board library: the driver finds no
// library by the name, and the module sits on the bus from the start.
inline std::vector<ConfigChange> NoBoardLibrary() {
  return {{"\"VekAuxAPIDllName\"=\"bootbridge.dll\"", "\"VekAuxAPIDllName\"=\"noboard.dll\""}};
}

// The handsets the tests run on: the configuration's (CDMA module, board
// library), without its board library, and each with a GSM module.
struct Handset {
  const char* name;
  std::vector<ConfigChange> changes;
  bool gsm = false;  // a GSM module
};
// A parameterised test's handset is shown by its name.
inline void PrintTo(const Handset& handset, std::ostream* os) { *os << handset.name; }
inline std::vector<Handset> Handsets() {
  std::vector<ConfigChange> gsmNoBoard = GsmModule();
  for (const ConfigChange& change : NoBoardLibrary()) gsmNoBoard.push_back(change);
  return {{"CDMA, board library", {}},
          {"CDMA, no board library", NoBoardLibrary()},
          {"GSM, board library", GsmModule(), true},
          {"GSM, no board library", gsmNoBoard, true}};
}

class WholeHandsetTest : public ::testing::Test {
 protected:
  // Boots the repository's configuration, with its lines changed as given and
  // `extra` keys and values after it, and (unless `untilUp` is false: then
  // only the session is opened) waits until the driver's session has come up.
  void BootHandset(const std::string& extra = "", const std::vector<ConfigChange>& changes = {},
                   bool untilUp = true) {
    std::ifstream file(HR_HANDSET_CONFIG);
    std::stringstream config;
    config << file.rdbuf();
    std::string registry = config.str();
    ASSERT_FALSE(registry.empty()) << "the handset configuration is missing";
    for (const ConfigChange& change : changes) {
      const size_t at = registry.find(change.line);
      ASSERT_NE(at, std::string::npos) << change.line;
      registry.replace(at, change.line.size(), change.replacement);
    }
    std::stringstream text;
    text << registry << "\n" << extra;
    // A folder of the test's own: tests may run side by side. (A boot moves
    // the files root into the folder it boots in.)
    static const std::string base = host::files::Root();
    const std::string root = base + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    const std::string path = root + "/handset-e2e.reg";
    std::ofstream(path) << text.str();
    // The simulated module takes its configuration (technology, model,
    // carrier) from the registry when it is reset.
    std::string error;
    ASSERT_TRUE(host::registry::LoadText(text.str(), &error)) << error;
    host::orloapi::Reset();
    host::oemaux::Reset();
    host::usbmodule::ResetUsb();
    host::usbmodule::ResetDownload();
    host::window::ResetMessageBoxes();
    if (m_beforeBoot) m_beforeBoot();
    // The drivers start on the real clock: the radio driver's start-up gives
    // its own threads 10 s of handset time to start, which the pump would
    // move through in a moment of a loaded machine's time (the driver then
    // fails to start); the board's settling pause takes its real time.
    bool booted = false;
    m_clock.OnRealClock([&] { booted = host::launcher::Boot(path, root + "/handset", &error); });
    ASSERT_TRUE(booted) << error;
    m_booted = true;
    for (const host::devmgr::Activation& activation : host::launcher::BootActivations()) {
      std::string key;
      for (char16_t c : activation.key) key += static_cast<char>(c);
      ASSERT_NE(activation.handle, nullptr) << "the driver " << key << " did not start, error " << activation.error;
    }
    {
      // What an earlier boot's session heard: its command ids start over.
      std::lock_guard<std::mutex> lock(m_session.mutex);
      m_session.notifications.clear();
      m_session.answers.clear();
      m_session.heardBefore.clear();
    }
    size_t from = 0;
    ASSERT_EQ(m_session.Open(&m_ril), S_OK);
    if (!untilUp) return;
    ASSERT_TRUE(m_session.NextState(&from, IsUp)) << "the session did not come up";
    ASSERT_TRUE(m_session.BroughtUp()) << "the bring-up did not finish";
    // What the module is asked from now on is the test's.
    host::orloapi::ClearCalls();
  }
  // The resets the module was asked for since the calls were last cleared.
  static size_t Resets() {
    size_t resets = 0;
    for (const host::orloapi::Call& call : host::orloapi::CallsTo("SetPower"))
      resets += call.args[0] == host::orloapi::kPowerReset ? 1 : 0;
    return resets;
  }
  void TearDown() override {
    // A test that stopped while it held the clock short lets it go.
    m_clock.HoldShortOf(0, nullptr);
    m_clock.Release();
    if (m_ril) {
      EXPECT_EQ(RIL_Deinitialize(m_ril), S_OK);
      m_ril = NULL;
    }
    if (m_booted) {
      std::string error;
      EXPECT_TRUE(host::launcher::Shutdown(&error)) << error;
      m_booted = false;
    }
    host::usbmodule::ResetUsb();
    host::usbmodule::ResetDownload();
    host::orloapi::WaitIdle();
    host::orloapi::Reset();
    host::oemaux::Reset();
    host::window::ResetMessageBoxes();
  }

  Heard Ask(HRESULT command) {
    Heard answer;
    EXPECT_TRUE(m_session.AnswerTo(command, &answer)) << "no answer to " << command;
    return answer;
  }

  // The user's radio off, the handset's clock standing still until it is
  // answered (a radio off that reaches the module takes no handset time): its
  // answer, and in *at the handset time of its first moment. Given
  // `runsToMs`, the clock then runs no further than that past the first
  // moment until the test moves its hold on (HoldShortOf): what the test does
  // at that moment comes before any later handset time, however late a busy
  // machine lets the test's thread go on.
  Heard RadioOffTakingNoTime(uint64_t* at, std::optional<uint64_t> runsToMs = std::nullopt) {
    m_clock.Hold();
    const HRESULT command = RIL_SetEquipmentState(m_ril, RIL_EQSTATE_MINIMUM);
    Heard answer;
    const bool answered = m_session.AnswerTo(command, &answer);
    *at = host::clock::NowMs();
    if (runsToMs) m_clock.HoldShortOf(*at + *runsToMs + 1, [] { return true; });
    m_clock.Release();
    EXPECT_TRUE(answered) << "no answer to the radio off";
    if (!answered) answer.code = 0;
    m_radioOff = command;
    return answer;
  }
  // The driver learns the service from the module's signal reports: the
  // module reports its signal and the registration is read, round after round
  // until it reads home. A module that has just attached registers in handset
  // time, so the rounds are spread over it (200 ms apart); real time bounds
  // them only as a guard, however slowly a busy machine lets the driver hear
  // the reports.
  bool RegistrationReadsHome() {
    const ULONG radio = host::orloapi::Config().technology == host::orloapi::Technology::Gsm
                            ? host::orloapi::kRadioGsm
                            : host::orloapi::kRadioCdma1x;
    const auto guard = std::chrono::steady_clock::now() + ProxySession::kPatience;
    for (int i = 0; std::chrono::steady_clock::now() < guard; ++i) {
      host::orloapi::RaiseSignalStrength(i % 2 ? -60 : -70, radio);
      const Heard registration = Ask(RIL_GetRegistrationStatus(m_ril));
      if (registration.code == RIL_RESULT_OK && WordAt(registration.blob, 0) == RIL_REGSTAT_HOME) return true;
      Sleep(200);
    }
    return false;
  }

  // Sleeps (handset time) until the handset's clock reads `at`.
  static void SleepUntil(uint64_t at) {
    const uint64_t now = host::clock::NowMs();
    if (at > now) Sleep(static_cast<DWORD>(at - now));
  }

  // With no user action after what happened since notification `from`: the
  // driver's session is up with the radio on (when the module went away, by
  // a reset or a power cycle, after the driver heard it go and come back),
  // the module is online, the registration reads home, and a call is placed
  // and hung up.
  void ExpectInServiceWithoutUserAction(size_t from, bool wentAway) {
    if (wentAway) {
      ASSERT_TRUE(m_session.NextState(&from, [](const RILEQUIPMENTSTATE& s) { return !IsUp(s); }))
          << "the driver did not hear the module go";
      ASSERT_TRUE(m_session.NextState(&from, IsUp))
          << "the session did not come back; module power mode " << host::orloapi::PowerMode();
      // The bring-up is over: its last report, the privacy mode, was heard.
      ASSERT_TRUE(m_session.Next(RIL_NOTIFY_PRIVACYCHANGED, &from)) << "the bring-up did not finish";
    }
    const Heard state = Ask(RIL_GetEquipmentState(m_ril));
    EXPECT_EQ(WordAt(state.blob, 12), RIL_EQSTATE_FULL);
    EXPECT_NE(WordAt(state.blob, 16) & RIL_READYSTATE_INITIALIZED, 0u);
    EXPECT_TRUE(host::orloapi::IsPresent());
    EXPECT_EQ(host::orloapi::PowerMode(), host::orloapi::kPowerOnline);

    EXPECT_TRUE(RegistrationReadsHome()) << "the registration does not read home";
    PlaceACallAndHangUp();
  }

  // The user places a call and hangs it up. The driver answers the dial once
  // the module reports the far end's answer, and the hang-up once it reports
  // the call's end: each is asked with the clock held short of its time-out.
  void PlaceACallAndHangUp() {
    const Heard dial = AskShortOfItsTimeOut(
        APIID_DIAL, [this] { return RIL_Dial(m_ril, "5551234", RIL_CALLTYPE_VOICE, RIL_DIALOPT_NONE); });
    ASSERT_EQ(dial.code, static_cast<DWORD>(RIL_RESULT_OK)) << "module power mode " << host::orloapi::PowerMode();
    EXPECT_EQ(host::orloapi::ActiveCalls().size(), 1u);
    const Heard hangup = AskShortOfItsTimeOut(APIID_HANGUP, [this] { return RIL_Hangup(m_ril); });
    EXPECT_EQ(hangup.code, static_cast<DWORD>(RIL_RESULT_OK));
    ASSERT_TRUE(m_session.WaitFor([] { return host::orloapi::ActiveCalls().empty(); }));
  }

  // Asks a command of the API id that the driver answers on a report of the
  // module's with the clock pump held short of that command's bound in the
  // driver (AskShortOf).
  Heard AskShortOfItsTimeOut(DWORD apiid, const std::function<HRESULT()>& ask) {
    return AskShortOf(m_clock, m_session, apiid, ask);
  }

  // The user turns the radio on: it is answered OK, the session comes up, the
  // bring-up finishes, and the handset is in service.
  void ExpectTheRadioOnBringsService() {
    size_t from = m_session.Count();
    EXPECT_EQ(Ask(RIL_SetEquipmentState(m_ril, RIL_EQSTATE_FULL)).code, static_cast<DWORD>(RIL_RESULT_OK));
    ASSERT_TRUE(m_session.NextState(&from, IsUp))
        << "the radio on did not bring the session up; module power mode " << host::orloapi::PowerMode();
    ASSERT_TRUE(m_session.Next(RIL_NOTIFY_PRIVACYCHANGED, &from)) << "the bring-up did not finish";
    ExpectInServiceWithoutUserAction(from, false);
  }

  ClockPump m_clock;
  // The command id of the last RadioOffTakingNoTime.
  HRESULT m_radioOff = 0;
  // Run by BootHandset on the fresh module, before the handset boots.
  std::function<void()> m_beforeBoot;
  ProxySession m_session;
  HRIL m_ril = NULL;
  bool m_booted = false;
};

}  // namespace e2e
