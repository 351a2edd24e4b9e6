// The provisioning pages' rules and records: field validity per carrier, the
// MDN-length rule, the ProvisionInfo bytes an MSL or OTKSL save sends, and the
// A-key page's second value and its NV item 4 record.
#include <gtest/gtest.h>

#include <functional>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "dialcode.h"
#include "provision.h"

namespace {

// Splits on whitespace, so the expected records below can group their bytes by field. Each word is
// one byte read in base 16; a word that isn't hex makes std::stoul throw, which fails the test
// that uses it.
std::vector<BYTE> Hex(const char* text) {
  std::vector<BYTE> bytes;
  std::istringstream in(text);
  std::string word;
  while (in >> word) bytes.push_back(static_cast<BYTE>(std::stoul(word, nullptr, 16)));
  return bytes;
}

// Takes the whole struct as raw bytes, so a comparison also catches a change to a field that a
// build has to leave alone, not just a wrong value in one it writes.
std::vector<BYTE> BytesOf(const ProvisionInfo& info) {
  const BYTE* p = reinterpret_cast<const BYTE*>(&info);
  return std::vector<BYTE>(p, p + sizeof(info));
}

// N is deduced from the slot, so sizeof covers the whole array. The slot is zeroed first because
// records are compared byte for byte, tail included. A text of N or more characters fills the slot
// and leaves no terminator.
template <size_t N>
void Put(WCHAR (&slot)[N], const char16_t* text) {
  std::memset(slot, 0, sizeof(slot));
  for (size_t i = 0; text[i] != 0 && i < N; ++i) slot[i] = text[i];
}

// The record as GetProvisionInfo left it.
ProvisionInfo ReadRecord() {
  // Fields not assigned below stay zero, among them the NAM index ahead of wField14 in the
  // expected bytes.
  ProvisionInfo info = {};
  info.dwSize = 124;
  // Differs from the masks the saves send (0x17F, 0x7F and 0x19), so a build that left the mask as
  // read would show.
  info.dwMask = 0x2FFF;
  info.dwEsn = 0x12345678;
  info.wField14 = 10;
  // The texts and numbers here differ from those in kEdited, so a field that a save forgets to
  // write keeps a recognisable old value. The exception is the MDN length, 10 in both.
  Put(info.szField16, u"5551234567");
  Put(info.szField48, u"310");
  Put(info.szField56, u"00");
  Put(info.szField62, u"555");
  Put(info.szField70, u"1234567");
  info.wField86 = 2;
  info.wField88 = 5;
  info.rgdwField92[0] = 1;
  info.rgdwField92[1] = 2;
  info.rgdwField92[2] = 3;
  info.rgdwField92[3] = 4;
  info.wField108 = 4;
  info.wField110 = 65535;
  info.wField112 = 10001;
  info.dwField116 = 7;
  info.wField120 = 9;
  return info;
}

// MDN must have exactly mdnLength digits and MIN exactly ten, while MCC takes one to three and MNC
// one or two. SID and NID are checked by value, up to 32767 and 65535, and may be empty. Signs and
// leading blanks are refused, though the usual number conversions would accept them.
TEST(ProvisionFieldTest, ValidityPerField) {
  struct Case {
    MslField field;
    const char16_t* text;
    // Matters to the MDN rows alone: the same ten digits pass with 10 and fail with 11. The other
    // rows pass 10 throughout.
    DWORD mdnLength;
    BOOL valid;
  };
  const Case cases[] = {
      {kFieldMdn, u"6195550100", 10, TRUE},   {kFieldMdn, u"619555010", 10, FALSE},
      {kFieldMdn, u"61955501001", 10, FALSE}, {kFieldMdn, u"61955501001", 11, TRUE},
      {kFieldMdn, u"6195550100", 11, FALSE},  {kFieldMdn, u"", 10, FALSE},
      {kFieldMin, u"0123456789", 10, TRUE},   {kFieldMin, u"012345678", 10, FALSE},
      {kFieldMin, u"01234567890", 10, FALSE},
      {kFieldMcc, u"310", 10, TRUE},          {kFieldMcc, u"000", 10, TRUE},
      {kFieldMcc, u"999", 10, TRUE},          {kFieldMcc, u"31", 10, TRUE},
      {kFieldMcc, u"3", 10, TRUE},            {kFieldMcc, u"", 10, FALSE},
      {kFieldMcc, u"3101", 10, FALSE},  // would be saved as its first three digits
      {kFieldMnc, u"00", 10, TRUE},           {kFieldMnc, u"99", 10, TRUE},
      {kFieldMnc, u"1", 10, TRUE},            {kFieldMnc, u"", 10, FALSE},
      {kFieldMnc, u"123", 10, FALSE},  // would be saved as its first two digits
      // Digits only, in every field.
      {kFieldMcc, u"31a", 10, FALSE},         {kFieldMcc, u"-31", 10, FALSE},
      {kFieldMcc, u" 31", 10, FALSE},         {kFieldMnc, u"0x", 10, FALSE},
      {kFieldMdn, u"619555010a", 10, FALSE},  {kFieldMin, u"012345678+", 10, FALSE},
      {kFieldSid, u"12b", 10, FALSE},         {kFieldNid, u"6553x", 10, FALSE},
      {kFieldNid, u"+1", 10, FALSE},
      {kFieldSid, u"32767", 10, TRUE},        {kFieldSid, u"32768", 10, FALSE},
      {kFieldSid, u"0", 10, TRUE},            {kFieldSid, u"", 10, TRUE},
      {kFieldNid, u"65535", 10, TRUE},        {kFieldNid, u"65536", 10, FALSE},
      {kFieldNid, u"", 10, TRUE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "field " << c.field << " "
                                      << ::testing::PrintToString(std::u16string(c.text)) << " MDN length "
                                      << c.mdnLength);
    EXPECT_EQ(IsFieldValid(c.field, c.text, c.mdnLength), c.valid);
  }
}

// SID and NID are what sets the carriers apart: a bad one still lets kCarrierPelorus save but
// blocks the rest. A bad MDN, MIN, MCC or MNC blocks the save everywhere.
TEST(ProvisionFieldTest, SaveNeedsFourFieldsOnCarrierOneAndSixElsewhere) {
  struct Case {
    const char* name;
    BOOL valid[kMslFieldCount];  // MDN, MIN, MCC, MNC, SID, NID
    BOOL pelorus;
    BOOL others;
  };
  const Case cases[] = {
      {"all valid", {TRUE, TRUE, TRUE, TRUE, TRUE, TRUE}, TRUE, TRUE},
      {"SID out of range", {TRUE, TRUE, TRUE, TRUE, FALSE, TRUE}, TRUE, FALSE},
      {"NID out of range", {TRUE, TRUE, TRUE, TRUE, TRUE, FALSE}, TRUE, FALSE},
      {"short MIN", {TRUE, FALSE, TRUE, TRUE, TRUE, TRUE}, FALSE, FALSE},
      {"no MDN", {FALSE, TRUE, TRUE, TRUE, TRUE, TRUE}, FALSE, FALSE},
      {"no MCC", {TRUE, TRUE, FALSE, TRUE, TRUE, TRUE}, FALSE, FALSE},
      {"no MNC", {TRUE, TRUE, TRUE, FALSE, TRUE, TRUE}, FALSE, FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsMslSaveAllowed(c.valid, kCarrierPelorus), c.pelorus);
    for (LONG carrier : {kCarrierGeneric, kCarrierBrindle, kCarrierRuim, kCarrierUnknown})
      EXPECT_EQ(IsMslSaveAllowed(c.valid, carrier), c.others) << carrier;
  }
}

// Anything but 11 comes out as 10, including 0 and 0xFFFFFFFF, so callers get a usable length from
// a missing or absurd setting.
TEST(ProvisionFieldTest, MdnLengthIsTenOrEleven) {
  EXPECT_EQ(MdnLengthRule(10), 10u);
  EXPECT_EQ(MdnLengthRule(11), 11u);
  EXPECT_EQ(MdnLengthRule(12), 10u);
  EXPECT_EQ(MdnLengthRule(9), 10u);
  EXPECT_EQ(MdnLengthRule(0), 10u);
  EXPECT_EQ(MdnLengthRule(0xFFFFFFFF), 10u);
}

// After the six texts come access overload class 7, slot cycle index 1 and MDN length 10. The
// class precedes the slot cycle here but follows it in the record, where the bytes read 01 00 07
// 00.
const MslInput kEdited = {u"6195550100", u"6195550100", u"311", u"01", u"22", u"1", 7, 1, 10};

TEST(ProvisionRecordTest, MslSaveOnOtherCarriersSendsSidAndNid) {
  ProvisionInfo info = ReadRecord();
  BuildMslRecord(kEdited, kCarrierGeneric, &info);
  // Numbers are little-endian and texts are two bytes a character, padded with zeros to the slot's
  // end. SID "22", for instance, becomes 16 00.
  const std::vector<BYTE> expected = Hex(
      "7C 00 00 00  7F 01 00 00  78 56 34 12 "  // size 124, mask 0x17F, ESN kept
      "00 00  0A 00 "                           // NAM index kept, MDN length 10
      // MDN "6195550100" in its 16-character slot
      "36 00 31 00 39 00 35 00 35 00 35 00 30 00 31 00 30 00 30 00 00 00 00 00 00 00 00 00 00 00 00 00 "
      "33 00 31 00 31 00 00 00 "                // MCC "311"
      "30 00 31 00 00 00 "                      // MNC "01"
      "36 00 31 00 39 00 00 00 "                // MIN "619"
      "35 00 35 00 35 00 30 00 31 00 30 00 30 00 00 00 "  // MIN "5550100"
      "01 00  07 00  00 00 "                    // slot cycle 1, ACCOLC 7, reserved
      "01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00 "  // four further values kept
      "16 00  01 00 "                           // SID 22, NID 1
      "11 27  00 00  07 00 00 00  09 00  00 00");  // PRL 10001, read-only values kept
  EXPECT_EQ(BytesOf(info), expected);
}

TEST(ProvisionRecordTest, MslSaveOnCarrierOneLeavesSidAndNid) {
  ProvisionInfo info = ReadRecord();
  BuildMslRecord(kEdited, kCarrierPelorus, &info);
  // Starts from the untouched record and overlays just the bytes the save may change, so
  // everything else is required to stay as read. Mask bit 0x100, set when SID and NID are sent, is
  // absent here.
  std::vector<BYTE> expected = BytesOf(ReadRecord());
  const std::vector<BYTE> head = Hex("7C 00 00 00  7F 00 00 00");  // mask 0x7F
  std::copy(head.begin(), head.end(), expected.begin());
  const std::vector<BYTE> fields = Hex(
      "0A 00 "
      "36 00 31 00 39 00 35 00 35 00 35 00 30 00 31 00 30 00 30 00 00 00 00 00 00 00 00 00 00 00 00 00 "
      "33 00 31 00 31 00 00 00  30 00 31 00 00 00  36 00 31 00 39 00 00 00 "
      "35 00 35 00 35 00 30 00 31 00 30 00 30 00 00 00  01 00  07 00");
  // The overlay is 76 bytes, offsets 14 to 89: from the MDN length through the access overload
  // class. It stops short of SID and NID at 108 and 110.
  std::copy(fields.begin(), fields.end(), expected.begin() + 14);
  EXPECT_EQ(BytesOf(info), expected);
  EXPECT_EQ(info.wField108, 4);
  EXPECT_EQ(info.wField110, 65535);
}

TEST(ProvisionRecordTest, MinSplitsIntoItsTwoPartsAndLongTextsAreCut) {
  ProvisionInfo info = ReadRecord();
  MslInput input = kEdited;
  input.pszMin = u"0123456789";
  // Twenty characters are cut to 14, fewer than the 16-character slot could hold.
  input.pszMdn = u"12345678901234567890";  // more than a save sends
  input.pszMcc = u"3101";
  input.pszMnc = u"012";
  // wField14 takes this number as given; it isn't counted from the text, which has 20 characters
  // before the cut and 14 after.
  input.dwMdnLength = 11;
  BuildMslRecord(input, kCarrierGeneric, &info);
  EXPECT_EQ(std::u16string(info.szField62), u"012");
  EXPECT_EQ(std::u16string(info.szField70), u"3456789");
  EXPECT_EQ(std::u16string(info.szField16), u"12345678901234");
  EXPECT_EQ(info.wField14, 11);
  EXPECT_EQ(std::u16string(info.szField48), u"310");
  EXPECT_EQ(std::u16string(info.szField56), u"01");
  WCHAR min[32];
  FormatMin(info, min, std::size(min));
  EXPECT_EQ(std::u16string(min), u"0123456789");
}

TEST(ProvisionRecordTest, OtkslSaveSendsMdnAndMinOnly) {
  ProvisionInfo info = ReadRecord();
  BuildOtkslRecord(u"6195550100", u"6195550100", 10, &info);
  std::vector<BYTE> expected = BytesOf(ReadRecord());
  const std::vector<BYTE> head = Hex("7C 00 00 00  19 00 00 00");  // mask 0x19
  std::copy(head.begin(), head.end(), expected.begin());
  const std::vector<BYTE> mdn =
      Hex("0A 00  36 00 31 00 39 00 35 00 35 00 35 00 30 00 31 00 30 00 30 00 00 00 00 00 00 00 00 00 00 00 00 00");
  std::copy(mdn.begin(), mdn.end(), expected.begin() + 14);
  const std::vector<BYTE> min = Hex("36 00 31 00 39 00 00 00  35 00 35 00 35 00 30 00 31 00 30 00 30 00 00 00");
  // The two MIN slots start at offset 62, past MCC and MNC, so the overlay needs a second piece.
  // Leaving 48 to 61 alone checks that an OTKSL save keeps both codes.
  std::copy(min.begin(), min.end(), expected.begin() + 62);
  EXPECT_EQ(BytesOf(info), expected);
}

// A save is "saved" only when the module holds every field it sent; the
// fields it does not hold are named.
TEST(ProvisionRecordTest, TheFieldsTheModuleDoesNotHoldAfterASaveAreNamed) {
  ProvisionInfo sent = ReadRecord();
  BuildMslRecord(kEdited, kCarrierGeneric, &sent);
  struct Case {
    const char* name;
    std::function<void(ProvisionInfo&)> change;  // of the record read back
    const char16_t* names;
  };
  // Names come out in a fixed order, not the order of the changes: SID is altered before MIN, yet
  // the list reads "MIN, SID". MNC is compared as a number, so "1" read back matches "01" sent.
  const Case cases[] = {
      {"all held", [](ProvisionInfo&) {}, u""},
      {"MCC 310 kept", [](ProvisionInfo& i) { std::copy_n(u"310", 4, i.szField48); }, u"MCC"},
      {"MNC as 001 is 1 as sent", [](ProvisionInfo& i) { std::copy_n(u"1", 2, i.szField56); }, u""},
      {"NID kept", [](ProvisionInfo& i) { i.wField110 = 65535; }, u"NID"},
      {"SID and MIN kept",
       [](ProvisionInfo& i) {
         i.wField108 = 9;
         // Changing one of the two MIN slots is enough for MIN to be named, and it is named once.
         std::copy_n(u"858", 4, i.szField62);
       },
       u"MIN, SID"},
      {"MDN, ACCOLC and slot cycle index kept",
       [](ProvisionInfo& i) {
         std::copy_n(u"8585550100", 11, i.szField16);
         i.wField88 = 5;
         i.wField86 = 2;
       },
       u"MDN, access overload class, slot cycle index"},
      {"the read-back names no MCC", [](ProvisionInfo& i) { i.dwMask &= ~0x2u; }, u"MCC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProvisionInfo held = sent;
    // Must precede the change, since the last case clears bit 0x2 from this mask. There the MCC
    // text still matches what was sent, but a read-back that doesn't claim the field counts as not
    // holding it.
    held.dwMask = 0x2FFF;
    c.change(held);
    WCHAR names[256];
    FieldsNotHeld(sent, held, names, std::size(names));
    EXPECT_EQ(std::u16string(names), c.names);
  }
  // Fields the save did not send are not looked at: SID and NID on carrier index 1.
  ProvisionInfo pelorus = ReadRecord();
  BuildMslRecord(kEdited, kCarrierPelorus, &pelorus);
  ProvisionInfo held = pelorus;
  held.dwMask = 0x2FFF;
  // The record sent carries SID 4 and NID 65535 as read, so both differ here. They go unnamed
  // because its mask, 0x7F, lacks their bit.
  held.wField108 = 1;
  held.wField110 = 2;
  WCHAR names[256];
  FieldsNotHeld(pelorus, held, names, std::size(names));
  EXPECT_EQ(std::u16string(names), u"");
}

TEST(ProvisionRecordTest, TheMinOfTheDriverIsReadWithinItsSlots) {
  ProvisionInfo info = ReadRecord();
  // With both slots full, the result must be four 1s and eight 2s. Reading up to a terminator
  // would run from the first slot into the second and repeat digits.
  for (WCHAR& c : info.szField62) c = u'1';  // no terminator
  for (WCHAR& c : info.szField70) c = u'2';
  WCHAR min[32];
  FormatMin(info, min, std::size(min));
  EXPECT_EQ(std::u16string(min), u"111122222222");
}

// "16777216" has an allowed eight digits, so the range check alone refuses it, one above 0xFFFFFF.
TEST(SecondValueTest, OneToEightDigitsUpToFfffff) {
  struct Case {
    const char16_t* text;
    BOOL ok;
    DWORD value;
  };
  const Case cases[] = {
      {u"16777215", TRUE, 0xFFFFFF}, {u"16777216", FALSE, 0}, {u"0", TRUE, 0},
      {u"1193046", TRUE, 0x123456},  {u"", FALSE, 0},         {u"123456789", FALSE, 0},
      {u"12a", FALSE, 0},            {u"-5", FALSE, 0},       {u" 12", FALSE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::u16string(c.text)));
    // A marker that no case expects as a result: a refused text must leave the caller's value at
    // 77 instead of zeroing it.
    DWORD value = 77;
    EXPECT_EQ(ParseSecondValue(c.text, &value), c.ok);
    EXPECT_EQ(value, c.ok ? c.value : 77u);
  }
}

TEST(SecondValueTest, NvItemFourRecord) {
  // Left uninitialised on purpose of the check: the zeros expected below have to be written by
  // BuildNvItem4 itself.
  BYTE record[kNvItem4Bytes];
  BuildNvItem4(0xFFFFFF, record);
  EXPECT_EQ(std::vector<BYTE>(record, record + 12), Hex("0C 00 00 00 00 00 FF FF FF 00 00 00"));
  // The value sits in bytes 6 to 8, high byte first, so 0x123456 reads 12 34 56, unlike the
  // little-endian ProvisionInfo.
  BuildNvItem4(0x123456, record);
  EXPECT_EQ(std::vector<BYTE>(record, record + 12), Hex("0C 00 00 00 00 00 12 34 56 00 00 00"));
  // Reuses the buffer that still holds 12 34 56, so a build that skipped a zero value would leave
  // the old bytes behind.
  BuildNvItem4(0, record);
  EXPECT_EQ(std::vector<BYTE>(record, record + 12), Hex("0C 00 00 00 00 00 00 00 00 00 00 00"));
}

}  // namespace
