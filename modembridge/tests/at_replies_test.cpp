// Readers of the module's answers: caller identity settings, the directory
// number check, +CRSM and +CSIM answers, the SIM's status words, the FCP and
// GSM 11.11 file descriptions, and the +CPOL list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "vekatreplies.h"

namespace {

using Bytes = std::vector<BYTE>;

// The echo and the empty line before the prefix may be missing, but other text before the prefix
// fails. Values are decimal and cut to a byte: 257 is 0x101 and gives 1. The first value is stored
// before the second is read, so "+CLIP: 2" fails with 2 already in place, and a second value
// counts only if a line end follows it.
TEST(AtSettingReply, ReadsOneOrTwoValues) {
  const struct {
    const char* name;
    const char* command;
    const char* reply;
    const char* prefix;
    // Decides whether the parser gets a second output or null. With null it reads one value and
    // asks for no line end, as the +COLR case shows.
    bool two;
    bool ok;
    BYTE first, second;  // 0xEE: untouched
  } cases[] = {
      {"echo, two values, line end", "AT+CLIP?\r", "AT+CLIP?\r\r\n+CLIP: 0,1\r\n\r\nOK\r\n", "+CLIP: ", true, true, 0, 1},
      {"no echo", "AT+CLIP?\r", "\r\n+CLIP: 0,1\r\n\r\nOK\r\n", "+CLIP: ", true, true, 0, 1},
      {"no line before the prefix", "AT+CLIP?\r", "+CLIP: 1,0\r\n", "+CLIP: ", true, true, 1, 0},
      {"leading zeros and spaces", "AT+CLIP?\r", "\r\n+CLIP:  007, 01\r\n", "+CLIP: ", true, true, 7, 1},
      {"the low 8 bits", "AT+CLIR?\r", "\r\n+CLIR: 257,2\r\n", "+CLIR: ", true, true, 1, 2},
      {"only one value: the first stays", "AT+CLIP?\r", "\r\n+CLIP: 2\r\n\r\nOK\r\n", "+CLIP: ", true, false, 2, 0xEE},
      {"no line end after the second", "AT+CLIP?\r", "\r\n+CLIP: 0,1", "+CLIP: ", true, false, 0, 0xEE},
      {"another prefix", "AT+CLIP?\r", "\r\n+CLIR: 0,1\r\n", "+CLIP: ", true, false, 0xEE, 0xEE},
      {"text before the prefix", "AT+CLIP?\r", "xx+CLIP: 0,1\r\n", "+CLIP: ", true, false, 0xEE, 0xEE},
      {"no number", "AT+CLIP?\r", "\r\n+CLIP: ,1\r\n", "+CLIP: ", true, false, 0xEE, 0xEE},
      {"one value needs no line end", "AT+COLR?\r", "AT+COLR?\r\r\n+COLR: 1", "+COLR: ", false, true, 1, 0xEE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BYTE first = 0xEE, second = 0xEE;
    // The parser returns a Windows BOOL, in which any nonzero value is true, so it is compared
    // with FALSE before it meets a bool.
    EXPECT_EQ(ParseAtSettingReply(c.command, c.reply, c.prefix, &first, c.two ? &second : nullptr) != FALSE, c.ok);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(second, c.second);
  }
}

// Only the first six characters of the number decide. Ten zeros give status 1; 0000010000 has a 1
// in sixth place and gives 0. Fewer than six characters also give 0, and the call still succeeds,
// so status 0 does not prove that a full number was read.
TEST(ProvisionReply, SixZerosMeanNotProvisioned) {
  const struct {
    const char* name;
    const char* reply;
    bool ok;
    BYTE status;
  } cases[] = {
      {"ten zeros", "AT+MDN\r\r\n0000000000\r\n\r\nOK\r\n", true, 1},
      {"sixth digit 1", "AT+MDN\r\r\n0000010000\r\n\r\nOK\r\n", true, 0},
      {"a number", "\r\n8585550100\r\n\r\nOK\r\n", true, 0},
      {"fewer than six characters", "AT+MDN\r\r\n000", true, 0},
      {"no line end behind the echo", "AT+MDN\r0000000000\r\n\r\nOK\r\n", false, 0xEE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The marker shows that a reply without a line end behind the echo leaves the status alone.
    BYTE status = 0xEE;
    EXPECT_EQ(ParseProvisionReply("AT+MDN\r", c.reply, &status) != FALSE, c.ok);
    EXPECT_EQ(status, c.status);
  }
}

// Separates what a failed parse may leave behind: bad or unterminated hexadecimal text leaves the
// mask and status words untouched, while a missing final line end fails after they have been
// stored. The payload is null in both cases.
TEST(CrsmReply, StatusWordsAndPayload) {
  // Given to the parser so that it can recognise the echo; replies with and without one must both
  // work.
  const char* command = "AT+CRSM=176,28423,0,0,9\r";
  const struct {
    const char* name;
    std::string reply;
    VEK_RCODE rc;
    // The mask says which fields are filled: 6 is 0x2 + 0x4 for the two status words, and 22 adds
    // 0x10 for a payload.
    DWORD mask, sw1, sw2;
    // Digits are taken in pairs, so "0A0" gives the one byte 0x0A and the last digit is ignored.
    Bytes payload;
  } cases[] = {
      {"status words only", "AT+CRSM=176,28423,0,0,9\r\r\n+CRSM: 144,0\r\n\r\nOK\r\n", VEK_RCODE_OK, 6, 144, 0, {}},
      {"with a payload", "\r\n+CRSM: 144,0,\"0A0B\"\r\n\r\nOK\r\n", VEK_RCODE_OK, 22, 144, 0, {0x0A, 0x0B}},
      {"a module's lower case", "\r\n+CRSM: 145,2,\"0a0b\"\r\n", VEK_RCODE_OK, 22, 145, 2, {0x0A, 0x0B}},
      {"an odd digit is left", "\r\n+CRSM: 144,0,\"0A0\"\r\n", VEK_RCODE_OK, 22, 144, 0, {0x0A}},
      {"a payload that is not hexadecimal", "\r\n+CRSM: 144,0,\"0G\"\r\n", VEK_RCODE_FAILED, 0xEE, 0xEE, 0xEE, {}},
      {"an unterminated payload", "\r\n+CRSM: 144,0,\"0A0B\r\n", VEK_RCODE_FAILED, 0xEE, 0xEE, 0xEE, {}},
      {"no line end", "\r\n+CRSM: 144,0,\"0A0B\"", VEK_RCODE_FAILED, 22, 144, 0, {}},
      {"no +CRSM", "\r\nOK\r\n", VEK_RCODE_FAILED, 0xEE, 0xEE, 0xEE, {}},
      {"no second status word", "\r\n+CRSM: 144\r\n", VEK_RCODE_FAILED, 0xEE, 0xEE, 0xEE, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VEK_STRUCT_RestrictedSimRsp rsp;
    rsp.dwParamsMask = rsp.dwStatusWord1 = rsp.dwStatusWord2 = 0xEE;
    // Size and pointer start with wrong values that the parser must replace even when it fails. If
    // it left the pointer alone, the delete[] at the end of the loop would be given the address of
    // a local.
    rsp.dwExtraPayloadSize = 77;
    rsp.pbExtraPayload = reinterpret_cast<BYTE*>(&rsp);
    EXPECT_EQ(ParseCrsmReply(command, c.reply.c_str(), &rsp), c.rc);
    EXPECT_EQ(rsp.dwParamsMask, c.mask);
    EXPECT_EQ(rsp.dwStatusWord1, c.sw1);
    EXPECT_EQ(rsp.dwStatusWord2, c.sw2);
    // Fatal, because the comparison below builds its range from this size.
    ASSERT_EQ(rsp.dwExtraPayloadSize, c.payload.size());
    EXPECT_EQ(rsp.pbExtraPayload == nullptr, c.payload.empty());
    if (rsp.pbExtraPayload != nullptr) {
      EXPECT_EQ(Bytes(rsp.pbExtraPayload, rsp.pbExtraPayload + c.payload.size()), c.payload);
    }
    delete[] rsp.pbExtraPayload;
  }
}

// The announced length counts hexadecimal digits and must agree with the quoted text: 4 with
// "9000" gives two bytes, while 8 or 4000000000 asks for more than is there and fails. Length 0 is
// valid without quotes, but it too needs its line end.
TEST(CsimReply, RawAnswers) {
  const char* command = "AT+CSIM=4,\"0070\"\r";
  const struct {
    const char* name;
    std::string reply;
    VEK_RCODE rc;
    Bytes answer;
  } cases[] = {
      {"an answer", "AT+CSIM=4,\"0070\"\r\r\n+CSIM: 4,\"9000\"\r\n\r\nOK\r\n", VEK_RCODE_OK, {0x90, 0x00}},
      {"lower case", "\r\n+CSIM: 6,\"0a9000\"\r\n", VEK_RCODE_OK, {0x0A, 0x90, 0x00}},
      {"length 0 with a line end", "\r\n+CSIM: 0,\r\n\r\nOK\r\n", VEK_RCODE_OK, {}},
      {"length 0 without a line end", "\r\n+CSIM: 0,", VEK_RCODE_FAILED, {}},
      {"longer than the text", "\r\n+CSIM: 8,\"9000\"\r\n", VEK_RCODE_FAILED, {}},
      {"a length far beyond the text", "\r\n+CSIM: 4000000000,\"90", VEK_RCODE_FAILED, {}},
      {"odd length", "\r\n+CSIM: 5,\"90001\"\r\n", VEK_RCODE_FAILED, {}},
      {"not hexadecimal", "\r\n+CSIM: 4,\"9X00\"\r\n", VEK_RCODE_FAILED, {}},
      {"no opening quote", "\r\n+CSIM: 4,9000\r\n", VEK_RCODE_FAILED, {}},
      {"no closing quote", "\r\n+CSIM: 4,\"9000\r\n", VEK_RCODE_FAILED, {}},
      {"no line end", "\r\n+CSIM: 4,\"9000\"", VEK_RCODE_FAILED, {}},
      {"no comma", "\r\n+CSIM: 4\"9000\"\r\n", VEK_RCODE_FAILED, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts with a size and a pointer that are both wrong. On failure only the null pointer is
    // checked, so callers should not rely on the size then.
    VEK_STRUCT_GenericSimRsp rsp{99, reinterpret_cast<BYTE*>(&rsp)};
    EXPECT_EQ(ParseCsimReply(command, c.reply.c_str(), &rsp), c.rc);
    if (c.rc == VEK_RCODE_OK) {
      ASSERT_EQ(rsp.dwSize, c.answer.size());
      EXPECT_EQ(rsp.pbResponse == nullptr, c.answer.empty());
      if (rsp.pbResponse != nullptr) {
        EXPECT_EQ(Bytes(rsp.pbResponse, rsp.pbResponse + rsp.dwSize), c.answer);
      }
    } else {
      EXPECT_EQ(rsp.pbResponse, nullptr);
    }
    delete[] rsp.pbResponse;
  }
}

// The second byte matters for some classes: 0x92 is accepted with 0x00 or 0x0F but refused with
// 0x40, and 0x6A with 0x86 gives a different error from its neighbours.
TEST(SimStatusWords, AcceptedOrClassified) {
  const struct {
    DWORD sw1, sw2;
    bool accepted;
    DWORD error;
  } cases[] = {
      {0x90, 0x00, true, 0},           {0x91, 0x10, true, 0},           {0x9F, 0x22, true, 0},
      {0x61, 0x1C, true, 0},           {0x92, 0x00, true, 0},           {0x92, 0x0F, true, 0},
      {0x92, 0x40, false, 0x81000912}, {0x94, 0x04, false, 0x81000913}, {0x98, 0x04, false, 0x8100005C},
      {0x6F, 0x00, false, 0x8100020C}, {0x6A, 0x81, false, 0x81000914}, {0x6A, 0x82, false, 0x81000914},
      {0x6A, 0x83, false, 0x81000914}, {0x6A, 0x88, false, 0x81000914}, {0x6A, 0x86, false, 0x80070057},
      {0x93, 0x00, false, 0x8100023A}, {0x6D, 0x00, false, 0x80004005}, {0x67, 0x00, false, 0x80004005},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.sw1 << " " << c.sw2);
    // Starts at 1 so that an accepted status has to write 0 itself.
    HRESULT error = 1;
    EXPECT_EQ(ClassifySimStatus(c.sw1, c.sw2, &error) != FALSE, c.accepted);
    // HRESULT is signed and these codes have the top bit set, so it is cast before the comparison
    // with the unsigned value.
    EXPECT_EQ(static_cast<DWORD>(error), c.error);
  }
}

struct RecordCase {
  const char* name;
  Bytes payload;
  VEK_RCODE rc;
  // In params, 0x1 stands for the type, 0x2 for the count and 0x4 for the size: a transparent file
  // has no count and gives 0x5, a record file 0x7. The types are 1 transparent, 2 cyclic, 3 linear
  // fixed, 4 master file and 5 dedicated file.
  DWORD params, type, count, size;  // 0xEE: untouched
};

// Both parsers have the same signature, so one loop serves both, and failing cases expect every
// field still to hold the marker: a parser must read the whole description before it stores
// anything.
void ExpectRecords(const std::vector<RecordCase>& cases,
                   VEK_RCODE (*parse)(const BYTE*, DWORD, VEK_STRUCT_SimRecordStatus*)) {
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    VEK_STRUCT_SimRecordStatus status = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(parse(c.payload.data(), static_cast<DWORD>(c.payload.size()), &status), c.rc);
    EXPECT_EQ(status.dwParams, c.params);
    EXPECT_EQ(status.dwRecordType, c.type);
    EXPECT_EQ(status.dwItemCount, c.count);
    EXPECT_EQ(status.dwSize, c.size);
    // The error code comes from the status words, not from the file description, so neither parser
    // may touch it.
    EXPECT_EQ(status.dwErrorCode, 0xEEu);
  }
}

// The first case reads as tag 0x62 with 7 bytes, then 0x82 with 5: kind 0x42, 0x21, record length
// 0x001A = 26 and count 0x0A = 10. The descriptor must come first. A transparent file takes its
// size from element 0x80 (0x0100 = 256), and an unknown kind is accepted only if element 0x83
// names 3F00.
TEST(SimFileDescription, FcpTemplates) {
  ExpectRecords(
      {
          {"linear fixed, 10 records of 26", {0x62, 0x07, 0x82, 0x05, 0x42, 0x21, 0x00, 0x1A, 0x0A}, VEK_RCODE_OK, 0x7, 3, 10, 26},
          {"transparent of 256 bytes",
           {0x62, 0x0C, 0x82, 0x02, 0x41, 0x21, 0x83, 0x02, 0x6F, 0x07, 0x80, 0x02, 0x01, 0x00},
           VEK_RCODE_OK, 0x5, 1, 0, 256},
          {"transparent without a size", {0x62, 0x04, 0x82, 0x02, 0x41, 0x21}, VEK_RCODE_OK, 0x1, 1, 0, 0},
          {"cyclic, 5 records of 3", {0x62, 0x07, 0x82, 0x05, 0x46, 0x21, 0x00, 0x03, 0x05}, VEK_RCODE_OK, 0x7, 2, 5, 3},
          {"descriptor 0x78: a dedicated file", {0x62, 0x04, 0x82, 0x02, 0x78, 0x21}, VEK_RCODE_OK, 0x1, 5, 0, 0},
          {"an unknown kind named 3F00: the master file",
           {0x62, 0x08, 0x82, 0x02, 0x00, 0x21, 0x83, 0x02, 0x3F, 0x00}, VEK_RCODE_OK, 0x1, 4, 0, 0},
          {"an unknown kind of another id", {0x62, 0x08, 0x82, 0x02, 0x00, 0x21, 0x83, 0x02, 0x7F, 0x10},
           VEK_RCODE_FAILED, 0xEE, 0xEE, 0xEE, 0xEE},
          {"an unknown kind without an id", {0x62, 0x04, 0x82, 0x02, 0x00, 0x21}, VEK_RCODE_FAILED, 0xEE, 0xEE, 0xEE, 0xEE},
          {"not an FCP template", {0x63, 0x04, 0x82, 0x02, 0x41, 0x21}, VEK_RCODE_FAILED, 0xEE, 0xEE, 0xEE, 0xEE},
          {"no descriptor first", {0x62, 0x04, 0x83, 0x02, 0x6F, 0x07}, VEK_RCODE_FAILED, 0xEE, 0xEE, 0xEE, 0xEE},
          {"a record file with a 2-byte descriptor", {0x62, 0x04, 0x82, 0x02, 0x42, 0x21}, VEK_RCODE_FAILED, 0xEE, 0xEE,
           0xEE, 0xEE},
          {"a 1-byte descriptor", {0x62, 0x03, 0x82, 0x01, 0x41}, VEK_RCODE_FAILED, 0xEE, 0xEE, 0xEE, 0xEE},
          {"a 1-byte size", {0x62, 0x07, 0x82, 0x02, 0x41, 0x21, 0x80, 0x01, 0x01}, VEK_RCODE_FAILED, 0xEE, 0xEE, 0xEE,
           0xEE},
          {"a broken element after the descriptor", {0x62, 0x06, 0x82, 0x02, 0x41, 0x21, 0x80, 0x05},
           VEK_RCODE_FAILED, 0xEE, 0xEE, 0xEE, 0xEE},
          {"a template longer than the payload", {0x62, 0x09, 0x82, 0x02, 0x41, 0x21}, VEK_RCODE_FAILED, 0xEE, 0xEE,
           0xEE, 0xEE},
          {"one byte", {0x62}, VEK_RCODE_FAILED, 0xEE, 0xEE, 0xEE, 0xEE},
      },
      ParseSimFcp);
}

// This layout has fixed positions, counted from 0: size in bytes 2 and 3, id in 4 and 5, file type
// in 6, structure in 13, record length in 14. The count is size divided by record length, 180 / 28
// = 6 with the remainder dropped; a record length of 0 gives count 0 instead of a division. Seven
// bytes are enough for the master file, while a record file needs 15.
TEST(SimFileDescription, Gsm1111Answers) {
  ExpectRecords(
      {
          {"6F3A, linear fixed, 180 bytes in records of 28",
           {0, 0, 0x00, 0xB4, 0x6F, 0x3A, 0x04, 0, 0x11, 0xF0, 0x44, 0x01, 0x02, 0x01, 0x1C}, VEK_RCODE_OK, 0x7, 3, 6,
           28},
          {"6F07, transparent of 9 bytes", {0, 0, 0x00, 0x09, 0x6F, 0x07, 0x04, 0, 0x11, 0xF0, 0x44, 0x01, 0x02, 0x00},
           VEK_RCODE_OK, 0x5, 1, 0, 9},
          {"structure 2 reads as transparent", {0, 0, 0x00, 0x11, 0x2F, 0xE2, 0x04, 0, 0, 0, 0, 0, 0x02, 0x02},
           VEK_RCODE_OK, 0x5, 1, 0, 17},
          {"cyclic", {0, 0, 0x00, 0x0F, 0x6F, 0x39, 0x04, 0, 0, 0, 0, 0, 0x02, 0x03, 0x03}, VEK_RCODE_OK, 0x7, 2, 5, 3},
          {"record length 0", {0, 0, 0x00, 0x0F, 0x6F, 0x39, 0x04, 0, 0, 0, 0, 0, 0x02, 0x01, 0x00}, VEK_RCODE_OK, 0x7,
           3, 0, 0},
          {"an unknown structure", {0, 0, 0x00, 0x0F, 0x4F, 0x20, 0x04, 0, 0, 0, 0, 0, 0x02, 0x07}, VEK_RCODE_OK, 0x5, 0,
           0, 0},
          {"the master file", {0, 0, 0x10, 0x00, 0x3F, 0x00, 0x01}, VEK_RCODE_OK, 0x5, 4, 0, 0},
          {"a dedicated file", {0, 0, 0x10, 0x00, 0x7F, 0x20, 0x02, 0, 0, 0, 0, 0, 0x0A}, VEK_RCODE_OK, 0x5, 5, 0, 0},
          {"ten bytes of an elementary file", {0, 0, 0x00, 0xB4, 0x6F, 0x3A, 0x04, 0, 0x11, 0xF0}, VEK_RCODE_FAILED, 0xEE,
           0xEE, 0xEE, 0xEE},
          {"a record file without its record length", {0, 0, 0x00, 0xB4, 0x6F, 0x3A, 0x04, 0, 0, 0, 0, 0, 0x02, 0x01},
           VEK_RCODE_FAILED, 0xEE, 0xEE, 0xEE, 0xEE},
          {"six bytes", {0, 0, 0x10, 0x00, 0x3F, 0x00}, VEK_RCODE_FAILED, 0xEE, 0xEE, 0xEE, 0xEE},
      },
      ParseSimGsm1111);
  VEK_STRUCT_SimRecordStatus status = {};
  // The length of 20 would be enough for any file type, so the failure can only come from the null
  // pointer.
  EXPECT_EQ(ParseSimGsm1111(nullptr, 20, &status), VEK_RCODE_FAILED);
}

// ---- +CPOL lists

struct Entry {
  // An entry's params are 0x1 for the index plus 0x4 for a name. In nameParams, 0x1, 0x2 and 0x4
  // choose the long, short or numeric name, and 0x10, 0x20 and 0x40 add GSM, GSM compact and
  // UTRAN: 0x44 is a numeric name with UTRAN.
  DWORD params, index, nameParams;
  std::string longName, shortName, numeric;
};

// A damaged line costs only its own entry, so the lines after it still count, and a list whose
// lines are all dropped is a success with no entries. Two things fail the whole list: a name
// format the parser does not know, and a line without its end.
TEST(CpolList, ReadsTheLinesAndDropsBrokenOnes) {
  const char* command = "AT+CPOL?\r";
  const struct {
    const char* name;
    std::string reply;
    VEK_RCODE rc;
    std::vector<Entry> entries;
    // The error starts at 7 and normally stays so; only the line without its end changes it, to
    // 100. Even format 5, which fails the list, leaves it alone.
    DWORD error;
  } cases[] = {
      {"two numeric lines, the second with UTRAN",
       "AT+CPOL?\r\r\n+CPOL: 1,2,\"00101\"\r\n+CPOL: 2,2,\"00102\",1,0,1\r\n\r\nOK\r\n",
       VEK_RCODE_OK,
       {{0x5, 1, 0x4, "", "", "00101"}, {0x5, 2, 0x44, "", "", "00102"}},
       7},
      {"an unquoted numeric keeps its leading zeros", "\r\n+CPOL: 3,2,00103\r\n\r\nOK\r\n", VEK_RCODE_OK,
       {{0x5, 3, 0x4, "", "", "00103"}}, 7},
      {"long and short names with GSM and GSM compact",
       "\r\n+CPOL: 1,0,\"Test Network 1\",1,0,0\r\n+CPOL: 4,1,\"Test2\",1,1,0\r\n\r\nOK\r\n", VEK_RCODE_OK,
       {{0x5, 1, 0x11, "Test Network 1", "", ""}, {0x5, 4, 0x22, "", "Test2", ""}}, 7},
      {"an empty name: index only", "\r\n+CPOL: 6,0,\"\"\r\n\r\nOK\r\n", VEK_RCODE_OK, {{0x1, 6, 0x0, "", "", ""}}, 7},
      {"a line without an index is dropped",
       "\r\n+CPOL: x,2,\"00101\"\r\n+CPOL: 2,2,\"00102\"\r\n\r\nOK\r\n", VEK_RCODE_OK, {{0x5, 2, 0x4, "", "", "00102"}},
       7},
      {"a line with two access technologies is dropped", "\r\n+CPOL: 1,2,\"00101\",1,0\r\n\r\nOK\r\n", VEK_RCODE_OK,
       {}, 7},
      {"a name too long for its field is dropped",
       "\r\n+CPOL: 1,1,\"A short name too long\"\r\n+CPOL: 2,2,\"00102\"\r\n\r\nOK\r\n", VEK_RCODE_OK,
       {{0x5, 2, 0x4, "", "", "00102"}}, 7},
      {"an unquoted number of 16 digits is dropped", "\r\n+CPOL: 1,2,0010100101001010\r\n\r\nOK\r\n", VEK_RCODE_OK,
       {}, 7},
      {"format 5 fails the whole list", "\r\n+CPOL: 1,2,\"00101\"\r\n+CPOL: 2,5,\"x\"\r\n\r\nOK\r\n",
       VEK_RCODE_FAILED, {}, 7},
      {"a line without its end", "\r\n+CPOL: 1,2,\"00101\"", VEK_RCODE_FAILED, {}, 100},
      {"no entries", "AT+CPOL?\r\r\nOK\r\n", VEK_RCODE_OK, {}, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Pointer and count start out wrong, so the checks prove that both are set on every path, with
    // null for an empty or failed list.
    VEK_STRUCT_OperatorEntry* list = reinterpret_cast<VEK_STRUCT_OperatorEntry*>(1);
    DWORD count = 99;
    DWORD error = 7;
    EXPECT_EQ(ParseCpolList(command, c.reply.c_str(), &list, &count, &error), c.rc);
    EXPECT_EQ(error, c.error);
    // Fatal, because the loop below indexes the list by the expected number of entries.
    ASSERT_EQ(count, c.entries.size());
    EXPECT_EQ(list == nullptr, c.entries.empty());
    for (size_t i = 0; i < c.entries.size(); ++i) {
      SCOPED_TRACE(i);
      const VEK_STRUCT_OperatorEntry& got = list[i];
      // 96 is the 80 bytes of the names plus 16 for the four DWORD fields in front of them.
      EXPECT_EQ(got.dwSize, 96u);
      EXPECT_EQ(got.dwParams, c.entries[i].params);
      EXPECT_EQ(got.dwIndex, c.entries[i].index);
      EXPECT_EQ(got.dwStatus, 0u);
      EXPECT_EQ(got.stNames.dwSize, 80u);
      EXPECT_EQ(got.stNames.dwParams, c.entries[i].nameParams);
      EXPECT_EQ(std::string(got.stNames.szLongName), c.entries[i].longName);
      EXPECT_EQ(std::string(got.stNames.szShortName), c.entries[i].shortName);
      EXPECT_EQ(std::string(got.stNames.szNumName), c.entries[i].numeric);
      EXPECT_EQ(got.stNames.szCountryCode[0], '\0');
    }
    // Released with free, as the list from VekGetPreferredOperatorListOrlo is; for an empty list
    // the pointer is null and free does nothing.
    free(list);
  }
}

}  // namespace
