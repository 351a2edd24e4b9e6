// The bridge's AT functions, SIM access and preferred operators against a
// scripted module on the AT port: the exact bytes each one writes, what it makes
// of the answers, its frame (start-up, technology, port), text that could end
// or extend a command, and a log that never holds a code or SIM data.
#include <cstdlib>
#include <cstring>
#include <functional>

#include "at_test_support.h"
#include "bridge_test_support.h"
#include "cdmastate.h"
#include "vekat.h"

using namespace attest;
using namespace bridgetest;

namespace {

// Tests that store no ATUnlockCode value expect this write ahead of the side tone and emergency
// number commands. Written() joins the writes of a call into one string, so the cases build their
// expected text as this plus the command proper.
constexpr char kUnlock[] = "AT!UNLOCK=\"R294\"\r";

// Puts the code where the bridge looks it up, so that a test can choose what goes into the unlock
// command. The helper returns void because ASSERT_EQ needs that; a failed assertion leaves only
// this helper, and the calling test goes on.
void SetUnlockCode(const std::u16string& code) {
  HKEY hKey = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Halvard Inc\\modembridge", 0, nullptr, 0, 0, nullptr, &hKey,
                            nullptr),
            ERROR_SUCCESS);
  // The size is in bytes and counts the terminating null, as REG_SZ data should: four characters
  // give (4 + 1) * 2 = 10.
  ASSERT_EQ(RegSetValueExW(hKey, u"ATUnlockCode", 0, REG_SZ, reinterpret_cast<const BYTE*>(code.c_str()),
                           static_cast<DWORD>((code.size() + 1) * sizeof(WCHAR))),
            ERROR_SUCCESS);
  RegCloseKey(hKey);
}

// Changes only the kept code: the record is read, edited and written back whole, so its other
// fields keep their values. The record is global and outlives a test, which is why both fixtures
// clear the code in SetUp.
void KeepSpc(const char* spc) {
  VekPendingProvisioning record = g_PendingProvisioning.Get();
  // Clearing the whole field first also zeroes its last byte, which the strncpy below never
  // reaches. The code therefore stays terminated, and one too long for the field is cut.
  std::memset(record.szSpc, 0, sizeof(record.szSpc));
  std::strncpy(record.szSpc, spc, sizeof(record.szSpc) - 1);
  g_PendingProvisioning.Set(record);
}

// Builds the operator argument for the add calls. The bits in params say which names and access
// technologies count, whatever the texts hold, so a case can fill several names and check which
// one is used. Keep each text shorter than its field, since the terminator comes from the zeroed
// rest of the struct.
VEK_STRUCT_OperatorNames Names(DWORD params, const char* longName, const char* shortName, const char* numeric) {
  VEK_STRUCT_OperatorNames names = {};
  names.dwSize = 80;
  names.dwParams = params;
  std::strncpy(names.szLongName, longName, sizeof(names.szLongName));
  std::strncpy(names.szShortName, shortName, sizeof(names.szShortName));
  std::strncpy(names.szNumName, numeric, sizeof(names.szNumName));
  return names;
}

// A started GSM bridge whose AT port is open on a scripted module.
class AtFunctions : public BridgeTest {
 protected:
  // The steps go from the bridge to the port: technology first, then the global settings the calls
  // depend on, then the open port. Tests of a closed port or of another technology use
  // AtFunctionsPort instead.
  void SetUp() override {
    Start(orlo::Technology::Gsm);
    // Lets the bridge read the number behind "+CME ERROR:". With 0 it reports 100 whatever the
    // number is, as RefusalsGiveTheirErrorNumber shows.
    g_bCmeNumeric = 1;
    KeepSpc("");
    ASSERT_EQ(g_ATPortInstance.OpenDefault(u"COM5"), 0u);
    // Drops whatever opening the port may have written, so tests that call the bridge without Run
    // can still compare Written() with an empty string.
    m_modem.ClearWritten();
  }
  // The port and the flag are globals, so both are put back before the base class tears down;
  // otherwise the next test would start with an open port or numeric errors switched on. The
  // scripted module is a fixture member and still exists while the port closes.
  void TearDown() override {
    g_ATPortInstance.Close();
    g_bCmeNumeric = 0;
    BridgeTest::TearDown();
  }
  // Runs the call with the answers scripted, one per command.
  VEK_RCODE Run(const std::function<VEK_RCODE()>& call, const std::vector<std::string>& answers) {
    // Without this, the bytes of an earlier call in the same test would be counted as written by
    // this one.
    m_modem.ClearWritten();
    // The answers are queued before the call because the call does its whole exchange before it
    // returns. Their order is the order of the writes: for an emergency number the first answers
    // the unlock, the second the command itself.
    for (const std::string& answer : answers) m_modem.AnswerNextWrite(answer);
    return call();
  }
  ScriptedModem m_modem;
};

