// Mobile IP profiles and HDR credentials of a CDMA module against the
// simulated module's profiles: round trips of the general fields and their
// SPI rules, the write-only secrets, the enabled flags with a profile that
// cannot be read, mode, active profile and last error, and the HDR functions
// the module does not support.
#include "bridge_test_support.h"
#include "cdmastate.h"
#include "vekprovision.h"

using namespace bridgetest;

namespace {

using orlo::Out;

class MobileIp : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    g_PendingProvisioning.Set(VekPendingProvisioning{});
    g_PendingProvisioning.SetSpc("000000");  // the module's default code, as after an unlock
  }
  static orlo::MobileIPProfile Profile(size_t index) { return orlo::ProvisioningState().profiles[index]; }
  static void SetProfile(size_t index, const orlo::MobileIPProfile& profile) {
    orlo::Provisioning prov = orlo::ProvisioningState();
    prov.profiles[index] = profile;
    orlo::SetProvisioning(prov);
  }
};

// The general fields as VekPstGetDsMipGenUser reports them.
struct GenUser {
  std::u16string nai;
  WORD mnHaSpiEnable = 0xEE;
  DWORD mnHaSpi = 0xEE;
  WORD mnAaaSpiEnable = 0xEE;
  DWORD mnAaaSpi = 0xEE;
  WORD reverseTunneling = 0xEE;
  DWORD home = 0xEE, primary = 0xEE, secondary = 0xEE;
};
VEK_RCODE ReadGenUser(WORD index, GenUser* out, WORD naiSize = 72) {
  std::vector<WCHAR> nai(naiSize + 1u, u'#');
  const VEK_RCODE rc = VekPstGetDsMipGenUser(index, naiSize, nai.data(), &out->mnHaSpiEnable, &out->mnHaSpi,
                                             &out->mnAaaSpiEnable, &out->mnAaaSpi, &out->reverseTunneling,
                                             &out->home, &out->primary, &out->secondary);
  out->nai = nai[0] == u'#' ? u"#" : std::u16string(nai.data());
  EXPECT_EQ(nai[naiSize], u'#');  // nothing past the buffer
  return rc;
}

