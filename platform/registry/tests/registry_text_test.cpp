// The registry's text file: exact round trip of every value, the written form,
// hand-written files, and malformed files refused whole.
#include "registry_test_util.h"

namespace regtest {
namespace {

using RegistryTextTest = RegistryTest;

// Values are put into the registry through the Win32-style calls or as text through LoadText and
// Load, then checked both in the text that Dump returns and by reading them back through key
// handles. The table built here feeds the round trip test, while the other tests write their own
// input inline. Dump doubles as a snapshot of the whole tree: a test takes it before an operation
// and compares it afterwards. The tests work on one registry shared by the process, so they rely
// on the fixture, and in places on Reset, to begin from an empty tree.
struct Entry {
  const char* label;
  // Path below HKEY_LOCAL_MACHINE; an empty path stands for the root itself.
  const char16_t* key;
  // A null name addresses the key's default value, which the text form writes as @.
  const char16_t* name;
  DWORD type;
  // Raw bytes rather than text, so an entry can hold data that does not fit its type, such as a
  // REG_SZ of 3 bytes.
  std::vector<BYTE> data;
};

// Entries that share a key need names that differ by more than case, because a later Set would
// otherwise replace an earlier value and the read back would fail for the first one.
std::vector<Entry> RoundTripEntries() {
  // The bytes run 0 to 255 and wrap, so index 256 holds 0 and index 299 holds 43. Every byte value
  // occurs, and the list is long enough to be continued over several lines of the file.
  std::vector<BYTE> ramp(300);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<BYTE>(i);
  // Forty items from COMA: to COMZ: and then again from COMA:, since i % 26 returns to 0 at item
  // 26. The list is too wide for one line, so the quoted form is continued too, and repeated items
  // must survive.
  std::vector<std::u16string> manyItems;
  for (int i = 0; i < 40; ++i) manyItems.push_back(u"COM" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) + u":");
  // The entries whose bytes are not what the readable form would produce must come back byte for
  // byte, which is why they travel as hex(type). In the control character entry the literal is
  // split before the e, because a C++ hex escape takes as many digits as follow: \x01e would be
  // the single character 0x1E.
  return {
      {"plain text", u"RoundTrip", u"Text", REG_SZ, SzBytes(u"radiocore.dll")},
      {"quotes and backslashes", u"RoundTrip", u"Quoted", REG_SZ, SzBytes(u"say \"hi\" \\ C:\\path\\")},
      {"non-ASCII", u"RoundTrip", u"Wide", REG_SZ, SzBytes(u"caf\u00E9 \u4E2D\u6587 \U0001F600")},
      {"empty text", u"RoundTrip", u"EmptyText", REG_SZ, SzBytes(u"")},
      {"control characters", u"RoundTrip", u"Controls", REG_SZ, SzBytes(u"a\nb\tc\rd\x01" u"e\x7F")},
      {"blanks at the ends", u"RoundTrip", u"Padded", REG_SZ, SzBytes(u"  pad  ")},
      {"comment and continuation marks", u"RoundTrip", u"Marks", REG_SZ, SzBytes(u"a;b,\\")},
      {"expand_sz", u"RoundTrip", u"Expand", REG_EXPAND_SZ, SzBytes(u"%ROOT%\\Windows")},
      {"multi_sz", u"RoundTrip", u"Multi", REG_MULTI_SZ, MultiBytes({u"a", u"b,c", u"\"q\"", u"\u00E9", u"x\\"})},
      {"multi_sz empty list", u"RoundTrip", u"MultiEmpty", REG_MULTI_SZ, MultiBytes({})},
      {"multi_sz long", u"RoundTrip", u"MultiLong", REG_MULTI_SZ, MultiBytes(manyItems)},
      {"dword 0", u"RoundTrip", u"D0", REG_DWORD, DwordBytes(0)},
      {"dword 1f", u"RoundTrip", u"D1", REG_DWORD, DwordBytes(0x1F)},
      {"dword max", u"RoundTrip", u"D2", REG_DWORD, DwordBytes(0xFFFFFFFF)},
      {"binary empty", u"RoundTrip", u"BinEmpty", REG_BINARY, {}},
      {"binary long", u"RoundTrip", u"BinLong", REG_BINARY, ramp},
      {"none empty", u"RoundTrip", u"None", REG_NONE, {}},
      {"none with bytes", u"RoundTrip", u"NoneBytes", REG_NONE, {1, 2}},
      {"sz without terminator", u"RoundTrip", u"SzNoTerm", REG_SZ, {'a', 0, 'b', 0}},
      {"sz of odd length", u"RoundTrip", u"SzOdd", REG_SZ, {'a', 0, 0}},
      {"sz with embedded NUL", u"RoundTrip", u"SzNul", REG_SZ, {'a', 0, 0, 0, 'b', 0, 0, 0}},
      {"sz with unpaired surrogate", u"RoundTrip", u"SzSurrogate", REG_SZ, {0x00, 0xD8, 0, 0}},
      {"expand_sz empty bytes", u"RoundTrip", u"ExpandNothing", REG_EXPAND_SZ, {}},
      {"dword of 3 bytes", u"RoundTrip", u"DShort", REG_DWORD, {1, 2, 3}},
      {"dword of no bytes", u"RoundTrip", u"DNone", REG_DWORD, {}},
      {"multi_sz of two terminators", u"RoundTrip", u"MultiTwoNul", REG_MULTI_SZ, {0, 0, 0, 0}},
      {"multi_sz with an empty item inside", u"RoundTrip", u"MultiHole", REG_MULTI_SZ, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}},
      {"multi_sz without final terminator", u"RoundTrip", u"MultiOpen", REG_MULTI_SZ, {'a', 0, 0, 0, 'b', 0}},
      {"qword", u"RoundTrip", u"Q", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"unknown type", u"RoundTrip", u"Other", 0x12345678, {0xFE}},
      {"default value", u"RoundTrip", nullptr, REG_SZ, SzBytes(u"default")},
      {"name with quotes", u"RoundTrip", u"with \"quotes\"", REG_DWORD, DwordBytes(1)},
      {"name with backslash", u"RoundTrip", u"back\\slash", REG_DWORD, DwordBytes(2)},
      {"non-ASCII name", u"RoundTrip", u"\u00E9\u4E2D", REG_DWORD, DwordBytes(3)},
      {"name @", u"RoundTrip", u"@", REG_DWORD, DwordBytes(4)},
      {"name with ; and =", u"RoundTrip", u";semi=eq", REG_DWORD, DwordBytes(5)},
      {"name with newline", u"RoundTrip", u"two\nlines", REG_DWORD, DwordBytes(6)},
      {"key with brackets", u"RoundTrip\\Key ]with[ brackets", u"V", REG_DWORD, DwordBytes(7)},
      {"key with ; and quotes", u"RoundTrip\\semi;colon \"q\"", u"V", REG_DWORD, DwordBytes(8)},
      {"key with blanks at the ends", u"RoundTrip\\ lead and trail ", u"V", REG_DWORD, DwordBytes(9)},
      {"non-ASCII key", u"RoundTrip\\\u00C9t\u00E9\\\u4E2D", u"V", REG_DWORD, DwordBytes(10)},
      {"value on a root", u"", u"RootValue", REG_DWORD, DwordBytes(11)},
  };
}