// Runs one table through a single loop. The restricted SIM cases show that its arguments depend on
// their position: mask 0x1F sends everything, 0x11 lacks P1 to P3 and so stops after the file id
// although data was given, and 0x0E lacks the file id and sends only the command number.
TEST_F(AtFunctions, EachFunctionWritesItsCommandAndReadsItsAnswer) {
  // 0xEE marks an output as untouched; no answer in the table yields that value.
  BYTE first = 0xEE, second = 0xEE;
  VEK_STRUCT_RestrictedSimRsp crsm = {};
  VEK_STRUCT_GenericSimRsp csim = {};
  VEK_STRUCT_OperatorEntry* list = nullptr;
  DWORD count = 0, error = 0;
  // Sent as upper-case hexadecimal text, so these two bytes appear as "ABCD" in the command.
  const BYTE data[] = {0xAB, 0xCD};
  // The length in AT+CSIM counts hexadecimal digits, not bytes: two bytes are sent as 4,"0070".
  const BYTE apdu[] = {0x00, 0x70};
  struct Case {
    const char* name;
    // A lambda delays the call until the loop has queued its answers. Those that capture by
    // reference write to the locals above, which the loop then checks and frees.
    std::function<VEK_RCODE()> call;
    // One answer for each write, not for each call. A failed unlock needs only one because the
    // second command is then never sent, and calls that write nothing have an empty list.
    std::vector<std::string> answers;
    VEK_RCODE rc;
    // All writes of the call in order. For the list read, "AT+CPOL=,2\rAT+CPOL?\r" proves that the
    // format is set before the list is asked for.
    std::string written;
    // An output can change although the call fails: "+CLIP: 2" stores 2 in the first value, then
    // fails for want of a second, so that case expects 2 and -1.
    int first = -1, second = -1;  // the outputs expected (-1: untouched)
  };
  // Order matters for the RTN cases: the one without a kept code comes before the one that calls
  // KeepSpc, because the code stays for the cases after it. In the operator cases, 0x26 is 0x2 +
  // 0x4 + 0x20: the numeric name beats the short one, and 0x20 sets the middle flag of 0,1,0.
  // Index 0xFFFFFFFF leaves the index field empty, and 0x70 names technologies but no name, so
  // nothing is sent.
  const Case cases[] = {
      {"set CLIP", [] { return VekATSetCLIP(1); }, {"AT+CLIP=1\r\r\nOK\r\n"}, VEK_RCODE_OK, "AT+CLIP=1\r"},
      {"set CLIP refused", [] { return VekATSetCLIP(1); }, {"AT+CLIP=1\r\r\n+CME ERROR: 30\r\n"}, VEK_RCODE_FAILED,
       "AT+CLIP=1\r"},
      {"get CLIP", [&] { return VekATGetCLIP(&first, &second); }, {"AT+CLIP?\r\r\n+CLIP: 0,1\r\n\r\nOK\r\n"},
       VEK_RCODE_OK, "AT+CLIP?\r", 0, 1},
      {"get CLIP without the echo", [&] { return VekATGetCLIP(&first, &second); }, {"\r\n+CLIP: 1,2\r\n\r\nOK\r\n"},
       VEK_RCODE_OK, "AT+CLIP?\r", 1, 2},
      {"get CLIP after +PACSP1", [&] { return VekATGetCLIP(&first, &second); },
       {"+PACSP1\r\nAT+CLIP?\r\r\n+CLIP: 0,1\r\n\r\nOK\r\n"}, VEK_RCODE_OK, "AT+CLIP?\r", 0, 1},
      {"get CLIP with one value", [&] { return VekATGetCLIP(&first, &second); }, {"\r\n+CLIP: 2\r\n\r\nOK\r\n"},
       VEK_RCODE_FAILED, "AT+CLIP?\r", 2, -1},
      {"set CLIR", [] { return VekATSetCLIR(2); }, {"AT+CLIR=2\r\r\nOK\r\n"}, VEK_RCODE_OK, "AT+CLIR=2\r"},
      {"get CLIR", [&] { return VekATGetCLIR(&first, &second); }, {"AT+CLIR?\r\r\n+CLIR: 1,4\r\n\r\nOK\r\n"},
       VEK_RCODE_OK, "AT+CLIR?\r", 1, 4},
      {"set COLP sends nothing", [] { return VekATSetCOLP(); }, {}, VEK_RCODE_OK, ""},
      {"get COLP", [&] { return VekATGetCOLP(&first, &second); }, {"AT+COLP?\r\r\n+COLP: 0,1\r\n\r\nOK\r\n"},
       VEK_RCODE_OK, "AT+COLP?\r", 0, 1},
      {"set COLR sends nothing", [] { return VekATSetCOLR(); }, {}, VEK_RCODE_OK, ""},
      {"get COLR", [&] { return VekATGetCOLR(&first); }, {"AT+COLR?\r\r\n+COLR: 1\r\n\r\nOK\r\n"}, VEK_RCODE_OK,
       "AT+COLR?\r", 1},
      {"release call 2", [] { return VekATReleaseCall(2); }, {"AT+CHLD=12\r\r\nOK\r\n"}, VEK_RCODE_OK, "AT+CHLD=12\r"},
      {"release refused", [] { return VekATReleaseCall(7); }, {"AT+CHLD=17\r\r\nERROR\r\n"}, VEK_RCODE_FAILED,
       "AT+CHLD=17\r"},
      {"side tone gain 3, value 0x1F", [] { return VekATSetSideToneGain(3, 0x1F); }, {"OK\r\n", "OK\r\n"},
       VEK_RCODE_OK, std::string(kUnlock) + "AT!AVCODECSTG=3,1f\r"},
      {"side tone after a failed unlock", [] { return VekATSetSideToneGain(3, 0x1F); }, {"\r\n+CME ERROR: 16\r\n"},
       VEK_RCODE_FAILED, kUnlock},
      {"clear the emergency numbers", [] { return VekATSetEnum("0"); }, {"OK\r\n", "OK\r\n"}, VEK_RCODE_OK,
       std::string(kUnlock) + "AT!NVENUM=0\r"},
      {"add an emergency number", [] { return VekATSetEnum("1,\"+112#\""); }, {"OK\r\n", "OK\r\n"}, VEK_RCODE_OK,
       std::string(kUnlock) + "AT!NVENUM=1,\"+112#\"\r"},
      {"enumeration refused", [] { return VekATSetEnum("0"); }, {"OK\r\n", "ERROR\r\n"}, VEK_RCODE_FAILED,
       std::string(kUnlock) + "AT!NVENUM=0\r"},
      {"reset", [] { return VekATReset(); }, {"AT!RESET\r\r\nOK\r\n"}, VEK_RCODE_OK, "AT!RESET\r"},
      {"RTN reset with no kept code", [] { return VekATRtnReset(); }, {"OK\r\n"}, VEK_RCODE_OK, "AT$RTN=\r"},
      {"RTN reset with the kept code", [] { KeepSpc("000000"); return VekATRtnReset(); }, {"OK\r\n"}, VEK_RCODE_OK,
       "AT$RTN=000000\r"},
      {"MDN of ten zeros", [&] { return VekATGetProvisionStatus(&first); }, {"AT+MDN\r\r\n0000000000\r\n\r\nOK\r\n"},
       VEK_RCODE_OK, "AT+MDN\r", 1},
      {"MDN whose sixth digit is 1", [&] { return VekATGetProvisionStatus(&first); },
       {"AT+MDN\r\r\n0000010000\r\n\r\nOK\r\n"}, VEK_RCODE_OK, "AT+MDN\r", 0},
      {"MDN without its line end", [&] { return VekATGetProvisionStatus(&first); }, {"AT+MDN\r0000000000\r\n\r\nOK\r\n"},
       VEK_RCODE_FAILED, "AT+MDN\r"},
      {"restricted command with data",
       [&] { return VekSendRestrictedSIMCmd(214, 0x1F, 28486, 0, 0, 2, 2, data, &crsm); }, {"\r\n+CRSM: 144,0\r\n\r\nOK\r\n"},
       VEK_RCODE_OK, "AT+CRSM=214,28486,0,0,2,\"ABCD\"\r"},
      {"restricted command with file id and data, no P1 to P3",
       [&] { return VekSendRestrictedSIMCmd(214, 0x11, 28486, 0, 0, 2, 2, data, &crsm); }, {"\r\n+CRSM: 144,0\r\n\r\nOK\r\n"},
       VEK_RCODE_OK, "AT+CRSM=214,28486\r"},
      {"restricted command without a file id",
       [&] { return VekSendRestrictedSIMCmd(242, 0x0E, 28486, 1, 2, 3, 0, nullptr, &crsm); },
       {"\r\n+CRSM: 144,0\r\n\r\nOK\r\n"}, VEK_RCODE_OK, "AT+CRSM=242\r"},
      {"restricted command refused", [&] { return VekSendRestrictedSIMCmd(192, 0x0F, 28474, 0, 0, 0, 0, nullptr, &crsm); },
       {"\r\nERROR\r\n"}, VEK_RCODE_BAD_ARGUMENT, "AT+CRSM=192,28474,0,0,0\r"},
      {"restricted command answered with garbage",
       [&] { return VekSendRestrictedSIMCmd(192, 0x0F, 28474, 0, 0, 0, 0, nullptr, &crsm); }, {"\r\n+CRSM: x\r\nOK\r\n"},
       VEK_RCODE_FAILED, "AT+CRSM=192,28474,0,0,0\r"},
      {"generic command of two bytes", [&] { return VekSendGenericSimCommand(2, apdu, &csim); },
       {"\r\n+CSIM: 0,\r\n\r\nOK\r\n"}, VEK_RCODE_OK, "AT+CSIM=4,\"0070\"\r"},
      {"generic command refused", [&] { return VekSendGenericSimCommand(2, apdu, &csim); }, {"\r\nERROR\r\n"},
       VEK_RCODE_FAILED, "AT+CSIM=4,\"0070\"\r"},
      {"add: the numeric name wins, GSM compact",
       [&] { return VekAddPreferredOperatorOrlo(0xFFFFFFFF, Names(0x26, "", "Test1", "00101"), &error, 8000); },
       {"OK\r\n"}, VEK_RCODE_OK, "AT+CPOL=,2,\"00101\",0,1,0\r"},
      {"add a long name at index 3 with UTRAN",
       [&] { return VekAddPreferredOperatorOrlo(3, Names(0x41, "Test Network 1", "", ""), &error, 8000); }, {"OK\r\n"},
       VEK_RCODE_OK, "AT+CPOL=3,0,\"Test Network 1\",0,0,1\r"},
      {"add a short name with GSM",
       [&] { return VekAddPreferredOperatorOrlo(0xFFFFFFFF, Names(0x12, "Long", "Test1", ""), &error, 8000); },
       {"OK\r\n"}, VEK_RCODE_OK, "AT+CPOL=,1,\"Test1\",1,0,0\r"},
      {"add without a name", [&] { return VekAddPreferredOperatorOrlo(1, Names(0x70, "a", "b", "1"), &error, 8000); }, {},
       VEK_RCODE_BAD_ARGUMENT, ""},
      {"remove index 4", [&] { return VekRemovePreferredOperatorOrlo(4, &error, 8000); }, {"OK\r\n"}, VEK_RCODE_OK,
       "AT+CPOL=4\r"},
      {"read in numeric format", [&] { return VekGetPreferredOperatorListOrlo(&list, &count, 2, &error, 8000); },
       {"OK\r\n", "AT+CPOL?\r\r\n+CPOL: 1,2,\"00101\"\r\n\r\nOK\r\n"}, VEK_RCODE_OK, "AT+CPOL=,2\rAT+CPOL?\r"},
      {"read in format 3", [&] { return VekGetPreferredOperatorListOrlo(&list, &count, 3, &error, 8000); }, {},
       VEK_RCODE_BAD_ARGUMENT, ""},
      {"a refused format", [&] { return VekGetPreferredOperatorListOrlo(&list, &count, 0, &error, 8000); },
       {"ERROR\r\n"}, VEK_RCODE_FAILED, "AT+CPOL=,0\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset for each case, or a value stored by an earlier one would pass for an output of this
    // one.
    first = second = 0xEE;
    EXPECT_EQ(Run(c.call, c.answers), c.rc);
    EXPECT_EQ(m_modem.Written(), c.written);
    // A negative expectation stands for the 0xEE set above, so the check also catches a call that
    // writes an output it should leave alone.
    EXPECT_EQ(first, c.first < 0 ? 0xEE : c.first);
    EXPECT_EQ(second, c.second < 0 ? 0xEE : c.second);
    // The caller owns the payloads. They are released with delete[], and the struct is cleared
    // afterwards so that the next round does not release the same pointer again.
    delete[] crsm.pbExtraPayload;
    crsm = {};
    delete[] csim.pbResponse;
    csim = {};
    // The operator list is released with free, unlike the two SIM answers. It is set to null for
    // the same reason they are cleared.
    free(list);
    list = nullptr;
  }
}

// Covers the three ways a refusal shows its number: through the error argument, in the log under
// the name of the calling function, and as 100 when the module's errors are not numeric.
TEST_F(AtFunctions, RefusalsGiveTheirErrorNumber) {
  DWORD error = 0;
  EXPECT_EQ(Run([&] { return VekRemovePreferredOperatorOrlo(4, &error, 8000); }, {"AT+CPOL=4\r\r\n+CME ERROR: 3\r\n"}),
            VEK_RCODE_FAILED);
  EXPECT_EQ(error, 3u);
  EXPECT_TRUE(LogHas(u"VekRemovePreferredOperatorOrlo::Extracted CME Error code = 3"));

  // This call has no error argument, so the log is the only place where the number 30 can be seen.
  EXPECT_EQ(Run([&] { return VekATSetCLIR(1); }, {"AT+CLIR=1\r\r\n+CME ERROR: 30\r\n"}), VEK_RCODE_FAILED);
  EXPECT_TRUE(LogHas(u"VekATSetCLIR::Extracted CME Error code = 30"));

  // A refused list read is a failure with its number, not an empty list.
  VEK_STRUCT_OperatorEntry* list = reinterpret_cast<VEK_STRUCT_OperatorEntry*>(1);
  // The count, like the pointer above, starts with a wrong value, so the checks below prove that a
  // failed read resets both. A caller is then not left with a pointer it might free.
  DWORD count = 5;
  // The first answer accepts the format and the second refuses the list, so the failure comes from
  // the second command.
  EXPECT_EQ(Run([&] { return VekGetPreferredOperatorListOrlo(&list, &count, 2, &error, 8000); },
                {"OK\r\n", "AT+CPOL?\r\r\n+CME ERROR: 13\r\n"}),
            VEK_RCODE_FAILED);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(error, 13u);

  // The module's answer stays the same as in the first call; only the flag differs, so 100 comes
  // from the flag and not from the text.
  g_bCmeNumeric = 0;
  // Clears the 13 of the list read, so that the value checked below must come from this call.
  error = 0;
  EXPECT_EQ(Run([&] { return VekRemovePreferredOperatorOrlo(4, &error, 8000); }, {"AT+CPOL=4\r\r\n+CME ERROR: 3\r\n"}),
            VEK_RCODE_FAILED);
  EXPECT_EQ(error, 100u);
  EXPECT_TRUE(LogHas(u"CME Error values from modem are not in NUMERIC format, Cannot parse error value"));
}

// An operator whose name holds "ERROR" is an operator: only a line "ERROR"
// of its own fails an exchange.
TEST_F(AtFunctions, AnOperatorNamedErrorIsListedAndAdded) {
  VEK_STRUCT_OperatorEntry* list = nullptr;
  DWORD count = 0, error = 0;
  // Format 0 asks for long names, so the word ERROR arrives inside quotes on +CPOL lines, once as
  // the whole name and once in the middle of one.
  ASSERT_EQ(Run([&] { return VekGetPreferredOperatorListOrlo(&list, &count, 0, &error, 8000); },
                {"OK\r\n", "AT+CPOL?\r\r\n+CPOL: 1,0,\"ERROR\"\r\n+CPOL: 2,0,\"NO ERROR NET\"\r\n\r\nOK\r\n"}),
            VEK_RCODE_OK);
  // Fatal, because the lines below index the list and would read past it if an entry were missing.
  ASSERT_EQ(count, 2u);
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list[0].stNames.szLongName, "ERROR");
  EXPECT_STREQ(list[1].stNames.szLongName, "NO ERROR NET");
  free(list);

  // Here the word comes back in the echo of the command itself, and the OK line after it must
  // still decide the result.
  EXPECT_EQ(Run([&] { return VekAddPreferredOperatorOrlo(1, Names(0x1, "ERROR", "", ""), &error, 8000); },
                {"AT+CPOL=1,0,\"ERROR\"\r\r\nOK\r\n"}),
            VEK_RCODE_OK);
  EXPECT_EQ(m_modem.Written(), "AT+CPOL=1,0,\"ERROR\"\r");
}

