// Field rules and records of the provisioning pages.
#include "provision.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "dialcode.h"

namespace {

// The decimal value of at most `chars` characters of the text (an empty text is 0).
LONG ValueOf(LPCWSTR pszText, size_t chars) {
  // Six characters hold the longest number read here, five digits and the terminator. The inner
  // minimum keeps a larger count from going past the buffer.
  WCHAR szValue[kSidNidChars + 1] = {};
  StringCchCopyNW(szValue, std::min(chars, kSidNidChars) + 1, pszText, chars);
  return _wtol(szValue);
}

// Copies at most `chars` characters of the text into a slot of `cchSlot`
// characters, terminated, the rest of the slot cleared.
void PutText(WCHAR* pszSlot, size_t cchSlot, LPCWSTR pszText, size_t chars) {
  // Records are filled again over what they held before, so digits of an earlier, longer value
  // would otherwise stay behind the new terminator.
  memset(pszSlot, 0, cchSlot * sizeof(WCHAR));
  StringCchCopyNW(pszSlot, cchSlot, pszText, chars);
}

}  // namespace

// A reported 11 stays 11, while 0 or 12 becomes 10, so callers only have to handle these two
// lengths.
DWORD MdnLengthRule(DWORD dwReported) {
  return dwReported == kMdnLengthDefault || dwReported == kMdnLengthLong ? dwReported : kMdnLengthDefault;
}

// An empty text passes, so a field that may not be empty has to check its length itself, as MCC
// and MNC do.
BOOL IsDigits(LPCWSTR pszText) {
  for (; *pszText != 0; ++pszText)
    if (*pszText < u'0' || *pszText > u'9') return FALSE;
  return TRUE;
}

// The MDN must match dwMdnLength exactly, so pass a length that has been through MdnLengthRule.
// The text must not be null.
BOOL IsFieldValid(MslField field, LPCWSTR pszText, DWORD dwMdnLength) {
  const size_t length = wcslen(pszText);
  // Every field is a number: a letter or sign would reach the modem as is,
  // or be read as a number it is not.
  if (!IsDigits(pszText)) return FALSE;
  switch (field) {
    case kFieldMdn:
      return length == dwMdnLength;
    case kFieldMin:
      return length == kMinChars;
    case kFieldMcc: {
      // Longer than its three digits it would be saved cut short.
      if (length == kMccChars) {
        const LONG value = ValueOf(pszText, kMccChars);
        return value >= 0 && value <= 999;
      }
      // A shorter code such as "31" is accepted and saved as typed. FieldsNotHeld therefore
      // compares MCC and MNC by number, not by text.
      return length != 0 && length < kMccChars;
    }
    case kFieldMnc: {
      // Longer than its two digits it would be saved cut short, as an MCC over three.
      if (length == kMncChars) {
        const LONG value = ValueOf(pszText, kMncChars);
        return value >= 0 && value <= 99;
      }
      return length != 0 && length < kMncChars;
    }
    case kFieldSid: {
      // An empty text reads as 0 and passes. "40000" is refused here but is valid as a NID, whose
      // limit is 65535.
      const LONG value = ValueOf(pszText, kSidNidChars);
      return value >= 0 && value <= 32767;
    }
    case kFieldNid: {
      const LONG value = ValueOf(pszText, kSidNidChars);
      return value >= 0 && value <= 65535;
    }
    default:
      return FALSE;
  }
}

BOOL IsMslSaveAllowed(const BOOL rgbValid[kMslFieldCount], LONG nCarrier) {
  // kFieldSid serves as a count here: the four fields before it in MslField are MDN, MIN, MCC and
  // MNC. Reordering the enum would change which fields carrier index 1 checks.
  const int nChecked = nCarrier == kCarrierPelorus ? kFieldSid : kMslFieldCount;
  for (int i = 0; i < nChecked; ++i)
    if (!rgbValid[i]) return FALSE;
  return TRUE;
}

