// Enumeration of subkeys and values: order, end and short buffers.
#include "registry_test_util.h"

namespace regtest {
namespace {

using RegistryEnumTest = RegistryTest;

// Walks the indexes from 0 until ERROR_NO_MORE_ITEMS, so the vector keeps the order the registry
// gives. Another error is recorded as a test failure and ends the walk with the names found so
// far. The limit on i stops an enumeration that never ends after 101 names.
std::vector<std::u16string> EnumKeys(HKEY key) {
  std::vector<std::u16string> names;
  for (DWORD i = 0;; ++i) {
    WCHAR name[256];
    // The length is capacity on the way in and character count on the way out, so it has to be set
    // again on each pass. Left alone after "a", it would offer the next call room for one
    // character.
    DWORD length = 256;
    LONG rc = RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    EXPECT_EQ(rc, ERROR_SUCCESS);
    if (rc != ERROR_SUCCESS || i > 100) break;
    names.emplace_back(name, length);
  }
  return names;
}

// The names are created out of order, so the expected list cannot come from creation order. Case
// is ignored only for sorting: the names come back spelled as they were created.
TEST_F(RegistryEnumTest, SubkeysComeSortedCaseInsensitivelyThenNoMoreItems) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"Drivers\\Builtin");
  for (const char16_t* name : {u"usb", u"RIL", u"Qmi", u"ndis", u"a", u"B", u"_x", u"\u00E9t\u00E9"}) {
    RegCloseKey(Create(key, name));
  }
  // Upper-cased units in ordinal order: "_" (0x5F) sorts after the letters, "\u00C9" after "_".
  std::vector<std::u16string> expected = {u"a", u"B", u"ndis", u"Qmi", u"RIL", u"usb", u"_x", u"\u00E9t\u00E9"};
  EXPECT_EQ(EnumKeys(key), expected);

  // The order holds after more keys arrive and some leave.
  RegCloseKey(Create(key, u"M"));
  // The key was created as "Qmi", so this also shows that deletion finds a name whatever its case.
  ASSERT_EQ(RegDeleteKeyW(key, u"qmi"), ERROR_SUCCESS);
  expected = {u"a", u"B", u"M", u"ndis", u"RIL", u"usb", u"_x", u"\u00E9t\u00E9"};
  EXPECT_EQ(EnumKeys(key), expected);

