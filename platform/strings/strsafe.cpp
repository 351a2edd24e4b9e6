// strsafe: bounded copy, append, length and format with the OS's HRESULTs.
// Whenever a usable destination is given it is left terminated; text that does
// not fit is cut and STRSAFE_E_INSUFFICIENT_BUFFER returned.
#include "winstr.h"

#include "format_engine.h"

using host::strings::FormatOutput;

namespace {

// Largest size accepted, in characters. The entry points without a count argument also pass it as
// their copy limit, meaning the whole source.
constexpr size_t kMaxCch = STRSAFE_MAX_CCH;

template <class Ch>
bool IsUsable(const Ch* dst, size_t cchDst) {
  // A negative int converted to size_t becomes huge, so the upper bound refuses it.
  return dst && cchDst != 0 && cchDst <= kMaxCch;
}

// A refused call still leaves a destination it may touch terminated.
template <class Ch>
HRESULT Refuse(Ch* dst, size_t cchDst) {
  // The size may be above kMaxCch here and the first character is still cleared; only a null
  // pointer or a zero size leaves dst untouched.
  if (dst && cchDst != 0) dst[0] = 0;
  return STRSAFE_E_INVALID_PARAMETER;
}

// Returns max when no terminator lies in the first max characters. The count is tested before the
// read, so s[max] is never touched.
template <class Ch>
size_t BoundedLength(const Ch* s, size_t max) {
  size_t n = 0;
  while (n < max && s[n]) ++n;
  return n;
}

// Copies at most maxCopy characters of src into dst[0..cchDst) and terminates.
template <class Ch>
HRESULT CopyWorker(Ch* dst, size_t cchDst, const Ch* src, size_t maxCopy) {
  // Needs cchDst of at least 1. The test i + 1 < cchDst keeps the last slot for the terminator,
  // and maxCopy is tested before src[i], so an unterminated source is read only up to maxCopy.
  size_t i = 0;
  for (; i + 1 < cchDst && i < maxCopy && src[i]; ++i) dst[i] = src[i];
  dst[i] = 0;
  // With cchDst 4, "abcdef" stops at i = 3 with 'd' still unread, so it was cut; "abc" also stops
  // at 3 but finds its terminator and gives S_OK.
  return i < maxCopy && src[i] ? STRSAFE_E_INSUFFICIENT_BUFFER : S_OK;
}

template <class Ch>
HRESULT Copy(Ch* dst, size_t cchDst, const Ch* src, size_t maxCopy) {
  if (!IsUsable(dst, cchDst) || !src || maxCopy > kMaxCch) return Refuse(dst, cchDst);
  return CopyWorker(dst, cchDst, src, maxCopy);
}

// A destination without terminator inside its size is refused and left as it is.
template <class Ch>
HRESULT Cat(Ch* dst, size_t cchDst, const Ch* src, size_t maxAppend) {
  // Does not go through Refuse, which would erase the text already in dst.
  if (!IsUsable(dst, cchDst) || !src || maxAppend > kMaxCch) return STRSAFE_E_INVALID_PARAMETER;
  const size_t length = BoundedLength(dst, cchDst);
  if (length == cchDst) return STRSAFE_E_INVALID_PARAMETER;
  // Starts on the old terminator. Since length < cchDst, at least one slot remains: a size of 8
  // holding "abc" leaves 5, room for four more characters.
  return CopyWorker(dst + length, cchDst - length, src, maxAppend);
}

template <class Ch>
HRESULT Length(const Ch* s, size_t cchMax, size_t* pcchLength) {
  size_t length = 0;
  HRESULT hr = STRSAFE_E_INVALID_PARAMETER;
  if (s && cchMax <= kMaxCch) {
    length = BoundedLength(s, cchMax);
    // Reaching cchMax means no terminator was found: "abc" fails with a limit of 3 and gives 3
    // with a limit of 4.
    if (length < cchMax) {
      hr = S_OK;
    } else {
      length = 0;
    }
  }
  if (pcchLength) *pcchLength = length;
  return hr;
}

template <class Ch>
HRESULT VPrintf(Ch* dst, size_t cchDst, const Ch* format, va_list args) {
  if (!IsUsable(dst, cchDst) || !format) return Refuse(dst, cchDst);
  // One slot is held back so that a terminator fits even when the text fills the rest.
  FormatOutput<Ch> out{dst, cchDst - 1};
  const size_t length = host::strings::FormatV(out, format, args);
  if (length < cchDst) {
    dst[length] = 0;
    return S_OK;
  }
  dst[cchDst - 1] = 0;
  return STRSAFE_E_INSUFFICIENT_BUFFER;
}

// Byte sizes: whole characters only, and the same upper bound.
bool ByteSizeOk(size_t cb) { return cb <= kMaxCch * sizeof(WCHAR); }

}  // namespace

