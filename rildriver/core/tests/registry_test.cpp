// The registry value helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "test_support.h"
#include "toolbox.h"

using toolbox_test::Narrow;

namespace {

// Round-trips values through the registry helpers and probes their refusals, checking both the
// return value and what the output buffer holds afterwards. The fixture deletes the test key
// before and after each test, so no value carries over between them. Values the setters would not
// write are stored by SetRaw, which bypasses the helpers. One test writes under HKEY_CURRENT_USER,
// which the fixture does not touch, and therefore removes its own key.
const WCHAR kKey[] = u"Software\\RadioCoreToolboxTest";

class RegistryHelpers : public ::testing::Test {
 protected:
  // The result is ignored: on a normal run the key does not exist yet, and the call matters only
  // when an earlier run ended before its TearDown.
  void SetUp() override { RegDeleteKeyW(HKEY_LOCAL_MACHINE, kKey); }
  void TearDown() override { RegDeleteKeyW(HKEY_LOCAL_MACHINE, kKey); }

  // Opens rather than creates, so that asking about a key cannot bring it into being.
  static bool KeyExists(LPCWSTR pszKey) {
    HKEY hKey = NULL;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, pszKey, 0, KEY_READ, &hKey) != ERROR_SUCCESS) return false;
    RegCloseKey(hKey);
    return true;
  }
  // Stores cb bytes under any type, creating the key if needed. It returns void because the ASSERT
  // macros leave the function they stand in with a plain return.
  static void SetRaw(LPCWSTR pszValue, DWORD dwType, const void* pv, DWORD cb) {
    HKEY hKey = NULL;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, NULL, 0, KEY_WRITE, NULL, &hKey, NULL), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(hKey, pszValue, 0, dwType, static_cast<const BYTE*>(pv), cb), ERROR_SUCCESS);
    RegCloseKey(hKey);
  }
};

TEST_F(RegistryHelpers, DwordRoundTrips) {
  const DWORD kValues[] = {0, 1, 0x12345678, 0xFFFFFFFF};
  for (DWORD dw : kValues) {
    SCOPED_TRACE(dw);
    ASSERT_TRUE(SetRegistryDWORD(HKEY_LOCAL_MACHINE, kKey, u"Number", dw));
    // Starts as the complement of the expected value, so a getter that reports success without
    // writing fails for every value, 0 and 0xFFFFFFFF included.
    DWORD dwRead = ~dw;
    ASSERT_TRUE(GetRegistryDWORD(HKEY_LOCAL_MACHINE, kKey, u"Number", &dwRead));
    EXPECT_EQ(dwRead, dw);
    DWORD dwType = 0;
    HKEY hKey = NULL;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &hKey), ERROR_SUCCESS);
    // With no data or size pointer the query returns only the type. Should it fail, dwType stays
    // 0, which is not REG_DWORD.
    RegQueryValueExW(hKey, u"Number", NULL, &dwType, NULL, NULL);
    RegCloseKey(hKey);
    EXPECT_EQ(dwType, static_cast<DWORD>(REG_DWORD));
  }
}

TEST_F(RegistryHelpers, GetterCreatesAMissingKeyAndFails) {
  const WCHAR kMissing[] = u"Software\\RadioCoreToolboxTest\\Missing\\Deeper";
  EXPECT_FALSE(KeyExists(kMissing));
  DWORD dw = 77;
  EXPECT_FALSE(GetRegistryDWORD(HKEY_LOCAL_MACHINE, kMissing, u"Nothing", &dw));
  EXPECT_EQ(dw, 77u);
  // The failed read has a side effect: the whole missing path now exists, although the value does
  // not and dw kept its 77.
  EXPECT_TRUE(KeyExists(kMissing));
}

TEST_F(RegistryHelpers, DwordOfTheWrongSizeLeavesTheOutput) {
  struct Case {
    const char* name;
    DWORD type;
    DWORD cb;
  };
  // Sizes below, above and at zero against the 4 bytes of a DWORD; the longer value must be
  // refused, not cut to its first 4 bytes.
  const Case kCases[] = {{"2-byte value", REG_BINARY, 2}, {"8-byte value", REG_BINARY, 8}, {"empty", REG_BINARY, 0}};
  const BYTE kData[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SetRaw(u"Odd", c.type, kData, c.cb);
    DWORD dw = 0xDEADBEEF;
    EXPECT_FALSE(GetRegistryDWORD(HKEY_LOCAL_MACHINE, kKey, u"Odd", &dw));
    EXPECT_EQ(dw, 0xDEADBEEFu);
  }
  EXPECT_FALSE(GetRegistryDWORD(HKEY_LOCAL_MACHINE, kKey, u"Odd", NULL));
}