// Comparing two dumps alone would miss something that Dump itself leaves out, as both would lack
// it. The second loop therefore reads type and bytes through the API after the load.
TEST_F(RegistryTextTest, EveryValueGoesThroughTheFileUnchanged) {
  std::vector<Entry> entries = RoundTripEntries();
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.label);
    HKEY key = Create(HKEY_LOCAL_MACHINE, e.key);
    ASSERT_EQ(Set(key, e.name, e.type, e.data), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  // A key without values, under a second root, has to be kept by its section line alone.
  RegCloseKey(Create(HKEY_CURRENT_USER, u"Empty\\Key"));
  std::string before = host::registry::Dump();
  std::string file = Path("roundtrip.reg");
  std::string error;
  ASSERT_TRUE(host::registry::Save(file, &error)) << error;
  // Save must write exactly the text that Dump returns, so the checks on the dump below also hold
  // for the file.
  EXPECT_EQ(ReadFileText(file), before);

  // Emptying the tree first means that what is found after Load can have come from the file alone.
  host::registry::Reset();
  ASSERT_TRUE(host::registry::Load(file, &error)) << error;
  EXPECT_EQ(host::registry::Dump(), before);
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.label);
    HKEY key = nullptr;
    // Opening instead of creating makes a key lost on the way fail here.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, e.key, 0, 0, &key), ERROR_SUCCESS);
    ReadResult read = Read(key, e.name);
    EXPECT_EQ(read.rc, ERROR_SUCCESS);
    EXPECT_EQ(read.type, e.type);
    EXPECT_EQ(read.data, e.data);
    RegCloseKey(key);
  }
  HKEY empty = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Empty\\Key", 0, 0, &empty), ERROR_SUCCESS);
  RegCloseKey(empty);

  // Values in their canonical form are written readably, not as hex.
  for (const char* line : {"\"Quoted\"=\"say \\\"hi\\\" \\\\ C:\\\\path\\\\\"",
                           "\"Wide\"=\"caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80\"",
                           "\"EmptyText\"=\"\"", "\"Controls\"=\"a\\nb\\tc\\rd\\x01e\\x7f\"",
                           "\"MultiEmpty\"=multi_sz:", "\"BinEmpty\"=hex:", "\"None\"=hex(0):",
                           "\"SzNoTerm\"=hex(1):61,00,62,00", "\"DShort\"=hex(4):01,02,03",
                           "\"Other\"=hex(12345678):fe", "\"two\\nlines\"=dword:00000006",
                           "[HKEY_LOCAL_MACHINE\\RoundTrip\\Key ]with[ brackets]"}) {
    SCOPED_TRACE(line);
    // The line breaks on both sides force a match on a whole line. Without them, "BinEmpty"=hex:
    // would also match a line that goes on with bytes.
    EXPECT_NE(before.find(std::string("\n") + line + "\n"), std::string::npos);
  }
}

