// End to end on the whole handset of the repository's configuration, its
// clock moved by hand: the user's radio off and on while the module reports
// its data session's state. The driver's close of its session with the module
// (and the held-off watch's close of its own at the radio on) meets a report
// that the bridge is handing on: each radio off is answered, and each radio
// on brings the handset back into service.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include <windows.h>

#include "whole_handset.h"

namespace {

namespace orlo = host::orloapi;

using e2e::Eventually;
using e2e::Heard;

bool RadioOff(const RILEQUIPMENTSTATE& s) { return s.dwEqState == RIL_EQSTATE_MINIMUM; }

// The module reports its data session's state again and again, on a thread
// of its own, each report once the last has reached a client's callback, so
// that one is always on its way to the driver; until the object goes.
class SessionReports {
 public:
  SessionReports() {
    Deliveries() = 0;
    orlo::OnDelivery([](DWORD, orlo::Callback callback) {
      if (callback != orlo::Callback::SessionState) return;
      {
        std::lock_guard lock(Lock());
        ++Deliveries();
      }
      Changed().notify_all();
    });
    m_thread = std::thread([this] {
      while (!m_stop.load()) {
        uint64_t before = 0;
        {
          std::lock_guard lock(Lock());
          before = Deliveries();
        }
        orlo::SetPacketSessionState(1);
        std::unique_lock lock(Lock());
        // A driver that no longer takes the reports holds this up only
        // until the object goes.
        Changed().wait(lock, [&] { return m_stop.load() || Deliveries() != before; });
      }
    });
  }
  ~SessionReports() {
    {
      std::lock_guard lock(Lock());
      m_stop = true;
    }
    Changed().notify_all();
    m_thread.join();
    orlo::OnDelivery(nullptr);
  }
  SessionReports(const SessionReports&) = delete;
  SessionReports& operator=(const SessionReports&) = delete;

 private:
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  static std::condition_variable& Changed() {
    static std::condition_variable changed;
    return changed;
  }
  static uint64_t& Deliveries() {
    static uint64_t deliveries = 0;
    return deliveries;
  }
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

class RadioOffReportsE2ETest : public e2e::WholeHandsetTest, public ::testing::WithParamInterface<e2e::Handset> {
 protected:
  // The answer to a command that must come; a driver that never answers it
  // cannot be taken down either, so the test ends there.
  Heard AnswerOrEnd(HRESULT command, const char* what) {
    Heard answer;
    if (!m_session.AnswerTo(command, &answer)) {
      ADD_FAILURE() << what << " was never answered";
      std::fflush(stdout);
      std::_Exit(1);
    }
    return answer;
  }
};

// 40 times: the user switches the radio off right after a data-session state
// report, with more following it, and then on again while they go on (the
// held-off watch, where it has a session of its own with the module, closes it
// at the radio on). Every radio off is answered and reported, every radio on
// brings the session up with the registration home, and a call is placed at
// the end.
TEST_P(RadioOffReportsE2ETest, TheRadioOffAndOnUnderDataSessionReportsAreAnswered) {
  constexpr int kRounds = 40;
  const e2e::Handset& handset = GetParam();
  ASSERT_NO_FATAL_FAILURE(BootHandset("", handset.changes));
  int watched = 0;  // radio ons that met the held-off watch's session
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    size_t from = m_session.Count();
    {
      orlo::SetPacketSessionState(1);
      SessionReports reports;
      const Heard off = AnswerOrEnd(RIL_SetEquipmentState(m_ril, RIL_EQSTATE_MINIMUM), "the radio off");
      ASSERT_EQ(off.code, static_cast<DWORD>(RIL_RESULT_OK));
    }
    ASSERT_TRUE(m_session.NextState(&from, RadioOff)) << "the radio off was not reported";
    // A module still on the bus is watched on a session of the watch's own
    // (looked for in every round once the first round found it).
    if ((round == 0 || watched > 0) && orlo::IsPresent() && Eventually([] { return orlo::IsConnected(); })) {
      ++watched;
    }
    from = m_session.Count();
    {
      SessionReports reports;
      const Heard on = AnswerOrEnd(RIL_SetEquipmentState(m_ril, RIL_EQSTATE_FULL), "the radio on");
      ASSERT_EQ(on.code, static_cast<DWORD>(RIL_RESULT_OK));
      ASSERT_TRUE(m_session.NextState(&from, e2e::IsUp))
          << "the radio on did not bring the session up; module power mode " << orlo::PowerMode();
      ASSERT_TRUE(m_session.Next(RIL_NOTIFY_PRIVACYCHANGED, &from)) << "the bring-up did not finish";
    }
    EXPECT_TRUE(RegistrationReadsHome()) << "the registration does not read home";
    if (HasFailure()) return;
  }
  std::printf("%s: %d of %d radio ons met the held-off watch's session\n", handset.name, watched, kRounds);
  PlaceACallAndHangUp();
}

// One test for each handset: each runs beside the others.
INSTANTIATE_TEST_SUITE_P(EachHandset, RadioOffReportsE2ETest, ::testing::ValuesIn(e2e::Handsets()),
                         [](const ::testing::TestParamInfo<e2e::Handset>& info) {
                           // "CDMA, no board library" -> "CDMANoBoardLibrary"
                           std::string name;
                           bool wordStart = true;
                           for (const char* p = info.param.name; *p != '\0'; ++p) {
                             if (std::isalnum(static_cast<unsigned char>(*p)) == 0) {
                               wordStart = true;
                               continue;
                             }
                             name += wordStart ? static_cast<char>(std::toupper(static_cast<unsigned char>(*p))) : *p;
                             wordStart = false;
                           }
                           return name;
                         });

}  // namespace