TEST_F(RegistryHelpers, BoolRoundTrips) {
  struct Case {
    BOOL written;
    DWORD stored;
    BOOL read;
  };
  // Any non-zero input is stored as 1, so 5 comes back as TRUE and not as 5. The stored form is
  // checked through the DWORD getter.
  const Case kCases[] = {{TRUE, 1, TRUE}, {FALSE, 0, FALSE}, {5, 1, TRUE}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.written);
    ASSERT_TRUE(SetRegistryBool(HKEY_LOCAL_MACHINE, kKey, u"Flag", c.written));
    DWORD dw = 99;
    ASSERT_TRUE(GetRegistryDWORD(HKEY_LOCAL_MACHINE, kKey, u"Flag", &dw));
    EXPECT_EQ(dw, c.stored);
    BOOL f = 7;
    ASSERT_TRUE(GetRegistryBool(HKEY_LOCAL_MACHINE, kKey, u"Flag", &f));
    EXPECT_EQ(f, c.read);
  }
  // The low byte of 0x100 is zero, so a getter that narrowed the value to a byte would read FALSE.
  // The result must also be exactly TRUE, not 0x100.
  SetRegistryDWORD(HKEY_LOCAL_MACHINE, kKey, u"Flag", 0x100);
  BOOL f = FALSE;
  ASSERT_TRUE(GetRegistryBool(HKEY_LOCAL_MACHINE, kKey, u"Flag", &f));
  EXPECT_EQ(f, TRUE);
}

TEST_F(RegistryHelpers, BinaryNeedsTheExactSize) {
  const BYTE kData[6] = {0xDE, 0xAD, 0x00, 0xBE, 0xEF, 0x01};
  ASSERT_TRUE(SetRegistryBinary(HKEY_LOCAL_MACHINE, kKey, u"Blob", kData, sizeof(kData)));
  struct Case {
    const char* name;
    DWORD cb;
    BOOL result;
  };
  // Unlike the string getter, the binary one also refuses a buffer with room to spare: for 6
  // stored bytes, only 6 will do.
  const Case kCases[] = {{"exact", 6, TRUE}, {"smaller buffer", 4, FALSE}, {"larger buffer", 8, FALSE}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    BYTE buffer[8];
    // 0x55 does not occur in kData, so even a partial copy into a refused buffer shows.
    std::memset(buffer, 0x55, sizeof(buffer));
    EXPECT_EQ(GetRegistryBinary(HKEY_LOCAL_MACHINE, kKey, u"Blob", buffer, c.cb), c.result);
    if (c.result) {
      EXPECT_EQ(std::memcmp(buffer, kData, sizeof(kData)), 0);
    } else {
      for (BYTE b : buffer) EXPECT_EQ(b, 0x55);  // untouched
    }
  }
  // The size matches the stored value, so only the NULL pointer can be the reason for the refusal.
  EXPECT_FALSE(GetRegistryBinary(HKEY_LOCAL_MACHINE, kKey, u"Blob", NULL, 6));
  EXPECT_FALSE(SetRegistryBinary(HKEY_LOCAL_MACHINE, kKey, u"Blob", NULL, 6));
}

TEST_F(RegistryHelpers, StringRoundTripsAndBounds) {
  ASSERT_TRUE(SetRegistryString(HKEY_LOCAL_MACHINE, kKey, u"Name", u"Carrier One"));
  struct Case {
    const char* name;
    DWORD cch;
    BOOL result;
    const char* expected;
  };
  // The text has 11 characters and so needs 12 with its terminator. With 11 offered, the getter
  // fails and writes only index 10, leaving ten fill characters before it.
  const Case kCases[] = {
      {"room to spare", 32, TRUE, "Carrier One"},
      {"exactly the text and terminator", 12, TRUE, "Carrier One"},
      {"one short: refused, last character terminated", 11, FALSE, "##########"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WCHAR wsz[40];
    for (WCHAR& ch : wsz) ch = u'#';
    EXPECT_EQ(GetRegistryString(HKEY_LOCAL_MACHINE, kKey, u"Name", wsz, c.cch), c.result);
    EXPECT_EQ(Narrow(wsz), c.expected);
    // The last offered character is zero in every case, even index 31 of the roomy one, and the
    // character just past the offered size is never touched.
    EXPECT_EQ(wsz[c.cch - 1], 0);
    EXPECT_EQ(wsz[c.cch], u'#');
  }
  WCHAR wsz[4];
  EXPECT_FALSE(GetRegistryString(HKEY_LOCAL_MACHINE, kKey, u"Name", NULL, 4));
  EXPECT_FALSE(GetRegistryString(HKEY_LOCAL_MACHINE, kKey, u"Name", wsz, 0));
  EXPECT_FALSE(SetRegistryString(HKEY_LOCAL_MACHINE, kKey, u"Name", NULL));
}

TEST_F(RegistryHelpers, StringWithoutTerminatorEndsWithItsData) {
  SetRaw(u"Raw", REG_SZ, u"abc", 6);  // no terminator stored
  WCHAR wsz[16];
  // Without this fill a terminator missing after the 3 stored characters could go unnoticed; with
  // it, the text would read on into the '#' characters.
  for (WCHAR& ch : wsz) ch = u'#';
  ASSERT_TRUE(GetRegistryString(HKEY_LOCAL_MACHINE, kKey, u"Raw", wsz, 16));
  EXPECT_EQ(Narrow(wsz), "abc");
}

TEST_F(RegistryHelpers, SetterCreatesTheKeyPath) {
  const WCHAR kDeep[] = u"Software\\RadioCoreToolboxTest\\A\\B";
  // A NULL value name addresses the key's default value; both missing levels below the test key
  // are created on the way.
  ASSERT_TRUE(SetRegistryString(HKEY_CURRENT_USER, kDeep, NULL, u"default value"));
  WCHAR wsz[32];
  ASSERT_TRUE(GetRegistryString(HKEY_CURRENT_USER, kDeep, u"", wsz, 32));
  EXPECT_EQ(Narrow(wsz), "default value");
  RegDeleteKeyW(HKEY_CURRENT_USER, kKey);
}

}  // namespace