// Pins the exact text. The values are set in a different order from the one expected, so the test
// also fixes sorting: the default value first, then the names in order, and HKEY_CURRENT_USER
// before HKEY_LOCAL_MACHINE although its key is created later.
TEST_F(RegistryTextTest, WrittenForm) {
  // One call creates three levels. Drivers and Drivers\Builtin hold no values, yet each gets a
  // section of its own in the expected text.
  HKEY ril = Create(HKEY_LOCAL_MACHINE, u"Drivers\\Builtin\\RIL");
  ASSERT_EQ(SetSz(ril, nullptr, u"default"), ERROR_SUCCESS);
  ASSERT_EQ(SetSz(ril, u"Dll", u"radiocore.dll"), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(ril, u"Index", 0x1F), ERROR_SUCCESS);
  ASSERT_EQ(Set(ril, u"Raw", REG_BINARY, {1, 2}), ERROR_SUCCESS);
  ASSERT_EQ(Set(ril, u"List", REG_MULTI_SZ, MultiBytes({u"a", u"b"})), ERROR_SUCCESS);
  ASSERT_EQ(Set(ril, u"Path", REG_EXPAND_SZ, SzBytes(u"%ROOT%\\Windows")), ERROR_SUCCESS);
  ASSERT_EQ(SetSz(ril, u"Quote \"me\"", u"back\\slash \"q\""), ERROR_SUCCESS);
  // Two bytes are not a whole dword, so the expected form is hex(4):01,02, where 4 is the type
  // number of REG_DWORD.
  ASSERT_EQ(Set(ril, u"Odd", REG_DWORD, {1, 2}), ERROR_SUCCESS);
  RegCloseKey(ril);
  HKEY user = Create(HKEY_CURRENT_USER, u"Software");
  ASSERT_EQ(SetDword(user, u"X", 1), ERROR_SUCCESS);
  RegCloseKey(user);
  // A value set directly on a root gives that root a section. HKEY_CURRENT_USER has no value of
  // its own, and the expected text starts with its Software key instead.
  ASSERT_EQ(SetDword(HKEY_LOCAL_MACHINE, u"R", 2), ERROR_SUCCESS);
  // Thirty bytes do not fit on one line: 22 stand on the first, which ends in a comma and a
  // backslash, and the other 8 follow on a line indented by two blanks.
  ASSERT_EQ(Set(HKEY_LOCAL_MACHINE, u"Long", REG_BINARY, std::vector<BYTE>(30, 0xAA)), ERROR_SUCCESS);

  EXPECT_EQ(host::registry::Dump(),
            "HandsetRegistry 1\n"
            "\n"
            "[HKEY_CURRENT_USER\\Software]\n"
            "\"X\"=dword:00000001\n"
            "\n"
            "[HKEY_LOCAL_MACHINE]\n"
            "\"Long\"=hex:aa,aa,aa,aa,aa,aa,aa,aa,aa,aa,aa,aa,aa,aa,aa,aa,aa,aa,aa,aa,aa,aa,\\\n"
            "  aa,aa,aa,aa,aa,aa,aa,aa\n"
            "\"R\"=dword:00000002\n"
            "\n"
            "[HKEY_LOCAL_MACHINE\\Drivers]\n"
            "\n"
            "[HKEY_LOCAL_MACHINE\\Drivers\\Builtin]\n"
            "\n"
            "[HKEY_LOCAL_MACHINE\\Drivers\\Builtin\\RIL]\n"
            "@=\"default\"\n"
            "\"Dll\"=\"radiocore.dll\"\n"
            "\"Index\"=dword:0000001f\n"
            "\"List\"=multi_sz:\"a\",\"b\"\n"
            "\"Odd\"=hex(4):01,02\n"
            "\"Path\"=expand_sz:\"%ROOT%\\\\Windows\"\n"
            "\"Quote \\\"me\\\"\"=\"back\\\\slash \\\"q\\\"\"\n"
            "\"Raw\"=hex:01,02\n");
}

