// Parsing the registry's text form. Any fault refuses the whole text with the
// number of the line it is on.
#include <optional>
#include <vector>

#include "names.h"
#include "textform.h"
#include "winreg.h"

namespace host::registry::detail {

namespace {

// Turns the text into a tree in one pass over its lines. SplitLines cuts and trims them, and
// ParseTree checks the header and then sends each line by its first character: a bracket goes to
// Section, which selects the current key, and a quote or @ goes to a LineReader, which decodes a
// value for that key. A reader may use up further lines when a list continues, so ParseTree takes
// the line index back from it. The lines are views into the caller's text, which has to stay alive
// during parsing. The first fault stops the pass, and Failure adds the line number.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The carriage return is removed here too, so files with CRLF and LF line ends read alike. The
// result is a view into the same text.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (IsBlank(s.front()) || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Returns -1 for a character that is no hex digit, so callers test for a negative result.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Folds just the ASCII letters, by the distance of 32 between a (97) and A (65). It compares root
// names; key and value names go through Fold.
bool EqualsNoCaseAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// Low byte first: U+00E9 becomes E9 00. Surrogates are written as the two units they are. No
// terminator is added, so callers append their own.
void AppendUtf16LE(std::vector<BYTE>& out, std::u16string_view text) {
  for (char16_t c : text) {
    out.push_back(static_cast<BYTE>(c & 0xFF));
    out.push_back(static_cast<BYTE>(c >> 8));
  }
}

struct Line {
  std::string_view text;  // trimmed
  // Counted from 1, while the position in the vector counts from 0.
  size_t number;
};

// A cursor over a value line (and the lines a list continues on); each reader
// sets `error` and returns false on a fault.
struct LineReader {
  // Keeps a reference to the vector, which must outlive the reader.
  LineReader(const std::vector<Line>& all, size_t first) : lines(all), index(first), s(all[first].text) {}

  const std::vector<Line>& lines;
  size_t index;  // the line being read
  std::string_view s;
  size_t pos = 0;
  // Holds the fault without a line number; ParseTree adds the number of the line that index points
  // to.
  std::string error;

  // Returns false so that a reader can report and leave in one statement.
  bool Fail(std::string what) {
    error = std::move(what);
    return false;
  }
  void SkipBlanks() {
    while (pos < s.size() && IsBlank(s[pos])) ++pos;
  }
  bool AtEnd() const { return pos >= s.size(); }
  // After a list comma: a lone '\\' ending the line continues the list on the next line.
  bool Continuation() {
    // A true result means that reading can go on, whether or not a new line was begun.
    SkipBlanks();
    if (pos + 1 != s.size() || s[pos] != '\\') return true;
    if (index + 1 >= lines.size()) return Fail("continuation at the end of the file");
    // Moved on before the checks below, so that a fault in the new line is reported with its own
    // number.
    ++index;
    s = lines[index].text;
    pos = 0;
    // ParseTree checks the encoding of the line a value starts on, but jumps over the continued
    // ones, so they are checked here.
    if (!Utf8ToUtf16(s)) return Fail("text is not valid UTF-8");
    return true;
  }
  // Moves on after a full match and otherwise leaves the position and the error alone, which lets
  // ValueLine try one form after another.
  bool Take(std::string_view prefix) {
    if (s.substr(pos, prefix.size()) != prefix) return false;
    pos += prefix.size();
    return true;
  }

