// The main window's phone-state handlers, notifications and dialogs, reached
// as the RIL client reaches them: its messages sent to the window on the
// program's thread (and, where the client's own state matters, the client fed
// by the proxy's results).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "dialogpack/linkwarden_ids.h"
#include "host/clock.h"
#include "host/screen.h"
#include "host/testing.h"
#include "host/files.h"
#include "kw_log_control.h"
#include "kw_registry.h"
#include "lw_test_support.h"

namespace {

using namespace lwtest;
namespace ids = dialogpack::linkwarden;

class MainFrameTest : public ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    StartMainWindow();
    PowerOn();
    ASSERT_TRUE(WaitMainIdle());
    m_listener->Clear();
    m_proxy.Clear();
  }
  CStateMachineMgr& State() { return m_app->m_Arbitrator.State(); }
  // A message of the RIL client, sent to the main window as the client sends it.
  LRESULT Tell(UINT msg, WPARAM wParam, LPARAM lParam = 0) {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(m_hMain, msg, wParam, lParam, 0, 60000, &result);
    return static_cast<LRESULT>(result);
  }
  LRESULT TellData(UINT msg, const std::vector<BYTE>& bytes) {
    DWORD_PTR result = 0;
    host::window::SendMessageTimeoutWithCopy(m_hMain, msg, 0, bytes.data(), bytes.size(), 0, 60000, &result);
    return static_cast<LRESULT>(result);
  }
  static std::vector<BYTE> Text(const std::u16string& text) {
    std::vector<BYTE> bytes;
    for (char16_t c : text) {
      bytes.push_back(static_cast<BYTE>(c & 0xFF));
      bytes.push_back(static_cast<BYTE>(c >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
  }
  std::u16string String(WORD id) {
    WCHAR text[520] = {};
    LoadStringW(m_app->m_hResources, id, text, 520);
    return text;
  }
  // The client's call list: each call answered through the proxy.
  void CallList(std::initializer_list<std::pair<DWORD, DWORD>> calls, DWORD disconnectCode = 0) {
    if (disconnectCode != 0) {
      m_proxy.Notify(RIL_NOTIFY_DISCONNECT, Words({disconnectCode}));
    } else {
      m_proxy.Notify(RIL_NOTIFY_CALLSTATECHANGED);
    }
    m_proxy.Result(m_proxy.Last("GetCallList").id, RIL_RESULT_OK, lwtest::CallList(calls));
    ASSERT_TRUE(WaitMainIdle());
  }
  bool Shown(DWORD id, const CLSID& clsid = kClsidLinkwarden, host::shellui::Notification* out = nullptr) {
    host::shellui::Notification n;
    const bool found = host::shellui::FindNotification(clsid, id, &n);
    if (out) *out = n;
    return found;
  }
};

const DWORD A = RIL_CALLSTAT_ACTIVE;

TEST_F(MainFrameTest, CallTypes) {
  struct Case {
    const char* name;
    DWORD type;
    DWORD before;
    bool provisioning = false;
    DWORD after;
    bool exit = false;  // ITOA_EXIT broadcast
  };
  const Case cases[] = {
      {"voice 1", 1, kCallStatusNone, false, kCallStatusVoice},
      {"voice 5", 5, kCallStatusNone, false, kCallStatusVoice},
      {"voice 7 on data", 7, kCallStatusPacketData, false, kCallStatusVoiceAndData},
      {"voice 8 with provisioning", 8, kCallStatusNone, true, kCallStatusVoice, true},
      {"data 2", 2, kCallStatusNone, false, kCallStatusPacketData},
      {"data 10 after voice", 10, kCallStatusVoice, false, kCallStatusPacketData},
      {"data with provisioning", 2, kCallStatusNone, true, kCallStatusPacketData},
      {"fax", 3, kCallStatusNone, false, kCallStatusFax},
      {"256", 256, kCallStatusPacketData, false, kCallStatusVoiceAndData},
      {"512 unseen data", 512, kCallStatusNone, false, kCallStatusVoiceAndData},
      {"768 with provisioning", 768, kCallStatusPacketData, true, kCallStatusVoiceAndData, true},
      {"9 is unknown here", 9, kCallStatusPacketData, false, kCallStatusPacketData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    State().SetCallStatus(c.before);
    m_app->m_Arbitrator.SetProvisioningMark(c.provisioning ? 1 : 0);
    m_listener->Clear();
    Tell(WM_MODEM_CALL_EVENT, kCallEventType, c.type);
    EXPECT_EQ(State().GetCallStatus(), c.after);
    std::vector<Broadcast> expected;
    if (c.exit) expected.push_back({ITOA_EXIT, 0});
    EXPECT_EQ(Broadcasts(), expected);
  }
}

TEST_F(MainFrameTest, AVoiceCallEndsDuringADataCall) {
  CallList({{2, A}});
  EXPECT_EQ(State().GetCallStatus(), kCallStatusPacketData);
  CallList({{2, A}, {1, A}});
  EXPECT_EQ(State().GetCallStatus(), kCallStatusVoiceAndData);
  // Both end at once: the voice call's end takes it to data, and with no
  // packet data left and no data status, to none in the same event.
  CallList({}, 4101);
  EXPECT_EQ(State().GetCallStatus(), kCallStatusNone);
  // A data call ends while remote access still lists its connection.
  CallList({{2, A}});
  State().SetPacketDataState(kPacketDataActive);
  m_ras.connections = {{u"Norvane Modem"}};
  CallList({}, 2);
  EXPECT_EQ(State().GetCallStatus(), kCallStatusPacketData) << "the data call is not disconnected";
  m_ras.connections.clear();
  Tell(WM_MODEM_CALL_EVENT, kCallEventEnd, 2);
  EXPECT_EQ(State().GetCallStatus(), kCallStatusNone);
  EXPECT_EQ(State().GetPacketDataState(), kPacketDataNone);
}

TEST_F(MainFrameTest, PacketDataStates) {
  struct Case {
    DWORD before;
    DWORD state;
    DWORD after;
    DWORD packet;
  };
  const Case cases[] = {
      {kCallStatusPacketData, 1, kCallStatusPacketData, 1}, {kCallStatusPacketData, 2, kCallStatusPacketData, 2},
      {kCallStatusPacketData, 0, kCallStatusNone, 0},        {kCallStatusVoiceAndData, 0, kCallStatusVoice, 0},
      {kCallStatusVoice, 1, kCallStatusVoice, 0},            {kCallStatusPacketData, 7, kCallStatusPacketData, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.before << " " << c.state);
    State().SetCallStatus(c.before);
    State().SetPacketDataState(0);
    EXPECT_EQ(TellData(WM_MODEM_PACKET_STATE, Words({c.state})), 1);
    EXPECT_EQ(State().GetCallStatus(), c.after);
    EXPECT_EQ(State().GetPacketDataState(), c.packet);
  }
}

// The driver's first report of a data call's packet state can come before the
// call list that tells of the call (the driver reports the state again only
// when it changes): the state last heard then is taken once the call list
// tells of a data call, and only then.
TEST_F(MainFrameTest, APacketStateHeardBeforeTheDataCallIsTakenWithTheCall) {
  struct Case {
    const char* name;
    std::vector<DWORD> early;  // the states reported before the call list
    DWORD type;                // the call type the call list tells
    DWORD status;              // the call status then
    DWORD packet;              // and the packet-data state
  };
  const Case cases[] = {
      {"dormant", {1}, 2, kCallStatusPacketData, kPacketDataDormant},
      {"active", {2}, 2, kCallStatusPacketData, kPacketDataActive},
      {"dormant, then active", {1, 2}, 2, kCallStatusPacketData, kPacketDataActive},
      {"dormant, then none", {1, 0}, 2, kCallStatusPacketData, kPacketDataNone},
      {"dormant, a voice call listed", {1}, 1, kCallStatusVoice, kPacketDataNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CallList({});
    State().SetCallStatus(kCallStatusNone);
    State().SetPacketDataState(kPacketDataNone);
    for (DWORD state : c.early) {
      EXPECT_EQ(TellData(WM_MODEM_PACKET_STATE, Words({state})), 1);
      EXPECT_EQ(State().GetPacketDataState(), kPacketDataNone) << "taken before the call was known";
    }
    CallList({{c.type, A}});
    EXPECT_EQ(State().GetCallStatus(), c.status);
    EXPECT_EQ(State().GetPacketDataState(), c.packet);
  }
}

// A packet state heard while no data call is known belongs to the data call
// it waits for: when a call list asked for after it lists no data call, a
// call ends, the radio goes off or the module goes, the next data call's
// packet state stays none until the driver reports that call's own. A call
// list asked for before the state was heard does not speak of that call.
TEST_F(MainFrameTest, AnEarlyPacketStateIsOnlyTheDataCallsItWaitsFor) {
  enum class Then { kNothing, kEmptyList, kVoiceListed, kVoiceEnded, kCallEndTold, kRadioOff, kRemoval, kListAskedBefore };
  struct Case {
    const char* name;
    bool voiceFirst;  // a voice call is listed before the state is heard
    Then then;
    DWORD packet;  // the data call's packet state once it is listed
  };
  const Case cases[] = {
      {"nothing between", false, Then::kNothing, kPacketDataDormant},
      {"an empty call list", false, Then::kEmptyList, kPacketDataNone},
      {"a voice call listed", false, Then::kVoiceListed, kPacketDataNone},
      {"a voice call ended", true, Then::kVoiceEnded, kPacketDataNone},
      {"a call's end told", false, Then::kCallEndTold, kPacketDataNone},
      {"a radio off", false, Then::kRadioOff, kPacketDataNone},
      {"the module's removal", false, Then::kRemoval, kPacketDataNone},
      {"an empty list asked for before the state", false, Then::kListAskedBefore, kPacketDataDormant},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CallList({});
    State().SetCallStatus(kCallStatusNone);
    State().SetPacketDataState(kPacketDataNone);
    if (c.voiceFirst) {
      CallList({{1, A}});
    }
    HRESULT asked = 0;
    if (c.then == Then::kListAskedBefore) {
      m_proxy.Notify(RIL_NOTIFY_CALLSTATECHANGED);
      asked = m_proxy.Last("GetCallList").id;
    }
    m_proxy.Notify(RIL_NOTIFY_PACKETDATASTATUS_ADV, Words({kPacketDataDormant}));
    ASSERT_TRUE(WaitMainIdle());
    switch (c.then) {
      case Then::kNothing:
        break;
      case Then::kEmptyList:
        CallList({});
        break;
      case Then::kVoiceListed:
        CallList({{1, A}});
        CallList({}, 16);
        break;
      case Then::kVoiceEnded:
        CallList({}, 16);
        break;
      case Then::kCallEndTold:
        // The client's end of a call (the state's, never listed), without a
        // call list after it.
        Tell(WM_MODEM_CALL_EVENT, kCallEventEnd, 16);
        break;
      case Then::kRadioOff:
        PowerOff();
        PowerOn();
        break;
      case Then::kRemoval:
        m_proxy.Notify(RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED, EquipmentState(7, 0, 0));
        PowerOn();
        break;
      case Then::kListAskedBefore:
        m_proxy.Result(asked, RIL_RESULT_OK, lwtest::CallList({}));
        break;
    }
    ASSERT_TRUE(WaitMainIdle());
    State().SetCallStatus(kCallStatusNone);
    CallList({{2, A}});
    ASSERT_EQ(State().GetCallStatus(), kCallStatusPacketData);
    EXPECT_EQ(State().GetPacketDataState(), c.packet);
    // The data call's own report.
    EXPECT_EQ(TellData(WM_MODEM_PACKET_STATE, Words({kPacketDataActive})), 1);
    EXPECT_EQ(State().GetPacketDataState(), kPacketDataActive);
    CallList({}, 16);
  }
}

TEST_F(MainFrameTest, CallEndBubbles) {
  struct Case {
    const char* name;
    DWORD code;
    WORD text;  // 0: no bubble
    DWORD features = 0x80;
  };
  const Case cases[] = {
      {"rejected", 4, ids::kStrCallEndRejected},     {"no service", 4101, ids::kStrCallEndNoService},
      {"busy network", 4102, ids::kStrCallEndNetworkBusy}, {"unreachable", 4103, ids::kStrCallEndUnreachable},
      {"busy 4114", 4114, ids::kStrCallEndBusy},     {"busy 4119", 4119, ids::kStrCallEndBusy},
      {"other code", 17, 0},                          {"no voice feature", 4101, 0, 0x8103},
  };
  host::testing::ManualClock clock;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::shellui::Reset();
    m_app->m_dwProductFeatures = c.features;
    CallList({{1, A}});
    ASSERT_EQ(State().GetCallStatus(), kCallStatusVoice);
    CallList({}, c.code);
    EXPECT_EQ(State().GetCallStatus(), kCallStatusNone);
    host::shellui::Notification n;
    ASSERT_EQ(Shown(kNotifyCallEnd, kClsidLinkwarden, &n), c.text != 0);
    if (c.text == 0) continue;
    EXPECT_EQ(n.html, String(c.text));
    EXPECT_EQ(n.title, String(ids::kStrCallEndTitle));
    EXPECT_EQ(n.duration, 60u);
    EXPECT_EQ(n.flags, 0x18u);
    EXPECT_EQ(n.priority, 433u);
    EXPECT_EQ(n.sink, m_hMain);
    // Its timer of 61 s removes it (once the window waits for it).
    ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(kCallEndBubbleMs));
    ASSERT_TRUE(host::screen::WaitFor([&] { return !Shown(kNotifyCallEnd); }));
  }
  // A data call's end shows nothing.
  host::shellui::Reset();
  m_app->m_dwProductFeatures = 0x80;
  CallList({{2, A}});
  CallList({}, 4101);
  EXPECT_FALSE(Shown(kNotifyCallEnd));
}

// The emergency callback window and the call-end bubble run side by side:
// the bubble's 61 s do not end emergency mode, and the emergency window
// keeps its 300 s.
TEST_F(MainFrameTest, EmergencyModeKeepsItsWindowWhileABubbleComesAndGoes) {
  host::testing::ManualClock clock;
  m_app->m_nCarrier = 2;
  m_app->m_dwProductFeatures = 0x80;
  Tell(WM_MODEM_EMERGENCY_ENTERED, 0);
  ASSERT_TRUE(Shown(kNotifyEmergency, kClsidEmergency));
  // The emergency call ends: the callback window begins, and the call's end
  // shows its bubble.
  CallList({{1, A}});
  EXPECT_EQ(Tell(WM_MODEM_EMERGENCY_HANGUP, 0), 1);
  const uint64_t ended = host::clock::NowMs();
  CallList({}, 4101);
  ASSERT_TRUE(Shown(kNotifyCallEnd));
  ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(kCallEndBubbleMs));
  ASSERT_TRUE(host::screen::WaitFor([&] { return !Shown(kNotifyCallEnd); }));
  ASSERT_TRUE(WaitMainIdle());
  EXPECT_TRUE(Shown(kNotifyEmergency, kClsidEmergency)) << "still in emergency mode";
  EXPECT_TRUE(m_proxy.LastDevSpecific(kDsEndEmergency).bytes.empty()) << "no end asked for yet";
  // The window's end: the end of emergency mode is asked for.
  ASSERT_TRUE(host::clock::WaitForDeadline(ended + kEmergencyWindowMs));
  host::clock::Advance(ended + kEmergencyWindowMs - host::clock::NowMs());
  ASSERT_TRUE(host::screen::WaitFor([&] { return !m_proxy.LastDevSpecific(kDsEndEmergency).bytes.empty(); }));
  EXPECT_EQ(m_proxy.LastDevSpecific(kDsEndEmergency).bytes, Words({12, 44, 0}));
  EXPECT_TRUE(Shown(kNotifyEmergency, kClsidEmergency));
  // The driver does not end it: the program ends its own emergency mode.
  m_proxy.Result(m_proxy.LastDevSpecific(kDsEndEmergency).id, RIL_RESULT_ERROR, Words({0x81000A2D}));
  ASSERT_TRUE(WaitMainIdle());
  EXPECT_FALSE(Shown(kNotifyEmergency, kClsidEmergency));
}

TEST_F(MainFrameTest, EmergencyIconTextsByCarrier) {
  wcscpy(m_frame.m_szPhoneNumber, u"8585551234");
  struct Case {
    int carrier;
    bool timer;
    bool ended;  // the icon's text says the emergency call ended
  };
  const Case cases[] = {{2, true, false}, {1, false, true}, {0, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.carrier);
    host::shellui::Reset();
    m_app->m_nCarrier = c.carrier;
    Tell(WM_MODEM_EMERGENCY_ENTERED, 0);
    host::shellui::Notification n;
    ASSERT_TRUE(Shown(kNotifyEmergency, kClsidEmergency, &n));
    const std::u16string inMode = String(ids::kStrEmergencyModeBody) + u"8585551234" + String(ids::kStrEmergencyModeEnd);
    EXPECT_EQ(n.html, inMode);
    EXPECT_EQ(n.title, String(ids::kStrEmergencyTitle));
    EXPECT_EQ(n.flags, 0x1Au);
    Tell(WM_MODEM_EMERGENCY_HANGUP, 0);
    ASSERT_TRUE(Shown(kNotifyEmergency, kClsidEmergency, &n));
    EXPECT_EQ(n.html, c.ended ? String(ids::kStrEmergencyCallEnded) + u"8585551234" + String(ids::kStrEmergencyEndsSoon)
                              : inMode);
    // A new voice call: the icon says emergency mode again.
    Tell(WM_MODEM_CALL_EVENT, kCallEventType, 1);
    ASSERT_TRUE(Shown(kNotifyEmergency, kClsidEmergency, &n));
    EXPECT_EQ(n.html, inMode);
    Tell(WM_MODEM_EMERGENCY_EXITED, 0);
    EXPECT_FALSE(Shown(kNotifyEmergency, kClsidEmergency));
    Tell(WM_MODEM_CALL_EVENT, kCallEventEnd, 1);
  }
}

TEST_F(MainFrameTest, WpsBubble) {
  Tell(WM_MODEM_WPS_CALL, 0);
  host::shellui::Notification n;
  ASSERT_TRUE(Shown(kNotifyWps, kClsidLinkwarden, &n));
  EXPECT_EQ(n.title, String(ids::kStrWpsTitle));
  EXPECT_EQ(n.html, String(ids::kStrWpsBody));
  ASSERT_EQ(n.softKeys.size(), 2u);
  EXPECT_EQ(n.softKeys[0].title, u"Hide");
  EXPECT_EQ(n.softKeys[0].command, kCmdWpsHide);
  EXPECT_EQ(n.softKeys[1].title, u"Dismiss");
  EXPECT_EQ(n.softKeys[1].command, kCmdWpsDismiss);
  const size_t adds = host::shellui::NotificationLog().size();
  Tell(WM_MODEM_WPS_CALL, 0);
  EXPECT_EQ(host::shellui::NotificationLog().size(), adds) << "shown already: nothing";
  // "Dismiss" clears the mark: the next WPS call shows it again.
  ASSERT_TRUE(host::shellui::PressNotificationSoftKey(kClsidLinkwarden, kNotifyWps, 1));
  ASSERT_TRUE(WaitMainIdle());
  host::shellui::Reset();
  Tell(WM_MODEM_WPS_CALL, 0);
  EXPECT_TRUE(Shown(kNotifyWps));
  // A voice call removes it.
  Tell(WM_MODEM_CALL_EVENT, kCallEventType, 1);
  EXPECT_FALSE(Shown(kNotifyWps));
}

TEST_F(MainFrameTest, PhoneNumberByCarrier) {
  struct Case {
    const char* name;
    int carrier;
    const char16_t* stored;  // "PhoneNumber1" (nullptr: the key is missing)
    bool changed;            // the number-changed mark
    const char16_t* voicemail;
    const char16_t* callback = u"5550000";  // "SMSCallbackNumber" before (nullptr: missing)
  };
  const Case cases[] = {
      {"carrier 0, a new number", 0, u"8585550000", true, u"8585551234"},
      {"carrier 1, same number", 1, u"8585551234", false, u"8585551234"},
      {"carrier 2 takes *86", 2, u"8585550000", true, u"*86"},
      {"GSM empties both", -2, u"8585550000", true, u""},
      {"stored 0", 0, u"0", false, u"8585551234"},
      {"stored empty", 0, u"", false, u"8585551234"},
      {"stored longer than 11 characters", 0, u"858555000012", false, u"8585551234"},
      {"no callback number to replace", 0, u"8585550000", true, u"8585551234", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::registry::Reset();
    m_app->m_nCarrier = c.carrier;
    m_app->m_Arbitrator.SetNumberChangedMark(0);
    m_frame.m_szPhoneNumber[0] = 0;
    ASSERT_EQ(SetRegValue(HKEY_CURRENT_USER, u"Software\\Microsoft\\Vmail", u"PhoneNumber1", c.stored), 0);
    if (c.callback) {
      ASSERT_EQ(SetRegValue(HKEY_CURRENT_USER, u"Software\\Microsoft\\Inbox\\Settings", u"SMSCallbackNumber", c.callback),
                0);
    }
    TellData(WM_MODEM_SUBSCRIBER_NUMBER, Text(u"8585551234"));
    EXPECT_EQ(m_app->m_Arbitrator.GetNumberChangedMark(), c.changed ? 1 : 0);
    WCHAR text[64] = {};
    DWORD chars = 64;
    EXPECT_EQ(GetRegValue(HKEY_CURRENT_USER, u"Software\\Microsoft\\Vmail", u"CarrierProviderNumber1", text, &chars), 0);
    EXPECT_EQ(std::u16string(text), c.voicemail);
    chars = 64;
    EXPECT_EQ(GetRegValue(HKEY_CURRENT_USER, u"Software\\Microsoft\\Vmail", u"PhoneNumber1", text, &chars), 0);
    EXPECT_EQ(std::u16string(text), u"") << "always emptied";
    chars = 64;
    const LONG read =
        GetRegValue(HKEY_CURRENT_USER, u"Software\\Microsoft\\Inbox\\Settings", u"SMSCallbackNumber", text, &chars);
    if (c.callback) {
      EXPECT_EQ(std::u16string(text), c.changed ? u"8585551234" : c.callback);
    } else {
      EXPECT_NE(read, 0) << "not written";
    }
  }
}

TEST_F(MainFrameTest, EveryNumberChangeIsSeen) {
  ASSERT_EQ(SetRegValue(HKEY_CURRENT_USER, u"Software\\Microsoft\\Vmail", u"PhoneNumber1", u""), 0);
  TellData(WM_MODEM_SUBSCRIBER_NUMBER, Text(u"8585551234"));
  EXPECT_EQ(m_app->m_Arbitrator.GetNumberChangedMark(), 0) << "the first number";
  TellData(WM_MODEM_SUBSCRIBER_NUMBER, Text(u"8585551234"));
  EXPECT_EQ(m_app->m_Arbitrator.GetNumberChangedMark(), 0) << "the same number";
  // "PhoneNumber1" was emptied by the first report; the change is still seen.
  TellData(WM_MODEM_SUBSCRIBER_NUMBER, Text(u"6195559876"));
  EXPECT_EQ(m_app->m_Arbitrator.GetNumberChangedMark(), 1);
  // An empty number changes nothing.
  m_app->m_Arbitrator.SetNumberChangedMark(0);
  TellData(WM_MODEM_SUBSCRIBER_NUMBER, Text(u""));
  EXPECT_EQ(std::u16string(m_frame.m_szPhoneNumber), u"6195559876");
}

TEST_F(MainFrameTest, NetworkTimeSetsTheClockOnlyWhenAskedAndValid) {
  auto timeBytes = [](SYSTEMTIME t) {
    std::vector<BYTE> bytes(sizeof(t));
    std::memcpy(bytes.data(), &t, sizeof(t));
    return bytes;
  };
  SYSTEMTIME before{};
  GetSystemTime(&before);
  struct Case {
    const char* name;
    DWORD autoTime;
    SYSTEMTIME time;
    bool set;
  };
  const Case cases[] = {
      {"automatic time off", 0, {2011, 3, 2, 9, 10, 20, 30, 0}, false},
      {"a valid time", 1, {2011, 3, 2, 9, 10, 20, 30, 0}, true},
      {"29 February of a leap year", 1, {2012, 2, 3, 29, 1, 2, 3, 0}, true},
      {"29 February otherwise", 1, {2013, 2, 5, 29, 1, 2, 3, 0}, false},
      {"month 13", 1, {2011, 13, 2, 9, 10, 20, 30, 0}, false},
      {"hour 24", 1, {2011, 3, 2, 9, 24, 20, 30, 0}, false},
      {"day 0", 1, {2011, 3, 2, 0, 10, 20, 30, 0}, false},
      {"year 0", 1, {0, 3, 2, 9, 10, 20, 30, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetSystemTime(&before);
    m_app->m_dwAutoTime = c.autoTime;
    TellData(WM_MODEM_SYSTEM_TIME, timeBytes(c.time));
    SYSTEMTIME now{};
    GetSystemTime(&now);
    EXPECT_EQ(now.wYear == c.time.wYear && now.wMonth == c.time.wMonth && now.wDay == c.time.wDay, c.set);
  }
  SetSystemTime(&before);
}

TEST_F(MainFrameTest, RegistrationFetchesTheNetworkTime) {
  ASSERT_EQ(KWAI_SetRegValue(HKEY_CURRENT_USER, u"System", u"AutoUpdateTimeUI", 1), 0);
  for (DWORD status : {RIL_REGSTAT_HOME, RIL_REGSTAT_ROAMING, RIL_REGSTAT_UNREGISTERED}) {
    SCOPED_TRACE(status);
    m_proxy.Clear();
    Tell(WM_MODEM_REGSTATUS_CHANGED, status);
    EXPECT_EQ(State().GetServiceState(), status == RIL_REGSTAT_HOME ? 1u : 0u);
    EXPECT_EQ(m_proxy.Names().size(), status == RIL_REGSTAT_UNREGISTERED ? 0u : 1u);
  }
}

// (The activation program's start needs the driver's version report: the
// end-to-end tests show it.)
TEST_F(MainFrameTest, ActivationState) {
  for (DWORD activated : {1u, 0u, 3u}) {
    SCOPED_TRACE(activated);
    m_proxy.Clear();
    State().SetWizardLaunchDue(0);
    TellData(WM_MODEM_MIN_ACTIVE_STATE, Words({activated}));
    // The sender is released once the state is read; the subscriber number
    // is the handler's last request.
    ASSERT_TRUE(host::screen::WaitFor([&] { return !m_proxy.Last("GetSubscriberNumbers").name.empty(); }));
    EXPECT_EQ(State().GetActivated(), activated == 1 ? 1 : 0);
    EXPECT_EQ(State().GetWizardLaunchDue(), 1);
    EXPECT_EQ(m_proxy.Last("GetSubscriberNumbers").name, "GetSubscriberNumbers");
    EXPECT_TRUE(host::process::Started().empty()) << "without a version report nothing starts";
  }
}

// How often the log holds `line`.
size_t LogCount(std::u16string_view line) {
  EXPECT_TRUE(commonkit::logcontrol::FlushLog());
  std::ifstream in(host::files::HostPath(u"\\QL_Log.log"), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  const std::string raw = bytes.str();
  std::u16string text;
  for (size_t i = 0; i + 1 < raw.size(); i += 2) {
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(raw[i]) | (static_cast<unsigned char>(raw[i + 1]) << 8)));
  }
  size_t count = 0;
  for (size_t at = text.find(line); at != std::u16string::npos; at = text.find(line, at + 1)) ++count;
  return count;
}

// Error results of device-specific requests: the activation state has its
// own line; every other id, the Simple-IP items (17) included, logs the
// unhandled result each time.
TEST_F(MainFrameTest, DeviceSpecificErrorResultsAreLoggedEveryTime) {
  // The log file of a handset folder of this test run.
  static const std::string root = [] {
    std::string path = "/tmp/linkwarden-test-log-" + std::to_string(::getpid());
    host::files::SetRoot(path);
    return path;
  }();
  ASSERT_FALSE(root.empty());
  ASSERT_TRUE(WaitMainIdle());
  // Trace lines of every component.
  ASSERT_EQ(KWAI_SetRegValue(HKEY_CURRENT_USER, u"QL_Log", u"Filter - Status LogLevel", 0xFFu), 0);
  ASSERT_EQ(KWAI_SetRegValue(HKEY_CURRENT_USER, u"QL_Log", u"Filter - Status CompLevel", 0xFFFFFFFFu), 0);
  commonkit::logcontrol::ResetLog();
  const std::u16string item = u"Unhandled RIL_DEVSPECIFIC result, RIL error code = 3 for devSpecID = 17";
  const std::u16string activation = u"Get RIL error code = 3 for DS_GET_MIN_ACTIVE_STATE_CID";
  const size_t itemBefore = LogCount(item);
  const size_t activationBefore = LogCount(activation);
  for (int i = 0; i < 3; ++i) {
    Tell(WM_MODEM_ERROR_RESULT, 3, (17 << 16) | 8);
    Tell(WM_MODEM_ERROR_RESULT, 3, (0x03 << 24) | (17 << 16) | 8);
    Tell(WM_MODEM_ERROR_RESULT, 3, (51 << 16) | 8);
  }
  EXPECT_EQ(LogCount(item) - itemBefore, 6u);
  EXPECT_EQ(LogCount(activation) - activationBefore, 3u);
  commonkit::logcontrol::ResetLog();
  std::filesystem::remove_all(root);
}

TEST_F(MainFrameTest, InvalidSlotPrompt) {
  m_app->m_nCarrier = 1;
  host::window::ScriptMessageBoxAnswer(IDYES);
  TellData(WM_MODEM_PDP_INACTIVE_FAIL, Words({1, 0}));
  auto boxes = host::window::MessageBoxLog();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, String(ids::kStrSlotPromptPelorus));
  EXPECT_EQ(boxes[0].caption, String(ids::kStrSlotPromptCaption));
  EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_ICONERROR | MB_YESNO | MB_TOPMOST));
  ASSERT_EQ(host::process::Started().size(), 1u);
  EXPECT_EQ(host::process::Started()[0].commandLine, u"pdp");
  // Shown once until the provisioning client ends.
  TellData(WM_MODEM_PDP_INACTIVE_FAIL, Words({1, 0}));
  EXPECT_EQ(host::window::MessageBoxLog().size(), 1u);
  Send(IOTA_END);
  host::window::ScriptMessageBoxAnswer(IDNO);
  TellData(WM_MODEM_PDP_INACTIVE_FAIL, Words({1, 0}));
  EXPECT_EQ(host::window::MessageBoxLog().size(), 2u);
  // Carrier 2 is never asked; other causes are only logged.
  m_app->m_nCarrier = 2;
  Send(IOTA_END);
  TellData(WM_MODEM_PDP_INACTIVE_FAIL, Words({1, 0}));
  TellData(WM_MODEM_PDP_INACTIVE_FAIL, Words({1, 1}));
  EXPECT_EQ(host::window::MessageBoxLog().size(), 2u);
}

