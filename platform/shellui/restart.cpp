// The shell's restart call: a reboot goes to the power manager as the
// device's shell hands it on; every call is recorded.
#include "shell_state.h"
#include "windows.h"

BOOL ExitWindowsEx(UINT uFlags, DWORD dwReserved) {
  (void)dwReserved;
  const UINT action = uFlags & ~static_cast<UINT>(EWX_DEFER);
  const bool known = action == EWX_REBOOT || action == EWX_POWEROFF;
  {
    std::lock_guard<std::mutex> guard(host::shellui::Shell().lock);
    host::shellui::Shell().restarts.push_back(host::shellui::RestartRequest{uFlags, known, GetCurrentThreadId()});
  }
  if (!known) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (action == EWX_REBOOT) return SetSystemPowerState(u"reboot", 0, 0) == ERROR_SUCCESS ? TRUE : FALSE;
  return TRUE;  // powering off is recorded only: the handset stays on for the tests
}

namespace host::shellui {

std::vector<RestartRequest> RestartRequests() {
  std::lock_guard<std::mutex> guard(Shell().lock);
  return Shell().restarts;
}

}  // namespace host::shellui
