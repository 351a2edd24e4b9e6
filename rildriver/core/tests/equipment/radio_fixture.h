// A started device for the executor tests of the equipment and signal
// families: one client that talks to the driver through RIL_IOControl, the
// scripted board library (rcexecboard) and scripted bridge functions that
// record what they were asked. The simulated module stands behind the
// device's own binding (its forced answers script the binding's methods).
#pragma once

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <commonkit.h>
#include <host/module.h>
#include <host/orloapi.h>
#include <vekbridge.h>
#include <vekcdma.h>

#include "byteorder.h"
#include "device_fixture.h"
#include "equipment/equipment.h"
#include "radio.h"
#include "rctest_util.h"
#include "session.h"

namespace rctest {

// ---- the bridge functions, scripted ----

struct BridgeScript {
  std::vector<std::string> calls;
  DWORD setPowerRc = 0;
  DWORD setPowerDownRc = 0;
  DWORD hostStartupRc = 0;
  DWORD hardwareRc = 0;
  std::u16string hardware = u"Orlo Wireless:QX4100:2";
  DWORD firmwareRc = 0;
  std::u16string firmware = u"ORL-QX4100-1.2.3 [2009-05-12]";
  DWORD prlRc = 0;
  WORD prl = 20515;
  DWORD esnRc = 0;
  DWORD esn = 0x80A1B2C3;
  DWORD imeiRc = 0;
  std::u16string imei = u"351234567890123";
  DWORD rssiRc = 0;
  WORD rssi1x = 75;   // magnitudes in dBm
  WORD rssiHdr = 80;
  DWORD rssiGsm = 75;
  WORD ecio = 10;     // half-dB steps
  DWORD bytesRc = 0;
  DWORD tx = 0;
  DWORD rx = 0;
  DWORD resetBytesRc = 0;
  DWORD timeRc = 0;
  SYSTEMTIME time = {};  // local time the module read
};

inline std::mutex& BridgeLock() { return ScriptLock<BridgeScript>(); }
inline BridgeScript& Bridge() { return TheScript<BridgeScript>(); }
inline DWORD Called(const std::string& call, DWORD rc) { return RecordCall<BridgeScript>(call, rc); }
inline std::vector<std::string> BridgeCalls() { return RecordedCalls<BridgeScript>(); }
inline void ClearBridgeCalls() { ClearRecordedCalls<BridgeScript>(); }
// As the bridge copies a text: at most cch - 1 characters and the terminator.
inline VEK_RCODE CopyText(const std::u16string& text, WCHAR* psz, DWORD cch, DWORD rc) {
  PutText(text, psz, cch);
  return (VEK_RCODE)rc;
}

namespace fake {
inline DWORD SetPower(DWORD mode) { return Called("SetPower(" + std::to_string(mode) + ")", Scripted(&BridgeScript::setPowerRc)); }
inline DWORD SetPowerDown() { return Called("SetPowerDown", Scripted(&BridgeScript::setPowerDownRc)); }
inline DWORD SetHostStartup(BYTE start, DWORD) {
  return Called("SetHostStartup(" + std::to_string(start) + ")", Scripted(&BridgeScript::hostStartupRc));
}
inline DWORD HandleSuspend(DWORD dx) { return Called("HandleSuspend(" + std::to_string(dx) + ")", 0); }
inline DWORD HandleResume(DWORD dx) { return Called("HandleResume(" + std::to_string(dx) + ")", 0); }
inline VEK_RCODE Hardware(WCHAR* psz, DWORD cch) {
  Called("GetHardwareVersion", 0);
  return CopyText(Scripted(&BridgeScript::hardware), psz, cch, Scripted(&BridgeScript::hardwareRc));
}
inline VEK_RCODE Firmware(WCHAR* psz, DWORD cch) {
  Called("GetFirmwareVersion", 0);
  return CopyText(Scripted(&BridgeScript::firmware), psz, cch, Scripted(&BridgeScript::firmwareRc));
}
inline DWORD Prl(WORD* prl, DWORD) {
  *prl = Scripted(&BridgeScript::prl);
  return Called("GetPRLVersion", Scripted(&BridgeScript::prlRc));
}
inline DWORD Esn(DWORD* esn, DWORD) {
  *esn = Scripted(&BridgeScript::esn);
  return Called("GetESNOrlo", Scripted(&BridgeScript::esnRc));
}
// The 76-byte IMEI record: size, then the text.
inline DWORD Imei(BYTE* record, DWORD) {
  if (ReadLE32(record) != 76) return 4;
  const std::u16string imei = Scripted(&BridgeScript::imei);
  for (size_t i = 0; i < imei.size() && i < 35; ++i) WriteLE16(record + 4 + 2 * i, imei[i]);
  return Called("GetImei", Scripted(&BridgeScript::imeiRc));
}
// The 12-byte strength record: size, 1x strength at 4, EV-DO strength at 8.
inline DWORD RssiEcio(BYTE* record, DWORD) {
  if (ReadLE32(record) != 12) return 4;
  WriteLE16(record + 4, Scripted(&BridgeScript::rssi1x));
  WriteLE16(record + 8, Scripted(&BridgeScript::rssiHdr));
  return Called("GetRssiEcio", Scripted(&BridgeScript::rssiRc));
}
inline DWORD Rssi(DWORD* rssi, DWORD) {
  *rssi = Scripted(&BridgeScript::rssiGsm);
  return Called("GetRssi", Scripted(&BridgeScript::rssiRc));
}
inline DWORD Ecio(WORD* ecio, DWORD) {
  *ecio = Scripted(&BridgeScript::ecio);
  return 0;
}
inline DWORD ByteCounter(DWORD* tx, DWORD* rx, DWORD) {
  *tx = Scripted(&BridgeScript::tx);
  *rx = Scripted(&BridgeScript::rx);
  return Called("GetByteCounter", Scripted(&BridgeScript::bytesRc));
}
inline DWORD TrafficStatistics(DWORD* tx, DWORD* rx, DWORD) {
  *tx = Scripted(&BridgeScript::tx);
  *rx = Scripted(&BridgeScript::rx);
  return Called("GetTrafficStatistics", Scripted(&BridgeScript::bytesRc));
}
inline DWORD ResetByteCounter() { return Called("ResetByteCounter", Scripted(&BridgeScript::resetBytesRc)); }
// Writes the seven fields only when it read the time.
inline DWORD SystemTime(WORD* year, WORD* month, WORD* day, WORD* dayOfWeek, WORD* hour, WORD* minute, WORD* second,
                        DWORD) {
  const DWORD rc = Called("GetSystemTime", Scripted(&BridgeScript::timeRc));
  if (rc == 0) {
    const SYSTEMTIME t = Scripted(&BridgeScript::time);
    *year = t.wYear;
    *month = t.wMonth;
    *day = t.wDay;
    *dayOfWeek = t.wDayOfWeek;
    *hour = t.wHour;
    *minute = t.wMinute;
    *second = t.wSecond;
  }
  return rc;
}
}  // namespace fake

// The radio's bridge table with the fakes.
inline void BindFakeBridge(CRadio* radio) {
  CModemApiTable& table = const_cast<CModemApiTable&>(radio->GetModemApi());
  table.mpFnVekSetPower = Proc(&fake::SetPower);
  table.mpFnVekSetPowerDown = Proc(&fake::SetPowerDown);
  table.mpFnVekSetHostStartup = Proc(&fake::SetHostStartup);
  table.mpFnVekHandleSuspend = Proc(&fake::HandleSuspend);
  table.mpFnVekHandleResume = Proc(&fake::HandleResume);
  table.mpFnVekGetHardwareVersion = Proc(&fake::Hardware);
  table.mpFnVekGetFirmwareVersion = Proc(&fake::Firmware);
  table.mpFnVekGetPRLVersion = Proc(&fake::Prl);
  table.mpFnVekGetESNOrlo = Proc(&fake::Esn);
  table.mpFnVekGetImei = Proc(&fake::Imei);
  table.mpFnVekGetRssiEcio = Proc(&fake::RssiEcio);
  table.mpFnVekGetRssi = Proc(&fake::Rssi);
  table.mpFnVekGetECIO = Proc(&fake::Ecio);
  table.mpFnVekGetByteCounter = Proc(&fake::ByteCounter);
  table.mpFnVekGetTrafficStatistics = Proc(&fake::TrafficStatistics);
  table.mpFnVekResetByteCounter = Proc(&fake::ResetByteCounter);
  table.mpFnVekGetSystemTime = Proc(&fake::SystemTime);
  // Functions the service status would ask the module through: none.
  table.mpFnVekGetCurrentBaseStation = nullptr;
  table.mpFnVekGetServingNetworkOrlo = nullptr;
  table.mpFnVekPstGetDisplayBannerName = nullptr;
}

// The device polls the module for its signal strength.
inline const char kPollingRegistry[] =
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc]\n"
    "\"PollingForRSSI\"=dword:1\n";

