// Registry helpers: GetRegValue/SetRegValue and their KWAI_ twins, the key
// class and the subtree functions.
#include <cstring>

#include "commonkit_test_support.h"

namespace {

using kwtest::CommonkitTest;

class RegistryTest : public CommonkitTest {};

// A key object that lets the test reach the protected members.
class CTestKey : public KW_RegistryKey {
 public:
  using KW_RegistryKey::DeleteSubKey;
  using KW_RegistryKey::EnumKey;
  using KW_RegistryKey::HKey;
};

// The length goes in as the room in characters, terminator included, and comes out as the full
// text length without it. With room 5 the ten-character value gives 234, the text "0123" and
// length 10, so the caller learns that 11 would do.
TEST_F(RegistryTest, TextValueIsCutToTheRoomAsATable) {
  ASSERT_EQ(SetRegValue(HKEY_CURRENT_USER, u"A\\B", u"Ten", u"0123456789"), 0);
  struct Case {
    const char* name;
    const char16_t* path;
    const char16_t* value;
    // Passed in through the length argument.
    DWORD room;
    LONG result;
    // nullptr means the buffer must stay untouched, as with room 0.
    const char16_t* text;
    // The whole value's length even when the text is cut. For a missing value or key it is the
    // room, unchanged.
    DWORD length;
  };
  const Case cases[] = {
      {"room 5 of 10", u"A\\B", u"Ten", 5, 234, u"0123", 10},
      {"room 10 of 10 (no room for the terminator)", u"A\\B", u"Ten", 10, 234, u"012345678", 10},
      {"room 11 of 10", u"A\\B", u"Ten", 11, 0, u"0123456789", 10},
      {"room 1", u"A\\B", u"Ten", 1, 234, u"", 10},
      {"missing value", u"A\\B", u"None", 11, ERROR_FILE_NOT_FOUND, u"", 11},
      {"missing key", u"A\\C", u"Ten", 11, ERROR_FILE_NOT_FOUND, u"", 11},
      {"room 0 is refused", u"A\\B", u"Ten", 0, ERROR_INVALID_PARAMETER, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WCHAR buffer[16];
    // The filler shows how far the call wrote. The buffer has 16 characters and the largest room
    // is 11, so buffer[c.room] stays inside it.
    for (WCHAR& ch : buffer) ch = u'#';
    DWORD length = c.room;
    EXPECT_EQ(GetRegValue(HKEY_CURRENT_USER, c.path, c.value, buffer, &length), c.result);
    EXPECT_EQ(length, c.length);
    if (c.text != nullptr) {
      EXPECT_EQ(std::u16string(buffer), c.text);
      EXPECT_EQ(buffer[c.room], u'#') << "nothing written past the room";
    } else {
      EXPECT_EQ(buffer[0], u'#');
    }
  }
}

// Sizes here are bytes and there is no terminator, so a room equal to the value's size is enough.
// Room 4 gives 234, the first four bytes and size 6; room 8 gives 0 and size 6.
TEST_F(RegistryTest, ByteValueIsCutToTheRoomAsATable) {
  BYTE data[6] = {1, 2, 3, 4, 5, 6};
  ASSERT_EQ(SetRegValue(HKEY_LOCAL_MACHINE, u"Bytes", u"Six", data, 6), 0);
  struct Case {
    const char* name;
    const char16_t* value;
    DWORD room;
    LONG result;
    DWORD size;
    // How many leading bytes must match the data. 0 marks the missing value, where memcmp compares
    // nothing and the first byte is checked for zero instead.
    DWORD copied;
  };
  const Case cases[] = {
      {"room 4 of 6", u"Six", 4, 234, 6, 4},
      {"room 6 of 6", u"Six", 6, 0, 6, 6},
      {"room 8 of 6", u"Six", 8, 0, 6, 6},
      {"missing value", u"None", 8, ERROR_FILE_NOT_FOUND, 8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two bytes larger than the largest room, so the check past the room stays within the array.
    BYTE buffer[10];
    memset(buffer, 0xEE, sizeof(buffer));
    DWORD size = c.room;
    EXPECT_EQ(GetRegValue(HKEY_LOCAL_MACHINE, u"Bytes", c.value, buffer, &size), c.result);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(memcmp(buffer, data, c.copied), 0);
    if (c.copied == 0) {
      EXPECT_EQ(buffer[0], 0);
    }
    EXPECT_EQ(buffer[c.room], 0xEE) << "nothing written past the room";
  }
}

// A failed read must write 0 to the result and not leave the caller's old value in place.
TEST_F(RegistryTest, DwordValueErrorsGiveZero) {
  ASSERT_EQ(SetRegValue(HKEY_CURRENT_USER, u"D", u"Seven", 7u), 0);
  struct Case {
    const char* name;
    const char16_t* path;
    const char16_t* value;
    LONG result;
    DWORD expected;
  };
  const Case cases[] = {
      {"present", u"D", u"Seven", 0, 7},
      {"missing value", u"D", u"Eight", ERROR_FILE_NOT_FOUND, 0},
      {"missing key", u"E", u"Seven", ERROR_FILE_NOT_FOUND, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Neither 7 nor 0, so an untouched variable fails every row.
    DWORD value = 0xDEAD;
    EXPECT_EQ(GetRegValue(HKEY_CURRENT_USER, c.path, c.value, value), c.result);
    EXPECT_EQ(value, c.expected);
  }
}

// No key is created beforehand: the single write has to make One, Two and Three itself.
TEST_F(RegistryTest, SetRegValueCreatesEveryMissingComponent) {
  ASSERT_EQ(SetRegValue(HKEY_CURRENT_USER, u"One\\Two\\Three", u"Name", u"text"), 0);
  WCHAR text[8];
  // In as 8 characters of room, out as 4, the length without the terminator.
  DWORD length = 8;
  EXPECT_EQ(GetRegValue(HKEY_CURRENT_USER, u"One\\Two\\Three", u"Name", text, &length), 0);
  EXPECT_EQ(std::u16string(text), u"text");
  EXPECT_EQ(length, 4u);
}

// Each value is written through one family of functions and read through the other, so a wrong
// root in either family shows up. Using the same family twice would hide it.
TEST_F(RegistryTest, KwaiPathsAreBelowTheMakerRoot) {
  ASSERT_EQ(SetRegValue(HKEY_CURRENT_USER, u"Software\\Halvard Inc\\QL_Log", u"Size -   Log File Size", 0x1234u), 0);
  DWORD value = 0;
  EXPECT_EQ(KWAI_GetRegValue(HKEY_CURRENT_USER, u"QL_Log", u"Size -   Log File Size", value), 0);
  EXPECT_EQ(value, 0x1234u);

  // A null path stands for the maker root itself, which the read below confirms with the full
  // path.
  ASSERT_EQ(KWAI_SetRegValue(HKEY_CURRENT_USER, nullptr, u"CarrierSuffix", u"KW"), 0);
  WCHAR text[8];
  DWORD length = 8;
  EXPECT_EQ(GetRegValue(HKEY_CURRENT_USER, u"Software\\Halvard Inc", u"CarrierSuffix", text, &length), 0);
  EXPECT_EQ(std::u16string(text), u"KW");

  // The full path holds at most 512 characters.
  const std::u16string longPath(600, u'x');
  // 600 characters exceed the limit even before the root is put in front.
  EXPECT_EQ(KWAI_SetRegValue(HKEY_CURRENT_USER, longPath.c_str(), u"V", 1u), ERROR_INVALID_PARAMETER);
  // Set to 5 so that the 0 below proves a refused path clears the result too.
  value = 5;
  EXPECT_EQ(KWAI_GetRegValue(HKEY_CURRENT_USER, longPath.c_str(), u"V", value), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(value, 0u);
}

// Malformed paths give -1 and leave the object closed, while a single trailing backslash is
// accepted and names the same key as the path without it.
TEST_F(RegistryTest, CreateKeyRefusesBadPathsAsATable) {
  struct Case {
    const char* name;
    const char16_t* path;
    LONG result;
    const char16_t* existsAfter;  // a key that must exist afterwards, or nullptr
  };
  const Case cases[] = {
      {"NULL path", nullptr, -1, nullptr},
      {"leading backslash", u"\\Lead\\Key", -1, nullptr},
      {"empty component", u"Gap\\\\Key", -1, nullptr},
      {"empty path", u"", -1, nullptr},
      {"trailing backslash", u"Trail\\Key\\", 0, u"Trail\\Key"},
      {"plain", u"Plain\\Key", 0, u"Plain\\Key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KW_RegistryKey key;
    DWORD disposition = 0;
    EXPECT_EQ(key.CreateKey(HKEY_CURRENT_USER, c.path, 0xF003F, &disposition), c.result);
    if (c.existsAfter != nullptr) {
      EXPECT_EQ(key.IsOpen(), 1);
      EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
      // A second object opens the key by its clean path, so the check does not rest on the handle
      // that created it.
      KW_RegistryKey check;
      EXPECT_EQ(check.OpenKey(HKEY_CURRENT_USER, c.existsAfter, 0xF003F), 0);
    } else {
      EXPECT_EQ(key.IsOpen(), 0);
    }
  }
  KW_RegistryKey check;
  // A refused path must leave nothing behind, not even the valid component before or after the
  // fault.
  EXPECT_NE(check.OpenKey(HKEY_CURRENT_USER, u"Lead", 0), 0);
  EXPECT_NE(check.OpenKey(HKEY_CURRENT_USER, u"Gap", 0), 0);
}

// Covers the typed values, the ownership of handles and buffers across copies, and what a missing
// value does to each kind of result.
TEST_F(RegistryTest, KeyObjectQueriesAndCopies) {
  KW_RegistryKey key;
  ASSERT_EQ(key.CreateKey(HKEY_CURRENT_USER, u"Obj", 0xF003F, nullptr), 0);
  ASSERT_EQ(key.SetValue(u"Text", u"hello"), 0);
  ASSERT_EQ(key.SetValue(u"Number", 42u), 0);
  BYTE raw[3] = {9, 8, 7};
  ASSERT_EQ(key.SetValue(u"Raw", raw, 3), 0);

  // The text comes back as a pointer into the key object's buffer, so the test does not free it,
  // and it is valid only as long as that buffer is.
  LPWSTR text = nullptr;
  ASSERT_EQ(key.QueryValue(u"Text", &text), 0);
  EXPECT_EQ(std::u16string(text), u"hello");

  // A copy holds its own handle and buffer: both can close independently.
  {
    KW_RegistryKey copy(key);
    EXPECT_EQ(copy.IsOpen(), 1);
    DWORD number = 0;
    EXPECT_EQ(copy.QueryValue(u"Number", &number), 0);
    EXPECT_EQ(number, 42u);
    KW_RegistryKey assigned;
    assigned = key;
    // Closing the assigned object must not close key's handle; the query of Number after this
    // block would fail if the two shared it.
    EXPECT_EQ(assigned.CloseKey(), 0);
  }
  EXPECT_EQ(std::u16string(text), u"hello") << "the original's buffer survives the copies";
  DWORD number = 0;
  EXPECT_EQ(key.QueryValue(u"Number", &number), 0);

  LPBYTE data = nullptr;
  DWORD size = 0;
  ASSERT_EQ(key.QueryValue(u"Raw", &data, &size), 0);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(memcmp(data, raw, 3), 0);

  // Starts at 7, so the 0 below shows that the failed query wrote to it. The text query likewise
  // has to null a pointer that was valid before.
  DWORD missing = 7;
  EXPECT_EQ(key.QueryValue(u"Missing", &missing), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(missing, 0u);
  EXPECT_EQ(key.QueryValue(u"Missing", &text), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(key.CloseKey(), 0);
  EXPECT_EQ(key.IsOpen(), 0);
}

// EnumKey takes the index by reference and advances it itself, so the same variable serves the
// three calls: 0 gives A, 1 gives B, and 2 ends the list and leaves 3. The deletions come last
// because removing A would shift the positions.
TEST_F(RegistryTest, EnumKeyCountsOnAndDeleteSubKeyTakesOnlyLeaves) {
  ASSERT_EQ(SetRegValue(HKEY_CURRENT_USER, u"Enum\\A", u"v", 1u), 0);
  ASSERT_EQ(SetRegValue(HKEY_CURRENT_USER, u"Enum\\B\\Deep", u"v", 1u), 0);
  CTestKey key;
  ASSERT_EQ(key.OpenKey(HKEY_CURRENT_USER, u"Enum", 0), 0);
  DWORD index = 0;
  WCHAR name[MAX_PATH];
  EXPECT_EQ(key.EnumKey(index, name), 0);
  EXPECT_EQ(std::u16string(name), u"A");
  EXPECT_EQ(key.EnumKey(index, name), 0);
  EXPECT_EQ(std::u16string(name), u"B");
  EXPECT_EQ(key.EnumKey(index, name), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(index, 3u) << "the index moves on even when the call fails";
  // B still holds Deep, so it is refused; A has no subkeys and goes.
  EXPECT_NE(key.DeleteSubKey(u"B"), 0) << "a key with subkeys stays";
  EXPECT_EQ(key.DeleteSubKey(u"A"), 0);
}

// The last argument is 1 and the parent is null, so the names are taken below Software\Halvard
// Inc, where KWAI_SetRegValue puts Src. The next test passes 0 and works from the root of the
// hive.
TEST_F(RegistryTest, SubtreeFunctionsAsATable) {
  struct Case {
    const char* name;
    // CopyRegKey and RenameRegKey share this signature, so one table drives both.
    LONG (*fn)(HKEY, LPCWSTR, LPCWSTR, LPCWSTR, int);
    const char16_t* from;
    const char16_t* to;
    LONG result;
  };
  // A null name gives -2, and a target inside or equal to the source gives -1. The last row
  // differs from the source only in case, so the comparison must ignore case.
  const Case cases[] = {
      {"copy from NULL", CopyRegKey, nullptr, u"X", -2},
      {"copy to NULL", CopyRegKey, u"Src", nullptr, -2},
      {"rename from NULL", RenameRegKey, nullptr, u"X", -2},
      {"copy missing source", CopyRegKey, u"Missing", u"X", ERROR_FILE_NOT_FOUND},
      {"rename missing source", RenameRegKey, u"Missing", u"X", ERROR_FILE_NOT_FOUND},
      {"copy into itself", CopyRegKey, u"Src", u"Src\\Inner", -1},
      {"rename onto itself", RenameRegKey, u"Src", u"src", -1},
  };
  // One source serves all rows, since each of them must fail without changing it.
  ASSERT_EQ(KWAI_SetRegValue(HKEY_CURRENT_USER, u"Src", u"v", 1u), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.fn(HKEY_CURRENT_USER, nullptr, c.from, c.to, 1), c.result);
    KW_RegistryKey check;
    EXPECT_NE(check.OpenKey(HKEY_CURRENT_USER, u"Software\\Halvard Inc\\X", 0), 0) << "nothing created";
    EXPECT_NE(check.OpenKey(HKEY_CURRENT_USER, u"Software\\Halvard Inc\\Src\\Inner", 0), 0);
    DWORD value = 0;
    EXPECT_EQ(KWAI_GetRegValue(HKEY_CURRENT_USER, u"Src", u"v", value), 0) << "the source stays";
  }
  EXPECT_EQ(DeleteRegKey(HKEY_CURRENT_USER, nullptr, nullptr, 1), -2);
  EXPECT_EQ(DeleteRegKey(HKEY_CURRENT_USER, nullptr, u"Missing", 1), ERROR_FILE_NOT_FOUND);
}

// Puts a text, a number and raw bytes on three levels, so losing a level or a value type on the
// way shows up.
TEST_F(RegistryTest, RenameMovesANestedSubtreeWhole) {
  BYTE raw[2] = {0xAB, 0xCD};
  ASSERT_EQ(SetRegValue(HKEY_LOCAL_MACHINE, u"Base\\Old", u"Top", u"t"), 0);
  ASSERT_EQ(SetRegValue(HKEY_LOCAL_MACHINE, u"Base\\Old\\Kid", u"Num", 5u), 0);
  ASSERT_EQ(SetRegValue(HKEY_LOCAL_MACHINE, u"Base\\Old\\Kid\\Grand", u"Raw", raw, 2), 0);
  // Taken before the rename, so the whole registry can be compared afterwards and stray changes
  // elsewhere are caught too.
  const std::string before = host::registry::Dump();

  EXPECT_EQ(RenameRegKey(HKEY_LOCAL_MACHINE, u"Base", u"Old", u"New", 0), 0);
  KW_RegistryKey check;
  EXPECT_NE(check.OpenKey(HKEY_LOCAL_MACHINE, u"Base\\Old", 0), 0);
  // The new subtree is the old one under another name.
  std::string expected = before;
  // Each \Old becomes \New in the dump text. The replacement does not match the search, so
  // resuming at the same position ends the loop. Other test data must not contain \Old, or it
  // would be rewritten as well.
  for (size_t at = expected.find("\\Old"); at != std::string::npos; at = expected.find("\\Old", at))
    expected.replace(at, 4, "\\New");
  EXPECT_EQ(host::registry::Dump(), expected);

  // Copied only after the dump comparison, which an extra subtree would break.
  EXPECT_EQ(CopyRegKey(HKEY_LOCAL_MACHINE, u"Base", u"New", u"Copy", 0), 0);
  DWORD num = 0;
  EXPECT_EQ(GetRegValue(HKEY_LOCAL_MACHINE, u"Base\\Copy\\Kid", u"Num", num), 0);
  EXPECT_EQ(num, 5u);
  EXPECT_EQ(GetRegValue(HKEY_LOCAL_MACHINE, u"Base\\New\\Kid", u"Num", num), 0) << "a copy keeps its source";

  // Unlike DeleteSubKey, this removes a key that still has subkeys: Copy holds Kid and Grand.
  EXPECT_EQ(DeleteRegKey(HKEY_LOCAL_MACHINE, u"Base", u"Copy", 0), 0);
  EXPECT_NE(check.OpenKey(HKEY_LOCAL_MACHINE, u"Base\\Copy", 0), 0);
}

}  // namespace