// Covers the freedom a person has when writing the file and the writer does not use: a byte order
// mark, mixed line ends, indentation, blanks around the equals sign, trailing comments, short
// dwords and upper case hex digits.
TEST_F(RegistryTextTest, HandWrittenFile) {
  // The first section spells the root in lower case and the second one ends in ril instead of RIL.
  // Both must lead to the same key, so the values of the two are read through one handle below.
  std::string text =
      "\xEF\xBB\xBFHandsetRegistry 1\r\n"
      "; the handset's configuration\r\n"
      "\r\n"
      "  [hkey_local_machine\\Drivers\\Builtin\\RIL]  \r\n"
      "\"Dll\" = \"radiocore.dll\"   ; loaded by name\r\n"
      "\"Index\"=dword:1\r\n"
      "\"Order\"=dword:FFFFFFFF\r\n"
      "\"Blob\"=hex:01,02,\\\r\n"
      "    0A, 0b\r\n"
      "\r\n"
      "\t; a comment in between does not end the key\n"
      "\"Late\"=dword:2\n"
      "[HKEY_LOCAL_MACHINE\\Drivers\\Builtin\\ril]\n"
      "\"Ports\"=multi_sz:\"COM1:\",\\\n"
      "   \"COM2:\"\n"
      "\"Type\"=hex(7):61,00,00,00,00,00\n";
  std::string error;
  ASSERT_TRUE(host::registry::LoadText(text, &error)) << error;
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Drivers\\Builtin\\RIL", 0, 0, &key), ERROR_SUCCESS);
  EXPECT_EQ(Read(key, u"Dll").data, SzBytes(u"radiocore.dll"));
  EXPECT_EQ(Read(key, u"Index").data, DwordBytes(1));
  EXPECT_EQ(Read(key, u"Order").data, DwordBytes(0xFFFFFFFF));
  // The list breaks after 02, and the next line adds 0A and 0b, which are 10 and 11. The blank
  // after the comma and the indentation do not count.
  EXPECT_EQ(Read(key, u"Blob").data, (std::vector<BYTE>{1, 2, 10, 11}));
  // Neither the blank line nor the comment before this value closes the section.
  EXPECT_EQ(Read(key, u"Late").data, DwordBytes(2));
  // This value comes from the second section, so finding it here shows that the section reopened
  // the key and did not make a new one.
  EXPECT_EQ(Read(key, u"Ports").data, MultiBytes({u"COM1:", u"COM2:"}));
  ReadResult type = Read(key, u"Type");
  EXPECT_EQ(type.type, static_cast<DWORD>(REG_MULTI_SZ));
  // 61,00 is the letter a, the next 00,00 its terminator and the last pair the end of the list, so
  // the hex form gives the same bytes as the quoted form.
  EXPECT_EQ(type.data, MultiBytes({u"a"}));
  RegCloseKey(key);
}

