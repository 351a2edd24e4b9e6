// Random numbers, address and text checks, and the local-heap text holders.
#include <cstdlib>
#include <cstring>

#include "vekutil.h"

namespace {

// Copies and converts text into LocalAlloc blocks, beside small helpers for random numbers, wiping
// and argument checks. The holder constructors measure the text, check the size against this
// limit, allocate, fill and terminate, and set m_pResult only as the last step, so a failure on
// the way leaves it as it was initialised. CLocalStr and CResString keep their block in a member
// and release it with LocalFree in the destructor.
constexpr size_t kMaxValidBytes = 0x80000000u;

// The block returned must be released with LocalFree. Null means that the text was too long or
// that the allocation failed.
template <typename Char>
Char* LocalCopy(const Char* pch, size_t cch) {
  // The limit is in bytes, so wide text may have half as many characters. It also keeps (cch + 1)
  // * sizeof(Char) from wrapping where size_t has 32 bits.
  if (cch >= kMaxValidBytes / sizeof(Char)) return nullptr;
  auto* copy = static_cast<Char*>(LocalAlloc(LMEM_FIXED, (cch + 1) * sizeof(Char)));
  if (copy == nullptr) return nullptr;
  if (cch > 0) std::memcpy(copy, pch, cch * sizeof(Char));
  copy[cch] = 0;
  return copy;
}

// Characters of the text before the first chStop (all when chStop is 0).
template <typename Char>
size_t LengthBefore(const Char* psz, Char chStop) {
  size_t cch = 0;
  while (psz[cch] != 0 && (chStop == 0 || psz[cch] != chStop)) ++cch;
  return cch;
}

}  // namespace

int RandomInRange(int nLow, int nHigh) {
  // The OS's generator gives 15 bits.
  const float fraction = static_cast<float>(std::rand() & 0x7FFF) / 32768.0f;
  // Both ends can occur. The fraction stays below 1, so for 1 to 6 the largest draw gives 32767 /
  // 32768 * 6 = 5.9998, cut to 5, and the result is 6. A range wider than 32768 values has gaps,
  // as there are no more distinct draws than that.
  return nLow + static_cast<int>(fraction * static_cast<float>(nHigh - nLow + 1));
}

void GetSystemFileTime(FILETIME* pft) {
  if (pft != nullptr) GetSystemTimeAsFileTime(pft);
}

void WipeMemory(void* pv, size_t cb) {
  // Writes through a volatile pointer have to be carried out; a plain memset before a free could
  // be dropped as a dead store.
  volatile auto* bytes = static_cast<volatile unsigned char*>(pv);
  for (size_t i = 0; pv != nullptr && i < cb; ++i) bytes[i] = 0;
}

// Tests only for null and for the size limit; the memory itself is not touched. An empty range
// passes even with a null pointer.
BOOL IsValidAddress(const void* pv, size_t cb) {
  if (cb == 0) return TRUE;
  return pv != nullptr && cb < kMaxValidBytes;
}

BOOL IsValidStringW(LPCWSTR psz) { return psz != nullptr; }

BOOL IsValidStringA(LPCSTR psz) { return psz != nullptr; }

BOOL IsValidStringBytesW(LPCWSTR psz) {
  // The length is bounded before it is multiplied, so the byte count for IsValidAddress cannot
  // wrap.
  return IsValidStringW(psz) && wcslen(psz) < kMaxValidBytes / sizeof(WCHAR) &&
         IsValidAddress(psz, (wcslen(psz) + 1) * sizeof(WCHAR));
}

BOOL IsValidStringBytesA(LPCSTR psz) { return IsValidStringA(psz) && IsValidAddress(psz, std::strlen(psz) + 1); }

// ---- CLocalStr

CLocalStr::~CLocalStr() {
  if (m_pszOwned != nullptr) LocalFree(m_pszOwned);
}

// The old text is freed before the new one is copied, so pszText must not point into the text
// held. The result is TRUE when no text is held afterwards, either because pszText was null or
// because the copy failed.
BOOL CLocalStr::Assign(LPCWSTR pszText) {
  if (m_pszOwned != nullptr) LocalFree(m_pszOwned);
  m_pszOwned = pszText != nullptr ? LocalCopy(pszText, wcslen(pszText)) : nullptr;
  m_pszCurrent = m_pszOwned;
  return m_pszCurrent == nullptr;
}

