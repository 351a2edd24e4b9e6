// Identity of a CDMA module (ESN, MEID, MDN, MIN, carrier id and banner) and
// the frame of the CDMA families on a module of the other technology.
#include "bridge_test_support.h"
#include "cdmastate.h"

using namespace bridgetest;

namespace {

using orlo::Out;

// The tests change the module's configuration while the bridge is running and expect the next call
// to show it. An identity value kept from an earlier call would therefore fail them.
class CdmaIdentity : public BridgeTest {
 protected:
  static void SetIdentity(const std::string& model, const std::string& carrier) {
    // Starts from the current configuration, so only the model and the carrier change.
    orlo::ModuleConfig config = orlo::Config();
    config.model = model;
    config.carrier = carrier;
    orlo::Configure(config);
  }
  static std::u16string Banner(DWORD cch, VEK_RCODE* pRc) {
    // Four marker characters follow the part offered to the function; any change to them means
    // that it wrote past cch.
    std::vector<WCHAR> buffer(cch + 4, u'#');
    *pRc = VekPstGetDisplayBannerName(buffer.data(), cch, 8000);
    EXPECT_EQ(std::u16string(buffer.data() + cch, 4), u"####") << "written past the buffer";
    // With cch 0 the buffer holds only markers and no NUL, so reading it as a string would run off
    // its end.
    return cch > 0 ? std::u16string(buffer.data()) : std::u16string();
  }
};

TEST_F(CdmaIdentity, EsnIsTheModulesHexadecimalText) {
  struct Case {
    const char* esn;
    VEK_RCODE rc;
    DWORD value;  // 0x5A5A5A5A: untouched
  };
  // The text is read as hexadecimal in either case of letters. Zero, FFFFFFFF, more than 32 bits
  // (the nine digits of 1FFFFFFFF), empty text and text that isn't hexadecimal all fail, and a
  // failure must leave the caller's value untouched.
  const Case cases[] = {
      {"A1B2C3D4", VEK_RCODE_OK, 0xA1B2C3D4}, {"80abcdef", VEK_RCODE_OK, 0x80ABCDEF},
      {"1F", VEK_RCODE_OK, 0x1F},             {"0", VEK_RCODE_FAILED, 0x5A5A5A5A},
      {"FFFFFFFF", VEK_RCODE_FAILED, 0x5A5A5A5A}, {"1FFFFFFFF", VEK_RCODE_FAILED, 0x5A5A5A5A},
      {"", VEK_RCODE_FAILED, 0x5A5A5A5A},     {"XYZ", VEK_RCODE_FAILED, 0x5A5A5A5A},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.esn);
    orlo::ModuleConfig config = orlo::Config();
    config.esn = c.esn;
    orlo::Configure(config);
    DWORD esn = 0x5A5A5A5A;
    EXPECT_EQ(VekGetESNOrlo(&esn, 8000), c.rc);
    EXPECT_EQ(esn, c.value);
  }
  // Status 1025 from the module is passed on as NOT_APPLICABLE, not as the general failure, and
  // the output keeps its 1.
  ASSERT_TRUE(orlo::ForceNext("GetSerialNumbers", 1025));
  DWORD esn = 1;
  EXPECT_EQ(VekGetESNOrlo(&esn, 8000), VEK_RCODE_NOT_APPLICABLE);
  EXPECT_EQ(VekGetESN(&esn, 8000), VEK_RCODE_NOT_APPLICABLE);
  EXPECT_EQ(esn, 1u);
}

