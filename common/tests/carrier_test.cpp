// Carrier index, its change, the connection-manager documents and the
// product settings.
#include "commonkit_test_support.h"

namespace {

using kwtest::CommonkitTest;

// The fixture adds a seeded Features value to the clean handset of CommonkitTest. Its helpers read
// results back through the registry and the flushed log, so the tests judge stored state as well
// as return codes.
class CarrierTest : public CommonkitTest {
 protected:
  void SetUp() override {
    CommonkitTest::SetUp();
    // This must follow the base SetUp, which resets the registry and would wipe the value. Writing
    // it also creates the ControlPanel\Phone key, and the bits 0x3 let a test see whether a later
    // change keeps what was there.
    ASSERT_EQ(SetRegValue(HKEY_CURRENT_USER, u"ControlPanel\\Phone", u"Features", 0x3u), 0);
  }
  // Any failed read gives the text "<missing>", so a comparison fails with a readable message
  // instead of looking at a buffer that was never filled.
  static std::u16string MakerText(const char16_t* name) {
    WCHAR text[MAX_PATH];
    DWORD cch = MAX_PATH;
    if (KWAI_GetRegValue(HKEY_CURRENT_USER, nullptr, name, text, &cch) != 0) return u"<missing>";
    return text;
  }
  static std::string LogText() {
    // The log is flushed before the file is read, so that recent lines are in it. EXPECT is used
    // because an ASSERT cannot return from a function that gives back a string.
    EXPECT_TRUE(commonkit::logcontrol::FlushLog());
    // The file holds UTF-16LE bytes. They are decoded and then narrowed so that tests can search
    // with plain string literals.
    return host::Narrow(kwtest::FromUtf16Le(kwtest::ReadHandsetFile(u"\\QL_Log.log")));
  }
};

// NetworkType 1 gives -2 whatever the suffix is, even a missing one. Otherwise the suffix decides
// without regard to case, and an unknown, empty or missing suffix gives -1. NetworkType 2 changes
// nothing: PLR still gives 1.
TEST_F(CarrierTest, CarrierIndexOverEverySuffix) {
  struct Case {
    const char16_t* suffix;  // nullptr: the value is missing
    DWORD networkType;       // 0: the value is missing
    // The index is unsigned, so the negative results are written as casts: -2 is 0xFFFFFFFE and -1
    // is 0xFFFFFFFF.
    DWORD index;
  };
  const Case cases[] = {
      {u"KW", 0, 0},          {u"PLR", 0, 1},       {u"BDL", 0, 2},          {u"RUIM", 0, 3},
      {u"GSM", 0, (DWORD)-2}, {u"bdl", 0, 2},       {u"Plr", 0, 1},          {u"gsm", 0, (DWORD)-2},
      {u"XYZ", 0, (DWORD)-1}, {u"", 0, (DWORD)-1},  {nullptr, 0, (DWORD)-1}, {u"PLR", 1, (DWORD)-2},
      {nullptr, 1, (DWORD)-2}, {u"PLR", 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suffix ? host::Narrow(c.suffix) : "missing");
    SCOPED_TRACE(c.networkType);
    // Each row starts from an empty registry. Otherwise a row with a missing suffix or network
    // type would still see the value an earlier row wrote.
    host::registry::Reset();
    if (c.suffix != nullptr) {
      ASSERT_EQ(KWAI_SetRegValue(HKEY_CURRENT_USER, nullptr, u"CarrierSuffix", c.suffix), 0);
    }
    if (c.networkType != 0) {
      ASSERT_EQ(SetRegValue(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\RIL", u"NetworkType", c.networkType), 0);
    }
    EXPECT_EQ(GetCarrierIndex(), c.index);
  }
}

// Each index is written by ChangeCarrierIndex and read back by GetCarrierIndex, together with the
// suffix and profile name it must store. The rows form a chain, each one leaving the carrier that
// the row before it set.
TEST_F(CarrierTest, ChangeCarrierIndexRoundTripsEveryIndex) {
  struct Case {
    DWORD index;
    const char16_t* suffix;
    const char16_t* profile;
  };
  const Case cases[] = {
      {0, u"KW", u"3G Connection"},
      {1, u"PLR", KW_CARRIER1_DESTINATION},
      {2, u"BDL", KW_CARRIER2_DESTINATION},
      {3, u"RUIM", u"RUIM CDMA"},
      {(DWORD)-2, u"GSM", u"GSM Connection"},
  };
  // The first call therefore changes 0 to 0 on a clean registry. The suffix and profile are still
  // expected afterwards, so equal old and new indexes must not skip the writes.
  DWORD previous = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.index));
    EXPECT_EQ(ChangeCarrierIndex(previous, c.index), 0);
    EXPECT_EQ(GetCarrierIndex(), c.index);
    EXPECT_EQ(MakerText(u"CarrierSuffix"), c.suffix);
    EXPECT_EQ(MakerText(u"ConnectionProfileName"), c.profile);
    DWORD features = 0;
    EXPECT_EQ(GetRegValue(HKEY_CURRENT_USER, u"ControlPanel\\Phone", u"Features", features), 0);
    // The change sets bit 0x40000 and keeps the seeded bits: 0x3 | 0x40000 = 0x40003. The value
    // stays the same over repeated changes and for every carrier in the table.
    EXPECT_EQ(features, 0x40003u);
    previous = c.index;
  }
  // This is the last step of the chain, from 3 to -2. It shows that the log prints the index as a
  // signed number, not as 4294967294.
  EXPECT_NE(LogText().find("CRITICAL\tCarrierIndexchanged oldCarrier 3 newCarrier -2"), std::string::npos);
}

