// The program-wide state and its initial values.
#include "handsetkit.h"
#include "pageindex.h"
#include "provision.h"

HINSTANCE g_hInstance = nullptr;
HINSTANCE g_hResInstance = nullptr;
LONG g_nCarrier = kCarrierGeneric;
LONG g_dwActiveTab = kEntryNone;
WCHAR g_szCmdLine[kCmdLineChars] = {};
WCHAR g_szWindowClass[kTextChars] = {};
WCHAR g_szTitle[kTextChars] = {};
HWND g_hMainWnd = nullptr;
HWND g_hListView = nullptr;
HWND g_hActiveDlg = nullptr;
BOOL g_bListMode = TRUE;
UINT_PTR g_uBeginTimer = 0;
RilStatus g_stRilStatus = {};
RilApiStatus g_stApiStatus = {};
LONG g_dwSpc = -1;
DWORD g_dwSpMode = kSpModeMsl;
BOOL g_bSpcValidated = FALSE;
BOOL g_bClearMode = FALSE;
BOOL g_bDebugMode = FALSE;
BOOL g_bDebugModeAsked = FALSE;
OrloToolImports g_orlo = {};

// Puts the state back to its start values at run time. Beyond the initialisers above it gives some
// status fields their own values and resets the shared provisioning record; g_orlo is left as it
// is. Strings are emptied by their first character alone.
void InitGlobals() {
  g_hInstance = nullptr;
  g_hResInstance = nullptr;
  g_nCarrier = kCarrierGeneric;
  g_dwActiveTab = kEntryNone;
  g_szCmdLine[0] = 0;
  g_szWindowClass[0] = 0;
  g_szTitle[0] = 0;
  g_hMainWnd = nullptr;
  g_hListView = nullptr;
  g_hActiveDlg = nullptr;
  g_bListMode = TRUE;
  g_uBeginTimer = 0;
  // The whole record is blanked before single fields are set; the other way round the privacy mode
  // and registration status would lose their 1.
  g_stRilStatus = RilStatus{};
  g_stRilStatus.m_dwPrivacyMode = 1;
  g_stRilStatus.m_dwLocationStatus = 0;
  g_stRilStatus.m_dwPowerState = kPowerOff;
  g_stRilStatus.m_dwRoamStatus = 0;
  g_stRilStatus.m_dwRegStatus = 1;
  g_stApiStatus = RilApiStatus{};
  g_dwSpc = -1;
  g_dwSpMode = kSpModeMsl;
  g_bSpcValidated = FALSE;
  g_bClearMode = FALSE;
  g_bDebugMode = FALSE;
  g_bDebugModeAsked = FALSE;
  SharedProvisionInfo() = ProvisionInfo{};
}

BOOL RefreshRilStatus() { return GetRilStatus(&g_stRilStatus, &g_stApiStatus); }

// The volatile pointer keeps the compiler from dropping the writes when the buffer is not read
// again. The size is in bytes, not characters.
void ClearSecret(void* pBuffer, size_t cbBuffer) {
  volatile BYTE* p = static_cast<volatile BYTE*>(pBuffer);
  for (size_t i = 0; i < cbBuffer; ++i) p[i] = 0;
}