TEST_F(CdmaIdentity, MeidSplitsIntoSixAndEightDigitsBesideThePseudoEsn) {
  struct Case {
    const char* meid;
    const char* esn;
    VEK_RCODE rc;
    WORD flags;
    DWORD high, low, pesn;
  };
  // The first six digits form the high part and the next eight the low part: A1000012345678 gives
  // 0xA10000 and 0x12345678. A bad MEID fails but still fills the record: "A10000" leaves the low
  // part 0 with the flags at 1, and with no MEID the flags are 0 while the pseudo ESN is still
  // reported.
  const Case cases[] = {
      {"A1000012345678", "80A1B2C3", VEK_RCODE_OK, 1, 0xA10000, 0x12345678, 0x80A1B2C3},
      {"a1000012345678", "80a1b2c3", VEK_RCODE_OK, 1, 0xA10000, 0x12345678, 0x80A1B2C3},
      {"", "A1B2C3D4", VEK_RCODE_FAILED, 0, 0, 0, 0xA1B2C3D4},
      {"A10000FFFFFFFF", "80A1B2C3", VEK_RCODE_FAILED, 1, 0xA10000, 0xFFFFFFFF, 0x80A1B2C3},
      {"A10000", "80A1B2C3", VEK_RCODE_FAILED, 1, 0xA10000, 0, 0x80A1B2C3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.meid);
    orlo::ModuleConfig config = orlo::Config();
    config.meid = c.meid;
    config.esn = c.esn;
    orlo::Configure(config);
    VEK_STRUCT_MeidEsn record;
    // The 0xEE fill shows that each field is really written, the reserved ones included. The size
    // has to be set again afterwards because the fill overwrites it.
    std::memset(&record, 0xEE, sizeof(record));
    record.dwSize = sizeof(record);
    EXPECT_EQ(VekGetMEIDESN(&record, 8000), c.rc);
    EXPECT_EQ(record.dwSize, 28u);
    EXPECT_EQ(record.wMeidEnabled, c.flags);
    EXPECT_EQ(record.wMeidProvisioned, c.flags);
    EXPECT_EQ(record.dwMeidHigh, c.high);
    EXPECT_EQ(record.dwMeidLow, c.low);
    EXPECT_EQ(record.dwPseudoEsn, c.pesn);
    EXPECT_EQ(record.wReserved, 0);
    EXPECT_EQ(record.dwReserved, 0u);
  }
  // The serial numbers are read with three buffers of 50.
  const orlo::Call call = orlo::CallsTo("GetSerialNumbers").back();
  EXPECT_EQ(call.args[0], 50u);
  EXPECT_EQ(call.args[2], 50u);
  EXPECT_EQ(call.args[4], 50u);
  // A failed read leaves the record alone.
  ASSERT_TRUE(orlo::ForceNext("GetSerialNumbers", 1));
  // A read that fails writes nothing, in contrast to the rows above, where the read worked and
  // only the MEID was bad.
  VEK_STRUCT_MeidEsn record = {};
  EXPECT_EQ(VekGetMEIDESN(&record, 8000), VEK_RCODE_FAILED);
  EXPECT_EQ(record.dwMeidHigh, 0u);
}

TEST_F(CdmaIdentity, PhoneNumberFitsTheCallersBuffer) {
  struct Case {
    DWORD cch;
    VEK_RCODE rc;
    std::u16string number;  // u"?": untouched
    uint64_t sizeOffered;
  };
  // The number has 10 digits, so 11 characters are the least that will do, the NUL included. With
  // 10 the module is still asked and the caller's text stays as it was. The size offered to the
  // module is capped at 255, so 300 becomes 255.
  const Case cases[] = {
      {128, VEK_RCODE_OK, u"8585550100", 128},
      {11, VEK_RCODE_OK, u"8585550100", 11},
      {10, VEK_RCODE_BUFFER_TOO_SMALL, u"?", 10},
      {300, VEK_RCODE_OK, u"8585550100", 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cch);
    orlo::ClearCalls();
    // One marker sits just past the buffer offered. The "?" and its NUL at the front make an
    // untouched buffer readable as a string.
    std::vector<WCHAR> buffer(c.cch + 1, u'#');
    buffer[0] = u'?';
    buffer[1] = 0;
    EXPECT_EQ(VekGetPhoneNumber(buffer.data(), c.cch, 8000), c.rc);
    EXPECT_EQ(std::u16string(buffer.data()), c.number);
    EXPECT_EQ(buffer[c.cch], u'#');
    ASSERT_EQ(CallCount("GetVoiceNumber"), 1u);
    EXPECT_EQ(orlo::CallsTo("GetVoiceNumber")[0].args[0], c.sizeOffered);
  }
  WCHAR one[1] = {u'x'};
  // A zero length and a null buffer are both refused as bad arguments, not reported as a buffer
  // that is too small.
  EXPECT_EQ(VekGetPhoneNumber(one, 0, 8000), VEK_RCODE_BAD_ARGUMENT);
  EXPECT_EQ(VekGetPhoneNumber(nullptr, 10, 8000), VEK_RCODE_BAD_ARGUMENT);
}