// Checks the path from the module's answer through the status words to the file description. In
// the first case the record length is 0x001A = 26 and the count 0x0A = 10. The second gives no
// count: file size 0x00B4 = 180 divided by record length 0x1C = 28 makes 6 whole records.
TEST_F(AtFunctions, SimRecordStatusFromGetResponse) {
  const struct {
    const char* name;
    std::string answer;
    VEK_RCODE rc;
    // The order is parameter mask, record type, count, size, error code. If the SIM refuses (148
    // is 0x94), the call still returns OK and only the error code is set. If the SIM accepts but
    // neither layout fits, the error code is 0 and the rest stays untouched. If the exchange
    // itself is refused, nothing is written.
    VEK_STRUCT_SimRecordStatus status;
  } cases[] = {
      {"FCP of a linear fixed file", "\r\n+CRSM: 144,0,\"620782054221001A0A\"\r\n\r\nOK\r\n", VEK_RCODE_OK, {7, 3, 10, 26, 0}},
      {"GSM 11.11 answer", "\r\n+CRSM: 144,0,\"000000B46F3A040011F0440102011C\"\r\n\r\nOK\r\n", VEK_RCODE_OK, {7, 3, 6, 28, 0}},
      {"refused with 0x94: only the error code", "\r\n+CRSM: 148,4\r\n\r\nOK\r\n", VEK_RCODE_OK,
       {0xEE, 0xEE, 0xEE, 0xEE, 0x81000913}},
      {"an answer neither layout reads", "\r\n+CRSM: 144,0,\"0102\"\r\n\r\nOK\r\n", VEK_RCODE_FAILED, {0xEE, 0xEE, 0xEE, 0xEE, 0}},
      {"a refused exchange", "\r\nERROR\r\n", VEK_RCODE_BAD_ARGUMENT, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string& answer = c.answer;
    // Filled with a marker rather than zeros, because 0 is a real result here: it is the error
    // code of an accepted command.
    VEK_STRUCT_SimRecordStatus status = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(Run([&] { return VekGetSIMRecordStatus(0x6F3A, &status); }, {answer}), c.rc);
    // The file id goes out in decimal: 0x6F3A is 28474.
    EXPECT_EQ(m_modem.Written(), "AT+CRSM=192,28474,0,0,0\r");
    EXPECT_EQ(status.dwParams, c.status.dwParams);
    EXPECT_EQ(status.dwRecordType, c.status.dwRecordType);
    EXPECT_EQ(status.dwItemCount, c.status.dwItemCount);
    EXPECT_EQ(status.dwSize, c.status.dwSize);
    EXPECT_EQ(status.dwErrorCode, c.status.dwErrorCode);
  }
}

// No answers are scripted and the written bytes are never cleared between the calls, so the single
// check at the end covers all of them. A null output is refused before anything is sent, so no
// command takes effect whose result could not be returned.
TEST_F(AtFunctions, PointersThatCannotBeUsedAreRefusedUnsent) {
  BYTE value = 0;
  VEK_STRUCT_RestrictedSimRsp crsm = {};
  VEK_STRUCT_GenericSimRsp csim = {};
  DWORD count = 0;
  VEK_STRUCT_OperatorEntry* list = nullptr;
  EXPECT_EQ(VekSendGenericSimCommand(4, nullptr, &csim), VEK_RCODE_BAD_ARGUMENT);
  EXPECT_EQ(VekSendGenericSimCommand(2, reinterpret_cast<const BYTE*>("\x00\x70"), nullptr), VEK_RCODE_BAD_ARGUMENT);
  // Null data counts as an error here because the length says 2; with length 0 a null pointer is
  // accepted, as other tests show.
  EXPECT_EQ(VekSendRestrictedSIMCmd(214, 0x1F, 28486, 0, 0, 2, 2, nullptr, &crsm), VEK_RCODE_BAD_ARGUMENT);
  EXPECT_EQ(VekSendRestrictedSIMCmd(192, 0x0F, 28474, 0, 0, 0, 0, nullptr, nullptr), VEK_RCODE_BAD_ARGUMENT);
  EXPECT_EQ(VekGetSIMRecordStatus(0x6F3A, nullptr), VEK_RCODE_BAD_ARGUMENT);
  EXPECT_EQ(VekATGetCLIP(&value, nullptr), VEK_RCODE_BAD_ARGUMENT);
  EXPECT_EQ(VekATGetProvisionStatus(nullptr), VEK_RCODE_BAD_ARGUMENT);
  EXPECT_EQ(VekGetPreferredOperatorListOrlo(nullptr, &count, 2, nullptr, 0), VEK_RCODE_BAD_ARGUMENT);
  EXPECT_EQ(VekGetPreferredOperatorListOrlo(&list, nullptr, 2, nullptr, 0), VEK_RCODE_BAD_ARGUMENT);
  // Data too long for a command.
  std::vector<BYTE> big(1100, 0x11);
  // Each byte becomes two hexadecimal digits, so 1100 bytes would need 2200 characters. The two
  // functions answer differently, and callers see that difference: a bad argument here, a plain
  // failure from the generic command.
  EXPECT_EQ(VekSendRestrictedSIMCmd(214, 0x1F, 28486, 0, 0, 255, 1100, big.data(), &crsm), VEK_RCODE_BAD_ARGUMENT);
  EXPECT_EQ(VekSendGenericSimCommand(1100, big.data(), &csim), VEK_RCODE_FAILED);
  EXPECT_EQ(m_modem.Written(), "");
}

// In an AT command a quote ends a text parameter, CR ends the command line and a semicolon can
// start a further command. Each text that reaches a command is therefore tried with all three,
// including the two that come from stored settings rather than from an argument.
TEST_F(AtFunctions, TextThatCouldEndOrExtendACommandIsRefusedUnsent) {
  DWORD error = 0;
  struct Case {
    const char* name;
    std::function<VEK_RCODE()> call;
    // The default suits text passed by the caller or kept for the RTN reset. An unusable unlock
    // code gives VEK_RCODE_FAILED instead, so those cases name their result.
    VEK_RCODE rc = VEK_RCODE_BAD_ARGUMENT;
  };
  // The literal "A\x85" "B" is split on purpose: a hexadecimal escape takes every hexadecimal
  // digit that follows, so an unsplit B would become part of it. The cases that store a code leave
  // it behind for the later ones; each case that depends on a code stores its own first.
  const std::vector<Case> cases = {
      {"emergency number with a quote", [] { return VekATSetEnum("1,\"91\"1\""); }},
      {"emergency number with CR", [] { return VekATSetEnum("1,\"911\r\""); }},
      {"emergency number with a semicolon", [] { return VekATSetEnum("1,\"911;\""); }},
      {"emergency number with a letter", [] { return VekATSetEnum("1,\"91A\""); }},
      {"clear with a semicolon", [] { return VekATSetEnum("0;+CFUN=0"); }},
      {"no text", [] { return VekATSetEnum(nullptr); }},
      {"numeric name with a quote",
       [&] { return VekAddPreferredOperatorOrlo(1, Names(0x4, "", "", "001\"01"), &error, 0); }},
      {"numeric name with CR", [&] { return VekAddPreferredOperatorOrlo(1, Names(0x4, "", "", "00101\r"), &error, 0); }},
      {"numeric name with a semicolon",
       [&] { return VekAddPreferredOperatorOrlo(1, Names(0x4, "", "", "00101;"), &error, 0); }},
      {"short name with a quote", [&] { return VekAddPreferredOperatorOrlo(1, Names(0x2, "", "Te\"st", ""), &error, 0); }},
      {"short name with CR", [&] { return VekAddPreferredOperatorOrlo(1, Names(0x2, "", "Test\r", ""), &error, 0); }},
      {"short name with a semicolon",
       [&] { return VekAddPreferredOperatorOrlo(1, Names(0x2, "", "Te;st", ""), &error, 0); }},
      {"long name with a quote", [&] { return VekAddPreferredOperatorOrlo(1, Names(0x1, "A\"B", "", ""), &error, 0); }},
      {"long name with CR", [&] { return VekAddPreferredOperatorOrlo(1, Names(0x1, "A\rB", "", ""), &error, 0); }},
      {"long name with a semicolon", [&] { return VekAddPreferredOperatorOrlo(1, Names(0x1, "A;B", "", ""), &error, 0); }},
      // C1 control characters (0x80 to 0x9F) and DEL.
      {"long name with 0x85", [&] { return VekAddPreferredOperatorOrlo(1, Names(0x1, "A\x85" "B", "", ""), &error, 0); }},
      {"short name with 0x9F", [&] { return VekAddPreferredOperatorOrlo(1, Names(0x2, "", "Te\x9F", ""), &error, 0); }},
      {"short name with 0x80", [&] { return VekAddPreferredOperatorOrlo(1, Names(0x2, "", "\x80", ""), &error, 0); }},
      {"long name with DEL", [&] { return VekAddPreferredOperatorOrlo(1, Names(0x1, "A\x7F", "", ""), &error, 0); }},
      {"kept code with a quote", [] { KeepSpc("00\"000"); return VekATRtnReset(); }},
      {"kept code with CR", [] { KeepSpc("000\r00"); return VekATRtnReset(); }},
      {"kept code with a semicolon", [] { KeepSpc("0;0000"); return VekATRtnReset(); }},
      {"unlock code with a quote", [] { SetUnlockCode(u"R2\"4"); return VekATSetSideToneGain(1, 1); }, VEK_RCODE_FAILED},
      {"unlock code with CR", [] { SetUnlockCode(u"R2\r4"); return VekATSetSideToneGain(1, 1); }, VEK_RCODE_FAILED},
      {"unlock code with a semicolon", [] { SetUnlockCode(u"R2;4"); return VekATSetSideToneGain(1, 1); },
       VEK_RCODE_FAILED},
      {"unlock code of five characters", [] { SetUnlockCode(u"R2945"); return VekATSetEnum("0"); }, VEK_RCODE_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With no answer queued, a refusal must come from the check of the text and not from the
    // module. The empty Written() below confirms it, also for the unlock command.
    EXPECT_EQ(Run(c.call, {}), c.rc);
    EXPECT_EQ(m_modem.Written(), "");
  }
}

// Sends a code or SIM data through four calls, in the command, its echo and the answer, then
// searches the whole log for each piece.
TEST_F(AtFunctions, TheLogHoldsNoCodeAndNoSimData) {
  // Every level, trace included, goes to the log.
  HKEY hKey = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Halvard Inc\\QL_Log", 0, nullptr, 0, 0, nullptr, &hKey,
                            nullptr),
            ERROR_SUCCESS);
  const DWORD allLevels = 15;
  RegSetValueExW(hKey, u"Filter - Status LogLevel", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&allLevels),
                 sizeof(allLevels));
  RegCloseKey(hKey);
  // The reset comes after the filter value is stored and before the first call whose output is
  // searched.
  commonkit::logcontrol::ResetLog();
  SetUnlockCode(u"Q7X9");
  KeepSpc("246813");
  // 13 bytes, hence the 26 in the echoed AT+CSIM command. The search below looks for part of this
  // data in its hexadecimal form, as the command and the echo carry it.
  const BYTE verify[] = {0x00, 0x20, 0x00, 0x01, 0x08, 0x37, 0x35, 0x33, 0x31, 0xFF, 0xFF, 0xFF, 0xFF};
  VEK_STRUCT_GenericSimRsp csim = {};
  VEK_STRUCT_RestrictedSimRsp crsm = {};
  // Every answer echoes its command, as a module does.
  EXPECT_EQ(Run([] { return VekATSetEnum("1,\"911\""); },
                {"AT!UNLOCK=\"Q7X9\"\r\r\nOK\r\n", "AT!NVENUM=1,\"911\"\r\r\nOK\r\n"}),
            VEK_RCODE_OK);
  // A refusal is used here because errors are logged too, and this answer repeats the code in its
  // echo.
  EXPECT_EQ(Run([] { return VekATRtnReset(); }, {"AT$RTN=246813\r\r\n+CME ERROR: 16\r\n"}), VEK_RCODE_FAILED);
  EXPECT_EQ(Run([&] { return VekSendGenericSimCommand(sizeof(verify), verify, &csim); },
                {"AT+CSIM=26,\"002000010837353331FFFFFFFF\"\r\r\n+CSIM: 4,\"63C2\"\r\n\r\nOK\r\n"}),
            VEK_RCODE_OK);
  // File 0x6F07 is 28423 in the echo. Here the command gives nothing away; it is the answer's
  // payload that must stay out of the log.
  EXPECT_EQ(Run([&] { return VekSendRestrictedSIMCmd(176, 0x0F, 0x6F07, 0, 0, 9, 0, nullptr, &crsm); },
                {"AT+CRSM=176,28423,0,0,9\r\r\n+CRSM: 144,0,\"083901511032547698\"\r\n\r\nOK\r\n"}),
            VEK_RCODE_OK);
  delete[] csim.pbResponse;
  delete[] crsm.pbExtraPayload;
  // A harmless answer has to be found first, or an empty log would pass every search below.
  EXPECT_TRUE(LogHas(u"AT RSP  string = AT!NVENUM=1,\"911\"<cr><cr><lf>OK<cr><lf>"));  // the log did run
  const std::u16string log = logtest::LogText();
  // Besides the values, the list holds the command names UNLOCK and RTN=, so these exchanges must
  // not appear even with the code blanked out.
  for (const char16_t* secret : {u"Q7X9", u"246813", u"37353331", u"63C2", u"083901511032547698", u"UNLOCK", u"RTN="}) {
    // The message narrows the text to char only so that the test output can print it.
    EXPECT_EQ(log.find(secret), std::u16string::npos) << std::string(secret, secret + std::char_traits<char16_t>::length(secret));
  }
}

