// WBXML decoding: the header, the string table, the body's tokens with their
// nesting, and each attribute list collected as text.
#include "wbxml.h"

#include <algorithm>
#include <cstring>

#include "commonkit.h"

namespace smstext {

namespace {

// Five bytes of 7 bits carry 35 bits, enough for any 32-bit value; the fifth byte can therefore
// overflow, which ReadMultiByteInt checks separately.
constexpr DWORD kMultiByteIntBytes = 5;
constexpr BYTE kContinue = 0x80;
constexpr BYTE kSeptet = 0x7F;
constexpr char kBlank = ' ';

// The tokens whose data is read past wherever they stand: entities, the
// extensions and opaque data.
bool IsExtensionToken(BYTE token) {
  switch (token) {
    case WBXML_ENTITY:
    case WBXML_EXT_I_0:
    case WBXML_EXT_I_1:
    case WBXML_EXT_I_2:
    case WBXML_EXT_T_0:
    case WBXML_EXT_T_1:
    case WBXML_EXT_T_2:
    case WBXML_EXT_0:
    case WBXML_EXT_1:
    case WBXML_EXT_2:
    case WBXML_OPAQUE:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Builds the value from the top: bytes 0x81 0x20 give 1, then 1 << 7 | 0x20 = 160. *pdwValue is
// set only on success, while *pPos has also moved past the bytes read when the call fails.
bool ReadMultiByteInt(const BYTE* pbData, DWORD cbData, DWORD* pPos, DWORD* pdwValue) {
  DWORD dwValue = 0;
  for (DWORD i = 0; i < kMultiByteIntBytes && *pPos < cbData; ++i) {
    const BYTE b = pbData[(*pPos)++];
    // Tested before the shift, since a value above 0x1FFFFFF would lose its top bits by moving up
    // 7 places.
    if (dwValue > (0xFFFFFFFFu >> 7)) return false;  // more than 32 bits
    dwValue = dwValue << 7 | (b & kSeptet);
    if (!(b & kContinue)) {
      *pdwValue = dwValue;
      return true;
    }
  }
  return false;
}

// Always returns false, so a caller can log the reason and refuse the document in one return
// statement.
bool CWbxmlDecoder::Fail(const char16_t* pszReason) {
  KWLOG_W(u"WBXML: %s at byte %d of %d; the document is refused", pszReason, m_dwPos, m_cbData);
  return false;
}

bool CWbxmlDecoder::ReadByte(BYTE* pb) {
  if (m_dwPos >= m_cbData) return Fail(u"the document ends inside a token");
  *pb = m_pbData[m_dwPos++];
  return true;
}

bool CWbxmlDecoder::ReadInt(DWORD* pdwValue) {
  if (!ReadMultiByteInt(m_pbData, m_cbData, &m_dwPos, pdwValue)) return Fail(u"a bad or cut multi-byte integer");
  return true;
}

// Hands out a pointer into the input, not a copy, so it is good only while the caller's document
// is.
bool CWbxmlDecoder::ReadInlineString(const BYTE** ppb, DWORD* pcb) {
  const BYTE* pbStart = m_pbData + m_dwPos;
  const BYTE* pbEnd = m_pbData + m_cbData;
  const BYTE* pbZero = std::find(pbStart, pbEnd, 0);
  if (pbZero == pbEnd) return Fail(u"an inline string without its terminator");
  *ppb = pbStart;
  *pcb = static_cast<DWORD>(pbZero - pbStart);
  // The extra byte steps over the terminator, which *pcb leaves out.
  m_dwPos += *pcb + 1;
  return true;
}

// An index may point into the middle of a string and then gives its tail. With the table
// "abc\0de\0" the terminators are at 3 and 6: index 1 gives "bc" (3 - 1 = 2 bytes), index 3 an
// empty string. The pointer refers to m_stringTable and holds until the table is next replaced.
bool CWbxmlDecoder::TableString(DWORD dwIndex, const BYTE** ppb, DWORD* pcb) {
  if (dwIndex >= m_stringTable.size()) return Fail(u"a string-table index beyond the table");
  // The first terminator at or after the index ends the string.
  const auto itZero = std::lower_bound(m_tableZeros.begin(), m_tableZeros.end(), dwIndex);
  if (itZero == m_tableZeros.end()) return Fail(u"a string-table string without its terminator");
  *ppb = m_stringTable.data() + dwIndex;
  *pcb = *itZero - dwIndex;
  return true;
}

bool CWbxmlDecoder::ReadTableReference(const BYTE** ppb, DWORD* pcb) {
  DWORD dwIndex = 0;
  return ReadInt(&dwIndex) && TableString(dwIndex, ppb, pcb);
}

bool CWbxmlDecoder::SkipExtension(BYTE token) {
  const BYTE* pb = nullptr;
  DWORD dw = 0;
  switch (token) {
    case WBXML_EXT_I_0:
    case WBXML_EXT_I_1:
    case WBXML_EXT_I_2:
      return ReadInlineString(&pb, &dw);
    case WBXML_EXT_T_0:
    case WBXML_EXT_T_1:
    case WBXML_EXT_T_2:
    case WBXML_ENTITY:
      return ReadInt(&dw);
    case WBXML_OPAQUE:
      if (!ReadInt(&dw)) return false;
      // Compared with the bytes left rather than as m_dwPos + dw, which could wrap for a huge
      // length. The position never exceeds m_cbData, so the subtraction cannot wrap.
      if (dw > m_cbData - m_dwPos) return Fail(u"opaque data beyond the document");
      m_dwPos += dw;
      return true;
    default:  // EXT_0 to EXT_2: the token alone
      return true;
  }
}

bool CWbxmlDecoder::ReadToken(BYTE* pToken) {
  for (;;) {
    if (!ReadByte(pToken)) return false;
    if (!IsExtensionToken(*pToken)) return true;
    if (!SkipExtension(*pToken)) return false;
  }
}

bool CWbxmlDecoder::ReadHeader() {
  BYTE bVersion = 0;
  DWORD dwPublicId = 0, dwPublicIdIndex = 0, dwCharset = 0, cbTable = 0;
  if (!ReadByte(&bVersion) || !ReadInt(&dwPublicId)) return false;
  // Public id 0: the id is a string of the string table, at the index that follows.
  const bool fPublicIdString = dwPublicId == 0;
  // The index comes before the charset and the table, so it can only be kept here and is looked up
  // once the table is loaded.
  if (fPublicIdString && !ReadInt(&dwPublicIdIndex)) return false;
  if (!ReadInt(&dwCharset) || !ReadInt(&cbTable)) return false;
  if (cbTable > m_cbData - m_dwPos) return Fail(u"a string table beyond the document");
  m_stringTable.assign(m_pbData + m_dwPos, m_pbData + m_dwPos + cbTable);
  m_dwPos += cbTable;
  // The terminators' offsets, once: each reference then finds its string's
  // end without scanning the table again.
  m_tableZeros.clear();
  for (DWORD i = 0; i < cbTable; ++i) {
    if (m_stringTable[i] == 0) m_tableZeros.push_back(i);
  }
  const BYTE* pb = nullptr;
  DWORD cb = 0;
  // The public id's text is not used, but an index that names no terminated string still refuses
  // the document.
  return !fPublicIdString || TableString(dwPublicIdIndex, &pb, &cb);
}

bool CWbxmlDecoder::Collect(const BYTE* pb, DWORD cb) {
  // The one byte added is for the blank: a 249-byte string just fits an empty buffer. The text has
  // no terminator, so its length is carried in m_cbCollect.
  if (cb + 1 > kCollectBytes - m_cbCollect) return Fail(u"an attribute list longer than its 250 bytes");
  std::memcpy(m_szCollect + m_cbCollect, pb, cb);
  m_cbCollect += cb;
  m_szCollect[m_cbCollect++] = kBlank;
  return true;
}

bool CWbxmlDecoder::ReadAttributes(bool fCollect) {
  m_cbCollect = 0;
  for (;;) {
    BYTE token = 0;
    if (!ReadToken(&token)) return false;
    const BYTE* pb = nullptr;
    DWORD cb = 0;
    switch (token) {
      case WBXML_END:
        if (fCollect) {
          // Replaces the text of an earlier list, so the last one wins. An empty list also counts
          // as text, of length zero.
          m_strText.assign(m_szCollect, m_cbCollect);
          m_fHasText = true;
        }
        m_cbCollect = 0;
        return true;
      case WBXML_SWITCH_PAGE:
        // The page stays in force for later attribute lists too; only Decode sets it back to 0.
        if (!ReadByte(&m_bAttrPage)) return false;
        continue;
      case WBXML_LITERAL:
      case WBXML_STR_T:
        if (!ReadTableReference(&pb, &cb)) return false;
        break;
      case WBXML_STR_I:
        if (!ReadInlineString(&pb, &cb)) return false;
        break;
      case WBXML_PI:
      case WBXML_LITERAL_C:
      case WBXML_LITERAL_A:
      case WBXML_LITERAL_AC:
        return Fail(u"a tag token inside an attribute list");
      default: {
        // Only code page 0 has rows; another page's tokens are empty.
        const char* pszRow = "";
        if (m_bAttrPage == 0) pszRow = token < 0x80 ? WmlAttributeStart(token) : WmlAttributeValue(token);
        pb = reinterpret_cast<const BYTE*>(pszRow);
        cb = static_cast<DWORD>(std::strlen(pszRow));
        break;
      }
    }
    if (fCollect && !Collect(pb, cb)) return false;
  }
}

bool CWbxmlDecoder::ReadBody() {
  bool fElement = false;
  for (;;) {
    // A whole document returns from the loop at its outermost element's end, so running out of
    // input here means it was cut.
    if (m_dwPos == m_cbData) {
      if (!fElement) return Fail(u"a document without an element");
      return Fail(u"the document ends inside an element");
    }
    BYTE token = 0;
    if (!ReadToken(&token)) return false;
    const BYTE* pb = nullptr;
    DWORD cb = 0;
    switch (token) {
      case WBXML_SWITCH_PAGE: {
        BYTE bPage = 0;  // tag rows are not used: the page only needs reading past
        if (!ReadByte(&bPage)) return false;
        continue;
      }
      case WBXML_END:
        if (m_dwDepth == 0) return Fail(u"an END outside an element");
        if (--m_dwDepth == 0) return true;
        continue;
      case WBXML_STR_I:
        if (!ReadInlineString(&pb, &cb)) return false;
        continue;
      case WBXML_STR_T:
        if (!ReadTableReference(&pb, &cb)) return false;
        continue;
      case WBXML_PI:
        if (!ReadAttributes(false)) return false;
        continue;
      default:
        break;
    }
    // A tag: a literal one names itself from the string table.
    fElement = true;
    // Masking off the two flag bits makes 0x04, 0x44, 0x84 and 0xC4 all match WBXML_LITERAL. The
    // name's index must be read before the attributes, and those before the content, as they
    // follow one another in the input.
    if ((token & ~(kWbxmlTagAttributes | kWbxmlTagContent)) == WBXML_LITERAL && !ReadTableReference(&pb, &cb))
      return false;
    if ((token & kWbxmlTagAttributes) && !ReadAttributes(true)) return false;
    if (token & kWbxmlTagContent) {
      // Only an element with content has an END of its own, so only that one raises the depth.
      ++m_dwDepth;
    } else if (m_dwDepth == 0) {
      return true;  // the document is one element without content
    }
  }
}

// Resets all state first, so one decoder can take several documents in turn. A null pointer counts
// as an empty document and fails at the first byte.
bool CWbxmlDecoder::Decode(const BYTE* pbData, DWORD cbData) {
  m_pbData = pbData;
  m_cbData = pbData != nullptr ? cbData : 0;
  m_dwPos = 0;
  m_dwDepth = 0;
  m_bAttrPage = 0;
  m_stringTable.clear();
  m_tableZeros.clear();
  m_cbCollect = 0;
  m_fHasText = false;
  m_strText.clear();
  const bool fOk = ReadHeader() && ReadBody();
  // An attribute list may have been stored before the error came up; it is dropped so that a
  // refused document leaves no text.
  if (!fOk) {
    m_fHasText = false;
    m_strText.clear();
  }
  return fOk;
}

}  // namespace smstext
