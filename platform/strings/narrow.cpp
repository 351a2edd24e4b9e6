// Narrow helpers the code uses under the OS's names. Case folding is ASCII (the
// C locale); the formatters follow the OS's rules through the shared engine.
#include "winstr.h"

#include <climits>

#include "format_engine.h"

using host::strings::FormatOutput;
using host::strings::FormatV;
using host::strings::kWsprintfLimit;

namespace {

int AsciiLower(char ch) {
  // Without the unsigned step, bytes from 0x80 up could turn into negative ints and sort before
  // ASCII in _strnicmp.
  const auto byte = static_cast<unsigned char>(ch);
  return byte >= 'A' && byte <= 'Z' ? byte + 0x20 : byte;
}

int AsciiUpper(char ch) {
  const auto byte = static_cast<unsigned char>(ch);
  return byte >= 'a' && byte <= 'z' ? byte - 0x20 : byte;
}


}  // namespace

int _strnicmp(const char* a, const char* b, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const int ca = AsciiLower(a[i]);
    const int cb = AsciiLower(b[i]);
    // Equal characters that are both 0 end the comparison; if only one text ends, the difference
    // already shows it. "ab" against "AC" gives -1.
    if (ca != cb || !ca) return ca - cb;
  }
  return 0;
}

// The largest size_t serves as no limit, so the terminators end the loop.
int _stricmp(const char* a, const char* b) { return _strnicmp(a, b, static_cast<size_t>(-1)); }

char* _strupr(char* s) {
  if (!s) return s;
  for (char* p = s; *p; ++p) *p = static_cast<char>(AsciiUpper(*p));
  return s;
}

char* _strlwr(char* s) {
  if (!s) return s;
  for (char* p = s; *p; ++p) *p = static_cast<char>(AsciiLower(*p));
  return s;
}

int _vsnprintf(char* buf, size_t count, const char* format, va_list args) {
  return host::strings::FormatCounted(buf, count, format, args);
}

int _snprintf(char* buf, size_t count, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = _vsnprintf(buf, count, format, args);
  va_end(args);
  return result;
}

int wvsprintfA(LPSTR buf, LPCSTR format, va_list args) {
  if (!buf || !format) return 0;
  // Keeps one place for the terminator, so at most 1023 characters are stored and buf[1023] is the
  // last element written. The size of buf is not known here: the caller must provide room for the
  // result, up to 1024 characters.
  FormatOutput<char> out{buf, kWsprintfLimit - 1};
  const size_t length = FormatV(out, format, args);
  const size_t stored = length < kWsprintfLimit - 1 ? length : kWsprintfLimit - 1;
  buf[stored] = 0;
  // Returns what was stored, not the full length, so a cut text gives 1023.
  return static_cast<int>(stored);
}

int wsprintfA(LPSTR buf, LPCSTR format, ...) {
  va_list args;
  va_start(args, format);
  const int result = wvsprintfA(buf, format, args);
  va_end(args);
  return result;
}
