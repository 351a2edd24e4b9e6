// The software input panel: its state, as the programs ask for it.
#include "host/history.h"
#include "shell_state.h"
#include "wm_metrics.h"

using namespace host::shellui;

namespace {

// Tracks whether the input panel is up and reports the screen area it would cover; no panel window
// is made here. Both request calls go through Record, which updates the state and logs the outcome
// under one lock.
constexpr int kPanelHeight = 80;

void Record(HWND hwnd, int request, bool up) {
  std::lock_guard<std::mutex> guard(Shell().lock);
  if (up || request != SIP_UNCHANGED) Shell().panelUp = up;
  host::KeepNewest(Shell().inputPanel, InputPanelRequest{hwnd, request, Shell().panelUp});
}

}  // namespace

BOOL SHSipPreference(HWND hwnd, SIPSTATE st) {
  if (hwnd != nullptr && !IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  bool up = InputPanelUp();
  if (st == SIP_UP || st == SIP_INPUTDIALOG) up = true;
  if (st == SIP_DOWN || st == SIP_FORCEDOWN) up = false;
  Record(hwnd, static_cast<int>(st), up);
  return TRUE;
}

BOOL SipShowIM(DWORD dwFlag) {
  Record(nullptr, static_cast<int>(dwFlag), (dwFlag & SIPF_ON) != 0);
  return TRUE;
}

BOOL SipGetInfo(SIPINFO* pSipInfo) {
  if (pSipInfo == nullptr || pSipInfo->cbSize < sizeof(SIPINFO)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Read before the window manager's lock is taken, so the two locks are never nested here.
  const bool up = InputPanelUp();
  RECT work;
  int width;
  int height;
  int menuBar;
  {
    using namespace host::wm;
    std::lock_guard<std::mutex> guard(S().lock);
    work = WorkAreaLocked();
    width = S().screen.width;
    height = S().screen.height;
    menuBar = S().screen.menuBar;
  }
  pSipInfo->fdwFlags = (up ? SIPF_ON : SIPF_OFF) | SIPF_DOCKED;
  // With a 240x320 screen and a menu bar of 26, the panel spans 214 to 294, and the visible
  // desktop ends at 214 while it is up.
  pSipInfo->rcSipRect = RECT{0, height - menuBar - kPanelHeight, width, height - menuBar};
  pSipInfo->rcVisibleDesktop = work;
  if (up) pSipInfo->rcVisibleDesktop.bottom = pSipInfo->rcSipRect.top;
  pSipInfo->dwImDataSize = 0;
  pSipInfo->pvImData = nullptr;
  return TRUE;
}