TEST_F(MobileIp, GeneralFieldsRoundTripWithTheSpiRules) {
  struct Case {
    const char* name;
    DWORD mnHaSpi;
    DWORD mnAaaSpi;
    WORD mnHaEnable;
    WORD mnAaaEnable;
  };
  const Case cases[] = {
      {"both set", 0x1234, 2, 1, 1},
      {"MN-AAA not set", 0x1234, 0xFFFFFFFF, 1, 0},
      {"MN-HA not set", 0xFFFFFFFF, 0, 0, 1},
      {"neither set", 0xFFFFFFFF, 0xFFFFFFFF, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The SPI enable arguments are not used: only the SPI values decide.
    ASSERT_EQ(VekPstSetDsMipGenUser(2, 13, u"user@mobileip.example", 1, c.mnHaSpi, 1, c.mnAaaSpi, 0x101, 0x0A000001,
                                    0x0A000002, 0x0A000003),
              VEK_RCODE_OK);
    GenUser read;
    ASSERT_EQ(ReadGenUser(2, &read), VEK_RCODE_OK);
    EXPECT_EQ(read.nai, u"user@mobileip");  // the length given decides
    EXPECT_EQ(read.mnHaSpiEnable, c.mnHaEnable);
    EXPECT_EQ(read.mnHaSpi, c.mnHaSpi);
    EXPECT_EQ(read.mnAaaSpiEnable, c.mnAaaEnable);
    EXPECT_EQ(read.mnAaaSpi, c.mnAaaSpi);
    EXPECT_EQ(read.reverseTunneling, 1);  // the low byte
    EXPECT_EQ(read.home, 0x0A000001u);
    EXPECT_EQ(read.primary, 0x0A000002u);
    EXPECT_EQ(read.secondary, 0x0A000003u);
  }
  // The write takes the kept code, leaves the enabled flag and the secrets.
  const orlo::Call write = orlo::CallsTo("SetMobileIPProfile").back();
  EXPECT_EQ(write.args[1], 2u);
  EXPECT_EQ(write.args[2], 0u);                       // enabled: unchanged
  EXPECT_EQ(write.args[10], 0u);                      // MN-HA secret: unchanged
  EXPECT_EQ(write.args[11], 0u);                      // MN-AAA secret: unchanged
  EXPECT_TRUE(LogHas(u"This API needs to modem reset, if any application uses this API it needs to reset the modem"));
}

TEST_F(MobileIp, AnNaiLengthOfZeroLeavesTheNai) {
  orlo::MobileIPProfile profile;
  profile.nai = "kept@example";
  SetProfile(4, profile);
  ASSERT_EQ(VekPstSetDsMipGenUser(4, 0, u"ignored@example", 0, 7, 0, 8, 0, 1, 2, 3), VEK_RCODE_OK);
  EXPECT_EQ(orlo::CallsTo("SetMobileIPProfile").back().args[7], 0u);  // no NAI given
  const orlo::MobileIPProfile after = Profile(4);
  EXPECT_EQ(after.nai, "kept@example");
  EXPECT_EQ(after.mnHaSpi, 7u);
  EXPECT_EQ(after.mnAaaSpi, 8u);
  EXPECT_EQ(after.homeAddress, 1u);
  // A length without a text is refused before anything is written.
  orlo::ClearCalls();
  EXPECT_EQ(VekPstSetDsMipGenUser(4, 5, nullptr, 0, 0, 0, 0, 0, 0, 0, 0), VEK_RCODE_BAD_ARGUMENT);
  EXPECT_TRUE(orlo::Calls().empty());
}

TEST_F(MobileIp, ReadingAProfileThatDoesNotFitOrCannotBeReadWritesNothing) {
  orlo::MobileIPProfile profile;
  profile.nai = "a-rather-long-network-access-identifier@example";  // 47 characters
  SetProfile(1, profile);
  GenUser read;
  EXPECT_EQ(ReadGenUser(1, &read, 20), VEK_RCODE_BUFFER_TOO_SMALL);  // the module's own "too small"
  EXPECT_EQ(read.nai, u"#");
  EXPECT_EQ(read.mnHaSpi, 0xEEu);
  EXPECT_EQ(ReadGenUser(1, &read, 48), VEK_RCODE_OK);
  EXPECT_EQ(read.nai, u"a-rather-long-network-access-identifier@example");
  // A buffer larger than the module's one-byte size is offered as 255 bytes.
  EXPECT_EQ(ReadGenUser(1, &read, 300), VEK_RCODE_OK);
  EXPECT_EQ(orlo::CallsTo("GetMobileIPProfile").back().args[6], 255u);

  profile.readable = false;
  SetProfile(1, profile);
  read = GenUser{};
  EXPECT_EQ(ReadGenUser(1, &read), VEK_RCODE_FAILED);
  EXPECT_EQ(read.nai, u"#");
  EXPECT_EQ(read.home, 0xEEu);
  EXPECT_TRUE(LogHas(u"Orlo GetMobileIPProfile returning: 1082"));

  WCHAR nai[8] = {};
  WORD w = 0;
  DWORD d = 0;
  EXPECT_EQ(VekPstGetDsMipGenUser(0, 0, nai, &w, &d, &w, &d, &w, &d, &d, &d), VEK_RCODE_BUFFER_TOO_SMALL);
  EXPECT_EQ(VekPstGetDsMipGenUser(0, 8, nai, nullptr, &d, &w, &d, &w, &d, &d, &d), VEK_RCODE_BAD_ARGUMENT);
}

TEST_F(MobileIp, EnabledFlagsCountAnUnreadableProfileAsNotEnabled) {
  for (size_t i = 0; i < orlo::kMobileIPProfiles; ++i) {
    orlo::MobileIPProfile profile;
    profile.enabled = i % 2 == 0 ? 1 : 0;
    profile.nai = std::string(72, 'n');  // fits the scan's 100 bytes
    profile.readable = i != 3;
    SetProfile(i, profile);
  }
  // Profile 3 is enabled in the module but cannot be read.
  orlo::Provisioning prov = orlo::ProvisioningState();
  prov.profiles[3].enabled = 1;
  orlo::SetProvisioning(prov);
  VEK_STRUCT_MipEnabledProfiles enabled;
  std::memset(&enabled, 0xEE, sizeof(enabled));
  EXPECT_EQ(VekPstGetDsMipEnableProf(&enabled, 8000), VEK_RCODE_OK);
  EXPECT_EQ(std::vector<WORD>(enabled.awEnabled, enabled.awEnabled + 6), (std::vector<WORD>{1, 0, 1, 0, 1, 0}));
  EXPECT_EQ(enabled.dwReserved, 0xEEEEEEEEu);
  EXPECT_EQ(CallCount("GetMobileIPProfile"), 6u);
  EXPECT_TRUE(LogHas(u"Assuming Mobile IP profile index = 3 NOT Enabled"));
  EXPECT_EQ(VekPstGetDsMipEnableProf(nullptr, 8000), VEK_RCODE_BAD_ARGUMENT);
}

TEST_F(MobileIp, SharedSecretsAreWrittenOnlyWhereGiven) {
  orlo::MobileIPProfile profile;
  profile.mnHaSecret = "oldha";
  profile.mnAaaSecret = "oldaaa";
  profile.nai = "n@example";
  SetProfile(5, profile);
  struct Case {
    const char* name;
    WORD haLength;
    const char16_t* ha;
    WORD aaaLength;
    const char16_t* aaa;
    VEK_RCODE rc;
    std::string haAfter;
    std::string aaaAfter;
    bool written;  // the module was called
  };
  const Case cases[] = {
      {"MN-AAA only", 0, u"ignored", 6, u"aaa123", VEK_RCODE_OK, "oldha", "aaa123", true},
      {"MN-HA only, its length decides", 4, u"ha12345", 3, nullptr, VEK_RCODE_OK, "ha12", "aaa123", true},
      {"both", 3, u"xyz", 2, u"pq", VEK_RCODE_OK, "xyz", "pq", true},
      // Nothing to write: the module keeps both, and a profile save goes on.
      {"neither text", 5, nullptr, 5, nullptr, VEK_RCODE_OK, "xyz", "pq", false},
      {"both lengths 0", 0, u"abc", 0, u"def", VEK_RCODE_OK, "xyz", "pq", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t calls = CallCount("SetMobileIPProfile");
    EXPECT_EQ(VekPstSetDsMipSsUserProf(5, c.haLength, c.ha, c.aaaLength, c.aaa), c.rc);
    EXPECT_EQ(CallCount("SetMobileIPProfile"), calls + (c.written ? 1 : 0));
    const orlo::MobileIPProfile after = Profile(5);
    EXPECT_EQ(after.mnHaSecret, c.haAfter);
    EXPECT_EQ(after.mnAaaSecret, c.aaaAfter);
    EXPECT_EQ(after.nai, "n@example");  // no general field is touched
  }
  // They cannot be read back: both outputs become empty texts.
  WCHAR ha[8] = u"xxxxxxx", aaa[8] = u"xxxxxxx";
  EXPECT_EQ(VekPstGetDsMipSsUserProf(5, 8, ha, 8, 16, aaa), VEK_RCODE_OK);
  EXPECT_EQ(ha[0], u'\0');
  EXPECT_EQ(aaa[0], u'\0');
}

TEST_F(MobileIp, ModeActiveProfileAndLastError) {
  ASSERT_EQ(VekPstSetDsQcMip(2, 8000), VEK_RCODE_OK);
  DWORD mode = 0xEE;
  ASSERT_EQ(VekPstGetDsQcMip(&mode, 8000), VEK_RCODE_OK);
  EXPECT_EQ(mode, 2u);
  EXPECT_EQ(VekPstSetDsQcMip(3, 8000), VEK_RCODE_FAILED);  // the module takes 0..2

  ASSERT_EQ(VekPstSetDsMipActiveProf(0x104, 8000), VEK_RCODE_OK);  // the low byte
  WORD index = 0xEEEE;
  ASSERT_EQ(VekPstGetDsMipActiveProf(&index, 8000), VEK_RCODE_OK);
  EXPECT_EQ(index, 4);  // the whole word, not only its low byte
  ASSERT_TRUE(orlo::ForceNext("GetActiveMobileIPProfile", 1, {Out(0, BYTE{3})}));
  index = 0xEEEE;
  EXPECT_EQ(VekPstGetDsMipActiveProf(&index, 8000), VEK_RCODE_FAILED);
  EXPECT_EQ(index, 0xEEEE);
  // A write without the module's code is refused by the module.
  g_PendingProvisioning.ClearSpc();
  EXPECT_EQ(VekPstSetDsMipActiveProf(1, 8000), VEK_RCODE_FAILED);
  EXPECT_EQ(orlo::ProvisioningState().activeMobileIPProfile, 4);

  orlo::Provisioning prov = orlo::ProvisioningState();
  prov.lastMobileIPError = 0x12340043;
  orlo::SetProvisioning(prov);
  WORD error = 0;
  ASSERT_EQ(VekGetMipErrCode(&error, 8000), VEK_RCODE_OK);
  EXPECT_EQ(error, 0x0043);
  ASSERT_TRUE(orlo::ForceNext("GetLastMobileIPError", 15));
  error = 0xEE;
  EXPECT_EQ(VekGetMipErrCode(&error, 8000), VEK_RCODE_ORLO_15);
  EXPECT_EQ(error, 0xEE);
  EXPECT_TRUE(LogHas(u"GetLastMobileIPError gets to rc = 15"));
}

TEST_F(MobileIp, TheModulesProfileFunctionsPassThroughWithTheKeptCode) {
  BYTE enabled = 1, reverse = 0;
  ULONG home = 0xC0A80001, spi = 0x99;
  CHAR nai[] = "raw@example";
  ASSERT_EQ(VekSetMobileIPProfile(3, &enabled, &home, nullptr, nullptr, &reverse, nai, &spi, nullptr, nullptr, nullptr),
            VEK_RCODE_OK);
  BYTE readEnabled = 0, readReverse = 9;
  ULONG readHome = 0, readPrimary = 0, readSecondary = 0, readHaSpi = 0, readAaaSpi = 0;
  CHAR readNai[32];
  std::memset(readNai, 'x', sizeof(readNai));
  ASSERT_EQ(VekGetMobileIPProfile(3, &readEnabled, &readHome, &readPrimary, &readSecondary, &readReverse,
                                  sizeof(readNai), readNai, &readHaSpi, &readAaaSpi),
            VEK_RCODE_OK);
  EXPECT_EQ(readEnabled, 1);
  EXPECT_EQ(readHome, 0xC0A80001u);
  EXPECT_STREQ(readNai, "raw@example");
  EXPECT_EQ(readNai[31], '\0');  // the buffer was cleared first
  EXPECT_EQ(readHaSpi, 0x99u);
  EXPECT_EQ(readAaaSpi, 0xFFFFFFFFu);
  ASSERT_TRUE(orlo::ForceNext("GetMobileIPProfile", 1));
  EXPECT_EQ(VekGetMobileIPProfile(3, &readEnabled, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr),
            VEK_RCODE_FAILED);
  EXPECT_TRUE(LogHas(u"VekGetMobileIPProfile returning: 5"));
}

TEST_F(MobileIp, TheHdrCredentialsAreNotSupportedByTheModule) {
  orlo::ClearCalls();
  WCHAR text[16] = u"previous";
  EXPECT_EQ(VekPstGetHdrUserId(text, 127, 8000), VEK_RCODE_NOT_SUPPORTED);
  EXPECT_EQ(text[0], u'\0');
  std::u16string(u"previous").copy(text, 9);
  EXPECT_EQ(VekPstGetHdrPassword(text, 127, 8000), VEK_RCODE_NOT_SUPPORTED);
  EXPECT_EQ(text[0], u'\0');
  EXPECT_EQ(VekPstGetHdrPassword(nullptr, 127, 8000), VEK_RCODE_BAD_ARGUMENT);
  EXPECT_EQ(VekPstSetHdrUserId(u"user", 8000), VEK_RCODE_NOT_SUPPORTED);
  EXPECT_EQ(VekPstSetHdrPassword(u"password", 8000), VEK_RCODE_NOT_SUPPORTED);
  EXPECT_EQ(VekPstSetHdrPassword(u"", 8000), VEK_RCODE_BAD_ARGUMENT);
  EXPECT_EQ(VekPstSetHdrUserId(nullptr, 8000), VEK_RCODE_BAD_ARGUMENT);
  EXPECT_TRUE(orlo::Calls().empty());  // never reaches the module
}

}  // namespace
