// SIM access through the AT port: restricted commands (+CRSM), raw APDUs
// (+CSIM) and a file's record status from its GET RESPONSE. APDUs and SIM
// answers never reach the log.
#include <cstring>
#include <new>

#include "atcall.h"
#include "bridgestate.h"
#include "commonkit.h"
#include "vekatreplies.h"
#include "vekparse.h"
#include "vekutil.h"

namespace {

// 192 is 0xC0, the GET RESPONSE instruction that VekGetSIMRecordStatus passes as the command
// number.
constexpr DWORD kGetResponse = 192;
// P1, P2 and P3 go into a command only as a group and only behind a file id, so masks are compared
// with the whole set rather than tested for a single bit.
constexpr DWORD kFileAndParameters = VEK_SR_Param_FileId | VEK_SR_Param_P1 | VEK_SR_Param_P2 | VEK_SR_Param_P3;
constexpr DWORD kAllParameters = kFileAndParameters | VEK_SR_Param_Data;
// The most bytes whose hexadecimal form (two characters each) fits a command.
constexpr DWORD kMaxCommandBytes = VEK_AT_MAX_TEXT / 2;
// The published bounds: the longest commands with them fit the port, one byte more does not.
constexpr size_t kLongestCsim = sizeof("AT+CSIM=2030,\"\"\r") - 1;
// The frame is 16 characters without the terminator. With N as the APDU bound, 16 + 2N must fit
// the port's text and 18 + 2N must not, so changing one constant without the other can stop the
// build.
static_assert(kLongestCsim + 2 * VEK_SIM_MAX_APDU_BYTES <= VEK_AT_MAX_TEXT &&
                  kLongestCsim + 2 * (VEK_SIM_MAX_APDU_BYTES + 1) > VEK_AT_MAX_TEXT,
              "the longest APDU fills the AT command line");
// Five numbers of ten digits, the widest a 32-bit value can print, make a frame of 66 characters.
constexpr size_t kLongestCrsm = sizeof("AT+CRSM=4294967295,4294967295,4294967295,4294967295,4294967295,\"\"\r") - 1;
static_assert(kLongestCrsm + 2 * VEK_SIM_MAX_RESTRICTED_DATA_BYTES <= VEK_AT_MAX_TEXT &&
                  kLongestCrsm + 2 * (VEK_SIM_MAX_RESTRICTED_DATA_BYTES + 1) > VEK_AT_MAX_TEXT,
              "the longest restricted command's data fill the AT command line");

// The composed command, released with the object.
struct CCommand {
  // ComposeCmdWithByteArray sets this pointer. It stays null until then, which delete[] accepts,
  // so every early return is covered.
  LPSTR psz = nullptr;
  ~CCommand() { delete[] psz; }
};

}  // namespace

// The mask decides how far the command extends: the file id needs its own bit, P1 to P3 need all
// four bits, and data needs all five. A mask with only the file id and P1 therefore sends the
// command number and the file id, and P1 is dropped.
VEKAPI VEK_RCODE VekSendRestrictedSIMCmd(DWORD dwCommand, DWORD dwParamMask, DWORD dwFileId, DWORD dwP1, DWORD dwP2,
                                         DWORD dwP3, DWORD dwDataSize, const BYTE* pbData,
                                         VEK_STRUCT_RestrictedSimRsp* pRsp) {
  CAtCall call(u"VekSendRestrictedSIMCmd", true, AtPortRule::MustBeOpen);
  // This return comes before pRsp is looked at, so the caller's record is still unwritten.
  if (call.Status() != VEK_RCODE_OK) return call.Status();
  const bool withData = (dwParamMask & kAllParameters) == kAllParameters;
  // A null data pointer is refused only when data would really be sent; without the full mask both
  // dwDataSize and pbData are ignored.
  if (pRsp == nullptr || (withData && dwDataSize != 0 && pbData == nullptr)) {
    KWLOG_C(u"VekSendRestrictedSIMCmd: no response record, or data of %u bytes without a pointer", dwDataSize);
    return VEK_RCODE_BAD_ARGUMENT;
  }
  // Clearing comes before the steps that can fail, so a caller may delete[] the payload after an
  // error from them. An array the record already held is not freed here.
  pRsp->pbExtraPayload = nullptr;
  pRsp->dwExtraPayloadSize = 0;
  CHAR szPrefix[VEK_AT_COMMAND_SIZE];
  // length is the position where the next field starts: "AT+CRSM=192" has 11 characters, so the
  // file id is written from index 11.
  int length = SafeFormatA(szPrefix, sizeof(szPrefix), "AT+CRSM=%lu", static_cast<unsigned long>(dwCommand));
  DWORD cbData = 0;
  if ((dwParamMask & VEK_SR_Param_FileId) != 0) {
    length += SafeFormatA(szPrefix + length, sizeof(szPrefix) - length, ",%u", dwFileId);
    if ((dwParamMask & kFileAndParameters) == kFileAndParameters) {
      length += SafeFormatA(szPrefix + length, sizeof(szPrefix) - length, ",%u,%u,%u", dwP1, dwP2, dwP3);
      if (withData) {
        // The comma parts P3 from the data that ComposeCmdWithByteArray appends, and is written
        // even when the data size is 0.
        SafeCatA(szPrefix, ",", sizeof(szPrefix));
        cbData = dwDataSize;
      }
    }
  }
  // The test uses cbData, so a large dwDataSize does not matter when the mask leaves the data out.
  if (cbData > kMaxCommandBytes) {
    KWLOG_C(u"VekSendRestrictedSIMCmd: %u bytes of data do not fit a command", cbData);
    return VEK_RCODE_BAD_ARGUMENT;
  }
  CCommand command;
  if (!ComposeCmdWithByteArray(szPrefix, pbData, cbData, "\r", command.psz)) return VEK_RCODE_FAILED;
  if (!call.Send(command.psz)) {
    KWLOG_C(u"VekSendRestrictedSIMCmd: the exchange failed");
    return VEK_RCODE_BAD_ARGUMENT;
  }
  // The reply is read through call and must be parsed while call is alive. A payload placed in
  // pRsp then belongs to the caller, who releases it with delete[].
  return ParseCrsmReply(command.psz, call.Reply(), pRsp);
}

