// The AT functions: caller identity services, call release, the emergency
// number enumeration and side tone behind the module's unlock, resets and the
// provisioning check.
#include <cstring>

#include "atcall.h"
#include "bridgestate.h"
#include "cdmastate.h"
#include "commonkit.h"
#include "vekatreplies.h"
#include "vekutil.h"

namespace {

// Turns each exported call into at most one setting or query on the AT port, with an unlock sent
// first where the function needs it. Every function builds a CAtCall and returns its status if
// that is not 0, so a frame refusal wins over a bad argument. The object lives until the function
// returns, which keeps the unlock and the command after it under one hold of the port. SetMode and
// QuerySetting carry the GSM-only settings, and SetOnce turns a refused setting into one result
// code.
constexpr char kEmergencyDigits[] = "0123456789+*#";
constexpr char kDecimalDigits[] = "0123456789";

// One setting command: 0 when the module answers OK, else 5 (error details logged).
VEK_RCODE SetOnce(CAtCall& call, LPCSTR szCommand) {
  if (call.Send(szCommand)) return VEK_RCODE_OK;
  // Called for its log entry alone: the number it returns is dropped, so the caller of the bridge
  // sees the same code for every refusal.
  call.ErrorDetail(szCommand);
  return VEK_RCODE_FAILED;
}

VEK_RCODE SetMode(LPCWSTR pszFunction, LPCSTR szFormat, BYTE bMode) {
  CAtCall call(pszFunction, true, AtPortRule::MustBeOpen);
  if (call.Status() != VEK_RCODE_OK) return call.Status();
  CHAR szCommand[VEK_AT_COMMAND_SIZE];
  // szFormat must hold exactly one %u. The mode is not range-checked here: 255 goes out as
  // AT+CLIP=255 and the module decides.
  SafeFormatA(szCommand, sizeof(szCommand), szFormat, static_cast<unsigned>(bMode));
  return SetOnce(call, szCommand);
}

// A query whose answer carries one value (pbSecond NULL) or two.
VEK_RCODE QuerySetting(LPCWSTR pszFunction, LPCSTR szCommand, LPCSTR szPrefix, BYTE* pbFirst, BYTE* pbSecond,
                       bool fTwoValues) {
  CAtCall call(pszFunction, true, AtPortRule::MustBeOpen);
  if (call.Status() != VEK_RCODE_OK) return call.Status();
  // Tested before anything is sent. A null pbSecond is refused only when two values are expected,
  // so VekATGetCOLR can pass nullptr.
  if (pbFirst == nullptr || (fTwoValues && pbSecond == nullptr)) return VEK_RCODE_BAD_ARGUMENT;
  if (!call.Send(szCommand)) {
    call.ErrorDetail(szCommand);
    return VEK_RCODE_FAILED;
  }
  // A reply that ended in OK but does not parse fails too, without ErrorDetail, since a successful
  // exchange holds no error number.
  return ParseAtSettingReply(szCommand, call.Reply(), szPrefix, pbFirst, fTwoValues ? pbSecond : nullptr)
             ? VEK_RCODE_OK
             : VEK_RCODE_FAILED;
}

// A function that only checks its frame and sends nothing.
VEK_RCODE FrameOnly(LPCWSTR pszFunction) {
  CAtCall call(pszFunction, true, AtPortRule::MustBeOpen);
  return call.Status();
}

// The two forms the emergency-number text takes: "0", or 1,"<number>".
bool IsEnumerationText(LPCSTR pszText, size_t cchMax) {
  if (pszText == nullptr) return false;
  const size_t length = strnlen(pszText, cchMax);
  // No terminator within cchMax; returning here keeps the string calls below inside the text.
  if (length == cchMax) return false;
  if (strcmp(pszText, "0") == 0) return true;
  // Five is the shortest quoted form: the three characters 1," then one digit and the closing
  // quote. Without this minimum, 1," alone would pass its opening quote off as the closing one,
  // and length - 4 would wrap around.
  if (length < 5 || strncmp(pszText, "1,\"", 3) != 0 || pszText[length - 1] != '"') return false;
  // For 1,"911" the length is 7, so 3 digits are expected and strspn stops at the closing quote
  // after 3. In 1,"9"1" it stops after 1, and the text is refused.
  const size_t digits = length - 4;
  return strspn(pszText + 3, kEmergencyDigits) == digits;
}

}  // namespace