// ---- The frame: start-up, technology and the port.

class AtFunctionsPort : public BridgeTest {
 protected:
  void SetUp() override { KeepSpc(""); }  // no code left by an earlier test
  // This fixture neither starts the bridge nor opens the port, so every test sets its own
  // technology and port state before its first call.
  ScriptedModem m_modem;
};

// The port is open on purpose: the calls are then turned down because of the technology alone, and
// the empty Written() shows that this happens before any byte is sent.
TEST_F(AtFunctionsPort, GsmFunctionsOnACdmaModuleAnswerOneAndSendNothing) {
  Start(orlo::Technology::Cdma);
  ASSERT_EQ(g_ATPortInstance.OpenDefault(u"COM5"), 0u);
  BYTE a = 0, b = 0;
  DWORD count = 0, error = 0;
  VEK_STRUCT_OperatorEntry* list = nullptr;
  VEK_STRUCT_RestrictedSimRsp crsm = {};
  VEK_STRUCT_GenericSimRsp csim = {};
  VEK_STRUCT_SimRecordStatus status = {};
  // The calls run here, in the order listed, and are checked afterwards. The index printed with a
  // failure is the position in this list, counted from 0.
  const VEK_RCODE results[] = {
      VekATSetCLIP(1),        VekATGetCLIP(&a, &b),  VekATSetCLIR(1),     VekATGetCLIR(&a, &b),
      VekATSetCOLP(),         VekATGetCOLP(&a, &b),  VekATSetCOLR(),      VekATGetCOLR(&a),
      VekATReleaseCall(1),    VekSendRestrictedSIMCmd(192, 0xF, 0x6F07, 0, 0, 0, 0, nullptr, &crsm),
      VekSendGenericSimCommand(2, &a, &csim),   VekGetSIMRecordStatus(0x6F07, &status),
      VekGetPreferredOperatorListOrlo(&list, &count, 2, &error, 0), VekRemovePreferredOperatorOrlo(1, &error, 0),
      VekAddPreferredOperatorOrlo(1, Names(0x4, "", "", "00101"), &error, 0),
  };
  for (size_t i = 0; i < std::size(results); ++i) EXPECT_EQ(results[i], VEK_RCODE_NOT_APPLICABLE) << i;
  EXPECT_EQ(m_modem.Written(), "");
  // Closed by hand because this fixture has no TearDown of its own, unlike AtFunctions.
  g_ATPortInstance.Close();
}

