// Interface identifiers and GUIDs as text.
#include "objbase.h"
#include "oleauto.h"
#include "ocidl.h"
#include "shlobj.h"

// The standard identifiers of the interfaces the handset uses.
extern "C" {
// Defines the interface identifiers and converts GUIDs to and from their braced text form. Parsing
// reads five hex groups into integers, checks every separator, and only then spreads the groups
// over the GUID's fields. Writing goes the other way, with fixed-width upper-case hex. Both
// directions treat Data4 byte by byte, so its text order does not depend on the machine's byte
// order.
const IID IID_NULL = {0x00000000, 0x0000, 0x0000, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}};
const IID GUID_NULL = IID_NULL;
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IDataObject = {0x0000010E, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IShellExtInit = {0x000214E8, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IShellPropSheetExt = {0x000214E9, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IObjectWithSite = {0xFC4801A3, 0x2BA9, 0x11CF, {0xA2, 0x29, 0x00, 0xAA, 0x00, 0x3D, 0x73, 0x52}};
}

namespace {

// The text form "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}": the hex digit count
// of each group and the byte it fills.
constexpr int kGroupDigits[] = {8, 4, 4, 4, 12};

// Returns -1 for any other character, the terminator included, which is what lets ReadHex stop
// there.
int HexValue(OLECHAR c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Reads `digits` hex digits at text[at]; false on anything else. It stops at
// the first character that is no digit, so a short text ends at its terminator
// and nothing past it is read.
bool ReadHex(LPCOLESTR text, int at, int digits, uint64_t* value) {
  uint64_t v = 0;
  for (int i = 0; i < digits; ++i) {
    const int d = HexValue(text[at + i]);
    if (d < 0) return false;
    // Each digit shifts the earlier ones up by four bits: "1A" gives 1, then 26. The longest
    // group, 12 digits, needs 48 bits and fits.
    v = (v << 4) | static_cast<uint64_t>(d);
  }
  *value = v;
  return true;
}

bool ParseGuid(LPCOLESTR text, GUID* out) {
  if (text[0] != u'{') return false;
  uint64_t groups[5] = {};
  // The groups start at 1, 10, 15, 20 and 25, the closing brace is at 37 and the terminator must
  // be at 38. Checking strictly left to right keeps a short text from being read past its end.
  int at = 1;
  for (int g = 0; g < 5; ++g) {
    if (!ReadHex(text, at, kGroupDigits[g], &groups[g])) return false;
    at += kGroupDigits[g];
    const OLECHAR expected = g < 4 ? u'-' : u'}';
    if (text[at] != expected) return false;
    ++at;
  }
  // Text after the brace is refused. *out is untouched until this last check has passed.
  if (text[at] != 0) return false;
  out->Data1 = static_cast<DWORD>(groups[0]);
  out->Data2 = static_cast<WORD>(groups[1]);
  out->Data3 = static_cast<WORD>(groups[2]);
  out->Data4[0] = static_cast<BYTE>(groups[3] >> 8);
  out->Data4[1] = static_cast<BYTE>(groups[3]);
  // The first byte comes from the top of the 48-bit group: shift 40 for i = 0, down to 0 for i =
  // 5.
  for (int i = 0; i < 6; ++i) out->Data4[2 + i] = static_cast<BYTE>(groups[4] >> (8 * (5 - i)));
  return true;
}

// Fills from the right, so short values get leading zeros: 0x1F in 4 digits is "001F". Writes no
// terminator.
void WriteHex(uint64_t value, int digits, OLECHAR* out) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (int i = digits - 1; i >= 0; --i) {
    out[i] = static_cast<OLECHAR>(kDigits[value & 0xF]);
    value >>= 4;
  }
}

HRESULT FromString(LPCOLESTR text, GUID* out) {
  if (text == nullptr || out == nullptr) return E_INVALIDARG;
  // Malformed text leaves the null GUID in *out, not a stale value; a null argument writes
  // nothing.
  if (!ParseGuid(text, out)) {
    *out = GUID_NULL;
    return CO_E_CLASSSTRING;
  }
  return S_OK;
}

}  // namespace

int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
  // A buffer that is too small gets nothing written, not a cut-off text. The result counts the
  // terminator.
  if (lpsz == nullptr || cchMax < GUID_STRING_CHARS) return 0;
  OLECHAR* at = lpsz;
  *at++ = u'{';
  WriteHex(rguid.Data1, 8, at);
  at += 8;
  *at++ = u'-';
  WriteHex(rguid.Data2, 4, at);
  at += 4;
  *at++ = u'-';
  WriteHex(rguid.Data3, 4, at);
  at += 4;
  *at++ = u'-';
  for (int i = 0; i < 2; ++i, at += 2) WriteHex(rguid.Data4[i], 2, at);
  *at++ = u'-';
  for (int i = 2; i < 8; ++i, at += 2) WriteHex(rguid.Data4[i], 2, at);
  *at++ = u'}';
  *at = 0;
  return GUID_STRING_CHARS;
}

// Only the braced form is accepted; a program name fails with CO_E_CLASSSTRING.
HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) { return FromString(lpsz, pclsid); }

HRESULT IIDFromString(LPCOLESTR lpsz, LPIID lpiid) { return FromString(lpsz, lpiid); }
