// The executors of the equipment state, the roaming mode and the
// device-specific command set, with their request handlers: request bytes in,
// answer bytes out, on a started device whose board library and bridge
// functions the tests script.
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <commonkit.h>
#include <host/clock.h>
#include <host/module.h>
#include <vekbridge.h>

#include "byteorder.h"
#include "command.h"
#include "device_fixture.h"
#include "devspecific/devspecific.h"
#include "equipment/equipment.h"
#include "network/network.h"
#include "radio.h"
#include "rctest_util.h"
#include "response.h"
#include "session.h"

namespace rctest {
namespace {

// ---- the bridge functions the executors call, scripted ----

struct BridgeScript {
  std::vector<std::string> calls;
  DWORD setPowerRc = 0;
  DWORD setPowerDownRc = 0;
  DWORD hostStartupRc = 0;
  DWORD systemPrefRc = 0;
  WORD systemPref = 0;
  DWORD textRc = 0;
  std::u16string firmware = u"FW-2.4 [2010-01-02]";
  std::u16string hardware = u"Orlo Wireless:QX4100:2";
  std::u16string boot = u"BOOT-7";
  std::u16string pri = u"PRI-101-02";
  DWORD prlRc = 0;
  WORD prl = 0x1234;
  DWORD meidRc = 0;
  WORD meidEnabled = 1;
  WORD meidProvisioned = 1;
  DWORD meidHigh = 0xA10000;
  DWORD meidLow = 0x12345678;
  DWORD pseudoEsn = 0x80ABCDEF;
  DWORD esnRc = 0;
  DWORD esn = 0x1A2B3C4D;
  DWORD imsiRc = 0;
  DWORD mcc = 310;
  DWORD mnc = 150;
  std::u16string msin = u"123456789";
  DWORD imeiRc = 0;
  std::u16string imei = u"351234567890123";
};

// The script and its lock (the fakes run on the command thread too).
std::mutex& g_bridgeLock = ScriptLock<BridgeScript>();
BridgeScript& g_bridge = TheScript<BridgeScript>();

DWORD Called(const std::string& call, DWORD rc) { return RecordCall<BridgeScript>(call, rc); }
std::vector<std::string> BridgeCalls() { return RecordedCalls<BridgeScript>(); }
// What the fakes answer: a copy of the script, taken under its lock.
BridgeScript Script() {
  std::lock_guard<std::mutex> guard(g_bridgeLock);
  return g_bridge;
}

// As the bridge copies a text: up to cch characters, then the terminator
// (so the caller's buffer must hold cch + 1).
VEK_RCODE CopyText(const std::u16string& text, WCHAR* psz, DWORD cch) {
  PutText(text, psz, (size_t)cch + 1);
  return (VEK_RCODE)Script().textRc;
}

DWORD FakeSetPower(DWORD mode) { return Called("SetPower(" + std::to_string(mode) + ")", Script().setPowerRc); }
DWORD FakeSetPowerDown() { return Called("SetPowerDown", Script().setPowerDownRc); }
DWORD FakeSetHostStartup(BYTE start, DWORD) {
  return Called("SetHostStartup(" + std::to_string(start) + ")", Script().hostStartupRc);
}
DWORD FakeGetSystemPref(WORD nam, WORD* pref, DWORD timeout) {
  const BridgeScript script = Script();
  if (script.systemPrefRc == 0) *pref = script.systemPref;
  return Called("GetSystemPref(" + std::to_string(nam) + "," + std::to_string(timeout) + ")", script.systemPrefRc);
}
VEK_RCODE FakeFirmware(WCHAR* psz, DWORD cch) { return CopyText(Script().firmware, psz, cch); }
VEK_RCODE FakeHardware(WCHAR* psz, DWORD cch) { return CopyText(Script().hardware, psz, cch); }
VEK_RCODE FakeBoot(WCHAR* psz, DWORD cch) { return CopyText(Script().boot, psz, cch); }
VEK_RCODE FakePri(WCHAR* psz, DWORD cch) { return CopyText(Script().pri, psz, cch); }
DWORD FakePrl(WORD* prl, DWORD) {
  const BridgeScript script = Script();
  *prl = script.prl;
  return script.prlRc;
}
// The 28-byte MEID/ESN record, written at its offsets.
DWORD FakeMeidEsn(BYTE* record, DWORD) {
  const BridgeScript script = Script();
  if (ReadLE32(record) != 28) return 4;
  WriteLE16(record + 4, script.meidEnabled);
  WriteLE16(record + 6, script.meidProvisioned);
  WriteLE32(record + 8, script.meidHigh);
  WriteLE32(record + 12, script.meidLow);
  WriteLE32(record + 16, script.pseudoEsn);
  return script.meidRc;
}
DWORD FakeEsn(DWORD* esn, DWORD) {
  const BridgeScript script = Script();
  *esn = script.esn;
  return script.esnRc;
}
DWORD FakeImsi(WCHAR* msin, DWORD cch, DWORD* mcc, DWORD* mnc, DWORD) {
  const BridgeScript script = Script();
  CopyText(script.msin, msin, cch);
  *mcc = script.mcc;
  *mnc = script.mnc;
  return script.imsiRc;
}
// The 76-byte IMEI record: size, then the text.
DWORD FakeImei(BYTE* record, DWORD) {
  const BridgeScript script = Script();
  if (ReadLE32(record) != 76) return 4;
  for (size_t i = 0; i < script.imei.size() && i < 35; ++i) WriteLE16(record + 4 + 2 * i, script.imei[i]);
  return script.imeiRc;
}

// The radio's bridge table, bound (or emptied) with the fakes.
void BindBridge(CRadio* radio, bool bound) {
  CModemApiTable& table = const_cast<CModemApiTable&>(radio->GetModemApi());
  table.mpFnVekSetPower = bound ? Proc(&FakeSetPower) : nullptr;
  table.mpFnVekSetPowerDown = bound ? Proc(&FakeSetPowerDown) : nullptr;
  table.mpFnVekSetHostStartup = bound ? Proc(&FakeSetHostStartup) : nullptr;
  table.mpFnVekPstGetSystemPref = bound ? Proc(&FakeGetSystemPref) : nullptr;
  table.mpFnVekGetFirmwareVersion = bound ? Proc(&FakeFirmware) : nullptr;
  table.mpFnVekGetHardwareVersion = bound ? Proc(&FakeHardware) : nullptr;
  table.mpFnVekGetBootVersion = bound ? Proc(&FakeBoot) : nullptr;
  table.mpFnVekGetPriVersion = bound ? Proc(&FakePri) : nullptr;
  table.mpFnVekGetPRLVersion = bound ? Proc(&FakePrl) : nullptr;
  table.mpFnVekGetMEIDESN = bound ? Proc(&FakeMeidEsn) : nullptr;
  table.mpFnVekGetESNOrlo = bound ? Proc(&FakeEsn) : nullptr;
  table.mpFnVekGetGsmIMSI = bound ? Proc(&FakeImsi) : nullptr;
  table.mpFnVekGetImei = bound ? Proc(&FakeImei) : nullptr;
}

// A DEVSPECIFICDATA record with a zero payload of the size.
std::vector<BYTE> DevSpecZeros(DWORD action, DWORD cbPayload) {
  return DevSpecRecord(action, std::vector<BYTE>(cbPayload, 0));
}

std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

class ExecTest : public DeviceTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    g_IsCriticalPowerCondition = FALSE;
    g_fModemPoweredOff = FALSE;
    std::lock_guard<std::mutex> guard(g_bridgeLock);
    g_bridge = BridgeScript();
  }
  void TearDown() override {
    CoreTest::TearDown();
    g_IsCriticalPowerCondition = FALSE;
    g_fModemPoweredOff = FALSE;
  }

