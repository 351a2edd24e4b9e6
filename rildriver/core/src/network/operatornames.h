// The operator-name table: network code (MCC x 100 + two-digit MNC) to the
// operator's long name and its two-letter country code, sorted by key.
//
// The built-in rows hold the test networks and the simulated module's
// networks. A product supplies its own carriers in the file
// "\Windows\OperatorNames.txt" under the handset root, read once when the
// table is first used: one row per line, "<MCC><MNC>|<name>|<country code>"
// with three MCC and two MNC digits ("31026|Example Mobile|US"); blank lines
// and lines starting with '#' are skipped, as is a line that does not have
// that form (it is logged). A product row replaces a built-in row of the same
// network.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <windows.h>

struct OPERATORNAMEROW {
  DWORD dwKey;
  const char* pszLongName;
  const char* pszCountryCode;
};

// The product file's device path.
#define OPERATOR_NAMES_FILE u"\\Windows\\OperatorNames.txt"
// Names and country codes as answered (the RIL fields' room less the terminator).
#define OPERATOR_NAME_CHARS 31u
#define OPERATOR_COUNTRY_CHARS 7u

// The whole table (sorted ascending by key).
const OPERATORNAMEROW* GetOperatorNameTable(size_t* pcRows);
// Binary search on the key; NULL when the network is not in the table.
const OPERATORNAMEROW* FindOperatorName(DWORD dwKey);

// A table built from the built-in rows and a product file's text; it owns the
// texts of the rows it read.
class COperatorNameTable {
 public:
  COperatorNameTable() = default;
  COperatorNameTable(const COperatorNameTable&) = delete;
  COperatorNameTable& operator=(const COperatorNameTable&) = delete;
  // The built-in rows, then the product rows of the text; the count of lines
  // that were refused in *pcRefused.
  void Build(const std::string& productText, size_t* pcRefused);
  const OPERATORNAMEROW* Rows(size_t* pcRows) const;
  const OPERATORNAMEROW* Find(DWORD dwKey) const;

 private:
  struct OwnedRow {
    DWORD dwKey;
    std::string name;
    std::string country;
  };
  std::vector<OwnedRow> m_owned;
  std::vector<OPERATORNAMEROW> m_rows;
};

// Reads one product line; FALSE when it is not a row ("#" and blank lines are
// not rows either: *pfSkip tells them apart).
BOOL ParseOperatorNameLine(const std::string& line, DWORD* pdwKey, std::string* pName, std::string* pCountry,
                           BOOL* pfSkip);
