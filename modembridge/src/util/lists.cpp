// Lookups in value tables and the value lists of AT test replies: "(0-2,5)"
// and ("name","name").
#include <cstdint>
#include <cstring>

#include "vekparse.h"

namespace {

// Turns the lists an AT test reply gives into bit masks, using tables that map numbers or names to
// values. ParseNumberList and ParseNameList walk the text item by item, look each item up in the
// caller's table, OR the values found and leave the cursor behind the closing parenthesis. The
// forward lookups search by halves and need tables sorted by key; the reverse lookups scan from
// the start. No state is kept between calls.
constexpr UINT kMaxListName = 260;  // 259 characters and the terminator

// ORs the values of every table entry whose key lies in [low, high]. The table
// is walked rather than the range, so that a long range costs no more than the table.
DWORD MaskOfRange(const VEK_LISTVALUEMAP* rgMap, UINT nCount, uint64_t low, uint64_t high) {
  DWORD mask = 0;
  for (UINT i = 0; i < nCount; ++i) {
    // Several entries may fall in the range and all of them count, so this works on an unsorted
    // table too.
    if (rgMap[i].dwKey >= low && rgMap[i].dwKey <= high) mask |= rgMap[i].dwValue;
  }
  return mask;
}

}  // namespace

// Halves the range [low, high) until the key is met, so rgMap must be sorted by ascending dwKey. A
// miss leaves rdwValue at 0, which a table may also hold as a real value; only the return value
// tells the two apart.
BOOL LookupByNumber(DWORD dwNumber, const VEK_LISTVALUEMAP* rgMap, UINT nCount, DWORD& rdwValue) {
  rdwValue = 0;
  if (rgMap == nullptr) return FALSE;
  UINT low = 0, high = nCount;
  while (low < high) {
    const UINT mid = low + (high - low) / 2;
    if (rgMap[mid].dwKey == dwNumber) {
      rdwValue = rgMap[mid].dwValue;
      return TRUE;
    }
    if (rgMap[mid].dwKey < dwNumber) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return FALSE;
}

// The table must be sorted in strcmp order, which is by byte value and case-sensitive: "SM" comes
// before "sm", and the two are different keys.
BOOL LookupByName(LPCSTR szName, const VEK_LISTSTRINGMAP* rgMap, UINT nCount, DWORD& rdwValue) {
  rdwValue = 0;
  if (szName == nullptr || rgMap == nullptr) return FALSE;
  UINT low = 0, high = nCount;
  while (low < high) {
    const UINT mid = low + (high - low) / 2;
    const int order = strcmp(rgMap[mid].szKey, szName);
    if (order == 0) {
      rdwValue = rgMap[mid].dwValue;
      return TRUE;
    }
    if (order < 0) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return FALSE;
}

// The tables are ordered by key and not by value, hence the linear scan. When several keys share a
// value the first one wins, and a miss leaves rdwKey untouched.
BOOL LookupKeyByValue(DWORD dwValue, const VEK_LISTVALUEMAP* rgMap, UINT nCount, DWORD& rdwKey) {
  if (rgMap == nullptr) return FALSE;
  for (UINT i = 0; i < nCount; ++i) {
    if (rgMap[i].dwValue == dwValue) {
      rdwKey = rgMap[i].dwKey;
      return TRUE;
    }
  }
  return FALSE;
}

BOOL LookupKeyByValue(DWORD dwValue, const VEK_LISTSTRINGMAP* rgMap, UINT nCount, LPCSTR& rszKey) {
  if (rgMap == nullptr) return FALSE;
  for (UINT i = 0; i < nCount; ++i) {
    if (rgMap[i].dwValue == dwValue) {
      // The caller receives the table's own pointer, which is valid only as long as the table is.
      rszKey = rgMap[i].szKey;
      return TRUE;
    }
  }
  return FALSE;
}

BOOL ParseNumberList(LPCSTR szText, const VEK_LISTVALUEMAP* rgMap, UINT nCount, DWORD& rdwMask, LPCSTR& rszPointer) {
  rdwMask = 0;
  if (szText == nullptr || rgMap == nullptr || *szText != '(') return FALSE;
  DWORD mask = 0;
  LPCSTR walk = szText + 1;
  for (;;) {
    // At least one number is needed, so "()" fails. ParseUInt also takes the spaces around a
    // number, so "( 0 - 2 , 5 )" reads like "(0-2,5)".
    UINT first = 0;
    if (!ParseUInt(walk, TRUE, first, walk)) return FALSE;
    uint64_t low = first, high = first;
    if (*walk == '-') {
      UINT last = 0;
      if (!ParseUInt(walk + 1, TRUE, last, walk)) return FALSE;
      if (first > last) return FALSE;  // a reversed range is malformed
      high = last;
    } else if (*walk == 'x') {
      ++walk;
      // A trailing x stands for any last digit: "12x" covers 120 to 129. The product is taken in
      // 64 bits because a large first number times ten would wrap in 32.
      low = uint64_t{first} * 10;
      high = low + 9;
    }
    mask |= MaskOfRange(rgMap, nCount, low, high);
    if (*walk == ',') {
      ++walk;
      continue;
    }
    if (*walk != ')') return FALSE;
    // The outputs are set only once the closing parenthesis is seen, so a malformed list gives
    // mask 0 and leaves rszPointer alone.
    rdwMask = mask;
    rszPointer = walk + 1;
    return TRUE;
  }
}

BOOL ParseNameList(LPCSTR szText, const VEK_LISTSTRINGMAP* rgMap, UINT nCount, DWORD& rdwMask, LPCSTR& rszPointer) {
  rdwMask = 0;
  if (szText == nullptr || rgMap == nullptr || *szText != '(') return FALSE;
  DWORD mask = 0;
  LPCSTR walk = szText + 1;
  for (;;) {
    char szName[kMaxListName];
    if (!ParseString(walk, szName, sizeof(szName), walk)) return FALSE;
    DWORD value = 0;
    // A name the table doesn't hold is skipped without failing the list, so a device may report
    // more than is known here.
    if (LookupByName(szName, rgMap, nCount, value)) mask |= value;
    if (*walk == ',') {
      ++walk;
      continue;
    }
    if (*walk != ')') return FALSE;
    rdwMask = mask;
    rszPointer = walk + 1;
    return TRUE;
  }
}
