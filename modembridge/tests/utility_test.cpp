// The bridge's general utility library: bounded strings, registry values,
// text holders, the command line, the string builder, the file view, the
// count-down event, the thread-safe arrays, the worker pool and the worker thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/files.h"
#include "host/registry.h"
#include "host/testing.h"
#include "log_test_support.h"
#include "veksync.h"
#include "vekutil.h"

namespace {

// Turns text into a value, so that the checks compare characters and not addresses; a null pointer
// becomes the text "(null)" and shows up as a failed comparison instead of a crash.
std::u16string W(LPCWSTR psz) { return psz != nullptr ? std::u16string(psz) : u"(null)"; }

using logtest::LogText;

// ---- Bounded strings

TEST(SafeStrings, CopyKeepsWithinTheCapacityAndTerminates) {
  // One table drives the narrow and the wide copy. The capacity counts characters, terminator
  // included, so the same number fits both widths: "abcdef" with capacity 4 gives "abc" in either.
  const struct {
    const char* name;
    const char* source;
    size_t capacity;
    const char* expected;  // NULL: the buffer is untouched
  } cases[] = {
      {"capacity 0 writes nothing", "abc", 0, nullptr},
      {"capacity 1 writes only the terminator", "abc", 1, ""},
      {"cut to capacity - 1", "abcdef", 4, "abc"},
      {"exact fit", "abc", 4, "abc"},
      {"room to spare", "ab", 8, "ab"},
      {"NULL source copies nothing", nullptr, 4, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char narrow[8];
    // Filled with a letter no row expects, so that a buffer left alone (capacity 0) can be told
    // from one that was given an empty text.
    std::memset(narrow, 'x', sizeof(narrow));
    EXPECT_EQ(SafeCopyA(narrow, c.source, c.capacity), narrow);
    WCHAR wide[8];
    for (WCHAR& ch : wide) ch = u'x';
    // Widened character by character, which is right only because the sources are plain ASCII. A
    // null source gets an empty string here, as strlen must not see it, and the call below passes
    // the null on.
    std::u16string source16 = c.source != nullptr ? std::u16string(c.source, c.source + strlen(c.source)) : u"";
    SafeCopyW(wide, c.source != nullptr ? source16.c_str() : nullptr, c.capacity);
    if (c.expected == nullptr) {
      EXPECT_EQ(narrow[0], 'x');
      EXPECT_EQ(wide[0], u'x');
    } else {
      EXPECT_STREQ(narrow, c.expected);
      EXPECT_EQ(W(wide), std::u16string(c.expected, c.expected + strlen(c.expected)));
    }
  }
  EXPECT_EQ(SafeCopyA(nullptr, "abc", 4), nullptr);
}

// The capacity is that of the whole destination, counting the text already in it: "ab" plus
// "cdefgh" with capacity 5 leaves four characters and the terminator, "abcd".
TEST(SafeStrings, CatAppendsWithinTheCapacity) {
  const struct {
    const char* name;
    const char* start;
    const char* append;
    size_t capacity;
    const char* expected;
  } cases[] = {
      {"fits", "ab", "cd", 8, "abcd"},
      {"cut", "ab", "cdefgh", 5, "abcd"},
      {"already full", "abcd", "e", 5, "abcd"},
      {"empty start", "", "xyz", 3, "xy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char buffer[16];
    // The terminator that SafeCatA looks for must come from the strcpy below, not from a buffer
    // that happened to hold zeros.
    std::memset(buffer, 'x', sizeof(buffer));
    std::strcpy(buffer, c.start);
    SafeCatA(buffer, c.append, c.capacity);
    EXPECT_STREQ(buffer, c.expected);
  }
  // A destination with no terminator within its capacity is only terminated.
  char unterminated[4] = {'a', 'b', 'c', 'd'};
  // All four places hold letters, so there is no end to append at: the last letter gives way to
  // the terminator and the "e" is dropped.
  SafeCatA(unterminated, "e", sizeof(unterminated));
  EXPECT_STREQ(unterminated, "abc");
  WCHAR wide[6] = u"ab";
  SafeCatW(wide, u"cdef", 6);
  EXPECT_EQ(W(wide), u"abcde");
}

TEST(SafeStrings, FormatReturnsTheLengthOfWhatItWrote) {
  WCHAR wide[8];
  // The result counts characters without the terminator: two digits, the dash and two letters make
  // 5.
  EXPECT_EQ(SafeFormatW(wide, 8, u"%d-%s", 42, u"ab"), 5);
  EXPECT_EQ(W(wide), u"42-ab");
  // Cut: the length of the cut, terminated text.
  EXPECT_EQ(SafeFormatW(wide, 8, u"%s", u"abcdefghij"), 7);
  EXPECT_EQ(W(wide), u"abcdefg");
  // A marker in the first place: with capacity 0 there is no room even for a terminator, so the
  // result is 0 and the marker has to survive.
  wide[0] = u'x';
  EXPECT_EQ(SafeFormatW(wide, 0, u"%d", 1), 0);
  EXPECT_EQ(wide[0], u'x');
  EXPECT_EQ(SafeFormatW(nullptr, 8, u"%d", 1), 0);

  char narrow[6];
  EXPECT_EQ(SafeFormatA(narrow, 6, "%u,%x", 7u, 0x1Fu), 4);
  EXPECT_STREQ(narrow, "7,1f");
  // Unlike the standard snprintf, which would return the 8 characters the full text needs, a cut
  // gives the length that was kept: capacity 6 less the terminator, 5.
  EXPECT_EQ(SafeFormatA(narrow, 6, "%s", "abcdefgh"), 5);
  EXPECT_STREQ(narrow, "abcde");
}

// ---- Registry values

class RegistryValues : public ::testing::Test {
 protected:
  // The registry outlives a single test, so each one starts from an empty one; the check for a
  // missing value and the check for the key made by a read both depend on that.
  void SetUp() override { host::registry::Reset(); }
  static constexpr const WCHAR* kKey = u"Software\\Halvard Inc\\UtilTest";
};

TEST_F(RegistryValues, DwordsAndFlagsRoundTripAndReadersCreateTheKey) {
  DWORD value = 0;
  // The read fails for want of the value, yet it leaves the key behind, which the open below
  // confirms.
  EXPECT_FALSE(RegGetDword(HKEY_CURRENT_USER, kKey, u"Missing", &value));
  HKEY hKey = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &hKey), ERROR_SUCCESS);  // made by the read
  RegCloseKey(hKey);
  ASSERT_TRUE(RegSetDword(HKEY_CURRENT_USER, kKey, u"Count", 0x12345678));
  EXPECT_TRUE(RegGetDword(HKEY_CURRENT_USER, kKey, u"Count", &value));
  EXPECT_EQ(value, 0x12345678u);
  // Starts as neither 0 nor 1, so the 1 must have been written by the read. Any nonzero DWORD
  // counts as true and comes back as exactly 1, not as the low byte 0x78 of the stored number.
  BYTE flag = 9;
  EXPECT_TRUE(RegGetBool(HKEY_CURRENT_USER, kKey, u"Count", &flag));
  EXPECT_EQ(flag, 1);
  // Flags are stored as DWORDs, so the DWORD reader can fetch one; its variable still holds
  // 0x12345678 from before, which makes the 0 a real result.
  ASSERT_TRUE(RegSetBool(HKEY_CURRENT_USER, kKey, u"Flag", FALSE));
  EXPECT_TRUE(RegGetDword(HKEY_CURRENT_USER, kKey, u"Flag", &value));
  EXPECT_EQ(value, 0u);
}

TEST_F(RegistryValues, ReadsOfTheWrongSizeFail) {
  const BYTE eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_TRUE(RegSetBinary(HKEY_CURRENT_USER, kKey, u"Blob", eight, sizeof(eight)));
  // A failed read must leave the caller's variable as it was, so that a default put there
  // beforehand still stands.
  DWORD value = 0xAA;
  EXPECT_FALSE(RegGetDword(HKEY_CURRENT_USER, kKey, u"Blob", &value));
  EXPECT_EQ(value, 0xAAu);
  BYTE four[4] = {};
  // A buffer smaller than the stored value is refused outright; there is no partial read of the
  // first four bytes.
  EXPECT_FALSE(RegGetBinary(HKEY_CURRENT_USER, kKey, u"Blob", four, sizeof(four)));
  BYTE back[8] = {};
  EXPECT_TRUE(RegGetBinary(HKEY_CURRENT_USER, kKey, u"Blob", back, sizeof(back)));
  EXPECT_EQ(std::memcmp(back, eight, 8), 0);
}

TEST_F(RegistryValues, StringsAreReadWithinTheBufferAndTerminated) {
  ASSERT_TRUE(RegSetString(HKEY_CURRENT_USER, kKey, u"Name", u"abcdef"));
  WCHAR full[16];
  EXPECT_TRUE(RegGetString(HKEY_CURRENT_USER, kKey, u"Name", full, 16));
  EXPECT_EQ(W(full), u"abcdef");
  WCHAR small[4];
  for (WCHAR& ch : small) ch = u'x';
  // The result is left unchecked: what counts is that six letters read into four places still end
  // in a terminator.
  RegGetString(HKEY_CURRENT_USER, kKey, u"Name", small, 4);
  EXPECT_EQ(small[3], 0);  // the last character is always a terminator
}

// ---- Other functions

TEST(UtilityFunctions, RandomNumbersStayInTheirRange) {
  // Both ends belong to the range, and a range of one value, 5 to 5, is allowed.
  for (const auto& [low, high] : {std::pair{1, 6}, std::pair{-3, 3}, std::pair{5, 5}}) {
    bool sawLow = false, sawHigh = false;
    // Enough draws to meet both ends: with seven equally likely values, the chance of missing a
    // given one is (6/7) to the power 2000, practically nil.
    for (int i = 0; i < 2000; ++i) {
      const int value = RandomInRange(low, high);
      ASSERT_GE(value, low);
      ASSERT_LE(value, high);
      sawLow |= value == low;
      sawHigh |= value == high;
    }
    EXPECT_TRUE(sawLow && sawHigh) << low << ".." << high;
  }
}

TEST(UtilityFunctions, AddressAndTextChecks) {
  const int word = 0;
  // A null address passes for a length of 0, where nothing would be touched, and fails from 1 byte
  // on.
  EXPECT_TRUE(IsValidAddress(nullptr, 0));
  EXPECT_FALSE(IsValidAddress(nullptr, 1));
  EXPECT_TRUE(IsValidAddress(&word, 4));
  // The length is checked for its range, not against the object: a four-byte word passes with
  // 0x7FFFFFFF, and 0x80000000 is the first length refused.
  EXPECT_TRUE(IsValidAddress(&word, 0x7FFFFFFF));
  EXPECT_FALSE(IsValidAddress(&word, 0x80000000u));
  EXPECT_TRUE(IsValidStringW(u"abc"));
  EXPECT_FALSE(IsValidStringW(nullptr));
  EXPECT_TRUE(IsValidStringBytesA("abc"));
  EXPECT_FALSE(IsValidStringBytesA(nullptr));
}

// ---- Text holders

TEST(TextHolders, LocalStrKeepsACopyOrAnEmptyText) {
  // A holder that was given nothing still hands out an empty text, so callers can use Get without
  // a null check.
  CLocalStr text;
  EXPECT_EQ(W(text.Get()), u"");
  WCHAR source[] = u"modem";
  // The result is no success flag: it is FALSE here although the copy was made, and TRUE below
  // when a null leaves the holder empty.
  EXPECT_FALSE(text.Assign(source));
  source[0] = u'M';
  EXPECT_EQ(W(text.Get()), u"modem");  // a copy
  EXPECT_TRUE(text.Assign(nullptr));
  EXPECT_EQ(W(text.Get()), u"");
}

TEST(TextHolders, ConvertersStopAtTheStopCharacter) {
  // The stop character itself is left out. Each holder here is a temporary that lives to the end
  // of its full expression, so the pointer from Get is good for the comparison but must not be
  // kept.
  EXPECT_STREQ(CLocalWideToAnsi(u"COM7:rest", u':').Get(), "COM7");
  EXPECT_STREQ(CLocalWideToAnsi(u"caf\u00e9").Get(), "caf\xe9");
  EXPECT_STREQ(CLocalAnsiCopy("a,b", ',').Get(), "a");
  EXPECT_EQ(W(CLocalAnsiToWide("caf\xe9;x", ';').Get()), u"caf\u00e9");
  EXPECT_EQ(W(CLocalWideCopy(u"abc").Get()), u"abc");
  // U+00E9 fits one byte and is kept as E9; U+20AC does not and becomes a question mark.
  EXPECT_STREQ(CLocalWideToAscii(u"a\u00e9\u20ac").Get(), "a\xe9?");
  // Here an empty source gives a null pointer, unlike CLocalStr, whose Get gives an empty text;
  // users of this converter have to check for null.
  EXPECT_EQ(CLocalWideToAscii(u"").Get(), nullptr);
  EXPECT_STREQ(CLocalAnsiDup("x:y").Get(), "x:y");
  EXPECT_EQ(CLocalAnsiCopy(nullptr).Get(), nullptr);
}

TEST(TextHolders, EscapesForTheLog) {
  EXPECT_EQ(W(CLocalCrLfEscapeW(u"").Get()), u"");
  EXPECT_EQ(W(CLocalCrLfEscapeW(u"\r").Get()), u"<cr>");
  EXPECT_EQ(W(CLocalCrLfEscapeW(u"AT\r\nOK\r\n").Get()), u"AT<cr><lf>OK<cr><lf>");
  // Holds a zero byte in the middle on purpose: these holders go by the length passed, so the zero
  // is shown like any other byte and does not end the text.
  const BYTE bytes[] = {'O', 'K', '\r', '\n', 0x7F, 0x00, 0xE9};
  // The flag chooses how unprintable bytes appear, as question marks or as hex in brackets;
  // carriage return and line feed get their names either way.
  EXPECT_STREQ(CLocalPrintableA(bytes, sizeof(bytes), FALSE).Get(), "OK<cr><lf>???");
  EXPECT_STREQ(CLocalPrintableA(bytes, sizeof(bytes), TRUE).Get(), "OK<cr><lf>[7f][00][e9]");
  // The hex dump has no names: the third byte, a carriage return, comes out as [0d].
  EXPECT_STREQ(CLocalHexDump(bytes, 3).Get(), "[4f][4b][0d]");
  EXPECT_STREQ(CLocalHexDump(bytes, 0).Get(), "");
}

// ---- Command line

std::vector<std::pair<std::string, std::u16string>> g_handled;
// The three handlers return different values, 1, 0 and 2, so the result of Dispatch tells which of
// them ran last. Each also records the text it was given, which for an option is what follows its
// name.
int OnOpt(LPCWSTR psz) {
  g_handled.emplace_back("Opt", psz);
  return 1;
}
int OnStop(LPCWSTR psz) {
  g_handled.emplace_back("Stop", psz);
  return 0;
}
int OnDefault(LPCWSTR psz) {
  g_handled.emplace_back("default", psz);
  return 2;
}

TEST(CommandLine, DispatchesOptionsAndQuotedTokens) {
  // The two arrays run in parallel, the handler at an index serving the name at that index. Only
  // the names carry a closing null, so a new option must be added to both at the same place.
  const LPCWSTR names[] = {u"Opt", u"Stop", nullptr};
  const PFN_CMDLINE_HANDLER handlers[] = {OnOpt, OnStop};
  const struct {
    const char* name;
    const WCHAR* line;
    PFN_CMDLINE_HANDLER fallback;
    int result;
    std::vector<std::pair<std::string, std::u16string>> calls;
  } cases[] = {
      {"option, double and single quotes", u"-Opt=1 \"a b\" 'say \"hi\"'", OnDefault, 2,
       {{"Opt", u"=1"}, {"default", u"a b"}, {"default", u"say \"hi\""}}},
      {"names compare without case, '/' prefix", u"/oPT7", OnDefault, 1, {{"Opt", u"7"}}},
      {"unknown option goes to the default without its prefix", u"-x=3", OnDefault, 2, {{"default", u"x=3"}}},
      {"a handler's 0 stops the dispatch", u"-Stop a b", OnDefault, 0, {{"Stop", u""}}},
      {"no default handler: a plain token gives 0", u"plain -Opt", nullptr, 0, {}},
      {"no token", u"  \r\n ", OnDefault, 1, {}},
      {"quotes glue words", u"ab\"c d\"e\r\nf", OnDefault, 2, {{"default", u"abc de"}, {"default", u"f"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The record is shared by all rows, so the calls of the row before must go first.
    g_handled.clear();
    CCmdLine line(c.line, names, handlers, c.fallback);
    // The result is that of the last handler called, or 1 when the line has no token. A 0 ends the
    // walk: after "-Stop" the tokens "a" and "b" reach no handler.
    EXPECT_EQ(line.Dispatch(), c.result);
    EXPECT_EQ(g_handled, c.calls);
  }
}

// ---- String builder and file view

TEST(StringBuilder, GrowsAndStaysTerminated) {
  // Starts small so that the appends must grow it: 3 characters, then 5 more, then 2 of the 5
  // offered, 10 in all.
  CStringBuilder text(4);
  EXPECT_EQ(W(text.Get()), u"");
  ASSERT_TRUE(text.Assign(u"AT+"));
  ASSERT_TRUE(text.Append(u"CPOL?"));
  ASSERT_TRUE(text.AppendN(u"\r\nxyz", 2));
  EXPECT_EQ(W(text.Get()), u"AT+CPOL?\r\n");
  EXPECT_EQ(text.Length(), 10u);
  EXPECT_GE(text.Capacity(), 10u);
  text.Clear();
  EXPECT_EQ(W(text.Get()), u"");
  EXPECT_TRUE(text.EnsureCapacity(100));
  EXPECT_GE(text.Capacity(), 100u);
  // A null source with a nonzero count is refused.
  EXPECT_FALSE(text.AppendN(nullptr, 3));
  text.Free();
  EXPECT_EQ(text.Capacity(), 0u);
}

TEST(MappedFile, ViewsAWholeFileOnce) {
  const std::string bytes = "\x01\x02hello\x00tail";
  {
    // The inner scope closes the stream, so the bytes are on disk before the view is opened under
    // the same handset path.
    std::ofstream out(host::files::HostPath(u"\\viewed.bin"), std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  CMappedFile file;
  ASSERT_TRUE(file.Open(u"\\viewed.bin"));
  ASSERT_EQ(file.Size(), bytes.size());
  EXPECT_EQ(std::memcmp(file.View(), bytes.data(), bytes.size()), 0);
  EXPECT_FALSE(file.Open(u"\\viewed.bin"));  // once per object
  file.Close();
  EXPECT_EQ(file.View(), nullptr);
  CMappedFile missing;
  EXPECT_FALSE(missing.Open(u"\\no such file.bin"));
  EXPECT_EQ(missing.Size(), 0u);
  CResString res;
  // A string resource that cannot be found gives an empty text, not a null pointer.
  EXPECT_EQ(W(res.Load(nullptr, 4242)), u"");
}

// ---- Count-down event

TEST(CountdownEvent, IsSetByTheLastArrival) {
  CCountdownEvent none;
  // A count of zero is refused, since no arrival could ever be the last.
  EXPECT_FALSE(none.Init(0));
  CCountdownEvent three;
  ASSERT_TRUE(three.Init(3));
  three.Arrive();
  three.Arrive();
  // A time-out of 0 only polls: two of three arrivals must not have set the event.
  EXPECT_FALSE(three.Wait(0));
  three.Arrive();
  EXPECT_TRUE(three.Wait(0));
}

// ---- Arrays

BOOL IsOdd(const LPVOID* p, void*) { return (reinterpret_cast<ULONG_PTR>(*p) & 1) != 0; }
// Carries a small number in a pointer-sized element. The arrays and the Record routine treat it as
// a bare value; it is never an address to read from.
LPVOID Word(ULONG_PTR value) { return reinterpret_cast<LPVOID>(value); }

TEST(SyncArray, InsertsRemovesAndFinds) {
  CSyncArray<LPVOID> array(2);
  ASSERT_TRUE(array.Add(Word(10)));
  ASSERT_TRUE(array.Add(Word(30)));
  // The contents run: 10, 30; then 10, 20, 30; then 5, 10, 20, 30. An index equal to the count
  // would still be an append, but 9 lies beyond any place in four elements.
  ASSERT_TRUE(array.InsertAt(Word(20), 1));  // grows past the first step
  ASSERT_TRUE(array.InsertAt(Word(5), 0));
  EXPECT_FALSE(array.InsertAt(Word(99), 9));  // past the end
  ASSERT_EQ(array.GetCount(), 4u);
  EXPECT_EQ(array.GetAt(0), Word(5));
  EXPECT_EQ(array.GetAt(2), Word(20));
  EXPECT_EQ(array.GetAt(4), nullptr);  // invalid index
  EXPECT_EQ(array.Find(Word(30)), 3);
  EXPECT_EQ(array.Find(Word(31)), -1);
  EXPECT_EQ(array.FindIf(IsOdd, nullptr), 0);
  // Swapping the ends gives 30, 10, 20, 5; taking out 20 and then the first element leaves 10, 5.
  ASSERT_TRUE(array.Swap(0, 3));
  EXPECT_EQ(array.GetAt(0), Word(30));
  EXPECT_FALSE(array.Swap(0, 4));
  ASSERT_TRUE(array.Remove(Word(20)));
  ASSERT_TRUE(array.RemoveAt(0));
  EXPECT_EQ(array.GetCount(), 2u);
  EXPECT_EQ(array.GetAt(0), Word(10));
  EXPECT_EQ(array.GetAt(1), Word(5));
  ASSERT_TRUE(array.SetAt(Word(7), 1));
  EXPECT_EQ(array.FindIf(IsOdd, nullptr), 1);
  ASSERT_TRUE(array.RemoveAll());
  EXPECT_EQ(array.GetCount(), 0u);
}

TEST(SyncArray, ALockedArrayRefusesChangesAndLendsAddresses) {
  CSyncArray<LPVOID> array;
  array.Add(Word(1));
  array.Add(Word(2));
  array.Add(Word(1));
  EXPECT_EQ(array.GetAddressAt(0), nullptr);  // not locked
  // Locks are counted, so the two calls need two Unlock calls. While the count is above 0 changes
  // are refused even to the thread that locked, which keeps the lent addresses good.
  EXPECT_TRUE(array.Lock());
  EXPECT_TRUE(array.Lock());
  EXPECT_FALSE(array.Add(Word(3)));
  EXPECT_FALSE(array.RemoveAt(0));
  EXPECT_FALSE(array.SetAt(Word(9), 0));
  EXPECT_FALSE(array.RemoveAll());
  ASSERT_NE(array.GetAddressAt(1), nullptr);
  EXPECT_EQ(*array.GetAddressAt(1), Word(2));
  // Word(1) is stored at 0 and at 2; the search from the end must find the later one.
  EXPECT_EQ(array.FindLastAddress(Word(1)), array.GetAddressAt(2));
  // Unlock returns TRUE only when the array is free again, so FALSE here means one lock remains,
  // not that the call failed.
  EXPECT_FALSE(array.Unlock());  // still locked once
  EXPECT_TRUE(array.Unlock());
  EXPECT_TRUE(array.Unlock());  // stays at 0
  EXPECT_TRUE(array.Add(Word(3)));
  // Three elements from the start and the one added after unlocking: the refused Add left nothing
  // behind.
  EXPECT_EQ(array.GetCount(), 4u);
}

TEST(SyncArray, AppendOnlyArraysRefuseRemovalAndElementAccess) {
  CAppendOnlyArray array(3);
  CSyncArray<LPVOID>& base = array;  // through the table, as a caller of the base sees it
  ASSERT_TRUE(base.Add(Word(4)));
  ASSERT_TRUE(base.Add(Word(6)));
  EXPECT_FALSE(base.RemoveAt(0));
  EXPECT_FALSE(base.RemoveAll());
  EXPECT_FALSE(base.Swap(0, 1));
  // Null although an element is there: access by index is closed on this kind of array, while Find
  // and GetCount still work.
  EXPECT_EQ(base.GetAt(0), nullptr);
  EXPECT_EQ(base.FindIf(IsOdd, nullptr), -1);
  base.Lock();
  EXPECT_EQ(base.GetAddressAt(0), nullptr);
  base.Unlock();
  EXPECT_EQ(base.Find(Word(6)), 1);
  EXPECT_EQ(base.GetCount(), 2u);
  EXPECT_EQ(WaitForSingleObject(array.Event(), 0), WAIT_OBJECT_0);  // created signalled, auto reset
  EXPECT_EQ(WaitForSingleObject(array.Event(), 0), WAIT_TIMEOUT);

  CArrayList list;
  int index = -1;
  ASSERT_TRUE(list.Add(Word(8), &index));
  EXPECT_EQ(index, 0);
  ASSERT_TRUE(list.Add(Word(8), &index));
  EXPECT_EQ(index, 1);  // the new element's index, though an equal one comes first
  EXPECT_EQ(list.Get(1), Word(8));
  EXPECT_EQ(list.Count(), 2u);
}

TEST(SyncArray, SortedStringListsKeepTheirOrder) {
  // TRUE makes case count, in order as well as in equality: "Charlie" sorts before "alpha" because
  // capital letters have the lower codes.
  CSortedStringList exact(TRUE);
  for (LPCWSTR text : {u"delta", u"alpha", u"Charlie", u"bravo"}) ASSERT_TRUE(exact.Insert(text, FALSE));
  // The second argument says whether an equal text may be added again; a refusal leaves the list
  // as it was.
  EXPECT_FALSE(exact.Insert(u"alpha", FALSE));
  EXPECT_TRUE(exact.Insert(u"alpha", TRUE));
  std::vector<std::u16string> order;
  for (UINT i = 0; i < exact.Count(); ++i) order.push_back(exact.GetString(i));
  EXPECT_EQ(order, (std::vector<std::u16string>{u"Charlie", u"alpha", u"alpha", u"bravo", u"delta"}));
  EXPECT_EQ(exact.Find(u"bravo"), 3);
  EXPECT_EQ(exact.Find(u"BRAVO"), -1);

  // With case ignored the order is alpha, Charlie, delta, so "CHARLIE" is found at 1 and "ALPHA"
  // counts as a duplicate.
  CSortedStringList folded(FALSE);
  for (LPCWSTR text : {u"delta", u"alpha", u"Charlie"}) ASSERT_TRUE(folded.Insert(text, FALSE));
  EXPECT_FALSE(folded.Insert(u"ALPHA", FALSE));
  EXPECT_EQ(folded.Find(u"CHARLIE"), 1);
  EXPECT_EQ(folded.Find(u"echo"), -1);
}

// ---- Worker pool and worker thread

struct Gate {
  // Manual reset, so one SetEvent lets through every item held at the gate, now or later; an
  // auto-reset event would free a single waiter and leave a pool with several items stuck.
  HANDLE hRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE hEntered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Closes the events that the held items use, so a gate must outlive the pool or thread working
  // on it. The tests declare it before the pool, which is then destroyed first.
  ~Gate() {
    CloseHandle(hRelease);
    CloseHandle(hEntered);
  }
};

// Reports its entry before it blocks, so a test that has seen hEntered knows the thread is
// occupied.
DWORD WaitAtGate(LPVOID pv) {
  auto* gate = static_cast<Gate*>(pv);
  SetEvent(gate->hEntered);
  WaitForSingleObject(gate->hRelease, INFINITE);
  return 0;
}

std::mutex g_orderLock;
std::vector<int> g_order;
CCountdownEvent* g_pRecorded = nullptr;
DWORD Record(LPVOID pv) {
  {
    std::lock_guard guard(g_orderLock);
    g_order.push_back(static_cast<int>(reinterpret_cast<ULONG_PTR>(pv)));
  }
  // Arrives only after the number is stored and the lock released, so once the count-down is
  // complete the order list is too.
  g_pRecorded->Arrive();
  return 0;
}

TEST(WorkerPool, OneThreadRunsHigherPrioritiesFirst) {
  g_order.clear();
  CCountdownEvent recorded;
  // Four arrivals for the five Record items accepted, because one of them is cancelled before the
  // worker gets to it.
  ASSERT_TRUE(recorded.Init(4));
  g_pRecorded = &recorded;
  Gate gate;
  {
    // The pool lives in its own scope so that its thread has ended before the order is read and
    // before the count-down event and the gate go away.
    CWorkerPool pool(1);
    ASSERT_TRUE(pool.IsValid());
    DWORD id = 99;
    ASSERT_TRUE(pool.QueueWork(&id, WaitAtGate, &gate, CWorkerPool::kPriorityNormal));
    EXPECT_EQ(id, 0u);
    ASSERT_EQ(WaitForSingleObject(gate.hEntered, INFINITE), WAIT_OBJECT_0);
    // The one worker is busy: these wait, low ones queued first.
    for (int i : {1, 2}) ASSERT_TRUE(pool.QueueWork(&id, Record, Word(i), CWorkerPool::kPriorityLow));
    for (int i : {3, 4}) ASSERT_TRUE(pool.QueueWork(&id, Record, Word(i), CWorkerPool::kPriorityHigh));
    EXPECT_EQ(id, 4u);
    DWORD cancelled = 0;
    ASSERT_TRUE(pool.QueueWork(&cancelled, Record, Word(5), CWorkerPool::kPriorityNormal));
    // Ids run from 0: the gate item, then 1 to 4, then 5 for the item to be cancelled; the refused
    // call uses up 6.
    EXPECT_FALSE(pool.QueueWork(&id, Record, Word(6), 3));  // no such priority
    EXPECT_EQ(id, 6u);                                      // its id was given out all the same
    // Items 1 to 5 wait; the one held at the gate is running and no longer counts as queued.
    EXPECT_EQ(pool.GetQueuedCount(), 5u);
    EXPECT_TRUE(pool.CancelWork(cancelled));
    // The item has already left the queue, so a second cancel finds nothing.
    EXPECT_FALSE(pool.CancelWork(cancelled));
    EXPECT_EQ(pool.GetThreadCount(), 1u);
    SetEvent(gate.hRelease);
    EXPECT_TRUE(recorded.Wait(INFINITE));
  }
  // High items before low ones, and within one priority in the order they were queued.
  EXPECT_EQ(g_order, (std::vector<int>{3, 4, 1, 2}));
}

TEST(WorkerPool, StartsThreadsForWaitingItemsUpToItsMaximum) {
  Gate gate;
  CWorkerPool pool(2);
  DWORD id = 0;
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(pool.QueueWork(&id, WaitAtGate, &gate, CWorkerPool::kPriorityNormal));
  // Four items that all block would take four threads; the maximum of 2 holds, and the other two
  // items wait for a thread to come free.
  EXPECT_EQ(pool.GetThreadCount(), 2u);
  SetEvent(gate.hRelease);
}

TEST(WorkerPool, DestructionLogsAStuckItemAndStillJoinsIt) {
  host::testing::ManualClock clock;
  Gate gate;
  auto* pool = new CWorkerPool(1);
  DWORD id = 0;
  ASSERT_TRUE(pool->QueueWork(&id, WaitAtGate, &gate, CWorkerPool::kPriorityHigh));
  ASSERT_EQ(WaitForSingleObject(gate.hEntered, INFINITE), WAIT_OBJECT_0);
  std::atomic<bool> destroyed{false};
  // The delete blocks until the item ends, so it runs on a thread of its own, leaving this one to
  // move the clock and open the gate.
  std::thread destroyer([&] {
    delete pool;
    destroyed = true;
  });
  ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(CWorkerPool::kStuckLogIntervalMs));
  ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(CWorkerPool::kStuckLogIntervalMs));
  // Waiting again means it has logged the second round.
  ASSERT_TRUE(host::clock::WaitForDeadline(host::clock::NowMs() + CWorkerPool::kStuckLogIntervalMs));
  EXPECT_FALSE(destroyed);  // the item still runs: the pool waits for it
  EXPECT_NE(LogText().find(u"CWorkerPool: a work item still runs after 10000 ms; waiting for it to end"),
            std::u16string::npos);
  SetEvent(gate.hRelease);
  destroyer.join();
  EXPECT_TRUE(destroyed);
}

// Counts only after the stop event has come, so a count of 1 right after Stop shows that the
// routine ran to its end before Stop returned.
DWORD UntilStopped(LPVOID pv, HANDLE hStop) {
  WaitForSingleObject(hStop, INFINITE);
  static_cast<std::atomic<int>*>(pv)->fetch_add(1);
  return 0;
}

// Leaves the stop event unread, so only the gate can end it and Stop has to run into its time-out.
DWORD IgnoringStop(LPVOID pv, HANDLE) { return WaitAtGate(pv); }

TEST(WorkerThread, StopsWithItsEventOrKeepsAThreadThatOutlivesTheTimeOut) {
  std::atomic<int> stopped{0};
  {
    CWorkerThread worker(UntilStopped, &stopped, 1000);
    ASSERT_TRUE(worker.Start());
    // A thread that is already running is not started a second time.
    EXPECT_FALSE(worker.Start());
    EXPECT_TRUE(worker.Stop());
    EXPECT_EQ(stopped.load(), 1);
  }
  host::testing::ManualClock clock;
  Gate gate;
  std::atomic<bool> destroyed{false};
  // Allocated by hand because its destructor blocks and must run on the other thread, after Stop
  // has given up at 200 ms.
  auto* stubborn = new CWorkerThread(IgnoringStop, &gate, 200);
  ASSERT_TRUE(stubborn->Start());
  ASSERT_EQ(WaitForSingleObject(gate.hEntered, INFINITE), WAIT_OBJECT_0);
  std::thread stopper([&] {
    EXPECT_FALSE(stubborn->Stop());
    delete stubborn;  // waits for the thread, which still holds its stop event
    destroyed = true;
  });
  ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(200));
  // The first advance ends the wait in Stop; this one serves the wait in the destructor, which
  // must go on past it because the thread has not ended.
  ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(CWorkerPool::kStuckLogIntervalMs));
  EXPECT_FALSE(destroyed);
  SetEvent(gate.hRelease);
  stopper.join();
  EXPECT_TRUE(destroyed);
}

}  // namespace