  // "..." with escapes, into UTF-16.
  bool Quoted(std::u16string* out) {
    if (!Take("\"")) return Fail("expected '\"'");
    // Collects UTF-8 bytes and converts them at the end. Going byte by byte is fine because the
    // bytes of a multi-byte character are 80 or above and cannot be mistaken for a quote or a
    // backslash.
    std::string raw;
    while (true) {
      if (AtEnd()) return Fail("quoted text not closed with '\"'");
      char c = s[pos++];
      if (c == '"') break;
      if (c != '\\') {
        raw += c;
        continue;
      }
      if (AtEnd()) return Fail("quoted text not closed with '\"'");
      char e = s[pos++];
      switch (e) {
        case '\\': raw += '\\'; break;
        case '"': raw += '"'; break;
        case 'n': raw += '\n'; break;
        case 'r': raw += '\r'; break;
        case 't': raw += '\t'; break;
        case 'x': {
          // Takes exactly two digits, unlike C++: \x01e is the character 01 followed by the letter
          // e.
          int hi = pos < s.size() ? HexDigit(s[pos]) : -1;
          int lo = pos + 1 < s.size() ? HexDigit(s[pos + 1]) : -1;
          if (hi < 0 || lo < 0) return Fail("escape \\x needs two hex digits");
          int v = hi * 16 + lo;
          // A byte of 80 or above would be a piece of a UTF-8 sequence and not a character, so é
          // has to be written as itself.
          if (v >= 0x80) return Fail("escape \\x stands only for characters below 80");
          raw += static_cast<char>(v);
          pos += 2;
          break;
        }
        default:
          return Fail(std::string("unknown escape '\\") + e + "'");
      }
    }
    // Catches an escaped \x00 as well as a NUL that stands in the file directly. String data
    // containing one can be given as hex(1) instead.
    if (raw.find('\0') != std::string::npos) return Fail("NUL character in quoted text");
    std::optional<std::u16string> wide = Utf8ToUtf16(raw);
    if (!wide) return Fail("quoted text is not valid UTF-8");
    *out = std::move(*wide);
    return true;
  }

  // Up to 8 hex digits.
  bool HexNumber(uint32_t* out, const char* what) {
    size_t start = pos;
    uint32_t v = 0;
    while (pos < s.size() && HexDigit(s[pos]) >= 0) {
      // Checked before a ninth digit is added, so the 32-bit number cannot overflow. Leading zeros
      // count as digits.
      if (pos - start == 8) return Fail(std::string(what) + " has more than 8 hex digits");
      v = v * 16 + static_cast<uint32_t>(HexDigit(s[pos]));
      ++pos;
    }
    if (pos == start) return Fail(std::string(what) + " needs 1 to 8 hex digits");
    *out = v;
    return true;
  }

  // 01,02,ff or nothing.
  bool HexBytes(std::vector<BYTE>* out) {
    SkipBlanks();
    // An empty list is valid, also with a comment behind it.
    if (AtEnd() || s[pos] == ';') return true;
    while (true) {
      SkipBlanks();
      int hi = pos < s.size() ? HexDigit(s[pos]) : -1;
      int lo = pos + 1 < s.size() ? HexDigit(s[pos + 1]) : -1;
      // Looking at a third digit refuses 012 as a whole instead of reading 01 and stumbling over
      // the 2.
      if (hi < 0 || lo < 0 || (pos + 2 < s.size() && HexDigit(s[pos + 2]) >= 0)) {
        return Fail("bad hex byte (two hex digits expected)");
      }
      out->push_back(static_cast<BYTE>(hi * 16 + lo));
      pos += 2;
      SkipBlanks();
      // Without a comma the list is over, and ValueLine judges what is left. After a comma the
      // loop demands another byte, so a trailing comma is a fault.
      if (!Take(",")) return true;
      if (!Continuation()) return false;
    }
  }

  // "a","b" or nothing, into the value's bytes.
  bool MultiSz(std::vector<BYTE>* out) {
    SkipBlanks();
    if (!AtEnd() && s[pos] != ';') {
      while (true) {
        SkipBlanks();
        std::u16string item;
        if (!Quoted(&item)) return false;
        // An empty item would be a terminator on its own, which readers of the value take for the
        // end of the list.
        if (item.empty()) return Fail("empty item in multi_sz list");
        AppendUtf16LE(*out, item);
        out->insert(out->end(), {0, 0});
        SkipBlanks();
        if (!Take(",")) break;
        if (!Continuation()) return false;
      }
    }
    // Ends the list. "a","b" becomes 61 00 00 00 62 00 00 00 00 00, and an empty list is just 00
    // 00.
    out->insert(out->end(), {0, 0});
    return true;
  }