TEST_F(CdmaIdentity, ImsiIsTheThreeDigitFieldThenTheSevenDigitField) {
  orlo::ModuleConfig config = orlo::Config();
  config.min = "6195551234";
  orlo::Configure(config);
  // Ten digits and the NUL fill indexes 0 to 10, so the marker at index 11 must survive.
  WCHAR min[12];
  std::fill(std::begin(min), std::end(min), u'#');
  EXPECT_EQ(VekGetCdmaIMSI(1, min, 0, 8000), VEK_RCODE_OK);
  EXPECT_EQ(std::u16string(min), u"6195551234");
  EXPECT_EQ(min[11], u'#');
  const orlo::Call call = orlo::CallsTo("Get3Gpp2SubscriptionInfo")[0];
  // The caller passed NAM 1, yet the request to the module holds 0xFF.
  EXPECT_EQ(call.Input<BYTE>(0), BYTE{0xFF});  // every NAM
  EXPECT_EQ(call.args[3], 0u);                 // no MDN
  EXPECT_EQ(call.args[4], 0u);

  // The record's fields placed by hand: bytes 5..11 "7654321", bytes 12..14 "321".
  MinBasedImsi record;
  // The seven-digit field comes first in the record but last in the result, so "7654321" and "321"
  // give 3217654321. The leading digits 31000 are not part of it.
  std::memcpy(&record, "310007654321321", sizeof(record));
  // Replaces the module's next answer with status 0 and this record as output argument 1.
  ASSERT_TRUE(orlo::ForceNext("Get3Gpp2SubscriptionInfo", 0, {Out(1, record)}));
  EXPECT_EQ(VekGetCdmaIMSI(0, min, 0, 8000), VEK_RCODE_OK);
  EXPECT_EQ(std::u16string(min), u"3217654321");
}

TEST_F(CdmaIdentity, CarrierIdMapsEveryOutsideCarrier) {
  struct Case {
    const char* carrier;
    DWORD id;
  };
  // Outside carrier ids 101..118 and either side of them.
  const Case cases[] = {
      {"101", 5},  {"102", 2},  {"103", 8},  {"104", 3},          {"105", 4},          {"106", 9},
      {"107", 20}, {"108", 14}, {"109", 18}, {"110", 0xFFFFFFFF}, {"111", 19},         {"112", 29},
      {"113", 0xFFFFFFFF},      {"114", 0xFFFFFFFF},              {"115", 0xFFFFFFFF}, {"116", 17},
      {"117", 30}, {"118", 0xFFFFFFFF},      {"100", 0xFFFFFFFF}, {"119", 0xFFFFFFFF}, {"0", 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.carrier);
    SetIdentity("ZR2000", c.carrier);  // a model outside the carrier-field family
    DWORD id = 0x5A5A5A5A;
    // A carrier without a mapping still answers OK, so a caller has to look for 0xFFFFFFFF and
    // can't rely on the return code.
    EXPECT_EQ(VekGetCarrierID(&id, 8000), VEK_RCODE_OK);
    EXPECT_EQ(id, c.id);
  }
  // Carriers such as 113 have no id either, but 119 lies beyond the last known one, 118, and is
  // also logged.
  EXPECT_TRUE(LogHas(u"Out of range OrloCarrierID for CDMA = 119"));
}

