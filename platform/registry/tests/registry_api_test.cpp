// Keys and values through the winreg.h functions: names, paths, sizes and errors.
#include <cstring>

#include "registry_test_util.h"

namespace regtest {
namespace {

using RegistryApiTest = RegistryTest;

// Exercises the registry calls from the caller's side: results, sizes, stored bytes and the life
// of handles. Tests mostly make keys and read values back through shared helpers, and call a
// function directly where its raw arguments matter. Several of them reuse the key name K or count
// what a root holds, so they depend on starting with an empty registry. Output variables are often
// preset to unlikely values, which shows whether a call wrote to them.
TEST_F(RegistryApiTest, CreateReportsDispositionAndOpensTheSameKey) {
  HKEY first = nullptr, second = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Drivers\\Builtin\\RIL", 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &first, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  // Options and access rights differ from the first call and are both zero; neither has an effect
  // on opening a key that exists.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Drivers\\Builtin\\RIL", 0, nullptr, 0, 0, nullptr, &second,
                            &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  // Each successful call hands out its own number, even for one and the same key.
  EXPECT_NE(first, second);

  ASSERT_EQ(SetSz(first, u"Dll", u"radiocore.dll"), ERROR_SUCCESS);
  // Written through one handle and read through the other, which proves that both lead to the same
  // key.
  ReadResult read = Read(second, u"Dll");
  EXPECT_EQ(read.rc, ERROR_SUCCESS);
  EXPECT_EQ(read.type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(read.data, SzBytes(u"radiocore.dll"));

  // Every component above was created on the way.
  HKEY middle = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Drivers\\Builtin", 0, KEY_READ, &middle), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(middle), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(first), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(second), ERROR_SUCCESS);
}

TEST_F(RegistryApiTest, RootsAreSeparateTrees) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"Software\\Halvard Inc");
  RegCloseKey(key);
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_CLASSES_ROOT, HKEY_USERS}) {
    // Starts as something other than null, so the check below shows that a failed open clears it.
    HKEY other = reinterpret_cast<HKEY>(0x1);
    EXPECT_EQ(RegOpenKeyExW(root, u"Software\\Halvard Inc", 0, 0, &other), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(other, nullptr);
  }
}

TEST_F(RegistryApiTest, OpenWithEmptyPathGivesANewHandleToTheSameKey) {
  HKEY key = Create(HKEY_CURRENT_USER, u"A");
  HKEY again = nullptr;
  // An empty path and a null path are both accepted and mean the handle's own key.
  ASSERT_EQ(RegOpenKeyExW(key, u"", 0, 0, &again), ERROR_SUCCESS);
  HKEY third = nullptr;
  ASSERT_EQ(RegOpenKeyExW(key, nullptr, 0, 0, &third), ERROR_SUCCESS);
  EXPECT_NE(key, again);
  ASSERT_EQ(SetDword(again, u"X", 7), ERROR_SUCCESS);
  // Closing the handle used for writing must not take the value or the key with it; the two others
  // still read it.
  RegCloseKey(again);
  EXPECT_EQ(Read(key, u"X").data, DwordBytes(7));
  EXPECT_EQ(Read(third, u"X").data, DwordBytes(7));
  RegCloseKey(third);
  RegCloseKey(key);
}

TEST_F(RegistryApiTest, KeyNamesFoldAsciiAndLatin1AndKeepTheirCase) {
  // The last component is the one Latin-1 letter whose capital, U+0178, lies outside Latin-1. The
  // first path below uses that capital, and the second the small letter.
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"Software\\\u00C4rger\\Caf\u00E9\\\u00FF");
  ASSERT_EQ(SetDword(key, u"V", 1), ERROR_SUCCESS);
  RegCloseKey(key);

  struct Case {
    const char16_t* path;
    LONG rc;
  } cases[] = {
      {u"SOFTWARE\\\u00E4RGER\\CAF\u00C9\\\u0178", ERROR_SUCCESS},
      {u"software\\\u00E4rger\\caf\u00E9\\\u00FF", ERROR_SUCCESS},
      {u"Software\\Arger\\Cafe\\y", ERROR_FILE_NOT_FOUND},  // no accent folding
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::u16string(c.path)));
    HKEY opened = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, c.path, 0, 0, &opened), c.rc);
    // A refused open leaves the handle null, so there is nothing to close for the last case.
    if (opened) RegCloseKey(opened);
  }

  // Letters outside Latin-1 are not folded.
  HKEY alpha = Create(HKEY_LOCAL_MACHINE, u"\u03B1");
  HKEY upperAlpha = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"\u0391", 0, 0, &upperAlpha), ERROR_FILE_NOT_FOUND);
  RegCloseKey(alpha);

  // The name keeps the case of its creation.
  HKEY software = Create(HKEY_LOCAL_MACHINE, u"SOFTWARE");
  WCHAR name[32];
  DWORD length = 32;
  // Going in, length is the room including the terminator; coming out, it is the name without it.
  // The string below is therefore built from pointer and length.
  ASSERT_EQ(RegEnumKeyExW(software, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name, length), u"\u00C4rger");
  RegCloseKey(software);
}

