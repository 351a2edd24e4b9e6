// The operator-name table: network code (MCC x 100 + two-digit MNC) to the
// operator's long name and its two-letter country code, sorted by key.
#pragma once

#include <cstddef>

#include <windows.h>

struct OPERATORNAMEROW {
  DWORD dwKey;
  const char* pszLongName;
  const char* pszCountryCode;
};

// The whole table (sorted ascending by key).
const OPERATORNAMEROW* GetOperatorNameTable(size_t* pcRows);
// Binary search on the key; NULL when the network is not in the table.
const OPERATORNAMEROW* FindOperatorName(DWORD dwKey);