class RadioTest : public DeviceTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    ResetGlobals();
    host::orloapi::Reset();
    std::lock_guard<std::mutex> guard(BridgeLock());
    Bridge() = BridgeScript();
  }
  void TearDown() override {
    CoreTest::TearDown();
    ResetGlobals();
  }
  static void ResetGlobals() {
    g_IsCriticalPowerCondition = FALSE;
    g_fModemPoweredOff = FALSE;
    g_bVerboseCmdTrace = FALSE;
    gLastDeviceDx = 0;
  }

  // A started device of the technology with one client, the scripted board
  // (or none) and the fake bridge functions.
  void StartDevice(DWORD tech, bool board = true, const std::string& registry = "") {
    ASSERT_NO_FATAL_FAILURE(
        StartClient(std::string(kPollingRegistry) + (board ? kBoardRegistry : kNoBoardRegistry) + kDriverRegistry +
                    registry));
    if (board) {
      ASSERT_NO_FATAL_FAILURE(BindBoard());
    }
    BindFakeBridge(m_radio);
    m_radio->SetWirelessTech(tech);
  }
  // What a successful bring-up does: the radio is on, the session open and
  // the commands that need the modem run.
  void BringUp() {
    ASSERT_EQ(m_radio->GetVekOrloDll()->Connect(), 0u) << "the simulated module's session";
    ASSERT_NO_FATAL_FAILURE(DeviceTest::BringUp());
    Drain();
    m_heard.clear();
    m_answers.clear();
    ClearBridgeCalls();
  }

  // The power manager's set-power request for the state.
  void SetPower(BYTE dx) {
    BYTE out[4] = {dx, 0, 0, 0};
    DWORD count = 0;
    EXPECT_TRUE(RIL_IOControl(m_client.open, IOCTL_POWER_SET_CODE, nullptr, 0, out, sizeof(out), &count));
    EXPECT_EQ(count, 4u);
  }
  DWORD GetPower() {
    BYTE out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    DWORD count = 0;
    EXPECT_TRUE(RIL_IOControl(m_client.open, IOCTL_POWER_GET_CODE, nullptr, 0, out, sizeof(out), &count));
    EXPECT_EQ(count, 4u);
    return ReadLE32(out);
  }

  // The HRESULT of an error answer (0 for any other).
  static HRESULT ErrorOf(const Record& answer) {
    return answer.code == RIL_RESULT_ERROR && answer.blob.size() == 4 ? (HRESULT)Word(answer.blob, 0) : S_OK;
  }

  // A setter's values checked at the handler: refused with E_INVALIDARG, or
  // queued and then answered E_NOTIMPL by the (absent) executor.
  void ExpectRefusedOrNotImplemented(DWORD function, const std::vector<BYTE>& in, bool queued) {
    const HRESULT hr = Request(function, in);
    if (!queued) {
      EXPECT_EQ(hr, E_INVALIDARG);
      return;
    }
    ASSERT_GT(hr, 0);
    const Record answer = AnswerOf((DWORD)hr);
    EXPECT_EQ(answer.code, RIL_RESULT_ERROR);
    EXPECT_EQ(ErrorOf(answer), E_NOTIMPL);
  }

};

}  // namespace rctest