  bool StringData(std::vector<BYTE>* out) {
    std::u16string text;
    if (!Quoted(&text)) return false;
    AppendUtf16LE(*out, text);
    out->insert(out->end(), {0, 0});
    return true;
  }

  // `"Name"=data` or `@=data`.
  bool ValueLine(std::u16string* name, DWORD* type, std::vector<BYTE>* data) {
    // The bare @ gives an empty name, which stands for the default value. A value really named @
    // is written in quotes and takes the other branch.
    if (Take("@")) {
      name->clear();
    } else {
      if (!Quoted(name)) return false;
      if (!IsValidValueName(*name)) return Fail("value name too long");
    }
    SkipBlanks();
    if (!Take("=")) return Fail("expected '=' after the value name");
    SkipBlanks();
    if (!AtEnd() && s[pos] == '"') {
      *type = REG_SZ;
      if (!StringData(data)) return false;
    } else if (Take("expand_sz:")) {
      *type = REG_EXPAND_SZ;
      if (!StringData(data)) return false;
    } else if (Take("multi_sz:")) {
      *type = REG_MULTI_SZ;
      if (!MultiSz(data)) return false;
    } else if (Take("dword:")) {
      // The number is stored low byte first, so dword:1F gives 1F 00 00 00.
      uint32_t v = 0;
      if (!HexNumber(&v, "dword")) return false;
      *type = REG_DWORD;
      *data = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16),
               static_cast<BYTE>(v >> 24)};
    } else if (Take("hex:")) {
      *type = REG_BINARY;
      if (!HexBytes(data)) return false;
    } else if (Take("hex(")) {
      // Type and bytes are taken as they come, with no check that they fit together. This is how a
      // REG_DWORD of 3 bytes can be expressed.
      uint32_t t = 0;
      if (!HexNumber(&t, "hex(type)")) return false;
      if (!Take("):")) return Fail("expected '):' after the type of hex(type)");
      *type = t;
      if (!HexBytes(data)) return false;
    } else {
      return Fail("unknown data form (expected \"text\", dword:, hex:, hex(type):, multi_sz: or expand_sz:)");
    }
    SkipBlanks();
    // Just a comment may follow the data. This also catches what the number and list readers left
    // unread, such as the 2 in dword:1 2.
    if (!AtEnd() && s[pos] != ';') return Fail("unexpected text after the value");
    return true;
  }
};

std::vector<Line> SplitLines(std::string_view text) {
  std::vector<Line> lines;
  size_t start = 0;
  // The loop runs at least once, so an empty text yields one empty line and ParseTree can look at
  // the first line without a check.
  size_t number = 1;
  // A final line break ends the last line; it does not start an empty one.
  while (start < text.size() || lines.empty()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back({Trim(text.substr(start, end - start)), number++});
    start = end + 1;
  }
  return lines;
}

// The caller may pass a null error when it does not need the message.
bool Failure(std::string* error, size_t line, const std::string& what) {
  if (error) *error = "line " + std::to_string(line) + ": " + what;
  return false;
}

