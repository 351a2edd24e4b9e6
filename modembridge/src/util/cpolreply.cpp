// The reader of the preferred-operator list (+CPOL) answer.
#include <cstdlib>
#include <cstring>

#include "commonkit.h"
#include "vekatreplies.h"
#include "vekparse.h"

namespace {

// Turns a +CPOL answer of several lines into one array of operator entries. ParseCpolList skips
// the echo and prefix, then has ParseCpolLine fill a zeroed entry per line, with ParseOperator
// reading the name and ParseAccessTechnology the optional technology numbers. Counted entries
// gather in a growing block, which is copied to the caller's list only if the whole answer
// succeeds. A dropped line does not fail the others.
constexpr DWORD kEntrySize = sizeof(VEK_STRUCT_OperatorEntry);
constexpr DWORD kNamesSize = sizeof(VEK_STRUCT_OperatorNames);
constexpr DWORD kNoErrorNumber = VEK_CME_UNKNOWN;

// An unquoted numeric operator, as the digits it is written with (leading
// zeros are part of an MNC).
BOOL ParseNumericDigits(LPCSTR szText, LPSTR szBuffer, UINT cbBuffer, LPCSTR& rszPointer) {
  LPCSTR walk = szText;
  SkipChars(walk, walk, " ");
  UINT digits = 0;
  while (walk[digits] >= '0' && walk[digits] <= '9') ++digits;
  // One place is kept for the terminator, so a buffer of 7 takes at most 6 digits. On FALSE
  // neither the buffer nor rszPointer has changed.
  if (digits == 0 || digits >= cbBuffer) return FALSE;
  memcpy(szBuffer, walk, digits);
  szBuffer[digits] = '\0';
  rszPointer = walk + digits;
  SkipChars(rszPointer, rszPointer, " ");
  return TRUE;
}

// The operator of one line in the line's format; FALSE drops the entry.
BOOL ParseOperator(UINT format, LPCSTR& rszWalk, VEK_STRUCT_OperatorNames& names) {
  switch (format) {
    case VEK_OPFORMAT_LONG:
      if (!ParseString(rszWalk, names.szLongName, sizeof(names.szLongName), rszWalk)) return FALSE;
      // An empty name is accepted: its bit stays clear, but the line can still be counted.
      if (names.szLongName[0] != '\0') names.dwParams |= VEK_OPNAME_LONG;
      return TRUE;
    case VEK_OPFORMAT_SHORT:
      if (!ParseString(rszWalk, names.szShortName, sizeof(names.szShortName), rszWalk)) return FALSE;
      if (names.szShortName[0] != '\0') names.dwParams |= VEK_OPNAME_SHORT;
      return TRUE;
    // ParseCpolLine has already turned away formats above VEK_OPFORMAT_NUMERIC. The numeric
    // operator may come quoted or bare, and the first character decides which reader is used.
    default: {
      const BOOL read = *rszWalk == '"' ? ParseString(rszWalk, names.szNumName, sizeof(names.szNumName), rszWalk)
                                        : ParseNumericDigits(rszWalk, names.szNumName, sizeof(names.szNumName), rszWalk);
      if (!read) return FALSE;
      names.dwParams |= VEK_OPNAME_NUMERIC;
      return TRUE;
    }
  }
}

// ",<GSM>,<GSM compact>,<UTRAN>" after the operator: the technology bit, or
// FALSE when the three numbers are not all there.
BOOL ParseAccessTechnology(LPCSTR& rszWalk, DWORD& rdwBit) {
  UINT values[3] = {};
  // A local pointer is used so that rszWalk moves only when all three numbers were read.
  LPCSTR walk = rszWalk;
  for (UINT i = 0; i < 3; ++i) {
    if ((i > 0 && !MatchStringBeginning(walk, ",", walk)) || !ParseUInt(walk, TRUE, values[i], walk)) return FALSE;
  }
  // At most one bit results, and only the value 1 counts. UTRAN goes before GSM compact and that
  // before GSM: 1,0,1 gives VEK_OPNAME_UTRAN, and 0,0,0 gives no bit.
  rdwBit = values[2] == 1 ? VEK_OPNAME_UTRAN : values[1] == 1 ? VEK_OPNAME_GSM_COMPACT : values[0] == 1 ? VEK_OPNAME_GSM : 0;
  rszWalk = walk;
  return TRUE;
}

// Counted stores the entry, Dropped skips just this line, and UnknownFormat makes the whole list
// fail.
enum class LineResult { Counted, Dropped, UnknownFormat };

// One "+CPOL: " line after its prefix: <index>,<format>,<oper>[,<GSM>,<GSM compact>,<UTRAN>].
LineResult ParseCpolLine(LPCSTR& rszWalk, VEK_STRUCT_OperatorEntry& entry) {
  UINT index = 0;
  if (!ParseUInt(rszWalk, TRUE, index, rszWalk)) {
    KWLOG_C(u"VekGetPreferredOperatorListOrlo: ParseUInt for Index failed ");
    return LineResult::Dropped;
  }
  entry.dwIndex = index;
  entry.dwParams |= VEK_OPENTRY_INDEX;
  UINT format = 0;
  if (!MatchStringBeginning(rszWalk, ",", rszWalk) || !ParseUInt(rszWalk, TRUE, format, rszWalk) ||
      !MatchStringBeginning(rszWalk, ",", rszWalk)) {
    KWLOG_C(u"VekGetPreferredOperatorListOrlo: ParseUInt for format failed ");
    return LineResult::Dropped;
  }
  if (format > VEK_OPFORMAT_NUMERIC) return LineResult::UnknownFormat;
  VEK_STRUCT_OperatorNames& names = entry.stNames;
  if (!ParseOperator(format, rszWalk, names)) return LineResult::Dropped;
  if (names.szLongName[0] != '\0' || names.szShortName[0] != '\0' || names.szNumName[0] != '\0') {
    entry.dwParams |= VEK_OPENTRY_NAMES;
  }
  // A line may end after the operator and is then counted without a technology bit. Once a comma
  // follows, all three numbers must be readable or the line is dropped.
  if (!MatchStringBeginning(rszWalk, ",", rszWalk)) return LineResult::Counted;
  DWORD technology = 0;
  if (!ParseAccessTechnology(rszWalk, technology)) return LineResult::Dropped;
  names.dwParams |= technology;
  return LineResult::Counted;
}

}  // namespace

