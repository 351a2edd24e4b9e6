// A module that restarts under a service page.
#include "modulerestart.h"

#include <ril.h>

#include "handsetkit.h"

BOOL IsModuleRestarting(const RilApiStatus& status) {
  // commonkit tells a driver's error answer by its result code and error value.
  WCHAR szAway[RILAPI_STATUS_TEXT_CHARS];
  StringCchPrintfW(szAway, RILAPI_STATUS_TEXT_CHARS, u"Receive RIL_RESULT_dwCode = %d, RIL_E_value = 0x%x",
                   static_cast<int>(RIL_RESULT_ERROR), static_cast<DWORD>(RIL_E_RADIOOFF));
  return status.code == static_cast<LONG>(RIL_RESULT_ERROR) && wcscmp(status.text, szAway) == 0;
}

LPCWSTR FailureReason(const RilApiStatus& status, BOOL bRestarting) {
  return bRestarting || IsModuleRestarting(status) ? kModuleRestarting : status.text;
}

BOOL IsWorthWaitingFor(const RilApiStatus& status) {
  return IsModuleRestarting(status) || status.code == RILAPI_E_TIMEOUT;
}

BOOL ReadWhenModuleBack(const std::function<BOOL()>& read) {
  BOOL bRead = FALSE;
  for (DWORD i = 0; i < kModuleBackTries; ++i) {
    if (i != 0) Sleep(kModuleBackPauseMs);
    bRead = read();
    if (bRead || !IsWorthWaitingFor(g_stApiStatus)) break;
    KWLOG_T(u"The module is not back: read again in %u ms", kModuleBackPauseMs);
  }
  return bRead;
}