VEKAPI VEK_RCODE VekATSetCLIP(BYTE bMode) { return SetMode(u"VekATSetCLIP", "AT+CLIP=%u\r", bMode); }

VEKAPI VEK_RCODE VekATGetCLIP(BYTE* pbFirst, BYTE* pbSecond) {
  return QuerySetting(u"VekATGetCLIP", "AT+CLIP?\r", "+CLIP: ", pbFirst, pbSecond, true);
}

VEKAPI VEK_RCODE VekATSetCLIR(BYTE bMode) { return SetMode(u"VekATSetCLIR", "AT+CLIR=%u\r", bMode); }

VEKAPI VEK_RCODE VekATGetCLIR(BYTE* pbFirst, BYTE* pbSecond) {
  return QuerySetting(u"VekATGetCLIR", "AT+CLIR?\r", "+CLIR: ", pbFirst, pbSecond, true);
}

VEKAPI VEK_RCODE VekATSetCOLP(void) { return FrameOnly(u"VekATSetCOLP"); }

VEKAPI VEK_RCODE VekATGetCOLP(BYTE* pbFirst, BYTE* pbSecond) {
  return QuerySetting(u"VekATGetCOLP", "AT+COLP?\r", "+COLP: ", pbFirst, pbSecond, true);
}

VEKAPI VEK_RCODE VekATSetCOLR(void) { return FrameOnly(u"VekATSetCOLR"); }

VEKAPI VEK_RCODE VekATGetCOLR(BYTE* pbState) {
  return QuerySetting(u"VekATGetCOLR", "AT+COLR?\r", "+COLR: ", pbState, nullptr, false);
}

VEKAPI VEK_RCODE VekATReleaseCall(BYTE bCallIndex) {
  CAtCall call(u"VekATReleaseCall", true, AtPortRule::MustBeOpen);
  if (call.Status() != VEK_RCODE_OK) return call.Status();
  CHAR szCommand[VEK_AT_COMMAND_SIZE];
  // The 1 is fixed text and the index follows it directly: index 2 gives AT+CHLD=12, the standard
  // form that releases call 2 alone.
  SafeFormatA(szCommand, sizeof(szCommand), "AT+CHLD=1%u\r", static_cast<unsigned>(bCallIndex));
  return call.Send(szCommand) ? VEK_RCODE_OK : VEK_RCODE_FAILED;  // no error number is read
}

VEKAPI VEK_RCODE VekATSetEnum(const CHAR* pszText) {
  CAtCall call(u"VekATSetEnum", false, AtPortRule::OpenForCallOnCdma);
  if (call.Status() != VEK_RCODE_OK) return call.Status();
  // The text goes into the command: only its two forms, with a number of
  // digits, '+', '*' and '#', are taken; nothing is sent otherwise.
  constexpr size_t kMaxText = VEK_AT_COMMAND_SIZE - sizeof("AT!NVENUM=\r");
  // kMaxText is 260 - 12 = 248. Passing 249 lets a text of 248 through, and the command then fills
  // its buffer exactly: 10 + 248 + 1 characters and the terminator.
  if (!IsEnumerationText(pszText, kMaxText + 1)) {
    KWLOG_C(u"VekATSetEnum: the text is neither 0 nor 1 and a quoted number; nothing sent");
    return VEK_RCODE_BAD_ARGUMENT;
  }
  // Comes after the text check, so a refused text leaves the module as it was.
  if (!call.Unlock()) return VEK_RCODE_FAILED;
  CHAR szCommand[VEK_AT_COMMAND_SIZE];
  // The text brings its own quotes, as in AT!NVENUM=1,"911", so the format adds none.
  SafeFormatA(szCommand, sizeof(szCommand), "AT!NVENUM=%s\r", pszText);
  return SetOnce(call, szCommand);
}

