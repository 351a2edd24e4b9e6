// The carrier firmware tree and its carrier.txt.
#include "carriers.h"

#include <climits>

namespace {

// Turns a directory listing and the text of carrier.txt into the carrier table. ScanFirmwareRoot
// collects the folder names, reads the start of the file and hands both to ParseCarrierText, which
// splits the text into records once and then looks each folder up among them, so rows follow the
// folder order and not the record order. ImageFolder later builds a row's path on the root,
// normalized the same way. No state is kept between calls.
bool IsBlank(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; }

std::string Trim(const std::string& text) {
  size_t first = 0, last = text.size();
  while (first < last && IsBlank(text[first])) ++first;
  while (last > first && IsBlank(text[last - 1])) --last;
  return text.substr(first, last - first);
}

// A decimal number as "%d" reads it: blanks, a sign, digits; 0 without digits.
LONG ReadDecimal(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool bNegative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) bNegative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Digits past the limit are consumed but no longer added, so value cannot overflow:
    // "99999999999" stops at 9999999999 after ten digits and is then clamped to 2147483647.
    if (value <= INT_MAX) value = value * 10 + (text[i] - '0');
  }
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<LONG>(bNegative ? -value : value);
}

std::u16string Widen(const std::string& text, size_t maxChars) {
  std::u16string wide;
  // The cast to unsigned char keeps high bytes from being sign-extended: 0xE9 becomes U+00E9, not
  // U+FFE9.
  for (size_t i = 0; i < text.size() && wide.size() < maxChars; ++i) wide.push_back(static_cast<unsigned char>(text[i]));
  return wide;
}

struct Record {
  std::string folder;
  LONG index;
  std::string displayName;
};

// Every whole record of the text, in order.
std::vector<Record> ReadRecords(const std::string& text) {
  std::vector<Record> records;
  size_t at = 0;
  while (at < text.size()) {
    const size_t semicolon = text.find(';', at);
    if (semicolon == std::string::npos) break;  // the last record has no end
    const std::string record = text.substr(at, semicolon - at);
    at = semicolon + 1;
    const size_t first = record.find(',');
    if (first == std::string::npos) continue;
    const size_t second = record.find(',', first + 1);
    if (second == std::string::npos) continue;
    // Only the folder is trimmed, which also drops a line break after the previous semicolon. The
    // display name keeps its blanks and further commas: "alpha, 3,One, Two;" gives "alpha", 3 and
    // "One, Two".
    records.push_back({Trim(record.substr(0, first)), ReadDecimal(record.substr(first + 1, second - first - 1)),
                       record.substr(second + 1)});
  }
  return records;
}

// C0 (0x00-0x1F), DEL, and C1 (0x80-0x9F, which the names widen to
// U+0080-U+009F, control characters too).
bool HasControlCharacter(const std::string& text) {
  for (char ch : text) {
    const unsigned char b = static_cast<unsigned char>(ch);
    if (b < 0x20 || b == 0x7F || (b >= 0x80 && b <= 0x9F)) return true;
  }
  return false;
}

}  // namespace

std::u16string NormalizedRoot(const std::u16string& root) {
  size_t length = root.size();
  while (length > 0 && (root[length - 1] == u'\\' || root[length - 1] == u'/')) --length;
  return root.substr(0, length);
}

bool IsSafeFolderName(const std::u16string& name) {
  if (name.empty() || name == u"." || name == u"..") return false;
  for (char16_t ch : name) {
    if (ch == u'\\' || ch == u'/' || ch == u':' || ch < 0x20) return false;
  }
  return true;
}

std::vector<CarrierEntry> ParseCarrierText(const char* pText, size_t cbText, const std::vector<std::u16string>& folders) {
  std::vector<CarrierEntry> entries;
  if (pText == nullptr) return entries;
  // A record that runs past the cut loses its semicolon, so ReadRecords drops it whole.
  const std::string text(pText, cbText < IMGP_CARRIER_TEXT_BYTES ? cbText : IMGP_CARRIER_TEXT_BYTES);
  const std::vector<Record> records = ReadRecords(text);
  for (const std::u16string& folder : folders) {
    // Counts accepted rows, so refused folders do not use up the table.
    if (entries.size() >= IMGP_MAX_CARRIERS) break;
    if (!IsSafeFolderName(folder) || folder.size() > IMGP_FOLDER_NAME_CHARS) continue;
    for (const Record& record : records) {
      // The comparison is case-sensitive. The cut at 256 characters is far above the 9 a listed
      // folder may have, so a long field cannot shrink into a match.
      if (Widen(record.folder, IMGP_NAME_CHARS + 1) != folder) continue;
      // A name that would show control characters in the list is refused, as a folder name is.
      if (!HasControlCharacter(record.displayName)) {
        entries.push_back({folder, static_cast<FirmwareCarrierIndex>(record.index),
                           Widen(record.displayName, IMGP_NAME_CHARS)});
      }
      // The first matching record decides, even when its display name was refused; a later
      // duplicate does not replace it.
      break;
    }
  }
  return entries;
}

ScanResult ScanFirmwareRoot(const std::u16string& root, std::vector<CarrierEntry>* pEntries) {
  pEntries->clear();
  WIN32_FIND_DATAW found;
  const std::u16string base = NormalizedRoot(root);
  HANDLE hFind = FindFirstFileW((base + u"\\*").c_str(), &found);
  if (hFind == INVALID_HANDLE_VALUE) return SCAN_NO_FOLDERS;
  std::vector<std::u16string> folders;
  do {
    // In a do-while loop, continue goes to the condition, so FindNextFileW still moves on.
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) continue;
    found.cFileName[MAX_PATH - 1] = u'\0';
    folders.push_back(found.cFileName);
  } while (FindNextFileW(hFind, &found));
  FindClose(hFind);

  HANDLE hFile = CreateFileW((base + u"\\" IMGP_CARRIER_FILE).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (hFile == INVALID_HANDLE_VALUE) return SCAN_NO_CARRIER_TEXT;
  char text[IMGP_CARRIER_TEXT_BYTES] = {};
  DWORD cbRead = 0;
  // A failed read counts as an empty file: the table stays empty and the result is still SCAN_OK.
  if (!ReadFile(hFile, text, sizeof(text), &cbRead, nullptr)) cbRead = 0;
  CloseHandle(hFile);
  *pEntries = ParseCarrierText(text, cbRead, folders);
  return SCAN_OK;
}

std::u16string ImageFolder(const std::u16string& root, const CarrierEntry& entry) {
  WCHAR szIndex[16];
  // The cast prints an index read as -1 as "-1", although it is stored unsigned.
  _snwprintf(szIndex, ARRAYSIZE(szIndex) - 1, u"%d", (int)entry.index);
  szIndex[ARRAYSIZE(szIndex) - 1] = u'\0';
  return NormalizedRoot(root) + u"\\" + entry.folder + u"\\" + szIndex;
}
