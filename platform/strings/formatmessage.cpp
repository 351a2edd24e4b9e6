// FormatMessageW: the texts of the system's error codes, and message texts
// with numbered inserts.
#include <algorithm>
#include <string>
#include <vector>

#include "windows.h"

namespace {

// {code, text}: the texts the handset shows for its errors, each one line.
struct SystemText {
  DWORD code;
  const char16_t* text;
};
// Searched from the top, so the order is free. The texts pass through Expand like a caller's, so a
// '%' in one would start an escape, and the line break at the end is added by FormatMessageW.
constexpr SystemText kSystemTexts[] = {
    {ERROR_SUCCESS, u"The operation succeeded."},
    {ERROR_INVALID_FUNCTION, u"The function is not valid here."},
    {ERROR_FILE_NOT_FOUND, u"The file was not found."},
    {ERROR_PATH_NOT_FOUND, u"The path was not found."},
    {ERROR_TOO_MANY_OPEN_FILES, u"Too many files are open."},
    {ERROR_ACCESS_DENIED, u"Access was denied."},
    {ERROR_INVALID_HANDLE, u"The handle is not valid."},
    {ERROR_NOT_ENOUGH_MEMORY, u"There is not enough memory for this command."},
    {ERROR_OUTOFMEMORY, u"There is not enough memory to finish this operation."},
    {ERROR_NO_MORE_FILES, u"There are no more files."},
    {ERROR_WRITE_FAULT, u"The device could not be written."},
    {ERROR_READ_FAULT, u"The device could not be read."},
    {ERROR_GEN_FAILURE, u"A device attached to the system is not working."},
    {ERROR_SHARING_VIOLATION, u"The file is in use by another program."},
    {ERROR_HANDLE_EOF, u"The end of the file was reached."},
    {ERROR_NOT_SUPPORTED, u"The request is not supported."},
    {ERROR_FILE_EXISTS, u"The file already exists."},
    {ERROR_INVALID_PARAMETER, u"A parameter is not valid."},
    {ERROR_DISK_FULL, u"The store is full."},
    {ERROR_CALL_NOT_IMPLEMENTED, u"This function is not available on this system."},
    {ERROR_INSUFFICIENT_BUFFER, u"The buffer given is too small."},
    {ERROR_INVALID_NAME, u"The file, folder or volume name is not valid."},
    {ERROR_MOD_NOT_FOUND, u"The module was not found."},
    {ERROR_PROC_NOT_FOUND, u"The function was not found in the module."},
    {ERROR_DIR_NOT_EMPTY, u"The folder is not empty."},
    {ERROR_ALREADY_EXISTS, u"The object already exists."},
    {ERROR_FILENAME_EXCED_RANGE, u"The file name is too long."},
    {ERROR_NO_MORE_ITEMS, u"There are no more items."},
    {ERROR_OPERATION_ABORTED, u"The operation was aborted."},
    {ERROR_INVALID_WINDOW_HANDLE, u"The window handle is not valid."},
    {ERROR_TIMEOUT, u"The operation timed out."},
};

constexpr DWORD kFromSystem = FORMAT_MESSAGE_FROM_SYSTEM;
// A longer text is cut here without an error, whereas a result that reaches kMaxResult makes the
// call fail.
constexpr size_t kMaxSource = 0x8000;  // longest message text read from a caller (characters)
constexpr size_t kMaxResult = 0x10000;  // longest result (characters), as on the device

const char16_t* SystemTextOf(DWORD code) {
  for (const auto& entry : kSystemTexts)
    if (entry.code == code) return entry.text;
  return nullptr;
}

// The value of insert `number` (1-based): from the array, or the va_list read
// in order as pointer-sized slots.
struct InsertValues {
  // Takes precedence over the list when set.
  const DWORD_PTR* array = nullptr;
  va_list* list = nullptr;
  // Slots already taken from the list. A va_list can only be read forward, but a message may name
  // its inserts in any order or more than once: "%2 %1" reads two slots for %2 and then finds %1
  // here.
  std::vector<DWORD_PTR> read;
  // The number must be at least 1, since the array is indexed with number - 1. Expand ensures this
  // by accepting only 1 to 9 as the first digit.
  DWORD_PTR Get(size_t number) {
    if (array != nullptr) return array[number - 1];
    while (list != nullptr && read.size() < number) read.push_back(va_arg(*list, DWORD_PTR));
    return number <= read.size() ? read[number - 1] : 0;
  }
};

// Formats one insert with its printf conversion (without the %).
bool Insert(std::u16string& out, const std::u16string& spec, DWORD_PTR value) {
  std::u16string format(1, u'%');
  format += spec;
  WCHAR text[1024];
  int n;
  // The last character of the spec decides how the value is passed on. Conversions not listed,
  // floating-point ones among them, make the whole message fail.
  switch (spec.empty() ? u's' : spec.back()) {
    case u's':
    case u'S':
      n = _snwprintf(text, 1024, format.c_str(), reinterpret_cast<const void*>(value));
      break;
    case u'c':
    case u'C':
    case u'd':
    case u'i':
    case u'u':
    case u'x':
    case u'X':
    case u'o':
      // The argument must have the size the conversion will read, so the slot goes on as 64 bits
      // for I64 or ll and is cut to 32 bits otherwise.
      n = spec.find(u"I64") != std::u16string::npos || spec.find(u"ll") != std::u16string::npos
              ? _snwprintf(text, 1024, format.c_str(), static_cast<unsigned long long>(value))
              : _snwprintf(text, 1024, format.c_str(), static_cast<unsigned>(value));
      break;
    default:
      return false;
  }
  // A negative result is taken as text that did not fit, and the first 1023 characters are kept.
  // The append uses the length, so it needs no terminator.
  if (n < 0) n = 1023;
  out.append(text, static_cast<size_t>(n));
  return true;
}

// Expands the message text; false for a bad insert.
bool Expand(const std::u16string& source, DWORD flags, InsertValues& args, std::u16string& out) {
  const bool ignoreInserts = (flags & FORMAT_MESSAGE_IGNORE_INSERTS) != 0;
  for (size_t i = 0; i < source.size(); ++i) {
    const char16_t c = source[i];
    if (c != u'%') {
      out += c;
      continue;
    }
    // A single % at the very end is dropped.
    if (i + 1 >= source.size()) break;
    const size_t start = i;
    const char16_t next = source[++i];
    if (next >= u'1' && next <= u'9') {
      size_t number = static_cast<size_t>(next - u'0');
      // Takes two digits at most: "%12" is insert 12, while "%123" is insert 12 followed by a
      // plain 3.
      if (i + 1 < source.size() && source[i + 1] >= u'0' && source[i + 1] <= u'9') number = number * 10 + (source[++i] - u'0');
      std::u16string spec = u"s";
      // Index of the insert's last character: its last digit, or the closing '!' when a spec
      // follows.
      size_t specEnd = i;
      if (i + 1 < source.size() && source[i + 1] == u'!') {
        // For "%1!04X!" at the start of the text, i is 1, the search begins at 3 and finds the '!'
        // at 6, so the spec is "04X". Without a closing '!' the message is refused.
        const size_t close = source.find(u'!', i + 2);
        if (close == std::u16string::npos) return false;
        spec = source.substr(i + 2, close - (i + 2));
        specEnd = close;
      }
      if (ignoreInserts) {
        // Copies from the % through the spec, so "%1!d!" comes out unchanged. The other escapes
        // below are still expanded.
        out += source.substr(start, specEnd + 1 - start);  // kept as written
      } else if (!Insert(out, spec, args.Get(number))) {
        return false;
      }
      // The loop's own increment then steps past the insert.
      i = specEnd;
      continue;
    }
    switch (next) {
      case u'0': return true;  // the text ends here, without a line break
      case u'n': out += u"\r\n"; break;
      case u'r': out += u'\r'; break;
      case u't': out += u'\t'; break;
      case u' ': out += u' '; break;
      case u'.': out += u'.'; break;
      case u'!': out += u'!'; break;
      case u'%': out += u'%'; break;
      // An unknown escape loses its % and keeps the character.
      default: out += next; break;
    }
  }
  return true;
}

}  // namespace

