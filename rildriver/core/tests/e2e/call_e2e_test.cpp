// End to end through the RIL proxy on the simulated GSM module: a program
// dials, hears the call connect, holds it and hangs up; an incoming call
// reaches a program's top-level window as the ring and caller-id
// notifications and is answered; an emergency dial goes out right after a
// data dial that failed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include <commonkit.h>
#include <vekorlorecords.h>

#include "proxy_session.h"

namespace {

using e2e::WordAt;

namespace orlo = host::orloapi;

// Voice and data, originating and terminating; the dial-up port is COM7:;
// 911 and 112 are emergency numbers. A request waits up to ten minutes of
// the handset's clock for its answer: the clock runs ten times as fast, so
// the default ten seconds left a parked dial one second of real time for the
// far end's answer to reach the driver, which a loaded machine overran (the
// dial was answered with its time-out while the call went on).
const char kHandset[] =
    "HandsetRegistry 1\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\RIL]\n"
    "\"TimeoutAPIDefault\"=dword:927c0\n"
    "[HKEY_LOCAL_MACHINE\\Drivers\\Builtin\\RIL]\n"
    "\"Dll\"=\"radiocore.dll\"\n"
    "\"Prefix\"=\"RIL\"\n"
    "\"Index\"=dword:1\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\QDL]\n"
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc]\n"
    "\"DeviceID\"=\"USB\\\\VID_3D21&PID_9001\\\\0001\"\n"
    "\"FeaturesSupported\"=dword:00008383\n"
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc\\RIL\\PowerControl]\n"
    "\"VekAuxAPIDllName\"=\"noboard.dll\"\n"
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc\\RIL\\CDMAData]\n"
    "\"Prefix\"=\"COM\"\n"
    "\"Index\"=dword:7\n"
    "\"BaudRate\"=dword:1c200\n"
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc\\RIL\\Emergency]\n"
    "\"RilEmergencyNum\"=\"911,112\"\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\Simulation\\OrloApi]\n"
    "\"Model\"=\"QX4100\"\n";
const char kGsm[] =
    "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\RIL]\n"
    "\"NetworkType\"=dword:1\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\Simulation\\OrloApi]\n"
    "\"Technology\"=\"GSM\"\n";

// The GSM radio interface of the module's signal reports.
const ULONG kRadioGsm = 4;

// The states of the module's calls, in call-id order.
std::vector<BYTE> ModuleCallStates() {
  std::vector<BYTE> states;
  for (const orlo::CallState& call : orlo::ActiveCalls()) states.push_back(call.state);
  return states;
}

class CallE2ETest : public e2e::HandsetTest {
 protected:
  void SetUp() override { Boot(kGsm, {orlo::Callback::CallInfo, orlo::Callback::InfoRec, orlo::Callback::SignalStrength}); }
  // The module of `technology` attached and the session up, with the
  // module's callbacks a test raises registered.
  void Boot(const char* technology, std::initializer_list<orlo::Callback> callbacks) {
    LoadHandset(std::string(kHandset) + technology);
    StartDrivers();
    ASSERT_EQ(m_session.Open(&m_ril), S_OK);
    Attach();
    size_t at = 0;
    ASSERT_TRUE(m_session.NextState(&at, [](const RILEQUIPMENTSTATE& state) {
      return state.dwEqState == RIL_EQSTATE_FULL && (state.dwReadyState & RIL_READYSTATE_INITIALIZED);
    })) << "the session did not come up";
    ASSERT_TRUE(m_session.BroughtUp()) << "the bring-up did not finish";
    // The bridge registers the module's callbacks as the session comes up;
    // what a test raises before they are in is lost.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (orlo::Callback callback : callbacks) {
      while (!orlo::IsRegistered(callback)) {
        ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "callback " << (unsigned)callback << " not registered";
        std::this_thread::yield();
      }
    }
  }
  // The module's signal reports carry its registration (home); until the
  // driver has taken one in, a dial finds no service and is answered "no
  // carrier" with nothing sent. Reports go on until a dial is answered
  // otherwise (bounded in real time: a loaded machine takes its time).
  e2e::Heard DialOnceRegistered(const char* number) {
    e2e::Heard dial;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int i = 0; std::chrono::steady_clock::now() < giveUp; ++i) {
      orlo::RaiseSignalStrength(i % 2 ? -60 : -100, kRadioGsm);
      dial = AskShortOfItsTimeOut(
          APIID_DIAL, [this, number] { return RIL_Dial(m_ril, number, RIL_CALLTYPE_VOICE, RIL_DIALOPT_NONE); });
      if (dial.code != RIL_RESULT_NOCARRIER) break;
    }
    return dial;
  }
};

