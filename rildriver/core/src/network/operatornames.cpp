// The operator-name table. Its rows are carrier data: the built-in rows are
// the networks the test equipment and the simulated module announce, and a
// product adds its carriers from a file without a code change.
#include "operatornames.h"

#include <algorithm>
#include <iterator>
#include <mutex>

#include <commonkit.h>

namespace {

// The keys are plain decimal numbers, so network 00101 stands as 101 without its leading zeros.
// The texts are string literals that live as long as the program, which lets Build copy these rows
// without owning their texts.
constexpr OPERATORNAMEROW kBuiltInNames[] = {
    {101, "Test PLMN 1-1", "XX"},
    {102, "Test PLMN 1-2", "XX"},
    {23415, "Test PLMN 234-15", "GB"},
    {31015, "Orlo Net", "US"},
    {31026, "Test PLMN 310-26", "US"},
    {31041, "Test PLMN 310-41", "US"},
    {99999, "Test PLMN 999-99", "XX"},
};

// Strictly ascending is the test, so two equal neighbours fail as well as a wrong order. It runs
// at compile time: a misplaced built-in row stops the build.
constexpr bool IsSortedAndUnique() {
  for (size_t i = 1; i < std::size(kBuiltInNames); ++i)
    if (kBuiltInNames[i - 1].dwKey >= kBuiltInNames[i].dwKey) return false;
  return true;
}
static_assert(IsSortedAndUnique(), "the operator-name table is searched by key: keep it sorted and unique");

// The upper bound keeps a key within five digits, the width the all-operators answer prints it
// with.
constexpr bool KeysAreNetworkCodes() {
  for (const OPERATORNAMEROW& row : kBuiltInNames)
    if (row.dwKey > 99999) return false;
  return true;
}
static_assert(KeysAreNetworkCodes(), "a key is MCC x 100 + a two-digit MNC");

// Reads the product file under the handset root; empty when there is none.
std::string ReadProductFile() {
  // A missing file is an ordinary case: the empty text makes Build produce the built-in rows
  // alone.
  HANDLE hFile = CreateFileW(OPERATOR_NAMES_FILE, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
  if (hFile == INVALID_HANDLE_VALUE) return std::string();
  std::string text;
  char buffer[4096];
  DWORD cbRead = 0;
  // The table is small: a file past 1 MB is not a table.
  while (text.size() < (1u << 20) && ReadFile(hFile, buffer, sizeof(buffer), &cbRead, NULL) && cbRead > 0) {
    // The byte count is passed because the buffer has no terminator. A failed read ends the loop
    // like the end of the file, and what was read so far is still parsed.
    text.append(buffer, cbRead);
  }
  CloseHandle(hFile);
  return text;
}

const COperatorNameTable& Table() {
  // The table is built on first use, once even when several threads arrive together. After that it
  // is only read, so lookups take no lock and the row pointers handed out stay valid; a second
  // Build on it would break both.
  static COperatorNameTable table;
  static std::once_flag once;
  std::call_once(once, [] {
    size_t cRefused = 0;
    const std::string text = ReadProductFile();
    table.Build(text, &cRefused);
    size_t cRows = 0;
    table.Rows(&cRows);
    KWLOG_T(u"Operator-name table: %u rows, %u product lines refused", (DWORD)cRows, (DWORD)cRefused);
  });
  return table;
}

// Accepts the characters from space to '~'. A byte of 0x80 or more fails whether char is signed or
// not, so UTF-8 names with accents are refused.
bool IsPrintable(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char ch) { return ch >= 0x20 && ch < 0x7F; });
}

}  // namespace