TEST_F(CdmaIdentity, CarrierFieldDecidesForTheModuleFamily) {
  struct Case {
    const char* model;
    const char* carrier;
    ULONG packageStatus;  // forced, 0 for the module's own answer
    DWORD id;
    std::u16string banner;  // u"*": a banner row of the table, not empty
  };
  // The same carrier can give different banners by model: 110 leaves the banner empty on a QX4100
  // with package information, but finds a row on a ZR2000 or when that information fails. The id
  // is 0xFFFFFFFF each time, so an id without a mapping doesn't imply an empty banner.
  const Case cases[] = {
      {"QX4100", "101", 0, 5, u"Brindle"},
      {"QX4100", "5", 0, 5, u"Brindle"},
      {"QX4122", "102", 0, 2, u"Pelorus"},
      {"QX4100", "11", 0, 2, u"Pelorus"},
      {"QX4100", "7", 0, 0xFFFFFFFF, u""},
      {"QX4100", "110", 0, 0xFFFFFFFF, u""},
      // Without the package information the firmware's carrier id decides.
      {"QX4100", "110", 1, 0xFFFFFFFF, u"*"},
      {"QX4100", "102", 1, 2, u"Pelorus"},
      {"ZR2000", "101", 0, 5, u"Brindle"},
      {"ZR2000", "102", 0, 2, u"Pelorus"},
      {"ZR2000", "110", 0, 0xFFFFFFFF, u"*"},
      {"ZR2000", "119", 0, 0xFFFFFFFF, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.model << " " << c.carrier << " " << c.packageStatus);
    SetIdentity(c.model, c.carrier);
    if (c.packageStatus != 0) {
      // The status is forced twice because the carrier id and the banner are fetched by separate
      // calls, and each asks for the package information.
      ASSERT_TRUE(orlo::ForceNext("VekGetTpkPkgsInfo", c.packageStatus, {}, 2));
    }
    DWORD id = 0x5A5A5A5A;
    EXPECT_EQ(VekGetCarrierID(&id, 8000), VEK_RCODE_OK);
    EXPECT_EQ(id, c.id);
    VEK_RCODE rc;
    const std::u16string banner = Banner(100, &rc);
    EXPECT_EQ(rc, VEK_RCODE_OK);
    if (c.banner == u"*") {
      // Where the table only says "*", the length is checked instead of the text: 3 to 13
      // characters.
      EXPECT_GE(banner.size(), 3u);
      EXPECT_LE(banner.size(), 13u);
    } else {
      EXPECT_EQ(banner, c.banner);
    }
  }
}

TEST_F(CdmaIdentity, FailedFirmwareInformationIsReported) {
  SetIdentity("ZR2000", "101");
  // Again forced for two calls, one for the carrier id and one for the banner.
  ASSERT_TRUE(orlo::ForceNext("GetFirmwareInfo", 1025, {}, 2));
  DWORD id = 0x5A5A5A5A;
  EXPECT_EQ(VekGetCarrierID(&id, 8000), VEK_RCODE_NOT_APPLICABLE);
  EXPECT_EQ(id, 0x5A5A5A5Au);
  VEK_RCODE rc;
  // Banner fills its buffer with markers, so an empty result shows that the function writes a NUL
  // even when it fails.
  EXPECT_EQ(Banner(20, &rc), u"");
  EXPECT_EQ(rc, VEK_RCODE_NOT_APPLICABLE);
  // The family's carrier field does not need the firmware information.
  SetIdentity("QX4100", "101");
  ASSERT_TRUE(orlo::ForceNext("GetFirmwareInfo", 1, {}, 1));
  EXPECT_EQ(VekGetCarrierID(&id, 8000), VEK_RCODE_OK);
  // id still held the 0x5A5A5A5A from above, so the 5 comes from this call, made while the
  // firmware query was set to fail.
  EXPECT_EQ(id, 5u);
}

