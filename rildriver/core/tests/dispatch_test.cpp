// The modem-notification dispatcher: records fed through ModemNotifyCallback
// on a started device and what its clients receive.
#include <cstring>
#include <vector>

#include <host/testing.h>
#include <vekbridge.h>

#include "byteorder.h"
#include "cmdqueue.h"
#include "command.h"
#include "radio.h"
#include "rctest_util.h"
#include "response.h"
#include "service.h"
#include "waitlist.h"

namespace rctest {
namespace {

// A modem record built field by field at offsets from its start.
class Rec {
 public:
  explicit Rec(DWORD id) {
    std::memset(&m_v, 0, sizeof(m_v));
    m_v.aNotify = id;
  }
  Rec& U32(size_t off, DWORD value) {
    WriteLE32(Bytes() + off, value);
    return *this;
  }
  Rec& U16(size_t off, WORD value) {
    Bytes()[off] = (BYTE)value;
    Bytes()[off + 1] = (BYTE)(value >> 8);
    return *this;
  }
  Rec& U8(size_t off, BYTE value) {
    Bytes()[off] = value;
    return *this;
  }
  // Bytes counting up from a first value (a recognisable payload).
  Rec& Pattern(size_t from, size_t count, BYTE first) {
    for (size_t i = 0; i < count; ++i) Bytes()[from + i] = (BYTE)(first + i);
    return *this;
  }
  Rec& Text(size_t off, const std::u16string& text) {
    std::memcpy(Bytes() + off, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    return *this;
  }
  std::vector<BYTE> Slice(size_t off, size_t count) const {
    const BYTE* p = reinterpret_cast<const BYTE*>(&m_v) + off;
    return std::vector<BYTE>(p, p + count);
  }
  const VekNotifyVariant* Get() const { return &m_v; }

 private:
  BYTE* Bytes() { return reinterpret_cast<BYTE*>(&m_v); }
  VekNotifyVariant m_v;
};

// The PLMN scan the stand-in bridge function hands out, one entry per call.
std::vector<VEK_STRUCT_PlmnSelection> g_plmns;
size_t g_plmnRead = 0;
VEK_RCODE FakeGetPlmnSelection(VEK_STRUCT_PlmnSelection* pSel, DWORD) {
  if (g_plmnRead >= g_plmns.size()) return VEK_RCODE_NO_EFFECT;
  *pSel = g_plmns[g_plmnRead++];
  return VEK_RCODE_OK;
}
VEK_RCODE FakeStartPlmnSearch(DWORD) { return VEK_RCODE_OK; }
VEK_STRUCT_PlmnSelection Plmn(DWORD mcc, DWORD mnc, bool more, BYTE inUse = 0, DWORD tech = 0,
                              const std::u16string& shortName = u"") {
  VEK_STRUCT_PlmnSelection sel = {};
  sel.dwSize = sizeof(sel);
  sel.dwMCC = mcc;
  sel.dwMNC = mnc;
  sel.bMore = more ? 1 : 0;
  sel.bInUse = inUse;
  sel.dwAccessTech = tech;
  std::memcpy(sel.wszShortName, shortName.c_str(), (shortName.size() + 1) * sizeof(char16_t));
  return sel;
}

// A scan that reports at once: the executor queues its report and waits, on
// the host clock, for the report to be read. Read while the command still
// runs, the report is let finish before the executor returns; the answer is
// then lost unless the report waits for the command to be parked.
const DWORD kScanReportWaitMs = 4321;
const DWORD kScanBroadcastWaitMs = 60000;
HANDLE g_hScanRead = NULL;
HANDLE g_hScanClientQueue = NULL;
VEK_RCODE FakeGetPlmnSelectionNoting(VEK_STRUCT_PlmnSelection* pSel, DWORD dwTimeout) {
  SetEvent(g_hScanRead);
  return FakeGetPlmnSelection(pSel, dwTimeout);
}
VEK_RCODE FakeStartPlmnSearchReportingAtOnce(DWORD) {
  VekNotifyVariant record = {};
  record.aNotify = VEK_NOTIFY_PlmnAvailable;
  reinterpret_cast<BYTE*>(&record)[8] = 1;
  ModemNotifyCallback(&record);
  if (WaitForSingleObject(g_hScanRead, kScanReportWaitMs) == WAIT_OBJECT_0) {
    WaitForSingleObject(g_hScanClientQueue, kScanBroadcastWaitMs);
  }
  return VEK_RCODE_OK;
}

const DWORD kMarkerId = 1021;
const DWORD kMarkerCode = RIL_NOTIFY_DEVSPC_TECHHDR26;

class DispatchTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    // The command thread of an earlier test's driver set the verbose trace as
    // it stopped; with it set every signal report asks for a registration.
    g_bVerboseCmdTrace = FALSE;
    g_plmns.clear();
    g_plmnRead = 0;
    ASSERT_NE(Start(), 0u);
    m_client = OpenClient();
    UnbindBridge();
    Radio()->SetWirelessTech(1);
  }
  void TearDown() override {
    CoreTest::TearDown();
  }
  CRadio* Radio() { return Device()->GetRadio(); }
  // The client's next record; a bounded wait keeps a missing one from hanging the test.
  Record Take() { return Next(m_client, 10000); }
  // Every bridge function unbound; a test binds its stand-ins.
  void UnbindBridge() {
    size_t count = 0;
    const CModemApiTable::Entry* entries = CModemApiTable::Entries(&count);
    for (size_t i = 0; i < count; ++i) Api().*(entries[i].pSlot) = NULL;
  }
  CModemApiTable& Api() { return const_cast<CModemApiTable&>(Radio()->GetModemApi()); }
  static void Feed(const Rec& rec) { ModemNotifyCallback(rec.Get()); }
  // Feeds a marker record and expects it as the client's next record: what
  // was fed before it produced nothing more.
  // The two records of a changed EV-DO network type: the system type 0, then
  // the current one.
  void ExpectEvdoTypeRecords(DWORD dwCurrentType) {
    for (DWORD dw : {0u, dwCurrentType}) {
      const Record r = Take();
      EXPECT_EQ(r.code, RIL_NOTIFY_SYSTEMCHANGED);
      EXPECT_EQ(r.blob, Words({dw}));
    }
  }
  void ExpectNothingMore() {
    Feed(Rec(kMarkerId).U32(4, 8).U32(8, 0xC0DE));
    const Record marker = Take();
    EXPECT_EQ(marker.code, kMarkerCode);
    EXPECT_EQ(marker.blob, Words({8, 0xC0DE}));
  }