// ---- Mobile-IP errors ----

struct MipView {
  bool shown = false;
  std::u16string message;
  std::u16string number;
  bool numberVisible = false;
  bool activateBar = false;  // 607 shown (608 hidden)
};

class MipTest : public MainFrameTest {
 protected:
  // What the dialog titled "MIP Error <code>" (or with the 1012 message)
  // shows.
  MipView Dialog(const std::u16string& title) {
    MipView view;
    struct Search {
      const std::u16string* title;
      HWND found;
    } search{&title, nullptr};
    EnumWindows(
        [](HWND hWnd, LPARAM lParam) -> BOOL {
          auto* search = reinterpret_cast<Search*>(lParam);
          WCHAR text[64] = {};
          GetWindowTextW(hWnd, text, 64);
          if (IsWindowVisible(hWnd) && *search->title == text && GetDlgItem(hWnd, ids::kCtlMipMessage) != nullptr) {
            search->found = hWnd;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr) return view;
    host::screen::Window dialog(search.found);
    view.shown = true;
    view.message = dialog[ids::kCtlMipMessage].Text();
    view.number = dialog[ids::kCtlMipErrorNumber].Text();
    view.numberVisible = dialog[ids::kCtlMipErrorNumber].Visible();
    for (const auto& bar : host::shellui::MenuBarRequests()) {
      if (bar.owner == search.found && bar.toolBarId == ids::kBarMipActivate) view.activateBar = IsWindowVisible(bar.bar);
    }
    return view;
  }
  static std::u16string Title(DWORD code) {
    const std::string digits = std::to_string(code);
    return u"MIP Error " + std::u16string(digits.begin(), digits.end());
  }
  void CloseAll() {
    for (const auto& bar : host::shellui::MenuBarRequests()) {
      if (IsWindow(bar.owner)) PostMessageW(bar.owner, WM_CLOSE, 0, 0);
    }
    ASSERT_TRUE(WaitMainIdle());
  }
};

TEST_F(MipTest, CodesShowTheirDialogs) {
  m_app->m_nCarrier = 1;
  struct Case {
    DWORD code;
    WORD message;
    DWORD style;
  };
  // Each code after a different one: the first message of its row.
  const Case cases[] = {
      {64, 1025, 11}, {66, 1027, 11}, {67, 1039, 11}, {69, 1044, 9},  {73, 1030, 11}, {75, 1031, 11},
      {81, 1045, 11}, {98, 1028, 11}, {131, 1042, 11}, {133, 1041, 11}, {136, 1026, 23}, {141, 1027, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    Tell(WM_MODEM_MIP_ERROR, 1);  // a code of no row: shows nothing, breaks repeats
    EXPECT_EQ(Tell(WM_MODEM_MIP_ERROR, c.code), 0);
    const std::u16string title = Title(c.code);
    const MipView view = Dialog(title);
    ASSERT_TRUE(view.shown);
    EXPECT_EQ(view.message, String(c.message));
    EXPECT_EQ(view.number, u"(Error " + title.substr(10) + u")");
    EXPECT_EQ(view.numberVisible, (c.style & 2) != 0);
    EXPECT_EQ(view.activateBar, (c.style & 4) != 0);
    CloseAll();
  }
}

TEST_F(MipTest, ARepeatedCodeMayShowAnotherMessage) {
  m_app->m_nCarrier = 1;
  struct Step {
    DWORD code;
    WORD message;
    bool activateBar;
  };
  const std::vector<Step> steps = {
      {67, 1039, false}, {67, 1040, true},   // repeated: the other dialog
      {69, 1044, false}, {67, 1039, false},  // 67, 69, 67: the first both times
      {131, 1042, false}, {131, 1043, true}, {80, 1045, false}, {88, 1045, false}, {88, 1024, true},
      {136, 1026, true},  {136, 1026, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(::testing::Message() << step.code << " " << step.message);
    Tell(WM_MODEM_MIP_ERROR, step.code);
    const MipView view = Dialog(Title(step.code));
    ASSERT_TRUE(view.shown);
    EXPECT_EQ(view.message, String(step.message));
    EXPECT_EQ(view.activateBar, step.activateBar);
    CloseAll();
  }
}

TEST_F(MipTest, SuppressedWhileProvisioningAndForOtherCarriers) {
  m_app->m_nCarrier = 1;
  Tell(WM_MODEM_MIP_ERROR, 67);
  CloseAll();
  // While airsetup runs only 1012 is shown; 67 does not count as the last code.
  m_app->m_Arbitrator.SetProvisioningMark(1);
  EXPECT_EQ(Tell(WM_MODEM_MIP_ERROR, 67), 1);
  EXPECT_EQ(Tell(WM_MODEM_MIP_ERROR, 64), 1);
  EXPECT_FALSE(Dialog(u"MIP Error 64").shown);
  EXPECT_EQ(Tell(WM_MODEM_MIP_ERROR, 1012), 0);
  // 1012: the message alone, no number, the title of the template.
  bool found1012 = false;
  for (const auto& bar : host::shellui::MenuBarRequests()) {
    if (!IsWindow(bar.owner) || !IsWindowVisible(bar.owner)) continue;
    host::screen::Window dialog(bar.owner);
    if (dialog[ids::kCtlMipMessage].Text() == String(1033)) found1012 = true;
  }
  EXPECT_TRUE(found1012);
  CloseAll();
  m_app->m_Arbitrator.SetProvisioningMark(0);
  Tell(WM_MODEM_MIP_ERROR, 67);
  EXPECT_EQ(Dialog(u"MIP Error 67").message, String(1039)) << "1012 came between";
  CloseAll();
  // Other carriers: nothing.
  m_app->m_nCarrier = 0;
  EXPECT_EQ(Tell(WM_MODEM_MIP_ERROR, 64), 1);
  EXPECT_FALSE(Dialog(u"MIP Error 64").shown);
  // The provisioning client's own report of 1012.
  m_app->m_nCarrier = 1;
  Send(IOTA_1012_ERR);
  ASSERT_TRUE(WaitMainIdle());
  found1012 = false;
  for (const auto& bar : host::shellui::MenuBarRequests()) {
    if (IsWindow(bar.owner) && IsWindowVisible(bar.owner) &&
        host::screen::Window(bar.owner)[ids::kCtlMipMessage].Text() == String(1033)) {
      found1012 = true;
    }
  }
  EXPECT_TRUE(found1012);
}

TEST_F(MipTest, ActivateStartsClientInitiatedProvisioning) {
  m_app->m_nCarrier = 1;
  Tell(WM_MODEM_MIP_ERROR, 67);
  Tell(WM_MODEM_MIP_ERROR, 67);  // 1040, with the activate bar
  host::screen::Window dialog = host::screen::Find(u"MIP Error 67");
  ASSERT_TRUE(dialog);
  ASSERT_TRUE(dialog.Command(ids::kCmdMipActivate));
  ASSERT_TRUE(WaitMainIdle());
  EXPECT_FALSE(dialog.Exists());
  ASSERT_EQ(host::process::Started().size(), 1u);
  EXPECT_EQ(host::process::Started()[0].imageName, u"\\Windows\\airsetup.exe");
  EXPECT_EQ(host::process::Started()[0].commandLine, u"pdp");
}

// ---- USSD ----

std::vector<BYTE> Ussd(DWORD status, const std::u16string& text, bool withData = true) {
  std::vector<BYTE> record = Words({0, withData ? RIL_PARAM_SSDI_STATUS | RIL_PARAM_SSDI_DATA : RIL_PARAM_SSDI_STATUS,
                                    status});
  for (char16_t c : text) {
    record.push_back(static_cast<BYTE>(c & 0xFF));
    record.push_back(static_cast<BYTE>(c >> 8));
  }
  const DWORD size = static_cast<DWORD>(record.size());
  std::memcpy(record.data(), &size, 4);
  return record;
}

class UssdTest : public MainFrameTest {
 protected:
  host::screen::Window UssdDialog() {
    HWND dialog = m_frame.m_ussd.Window();
    return host::screen::Window(dialog);
  }
  bool ReplyKeyEnabled() {
    HWND bar = host::shellui::MenuBarOf(m_frame.m_ussd.Window());
    return SendMessageW(bar, TB_ISBUTTONENABLED, ids::kCmdUssdSend, 0) != 0;
  }
  // The network asks for more; the user types `reply` and sends it. The
  // dialog that was asked in.
  host::screen::Window AskedAndReplied(const std::u16string& reply) {
    TellData(WM_MODEM_USSD, Ussd(2, u"Enter PIN"));
    host::screen::Window dialog = UssdDialog();
    EXPECT_TRUE(dialog);
    EXPECT_TRUE(dialog[ids::kCtlUssdReply].Type(reply));
    EXPECT_TRUE(dialog.Command(ids::kCmdUssdSend));
    EXPECT_TRUE(WaitMainIdle());
    return dialog;
  }
};

TEST_F(UssdTest, StatusesAndTheirTexts) {
  struct Case {
    const char* name;
    DWORD status;
    bool data;
    std::u16string expected;  // of control 9005
    bool reply;
  };
  const Case cases[] = {
      {"done, with text: the text", 1, true, u"Balance 10.00", false},
      {"more wanted: message and text", 2, true, u"", true},
      {"done without data: the message", 1, false, u"", false},
      {"status 7 with 5 above", 0x00050007, false, u"", false},
      {"error", 0xFFFF, false, u"", false},
      {"unknown", 9, false, u"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TellData(WM_MODEM_USSD, Ussd(c.status, u"Balance 10.00", c.data)), 1);
    host::screen::Window dialog = UssdDialog();
    ASSERT_TRUE(dialog);
    std::u16string expected = c.expected;
    if (c.status == 2) expected = String(ids::kStrUssdMore) + u"Balance 10.00";
    if (c.status == 1 && !c.data) expected = String(ids::kStrUssdDone);
    if (c.status == 0x00050007) expected = String(ids::kStrUssdStatus) + u"5";
    if (c.status == 0xFFFF) expected = String(1149);
    if (c.status == 9) expected = String(ids::kStrUssdUnknown);
    EXPECT_EQ(dialog[ids::kCtlUssdText].Text(), expected);
    EXPECT_EQ(dialog[ids::kCtlUssdReply].Visible(), c.reply);
    EXPECT_EQ(ReplyKeyEnabled(), c.reply);
  }
}

TEST_F(UssdTest, AReplyIsSentAndAClosedSessionCancelled) {
  host::screen::Window dialog = AskedAndReplied(u"1234");
  EXPECT_FALSE(dialog.Exists());
  const std::vector<BYTE> sent = {'1', 0, '2', 0, '3', 0, '4', 0};
  EXPECT_EQ(m_proxy.Last("SendSupServiceData").bytes, sent);
  EXPECT_TRUE(m_proxy.Last("CancelSupServiceDataSession").name.empty());

  // More input wanted again; closed without a reply: the session is cancelled.
  TellData(WM_MODEM_USSD, Ussd(2, u"Enter PIN"));
  dialog = UssdDialog();
  ASSERT_TRUE(dialog.Close());
  ASSERT_TRUE(WaitMainIdle());
  EXPECT_EQ(m_proxy.Last("CancelSupServiceDataSession").name, "CancelSupServiceDataSession");
  // A finished session's dialog closes without a cancel.
  m_proxy.Clear();
  TellData(WM_MODEM_USSD, Ussd(1, u"Done"));
  ASSERT_TRUE(UssdDialog().Command(ids::kCmdUssdClose));
  ASSERT_TRUE(WaitMainIdle());
  EXPECT_TRUE(m_proxy.Requests().empty());
}

// A reply the client cannot send (its pending list is full, or the proxy
// refuses it) is told as the driver tells a send that failed: the dialog
// again with the status "not supported".
TEST_F(UssdTest, AReplyThatCannotBeSentIsToldAsAFailedSendIs) {
  struct Case {
    const char* name;
    bool fillList;
  };
  const Case cases[] = {{"the proxy refuses it", false}, {"the pending list is full", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_proxy.Clear();
    if (c.fillList) {
      m_proxy.Accept("SendSupServiceData");
      // Requests whose results do not come (the driver's time-out is far).
      while (m_results.Count() < kPendingMax) ASSERT_GE(m_app->m_Modem.GetCallList(), 0);
    } else {
      m_proxy.Refuse("SendSupServiceData", E_FAIL);
    }
    AskedAndReplied(u"1234");
    EXPECT_TRUE(m_proxy.Last("SendSupServiceData").name.empty()) << "nothing reached the proxy";
    host::screen::Window told = UssdDialog();
    ASSERT_TRUE(told) << "the user is told";
    EXPECT_EQ(told[ids::kCtlUssdText].Text(), String(ids::kStrUssdNotSupported));
    EXPECT_FALSE(told[ids::kCtlUssdReply].Visible());
    EXPECT_EQ(m_frame.m_ussd.Status(), RIL_SUPSVCDATASTATUS_UNSUPPORTED);
    ASSERT_TRUE(told.Command(ids::kCmdUssdClose));
    ASSERT_TRUE(WaitMainIdle());
  }
}

}  // namespace
