// The dial codes that start handsetkit, the entries they select, which
// entries each carrier admits, and the screen each entry opens.
#pragma once

#include "windows.h"

// Entries (g_dwActiveTab).
enum : LONG {
  kEntryNone = -1,
  kEntryMainMenu = 1,
  kEntryEngineering = 2,
  kEntryAuthKey = 3,
  kEntryRtn = 4,
  kEntryDataMenu = 5,
  kEntryPassThru = 6,
  kEntryVocoder = 7,
  kEntryActivation = 8,
};

// Carrier indexes as handsetkit reads them (g_nCarrier).
enum : LONG {
  kCarrierGeneric = 0,
  kCarrierPelorus = 1,
  kCarrierBrindle = 2,
  kCarrierRuim = 3,
  kCarrierGsm = -2,
  kCarrierUnknown = -1,
};

// Room for the command line, its terminator included.
inline constexpr size_t kCmdLineChars = 600;

// One row of the dial-code table.
struct DialCode {
  LPCWSTR pszLetters;
  LPCWSTR pszDigits;
  LONG nEntry;
  BOOL bClearMode;  // the RTN page in clear mode (carrier index 1 only)
};
extern const DialCode g_rgDialCodes[8];

// The entry a command line selects for the carrier, or kEntryNone. *pbClearMode
// tells whether it is the RTN page in clear mode. The comparison is made on
// the upper-cased command line; a line of kCmdLineChars characters or more
// selects nothing.
LONG ParseDialCode(LPCWSTR pszCmdLine, LONG nCarrier, BOOL* pbClearMode);

// TRUE when the carrier admits the entry.
BOOL IsEntryAdmitted(LONG nCarrier, LONG nEntry);

// The page an entry opens directly, or none when it shows the main list.
struct EntryPage {
  DWORD dwPage;    // page index
  BOOL bNeedsSpc;  // the SPC gate runs first
};
BOOL GetEntryPage(LONG nEntry, LONG nCarrier, EntryPage* pPage);
