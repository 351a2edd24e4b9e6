// The one formatting engine behind every formatter of the string area.
#pragma once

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

}  // namespace host::strings
