// Numbers from and to wide text: wcstol and friends, _wtoi, _itow and friends.
#include "winstr.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "codec.h"

namespace {

// Converts between UTF-16 text and numbers in both directions. The integer readers share
// ParseInteger, which fills a ParsedInteger with an unsigned magnitude, a sign and the stop
// position; SignedResult or UnsignedResult then brings that to the width of the result type and
// sets ERANGE when it does not fit. wcstod narrows the run of candidate characters to ASCII and
// leaves the conversion to strtod_l. The writers all end in ToText, which knows no buffer size, so
// the caller must provide room for sign, digits and terminator.
struct ParsedInteger {
  uint64_t magnitude = 0;
  bool negative = false;
  bool overflow = false;   // the digits exceed 64 bits
  const WCHAR* end = nullptr;
};

int DigitValue(WCHAR ch) {
  if (ch >= u'0' && ch <= u'9') return ch - u'0';
  if (ch >= u'a' && ch <= u'z') return ch - u'a' + 10;
  if (ch >= u'A' && ch <= u'Z') return ch - u'A' + 10;
  // Above the highest base, 36, so the digit loop stops at such a character, the terminator
  // included.
  return 99;
}

// A hex digit must follow the x: in 0xg only the 0 is a number, and end points at the x. The &&
// order stops at a terminator before reading past it.
bool HasHexPrefix(const WCHAR* p) {
  return p[0] == u'0' && (p[1] == u'x' || p[1] == u'X') && DigitValue(p[2]) < 16;
}

// The C rules: white space, an optional sign, the base prefix, then digits.
// Returns false (errno EINVAL) for a bad base; end is s when no digit was used.
bool ParseInteger(const WCHAR* s, int base, ParsedInteger& out) {
  out = ParsedInteger{};
  out.end = s;
  if (!s || base < 0 || base == 1 || base > 36) {
    errno = EINVAL;
    return false;
  }
  const WCHAR* p = s;
  while (iswspace(*p)) ++p;
  if (*p == u'-' || *p == u'+') out.negative = *p++ == u'-';
  if (base == 0) {
    if (HasHexPrefix(p)) {
      base = 16;
      p += 2;
    } else {
      // The 0 is not skipped, so a lone 0 still counts as a used digit and moves end.
      base = *p == u'0' ? 8 : 10;
    }
  } else if (base == 16 && HasHexPrefix(p)) {
    p += 2;
  }
  const WCHAR* digits = p;
  for (int d; (d = DigitValue(*p)) < base; ++p) {
    // Tested before multiplying, because the product could wrap. In base 10, 1844674407370955161
    // may take a 5 but not a 6. After an overflow the loop goes on, so end lands behind the whole
    // run of digits.
    if (out.magnitude > (std::numeric_limits<uint64_t>::max() - d) / base) {
      out.overflow = true;
    } else {
      out.magnitude = out.magnitude * base + d;
    }
  }
  if (p != digits) out.end = p;
  return true;
}

void SetEnd(WCHAR** end, const WCHAR* at) {
  if (end) *end = const_cast<WCHAR*>(at);
}

// A signed result in [min, max]; saturates with ERANGE.
template <class T>
T SignedResult(const ParsedInteger& r) {
  const uint64_t maxPos = static_cast<uint64_t>(std::numeric_limits<T>::max());
  if (!r.negative) {
    if (r.overflow || r.magnitude > maxPos) {
      errno = ERANGE;
      return std::numeric_limits<T>::max();
    }
    return static_cast<T>(r.magnitude);
  }
  // The negative side reaches one further: for int32_t, 2147483648 passes and gives the minimum.
  if (r.overflow || r.magnitude > maxPos + 1) {
    errno = ERANGE;
    return std::numeric_limits<T>::min();
  }
  // Taking 1 off before the cast and again afterwards keeps a magnitude of 2^63 within int64_t.
  // For "-0" the magnitude wraps to all ones, casts to -1 and comes out as 0.
  return static_cast<T>(0 - static_cast<int64_t>(r.magnitude - 1) - 1);
}

// An unsigned result; a '-' negates in the unsigned type, as C does.
template <class T>
T UnsignedResult(const ParsedInteger& r) {
  // The magnitude is tested without its sign, so wcstoul turns "-1" into 4294967295 with no
  // ERANGE.
  if (r.overflow || r.magnitude > std::numeric_limits<T>::max()) {
    errno = ERANGE;
    return std::numeric_limits<T>::max();
  }
  const T value = static_cast<T>(r.magnitude);
  return r.negative ? static_cast<T>(0 - value) : value;
}

template <class U>
WCHAR* ToText(U magnitude, bool negative, WCHAR* buf, int radix) {
  if (!buf) return buf;
  if (radix < 2 || radix > 36) {
    buf[0] = 0;
    return buf;
  }
  // 64 digits are the longest case, a 64-bit value in radix 2. They are stored lowest first and
  // copied out backwards.
  WCHAR digits[64];
  int n = 0;
  do {
    const unsigned d = static_cast<unsigned>(magnitude % static_cast<unsigned>(radix));
    digits[n++] = static_cast<WCHAR>(d < 10 ? u'0' + d : u'a' + d - 10);
    magnitude /= static_cast<unsigned>(radix);
  } while (magnitude);
  WCHAR* p = buf;
  if (negative) *p++ = u'-';
  while (n) *p++ = digits[--n];
  *p = 0;
  return buf;
}

WCHAR* SignedToText(int64_t value, uint64_t asUnsigned, WCHAR* buf, int radix) {
  // Only radix 10 shows a sign; the others print the bits at the caller's width, so _itow of -1 in
  // radix 16 gives ffffffff. Negating as unsigned also works for the smallest int64_t.
  if (radix == 10 && value < 0) return ToText(0 - static_cast<uint64_t>(value), true, buf, radix);
  return ToText(asUnsigned, false, buf, radix);
}

// The letters admit exponents, hex floats, inf and nan, and the brackets and underscore admit
// nan(...). strtod_l decides how much of the run is used.
bool IsNumberChar(WCHAR ch) {
  return (ch >= u'0' && ch <= u'9') || (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') || ch == u'.' ||
         ch == u'+' || ch == u'-' || ch == u'(' || ch == u')' || ch == u'_';
}

}  // namespace

LONG wcstol(const WCHAR* s, WCHAR** end, int base) {
  ParsedInteger r;
  const bool ok = ParseInteger(s, base, r);
  SetEnd(end, r.end);
  return ok ? SignedResult<int32_t>(r) : 0;
}

ULONG wcstoul(const WCHAR* s, WCHAR** end, int base) {
  ParsedInteger r;
  const bool ok = ParseInteger(s, base, r);
  SetEnd(end, r.end);
  return ok ? UnsignedResult<uint32_t>(r) : 0;
}

INT64 _wcstoi64(const WCHAR* s, WCHAR** end, int base) {
  ParsedInteger r;
  const bool ok = ParseInteger(s, base, r);
  SetEnd(end, r.end);
  return ok ? SignedResult<int64_t>(r) : 0;
}

UINT64 _wcstoui64(const WCHAR* s, WCHAR** end, int base) {
  ParsedInteger r;
  const bool ok = ParseInteger(s, base, r);
  SetEnd(end, r.end);
  return ok ? UnsignedResult<uint64_t>(r) : 0;
}

double wcstod(const WCHAR* s, WCHAR** end) {
  SetEnd(end, s);
  if (!s) {
    errno = EINVAL;
    return 0.0;
  }
  const WCHAR* p = s;
  while (iswspace(*p)) ++p;
  // A number is plain ASCII: hand that run to the C library in the "C" locale.
  std::string ascii;
  // One char per WCHAR, so an offset in ascii is also the offset from p.
  for (const WCHAR* q = p; IsNumberChar(*q); ++q) ascii.push_back(static_cast<char>(*q));
  char* stop = nullptr;
  const double value = strtod_l(ascii.c_str(), &stop, host::strings::CLocale());
  const size_t used = static_cast<size_t>(stop - ascii.c_str());
  if (used) SetEnd(end, p + used);
  return value;
}

// Null is answered here, so errno stays untouched; wcstol would set EINVAL.
int _wtoi(const WCHAR* s) { return s ? wcstol(s, nullptr, 10) : 0; }
LONG _wtol(const WCHAR* s) { return s ? wcstol(s, nullptr, 10) : 0; }
INT64 _wtoi64(const WCHAR* s) { return s ? _wcstoi64(s, nullptr, 10) : 0; }

WCHAR* _itow(int value, WCHAR* buf, int radix) { return SignedToText(value, static_cast<uint32_t>(value), buf, radix); }
WCHAR* _ltow(LONG value, WCHAR* buf, int radix) { return SignedToText(value, static_cast<uint32_t>(value), buf, radix); }
WCHAR* _ultow(ULONG value, WCHAR* buf, int radix) { return ToText<uint64_t>(value, false, buf, radix); }
WCHAR* _i64tow(INT64 value, WCHAR* buf, int radix) { return SignedToText(value, static_cast<uint64_t>(value), buf, radix); }
WCHAR* _ui64tow(UINT64 value, WCHAR* buf, int radix) { return ToText<uint64_t>(value, false, buf, radix); }