// Each case contains one fault and states the line that must be blamed. The registry in place must
// be untouched after every refusal, so the cases can run one after another without a reset.
TEST_F(RegistryTextTest, MalformedFilesAreRefusedWholeNamingTheLine) {
  const std::string H = "HandsetRegistry 1\n";
  const std::string S = "[HKEY_LOCAL_MACHINE\\K]\n";
  // 513 names of one letter are each valid, so the refusal must come from the depth check and not
  // from the check on names.
  std::string deep = "[HKEY_LOCAL_MACHINE";
  for (int i = 0; i < 513; ++i) deep += "\\d";
  deep += "]\n";
  struct Case {
    const char* label;
    std::string text;
    int line;
    // Part of the expected message, enough to tell that the intended check refused the text and
    // not another one.
    const char* what;
  } cases[] = {
      {"empty file", "", 1, "missing header"},
      {"other header", "REGEDIT4\n", 1, "missing header"},
      {"other version", "HandsetRegistry 2\n", 1, "unsupported version"},
      {"value before any section", H + "\"A\"=dword:1\n", 2, "before the first section"},
      {"section not closed", H + "[HKEY_LOCAL_MACHINE\\K\n", 2, "not closed"},
      {"unknown root", H + "\n[HKEY_NOWHERE\\K]\n", 3, "unknown root"},
      {"key deletion form", H + "[-HKEY_LOCAL_MACHINE\\K]\n", 2, "unknown root"},
      {"empty key name", H + "[HKEY_LOCAL_MACHINE\\A\\\\B]\n", 2, "bad key path"},
      {"trailing backslash in section", H + "[HKEY_LOCAL_MACHINE\\]\n", 2, "bad key path"},
      {"key name too long", H + "[HKEY_LOCAL_MACHINE\\" + std::string(256, 'k') + "]\n", 2, "bad key path"},
      {"key too deep", H + deep, 2, "deeper than"},
      {"not a line of any kind", H + S + "Dll=radiocore.dll\n", 3, "not a section"},
      {"missing =", H + S + "\"A\" dword:1\n", 3, "expected '='"},
      {"name not closed", H + S + "\"A=dword:1\n", 3, "not closed"},
      {"text not closed", H + S + "\"A\"=\"abc\n", 3, "not closed"},
      {"unknown escape", H + S + "\"A\"=\"a\\qb\"\n", 3, "unknown escape"},
      {"short \\x escape", H + S + "\"A\"=\"\\x4\"\n", 3, "two hex digits"},
      {"\\x above 7f", H + S + "\"A\"=\"\\xe9\"\n", 3, "below 80"},
      {"NUL in text", H + S + "\"A\"=\"a\\x00b\"\n", 3, "NUL"},
      {"NUL in a name", H + S + "\"A\\x00\"=dword:1\n", 3, "NUL"},
      {"invalid UTF-8", H + S + "\"A\"=\"\xC3\x28\"\n", 3, "UTF-8"},
      {"invalid UTF-8 in a comment", H + "; \xFF\n", 2, "UTF-8"},
      {"dword of 9 digits", H + S + "\"A\"=dword:123456789\n", 3, "more than 8"},
      {"dword without digits", H + S + "\"A\"=dword:\n", 3, "1 to 8 hex digits"},
      {"dword not hex", H + S + "\"A\"=dword:xyz\n", 3, "1 to 8 hex digits"},
      {"hex byte of one digit", H + S + "\"A\"=hex:1,02\n", 3, "bad hex byte"},
      {"hex byte of three digits", H + S + "\"A\"=hex:012\n", 3, "bad hex byte"},
      {"two commas", H + S + "\"A\"=hex:01,,02\n", 3, "bad hex byte"},
      {"trailing comma", H + S + "\"A\"=hex:01,\n", 3, "bad hex byte"},
      {"hex type not hex", H + S + "\"A\"=hex(zz):01\n", 3, "hex(type)"},
      {"hex type not closed", H + S + "\"A\"=hex(7)01\n", 3, "'):'"},
      {"unknown data form", H + S + "\"A\"=qword:1\n", 3, "unknown data form"},
      {"value deletion form", H + S + "\"A\"=-\n", 3, "unknown data form"},
      {"text after the value", H + S + "\"A\"=\"x\" y\n", 3, "after the value"},
      {"text after a dword", H + S + "\"A\"=dword:1 2\n", 3, "after the value"},
      {"empty multi_sz item", H + S + "\"A\"=multi_sz:\"a\",\"\"\n", 3, "empty item"},
      {"multi_sz item not quoted", H + S + "\"A\"=multi_sz:a\n", 3, "expected '\"'"},
      {"value given twice", H + S + "\"A\"=dword:1\n" + S + "\"a\"=dword:2\n", 5, "given twice"},
      {"default given twice", H + S + "@=\"x\"\n@=\"y\"\n", 4, "given twice"},
      {"continuation at the end", H + S + "\"A\"=hex:01,\\\n", 3, "end of the file"},
      {"fault on a continued line", H + S + "\"A\"=hex:01,\\\n  02,\\\n  zz\n", 5, "bad hex byte"},
      {"continuation onto a blank line", H + S + "\"A\"=hex:01,\\\n\n\"B\"=dword:1\n", 4, "bad hex byte"},
      {"fault after good lines", H + S + "\"A\"=dword:1\n\"B\"=\"ok\"\n; fine\n\n\"C\"=hex:0g\n", 7, "bad hex byte"},
  };

  // A registry in place before the attempts, with an open handle.
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"Existing");
  // The handle stays open across the attempts, so it shows whether a refused load disturbs keys
  // that are in use.
  ASSERT_EQ(SetDword(key, u"Kept", 42), ERROR_SUCCESS);
  std::string before = host::registry::Dump();

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string file = Path("bad.reg");
    WriteFileText(file, c.text);
    std::string error;
    // Loading from a file rather than from text lets the message be checked for the file name as
    // well as the line.
    EXPECT_FALSE(host::registry::Load(file, &error));
    EXPECT_NE(error.find(file), std::string::npos) << error;
    EXPECT_NE(error.find("line " + std::to_string(c.line) + ":"), std::string::npos) << error;
    EXPECT_NE(error.find(c.what), std::string::npos) << error;
    EXPECT_EQ(host::registry::Dump(), before);
    EXPECT_EQ(Read(key, u"Kept").data, DwordBytes(42));
  }
  RegCloseKey(key);
}

