// Bounded text and formatting, the text holders, RandomInRange and string resources.
#include <cstdlib>
#include <cstring>

#include "toolbox.h"

// ---- bounded text ----

namespace {

// The bound is tested before the character, so nothing at or beyond cchMax is read. A result equal
// to cchMax means no terminator was found.
template <class C>
size_t BoundedLength(const C* psz, size_t cchMax) {
  size_t cch = 0;
  while (cch < cchMax && psz[cch]) ++cch;
  return cch;
}

template <class C>
C* BoundedCopy(C* pszDest, const C* pszSource, UINT cchDest) {
  if (!pszDest || cchDest == 0) return pszDest;
  // One place is kept for the terminator, so "hello" copied into a size of 4 becomes "hel". A null
  // source empties the destination.
  const size_t cch = pszSource ? BoundedLength(pszSource, cchDest - 1) : 0;
  // memmove allows the source and the destination to overlap.
  if (cch) std::memmove(pszDest, pszSource, cch * sizeof(C));
  pszDest[cch] = 0;
  return pszDest;
}

template <class C>
C* BoundedCat(C* pszDest, const C* pszSource, UINT cchDest) {
  if (!pszDest || cchDest == 0) return pszDest;
  // cchDest is the size of the whole destination, not the room left in it.
  const size_t cchHave = BoundedLength(pszDest, cchDest);
  if (cchHave >= cchDest) {  // not terminated within its size
    pszDest[cchDest - 1] = 0;
    return pszDest;
  }
  // Joining "defg" to "abc" in a size of 6 leaves room for 6 - 1 - 3 = 2 characters and gives
  // "abcde".
  const size_t cch = pszSource ? BoundedLength(pszSource, cchDest - 1 - cchHave) : 0;
  if (cch) std::memmove(pszDest + cchHave, pszSource, cch * sizeof(C));
  pszDest[cchHave + cch] = 0;
  return pszDest;
}

}  // namespace

LPWSTR SafeWcsCopy(LPWSTR pszDest, LPCWSTR pszSource, UINT cchDest) { return BoundedCopy(pszDest, pszSource, cchDest); }
LPWSTR SafeWcsCat(LPWSTR pszDest, LPCWSTR pszSource, UINT cchDest) { return BoundedCat(pszDest, pszSource, cchDest); }
char* SafeStrCopy(char* pszDest, const char* pszSource, UINT cchDest) { return BoundedCopy(pszDest, pszSource, cchDest); }
char* SafeStrCat(char* pszDest, const char* pszSource, UINT cchDest) { return BoundedCat(pszDest, pszSource, cchDest); }

// The result is all or nothing: text that does not fit leaves an empty string and returns 0, not a
// cut-off text. An empty result returns 0 as well. Callers such as FormatHexDump can therefore add
// the return value to a position without testing for a negative one.
int SafeWcsFormat(LPWSTR pszDest, UINT cchDest, LPCWSTR pszFormat, ...) {
  if (!pszDest || cchDest == 0) return 0;
  int cch = -1;
  if (pszFormat && cchDest > 1) {
    va_list args;
    va_start(args, pszFormat);
    cch = _vsnwprintf(pszDest, cchDest - 1, pszFormat, args);  // at most cchDest - 1 characters
    va_end(args);
  }
  // Covers a negative return and also a count larger than the room, the two ways in which such
  // functions report text that did not fit.
  if (cch <= 0 || static_cast<UINT>(cch) > cchDest - 1) {
    pszDest[0] = 0;
    return 0;
  }
  // When the text fills exactly cchDest - 1 places the formatter writes no terminator, so it is
  // added here.
  pszDest[cch] = 0;
  return cch;
}

// The narrow twin of SafeWcsFormat with the same contract: complete text and its length, or an
// empty string and 0.
int SafeStrFormat(char* pszDest, UINT cchDest, const char* pszFormat, ...) {
  if (!pszDest || cchDest == 0) return 0;
  int cch = -1;
  if (pszFormat && cchDest > 1) {
    va_list args;
    va_start(args, pszFormat);
    cch = _vsnprintf(pszDest, cchDest - 1, pszFormat, args);
    va_end(args);
  }
  if (cch <= 0 || static_cast<UINT>(cch) > cchDest - 1) {
    pszDest[0] = 0;
    return 0;
  }
  pszDest[cch] = 0;
  return cch;
}

// ---- text holders ----