void BuildMslRecord(const MslInput& input, LONG nCarrier, ProvisionInfo* pInfo) {
  pInfo->dwSize = sizeof(ProvisionInfo);
  pInfo->dwMask = kMslSaveMask;
  KW_LOG_HERE();
  WriteLog(KW_LOG_TRACE, u"MSL Mask = %x", pInfo->dwMask);
  // The mask becomes 0x17F on these carriers. The trace above is written before this bit is added,
  // so it shows 7f on every carrier.
  if (nCarrier != kCarrierPelorus) pInfo->dwMask |= kMslSidNidMask;

  pInfo->wField14 = static_cast<WORD>(input.dwMdnLength);
  PutText(pInfo->szField16, std::size(pInfo->szField16), input.pszMdn, kMdnSaveChars);
  PutText(pInfo->szField62, std::size(pInfo->szField62), input.pszMin, kMinFirstChars);
  const size_t minLength = wcslen(input.pszMin);
  // "2125551234" is split into "212" and "5551234". The minimum keeps the start within the text: a
  // MIN of "21" starts at its terminator and gives an empty second part.
  PutText(pInfo->szField70, std::size(pInfo->szField70), input.pszMin + std::min(minLength, kMinFirstChars),
          kMinChars - kMinFirstChars);
  PutText(pInfo->szField48, std::size(pInfo->szField48), input.pszMcc, kMccChars);
  PutText(pInfo->szField56, std::size(pInfo->szField56), input.pszMnc, kMncChars);
  // The condition matches the one that adds kMslSidNidMask, so the two fields are written only
  // when the mask names them.
  if (nCarrier != kCarrierPelorus) {
    pInfo->wField108 = static_cast<WORD>(ValueOf(input.pszSid, kSidNidChars));
    pInfo->wField110 = static_cast<WORD>(ValueOf(input.pszNid, kSidNidChars));
  }
  pInfo->wField88 = static_cast<WORD>(input.dwAccolc);
  pInfo->wField86 = static_cast<WORD>(input.dwSlotCycle);
}

void BuildOtkslRecord(LPCWSTR pszMdn, LPCWSTR pszMin, DWORD dwMdnLength, ProvisionInfo* pInfo) {
  pInfo->dwSize = sizeof(ProvisionInfo);
  pInfo->dwMask = kOtkslSaveMask;
  KW_LOG_HERE();
  WriteLog(KW_LOG_TRACE, u"MSL Mask = %x", pInfo->dwMask);
  pInfo->wField14 = static_cast<WORD>(dwMdnLength);
  PutText(pInfo->szField16, std::size(pInfo->szField16), pszMdn, kMdnSaveChars);
  PutText(pInfo->szField62, std::size(pInfo->szField62), pszMin, kMinFirstChars);
  const size_t minLength = wcslen(pszMin);
  PutText(pInfo->szField70, std::size(pInfo->szField70), pszMin + std::min(minLength, kMinFirstChars),
          kMinChars - kMinFirstChars);
}

namespace {

// A slot's text, read within the slot.
template <size_t N>
std::u16string SlotText(const WCHAR (&slot)[N]) {
  // The size is tested before the character, so a slot filled to its end without a terminator is
  // not read past.
  size_t n = 0;
  while (n < N && slot[n] != 0) ++n;
  return std::u16string(slot, n);
}

// The decimal value of a slot's digits; -1 when it is empty or holds anything else.
template <size_t N>
LONG SlotNumber(const WCHAR (&slot)[N]) {
  const std::u16string text = SlotText(slot);
  // An empty slot has to differ from one holding "0", and -1 cannot come from digits.
  if (text.empty()) return -1;
  LONG value = 0;
  for (WCHAR c : text) {
    if (c < u'0' || c > u'9') return -1;
    value = value * 10 + (c - u'0');
  }
  return value;
}

}  // namespace