// Shortens a dump at each byte position. Some cuts still form valid text, for example right after
// the header or after the first digit of a dword, so the test does not say which ones must load;
// it asks that a refusal names a line and changes nothing.
TEST_F(RegistryTextTest, EveryCutOfAFileLoadsOrIsRefusedCleanly) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"Drivers\\Builtin\\RIL");
  ASSERT_EQ(SetSz(key, u"Dll", u"caf\u00E9 \"q\" \\"), ERROR_SUCCESS);
  ASSERT_EQ(Set(key, u"List", REG_MULTI_SZ, MultiBytes({u"a", u"b"})), ERROR_SUCCESS);
  // Forty bytes are continued on a second line, so some cuts fall right after the comma or the
  // backslash of a continuation.
  ASSERT_EQ(Set(key, u"Blob", REG_BINARY, std::vector<BYTE>(40, 0x5A)), ERROR_SUCCESS);
  ASSERT_EQ(Set(key, u"Odd", 0x99, {1}), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(key, nullptr, 7), ERROR_SUCCESS);
  RegCloseKey(key);
  std::string full = host::registry::Dump();
  host::registry::Reset();
  // A tree that differs from the dumped one, so that anything taken over from a refused text would
  // show.
  ASSERT_TRUE(host::registry::LoadText("HandsetRegistry 1\n[HKEY_USERS\\Marker]\n", nullptr));
  std::string marker = host::registry::Dump();
  // The complete text is left out of the loop and loaded after it, where it has to succeed.
  for (size_t cut = 0; cut < full.size(); ++cut) {
    SCOPED_TRACE(cut);
    std::string error;
    if (host::registry::LoadText(full.substr(0, cut), &error)) {
      // A successful load has replaced the marker tree, so it is put back for the comparison after
      // the next refusal.
      ASSERT_TRUE(host::registry::LoadText(marker, &error)) << error;
    } else {
      EXPECT_NE(error.find("line "), std::string::npos) << error;
      EXPECT_EQ(host::registry::Dump(), marker);
    }
  }
  std::string error;
  ASSERT_TRUE(host::registry::LoadText(full, &error)) << error;
  EXPECT_EQ(host::registry::Dump(), full);
}

