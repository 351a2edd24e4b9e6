// MultiByteToWideChar / WideCharToMultiByte for the handset's code pages:
// Windows-1252 (CP_ACP, CP_OEMCP, CP_THREAD_ACP, 1252) and UTF-8.
#include "winstr.h"

#include <climits>
#include <cstring>

#include "codec.h"

using namespace host::strings;

namespace {

// Converts between byte strings and UTF-16 under the Win32 calling rules. Both directions take the
// same path: check the arguments, resolve the code page to a charset, check the flags which that
// charset accepts, then convert one character at a time into an Output. The Output either counts
// or writes, and Finish turns its final state into the return value. Every failure returns 0 with
// the last error set.
enum class Charset { Cp1252, Utf8, Unknown };

Charset Resolve(UINT codePage) {
  switch (codePage) {
    case CP_ACP:
    case CP_OEMCP:
    case CP_THREAD_ACP:
    case 1252: return Charset::Cp1252;
    case CP_UTF8: return Charset::Utf8;
    default: return Charset::Unknown;
  }
}

// Output of a conversion: a size query (capacity 0) only counts; otherwise
// a unit that does not fit stops the conversion.
template <class Ch>
struct Output {
  Ch* buf;
  size_t capacity;
  size_t count = 0;
  bool overflow = false;

  // Takes all n units or none, so a surrogate pair or a UTF-8 sequence is never split at the end
  // of the buffer. Callers must stop at false, or a shorter character could still slip in after
  // the one that did not fit.
  bool Put(const Ch* units, size_t n) {
    if (capacity != 0) {
      // The count never exceeds the capacity here, so the subtraction cannot wrap.
      if (n > capacity - count) {
        overflow = true;
        return false;
      }
      std::memcpy(buf + count, units, n * sizeof(Ch));
    }
    count += n;
    return true;
  }
};

// Zero is free to mean failure: empty input is refused, so a successful conversion yields at least
// one unit.
int Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

template <class Ch>
int Finish(const Output<Ch>& out) {
  // A size query can pass the int range: 1,000,000,000 units of U+20AC need 3,000,000,000 bytes of
  // UTF-8.
  if (out.overflow || out.count > INT_MAX) return Fail(ERROR_INSUFFICIENT_BUFFER);
  return static_cast<int>(out.count);
}

}  // namespace

int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar) {
  if (!lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
      (cchWideChar > 0 && !lpWideCharStr) ||
      (cchWideChar > 0 && static_cast<const void*>(lpMultiByteStr) == static_cast<const void*>(lpWideCharStr))) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  const Charset page = Resolve(CodePage);
  if (page == Charset::Unknown) return Fail(ERROR_INVALID_PARAMETER);
  if (page == Charset::Utf8) {
    if (dwFlags & ~MB_ERR_INVALID_CHARS) return Fail(ERROR_INVALID_FLAGS);
  } else {
    const DWORD known = MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS;
    // Precomposed and composite exclude each other. The accepted flags change nothing for
    // Windows-1252, where each byte maps to one unit.
    if ((dwFlags & ~known) || ((dwFlags & MB_PRECOMPOSED) && (dwFlags & MB_COMPOSITE))) {
      return Fail(ERROR_INVALID_FLAGS);
    }
  }

  const auto* src = reinterpret_cast<const unsigned char*>(lpMultiByteStr);
  // With -1 the terminator is converted and counted too: "abc" gives 4. With an explicit 3 it
  // gives 3 and no terminator is written.
  const size_t length = cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
  Output<char16_t> out{lpWideCharStr, static_cast<size_t>(cchWideChar)};

  if (page == Charset::Cp1252) {
    for (size_t i = 0; i < length; ++i) {
      const char16_t ch = Cp1252ToWide(src[i]);
      if (!out.Put(&ch, 1)) break;
    }
    return Finish(out);
  }

  for (size_t i = 0; i < length;) {
    char32_t cp;
    // At least one byte is used each time, so the loop ends. The bytes 41 FF 42 come out as 'A',
    // U+FFFD, 'B'.
    i += DecodeUtf8(src + i, length - i, cp);
    if (cp == kInvalidCodePoint) {
      // This fails a size query as well; when writing, the units before the bad sequence are
      // already in the buffer.
      if (dwFlags & MB_ERR_INVALID_CHARS) return Fail(ERROR_NO_UNICODE_TRANSLATION);
      cp = kReplacementChar;
    }
    char16_t units[2];
    // Put reads the units only after both arguments are evaluated, so EncodeUtf16 has filled them
    // by then.
    if (!out.Put(units, EncodeUtf16(cp, units))) break;
  }
  return Finish(out);
}

