// The 144-byte GSM/UMTS system status record, byte for byte, from the
// module's power mode, RF information, serving network and data bearer.
#include <optional>

#include "gsm_test_support.h"

using namespace bridgetest;

namespace {

using orlo::Out;

// Both the real record and the expected one start out filled with this byte. A byte the code under
// test leaves alone still matches, and a stray write, even of zero, shows up as a difference.
constexpr uint8_t kMarker = 0xAB;

// What the module reports and what the record must then hold.
struct StatusCase {
  const char* name;
  // The module
  ULONG power = 0;  // online
  ULONG registration = 1;
  ULONG csDomain = 1;
  ULONG psDomain = 1;
  // With both 4 and 5 listed the expected system type is 6, so 5 outranks 4. 4 alone gives 2, 8
  // alone gives 6, and a list holding just 1 gives 0.
  std::vector<BYTE> interfaces = {4, 5};
  // Each element is interface, band, channel. The default lists interface 4 first, yet the record
  // must hold band 9 and channel 10700 from interface 5, so the choice goes by interface and not
  // by position.
  std::vector<rfInfoElement> rf = {{4, 3, 62}, {5, 9, 10700}};
  bool rfReadFails = false;
  // A bearer that can be read overrides the interface list. With the default {4, 5}, bearer 5
  // gives system type 0 instead of 6.
  std::optional<ULONG> bearer;  // unset: the bearer read fails
  // While registered, 1 leaves the record's flag at 0 and the values 0, 2 and 3 set it. When
  // searching, an indicator of 0 does not set it.
  ULONG roaming = 1;            // home
  WORD mcc = 310;
  WORD mnc = 150;
  std::string networkName = "Orlo Net";
  DWORD plmnMode = 0;
  // The record
  DWORD operatingState = 1;
  DWORD serviceStatus = 0;
  DWORD serviceDomain = 2;
  DWORD systemType = 6;
  DWORD band = 9;
  BYTE roamingFlag = 0;
  DWORD plmnModeReported = 0;
  std::u16string recordName = u"Orlo Net";
  DWORD channel = 10700;
  // Depends on the country as well as the value: 310/4 gives 1, 234/5 gives 0, and 234/150 gives 1
  // because 150 needs three digits anyway.
  DWORD threeDigitMnc = 1;
  // Not part of the record but the second output of FillGsmSystemStatus. It follows the packet
  // domain alone, so circuit-only service expects 0.
  DWORD attached = 1;
};

// The record as its layout places each field (offsets written out).
std::vector<uint8_t> GoldenStatus(const StatusCase& c) {
  std::vector<uint8_t> bytes(144, kMarker);
  auto u32 = [&](size_t offset, uint32_t value) { std::memcpy(&bytes[offset], &value, 4); };
  auto wide = [&](size_t offset, const std::u16string& text) {
    // The extra character is the terminator, so "UKN" fills bytes 36 to 43, right up to the name
    // at 44. Bytes behind a terminator stay at the marker, which means the record's text fields
    // must not be padded or cleared. The longest name, 31 characters, takes 64 bytes and ends
    // where the MCC starts at 108.
    std::memcpy(&bytes[offset], text.c_str(), (text.size() + 1) * 2);
  };
  u32(0, 144);
  u32(4, c.operatingState);
  u32(8, c.serviceStatus);
  u32(12, 0);
  u32(16, c.serviceDomain);
  u32(20, c.systemType);
  u32(24, c.band);
  bytes[28] = c.roamingFlag;  // bytes 29 to 31 are not written
  u32(32, c.plmnModeReported);
  wide(36, u"UKN");
  wide(44, c.recordName);
  u32(108, c.mcc);
  u32(112, c.mnc);
  u32(116, 0);
  u32(120, 0);
  u32(124, 0);
  u32(128, c.channel);
  u32(132, 0);
  u32(136, c.threeDigitMnc);
  u32(140, 0);
  return bytes;
}

::testing::AssertionResult SameBytes(const void* record, const std::vector<uint8_t>& expected) {
  const uint8_t* actual = static_cast<const uint8_t*>(record);
  // The length comes from the expected bytes, so the record must be at least that long. Stopping
  // at the first difference gives an offset that can be looked up in GoldenStatus.
  for (size_t i = 0; i < expected.size(); ++i) {
    if (actual[i] != expected[i]) {
      return ::testing::AssertionFailure()
             << "offset " << i << ": got " << int(actual[i]) << ", expected " << int(expected[i]);
    }
  }
  return ::testing::AssertionSuccess();
}

class GsmStatus : public GsmBridgeTest {
 protected:
  // Sets up everything one fill reads, so it has to run before each call under test. It returns
  // void because gtest's ASSERT macros need that.
  void Report(const StatusCase& c) {
    // Fields not assigned below keep the values that Serving() returns.
    orlo::ServingNetwork serving = orlo::Serving();
    serving.registration = c.registration;
    serving.csDomain = c.csDomain;
    serving.psDomain = c.psDomain;
    serving.radioAccess = 2;
    serving.radioInterfaces = c.interfaces;
    serving.roaming = c.roaming;
    serving.mcc = c.mcc;
    serving.mnc = c.mnc;
    serving.name = c.networkName;
    orlo::SetServing(serving);
    orlo::SetRFInfo(c.rf);
    ASSERT_TRUE(orlo::ForceNext("GetPower", 0, {Out(0, c.power)}));
    if (c.rfReadFails) {
      ASSERT_TRUE(orlo::ForceNext("GetRFInfo", 1));
    }
    if (c.bearer) {
      ASSERT_TRUE(orlo::ForceNext("GetDataBearerTechnology", 0, {Out(0, *c.bearer)}));
    } else {
      // The nonzero code makes the read fail, so the system type has to come from the radio
      // interfaces.
      ASSERT_TRUE(orlo::ForceNext("GetDataBearerTechnology", 1082));
    }
    // The PLMN mode is read from this global of the bridge, not from the module, so it is stored
    // directly.
    g_dwPlmnMode.store(c.plmnMode);
  }
};

TEST_F(GsmStatus, RecordGoldenBytes) {
  // Each case names just the fields that differ from the defaults in StatusCase, inputs and
  // expected results alike. Designated initializers must follow the order in which the struct
  // declares its fields.
  const StatusCase cases[] = {
      {.name = "UMTS and GSM RF records: the UMTS one"},
      {.name = "GSM RF record only", .interfaces = {4}, .rf = {{4, 3, 62}}, .systemType = 2, .band = 3,
       .channel = 62},
      {.name = "no RF record of either interface", .rf = {{1, 1, 283}}, .band = 255, .channel = 0},
      {.name = "RF read fails", .rfReadFails = true, .band = 255, .channel = 0},
      {.name = "two-digit MNC 5", .mcc = 234, .mnc = 5, .threeDigitMnc = 0},
      {.name = "three-digit MNC 004 of a three-digit country", .mcc = 310, .mnc = 4, .threeDigitMnc = 1},
      {.name = "MNC 150 of a two-digit country", .mcc = 234, .mnc = 150, .threeDigitMnc = 1},
      {.name = "PLMN mode 1", .plmnMode = 1, .plmnModeReported = 1},
      {.name = "PLMN mode 2 reported as 1", .plmnMode = 2, .plmnModeReported = 1},
      {.name = "registered, roaming", .roaming = 0, .roamingFlag = 1},
      {.name = "registered, roaming partner", .roaming = 2, .roamingFlag = 1},
      {.name = "searching, roaming indicator 0", .registration = 2, .roaming = 0, .serviceStatus = 2},
      {.name = "denied", .registration = 3, .serviceStatus = 4},
      {.name = "unknown registration", .registration = 4, .serviceStatus = 9},
      {.name = "unknown band, roaming indicator taken as 0", .rf = {}, .roaming = 3, .band = 255,
       .roamingFlag = 1, .channel = 0},
      {.name = "data bearer 4", .bearer = 4, .systemType = 3},
      {.name = "data bearer 9", .bearer = 9, .systemType = 6},
      {.name = "data bearer unknown", .bearer = 5, .systemType = 0},
      {.name = "radio interface 8", .interfaces = {8}, .rf = {}, .systemType = 6, .band = 255, .channel = 0},
      {.name = "no GSM-family radio interface", .interfaces = {1}, .rf = {}, .systemType = 0, .band = 255,
       .channel = 0},
      {.name = "circuit domain only", .psDomain = 0, .serviceDomain = 0, .attached = 0},
      {.name = "packet domain only", .csDomain = 0, .serviceDomain = 1},
      {.name = "neither domain", .csDomain = 0, .psDomain = 0, .serviceDomain = 3, .attached = 0},
      {.name = "power off", .power = 5, .operatingState = 2},
      {.name = "factory test mode counts as online", .power = 2, .operatingState = 1},
      {.name = "a name of 40 characters", .networkName = std::string(40, 'N'), .recordName = std::u16string(31, u'N')},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.name);
    Report(c);
    VEK_STRUCT_GsmSystemStatus status;
    std::memset(&status, kMarker, sizeof(status));
    // Neither 0 nor 1, so an output that was never written cannot pass for a valid answer.
    DWORD attached = 7;
    ASSERT_EQ(FillGsmSystemStatus(&status, &attached), VEK_RCODE_OK);
    EXPECT_TRUE(SameBytes(&status, GoldenStatus(c)));
    EXPECT_EQ(attached, c.attached);
  }
}