// VEK_RCODE_OK does not mean that the SIM accepted the request: a refusal by the SIM also returns
// it, with the reason in dwErrorCode, so callers have to look at both.
VEKAPI VEK_RCODE VekGetSIMRecordStatus(DWORD dwFileId, VEK_STRUCT_SimRecordStatus* pStatus) {
  CAtCall call(u"VekGetSIMRecordStatus", true, AtPortRule::MustBeOpen);
  if (call.Status() != VEK_RCODE_OK) return call.Status();
  if (pStatus == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  VEK_STRUCT_RestrictedSimRsp rsp = {};
  // The mask has no data bit, so the null pointer is accepted. File 28423 (0x6F07) gives
  // "AT+CRSM=192,28423,0,0,0".
  const VEK_RCODE rc = VekSendRestrictedSIMCmd(kGetResponse, kFileAndParameters, dwFileId, 0, 0, 0, 0, nullptr, &rsp);
  if (rc != VEK_RCODE_OK) {
    KWLOG_C(u"VekSendRestrictedSIMCmd failed with rCode = %d", rc);
    delete[] rsp.pbExtraPayload;
    return rc;
  }
  const DWORD words = VEK_SR_Param_StatusWord1 | VEK_SR_Param_StatusWord2;
  // Missing status words only cause a warning; the classification below then works on what the
  // record holds, which started as zero.
  if ((rsp.dwParamsMask & words) != words) KWLOG_W(u"VekGetSIMRecordStatus: the status words are missing");
  HRESULT error = S_OK;
  // The exchange itself worked here, so the SIM's error goes into the record and the payload is
  // not parsed.
  if (!ClassifySimStatus(rsp.dwStatusWord1, rsp.dwStatusWord2, &error)) {
    pStatus->dwErrorCode = static_cast<DWORD>(error);
    delete[] rsp.pbExtraPayload;
    return VEK_RCODE_OK;
  }
  pStatus->dwErrorCode = 0;
  // The answer may come in either of two layouts. The GSM 11.11 parser runs only when the FCP
  // parser fails, and its result then becomes the function's result.
  VEK_RCODE result = ParseSimFcp(rsp.pbExtraPayload, rsp.dwExtraPayloadSize, pStatus);
  if (result != VEK_RCODE_OK) result = ParseSimGsm1111(rsp.pbExtraPayload, rsp.dwExtraPayloadSize, pStatus);
  delete[] rsp.pbExtraPayload;
  return result;
}

// The length in +CSIM counts hexadecimal characters, not bytes: a payload of 5 bytes starts
// "AT+CSIM=10,".
VEKAPI VEK_RCODE VekSendGenericSimCommand(DWORD dwPayloadSize, const BYTE* pPayload, VEK_STRUCT_GenericSimRsp* pRsp) {
  CAtCall call(u"VekSendGenericSimCommand", true, AtPortRule::MustBeOpen);
  if (call.Status() != VEK_RCODE_OK) return call.Status();
  // The assertion is stricter than the check below it, which lets a size of 0 through.
  KW_ASSERT(NULL != pPayload && 0 != dwPayloadSize);
  if (pRsp == nullptr || (pPayload == nullptr && dwPayloadSize != 0)) {
    KWLOG_C(u"VekSendGenericSimCommand: no response record, or %u bytes without a pointer", dwPayloadSize);
    return VEK_RCODE_BAD_ARGUMENT;
  }
  pRsp->pbResponse = nullptr;
  pRsp->dwSize = 0;
  // Testing the size first also keeps the doubling below from wrapping: 0x80000000 times two would
  // be 0 in 32 bits.
  if (dwPayloadSize > kMaxCommandBytes) {
    KWLOG_C(u"ComposeCmdWithByteArray Failed ");
    return VEK_RCODE_FAILED;
  }
  CHAR szPrefix[VEK_AT_COMMAND_SIZE];
  SafeFormatA(szPrefix, sizeof(szPrefix), "AT+CSIM=%u,", 2 * dwPayloadSize);
  CCommand command;
  if (!ComposeCmdWithByteArray(szPrefix, pPayload, dwPayloadSize, "\r", command.psz)) {
    KWLOG_C(u"ComposeCmdWithByteArray Failed ");
    return VEK_RCODE_FAILED;
  }
  if (!call.Send(command.psz)) {
    KWLOG_C(u"VekSendGenericSimCommand: the exchange failed");
    // An APDU can carry a PIN, so the text is overwritten before CCommand releases it.
    WipeMemory(command.psz, strlen(command.psz));
    return VEK_RCODE_FAILED;
  }
  const VEK_RCODE rc = ParseCsimReply(command.psz, call.Reply(), pRsp);
  // The wipe has to wait for ParseCsimReply, which still reads the command, and has to precede the
  // return, where the array is freed.
  WipeMemory(command.psz, strlen(command.psz));
  return rc;
}
