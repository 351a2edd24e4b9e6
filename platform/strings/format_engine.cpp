// The formatting engine: parses an OS-style format and produces the text into
// a bounded output. Wide (char16_t) and narrow (char) formats share the code.
#include "format_engine.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>

#include "codec.h"

namespace host::strings {
namespace {

// Size modifiers. Long is 32 bits, as LONG and DWORD are on the OS.
enum class Size { Default, Char, Short, Long, LongLong, Max, SizeT, PtrDiff, LongDouble, Wide, I32, I64 };

// One parsed conversion. Width is never negative, since ParseField turns a negative one into the
// left flag. Precision needs -1 for "none" because an explicit 0 has its own meaning: an integer 0
// then prints no digits.
struct Field {
  bool left = false;   // '-'
  bool plus = false;   // '+'
  bool space = false;  // ' '
  bool alt = false;    // '#'
  bool zero = false;   // '0'
  int width = 0;
  int precision = -1;  // -1: none given
  Size size = Size::Default;
};

// Far more digits than a double has; keeps a silly precision from allocating gigabytes.
constexpr int kMaxFloatPrecision = 1100;

bool IsDigit(int ch) { return ch >= '0' && ch <= '9'; }

// Moves p past the digits and gives 0 when there are none, which is how "%.f" gets precision 0.
template <class Ch>
int ParseCount(const Ch*& p) {
  int value = 0;
  for (; IsDigit(*p); ++p) {
    const int d = *p - '0';
    // Tests before multiplying, so the int cannot overflow. For 2147483648 the last step has value
    // 214748364 and d 8; (INT_MAX - 8) / 10 is 214748363, so the result sticks at INT_MAX. With a
    // last digit of 7 the number still fits.
    value = value > (INT_MAX - d) / 10 ? INT_MAX : value * 10 + d;
  }
  return value;
}

// Formats a floating-point value with the C library, always in the "C" locale.
template <class T>
std::string PrintFloat(const char* format, int precision, T value) {
  // Changes the locale of the calling thread only, so that the decimal point is '.'; the previous
  // one has to be put back before returning.
  const locale_t previous = uselocale(CLocale());
  std::string text;
  char small[64];
  // snprintf reports the length it needs even when the buffer is too small, so short texts take
  // one pass and longer ones a second with the exact size. An error leaves the text empty.
  const int n = std::snprintf(small, sizeof small, format, precision, value);
  if (n > 0 && static_cast<size_t>(n) < sizeof small) {
    text.assign(small, static_cast<size_t>(n));
  } else if (n > 0) {
    // One extra character for the terminator snprintf writes; the resize after it cuts that off
    // again.
    text.resize(static_cast<size_t>(n) + 1);
    std::snprintf(text.data(), text.size(), format, precision, value);
    text.resize(static_cast<size_t>(n));
  }
  uselocale(previous);
  return text;
}

template <class Ch>
class Formatter {
 public:
  // Works on its own copy of the list, so the caller's is not advanced here. The copy needs
  // exactly one va_end, which is why the class cannot be copied.
  Formatter(FormatOutput<Ch>& out, va_list args) : m_out(out) { va_copy(m_args, args); }
  ~Formatter() { va_end(m_args); }
  Formatter(const Formatter&) = delete;
  Formatter& operator=(const Formatter&) = delete;

  void Run(const Ch* p) {
    while (*p) {
      if (*p != '%') {
        m_out.Put(*p++);
        continue;
      }
      // Remembers the '%' so that an unknown conversion can be shown whole: "%5k" prints as "%5k".
      // An argument already taken by a '*' stays consumed.
      const Ch* start = p++;
      Field field;
      ParseField(p, field);
      const Ch conversion = *p;
      if (!conversion) {  // the format ends inside a conversion: show it as it stands
        CopyLiteral(start, p);
        return;
      }
      ++p;
      if (!Convert(conversion, field)) CopyLiteral(start, p);
    }
  }

 private:
  static constexpr bool kWideFormat = std::is_same_v<Ch, char16_t>;