namespace {

// A chStop of 0 means that the whole text counts. With ';' as the stop, "abc;def" gives 3.
template <class C>
size_t LengthBeforeStop(const C* psz, C chStop) {
  size_t cch = 0;
  while (psz[cch] && (chStop == 0 || psz[cch] != chStop)) ++cch;
  return cch;
}

// cch excludes the terminator. Room for it is added, but the memory is not cleared, so the caller
// must write it. The block has to be released with LocalFree, as the holders' destructors do.
template <class C>
C* AllocText(size_t cch) {
  return static_cast<C*>(LocalAlloc(LMEM_FIXED, (cch + 1) * sizeof(C)));
}

template <class C>
C* CopyBeforeStop(const C* psz, C chStop) {
  // Null and empty text give NULL, whereas text that begins with the stop character gives an
  // allocated empty string.
  if (!psz || !*psz) return NULL;
  const size_t cch = LengthBeforeStop(psz, chStop);
  C* pszCopy = AllocText<C>(cch);
  if (!pszCopy) return NULL;
  std::memcpy(pszCopy, psz, cch * sizeof(C));
  pszCopy[cch] = 0;
  return pszCopy;
}

}  // namespace

CTextHolderA::~CTextHolderA() {
  if (m_psz) LocalFree(m_psz);
}

CTextHolderW::~CTextHolderW() {
  if (m_psz) LocalFree(m_psz);
}

CWideToAnsi::CWideToAnsi(LPCWSTR pszText, WCHAR chStop) {
  if (!pszText || !*pszText) return;
  const size_t cch = LengthBeforeStop(pszText, chStop);
  // Text that begins with the stop character leaves m_psz unset here. The upper limit is there
  // because the conversion takes its length as an int.
  if (cch == 0 || cch > 0x7FFFFFFF) return;
  // The first call only measures. The length is passed explicitly, so cb does not include a
  // terminator and one is added by hand at the end.
  const int cb = WideCharToMultiByte(CP_ACP, 0, pszText, static_cast<int>(cch), NULL, 0, NULL, NULL);
  if (cb <= 0) return;
  char* psz = AllocText<char>(static_cast<size_t>(cb));
  if (!psz) return;
  // A result that differs from the measured size is dropped, so the holder has either the full
  // conversion or none.
  if (WideCharToMultiByte(CP_ACP, 0, pszText, static_cast<int>(cch), psz, cb, NULL, NULL) != cb) {
    LocalFree(psz);
    return;
  }
  psz[cb] = 0;
  m_psz = psz;
}

CWideToAnsi::CWideToAnsi(const char* pszText, char chStop) { m_psz = CopyBeforeStop(pszText, chStop); }

CAnsiToWide::CAnsiToWide(const char* pszText, char chStop) {
  if (!pszText || !*pszText) return;
  const size_t cb = LengthBeforeStop(pszText, chStop);
  if (cb == 0 || cb > 0x7FFFFFFF) return;
  // Measured first because the number of wide characters can be smaller than the number of bytes
  // in a multi-byte code page.
  const int cch = MultiByteToWideChar(CP_ACP, 0, pszText, static_cast<int>(cb), NULL, 0);
  if (cch <= 0) return;
  WCHAR* psz = AllocText<WCHAR>(static_cast<size_t>(cch));
  if (!psz) return;
  if (MultiByteToWideChar(CP_ACP, 0, pszText, static_cast<int>(cb), psz, cch) != cch) {
    LocalFree(psz);
    return;
  }
  psz[cch] = 0;
  m_psz = psz;
}

CAnsiToWide::CAnsiToWide(LPCWSTR pszText, WCHAR chStop) { m_psz = CopyBeforeStop(pszText, chStop); }

CNarrowText::CNarrowText(LPCWSTR pszText) {
  if (!pszText || !*pszText) return;
  const size_t cch = wcslen(pszText);
  char* psz = AllocText<char>(cch);
  if (!psz) return;
  // No code page is involved: each unit up to 255 becomes the byte of the same value, so 0xE9
  // stays 0xE9 and 0x20AC becomes '?'. A surrogate pair becomes two question marks.
  for (size_t i = 0; i < cch; ++i) psz[i] = pszText[i] > 255 ? '?' : static_cast<char>(pszText[i]);
  psz[cch] = 0;
  m_psz = psz;
}

CNarrowText::CNarrowText(const char* pszText) { m_psz = CopyBeforeStop(pszText, '\0'); }

CVisibleCrLf::CVisibleCrLf(LPCWSTR pszText, WCHAR chCr, WCHAR chLf) {
  if (!pszText || !*pszText) return;
  const size_t cch = wcslen(pszText);
  WCHAR* psz = AllocText<WCHAR>(cch * 4);  // each character takes at most 4
  if (!psz) return;
  size_t cchOut = 0;
  for (size_t i = 0; i < cch; ++i) {
    // If chCr and chLf are equal, the <cr> form is used.
    const WCHAR* pszName = pszText[i] == chCr ? u"<cr>" : (pszText[i] == chLf ? u"<lf>" : NULL);
    if (pszName) {
      // Four characters are copied without the literal's own terminator, since more text may
      // follow.
      std::memcpy(psz + cchOut, pszName, 4 * sizeof(WCHAR));
      cchOut += 4;
    } else {
      psz[cchOut++] = pszText[i];
    }
  }
  psz[cchOut] = 0;
  m_psz = psz;
}