TEST_F(RegistryApiTest, ValueNamesAreCaseInsensitiveAndKeepTheirCase) {
  HKEY key = Create(HKEY_CURRENT_USER, u"K");
  ASSERT_EQ(SetDword(key, u"NetworkType", 1), ERROR_SUCCESS);
  // Finds the value by its folded name and replaces the data, while the spelling of the first
  // write stays.
  ASSERT_EQ(SetDword(key, u"NETWORKTYPE", 2), ERROR_SUCCESS);
  EXPECT_EQ(Read(key, u"networktype").data, DwordBytes(2));
  WCHAR name[32];
  DWORD length = 32;
  ASSERT_EQ(RegEnumValueW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name, length), u"NetworkType");
  // One entry proves that the second write added no second value. The length is now 11 from the
  // call before, which does not matter because the index is checked before the name buffer.
  EXPECT_EQ(RegEnumValueW(key, 1, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  RegCloseKey(key);
}

TEST_F(RegistryApiTest, NullAndEmptyValueNamesAreTheDefaultValue) {
  HKEY key = Create(HKEY_CURRENT_USER, u"K");
  // Written with null and read with the empty name, then the other way round, so both spellings
  // must reach one value in both directions.
  ASSERT_EQ(SetSz(key, nullptr, u"default"), ERROR_SUCCESS);
  EXPECT_EQ(Read(key, u"").data, SzBytes(u"default"));
  ASSERT_EQ(SetSz(key, u"", u"other"), ERROR_SUCCESS);
  EXPECT_EQ(Read(key, nullptr).data, SzBytes(u"other"));
  EXPECT_EQ(RegDeleteValueW(key, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(Read(key, u"").rc, ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
}

TEST_F(RegistryApiTest, PathRules) {
  // The longest name allowed and one character more, to test both sides of the limit.
  std::u16string longest(255, u'n');
  std::u16string tooLong(256, u'n');
  std::u16string deep;
  // Every component is valid and the last backslash is ignored, so the number of levels is the
  // only reason for the refusal.
  for (int i = 0; i < 513; ++i) deep += u"d\\";
  struct Case {
    const char* label;
    std::u16string path;
    LONG rc;
  } cases[] = {
      {"plain", u"A\\B", ERROR_SUCCESS},
      {"trailing backslash", u"A\\B\\", ERROR_SUCCESS},
      {"leading backslash", u"\\A", ERROR_INVALID_PARAMETER},
      {"empty component", u"A\\\\B", ERROR_INVALID_PARAMETER},
      {"only a backslash twice", u"\\\\", ERROR_INVALID_PARAMETER},
      {"255 characters", longest, ERROR_SUCCESS},
      {"256 characters", tooLong, ERROR_INVALID_PARAMETER},
      {"control character", u"A\nB", ERROR_INVALID_PARAMETER},
      {"unpaired surrogate", u"A\xD800", ERROR_INVALID_PARAMETER},
      {"513 levels", deep, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, c.path.c_str(), 0, nullptr, 0, 0, nullptr, &key, nullptr), c.rc);
    // The handle must be set exactly when the call succeeds.
    EXPECT_EQ(key != nullptr, c.rc == ERROR_SUCCESS);
    if (key) RegCloseKey(key);
  }
  // The failed creations left nothing behind.
  HKEY root = nullptr;
  // An empty path on a root gives an ordinary handle to it, which can be closed like any other.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"", 0, 0, &root), ERROR_SUCCESS);
  DWORD subkeys = 0;
  // Counts direct subkeys only. B lies below A and does not count, and the two paths to it made A
  // just once.
  ASSERT_EQ(RegQueryInfoKeyW(root, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subkeys, 2u);  // "A" and the 255-character name
  RegCloseKey(root);
}

TEST_F(RegistryApiTest, MissingArgumentsAreRefused) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"K");
  BYTE data[4];
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"K", 0, nullptr, 0, 0, nullptr, nullptr, nullptr),
            ERROR_INVALID_PARAMETER);
  HKEY out = nullptr;
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, nullptr, 0, nullptr, 0, 0, nullptr, &out, nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"K", 0, 0, nullptr), ERROR_INVALID_PARAMETER);
  // Null data is wrong here because the count is 4; with a count of 0 it is allowed, as the test
  // of stored bytes shows.
  EXPECT_EQ(RegSetValueExW(key, u"V", 0, REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);
  // The value exists, so the refusal of the next query cannot come from a missing name.
  ASSERT_EQ(SetDword(key, u"V", 5), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExW(key, u"V", nullptr, nullptr, data, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, nullptr), ERROR_INVALID_PARAMETER);
  RegCloseKey(key);
}