VEKAPI VEK_RCODE VekATSetSideToneGain(BYTE bGain, WORD wValue) {
  CAtCall call(u"VekATSetSideToneGain", false, AtPortRule::MustBeOpen);
  if (call.Status() != VEK_RCODE_OK) return call.Status();
  if (!call.Unlock()) return VEK_RCODE_FAILED;
  CHAR szCommand[VEK_AT_COMMAND_SIZE];
  // The gain is written in decimal but the value in hexadecimal, without prefix or padding: gain 1
  // and value 255 give AT!AVCODECSTG=1,ff.
  SafeFormatA(szCommand, sizeof(szCommand), "AT!AVCODECSTG=%d,%x\r", static_cast<int>(bGain),
              static_cast<unsigned>(wValue));
  return SetOnce(call, szCommand);
}

VEKAPI VEK_RCODE VekATReset(void) {
  CAtCall call(u"VekATReset", false, AtPortRule::OpenForCallWhenClosed);
  if (call.Status() != VEK_RCODE_OK) return call.Status();
  // Success means that the module answered OK to the command, not that it has finished restarting.
  const VEK_RCODE rc = SetOnce(call, "AT!RESET\r");
  if (rc == VEK_RCODE_OK) KWLOG_T(u"VekATReset::no Error");
  return rc;
}

VEKAPI VEK_RCODE VekATRtnReset(void) {
  CAtCall call(u"VekATRtnReset", false, AtPortRule::OpenForCallOnCdma);
  if (call.Status() != VEK_RCODE_OK) return call.Status();
  CHAR szSpc[VEK_SPC_SIZE];
  // Works on a local copy, so the text that is checked is the text that is sent.
  g_PendingProvisioning.CopySpc(szSpc);
  // The kept code is six digits, or empty before an unlock; nothing else goes out.
  if (szSpc[0] != '\0' && !IsTextOf(szSpc, sizeof(szSpc), kDecimalDigits)) {
    WipeMemory(szSpc, sizeof(szSpc));
    KWLOG_C(u"VekATRtnReset: the kept service programming code is not digits; nothing sent");
    return VEK_RCODE_BAD_ARGUMENT;
  }
  CHAR szCommand[VEK_AT_COMMAND_SIZE];
  // An empty code passes the check above, and the command then ends right after the equals sign.
  SafeFormatA(szCommand, sizeof(szCommand), "AT$RTN=%s\r", szSpc);
  const VEK_RCODE rc = SetOnce(call, szCommand);
  // Wiped on success and failure alike, but after SetOnce, which still reads the command when it
  // logs the error.
  WipeMemory(szSpc, sizeof(szSpc));
  WipeMemory(szCommand, sizeof(szCommand));
  if (rc == VEK_RCODE_OK) KWLOG_T(u"VekATRtnReset::no Error");
  return rc;
}

VEKAPI VEK_RCODE VekATGetProvisionStatus(BYTE* pbStatus) {
  // On a technology that is neither GSM nor CDMA, a closed port passes the frame; Send then
  // returns FALSE and the result is VEK_RCODE_FAILED.
  CAtCall call(u"VekATGetProvisionStatus", false, AtPortRule::OpenForCallOnCdma);
  if (call.Status() != VEK_RCODE_OK) return call.Status();
  if (pbStatus == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  static constexpr char kCommand[] = "AT+MDN\r";
  if (!call.Send(kCommand)) {
    call.ErrorDetail(kCommand);
    return VEK_RCODE_FAILED;
  }
  // An answer that ended in OK still fails when no status can be read from it.
  return ParseProvisionReply(kCommand, call.Reply(), pbStatus) ? VEK_RCODE_OK : VEK_RCODE_FAILED;
}
