// The main list's menus: one table per entry, carrier and voice support.
#pragma once

#include "windows.h"

inline constexpr size_t kMenuNameChars = 260;

// One row of a menu table; the list item's lParam points at it.
struct MenuRow {
  WCHAR name[kMenuNameChars];
  DWORD page;            // page index
  DWORD needsSpc;        // 1: the SPC gate runs unless the SPC was accepted in this run
  DWORD alwaysCheckSpc;  // 1: the SPC gate runs every time
};

struct MenuTable {
  const MenuRow* pRows;
  size_t cRows;
};

// The menu the list shows for the entry and carrier; bVoice: voice supported
// (or the product features could not be read). An empty table for any other
// combination.
MenuTable SelectMenuTable(LONG nEntry, LONG nCarrier, BOOL bVoice);
