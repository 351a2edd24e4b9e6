// The page index: the number of a menu row or of an entry names the page it
// opens, and InitializeTabFromIndex runs that page (behind the SPC gate when
// the row asks for it).
#pragma once

#include "windows.h"

enum : DWORD {
  kPageNetwork = 1,
  kPageFinger = 2,
  kPageEvdo = 3,
  kPageLoopback = 4,
  kPageAuthKey = 5,
  kPageRtn = 6,
  kPageActivation = 7,  // the MSL or the OTKSL page, by the SPC mode
  kPageVersionInfo = 9,
  kPageUsername = 10,
  kPagePassThru = 11,
  kPageVocoder = 12,
  kPageAdvanced = 13,
  kPageBrowser = 14,
  kPageSip = 15,
  kPageSystem = 16,
  kPageSimpleIp = 17,
  kPageIota = 18,
  kPageGpsSettings = 19,
  kPageGpsData = 20,
  kPageBwMeter = 21,
  kPageGsm2G = 22,
  kPageGsm3G = 23,
  kPageGsmBand = 24,
  kPageConfig = 25,
};

// A page creator: runs the page as a modal dialog over the parent and returns
// once it has ended; FALSE when it could not be shown.
typedef BOOL (*PageCreator)(HWND hParent);

struct PageIndexRow {
  DWORD dwPage;
  PageCreator pfnCreate;
  LPCWSTR pszFailure;  // logged when the creator fails
};
// Every page index but 7, whose page depends on the SPC mode (below).
extern const PageIndexRow g_rgPageIndex[23];

// Page index 7 by the mode ValidateSpc reported.
struct ActivationPageRow {
  DWORD dwSpMode;
  PageCreator pfnCreate;
  LPCWSTR pszFailure;
};
extern const ActivationPageRow g_rgActivationPages[2];

// SPC modes.
enum : DWORD { kSpModeOtksl = 1, kSpModeMsl = 2 };

// Runs the SPC gate when the row asks for it, then the page of the index.
// TRUE when the page ran.
BOOL InitializeTabFromIndex(HWND hParent, DWORD dwPage, BOOL bNeedsSpc, BOOL bAlwaysCheckSpc);
