// Character classes and case mapping for WCHAR: ASCII, Latin-1 and the letters
// Windows-1252 adds (Š š Œ œ Ž ž Ÿ ƒ), which is what the handset's text uses.
#include "winstr.h"

#include "codec.h"

namespace host::strings {

// Case pairs in ASCII and Latin-1 lie 0x20 apart, so subtraction does the work: 0xE9 becomes 0xC9.
// The pairs in the switch have no such fixed distance. Letters without a capital here, such as
// 0xDF and 0x0192, come back unchanged.
char16_t ToUpper(char16_t ch) {
  if (ch >= u'a' && ch <= u'z') return ch - 0x20;
  if (ch < 0xE0) return ch;
  // 0xF7 is the division sign in the middle of the letters; subtracting would turn it into 0xD7,
  // the multiplication sign. 0xFF stays out of the range because 0xFF - 0x20 is 0xDF, a different
  // letter.
  if (ch <= 0xFE) return ch == 0xF7 ? ch : static_cast<char16_t>(ch - 0x20);
  switch (ch) {
    case 0x00FF: return 0x0178;
    case 0x0153: return 0x0152;
    case 0x0161: return 0x0160;
    case 0x017E: return 0x017D;
    default: return ch;
  }
}

char16_t ToLower(char16_t ch) {
  if (ch >= u'A' && ch <= u'Z') return ch + 0x20;
  if (ch < 0xC0) return ch;
  // Stops at 0xDE because 0xDF is already lower case; adding 0x20 would make it 0xFF.
  if (ch <= 0xDE) return ch == 0xD7 ? ch : static_cast<char16_t>(ch + 0x20);
  switch (ch) {
    case 0x0178: return 0x00FF;
    case 0x0152: return 0x0153;
    case 0x0160: return 0x0161;
    case 0x017D: return 0x017E;
    default: return ch;
  }
}

}  // namespace host::strings

namespace {

// Must be checked before an int is cast to char16_t: 0x10041 would otherwise be cut to 0x0041 and
// pass for 'A'.
bool InRange(int ch) { return ch >= 0 && ch <= 0xFFFF; }

bool IsUpper(char16_t ch) {
  if (ch >= u'A' && ch <= u'Z') return true;
  if (ch >= 0xC0 && ch <= 0xDE) return ch != 0xD7;
  return ch == 0x0152 || ch == 0x0160 || ch == 0x0178 || ch == 0x017D;
}

// Wider than the set ToUpper can change: 0xDF, 0xB5 and 0x0192 count as lower case but have no
// capital there.
bool IsLower(char16_t ch) {
  if (ch >= u'a' && ch <= u'z') return true;
  if (ch >= 0xDF && ch <= 0xFF) return ch != 0xF7;
  return ch == 0xB5 || ch == 0x0153 || ch == 0x0161 || ch == 0x017E || ch == 0x0192;
}

// The ordinal signs 0xAA and 0xBA are letters of neither case.
bool IsAlpha(char16_t ch) { return IsUpper(ch) || IsLower(ch) || ch == 0xAA || ch == 0xBA; }

bool IsSpace(char16_t ch) {
  if ((ch >= 0x09 && ch <= 0x0D) || ch == 0x20) return true;
  if (ch < 0x85) return false;
  return ch == 0x85 || ch == 0xA0 || ch == 0x1680 || (ch >= 0x2000 && ch <= 0x200A) || ch == 0x2028 ||
         ch == 0x2029 || ch == 0x202F || ch == 0x205F || ch == 0x3000;
}

bool IsDigit(char16_t ch) { return ch >= u'0' && ch <= u'9'; }

bool IsXDigit(char16_t ch) { return IsDigit(ch) || (ch >= u'a' && ch <= u'f') || (ch >= u'A' && ch <= u'F'); }

}  // namespace

WCHAR towupper(WCHAR ch) { return host::strings::ToUpper(ch); }
WCHAR towlower(WCHAR ch) { return host::strings::ToLower(ch); }
// Values outside 16 bits come back as they are, so -1 stays -1.
int towupper(int ch) { return InRange(ch) ? host::strings::ToUpper(static_cast<char16_t>(ch)) : ch; }
int towlower(int ch) { return InRange(ch) ? host::strings::ToLower(static_cast<char16_t>(ch)) : ch; }

int iswdigit(WCHAR ch) { return IsDigit(ch); }
int iswxdigit(WCHAR ch) { return IsXDigit(ch); }
int iswspace(WCHAR ch) { return IsSpace(ch); }
int iswalpha(WCHAR ch) { return IsAlpha(ch); }
int iswalnum(WCHAR ch) { return IsAlpha(ch) || IsDigit(ch); }
int iswupper(WCHAR ch) { return IsUpper(ch); }
int iswlower(WCHAR ch) { return IsLower(ch); }

// The int forms answer 0 for a value outside 16 bits.
int iswdigit(int ch) { return InRange(ch) && IsDigit(static_cast<char16_t>(ch)); }
int iswxdigit(int ch) { return InRange(ch) && IsXDigit(static_cast<char16_t>(ch)); }
int iswspace(int ch) { return InRange(ch) && IsSpace(static_cast<char16_t>(ch)); }
int iswalpha(int ch) { return InRange(ch) && IsAlpha(static_cast<char16_t>(ch)); }
int iswalnum(int ch) { return InRange(ch) && (IsAlpha(static_cast<char16_t>(ch)) || IsDigit(static_cast<char16_t>(ch))); }
int iswupper(int ch) { return InRange(ch) && IsUpper(static_cast<char16_t>(ch)); }
int iswlower(int ch) { return InRange(ch) && IsLower(static_cast<char16_t>(ch)); }
