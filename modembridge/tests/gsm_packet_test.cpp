// GSM/UMTS packet data through the bridge against the simulated module: the
// 864-byte default profile read byte for byte and written back, the fixed
// summary, the one data session, its state, the IP address text and the byte
// totals.
#include <optional>

#include "gsm_test_support.h"

using namespace bridgetest;

namespace {

using orlo::Out;

// A byte image of a record, filled with a marker, with the fields a test names.
class Bytes {
 public:
  Bytes(size_t size, uint8_t fill) : m_bytes(size, fill) {}
  Bytes& U8(size_t offset, uint8_t value) { return Put(offset, &value, 1); }
  Bytes& U16(size_t offset, uint16_t value) { return Put(offset, &value, 2); }
  Bytes& U32(size_t offset, uint32_t value) { return Put(offset, &value, 4); }
  Bytes& Zero(size_t offset, size_t count) {
    EXPECT_LE(offset + count, m_bytes.size());
    std::fill(m_bytes.begin() + offset, m_bytes.begin() + offset + count, 0);
    return *this;
  }
  // A wide text and its terminator.
  Bytes& Wide(size_t offset, const std::u16string& text) {
    Put(offset, text.data(), text.size() * 2);
    return U16(offset + text.size() * 2, 0);
  }
  ::testing::AssertionResult Matches(const void* record) const {
    const uint8_t* actual = static_cast<const uint8_t*>(record);
    for (size_t i = 0; i < m_bytes.size(); ++i) {
      if (actual[i] != m_bytes[i]) {
        return ::testing::AssertionFailure()
               << "offset " << i << ": got " << int(actual[i]) << ", expected " << int(m_bytes[i]);
      }
    }
    return ::testing::AssertionSuccess();
  }

