// Readers of the answers to the identity-service, directory-number and SIM
// access commands.
#include <cstring>
#include <new>

#include "commonkit.h"
#include "vekatreplies.h"
#include "vekparse.h"

namespace {

// The echoed command, when the reply begins with it; a missing echo is only logged.
LPCSTR SkipEcho(LPCSTR szCommand, LPCSTR szReply, LPCWSTR pszLogText) {
  LPCSTR walk = szReply;
  if (!MatchStringBeginning(szReply, szCommand != nullptr ? szCommand : "", walk)) {
    KWLOG_T(u"%s", pszLogText);
    walk = szReply;
  }
  return walk;
}

// Converts cch hexadecimal characters (two per byte) into a new[] array.
BYTE* HexToNewBytes(LPCSTR pch, DWORD cbBytes) {
  // A count of zero still allocates one byte, so a null result means failure alone: no memory, or
  // a character that is not hexadecimal. The caller owns the array.
  BYTE* bytes = new (std::nothrow) BYTE[cbBytes > 0 ? cbBytes : 1];
  if (bytes == nullptr) return nullptr;
  for (DWORD i = 0; i < cbBytes; ++i) {
    if (!HexPairToByte(pch[2 * i], pch[2 * i + 1], bytes[i])) {
      delete[] bytes;
      return nullptr;
    }
  }
  return bytes;
}

}  // namespace

// Reads one number after szPrefix, or two separated by a comma when pbSecond is given. Each is cut
// to its low byte, so 257 would be stored as 1.
BOOL ParseAtSettingReply(LPCSTR szCommand, LPCSTR szReply, LPCSTR szPrefix, BYTE* pbFirst, BYTE* pbSecond) {
  if (szReply == nullptr || szPrefix == nullptr || pbFirst == nullptr) return FALSE;
  LPCSTR walk = SkipEcho(szCommand, szReply, u"MatchStringBeginning failed (echo ) ");
  // The result is ignored, so a missing response prefix is not an error by itself; the match of
  // szPrefix decides.
  ParseRspPrefix(walk, walk);
  if (!MatchStringBeginning(walk, szPrefix, walk)) {
    KWLOG_C(u"MatchStringBeginning failed ");
    return FALSE;
  }
  UINT value = 0;
  if (!ParseUInt(walk, TRUE, value, walk)) {
    KWLOG_C(u"ParseUInt 1 failed ");
    return FALSE;
  }
  *pbFirst = static_cast<BYTE>(value);
  // With one value wanted, whatever follows the first number is left unchecked. The comma and the
  // postfix matter only in the two-value form.
  if (pbSecond == nullptr) return TRUE;
  if (!MatchStringBeginning(walk, ",", walk)) {
    KWLOG_C(u"MatchStringBeginning failed ");
    return FALSE;
  }
  if (!ParseUInt(walk, TRUE, value, walk)) {
    KWLOG_C(u"ParseUInt 2 failed ");
    return FALSE;
  }
  // *pbSecond is stored after this check, while *pbFirst is already set by now and keeps its new
  // value when FALSE is returned.
  if (!ParseRspPostfix(walk, walk)) {
    KWLOG_C(u"ParseRspPostfix failed ");
    return FALSE;
  }
  *pbSecond = static_cast<BYTE>(value);
  return TRUE;
}

BOOL ParseProvisionReply(LPCSTR szCommand, LPCSTR szReply, BYTE* pbStatus) {
  if (szReply == nullptr || pbStatus == nullptr) return FALSE;
  LPCSTR walk = SkipEcho(szCommand, szReply, u"MatchStringBeginning failed (echo ) ");
  if (!MatchStringBeginning(walk, "\r\n", walk)) {
    KWLOG_C(u"MatchStringBeginning failed ");
    return FALSE;
  }
  // The terminator is no '0', so a shorter text reads as provisioned.
  BYTE status = 1;
  // Status stays 1 only if all six characters are '0'. The loop stops at the first other
  // character, the terminator included, so it does not read past the end of a short text.
  for (int i = 0; i < 6 && status == 1; ++i) {
    if (walk[i] != '0') status = 0;
  }
  *pbStatus = status;
  return TRUE;
}