HRESULT StringCchCopyW(LPWSTR dst, size_t cchDst, LPCWSTR src) { return Copy(dst, cchDst, src, kMaxCch); }

HRESULT StringCchCopyNW(LPWSTR dst, size_t cchDst, LPCWSTR src, size_t cchToCopy) {
  return Copy(dst, cchDst, src, cchToCopy);
}

HRESULT StringCchCatW(LPWSTR dst, size_t cchDst, LPCWSTR src) { return Cat(dst, cchDst, src, kMaxCch); }

HRESULT StringCchCatNW(LPWSTR dst, size_t cchDst, LPCWSTR src, size_t cchToAppend) {
  return Cat(dst, cchDst, src, cchToAppend);
}

HRESULT StringCchLengthW(LPCWSTR s, size_t cchMax, size_t* pcchLength) { return Length(s, cchMax, pcchLength); }

HRESULT StringCchVPrintfW(LPWSTR dst, size_t cchDst, LPCWSTR format, va_list args) {
  return VPrintf(dst, cchDst, format, args);
}

HRESULT StringCchPrintfW(LPWSTR dst, size_t cchDst, LPCWSTR format, ...) {
  va_list args;
  va_start(args, format);
  const HRESULT hr = VPrintf(dst, cchDst, format, args);
  va_end(args);
  return hr;
}

HRESULT StringCbCopyW(LPWSTR dst, size_t cbDst, LPCWSTR src) {
  // The division drops an odd byte: 7 bytes hold 3 characters. A refused size is converted too,
  // because Refuse counts characters.
  if (!ByteSizeOk(cbDst)) return Refuse(dst, cbDst / sizeof(WCHAR));
  return Copy(dst, cbDst / sizeof(WCHAR), src, kMaxCch);
}

HRESULT StringCbCatW(LPWSTR dst, size_t cbDst, LPCWSTR src) {
  if (!ByteSizeOk(cbDst)) return STRSAFE_E_INVALID_PARAMETER;
  return Cat(dst, cbDst / sizeof(WCHAR), src, kMaxCch);
}

HRESULT StringCbPrintfW(LPWSTR dst, size_t cbDst, LPCWSTR format, ...) {
  // Checked before va_start, so this early return owes no va_end.
  if (!ByteSizeOk(cbDst)) return Refuse(dst, cbDst / sizeof(WCHAR));
  va_list args;
  va_start(args, format);
  const HRESULT hr = VPrintf(dst, cbDst / sizeof(WCHAR), format, args);
  va_end(args);
  return hr;
}

HRESULT StringCbLengthW(LPCWSTR s, size_t cbMax, size_t* pcbLength) {
  if (!ByteSizeOk(cbMax)) {
    if (pcbLength) *pcbLength = 0;
    return STRSAFE_E_INVALID_PARAMETER;
  }
  size_t cch = 0;
  // Length sets cch to 0 on failure, so the byte count below is 0 as well.
  const HRESULT hr = Length(s, cbMax / sizeof(WCHAR), &cch);
  if (pcbLength) *pcbLength = cch * sizeof(WCHAR);
  return hr;
}

HRESULT StringCchCopyA(LPSTR dst, size_t cchDst, LPCSTR src) { return Copy(dst, cchDst, src, kMaxCch); }

HRESULT StringCchPrintfA(LPSTR dst, size_t cchDst, LPCSTR format, ...) {
  va_list args;
  va_start(args, format);
  const HRESULT hr = VPrintf(dst, cchDst, format, args);
  va_end(args);
  return hr;
}

HRESULT StringCchLengthA(LPCSTR s, size_t cchMax, size_t* pcchLength) { return Length(s, cchMax, pcchLength); }
