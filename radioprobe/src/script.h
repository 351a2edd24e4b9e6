// The ".rts" script format: the loader's compaction of a file's text and the
// token reader the engine and the dispatcher share.
#pragma once

#include <cstddef>
#include <string>

#include "windows.h"

namespace radioprobe {

inline constexpr size_t kScriptBufferChars = 8192;
inline constexpr DWORD kMaxScriptFileBytes = 8192;  // a file of this size or more is refused
inline constexpr size_t kMaxTokenChars = 79;
inline constexpr char16_t kScriptVersionTag = u'a';

// Why a script file was not loaded; the texts are the message boxes'.
enum class ScriptLoadResult { Loaded, TooHuge, ReadShort, NotCompatible };
const char16_t* ScriptLoadMessage(ScriptLoadResult result);

// Loads a file's bytes (UTF-16 little-endian, no byte-order mark) into
// `buffer` of kScriptBufferChars characters: the version tag is checked, the
// character after it skipped, comments and white space removed, the rest
// copied to the start of the buffer and the buffer's remainder zeroed.
// `fileSize` is the file's length; `read` the bytes actually read (fewer
// than fileSize: ReadShort). Only `read` bytes of `bytes` are looked at.
ScriptLoadResult LoadScriptBytes(const BYTE* bytes, size_t read, DWORD fileSize, char16_t* buffer,
                                 DWORD* length);

// Removes comments (";" to the next ";" or to the end) and space, tab, CR,
// LF and NUL from `count` characters of `text`; writes at most `capacity`
// characters to `out` and returns how many it wrote.
size_t CompactScriptText(const char16_t* text, size_t count, char16_t* out, size_t capacity);

// Signed decimal: optional sign, digits up to the first other character; no
// digits give 0. Wraps as a 32-bit value.
LONG ParseDecimal(std::u16string_view text);

// Where a token reader reports why a token failed: the script status list and
// the output log (with its tag).
class ITokenReport {
 public:
  virtual void Status(const char16_t* text) = 0;
  virtual void Log(const char16_t* text, int tag) = 0;

 protected:
  ~ITokenReport() = default;
};

enum class TokenResult { Ok, NoMore, Error };

// Reads tokens from a script buffer at a position the caller owns.
class CScriptCursor {
 public:
  CScriptCursor(const char16_t* script, DWORD length, DWORD* position, ITokenReport& report)
      : m_script(script), m_length(length), m_position(position), m_report(report) {}

  // The token's characters (at most kMaxTokenChars).
  TokenResult ReadToken(std::u16string* token);
  TokenResult ReadNumber(LONG* value);
  TokenResult ReadString(std::u16string* text);
  // A function name: the row of RilFuncTbl (0-80).
  TokenResult ReadFunction(int* row);
  // A notification name: the row of RilNotifyTbl (0-32).
  TokenResult ReadNotification(int* row);

 private:
  const char16_t* m_script;
  DWORD m_length;
  DWORD* m_position;
  ITokenReport& m_report;
};

}  // namespace radioprobe