TEST_F(CallE2ETest, AProgramDialsHearsTheCallConnectHoldsAndHangsUp) {
  size_t at = m_session.Count();
  // The dial is answered when the far end answers.
  const e2e::Heard dial = DialOnceRegistered("5551234");
  EXPECT_EQ(dial.code, RIL_RESULT_OK) << "error 0x" << std::hex << WordAt(dial.blob, 0);
  e2e::Heard connect;
  ASSERT_TRUE(m_session.Next(RIL_NOTIFY_CONNECT, &at, &connect)) << "no connect";
  EXPECT_EQ(WordAt(connect.blob, 8), RIL_CALLTYPE_VOICE);
  ASSERT_EQ(orlo::ActiveCalls().size(), 1u);
  EXPECT_EQ(orlo::ActiveCalls()[0].number, "5551234");
  EXPECT_EQ(ModuleCallStates(), std::vector<BYTE>{VEK_ORLO_CALL_CONVERSATION});

  // Hold: the module holds the call and the call list shows it held.
  EXPECT_EQ(Ask(RIL_ManageCalls(m_ril, RIL_CALLCMD_HOLDACTIVE_ACCEPTHELD, 0)).code, RIL_RESULT_OK);
  EXPECT_EQ(ModuleCallStates(), std::vector<BYTE>{VEK_ORLO_CALL_HOLD});
  const e2e::Heard list = Ask(RIL_GetCallList(m_ril));
  EXPECT_EQ(list.code, RIL_RESULT_OK);
  ASSERT_EQ(list.blob.size(), sizeof(RILCALLINFO)) << "one call";
  EXPECT_EQ(WordAt(list.blob, offsetof(RILCALLINFO, dwStatus)), RIL_CALLSTAT_ONHOLD);

  // Hang-up: answered on the disconnect, which the program also hears.
  EXPECT_EQ(AskShortOfItsTimeOut(APIID_HANGUP, [this] { return RIL_Hangup(m_ril); }).code, RIL_RESULT_OK);
  ASSERT_TRUE(m_session.Next(RIL_NOTIFY_DISCONNECT, &at)) << "no disconnect";
  EXPECT_TRUE(orlo::ActiveCalls().empty());
}

// The far end answers 15 s of the handset's clock after the dial, well within
// the ten minutes this handset gives a dial: the dial waits for it and is
// answered OK, the clock moving on through the far end's pause while the dial
// is asked.
TEST_F(CallE2ETest, AFarEndThatAnswersLateWithinTheDialsTimeOutAnswersTheDial) {
  orlo::SetAnswerDelay(15000);
  size_t at = m_session.Count();
  const e2e::Heard dial = DialOnceRegistered("5551234");
  EXPECT_EQ(dial.code, RIL_RESULT_OK) << "error 0x" << std::hex << WordAt(dial.blob, 0);
  ASSERT_TRUE(m_session.Next(RIL_NOTIFY_CONNECT, &at)) << "no connect";
  EXPECT_EQ(ModuleCallStates(), std::vector<BYTE>{VEK_ORLO_CALL_CONVERSATION});
  EXPECT_EQ(AskShortOfItsTimeOut(APIID_HANGUP, [this] { return RIL_Hangup(m_ril); }).code, RIL_RESULT_OK);
}