CVisibleBytes::CVisibleBytes(const BYTE* pbData, DWORD cbData, bool fHex, char chCr, char chLf) {
  if (!pbData || cbData == 0) return;
  char* psz = AllocText<char>(static_cast<size_t>(cbData) * 4);  // each byte takes at most 4
  if (!psz) return;
  static const char kHex[] = "0123456789abcdef";
  size_t cchOut = 0;
  for (DWORD i = 0; i < cbData; ++i) {
    const BYTE b = pbData[i];
    // The two marks are tested before the printable range, so they are replaced even if a caller
    // picks printable ones. The cast is needed where char is signed, because a mark above 127
    // would otherwise compare as negative.
    if (b == static_cast<BYTE>(chCr)) {
      std::memcpy(psz + cchOut, "<cr>", 4);
      cchOut += 4;
    } else if (b == static_cast<BYTE>(chLf)) {
      std::memcpy(psz + cchOut, "<lf>", 4);
      cchOut += 4;
    } else if (b >= 32 && b <= 126) {
      psz[cchOut++] = static_cast<char>(b);
    } else if (fHex) {
      // With fHex and 0x0D as chCr, the bytes 0x41 0x0D 0x01 become "A<cr>[01]". Without fHex the
      // last one becomes '?'.
      psz[cchOut++] = '[';
      psz[cchOut++] = kHex[b >> 4];
      psz[cchOut++] = kHex[b & 0xF];
      psz[cchOut++] = ']';
    } else {
      psz[cchOut++] = '?';
    }
  }
  psz[cchOut] = 0;
  m_psz = psz;
}

CHexBytes::CHexBytes(const BYTE* pbData, DWORD cbData) {
  if (!pbData || cbData == 0) return;
  char* psz = AllocText<char>(static_cast<size_t>(cbData) * 4);
  if (!psz) return;
  static const char kHex[] = "0123456789abcdef";
  // Each byte has a fixed width of four characters, printable or not: 0x0A 0xFF gives "[0a][ff]".
  for (DWORD i = 0; i < cbData; ++i) {
    psz[4 * i] = '[';
    psz[4 * i + 1] = kHex[pbData[i] >> 4];
    psz[4 * i + 2] = kHex[pbData[i] & 0xF];
    psz[4 * i + 3] = ']';
  }
  psz[static_cast<size_t>(cbData) * 4] = 0;
  m_psz = psz;
}

// ---- random numbers ----

int RandomInRangeFrom(int nLow, int nHigh, DWORD dwRandom, DWORD dwRandomMax) {
  // The limits may come in either order, and both can be returned.
  if (nLow > nHigh) {
    const int n = nLow;
    nLow = nHigh;
    nHigh = n;
  }
  if (dwRandom > dwRandomMax) dwRandom = dwRandomMax;
  // The fraction is below 1 for any generator width; double precision keeps it so.
  const LONGLONG llSpan = static_cast<LONGLONG>(nHigh) - nLow;  // 0 .. 2^32 - 1
  // Dividing by the maximum plus 1 keeps the fraction below 1. For 1 to 6 with a maximum of 32767,
  // a dwRandom of 0 gives 1, 16384 gives 0.5 * 6 = 3 and so 4, and 32767 gives 5.99 cut to 5 and
  // so 6.
  const double dFraction = static_cast<double>(dwRandom) / (static_cast<double>(dwRandomMax) + 1.0);
  LONGLONG llOffset = static_cast<LONGLONG>(dFraction * static_cast<double>(llSpan + 1));
  if (llOffset > llSpan) llOffset = llSpan;
  return static_cast<int>(nLow + llOffset);
}

int RandomInRange(int nLow, int nHigh) {
  // Draws from the sequence of std::rand, which repeats from run to run unless the program calls
  // srand.
  return RandomInRangeFrom(nLow, nHigh, static_cast<DWORD>(std::rand()), static_cast<DWORD>(RAND_MAX));
}

// ---- CResourceString ----

CResourceString::CResourceString(HINSTANCE hModule, UINT uId) : m_psz(NULL) { Load(hModule, uId); }

CResourceString::~CResourceString() {
  if (m_psz) LocalFree(m_psz);
}

// The result is never NULL. The buffer is reused, so a second Load overwrites the text that an
// earlier returned pointer refers to, and the pointer ends with this object.
LPCWSTR CResourceString::Load(HINSTANCE hModule, UINT uId) {
  if (!m_psz) m_psz = static_cast<WCHAR*>(LocalAlloc(LMEM_FIXED, kMaxChars * sizeof(WCHAR)));
  if (!m_psz) return u"";
  m_psz[0] = 0;
  // A missing resource gives an empty string, while one that is too long is cut by LoadStringW to
  // fit the buffer.
  if (LoadStringW(hModule, uId, m_psz, kMaxChars) <= 0) m_psz[0] = 0;
  m_psz[kMaxChars - 1] = 0;
  return m_psz;
}
