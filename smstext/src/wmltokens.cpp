// The WML 1.1 token tables of code page 0 that the WBXML decoder reads: rows of
// 100 bytes, each a zero-terminated text, indexed by (token AND 0x7F) - 5. An
// attribute start that carries its value names it without quotes
// ("align=bottom"); reserved tokens have empty rows.
#include "wbxml.h"

namespace smstext {

namespace {

constexpr size_t kRowBytes = 100;
constexpr BYTE kFirstRowToken = 0x05;

constexpr char kAttributeStarts[][kRowBytes] = {
    "accept-charset",                              // 0x05
    "align=bottom",                                // 0x06
    "align=center",                                // 0x07
    "align=left",                                  // 0x08
    "align=middle",                                // 0x09
    "align=right",                                 // 0x0A
    "align=top",                                   // 0x0B
    "alt",                                         // 0x0C
    "content",                                     // 0x0D
    "",                                            // 0x0E
    "domain",                                      // 0x0F
    "emptyok=false",                               // 0x10
    "emptyok=true",                                // 0x11
    "format",                                      // 0x12
    "height",                                      // 0x13
    "hspace",                                      // 0x14
    "ivalue",                                      // 0x15
    "iname",                                       // 0x16
    "",                                            // 0x17
    "label",                                       // 0x18
    "localsrc",                                    // 0x19
    "maxlength",                                   // 0x1A
    "method=get",                                  // 0x1B
    "method=post",                                 // 0x1C
    "mode=nowrap",                                 // 0x1D
    "mode=wrap",                                   // 0x1E
    "multiple=false",                              // 0x1F
    "multiple=true",                               // 0x20
    "name",                                        // 0x21
    "newcontext=false",                            // 0x22
    "newcontext=true",                             // 0x23
    "onpick",                                      // 0x24
    "onenterbackward",                             // 0x25
    "onenterforward",                              // 0x26
    "ontimer",                                     // 0x27
    "optional=false",                              // 0x28
    "optional=true",                               // 0x29
    "path",                                        // 0x2A
    "",                                            // 0x2B
    "",                                            // 0x2C
    "",                                            // 0x2D
    "scheme",                                      // 0x2E
    "sendreferer=false",                           // 0x2F
    "sendreferer=true",                            // 0x30
    "size",                                        // 0x31
    "src",                                         // 0x32
    "ordered=true",                                // 0x33
    "ordered=false",                               // 0x34
    "tabindex",                                    // 0x35
    "title",                                       // 0x36
    "type",                                        // 0x37
    "type=accept",                                 // 0x38
    "type=delete",                                 // 0x39
    "type=help",                                   // 0x3A
    "type=password",                               // 0x3B
    "type=onpick",                                 // 0x3C
    "type=onenterbackward",                        // 0x3D
    "type=onenterforward",                         // 0x3E
    "type=ontimer",                                // 0x3F
    "",                                            // 0x40 EXT_I_0 (global)
    "",                                            // 0x41 EXT_I_1
    "",                                            // 0x42 EXT_I_2
    "",                                            // 0x43 PI
    "",                                            // 0x44 LITERAL_C
    "type=options",                                // 0x45
    "type=prev",                                   // 0x46
    "type=reset",                                  // 0x47
    "type=text",                                   // 0x48
    "type=vnd.",                                   // 0x49
    "href",                                        // 0x4A
    "href=http://",                                // 0x4B
    "href=https://",                               // 0x4C
    "value",                                       // 0x4D
    "vspace",                                      // 0x4E
    "width",                                       // 0x4F
    "xml:lang",                                    // 0x50
    "",                                            // 0x51
    "align",                                       // 0x52
    "columns",                                     // 0x53
    "class",                                       // 0x54
    "id",                                          // 0x55
    "forua=false",                                 // 0x56
    "forua=true",                                  // 0x57
    "src=http://",                                 // 0x58
    "src=https://",                                // 0x59
    "http-equiv",                                  // 0x5A
    "http-equiv=Content-Type",                     // 0x5B
    "content=application/vnd.wap.wmlc;charset=",   // 0x5C
    "http-equiv=Expires",                          // 0x5D
};
static_assert(sizeof(kAttributeStarts) / kRowBytes == 0x5D - kFirstRowToken + 1, "attribute starts 0x05 to 0x5D");

constexpr char kAttributeValues[][kRowBytes] = {
    ".com/",            // 0x85
    ".edu/",            // 0x86
    ".net/",            // 0x87
    ".org/",            // 0x88
    "accept",           // 0x89
    "bottom",           // 0x8A
    "clear",            // 0x8B
    "delete",           // 0x8C
    "help",             // 0x8D
    "http://",          // 0x8E
    "http://www.",      // 0x8F
    "https://",         // 0x90
    "https://www.",     // 0x91
    "",                 // 0x92
    "middle",           // 0x93
    "nowrap",           // 0x94
    "onpick",           // 0x95
    "onenterbackward",  // 0x96
    "onenterforward",   // 0x97
    "ontimer",          // 0x98
    "options",          // 0x99
    "password",         // 0x9A
    "reset",            // 0x9B
    "",                 // 0x9C
    "text",             // 0x9D
    "top",              // 0x9E
    "unknown",          // 0x9F
    "wrap",             // 0xA0
    "www.",             // 0xA1
};
static_assert(sizeof(kAttributeValues) / kRowBytes == 0xA1 - 0x85 + 1, "attribute values 0x85 to 0xA1");

template <size_t N>
const char* Row(const char (&table)[N][kRowBytes], BYTE token) {
  const BYTE code = token & 0x7F;
  if (code < kFirstRowToken || static_cast<size_t>(code - kFirstRowToken) >= N) return "";
  return table[code - kFirstRowToken];
}

}  // namespace

const char* WmlAttributeStart(BYTE token) { return token < 0x80 ? Row(kAttributeStarts, token) : ""; }
const char* WmlAttributeValue(BYTE token) { return token >= 0x80 ? Row(kAttributeValues, token) : ""; }

}  // namespace smstext