TEST_F(CarrierTest, AnIndexOutsideTheTableWritesNoText) {
  ASSERT_EQ(ChangeCarrierIndex(0, 1), 0);
  // Index 7 has no suffix or profile, yet the call still returns 0. The texts of carrier 1, stored
  // by the call before, must stay as they were, so a return of 0 does not prove that a new carrier
  // was stored.
  EXPECT_EQ(ChangeCarrierIndex(1, 7), 0);
  EXPECT_EQ(MakerText(u"CarrierSuffix"), u"PLR");
  EXPECT_EQ(MakerText(u"ConnectionProfileName"), KW_CARRIER1_DESTINATION);
}

// The BaseId and BaseDll values exist while carrier 2 is current and are removed on a change from
// 2 to another index.
TEST_F(CarrierTest, BitmapOverrideFollowsCarrierTwo) {
  const char16_t* kBitmaps = u"Security\\ResOver\\Bitmaps";
  ASSERT_EQ(ChangeCarrierIndex(1, 2), 0);
  DWORD baseId = 0;
  EXPECT_EQ(GetRegValue(HKEY_LOCAL_MACHINE, kBitmaps, u"BaseId", baseId), 0);
  EXPECT_TRUE(baseId == 409 || baseId == 410) << baseId;
  WCHAR dll[32];
  // The read takes the size by address, so it is set to the full 32 characters again before the
  // later reads instead of relying on what the last call left in it.
  DWORD cch = 32;
  EXPECT_EQ(GetRegValue(HKEY_LOCAL_MACHINE, kBitmaps, u"BaseDll", dll, &cch), 0);
  EXPECT_EQ(std::u16string(dll), u"brandpack.dll");

  // Each turn leaves carrier 2 for another index, checks that both values are gone, and goes back
  // to 2. Without that return the next turn would find the values already missing and prove
  // nothing.
  for (DWORD other : {0u, 1u, 3u, (DWORD)-2}) {
    SCOPED_TRACE(static_cast<int>(other));
    ASSERT_EQ(ChangeCarrierIndex(2, other), 0);
    EXPECT_EQ(GetRegValue(HKEY_LOCAL_MACHINE, kBitmaps, u"BaseId", baseId), ERROR_FILE_NOT_FOUND);
    cch = 32;
    EXPECT_EQ(GetRegValue(HKEY_LOCAL_MACHINE, kBitmaps, u"BaseDll", dll, &cch), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(ChangeCarrierIndex(other, 2), 0);
  }
}

// Missing registry keys do not fail the change: it returns 0 and reports each key it could not
// open in the log.
TEST_F(CarrierTest, FailuresAreLoggedAndIgnored) {
  host::registry::Reset();  // no "ControlPanel\Phone", no bitmap key
  // The old index is 2 so that the bitmap values are due for removal. Both the Phone key and the
  // Bitmaps key are then looked for and not found, and error 2 in the log is ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(ChangeCarrierIndex(2, 0), 0);
  const std::string log = LogText();
  EXPECT_NE(log.find("Unable to open the registry key for ControlPanel\\Phone error = 2"), std::string::npos);
  EXPECT_NE(log.find("Unable to open the registry key for HKLM\\Security\\ResOver\\Bitmaps error = 2"),
            std::string::npos);
}

// The documents SetConnectionProfile applied, in order.
std::vector<std::u16string> AppliedDocuments() {
  std::vector<std::u16string> xml;
  for (const auto& document : host::shell::TakeConfigDocuments()) {
    // Checking the flags here covers each test that reads its documents through this helper.
    EXPECT_EQ(document.flags, 1u);
    xml.push_back(document.xml);
  }
  return xml;
}

// The SrcId here is the same id that the GSM network entry carries as its DestId, which ties the
// proxy to that network. Tests compare this text as a whole, so the order of its parts matters.
const std::u16string kProxy =
    u"<wap-provisioningdoc><characteristic type=\"CM_ProxyEntries\">"
    u"<characteristic type=\"HTTP-{ADB0B001-10B5-3F39-27C6-9742E785FCD5}\">"
    u"<parm name=\"SrcId\" value=\"{ADB0B001-10B5-3F39-27C6-9742E785FCD5}\"/>"
    u"<parm name=\"DestId\" value=\"{436EF144-B4FB-4863-A041-8F905A62C572}\"/>"
    u"<parm name=\"Type\" value=\"0\"/></characteristic></characteristic></wap-provisioningdoc>";

// Builds the document that deletes one named entry from one list; the nocharacteristic element is
// what asks for the deletion. A full removal takes two such documents, one for the connection list
// and one for CM_Networks.
std::u16string Remove(const char16_t* list, const std::u16string& name) {
  return u"<wap-provisioningdoc><characteristic type=\"" + std::u16string(list) +
         u"\"><nocharacteristic type=\"" + name + u"\"/></characteristic></wap-provisioningdoc>";
}

// The expected order is fixed: the old carrier leaves its connection list, then CM_Networks, then
// the new network and connection are added in one document, and the proxy comes last.
TEST_F(CarrierTest, GsmProfileRemovesCarrierOneAndAddsGsmAndProxy) {
  // No suffix is set in this test, so the network type alone selects GSM.
  ASSERT_EQ(SetRegValue(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\RIL", u"NetworkType", 1u), 0);
  // Writing a value creates the subkey. Its name marks carrier 1's destination as present and so
  // brings about the two removals.
  ASSERT_EQ(SetRegValue(HKEY_LOCAL_MACHINE, u"Comm\\ConnMgr\\Destinations\\" KW_CARRIER1_DESTINATION, u"x", 1u), 0);
  EXPECT_EQ(SetConnectionProfile(), 0);
  const auto documents = AppliedDocuments();
  // The size is asserted, not just expected, because the lines below index the list up to 3.
  ASSERT_EQ(documents.size(), 4u);
  EXPECT_EQ(documents[0], Remove(u"CM_PPPEntries", KW_CARRIER1_DESTINATION));
  EXPECT_EQ(documents[1], Remove(u"CM_Networks", KW_CARRIER1_DESTINATION));
  // The registry holds no DataCredential and no GSMAccessPointName here, so the password and
  // access point are the built-in defaults. The whole text is compared, including the order of the
  // parameters.
  EXPECT_EQ(documents[2],
            u"<wap-provisioningdoc><characteristic type=\"CM_Networks\"><characteristic type=\"GSM Connection\">"
            u"<parm name=\"DestId\" value=\"{ADB0B001-10B5-3F39-27C6-9742E785FCD5}\"/></characteristic>"
            u"</characteristic><characteristic type=\"CM_GPRSEntries\"><characteristic type=\"GSM Connection\">"
            u"<parm name=\"DestId\" value=\"{ADB0B001-10B5-3F39-27C6-9742E785FCD5}\"/>"
            u"<parm name=\"UserName\" value=\"lumo\"/><parm name=\"Password\" value=\"lumo\"/>"
            u"<parm name=\"Domain\" value=\"\"/><parm name=\"AlwaysOn\" value=\"1\"/>"
            u"<characteristic type=\"DevSpecificCellular\"><parm name=\"GPRSInfoValid\" value=\"1\"/>"
            u"<parm name=\"GPRSInfoAccessPointName\" value=\"isp.gsm-data.net\"/>"
            u"<parm name=\"BearerInfoValid\" value=\"1\"/><parm name=\"GPRSInfoProtocolType\" value=\"2\"/>"
            u"<parm name=\"GPRSInfoL2ProtocolType\" value=\"2\"/><parm name=\"GPRSInfoAddress\" value=\"\"/>"
            u"<parm name=\"GPRSInfoDataCompression\" value=\"1\"/>"
            u"<parm name=\"GPRSInfoHeaderCompression\" value=\"1\"/>"
            u"<parm name=\"GPRSInfoParameters\" value=\"\"/></characteristic></characteristic></characteristic>"
            u"</wap-provisioningdoc>");
  EXPECT_EQ(documents[3], kProxy);
  const std::string log = LogText();
  EXPECT_NE(log.find("CARRIER INDEX IS GSM"), std::string::npos);
  EXPECT_EQ(log.find("lumo"), std::string::npos) << "the credential is never logged";
}

// Each row creates destinations, applies the profile for a suffix and compares the documents in
// order. An entry of another carrier is removed, while the carrier's own entry and unknown names
// such as "Other" stay. Suffix KW adds no network of its own, so only removals and the proxy
// appear.
TEST_F(CarrierTest, ProfilesByCarrierAsATable) {
  struct Case {
    const char* name;
    const char16_t* suffix;
    std::vector<const char16_t*> destinations;  // subkeys of Destinations
    std::vector<std::u16string> documents;      // beginnings of the applied documents
    // Tells whether RetryCount must exist after the call; in this table that is so for carrier 2
    // alone.
    bool retryCount;
  };
  // The text stops right after the destination name, so a match shows which network is added but
  // says nothing about the parameters that follow.
  const std::u16string addCarrier1 =
      u"<wap-provisioningdoc><characteristic type=\"CM_Networks\"><characteristic type=\"" KW_CARRIER1_DESTINATION;
  const std::u16string addCarrier2 =
      u"<wap-provisioningdoc><characteristic type=\"CM_Networks\"><characteristic type=\"" KW_CARRIER2_DESTINATION;
  // The list a connection is removed from depends on its kind: the GSM entry leaves
  // CM_GPRSEntries, while the entries of carriers 1 and 2 leave CM_PPPEntries.
  const Case cases[] = {
      {"carrier 1 keeps its own entry", u"PLR", {KW_CARRIER1_DESTINATION}, {addCarrier1, kProxy}, false},
      {"carrier 2 removes GSM", u"BDL", {u"GSM Connection", u"Other"}, {Remove(u"CM_GPRSEntries", u"GSM Connection"),
       Remove(u"CM_Networks", u"GSM Connection"), addCarrier2, kProxy}, true},
      // Subkeys come sorted by name: carrier 2's entry is met first.
      {"one removal per call", u"KW", {KW_CARRIER1_DESTINATION, KW_CARRIER2_DESTINATION},
       {Remove(u"CM_PPPEntries", KW_CARRIER2_DESTINATION), Remove(u"CM_Networks", KW_CARRIER2_DESTINATION), kProxy},
       false},
      {"names compare with case", u"KW", {u"gsm connection"}, {kProxy}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::registry::Reset();
    // The recorder is cleared with the registry, so documents from an earlier row cannot be
    // counted in this one.
    host::shell::ResetConfig();
    ASSERT_EQ(KWAI_SetRegValue(HKEY_CURRENT_USER, nullptr, u"CarrierSuffix", c.suffix), 0);
    for (const char16_t* name : c.destinations) {
      ASSERT_EQ(SetRegValue(HKEY_LOCAL_MACHINE, (u"Comm\\ConnMgr\\Destinations\\" + std::u16string(name)).c_str(),
                            u"x", 1u), 0);
    }
    EXPECT_EQ(SetConnectionProfile(), 0);
    const auto documents = AppliedDocuments();
    // The loop below indexes the expected list by the number of applied documents, so the two
    // sizes must agree before it runs.
    ASSERT_EQ(documents.size(), c.documents.size());
    for (size_t i = 0; i < documents.size(); ++i)
      EXPECT_EQ(documents[i].substr(0, c.documents[i].size()), c.documents[i]) << i;
    DWORD retry = 9;
    // Only the presence of RetryCount is compared: a successful read must match the row's flag.
    // The number read is not checked.
    EXPECT_EQ(GetRegValue(HKEY_LOCAL_MACHINE, u"Comm\\ConnMgr\\Planner\\Settings", u"RetryCount", retry) == 0,
              c.retryCount);
  }
}

// Stored values replace the defaults in the GSM document. There are no destination subkeys here,
// so nothing is removed and only two documents remain: the GSM entry and the proxy.
TEST_F(CarrierTest, CredentialAndAccessPointComeFromTheRegistry) {
  ASSERT_EQ(KWAI_SetRegValue(HKEY_CURRENT_USER, nullptr, u"CarrierSuffix", u"GSM"), 0);
  // The text holds < and a double quote on purpose. Put in unescaped, the quote would end the
  // attribute early and break the document.
  ASSERT_EQ(KWAI_SetRegValue(HKEY_CURRENT_USER, u"ConnMgr", u"DataCredential", u"s3<r\"t"), 0);
  ASSERT_EQ(KWAI_SetRegValue(HKEY_CURRENT_USER, u"ConnMgr", u"GSMAccessPointName", u"apn.example"), 0);
  EXPECT_EQ(SetConnectionProfile(), 0);
  const auto documents = AppliedDocuments();
  ASSERT_EQ(documents.size(), 2u);
  EXPECT_NE(documents[0].find(u"<parm name=\"Password\" value=\"s3&lt;r&quot;t\"/>"), std::u16string::npos)
      << "escaped inside the document";
  EXPECT_NE(documents[0].find(u"value=\"apn.example\""), std::u16string::npos);
  // The search is for the part before the first escaped character, so it would find the credential
  // in the log in its raw form and in its escaped form.
  EXPECT_EQ(LogText().find("s3"), std::string::npos);
}

TEST_F(CarrierTest, ProxyResultDecidesTheAnswer) {
  ASSERT_EQ(KWAI_SetRegValue(HKEY_CURRENT_USER, nullptr, u"CarrierSuffix", u"PLR"), 0);
  // With no destinations to remove, carrier 1 applies two documents, so the first queued result
  // falls on the network entry and the second on the proxy. E_FAIL is the 0x80004005 seen in the
  // log.
  host::shell::QueueConfigResults({E_FAIL, E_FAIL});
  EXPECT_EQ(SetConnectionProfile(), -1);
  const std::string log = LogText();
  EXPECT_NE(log.find("Add DMProcessConfigXML for PLR returns, hr1 = 0x80004005"), std::string::npos);
  EXPECT_NE(log.find("Add DMProcessConfigXML for VEK Proxy returns, hr1 = 0x80004005"), std::string::npos);

  // Without the shell library there is nothing to call.
  const std::string folder = host::loader::ModuleFolder();
  host::loader::SetModuleFolder("/tmp/commonkit-test-no-modules");
  // The answer 1 differs from the -1 of a failed document, so a caller can tell the two cases
  // apart.
  EXPECT_EQ(SetConnectionProfile(), 1);
  // SetUp does not reset the module folder, so it must be put back here or later tests in the same
  // process would miss the modules too.
  host::loader::SetModuleFolder(folder);
}

// Each getter is called on an empty registry and again after 6 is stored. The three values below
// System are created by their first read, while the two at the root are left missing.
TEST_F(CarrierTest, ProductSettingsAsATable) {
  struct Case {
    const char* name;
    const char16_t* path;  // below the maker root; nullptr: the root
    const char16_t* value;
    DWORD (*get)();
    DWORD missing;        // what the getter gives when the value is missing
    bool writesBack;      // a missing value is written back as 0
  };
  const Case cases[] = {
      {"AutoUpdateTime", u"System", u"AutoUpdateTime", GetAutoUpdateTime, 0, true},
      {"AutoUpdateTimeUI", u"System", u"AutoUpdateTimeUI", GetAutoUpdateTimeUI, 0, true},
      {"RoamGuard", u"System", u"RoamGuard", GetCallGuardReg, 0, true},
      {"DisableAutoSetupGuide", nullptr, u"DisableAutoSetupGuide", GetSetupGuideDisabled, 0, false},
      {"DisableUIExt", nullptr, u"DisableUIExt", GetLogoTestReg, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::registry::Reset();
    EXPECT_EQ(c.get(), c.missing);
    DWORD value = 99;
    // This read comes after the getter, so it succeeds only when the getter itself wrote the
    // missing value back.
    EXPECT_EQ(KWAI_GetRegValue(HKEY_CURRENT_USER, c.path, c.value, value) == 0, c.writesBack);
    ASSERT_EQ(KWAI_SetRegValue(HKEY_CURRENT_USER, c.path, c.value, 6u), 0);
    EXPECT_EQ(c.get(), 6u);
  }
  // Each getter touches its own value only.
  host::registry::Reset();
  // Reading one setting writes back its own default. The neighbour with the similar name must
  // still be missing afterwards.
  GetAutoUpdateTime();
  DWORD value = 0;
  EXPECT_EQ(KWAI_GetRegValue(HKEY_CURRENT_USER, u"System", u"AutoUpdateTimeUI", value), ERROR_FILE_NOT_FOUND);

  // The two times get different numbers, 30 and 31, so that a mix-up between their value names
  // would show.
  SetAutoUpdateTime(30);
  SetAutoUpdateTimeUI(31);
  SetCallGuardReg(1);
  SetSetupGuideDisabled(1);
  EXPECT_EQ(GetAutoUpdateTime(), 30u);
  EXPECT_EQ(GetAutoUpdateTimeUI(), 31u);
  EXPECT_EQ(GetCallGuardReg(), 1u);
  EXPECT_EQ(GetSetupGuideDisabled(), 1u);
}

TEST_F(CarrierTest, SmallProductSettings) {
  DWORD mdn = 0;
  EXPECT_TRUE(GetMdnLen(mdn));
  EXPECT_EQ(mdn, 10u);
  // A stored 0 is treated like a missing length and gives the default 10, while a stored 11 is
  // returned as it is.
  ASSERT_EQ(KWAI_SetRegValue(HKEY_CURRENT_USER, nullptr, u"MDNLen", 0u), 0);
  EXPECT_TRUE(GetMdnLen(mdn));
  EXPECT_EQ(mdn, 10u);
  ASSERT_EQ(KWAI_SetRegValue(HKEY_CURRENT_USER, nullptr, u"MDNLen", 11u), 0);
  EXPECT_TRUE(GetMdnLen(mdn));
  EXPECT_EQ(mdn, 11u);

  // Only the value 1 makes a consumer product in these checks; a missing value and 2 both give
  // false.
  EXPECT_FALSE(IsConsumerProduct());
  ASSERT_EQ(KWAI_SetRegValue(HKEY_CURRENT_USER, nullptr, u"CarrierProduct", 2u), 0);
  EXPECT_FALSE(IsConsumerProduct());
  ASSERT_EQ(KWAI_SetRegValue(HKEY_CURRENT_USER, nullptr, u"CarrierProduct", 1u), 0);
  EXPECT_TRUE(IsConsumerProduct());

  // The start value 0x55 shows that a failed read leaves the caller's variable alone.
  DWORD features = 0x55;
  EXPECT_FALSE(GetProductFeatures(features));
  EXPECT_EQ(features, 0x55u);
  ASSERT_EQ(KWAI_SetRegValue(HKEY_CURRENT_USER, nullptr, u"FeaturesSupported", KW_FEATURE_VOICE), 0);
  EXPECT_TRUE(GetProductFeatures(features));
  EXPECT_EQ(features, KW_FEATURE_VOICE);

  // The buffer starts with text so that the check can see it emptied. Unlike the feature flags
  // above, a failed read here does change the output.
  WCHAR number[MAX_PATH] = u"junk";
  EXPECT_NE(GetSpecialNumber(number), 0);
  EXPECT_EQ(std::u16string(number), u"");
  EXPECT_EQ(SetSpecialNumber(u"*228"), 0);
  EXPECT_EQ(GetSpecialNumber(number), 0);
  EXPECT_EQ(std::u16string(number), u"*228");

  // The logo switch needs the shell's key.
  EnableCarrierLogo(1);
  DWORD branding = 0;
  EXPECT_NE(GetRegValue(HKEY_CURRENT_USER, u"SOFTWARE\\Microsoft\\Shell\\Phone", u"GroupBranding", branding), 0);
  ASSERT_EQ(SetRegValue(HKEY_CURRENT_USER, u"SOFTWARE\\Microsoft\\Shell\\Phone", u"Other", 1u), 0);
  for (int on : {1, 0}) {
    EnableCarrierLogo(on);
    EXPECT_EQ(GetRegValue(HKEY_CURRENT_USER, u"SOFTWARE\\Microsoft\\Shell\\Phone", u"GroupBranding", branding), 0);
    EXPECT_EQ(branding, on ? 1972u : 1968u);
  }
}

// Prefix, Index and BaudRate must all be stored. The port name is then built from the first two
// and a colon, so "COM" and 9 give "COM9:". The failed first call leaves the baud rate at 230400.
TEST_F(CarrierTest, DataPortDetails) {
  WCHAR port[KW_DATA_PORT_CHARS];
  DWORD baud = 230400;
  EXPECT_FALSE(GetDataPortDetails(port, baud));
  EXPECT_EQ(baud, 230400u);
  ASSERT_EQ(KWAI_SetRegValue(HKEY_CURRENT_USER, u"RIL\\CDMAData", u"Prefix", u"COM"), 0);
  ASSERT_EQ(KWAI_SetRegValue(HKEY_CURRENT_USER, u"RIL\\CDMAData", u"Index", 9u), 0);
  EXPECT_FALSE(GetDataPortDetails(port, baud)) << "BaudRate is missing";
  ASSERT_EQ(KWAI_SetRegValue(HKEY_CURRENT_USER, u"RIL\\CDMAData", u"BaudRate", 115200u), 0);
  EXPECT_TRUE(GetDataPortDetails(port, baud));
  EXPECT_EQ(std::u16string(port), u"COM9:");
  EXPECT_EQ(baud, 115200u);
  // All three values are stored by now, so the null buffer alone is the reason for the refusal.
  EXPECT_FALSE(GetDataPortDetails(nullptr, baud));
}

}  // namespace