TEST_F(CdmaIdentity, BannerIsBoundedByTheCallersBuffer) {
  struct Case {
    DWORD cch;
    VEK_RCODE rc;
    std::u16string banner;
  };
  // "Brindle" has 7 characters and needs 8 with its NUL. A buffer of 7 gets "Brindl" and a NUL
  // along with the error, 1 gets only the NUL, and 0 gets nothing written. The text is thus cut
  // here, unlike the phone number, which is left untouched when it doesn't fit.
  const Case cases[] = {
      {100, VEK_RCODE_OK, u"Brindle"},
      {8, VEK_RCODE_OK, u"Brindle"},
      {7, VEK_RCODE_BUFFER_TOO_SMALL, u"Brindl"},
      {1, VEK_RCODE_BUFFER_TOO_SMALL, u""},
      {0, VEK_RCODE_BUFFER_TOO_SMALL, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cch);
    VEK_RCODE rc;
    EXPECT_EQ(Banner(c.cch, &rc), c.banner);
    EXPECT_EQ(rc, c.rc);
  }
  EXPECT_EQ(VekPstGetDisplayBannerName(nullptr, 10, 8000), VEK_RCODE_BAD_ARGUMENT);
}

TEST_F(CdmaIdentity, TechHardwareVersionIsTheHardwareVersion) {
  WCHAR text[64] = {};
  EXPECT_EQ(VekGetTechHardwareVersion(text, 64, 8000), VEK_RCODE_OK);
  // The text joins three parts with colons, the model name in the middle.
  EXPECT_EQ(std::u16string(text), u"Orlo Wireless:QX4100:2");
}