  Client m_client;
};

TEST_F(DispatchTest, RecordsReachClientsAsTheirNotifications) {
  struct Case {
    const char* name;
    Rec rec;
    DWORD code;
    std::vector<BYTE> blob;
  };
  const Rec hdrSector = Rec(1050).U32(4, 28).Pattern(8, 40, 0x10);
  const Rec hdrSession = Rec(1053).U32(4, 48).Pattern(8, 60, 0x20);
  const Rec hdrStats = Rec(1058).U32(4, 20).Pattern(8, 30, 0x30);
  const Rec iota = Rec(1062).U32(4, 12).U16(8, 7).U16(10, 1).U16(12, 2).U16(14, 3);
  const Rec wapPush = Rec(1063).U32(4, 132).Text(8, u"http://ota.example/p").Pattern(60, 70, 0x40);
  const Rec devSpecific = Rec(1021).U32(4, 8).U32(8, 0x1234).U32(12, 0xFFFF);
  std::vector<Case> cases = {
      {"byte counter: received before transmitted", Rec(1006).U32(8, 100).U32(12, 200),
       RIL_NOTIFY_DEVSPC_CALL_BYTE_COUNTER, Words({20, 3, 200, 100, 0})},
      {"device-specific record: 8 bytes from the size word", devSpecific, RIL_NOTIFY_DEVSPC_TECHHDR26,
       devSpecific.Slice(4, 8)},
      {"privacy on", Rec(1029).U32(8, 1), RIL_NOTIFY_PRIVACYCHANGED, Words({2})},
      {"privacy off", Rec(1029).U32(8, 0), RIL_NOTIFY_PRIVACYCHANGED, Words({1})},
      {"emergency mode entered", Rec(1030).U32(8, 1), RIL_NOTIFY_EMERGENCYMODEENTERED, {}},
      {"emergency mode exited", Rec(1030).U32(8, 0), RIL_NOTIFY_EMERGENCYMODEEXITED, {}},
      {"EV-DO protocol revision", Rec(1049).U32(4, 8).U32(8, 5), RIL_NOTIFY_DEVSPC_TECHHDRPREV, Words({8, 5})},
      {"EV-DO sector: 28 bytes", hdrSector, RIL_NOTIFY_DEVSPC_TECHHDRSECTOR, hdrSector.Slice(4, 28)},
      {"EV-DO state", Rec(1051).U32(4, 8).U32(8, 2), RIL_NOTIFY_DEVSPC_TECHHDRSTATE, Words({8, 2})},
      {"EV-DO channel", Rec(1052).U32(4, 8).U32(8, 3), RIL_NOTIFY_DEVSPC_TECHHDRCHANNEL, Words({8, 3})},
      {"EV-DO session: 48 bytes", hdrSession, RIL_NOTIFY_DEVSPC_TECHHDRSESSION, hdrSession.Slice(4, 48)},
      {"EV-DO AN authentication", Rec(1054).U32(4, 8).U32(8, 4), RIL_NOTIFY_DEVSPC_TECHHDRANAUTH, Words({8, 4})},
      {"EV-DO DRC value", Rec(1055).U32(4, 8).U32(8, 5), RIL_NOTIFY_DEVSPC_TECHHDRDRCVAL, Words({8, 5})},
      {"EV-DO DRC cover", Rec(1056).U32(4, 8).U32(8, 6), RIL_NOTIFY_DEVSPC_TECHHDRDRCCOVER, Words({8, 6})},
      {"EV-DO RRI", Rec(1057).U32(4, 8).U32(8, 7), RIL_NOTIFY_DEVSPC_TECHHDRRRI, Words({8, 7})},
      {"EV-DO statistics: 20 bytes", hdrStats, RIL_NOTIFY_DEVSPC_TECHHDRSTATS, hdrStats.Slice(4, 20)},
      {"IOTA status of another event: 12 bytes", iota, RIL_NOTIFY_IOTA_STATUS, iota.Slice(4, 12)},
      {"IOTA WAP push: 132 bytes", wapPush, RIL_NOTIFY_IOTA_WAPPUSH, wapPush.Slice(4, 132)},
      {"no PLMN available", Rec(2017).U8(8, 0), RIL_NOTIFY_DEVSPC_PLMN_SEARCH_DONE, Words({1, (DWORD)E_FAIL})},
      {"SIM not readable", Rec(2013).U8(8, 0), RIL_NOTIFY_SIMSTATUSCHANGED, Words({2})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Feed(c.rec);
    const Record got = Take();
    EXPECT_EQ(got.code, c.code);
    EXPECT_EQ(got.id, 0u);
    EXPECT_EQ(got.blob, c.blob);
  }
  EXPECT_TRUE(Empty(m_client));
}

TEST_F(DispatchTest, EventsThatChangeNothingTheClientsSee) {
  struct Case {
    const char* name;
    Rec rec;
  };
  const std::vector<Case> cases = {
      {"an id not in the table", Rec(2283)},
      {"another id not in the table", Rec(2284)},
      {"an id never used", Rec(77777)},
      {"emergency mode value 2", Rec(1030).U32(8, 2)},
      {"roaming status while the 1x side has no service", Rec(1003).U32(8, 1)},
      {"EV-DO roaming while the EV-DO side has no service", Rec(1041).U16(8, 1)},
      {"call error 0", Rec(1013).U16(12, 0)},
      {"previous-notification trace", Rec(1014).U32(8, 3)},
      {"queued caller id outside the carrier that has it", Rec(1011).Text(8, u"Call Queued")},
      {"device-management state", Rec(2269)},
      {"device-management alert", Rec(2270)},
      {"GPRS attach icon", Rec(2027).U8(20, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Feed(c.rec);
    ExpectNothingMore();
  }
}

TEST_F(DispatchTest, PowerSaveBitsOfBothSidesAccumulate) {
  const struct {
    DWORD id;
    DWORD mode;
  } steps[] = {{1033, 1}, {1046, 3}, {1033, 3}, {1034, 2}, {1047, 0}, {1047, 0}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.id);
    Feed(Rec(step.id));
    const Record got = Take();
    EXPECT_EQ(got.code, RIL_NOTIFY_DEVSPC_POWER_SAVE_MODE);
    EXPECT_EQ(got.blob, Words({step.mode}));
  }
}

TEST_F(DispatchTest, CallErrorAbortsTheFirstParkedDialOnly) {
  const DWORD first = Park(m_client, APIID_DIAL, Words({1, 0}));
  const DWORD second = Park(m_client, APIID_DIAL, Words({1, 0}));
  ASSERT_EQ(ParkedCount(), 2u);
  Feed(Rec(1013).U16(12, 0x21));
  const Record answer = Take();
  EXPECT_EQ(answer.id, first);
  EXPECT_EQ(answer.code, RIL_RESULT_CALLABORTED);
  EXPECT_TRUE(answer.blob.empty());
  ExpectNothingMore();
  EXPECT_EQ(ParkedCount(), 1u);
  Feed(Rec(1013).U16(12, 0x22));
  EXPECT_EQ(Take().id, second);
  EXPECT_EQ(ParkedCount(), 0u);
  // With nothing parked a call error answers nothing.
  Feed(Rec(1013).U16(12, 0x23));
  ExpectNothingMore();
}

TEST_F(DispatchTest, SignalQualityIsReportedWhenItsStrengthChanges) {
  // CDMA, 1x service, no EV-DO service: bars are the lesser of the RSSI and
  // Ec/Io bars. (A signal while neither side has service would refresh the
  // registration first.)
  Radio()->UpdateCombinedServiceStatus(SERVICE_HOME, SERVICE_NONE);
  while (Fetch(m_client.open, 8192).ok) {
  }
  struct Step {
    const char* name;
    Rec rec;
    bool reported;
    int bars;
  };
  const std::vector<Step> steps = {
      {"RSSI 70, Ec/Io 8 (-4 dB): four bars", Rec(1040).U16(8, 70).U16(10, 8).U16(12, 0).U16(14, 0), true, 4},
      {"RSSI 72: still four bars, not reported", Rec(103).U32(8, 72), false, 0},
      {"Ec/Io 24 (-12 dB): two bars", Rec(1004).U32(8, 24), true, 2},
      {"RSSI 100 gives one bar", Rec(1040).U16(8, 100).U16(10, 24).U16(12, 0).U16(14, 0), true, 1},
      {"EV-DO RSSI alone does not count without EV-DO service", Rec(1039).U32(8, 60), false, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    Feed(step.rec);
    if (!step.reported) {
      ExpectNothingMore();
      continue;
    }
    const Record got = Take();
    ASSERT_EQ(got.code, RIL_NOTIFY_SIGNALQUALITY);
    ASSERT_EQ(got.blob.size(), sizeof(RILSIGNALQUALITY));
    RILSIGNALQUALITY signal;
    std::memcpy(&signal, got.blob.data(), sizeof(signal));
    EXPECT_EQ(signal.cbSize, 32u);
    EXPECT_EQ(signal.dwParams, 0x37u);
    EXPECT_EQ(signal.nSignalStrength, step.bars);
    EXPECT_EQ(signal.nMaxSignalStrength, 4);
    EXPECT_EQ(signal.nHighSignalStrength, 4);
  }
  // Signal values of a technology that does not have them are ignored.
  Radio()->SetWirelessTech(2);
  Feed(Rec(1004).U32(8, 2));
  Feed(Rec(1039).U32(8, 2));
  ExpectNothingMore();
}

VEK_RCODE FakeBaseStation(WORD* pwStation, DWORD) {
  *pwStation = 6;
  return VEK_RCODE_OK;
}
DWORD g_servingMask = 0x40;
VEK_RCODE FakeServingNetwork(DWORD* pdwMask) {
  *pdwMask = g_servingMask;
  return VEK_RCODE_OK;
}

TEST_F(DispatchTest, EvdoServiceGivesTheCombinedStateAndSystemType) {
  // The serving network reports an EV-DO interface.
  Api().mpFnVekGetCurrentBaseStation = reinterpret_cast<FARPROC>(&FakeBaseStation);
  Api().mpFnVekGetServingNetworkOrlo = reinterpret_cast<FARPROC>(&FakeServingNetwork);
  // The 1x side reports no service, as the reset already says.
  Feed(Rec(1002).U32(8, 0));
  ExpectNothingMore();
  Feed(Rec(1042).U16(8, 2));
  Record type = Take();
  EXPECT_EQ(type.code, RIL_NOTIFY_SYSTEMCHANGED);
  EXPECT_EQ(type.blob, Words({64}));
  Record reg = Take();
  EXPECT_EQ(reg.code, RIL_NOTIFY_REGSTATUSCHANGED);
  EXPECT_EQ(reg.blob, Words({2}));
  // The EV-DO network type changed from 0 to 2: the type is sent again, 0 first.
  ExpectEvdoTypeRecords(64);
  // EV-DO roaming: the combined state becomes roaming, the type stays.
  Feed(Rec(1041).U16(8, 1));
  reg = Take();
  EXPECT_EQ(reg.code, RIL_NOTIFY_REGSTATUSCHANGED);
  EXPECT_EQ(reg.blob, Words({5}));
  // EV-DO lost: no service on either side.
  Feed(Rec(1042).U16(8, 0));
  type = Take();
  EXPECT_EQ(type.code, RIL_NOTIFY_SYSTEMCHANGED);
  EXPECT_EQ(type.blob, Words({0}));
  reg = Take();
  EXPECT_EQ(reg.blob, Words({1}));
  ExpectEvdoTypeRecords(0);
  // On a GSM module the CDMA service events change nothing.
  Radio()->SetWirelessTech(2);
  Feed(Rec(1042).U16(8, 2));
  ExpectNothingMore();
}

TEST_F(DispatchTest, AnActiveVoiceCallKeepsTheCombinedStateOnOneX) {
  Api().mpFnVekGetCurrentBaseStation = reinterpret_cast<FARPROC>(&FakeBaseStation);
  Api().mpFnVekGetServingNetworkOrlo = reinterpret_cast<FARPROC>(&FakeServingNetwork);
  // The 1x side reports no service, as the reset already says.
  Feed(Rec(1002).U32(8, 0));
  ExpectNothingMore();
  RILCALLINFO call = {};
  call.dwParams = RIL_PARAM_CI_STATUS;
  call.dwStatus = RIL_CALLSTAT_ACTIVE;
  ASSERT_TRUE(Radio()->SetCallInfo(0, &call));
  // EV-DO has service, but the voice call holds the 1x side, which has none:
  // the type is capped at 1x's and the state is the 1x side's.
  Feed(Rec(1042).U16(8, 2));
  Record type = Take();
  EXPECT_EQ(type.code, RIL_NOTIFY_SYSTEMCHANGED);
  EXPECT_EQ(type.blob, Words({4}));
  ExpectEvdoTypeRecords(4);
  ExpectNothingMore();
  EXPECT_EQ(Radio()->GetRegStatus(), 1u);
}

// An emergency-number record with the numbers and, for some, a category.
Rec EmergencyList(const std::vector<std::string>& numbers, const std::vector<BYTE>& categories = {}) {
  Rec rec(2015);
  rec.U32(4, 880).U32(8, (DWORD)numbers.size());
  for (size_t i = 0; i < numbers.size(); ++i) {
    rec.U8(62 + i, (BYTE)numbers[i].size());
    for (size_t c = 0; c < numbers[i].size(); ++c) rec.U8(72 + i * 81 + c, (BYTE)numbers[i][c]);
    if (i < categories.size() && categories[i]) rec.U8(42 + i, 1).U8(52 + i, categories[i]);
  }
  return rec;
}

std::vector<std::u16string> EmergencyNumbers(CRadio* radio) {
  EMERGENCY_NUM_INFO entries[40];
  const DWORD count = radio->GetEmergencyNumbers(entries, 40);
  std::vector<std::u16string> numbers;
  for (DWORD i = 0; i < count; ++i) numbers.push_back(entries[i].wszNumber);
  return numbers;
}

TEST_F(DispatchTest, EmergencyNumbersFromTheModemAreOnlyEverAdded) {
  Feed(EmergencyList({"911", "112"}, {0, 4}));
  Feed(EmergencyList({"112", "999"}));
  ExpectNothingMore();
  EXPECT_EQ(EmergencyNumbers(Radio()), (std::vector<std::u16string>{u"999", u"911", u"112"}));
  EMERGENCY_NUM_INFO entries[3];
  ASSERT_EQ(Radio()->GetEmergencyNumbers(entries, 3), 3u);
  EXPECT_EQ(entries[2].rgbAttributes[0], 1) << "112 came with a category";
  EXPECT_EQ(entries[2].rgbAttributes[4], 4);
  // A count beyond the record's ten slots and a number that is not a
  // dialling number change nothing beyond what fits.
  Rec bad = EmergencyList({"1x3"});
  bad.U32(8, 500);
  Feed(bad);
  ExpectNothingMore();
  EXPECT_EQ(EmergencyNumbers(Radio()), (std::vector<std::u16string>{u"999", u"911", u"112"}));
}

TEST_F(DispatchTest, GsmSystemStatusReportsTheCarrierChangeOnce) {
  Radio()->SetWirelessTech(2);
  VEK_STRUCT_GsmSystemStatus status = {};
  status.dwSize = sizeof(status);
  status.dwServiceStatus = 0;
  status.dwServiceDomain = 2;
  status.dwSystemType = 3;
  status.dwMCC = 310;
  status.dwMNC = 150;
  Rec rec(2032);
  std::memcpy(reinterpret_cast<BYTE*>(const_cast<VekNotifyVariant*>(rec.Get())) + 4, &status, sizeof(status));
  // Not initialised: only the carrier change leaves, with the key of the
  // reset pair (0) and the new one.
  Feed(rec);
  Record carrier = Take();
  EXPECT_EQ(carrier.code, RIL_NOTIFY_DEVSPC_CARRIER_CHANGED);
  EXPECT_EQ(carrier.blob, Words({0, 310150}));
  Feed(rec);
  ExpectNothingMore();
  EXPECT_EQ(Radio()->GetRegStatus(), 2u);
  EXPECT_EQ(Radio()->GetCurrentSystemType(), 256u);
}

TEST_F(DispatchTest, PlmnScanFillsTheOperatorListOfAParkedRequest) {
  Api().mpFnVekGetPLMNSelection = reinterpret_cast<FARPROC>(&FakeGetPlmnSelection);
  g_plmns = {
      Plmn(310, 15, true, 1, 1, u"Orlo"),  // in the table, current, GSM
      Plmn(1, 1, true, 0, 7),              // in the table, UTRAN
      Plmn(505, 99, true),                 // not in the table
      Plmn(310, 150, false),               // three-digit MNC: no lookup
  };
  // A GSM module: the scan starts and the request waits for its result.
  Radio()->SetWirelessTech(2);
  Api().mpFnVekStartPLMNSearch = reinterpret_cast<FARPROC>(&FakeStartPlmnSearch);
  DWORD id = 0;
  CRilInstanceHandle* pInstance = reinterpret_cast<CRilInstanceHandle*>(m_client.open);
  ASSERT_TRUE(QueueCmd(pInstance, CMDOPT_DELAYEDRESPONSE | CMDOPT_ALWAYSALLOWED, APIID_GETOPERATORLIST, NULL, &id, 0));
  DWORD marker = 0;
  ASSERT_TRUE(QueueCmd(pInstance, CMDOPT_ALWAYSALLOWED, APIID_GETDEVCAPS, NULL, &marker, 0));
  ASSERT_EQ(Take().id, marker);

  Feed(Rec(2017).U8(8, 1));
  const Record answer = Take();
  EXPECT_EQ(answer.id, id);
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
  ASSERT_EQ(answer.blob.size(), 4 * sizeof(RILOPERATORINFO));
  RILOPERATORINFO info[4];
  std::memcpy(info, answer.blob.data(), sizeof(info));
  struct Expect {
    DWORD status;
    DWORD mask;
    const char* numeric;
    const char* longName;
    const char* shortName;
    const char* country;
  };
  const Expect expect[4] = {
      {2, 0x4 | 0x1 | 0x8 | 0x2 | 0x10, "31015", "Orlo Net", "Orlo", "US"},
      {1, 0x4 | 0x1 | 0x8 | 0x40, "00101", "Test PLMN 1-1", "", "XX"},
      {1, 0x4, "50599", "UNKNOWN", "", "--"},
      {1, 0x4, "310150", "", "", ""},
  };
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(info[i].cbSize, 96u);
    EXPECT_EQ(info[i].dwParams, 6u);
    EXPECT_EQ(info[i].dwStatus, expect[i].status);
    EXPECT_EQ(info[i].ronNames.cbSize, 80u);
    EXPECT_EQ(info[i].ronNames.dwParams, expect[i].mask);
    EXPECT_STREQ(info[i].ronNames.szNumName, expect[i].numeric);
    EXPECT_STREQ(info[i].ronNames.szLongName, expect[i].longName);
    EXPECT_STREQ(info[i].ronNames.szShortName, expect[i].shortName);
    EXPECT_STREQ(info[i].ronNames.szCountryCode, expect[i].country);
  }
  const Record done = Take();
  EXPECT_EQ(done.code, RIL_NOTIFY_DEVSPC_PLMN_SEARCH_DONE);
  EXPECT_EQ(done.blob, Words({1, 0}));
}

// The scan's report can come while the operator-list command still runs: it
// is read only once the command is parked, and answers it.
TEST_F(DispatchTest, AScanReportThatComesBeforeTheCommandIsParkedAnswersIt) {
  Radio()->SetWirelessTech(2);
  Api().mpFnVekGetPLMNSelection = reinterpret_cast<FARPROC>(&FakeGetPlmnSelectionNoting);
  Api().mpFnVekStartPLMNSearch = reinterpret_cast<FARPROC>(&FakeStartPlmnSearchReportingAtOnce);
  g_plmns = {Plmn(310, 15, false, 1)};
  while (Fetch(m_client.open, 8192).ok) {
  }
  g_hScanRead = CreateEventW(NULL, TRUE, FALSE, NULL);
  ASSERT_NE(g_hScanRead, nullptr);
  g_hScanClientQueue = m_client.queueEvent;
  host::testing::ManualClock clock;
  DWORD id = 0;
  CRilInstanceHandle* pInstance = reinterpret_cast<CRilInstanceHandle*>(m_client.open);
  ASSERT_TRUE(QueueCmd(pInstance, CMDOPT_DELAYEDRESPONSE | CMDOPT_ALWAYSALLOWED, APIID_GETOPERATORLIST, NULL, &id, 0));
  // The report is not read while the command runs: the executor's wait runs out.
  ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(kScanReportWaitMs))
      << "the report was read while the command ran";
  const Record answer = Take();
  EXPECT_EQ(answer.id, id);
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
  ASSERT_EQ(answer.blob.size(), sizeof(RILOPERATORINFO));
  RILOPERATORINFO info;
  std::memcpy(&info, answer.blob.data(), sizeof(info));
  EXPECT_STREQ(info.ronNames.szNumName, "31015");
  const Record done = Take();
  EXPECT_EQ(done.code, RIL_NOTIFY_DEVSPC_PLMN_SEARCH_DONE);
  EXPECT_EQ(done.blob, Words({1, 0}));
  CloseHandle(g_hScanRead);
  g_hScanRead = NULL;
}

TEST_F(DispatchTest, PlmnScanStopsAfterTwentyFiveNetworks) {
  Api().mpFnVekGetPLMNSelection = reinterpret_cast<FARPROC>(&FakeGetPlmnSelection);
  for (DWORD i = 0; i < 30; ++i) g_plmns.push_back(Plmn(310, i, true));
  Feed(Rec(2017).U8(8, 1));
  const Record done = Take();
  EXPECT_EQ(done.code, RIL_NOTIFY_DEVSPC_PLMN_SEARCH_DONE);
  EXPECT_EQ(done.blob, Words({1, 0}));
  EXPECT_EQ(g_plmnRead, 25u);
  RILOPERATORINFO info[30];
  EXPECT_EQ(Radio()->GetPlmnScan(info, 30), 25u);
  EXPECT_STREQ(info[24].ronNames.szNumName, "31024");
}

}  // namespace
}  // namespace rctest