// Gets the source text, expands it, joins the lines if asked and then delivers it. Returns the
// length without the terminator, or 0 with the last error set. A caller's string wins when both
// source flags are given.
DWORD FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId, LPWSTR lpBuffer,
                     DWORD nSize, va_list* Arguments) {
  (void)dwLanguageId;
  std::u16string source;
  if (dwFlags & FORMAT_MESSAGE_FROM_STRING) {
    const auto* text = static_cast<const char16_t*>(lpSource);
    if (text == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    for (size_t i = 0; i < kMaxSource && text[i] != 0; ++i) source.push_back(text[i]);
  } else if (dwFlags & kFromSystem) {
    const char16_t* text = SystemTextOf(dwMessageId);
    if (text == nullptr) {
      SetLastError(ERROR_MR_MID_NOT_FOUND);
      return 0;
    }
    source = text;
    // Written as an escape because Expand runs next and turns it into a carriage return and line
    // feed.
    source += u"%n";
  } else {
    // Message tables of modules are not carried by this system's modules.
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return 0;
  }
  InsertValues args;
  if (dwFlags & FORMAT_MESSAGE_ARGUMENT_ARRAY) {
    // With this flag the parameter is not a va_list at all but the address of an array of
    // pointer-sized values.
    args.array = reinterpret_cast<const DWORD_PTR*>(Arguments);
  } else {
    args.list = Arguments;
  }
  // Without values there is nothing to insert, so "%1" stays in the text as written.
  if (args.array == nullptr && args.list == nullptr) dwFlags |= FORMAT_MESSAGE_IGNORE_INSERTS;
  std::u16string out;
  if (!Expand(source, dwFlags, args, out) || out.size() >= kMaxResult) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Acts only when the whole mask is set; other widths have no effect. Final breaks must go first,
  // or the second loop would turn them into trailing spaces: "A\r\nB\r\n" becomes "A B".
  if ((dwFlags & FORMAT_MESSAGE_MAX_WIDTH_MASK) == FORMAT_MESSAGE_MAX_WIDTH_MASK) {
    // One line: breaks in the text become spaces, a final one goes.
    while (out.size() >= 2 && out.compare(out.size() - 2, 2, u"\r\n") == 0) out.resize(out.size() - 2);
    for (size_t at; (at = out.find(u"\r\n")) != std::u16string::npos;) out.replace(at, 2, u" ");
  }
  if (dwFlags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    if (lpBuffer == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    // nSize is a minimum here, not a limit; the block holds at least the text and its terminator.
    const size_t chars = std::max<size_t>(out.size() + 1, nSize);
    // With this flag lpBuffer is really the address of a pointer, which receives the block. The
    // caller owns it and releases it with LocalFree.
    auto* block = static_cast<LPWSTR>(LocalAlloc(LMEM_FIXED, chars * sizeof(WCHAR)));
    if (block == nullptr) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    std::char_traits<char16_t>::copy(block, out.c_str(), out.size() + 1);
    *reinterpret_cast<LPWSTR*>(lpBuffer) = block;
    return static_cast<DWORD>(out.size());
  }
  // nSize counts characters including the terminator, so a text of 10 needs 11. Nothing is written
  // when it does not fit.
  if (lpBuffer == nullptr || out.size() + 1 > nSize) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::char_traits<char16_t>::copy(lpBuffer, out.c_str(), out.size() + 1);
  return static_cast<DWORD>(out.size());
}
