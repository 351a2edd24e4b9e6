// The data dial: its checks before the dial-up port, and its whole road on a
// started device - the dial request through RIL_IOControl, the port opened
// with its serial settings and the dial command written, the modem's answer
// played by a scripted serial peer, the parked dial answered and the data slot
// left as the answer says; a hang-up while the dial waits. Time is the host
// layer's manual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include <host/clock.h>
#include <host/orloapi.h>
#include <host/serial.h>
#include <host/testing.h>
#include <host/window.h>

#include "byteorder.h"
#include "call/call.h"
#include "drvthread.h"
#include "radio.h"
#include "rctest_util.h"
#include "response.h"
#include "service.h"

namespace rctest {
namespace {

namespace orlo = host::orloapi;
using host::testing::ManualClock;

// The dial-up port is COM6: at 115200 baud; the product's features come first.
const char kPortRegistry[] =
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc\\RIL\\CDMAData]\n"
    "\"Prefix\"=\"COM\"\n"
    "\"Index\"=dword:6\n"
    "\"BaudRate\"=dword:1c200\n";
// Voice and data, originating and terminating.
const DWORD kAllCalls = 0x8383;
const char16_t kPortName[] = u"COM6:";
const DWORD kDtrSettleMs = 100;
const DWORD kBeforeDialMs = 10;
const DWORD kDtrDropMs = 2000;
const DWORD kReminderPauseMs = 1500;
// The period of the response thread's timed wait.
const DWORD kPeriodicWorkMs = 333;

// The active Mobile IP profile as the modem reports it.
DWORD g_mipStatus = 0;
WORD g_mipIndex = 1;
DWORD FakeMipActiveProfile(WORD* pwIndex, DWORD) {
  *pwIndex = g_mipIndex;
  return g_mipStatus;
}
// The modem's call connection state.
DWORD g_connectionState = 0;
DWORD FakeCallConnectionState(DWORD* pdwState, DWORD) {
  *pdwState = g_connectionState;
  return 0;
}

std::vector<BYTE> DialInput(const char* number, DWORD type, DWORD options = 0) {
  std::vector<BYTE> in(CALL_DIAL_INPUT_SIZE, 0);
  std::memcpy(in.data(), number, std::strlen(number));
  WriteLE32(in.data() + CALL_DIAL_ADDRESS_CHARS, type);
  WriteLE32(in.data() + CALL_DIAL_ADDRESS_CHARS + 4, options);
  return in;
}

class DataDialTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    Restart(kAllCalls);
  }
  // A started device of a product with these features, the session up and the
  // radio on (the command thread runs the dial), and a fresh dial-up port.
  void Restart(DWORD features) {
    if (m_device) {
      if (m_status) CloseHandle(m_status);
      m_status = NULL;
      Radio()->StopDataThreads();
      Stop();
      m_peer.reset();
    }
    orlo::Reset();
    char text[128];
    std::snprintf(text, sizeof(text), "[HKEY_CURRENT_USER\\Software\\Halvard Inc]\n\"FeaturesSupported\"=dword:%x\n",
                  (unsigned)features);
    LoadRegistry(std::string(text) + kPortRegistry);
    ASSERT_NE(Start(), 0u);
    m_client = OpenClient();
    Radio()->SetWirelessTech(RADIOTECH_CDMA);
    g_mipStatus = 0;
    g_mipIndex = 1;
    g_connectionState = 0;
    Api().mpFnVekPstGetDsMipActiveProf = reinterpret_cast<FARPROC>(&FakeMipActiveProfile);
    Api().mpFnVekGetCallConnectionState = reinterpret_cast<FARPROC>(&FakeCallConnectionState);
    Radio()->ReadActivePDPIndex();
    Radio()->SetEquipmentCacheState(RIL_EQSTATE_FULL);
    Device()->SetSessionOpen(TRUE);
    Device()->FinishInit(TRUE);
    ASSERT_TRUE(Device()->IsInited());
    m_peer = host::serial::CreatePort(kPortName);
    ASSERT_TRUE(m_peer);
    Drain();
  }
  void TearDown() override {
    if (m_status) CloseHandle(m_status);
    m_status = NULL;
    CoreTest::TearDown();
    m_peer.reset();
    orlo::Reset();
  }
  CRadio* Radio() { return Device()->GetRadio(); }
  CModemApiTable& Api() { return const_cast<CModemApiTable&>(Radio()->GetModemApi()); }

  void Drain() {
    while (Fetch(m_client.open, 8192).ok) {
    }
  }
  // A request through the driver's IOCTL entry; its command id.
  DWORD Request(DWORD code, std::vector<BYTE> in) {
    BYTE out[4] = {};
    DWORD count = 0;
    EXPECT_TRUE(RIL_IOControl(m_client.open, code, in.empty() ? NULL : in.data(), (DWORD)in.size(), out, sizeof(out),
                              &count));
    return ReadLE32(out);
  }
  Record Take() { return Next(m_client, INFINITE, 8192); }

  // Right after the manual clock took over: the response thread's timed wait
  // began on the real clock, so it may end anywhere within the manual clock's
  // next period, also exactly where a pause of the dial ends; a step meant
  // for that pause would then end the other wait, before the pause has begun,
  // and the pause would never end. One whole period ends that wait: from then
  // on it begins on the manual clock's own steps, where none of the dial's
  // pauses (10, 100, 1500, 2000 ms) ends with it.
  static void AlignPeriodicWaits() { host::clock::Advance(kPeriodicWorkMs); }
  // Each pause of the dial's road (Sleep) is ended by a step that waits for
  // that pause itself (AdvanceWhenPausingFor):
  // the initialisation thread, polling for a module that is there to go, waits
  // on its cancel event in slices whose last one is what is left of its 5 s,
  // counted from the real clock, and that slice may end exactly where a pause
  // of the dial does; a step spent on it would leave the dial's pause, begun
  // just after, never ending.

  // Dials "#777" as data and waits until the dial command is on the port, the
  // wait for the answer listens and the command thread has parked the dial.
  // Returns the dial's command id.
  DWORD DialAndWait() {
    const DWORD dial = Request(IOCTL_RIL_DIAL, DialInput("#777", RIL_CALLTYPE_DATA));
    EXPECT_TRUE(ManualClock::AdvanceWhenPausingFor(kDtrSettleMs)) << "DTR settles";
    EXPECT_TRUE(ManualClock::AdvanceWhenPausingFor(kBeforeDialMs)) << "the pause before the dial command";
    EXPECT_TRUE(m_peer->WaitForBlockedCalls(1)) << "the wait listens";
    // The wait starts before the executor returns; the dial is parked after.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!IsParked(dial) && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
    EXPECT_TRUE(IsParked(dial)) << "the dial waits for the modem's answer";
    return dial;
  }

  // Bytes still waiting to be read by the driver.
  DWORD InQueue() {
    if (!m_status) m_status = CreateFileW(kPortName, 0, 0, NULL, OPEN_EXISTING, 0, NULL);
    DWORD errors = 0;
    COMSTAT stat = {};
    EXPECT_TRUE(ClearCommError(m_status, &errors, &stat));
    return stat.cbInQue;
  }
  // One answer of the modem that the wait reads without ending: it listens again.
  void Feed(const std::string& text) {
    m_peer->Write(text);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (InQueue() != 0) {
      ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the wait did not read " << text;
      std::this_thread::yield();
    }
    ASSERT_TRUE(m_peer->WaitForBlockedCalls(1));
  }

  // Runs the dial executor on a request as the dial handler builds it (the
  // handler enters the data slot first).
  void DialNow(const char* number, CResponse* pRsp) {
    DialRequest request = {};
    request.dwCallType = RIL_CALLTYPE_DATA;
    FilterDialString(number, std::strlen(number), request.szText, sizeof(request.szText));
    Radio()->AddCall(RIL_DATA_CALLID, CALL_DATA_DIAL_ID, RIL_CALLSTAT_DIALING, RIL_CALLDIR_OUTGOING,
                     RIL_CALLTYPE_DATA, CALL_ADDRESS_SHOWN, u"777", 0, CALL_SYSTYPE_DATADIAL);
    Radio()->Dial(pRsp, reinterpret_cast<const BYTE*>(&request), sizeof(request));
  }

  Client m_client;
  std::shared_ptr<host::serial::Peer> m_peer;
  HANDLE m_status = NULL;
};