TEST_F(GsmStatus, ExportAnswersTheSameRecord) {
  const StatusCase c = {.name = "export"};
  Report(c);
  VEK_STRUCT_GsmSystemStatus status;
  std::memset(&status, kMarker, sizeof(status));
  ASSERT_EQ(VekGetGsmSystemStatus(&status, 8000), VEK_RCODE_OK);
  EXPECT_TRUE(SameBytes(&status, GoldenStatus(c)));
  // The module's reads: 20 RF records and 10 radio interfaces at most.
  EXPECT_EQ(orlo::CallsTo("GetRFInfo").back().Input<BYTE>(0), BYTE{20});
  EXPECT_EQ(orlo::CallsTo("GetServingNetwork").back().Input<BYTE>(4), BYTE{10});
}

TEST_F(GsmStatus, FailedReads) {
  // The power read fails: only the size is written.
  ASSERT_TRUE(orlo::ForceNext("GetPower", 1));
  VEK_STRUCT_GsmSystemStatus status;
  std::memset(&status, kMarker, sizeof(status));
  DWORD attached = 7;
  EXPECT_EQ(FillGsmSystemStatus(&status, &attached), VEK_RCODE_FAILED);
  std::vector<uint8_t> expected(144, kMarker);
  // 144 as a little-endian 32-bit value: the low byte holds it all and the next three are zero.
  expected[0] = 144;
  expected[1] = expected[2] = expected[3] = 0;
  EXPECT_TRUE(SameBytes(&status, expected));
  EXPECT_EQ(attached, 7u);

  // The serving-network read fails: the power and RF fields stay written.
  orlo::SetRFInfo({{5, 9, 10700}});
  ASSERT_TRUE(orlo::ForceNext("GetServingNetwork", 15));
  // Filled again so that nothing left from the first half can satisfy the second comparison.
  std::memset(&status, kMarker, sizeof(status));
  EXPECT_EQ(FillGsmSystemStatus(&status, &attached), VEK_RCODE_ORLO_15);
  expected.assign(144, kMarker);
  // Only these four fields are expected. Bytes 8 to 23, among them service status, domain and
  // system type, keep the marker because they are written after the serving network has been read.
  const uint32_t size = 144, online = 1, band = 9, channel = 10700;
  std::memcpy(&expected[0], &size, 4);
  std::memcpy(&expected[4], &online, 4);
  std::memcpy(&expected[24], &band, 4);
  std::memcpy(&expected[128], &channel, 4);
  EXPECT_TRUE(SameBytes(&status, expected));
}

}  // namespace
