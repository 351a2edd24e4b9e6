// The program's start: the globals, the command line and the mode.
#include <climits>

#include "binding.h"
#include "notify.h"
#include "omalog.h"
#include "provisioner.h"

// Turns the command line into a mode number, runs that mode and returns its exit code. The globals
// hold the state of one run; RunProvisioner resets them, opens the trace, and lets the mode work
// through the binding that g_pBinding names. That pointer is set only while the local binding
// object exists, so code that uses it must run inside the mode.
std::atomic<int> g_nMode{PROV_MODE_DIALOG};
std::atomic<BOOL> g_bSilent{FALSE};
std::atomic<DWORD> g_dwCarrierIndex{FIRMWARE_CARRIER_UNKNOWN};
std::atomic<HWND> g_hNotifyWnd{nullptr};
std::atomic<BOOL> g_bSessionSuccess{FALSE};
std::atomic<DWORD> g_dwSilentResult{PROV_EXIT_OMADM_FAILED};
std::atomic<DWORD> g_dwConnectExitCode{0};
std::atomic<DWORD> g_dwRequestedType{OMA_SESSION_NONE};
CVekBinding* g_pBinding = nullptr;

namespace {

// Repeats the initial values of the definitions above, so a second run in one process starts like
// the first; a new global needs a line here too. g_pBinding is left to RunProvisioner.
void ResetGlobals() {
  g_nMode.store(PROV_MODE_DIALOG);
  g_bSilent.store(FALSE);
  g_dwCarrierIndex.store(FIRMWARE_CARRIER_UNKNOWN);
  g_hNotifyWnd.store(nullptr);
  g_bSessionSuccess.store(FALSE);
  g_dwSilentResult.store(PROV_EXIT_OMADM_FAILED);
  g_dwConnectExitCode.store(0);
  g_dwRequestedType.store(OMA_SESSION_NONE);
  g_NotifyCopies.Reset();
}

// The range from tab to carriage return also takes in line feed, vertical tab and form feed.
bool IsSpace(WCHAR ch) { return ch == u' ' || (ch >= u'\t' && ch <= u'\r'); }

}  // namespace

// Text after the digits is ignored: " 2x" gives 2, while "x2" and "-" have no leading digits and
// give 0.
int ParseMode(LPCWSTR pszCmdLine) {
  if (pszCmdLine == nullptr) return PROV_MODE_DIALOG;
  const WCHAR* p = pszCmdLine;
  while (IsSpace(*p)) ++p;
  bool bNegative = false;
  if (*p == u'+' || *p == u'-') bNegative = *p++ == u'-';
  long long value = 0;
  bool bDigits = false;
  for (; *p >= u'0' && *p <= u'9'; ++p) {
    bDigits = true;
    // Digits stop adding up once the value has passed INT_MAX, so it can't overflow 64 bits
    // however long the number is; the clamps below then apply.
    if (value <= INT_MAX) value = value * 10 + (*p - u'0');
  }
  if (!bDigits) return PROV_MODE_DIALOG;
  if (bNegative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

BOOL ReadCarrierIndex(DWORD* pdwCarrierIndex) {
  *pdwCarrierIndex = FIRMWARE_CARRIER_UNKNOWN;
  HKEY hKey = nullptr;
  LONG lError = RegOpenKeyExW(HKEY_LOCAL_MACHINE, PROV_QDL_KEY, 0, KEY_READ, &hKey);
  if (lError == ERROR_SUCCESS) {
    DWORD dwType = 0, dwValue = 0, cbValue = sizeof(dwValue);
    lError = RegQueryValueExW(hKey, PROV_CARRIER_INDEX_VALUE, nullptr, &dwType, reinterpret_cast<BYTE*>(&dwValue),
                              &cbValue);
    RegCloseKey(hKey);
    // A value of another type or a shorter size counts as unreadable, so the caller gets 0 and not
    // a partial number.
    if (lError == ERROR_SUCCESS && (dwType != REG_DWORD || cbValue != sizeof(dwValue))) lError = ERROR_INVALID_DATA;
    if (lError == ERROR_SUCCESS) *pdwCarrierIndex = dwValue;
  }
  if (lError != ERROR_SUCCESS) {
    ToolTrace(u"provisioner::Failed to retrive the carrier registry key, error = %d \r\n", (int)lError);
    return FALSE;
  }
  return TRUE;
}

int RunProvisioner(HINSTANCE hInstance, LPCWSTR pszCmdLine, LPCWSTR pszBridgeModule) {
  const int nMode = ParseMode(pszCmdLine);
  // A second dialog hands over to the first before it touches anything the
  // first one uses, its trace file included.
  if (nMode == PROV_MODE_DIALOG && HandOverToRunningInstance(hInstance)) return 0;
  // Must come before the mode is stored, as it sets g_nMode back to the dialog.
  ResetGlobals();
  g_nMode.store(nMode);
  OmaLogOpen();
  int nExit = 0;
  {
    CVekBinding binding(pszBridgeModule);
    g_pBinding = &binding;
    if (nMode == PROV_MODE_DIALOG) {
      nExit = RunDialogMode(hInstance);
    } else if (nMode >= PROV_MODE_ACTIVATE && nMode <= PROV_MODE_QUERY) {
      nExit = static_cast<int>(RunSilentMode(nMode));
    } else {
      // Only negative numbers and those above 3 get here; text that is no number has already
      // become mode 0.
      ToolTrace(u"provisioner::ERROR!!! Calling application has passed an invalid command line argument.\r\n");
      nExit = static_cast<int>(PROV_EXIT_BAD_ARGUMENT);
    }
    // Cleared before the closing brace destroys the binding, so the pointer doesn't outlive its
    // object.
    g_pBinding = nullptr;
  }
  OmaLogClose();
  return nExit;
}
