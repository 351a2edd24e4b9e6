// The one formatting engine behind every formatter of the string area.
#pragma once

#include <climits>

#include <cstdarg>
#include <cstddef>

namespace host::strings {

// Output of a format: keeps what fits in buf[0..capacity) and counts the whole
// length, so that callers can tell truncation and report the size needed.
template <class Ch>
struct FormatOutput {
  Ch* buf = nullptr;
  size_t capacity = 0;
  size_t length = 0;  // characters produced so far, stored or not

  void Put(Ch ch) {
    if (length < capacity) buf[length] = ch;
    ++length;
  }
  void Repeat(Ch ch, size_t count) {
    const size_t room = length < capacity ? capacity - length : 0;
    for (size_t i = 0; i < count && i < room; ++i) buf[length + i] = ch;
    length += count;
  }
};

// Formats `format` with the OS's conventions (see winstr.h) and returns the full
// length of the result, without terminator. Writes nothing beyond capacity and
// never terminates: callers decide that.
size_t FormatV(FormatOutput<char16_t>& out, const char16_t* format, va_list args);
size_t FormatV(FormatOutput<char>& out, const char* format, va_list args);

// Maximum length of wsprintfW/wsprintfA output, terminator included.
inline constexpr size_t kWsprintfLimit = 1024;

// A formatted length as the OS's int result: -1 when it does not fit an int.
inline int LengthAsInt(size_t length) { return length > static_cast<size_t>(INT_MAX) ? -1 : static_cast<int>(length); }

// The OS's counted form (_vsnprintf, _vsnwprintf): the length written and a
// terminator when there is room; the length alone when the text fills the
// buffer exactly; -1 without a terminator when it does not fit. (NULL, 0)
// asks for the size needed.
template <class Ch>
int FormatCounted(Ch* buf, size_t count, const Ch* format, va_list args) {
  if (!format || (!buf && count != 0)) return -1;
  FormatOutput<Ch> out{buf, count};
  const size_t length = FormatV(out, format, args);
  if (!buf) return LengthAsInt(length);
  if (length < count) {
    buf[length] = 0;
    return LengthAsInt(length);
  }
  if (length == count) return LengthAsInt(length);
  return -1;
}

}  // namespace host::strings
