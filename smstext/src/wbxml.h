// The WBXML decoder of the WAP push decoder: a WBXML 1.3 document with the WML
// 1.1 token tables of code page 0 becomes one line of text, the names and
// values of its last attribute list, each followed by a blank. Every length,
// index and string is checked against the input, the string table and the
// 250-byte collection buffer; a truncated or malformed document is refused.
#pragma once

#include <string>
#include <vector>

#include <windows.h>

namespace smstext {

// Global tokens (WBXML 1.3, 5.8.4).
enum WbxmlToken : BYTE {
  WBXML_SWITCH_PAGE = 0x00,
  WBXML_END = 0x01,
  WBXML_ENTITY = 0x02,
  WBXML_STR_I = 0x03,
  WBXML_LITERAL = 0x04,
  WBXML_EXT_I_0 = 0x40,
  WBXML_EXT_I_1 = 0x41,
  WBXML_EXT_I_2 = 0x42,
  WBXML_PI = 0x43,
  WBXML_LITERAL_C = 0x44,
  WBXML_EXT_T_0 = 0x80,
  WBXML_EXT_T_1 = 0x81,
  WBXML_EXT_T_2 = 0x82,
  WBXML_STR_T = 0x83,
  WBXML_LITERAL_A = 0x84,
  WBXML_EXT_0 = 0xC0,
  WBXML_EXT_1 = 0xC1,
  WBXML_EXT_2 = 0xC2,
  WBXML_OPAQUE = 0xC3,
  WBXML_LITERAL_AC = 0xC4,
};
// Bits of a tag token: the element has attributes, content.
inline constexpr BYTE kWbxmlTagAttributes = 0x80;
inline constexpr BYTE kWbxmlTagContent = 0x40;

// A multi-byte unsigned integer (WBXML mb_u_int32, WSP uintvar): 7 bits a
// byte, most significant first, the top bit set on every byte but the last; at
// most five bytes and 32 bits. Reads at *pPos of the cbData bytes and moves
// *pPos past it; false when it is cut short or too large.
bool ReadMultiByteInt(const BYTE* pbData, DWORD cbData, DWORD* pPos, DWORD* pdwValue);

// The WML 1.1 rows of an attribute-start token (0x05 to 0x7F) or an
// attribute-value token (0x85 to 0xFF) of code page 0; the empty text for a
// reserved token or one beyond the table.
const char* WmlAttributeStart(BYTE token);
const char* WmlAttributeValue(BYTE token);

class CWbxmlDecoder {
 public:
  static constexpr DWORD kCollectBytes = 250;

  // Decodes the document. True when it is whole and well formed; Text() then
  // holds the last attribute list's text (HasText() false when it had none).
  bool Decode(const BYTE* pbData, DWORD cbData);
  bool HasText() const { return m_fHasText; }
  const std::string& Text() const { return m_strText; }

 private:
  bool Fail(const char16_t* pszReason);
  bool ReadByte(BYTE* pb);
  bool ReadInt(DWORD* pdwValue);
  // A zero-terminated inline string (without its terminator).
  bool ReadInlineString(const BYTE** ppb, DWORD* pcb);
  // The zero-terminated string at an index of the string table.
  bool TableString(DWORD dwIndex, const BYTE** ppb, DWORD* pcb);
  bool ReadTableReference(const BYTE** ppb, DWORD* pcb);
  // Reads past an extension or opaque token's data.
  bool SkipExtension(BYTE token);
  // The next token that is not an entity, extension or opaque data (those
  // read past).
  bool ReadToken(BYTE* pToken);
  bool ReadHeader();
  bool ReadBody();
  // An attribute list up to its END; its text becomes the result when fCollect.
  bool ReadAttributes(bool fCollect);
  bool Collect(const BYTE* pb, DWORD cb);

  const BYTE* m_pbData = nullptr;
  DWORD m_cbData = 0;
  DWORD m_dwPos = 0;
  DWORD m_dwDepth = 0;
  BYTE m_bAttrPage = 0;
  std::vector<BYTE> m_stringTable;
  std::vector<DWORD> m_tableZeros;  // offsets of the table's terminators, ascending
  char m_szCollect[kCollectBytes] = {};
  DWORD m_cbCollect = 0;
  bool m_fHasText = false;
  std::string m_strText;
};

}  // namespace smstext