  // Parses flags, width, precision and size in that order. The order matters for the arguments
  // too: each '*' takes its int from the list before Convert reads the value itself.
  void ParseField(const Ch*& p, Field& field) {
    // Flags may come in any order and repeat. A '0' here is a flag and not part of the width, so
    // "%-08d" sets left and zero and leaves 8 for the width.
    for (;; ++p) {
      if (*p == '-') field.left = true;
      else if (*p == '+') field.plus = true;
      else if (*p == ' ') field.space = true;
      else if (*p == '#') field.alt = true;
      else if (*p == '0') field.zero = true;
      else break;
    }
    if (*p == '*') {
      ++p;
      const int width = va_arg(m_args, int);
      if (width < 0) {
        field.left = true;
        // INT_MIN has no positive counterpart in an int, so negating it would overflow.
        field.width = width == INT_MIN ? INT_MAX : -width;
      } else {
        field.width = width;
      }
    } else {
      field.width = ParseCount(p);
    }
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        ++p;
        const int precision = va_arg(m_args, int);
        // A negative precision from the list counts as none given.
        field.precision = precision < 0 ? -1 : precision;
      } else {
        field.precision = ParseCount(p);
      }
    }
    switch (*p) {
      case 'h':
        ++p;
        field.size = Size::Short;
        if (*p == 'h') {
          ++p;
          field.size = Size::Char;
        }
        break;
      case 'l':
        ++p;
        field.size = Size::Long;
        if (*p == 'l') {
          ++p;
          field.size = Size::LongLong;
        }
        break;
      case 'L': ++p; field.size = Size::LongDouble; break;
      case 'j': ++p; field.size = Size::Max; break;
      case 'z': ++p; field.size = Size::SizeT; break;
      case 't': ++p; field.size = Size::PtrDiff; break;
      case 'w': ++p; field.size = Size::Wide; break;
      case 'I':
        if (p[1] == '6' && p[2] == '4') {
          p += 3;
          field.size = Size::I64;
        } else if (p[1] == '3' && p[2] == '2') {
          p += 3;
          field.size = Size::I32;
        } else {
          ++p;
          field.size = Size::SizeT;
        }
        break;
      default: break;
    }
  }

  // Returns false for a conversion it does not know (nothing consumed, nothing written).
  bool Convert(Ch conversion, const Field& field) {
    switch (conversion) {
      case '%': m_out.Put('%'); return true;
      case 'd':
      case 'i': SignedInteger(field); return true;
      case 'u': Integer(field, ReadUnsigned(field.size), 0, 10, false); return true;
      case 'o': Integer(field, ReadUnsigned(field.size), 0, 8, false); return true;
      case 'x': Integer(field, ReadUnsigned(field.size), 0, 16, false); return true;
      case 'X': Integer(field, ReadUnsigned(field.size), 0, 16, true); return true;
      case 'p': Pointer(field); return true;
      case 'c':
      case 'C': Character(field, IsWideArgument(conversion, field.size)); return true;
      case 's':
      case 'S': String(field, IsWideArgument(conversion, field.size)); return true;
      // The pointer is still taken from the list, so that later conversions read their own
      // arguments.
      case 'n': (void)va_arg(m_args, void*); return true;  // refused: never write through it
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
      case 'a':
      case 'A': Float(field, static_cast<char>(conversion)); return true;
      default: return false;
    }
  }

  // %s/%c name the format's own width, %S/%C the other one; h and l/w force it.
  static bool IsWideArgument(Ch conversion, Size size) {
    if (size == Size::Long || size == Size::Wide) return true;
    if (size == Size::Short) return false;
    const bool lower = conversion == 's' || conversion == 'c';
    // In a wide format %s is wide and %S narrow; in a narrow format %s is narrow and %S wide.
    return lower == kWideFormat;
  }

  // char and short arrive promoted to int, so they are read at that size and then cut: %hhu with
  // 300 prints 44. Size::Long ends in the default and reads 32 bits. The type read must match the
  // one passed, or the arguments after it go out of step.
  uint64_t ReadUnsigned(Size size) {
    switch (size) {
      case Size::Char: return static_cast<unsigned char>(va_arg(m_args, unsigned));
      case Size::Short: return static_cast<unsigned short>(va_arg(m_args, unsigned));
      case Size::LongLong:
      case Size::I64:
      case Size::Max:
      case Size::LongDouble: return va_arg(m_args, unsigned long long);
      case Size::SizeT:
      case Size::PtrDiff: return va_arg(m_args, size_t);
      default: return va_arg(m_args, unsigned);
    }
  }

  // Same sizes as ReadUnsigned, but the cut value keeps its sign: %hd with 65535 prints -1.
  int64_t ReadSigned(Size size) {
    switch (size) {
      case Size::Char: return static_cast<signed char>(va_arg(m_args, int));
      case Size::Short: return static_cast<short>(va_arg(m_args, int));
      case Size::LongLong:
      case Size::I64:
      case Size::Max:
      case Size::LongDouble: return va_arg(m_args, long long);
      case Size::SizeT:
      case Size::PtrDiff: return va_arg(m_args, ptrdiff_t);
      default: return va_arg(m_args, int);
    }
  }

  // Writes `length` characters produced by emit, padded to the width.
  template <class Emit>
  void Padded(const Field& field, size_t length, Emit emit) {
    // Adds spaces only; zeros are part of the length the caller passes in. That length has to
    // equal what emit writes, because it is fixed before emit runs and nothing checks it
    // afterwards.
    const size_t width = static_cast<size_t>(field.width);
    const size_t pad = width > length ? width - length : 0;
    if (!field.left) m_out.Repeat(' ', pad);
    emit();
    if (field.left) m_out.Repeat(' ', pad);
  }