 private:
  Bytes& Put(size_t offset, const void* bytes, size_t count) {
    EXPECT_LE(offset + count, m_bytes.size());
    std::memcpy(m_bytes.data() + offset, bytes, count);
    return *this;
  }
  std::vector<uint8_t> m_bytes;
};

orlo::PacketProfile ModuleProfile(ULONG address) {
  orlo::PacketProfile profile;
  profile.pdpType = 0;
  profile.address = address;
  profile.authentication = 2;
  profile.name = "Work";
  profile.apn = "corp.example";
  profile.user = "alice";
  profile.password = "s3cret-pw";
  return profile;
}

class GsmPacket : public GsmBridgeTest {};

TEST_F(GsmPacket, ProfileReadGoldenBytes) {
  struct Case {
    const char* name;
    ULONG address;
    BYTE dynamic;
    DWORD length;
    std::vector<uint8_t> addressBytes;
  };
  const Case cases[] = {
      {"fixed address 10.1.2.3", 0x0A010203, 0, 4, {10, 1, 2, 3}},
      {"no fixed address", 0, 1, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orlo::SetDataProfile(ModuleProfile(c.address));
    VEK_STRUCT_GsmProfileBasic profile;
    std::memset(&profile, 0xAB, sizeof(profile));
    ASSERT_EQ(VekGetGsmProfileBasic(&profile, 8000), VEK_RCODE_OK);

    Bytes expected(864, 0xAB);
    expected.U32(0, 864)               // size
        .U8(4, 1)                      // context id
        .U8(5, 1)                      // second id
        .U32(8, 0)                     // PDP type
        .U8(12, 0)                     // data compression
        .U8(13, 0)                     // header compression
        .U8(14, c.dynamic)             // no fixed address
        .U32(16, c.length)             // address length
        .Wide(36, u"corp.example")     // access point name
        .U32(240, 0)                   // reserved
        .U32(248, 2)                   // authentication
        .Wide(252, u"alice")           // user name
        .Zero(508, 256)                // password: 128 zero characters
        .Wide(764, u"Work")            // profile name
        .U32(828, 127)
        .U32(832, 127)
        .Zero(836, 4)
        .U32(840, 0)
        .U8(844, 0)
        .U32(860, 0);
    for (size_t i = 0; i < c.addressBytes.size(); ++i) expected.U8(20 + i, c.addressBytes[i]);
    EXPECT_TRUE(expected.Matches(&profile));
  }
  // The module is asked for the sizes of its own texts.
  const orlo::Call call = orlo::CallsTo("GetDefaultProfile").back();
  EXPECT_EQ(call.args[0], 0u);   // profile type
  EXPECT_EQ(call.args[6], 31u);  // name
  EXPECT_EQ(call.args[8], 101u);  // access point name
  EXPECT_EQ(call.args[10], 128u);  // user name
}

TEST_F(GsmPacket, ProfileReadFailureLeavesTheRecord) {
  ASSERT_TRUE(orlo::ForceNext("GetDefaultProfile", 1));
  VEK_STRUCT_GsmProfileBasic profile;
  std::memset(&profile, 0xAB, sizeof(profile));
  EXPECT_EQ(VekGetGsmProfileBasic(&profile, 8000), VEK_RCODE_FAILED);
  EXPECT_TRUE(Bytes(864, 0xAB).Matches(&profile));
}

TEST_F(GsmPacket, ProfileRoundTrip) {
  orlo::SetDataProfile(ModuleProfile(0));
  VEK_STRUCT_GsmProfileBasic profile = {};
  ASSERT_EQ(VekGetGsmProfileBasic(&profile, 8000), VEK_RCODE_OK);

  // The client sets a fixed address and new credentials and writes it back.
  profile.bDynamicAddress = 0;
  profile.dwAddressLength = 4;
  const BYTE address[4] = {192, 168, 7, 9};
  std::memcpy(profile.abAddress, address, 4);
  profile.dwPdpType = 1;  // not taken: the profile is written as IPv4
  profile.dwAuthentication = 1;
  std::memcpy(profile.wszUserName, u"bob", sizeof(u"bob"));
  std::memcpy(profile.wszPassword, u"n3w-pass", sizeof(u"n3w-pass"));
  ASSERT_EQ(VekSetGsmProfileBasic(profile, 8000), VEK_RCODE_OK);

  const orlo::PacketProfile written = orlo::DataProfile();
  EXPECT_EQ(written.pdpType, 0u);
  EXPECT_EQ(written.address, 0xC0A80709u);
  EXPECT_EQ(written.authentication, 1u);
  EXPECT_EQ(written.apn, "corp.example");
  EXPECT_EQ(written.user, "bob");
  EXPECT_EQ(written.password, "n3w-pass");
  EXPECT_EQ(written.name, "Work");

  // Read back: the address bytes come back, the password does not.
  VEK_STRUCT_GsmProfileBasic again;
  std::memset(&again, 0xAB, sizeof(again));
  ASSERT_EQ(VekGetGsmProfileBasic(&again, 8000), VEK_RCODE_OK);
  EXPECT_EQ(again.bDynamicAddress, 0);
  EXPECT_EQ(again.dwAddressLength, 4u);
  EXPECT_EQ(std::vector<BYTE>(again.abAddress, again.abAddress + 4), std::vector<BYTE>(address, address + 4));
  EXPECT_EQ(std::u16string(again.wszUserName), u"bob");
  EXPECT_TRUE(Bytes(256, 0).Matches(again.wszPassword));

  // Back to a dynamic address: no address is passed.
  again.bDynamicAddress = 1;
  again.dwAddressLength = 16;  // not looked at without a fixed address
  ASSERT_EQ(VekSetGsmProfileBasic(again, 8000), VEK_RCODE_OK);
  EXPECT_EQ(orlo::CallsTo("SetDefaultProfile").back().args[2], 0u);
  EXPECT_EQ(orlo::DataProfile().address, 0u);
  // The password read back was empty, so the module's is now empty too.
  EXPECT_EQ(orlo::DataProfile().password, "");
}

TEST_F(GsmPacket, ProfileWriteRefusalsAndEmptyTexts) {
  VEK_STRUCT_GsmProfileBasic profile = {};
  profile.bDynamicAddress = 0;
  profile.dwAddressLength = 16;
  EXPECT_EQ(VekSetGsmProfileBasic(profile, 8000), VEK_RCODE_BAD_ARGUMENT);
  EXPECT_TRUE(orlo::Calls().empty());
  EXPECT_TRUE(LogContains(u"PDP IP Address length should be 4 bytes only"));

  // Empty fields are passed as empty texts.
  orlo::SetDataProfile(ModuleProfile(0));
  profile = {};
  profile.bDynamicAddress = 1;
  ASSERT_EQ(VekSetGsmProfileBasic(profile, 8000), VEK_RCODE_OK);
  EXPECT_EQ(orlo::DataProfile().apn, "");
  EXPECT_EQ(orlo::DataProfile().user, "");
  EXPECT_EQ(orlo::DataProfile().name, "");

  // The longest texts each field takes reach the module whole.
  std::u16string apn(101, u'a'), user(127, u'u'), name(31, u'n');
  std::memcpy(profile.wszApn, apn.c_str(), (apn.size() + 1) * 2);
  std::memcpy(profile.wszUserName, user.c_str(), (user.size() + 1) * 2);
  std::memcpy(profile.wszProfileName, name.c_str(), (name.size() + 1) * 2);
  ASSERT_EQ(VekSetGsmProfileBasic(profile, 8000), VEK_RCODE_OK);
  EXPECT_EQ(orlo::DataProfile().apn, std::string(101, 'a'));
  EXPECT_EQ(orlo::DataProfile().user, std::string(127, 'u'));
  EXPECT_EQ(orlo::DataProfile().name, std::string(31, 'n'));

  ASSERT_TRUE(orlo::ForceNext("SetDefaultProfile", 1));
  EXPECT_EQ(VekSetGsmProfileBasic(profile, 8000), VEK_RCODE_FAILED);
}

TEST_F(GsmPacket, SummaryIsFixed) {
  // Started, no module selected yet: the same answer, and no module call.
  g_dwWirelessTech.store(VEK_WIRELESSTECH_Unknown);
  VEK_STRUCT_GsmProfileSummary summary;
  std::memset(&summary, 0xAB, sizeof(summary));
  EXPECT_EQ(VekGetGsmProfileSummary(&summary, 8000), VEK_RCODE_OK);
  EXPECT_TRUE(Bytes(80, 0xAB).U32(0, 80).U32(4, 1).U32(8, 1).U32(12, 1).U32(16, 1).Matches(&summary));
  EXPECT_TRUE(orlo::Calls().empty());
}

TEST_F(GsmPacket, ActivateAndDeactivateTwice) {
  EXPECT_EQ(VekActivateProfile(1, 1, 8000), VEK_RCODE_OK);
  const DWORD sessionId = g_dwDataSessionId.load();
  EXPECT_NE(sessionId, 0u);
  EXPECT_EQ(orlo::DataSessionId(), sessionId);
  // The module's default profile: no access point name, user name or password.
  const orlo::Call start = orlo::CallsTo("StartDataSession2").back();
  EXPECT_EQ(start.args[5], 0u);
  EXPECT_EQ(start.args[8], 0u);
  EXPECT_EQ(start.args[9], 0u);

  orlo::ClearCalls();
  EXPECT_EQ(VekActivateProfile(1, 1, 8000), VEK_RCODE_NO_EFFECT);
  EXPECT_TRUE(orlo::Calls().empty());
  EXPECT_EQ(g_dwDataSessionId.load(), sessionId);

  EXPECT_EQ(VekActivateProfile(1, 0, 8000), VEK_RCODE_OK);
  EXPECT_EQ(orlo::CallsTo("StopDataSession").size(), 1u);
  EXPECT_EQ(orlo::CallsTo("StopDataSession")[0].args[0], sessionId);
  EXPECT_EQ(g_dwDataSessionId.load(), 0u);
  EXPECT_EQ(orlo::DataSessionId(), 0u);

  orlo::ClearCalls();
  EXPECT_EQ(VekActivateProfile(1, 0, 8000), VEK_RCODE_OK);
  EXPECT_TRUE(orlo::Calls().empty());
}

TEST_F(GsmPacket, FailedStartAndStop) {
  ASSERT_TRUE(orlo::ForceNext("StartDataSession2", 1, {Out(10, ULONG{77})}));
  EXPECT_EQ(VekActivateProfile(1, 1, 8000), VEK_RCODE_FAILED);
  EXPECT_EQ(g_dwDataSessionId.load(), 0u);

  ASSERT_EQ(VekActivateProfile(1, 1, 8000), VEK_RCODE_OK);
  const DWORD sessionId = g_dwDataSessionId.load();
  // A failed stop keeps the id, so that the next deactivation tries again.
  ASSERT_TRUE(orlo::ForceNext("StopDataSession", 1));
  EXPECT_EQ(VekActivateProfile(1, 0, 8000), VEK_RCODE_FAILED);
  EXPECT_EQ(g_dwDataSessionId.load(), sessionId);
  EXPECT_EQ(VekActivateProfile(1, 0, 8000), VEK_RCODE_OK);
  EXPECT_EQ(g_dwDataSessionId.load(), 0u);
}

TEST_F(GsmPacket, SessionStateTable) {
  struct Case {
    ULONG state;
    BYTE active;
  };
  const Case cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    ASSERT_TRUE(orlo::ForceNext("GetSessionState", 0, {Out(0, c.state)}));
    VEK_STRUCT_PktSessionStatus status;
    std::memset(&status, 0xAB, sizeof(status));
    EXPECT_EQ(VekGetPktSessionStatusEx(&status, 8000), VEK_RCODE_OK);
    EXPECT_TRUE(Bytes(12, 0xAB).U32(4, 1).U8(8, c.active).U8(9, 0).Matches(&status));
  }
  ASSERT_TRUE(orlo::ForceNext("GetSessionState", 1));
  VEK_STRUCT_PktSessionStatus status;
  std::memset(&status, 0xAB, sizeof(status));
  EXPECT_EQ(VekGetPktSessionStatusEx(&status, 8000), VEK_RCODE_FAILED);
  EXPECT_TRUE(Bytes(12, 0xAB).Matches(&status));
}

TEST_F(GsmPacket, IPAddressText) {
  orlo::SetSessionAddress(0xC0A864C8);  // 192.168.100.200
  ASSERT_EQ(VekActivateProfile(1, 1, 8000), VEK_RCODE_OK);
  struct Case {
    DWORD size;
    VEK_RCODE rc;
    std::u16string text;
  };
  const Case cases[] = {
      {32, VEK_RCODE_OK, u"192.168.100.200"},
      {16, VEK_RCODE_OK, u"192.168.100.200"},         // fifteen characters and the terminator
      {15, VEK_RCODE_BUFFER_TOO_SMALL, u""},           // no cut address: the caller is told
      {7, VEK_RCODE_BUFFER_TOO_SMALL, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::vector<WCHAR> text(c.size + 1, u'#');
    EXPECT_EQ(VekGetIPAddress(text.data(), c.size, 8000), c.rc);
    EXPECT_EQ(std::u16string(text.data(), c.text.size()), c.text);
    EXPECT_EQ(text[c.text.size()], u'\0');
    EXPECT_EQ(text[c.size], u'#');  // nothing past the buffer
  }
  // Without a session the module has no address.
  ASSERT_EQ(VekActivateProfile(1, 0, 8000), VEK_RCODE_OK);
  WCHAR text[32] = {};
  EXPECT_EQ(VekGetIPAddress(text, 32, 8000), VEK_RCODE_FAILED);
}

TEST_F(GsmPacket, TrafficStatisticsWithoutTheATPort) {
  // The AT port is not open here (no "ComPort"): the totals still come.
  orlo::SetByteTotals(123456, 7890123);
  DWORD transmitted = 0, received = 0;
  EXPECT_EQ(VekGetTrafficStatistics(&transmitted, &received, 8000), VEK_RCODE_OK);
  EXPECT_EQ(transmitted, 123456u);
  EXPECT_EQ(received, 7890123u);
  ASSERT_TRUE(orlo::ForceNext("GetByteTotals", 1));
  EXPECT_EQ(VekGetTrafficStatistics(&transmitted, &received, 8000), VEK_RCODE_FAILED);
}

TEST_F(GsmPacket, TechnologyChecksAndStubs) {
  EXPECT_EQ(VekGetProfile(0, 0, 0), VEK_RCODE_NOT_APPLICABLE);
  EXPECT_EQ(VekSetProfile(0, 0, 0), VEK_RCODE_NOT_APPLICABLE);
  EXPECT_EQ(VekGetProfileSummary(0, 0), VEK_RCODE_NOT_APPLICABLE);
  EXPECT_EQ(VekGetPktSessionStatus(0, 0), VEK_RCODE_NOT_APPLICABLE);
  EXPECT_TRUE(orlo::Calls().empty());

  // On a CDMA module: the profile write, the summary and the session have no
  // technology check; the reads do.
  Start(orlo::Technology::Cdma);
  VEK_STRUCT_GsmProfileBasic profile = {};
  profile.bDynamicAddress = 1;
  VEK_STRUCT_PktSessionStatus status = {};
  WCHAR text[32] = {};
  DWORD tx = 0, rx = 0;
  EXPECT_EQ(VekGetGsmProfileBasic(&profile, 8000), VEK_RCODE_NOT_STARTED_OR_MISSING);
  EXPECT_EQ(VekGetPktSessionStatusEx(&status, 8000), VEK_RCODE_NOT_STARTED_OR_MISSING);
  EXPECT_EQ(VekGetIPAddress(text, 32, 8000), VEK_RCODE_NOT_STARTED_OR_MISSING);
  EXPECT_EQ(VekGetTrafficStatistics(&tx, &rx, 8000), VEK_RCODE_NOT_STARTED_OR_MISSING);
  EXPECT_EQ(VekGetProfile(0, 0, 0), VEK_RCODE_NOT_STARTED_OR_MISSING);
  EXPECT_TRUE(orlo::Calls().empty());
  EXPECT_EQ(VekSetGsmProfileBasic(profile, 8000), VEK_RCODE_OK);
  EXPECT_EQ(VekActivateProfile(1, 1, 8000), VEK_RCODE_OK);
  EXPECT_EQ(VekActivateProfile(1, 0, 8000), VEK_RCODE_OK);
}

}  // namespace