VEK_RCODE ParseCrsmReply(LPCSTR szCommand, LPCSTR szReply, VEK_STRUCT_RestrictedSimRsp* pRsp) {
  if (szReply == nullptr || pRsp == nullptr) return VEK_RCODE_FAILED;
  // Cleared before any parsing, so each later failure leaves the caller with no payload to free.
  pRsp->pbExtraPayload = nullptr;
  pRsp->dwExtraPayloadSize = 0;
  LPCSTR walk = SkipEcho(szCommand, szReply, u"MatchStringBeginning failed (echo ) ");
  ParseRspPrefix(walk, walk);
  if (!MatchStringBeginning(walk, "+CRSM: ", walk)) {
    KWLOG_C(u"MatchStringBeginning failed ");
    return VEK_RCODE_FAILED;
  }
  UINT sw1 = 0, sw2 = 0;
  if (!ParseUInt(walk, TRUE, sw1, walk)) {
    KWLOG_C(u"ParseUInt 1 failed ");
    return VEK_RCODE_FAILED;
  }
  if (!MatchStringBeginning(walk, ",", walk)) {
    KWLOG_C(u"MatchStringBeginning failed ");
    return VEK_RCODE_FAILED;
  }
  if (!ParseUInt(walk, TRUE, sw2, walk)) {
    KWLOG_C(u"ParseUInt 2 failed ");
    return VEK_RCODE_FAILED;
  }
  BYTE* payload = nullptr;
  DWORD cbPayload = 0;
  DWORD mask = VEK_SR_Param_StatusWord1 | VEK_SR_Param_StatusWord2;
  // The response data is optional: a reply that ends after the two status words is complete, and
  // the mask then lacks the payload bit.
  if (MatchStringBeginning(walk, ",", walk)) {
    LPSTR hex = nullptr;
    UINT cbHex = 0;  // with its terminator
    if (!ParseUnlimitedString(walk, hex, cbHex, walk)) {
      KWLOG_C(u"ParseUnlimitedString failed ");
      return VEK_RCODE_FAILED;
    }
    // cbHex counts the terminator, so cbHex - 1 is the number of digits. An odd last digit is
    // dropped: "9000A" gives cbHex 6, 5 digits and 2 bytes.
    if ((cbHex - 1) % 2 != 0) KWLOG_W(u"ParseCrsmReply: odd count of hexadecimal characters %u", cbHex - 1);
    cbPayload = (cbHex - 1) / 2;
    payload = HexToNewBytes(hex, cbPayload);
    // The text is released before the result is tested, so both outcomes free it.
    delete[] hex;
    if (payload == nullptr) {
      KWLOG_C(u"ParseCrsmReply: response data is not hexadecimal");
      return VEK_RCODE_FAILED;
    }
    mask |= VEK_SR_Param_ExtraPayload;
  }
  // The mask and status words are stored before the postfix check and stay set if it fails; the
  // payload is handed over only after it.
  pRsp->dwParamsMask = mask;
  pRsp->dwStatusWord1 = sw1;
  pRsp->dwStatusWord2 = sw2;
  if (!ParseRspPostfix(walk, walk)) {
    KWLOG_C(u"ParseRspPostfix failed ");
    delete[] payload;
    return VEK_RCODE_FAILED;
  }
  pRsp->dwExtraPayloadSize = cbPayload;
  // An empty string keeps the payload bit in the mask but yields a null pointer and size 0, so the
  // one-byte block from HexToNewBytes is freed here.
  pRsp->pbExtraPayload = cbPayload > 0 ? payload : nullptr;
  if (cbPayload == 0) delete[] payload;
  return VEK_RCODE_OK;
}

VEK_RCODE ParseCsimReply(LPCSTR szCommand, LPCSTR szReply, VEK_STRUCT_GenericSimRsp* pRsp) {
  if (szReply == nullptr || pRsp == nullptr) return VEK_RCODE_FAILED;
  // Null until the very end, so a failed call gives the caller nothing to free. dwSize is written
  // on success alone.
  pRsp->pbResponse = nullptr;
  LPCSTR walk = SkipEcho(szCommand, szReply, u"MatchStringBeginning failed (echo ) ");
  ParseRspPrefix(walk, walk);
  UINT length = 0;
  if (!MatchStringBeginning(walk, "+CSIM: ", walk)) {
    KWLOG_C(u"MatchStringBeginning failed ");
    return VEK_RCODE_FAILED;
  }
  if (!ParseUInt(walk, TRUE, length, walk)) {
    KWLOG_C(u"ParseUInt 1 failed ");
    return VEK_RCODE_FAILED;
  }
  if (!MatchStringBeginning(walk, ",", walk)) {
    KWLOG_C(u"MatchStringBeginning failed ");
    return VEK_RCODE_FAILED;
  }
  if (length % 2 != 0) KWLOG_W(u"ParseCsimReply: odd length %u", length);
  // No data follows a zero length, so no quoted string is required. The reply is accepted once a
  // line end is found, with pbResponse left null.
  if (length == 0) {
    KW_ASSERT(0 != length);
    if (!MatchStringAnywhere(walk, "\r\n", walk)) {
      KWLOG_C(u"MatchStringAnywhere failed");
      return VEK_RCODE_FAILED;
    }
    pRsp->dwSize = 0;
    return VEK_RCODE_OK;
  }
  if (!MatchStringBeginning(walk, "\"", walk)) {
    KWLOG_C(u"MatchStringBeginning failed");
    return VEK_RCODE_FAILED;
  }
  // The length counts characters, two to a byte. Length 5 gives 2 bytes, and the closing quote
  // must then come right after the fourth digit.
  const DWORD cbAnswer = length / 2;
  // The answer's length comes from the module: never beyond the text there is.
  if (strnlen(walk, 2 * static_cast<size_t>(cbAnswer)) < 2 * static_cast<size_t>(cbAnswer)) {
    KWLOG_C(u"First char of response is NULL");
    return VEK_RCODE_FAILED;
  }
  BYTE* answer = HexToNewBytes(walk, cbAnswer);
  if (answer == nullptr) {
    KWLOG_C(u"Failed to read CSIM response");
    return VEK_RCODE_FAILED;
  }
  // HexToNewBytes does not move the pointer, so the digits it converted are stepped over here.
  // From this point each failure has to free answer.
  walk += 2 * static_cast<size_t>(cbAnswer);
  if (!MatchStringBeginning(walk, "\"", walk)) {
    KWLOG_C(u"MatchStringBeginning failed");
    delete[] answer;
    return VEK_RCODE_FAILED;
  }
  if (!ParseRspPostfix(walk, walk)) {
    KWLOG_C(u"ParseRspPostfix failed");
    delete[] answer;
    return VEK_RCODE_FAILED;
  }
  pRsp->dwSize = cbAnswer;
  pRsp->pbResponse = answer;
  return VEK_RCODE_OK;
}