  void SignedInteger(const Field& field) {
    const int64_t value = ReadSigned(field.size);
    const bool negative = value < 0;
    // Negates in unsigned arithmetic, since the smallest int64_t has no positive counterpart and
    // negating it as signed would overflow.
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    const char sign = negative ? '-' : field.plus ? '+' : field.space ? ' ' : 0;
    Integer(field, magnitude, sign, 10, false);
  }

  // Shared by the integer conversions and %p. The text is prefix, zeros, digits; the lengths of
  // the three are settled first so that Padded knows the total.
  void Integer(const Field& field, uint64_t value, char sign, unsigned base, bool upper) {
    const char* digitSet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // The longest case is a 64-bit value in octal, which takes 22 digits.
    char digits[24];  // least significant first
    size_t n = 0;
    // A value of 0 with precision 0 gives no digits at all; otherwise the do loop makes sure that
    // 0 prints as one digit.
    if (value != 0 || field.precision != 0) {
      uint64_t rest = value;
      do {
        digits[n++] = digitSet[rest % base];
        rest /= base;
      } while (rest);
    }
    char prefix[3];
    size_t prefixLength = 0;
    if (sign) prefix[prefixLength++] = sign;
    if (field.alt && base == 16 && value != 0) {
      prefix[prefixLength++] = '0';
      prefix[prefixLength++] = upper ? 'X' : 'x';
    }
    const size_t precision = field.precision < 0 ? 0 : static_cast<size_t>(field.precision);
    size_t zeros = precision > n ? precision - n : 0;
    // '#' with octal promises a leading 0 and adds one only when there is none yet: 8 gives "010",
    // 0 stays "0", and "%#.0o" with 0 gives "0" instead of nothing.
    if (field.alt && base == 8 && zeros == 0 && (n == 0 || digits[n - 1] != '0')) zeros = 1;
    size_t length = prefixLength + zeros + n;
    const size_t width = static_cast<size_t>(field.width);
    // Zero padding goes between the prefix and the digits, so it is counted as zeros and leaves
    // nothing for Padded to add. "%+06d" with 42 has length 3, gets 3 zeros and prints "+00042".
    // The '-' flag or a given precision switches it off.
    if (field.zero && !field.left && field.precision < 0 && width > length) {
      zeros += width - length;
      length = width;
    }
    // The lambda counts n down while writing the digits from the last stored to the first, so it
    // can run only once.
    Padded(field, length, [&] {
      for (size_t i = 0; i < prefixLength; ++i) m_out.Put(static_cast<Ch>(prefix[i]));
      m_out.Repeat('0', zeros);
      while (n) m_out.Put(static_cast<Ch>(digits[--n]));
    });
  }

  // The OS shows a pointer as all its hex digits in upper case, no prefix.
  void Pointer(Field field) {
    const auto value = reinterpret_cast<uintptr_t>(va_arg(m_args, void*));
    // The precision supplies the leading zeros: 16 digits where pointers have 8 bytes. It replaces
    // any precision in the format and, being set, also disables the '0' flag.
    field.precision = static_cast<int>(2 * sizeof(void*));
    field.alt = false;
    Integer(field, value, 0, 16, true);
  }

  static Ch FromWide(char16_t ch) {
    if constexpr (kWideFormat) {
      return ch;
    } else {
      const int byte = WideToCp1252(ch);
      // A character that has no Windows-1252 byte becomes '?'.
      return byte < 0 ? '?' : static_cast<char>(byte);
    }
  }

  static Ch FromNarrow(char ch) {
    if constexpr (kWideFormat) {
      return Cp1252ToWide(static_cast<unsigned char>(ch));
    } else {
      return ch;
    }
  }

  void Character(const Field& field, bool wideArgument) {
    // Both widths are promoted to int when passed, so one read serves both. Precision plays no
    // part, and a zero character is written and counted like any other.
    const int value = va_arg(m_args, int);
    const Ch ch = wideArgument ? FromWide(static_cast<char16_t>(value)) : FromNarrow(static_cast<char>(value));
    Padded(field, 1, [&] { m_out.Put(ch); });
  }

  void String(const Field& field, bool wideArgument) {
    if (wideArgument) {
      const char16_t* text = va_arg(m_args, const char16_t*);
      if (text) {
        Text(field, text);
        return;
      }
    } else {
      const char* text = va_arg(m_args, const char*);
      if (text) {
        Text(field, text);
        return;
      }
    }
    // Goes through Text like a real string, so width and precision still apply: "%.3s" with NULL
    // prints "(nu".
    Text(field, "(null)");
  }