int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar, LPSTR lpMultiByteStr,
                        int cbMultiByte, LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar) {
  if (!lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
      (cbMultiByte > 0 && !lpMultiByteStr) ||
      (cbMultiByte > 0 && static_cast<const void*>(lpWideCharStr) == static_cast<const void*>(lpMultiByteStr))) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  const Charset page = Resolve(CodePage);
  if (page == Charset::Unknown) return Fail(ERROR_INVALID_PARAMETER);
  if (page == Charset::Utf8) {
    if (dwFlags & ~WC_ERR_INVALID_CHARS) return Fail(ERROR_INVALID_FLAGS);
    // UTF-8 has a form for every code point, so a default character has no use and even asking
    // about it is an error.
    if (lpDefaultChar || lpUsedDefaultChar) return Fail(ERROR_INVALID_PARAMETER);
  } else {
    const DWORD known = WC_COMPOSITECHECK | WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR | WC_NO_BEST_FIT_CHARS;
    if (dwFlags & ~known) return Fail(ERROR_INVALID_FLAGS);
  }

  const size_t length = cchWideChar == -1 ? wcslen(lpWideCharStr) + 1 : static_cast<size_t>(cchWideChar);
  Output<char> out{lpMultiByteStr, static_cast<size_t>(cbMultiByte)};

  if (page == Charset::Cp1252) {
    // Only the first byte of the caller's default is used.
    const char defaultChar = lpDefaultChar ? lpDefaultChar[0] : '?';
    bool usedDefault = false;
    for (size_t i = 0; i < length;) {
      char32_t cp;
      i += DecodeUtf16(lpWideCharStr + i, length - i, cp);  // a surrogate pair is one character
      // Without the range test the cast would cut U+10041 down to 0x41 and write 'A'. It also
      // sends kInvalidCodePoint, a lone surrogate, to the default character.
      const int byte = cp <= 0xFFFF ? WideToCp1252(static_cast<char16_t>(cp)) : -1;
      char ch = static_cast<char>(byte);
      if (byte < 0) {
        ch = defaultChar;
        usedDefault = true;
      }
      if (!out.Put(&ch, 1)) break;
    }
    // Set before Finish, so the caller gets it even when the buffer was too small.
    if (lpUsedDefaultChar) *lpUsedDefaultChar = usedDefault ? TRUE : FALSE;
    return Finish(out);
  }

  for (size_t i = 0; i < length;) {
    char32_t cp;
    i += DecodeUtf16(lpWideCharStr + i, length - i, cp);
    if (cp == kInvalidCodePoint) {
      if (dwFlags & WC_ERR_INVALID_CHARS) return Fail(ERROR_NO_UNICODE_TRANSLATION);
      // A lone surrogate thus takes three bytes, EF BF BD.
      cp = kReplacementChar;
    }
    char bytes[4];
    if (!out.Put(bytes, EncodeUtf8(cp, bytes))) break;
  }
  return Finish(out);
}

// Must agree with Resolve, which treats CP_ACP and CP_OEMCP as Windows-1252.
UINT GetACP() { return 1252; }
UINT GetOEMCP() { return 1252; }
