// The OS's wide formatters: wsprintfW, swprintf (both forms), _snwprintf and
// their va_list twins, plus host::Format. All of them use the one engine.
#include "winstr.h"

#include <climits>
#include <cstdint>

#include "format_engine.h"

using host::strings::FormatOutput;
using host::strings::FormatV;
using host::strings::kWsprintfLimit;

namespace {


}  // namespace

// Formats wide text into caller buffers or a std::u16string. Apart from _vsnwprintf, which goes
// through FormatCounted, the va_list functions run strings::FormatV on a FormatOutput that pairs a
// destination with its capacity; the variadic ones only open a va_list and pass it on. They differ
// on long results: wvsprintfW cuts to kWsprintfLimit - 1 characters and returns the cut length,
// the counted vswprintf cuts and returns -1, and host::FormatV measures first and allocates to
// fit.
int wvsprintfW(LPWSTR buf, LPCWSTR format, va_list args) {
  if (!buf || !format) return 0;
  FormatOutput<char16_t> out{buf, kWsprintfLimit - 1};
  const size_t length = FormatV(out, format, args);
  const size_t stored = length < kWsprintfLimit - 1 ? length : kWsprintfLimit - 1;
  buf[stored] = 0;
  return static_cast<int>(stored);
}

int wsprintfW(LPWSTR buf, LPCWSTR format, ...) {
  va_list args;
  va_start(args, format);
  const int result = wvsprintfW(buf, format, args);
  va_end(args);
  return result;
}

int vswprintf(WCHAR* buf, const WCHAR* format, va_list args) {
  if (!buf || !format) return -1;
  FormatOutput<char16_t> out{buf, SIZE_MAX};  // the OS's form trusts the caller's buffer
  const size_t length = FormatV(out, format, args);
  buf[length] = 0;
  return host::strings::LengthAsInt(length);
}

int swprintf(WCHAR* buf, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = vswprintf(buf, format, args);
  va_end(args);
  return result;
}

int vswprintf(WCHAR* buf, size_t count, const WCHAR* format, va_list args) {
  if (!buf || count == 0 || !format) return -1;
  FormatOutput<char16_t> out{buf, count - 1};
  const size_t length = FormatV(out, format, args);
  // length is what the whole text needs, without the terminator. With a count of 4, "abc" returns
  // 3, while "abcd" leaves "abc" in the buffer and returns -1.
  if (length < count) {
    buf[length] = 0;
    return host::strings::LengthAsInt(length);
  }
  buf[count - 1] = 0;
  return -1;
}

int swprintf(WCHAR* buf, size_t count, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = vswprintf(buf, count, format, args);
  va_end(args);
  return result;
}

int _vsnwprintf(WCHAR* buf, size_t count, const WCHAR* format, va_list args) {
  return host::strings::FormatCounted(buf, count, format, args);
}

int _snwprintf(WCHAR* buf, size_t count, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = _vsnwprintf(buf, count, format, args);
  va_end(args);
  return result;
}

namespace host {

std::u16string FormatV(const WCHAR* format, va_list args) {
  va_list measure;
  // A pass consumes its va_list, so measuring uses a copy and args stays unread for the second
  // pass.
  va_copy(measure, args);
  FormatOutput<char16_t> counter{nullptr, 0};
  const size_t length = strings::FormatV(counter, format, measure);
  va_end(measure);
  std::u16string text(length, u'\0');
  // The capacity leaves out the terminator, which the string keeps behind its length by itself.
  FormatOutput<char16_t> out{text.data(), length};
  strings::FormatV(out, format, args);
  return text;
}

std::u16string Format(const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  std::u16string text = FormatV(format, args);
  va_end(args);
  return text;
}

}  // namespace host