TEST_F(CallE2ETest, AFarEndThatAnswersAtOnceAnswersTheDialAndTheHangUp) {
  // The module's connect and end may come before the command thread has
  // parked the dial or the hang-up; each is answered all the same (on the
  // real clock, the module's answer most often comes first).
  host::clock::SetReal();
  orlo::SetAnswerDelay(0);
  const e2e::Heard dial = DialOnceRegistered("5551234");
  ASSERT_EQ(dial.code, RIL_RESULT_OK);
  EXPECT_EQ(AskShortOfItsTimeOut(APIID_HANGUP, [this] { return RIL_Hangup(m_ril); }).code, RIL_RESULT_OK);
  for (int call = 0; call < 3; ++call) {
    SCOPED_TRACE(::testing::Message() << "call " << call);
    size_t at = m_session.Count();
    EXPECT_EQ(AskShortOfItsTimeOut(APIID_DIAL,
                                   [this] { return RIL_Dial(m_ril, "5551234", RIL_CALLTYPE_VOICE, RIL_DIALOPT_NONE); })
                  .code,
              RIL_RESULT_OK);
    ASSERT_TRUE(m_session.Next(RIL_NOTIFY_CONNECT, &at)) << "no connect";
    EXPECT_EQ(AskShortOfItsTimeOut(APIID_HANGUP, [this] { return RIL_Hangup(m_ril); }).code, RIL_RESULT_OK);
    ASSERT_TRUE(m_session.Next(RIL_NOTIFY_DISCONNECT, &at)) << "no disconnect";
    // The call leaves the driver's table before the next dial.
    for (int i = 0; i < 1000 && !Ask(RIL_GetCallList(m_ril)).blob.empty(); ++i) std::this_thread::yield();
  }
}

// The program's top-level window: its window procedure keeps the codes of
// the notifications posted to it.
std::vector<DWORD>* g_windowHeard = nullptr;
LRESULT CALLBACK CallWindowProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_APP && g_windowHeard) {
    g_windowHeard->push_back((DWORD)wParam);
    return 0;
  }
  return DefWindowProcW(hWnd, msg, wParam, lParam);
}

TEST_F(CallE2ETest, AnIncomingCallReachesATopLevelWindowAndIsAnswered) {
  static const ATOM registered = [] {
    WNDCLASSW cls = {};
    cls.lpfnWndProc = CallWindowProc;
    cls.lpszClassName = u"CallE2EWindow";
    return RegisterClassW(&cls);
  }();
  ASSERT_NE(registered, 0);
  const HWND window = CreateWindowExW(0, u"CallE2EWindow", u"Phone", WS_OVERLAPPEDWINDOW, 0, 0, 240, 320, NULL, NULL,
                                      NULL, NULL);
  ASSERT_NE(window, nullptr);
  std::vector<DWORD> heard;
  g_windowHeard = &heard;
  m_session.SetWindow(window);

  const BYTE id = orlo::IncomingCall("8585551234");
  ASSERT_NE(id, 0);
  // Once the program has heard the caller id, the window's message loop
  // takes what was posted to it.
  size_t at = 0;
  e2e::Heard callerId;
  ASSERT_TRUE(m_session.Next(RIL_NOTIFY_CALLERID, &at, &callerId)) << "no caller id";
  MSG msg;
  while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  auto has = [&](DWORD code) { return std::find(heard.begin(), heard.end(), code) != heard.end(); };
  EXPECT_TRUE(has(RIL_NOTIFY_RING));
  EXPECT_TRUE(has(RIL_NOTIFY_CALLERID));
  // The caller id carries the caller's number.
  RILREMOTEPARTYINFO party;
  ASSERT_GE(callerId.blob.size(), sizeof(party));
  std::memcpy(&party, callerId.blob.data(), sizeof(party));
  EXPECT_EQ(std::u16string(party.raAddress.wszAddress), u"8585551234");

  // Answered: the module puts the call through.
  m_session.SetWindow(NULL);
  g_windowHeard = nullptr;
  EXPECT_EQ(Ask(RIL_Answer(m_ril)).code, RIL_RESULT_OK);
  ASSERT_TRUE(m_session.Next(RIL_NOTIFY_CONNECT, &at)) << "no connect";
  EXPECT_EQ(ModuleCallStates(), std::vector<BYTE>{VEK_ORLO_CALL_CONVERSATION});
  EXPECT_EQ(AskShortOfItsTimeOut(APIID_HANGUP, [this] { return RIL_Hangup(m_ril); }).code, RIL_RESULT_OK);
  DestroyWindow(window);
}