  // A started device with one client, the scripted board (or none) and the
  // fake bridge functions (or none bound).
  void StartDevice(bool board = true, bool bridge = true, const std::string& registry = "") {
    // The driver's own entry, unless the test gives one.
    const bool driverEntry = registry.find("Drivers\\Builtin\\RIL") == std::string::npos;
    ASSERT_NO_FATAL_FAILURE(StartClient(std::string(board ? kBoardRegistry : kNoBoardRegistry) +
                                        (driverEntry ? kDriverRegistry : "") + registry));
    if (board) {
      ASSERT_NO_FATAL_FAILURE(BindBoard());
    } else {
      ASSERT_EQ(m_radio->GetAuxModule(), nullptr);
    }
    BindBridge(m_radio, bridge);
  }
  // One command run by the executor table, as the command thread runs it.
  struct Outcome {
    HRESULT hr = S_OK;
    DWORD result = 0;
    HRESULT error = S_OK;  // the blob of an error answer
    std::vector<BYTE> blob;
  };
  Outcome Execute(DWORD apiid, DWORD options, const std::vector<BYTE>& data) {
    CCommand cmd;
    EXPECT_TRUE(cmd.Init(reinterpret_cast<CRilInstanceHandle*>(m_client.open), options, 0, 1000,
                         data.empty() ? nullptr : data.data(), apiid, (DWORD)data.size()));
    CResponse rsp;
    Outcome out;
    out.hr = m_radio->ExecuteCommand(&cmd, &rsp);
    out.result = rsp.GetResultCode();
    void* blob = nullptr;
    DWORD size = 0;
    rsp.GetBlob(blob, size);
    if (size) out.blob.assign(static_cast<BYTE*>(blob), static_cast<BYTE*>(blob) + size);
    if (out.result == RIL_RESULT_ERROR && size == 4) out.error = (HRESULT)ReadLE32(out.blob.data());
    return out;
  }

  // A request through RIL_IOControl: the IOCTL's result and the HRESULT (or
  // command id) in its output.
  struct Request {
    BOOL ok = FALSE;
    HRESULT hr = S_OK;
  };
  Request Ioctl(DWORD function, std::vector<BYTE> in) {
    BYTE out[4] = {};
    DWORD count = 0;
    Request request;
    request.ok = RIL_IOControl(m_client.open, RIL_IOCTL_CODE(function), in.empty() ? nullptr : in.data(),
                               (DWORD)in.size(), out, sizeof(out), &count);
    request.hr = (HRESULT)ReadLE32(out);
    return request;
  }

};


// ---- the executor table ----

TEST_F(ExecTest, TheExecutorsHaveTheirRows) {
  EXPECT_EQ(RequestExecutor(APIID_GETEQUIPMENTSTATE), static_cast<PFN_RADIO_EXECUTOR>(&CRadio::GetEquipmentState));
  EXPECT_EQ(RequestExecutor(APIID_SETEQUIPMENTSTATE), static_cast<PFN_RADIO_EXECUTOR>(&CRadio::SetEquipmentState));
  EXPECT_EQ(RequestExecutor(APIID_DEVSPECIFIC), static_cast<PFN_RADIO_EXECUTOR>(&CRadio::DevSpecific));
  EXPECT_EQ(RequestExecutor(APIID_GETROAMINGMODE), static_cast<PFN_RADIO_EXECUTOR>(&CRadio::GetRoamingMode));
}

// ---- equipment state ----

