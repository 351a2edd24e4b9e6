// The roaming-indicator file reader: header and record fields, the tail and
// CRC rules, duplicate ids, refused images, look-ups by carrier and the
// writer's round trip.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <windows.h>

#include "eri/eri.h"
#include "rctest_util.h"

namespace rctest {
namespace {

using Bytes = std::vector<BYTE>;

// The test images are joined from parts in file order: header, three call prompts, indicators,
// then the optional tail. Nothing is checked here, so a test can also join a malformed image.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// A record {first byte, second byte, encoding, length, text}.
Bytes Record(BYTE b0, BYTE b1, BYTE encoding, const std::string& text) {
  // The length byte is taken from the text itself, so a text must stay under 256 bytes for the two
  // to agree. Records whose length is meant to be wrong are written out as raw bytes instead.
  Bytes out(4 + text.size());
  out[0] = b0;
  out[1] = b1;
  out[2] = encoding;
  out[3] = (BYTE)text.size();
  std::memcpy(out.data() + 4, text.data(), text.size());
  return out;
}
// A call prompt carries its id in the high four bits of the second byte: id 1 gives 0x10. The
// first byte stays 0 and encoding 2 is one byte per character.
Bytes Prompt(BYTE id, const std::string& text) { return Record(0, (BYTE)(id << 4), 2, text); }
// The three call prompts 0 "", 1 "hi", 2 "" (14 bytes).
Bytes ThreePrompts() { return Concat({Prompt(0, ""), Prompt(1, "hi"), Prompt(2, "")}); }
// Version 5 in the first two bytes, high byte first. The indicator count sits in the upper six
// bits of the third byte, so a count of 2 is stored as 0x08.
Bytes Header(BYTE count) { return {0x00, 0x05, (BYTE)(count << 2), 0x00}; }
// Pad (when odd) and the CRC over everything before it.
Bytes WithCrc(Bytes image) {
  if (image.size() & 1) image.push_back(0);
  // CalcCrc16 takes its length in bits, hence the factor 8. The pad is already in the image at
  // this point, so the CRC covers it: a 25-byte body is summed over 26 bytes and ends up 28 long.
  const WORD crc = CDatERI::CalcCrc16(image.data(), (DWORD)image.size() * 8);
  image.push_back((BYTE)(crc >> 8));
  image.push_back((BYTE)crc);
  return image;
}
// ParseFile takes a WORD size, so a test image has to stay below 65536 bytes.
int Parse(CDatERI& eri, const Bytes& image) { return eri.ParseFile(image.data(), (WORD)image.size()); }
std::u16string TextOf(const WCHAR* psz) { return std::u16string(psz); }

class EriTest : public CoreTest {};

TEST_F(EriTest, CrcIsTheGenibusCrc) {
  const char* check = "123456789";
  // 72 bits are the nine characters. The register starts at 0xFFFF and is inverted at the end,
  // which is why no input at all gives 0x0000 on the next line.
  EXPECT_EQ(CDatERI::CalcCrc16(reinterpret_cast<const BYTE*>(check), 72), 0xD64E);
  EXPECT_EQ(CDatERI::CalcCrc16(NULL, 0), 0x0000);
  // A last partial byte goes bit by bit from its top bit: one 0 bit from
  // 0xFFFF shifts in against the top bit (0xFFFE ^ 0x1021 = 0xEFDF, result
  // 0x1020); one 1 bit matches it (0xFFFE, result 0x0001).
  const BYTE zero[] = {0x00};
  const BYTE top[] = {0x80};
  EXPECT_EQ(CDatERI::CalcCrc16(zero, 1), 0x1020);
  EXPECT_EQ(CDatERI::CalcCrc16(top, 1), 0x0001);
}

TEST_F(EriTest, HeaderAndRecordFields) {
  // Version 0x0102 is 258. Read as the bits 000001 111 0101 101, the bytes 0x07 0xAD give the
  // count 1 and the header fields 7, 5 and 5. In the indicator, 0x40 is id 64, and 0x6B splits as
  // 0110 10 11 into icon index 6, icon mode 2 and call prompt 3.
  const Bytes image = Concat({{0x01, 0x02, 0x07, 0xAD}, ThreePrompts(), {0x40, 0x6B, 0x02, 0x03, 'a', 'b', 'c'}});
  CDatERI eri;
  ASSERT_EQ(Parse(eri, image), 1) << "ends right after the records: no CRC";
  EXPECT_EQ(eri.GetVersion(), 258);
  EXPECT_EQ(eri.GetIndicatorCount(), 1);
  WORD a = 0, b = 0, c = 0;
  eri.GetHeaderFields(&a, &b, &c);
  EXPECT_EQ(a, 7);
  EXPECT_EQ(b, 5);
  EXPECT_EQ(c, 5);
  EXPECT_EQ(eri.GetStoredCrc(), 0);
  EXPECT_EQ(eri.IsLoaded(), 1);
  const VEK_STRUCT_RoamInd* pInd = eri.FindRoamInd(64);
  ASSERT_NE(pInd, nullptr);
  EXPECT_EQ(pInd->wIconIndex, 6);
  EXPECT_EQ(pInd->wIconMode, 2);
  EXPECT_EQ(pInd->wCallPromptId, 3);
  EXPECT_EQ(pInd->wEncoding, 2);
  EXPECT_EQ(TextOf(pInd->szText), u"abc");
  ASSERT_EQ(eri.CallPromptCount(), 3u);
  ASSERT_NE(eri.FindCallPrompt(1), nullptr);
  EXPECT_EQ(TextOf(eri.FindCallPrompt(1)->szText), u"hi");
  EXPECT_EQ(eri.FindCallPrompt(1)->wEncoding, 2);
}

TEST_F(EriTest, TwoByteTextsAreBigEndianPairs) {
  // Under encoding 4 the length counts bytes, not characters: of the five bytes, 0x00 0x41 is "A"
  // and 0x04 0x10 is U+0410, which leaves 0x7F without a partner.
  Bytes ind = {0x20, 0x00, 0x04, 0x05, 0x00, 0x41, 0x04, 0x10, 0x7F};  // odd length: the last byte is no character
  CDatERI eri;
  ASSERT_EQ(Parse(eri, Concat({Header(1), ThreePrompts(), ind})), 1);
  ASSERT_NE(eri.FindRoamInd(0x20), nullptr);
  EXPECT_EQ(TextOf(eri.FindRoamInd(0x20)->szText), u"A\u0410");
}

TEST_F(EriTest, ParseResults) {
  const Bytes body = Concat({Header(1), ThreePrompts(), Record(5, 0x10, 2, "abc")});  // 25 bytes: odd
  const Bytes evenBody = Concat({Header(1), ThreePrompts(), Record(5, 0x10, 2, "ab")});  // 24 bytes
  Bytes badCrc = WithCrc(body);
  // The CRC covers only the bytes before it, so flipping one of its own bits is certain to make it
  // disagree.
  badCrc.back() ^= 1;
  std::string text99(99, 'x');
  std::string text100(100, 'x');
  struct Case {
    const char* name;
    Bytes image;
    int result;
  };
  // The results separate two kinds of refusal: -1 when the header or a record cannot be read, -2
  // when all records were read but the tail is wrong. After the records there may be either
  // nothing or exactly the pad (odd end only) and two CRC bytes. So the 25-byte body is accepted
  // at 25 or 28 bytes, and the 24-byte one at 24 or 26. The text limit is 99 characters in either
  // width, which is 198 bytes of two-byte text.
  const Case cases[] = {
      {"three bytes", {0x00, 0x01, 0x00}, -1},
      {"header alone: the call prompts are missing", {0x00, 0x01, 0x00, 0x00}, -1},
      {"a call prompt cut short", Concat({Header(0), Prompt(0, ""), {0x00, 0x10}}), -1},
      {"an indicator missing", Concat({Header(2), ThreePrompts(), Record(5, 0, 2, "a")}), -1},
      {"text past the image", Concat({Header(1), ThreePrompts(), {5, 0, 2, 4, 'a', 'b'}}), -1},
      {"encoding 1", Concat({Header(1), ThreePrompts(), Record(5, 0, 1, "a")}), -1},
      {"encoding 9", Concat({Header(1), ThreePrompts(), Record(5, 0, 9, "a")}), -1},
      {"encoding 9 with no text", Concat({Header(1), ThreePrompts(), Record(5, 0, 9, "")}), 1},
      {"encoding bits 7..5 not read", Concat({Header(1), ThreePrompts(), Record(5, 0, 0xE8, "a")}), 1},
      {"99 characters", Concat({Header(1), ThreePrompts(), Record(5, 0, 2, text99)}), 1},
      {"100 characters do not fit the record", Concat({Header(1), ThreePrompts(), Record(5, 0, 2, text100)}), -1},
      {"198 bytes of two-byte text", Concat({Header(1), ThreePrompts(), Record(5, 0, 4, std::string(198, 'y'))}),
       1},
      {"200 bytes of two-byte text", Concat({Header(1), ThreePrompts(), Record(5, 0, 4, std::string(200, 'y'))}),
       -1},
      {"no tail", body, 1},
      {"odd end, pad and CRC", WithCrc(body), 1},
      {"odd end, CRC wrong", badCrc, -2},
      {"odd end and two bytes: pad, then one byte", Concat({body, {0x12, 0x34}}), -2},
      {"odd end and one byte", Concat({body, {0x00}}), -2},
      {"four bytes after the records", Concat({body, {0, 0, 0, 0}}), -2},
      {"even end and CRC", WithCrc(evenBody), 1},
      {"even end and three bytes", Concat({WithCrc(evenBody), {0x00}}), -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new reader, because a refused image keeps whatever was loaded before; only
    // on a new one must the tables be empty and the version 0.
    CDatERI eri;
    EXPECT_EQ(Parse(eri, c.image), c.result);
    EXPECT_EQ(eri.IsLoaded(), c.result == 1 ? 1 : 0);
    if (c.result != 1) {
      EXPECT_EQ(eri.CallPromptCount(), 0u);
      EXPECT_EQ(eri.RoamIndCount(), 0u);
      EXPECT_EQ(eri.GetVersion(), 0);
    }
  }
}

TEST_F(EriTest, StoredCrcIsTheFilesOwn) {
  const Bytes image = WithCrc(Concat({Header(0), ThreePrompts()}));  // 18 bytes, even: no pad
  ASSERT_EQ(image.size(), 20u);
  CDatERI eri;
  ASSERT_EQ(Parse(eri, image), 1);
  EXPECT_EQ(eri.GetStoredCrc(), (WORD)((image[18] << 8) | image[19]));
}

TEST_F(EriTest, DuplicateIds) {
  // Indicators 7 "one", 7 "two" (dropped: same as the one just before),
  // 9 "x", 7 "three" (replaces the first).
  {
    CDatERI eri;
    // The header announces two indicators and both are read; a dropped duplicate still counts
    // toward the announced number but adds no table entry.
    ASSERT_EQ(Parse(eri, Concat({Header(2), ThreePrompts(), Record(7, 0, 2, "one"), Record(7, 0, 2, "two")})), 1);
    EXPECT_EQ(eri.RoamIndCount(), 1u);
    EXPECT_EQ(TextOf(eri.FindRoamInd(7)->szText), u"one");
  }
  {
    CDatERI eri;
    // The 9 in between makes the second 7 no longer a repeat of the record just before it, so it
    // overwrites the entry instead of being dropped.
    ASSERT_EQ(Parse(eri, Concat({Header(3), ThreePrompts(), Record(7, 0, 2, "one"), Record(9, 0, 2, "x"),
                                 Record(7, 0, 2, "three")})),
              1);
    EXPECT_EQ(eri.RoamIndCount(), 2u);
    EXPECT_EQ(TextOf(eri.FindRoamInd(7)->szText), u"three");
  }
  {
    // Call prompts: 1 "a", 1 "b" dropped, 2 "c".
    CDatERI eri;
    // The file must hold three call prompt records, not three different ids, so this image is
    // accepted with only two prompts kept.
    ASSERT_EQ(Parse(eri, Concat({Header(0), Prompt(1, "a"), Prompt(1, "b"), Prompt(2, "c")})), 1);
    EXPECT_EQ(eri.CallPromptCount(), 2u);
    EXPECT_EQ(TextOf(eri.FindCallPrompt(1)->szText), u"a");
  }
  {
    // The comparison starts afresh for the indicators: an indicator whose id
    // equals the last call prompt's is kept.
    CDatERI eri;
    ASSERT_EQ(Parse(eri, Concat({Header(1), ThreePrompts(), Record(2, 0, 2, "two")})), 1);
    EXPECT_EQ(eri.HasRoamInd(2), 1);
  }
}

TEST_F(EriTest, CorruptFileLeavesTheTablesAsTheyWere) {
  CDatERI eri;
  ASSERT_EQ(Parse(eri, Concat({{0x00, 0x07, 0x04, 0x00}, ThreePrompts(), Record(64, 0x10, 2, "Roam")})), 1);
  // Version 9 with two indicators, one of them a new text for id 64. Had any of it been stored
  // before the CRC was compared, the version, the count or the text checked below would differ.
  Bytes corrupt = WithCrc(Concat({{0x00, 0x09, 0x08, 0x00}, ThreePrompts(), Record(64, 0x00, 2, "Home"),
                                  Record(70, 0x20, 2, "Other")}));
  corrupt[corrupt.size() - 1] ^= 0xFF;
  EXPECT_EQ(Parse(eri, corrupt), -2);
  EXPECT_EQ(eri.GetVersion(), 7);
  EXPECT_EQ(eri.RoamIndCount(), 1u);
  EXPECT_EQ(TextOf(eri.FindRoamInd(64)->szText), u"Roam");
  EXPECT_EQ(eri.HasRoamInd(70), -1);
  eri.Clear();
  EXPECT_EQ(eri.IsLoaded(), 0);
  EXPECT_EQ(eri.RoamIndCount(), 0u);
  EXPECT_EQ(eri.GetVersion(), 0);
  EXPECT_EQ(Parse(eri, corrupt), -2);
  EXPECT_EQ(eri.IsLoaded(), 0) << "a refused image sets no loaded flag";
}

TEST_F(EriTest, LookUpClassesByCarrier) {
  // The second bytes give icon indexes 0, 1, 2 and 5. The class follows the index: 0 and 1 map to
  // themselves, or swapped for the suffix BDL, and the higher ones give 2 for both carriers.
  const Bytes image = Concat({Header(4), ThreePrompts(), Record(64, 0x00, 2, "Zero"), Record(65, 0x10, 2, "One"),
                              Record(66, 0x20, 2, "Two"), Record(67, 0x50, 2, "Five")});
  struct Case {
    WORD id;
    const char16_t* text;
    DWORD otherCarrier;
    DWORD carrier2;
  };
  const Case cases[] = {{64, u"Zero", 0, 1}, {65, u"One", 1, 0}, {66, u"Two", 2, 2}, {67, u"Five", 2, 2}};
  for (const char* suffix : {"PLR", "BDL"}) {
    LoadRegistry(std::string("[HKEY_CURRENT_USER\\Software\\Halvard Inc]\n\"CarrierSuffix\"=\"") + suffix + "\"\n");
    CDatERI eri;
    ASSERT_EQ(Parse(eri, image), 1);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(suffix) + " " + std::to_string(c.id));
      ERI_INDICATOR_INFO info;
      // The 0xAB fill makes a field that the look-up leaves unwritten show up as garbage. For the
      // unknown id below it proves the reverse, that a failed look-up writes nothing to the class.
      std::memset(&info, 0xAB, sizeof(info));
      ASSERT_EQ(eri.GetRoamIndInfo(c.id, &info), 1);
      EXPECT_EQ(TextOf(info.szText), c.text);
      EXPECT_EQ(info.dwClass, std::string(suffix) == "BDL" ? c.carrier2 : c.otherCarrier);
    }
    ERI_INDICATOR_INFO untouched;
    std::memset(&untouched, 0xAB, sizeof(untouched));
    EXPECT_EQ(eri.GetRoamIndInfo(99, &untouched), 0);
    EXPECT_EQ(untouched.dwClass, 0xABABABABu);
    // A missing id is -1 here but 0 from GetRoamIndInfo. Compare with 1, since -1 also counts as
    // true in a condition.
    EXPECT_EQ(eri.HasRoamInd(99), -1);
    EXPECT_EQ(eri.HasRoamInd(64), 1);
  }
}

TEST_F(EriTest, BuildThenParseRoundTrip) {
  // Records in ascending id order, so the built file is the same bytes.
  const Bytes body = Concat({{0x01, 0x02, 0x0F, 0xAD}, Prompt(0, "Call?"), Prompt(1, ""), Prompt(2, "x"),
                             Record(1, 0x6B, 2, "Home"), Record(64, 0x11, 4, std::string("\x00R\x04\x10", 4)),
                             Record(200, 0xF0, 8, "")});
  // The source image may come with or without its CRC; the writer computes its own, so both must
  // build the same file. The body is 42 bytes, even, so the result is 44 bytes with no pad.
  for (const Bytes& image : {WithCrc(body), body}) {
    CDatERI eri;
    ASSERT_EQ(Parse(eri, image), 1);
    BYTE out[512];
    DWORD cbOut = 0;
    WORD crc = 0;
    ASSERT_EQ(eri.BuildFile(out, sizeof(out), &cbOut, &crc), 1);
    const Bytes expected = WithCrc(body);
    ASSERT_EQ(Bytes(out, out + cbOut), expected);
    EXPECT_EQ(crc, (WORD)((expected[expected.size() - 2] << 8) | expected.back()));
    CDatERI again;
    ASSERT_EQ(Parse(again, Bytes(out, out + cbOut)), 1);
    EXPECT_EQ(TextOf(again.FindRoamInd(64)->szText), u"\u0052\u0410");
    EXPECT_EQ(again.GetVersion(), 258);
  }
}

TEST_F(EriTest, BuildFailures) {
  const Bytes body = Concat({Header(1), ThreePrompts(), Record(5, 0x10, 2, "abc")});  // 25 bytes
  CDatERI eri;
  ASSERT_EQ(Parse(eri, body), 1);
  BYTE out[64];
  DWORD cbOut = 99;
  WORD crc = 0;
  EXPECT_EQ(eri.BuildFile(out, 3, &cbOut, &crc), 0);
  // Header and prompts take 4 + 14 = 18 bytes and the indicator 7 more, one too many for 24. The
  // count of bytes written is set even on failure, so only the return value tells whether the file
  // is complete.
  EXPECT_EQ(eri.BuildFile(out, 24, &cbOut, &crc), 0) << "the indicator does not fit";
  EXPECT_EQ(cbOut, 18u) << "the header and the call prompts were written";
  EXPECT_EQ(eri.BuildFile(out, 25, &cbOut, &crc), 1) << "no room left: a file without pad and CRC";
  EXPECT_EQ(cbOut, 25u);
  EXPECT_EQ(eri.BuildFile(out, 27, &cbOut, &crc), 0) << "pad, then one byte for the CRC";
  // 25 bytes of records, one pad and two CRC bytes: 28 is the smallest buffer that takes the whole
  // tail.
  EXPECT_EQ(eri.BuildFile(out, 28, &cbOut, &crc), 1);
  EXPECT_EQ(cbOut, 28u);

  // An encoding the file cannot carry, a character the one-byte encoding
  // cannot carry, and a table without three call prompts.
  VEK_STRUCT_RoamInd bad = {};
  bad.nID = 9;
  bad.wEncoding = 1;
  bad.szText[0] = u'a';
  CDatERI withBad;
  ASSERT_EQ(Parse(withBad, body), 1);
  // The table takes the record as it is; the encoding is checked only when the file is built.
  withBad.PutRoamInd(bad);
  EXPECT_EQ(withBad.BuildFile(out, sizeof(out), &cbOut, &crc), 0);
  bad.wEncoding = 2;
  bad.szText[0] = 0x410;
  withBad.PutRoamInd(bad);
  EXPECT_EQ(withBad.BuildFile(out, sizeof(out), &cbOut, &crc), 0);
  bad.szText[0] = u'a';
  // All three puts use id 9, so each replaces the last. This build succeeds only because the
  // unwritable record is gone from the table.
  withBad.PutRoamInd(bad);
  EXPECT_EQ(withBad.BuildFile(out, sizeof(out), &cbOut, &crc), 1);

  CDatERI empty;
  EXPECT_EQ(empty.BuildFile(out, sizeof(out), &cbOut, &crc), 0);
}

}  // namespace
}  // namespace rctest
