// The carrier firmware tree: carrier.txt read into the carrier table, folders
// matched by their whole record field, and the root's listing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <host/files.h>
#include <windows.h>

#include "carriers.h"

namespace {

// Checks how carrier text and a folder list become the carrier table, first on strings in memory
// and then on folders made on disk. The string tests go through Rows, which reduces the parser's
// entries to plain rows that gtest can compare and print. The disk test depends on its order: it
// scans before carrier.txt exists, then writes the file, and the later scans reuse one entries
// vector.
struct Row {
  std::u16string folder;
  DWORD index;
  std::u16string name;
};

// Keeps the parser's order, so comparing the result with an expected vector checks the order of
// the rows as well as their content.
std::vector<Row> Rows(const std::string& text, const std::vector<std::u16string>& folders) {
  std::vector<Row> rows;
  for (const CarrierEntry& e : ParseCarrierText(text.data(), text.size(), folders))
    rows.push_back({e.folder, e.index, e.displayName});
  return rows;
}

bool operator==(const Row& a, const Row& b) { return a.folder == b.folder && a.index == b.index && a.name == b.name; }
// gtest calls this to show a row in a failure message. Each UTF-16 unit is narrowed to one char,
// so U+00E9 prints as the single byte 0xE9.
void PrintTo(const Row& r, std::ostream* os) {
  *os << "{" << std::string(r.folder.begin(), r.folder.end()) << ", " << r.index << ", "
      << std::string(r.name.begin(), r.name.end()) << "}";
}

TEST(CarrierText, RecordsToTheCarrierTable) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::u16string> folders;
    std::vector<Row> expected;
  };
  // Each text is parsed against its folder list, and the rows must come out in folder order. In
  // the decimal case, " 12x" gives 12 because the blank and the trailing letter are ignored, and
  // an empty index gives 0. A \x escape takes in every hexadecimal digit after it, so the byte
  // escapes here are followed by a semicolon.
  const Case cases[] = {
      {"one record", "alpha,3,Brindle Global;", {u"alpha"}, {{u"alpha", 3, u"Brindle Global"}}},
      {"a folder matches its own record, not a longer name holding it",
       "alpha2,6,Generic;alpha,3,Brindle Global;",
       {u"alpha", u"alpha2"},
       {{u"alpha", 3, u"Brindle Global"}, {u"alpha2", 6, u"Generic"}}},
      {"a folder named in no record is not listed", "alpha,3,Brindle Global;", {u"beta", u"alpha"},
       {{u"alpha", 3, u"Brindle Global"}}},
      {"folders in the order of the root", "b,2,Bee;a,1,Ay;", {u"a", u"b"}, {{u"a", 1, u"Ay"}, {u"b", 2, u"Bee"}}},
      {"blanks and line ends between records", "a,1,Ay;\r\n  b,2,Bee;\n", {u"b", u"a"},
       {{u"b", 2, u"Bee"}, {u"a", 1, u"Ay"}}},
      {"a record missing its second comma is skipped", "a,1;b,2,Bee;", {u"a", u"b"}, {{u"b", 2, u"Bee"}}},
      {"a record missing both commas is skipped", "a;b,2,Bee;", {u"a", u"b"}, {{u"b", 2, u"Bee"}}},
      {"a last record without its semicolon is skipped", "b,2,Bee;a,1,Ay", {u"a", u"b"}, {{u"b", 2, u"Bee"}}},
      {"the first record of a folder counts", "a,1,First;a,2,Second;", {u"a"}, {{u"a", 1, u"First"}}},
      {"the index as a decimal number", "a, 12x,Ay;b,,Bee;", {u"a", u"b"}, {{u"a", 12, u"Ay"}, {u"b", 0, u"Bee"}}},
      {"a display name may hold commas", "a,1,Ay, the first;", {u"a"}, {{u"a", 1, u"Ay, the first"}}},
      {"a folder over nine characters is not listed", "abcdefghij,1,Long;abcdefghi,2,Nine;",
       {u"abcdefghij", u"abcdefghi"}, {{u"abcdefghi", 2, u"Nine"}}},
      {"names that leave the root are refused", "..,1,Up;.,2,Here;a\\b,3,Deep;c:,4,Drive;a,5,Ay;",
       {u"..", u".", u"a\\b", u"c:", u"a"}, {{u"a", 5, u"Ay"}}},
      {"only ten folders are listed",
       "f1,1,F1;f2,2,F2;f3,3,F3;f4,4,F4;f5,5,F5;f6,6,F6;f7,7,F7;f8,8,F8;f9,9,F9;f10,10,F10;f11,11,F11;",
       {u"f1", u"f2", u"f3", u"f4", u"f5", u"f6", u"f7", u"f8", u"f9", u"f10", u"f11"},
       {{u"f1", 1, u"F1"}, {u"f2", 2, u"F2"}, {u"f3", 3, u"F3"}, {u"f4", 4, u"F4"}, {u"f5", 5, u"F5"},
        {u"f6", 6, u"F6"}, {u"f7", 7, u"F7"}, {u"f8", 8, u"F8"}, {u"f9", 9, u"F9"}, {u"f10", 10, u"F10"}}},
      {"an unlisted folder does not take a place", "f1,1,F1;f2,2,F2;", {u"x", u"f1", u"y", u"f2"},
       {{u"f1", 1, u"F1"}, {u"f2", 2, u"F2"}}},
      {"a display name with a control character is refused", "a,1,Tab\there;b,2,Bell\x07;c,3,Fine;d,4,Del\x7f;",
       {u"a", u"b", u"c", u"d"}, {{u"c", 3, u"Fine"}}},
      // ISO 6429 C1: the bytes 0x80 to 0x9F, read as U+0080 to U+009F; 0xA0 on are text.
      {"a display name with a C1 control character is refused",
       "a,1,Pad\x80;b,2,Next line\x85;c,3,Command\x9F;d,4,No break\xA0;e,5,Caf\xE9;",
       {u"a", u"b", u"c", u"d", u"e"},
       {{u"d", 4, u"No break\u00A0"}, {u"e", 5, u"Caf\u00E9"}}},
      {"nothing", "", {u"a"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Rows(c.text, c.folders), c.expected);
  }
}