  // Text of either width; the precision limits the source characters read.
  template <class Src>
  void Text(const Field& field, const Src* text) {
    // The limit is tested before the character is read, so text without a terminator works as long
    // as the precision stays within it.
    const size_t limit = field.precision < 0 ? SIZE_MAX : static_cast<size_t>(field.precision);
    size_t n = 0;
    while (n < limit && text[n]) ++n;
    if constexpr (std::is_same_v<Src, char16_t> && !kWideFormat) {
      // Into narrow output: one character per code point, so a surrogate pair is one '?'.
      size_t length = 0;
      // First pass: only counts, because Padded needs the length before the first character is
      // written. The second pass must decode in the same way to match. Precision has already been
      // applied in UTF-16 units, not in output characters.
      for (size_t i = 0; i < n; ++length) {
        char32_t cp;
        i += DecodeUtf16(text + i, n - i, cp);
      }
      Padded(field, length, [&] {
        for (size_t i = 0; i < n;) {
          char32_t cp;
          i += DecodeUtf16(text + i, n - i, cp);
          m_out.Put(cp <= 0xFFFF ? FromWide(static_cast<char16_t>(cp)) : '?');
        }
      });
    } else {
      // Here one source unit gives one output character, so n is the length as well.
      Padded(field, n, [&] {
        for (size_t i = 0; i < n; ++i) {
          if constexpr (std::is_same_v<Src, char>) {
            m_out.Put(FromNarrow(text[i]));
          } else {
            m_out.Put(text[i]);
          }
        }
      });
    }
  }

  // Rebuilds a small C format from the flags and lets the C library make the digits. Width, '-'
  // and '0' are left out of it and applied here afterwards.
  void Float(const Field& field, char conversion) {
    char format[16];
    size_t k = 0;
    format[k++] = '%';
    if (field.plus) format[k++] = '+';
    if (field.space) format[k++] = ' ';
    if (field.alt) format[k++] = '#';
    // The precision is always passed; C treats a negative one as omitted, so -1 gives the default
    // of the conversion.
    format[k++] = '.';
    format[k++] = '*';
    if (field.size == Size::LongDouble) format[k++] = 'L';
    format[k++] = conversion;
    format[k] = 0;
    const int precision = field.precision > kMaxFloatPrecision ? kMaxFloatPrecision : field.precision;
    std::string text;
    bool finite;
    // The type read from the list and the L in the format have to agree, so both depend on the
    // same test.
    if (field.size == Size::LongDouble) {
      const long double value = va_arg(m_args, long double);
      finite = std::isfinite(value);
      text = PrintFloat(format, precision, value);
    } else {
      const double value = va_arg(m_args, double);
      finite = std::isfinite(value);
      text = PrintFloat(format, precision, value);
    }
    // Zeros of the '0' flag go after the sign (and after 0x of %a).
    size_t head = !text.empty() && (text[0] == '-' || text[0] == '+' || text[0] == ' ') ? 1 : 0;
    // Moves the zeros behind the 0x as well: for "-0x1p+0" head is 3.
    if ((conversion == 'a' || conversion == 'A') && text.size() >= head + 2 && text[head] == '0' &&
        (text[head + 1] == 'x' || text[head + 1] == 'X')) {
      head += 2;
    }
    const size_t width = static_cast<size_t>(field.width);
    // "%08.2f" with -3.5 gives "-3.50", 5 characters, so 3 zeros follow the sign: "-0003.50".
    // Infinity and NaN get spaces instead, as zeros before them would make no sense.
    const size_t zeros = field.zero && !field.left && finite && width > text.size() ? width - text.size() : 0;
    Padded(field, text.size() + zeros, [&] {
      for (size_t i = 0; i < head; ++i) m_out.Put(static_cast<Ch>(text[i]));
      m_out.Repeat('0', zeros);
      for (size_t i = head; i < text.size(); ++i) m_out.Put(static_cast<Ch>(text[i]));
    });
  }

  void CopyLiteral(const Ch* from, const Ch* to) {
    for (; from != to; ++from) m_out.Put(*from);
  }

  FormatOutput<Ch>& m_out;
  va_list m_args;
};

}  // namespace

// Appends to whatever out already holds and returns only the length added by this call, stored or
// not. A null format adds nothing.
size_t FormatV(FormatOutput<char16_t>& out, const char16_t* format, va_list args) {
  const size_t start = out.length;
  if (format) Formatter<char16_t>(out, args).Run(format);
  return out.length - start;
}

size_t FormatV(FormatOutput<char>& out, const char* format, va_list args) {
  const size_t start = out.length;
  if (format) Formatter<char>(out, args).Run(format);
  return out.length - start;
}

}  // namespace host::strings
