// The readers of the firmware-update and OMA information payloads: fields at
// their offsets, and every text bounded by the copied bytes and its own count.
#include <gtest/gtest.h>

#include <vector>

#include "records.h"

namespace {

// Payload bytes written field by field, little-endian.
struct Payload {
  std::vector<BYTE> bytes;
  explicit Payload(size_t size) : bytes(size, 0) {}
  Payload& U8(size_t at, BYTE v) {
    bytes[at] = v;
    return *this;
  }
  Payload& U16(size_t at, WORD v) {
    bytes[at] = static_cast<BYTE>(v);
    bytes[at + 1] = static_cast<BYTE>(v >> 8);
    return *this;
  }
  Payload& U32(size_t at, DWORD v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<BYTE>(v >> (8 * i));
    return *this;
  }
  // Characters only, no count.
  Payload& Wide(size_t at, const std::u16string& text) {
    for (size_t i = 0; i < text.size(); ++i) U16(at + 2 * i, text[i]);
    return *this;
  }
  // A counted text: its length, then its characters.
  Payload& Counted(size_t at, const std::u16string& text, WORD count) {
    U16(at, count);
    return Wide(at + 2, text);
  }
};

TEST(FumoRecord, FieldsAtTheirOffsets) {
  // State 7, 300000-byte package of which 150000 downloaded, result 200,
  // name "pkg" at 14, version "2.1" at 1040, description "fixes" at 2066.
  Payload p(5120);
  p.U8(0, 7).U32(4, 300000).U32(8, 150000).U16(12, 200);
  p.Counted(14, u"pkg", 3).Counted(1040, u"2.1", 3).Counted(2066, u"fixes", 5);
  const FumoInfo info = ReadFumoInfo(p.bytes.data(), p.bytes.size(), FUMO_RESULT_DESCRIPTION_CHARS);
  EXPECT_EQ(info.bState, 7);
  EXPECT_EQ(info.dwPackageSize, 300000u);
  EXPECT_EQ(info.dwDownloaded, 150000u);
  EXPECT_EQ(info.wResult, 200);
  EXPECT_EQ(info.name, u"pkg");
  EXPECT_EQ(info.version, u"2.1");
  EXPECT_EQ(info.description, u"fixes");
}

TEST(FumoRecord, TextsStayWithinTheirCountsTheirLimitsAndTheCopy) {
  struct Case {
    const char* name;
    size_t copied;        // payload bytes copied
    WORD count;           // the description's length field
    size_t filled;        // characters written after it
    size_t limit;         // characters the caller shows
    size_t expectedChars;
  };
  const Case cases[] = {
      {"count below the text", 5120, 4, 10, 2047, 4},
      {"limit of a prompt", 5120, 2000, 1500, 1279, 1279},
      {"result's limit runs past the copy", 5120, 2047, 1526, 2047, (5120 - 2068) / 2},
      {"count 0xFFFF", 5120, 0xFFFF, 1526, 2047, 1526},
      {"copy ends inside the text", 2100, 100, 100, 2047, (2100 - 2068) / 2},
      {"copy ends inside the length field", 2067, 100, 0, 2047, 0},
      {"copy ends before the text", 1000, 100, 0, 2047, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Payload p(5120);
    p.Counted(2066, std::u16string(c.filled, u'd'), c.count);
    const FumoInfo info = ReadFumoInfo(p.bytes.data(), c.copied, c.limit);
    EXPECT_EQ(info.description.size(), c.expectedChars);
  }
}

TEST(FumoRecord, ATextEndsAtItsNul) {
  Payload p(5120);
  p.Counted(14, u"ab", 200);
  EXPECT_EQ(ReadFumoInfo(p.bytes.data(), p.bytes.size(), 2047).name, u"ab");
}

TEST(FumoRecord, NothingCopiedReadsEmpty) {
  const FumoInfo info = ReadFumoInfo(nullptr, 0, 2047);
  EXPECT_EQ(info.bState, 0);
  EXPECT_TRUE(info.description.empty());
  BYTE one = 5;
  EXPECT_EQ(ReadFumoInfo(&one, 1, 2047).bState, 5);
  EXPECT_EQ(ReadFumoInfo(&one, 1, 2047).dwPackageSize, 0u);
}

TEST(OmaInfoRecord, FieldsAndText) {
  // DM state 9, UI option 2, "Update\r\nnow?" (12 characters) from 6.
  Payload p(1024);
  p.U8(0, 9).U8(1, 2).U16(4, 12).Wide(6, u"Update\r\nnow?");
  const OmaInfo info = ReadOmaInfo(p.bytes.data(), p.bytes.size());
  EXPECT_EQ(info.bDmState, 9);
  EXPECT_EQ(info.bUiOption, 2);
  EXPECT_EQ(info.wTextLength, 12);
  EXPECT_EQ(info.text, u"Update  now?");
}

TEST(OmaInfoRecord, TextBoundedByItsLengthAndTheCopy) {
  struct Case {
    const char* name;
    size_t copied;
    WORD length;
    size_t expectedChars;
  };
  const Case cases[] = {
      {"length shorter than the text", 1024, 3, 3},
      {"length past the copy", 1024, 2047, (1024 - 6) / 2},
      {"length 0xFFFF", 1024, 0xFFFF, (1024 - 6) / 2},
      {"copy shorter than the header", 5, 10, 0},
      {"copy ends in a character", 11, 10, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Payload p(1024);
    p.U16(4, c.length).Wide(6, std::u16string(509, u't'));
    EXPECT_EQ(ReadOmaInfo(p.bytes.data(), c.copied).text.size(), c.expectedChars);
  }
}

}  // namespace
