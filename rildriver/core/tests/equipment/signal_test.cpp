// Signal bars for both technologies, cell-tower information from the
// simulated module, byte counters and network time, as a client reads them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <host/clock.h>
#include <host/orloapi.h>
#include <host/window.h>
#include <veknotifyvariant.h>

#include "equipment/radio_fixture.h"
#include "service.h"
#include "signal/signal.h"

namespace rctest {
namespace {

namespace orlo = host::orloapi;

// A zeroed modem notification record of the id.
std::unique_ptr<VekNotifyVariant> NotifyRecord(DWORD id) {
  auto record = std::make_unique<VekNotifyVariant>();
  std::memset(record.get(), 0, sizeof(*record));
  record->aNotify = id;
  return record;
}
BYTE* Bytes(const std::unique_ptr<VekNotifyVariant>& record) { return reinterpret_cast<BYTE*>(record.get()); }

// The three records GetCellLocationInfo answers, as bytes.
struct CellLocationBytes {
  BYTE geran[24] = {};
  BYTE umts[16] = {};
  BYTE cdma[16] = {};
};

class SignalTest : public RadioTest {
 protected:
  // Modem event 1040: 1x strength at 8, 1x Ec/Io at 10, EV-DO strength at 12,
  // EV-DO Ec/Io at 14 (magnitudes; Ec/Io in half-dB steps).
  void FeedStrengths(WORD rssi1x, WORD ecio1x, WORD rssiHdr, WORD ecioHdr) {
    auto record = NotifyRecord(1040);
    WriteLE16(Bytes(record) + 8, rssi1x);
    WriteLE16(Bytes(record) + 10, ecio1x);
    WriteLE16(Bytes(record) + 12, rssiHdr);
    WriteLE16(Bytes(record) + 14, ecioHdr);
    m_radio->DispatchNotification(record.get());
  }
  // Modem event 2032: the GSM system status record after the id.
  void FeedGsmStatus(DWORD serviceStatus, bool roaming) {
    VEK_STRUCT_GsmSystemStatus status = {};
    status.dwSize = sizeof(status);
    status.dwServiceStatus = serviceStatus;
    status.bRoaming = roaming ? 1 : 0;
    auto record = NotifyRecord(2032);
    std::memcpy(Bytes(record) + 4, &status, sizeof(status));
    m_radio->DispatchNotification(record.get());
  }
  int Bars() {
    RILSIGNALQUALITY signal;
    m_radio->FillSignalQualityStruct(&signal);
    return signal.nSignalStrength;
  }
};

// ---- bars ----

// CDMA: the smaller of the bars by RSSI and by Ec/Io; the EV-DO values while
// EV-DO has service and no call is up.
TEST_F(SignalTest, CdmaBarsByRssiAndEcio) {
  StartDevice(1);
  const struct {
    WORD rssi;  // magnitude, dBm
    WORD ecio;  // magnitude, half dB
    int bars;
  } cases[] = {
      // RSSI thresholds with a 4-bar Ec/Io (-8 dB).
      {74, 16, 4}, {75, 16, 3}, {84, 16, 3}, {85, 16, 2}, {94, 16, 2}, {95, 16, 1}, {104, 16, 1}, {105, 16, 0},
      {120, 16, 0},
      // Ec/Io thresholds with a 4-bar RSSI (-74 dBm); odd half-dB steps round toward zero.
      {74, 17, 4}, {74, 18, 3}, {74, 21, 3}, {74, 22, 2}, {74, 25, 2}, {74, 26, 1}, {74, 29, 1}, {74, 30, 0},
      // 4 bars by RSSI with 1 bar by Ec/Io is 1 bar.
      {60, 28, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "RSSI -" << c.rssi << " dBm, Ec/Io -" << c.ecio << "/2 dB");
    FeedStrengths(c.rssi, c.ecio, 110, 40);
    EXPECT_EQ(Bars(), c.bars);
  }
}

TEST_F(SignalTest, CdmaUsesEvdoWhileItHasServiceAndNoCall) {
  StartDevice(1);
  FeedStrengths(74, 16, 100, 16);  // 1x: 4 bars; EV-DO: 1 bar
  EXPECT_EQ(Bars(), 4);
  m_radio->UpdateCombinedServiceStatus((DWORD)-1, SERVICE_HOME);
  EXPECT_EQ(Bars(), 1);
  m_radio->UpdateCombinedServiceStatus((DWORD)-1, SERVICE_ROAMING);
  EXPECT_EQ(Bars(), 1);
  m_radio->UpdateCombinedServiceStatus((DWORD)-1, SERVICE_SEARCHING);
  EXPECT_EQ(Bars(), 4);
}

// GSM: bars by RSSI alone when registered; not registered is -128 dBm; a
// status with no defined RSSI (denied, unknown) is 0 bars.
TEST_F(SignalTest, GsmBarsByRegistration) {
  const struct {
    const char* name;
    DWORD serviceStatus;
    bool roaming;
    DWORD rssi;
    int bars;
  } cases[] = {
      {"home, -74 dBm", 0, false, 74, 4},
      {"home, -75 dBm", 0, false, 75, 3},
      {"roaming, -100 dBm", 0, true, 100, 1},
      {"not registered", 2, false, 60, 0},
      {"denied", 4, false, 60, 0},
      {"unknown", 9, false, 60, 0},
  };
  StartDevice(2);
  BringUp();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FeedGsmStatus(c.serviceStatus, c.roaming);
    {
      std::lock_guard<std::mutex> guard(BridgeLock());
      Bridge().rssiGsm = c.rssi;
    }
    // The request polls the module's RSSI first.
    const Record answer = AnswerOf((DWORD)Request(103));
    EXPECT_EQ(answer.code, RIL_RESULT_OK);
    ASSERT_EQ(answer.blob.size(), 32u);
    // size, mask, strength, minimum, maximum, bit error rate (unset), low, high
    EXPECT_EQ(answer.blob, Words({32, 0x37, (DWORD)c.bars, 0, 4, 0, 0, 4}));
  }
}

TEST_F(SignalTest, TheCdmaRequestPollsBothStrengths) {
  StartDevice(1);
  BringUp();
  FeedStrengths(110, 16, 110, 16);
  {
    std::lock_guard<std::mutex> guard(BridgeLock());
    Bridge().rssi1x = 80;
  }
  const Record answer = AnswerOf((DWORD)Request(103));
  EXPECT_EQ(answer.blob, Words({32, 0x37, 3, 0, 4, 0, 0, 4}));
  EXPECT_EQ(BridgeCalls(), (std::vector<std::string>{"GetRssiEcio"}));
}

// ---- cell tower ----

TEST_F(SignalTest, CellTowerInformation) {
  // The module's records as it reports them, the fields the driver reads
  // written at their offsets: GERAN cell id at 0, area at 8, base-station
  // identity at 12, receive level at 20; UMTS area at 6, receive level at 12.
  CellLocationBytes cell;
  WriteLE32(cell.geran + 0, 0x5001);
  WriteLE16(cell.geran + 8, 0x1005);
  cell.geran[12] = 37;
  WriteLE16(cell.geran + 20, 42);
  WriteLE16(cell.umts + 6, 0x2006);
  WriteLE16(cell.umts + 12, 56);
  WriteLE16(cell.cdma + 0, 4145);  // SID, NID, base station
  WriteLE16(cell.cdma + 2, 12);
  WriteLE16(cell.cdma + 4, 2301);
  const struct {
    const char* name;
    DWORD tech;
    ULONG umtsCellId;
    HRESULT error;  // S_OK: answered
    std::vector<DWORD> record;  // size, mask, MCC, MNC, area, cell, base station, -, receive level
  } cases[] = {
      {"GERAN", 2, 0, S_OK, {140, 0x5F, 310, 260, 0x1005, 0x5001, 37, 0, 42}},
      {"UMTS", 2, 0x1A2B3C, S_OK, {140, 0x4F, 310, 260, 0x2006, 0x1A2B3C, 0, 0, 56}},
      {"CDMA", 1, 0, E_NOTIMPL, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartDevice(c.tech);
    BringUp();
    if (c.tech == 2) {
      VEK_STRUCT_GsmSystemStatus status = {};
      status.dwSize = sizeof(status);
      status.dwMCC = 310;
      status.dwMNC = 260;
      auto record = NotifyRecord(2032);
      std::memcpy(Bytes(record) + 4, &status, sizeof(status));
      m_radio->DispatchNotification(record.get());
    }
    orlo::CellLocation location;
    std::memcpy(&location.geran, cell.geran, sizeof(cell.geran));
    std::memcpy(&location.umts, cell.umts, sizeof(cell.umts));
    std::memcpy(&location.cdma, cell.cdma, sizeof(cell.cdma));
    location.umtsCellId = c.umtsCellId;
    orlo::SetCell(location);
    const Record answer = AnswerOf((DWORD)Request(104));
    if (c.error != S_OK) {
      EXPECT_EQ(answer.code, RIL_RESULT_ERROR);
      EXPECT_EQ(ErrorOf(answer), c.error);
    } else {
      EXPECT_EQ(answer.code, RIL_RESULT_OK);
      ASSERT_EQ(answer.blob.size(), 140u);
      std::vector<DWORD> head;
      for (size_t i = 0; i < 9; ++i) head.push_back(Word(answer.blob, 4 * i));
      EXPECT_EQ(head, c.record);
      for (size_t i = 36; i < 140; ++i) ASSERT_EQ(answer.blob[i], 0) << "byte " << i;
    }
    Stop();
    orlo::Reset();
  }
}

// A query the module fails answers a failure, not an empty record.
TEST_F(SignalTest, AFailedCellQueryAnswersAFailure) {
  StartDevice(2);
  BringUp();
  orlo::ForceNext("GetCellLocationInfo", 5);
  const Record answer = AnswerOf((DWORD)Request(104));
  EXPECT_EQ(answer.code, RIL_RESULT_ERROR);
  EXPECT_EQ(ErrorOf(answer), E_FAIL);
}

// ---- byte counters and network time ----

TEST_F(SignalTest, ByteCounters) {
  const struct {
    const char* name;
    DWORD tech;
    DWORD rc;
    const char* call;
  } cases[] = {
      {"CDMA", 1, 0, "GetByteCounter"},
      {"GSM", 2, 0, "GetTrafficStatistics"},
      {"CDMA, the module fails", 1, 5, "GetByteCounter"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartDevice(c.tech);
    BringUp();
    {
      std::lock_guard<std::mutex> guard(BridgeLock());
      Bridge().tx = 1200;
      Bridge().rx = 34000;
      Bridge().bytesRc = c.rc;
    }
    const Record answer = AnswerOf((DWORD)Request(143));
    if (c.rc == 0) {
      EXPECT_EQ(answer.code, RIL_RESULT_OK);
      // size, mask, received, transmitted, unused
      EXPECT_EQ(answer.blob, Words({20, 3, 34000, 1200, 0}));
    } else {
      EXPECT_EQ(ErrorOf(answer), E_FAIL);
    }
    EXPECT_EQ(BridgeCalls(), (std::vector<std::string>{c.call}));
    Stop();
  }
}

TEST_F(SignalTest, ResettingTheByteCounters) {
  StartDevice(1);
  BringUp();
  EXPECT_EQ(AnswerOf((DWORD)Request(144)).code, RIL_RESULT_OK);
  {
    std::lock_guard<std::mutex> guard(BridgeLock());
    Bridge().resetBytesRc = 5;
  }
  EXPECT_EQ(ErrorOf(AnswerOf((DWORD)Request(144))), E_FAIL);
  EXPECT_EQ(BridgeCalls(), (std::vector<std::string>{"ResetByteCounter", "ResetByteCounter"}));
}

// The module's local time, in UTC with the milliseconds 0; a module that has
// no time answers a failure, never unset fields.
TEST_F(SignalTest, NetworkTime) {
  StartDevice(1);
  BringUp();
  host::clock::SetTimeZoneBias(300);  // local = UTC - 5 h
  {
    std::lock_guard<std::mutex> guard(BridgeLock());
    Bridge().time = SYSTEMTIME{2009, 5, 2, 12, 22, 30, 15, 999};
  }
  Record answer = AnswerOf((DWORD)Request(115));
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
  ASSERT_EQ(answer.blob.size(), 16u);
  SYSTEMTIME utc;
  std::memcpy(&utc, answer.blob.data(), sizeof(utc));
  EXPECT_EQ(utc.wYear, 2009);
  EXPECT_EQ(utc.wMonth, 5);
  EXPECT_EQ(utc.wDay, 13);
  EXPECT_EQ(utc.wHour, 3);
  EXPECT_EQ(utc.wMinute, 30);
  EXPECT_EQ(utc.wSecond, 15);
  EXPECT_EQ(utc.wMilliseconds, 0);
  host::clock::SetTimeZoneBias(0);

  {
    std::lock_guard<std::mutex> guard(BridgeLock());
    Bridge().timeRc = 5;
  }
  answer = AnswerOf((DWORD)Request(115));
  EXPECT_EQ(answer.code, RIL_RESULT_ERROR);
  EXPECT_EQ(ErrorOf(answer), E_FAIL);
}

// ---- the message box that does not block ----

// The caller goes on while the box is on screen; caption and text are cut to
// 259 characters; the box has no owner and keeps its style.
TEST_F(SignalTest, AMessageBoxDoesNotBlockItsCaller) {
  host::window::ResetMessageBoxes();
  host::window::HoldMessageBoxes(true);
  const std::u16string text(300, u't');
  const std::u16string caption(270, u'c');
  HANDLE thread = ShowMessageBoxAsync(text.c_str(), caption.c_str(), 0x40040);
  ASSERT_NE(thread, nullptr);
  ASSERT_TRUE(host::window::WaitForOpenMessageBoxes(1));
  EXPECT_EQ(WaitForSingleObject(thread, 0), (DWORD)WAIT_TIMEOUT) << "the box is still up";
  ASSERT_TRUE(host::window::AnswerMessageBox(IDOK));
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), (DWORD)WAIT_OBJECT_0);
  CloseHandle(thread);
  host::window::HoldMessageBoxes(false);
  const std::vector<host::window::MessageBoxRecord> shown = host::window::MessageBoxLog();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].owner, (HWND)NULL);
  EXPECT_EQ(shown[0].text, std::u16string(259, u't'));
  EXPECT_EQ(shown[0].caption, std::u16string(259, u'c'));
  EXPECT_EQ(shown[0].type, 0x40040u);
  host::window::ResetMessageBoxes();
}

}  // namespace
}  // namespace rctest