VEK_RCODE ParseCpolList(LPCSTR szCommand, LPCSTR szReply, VEK_STRUCT_OperatorEntry** ppList, DWORD* pdwCount,
                        DWORD* pdwError) {
  if (ppList == nullptr || pdwCount == nullptr || szReply == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  *ppList = nullptr;
  LPCSTR walk = szReply;
  if (!MatchStringBeginning(szReply, szCommand != nullptr ? szCommand : "", walk)) {
    KWLOG_T(u"MatchStringBeginning failed (echo ) ");
    walk = szReply;
  }
  ParseRspPrefix(walk, walk);

  VEK_RCODE status = VEK_RCODE_OK;
  void* entries = nullptr;  // GrowArray's block
  UINT allocated = 0;
  UINT count = 0;
  // An answer without any such line skips the loop and returns VEK_RCODE_OK with a null list and
  // count 0.
  while (MatchStringBeginning(walk, "+CPOL: ", walk)) {
    // Room is made before the line is parsed. If the line is then dropped, count stays below
    // allocated and the next line uses the same slot.
    if (count == allocated && !GrowArray(&entries, kEntrySize, count, &allocated, 1)) {
      KWLOG_C(u"VekGetPreferredOperatorListOrlo:  FAILED to allocate memory");
      if (pdwError != nullptr) *pdwError = kNoErrorNumber;
      status = VEK_RCODE_BUFFER_TOO_SMALL;
      break;
    }
    // Parsing into a local entry keeps half-filled data from dropped lines out of the block.
    VEK_STRUCT_OperatorEntry entry;
    memset(&entry, 0, sizeof(entry));
    entry.dwSize = kEntrySize;
    entry.stNames.dwSize = kNamesSize;
    const LineResult result = ParseCpolLine(walk, entry);
    // The loop still runs on, but no later line sets the status back to VEK_RCODE_OK.
    if (result == LineResult::UnknownFormat) status = VEK_RCODE_FAILED;  // fails the whole list
    const bool counted = result == LineResult::Counted;
    if (counted) memcpy(static_cast<BYTE*>(entries) + size_t{count++} * kEntrySize, &entry, kEntrySize);
    // Moves past the end of the line whatever ParseCpolLine left unread, so that the next prefix
    // test starts at the following line.
    if (!FindRspPostfix(walk, walk)) {
      KWLOG_C(u"VekGetPreferredOperatorListOrlo: FindRspPostfix failed ");
      if (pdwError != nullptr) *pdwError = kNoErrorNumber;
      status = VEK_RCODE_FAILED;
      break;
    }
  }

  // The caller frees the list with free().
  if (status == VEK_RCODE_OK && count > 0) {
    *ppList = static_cast<VEK_STRUCT_OperatorEntry*>(malloc(size_t{count} * kEntrySize));
    // The count below follows the status, so a failed allocation also reports 0 entries.
    if (*ppList == nullptr) {
      status = VEK_RCODE_BUFFER_TOO_SMALL;
    } else {
      memcpy(*ppList, entries, size_t{count} * kEntrySize);
    }
  }
  // The block is freed on success too, because the caller received a malloc copy and must not get
  // memory made with new[].
  delete[] static_cast<BYTE*>(entries);
  *pdwCount = status == VEK_RCODE_OK ? count : 0;
  return status;
}
