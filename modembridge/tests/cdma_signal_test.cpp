// Signal, RF, serving system, home SID/NID and network time of a CDMA module,
// over the simulated module's values.
#include "bridge_test_support.h"
#include "cdmastate.h"
#include "host/clock.h"

using namespace bridgetest;

namespace {

using orlo::Out;

// Adds nothing to BridgeTest but the suite's name. Tests that never call Start themselves rely on
// the CDMA module the fixture has already brought up.
class CdmaSignal : public BridgeTest {};

// VekGetRssi reports the first entry measured on an interface of the module's technology, with the
// sign dropped; 250 stands for no measurement. Going by the case names, interface 1 is 1x, 2 is
// EV-DO, 4 is GSM and 5 is UMTS.
TEST_F(CdmaSignal, RssiTakesTheFirstEntryOfTheTechnologysInterface) {
  struct Case {
    const char* name;
    orlo::Technology technology;
    std::vector<orlo::SignalEntry> entries;
    DWORD rssi;
  };
  // In the second row {-90, 2} is passed over as EV-DO, {-81, 1} matches and gives 81, and {-70,
  // 1} does not count although it is stronger. -128 has to come out as 128, which a signed byte
  // cannot hold.
  const Case cases[] = {
      {"1x first", orlo::Technology::Cdma, {{-80, 1}, {-90, 2}}, 80},
      {"first 1x of two", orlo::Technology::Cdma, {{-90, 2}, {-81, 1}, {-70, 1}}, 81},
      {"EV-DO only", orlo::Technology::Cdma, {{-90, 2}}, 250},
      {"no measurement", orlo::Technology::Cdma, {}, 250},
      {"GSM interface on CDMA", orlo::Technology::Cdma, {{-60, 4}, {-61, 5}}, 250},
      {"weakest", orlo::Technology::Cdma, {{-128, 1}}, 128},
      {"UMTS", orlo::Technology::Gsm, {{-70, 5}}, 70},
      {"GSM before UMTS", orlo::Technology::Gsm, {{-77, 4}, {-60, 5}}, 77},
      {"CDMA interface on GSM", orlo::Technology::Gsm, {{-80, 1}, {-85, 2}}, 250},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.technology);
    orlo::SetSignalStrengths(c.entries);
    DWORD rssi = 0;
    EXPECT_EQ(VekGetRssi(&rssi, 8000), VEK_RCODE_OK);
    EXPECT_EQ(rssi, c.rssi);
  }
  // A failed read still leaves "no measurement" in the output.
  ASSERT_TRUE(orlo::ForceNext("GetSignalStrengths", 1));
  DWORD rssi = 7;
  EXPECT_EQ(VekGetRssi(&rssi, 8000), VEK_RCODE_FAILED);
  EXPECT_EQ(rssi, 250u);
}

// Unlike VekGetRssi, this call lets a later entry replace an earlier one, separately for 1x and
// EV-DO: -80 then -85 on interface 1 ends as 85, while -90 then -95 on interface 2 ends as 95.
TEST_F(CdmaSignal, RssiAndEcioKeepTheLastMatchOfEachInterface) {
  struct Case {
    const char* name;
    std::vector<orlo::SignalEntry> entries;
    WORD rssi1x, rssiHdr;
  };
  const Case cases[] = {
      {"both", {{-80, 1}, {-90, 2}}, 80, 90},
      {"last wins", {{-80, 1}, {-85, 1}, {-90, 2}, {-95, 2}}, 85, 95},
      {"EV-DO only", {{-99, 2}}, 250, 99},
      {"none", {}, 250, 250},
      {"GSM only", {{-60, 4}, {-61, 5}}, 250, 250},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orlo::SetSignalStrengths(c.entries);
    VEK_STRUCT_RssiEcio record;
    // The 0xEE fill shows which fields the call writes: the size and the two readings change, the
    // reserved words keep the caller's bytes. The size of 12 is one DWORD plus four WORDs.
    std::memset(&record, 0xEE, sizeof(record));
    EXPECT_EQ(VekGetRssiEcio(&record, 8000), VEK_RCODE_OK);
    EXPECT_EQ(record.dwSize, 12u);
    EXPECT_EQ(record.w1xRssi, c.rssi1x);
    EXPECT_EQ(record.wHdrRssi, c.rssiHdr);
    EXPECT_EQ(record.wReserved1, 0xEEEE);
    EXPECT_EQ(record.wReserved2, 0xEEEE);
  }
  // The module asked for ten, answering more: no more than ten are read.
  ASSERT_TRUE(orlo::ForceNext("GetSignalStrengths", 0, {Out(0, ULONG{200})}));
  VEK_STRUCT_RssiEcio record = {};
  EXPECT_EQ(VekGetRssiEcio(&record, 8000), VEK_RCODE_OK);
  // The first argument carries the count both ways: ten goes in as the number asked for, and the
  // forced 200 comes back through it.
  EXPECT_EQ(orlo::CallsTo("GetSignalStrengths").back().Input<ULONG>(0), ULONG{10});

  WORD ecio = 0xEEEE;
  EXPECT_EQ(VekGetECIO(&ecio, 8000), VEK_RCODE_OK);
  EXPECT_EQ(ecio, 0);
}