TEST_F(CallE2ETest, AnEmergencyDialGoesOutRightAfterAFailedDataDial) {
  // The data dial meets NO CARRIER on the port (or fails before it).
  ASSERT_TRUE(orlo::AttachDataPort(u"COM7:"));
  orlo::SetDataDialAnswer(orlo::DataDialAnswer::NoCarrier);
  const e2e::Heard data =
      AskShortOfItsTimeOut(APIID_DIAL, [this] { return RIL_Dial(m_ril, "*99#", RIL_CALLTYPE_DATA, RIL_DIALOPT_NONE); });
  EXPECT_NE(data.code, RIL_RESULT_OK) << "the data dial failed";

  // With no service heard yet, only an emergency number can be dialled.
  size_t at = m_session.Count();
  const e2e::Heard emergency =
      AskShortOfItsTimeOut(APIID_DIAL, [this] { return RIL_Dial(m_ril, "112", RIL_CALLTYPE_VOICE, RIL_DIALOPT_NONE); });
  EXPECT_EQ(emergency.code, RIL_RESULT_OK);
  ASSERT_TRUE(m_session.Next(RIL_NOTIFY_CONNECT, &at)) << "no connect";
  ASSERT_EQ(orlo::ActiveCalls().size(), 1u);
  EXPECT_EQ(orlo::ActiveCalls()[0].number, "112");
  EXPECT_EQ(AskShortOfItsTimeOut(APIID_HANGUP, [this] { return RIL_Hangup(m_ril); }).code, RIL_RESULT_OK);
}

// A call's end in emergency mode, on either technology: the driver reports
// the emergency hang-up instead of the disconnect, and that end answers a
// parked hang-up (OK) and a parked dial (call aborted) as a disconnect would.
class EmergencyModeE2ETest : public CallE2ETest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    Boot(GetParam() ? kGsm : "", {orlo::Callback::CallInfo, orlo::Callback::SystemSelectionPref});
  }
  // The driver's call table is empty again (a call leaves it after the
  // modem's settling pause).
  void AwaitNoCall() {
    for (int i = 0; i < 1000 && !Ask(RIL_GetCallList(m_ril)).blob.empty(); ++i) std::this_thread::yield();
  }
};

