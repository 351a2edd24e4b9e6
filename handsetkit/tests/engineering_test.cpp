// The engineering collectors over a fake modem library (the program's import
// table pointed at small fakes), and the CDMA and EV-DO pages' display and
// mode tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cdmarows.h"
#include "engineering.h"
#include "handsetkit.h"

namespace {

// What the fake library answers.
struct FakeModem {
  // A non-zero value makes FakeRfInfo return it at once, before it writes the count or the array.
  ULONG rfResult = 0;
  std::vector<OrloRfInfo> rf;
  BYTE rfCountOverride = 0;  // answers this count instead (0: the list's)
  ULONG hrpdResult = 0;
  std::vector<OrloHrpdStat> hrpd;
  BYTE hrpdCountOverride = 0;
  ULONG errResult = 0;
  WORD cdmaRate = 0;
  WORD evdoRate = 0;
  INT8 cdmaRssi = 0;
  ULONG cdmaEcIo = 0;
  INT8 evdoRssi = 0;
  ULONG evdoEcIo = 0;
  ULONG sinr = 0;
  OrloCdmaEngineeringBlock block = {};
  ULONG blockResult = 0;
  OrloRxPower rx1 = {};
  OrloRxPower rx2 = {};
  OrloTxPower tx = {};
  ULONG powerInterface = 0xFF;  // the interface ordinal 324 was asked for
  WORD cdmaPn = 0;
  WORD evdoPn = 0;
};
// The import table holds plain function pointers with no context argument, so the fakes read their
// answers from this one global. SetUp resets it, and a test fills it before it calls a collector.
FakeModem g_fake;

// The count goes both ways: on entry it is the room in the caller's array, in entries, and on
// return the number answered. The override changes only the number reported, never the number
// copied, so a false count cannot make the fake itself write past the array.
ULONG FakeRfInfo(BYTE* count, BYTE* array) {
  if (g_fake.rfResult != 0) return g_fake.rfResult;
  const size_t room = *count;
  const size_t n = std::min(room, g_fake.rf.size());
  // An empty vector may give a null data pointer, which memcpy must not be handed even for zero
  // bytes.
  if (n != 0) std::memcpy(array, g_fake.rf.data(), n * sizeof(OrloRfInfo));
  *count = g_fake.rfCountOverride != 0 ? g_fake.rfCountOverride : static_cast<BYTE>(n);
  return 0;
}
// The DRC value, the cover and the UATI bytes 1 to 16 are fixed here; the HDR collector's test
// expects the 7 and the last byte, 16. The entries follow the same count rule as in FakeRfInfo.
ULONG FakeHrpd(BYTE* drcValue, BYTE* drcCover, BYTE* uati, BYTE* count, OrloHrpdStat* stats) {
  if (g_fake.hrpdResult != 0) return g_fake.hrpdResult;
  *drcValue = 7;
  *drcCover = 3;
  for (int i = 0; i < 16; ++i) uati[i] = static_cast<BYTE>(i + 1);
  // The template argument is needed because std::min would otherwise see a BYTE and a size_t and
  // fail to deduce one type.
  const size_t n = std::min<size_t>(*count, g_fake.hrpd.size());
  if (n != 0) std::memcpy(stats, g_fake.hrpd.data(), n * sizeof(OrloHrpdStat));
  *count = g_fake.hrpdCountOverride != 0 ? g_fake.hrpdCountOverride : static_cast<BYTE>(n);
  return 0;
}
ULONG FakeAuth(ULONG* status) {
  *status = ORLO_ANAAA_AUTHENTICATED;
  return 0;
}
// Each of the first five outputs is written only when its pointer is given, so a caller may ask
// for some and pass null for the others. The unnamed parameters are ignored.
ULONG FakeSignal(INT8* cdmaRssi, ULONG* cdmaEcIo, INT8* evdoRssi, ULONG* evdoEcIo, ULONG* sinr, LONG*, void*, void*,
                 void*, void*, void*, void*, void*) {
  if (cdmaRssi) *cdmaRssi = g_fake.cdmaRssi;
  if (cdmaEcIo) *cdmaEcIo = g_fake.cdmaEcIo;
  if (evdoRssi) *evdoRssi = g_fake.evdoRssi;
  if (evdoEcIo) *evdoEcIo = g_fake.evdoEcIo;
  if (sinr) *sinr = g_fake.sinr;
  return 0;
}
// An error leaves both rates as the caller set them. A rate of 0xFFFF with a result of 0 is the
// other case: the call works, but that radio has no rate.
ULONG FakeErrRate(WORD* cdma, WORD* evdo, void*, void*, void*) {
  if (g_fake.errResult != 0) return g_fake.errResult;
  if (cdma) *cdma = g_fake.cdmaRate;
  if (evdo) *evdo = g_fake.evdoRate;
  return 0;
}
ULONG FakePn(WORD* cdma, WORD* evdo) {
  *cdma = g_fake.cdmaPn;
  *evdo = g_fake.evdoPn;
  return 0;
}
ULONG FakeBlock(OrloCdmaEngineeringBlock* block, void*, void*, void*, void*, void*) {
  if (g_fake.blockResult != 0) return g_fake.blockResult;
  *block = g_fake.block;
  return 0;
}
ULONG FakePower(ULONG radioInterface, OrloRxPower* rx1, OrloRxPower* rx2, OrloTxPower* tx) {
  // Kept so that a test can see which radio the collector chose from the RF answer, a choice that
  // shows nowhere in the power values.
  g_fake.powerInterface = radioInterface;
  *rx1 = g_fake.rx1;
  *rx2 = g_fake.rx2;
  *tx = g_fake.tx;
  return 0;
}

class EngineeringTest : public ::testing::Test {
 protected:
  // Everything the collectors read or write is global, so all of it is reset here. The records
  // must be cleared too, because a collector leaves some fields alone when the modem has no value
  // for them, and an earlier test's value would then show through. The fallback test also calls
  // this between its cases.
  void SetUp() override {
    g_fake = FakeModem{};
    g_orlo = OrloToolImports{};
    g_orlo.GetRFInfo = FakeRfInfo;
    g_orlo.VekGetHrpdStats = FakeHrpd;
    g_orlo.GetANAAAAuthenticationStatus = FakeAuth;
    g_orlo.VekGetSignalStrengthInfo = FakeSignal;
    g_orlo.GetErrRate = FakeErrRate;
    g_orlo.VekGetCdmaDominantPn = FakePn;
    g_orlo.VekGetCdmaEngineeringInfo = FakeBlock;
    g_orlo.VekGetRxTxPower = FakePower;
    g_stHdrInfo = HdrEngineeringRecord{};
    g_stCdmaInfo = CdmaEngineeringRecord{};
  }
  // The record is viewed as raw bytes so that the test pins the offsets themselves: a field that
  // moves fails the test even if its name stays the same.
  static const BYTE* Bytes() { return reinterpret_cast<const BYTE*>(&g_stCdmaInfo); }
  // Puts the low byte first: 4145 is 0x1031, stored as 0x31 then 0x10, and 0x31 | 0x10 << 8 gives
  // it back.
  static DWORD At16(size_t offset) { return Bytes()[offset] | Bytes()[offset + 1] << 8; }
  static DWORD At32(size_t offset) {
    // The top byte is cast before its shift because a BYTE is promoted to a signed int, which a
    // value of 0x80 or more shifted by 24 does not fit. Negative coordinates such as -14644 have
    // 0xFF there.
    return Bytes()[offset] | Bytes()[offset + 1] << 8 | Bytes()[offset + 2] << 16 |
           static_cast<DWORD>(Bytes()[offset + 3]) << 24;
  }
};

TEST_F(EngineeringTest, TheCdmaCollectorOverwritesTheDebugRecordAtItsOffsets) {
  // The EV-DO entry comes first, so the test passes only if the collector finds the CDMA entry by
  // its radio and not by its place in the list.
  g_fake.rf = {{ORLO_RADIO_EVDO, 0, 500}, {ORLO_RADIO_CDMA1X, 81, 283}};
  g_fake.cdmaRssi = -88;
  g_fake.cdmaEcIo = 12;
  g_fake.cdmaRate = 150;
  g_fake.evdoRate = 9;
  g_fake.block.bIdsPresent = 1;
  g_fake.block.wSid = 4145;
  g_fake.block.wNid = 65535;
  g_fake.block.bBasePresent = 1;
  g_fake.block.wBaseId = 1234;
  g_fake.block.lBaseLatitude = -14644;
  g_fake.block.lBaseLongitude = 1000000;
  g_fake.block.bRevisionPresent = 1;
  g_fake.block.wProtocolRevision = 6;
  g_fake.block.bSwitchPresent = 1;
  g_fake.block.bSwitch = ORLO_SWITCH_OFF;
  // Power is in hundredths of a dBm: -7550 is -75.50 dBm, and the 1230 below is 12.30 dBm. Both
  // are negative or positive 16-bit values, hence the SHORT casts in the checks.
  g_fake.rx1 = {1, {}, -7550, {}};
  g_fake.tx = {1, {}, 1230};
  g_fake.cdmaPn = 168;
  g_stCdmaInfo.wDebugValue = 0x5A5A;  // left by the debug record

  EXPECT_TRUE(CollectCdmaEngineeringData());
  EXPECT_EQ(At16(10), 88u);       // |RSSI|
  EXPECT_EQ(At16(12), 12u);       // Ec/Io
  EXPECT_EQ(At16(14), 4145u);     // first identifier
  EXPECT_EQ(At16(16), 65535u);    // second identifier
  EXPECT_EQ(At32(20), 283u);      // CDMA 1x channel
  EXPECT_EQ(At16(24), 2u);        // the fourth group's byte
  EXPECT_EQ(At16(26), 1234u);     // base id
  // The longitude lies before the latitude in the record, the reverse of the order in which the
  // block is filled above.
  EXPECT_EQ(static_cast<LONG>(At32(32)), 1000000);  // longitude
  EXPECT_EQ(static_cast<LONG>(At32(36)), -14644);   // latitude
  EXPECT_EQ(At32(40), 10000u);    // FER scale
  // Both rates are available, 150 and 9, and the CDMA one wins; the next test covers what happens
  // when it is missing.
  EXPECT_EQ(At32(44), 150u);      // FER: the CDMA rate
  EXPECT_EQ(static_cast<SHORT>(At16(48)), 1230);    // transmit power
  EXPECT_EQ(static_cast<SHORT>(At16(50)), -7550);   // receive power
  EXPECT_EQ(At16(56), 6u);        // the third group's value
  EXPECT_EQ(At32(60), 1u);        // band class 81
  EXPECT_EQ(At16(216), 168u);     // dominant PN
  EXPECT_EQ(g_fake.powerInterface, static_cast<ULONG>(ORLO_RADIO_CDMA1X));
}

// 0xFFFF stands for a missing rate and 0 for a missing CDMA RSSI. In the second case both are
// missing, so the error rate is the EV-DO 42 over 10000, and signal and Ec/Io come from EV-DO as
// 95 and 20. With neither rate the scale is 0 as well, which the percentage row has to cope with.
TEST_F(EngineeringTest, TheCdmaCollectorsFallbacks) {
  struct Case {
    const char* name;
    WORD cdmaRate, evdoRate;
    DWORD scale, fer;
    INT8 cdmaRssi, evdoRssi;
    ULONG evdoEcIo;
    DWORD rssi, ecio;
  };
  const Case cases[] = {
      {"both rates missing", 0xFFFF, 0xFFFF, 0, 0, -70, 0, 0, 70, 0},
      {"EV-DO rate only", 0xFFFF, 42, 10000, 42, 0, -95, 20, 95, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Run again by hand, as the framework calls it only once per test; without it the second case
    // would start from the first one's record.
    SetUp();
    g_fake.cdmaRate = c.cdmaRate;
    g_fake.evdoRate = c.evdoRate;
    g_fake.cdmaRssi = c.cdmaRssi;
    g_fake.evdoRssi = c.evdoRssi;
    g_fake.evdoEcIo = c.evdoEcIo;
    g_fake.cdmaPn = 0xFFFF;
    // Set after SetUp, which clears the record, so that the check below can tell a field left
    // alone from one written with 0 or 0xFFFF.
    g_stCdmaInfo.wDominantPn = 77;
    CollectCdmaEngineeringData();
    EXPECT_EQ(g_stCdmaInfo.dwFerScale, c.scale);
    EXPECT_EQ(g_stCdmaInfo.dwFer, c.fer);
    EXPECT_EQ(g_stCdmaInfo.wRssi, c.rssi);
    EXPECT_EQ(g_stCdmaInfo.wEcIo, c.ecio);
    EXPECT_EQ(g_stCdmaInfo.wDominantPn, 77) << "0xFFFF leaves it";
  }
}

TEST_F(EngineeringTest, AnRfAnswerWithoutTheCdmaInstance) {
  // Values the RF answer does not contain, to show that channel and band survive a collection that
  // finds no CDMA entry. The collector still reports success.
  g_stCdmaInfo.dwChannel = 99;
  g_stCdmaInfo.bBandFlag = 1;
  g_fake.rf = {{ORLO_RADIO_EVDO, 0, 500}};
  EXPECT_TRUE(CollectCdmaEngineeringData());
  EXPECT_EQ(g_stCdmaInfo.dwChannel, 99u);
  EXPECT_EQ(g_stCdmaInfo.bBandFlag, 1u);
  EXPECT_EQ(g_fake.powerInterface, static_cast<ULONG>(ORLO_RADIO_EVDO)) << "the last instance's interface";

  g_fake.rfResult = 5;
  // Put back to a value that is no radio, so the check below sees what this second collection
  // asked for.
  g_fake.powerInterface = 0xFF;
  CollectCdmaEngineeringData();
  EXPECT_EQ(g_fake.powerInterface, static_cast<ULONG>(ORLO_RADIO_CDMA1X)) << "a failed answer hands over 1";
}

TEST_F(EngineeringTest, CountsFromTheModemStayWithinTheirArrays) {
  // More instances and entries claimed than the arrays hold: only the arrays are read.
  g_fake.rf = {{ORLO_RADIO_CDMA1X, 1, 384}};
  // One entry is copied but 250 are claimed; a loop that trusted the count would run off the end
  // of the collector's array.
  g_fake.rfCountOverride = 250;
  g_fake.hrpd = {{ORLO_HRPD_STAT_PILOT, 10, 20}};
  g_fake.hrpdCountOverride = 255;
  EXPECT_TRUE(CollectHdrEngineeringData());
  EXPECT_EQ(g_stHdrInfo.dwPilotPn, 10u);
  EXPECT_TRUE(CollectCdmaEngineeringData());
  EXPECT_EQ(g_stCdmaInfo.dwChannel, 384u);
  // The driver's lists: at most six entries.
  g_stCdmaInfo.nPilots = 1000;
  // One above the limit, while the pilots are far above it: the bound has to hold at its edge too.
  g_stCdmaInfo.nFingers = 7;
  CollectCdmaEngineeringData();
  EXPECT_LE(g_stCdmaInfo.nPilots, 6u);
  EXPECT_LE(g_stCdmaInfo.nFingers, 6u);
}

TEST_F(EngineeringTest, TheHdrCollectorKeepsTheLastPilotEntry) {
  g_fake.rf = {{ORLO_RADIO_EVDO, 0, 75}};
  // The strengths are signed 16-bit values held unsigned: 0xFFF6 is -10 and 0xFFEC is -20. The
  // middle entry is of another type and is passed over, and the later pilot replaces the earlier
  // one.
  g_fake.hrpd = {{ORLO_HRPD_STAT_PILOT, 100, 0xFFF6}, {2, 1, 1}, {ORLO_HRPD_STAT_PILOT, 200, 0xFFEC}};
  g_fake.evdoRssi = -77;
  g_fake.evdoEcIo = 9;
  g_fake.sinr = 4;
  g_fake.evdoRate = 12;
  g_fake.evdoPn = 300;
  EXPECT_TRUE(CollectHdrEngineeringData());
  EXPECT_EQ(g_stHdrInfo.dwHdrChannel, 75u);
  EXPECT_EQ(g_stHdrInfo.dwPilotPn, 200u);
  EXPECT_EQ(static_cast<SHORT>(g_stHdrInfo.nPilotStrength), -20);
  EXPECT_EQ(g_stHdrInfo.dwDrcValue, 7u);
  EXPECT_EQ(g_stHdrInfo.abUati[15], 16);
  EXPECT_EQ(g_stHdrInfo.dwAnAaaStatus, static_cast<DWORD>(ORLO_ANAAA_AUTHENTICATED));
  EXPECT_EQ(g_stHdrInfo.dwRssi, 77u);
  EXPECT_EQ(g_stHdrInfo.dwErrorRate, 12u);
  EXPECT_EQ(g_stHdrInfo.dwDominantPn, 300u);

  g_fake.hrpd = {{2, 5, 5}};
  EXPECT_TRUE(CollectHdrEngineeringData());
  EXPECT_EQ(g_stHdrInfo.dwPilotPn, 200u) << "no pilot entry: the last values stay";
}

// Coordinates come in quarter seconds. 14645 / 4 is 3661 seconds, or 1 degree, 1 minute, 1 second,
// with the odd quarter dropped. Only the degrees carry the sign, so for -100, which is 25 seconds,
// they are 0 and the return value alone tells south or west.
TEST(SplitSecondsTest, DegreesMinutesSecondsWithTheSignKept) {
  struct Case {
    LONG quarterSeconds;
    LONG degrees, minutes, seconds;
    BOOL negative;
  };
  const Case cases[] = {
      {14645, 1, 1, 1, FALSE},   {-14645, -1, 1, 1, TRUE}, {-14644, -1, 1, 1, TRUE},
      {-100, 0, 0, 25, TRUE},    {100, 0, 0, 25, FALSE},   {0, 0, 0, 0, FALSE},
      {-1000000, -69, 26, 40, TRUE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quarterSeconds);
    LONG d = -1, m = -1, s = -1;
    EXPECT_EQ(SplitSeconds(c.quarterSeconds, &d, &m, &s), c.negative);
    EXPECT_EQ(d, c.degrees);
    EXPECT_EQ(m, c.minutes);
    EXPECT_EQ(s, c.seconds);
  }
}

class RowsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { g_hResInstance = LoadLibraryW(u"dialogpack.dll"); }
  // Fetches the expected wording from the same string resources the rows use, so the tests check
  // which string is chosen and not how it is worded. The buffer starts zeroed, so an id without a
  // string reads as empty.
  static std::u16string Pack(UINT id) {
    WCHAR text[600] = {};
    LoadStringW(g_hResInstance, id, text, 600);
    return text;
  }
};

TEST_F(RowsTest, EvdoRows) {
  HdrEngineeringRecord info = {};
  info.dwRssi = 77;
  info.dwHdrChannel = 75;
  info.dwPilotPn = 200;
  // Ec/Io is in half decibels without its sign, so 9 is shown as -4.5 dB. The SINR index of 2
  // gives the same text by another way, through a table.
  info.dwEcIo = 9;
  info.dwDrcValue = 7;
  info.dwDrcCover = 3;
  info.dwAnAaaStatus = 2;
  // Gives 0, 16 and so on to 240. One row prints all sixteen bytes in decimal, another only the
  // last three in hex: 208, 224 and 240 are 0xD0, 0xE0 and 0xF0.
  for (int i = 0; i < 16; ++i) info.abUati[i] = static_cast<BYTE>(i * 16);
  info.dwErrorRate = 12;
  info.dwSinrIndex = 2;
  info.nPilotStrength = 0xFFEC;
  info.dwDominantPn = 300;
  struct Case {
    WORD id;
    const char16_t* text;
  };
  const Case cases[] = {
      {1155, u"-77 dBm"},
      {1156, u"75"},
      {1164, u"200"},
      {1165, u"-4.5 dB"},
      {1167, u"0"},
      {1170, u"7"},
      {1171, u"3"},
      {1172, u"NO AUTHENTICATION REQUEST"},
      {1175, u"0,16,32,48,64,80,96,112,128,144,160,176,192,208,224,240"},
      {1176, u"0xD0,0xE0,0xF0"},
      {2039, u"12"},
      {2040, u"-4.5 dB"},
      {2041, u"-20"},
      {2042, u"300"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    WCHAR text[600];
    EXPECT_TRUE(FormatEvdoRow(c.id, info, text, 600));
    EXPECT_EQ(std::u16string(text), c.text);
  }
  const struct {
    DWORD index;
    const char16_t* text;
  } sinr[] = {{0, u"-9.0 dB"}, {4, u"-2.0 dB"}, {5, u"1.0 dB"}, {8, u"9.0 dB"}, {9, u""}, {200, u""}};
  // Index 8 is the last with a text; 9 and a far larger 200 both give an empty row instead of a
  // read past the table.
  for (const auto& s : sinr) {
    SCOPED_TRACE(s.index);
    info.dwSinrIndex = s.index;
    WCHAR text[600];
    FormatEvdoRow(2040, info, text, 600);
    EXPECT_EQ(std::u16string(text), s.text);
  }
  for (DWORD status : {0u, 1u, 3u}) {
    info.dwAnAaaStatus = status;
    WCHAR text[600];
    FormatEvdoRow(1172, info, text, 600);
    EXPECT_EQ(std::u16string(text), status == 0   ? u"AUTHENTICATION_FAILED"
                                    : status == 1 ? u"AUTHENTICATED"
                                                  : u"UNKNOWN");
  }
}

TEST_F(RowsTest, NetworkRows) {
  CdmaEngineeringRecord info = {};
  info.dwChannel = 283;
  info.wId1 = 4145;
  info.wId2 = 65535;
  info.wRssi = 88;
  info.wEcIo = 12;
  info.nRxPower = -7550;
  info.nTxPower = 1230;
  info.wDebugValue = 5;
  // With the scale of 10000 below, 150 is shown as 1.50%.
  info.dwFer = 150;
  info.dwFerScale = 10000;
  info.bBandFlag = 1;
  info.wStatusByte = 2;
  info.wBaseId = 1234;
  info.lBaseLatitude = -14644;
  info.lBaseLongitude = 14645;
  info.wDominantPn = 168;
  info.wReportedValue = 6;
  // A code is shown in hex, followed by the string whose id is the code itself: 1149 is 0x47d.
  // 0xBEEF has no string, so its row ends after the number.
  info.wCodeA = 1149;
  info.wCodeB = 0xBEEF;
  struct Case {
    WORD id;
    std::u16string text;
  };
  const Case cases[] = {
      {1312, u"283"},        {1313, u"4145"},        {1314, u"65535"},     {1315, u"-88 dBm"},
      {1316, u"-12"},        {1317, u"-75.50 dBm"},  {1318, u"12.30 dBm"}, {1320, u"5"},
      {1322, u"150"},        {1323, u"10000"},       {1324, u"1.50%"},     {1329, Pack(1193)},
      {1330, u"2"},          {1332, u"1234"},        {1333, u"-1:1:1"},    {1334, u"1:1:1"},
      {1470, u"168"},        {1336, u"6"},           {1339, u"0x47d:" + Pack(1149)},
      {1341, u"0xbeef"},     {1471, u"Provisioned"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    WCHAR text[600];
    EXPECT_TRUE(FormatNetworkRow(c.id, info, 0, text, 600));
    EXPECT_EQ(std::u16string(text), c.text);
  }
  WCHAR text[600];
  EXPECT_FALSE(FormatNetworkRow(1337, info, 0, text, 600)) << "the call rows are filled apart";
  FormatNetworkRow(1471, info, 1, text, 600);
  EXPECT_EQ(std::u16string(text), u"Not Provisioned");
  // A scale of 0 is what the collector leaves when both rates are missing; the row must show 0.00%
  // and not divide by it.
  info.dwFerScale = 0;
  FormatNetworkRow(1324, info, 0, text, 600);
  EXPECT_EQ(std::u16string(text), u"0.00%");
  info.bBandFlag = 0;
  FormatNetworkRow(1329, info, 0, text, 600);
  EXPECT_EQ(std::u16string(text), Pack(1194));
  // Only 0 and 1 have a band name; another value leaves the row empty.
  info.bBandFlag = 2;
  FormatNetworkRow(1329, info, 0, text, 600);
  EXPECT_EQ(std::u16string(text), u"");
  info.lBaseLatitude = -100;  // under one degree, south
  FormatNetworkRow(1333, info, 0, text, 600);
  EXPECT_EQ(std::u16string(text), u"-0:0:25");
}

// Call type 2 takes its state from the data call field, the other types here from the voice field.
// The raw state follows in hex, padded with spaces to four places, so 0x12 reads "0x  12". An
// unlisted voice state, 9, falls back to string 1182.
TEST_F(RowsTest, CallRows) {
  struct Case {
    DWORD type, dataState, voiceState, raw;
    std::u16string state;
    std::u16string typeText;
  };
  const Case cases[] = {
      {0, 0, 0, 0, u"Idle (0x   0)", Pack(1182)},
      {1, 0, 1, 0x12, Pack(1142) + u" (0x  12)", Pack(1152)},
      {2, 3, 0, 3, Pack(1141) + u" (0x   3)", Pack(1151)},
      {5, 0, 6, 6, Pack(1149) + u" (0x   6)", Pack(1153)},
      {0x200, 0, 9, 9, Pack(1182) + u" (0x   9)", Pack(1191)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    RilStatus status = {};
    status.m_dwCallType = c.type;
    status.m_dwDataCallStatus = c.dataState;
    status.m_dwNonDataCallStatus = c.voiceState;
    WCHAR text[600];
    FormatCallStateRow(status, c.raw, text, 600);
    EXPECT_EQ(std::u16string(text), c.state);
    FormatCallTypeRow(status, text, 600);
    EXPECT_EQ(std::u16string(text), c.typeText);
  }
}

// Each carrier has its own list. Reading a mode that is not in it gives entry -1, so 17 is found
// for carrier 1 alone. Saving an entry outside the list, such as -1 or one past the end, gives
// mode 1.
TEST(ModeTablesTest, RoamingModesReadAndSavedPerCarrier) {
  struct Case {
    LONG carrier;
    std::vector<std::pair<DWORD, int>> read;   // mode -> entry
    std::vector<std::pair<int, DWORD>> saved;  // entry -> mode
    size_t strings;
  };
  const Case cases[] = {
      {0, {{1, 0}, {16, 1}, {17, -1}, {2, -1}, {0, -1}}, {{0, 1}, {1, 16}, {2, 1}, {-1, 1}}, 2},
      {1, {{1, 0}, {16, 1}, {17, 2}, {2, -1}}, {{0, 1}, {1, 16}, {2, 17}, {3, 1}}, 3},
      {2, {{1, 0}, {16, 1}, {2, 2}, {3, 3}, {17, -1}}, {{0, 1}, {1, 16}, {2, 2}, {3, 3}, {4, 1}}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.carrier);
    size_t strings = 0;
    EXPECT_NE(RoamingStrings(c.carrier, &strings), nullptr);
    EXPECT_EQ(strings, c.strings);
    for (auto [mode, entry] : c.read) EXPECT_EQ(RoamingEntryOf(c.carrier, mode), entry) << "mode " << mode;
    for (auto [entry, mode] : c.saved) {
      DWORD saved = 0;
      EXPECT_TRUE(RoamingModeOf(c.carrier, entry, &saved));
      EXPECT_EQ(saved, mode) << "entry " << entry;
    }
  }
  for (LONG carrier : {3L, -1L, -2L}) {
    // Starts at 9 to show that an unknown carrier sets the count to 0, whereas the saved mode
    // below must keep its 77.
    size_t strings = 9;
    EXPECT_EQ(RoamingStrings(carrier, &strings), nullptr);
    EXPECT_EQ(strings, 0u);
    EXPECT_EQ(RoamingEntryOf(carrier, 1), -1);
    DWORD saved = 77;
    EXPECT_FALSE(RoamingModeOf(carrier, 0, &saved)) << "no list: no mode is computed";
    EXPECT_EQ(saved, 77u);
  }
}

TEST(ModeTablesTest, VocoderServiceOptions) {
  const WORD options[] = {0x0000, 0x0001, 0x0003, 0x0011, 0x0038, 0x0044, 0x0046, 0x8000, 0x8001, 0x8023};
  const WORD strings[] = {2031, 2032, 1100, 2033, 2034, 2035, 2036, 1135, 2037, 2038};
  // Asserted before the loop, which indexes the table up to entry 9: a shorter table ends the test
  // here.
  ASSERT_EQ(std::size(g_aServiceOptions), 10u);
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ServiceOptionEntry(options[i]), i);
    EXPECT_EQ(g_aServiceOptions[i].wString, strings[i]);
  }
  // 0x0002 lies between two listed options, so the lookup has to match exactly and not take the
  // nearest.
  EXPECT_EQ(ServiceOptionEntry(0x0002), -1);
  EXPECT_EQ(ServiceOptionEntry(0xFFFF), -1);
}

}  // namespace