TEST_F(CdmaSignal, ChannelAndBandClassComeFromTheFirst1xRecord) {
  // Each record is interface, band class and channel. The EV-DO record is skipped, so {1, 3, 777}
  // supplies both answers and {1, 4, 888} is ignored.
  orlo::SetRFInfo({{2, 5, 500}, {1, 3, 777}, {1, 4, 888}});
  DWORD channel = 0, band = 0;
  EXPECT_EQ(VekGetChannelNumber(&channel, 8000), VEK_RCODE_OK);
  EXPECT_EQ(VekGetTechBandClass(&band, 8000), VEK_RCODE_OK);
  EXPECT_EQ(channel, 777u);
  EXPECT_EQ(band, 3u);

  // Without a 1x record neither is known.
  for (const std::vector<rfInfoElement>& records : {std::vector<rfInfoElement>{{2, 5, 500}},
                                                    std::vector<rfInfoElement>{}}) {
    SCOPED_TRACE(records.size());
    orlo::SetRFInfo(records);
    // Both start at 9 because the two calls differ when there is no 1x record: the channel is
    // cleared to 0, the band class is left as the caller had it.
    channel = 9;
    band = 9;
    EXPECT_EQ(VekGetChannelNumber(&channel, 8000), VEK_RCODE_UNKNOWN_VALUE);
    EXPECT_EQ(channel, 0u);
    EXPECT_EQ(VekGetTechBandClass(&band, 8000), VEK_RCODE_UNKNOWN_VALUE);
    EXPECT_EQ(band, 9u);
  }
  EXPECT_TRUE(LogHas(u"VekGetTechBandClass failed, FindRFInfoIndex couldn't find any 1X interface, rfInfoSize = 0"));

  ASSERT_TRUE(orlo::ForceNext("GetRFInfo", 5));
  EXPECT_EQ(VekGetChannelNumber(&channel, 8000), VEK_RCODE_BUFFER_TOO_SMALL);
  // The channel starts at 0 even when the bridge is asked on the wrong module.
  Start(orlo::Technology::Gsm);
  channel = 9;
  EXPECT_EQ(VekGetChannelNumber(&channel, 8000), VEK_RCODE_NOT_APPLICABLE);
  EXPECT_EQ(channel, 0u);
}