void FieldsNotHeld(const ProvisionInfo& sent, const ProvisionInfo& held, LPWSTR pszNames, size_t cchNames) {
  struct Check {
    DWORD dwBit;
    LPCWSTR pszName;
    bool bSame;
  };
  // SID and NID share one mask bit but have their own rows, so either can be named alone. For MCC
  // and MNC the sent number must be at least 0, because two unreadable slots would both give -1
  // and count as equal.
  const Check checks[] = {
      {0x1, u"MDN", SlotText(sent.szField16) == SlotText(held.szField16)},
      {0x8, u"MIN",
       SlotText(sent.szField62) == SlotText(held.szField62) && SlotText(sent.szField70) == SlotText(held.szField70)},
      {0x2, u"MCC", SlotNumber(sent.szField48) >= 0 && SlotNumber(sent.szField48) == SlotNumber(held.szField48)},
      {0x4, u"MNC", SlotNumber(sent.szField56) >= 0 && SlotNumber(sent.szField56) == SlotNumber(held.szField56)},
      {0x100, u"SID", sent.wField108 == held.wField108},
      {0x100, u"NID", sent.wField110 == held.wField110},
      {0x40, u"access overload class", sent.wField88 == held.wField88},
      {0x20, u"slot cycle index", sent.wField86 == held.wField86},
  };
  std::u16string names;
  for (const Check& check : checks) {
    // With a sent mask of 0x19 and a held mask of 0x1, an equal MDN is passed over and MIN is
    // named, even if its digits match.
    if ((sent.dwMask & check.dwBit) == 0) continue;
    if ((held.dwMask & check.dwBit) != 0 && check.bSame) continue;
    if (!names.empty()) names += u", ";
    names += check.pszName;
  }
  // An empty result is what DescribeProvisionSave takes as a complete save.
  StringCchCopyW(pszNames, cchNames, names.c_str());
}

void FormatMin(const ProvisionInfo& info, LPWSTR pszMin, size_t cchMin) {
  constexpr size_t kFirst = std::size(ProvisionInfo{}.szField62);
  constexpr size_t kSecond = std::size(ProvisionInfo{}.szField70);
  // Each buffer has one character more than its slot, so a slot full to its last character still
  // gets a terminator.
  WCHAR szFirst[kFirst + 1] = {};
  WCHAR szSecond[kSecond + 1] = {};
  // The slots come from the driver: read each within its own size.
  StringCchCopyNW(szFirst, kFirst + 1, info.szField62, kFirst);
  StringCchCopyNW(szSecond, kSecond + 1, info.szField70, kSecond);
  StringCchPrintfW(pszMin, cchMin, u"%s%s", szFirst, szSecond);
}

// The output is written only on success, so the caller's value survives a refused text.
BOOL ParseSecondValue(LPCWSTR pszText, DWORD* pdwValue) {
  const size_t length = wcslen(pszText);
  // Eight digits reach at most 99999999, which fits a DWORD, so the sum below cannot wrap before
  // the limit is checked: 16777215 passes and 16777216 is refused.
  if (length == 0 || length > kSecondValueChars) return FALSE;
  DWORD dwValue = 0;
  for (size_t i = 0; i < length; ++i) {
    if (!iswdigit(pszText[i])) return FALSE;
    dwValue = dwValue * 10 + static_cast<DWORD>(pszText[i] - u'0');
  }
  if (dwValue > kSecondValueMax) return FALSE;
  *pdwValue = dwValue;
  return TRUE;
}

void BuildNvItem4(DWORD dwValue, BYTE rgbRecord[kNvItem4Bytes]) {
  memset(rgbRecord, 0, kNvItem4Bytes);
  rgbRecord[0] = static_cast<BYTE>(kNvItem4Bytes);
  // The value is stored in three bytes, highest first: 66051 (0x010203) gives 1, 2, 3. Higher bits
  // would be dropped, which the limit in ParseSecondValue rules out for values it has parsed.
  rgbRecord[6] = static_cast<BYTE>(dwValue >> 16);
  rgbRecord[7] = static_cast<BYTE>(dwValue >> 8);
  rgbRecord[8] = static_cast<BYTE>(dwValue);
}
