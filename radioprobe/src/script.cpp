/*
 * Loads a script's bytes into a compact character buffer, then reads it one comma-separated item
 * at a time. Loading checks size and version tag and strips blanks and comments. The cursor then
 * moves a position that its owner keeps, so a script can pause for a wait and resume at the next
 * item. The typed readers build on ReadToken and pass its NoMore or Error on unchanged.
 */
#include "script.h"

#include <cstring>

#include "probe_log.h"
#include "tables.h"
#include "winstr.h"

namespace radioprobe {

namespace {

bool IsDropped(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0; }

// Joins two bytes, low byte first, so the input needs no alignment: 2C 00 gives a comma.
char16_t CharAt(const BYTE* bytes, size_t index) {
  return static_cast<char16_t>(bytes[2 * index] | (bytes[2 * index + 1] << 8));
}

}  // namespace

const char16_t* ScriptLoadMessage(ScriptLoadResult result) {
  switch (result) {
    case ScriptLoadResult::TooHuge:
      return u"Script is too HUGE to handle!!! (Larger than 8K)";
    case ScriptLoadResult::ReadShort:
      return u"Failed to read complete file contents";
    case ScriptLoadResult::NotCompatible:
      return u"This script is not compatible with this version of RadioProbe. Please use Script Builder to "
             u"create a new script";
    case ScriptLoadResult::Loaded:
      break;
  }
  return u"";
}

// Blanks go even inside an item, and text between two semicolons is dropped: "RIL_Dial, 5 ;note;"
// becomes "RIL_Dial,5". An unclosed comment drops the rest. No terminator is written, so callers
// must use the returned count.
size_t CompactScriptText(const char16_t* text, size_t count, char16_t* out, size_t capacity) {
  size_t written = 0;
  for (size_t i = 0; i < count; ++i) {
    const char16_t c = text[i];
    if (c == u';') {
      ++i;
      while (i < count && text[i] != u';') ++i;
      continue;
    }
    if (IsDropped(c)) continue;
    if (written == capacity) break;
    out[written++] = c;
  }
  return written;
}

ScriptLoadResult LoadScriptBytes(const BYTE* bytes, size_t read, DWORD fileSize, char16_t* buffer, DWORD* length) {
  *length = 0;
  // This returns before the buffer is cleared, so older text can remain there; the zero length
  // marks it as empty.
  if (fileSize >= kMaxScriptFileBytes) return ScriptLoadResult::TooHuge;
  std::memset(buffer, 0, kScriptBufferChars * sizeof(char16_t));
  if (read < fileSize) return ScriptLoadResult::ReadShort;
  // An odd last byte is ignored: 7 bytes give 3 characters.
  const size_t chars = (fileSize < read ? fileSize : read) / 2;
  if (chars == 0 || CharAt(bytes, 0) != kScriptVersionTag) return ScriptLoadResult::NotCompatible;
  // Character 1 is the "," after the tag and is skipped unread.
  char16_t text[kScriptBufferChars];
  for (size_t i = 2; i < chars; ++i) text[i - 2] = CharAt(bytes, i);
  const size_t textChars = chars > 2 ? chars - 2 : 0;
  *length = static_cast<DWORD>(CompactScriptText(text, textChars, buffer, kScriptBufferChars));
  return ScriptLoadResult::Loaded;
}

// Reading stops at the first character that is not a digit, so "-12ab" gives -12 and "abc" or an
// empty text gives 0. The sum is unsigned so that overflow wraps in a defined way: 4294967295
// becomes -1.
LONG ParseDecimal(std::u16string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
    negative = text[i] == u'-';
    ++i;
  }
  uint32_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10u + static_cast<uint32_t>(text[i] - u'0');
  }
  if (negative) value = 0u - value;
  return static_cast<LONG>(value);
}

TokenResult CScriptCursor::ReadToken(std::u16string* token) {
  token->clear();
  DWORD& pos = *m_position;
  if (pos >= m_length) return TokenResult::NoMore;
  // The limit lets one character too many in, which is how the check after the loop tells an
  // oversized token from one of exactly the maximum length.
  while (pos < m_length && m_script[pos] != u',' && token->size() <= kMaxTokenChars) {
    const char16_t c = m_script[pos];
    if (c == u' ') {
      ++pos;
    } else if (c == u';') {
      ++pos;
      while (pos < m_length && m_script[pos] != u';') ++pos;
      if (pos < m_length) ++pos;
    } else {
      token->push_back(c);
      ++pos;
    }
  }
  // Step over the separator.
  ++pos;
  // The last item is still returned as Ok along with this message; the next read gives NoMore. An
  // empty item, as between two commas, is also Ok and reads as the number 0.
  if (pos >= m_length) m_report.Status(u"Reached end of script items");
  if (token->size() > kMaxTokenChars) {
    m_report.Status(u"Script Error, token was too large");
    return TokenResult::Error;
  }
  return TokenResult::Ok;
}

TokenResult CScriptCursor::ReadNumber(LONG* value) {
  std::u16string token;
  const TokenResult result = ReadToken(&token);
  if (result == TokenResult::Ok) *value = ParseDecimal(token);
  return result;
}

TokenResult CScriptCursor::ReadString(std::u16string* text) { return ReadToken(text); }

TokenResult CScriptCursor::ReadFunction(int* row) {
  std::u16string token;
  const TokenResult result = ReadToken(&token);
  if (result != TokenResult::Ok) return result;
  // A token shorter than the prefix simply compares unequal. A wrong prefix goes to the status
  // list, while an unknown name with the right prefix goes to the output log.
  if (token.compare(0, 4, u"RIL_") != 0) {
    WCHAR line[160];
    StringCchPrintfW(line, 160, u"Script Error, \"%s\" was not a function name", token.c_str());
    m_report.Status(line);
    return TokenResult::Error;
  }
  *row = FindFuncRow(token.c_str());
  if (*row < 0) {
    m_report.Log(u"Invalid Function in Script", kTagError);
    return TokenResult::Error;
  }
  return TokenResult::Ok;
}

TokenResult CScriptCursor::ReadNotification(int* row) {
  std::u16string token;
  const TokenResult result = ReadToken(&token);
  if (result != TokenResult::Ok) return result;
  // Unlike in ReadFunction, both failures here go to the status list.
  if (token.compare(0, 11, u"RIL_NOTIFY_") != 0) {
    m_report.Status(u"Script Error, Token was not a Notification name");
    return TokenResult::Error;
  }
  *row = FindNotifyRow(token.c_str());
  if (*row < 0) {
    m_report.Status(u"Notify Item Error");
    return TokenResult::Error;
  }
  return TokenResult::Ok;
}

}  // namespace radioprobe