// The two service calls accept network 1 when the list holds their interface, and network 0
// whatever the list holds. The two roaming calls accept only network 1 with their interface. A
// registered module reads as 2 for 1x and 4 for EV-DO, an unregistered one as 0.
TEST_F(CdmaSignal, ServiceAndRoamingDependOnTheRadioAccessNetwork) {
  // Doubles as a marker in the value columns, which works because no row expects 18 as a real
  // value.
  constexpr DWORD kNo = 18;  // VEK_RCODE_NOT_SUPPORTED, no output
  struct Case {
    const char* name;
    ULONG radioAccess;
    std::vector<BYTE> interfaces;
    ULONG registration;
    ULONG roaming;
    DWORD service;     // VekGetServiceIndication, or kNo
    DWORD roaming1x;   // VekGetRoamingStatus
    DWORD hdrService;  // VekGetHdrSrvState
    DWORD hdrRoaming;  // VekGetHdrRoamStatus
  };
  const Case cases[] = {
      {"CDMA, both, registered", 1, {1, 2}, 1, 0, 2, 1, 4, 1},
      {"CDMA, both, not registered", 1, {2, 1}, 0, 1, 0, 0, 0, 0},
      {"CDMA, 1x only", 1, {1}, 1, 2, 2, 2, kNo, kNo},
      {"CDMA, EV-DO only", 1, {2}, 1, 5, kNo, kNo, 4, 5},
      {"no network", 0, {5}, 1, 1, 2, kNo, 4, kNo},
      {"no network, not registered", 0, {1, 2}, 0, 1, 0, kNo, 0, kNo},
      {"GSM family", 2, {1, 2}, 1, 1, kNo, kNo, kNo, kNo},
      {"another network", 7, {1, 2}, 1, 1, kNo, kNo, kNo, kNo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orlo::ServingNetwork serving;
    serving.radioAccess = c.radioAccess;
    serving.radioInterfaces = c.interfaces;
    serving.registration = c.registration;
    serving.roaming = c.roaming;
    orlo::SetServing(serving);
    // A refusal must also leave the output alone. 0xEEEE fits the DWORD and the WORD outputs
    // alike, and the WORDs widen on the way in, so one check serves all four calls.
    const auto expect = [](VEK_RCODE rc, DWORD value, DWORD expected) {
      if (expected == kNo) {
        EXPECT_EQ(rc, VEK_RCODE_NOT_SUPPORTED);
        EXPECT_EQ(value, 0xEEEEu);
      } else {
        EXPECT_EQ(rc, VEK_RCODE_OK);
        EXPECT_EQ(value, expected);
      }
    };
    DWORD service = 0xEEEE, roaming = 0xEEEE;
    WORD hdrService = 0xEEEE, hdrRoaming = 0xEEEE;
    const VEK_RCODE rcService = VekGetServiceIndication(&service, 8000);
    const VEK_RCODE rcRoaming = VekGetRoamingStatus(&roaming, 8000);
    const VEK_RCODE rcHdrService = VekGetHdrSrvState(&hdrService, 8000);
    const VEK_RCODE rcHdrRoaming = VekGetHdrRoamStatus(&hdrRoaming, 8000);
    expect(rcService, service, c.service);
    expect(rcRoaming, roaming, c.roaming1x);
    expect(rcHdrService, hdrService, c.hdrService);
    expect(rcHdrRoaming, hdrRoaming, c.hdrRoaming);
  }
  // ifIndex is the position of the wanted interface, or 255 when it is not in the list. The
  // 1x-only row gives the first line and {5} on network 0 the second. In the third, from the GSM
  // family row, 1x is found at position 0 but the network is wrong.
  EXPECT_TRUE(LogHas(u"VekGetHdrSrvState detects incompatible RAN = 1, ifIndex = 255"));
  EXPECT_TRUE(LogHas(u"VekGetRoamingStatus detects incompatible RAN = 0, ifIndex = 255"));
  EXPECT_TRUE(LogHas(u"VekGetServiceIndication detects incompatible RAN = 2, ifIndex = 0"));
}

TEST_F(CdmaSignal, RoamingIndicatorsMapZeroAndOneAndPassTheRest) {
  // 0 and 1 trade places, so the module's 0 is reported as 1 and its 1 as 0, while 64 or 255 come
  // through unchanged.
  const std::pair<ULONG, DWORD> cases[] = {{0, 1}, {1, 0}, {2, 2}, {3, 3}, {5, 5}, {64, 64}, {255, 255}};
  for (const auto& [indicator, reported] : cases) {
    SCOPED_TRACE(indicator);
    orlo::ServingNetwork serving;
    serving.roaming = indicator;
    orlo::SetServing(serving);
    DWORD roaming = 0;
    WORD hdrRoaming = 0;
    EXPECT_EQ(VekGetRoamingStatus(&roaming, 8000), VEK_RCODE_OK);
    EXPECT_EQ(VekGetHdrRoamStatus(&hdrRoaming, 8000), VEK_RCODE_OK);
    EXPECT_EQ(roaming, reported);
    EXPECT_EQ(hdrRoaming, reported);
  }
  ASSERT_TRUE(orlo::ForceNext("GetServingNetwork", 1025));
  DWORD roaming = 7;
  EXPECT_EQ(VekGetRoamingStatus(&roaming, 8000), VEK_RCODE_NOT_APPLICABLE);
  EXPECT_EQ(roaming, 7u);
}

// Being off the CDMA network is no error here: the call still succeeds and reports 0. A failed
// read, by contrast, leaves the output alone.
TEST_F(CdmaSignal, BaseStationIsSixOnTheCdmaNetwork) {
  for (const auto& [radioAccess, station] : {std::pair<ULONG, WORD>{1, 6}, {0, 0}, {2, 0}}) {
    SCOPED_TRACE(radioAccess);
    orlo::ServingNetwork serving;
    serving.radioAccess = radioAccess;
    orlo::SetServing(serving);
    WORD value = 0xEEEE;
    EXPECT_EQ(VekGetCurrentBaseStation(&value, 1000), VEK_RCODE_OK);
    EXPECT_EQ(value, station);
  }
  ASSERT_TRUE(orlo::ForceNext("GetServingNetwork", 1));
  WORD value = 0xEEEE;
  EXPECT_EQ(VekGetCurrentBaseStation(&value, 1000), VEK_RCODE_FAILED);
  EXPECT_EQ(value, 0xEEEE);
}

TEST_F(CdmaSignal, HomeSidAndNid) {
  WORD sid = 0, nid = 0;
  EXPECT_EQ(VekGetTechSID(&sid, 8000), VEK_RCODE_OK);
  EXPECT_EQ(VekGetTechNID(&nid, 8000), VEK_RCODE_OK);
  EXPECT_EQ(sid, 4120);
  EXPECT_EQ(nid, 65535);
  // Forced for two calls, because VekGetTechSID and VekGetTechNID each read the home network anew.
  // Output 4 is the SID and output 5 the NID.
  ASSERT_TRUE(orlo::ForceNext("GetHomeNetwork", 0, {Out(4, WORD{1}), Out(5, WORD{2})}, 2));
  EXPECT_EQ(VekGetTechSID(&sid, 8000), VEK_RCODE_OK);
  EXPECT_EQ(VekGetTechNID(&nid, 8000), VEK_RCODE_OK);
  EXPECT_EQ(sid, 1);
  EXPECT_EQ(nid, 2);
  // This failure also fills output 4, so sid staying at 1 shows that a value from a failed read is
  // not passed on.
  ASSERT_TRUE(orlo::ForceNext("GetHomeNetwork", 1, {Out(4, WORD{3})}));
  EXPECT_EQ(VekGetTechSID(&sid, 8000), VEK_RCODE_FAILED);
  EXPECT_EQ(sid, 1);
}

TEST_F(CdmaSignal, SystemTimeHandsBackTheNetworkTimeAsLocalTime) {
  struct Case {
    const char* name;
    // 800 units make a second. 740927064000 / 800 = 926158830 s, which is 10719 days and 37230 s,
    // or 2009-05-12 10:20:30. The 600 extra units of the second row are 0.75 s and are cut off. No
    // leap seconds enter into it.
    ULONGLONG networkTime;  // 1.25 ms units since 1980-01-06 00:00:00 UTC
    int32_t biasMinutes;    // local = UTC - bias
    SYSTEMTIME expected;    // year, month, day of week, day, hour, minute, second
  };
  const Case cases[] = {
      // 2009-05-12 10:20:30 UTC, a Tuesday.
      {"UTC", 740927064000, 0, {2009, 5, 2, 12, 10, 20, 30, 0}},
      {"three quarters of a second on", 740927064600, 0, {2009, 5, 2, 12, 10, 20, 30, 0}},
      {"two hours east", 740927064000, -120, {2009, 5, 2, 12, 12, 20, 30, 0}},
      // 2009-12-31 23:59:59 UTC is 2010-01-01 01:59:59, a Friday, two hours east.
      {"into the new year", 757071359200, -120, {2010, 1, 5, 1, 1, 59, 59, 0}},
      {"the epoch", 0, 0, {1980, 1, 0, 6, 0, 0, 0, 0}},
  };
  // The bias belongs to the host clock and not to this test, so it is put back after the loop. The
  // loop uses EXPECT rather than ASSERT, so a failing case cannot skip that.
  const int32_t bias = host::clock::GetTimeZoneBias();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::clock::SetTimeZoneBias(c.biasMinutes);
    orlo::CdmaSubscription cdma = orlo::Cdma();
    cdma.networkTime = c.networkTime;
    orlo::SetCdma(cdma);
    SYSTEMTIME t = {};
    EXPECT_EQ(VekGetSystemTime(&t.wYear, &t.wMonth, &t.wDay, &t.wDayOfWeek, &t.wHour, &t.wMinute, &t.wSecond, 8000),
              VEK_RCODE_OK);
    EXPECT_EQ(t.wYear, c.expected.wYear);
    EXPECT_EQ(t.wMonth, c.expected.wMonth);
    EXPECT_EQ(t.wDay, c.expected.wDay);
    EXPECT_EQ(t.wDayOfWeek, c.expected.wDayOfWeek);
    EXPECT_EQ(t.wHour, c.expected.wHour);
    EXPECT_EQ(t.wMinute, c.expected.wMinute);
    EXPECT_EQ(t.wSecond, c.expected.wSecond);
  }
  host::clock::SetTimeZoneBias(bias);

  // A time no calendar holds, and the module's failure, write nothing.
  WORD f[7] = {1, 1, 1, 1, 1, 1, 1};
  // All 64 bits set is some 730 million years in these units, far beyond what SYSTEMTIME can
  // express.
  ASSERT_TRUE(orlo::ForceNext("GetNetworkTime", 0, {Out(0, ULONGLONG{~0ull})}));
  EXPECT_EQ(VekGetSystemTime(&f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], 8000), VEK_RCODE_FAILED);
  ASSERT_TRUE(orlo::ForceNext("GetNetworkTime", 1025));
  EXPECT_EQ(VekGetSystemTime(&f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], 8000), VEK_RCODE_NOT_APPLICABLE);
  EXPECT_EQ(std::vector<WORD>(f, f + 7), std::vector<WORD>(7, 1));
  EXPECT_EQ(VekGetSystemTime(&f[0], &f[1], &f[2], nullptr, &f[4], &f[5], &f[6], 8000), VEK_RCODE_BAD_ARGUMENT);
}

}  // namespace
