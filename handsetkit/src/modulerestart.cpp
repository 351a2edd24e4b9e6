// A module that restarts under a service page.
#include "modulerestart.h"

#include <ril.h>

#include <utility>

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

ReadStep StepOf(BOOL bRead) {
  if (bRead) return ReadStep::kDone;
  return IsWorthWaitingFor(g_stApiStatus) ? ReadStep::kAgain : ReadStep::kFailed;
}

void ModuleWait::Start(HWND hPage, Read read, Done done) {
  Stop(hPage);
  m_read = std::move(read);
  m_done = std::move(done);
  m_bWaiting = TRUE;
  SetTimer(hPage, kModuleBackTimer, kModuleBackPauseMs, nullptr);
  Run(hPage);
}

BOOL ModuleWait::Handle(HWND hPage, UINT uMsg, WPARAM wParam) {
  if (uMsg == WM_TIMER && wParam == kModuleBackTimer) {
    if (!m_bWaiting) {
      KillTimer(hPage, kModuleBackTimer);
      return TRUE;
    }
    Run(hPage);
    return TRUE;
  }
  if (uMsg == g_messages[linkwarden::RIL_STATUS_CHANGED] && m_bWaiting) {
    // The driver reports the module's state: it may be back.
    Run(hPage);
    return TRUE;
  }
  return FALSE;
}

void ModuleWait::Stop(HWND hPage) {
  if (m_bWaiting) KillTimer(hPage, kModuleBackTimer);
  m_bWaiting = FALSE;
  m_read = nullptr;
  m_done = nullptr;
}

void ModuleWait::Run(HWND hPage) {
  const ReadStep step = m_read();
  if (step == ReadStep::kAgain) {
    KWLOG_T(u"The module is not back: the page reads again when it is");
    return;
  }
  // The wait is over before `done` runs: what it does (a message box, a new
  // wait) meets no wait of this one.
  Done done = std::move(m_done);
  Stop(hPage);
  if (done) done(step == ReadStep::kDone ? TRUE : FALSE);
}