TEST_F(AtFunctionsPort, GsmWithThePortClosedAnswers354) {
  Start(orlo::Technology::Gsm);
  SetComPort(u"COM5");  // named, but the GSM functions never open it for a call
  BYTE a = 0, b = 0;
  DWORD error = 0;
  // VekATSetCOLP is in the list although it sends nothing: with an open port it returns OK, so the
  // port check also applies to calls without a command.
  const VEK_RCODE results[] = {
      VekATSetCLIP(1), VekATGetCLIP(&a, &b), VekATSetCOLP(), VekATReleaseCall(1), VekATSetSideToneGain(1, 1),
      VekATSetEnum("0"), VekATRtnReset(), VekATGetProvisionStatus(&a), VekRemovePreferredOperatorOrlo(1, &error, 0),
  };
  for (size_t i = 0; i < std::size(results); ++i) EXPECT_EQ(results[i], VEK_RCODE_ATPORT_NOT_OPEN) << i;
  EXPECT_EQ(m_modem.Written(), "");
  // Counts handles on the module's side, which would reveal a port opened for a call and left
  // open.
  EXPECT_EQ(m_modem.Peer().OpenHandles(), 0u);
}

TEST_F(AtFunctionsPort, OnCdmaThePortIsOpenedForTheCallAndClosedAgain) {
  Start(orlo::Technology::Cdma);
  BYTE status = 0xEE;
  // Runs before SetComPort, so the bridge has no port to open and must give the same code as for a
  // closed one.
  EXPECT_EQ(VekATGetProvisionStatus(&status), VEK_RCODE_ATPORT_NOT_OPEN);  // no "ComPort"
  SetComPort(u"COM5");
  const struct {
    const char* name;
    std::function<VEK_RCODE()> call;
    std::vector<std::string> answers;
    VEK_RCODE rc;
    std::string written;
  } cases[] = {
      {"provisioning check", [&] { return VekATGetProvisionStatus(&status); }, {"\r\n0000000000\r\n\r\nOK\r\n"},
       VEK_RCODE_OK, "AT+MDN\r"},
      {"emergency numbers", [] { return VekATSetEnum("0"); }, {"OK\r\n", "OK\r\n"}, VEK_RCODE_OK,
       std::string(kUnlock) + "AT!NVENUM=0\r"},
      {"RTN reset", [] { return VekATRtnReset(); }, {"OK\r\n"}, VEK_RCODE_OK, "AT$RTN=\r"},
      {"reset", [] { return VekATReset(); }, {"OK\r\n"}, VEK_RCODE_OK, "AT!RESET\r"},
      {"a failure closes it too", [&] { return VekATGetProvisionStatus(&status); }, {"AT+MDN\r0000\r\n\r\nOK\r\n"},
       VEK_RCODE_FAILED, "AT+MDN\r"},
  };
  // The scripting is done by hand because Run belongs to the other fixture. The port is checked
  // after every case, so one that leaves it open is named by its trace.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_modem.ClearWritten();
    for (const std::string& answer : c.answers) m_modem.AnswerNextWrite(answer);
    EXPECT_EQ(c.call(), c.rc);
    EXPECT_EQ(m_modem.Written(), c.written);
    EXPECT_FALSE(g_ATPortInstance.IsOpen());
    EXPECT_EQ(m_modem.Peer().OpenHandles(), 0u);
  }
  // The 1 comes from the first case. The last one fails, since no line end follows its echo, and
  // must not have changed it.
  EXPECT_EQ(status, 1);
  EXPECT_EQ(VekATSetSideToneGain(1, 1), VEK_RCODE_ATPORT_NOT_OPEN);  // its port must be open already
}

// The other functions tried on GSM with a closed port answer VEK_RCODE_ATPORT_NOT_OPEN; the reset
// is the exception and closes the port again when it is done.
TEST_F(AtFunctionsPort, ResetOpensTheClosedPortOnGsmToo) {
  Start(orlo::Technology::Gsm);
  SetComPort(u"COM5");
  m_modem.AnswerNextWrite("AT!RESET\r\r\nOK\r\n");
  EXPECT_EQ(VekATReset(), VEK_RCODE_OK);
  EXPECT_EQ(m_modem.Written(), "AT!RESET\r");
  EXPECT_FALSE(g_ATPortInstance.IsOpen());
}

}  // namespace