// There is no line to blame when the file cannot be opened, so the message needs just the file
// name. As with malformed text, the tree and the open handle must go on working.
TEST_F(RegistryTextTest, MissingFileIsRefused) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, u"Existing");
  std::string before = host::registry::Dump();
  std::string error;
  EXPECT_FALSE(host::registry::Load(Path("missing.reg"), &error));
  EXPECT_NE(error.find("missing.reg"), std::string::npos) << error;
  EXPECT_EQ(host::registry::Dump(), before);
  EXPECT_EQ(SetDword(key, u"V", 1), ERROR_SUCCESS);
  RegCloseKey(key);
}

// Loading does not merge: keys absent from the text disappear, even while a handle to them is
// open.
TEST_F(RegistryTextTest, LoadReplacesTheTree) {
  HKEY old = Create(HKEY_LOCAL_MACHINE, u"Old");
  ASSERT_EQ(SetDword(old, u"V", 1), ERROR_SUCCESS);
  std::string error;
  ASSERT_TRUE(host::registry::LoadText("HandsetRegistry 1\n[HKEY_LOCAL_MACHINE\\New]\n\"V\"=dword:2\n", &error))
      << error;
  // The old handle does not move to the new tree. It reports its key as deleted, but it still has
  // to be closed, and closing it succeeds.
  EXPECT_EQ(Read(old, u"V").rc, ERROR_KEY_DELETED);
  EXPECT_EQ(RegCloseKey(old), ERROR_SUCCESS);
  HKEY gone = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Old", 0, 0, &gone), ERROR_FILE_NOT_FOUND);
  HKEY fresh = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"New", 0, 0, &fresh), ERROR_SUCCESS);
  EXPECT_EQ(Read(fresh, u"V").data, DwordBytes(2));
  RegCloseKey(fresh);
}

}  // namespace
}  // namespace regtest
