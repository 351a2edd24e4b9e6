// The SIM's preferred-operator list through +CPOL: read, add and remove. A
// refusal's +CME ERROR number goes to the caller's error output (100 when none).
#include <cstring>

#include "atcall.h"
#include "bridgestate.h"
#include "commonkit.h"
#include "vekatreplies.h"
#include "vekutil.h"

namespace {

// Given separately to each of the two commands of a list read, so it does not bound the read as a
// whole.
constexpr DWORD kListTimeoutMs = 2000;
// An index with all bits set makes VekAddPreferredOperatorOrlo leave the index field of the
// command empty.
constexpr DWORD kModuleChoosesIndex = 0xFFFFFFFF;
constexpr char kDecimalDigits[] = "0123456789";
constexpr size_t kAddCommandSize = 292;

// The error output is optional: callers pass their pointer on unchecked and a null one is skipped
// here.
void SetError(DWORD* pdwError, DWORD dwError) {
  if (pdwError != nullptr) *pdwError = dwError;
}

// The operator of a names record as "<format>,"<name>"", numeric before short
// before long. false when it names none or a name could end or extend the command.
bool AppendOperator(const VEK_STRUCT_OperatorNames& names, LPSTR szCommand, size_t cch, bool* pfNone) {
  *pfNone = false;
  // The flags are tried in turn and the first match wins, so a record with both the numeric and
  // the long flag goes out as numeric only.
  if ((names.dwParams & VEK_OPNAME_NUMERIC) != 0) {
    if (!IsTextOf(names.szNumName, sizeof(names.szNumName), kDecimalDigits)) return false;
    const int at = static_cast<int>(strlen(szCommand));
    // The precision limits the read to the field, even for a name that fills it without a
    // terminator. The text is added at the current end of the command: 26201 becomes 2,"26201".
    SafeFormatA(szCommand + at, cch - at, "2,\"%.*s\"", static_cast<int>(sizeof(names.szNumName)), names.szNumName);
    return true;
  }
  const bool isShort = (names.dwParams & VEK_OPNAME_SHORT) != 0;
  // Both failures return false; pfNone lets the caller tell a record without any name from a name
  // that was rejected.
  if (!isShort && (names.dwParams & VEK_OPNAME_LONG) == 0) {
    *pfNone = true;
    return false;
  }
  const CHAR* name = isShort ? names.szShortName : names.szLongName;
  const size_t room = isShort ? sizeof(names.szShortName) : sizeof(names.szLongName);
  if (!IsQuotableText(name, room)) return false;
  const int at = static_cast<int>(strlen(szCommand));
  SafeFormatA(szCommand + at, cch - at, "%d,\"%.*s\"", isShort ? 1 : 0, static_cast<int>(room), name);
  return true;
}

}  // namespace

VEKAPI VEK_RCODE VekGetPreferredOperatorListOrlo(VEK_STRUCT_OperatorEntry** ppList, DWORD* pdwCount, DWORD dwFormat,
                                                 DWORD* pdwError, DWORD) {
  CAtCall call(u"VekGetPreferredOperatorListOrlo", true, AtPortRule::MustBeOpen);
  if (call.Status() != VEK_RCODE_OK) return call.Status();
  // Set ahead of the argument check, so a bad argument also reports the unknown error; a call that
  // fails its port check above leaves the output unwritten.
  SetError(pdwError, VEK_CME_UNKNOWN);
  if (ppList == nullptr || pdwCount == nullptr || dwFormat > VEK_OPFORMAT_NUMERIC) return VEK_RCODE_BAD_ARGUMENT;
  *ppList = nullptr;
  *pdwCount = 0;

  CHAR szCommand[VEK_AT_COMMAND_SIZE];
  // Sets the format in which the module lists operators, so it must precede the read. A dwFormat
  // of 0 sends AT+CPOL=,0.
  SafeFormatA(szCommand, sizeof(szCommand), "AT+CPOL=,%u\r", dwFormat);
  if (!call.SendTimed(szCommand, kListTimeoutMs)) {
    KWLOG_C(u"AT command to set the Operator format AT+CPOL=,%u FAILED ", dwFormat);
    SetError(pdwError, call.ErrorDetail(szCommand));
    return VEK_RCODE_FAILED;
  }
  static constexpr char kRead[] = "AT+CPOL?\r";
  if (!call.SendTimed(kRead, kListTimeoutMs)) {
    // A refused read is no empty list.
    KWLOG_C(u"VekGetPreferredOperatorListOrlo: AT+CPOL? FAILED ");
    SetError(pdwError, call.ErrorDetail(kRead));
    return VEK_RCODE_FAILED;
  }
  // The failures above leave the caller a null list and a count of 0; only this parse can fill
  // them.
  return ParseCpolList(kRead, call.Reply(), ppList, pdwCount, pdwError);
}