  WCHAR name[8];
  DWORD length = 8;
  // Eight keys were made, one added and one deleted, which leaves indexes 0 to 7. Index 8 is the
  // first past the end, and the largest DWORD must end the same way rather than wrap or count as
  // negative.
  EXPECT_EQ(RegEnumKeyExW(key, 8, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(RegEnumKeyExW(key, 0xFFFFFFFFu, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  RegCloseKey(key);
}

TEST_F(RegistryEnumTest, ShortKeyNameBufferAnswersMoreData) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"K");
  RegCloseKey(Create(key, u"RIL"));  // 3 characters
  // Capacity counts the terminator but the returned length does not. "RIL" therefore fails with
  // room for 3 and fits with room for 4, and the length is 3 in every case. A caller that retries
  // must add one.
  struct Case {
    DWORD capacity;
    LONG rc;
    DWORD length;
  } cases[] = {{0, ERROR_MORE_DATA, 3}, {3, ERROR_MORE_DATA, 3}, {4, ERROR_SUCCESS, 3}, {10, ERROR_SUCCESS, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    WCHAR name[12];
    // The filler makes a partial write visible: a refused call must leave all twelve units as they
    // were.
    std::fill(std::begin(name), std::end(name), u'#');
    DWORD length = c.capacity;
    EXPECT_EQ(RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr), c.rc);
    EXPECT_EQ(length, c.length);
    if (c.rc == ERROR_SUCCESS) {
      EXPECT_EQ(std::u16string(name), u"RIL");
      // Index 3 holds the terminator, so the untouched part starts at 4.
      for (size_t i = 4; i < 12; ++i) EXPECT_EQ(name[i], u'#');
    } else {
      for (WCHAR ch : name) EXPECT_EQ(ch, u'#');
    }
  }
  DWORD length = 8;
  EXPECT_EQ(RegEnumKeyExW(key, 0, nullptr, &length, nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER);
  WCHAR name[8];
  EXPECT_EQ(RegEnumKeyExW(key, 0, name, nullptr, nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER);
  // A class, when asked for, is empty; the write time is zero.
  WCHAR className[4] = {u'x', u'x'};
  DWORD classLength = 4;
  // The nonzero start values, here and in the class buffer, mean that zeros seen afterwards were
  // written by the call.
  FILETIME time{5, 5};
  length = 8;
  EXPECT_EQ(RegEnumKeyExW(key, 0, name, &length, nullptr, className, &classLength, &time), ERROR_SUCCESS);
  EXPECT_EQ(classLength, 0u);
  EXPECT_EQ(className[0], 0);
  EXPECT_EQ(time.dwHighDateTime, 0u);
  RegCloseKey(key);
}

// "baud" ahead of "FileName" shows that case is ignored, since a plain ordinal sort would put "F"
// before "b". The default value is set through a null name and enumerates under an empty one.
TEST_F(RegistryEnumTest, ValuesComeSortedWithTheDefaultFirst) {
  HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Halvard Inc\\QL_Log");
  ASSERT_EQ(SetDword(key, u"LogSize", 1), ERROR_SUCCESS);
  ASSERT_EQ(SetSz(key, u"FileName", u"\\Windows\\QL_Log.log"), ERROR_SUCCESS);
  ASSERT_EQ(SetSz(key, nullptr, u"default"), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(key, u"baud", 115200), ERROR_SUCCESS);

  struct Expected {
    std::u16string name;
    DWORD type;
    std::vector<BYTE> data;
  } expected[] = {{u"", REG_SZ, SzBytes(u"default")},
                  {u"baud", REG_DWORD, DwordBytes(115200)},
                  {u"FileName", REG_SZ, SzBytes(u"\\Windows\\QL_Log.log")},
                  {u"LogSize", REG_DWORD, DwordBytes(1)}};
  for (DWORD i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    WCHAR name[32];
    DWORD length = 32, type = 0, size = 0;
    // Size query first, then the read.
    ASSERT_EQ(RegEnumValueW(key, i, name, &length, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name, length), expected[i].name);
    EXPECT_EQ(type, expected[i].type);
    EXPECT_EQ(size, expected[i].data.size());
    std::vector<BYTE> data(size);
    // The size query left the name's length here. For "FileName" that is 8, too small for its
    // eight characters and the terminator.
    length = 32;
    ASSERT_EQ(RegEnumValueW(key, i, name, &length, nullptr, &type, data.data(), &size), ERROR_SUCCESS);
    EXPECT_EQ(data, expected[i].data);
  }
  WCHAR name[32];
  DWORD length = 32;
  EXPECT_EQ(RegEnumValueW(key, 4, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  RegCloseKey(key);
}

TEST_F(RegistryEnumTest, ShortValueBuffersAnswerMoreData) {
  HKEY key = Create(HKEY_CURRENT_USER, u"K");
  ASSERT_EQ(SetSz(key, u"Name", u"0123456789"), ERROR_SUCCESS);  // 22 bytes

  // Short name: nothing written, the name's length given.
  WCHAR name[8];
  std::fill(std::begin(name), std::end(name), u'#');
  // Capacity 4 holds "Name" but not its terminator, while 64 bytes are plenty for the data, so the
  // name alone causes the refusal.
  DWORD length = 4, size = 64, type = 0;
  BYTE data[64];
  EXPECT_EQ(RegEnumValueW(key, 0, name, &length, nullptr, &type, data, &size), ERROR_MORE_DATA);
  EXPECT_EQ(length, 4u);
  for (WCHAR ch : name) EXPECT_EQ(ch, u'#');

  // Short data: the name is given, the data not, the size needed is.
  std::fill(std::begin(data), std::end(data), 0xAB);
  length = 8;
  // Now the name fits and the data does not: 10 bytes are offered for 22.
  size = 10;
  EXPECT_EQ(RegEnumValueW(key, 0, name, &length, nullptr, &type, data, &size), ERROR_MORE_DATA);
  EXPECT_EQ(std::u16string(name, length), u"Name");
  EXPECT_EQ(size, 22u);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  for (BYTE b : data) EXPECT_EQ(b, 0xAB);

  length = 8;
  // A data buffer without a size pointer is refused, and so is a null name buffer even when no
  // data is asked for.
  EXPECT_EQ(RegEnumValueW(key, 0, name, &length, nullptr, &type, data, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegEnumValueW(key, 0, nullptr, &length, nullptr, &type, nullptr, nullptr), ERROR_INVALID_PARAMETER);
  RegCloseKey(key);
}

// With neither subkeys nor values, index 0 is already past the end for both calls.
TEST_F(RegistryEnumTest, EmptyKeyHasNoItems) {
  HKEY key = Create(HKEY_CURRENT_USER, u"Empty");
  WCHAR name[8];
  DWORD length = 8;
  EXPECT_EQ(RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(RegEnumValueW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  RegCloseKey(key);
}

}  // namespace
}  // namespace regtest