HRESULT ErrorOf(CResponse& rsp) {
  void* pb = NULL;
  DWORD cb = 0;
  rsp.GetBlob(pb, cb);
  return cb == 4 ? (HRESULT)ReadLE32(static_cast<BYTE*>(pb)) : S_OK;
}

// The modem's answers on the port, each chunk one received-character event.
TEST_F(DataDialTest, TheModemsAnswerOnThePortAnswersTheParkedDial) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    bool connected;
  };
  const Case cases[] = {
      {"CONNECT", {"\r\nCONNECT 115200\r\n"}, true},
      {"PPP framing", {"~\x7d\x23\xc0\x21"}, true},
      {"OK in the first event, then CONNECT", {"\r\nOK\r\n", "\r\nCONNECT\r\n"}, true},
      {"NO CARRIER", {"\r\nNO CARRIER\r\n"}, false},
      {"ERROR", {"\r\nERROR\r\n"}, false},
      {"OK from the third event", {"\r\nOK\r\n", "\r\n", "x"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManualClock clock;
    AlignPeriodicWaits();
    const DWORD dial = DialAndWait();
    // The port as the dial left it: the dial command, the serial settings.
    EXPECT_EQ(m_peer->TakeWritten(), "ATZD#777\r");
    const DCB dcb = m_peer->Dcb();
    EXPECT_EQ(dcb.BaudRate, 115200u);
    EXPECT_EQ(dcb.fDtrControl, (DWORD)DTR_CONTROL_ENABLE);
    EXPECT_EQ(dcb.fRtsControl, (DWORD)RTS_CONTROL_HANDSHAKE);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_EQ(dcb.EvtChar, '~');
    EXPECT_EQ(dcb.EofChar, '~');
    EXPECT_TRUE(m_peer->Dtr());
    const COMMTIMEOUTS timeouts = m_peer->Timeouts();
    EXPECT_EQ(timeouts.ReadIntervalTimeout, MAXDWORD);
    EXPECT_EQ(timeouts.WriteTotalTimeoutMultiplier, 2u);
    EXPECT_EQ(timeouts.WriteTotalTimeoutConstant, 500u);
    RILCALLINFO info = {};
    ASSERT_TRUE(Radio()->GetCallInfo(RIL_DATA_CALLID, &info));
    EXPECT_EQ(info.dwStatus, RIL_CALLSTAT_DIALING);

    for (size_t i = 0; i + 1 < c.chunks.size(); ++i) {
      Feed(c.chunks[i]);
      EXPECT_TRUE(IsParked(dial)) << "still waiting after chunk " << i;
    }
    m_peer->Write(c.chunks.back());
    if (c.connected) {
      // No DTR drop and no pause: the call stays up for the platform's PPP.
      // The dial's answer goes out through the response queue, so it may
      // come on either side of the notifications; their own order is fixed.
      std::vector<DWORD> heard;
      Record answer;
      bool answered = false;
      bool listed = false;
      while (!answered || !listed) {
        const Record r = Take();
        if (r.id == dial) {
          answer = r;
          answered = true;
          continue;
        }
        heard.push_back(r.code);
        if (r.code == RIL_NOTIFY_DEVSPC_CALL_LIST) {
          ASSERT_EQ(r.blob.size(), sizeof(RILCALLINFO));
          EXPECT_EQ(Word(r.blob, offsetof(RILCALLINFO, dwStatus)), RIL_CALLSTAT_ACTIVE);
          listed = true;
        }
        if (r.code == RIL_NOTIFY_DATASVCNEGOTIATED) {
          EXPECT_EQ(r.blob, Words({16, 3, 0, 0}));
        }
        if (r.code == RIL_NOTIFY_CONNECT) {
          EXPECT_EQ(r.blob, Words({16, 1, RIL_CALLTYPE_DATA, 0}));
        }
      }
      EXPECT_EQ(heard, (std::vector<DWORD>{RIL_NOTIFY_DATASVCNEGOTIATED, RIL_NOTIFY_CONNECT,
                                           RIL_NOTIFY_CALLSTATECHANGED, RIL_NOTIFY_DEVSPC_CALL_LIST}));
      EXPECT_EQ(answer.code, RIL_RESULT_OK);
      ASSERT_TRUE(Radio()->GetCallInfo(RIL_DATA_CALLID, &info));
      EXPECT_EQ(info.dwStatus, RIL_CALLSTAT_ACTIVE);
    } else {
      ASSERT_TRUE(ManualClock::AdvanceWhenWaitingFor(kDtrDropMs)) << "DTR drops before the port closes";
      const Record answer = Take();
      EXPECT_EQ(answer.id, dial);
      EXPECT_EQ(answer.code, RIL_RESULT_NODIALTONE);
      EXPECT_EQ(Radio()->CallExists(RIL_DATA_CALLID), 0u) << "a failed data dial frees the data slot";
      EXPECT_TRUE(Empty(m_client));
    }
    EXPECT_FALSE(IsParked(dial));
    EXPECT_EQ(Radio()->GetDataPort(), INVALID_HANDLE_VALUE);
    if (m_status) CloseHandle(m_status);
    m_status = NULL;
    EXPECT_EQ(m_peer->OpenHandles(), 0u);
    // The next case starts from an empty table and a fresh port.
    Restart(kAllCalls);
  }
}

// A hang-up while the dial waits closes the port on the caller's thread (DTR
// dropped); the wait ends and answers the dial "no dial tone", the hang-up
// is answered OK, and no call is left.
TEST_F(DataDialTest, AHangUpWhileTheDialWaitsEndsTheDial) {
  ManualClock clock;
  AlignPeriodicWaits();
  const DWORD dial = DialAndWait();
  DWORD hangUp = 0;
  std::thread caller([&] { hangUp = Request(IOCTL_RIL_HANGUP, {}); });
  ASSERT_TRUE(ManualClock::AdvanceWhenWaitingFor(kDtrDropMs));
  caller.join();
  ASSERT_NE(hangUp, 0u);
  std::vector<std::pair<DWORD, DWORD>> answers;
  while (answers.size() < 2) {
    const Record r = Take();
    if (r.id != 0) answers.emplace_back(r.id, r.code);
  }
  std::sort(answers.begin(), answers.end());
  std::vector<std::pair<DWORD, DWORD>> expected = {{dial, RIL_RESULT_NODIALTONE}, {hangUp, RIL_RESULT_OK}};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(answers, expected);
  EXPECT_EQ(Radio()->GetNumOfActiveCalls(), 0u);
  EXPECT_EQ(m_peer->OpenHandles(), 0u);
}

// The hang-up of a connected data call opens the dial-up port again to drop
// DTR there, which ends the modem's call; the hang-up is parked until that
// end comes back as the disconnect, which answers it OK (no early answer, no
// failed command).
TEST_F(DataDialTest, TheConnectedDataCallsHangUpIsAnsweredByItsEnd) {
  ManualClock clock;
  AlignPeriodicWaits();
  const DWORD dial = DialAndWait();
  m_peer->Write("\r\nCONNECT\r\n");
  for (bool answered = false, listed = false; !answered || !listed;) {
    const Record r = Take();
    answered = answered || r.id == dial;
    listed = listed || r.code == RIL_NOTIFY_DEVSPC_CALL_LIST;
  }
  ASSERT_EQ(m_peer->OpenHandles(), 0u) << "the port went to the platform's PPP";
  LogEveryLevel();
  const size_t failures = CountLogLines(u"Failed to execute APIID = 27");

  const DWORD hangUp = Request(IOCTL_RIL_HANGUP, {});
  ASSERT_NE(hangUp, 0u);
  ASSERT_TRUE(ManualClock::AdvanceWhenWaitingFor(kDtrDropMs)) << "DTR drops on the port";
  Record answer;
  Record disconnect;
  while (answer.id != hangUp || disconnect.code == 0) {
    const Record r = Take();
    if (r.id == hangUp) answer = r;
    if (r.id == 0 && r.code == RIL_NOTIFY_DISCONNECT) disconnect = r;
  }
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
  EXPECT_EQ(disconnect.blob, Words({4102})) << "the end the handset asked for";
  EXPECT_EQ(Radio()->GetNumOfActiveCalls(), 0u);
  EXPECT_FALSE(m_peer->Dtr());
  EXPECT_EQ(m_peer->OpenHandles(), 0u);
  EXPECT_EQ(CountLogLines(u"Failed to execute APIID = 27"), failures);
}

// The checks of a data dial before the port: each case's answer and whether
// the data slot is left.
TEST_F(DataDialTest, DataDialChecks) {
  struct Case {
    const char* name;
    DWORD features = 0x8383;
    bool portOpen = false;        // another data dial holds the port
    bool voiceCall = false;       // a voice call is up
    int carrier = 0;
    WORD activeIndex = 1;         // the stored active profile index
    DWORD mipStatus = 0;          // the profile read's status
    WORD mipIndex = 1;            // and its index
    bool dataUp = false;          // the data call exists (slot 7 active)
    DWORD connectionState = 0;
    bool noPortDetails = false;
    DWORD result;
    HRESULT error = S_OK;
    bool slotLeft;                // slot 7 in use afterwards
    std::vector<DWORD> heard = {};
  };
  const Case cases[] = {
      {.name = "data not supported", .features = 0x0083, .result = RIL_RESULT_ERROR, .error = E_FAIL,
       .slotLeft = false},
      {.name = "a data dial holds the port", .portOpen = true, .result = RIL_RESULT_BUSY, .slotLeft = true},
      {.name = "a voice call is up", .voiceCall = true, .result = RIL_RESULT_ERROR,
       .error = RIL_E_INVALIDCONTEXTSTATE, .slotLeft = false},
      {.name = "profile index unknown, the read fails", .activeIndex = 6, .mipStatus = 1, .result = RIL_RESULT_ERROR,
       .error = RIL_E_INVALIDMANDATORYINFO, .slotLeft = false, .heard = {RIL_NOTIFY_PDP_INACT_FAIL_E}},
      {.name = "profile index read above 5", .activeIndex = 6, .mipIndex = 6, .result = RIL_RESULT_ERROR,
       .error = RIL_E_INVALIDMANDATORYINFO, .slotLeft = false, .heard = {RIL_NOTIFY_PDP_INACT_FAIL_E}},
      {.name = "carrier 1 with profile 0", .carrier = 1, .activeIndex = 0, .mipIndex = 0, .result = RIL_RESULT_ERROR,
       .error = RIL_E_INVALIDMANDATORYINFO, .slotLeft = false, .heard = {RIL_NOTIFY_PDP_INACT_FAIL_E}},
      {.name = "GSM carrier: no notification", .carrier = -2, .activeIndex = 6, .mipStatus = 1,
       .result = RIL_RESULT_ERROR, .error = RIL_E_INVALIDMANDATORYINFO, .slotLeft = false},
      {.name = "the data call is up on the modem", .dataUp = true, .connectionState = 0x4, .result = RIL_RESULT_OK,
       .slotLeft = true,
       .heard = {RIL_NOTIFY_DATASVCNEGOTIATED, RIL_NOTIFY_CONNECT, RIL_NOTIFY_CALLSTATECHANGED,
                 RIL_NOTIFY_DEVSPC_CALL_LIST}},
      {.name = "the port details are missing", .noPortDetails = true, .result = RIL_RESULT_ERROR, .error = E_FAIL,
       .slotLeft = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart(c.features);
    Device()->SetCarrierIndex(c.carrier);
    // The index stored at start-up, then what the modem answers the dial.
    g_mipIndex = c.activeIndex;
    Radio()->ReadActivePDPIndex();
    g_mipStatus = c.mipStatus;
    g_mipIndex = c.mipIndex;
    g_connectionState = c.connectionState;
    if (c.noPortDetails) {
      HKEY key = NULL;
      ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Halvard Inc\\RIL\\CDMAData", 0, 0, &key),
                ERROR_SUCCESS);
      RegDeleteValueW(key, u"Prefix");
      RegCloseKey(key);
    }
    HANDLE port = INVALID_HANDLE_VALUE;
    if (c.portOpen) {
      port = CreateFileW(kPortName, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
      ASSERT_TRUE(Radio()->StartDataConnectWait(port));
      ASSERT_TRUE(m_peer->WaitForBlockedCalls(1));
    }
    if (c.voiceCall) {
      Radio()->AddCall(0, 3, RIL_CALLSTAT_ACTIVE, RIL_CALLDIR_OUTGOING, RIL_CALLTYPE_VOICE, CALL_ADDRESS_SHOWN,
                       u"5551234", 0, 0);
    }
    Drain();
    CResponse rsp;
    if (c.dataUp) {
      // The platform dials again while the data call exists.
      Radio()->AddCall(RIL_DATA_CALLID, CALL_DATA_DIAL_ID, RIL_CALLSTAT_ACTIVE, RIL_CALLDIR_OUTGOING,
                       RIL_CALLTYPE_DATA, CALL_ADDRESS_SHOWN, u"777", 0, CALL_SYSTYPE_DATADIAL);
      DialRequest request = {};
      request.dwCallType = RIL_CALLTYPE_DATA;
      std::strcpy(request.szText, "#777");
      Radio()->Dial(&rsp, reinterpret_cast<const BYTE*>(&request), sizeof(request));
    } else {
      DialNow("#777", &rsp);
    }
    EXPECT_EQ(rsp.GetResultCode(), c.result);
    if (c.result == RIL_RESULT_ERROR) {
      EXPECT_EQ(ErrorOf(rsp), c.error);
    }
    EXPECT_EQ(Radio()->CallExists(RIL_DATA_CALLID) != 0, c.slotLeft);
    std::vector<DWORD> heard;
    for (;;) {
      const Fetched f = Fetch(m_client.open, 8192);
      if (!f.ok) break;
      const DWORD code = Word(f.bytes, 8);
      if (code == RIL_NOTIFY_PDP_INACT_FAIL_E) {
        EXPECT_EQ(std::vector<BYTE>(f.bytes.begin() + 16, f.bytes.begin() + 24), Words({1, 0}));
      }
      heard.push_back(code);
    }
    EXPECT_EQ(heard, c.heard);
    EXPECT_EQ(m_peer->TakeWritten(), "") << "nothing reached the port";
    // The wait of the other dial ends with its answer.
    if (c.portOpen) {
      m_peer->Write("\r\nCONNECT\r\n");
      while (Take().code != RIL_NOTIFY_DEVSPC_CALL_LIST) {
      }
    }
  }
}


// While roaming, the reminder asks the user on a thread of its own: the
// command thread answers other requests while the box is up; Cancel fails the
// dial with nothing sent on the port, OK dials. Without roaming, or with
// "RoamGuard" 0, no box is shown.
TEST_F(DataDialTest, TheRoamingReminderAsksOffTheCommandThread) {
  struct Case {
    const char* name;
    DWORD service;
    int roamGuard = -1;  // -1: no value
    bool shown;
    int answer = 0;      // the user's answer to the box
    bool dialled;        // the dial command reached the port
  };
  const Case cases[] = {
      {.name = "roaming, no RoamGuard value, OK", .service = SERVICE_ROAMING, .shown = true, .answer = IDOK,
       .dialled = true},
      {.name = "roaming, RoamGuard 1, Cancel", .service = SERVICE_ROAMING, .roamGuard = 1, .shown = true,
       .answer = IDCANCEL, .dialled = false},
      {.name = "roaming, RoamGuard 0", .service = SERVICE_ROAMING, .roamGuard = 0, .shown = false, .dialled = true},
      {.name = "home", .service = SERVICE_HOME, .shown = false, .dialled = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart(kAllCalls);
    if (c.roamGuard >= 0) {
      ASSERT_TRUE(SetRegistryDWORD(HKEY_CURRENT_USER, u"Software\\Halvard Inc\\System", u"RoamGuard",
                                   (DWORD)c.roamGuard));
    }
    Radio()->UpdateCombinedServiceStatus(c.service, (DWORD)-1);
    ASSERT_EQ(Radio()->GetRegStatus(), c.service);
    Drain();
    host::window::ResetMessageBoxes();
    host::window::HoldMessageBoxes(true);
    // A case that stops early leaves no box waiting for an answer.
    struct BoxesReleased {
      ~BoxesReleased() {
        while (host::window::AnswerMessageBox(IDCANCEL)) {
        }
        host::window::HoldMessageBoxes(false);
      }
    } released;
    ManualClock clock;
    AlignPeriodicWaits();
    const DWORD dial = Request(IOCTL_RIL_DIAL, DialInput("#777", RIL_CALLTYPE_DATA));
    if (c.shown) {
      ASSERT_TRUE(ManualClock::AdvanceWhenPausingFor(kReminderPauseMs)) << "the pause before the reminder";
      ASSERT_TRUE(host::window::WaitForOpenMessageBoxes(1));
      // The command thread goes on while the user reads the box.
      const DWORD line = Request(IOCTL_RIL_GETLINESTATUS, {});
      const Record answer = Take();
      EXPECT_EQ(answer.id, line);
      EXPECT_EQ(answer.code, RIL_RESULT_OK);
      EXPECT_EQ(answer.blob, Words({CALL_LINE_READY})) << "a data call does not count on the line";
      EXPECT_TRUE(IsParked(dial));
      EXPECT_EQ(m_peer->OpenHandles(), 0u) << "no port before the user's answer";
      ASSERT_TRUE(host::window::AnswerMessageBox(c.answer));
    }
    if (c.dialled) {
      EXPECT_TRUE(ManualClock::AdvanceWhenPausingFor(kDtrSettleMs)) << "DTR settles";
      EXPECT_TRUE(ManualClock::AdvanceWhenPausingFor(kBeforeDialMs)) << "the pause before the dial command";
      ASSERT_TRUE(m_peer->WaitForBlockedCalls(1)) << "the wait listens";
      EXPECT_EQ(m_peer->TakeWritten(), "ATZD#777\r");
      m_peer->Write("\r\nCONNECT\r\n");
      Record answer;
      do {
        answer = Take();
      } while (answer.id != dial);
      EXPECT_EQ(answer.code, RIL_RESULT_OK);
      RILCALLINFO info = {};
      ASSERT_TRUE(Radio()->GetCallInfo(RIL_DATA_CALLID, &info));
      EXPECT_EQ(info.dwStatus, RIL_CALLSTAT_ACTIVE);
    } else {
      Record answer;
      do {
        answer = Take();
      } while (answer.id != dial);
      EXPECT_EQ(answer.code, RIL_RESULT_ERROR);
      EXPECT_EQ(answer.blob, Words({(DWORD)E_FAIL}));
      EXPECT_EQ(Radio()->CallExists(RIL_DATA_CALLID), 0u) << "the cancelled dial leaves no data call";
      EXPECT_EQ(m_peer->TakeWritten(), "");
      EXPECT_EQ(m_peer->OpenHandles(), 0u) << "the port was never opened";
    }
    EXPECT_FALSE(IsParked(dial));
    // The box as the user saw it (logged once answered; the dial's answer follows it).
    const std::vector<host::window::MessageBoxRecord> boxes = host::window::MessageBoxLog();
    ASSERT_EQ(boxes.size(), c.shown ? 1u : 0u);
    if (c.shown) {
      EXPECT_EQ(boxes[0].caption, u"Roaming Call Reminder");
      EXPECT_EQ(boxes[0].text, u"Roaming Rate applies for this call.  Press OK to continuous.");
      EXPECT_EQ(boxes[0].type, (UINT)(MB_OKCANCEL | MB_ICONEXCLAMATION | MB_SYSTEMMODAL | MB_TOPMOST));
      EXPECT_EQ(boxes[0].answer, c.answer);
    }
    host::window::HoldMessageBoxes(false);
    host::window::ResetMessageBoxes();
  }
}

// The wait for the modem's answer cannot start: the dial fails at once
// (nothing stays parked for a time-out), the port is closed with DTR dropped
// and the data slot is free.
TEST_F(DataDialTest, AConnectWaitThatCannotStartFailsTheDialAtOnce) {
  ManualClock clock;
  AlignPeriodicWaits();
  RilFaultArm(RILFAULT_THREADSTART, 0);
  const DWORD dial = Request(IOCTL_RIL_DIAL, DialInput("#777", RIL_CALLTYPE_DATA));
  ASSERT_TRUE(ManualClock::AdvanceWhenPausingFor(kDtrSettleMs)) << "DTR settles";
  ASSERT_TRUE(ManualClock::AdvanceWhenPausingFor(kBeforeDialMs)) << "the pause before the dial command";
  ASSERT_TRUE(ManualClock::AdvanceWhenWaitingFor(kDtrDropMs)) << "DTR drops before the port closes";
  const Record answer = Take();
  RilFaultDisarmAll();
  EXPECT_EQ(answer.id, dial);
  EXPECT_EQ(answer.code, RIL_RESULT_ERROR);
  EXPECT_EQ(answer.blob, Words({(DWORD)E_FAIL}));
  EXPECT_FALSE(IsParked(dial));
  EXPECT_EQ(m_peer->TakeWritten(), "ATZD#777\r");
  EXPECT_FALSE(m_peer->Dtr());
  EXPECT_EQ(m_peer->OpenHandles(), 0u);
  EXPECT_EQ(Radio()->GetDataPort(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(Radio()->CallExists(RIL_DATA_CALLID), 0u);
}

}  // namespace
}  // namespace rctest