// The record as a client reads it and hears it: before the modem is up (the
// request is always allowed), and once the on state is cached as the
// bring-up caches it.
TEST_F(ExecTest, TheEquipmentStateIsReadAndHeard) {
  StartDevice();
  Request request = Ioctl(84, {});
  ASSERT_TRUE(request.ok);
  ASSERT_GT(request.hr, 0);
  Record answer = AnswerOf((DWORD)request.hr);
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
  EXPECT_EQ(answer.blob, Words({20, 7, 1, 1, 0}));
  EXPECT_TRUE(Heard(RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED).empty());

  const DWORD ready = g_dwReadyState.load();
  const std::vector<BYTE> on = Words({20, 7, 2, 2, ready});
  m_radio->SetEquipmentCacheState(RIL_EQSTATE_FULL);
  std::vector<Record> heard = Heard(RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].blob, on);
  request = Ioctl(84, {});
  answer = AnswerOf((DWORD)request.hr);
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
  EXPECT_EQ(answer.blob, on);
  DWORD last = 0;
  EXPECT_TRUE(GetRegistryDWORD(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\RIL", u"LastEquipmentState", &last));
  EXPECT_EQ(last, 2u);

  // The same state again says nothing.
  m_radio->SetEquipmentCacheState(RIL_EQSTATE_FULL);
  EXPECT_TRUE(Heard(RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED).empty());
}

// Each change of the cached state is broadcast once; a repeat or a state
// outside 0 to 3 is not; states 1 and 2 are remembered; state 1 ends the session.
TEST_F(ExecTest, EveryChangeOfTheCachedStateIsBroadcastOnce) {
  StartDevice();
  BringUp();
  Heard(RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED);
  const DWORD ready = g_dwReadyState.load();
  const struct {
    DWORD state;
    bool broadcast;
    DWORD support;
    DWORD remembered;
  } steps[] = {
      {2, false, 2, 2}, {3, true, 2, 2}, {3, false, 2, 2}, {0, true, 0, 2},
      {9, false, 0, 2}, {2, true, 2, 2}, {1, true, 1, 1},
  };
  DWORD cached = 2;
  for (const auto& step : steps) {
    SCOPED_TRACE(testing::Message() << "state " << step.state);
    m_radio->SetEquipmentCacheState(step.state);
    if (step.broadcast) cached = step.state;
    const std::vector<Record> heard = Heard(RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED);
    if (step.broadcast) {
      ASSERT_EQ(heard.size(), 1u);
      EXPECT_EQ(heard[0].blob, Words({20, 7, step.support, step.state, ready}));
    } else {
      EXPECT_TRUE(heard.empty());
    }
    EXPECT_EQ(m_radio->GetEquipmentState(), cached);
    DWORD last = 0;
    EXPECT_TRUE(GetRegistryDWORD(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\RIL", u"LastEquipmentState", &last));
    EXPECT_EQ(last, step.remembered);
  }
  EXPECT_FALSE(Device()->IsInited()) << "radio off closes the session";
}

// The set executor over the board, the bridge, the technology and the power
// condition: what it asks of each, what it answers and what it caches.
TEST_F(ExecTest, SettingTheEquipmentState) {
  const DWORD kOK = RIL_RESULT_OK;
  const DWORD kErr = RIL_RESULT_ERROR;
  const struct {
    const char* name;
    DWORD from;
    DWORD state;
    DWORD tech;
    bool board;
    bool session;
    bool critical;
    bool dm;
    std::vector<DWORD> boardResults;
    DWORD setPowerRc;
    DWORD setPowerDownRc;
    HRESULT hr;
    DWORD result;
    std::vector<DWORD> boardOps;
    std::vector<std::string> bridgeCalls;
    DWORD cached;
    BOOL poweredOff;
  } cases[] = {
      {"on while on", 2, 2, 1, true, false, false, false, {}, 0, 0, S_OK, kOK, {}, {}, 2, FALSE},
      {"on: the bring-up caches it", 1, 2, 1, true, false, false, false, {}, 0, 0, S_OK, kOK, {1}, {}, 1, FALSE},
      {"on, board fails: the modem", 1, 2, 1, true, true, false, false, {7}, 0, 0, S_OK, kOK, {1}, {"SetPower(0)"},
       1, FALSE},
      {"on, both fail", 1, 2, 1, true, true, false, false, {7}, 5, 0, E_NOTIMPL, kErr, {1}, {"SetPower(0)"}, 1,
       FALSE},
      {"on, critical power", 1, 2, 1, true, false, false, false, {11}, 0, 0, RIL_E_CRITICALPOWER, kErr, {1}, {}, 1,
       FALSE},
      {"on without board", 1, 2, 1, false, true, false, false, {}, 0, 0, S_OK, kOK, {}, {"SetPower(0)"}, 1, FALSE},
      // No session and no module answers: the request does not fail, the
      // bring-up switches on the module that comes.
      {"on, board fails, no module answers", 1, 2, 1, true, false, false, false, {7}, 0, 0, S_OK, kOK, {1}, {}, 1,
       FALSE},
      {"on without board, no module answers", 1, 2, 1, false, false, false, false, {}, 5, 0, S_OK, kOK, {}, {}, 1,
       FALSE},
      {"on in diagnostic mode", 1, 2, 1, true, false, false, true, {}, 0, 0, S_OK, kOK, {1}, {}, 2, FALSE},
      {"off, CDMA", 2, 1, 1, true, true, false, false, {}, 0, 0, S_OK, kOK, {4, 2}, {"SetPower(5)", "SetPowerDown"},
       1, TRUE},
      {"off, GSM", 2, 1, 2, true, true, false, false, {}, 0, 0, S_OK, kOK, {4, 2}, {"SetHostStartup(0)"}, 1, TRUE},
      {"off, CDMA, critical power", 2, 1, 1, true, true, true, false, {}, 0, 0, S_OK, kOK, {4, 3}, {}, 1, TRUE},
      {"off, GSM, critical power", 2, 1, 2, true, true, true, false, {}, 0, 0, S_OK, kOK, {4, 3}, {}, 1, TRUE},
      {"off, PRE_OFF refused", 2, 1, 1, true, true, false, false, {9}, 0, 0, S_OK, kOK, {4, 3}, {}, 1, TRUE},
      {"off, power-down fails", 2, 1, 1, true, true, false, false, {}, 0, 5, S_OK, kOK, {4, 3},
       {"SetPower(5)", "SetPowerDown"}, 1, TRUE},
      {"off, board switch-off fails", 2, 1, 1, true, true, false, false, {0, 6}, 0, 0, S_OK, kOK, {4, 2},
       {"SetPower(5)", "SetPowerDown", "SetPower(5)"}, 1, TRUE},
      {"off without board", 2, 1, 1, false, true, false, false, {}, 0, 0, S_OK, kOK, {}, {"SetPower(5)"}, 1, TRUE},
      {"off without board, modem refuses", 2, 1, 1, false, true, false, false, {}, 5, 0, E_NOTIMPL, kErr, {},
       {"SetPower(5)"}, 2, FALSE},
      // No session and no module answers: one may be there all the same, not
      // reachable yet; the board cuts its power, so that none is online. A
      // board that cannot leaves the radio as it was.
      {"off, no module answers", 2, 1, 1, true, false, false, false, {}, 0, 0, S_OK, kOK, {3}, {}, 1, TRUE},
      {"off, no module answers, the board fails", 2, 1, 1, true, false, false, false, {6}, 0, 0, E_NOTIMPL, kErr,
       {3}, {}, 2, FALSE},
      {"offline", 2, 3, 1, true, false, false, false, {}, 0, 0, S_OK, kOK, {}, {"SetPower(1)"}, 3, FALSE},
      {"offline refused", 2, 3, 1, true, false, false, false, {}, 5, 0, E_NOTIMPL, kErr, {}, {"SetPower(1)"}, 2, FALSE},
      {"reset with a session", 2, 0, 1, true, true, false, false, {}, 0, 0, S_OK, kOK, {}, {"SetPower(2)"}, 0, FALSE},
      {"reset with a session, refused", 2, 0, 1, true, true, false, false, {}, 5, 0, E_NOTIMPL, kErr, {},
       {"SetPower(2)"}, 2, FALSE},
      {"reset without a session in diagnostic mode", 2, 0, 1, true, false, false, true, {}, 0, 0, E_NOTIMPL, kErr, {},
       {}, 2, FALSE},
      {"a state the driver does not set", 2, 7, 1, true, false, false, false, {}, 0, 0, E_NOTIMPL, kErr, {}, {}, 2,
       FALSE},
      {"state 4 past the handler", 2, 4, 1, true, false, false, false, {}, 0, 0, E_NOTIMPL, kErr, {}, {}, 2, FALSE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartDevice(c.board);
    m_radio->SetWirelessTech(c.tech);
    m_radio->SetDMMode(c.dm ? TRUE : FALSE);
    Device()->SetSessionOpen(c.session ? TRUE : FALSE);
    m_radio->SetEquipmentCacheState(c.from);
    if (m_boardReset) m_boardReset();
    for (DWORD result : c.boardResults) m_boardQueue(result);
    {
      std::lock_guard<std::mutex> guard(g_bridgeLock);
      g_bridge.setPowerRc = c.setPowerRc;
      g_bridge.setPowerDownRc = c.setPowerDownRc;
      g_bridge.calls.clear();
    }
    g_IsCriticalPowerCondition = c.critical ? TRUE : FALSE;
    g_fModemPoweredOff = FALSE;

    const std::vector<BYTE> request = Words({c.state});
    CResponse rsp;
    EXPECT_EQ(m_radio->SetEquipmentState(&rsp, request.data(), (DWORD)request.size()), c.hr);
    EXPECT_EQ(rsp.GetResultCode(), c.result);
    void* blob = nullptr;
    DWORD size = 0;
    rsp.GetBlob(blob, size);
    if (c.result == kErr) {
      // Every row is checked, whichever fails.
      EXPECT_EQ(size, 4u);
      if (size == 4) {
        EXPECT_EQ((HRESULT)ReadLE32(static_cast<BYTE*>(blob)), c.hr);
      }
    } else {
      EXPECT_EQ(size, 0u);
    }
    EXPECT_EQ(BoardOps(), c.boardOps);
    EXPECT_EQ(BridgeCalls(), c.bridgeCalls);
    EXPECT_EQ(m_radio->GetEquipmentState(), c.cached);
    EXPECT_EQ(g_fModemPoweredOff.load(), c.poweredOff);
    // A radio off that succeeds holds the radio off; nothing else sets the hold.
    EXPECT_EQ(m_radio->IsRadioHeldOff(), c.state == RIL_EQSTATE_MINIMUM && c.result == kOK ? TRUE : FALSE);
    m_radio->SetDMMode(FALSE);
    Stop();
    m_radio = nullptr;
    m_boardReset = nullptr;
    m_boardOps = nullptr;
  }
}

// Radio off and on again while no module answers (none is attached): both
// are answered OK; the radio off holds the radio off, so a bring-up neither
// switches on nor reports on a module that comes; the radio on lets the hold
// go, so the bring-up switches the module on once it is there and reports
// the radio on.
TEST_F(ExecTest, RadioOffAndOnWithNoModuleLeaveTheModuleToTheBringUp) {
  for (const bool board : {true, false}) {
    SCOPED_TRACE(board ? "with the board" : "without a board");
    StartDevice(board);
    m_radio->SetWirelessTech(RADIOTECH_CDMA);
    m_radio->SetEquipmentCacheState(RIL_EQSTATE_FULL);
    ASSERT_FALSE(Device()->IsModemInitialized());
    Heard(RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED);
    if (m_boardReset) m_boardReset();
    ClearRecordedCalls<BridgeScript>();

    const std::vector<BYTE> off = Words({RIL_EQSTATE_MINIMUM});
    CResponse offRsp;
    if (board) {
      EXPECT_EQ(m_radio->SetEquipmentState(&offRsp, off.data(), 4), S_OK);
      // The board cuts the power of a module that may be there unreached.
      EXPECT_EQ(BoardOps(), (std::vector<DWORD>{3}));
    } else {
      // Without a board the radio off gives a module a while to be there: it
      // answers only once handset time has moved on (the clock is moved to
      // each deadline of the handset's timed waits while it has not
      // answered; bounded in real time, as a guard).
      host::clock::SetManual();
      std::atomic<bool> done{false};
      HRESULT hr = E_FAIL;
      const size_t waiters = host::clock::TimedWaiters();
      std::thread radioOff([&] {
        hr = m_radio->SetEquipmentState(&offRsp, off.data(), 4);
        done = true;
      });
      // While handset time stands still it waits, unanswered.
      const bool waits = host::clock::WaitForTimedWaiters(waiters + 1);
      EXPECT_TRUE(waits && !done) << "the radio off did not wait for a module";
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!done && std::chrono::steady_clock::now() < until) {
        const uint64_t next = host::clock::NextDeadline();
        if (next == UINT64_MAX || next <= host::clock::NowMs()) {
          host::clock::WaitForTimedWaiters(1, 10);
          continue;
        }
        host::clock::Advance(next - host::clock::NowMs());
        host::clock::WaitForDeadlineGone(next, 10);
      }
      radioOff.join();
      host::clock::SetReal();
      EXPECT_EQ(hr, S_OK);
    }
    EXPECT_EQ(offRsp.GetResultCode(), RIL_RESULT_OK);
    EXPECT_EQ(m_radio->GetEquipmentState(), 1u);
    EXPECT_TRUE(m_radio->IsRadioHeldOff());
    EXPECT_EQ(Heard(RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED).size(), 1u);
    // A module that comes now is not switched on nor reported on.
    EXPECT_FALSE(m_radio->PowerOnUnlessHeldOff());
    EXPECT_FALSE(m_radio->CacheRadioOnUnlessHeldOff());
    EXPECT_TRUE(BridgeCalls().empty());
    EXPECT_EQ(m_radio->GetEquipmentState(), 1u);

    if (board) m_boardQueue(7);
    const std::vector<BYTE> on = Words({RIL_EQSTATE_FULL});
    CResponse onRsp;
    EXPECT_EQ(m_radio->SetEquipmentState(&onRsp, on.data(), 4), S_OK);
    EXPECT_EQ(onRsp.GetResultCode(), RIL_RESULT_OK);
    EXPECT_FALSE(m_radio->IsRadioHeldOff());
    EXPECT_FALSE(g_fModemPoweredOff.load());
    // Not on before a module is up.
    EXPECT_EQ(m_radio->GetEquipmentState(), 1u);
    EXPECT_TRUE(Heard(RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED).empty());

    // The module comes: the bring-up switches it on and reports the radio on.
    m_radio->SetWirelessTech(RADIOTECH_CDMA);
    EXPECT_TRUE(m_radio->PowerOnUnlessHeldOff());
    EXPECT_EQ(BridgeCalls(), (std::vector<std::string>{"SetPower(0)"}));
    EXPECT_TRUE(m_radio->CacheRadioOnUnlessHeldOff());
    EXPECT_EQ(m_radio->GetEquipmentState(), 2u);
    EXPECT_EQ(Heard(RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED).size(), 1u);
    Stop();
    m_radio = nullptr;
    m_boardReset = nullptr;
    m_boardOps = nullptr;
    m_boardQueue = nullptr;
    m_heard.clear();
    m_answers.clear();
  }
}

// Without a state, nothing is switched; without a response (the driver's own
// switch), the state still changes.
TEST_F(ExecTest, SettingTheEquipmentStateChecksItsRequest) {
  StartDevice();
  m_radio->SetEquipmentCacheState(2);
  const BYTE two[2] = {3, 0};
  for (const auto& [data, size] : {std::pair<const BYTE*, DWORD>{nullptr, 0}, {two, 2}, {nullptr, 4}}) {
    SCOPED_TRACE(size);
    CResponse rsp;
    EXPECT_EQ(m_radio->SetEquipmentState(&rsp, data, size), E_INVALIDARG);
    EXPECT_EQ(rsp.GetResultCode(), RIL_RESULT_ERROR);
  }
  EXPECT_TRUE(BridgeCalls().empty());
  EXPECT_TRUE(BoardOps().empty());
  const std::vector<BYTE> offline = Words({3});
  EXPECT_EQ(m_radio->SetEquipmentState(nullptr, offline.data(), 4), S_OK);
  EXPECT_EQ(m_radio->GetEquipmentState(), 3u);
}

// A reset while no session is open cannot be done by the modem: the driver
// power-cycles it through its own reset handling and does not serve the request.
TEST_F(ExecTest, AResetWithoutASessionIsNotServed) {
  StartDevice();
  m_radio->SetEquipmentCacheState(2);
  const std::vector<BYTE> reset = Words({0});
  CResponse rsp;
  EXPECT_EQ(m_radio->SetEquipmentState(&rsp, reset.data(), 4), E_NOTIMPL);
  EXPECT_EQ(rsp.GetResultCode(), RIL_RESULT_ERROR);
  EXPECT_TRUE(BridgeCalls().empty());
}

// The set request: states 4 and 5 are refused before queuing, a reset waits
// for the modem, every other state runs at once.
TEST_F(ExecTest, TheSetRequestChecksTheStateAndQueuesIt) {
  StartDevice();
  EXPECT_FALSE(Ioctl(85, {3, 0, 0}).ok) << "the state is a 4-byte word";
  const struct {
    DWORD state;
    bool queued;
    HRESULT refusal;  // synchronous, or the answer's error (S_OK: answered OK)
  } cases[] = {
      {4, false, E_INVALIDARG}, {5, false, E_INVALIDARG}, {3, true, S_OK},
      {0, true, RIL_E_RADIOOFF}, {9, true, E_NOTIMPL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << c.state);
    const Request request = Ioctl(85, Words({c.state}));
    ASSERT_TRUE(request.ok);
    if (!c.queued) {
      EXPECT_EQ(request.hr, c.refusal);
      continue;
    }
    ASSERT_GT(request.hr, 0);
    const Record answer = AnswerOf((DWORD)request.hr);
    if (c.refusal == S_OK) {
      EXPECT_EQ(answer.code, RIL_RESULT_OK);
    } else {
      EXPECT_EQ(answer.code, RIL_RESULT_ERROR);
      EXPECT_EQ(answer.blob, Words({(DWORD)c.refusal}));
    }
  }
  EXPECT_EQ(m_radio->GetEquipmentState(), 3u);
}

// ---- roaming mode ----

TEST_F(ExecTest, TheRoamingModeIsTheSystemPreferenceMapped) {
  StartDevice();
  const struct {
    const char* name;
    bool bound;
    DWORD rc;
    WORD preference;
    HRESULT hr;
    DWORD mode;
  } cases[] = {
      {"unbound", false, 0, 0, E_NOTIMPL, 0},
      {"modem error", true, 6, 0, E_FAIL, 0},
      {"preference 0", true, 0, 0, S_OK, 2},
      {"preference 1", true, 0, 1, S_OK, 3},
      {"preference 2", true, 0, 2, S_OK, 1},
      {"preference 3", true, 0, 3, S_OK, 16},
      {"preference 4", true, 0, 4, S_OK, 2},
      {"preference 5", true, 0, 5, S_OK, 3},
      {"preference 10", true, 0, 10, S_OK, 17},
      {"preference 6", true, 0, 6, RIL_E_INVALIDMSG, 0},
      {"preference 7", true, 0, 7, RIL_E_INVALIDMSG, 0},
      {"preference 0xFFFF", true, 0, 0xFFFF, RIL_E_INVALIDMSG, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BindBridge(m_radio, c.bound);
    {
      std::lock_guard<std::mutex> guard(g_bridgeLock);
      g_bridge.systemPrefRc = c.rc;
      g_bridge.systemPref = c.preference;
      g_bridge.calls.clear();
    }
    CResponse rsp;
    EXPECT_EQ(m_radio->GetRoamingMode(&rsp, nullptr, 0), c.hr);
    void* blob = nullptr;
    DWORD size = 0;
    rsp.GetBlob(blob, size);
    const std::vector<BYTE> bytes(static_cast<BYTE*>(blob), static_cast<BYTE*>(blob) + size);
    if (SUCCEEDED(c.hr)) {
      EXPECT_EQ(rsp.GetResultCode(), RIL_RESULT_OK);
      EXPECT_EQ(bytes, Words({c.mode}));
    } else {
      EXPECT_EQ(rsp.GetResultCode(), RIL_RESULT_ERROR);
      EXPECT_EQ(bytes, Words({(DWORD)c.hr}));
    }
    EXPECT_EQ(BridgeCalls(), c.bound ? std::vector<std::string>{"GetSystemPref(0,8000)"} : std::vector<std::string>{});
  }
}

// The request waits for the modem, then answers the mode.
TEST_F(ExecTest, TheRoamingModeRequestNeedsTheModem) {
  StartDevice();
  {
    std::lock_guard<std::mutex> guard(g_bridgeLock);
    g_bridge.systemPref = 10;
  }
  Request request = Ioctl(148, {});
  ASSERT_TRUE(request.ok);
  Record answer = AnswerOf((DWORD)request.hr);
  EXPECT_EQ(answer.code, RIL_RESULT_ERROR);
  EXPECT_EQ(answer.blob, Words({(DWORD)RIL_E_RADIOOFF}));
  BringUp();
  request = Ioctl(148, {});
  answer = AnswerOf((DWORD)request.hr);
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
  EXPECT_EQ(answer.blob, Words({17}));
}

// ---- device-specific command set ----

// The request forms through RIL_IOControl, before and after the modem is up:
// what is refused at once, and how a queued one is answered (the options
// show in the answer before the modem is up).
TEST_F(ExecTest, DeviceSpecificRequestsAreCheckedAndQueued) {
  StartDevice();
  std::vector<BYTE> fiveBytes = Words({12});
  fiveBytes.push_back(45);
  std::vector<BYTE> elevenBytes = Words({12, 45});
  elevenBytes.resize(11, 0);
  const HRESULT kUnsupported = RIL_E_CMDUNSUPPORTED;
  const struct {
    const char* name;
    DWORD function;
    std::vector<BYTE> in;
    HRESULT refusal;  // synchronous refusal; S_OK when queued
    HRESULT before;   // the answer's error before the modem is up; S_OK: OK
    HRESULT after;    // and after
    size_t cbAnswer;  // the OK answer's size
  } cases[] = {
      {"two bytes", 105, {45, 0}, E_NOTIMPL, S_OK, S_OK, 0},
      {"bare id of the record form", 105, Words({2}), E_INVALIDARG, S_OK, S_OK, 0},
      {"bare version id", 105, Words({45}), E_INVALIDARG, S_OK, S_OK, 0},
      {"bare id not in the set", 105, Words({9999}), E_INVALIDARG, S_OK, S_OK, 0},
      {"five bytes", 105, fiveBytes, E_NOTIMPL, S_OK, S_OK, 0},
      {"eleven bytes", 105, elevenBytes, E_NOTIMPL, S_OK, S_OK, 0},
      {"bare, always allowed", 105, Words({DS_GET_DM_MODE_CID}), S_OK, S_OK, S_OK, 4},
      {"bare, when the modem is up", 105, Words({DS_GET_PACKET_DATA_STATUS_CID}), S_OK, RIL_E_RADIOOFF, S_OK, 4},
      {"bare 58", 105, Words({DS_START_IOTA_CID}), S_OK, RIL_E_RADIOOFF, kUnsupported, 0},
      {"version record", 105, DevSpecZeros(DS_GET_VERSION_INFO_CID, 3080), S_OK, RIL_E_RADIOOFF, S_OK, 3080},
      // The version report's is the largest record of the set (3089 bytes).
      {"a byte over the largest record", 105, DevSpecZeros(DS_GET_VERSION_INFO_CID, 3081), E_INVALIDARG, S_OK, S_OK,
       0},
      {"a 16 MB record", 105, DevSpecZeros(DS_WRITE_NV_CID, 16 << 20), E_INVALIDARG, S_OK, S_OK, 0},
      {"version record, smallest", 105, Words({12, DS_GET_VERSION_INFO_CID, 0}), S_OK, RIL_E_RADIOOFF, S_OK, 3080},
      // Always allowed: run before the modem is up (a DM mode and a boot type
      // that do not exist, so that nothing changes and nothing waits).
      {"record, always allowed", 105, DevSpecRecord(DS_START_DM_MODE_CID, Words({2})), S_OK, E_INVALIDARG,
       E_INVALIDARG, 0},
      {"host boot record", 105, DevSpecRecord(DS_INITIATE_HOST_BOOT_CID, Words({3})), S_OK, E_INVALIDARG,
       E_INVALIDARG, 0},
      {"DM mode query as a record", 105, DevSpecZeros(DS_GET_DM_MODE_CID, 4), S_OK, RIL_E_RADIOOFF, S_OK, 4},
      {"record form of a record id", 105, DevSpecZeros(DS_SET_MIP_PROFILE_CID, 256), S_OK, RIL_E_RADIOOFF,
       RIL_E_TIMEDOUT, 0},
      {"extended dial", 105, DevSpecZeros(DS_DIAL_EX_CID, 264), S_OK, RIL_E_RADIOOFF, RIL_E_INVALIDMSGPARAM, 0},
      {"location status", 160, {}, S_OK, RIL_E_RADIOOFF, RIL_E_TIMEDOUT, 0},
      {"roaming status", 161, {}, S_OK, RIL_E_RADIOOFF, S_OK, 4},
  };
  for (bool up : {false, true}) {
    if (up) BringUp();
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (up ? ", modem up" : ", modem not up"));
      const Request request = Ioctl(c.function, c.in);
      ASSERT_TRUE(request.ok);
      if (c.refusal != S_OK) {
        EXPECT_EQ(request.hr, c.refusal);
        continue;
      }
      ASSERT_GT(request.hr, 0);
      const Record answer = AnswerOf((DWORD)request.hr);
      const HRESULT expected = up ? c.after : c.before;
      if (expected == S_OK) {
        EXPECT_EQ(answer.code, RIL_RESULT_OK);
        EXPECT_EQ(answer.blob.size(), c.cbAnswer);
      } else {
        EXPECT_EQ(answer.code, RIL_RESULT_ERROR);
        EXPECT_EQ(answer.blob, Words({(DWORD)expected}));
      }
    }
  }
}

TEST_F(ExecTest, TheBareFormSetIsTheDriversList) {
  const DWORD bare[] = {1,  12, 21, 32, 33, 34, 41, 43, 46, 51, 52, 54, 58, 59,     62,    63,
                        66, 67, 68, 69, 70, 73, 74, 75, 76, 78, 80, 82, 84, 0x8000, 0x8001};
  DWORD count = 0;
  for (DWORD id = 0; id < 0x9000; ++id) count += IsDevSpecificBareId(id) ? 1 : 0;
  EXPECT_EQ(count, 31u);
  for (DWORD id : bare) EXPECT_TRUE(IsDevSpecificBareId(id)) << id;
  for (DWORD id : {32u, 33u, 34u, 43u, 73u}) EXPECT_TRUE(IsDevSpecificAlwaysAllowed(id, TRUE)) << id;
  for (DWORD id : {42u, 83u}) EXPECT_TRUE(IsDevSpecificAlwaysAllowed(id, FALSE)) << id;
  for (DWORD id : {42u, 83u, 41u, 45u}) EXPECT_FALSE(IsDevSpecificAlwaysAllowed(id, TRUE)) << id;
  for (DWORD id : {73u, 34u, 45u}) EXPECT_FALSE(IsDevSpecificAlwaysAllowed(id, FALSE)) << id;
}

// The executor's frame: a record too short for an action, an action it does
// not serve, one it serves.
TEST_F(ExecTest, TheDeviceSpecificFrame) {
  StartDevice();
  const struct {
    const char* name;
    std::vector<BYTE> data;
    HRESULT hr;
    size_t cbAnswer;
  } cases[] = {
      {"no record", {}, RIL_E_INVALIDMANDATORYINFO, 0},
      {"head only", Words({12}), RIL_E_INVALIDMANDATORYINFO, 0},
      {"seven bytes", {12, 0, 0, 0, 45, 0, 0}, RIL_E_INVALIDMANDATORYINFO, 0},
      {"unknown action", Words({12, 9999, 0}), RIL_E_CMDUNSUPPORTED, 0},
      {"an action not served", Words({0, DS_START_IOTA_CID, 0}), RIL_E_CMDUNSUPPORTED, 0},
      {"version, no payload", Words({12, DS_GET_VERSION_INFO_CID}), S_OK, 3080},
      {"version, widened bare record", Words({0, DS_GET_VERSION_INFO_CID, 0}), S_OK, 3080},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CResponse rsp;
    EXPECT_EQ(m_radio->DevSpecific(&rsp, c.data.empty() ? nullptr : c.data.data(), (DWORD)c.data.size()), c.hr);
    void* blob = nullptr;
    DWORD size = 0;
    rsp.GetBlob(blob, size);
    if (SUCCEEDED(c.hr)) {
      EXPECT_EQ(rsp.GetResultCode(), RIL_RESULT_OK);
      EXPECT_EQ(size, c.cbAnswer);
    } else {
      EXPECT_EQ(rsp.GetResultCode(), RIL_RESULT_ERROR);
      ASSERT_EQ(size, 4u);
      EXPECT_EQ((HRESULT)ReadLE32(static_cast<BYTE*>(blob)), c.hr);
    }
  }
}

// ---- the version report ----

// The golden record built field by field at its offsets.
class CGoldenReport {
 public:
  CGoldenReport() : m_bytes(3080, 0) {}
  void Text(size_t at, size_t cch, const std::u16string& text) {
    for (size_t i = 0; i < text.size() && i + 1 < cch; ++i) WriteLE16(m_bytes.data() + at + 2 * i, text[i]);
  }
  void Word16(size_t at, WORD value) { WriteLE16(m_bytes.data() + at, value); }
  const std::vector<BYTE>& Bytes() const { return m_bytes; }

 private:
  std::vector<BYTE> m_bytes;
};

// The product version of the first module of the list that has one.
std::u16string FirstVersion(std::initializer_list<const char16_t*> modules) {
  for (const char16_t* module : modules) {
    CVerInfo info(module);
    if (info.GetProductVersionStr()[0]) return info.GetProductVersionStr();
  }
  return u"UNAVAILABLE";
}

// The fields that the default script fills on every technology.
void CommonFields(CGoldenReport* g) {
  g->Text(256, 128, u"FW-2.4 [2010-01-02]");
  g->Text(512, 128, u"BOOT-7");
  g->Word16(770, 0x1234);
  g->Text(772, 128, u"Orlo Wireless:QX4100:2");
  g->Text(1800, 128, u"PRI-101-02");
  g->Text(2056, 256, u"OEM-AUX 3.1");
}
void CdmaIdentity(CGoldenReport* g) {
  g->Text(1032, 128, u"1A2B3C4D");
  g->Text(2824, 128, u"A1000012345678");
}

TEST_F(ExecTest, TheVersionReport) {
  const std::u16string driver = FirstVersion({u"radiocore.dll"});
  ASSERT_NE(driver, u"UNAVAILABLE") << "radiocore.dll carries its version";
  const std::u16string sdk = FirstVersion({u"OrloApi.dll", u"modembridge.dll"});
  const std::u16string usb = FirstVersion({u"usbmodem.dll"});

  const struct {
    const char* name;
    DWORD tech;
    bool bridge;
    std::string registry;  // replaces the driver's own entry
    bool driverVersion;
    void (*script)(BridgeScript*);
    std::string oem;
    DWORD oemRc;
    void (*expect)(CGoldenReport*);
  } cases[] = {
      {"CDMA, MEID provisioned", 1, true, "", true, [](BridgeScript*) {}, "OEM-AUX 3.1", 0,
       [](CGoldenReport* g) {
         CommonFields(g);
         CdmaIdentity(g);
       }},
      {"CDMA, MEID not provisioned: the pseudo-ESN", 1, true, "", true,
       [](BridgeScript* b) { b->meidProvisioned = 0; }, "OEM-AUX 3.1", 0,
       [](CGoldenReport* g) {
         CommonFields(g);
         g->Text(1032, 128, u"1A2B3C4D");
         g->Text(2824, 128, u"80ABCDEF");
       }},
      {"CDMA, MEID off", 1, true, "", true, [](BridgeScript* b) { b->meidEnabled = 0; }, "OEM-AUX 3.1", 0,
       [](CGoldenReport* g) {
         CommonFields(g);
         g->Text(1032, 128, u"1A2B3C4D");
       }},
      {"CDMA, identity and PRL reads fail", 1, true, "", true,
       [](BridgeScript* b) {
         b->meidRc = 5;
         b->esnRc = 5;
         b->prlRc = 5;
       },
       "OEM-AUX 3.1", 0,
       [](CGoldenReport* g) {
         CommonFields(g);
         g->Word16(770, 0);
       }},
      {"GSM", 2, true, "", true, [](BridgeScript*) {}, "OEM-AUX 3.1", 0,
       [](CGoldenReport* g) {
         CommonFields(g);
         g->Text(1032, 128, u"310150123456789");
         g->Text(2568, 128, u"351234567890123");
       }},
      // MCC and MNC keep their digits: a two-digit MNC with a ten-digit MSIN,
      // a three-digit one with a nine-digit MSIN.
      {"GSM, MCC 001 and MNC 01", 2, true, "", true,
       [](BridgeScript* b) {
         b->mcc = 1;
         b->mnc = 1;
         b->msin = u"0123456789";
       },
       "OEM-AUX 3.1", 0,
       [](CGoldenReport* g) {
         CommonFields(g);
         g->Text(1032, 128, u"001010123456789");
         g->Text(2568, 128, u"351234567890123");
       }},
      {"GSM, MNC 004", 2, true, "", true,
       [](BridgeScript* b) {
         b->mcc = 310;
         b->mnc = 4;
       },
       "OEM-AUX 3.1", 0,
       [](CGoldenReport* g) {
         CommonFields(g);
         g->Text(1032, 128, u"310004123456789");
         g->Text(2568, 128, u"351234567890123");
       }},
      {"GSM, identity reads fail", 2, true, "", true,
       [](BridgeScript* b) {
         b->imsiRc = 17;
         b->imeiRc = 17;
       },
       "OEM-AUX 3.1", 0, &CommonFields},
      {"technology unknown", 0, true, "", true, [](BridgeScript*) {}, "OEM-AUX 3.1", 0, &CommonFields},
      {"texts and board fail", 1, true, "", true, [](BridgeScript* b) { b->textRc = 17; }, "OEM-AUX 3.1", 3,
       [](CGoldenReport* g) {
         g->Word16(770, 0x1234);
         CdmaIdentity(g);
       }},
      {"nothing bound", 1, false, "", true, [](BridgeScript*) {}, "", 0, [](CGoldenReport*) {}},
      {"texts longer than their fields", 2, true, "", true,
       [](BridgeScript* b) {
         b->firmware = std::u16string(200, u'F');
         b->boot = std::u16string(200, u'B');
         b->msin = std::u16string(200, u'9');
         b->imei = std::u16string(200, u'7');
       },
       std::string(300, 'O'), 0,
       [](CGoldenReport* g) {
         CommonFields(g);
         g->Text(256, 128, std::u16string(127, u'F'));
         g->Text(512, 128, std::u16string(127, u'B'));
         g->Text(1032, 128, u"310150" + std::u16string(50, u'9'));
         g->Text(2568, 128, std::u16string(35, u'7'));
         g->Text(2056, 256, std::u16string(255, u'O'));
       }},
      {"driver named with a path", 1, true,
       "[HKEY_LOCAL_MACHINE\\Drivers\\Builtin\\RIL]\n\"Dll\"=\"\\\\Windows\\\\radiocore.dll\"\n", false,
       [](BridgeScript*) {}, "OEM-AUX 3.1", 0,
       [](CGoldenReport* g) {
         CommonFields(g);
         CdmaIdentity(g);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartDevice(true, c.bridge, c.registry);
    m_radio->SetWirelessTech(c.tech);
    {
      std::lock_guard<std::mutex> guard(g_bridgeLock);
      c.script(&g_bridge);
    }
    m_boardOem(c.oem.c_str(), c.oemRc);
    CResponse rsp;
    const std::vector<BYTE> request = DevSpecZeros(DS_GET_VERSION_INFO_CID, 3080);
    ASSERT_EQ(m_radio->DevSpecific(&rsp, request.data(), (DWORD)request.size()), S_OK);
    EXPECT_EQ(rsp.GetResultCode(), RIL_RESULT_OK);
    void* blob = nullptr;
    DWORD size = 0;
    rsp.GetBlob(blob, size);
    ASSERT_EQ(size, 3080u);
    const std::vector<BYTE> bytes(static_cast<BYTE*>(blob), static_cast<BYTE*>(blob) + size);
    CGoldenReport golden;
    if (c.driverVersion) golden.Text(0, 128, driver);
    c.expect(&golden);
    golden.Text(1288, 128, sdk);
    golden.Text(1544, 128, usb);
    for (size_t at = 0; at < 3080; ++at) {
      if (bytes[at] != golden.Bytes()[at]) {
        ADD_FAILURE() << "first difference at byte " << at << ": \"" << Narrow(WideAt(bytes, at & ~size_t{1}, 16))
                      << "\" for \"" << Narrow(WideAt(golden.Bytes(), at & ~size_t{1}, 16)) << "\"";
        break;
      }
    }
    Stop();
    std::lock_guard<std::mutex> guard(g_bridgeLock);
    g_bridge = BridgeScript();
  }
}

}  // namespace
}  // namespace rctest