// The outputs are written only when the whole line is accepted. In "31026|Example Mobile|US" the
// bars stand at 5 and 20, which gives key 31026, the 14 characters between them and "US".
BOOL ParseOperatorNameLine(const std::string& rawLine, DWORD* pdwKey, std::string* pName, std::string* pCountry,
                           BOOL* pfSkip) {
  // Works on a copy because the end is trimmed. Build splits at '\n' only, so a file with CR LF
  // line ends leaves a '\r' here that would otherwise spoil the country code.
  std::string line = rawLine;
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
  *pfSkip = line.empty() || line[0] == '#';
  if (*pfSkip) return FALSE;
  // Exactly two bars are required; a third one refuses the line, so a name cannot contain a bar.
  const size_t bar1 = line.find('|');
  const size_t bar2 = bar1 == std::string::npos ? std::string::npos : line.find('|', bar1 + 1);
  if (bar2 == std::string::npos || line.find('|', bar2 + 1) != std::string::npos) return FALSE;
  const std::string code = line.substr(0, bar1);
  const std::string name = line.substr(bar1 + 1, bar2 - bar1 - 1);
  const std::string country = line.substr(bar2 + 1);
  // Five digits and nothing else: this guarantees that the std::stoul below cannot throw and that
  // the key stays at or below 99999.
  if (code.size() != 5 || !std::all_of(code.begin(), code.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
    return FALSE;
  }
  if (name.empty() || !IsPrintable(name)) return FALSE;
  if (country.size() != 2 || !std::all_of(country.begin(), country.end(), [](char ch) { return ch >= 'A' && ch <= 'Z'; })) {
    return FALSE;
  }
  *pdwKey = (DWORD)std::stoul(code);
  *pName = name.substr(0, OPERATOR_NAME_CHARS);
  *pCountry = country;
  return TRUE;
}

// Works in two phases: first all lines are parsed into m_owned, then m_rows is filled with
// pointers into those strings. The phases must not be mixed, since a growing or changing m_owned
// would leave earlier pointers dangling.
void COperatorNameTable::Build(const std::string& productText, size_t* pcRefused) {
  m_owned.clear();
  m_rows.clear();
  size_t cRefused = 0;
  size_t start = 0;
  while (start < productText.size()) {
    size_t end = productText.find('\n', start);
    // The last line may lack its newline; start then moves past the end of the text and the loop
    // stops.
    if (end == std::string::npos) end = productText.size();
    OwnedRow row;
    BOOL fSkip = FALSE;
    if (ParseOperatorNameLine(productText.substr(start, end - start), &row.dwKey, &row.name, &row.country, &fSkip)) {
      // A later line of the same network replaces an earlier one.
      auto it = std::find_if(m_owned.begin(), m_owned.end(), [&](const OwnedRow& r) { return r.dwKey == row.dwKey; });
      if (it != m_owned.end()) {
        *it = row;
      } else {
        m_owned.push_back(row);
      }
    } else if (!fSkip) {
      ++cRefused;
    }
    start = end + 1;
  }
  if (pcRefused) *pcRefused = cRefused;
  for (const OwnedRow& row : m_owned) m_rows.push_back({row.dwKey, row.name.c_str(), row.country.c_str()});
  for (const OPERATORNAMEROW& row : kBuiltInNames) {
    // The owned rows are checked first, so no key occurs twice in m_rows.
    const bool fReplaced =
        std::any_of(m_owned.begin(), m_owned.end(), [&](const OwnedRow& r) { return r.dwKey == row.dwKey; });
    if (!fReplaced) m_rows.push_back(row);
  }
  // Product lines may come in any order, and Find needs ascending keys.
  std::sort(m_rows.begin(), m_rows.end(),
            [](const OPERATORNAMEROW& a, const OPERATORNAMEROW& b) { return a.dwKey < b.dwKey; });
}

// The pointer and the texts it leads to hold until the next Build or the end of the table.
const OPERATORNAMEROW* COperatorNameTable::Rows(size_t* pcRows) const {
  if (pcRows) *pcRows = m_rows.size();
  return m_rows.data();
}

const OPERATORNAMEROW* COperatorNameTable::Find(DWORD dwKey) const {
  // lower_bound gives the first row whose key is not below the one sought, so equality must still
  // be checked. With the built-in rows, 102 finds its row, while 103 lands on 23415 and answers
  // NULL.
  auto it = std::lower_bound(m_rows.begin(), m_rows.end(), dwKey,
                             [](const OPERATORNAMEROW& row, DWORD key) { return row.dwKey < key; });
  return (it != m_rows.end() && it->dwKey == dwKey) ? &*it : NULL;
}

const OPERATORNAMEROW* GetOperatorNameTable(size_t* pcRows) { return Table().Rows(pcRows); }

const OPERATORNAMEROW* FindOperatorName(DWORD dwKey) { return Table().Find(dwKey); }