// On a GSM module the CDMA families answer 1, except the functions whose
// frame asks something else.
TEST_F(CdmaIdentity, OnAGsmModuleTheFamiliesAnswerTheirCodes) {
  // SetUp has already started the bridge on a CDMA module. Start resets the registry and the
  // module, then runs startup, selection and registration again for the other technology.
  Start(orlo::Technology::Gsm);
  // The cases share these outputs, since only return codes are compared. The arrays must cover the
  // highest index used below, which is 6 for both b and w.
  BYTE b[8] = {};
  WORD w[8] = {};
  DWORD d[4] = {};
  ULONG u[4] = {};
  WCHAR text[32] = {};
  VEK_STRUCT_MeidEsn meid = {};
  VEK_STRUCT_RssiEcio rssiEcio = {};
  VEK_STRUCT_EFileInfo eri = {};
  VEK_STRUCT_NdisMode ndis = {};
  struct Case {
    const char* name;
    // The lambdas capture the outputs above by reference and run only in the loop at the end, so
    // those variables must stay in scope until then.
    std::function<VEK_RCODE()> call;
    VEK_RCODE rc;
  };
  const Case cases[] = {
      {"VekGetESN", [&] { return VekGetESN(&d[0], 0); }, VEK_RCODE_NOT_APPLICABLE},
      {"VekGetESNOrlo", [&] { return VekGetESNOrlo(&d[0], 0); }, VEK_RCODE_NOT_APPLICABLE},
      {"VekGetMEIDESN", [&] { return VekGetMEIDESN(&meid, 0); }, VEK_RCODE_FAILED},  // asked; the module has no MEID
      {"VekGetPhoneNumber", [&] { return VekGetPhoneNumber(text, 32, 0); }, VEK_RCODE_NOT_APPLICABLE},
      {"VekGetCdmaIMSI", [&] { return VekGetCdmaIMSI(0, text, 0, 0); }, VEK_RCODE_NOT_APPLICABLE},
      {"VekGetCarrierID", [&] { return VekGetCarrierID(&d[0], 0); }, VEK_RCODE_NOT_APPLICABLE},
      {"VekPstGetDisplayBannerName", [&] { return VekPstGetDisplayBannerName(text, 32, 0); }, VEK_RCODE_NOT_APPLICABLE},
      {"VekGetRssi", [&] { return VekGetRssi(&d[0], 0); }, VEK_RCODE_OK},
      {"VekGetRssiEcio", [&] { return VekGetRssiEcio(&rssiEcio, 0); }, VEK_RCODE_NOT_APPLICABLE},
      {"VekGetECIO", [&] { return VekGetECIO(&w[0], 0); }, VEK_RCODE_NOT_APPLICABLE},
      {"VekGetChannelNumber", [&] { return VekGetChannelNumber(&d[0], 0); }, VEK_RCODE_NOT_APPLICABLE},
      {"VekGetTechBandClass", [&] { return VekGetTechBandClass(&d[0], 0); }, VEK_RCODE_NOT_APPLICABLE},
      {"VekGetServiceIndication", [&] { return VekGetServiceIndication(&d[0], 0); }, VEK_RCODE_NOT_APPLICABLE},
      {"VekGetRoamingStatus", [&] { return VekGetRoamingStatus(&d[0], 0); }, VEK_RCODE_NOT_APPLICABLE},
      {"VekGetHdrSrvState", [&] { return VekGetHdrSrvState(&w[0], 0); }, VEK_RCODE_NOT_APPLICABLE},
      {"VekGetHdrRoamStatus", [&] { return VekGetHdrRoamStatus(&w[0], 0); }, VEK_RCODE_NOT_APPLICABLE},
      {"VekGetCurrentBaseStation", [&] { return VekGetCurrentBaseStation(&w[0], 0); }, VEK_RCODE_NOT_APPLICABLE},
      {"VekGetTechSID", [&] { return VekGetTechSID(&w[0], 0); }, VEK_RCODE_NOT_APPLICABLE},
      {"VekGetTechNID", [&] { return VekGetTechNID(&w[0], 0); }, VEK_RCODE_NOT_APPLICABLE},
      {"VekGetSystemTime",
       [&] { return VekGetSystemTime(&w[0], &w[1], &w[2], &w[3], &w[4], &w[5], &w[6], 0); }, VEK_RCODE_NOT_APPLICABLE},
      {"VekGetCDMANetworkParameters",
       [&] {
         return VekGetCDMANetworkParameters(&b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &u[0], &u[1], &u[2],
                                            &u[3], 0);
       },
       VEK_RCODE_NOT_STARTED_OR_MISSING},
      {"VekIsModemReady", [&] { return VekIsModemReady(0); }, VEK_RCODE_NOT_STARTED_OR_MISSING},
      {"VekPstGetSci", [&] { return VekPstGetSci(&w[0], 0); }, VEK_RCODE_NOT_APPLICABLE},
      {"VekPstSetSci", [&] { return VekPstSetSci(1, 0); }, VEK_RCODE_NOT_APPLICABLE},
      {"VekPstGetTermHome", [&] { return VekPstGetTermHome(0, &w[0], 0); }, VEK_RCODE_NOT_APPLICABLE},
      {"VekPstGetTermSid", [&] { return VekPstGetTermSid(0, &w[0], 0); }, VEK_RCODE_NOT_APPLICABLE},
      {"VekPstGetTermNid", [&] { return VekPstGetTermNid(0, &w[0], 0); }, VEK_RCODE_NOT_APPLICABLE},
      {"VekPstGetAccolc", [&] { return VekPstGetAccolc(0, &w[0], 0); }, VEK_RCODE_NOT_APPLICABLE},
      {"VekPstSetCurrentNam", [&] { return VekPstSetCurrentNam(0, 0); }, VEK_RCODE_NOT_APPLICABLE},
      {"VekPstGetImsiMcc", [&] { return VekPstGetImsiMcc(0, &w[0], 0); }, VEK_RCODE_NOT_APPLICABLE},
      {"VekPstSetImsiMcc", [&] { return VekPstSetImsiMcc(0, 1, 0); }, VEK_RCODE_NOT_APPLICABLE},
      {"VekPstGetImsi1112", [&] { return VekPstGetImsi1112(0, &w[0], 0); }, VEK_RCODE_NOT_APPLICABLE},
      {"VekPstSetImsi1112", [&] { return VekPstSetImsi1112(0, 1, 0); }, VEK_RCODE_NOT_APPLICABLE},
      {"VekPstGetHomeSidNid", [&] { return VekPstGetHomeSidNid(0, b, 0); }, VEK_RCODE_NOT_APPLICABLE},
      {"VekPstGetSystemPref", [&] { return VekPstGetSystemPref(0, &w[0], 0); }, VEK_RCODE_NOT_APPLICABLE},
      {"VekSetTempModePref", [&] { return VekSetTempModePref(16, 0, 0, 0, 1); }, VEK_RCODE_NOT_APPLICABLE},
      {"VekPstGetPrefMode", [&] { return VekPstGetPrefMode(0, &w[0], 0); }, VEK_RCODE_NOT_APPLICABLE},
      {"VekPstSetPrefMode", [&] { return VekPstSetPrefMode(0, 3, 0); }, VEK_RCODE_NOT_APPLICABLE},
      {"VekGetHdrHybrPref", [&] { return VekGetHdrHybrPref(&w[0], 0); }, VEK_RCODE_NOT_APPLICABLE},
      {"VekSetHdrHybrPref", [&] { return VekSetHdrHybrPref(1, 0); }, VEK_RCODE_NOT_APPLICABLE},
      {"VekGetActiveNam", [&] { return VekGetActiveNam(&w[0], 0); }, VEK_RCODE_NOT_APPLICABLE},
      {"VekPriGetActivationMask", [&] { return VekPriGetActivationMask(&w[0], 0); }, VEK_RCODE_NOT_APPLICABLE},
      {"VekPriGetMDNLength", [&] { return VekPriGetMDNLength(&w[0], &w[1], 0); }, VEK_RCODE_NOT_APPLICABLE},
      {"VekPriGetMaxMosmsLen", [&] { return VekPriGetMaxMosmsLen(&w[0], 0); }, VEK_RCODE_NOT_APPLICABLE},
      {"VekGetEFileInfo", [&] { return VekGetEFileInfo(u"eri_nam1", &eri, 0); }, VEK_RCODE_NOT_APPLICABLE},
      {"VekGetEFile", [&] { return VekGetEFile(u"eri_nam1", b, 8, 0); }, VEK_RCODE_NOT_APPLICABLE},
      {"VekGetPRLVersion", [&] { return VekGetPRLVersion(&w[0], 0); }, VEK_RCODE_NOT_APPLICABLE},
      {"VekSetPower", [&] { return VekSetPower(0); }, VEK_RCODE_NOT_APPLICABLE},
      {"VekGetPower", [&] { return VekGetPower(&d[0]); }, VEK_RCODE_NOT_APPLICABLE},
      {"VekSetPowerDown", [&] { return VekSetPowerDown(); }, VEK_RCODE_NOT_APPLICABLE},
      {"VekPowerSaveExit", [&] { return VekPowerSaveExit(); }, VEK_RCODE_NOT_SUPPORTED},
      {"VekGetTechPowersaveMode", [&] { return VekGetTechPowersaveMode(&w[0], 0); }, VEK_RCODE_NOT_APPLICABLE},
      {"VekGetByteCounter", [&] { return VekGetByteCounter(&d[0], &d[1], 0); }, VEK_RCODE_NOT_APPLICABLE},
      {"VekResetByteCounter", [&] { return VekResetByteCounter(); }, VEK_RCODE_NOT_APPLICABLE},
      {"VekSetDormant", [&] { return VekSetDormant(0); }, VEK_RCODE_NOT_APPLICABLE},
      {"VekGetNDISMode", [&] { return VekGetNDISMode(&ndis, 0); }, VEK_RCODE_OK},
      {"VekSetNDISPrefMode", [&] { return VekSetNDISPrefMode(1, 1); }, VEK_RCODE_OK},
      {"VekGetGeneralFeatureSupport", [&] { return VekGetGeneralFeatureSupport(&d[0], 0); }, VEK_RCODE_NOT_APPLICABLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing for each case ties the calls checked below to that one function.
    orlo::ClearCalls();
    EXPECT_EQ(c.call(), c.rc);
    // A refusal asks the module nothing, or only for its technology.
    if (c.rc == VEK_RCODE_NOT_APPLICABLE || c.rc == VEK_RCODE_NOT_STARTED_OR_MISSING) {
      // An empty call list passes as well. Rows that expect another code, such as VekGetMEIDESN
      // with FAILED or VekGetRssi with OK, are left out because those functions may go on to query
      // the module.
      for (const orlo::Call& call : orlo::Calls()) {
        EXPECT_TRUE(call.name == "VekGetTpkPkgsInfo" || call.name == "GetFirmwareInfo") << call.name;
      }
    }
  }
}

}  // namespace