// Callers get an empty string in place of null. The pointer holds until the next Assign or the end
// of the object.
LPCWSTR CLocalStr::Get() const { return m_pszCurrent != nullptr ? m_pszCurrent : u""; }

// ---- Conversion holders

CLocalWideToAnsi::CLocalWideToAnsi(LPCWSTR pszText, WCHAR chStop) {
  if (pszText == nullptr) return;
  const size_t cch = LengthBefore(pszText, chStop);
  // The length is passed to the conversion as an int, and this bound keeps the cast in range.
  if (cch >= kMaxValidBytes / 2) return;
  // The first call only counts the bytes, the second writes them. Empty text bypasses both, since
  // the API treats a length of 0 as an error, and still yields an allocated empty string.
  const int cb = cch == 0 ? 0 : WideCharToMultiByte(CP_ACP, 0, pszText, static_cast<int>(cch), nullptr, 0, nullptr, nullptr);
  if (cch != 0 && cb <= 0) return;
  auto* out = static_cast<CHAR*>(LocalAlloc(LMEM_FIXED, static_cast<size_t>(cb) + 1));
  if (out == nullptr) return;
  if (cb > 0) WideCharToMultiByte(CP_ACP, 0, pszText, static_cast<int>(cch), out, cb, nullptr, nullptr);
  // With an explicit length the API adds no terminator.
  out[cb] = 0;
  m_pResult = out;
}

CLocalAnsiCopy::CLocalAnsiCopy(LPCSTR pszText, CHAR chStop) {
  if (pszText != nullptr) m_pResult = LocalCopy(pszText, LengthBefore(pszText, chStop));
}

CLocalAnsiToWide::CLocalAnsiToWide(LPCSTR pszText, CHAR chStop) {
  if (pszText == nullptr) return;
  const size_t cb = LengthBefore(pszText, chStop);
  if (cb >= kMaxValidBytes / 2) return;
  // Counts first and converts after, as CLocalWideToAnsi does, with empty text again kept away
  // from the API.
  const int cch = cb == 0 ? 0 : MultiByteToWideChar(CP_ACP, 0, pszText, static_cast<int>(cb), nullptr, 0);
  if (cb != 0 && cch <= 0) return;
  auto* out = static_cast<WCHAR*>(LocalAlloc(LMEM_FIXED, (static_cast<size_t>(cch) + 1) * sizeof(WCHAR)));
  if (out == nullptr) return;
  if (cch > 0) MultiByteToWideChar(CP_ACP, 0, pszText, static_cast<int>(cb), out, cch);
  out[cch] = 0;
  m_pResult = out;
}

CLocalWideCopy::CLocalWideCopy(LPCWSTR pszText, WCHAR chStop) {
  if (pszText != nullptr) m_pResult = LocalCopy(pszText, LengthBefore(pszText, chStop));
}

// Uses no code page: each UTF-16 unit becomes one byte. Unlike the other conversions, empty text
// gives no result at all.
CLocalWideToAscii::CLocalWideToAscii(LPCWSTR pszText) {
  if (pszText == nullptr || pszText[0] == 0) return;
  const size_t cch = wcslen(pszText);
  if (cch >= kMaxValidBytes) return;
  auto* out = static_cast<CHAR*>(LocalAlloc(LMEM_FIXED, cch + 1));
  if (out == nullptr) return;
  for (size_t i = 0; i < cch; ++i) out[i] = pszText[i] < 256 ? static_cast<CHAR>(pszText[i]) : '?';
  out[cch] = 0;
  m_pResult = out;
}

CLocalAnsiDup::CLocalAnsiDup(LPCSTR pszText) {
  if (pszText != nullptr) m_pResult = LocalCopy(pszText, std::strlen(pszText));
}

// ---- Escapes for the log