VEKAPI VEK_RCODE VekRemovePreferredOperatorOrlo(DWORD dwIndex, DWORD* pdwError, DWORD) {
  CAtCall call(u"VekRemovePreferredOperatorOrlo", true, AtPortRule::MustBeOpen);
  if (call.Status() != VEK_RCODE_OK) return call.Status();
  CHAR szCommand[VEK_AT_COMMAND_SIZE];
  // An index without an operator deletes that entry: 3 sends AT+CPOL=3. The index is not checked
  // here, so the module judges it.
  SafeFormatA(szCommand, sizeof(szCommand), "AT+CPOL=%u\r", dwIndex);
  if (call.Send(szCommand)) return VEK_RCODE_OK;
  SetError(pdwError, call.ErrorDetail(szCommand));
  return VEK_RCODE_FAILED;
}

VEKAPI VEK_RCODE VekAddPreferredOperatorOrlo(DWORD dwIndex, VEK_STRUCT_OperatorNames stNames, DWORD* pdwError, DWORD) {
  CAtCall call(u"VekAddPreferredOperatorOrlo", true, AtPortRule::MustBeOpen);
  if (call.Status() != VEK_RCODE_OK) return call.Status();
  CHAR szCommand[kAddCommandSize];
  // The comma stays even without an index, because the operator must remain the second field:
  // AT+CPOL=,2,"26201" against AT+CPOL=4,2,"26201".
  if (dwIndex == kModuleChoosesIndex) {
    SafeCopyA(szCommand, "AT+CPOL=,", sizeof(szCommand));
  } else {
    SafeFormatA(szCommand, sizeof(szCommand), "AT+CPOL=%u,", dwIndex);
  }
  bool none = false;
  if (!AppendOperator(stNames, szCommand, sizeof(szCommand), &none)) {
    if (none) {
      KWLOG_C(u"VekAddPreferredOperatorOrlo: the names record names no operator");
    } else {
      KWLOG_C(u"VekAddPreferredOperatorOrlo: the operator name cannot go into a command; nothing sent");
    }
    return VEK_RCODE_BAD_ARGUMENT;
  }
  // The three trailing fields stand for GSM, GSM compact and UTRAN. Only the first matching flag
  // is used, so exactly one field is 1, and without any flag the fields are left out.
  if ((stNames.dwParams & VEK_OPNAME_UTRAN) != 0) {
    SafeCatA(szCommand, ",0,0,1", sizeof(szCommand));
  } else if ((stNames.dwParams & VEK_OPNAME_GSM_COMPACT) != 0) {
    SafeCatA(szCommand, ",0,1,0", sizeof(szCommand));
  } else if ((stNames.dwParams & VEK_OPNAME_GSM) != 0) {
    SafeCatA(szCommand, ",1,0,0", sizeof(szCommand));
  }
  // The carriage return ends the command, so it must follow every other part, as in
  // AT+CPOL=4,2,"26201",0,0,1.
  SafeCatA(szCommand, "\r", sizeof(szCommand));
  if (call.Send(szCommand)) return VEK_RCODE_OK;
  SetError(pdwError, call.ErrorDetail(szCommand));
  return VEK_RCODE_FAILED;
}
