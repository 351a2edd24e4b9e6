// IS-95 digit coding: country and network codes, MIN1 and MIN2.
//
// A group of digits d1 d2 ... is coded by counting each 0 as 10 and taking the
// weighted sum minus the sum of the weights (111 for three digits, 11 for two).
#include "kw_convert.h"

namespace {

// Decoding: each decimal place of a code (0..9) indexes this table.
constexpr char16_t kDigitTable[] = u"1234567890";
static_assert(sizeof(kDigitTable) / sizeof(kDigitTable[0]) == 11, "ten digits and the terminator");

int DigitValue(WCHAR ch) { return (ch == u'0') ? 10 : static_cast<int>(ch - u'0'); }

bool IsDigit(WCHAR ch) { return ch >= u'0' && ch <= u'9'; }

// Three digits of a code 0..999 through the digit table.
bool DecodeThree(int nCode, WCHAR* pOut) {
  if (nCode < 0 || nCode > 999) return false;
  pOut[0] = kDigitTable[nCode / 100];
  pOut[1] = kDigitTable[(nCode / 10) % 10];
  pOut[2] = kDigitTable[nCode % 10];
  return true;
}

}  // namespace

int EncodeMCC1112(LPCWSTR pszDigits, bool bIsMcc) {
  const size_t cDigits = bIsMcc ? 3 : 2;
  if (pszDigits == nullptr) return -1;
  const size_t cch = wcslen(pszDigits);
  if (cch < cDigits) return -1;
  // The digits are taken from the right.
  const WCHAR* p = pszDigits + (cch - cDigits);
  int nSum = 0;
  for (size_t i = 0; i < cDigits; ++i) {
    if (!IsDigit(p[i])) return -1;
    nSum = nSum * 10 + DigitValue(p[i]);
  }
  return nSum - (bIsMcc ? 111 : 11);
}

int DecodeMCC1112(int nCode, bool bIsMcc) {
  const int nMax = bIsMcc ? 999 : 99;
  if (nCode < 0 || nCode > nMax) return -1;
  int nValue = nCode + (bIsMcc ? 111 : 11);
  const int cDigits = bIsMcc ? 3 : 2;
  int nResult = 0;
  int nPlace = 1;
  // From the right: a place digit of 0 was a coded 10, a 0 with a borrow.
  for (int i = 0; i < cDigits; ++i) {
    const int nDigit = nValue % 10;
    nValue /= 10;
    if (nDigit == 0) --nValue;
    nResult += nDigit * nPlace;
    nPlace *= 10;
  }
  return nResult;
}

bool EncodePhoneNumber(LPCWSTR pszDigits, DWORD* pdwMin) {
  if (pszDigits == nullptr || pdwMin == nullptr) return false;
  const size_t cch = wcsnlen(pszDigits, 20);
  if (cch == 0 || cch >= 20) return false;
  for (size_t i = 0; i < cch; ++i)
    if (!IsDigit(pszDigits[i])) return false;
  // The number's last seven digits (a shorter text reads with leading zeros).
  WCHAR d[7];
  for (size_t i = 0; i < 7; ++i) d[i] = u'0';
  const size_t cTake = cch < 7 ? cch : 7;
  for (size_t i = 0; i < cTake; ++i) d[7 - cTake + i] = pszDigits[cch - cTake + i];

  const DWORD dwFirst = static_cast<DWORD>(DigitValue(d[0]) * 100 + DigitValue(d[1]) * 10 + DigitValue(d[2]) - 111);
  const DWORD dwFourth = static_cast<DWORD>(DigitValue(d[3]));
  const DWORD dwLast = static_cast<DWORD>(DigitValue(d[4]) * 100 + DigitValue(d[5]) * 10 + DigitValue(d[6]) - 111);
  *pdwMin = (dwFirst << 14) | (dwFourth << 10) | dwLast;
  return true;
}

bool DecodePhoneNumber(LPWSTR pszOut, DWORD dwMin) {
  if (pszOut == nullptr) return false;
  const int nFirst = static_cast<int>((dwMin >> 14) & 0x3FF);
  const DWORD dwFourth = (dwMin >> 10) & 0xF;
  const int nLast = static_cast<int>(dwMin & 0x3FF);
  WCHAR szDigits[8];
  if (!DecodeThree(nFirst, szDigits) || !DecodeThree(nLast, szDigits + 4) || dwFourth > 10) {
    pszOut[0] = u'\0';
    return false;
  }
  szDigits[3] = static_cast<WCHAR>(u'0' + (dwFourth % 10));
  szDigits[7] = u'\0';
  for (int i = 0; i < 8; ++i) pszOut[i] = szDigits[i];
  return true;
}

bool DecodeAreaCode(LPWSTR pszOut, WORD wMin2) {
  if (pszOut == nullptr) return false;
  if (!DecodeThree(wMin2, pszOut)) {
    pszOut[0] = u'\0';
    return false;
  }
  pszOut[3] = u'\0';
  return true;
}