CLocalCrLfEscapeW::CLocalCrLfEscapeW(LPCWSTR pszText, WCHAR chFirst, WCHAR chSecond) {
  if (pszText == nullptr) return;
  static constexpr WCHAR kCr[] = u"<cr>";
  static constexpr WCHAR kLf[] = u"<lf>";
  size_t cch = 0;
  // This count must use the same test as the writing loop below, or the block would be too small.
  for (LPCWSTR p = pszText; *p != 0; ++p) cch += (*p == chFirst || *p == chSecond) ? 4 : 1;
  if (cch >= kMaxValidBytes / sizeof(WCHAR)) return;
  auto* out = static_cast<WCHAR*>(LocalAlloc(LMEM_FIXED, (cch + 1) * sizeof(WCHAR)));
  if (out == nullptr) return;
  WCHAR* walk = out;
  for (LPCWSTR p = pszText; *p != 0; ++p) {
    if (*p == chFirst || *p == chSecond) {
      // Copies four characters without the literal's terminator. The tag depends on which argument
      // matched and not on the character itself; if both arguments are equal, "<cr>" is written.
      std::memcpy(walk, *p == chFirst ? kCr : kLf, 4 * sizeof(WCHAR));
      walk += 4;
    } else {
      *walk++ = *p;
    }
  }
  *walk = 0;
  m_pResult = out;
}

// Makes bytes readable for a log. With 13 and 10 as the special bytes, "OK" CR LF becomes
// "OK<cr><lf>", 10 characters. Other unprintable bytes become "[07]" and the like with fHex, or a
// single "?" without it.
CLocalPrintableA::CLocalPrintableA(const BYTE* pb, size_t cb, BOOL fHex, BYTE chFirst, BYTE chSecond) {
  if (pb == nullptr && cb != 0) return;
  // The widths mirror the branches of the writing loop; a change to one needs the same change in
  // the other.
  auto width = [&](BYTE b) -> size_t {
    if (b == chFirst || b == chSecond) return 4;
    if (b >= 32 && b <= 126) return 1;
    return fHex ? 4 : 1;
  };
  size_t cch = 0;
  for (size_t i = 0; i < cb; ++i) cch += width(pb[i]);
  if (cch >= kMaxValidBytes) return;
  auto* out = static_cast<CHAR*>(LocalAlloc(LMEM_FIXED, cch + 1));
  if (out == nullptr) return;
  CHAR* walk = out;
  for (size_t i = 0; i < cb; ++i) {
    const BYTE b = pb[i];
    if (b == chFirst || b == chSecond) {
      std::memcpy(walk, b == chFirst ? "<cr>" : "<lf>", 4);
      walk += 4;
    } else if (b >= 32 && b <= 126) {
      *walk++ = static_cast<CHAR>(b);
    } else if (fHex) {
      // The 5 covers four characters and a terminator. The next output overwrites that terminator,
      // and after the last byte it falls on the extra byte allocated.
      _snprintf(walk, 5, "[%02x]", b);
      walk += 4;
    } else {
      *walk++ = '?';
    }
  }
  *walk = 0;
  m_pResult = out;
}

CLocalHexDump::CLocalHexDump(const BYTE* pb, size_t cb) {
  if ((pb == nullptr && cb != 0) || cb >= kMaxValidBytes / 4) return;
  auto* out = static_cast<CHAR*>(LocalAlloc(LMEM_FIXED, 4 * cb + 1));
  if (out == nullptr) return;
  // Byte i always starts at 4 * i: 4F 0A gives "[4f][0a]", 8 characters and the terminator.
  for (size_t i = 0; i < cb; ++i) _snprintf(out + 4 * i, 5, "[%02x]", pb[i]);
  out[4 * cb] = 0;
  m_pResult = out;
}

// ---- CResString

namespace {
constexpr size_t kResStringBytes = 1024;
// LoadStringW counts in characters: 512 of two bytes each fill the 1024 bytes above.
constexpr int kResStringChars = 512;
}  // namespace

CResString::~CResString() {
  if (m_psz != nullptr) LocalFree(m_psz);
}

// The buffer is allocated on the first call and reused, so a later Load overwrites the text an
// earlier one returned. A missing string or a failed allocation gives an empty string, never null.
LPCWSTR CResString::Load(HINSTANCE hInstance, UINT uId) {
  if (m_psz == nullptr) m_psz = static_cast<LPWSTR>(LocalAlloc(LPTR, kResStringBytes));
  if (m_psz == nullptr) return u"";
  m_psz[0] = 0;
  if (LoadStringW(hInstance, uId, m_psz, kResStringChars) <= 0) m_psz[0] = 0;
  m_psz[kResStringChars - 1] = 0;
  return m_psz;
}
