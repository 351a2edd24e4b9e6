// The modem records of outgoing messages and the RILMESSAGE records of
// received ones, with values written out by hand.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include <host/clock.h>

#include "sms/sms.h"
#include "sms_test_util.h"

namespace {

using smstest::Address;
using smstest::CdmaSubmit;
using smstest::GsmSubmit;

// Copies cb bytes into a vector so that two byte ranges compare by value and a mismatch prints its
// bytes. The caller answers for cb: all of it must be readable at pb. A count of 0 gives an empty
// vector, which is how rows without a header or a body compare equal.
std::vector<BYTE> Prefix(const BYTE* pb, size_t cb) { return std::vector<BYTE>(pb, pb + cb); }
// Reads up to the terminating null, so a comparison through it also depends on the builder having
// terminated the text in the record.
std::u16string Text(const WCHAR* psz) { return std::u16string(psz); }

// ---- outgoing ----

TEST(SmsOutgoing, GsmDestinationDigits) {
  const struct {
    const char16_t* name;
    const char16_t* address;
    // The operator name matters for one address, 6245. With another operator it is packed as 36245
    // (63 42 F5, five digits), with the matching one as 500 (05 F0, three digits). The address
    // must match as a whole: 16245 contains the same digits and is packed unchanged.
    const char16_t* operatorName;
    HRESULT hr;
    // Two digits go into each byte, the earlier one in the low half, and an odd count is closed
    // with F in the high half. So 12345 becomes 21 43 F5, while 1234 becomes 21 43 with no filler.
    std::vector<BYTE> packed;  // the digit bytes
    // Counts the digits packed, neither the characters of the address nor the bytes: "+12 (34) 5"
    // has ten characters, five digits and three bytes. Forty digits are accepted and forty-one are
    // refused.
    DWORD digits;
  } cases[] = {
      {u"plus, space and brackets", u"+12 (34) 5", u"", S_OK, {0x21, 0x43, 0xF5}, 5},
      {u"even count", u"1234", u"", S_OK, {0x21, 0x43}, 4},
      {u"service number", u"6245", u"Other", S_OK, {0x63, 0x42, 0xF5}, 5},
      {u"service number on Maridel", u"6245", u"Maridel", S_OK, {0x05, 0xF0}, 3},
      {u"service number inside a longer one", u"16245", u"Maridel", S_OK, {0x61, 0x42, 0xF5}, 5},
      {u"empty", u"", u"", E_INVALIDARG, {}, 0},
      {u"no digit", u"+() -", u"", E_INVALIDARG, {}, 0},
      {u"forty digits", u"1234567890123456789012345678901234567890", u"", S_OK,
       {0x21, 0x43, 0x65, 0x87, 0x09, 0x21, 0x43, 0x65, 0x87, 0x09,
        0x21, 0x43, 0x65, 0x87, 0x09, 0x21, 0x43, 0x65, 0x87, 0x09}, 40},
      {u"forty-one digits", u"12345678901234567890123456789012345678901", u"", E_INVALIDARG, {}, 0},
  };
  for (const auto& c : cases) {
    // The names are char16_t and the trace needs a narrow string, so each character is narrowed on
    // its own. That works as long as the names stay ASCII.
    SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
    BYTE packed[VEK_GSM_ADDRESS_BYTES];
    // The buffer starts out filled with a nonzero pattern, so the zeros checked behind the digits
    // can come only from PackGsmDestination clearing the rest itself.
    std::memset(packed, 0xAA, sizeof(packed));
    DWORD digits = 0;
    EXPECT_EQ(PackGsmDestination(c.address, c.operatorName, packed, &digits), c.hr);
    // After a failure neither the buffer nor the digit count is checked, so these rows promise
    // nothing about what the outputs then hold.
    if (c.hr != S_OK) continue;
    EXPECT_EQ(digits, c.digits);
    EXPECT_EQ(Prefix(packed, c.packed.size()), c.packed);
    for (size_t i = c.packed.size(); i < sizeof(packed); ++i) EXPECT_EQ(packed[i], 0) << i;
  }
}

// Each row changes one fresh GSM message and builds the record from it. The rows pin two different
// lengths, the one stored in the record and the number of bytes copied, and the inputs for which
// no record is built.
TEST(SmsOutgoing, GsmSubmitRecord) {
  const struct {
    const char* name;
    std::function<void(RILMESSAGE&)> change;
    HRESULT hr;
    // The record numbers alphabets one lower than the RIL message: 2 (8-bit) becomes 1 and 3
    // (UCS2) becomes 2.
    DWORD alphabet;
    // 4 stands for no class, because 0 is a class of its own here. A class the message does give
    // is stored one lower, so the value 2 becomes 1.
    DWORD msgClass;
    // Counted in units of the alphabet, not in bytes: septets for 7-bit, octets for 8-bit,
    // characters for UCS2. Thus 160 septets are stored as 160 with 160 * 7 / 8 = 140 bytes copied,
    // and 3 UCS2 characters as 3 with 6 bytes.
    DWORD userDataLength;
    DWORD bodyBytes;  // copied into the record
    DWORD headerLength;
  } cases[] = {
      {"7-bit, no class", [](RILMESSAGE&) {}, S_OK, 0, 4, 5, 5, 0},
      {"class 1 (value 2)", [](RILMESSAGE& m) {
         // Bit 0x4 says that the class field is given. The first row leaves the data coding as it
         // is and ends up with class 4, none.
         m.msgOutSubmit.rmdDataCoding.dwParams |= 0x4;
         m.msgOutSubmit.rmdDataCoding.dwMsgClass = 2;
       }, S_OK, 0, 1, 5, 5, 0},
      {"8-bit, 10 octets", [](RILMESSAGE& m) {
         m.msgOutSubmit.rmdDataCoding.dwAlphabet = 2;
         m.msgOutSubmit.cchMsgLength = 10;
       }, S_OK, 1, 4, 10, 10, 0},
      {"UCS2, 3 characters", [](RILMESSAGE& m) {
         m.msgOutSubmit.rmdDataCoding.dwAlphabet = 3;
         m.msgOutSubmit.cchMsgLength = 3;
       }, S_OK, 2, 4, 3, 6, 0},
      {"160 septets", [](RILMESSAGE& m) { m.msgOutSubmit.cchMsgLength = 160; }, S_OK, 0, 4, 160, 140, 0},
      {"a part with its header", [](RILMESSAGE& m) {
         m.dwParams |= 0x800000 | 0x4000000;
         // A header of 5 bytes is copied beside the body and does not change the user data length,
         // which stays 5. The later row with 13 bytes changes nothing but this length and is
         // refused.
         m.msgOutSubmit.cbHdrLength = 5;
         const BYTE header[] = {0x00, 0x03, 0x01, 0x02, 0x01};
         std::memcpy(m.msgOutSubmit.rgbHdr, header, sizeof(header));
       }, S_OK, 0, 4, 5, 5, 5},
      {"a header of 13 bytes", [](RILMESSAGE& m) { m.msgOutSubmit.cbHdrLength = 13; }, E_INVALIDARG, 0, 0, 0, 0, 0},
      {"UCS2 body past the message", [](RILMESSAGE& m) {
         m.msgOutSubmit.rmdDataCoding.dwAlphabet = 3;
         // 257 UCS2 characters need 514 bytes, two more than the 512 message bytes filled below,
         // so the length must be checked in bytes after doubling and not in characters.
         m.msgOutSubmit.cchMsgLength = 257;
       }, E_INVALIDARG, 0, 0, 0, 0, 0},
      {"a command is not sent", [](RILMESSAGE& m) { m.dwType = RIL_MSGTYPE_OUT_COMMAND; }, E_FAIL, 0, 0, 0, 0, 0},
      {"without data coding", [](RILMESSAGE& m) { m.dwParams &= ~0x800u; }, E_INVALIDARG, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RILMESSAGE msg = GsmSubmit();
    // Everything behind the five bytes of the default text gets a known pattern before the row's
    // change runs. The byte just past the body is nonzero in the source for each successful row
    // (positions 5, 6, 10 and 140), so copying one byte too many would show up.
    for (DWORD i = 5; i < 512; ++i) msg.msgOutSubmit.rgbMsg[i] = static_cast<BYTE>(i);
    c.change(msg);
    // The record is not initialised here. The zero expected behind the body therefore has to be
    // written by the builder.
    VEK_STRUCT_GsmSmsOut record;
    EXPECT_EQ(BuildGsmSubmitRecord(&msg, u"", &record), c.hr);
    if (c.hr != S_OK) continue;
    EXPECT_EQ(record.dwSize, sizeof(record));
    EXPECT_EQ(record.dwSmscDigits, 0u) << "the module's own service centre";
    EXPECT_EQ(record.dwDestType, 1u);
    EXPECT_EQ(record.dwDestPlan, 1u);
    EXPECT_EQ(record.dwDestDigits, 5u);
    EXPECT_EQ(Prefix(record.abDest, 3), (std::vector<BYTE>{0x21, 0x43, 0xF5}));
    EXPECT_EQ(record.eAlphabet, c.alphabet);
    EXPECT_EQ(record.eDataCodingClass, c.msgClass);
    EXPECT_EQ(record.dwUserDataLength, c.userDataLength);
    EXPECT_EQ(Prefix(record.abUserData, c.bodyBytes), Prefix(msg.msgOutSubmit.rgbMsg, c.bodyBytes));
    EXPECT_EQ(record.abUserData[c.bodyBytes], 0) << "nothing past the body";
    EXPECT_EQ(record.dwHeaderLength, c.headerLength);
    EXPECT_EQ(Prefix(record.abHeader, c.headerLength), Prefix(msg.msgOutSubmit.rgbHdr, c.headerLength));
  }
}

TEST(SmsOutgoing, GsmNumberingPlansAndTypes) {
  // RIL numbering plans 1, 2, 3, 5, 6 are the record's 1, 2, 3, 4, 5; the
  // national plan (4) and others are unknown. Types 1 to 6 stay.
  const DWORD plans[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 0}, {5, 4}, {6, 5}};
  for (const auto& plan : plans) {
    RILMESSAGE msg = GsmSubmit();
    msg.msgOutSubmit.raDestAddress.dwNumPlan = plan[0];
    // The type is 6, the top of the range that stays as it is, in every row, so a change of plan
    // that disturbed the type would be noticed.
    msg.msgOutSubmit.raDestAddress.dwType = 6;
    VEK_STRUCT_GsmSmsOut record;
    // ASSERT rather than EXPECT: if the build failed, the record would be uninitialised and the
    // checks below would read garbage.
    ASSERT_EQ(BuildGsmSubmitRecord(&msg, u"", &record), S_OK);
    EXPECT_EQ(record.dwDestPlan, plan[1]) << plan[0];
    EXPECT_EQ(record.dwDestType, 6u);
  }
}

TEST(SmsOutgoing, CdmaRecordDefaults) {
  // The id is wider than the record's field on purpose of the check below: 0x12345 loses its upper
  // part and becomes 0x2345. Ids that differ by a multiple of 0x10000 therefore look the same in
  // the record.
  RILMESSAGE msg = CdmaSubmit(0x12345, "Hi");
  VEK_STRUCT_CdmaSmsOut record;
  // The body lives in the caller's buffer and the record merely points to it, as the pSMSBody
  // check shows. The buffer has to outlive every use of the record.
  BYTE body[SMS_CDMA_BODY_MAX];
  ASSERT_EQ(BuildCdmaSubmitRecord(&msg, u"5550000", 0, &record, body), S_OK);
  const VEK_STRUCT_CdmaSmsParams& p = record.params;
  EXPECT_EQ(record.dwSize, sizeof(record));
  EXPECT_EQ(record.nSMSId, 0x2345) << "the message id's 16 bits";
  // The defaults 0xCB41 with priority (0x200) and acknowledgements (0x800).
  EXPECT_EQ(p.eParamMask, 0xCB41u);
  EXPECT_EQ(p.eTeleservice, 1u);
  EXPECT_EQ(p.eMsgType, 2u);
  EXPECT_EQ(p.bReplySeq, 1);
  EXPECT_EQ(p.bDigitMode, 0);
  EXPECT_EQ(p.bNumberMode, 0);
  EXPECT_EQ(p.bNumberPlan, 1);
  EXPECT_EQ(p.bAddressLength, 7);
  EXPECT_EQ(Text(p.wszAddress), u"5551234");
  EXPECT_EQ(p.bCallbackLength, 7) << "the phone's own number";
  EXPECT_EQ(Text(p.wszCallback), u"5550000");
  EXPECT_EQ(p.ePriority, 0u);
  EXPECT_EQ(p.dwLanguage, 1u);
  EXPECT_EQ(p.bUserAckRequest, 0);
  EXPECT_EQ(p.bDeliveryAckRequest, 0) << "no delivery acknowledgement asked";
  EXPECT_EQ(p.eEncoding, 2u);
  EXPECT_EQ(record.pSMSBody, body);
  EXPECT_EQ(record.sizeSMSBody, 2u);
  EXPECT_EQ(Prefix(body, 2), (std::vector<BYTE>{'H', 'i'}));
}

// Each row changes one default CDMA message and looks at the fields that depend on the change.
// Rows that are to fail carry no check function.
TEST(SmsOutgoing, CdmaRecordFields) {
  const struct {
    const char* name;
    std::function<void(RILMESSAGE&)> change;
    // Decides which addresses with letters are kept as text. On carrier 2 "Info" is kept with
    // digit mode 1, on carrier 1 it is reduced to its digits, which leaves length 0 and still
    // succeeds. A mail address is kept as text with carrier 0, but gives digit mode 0 on carrier
    // 2.
    DWORD carrier;
    HRESULT hr;
    std::function<void(const VEK_STRUCT_CdmaSmsOut&)> check;
  } cases[] = {
      {"teleservice paging", [](RILMESSAGE& m) { m.msgIS637OutSubmit.dwTeleservice = 1; }, 0, S_OK,
       [](const VEK_STRUCT_CdmaSmsOut& r) { EXPECT_EQ(r.params.eTeleservice, 0u); }},
      {"teleservice voice mail", [](RILMESSAGE& m) { m.msgIS637OutSubmit.dwTeleservice = 3; }, 0, S_OK,
       [](const VEK_STRUCT_CdmaSmsOut& r) { EXPECT_EQ(r.params.eTeleservice, 2u); }},
      {"teleservice WAP", [](RILMESSAGE& m) { m.msgIS637OutSubmit.dwTeleservice = 4; }, 0, S_OK,
       [](const VEK_STRUCT_CdmaSmsOut& r) { EXPECT_EQ(r.params.eTeleservice, 7u); }},
      {"teleservice 9", [](RILMESSAGE& m) { m.msgIS637OutSubmit.dwTeleservice = 9; }, 0, S_OK,
       [](const VEK_STRUCT_CdmaSmsOut& r) { EXPECT_EQ(r.params.eTeleservice, 1u); }},
      {"300-byte body", [](RILMESSAGE& m) {
         // A body that is too long is cut, not refused: 240 of the 300 bytes remain and the call
         // returns S_OK. Each byte holds its index, so the last one kept must read 239.
         m.msgIS637OutSubmit.cbMsgLength = 300;
         for (int i = 0; i < 300; ++i) m.msgIS637OutSubmit.rgbMsg[i] = static_cast<BYTE>(i);
       }, 0, S_OK,
       [](const VEK_STRUCT_CdmaSmsOut& r) {
         EXPECT_EQ(r.sizeSMSBody, 240u);
         EXPECT_EQ(r.pSMSBody[239], 239);
       }},
      {"digits kept from a written number", [](RILMESSAGE& m) {
         // The plus sign, spaces, brackets and hyphen are dropped before the length is taken,
         // leaving 11 digits.
         m.msgIS637OutSubmit.raDestAddress = Address(u"+1 (555) 123-4567");
       }, 0, S_OK,
       [](const VEK_STRUCT_CdmaSmsOut& r) {
         EXPECT_EQ(Text(r.params.wszAddress), u"15551234567");
         EXPECT_EQ(r.params.bAddressLength, 11);
       }},
      {"a mail address", [](RILMESSAGE& m) { m.msgIS637OutSubmit.raDestAddress = Address(u"a@b.c"); }, 0, S_OK,
       [](const VEK_STRUCT_CdmaSmsOut& r) {
         EXPECT_EQ(Text(r.params.wszAddress), u"a@b.c");
         // Text addresses switch the digit mode and the number mode to 1 and the number plan to 0,
         // where a plain number has 0, 0 and 1. The three fields have to change together.
         EXPECT_EQ(r.params.bDigitMode, 1);
         EXPECT_EQ(r.params.bNumberMode, 1);
         EXPECT_EQ(r.params.bNumberPlan, 0);
       }},
      {"letters on carrier 2", [](RILMESSAGE& m) { m.msgIS637OutSubmit.raDestAddress = Address(u"Info"); }, 2, S_OK,
       [](const VEK_STRUCT_CdmaSmsOut& r) {
         EXPECT_EQ(Text(r.params.wszAddress), u"Info");
         EXPECT_EQ(r.params.bDigitMode, 1);
       }},
      {"letters on carrier 1", [](RILMESSAGE& m) { m.msgIS637OutSubmit.raDestAddress = Address(u"Info"); }, 1, S_OK,
       [](const VEK_STRUCT_CdmaSmsOut& r) {
         EXPECT_EQ(r.params.bAddressLength, 0);
         EXPECT_EQ(r.params.bDigitMode, 0);
       }},
      {"a mail address on carrier 2", [](RILMESSAGE& m) { m.msgIS637OutSubmit.raDestAddress = Address(u"a@b"); },
       2, S_OK, [](const VEK_STRUCT_CdmaSmsOut& r) { EXPECT_EQ(r.params.bDigitMode, 0); }},
      {"51-digit destination", [](RILMESSAGE& m) {
         // The limit lies between this row and the next: 51 digits are refused, 50 pass. An
         // address that is too long is an error here, unlike a body, which is cut.
         m.msgIS637OutSubmit.raDestAddress = Address(std::u16string(51, u'1'));
       }, 0, E_INVALIDARG, nullptr},
      {"50-digit destination", [](RILMESSAGE& m) {
         m.msgIS637OutSubmit.raDestAddress = Address(std::u16string(50, u'1'));
       }, 0, S_OK, [](const VEK_STRUCT_CdmaSmsOut& r) { EXPECT_EQ(r.params.bAddressLength, 50); }},
      {"no destination", [](RILMESSAGE& m) { m.dwParams &= ~0x20u; }, 0, S_OK,
       [](const VEK_STRUCT_CdmaSmsOut& r) { EXPECT_EQ(r.params.bAddressLength, 0); }},
      {"a call-back number", [](RILMESSAGE& m) {
         // Bit 0x10 says that the message brings its own call-back number, which then takes the
         // place of the phone's number passed to the builder.
         m.dwParams |= 0x10;
         m.msgIS637OutSubmit.raCallBackNumber = Address(u"5559999");
       }, 0, S_OK, [](const VEK_STRUCT_CdmaSmsOut& r) { EXPECT_EQ(Text(r.params.wszCallback), u"5559999"); }},
      {"a call-back number of 32 digits", [](RILMESSAGE& m) {
         m.dwParams |= 0x10;
         // 32 digits given by the message are an error. The phone's own number of the same length
         // is merely left out, as the test after this one shows.
         m.msgIS637OutSubmit.raCallBackNumber = Address(std::u16string(32, u'5'));
       }, 0, E_INVALIDARG, nullptr},
      {"priorities 1 to 4 are 0 to 3", [](RILMESSAGE& m) {
         m.dwParams |= 0x200;
         // The record counts priorities from 0, so 4 becomes 3. The next row gives 7, outside 1 to
         // 4, and falls back to 0 without an error.
         m.msgIS637OutSubmit.dwMsgPriority = 4;
       }, 0, S_OK, [](const VEK_STRUCT_CdmaSmsOut& r) { EXPECT_EQ(r.params.ePriority, 3u); }},
      {"priority 7 stays 0", [](RILMESSAGE& m) {
         m.dwParams |= 0x200;
         m.msgIS637OutSubmit.dwMsgPriority = 7;
       }, 0, S_OK, [](const VEK_STRUCT_CdmaSmsOut& r) { EXPECT_EQ(r.params.ePriority, 0u); }},
      {"privacy 3", [](RILMESSAGE& m) {
         m.dwParams |= 0x100;
         m.msgIS637OutSubmit.dwMsgPrivacy = 3;
       }, 0, S_OK,
       [](const VEK_STRUCT_CdmaSmsOut& r) {
         EXPECT_EQ(r.params.ePrivacy, 2u);
         // The record marks privacy with its own bit, 0x400, while the message marks it with
         // 0x100. The default mask 0xCB41 does not contain 0x400, so the bit proves that the field
         // was taken over.
         EXPECT_EQ(r.params.eParamMask & 0x400, 0x400u);
       }},
      {"Unicode", [](RILMESSAGE& m) { m.msgIS637OutSubmit.dwMsgEncoding = 3; }, 0, S_OK,
       [](const VEK_STRUCT_CdmaSmsOut& r) { EXPECT_EQ(r.params.eEncoding, 4u); }},
      {"octets", [](RILMESSAGE& m) { m.msgIS637OutSubmit.dwMsgEncoding = 5; }, 0, S_OK,
       [](const VEK_STRUCT_CdmaSmsOut& r) { EXPECT_EQ(r.params.eEncoding, 0u); }},
      {"delivery acknowledgement asked", [](RILMESSAGE& m) { m.msgIS637OutSubmit.bDeliveryAckRequest = TRUE; }, 0,
       S_OK, [](const VEK_STRUCT_CdmaSmsOut& r) { EXPECT_EQ(r.params.bDeliveryAckRequest, 1); }},
      {"validity and deferred delivery", [](RILMESSAGE& m) {
         m.dwParams |= 0x1000 | 0x4000;
         // The third value of a SYSTEMTIME is the day of the week, so the day of the month comes
         // fourth. The record keeps six BCD bytes from year to second: 2024 is reduced to 24 and
         // stored as 0x24, 58 as 0x58. Weekday and milliseconds are dropped.
         m.msgIS637OutSubmit.stValidityPeriodAbs = {2024, 12, 0, 31, 23, 59, 58, 0};
         m.msgIS637OutSubmit.stDeferredDelTimeAbs = {2009, 1, 0, 2, 3, 4, 5, 0};
       }, 0, S_OK,
       [](const VEK_STRUCT_CdmaSmsOut& r) {
         EXPECT_EQ(r.params.eParamMask & 0xA, 0xAu);
         EXPECT_EQ(Prefix(r.params.abValidity, 6), (std::vector<BYTE>{0x24, 0x12, 0x31, 0x23, 0x59, 0x58}));
         EXPECT_EQ(Prefix(r.params.abDeferred, 6), (std::vector<BYTE>{0x09, 0x01, 0x02, 0x03, 0x04, 0x05}));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RILMESSAGE msg = CdmaSubmit();
    c.change(msg);
    VEK_STRUCT_CdmaSmsOut record;
    BYTE body[SMS_CDMA_BODY_MAX];
    EXPECT_EQ(BuildCdmaSubmitRecord(&msg, u"5550000", c.carrier, &record, body), c.hr);
    // The failing rows hold nullptr as their check, and calling an empty std::function throws. The
    // record has no defined content then either.
    if (c.hr == S_OK) c.check(record);
  }
}

TEST(SmsOutgoing, CdmaOwnNumberTooLongForTheRecordIsLeftOut) {
  RILMESSAGE msg = CdmaSubmit();
  VEK_STRUCT_CdmaSmsOut record;
  BYTE body[SMS_CDMA_BODY_MAX];
  // The number is a temporary that dies at the end of this statement, so the builder must not keep
  // a pointer to it. The call succeeds although the number does not fit, because the user never
  // asked for it.
  ASSERT_EQ(BuildCdmaSubmitRecord(&msg, std::u16string(32, u'1').c_str(), 0, &record, body), S_OK);
  EXPECT_EQ(record.params.bCallbackLength, 0);
}

// ---- received ----

VEK_STRUCT_GsmSmsIn GsmRecord() {
  // The baseline of the GSM deliver tests: a service centre of three digits, a sender of four, no
  // header, no class and a 7-bit text. Each row changes just what it is about.
  VEK_STRUCT_GsmSmsIn in;
  std::memset(&in, 0, sizeof(in));
  in.dwSize = sizeof(in);
  in.dwSmscType = 1;
  in.dwSmscPlan = 1;
  // Received digits come one per byte, unlike the packed destination of an outgoing record, and
  // the count says how many of the bytes are valid.
  in.dwSmscDigits = 3;
  in.abSmsc[0] = 1;
  in.abSmsc[1] = 2;
  in.abSmsc[2] = 3;
  in.dwSenderType = 1;
  in.dwSenderPlan = 1;
  in.dwSenderDigits = 4;
  const BYTE sender[] = {5, 5, 5, 1};
  std::memcpy(in.abSender, sender, sizeof(sender));
  // 4 means no class and has to be set explicitly: the zero left by the memset would mean class 0.
  in.eDataCodingClass = 4;
  // 2024-01-27 12:34:56, zone +0.
  const BYTE stamp[] = {0x24, 0x01, 0x27, 0x12, 0x34, 0x56, 0x00};
  std::memcpy(in.abTimeStamp, stamp, sizeof(stamp));
  in.dwUserDataLength = 5;
  const BYTE hello[] = {0xE8, 0x32, 0x9B, 0xFD, 0x06};
  std::memcpy(in.abUserData, hello, sizeof(hello));
  // Nonzero bytes follow the text, so a builder that copies past the body is caught by the check
  // of the first byte behind it.
  for (int i = 5; i < 300; ++i) in.abUserData[i] = static_cast<BYTE>(i);
  return in;
}

TEST(SmsIncoming, GsmDeliver) {
  const struct {
    const char* name;
    std::function<void(VEK_STRUCT_GsmSmsIn&)> change;
    DWORD code;          // the notification it is broadcast with
    // The mask follows what the record really holds. From 0x09000A4B, a header adds 0x4800000,
    // missing user data removes 0x8000000, an impossible date removes 0x40, and missing service
    // centre and sender digits remove 0x9. The message is built in all these cases.
    DWORD params;        // dwParams
    DWORD cchMsg;
    // For 7-bit text this is the octets of the whole user data less the header's octets. 160
    // septets fill 140 octets; a 6-byte header and its length byte take 7, leaving 133. In septets
    // the same header takes 8 (56 bits / 7), leaving 152 characters.
    DWORD cbBody;
    DWORD cbHeader;
    // Bit 0x4 is added when a class is given (0x9 to 0xD) and bit 0x2 for compressed data (0x9 to
    // 0xB).
    DWORD dcsParams;
    // The RIL class is one higher than the record's, so that 0 can mean none: classes 0 to 3
    // become 1 to 4. Class 2 is the one that moves the notification code to 0x00020007.
    DWORD msgClass;
    DWORD alphabet;
  } cases[] = {
      {"7-bit hello", [](VEK_STRUCT_GsmSmsIn&) {}, 0x00020001, 0x09000A4B, 5, 5, 0, 0x9, 0, 1},
      {"7-bit, 160 septets and a 6-byte header",
       [](VEK_STRUCT_GsmSmsIn& in) {
         in.dwUserDataLength = 160;
         // The header length alone is enough here; dwHeaderPresent stays 0 and the header is still
         // recognised.
         in.dwHeaderLength = 6;
         const BYTE header[] = {0x08, 0x04, 0x12, 0x34, 0x02, 0x01};
         std::memcpy(in.abHeader, header, sizeof(header));
       },
       0x00020001, 0x0D800A4B, 152, 133, 6, 0x9, 0, 1},
      // TP-UDL counts the header's septets: (H + 1) octets rounded up to
      // septets, 7 for H = 5, 13 for H = 10, 2 for H = 0. The text is the rest.
      {"7-bit, 7 septets behind a 5-byte header (TP-UDL 14)",
       [](VEK_STRUCT_GsmSmsIn& in) {
         in.dwUserDataLength = 14;
         in.dwHeaderLength = 5;
         in.dwHeaderPresent = 1;
       },
       0x00020001, 0x0D800A4B, 7, 7, 5, 0x9, 0, 1},
      {"7-bit, 1 septet behind a 10-byte header (TP-UDL 14)",
       [](VEK_STRUCT_GsmSmsIn& in) {
         in.dwUserDataLength = 14;
         // One character needs two body bytes because of the fill bits. The header takes 11
         // octets, 88 bits, and the text starts at the next septet boundary, bit 91. Three fill
         // bits and seven text bits make 10 bits, hence 2 octets.
         in.dwHeaderLength = 10;
         in.dwHeaderPresent = 1;
       },
       0x00020001, 0x0D800A4B, 1, 2, 10, 0x9, 0, 1},
      {"7-bit, \"abc\" behind a header of length 0 (TP-UDL 5)",
       [](VEK_STRUCT_GsmSmsIn& in) {
         in.dwUserDataLength = 5;
         in.dwHeaderLength = 0;
         // With a length of 0 this flag is the only sign of a header. Its length byte still takes
         // 2 septets, so 3 of the 5 remain. Six fill bits and 21 text bits spread over 4 octets,
         // not 3.
         in.dwHeaderPresent = 1;
       },
       0x00020001, 0x0D800A4B, 3, 4, 0, 0x9, 0, 1},
      {"8-bit, 2 octets behind a header of length 0 (TP-UDL 3)",
       [](VEK_STRUCT_GsmSmsIn& in) {
         in.eAlphabet = 1;
         in.dwUserDataLength = 3;
         in.dwHeaderLength = 0;
         in.dwHeaderPresent = 1;
       },
       0x00020001, 0x0D800A4B, 2, 2, 0, 0x9, 0, 2},
      {"class 2", [](VEK_STRUCT_GsmSmsIn& in) { in.eDataCodingClass = 2; }, 0x00020007, 0x09000A4B, 5, 5, 0, 0xD,
       3, 1},
      {"class 1", [](VEK_STRUCT_GsmSmsIn& in) { in.eDataCodingClass = 1; }, 0x00020001, 0x09000A4B, 5, 5, 0, 0xD,
       2, 1},
      {"class 0, 8-bit, 20 octets with a 5-byte header",
       [](VEK_STRUCT_GsmSmsIn& in) {
         in.eDataCodingClass = 0;
         in.eAlphabet = 1;
         // With octets there is no rounding: 20 less the 5 header bytes and the length byte leaves
         // 14 for both the characters and the bytes.
         in.dwUserDataLength = 20;
         in.dwHeaderLength = 5;
       },
       0x00020001, 0x0D800A4B, 14, 14, 5, 0xD, 1, 2},
      {"class 3, UCS2, 5 characters", [](VEK_STRUCT_GsmSmsIn& in) {
         in.eDataCodingClass = 3;
         in.eAlphabet = 2;
         // Received UCS2 data is counted in octets, so 10 means 5 characters. The outgoing record
         // counts characters instead; the two must not be handled alike.
         in.dwUserDataLength = 10;
       }, 0x00020001, 0x09000A4B, 5, 10, 0, 0xD, 4, 3},
      {"compressed", [](VEK_STRUCT_GsmSmsIn& in) { in.dwCompressed = 1; }, 0x00020001, 0x09000A4B, 5, 5, 0, 0xB, 0,
       1},
      {"no user data", [](VEK_STRUCT_GsmSmsIn& in) { in.dwUserDataLength = 0; }, 0x00020001, 0x01000A4B, 0, 0, 0,
       0x9, 0, 1},
      {"a time stamp that is no date", [](VEK_STRUCT_GsmSmsIn& in) { in.abTimeStamp[1] = 0x13; }, 0x00020001,
       0x09000A0B, 5, 5, 0, 0x9, 0, 1},
      {"no service centre, no sender", [](VEK_STRUCT_GsmSmsIn& in) {
         in.dwSmscDigits = 0;
         in.dwSenderDigits = 0;
       }, 0x00020001, 0x09000A42, 5, 5, 0, 0x9, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VEK_STRUCT_GsmSmsIn in = GsmRecord();
    c.change(in);
    RILMESSAGE msg;
    BuildGsmDeliverMessage(in, &msg);
    EXPECT_EQ(msg.cbSize, sizeof(RILMESSAGE));
    EXPECT_EQ(msg.dwType, RIL_MSGTYPE_IN_DELIVER);
    EXPECT_EQ(msg.dwParams, c.params);
    // The code is taken from the message just built, so the row also shows that the builder sets
    // the flags and the class that ReceivedMessageCode depends on.
    EXPECT_EQ(ReceivedMessageCode(&msg), c.code);
    const auto& d = msg.msgInDeliver;
    EXPECT_EQ(d.cchMsgLength, c.cchMsg);
    EXPECT_EQ(Prefix(d.rgbMsg, c.cbBody), Prefix(in.abUserData, c.cbBody));
    EXPECT_EQ(d.rgbMsg[c.cbBody], 0) << "nothing past the body";
    EXPECT_EQ(d.cbHdrLength, c.cbHeader);
    EXPECT_EQ(Prefix(d.rgbHdr, c.cbHeader), Prefix(in.abHeader, c.cbHeader));
    EXPECT_EQ(d.rmdDataCoding.cbSize, 32u);
    EXPECT_EQ(d.rmdDataCoding.dwParams, c.dcsParams);
    EXPECT_EQ(d.rmdDataCoding.dwType, 1u);
    EXPECT_EQ(d.rmdDataCoding.dwMsgClass, c.msgClass);
    EXPECT_EQ(d.rmdDataCoding.dwAlphabet, c.alphabet);
  }
}

TEST(SmsIncoming, GsmAddressesTimeStampAndProtocolId) {
  VEK_STRUCT_GsmSmsIn in = GsmRecord();
  // Digit values above 9 are the extra address characters: 10, 11 and 12 become *, # and a. A 0 in
  // the last place is a real digit, since the count and not a zero ends the address.
  const BYTE sender[] = {1, 2, 10, 11, 12, 0};
  std::memcpy(in.abSender, sender, sizeof(sender));
  in.dwSenderDigits = 6;
  in.dwSenderType = 2;
  // The plan mapping runs opposite to the outgoing one: the record's 4 becomes RIL plan 5.
  in.dwSenderPlan = 4;  // private
  // The two halves are joined to the protocol id 0x41. In the platform's numbering 0x40 is 26, so
  // this is 27.
  in.dwPidHigh = 0x40;
  in.dwPidLow = 0x01;
  in.abTimeStamp[6] = 0x08;  // +8 quarter hours
  RILMESSAGE msg;
  BuildGsmDeliverMessage(in, &msg);
  EXPECT_EQ(Text(msg.raSvcCtrAddress.wszAddress), u"123");
  EXPECT_EQ(msg.raSvcCtrAddress.dwParams, 7u);
  EXPECT_EQ(msg.raSvcCtrAddress.dwType, 1u);
  EXPECT_EQ(msg.raSvcCtrAddress.dwNumPlan, 1u);
  const RILADDRESS& from = msg.msgInDeliver.raOrigAddress;
  EXPECT_EQ(Text(from.wszAddress), u"12*#a0");
  EXPECT_EQ(from.dwType, 2u);
  EXPECT_EQ(from.dwNumPlan, 5u);
  // Replace short message type 1.
  EXPECT_EQ(msg.msgInDeliver.dwProtocolID, 27u);
  // 12:34:56 two hours east of UTC.
  const SYSTEMTIME& t = msg.msgInDeliver.stSCReceiveTime;
  EXPECT_EQ(t.wYear, 2024);
  EXPECT_EQ(t.wMonth, 1);
  EXPECT_EQ(t.wDay, 27);
  EXPECT_EQ(t.wHour, 10);
  EXPECT_EQ(t.wMinute, 34);
  EXPECT_EQ(t.wSecond, 56);
  // West of UTC across midnight: 2024-01-27 23:00:00 at -5 hours.
  const BYTE west[] = {0x24, 0x01, 0x27, 0x23, 0x00, 0x00, 0xA0};
  // In the last byte 0x80 is the sign and the rest is BCD: 0xA0 is minus 20 quarter hours. West of
  // UTC the offset is added, so 23:00 becomes 04:00 and the day moves on to 28.
  std::memcpy(in.abTimeStamp, west, sizeof(west));
  BuildGsmDeliverMessage(in, &msg);
  EXPECT_EQ(msg.msgInDeliver.stSCReceiveTime.wDay, 28);
  EXPECT_EQ(msg.msgInDeliver.stSCReceiveTime.wHour, 4);
}

TEST(SmsIncoming, ProtocolIds) {
  // TS 23.040 9.2.3.9 in the order the platform numbers its protocol ids.
  const BYTE pids[][2] = {{0x00, 0},  {0x20, 1},  {0x2D, 14}, {0x2E, 0},  {0x30, 15}, {0x32, 17}, {0x38, 18},
                          {0x3E, 24}, {0x3F, 25}, {0x40, 26}, {0x47, 33}, {0x5F, 34}, {0x7D, 35}, {0x7F, 37},
                          {0x12, 0}};
  // The rows take both ends of the consecutive runs, such as 0x20 to 0x2D giving 1 to 14 and 0x40
  // to 0x47 giving 26 to 33, and ids between the runs, such as 0x2E, which give 0. The cast prints
  // the id as a number instead of a character.
  for (const auto& pid : pids) EXPECT_EQ(ProtocolIdFromTpPid(pid[0]), pid[1]) << (int)pid[0];
}

// The record points at the body: a text literal or a string that outlives it.
VEK_STRUCT_CdmaSmsIn CdmaRecord(const std::u16string& origin, std::string_view body) {
  VEK_STRUCT_CdmaSmsIn in;
  std::memset(&in, 0, sizeof(in));
  in.dwSize = sizeof(in);
  VEK_STRUCT_CdmaSmsParams& p = in.params;
  p.dwSize = sizeof(p);
  p.eParamMask = 0x40 | 0x100;
  p.eTeleservice = 1;
  p.eMsgType = 1;
  p.bAddressLength = static_cast<BYTE>(origin.size());
  // Copies the characters without their terminating null; the memset above supplies it. An empty
  // origin copies nothing.
  std::memcpy(p.wszAddress, origin.c_str(), origin.size() * 2);
  p.eEncoding = 2;
  in.nSMSId = 77;
  // The record's pointer is not const, so the cast is needed. The bytes behind it may be a literal
  // and must not be written to.
  in.pSMSBody = reinterpret_cast<BYTE*>(const_cast<char*>(body.data()));
  in.sizeSMSBody = static_cast<DWORD>(body.size());
  return in;
}

TEST(SmsIncoming, CdmaMessages) {
  // Longer than the 256 bytes in which the gateway's sender is looked for, and without a space, so
  // no sender can be found.
  const std::string longBody(300, 'x');
  const struct {
    const char* name;
    std::u16string origin;
    std::string body;
    std::function<void(VEK_STRUCT_CdmaSmsIn&)> change;
    // False means that BuildCdmaMessage returns FALSE and makes no message. The remaining columns
    // of such a row are placeholders and are never compared.
    bool delivered;
    DWORD type;
    DWORD params;
    std::u16string from;   // the originating address text ("" none)
    DWORD fromType;
    std::string text;      // the body the message carries
    DWORD teleservice;
  } cases[] = {
      {"a deliver", u"5551234", "hello", [](VEK_STRUCT_CdmaSmsIn&) {}, true, RIL_MSGTYPE_IN_IS637DELIVER, 0x2902040A,
       u"5551234", 0, "hello", 2},
      {"from the gateway, its sender in front", u"6245", "alice@x.org hello", [](VEK_STRUCT_CdmaSmsIn&) {}, true,
       RIL_MSGTYPE_IN_IS637DELIVER, 0x2902040A, u"alice@x.org", 8, "hello", 2},
      {"from the gateway, the body starting with a space", u"6245", " hello", [](VEK_STRUCT_CdmaSmsIn&) {}, true,
       RIL_MSGTYPE_IN_IS637DELIVER, 0x29020402, u"", 0, " hello", 2},
      {"from the gateway, no space in 256 bytes", u"6245", longBody, [](VEK_STRUCT_CdmaSmsIn&) {}, true,
       RIL_MSGTYPE_IN_IS637DELIVER, 0x29020402, u"", 0, longBody, 2},
      {"from the gateway with a call-back number", u"6245", " hello",
       [](VEK_STRUCT_CdmaSmsIn& in) {
         in.params.eParamMask |= 0x8000;
         in.params.bCallbackLength = 3;
         // Six bytes are the three UTF-16 characters; the null behind them comes from the zeroed
         // record.
         std::memcpy(in.params.wszCallback, u"911", 6);
       },
       true, RIL_MSGTYPE_IN_IS637DELIVER, 0x2902041A, u"911", 0, " hello", 2},
      {"a voice-mail notification", u"5551234", "",
       [](VEK_STRUCT_CdmaSmsIn& in) {
         in.params.eTeleservice = 2;
         in.params.eParamMask |= 0x1000;
         // The count is BCD: 0x12 means 12 messages, not 18. It arrives with bit 0x80 set in the
         // message's mask.
         in.params.bNumMessages = 0x12;
       },
       true, RIL_MSGTYPE_IN_IS637DELIVER, 0x2902048A, u"5551234", 0, "", 3},
      {"a WAP push", u"5551234", "wap",
       [](VEK_STRUCT_CdmaSmsIn& in) {
         in.params.eTeleservice = 7;
         // Octets on the WAP teleservice make this a push that is not delivered as a message. The
         // next row keeps the text encoding on the same teleservice and is delivered, so both
         // fields have to match.
         in.params.eEncoding = 0;
       },
       false, 0, 0, u"", 0, "", 0},
      {"WAP teleservice, text", u"5551234", "wap", [](VEK_STRUCT_CdmaSmsIn& in) { in.params.eTeleservice = 7; },
       true, RIL_MSGTYPE_IN_IS637DELIVER, 0x2902040A, u"5551234", 0, "wap", 4},
      {"message type 3", u"5551234", "x", [](VEK_STRUCT_CdmaSmsIn& in) { in.params.eMsgType = 3; }, false, 0, 0,
       u"", 0, "", 0},
      {"a delivery acknowledgement", u"5551234", "x", [](VEK_STRUCT_CdmaSmsIn& in) { in.params.eMsgType = 4; },
       true, RIL_MSGTYPE_IN_IS637STATUS, 0x2002000A, u"5551234", 0, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VEK_STRUCT_CdmaSmsIn in = CdmaRecord(c.origin, c.body);
    c.change(in);
    RILMESSAGE msg;
    ASSERT_EQ(BuildCdmaMessage(in, &msg) != FALSE, c.delivered);
    if (!c.delivered) continue;
    EXPECT_EQ(msg.dwType, c.type);
    EXPECT_EQ(msg.dwParams, c.params);
    EXPECT_EQ(ReceivedMessageCode(&msg), RIL_NOTIFY_MESSAGE);
    if (c.type == RIL_MSGTYPE_IN_IS637STATUS) {
      EXPECT_EQ(msg.msgIS637InStatus.dwMsgID, 77u);
      EXPECT_EQ(msg.msgIS637InStatus.dwMsgStatusType, 2u);
      // A delivery acknowledgement has its own part of the message and carries no body, so the
      // checks of a deliver do not apply to it.
      continue;
    }
    const auto& d = msg.msgIS637InDeliver;
    EXPECT_EQ(Text(d.raOrigAddress.wszAddress), c.from);
    EXPECT_EQ(d.raOrigAddress.dwType, c.fromType);
    EXPECT_EQ(d.cbMsgLength, c.text.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.rgbMsg), d.cbMsgLength), c.text);
    EXPECT_EQ(d.dwTeleservice, c.teleservice);
    EXPECT_EQ(d.dwMsgID, 77u);
    EXPECT_EQ(d.dwMsgEncoding, 2u);
    if (msg.dwParams & 0x80) {
      EXPECT_EQ(d.dwNumMsgs, 12u) << "two BCD digits";
    }
  }
}

TEST(SmsIncoming, CdmaFieldMaps) {
  // Encodings: 0 octets (5), 1 IA5 (1), 2 and 3 ASCII (2), 4 and 6 to 8
  // Unicode (3), 9 GSM 7-bit (4), others 0.
  const DWORD encodings[][2] = {{0, 5}, {1, 1}, {2, 2}, {3, 2}, {4, 3}, {5, 0}, {6, 3}, {8, 3}, {9, 4}, {10, 0}};
  for (const auto& e : encodings) {
    VEK_STRUCT_CdmaSmsIn in = CdmaRecord(u"1", "");
    // Octets are delivered here with an empty body because the teleservice is 1; the encoding
    // alone does not hold a message back.
    in.params.eEncoding = e[0];
    RILMESSAGE msg;
    ASSERT_TRUE(BuildCdmaMessage(in, &msg));
    EXPECT_EQ(msg.msgIS637InDeliver.dwMsgEncoding, e[1]) << e[0];
  }
  // Priorities 0 to 3 are 1, 2, 3, 3; privacies 0 to 3 are 1 to 4;
  // teleservices 0, 1, 2, 4, 5, 7 are 1, 2, 3, 3, 2, 4.
  const DWORD priorities[][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 3}};
  const DWORD privacies[][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 4}};
  // A teleservice outside the list, 9, is passed on unchanged. An outgoing message with 9 gets
  // teleservice 1 instead.
  const DWORD teleservices[][2] = {{0, 1}, {1, 2}, {2, 3}, {4, 3}, {5, 2}, {7, 4}, {9, 9}};
  for (int i = 0; i < 4; ++i) {
    VEK_STRUCT_CdmaSmsIn in = CdmaRecord(u"1", "x");
    // These are the record's bits; the message has its own. Privacy, for example, is 0x400 here
    // and 0x100 in the mask checked below.
    in.params.eParamMask |= 0x200 | 0x400 | 0x800 | 0x4000 | 0x80;
    in.params.ePriority = priorities[i][0];
    in.params.ePrivacy = privacies[i][0];
    in.params.bUserAckRequest = 1;
    in.params.dwLanguage = 3;
    RILMESSAGE msg;
    ASSERT_TRUE(BuildCdmaMessage(in, &msg));
    EXPECT_EQ(msg.msgIS637InDeliver.dwMsgPriority, priorities[i][1]);
    EXPECT_EQ(msg.msgIS637InDeliver.dwMsgPrivacy, privacies[i][1]);
    EXPECT_TRUE(msg.msgIS637InDeliver.bUserAckRequest);
    EXPECT_EQ(msg.msgIS637InDeliver.dwMsgLang, 3u);
    EXPECT_EQ(msg.dwParams & 0x40000B00u, 0x40000B00u) << "the modem's flag, language, priority, privacy";
  }
  for (const auto& t : teleservices) {
    VEK_STRUCT_CdmaSmsIn in = CdmaRecord(u"1", "x");
    in.params.eTeleservice = t[0];
    RILMESSAGE msg;
    ASSERT_TRUE(BuildCdmaMessage(in, &msg));
    EXPECT_EQ(msg.msgIS637InDeliver.dwTeleservice, t[1]) << t[0];
  }
}

TEST(SmsIncoming, CdmaTimeStampIsReadAsLocalTime) {
  // Local time one hour ahead of UTC (the bias is UTC - local).
  const int32_t bias = host::clock::GetTimeZoneBias();
  // A bias of -60 minutes means that UTC is the local time less one hour.
  host::clock::SetTimeZoneBias(-60);
  VEK_STRUCT_CdmaSmsIn in = CdmaRecord(u"1", "x");
  in.params.eParamMask |= 0x10000;
  // The first byte is the plain number 24, while the others are BCD. Read as BCD it would be 0x18,
  // the year 2018. Outgoing times differ, with the year in BCD as well.
  const BYTE stamp[] = {24, 0x02, 0x29, 0x00, 0x30, 0x15};  // 2024-02-29 00:30:15
  std::memcpy(in.params.abTimeStamp, stamp, sizeof(stamp));
  RILMESSAGE msg;
  ASSERT_TRUE(BuildCdmaMessage(in, &msg));
  host::clock::SetTimeZoneBias(bias);
  EXPECT_EQ(msg.dwParams & 0x40, 0x40u);
  const SYSTEMTIME& t = msg.msgIS637InDeliver.stSCReceiveTime;
  EXPECT_EQ(t.wYear, 2024);
  EXPECT_EQ(t.wMonth, 2);
  // Half past midnight on 29 February, less the hour, falls on the evening before, so the
  // conversion has to carry into the day.
  EXPECT_EQ(t.wDay, 28);
  EXPECT_EQ(t.wHour, 23);
  EXPECT_EQ(t.wMinute, 30);
  EXPECT_EQ(t.wSecond, 15);
}

// Checks ReceivedMessageCode on messages put together by hand, which reaches status reports,
// broadcasts and waiting indications that the builder tests above do not produce.
TEST(SmsIncoming, KeepRuleOfTheNotificationCode) {
  const struct {
    const char* name;
    DWORD type;
    // Sets bit 0x800, which says that the data coding is given. Without it a class 2 in the
    // structure is ignored and the plain deliver code is returned.
    bool coded;
    // The second value says which others count: 0x4 the class in the fifth place, 0x2 the flags in
    // the fourth. A flag of 0x4 discards a waiting indication only when 0x2 is set; without it the
    // message is kept. If a class is given as well, the indication is not kept.
    RILMSGDCS dcs;
    // Keeping adds 6 to the plain code: deliver 1 to 7, broadcast 2 to 8, status 3 to 9.
    DWORD code;
  } cases[] = {
      {"deliver, class 2", RIL_MSGTYPE_IN_DELIVER, true, {32, 0x5, 1, 0, 3, 0, 0, 0}, 0x00020007},
      {"deliver, class 2 but no data coding given", RIL_MSGTYPE_IN_DELIVER, false, {32, 0x5, 1, 0, 3, 0, 0, 0},
       0x00020001},
      {"deliver, class 3", RIL_MSGTYPE_IN_DELIVER, true, {32, 0x5, 1, 0, 4, 0, 0, 0}, 0x00020001},
      {"deliver, waiting indication to keep", RIL_MSGTYPE_IN_DELIVER, true, {32, 0x3, 2, 0x0, 0, 0, 0, 0},
       0x00020007},
      {"deliver, waiting indication without flags", RIL_MSGTYPE_IN_DELIVER, true, {32, 0x1, 2, 0x4, 0, 0, 0, 0},
       0x00020007},
      {"deliver, waiting indication to discard", RIL_MSGTYPE_IN_DELIVER, true, {32, 0x3, 2, 0x4, 0, 0, 0, 0},
       0x00020001},
      {"deliver, waiting indication with a class", RIL_MSGTYPE_IN_DELIVER, true, {32, 0x7, 2, 0x0, 2, 0, 0, 0},
       0x00020001},
      {"status, class 2", RIL_MSGTYPE_IN_STATUS, true, {32, 0x5, 1, 0, 3, 0, 0, 0}, 0x00020009},
      {"status", RIL_MSGTYPE_IN_STATUS, true, {32, 0x1, 1, 0, 0, 0, 0, 0}, 0x00020003},
      {"broadcast, class 2", RIL_MSGTYPE_BC_GENERAL, true, {32, 0x5, 1, 0, 3, 0, 0, 0}, 0x00020008},
      {"broadcast", RIL_MSGTYPE_BC_GENERAL, true, {32, 0x1, 4, 0, 0, 0, 0, 0}, 0x00020002},
      {"IS-637 deliver", RIL_MSGTYPE_IN_IS637DELIVER, false, {}, 0x00020001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RILMESSAGE msg;
    std::memset(&msg, 0, sizeof(msg));
    msg.dwType = c.type;
    msg.dwParams = c.coded ? 0x800 : 0;
    // Each message type has its data coding in its own part, so it must be stored where the type
    // says. The IS-637 row stores none and gets the plain code.
    if (c.type == RIL_MSGTYPE_IN_DELIVER) msg.msgInDeliver.rmdDataCoding = c.dcs;
    if (c.type == RIL_MSGTYPE_IN_STATUS) msg.msgInStatus.rmdDataCoding = c.dcs;
    if (c.type == RIL_MSGTYPE_BC_GENERAL) msg.msgBcGeneral.rmdDataCoding = c.dcs;
    EXPECT_EQ(ReceivedMessageCode(&msg), c.code);
  }
}

}  // namespace