TEST_F(RegistryApiTest, SizeQueryThenRead) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\RIL");
  ASSERT_EQ(SetSz(key, u"RilEmergencyNum", u"911,112"), ERROR_SUCCESS);
  DWORD type = 0, size = 0;
  // With no buffer the call succeeds and gives the size, which is the first half of the usual
  // two-step read.
  ASSERT_EQ(RegQueryValueExW(key, u"RilEmergencyNum", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(size, 16u);  // 7 characters and the terminator
  // Sizes are in bytes: 16 bytes make room for 8 characters, terminator included.
  std::vector<WCHAR> text(size / sizeof(WCHAR));
  ASSERT_EQ(RegQueryValueExW(key, u"RilEmergencyNum", nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(size, 16u);
  EXPECT_EQ(std::u16string(text.data()), u"911,112");
  // Neither type nor size is needed to learn that a value exists.
  EXPECT_EQ(RegQueryValueExW(key, u"RilEmergencyNum", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST_F(RegistryApiTest, ShortBufferAnswersMoreDataWithTheSizeNeeded) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"K");
  std::vector<BYTE> value = SzBytes(u"0123456789");  // 22 bytes
  ASSERT_EQ(Set(key, u"V", REG_SZ, value), ERROR_SUCCESS);
  // The capacities lie around the true size of 22: nothing, far too small, one byte short, exact
  // and roomy.
  struct Case {
    DWORD capacity;
    LONG rc;
  } cases[] = {{0, ERROR_MORE_DATA}, {1, ERROR_MORE_DATA}, {21, ERROR_MORE_DATA}, {22, ERROR_SUCCESS},
               {40, ERROR_SUCCESS}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    // Eight bytes more than the call is told about, filled with a pattern, so that a write beyond
    // the capacity shows. They also keep the pointer from being null at capacity 0, which would
    // make it a size query.
    std::vector<BYTE> buffer(c.capacity + 8, 0xAB);
    DWORD size = c.capacity;
    DWORD type = 0;
    EXPECT_EQ(RegQueryValueExW(key, u"V", nullptr, &type, buffer.data(), &size), c.rc);
    // The size is the same in all cases: what is needed on failure, what was written on success.
    EXPECT_EQ(size, 22u);
    // The type is given even when the data does not fit.
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    if (c.rc == ERROR_SUCCESS) {
      EXPECT_TRUE(std::equal(value.begin(), value.end(), buffer.begin()));
    } else {
      // Nothing written, not even inside the capacity.
      for (BYTE b : buffer) EXPECT_EQ(b, 0xAB);
    }
    // Nothing written past the given capacity.
    for (size_t i = std::max<size_t>(c.capacity, 22); i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xAB);
  }
  RegCloseKey(key);
}

TEST_F(RegistryApiTest, MissingValueIsFileNotFound) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"K");
  DWORD size = 99, type = 99;
  EXPECT_EQ(RegQueryValueExW(key, u"Nothing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  // Deleting gives the same error as reading, rather than passing silently over a value that is
  // not there.
  EXPECT_EQ(RegDeleteValueW(key, u"Nothing"), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
}

TEST_F(RegistryApiTest, BytesAreStoredExactlyAsGiven) {
  // The type is a label and nothing more: text without a terminator, text of odd length and a
  // REG_DWORD of 3 bytes come back unchanged.
  struct Case {
    const char* label;
    DWORD type;
    std::vector<BYTE> data;
  } cases[] = {
      {"REG_SZ", REG_SZ, SzBytes(u"text")},
      {"REG_SZ without terminator", REG_SZ, {'a', 0, 'b', 0}},
      {"REG_SZ of odd length", REG_SZ, {'a', 0, 'b'}},
      {"REG_EXPAND_SZ", REG_EXPAND_SZ, SzBytes(u"%ROOT%\\x")},
      {"REG_MULTI_SZ", REG_MULTI_SZ, MultiBytes({u"a", u"bc"})},
      {"REG_MULTI_SZ empty", REG_MULTI_SZ, MultiBytes({})},
      {"REG_DWORD", REG_DWORD, DwordBytes(0x1F)},
      {"REG_DWORD of 3 bytes", REG_DWORD, {1, 2, 3}},
      {"REG_BINARY", REG_BINARY, {0, 1, 0xFF}},
      {"REG_BINARY empty", REG_BINARY, {}},
      {"REG_NONE", REG_NONE, {}},
      {"REG_NONE with bytes", REG_NONE, {9, 8}},
      {"other type", 0x12345678, {1}},
  };
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"K");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // All cases write to the same value, so type and length of the one before must be replaced
    // entirely. For the empty cases the data pointer may be null, which a count of 0 permits.
    ASSERT_EQ(RegSetValueExW(key, u"V", 0, c.type, c.data.data(), static_cast<DWORD>(c.data.size())),
              ERROR_SUCCESS);
    ReadResult read = Read(key, u"V");
    EXPECT_EQ(read.rc, ERROR_SUCCESS);
    EXPECT_EQ(read.type, c.type);
    EXPECT_EQ(read.data, c.data);
  }
  // An empty value may come with no buffer at all.
  ASSERT_EQ(RegSetValueExW(key, u"Empty", 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS);
  EXPECT_EQ(Read(key, u"Empty").data, std::vector<BYTE>());
  RegCloseKey(key);
}

TEST_F(RegistryApiTest, DeleteKeyTakesItsSubkeysAndHandlesAnswerKeyDeleted) {
  HKEY top = Create(HKEY_LOCAL_MACHINE, u"Software\\Halvard Inc\\QDL");
  // LastActive is made on the way, so three levels are there to disappear.
  HKEY below = Create(HKEY_LOCAL_MACHINE, u"Software\\Halvard Inc\\QDL\\LastActive\\Deeper");
  ASSERT_EQ(SetDword(top, u"Carrier", 3), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(below, u"Image", 1), ERROR_SUCCESS);
  HKEY sibling = Create(HKEY_LOCAL_MACHINE, u"Software\\Halvard Inc\\QL_Log");

  HKEY maker = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Halvard Inc", 0, 0, &maker), ERROR_SUCCESS);
  // The path is relative to the open handle and in another case than the key's own name. One call
  // removes the whole branch.
  EXPECT_EQ(RegDeleteKeyW(maker, u"qdl"), ERROR_SUCCESS);

  for (const char16_t* path : {u"Software\\Halvard Inc\\QDL", u"Software\\Halvard Inc\\QDL\\LastActive",
                               u"Software\\Halvard Inc\\QDL\\LastActive\\Deeper"}) {
    HKEY gone = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, 0, &gone), ERROR_FILE_NOT_FOUND);
  }
  HKEY kept = nullptr;
  // The sibling shares the parent but not the branch, so it must still open.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Halvard Inc\\QL_Log", 0, 0, &kept), ERROR_SUCCESS);
  RegCloseKey(kept);

  // One handle is on the deleted key and one two levels below it: the mark has to reach the whole
  // branch.
  for (HKEY dead : {top, below}) {
    WCHAR name[16];
    DWORD length = 16, size = 4, count = 0;
    BYTE data[4];
    HKEY child = nullptr;
    // The lower key never had this value, yet the answer is the same for both, since the handle is
    // judged before the name is looked up.
    EXPECT_EQ(RegQueryValueExW(dead, u"Carrier", nullptr, nullptr, data, &size), ERROR_KEY_DELETED);
    EXPECT_EQ(SetDword(dead, u"New", 1), ERROR_KEY_DELETED);
    EXPECT_EQ(RegDeleteValueW(dead, u"Image"), ERROR_KEY_DELETED);
    EXPECT_EQ(RegEnumKeyExW(dead, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
    EXPECT_EQ(RegEnumValueW(dead, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
    EXPECT_EQ(RegCreateKeyExW(dead, u"Child", 0, nullptr, 0, 0, nullptr, &child, nullptr), ERROR_KEY_DELETED);
    EXPECT_EQ(RegOpenKeyExW(dead, u"", 0, 0, &child), ERROR_KEY_DELETED);
    // Even an empty path, which means the key itself, cannot delete it a second time.
    EXPECT_EQ(RegDeleteKeyW(dead, u""), ERROR_KEY_DELETED);
    EXPECT_EQ(RegQueryInfoKeyW(dead, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_KEY_DELETED);
    EXPECT_EQ(RegFlushKey(dead), ERROR_KEY_DELETED);
    // Closing is the one call that still succeeds, so callers can give up their handles as usual.
    EXPECT_EQ(RegCloseKey(dead), ERROR_SUCCESS);
  }

  // A key made again under the old name is a new key; nothing of the old one is in it.
  HKEY again = Create(HKEY_LOCAL_MACHINE, u"Software\\Halvard Inc\\QDL");
  // The old key may still exist for as long as handles refer to it, but the path now leads to a
  // new and empty one.
  EXPECT_EQ(Read(again, u"Carrier").rc, ERROR_FILE_NOT_FOUND);
  RegCloseKey(again);
  RegCloseKey(sibling);
  RegCloseKey(maker);
}

TEST_F(RegistryApiTest, DeleteKeyCases) {
  HKEY key = Create(HKEY_CURRENT_USER, u"A\\B");
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"A\\Missing"), ERROR_FILE_NOT_FOUND);
  // An empty path on a root would delete the root itself, which is refused with its own error
  // code.
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u""), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"A\\\\B"), ERROR_INVALID_PARAMETER);
  // An empty path deletes the handle's own key.
  EXPECT_EQ(RegDeleteKeyW(key, u""), ERROR_SUCCESS);
  // The handle was open on the key it has just deleted and is now of no use except for closing.
  EXPECT_EQ(SetDword(key, u"V", 1), ERROR_KEY_DELETED);
  HKEY parent = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"A", 0, 0, &parent), ERROR_SUCCESS);
  DWORD subkeys = 9;
  ASSERT_EQ(RegQueryInfoKeyW(parent, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  // Only B is gone; its parent A stays, now without subkeys.
  EXPECT_EQ(subkeys, 0u);
  RegCloseKey(parent);
  RegCloseKey(key);
}

TEST_F(RegistryApiTest, RecursiveDeleteByIndexZeroTerminates) {
  // The common helper pattern: delete the subkey at index 0 until none is left.
  HKEY base = Create(HKEY_LOCAL_MACHINE, u"Base");
  // Handles are closed at once, but the keys stay in the tree. Two of the three branches have keys
  // below them.
  for (const char16_t* path : {u"Base\\a\\x", u"Base\\b", u"Base\\c\\y\\z"}) RegCloseKey(Create(HKEY_LOCAL_MACHINE, path));
  WCHAR name[256];
  int rounds = 0;
  while (true) {
    // Must be set again in each round because the call overwrites it. After the name a it would be
    // 1, too little for any further name and its terminator.
    DWORD length = 256;
    LONG rc = RegEnumKeyExW(base, 0, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(rc, ERROR_SUCCESS);
    // Removes the key with all below it, so the next one moves to index 0.
    ASSERT_EQ(RegDeleteKeyW(base, name), ERROR_SUCCESS);
    // Stops the test if deleting ever fails to shrink the list, which would otherwise loop without
    // end.
    ASSERT_LT(++rounds, 10);
  }
  // Three rounds for a, b and c; the keys below them need none of their own.
  EXPECT_EQ(rounds, 3);
  RegCloseKey(base);
}

TEST_F(RegistryApiTest, WrongOrClosedHandlesAnswerInvalidHandle) {
  HKEY closed = Create(HKEY_LOCAL_MACHINE, u"K");
  ASSERT_EQ(RegCloseKey(closed), ERROR_SUCCESS);
  int onStack = 0;
  // Numbers that must not resolve: one already closed, null, one below the first number handed
  // out, a pointer to a local variable, a value expected to match no root, and the usual invalid
  // handle.
  HKEY handles[] = {closed, nullptr, reinterpret_cast<HKEY>(0x1234), reinterpret_cast<HKEY>(&onStack),
                    reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000004u)),
                    reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE)};
  for (HKEY bad : handles) {
    SCOPED_TRACE(reinterpret_cast<uintptr_t>(bad));
    WCHAR name[16];
    DWORD length = 16, size = 4, count = 0;
    BYTE data[4] = {};
    HKEY out = nullptr;
    EXPECT_EQ(RegCloseKey(bad), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegOpenKeyExW(bad, u"", 0, 0, &out), ERROR_INVALID_HANDLE);
    // A null result after the error means a caller cannot go on with a leftover handle.
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(RegCreateKeyExW(bad, u"X", 0, nullptr, 0, 0, nullptr, &out, nullptr), ERROR_INVALID_HANDLE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(RegQueryValueExW(bad, u"V", nullptr, nullptr, data, &size), ERROR_INVALID_HANDLE);
    // Name and data are valid, so the handle is the only thing left to refuse.
    EXPECT_EQ(RegSetValueExW(bad, u"V", 0, REG_BINARY, data, 4), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegDeleteValueW(bad, u"V"), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegDeleteKeyW(bad, u"X"), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegEnumKeyExW(bad, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegEnumValueW(bad, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegFlushKey(bad), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryInfoKeyW(bad, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_INVALID_HANDLE);
  }
  // A handle from before Reset is invalid afterwards.
  HKEY old = Create(HKEY_LOCAL_MACHINE, u"K");
  // Empties the handle table, so the old handle is unknown from now on. After a deletion it would
  // answer as deleted instead.
  host::registry::Reset();
  EXPECT_EQ(SetDword(old, u"V", 1), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(old), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryApiTest, ClosingAPredefinedKeySucceedsAndKeepsItUsable) {
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
  // Closed twice on purpose: a root has no open handle to use up, so the second call succeeds like
  // the first.
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
  // Values can be stored on a root itself, with its predefined handle and no open beforehand.
  EXPECT_EQ(SetDword(HKEY_LOCAL_MACHINE, u"OnTheRoot", 1), ERROR_SUCCESS);
  EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, u"OnTheRoot").data, DwordBytes(1));
}

TEST_F(RegistryApiTest, QueryInfoKeyGivesCountsAndLongestNames) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"K");
  RegCloseKey(Create(key, u"ab"));
  RegCloseKey(Create(key, u"abcdef"));
  ASSERT_EQ(SetDword(key, u"Name12345", 1), ERROR_SUCCESS);
  ASSERT_EQ(Set(key, u"B", REG_BINARY, std::vector<BYTE>(300, 7)), ERROR_SUCCESS);
  // The class and security sizes start at 9, so the zeros expected below must have been written by
  // the call.
  DWORD subkeys = 0, maxSubKey = 0, maxClass = 9, values = 0, maxValueName = 0, maxValue = 0, security = 9;
  WCHAR className[8] = {u'x'};
  DWORD classLength = 8;
  FILETIME time{1, 1};
  ASSERT_EQ(RegQueryInfoKeyW(key, className, &classLength, nullptr, &subkeys, &maxSubKey, &maxClass, &values,
                             &maxValueName, &maxValue, &security, &time),
            ERROR_SUCCESS);
  EXPECT_EQ(subkeys, 2u);
  // The length of abcdef, without a terminator.
  EXPECT_EQ(maxSubKey, 6u);
  EXPECT_EQ(values, 2u);
  // The longest name and the largest data come from different values: Name12345 has 9 characters,
  // while the 300 bytes belong to B.
  EXPECT_EQ(maxValueName, 9u);
  EXPECT_EQ(maxValue, 300u);
  EXPECT_EQ(maxClass, 0u);
  EXPECT_EQ(security, 0u);
  EXPECT_EQ(classLength, 0u);
  // The buffer began with an x, so an empty class name must have been written into it.
  EXPECT_EQ(className[0], 0);
  EXPECT_EQ(time.dwLowDateTime, 0u);
  RegCloseKey(key);
}

// A hidden value reads as missing by any path to its key and any case of its
// name, while writes still keep it and enumeration still lists it; shown again
// (or after Reset) it reads as last written. A value of the same name in
// another key, or under another root, is not hidden.
TEST_F(RegistryApiTest, AHiddenValueReadsAsMissingUntilShownAgain) {
  HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Halvard Inc");
  ASSERT_EQ(SetSz(key, u"DeviceID", u"VID_3D21&PID_9001"), ERROR_SUCCESS);
  // Lies below the key with the hidden value, to show that hiding does not spread to subkeys.
  HKEY other = Create(HKEY_CURRENT_USER, u"Software\\Halvard Inc\\Other");
  ASSERT_EQ(SetSz(other, u"DeviceID", u"kept"), ERROR_SUCCESS);
  HKEY machine = Create(HKEY_LOCAL_MACHINE, u"Software\\Halvard Inc");
  ASSERT_EQ(SetSz(machine, u"DeviceID", u"kept"), ERROR_SUCCESS);

  // Spelled in other cases and with a trailing backslash; folding and trimming bring it to the
  // same entry as the key's real path.
  host::registry::HideValue(u"hkey_current_user\\SOFTWARE\\halvard inc\\", u"deviceid", true);
  EXPECT_EQ(Read(key, u"DeviceID").rc, ERROR_FILE_NOT_FOUND);
  HKEY root = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software", 0, KEY_READ, &root), ERROR_SUCCESS);
  HKEY again = nullptr;
  // Reaches the key in two steps from an open handle. Hiding goes by the key's full path and not
  // by the way it was opened.
  ASSERT_EQ(RegOpenKeyExW(root, u"Halvard Inc", 0, KEY_READ, &again), ERROR_SUCCESS);
  EXPECT_EQ(Read(again, u"DEVICEID").rc, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Read(other, u"DeviceID").data, SzBytes(u"kept"));
  EXPECT_EQ(Read(machine, u"DeviceID").data, SzBytes(u"kept"));

  // Written while hidden: kept, still not read, but listed.
  ASSERT_EQ(SetSz(key, u"DeviceID", u"VID_3D21&PID_9011"), ERROR_SUCCESS);
  EXPECT_EQ(Read(key, u"DeviceID").rc, ERROR_FILE_NOT_FOUND);
  WCHAR name[32] = {};
  DWORD cchName = 32;
  EXPECT_EQ(RegEnumValueW(key, 0, name, &cchName, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name), u"DeviceID");

  // The spelling differs from the call that hid the value, yet it must remove the same entry.
  host::registry::HideValue(u"HKEY_CURRENT_USER\\Software\\Halvard Inc", u"DeviceID", false);
  // Gives the text written while the value was hidden, not the one from before.
  EXPECT_EQ(Read(key, u"DeviceID").data, SzBytes(u"VID_3D21&PID_9011"));

  // Hidden once more so that Reset has something to clear; the fresh key below has the same path
  // and would otherwise be hidden too.
  host::registry::HideValue(u"HKEY_CURRENT_USER\\Software\\Halvard Inc", u"DeviceID", true);
  host::registry::Reset();
  HKEY fresh = Create(HKEY_CURRENT_USER, u"Software\\Halvard Inc");
  ASSERT_EQ(SetSz(fresh, u"DeviceID", u"VID_3D21&PID_9001"), ERROR_SUCCESS);
  EXPECT_EQ(Read(fresh, u"DeviceID").data, SzBytes(u"VID_3D21&PID_9001"));
  // Just the handle fresh is still open here. The others were made before Reset, and the errors
  // from closing them are ignored.
  for (HKEY open : {fresh, again, root, key, other, machine}) RegCloseKey(open);
}

}  // namespace
}  // namespace regtest