// Opens the key that a section names in `tree`, creating it and the keys above it.
bool Section(std::string_view inner, Tree& tree, Key** current, std::string* what) {
  // Without a backslash the section names a root, and the whole text is taken as the root name.
  size_t slash = inner.find('\\');
  std::string_view rootName = inner.substr(0, slash);
  int root = -1;
  for (size_t i = 0; i < kRoots.size(); ++i) {
    if (EqualsNoCaseAscii(rootName, kRoots[i].name)) root = static_cast<int>(i);
  }
  if (root < 0) {
    *what = "unknown root key '" + std::string(rootName) + "'";
    return false;
  }
  std::optional<std::u16string> path =
      Utf8ToUtf16(slash == std::string_view::npos ? std::string_view() : inner.substr(slash + 1));
  std::optional<std::vector<std::u16string>> parts;
  if (path) parts = SplitPath(*path);
  // An empty path is accepted when there was no backslash, as in [HKEY_USERS], but a backslash
  // with nothing behind it is refused.
  if (!parts || (slash != std::string_view::npos && parts->empty())) {
    *what = "bad key path (empty name, name longer than 255 characters or control character)";
    return false;
  }
  if (parts->size() > kMaxDepth) {
    *what = "key path deeper than " + std::to_string(kMaxDepth) + " levels";
    return false;
  }
  Key* key = tree.roots[root].get();
  for (const std::u16string& part : *parts) {
    // Names are looked up in folded form, so a section that differs in case reopens the existing
    // key. A new key gets the spelling used here.
    Key* sub = key->FindSubkey(Fold(part));
    key = sub ? sub : key->AddSubkey(part);
  }
  *current = key;
  return true;
}

}  // namespace

bool ParseTree(std::string_view text, Tree* out, std::string* error) {
  std::vector<Line> lines = SplitLines(text);
  std::string_view first = lines[0].text;
  // A byte order mark may precede the header. Trimming again is needed because the mark shielded
  // blanks behind it from the first trim.
  if (first.substr(0, 3) == "\xEF\xBB\xBF") first = Trim(first.substr(3));
  if (first != kHeader) {
    // The word must be followed by a blank to count as another version; a longer word starting the
    // same way is a missing header.
    if (first.substr(0, kHeaderWord.size()) == kHeaderWord && first.size() > kHeaderWord.size() &&
        IsBlank(first[kHeaderWord.size()])) {
      return Failure(error, 1, "unsupported version '" + std::string(Trim(first.substr(kHeaderWord.size()))) +
                                   "' (expected \"" + std::string(kHeader) + "\")");
    }
    return Failure(error, 1, "missing header \"" + std::string(kHeader) + "\"");
  }

  // Built apart from *out and moved there at the end, after the last line has been accepted.
  Tree tree;
  Key* current = nullptr;
  for (size_t i = 1; i < lines.size(); ++i) {
    const Line& line = lines[i];
    if (!Utf8ToUtf16(line.text)) return Failure(error, line.number, "text is not valid UTF-8");
    // Blank lines and comments leave the current key selected.
    if (line.text.empty() || line.text.front() == ';') continue;

    if (line.text.front() == '[') {
      // The bracket must be the last character, so a comment cannot follow a section, while
      // brackets inside a key name need no escape. A lone [ fails here too, which keeps the length
      // below from going under zero.
      if (line.text.back() != ']') return Failure(error, line.number, "section not closed with ']'");
      std::string what;
      if (!Section(line.text.substr(1, line.text.size() - 2), tree, &current, &what)) {
        return Failure(error, line.number, what);
      }
      continue;
    }

    if (line.text.front() != '"' && line.text.front() != '@') {
      return Failure(error, line.number, "not a section, a value or a comment");
    }
    if (!current) return Failure(error, line.number, "value before the first section");

    LineReader reader(lines, i);
    std::u16string name;
    DWORD type = 0;
    std::vector<BYTE> data;
    bool ok = reader.ValueLine(&name, &type, &data);
    // Done before the result is tested, so that a fault in a continued list is reported for the
    // line it is on.
    i = reader.index;  // past the lines a list continued on
    if (!ok) return Failure(error, lines[i].number, reader.error);
    // Compared in folded form, so "A" and "a" are the same value, even if the key was reopened by
    // a second section. The line reported is the one where the second value starts.
    if (current->FindValue(Fold(name))) {
      return Failure(error, line.number,
                     name.empty() ? "default value given twice for this key" : "value given twice for this key");
    }
    current->SetValue(name, type, std::move(data));
  }
  *out = std::move(tree);
  return true;
}

}  // namespace host::registry::detail