// The prefix "a,1," is 4 bytes, so 250 letters and the semicolon make exactly 255.
TEST(CarrierText, OnlyTheFirst255BytesAreRead) {
  // A record that ends at byte 255 is read; one that ends at 256 is not.
  std::string text = "a,1," + std::string(250, 'x') + ";";  // 255 bytes
  ASSERT_EQ(text.size(), 255u);
  // This record starts at byte 256, so b gets no row although its folder is in the list.
  text += "b,2,Bee;";
  const std::vector<Row> rows = Rows(text, {u"a", u"b"});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name.size(), 250u);
  // One letter more puts the semicolon at byte 256, past the limit, so the record counts as
  // unterminated and is skipped.
  std::string late = "a,1," + std::string(251, 'x') + ";";
  EXPECT_TRUE(Rows(late, {u"a"}).empty());
}

// A failed ASSERT returns from this helper only; the calling test goes on.
void MakeFolder(const std::u16string& path) { ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr)) << GetLastError(); }
void WriteFile(const std::u16string& path, const std::string& bytes) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  // The :: is needed because the helper of the same name hides the Win32 function here.
  ASSERT_TRUE(::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
  CloseHandle(h);
}

TEST(FirmwareRoot, ListsFoldersOnlyAndReadsCarrierText) {
  const std::u16string root = u"\\ScanRoot";
  // CreateDirectoryW fails on a folder that already exists, so a leftover tree would fail
  // MakeFolder.
  std::filesystem::remove_all(host::files::HostPath(root));  // what an earlier run left
  MakeFolder(root);
  MakeFolder(root + u"\\alpha");
  MakeFolder(root + u"\\beta");
  // gamma later gets a record in carrier.txt, so only its being a file can keep it out of the
  // table.
  WriteFile(root + u"\\gamma", "a file, not a folder");
  std::vector<CarrierEntry> entries;
  EXPECT_EQ(ScanFirmwareRoot(root, &entries), SCAN_NO_CARRIER_TEXT);
  EXPECT_TRUE(entries.empty());

  WriteFile(root + u"\\carrier.txt", "gamma,9,Gamma;beta,2,Beta One;alpha,1,Alpha;");
  ASSERT_EQ(ScanFirmwareRoot(root, &entries), SCAN_OK);
  std::vector<std::u16string> names;
  for (const CarrierEntry& e : entries) names.push_back(e.displayName);
  // The listing order of a directory is not fixed, so the names are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Alpha", u"Beta One"}));

  EXPECT_EQ(ScanFirmwareRoot(u"\\NoSuchRoot", &entries), SCAN_NO_FOLDERS);
  EXPECT_EQ(ImageFolder(u"\\R", CarrierEntry{u"alpha", 3, u"A"}), u"\\R\\alpha\\3");

  // A root typed with separators at its end is the same root.
  for (const std::u16string& typed : {root + u"\\", root + u"\\\\"}) {
    SCOPED_TRACE(std::string(typed.begin(), typed.end()));
    ASSERT_EQ(ScanFirmwareRoot(typed, &entries), SCAN_OK);
    // On the second pass entries already holds two rows, so a count of 2 also shows that a scan
    // replaces them instead of appending.
    EXPECT_EQ(entries.size(), 2u);
    EXPECT_EQ(ImageFolder(typed, CarrierEntry{u"alpha", 3, u"A"}), root + u"\\alpha\\3");
  }
}

}  // namespace