TEST_P(EmergencyModeE2ETest, CallEndsAnswerTheHangUpAndTheDial) {
  size_t at = m_session.Count();
  orlo::RaiseSystemSelectionPref(1);
  ASSERT_TRUE(m_session.Next(RIL_NOTIFY_EMERGENCYMODEENTERED, &at)) << "emergency mode";

  // The program hangs up: answered once the call has ended.
  EXPECT_EQ(
      AskShortOfItsTimeOut(APIID_DIAL, [this] { return RIL_Dial(m_ril, "911", RIL_CALLTYPE_VOICE, RIL_DIALOPT_NONE); })
          .code,
      RIL_RESULT_OK);
  ASSERT_TRUE(m_session.Next(RIL_NOTIFY_CONNECT, &at)) << "no connect";
  EXPECT_EQ(AskShortOfItsTimeOut(APIID_HANGUP, [this] { return RIL_Hangup(m_ril); }).code, RIL_RESULT_OK);
  ASSERT_TRUE(m_session.Next(RIL_NOTIFY_EMERGENCYHANGUP, &at)) << "no emergency hang-up";
  EXPECT_TRUE(orlo::ActiveCalls().empty());
  AwaitNoCall();

  // The far end ends the call.
  EXPECT_EQ(
      AskShortOfItsTimeOut(APIID_DIAL, [this] { return RIL_Dial(m_ril, "112", RIL_CALLTYPE_VOICE, RIL_DIALOPT_NONE); })
          .code,
      RIL_RESULT_OK);
  ASSERT_TRUE(m_session.Next(RIL_NOTIFY_CONNECT, &at)) << "no connect";
  ASSERT_EQ(orlo::ActiveCalls().size(), 1u);
  ASSERT_TRUE(orlo::RemoteHangUp(orlo::ActiveCalls()[0].id));
  ASSERT_TRUE(m_session.Next(RIL_NOTIFY_EMERGENCYHANGUP, &at)) << "no emergency hang-up";
  AwaitNoCall();

  // The far end ends a call it never answered: the dial is aborted.
  orlo::SetAutoAnswer(false);
  const HRESULT dial = RIL_Dial(m_ril, "911", RIL_CALLTYPE_VOICE, RIL_DIALOPT_NONE);
  ASSERT_GT(dial, 0);
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (orlo::ActiveCalls().empty() && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
  ASSERT_EQ(orlo::ActiveCalls().size(), 1u) << "the dial reached the module";
  ASSERT_TRUE(orlo::RemoteHangUp(orlo::ActiveCalls()[0].id));
  EXPECT_EQ(Ask(dial).code, RIL_RESULT_CALLABORTED);
  ASSERT_TRUE(m_session.Next(RIL_NOTIFY_EMERGENCYHANGUP, &at)) << "no emergency hang-up";

  EXPECT_TRUE(m_session.WaitFor([&] { return m_session.LatestLocked(RIL_NOTIFY_DISCONNECT) == nullptr; }))
      << "no disconnect in emergency mode";
}

INSTANTIATE_TEST_SUITE_P(Technologies, EmergencyModeE2ETest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Gsm" : "Cdma"; });

// A CDMA module with its dial-up data port.
class DataCallE2ETest : public CallE2ETest {
 protected:
  void SetUp() override { Boot("", {orlo::Callback::CallInfo}); }
};

// The platform dials data again while its data call is up on the port, which
// the platform's PPP holds: the dial is answered from the modem's connection
// state, the data call stays as it is, and the port sees no second dial.
TEST_F(DataCallE2ETest, ASecondDataDialWhileConnectedIsAnsweredFromTheModem) {
  ASSERT_TRUE(orlo::AttachDataPort(u"COM7:"));
  EXPECT_EQ(
      AskShortOfItsTimeOut(APIID_DIAL, [this] { return RIL_Dial(m_ril, "#777", RIL_CALLTYPE_DATA, RIL_DIALOPT_NONE); })
          .code,
      RIL_RESULT_OK);
  // The session's PPP takes the port the dial left.
  const HANDLE ppp = CreateFileW(u"COM7:", GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
  ASSERT_NE(ppp, INVALID_HANDLE_VALUE);

  // The module's session is up: its connection-state answer says so.
  ASSERT_TRUE(orlo::DataSessionUp());
  size_t at = m_session.Count();
  EXPECT_EQ(
      AskShortOfItsTimeOut(APIID_DIAL, [this] { return RIL_Dial(m_ril, "#777", RIL_CALLTYPE_DATA, RIL_DIALOPT_NONE); })
          .code,
      RIL_RESULT_OK);
  ASSERT_TRUE(m_session.Next(RIL_NOTIFY_CONNECT, &at)) << "the data call is reported connected";
  const e2e::Heard list = Ask(RIL_GetCallList(m_ril));
  ASSERT_EQ(list.blob.size(), sizeof(RILCALLINFO));
  EXPECT_EQ(WordAt(list.blob, offsetof(RILCALLINFO, dwType)), RIL_CALLTYPE_DATA);
  EXPECT_EQ(WordAt(list.blob, offsetof(RILCALLINFO, dwStatus)), RIL_CALLSTAT_ACTIVE);

  size_t dials = 0;
  for (const std::string& line : orlo::DataPortCommands()) dials += line.find("D#777") != std::string::npos;
  EXPECT_EQ(dials, 1u) << "one dial command on the port";
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(ppp, "~", 1, &written, NULL)) << "the session's port still works";
  CloseHandle(ppp);
  EXPECT_TRUE(orlo::DataSessionUp()) << "closing the port does not end the session";
  EXPECT_EQ(AskShortOfItsTimeOut(APIID_HANGUP, [this] { return RIL_Hangup(m_ril); }).code, RIL_RESULT_OK);
  EXPECT_FALSE(orlo::DataSessionUp()) << "the hang-up dropped DTR";
}

// While the data call is up the driver polls the module's dormancy: each
// round asks for the dormancy state, then for the dial-up call information.
// Once the call has ended the poll reports no packet session, whenever the
// call ended: after a round (the next round's dormancy query is answered as a
// module without a call answers it), or between a round's two questions (the
// call information says the connection is down, and the poll ends with that
// round: the round's dormancy answer was the session's).
struct DormancyPollEnd {
  const char* name;
  const char* heldAfter;  // the poll is held after the module answered this
  bool askedAgain;        // the poll asks for the dormancy once more
  ULONG lastDormancyAnswer;
};
void PrintTo(const DormancyPollEnd& end, std::ostream* os) { *os << end.name; }

class DormancyPollE2ETest : public DataCallE2ETest, public ::testing::WithParamInterface<DormancyPollEnd> {};

TEST_P(DormancyPollE2ETest, TheDormancyPollFollowsTheModulesSessionToItsEnd) {
  const DormancyPollEnd& end = GetParam();
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Halvard Inc\\RIL", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  const DWORD interval = 1000;
  RegSetValueExW(key, u"DataDormancyPollingInterval", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&interval),
                 sizeof(interval));
  RegCloseKey(key);
  ASSERT_TRUE(orlo::AttachDataPort(u"COM7:"));
  orlo::SetDataSessionDormancy(orlo::kDormancyDormant);
  auto packetStatus = [](DWORD status) {
    return [status](const e2e::Heard& h) {
      return h.code == RIL_NOTIFY_PACKETDATASTATUS_ADV && WordAt(h.blob, 0) == status;
    };
  };

  // The packet-data status is a device-specific notification.
  e2e::ProxySession devices;
  HRIL devicesRil = NULL;
  ASSERT_EQ(devices.Open(&devicesRil, RIL_NCLASS_DEVSPECIFIC), S_OK);

  size_t at = 0;
  EXPECT_EQ(
      AskShortOfItsTimeOut(APIID_DIAL, [this] { return RIL_Dial(m_ril, "#777", RIL_CALLTYPE_DATA, RIL_DIALOPT_NONE); })
          .code,
      RIL_RESULT_OK);
  EXPECT_TRUE(devices.NextWhere(&at, packetStatus(1))) << "the dormant session is reported";

  // A later round of the poll is held at the moment, and the call hung up.
  ASSERT_TRUE(orlo::HoldCallerAfterNext(end.heldAfter));
  ASSERT_TRUE(orlo::WaitForHeldCaller(60000)) << "the poll asked no more";
  const size_t asked = orlo::CallsTo("GetDormancyState").size();
  const size_t informed = orlo::CallsTo("GetDunCallInfo").size();
  const HRESULT hangup = RIL_Hangup(m_ril);
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (orlo::DataSessionUp() && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
  const bool ended = !orlo::DataSessionUp();
  orlo::ReleaseHeldCaller();
  ASSERT_TRUE(ended) << "the hang-up did not end the module's session";
  EXPECT_EQ(Ask(hangup).code, RIL_RESULT_OK);
  // The poll's next call information is a module's without a call: the
  // connection is down, and the poll asks nothing more.
  while (orlo::CallsTo("GetDunCallInfo").size() == informed && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::yield();
  }
  ASSERT_GT(orlo::CallsTo("GetDunCallInfo").size(), informed) << "the poll did not ask for the call information";
  const std::vector<orlo::Call> queries = orlo::CallsTo("GetDormancyState");
  EXPECT_TRUE(devices.NextWhere(&at, packetStatus(0))) << "no packet session once the call has ended";
  EXPECT_EQ(RIL_Deinitialize(devicesRil), S_OK);
  EXPECT_FALSE(orlo::DataSessionUp());

  ASSERT_FALSE(queries.empty());
  EXPECT_EQ(queries.size(), asked + (end.askedAgain ? 1 : 0)) << "the poll's dormancy queries";
  EXPECT_EQ(queries.back().status, end.lastDormancyAnswer) << "the poll's last dormancy answer";
}

INSTANTIATE_TEST_SUITE_P(
    Moments, DormancyPollE2ETest,
    ::testing::Values(DormancyPollEnd{"AfterARound", "GetDunCallInfo", true, orlo::kStatusOutOfCall},
                      DormancyPollEnd{"BetweenARoundsQuestions", "GetDormancyState", false, orlo::kStatusOk}),
    [](const ::testing::TestParamInfo<DormancyPollEnd>& info) { return std::string(info.param.name); });

}  // namespace
