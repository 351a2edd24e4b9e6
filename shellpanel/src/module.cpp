// shellpanel's start-up, its module state, its registration as a COM server
// and the class object export.
#include <cstring>
#include <mutex>
#include <new>

#include "classfactory.h"
#include "dialogpack/shellpanel_ids.h"
#include "host/module.h"
#include "kw_buildstamp.h"
#include "linkwarden/messages.h"
#include "shellpanel.h"
#include "versionpage.h"

// Loading the library runs StartUp, which resets the shared state, imports the modem API, sets up
// the version page and starts the thread that launches linkwarden. Afterwards the radio status is
// shared through one snapshot under a mutex: RefreshRilStatus asks the modem and stores the
// result, RilStatusSnapshot returns what is stored. COM callers get a class object from
// DllGetClassObject, and the lock count decides whether DllCanUnloadNow agrees to unloading.
// Registration writes the class keys that DllUnregisterServer deletes, subkey first.
HR_MODULE_VERSION(1, 0, 0, 0,
                  {{u"ProductName", u"shellpanel"},
                   {u"FileDescription", u"Phone settings and data icon extension"},
                   {u"FileVersion", u"1.0.0.0"},
                   {u"ProductVersion", u"1.0.0.0"},
                   {u"Date&Time", KW_BUILD_STAMP}});

// The same identifier is spelled out in kClassKey and kInprocKey; all three must change together,
// or COM would look under a key this class does not answer to.
extern "C" const CLSID CLSID_KW_SysSettings = {
    0x9113EF8F, 0xE0E5, 0x487B, {0x85, 0x59, 0xEA, 0x34, 0x75, 0x3D, 0x8E, 0x8D}};

HINSTANCE g_hInstance = nullptr;
HINSTANCE g_hResInstance = nullptr;
// Atomic because it is written when a settings object is created and read by the pages without a
// lock. It stays 0 until then.
std::atomic<int> g_nCarrier{0};
UINT g_cLocks = 0;
OrloToolImports g_stOrlo{};
UINT g_uMsgRilStatusChanged = 0;
UINT g_uMsgRilDbgNotify = 0;
UINT g_uMsgRilSetEriText = 0;

namespace {

constexpr char16_t kClassKey[] = u"CLSID\\{9113EF8F-E0E5-487B-8559-EA34753D8E8D}";
constexpr char16_t kInprocKey[] = u"CLSID\\{9113EF8F-E0E5-487B-8559-EA34753D8E8D}\\InprocServer32";
constexpr char16_t kClassName[] = u"SHELLPANELCPL";
constexpr char16_t kModuleName[] = u"shellpanel.dll";
constexpr char16_t kLinkwarden[] = u"\\Windows\\linkwarden.exe";

// The radio status snapshot and the status record of the C-API calls that
// fill it: the pages, the settings objects and the data icon use them from
// their hosts' threads. Lock order: taken alone, never across a C-API call.
std::mutex g_csRilStatus;
RilStatus g_stRilStatus{};
RilApiStatus g_stApiStatus{};

// Fills the snapshot with values that hold until the first refresh. Power state 2 and packet-data
// status 1 each make IsRadioUsable false, so the radio does not count as usable before the modem
// was asked.
void ResetRilStatus() {
  std::lock_guard<std::mutex> guard(g_csRilStatus);
  g_stRilStatus = RilStatus{};
  g_stRilStatus.m_dwPrivacyMode = 1;
  g_stRilStatus.m_dwLocationStatus = 0;
  g_stRilStatus.m_dwPowerState = 2;
  g_stRilStatus.m_dwRoamStatus = 0;
  g_stRilStatus.m_dwRegStatus = 1;
  g_stRilStatus.m_dwPacketDataStatus = 1;
  g_stApiStatus = RilApiStatus{};
}

// The start-up thread: starts the session arbitrator, which keeps itself to
// one running instance.
DWORD LaunchLinkwarden(LPVOID) {
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(kLinkwarden, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &process)) {
    KWLOG_C(u"Fail to launch linkwarden.exe, error = %d", GetLastError());
    return 0;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return 0;
}

int VersionPageCarrier() { return g_nCarrier.load(); }

BOOL StartUp(HINSTANCE hInstance) {
  g_hInstance = hInstance;
  // Comes before the steps that may fail, so that their errors reach the log.
  InitLog(hInstance);
  KWLOG_V(u"%s", GetVerInfo(hInstance));

  g_hResInstance = nullptr;
  g_hCurrentPage = nullptr;
  g_nCarrier = 0;
  ResetRilStatus();
  if (g_hResInstance == nullptr) g_hResInstance = LoadLibraryW(u"dialogpack.dll");

  // The modem API library is imported by ordinal: without it the library does
  // not load.
  if (!OrloImportByOrdinal(&g_stOrlo)) {
    KWLOG_C(u"Unable to import OrloApi.dll, error = %d", GetLastError());
    // DllMain returns this FALSE to the loader, which then gives up the load.
    return FALSE;
  }

  // The three names of the shared set the library knows; only
  // RIL_STATUS_CHANGED is acted on.
  const linkwarden::RegisteredMessageSet messages(linkwarden::kProgramShellPanel);
  // The set is local to this function; the message numbers outlive it in the globals, where the
  // page procedures compare against them.
  g_uMsgRilStatusChanged = messages[linkwarden::RIL_STATUS_CHANGED];
  g_uMsgRilDbgNotify = messages[linkwarden::RIL_DBG_NOTIFY];
  g_uMsgRilSetEriText = messages[linkwarden::RIL_SET_ERITEXT];

  VersionPageSetupInfo version{};
  version.hInstance = hInstance;
  version.hResInstance = g_hResInstance;
  version.pfnCarrier = VersionPageCarrier;
  VersionPageSetup(&version);

  // The launch has its own thread, so loading does not wait for it. Closing the handle leaves the
  // thread running.
  HANDLE hThread = CreateThread(nullptr, 0, LaunchLinkwarden, nullptr, 0, nullptr);
  if (hThread != nullptr) CloseHandle(hThread);
  return TRUE;
}

HRESULT SetDefaultText(HKEY hKey, LPCWSTR pszText) {
  // The size is in bytes and includes the terminator, as REG_SZ data needs: kClassName has 13
  // characters, so 14 * 2 = 28 bytes.
  const DWORD cb = static_cast<DWORD>((wcslen(pszText) + 1) * sizeof(WCHAR));
  return RegSetValueExW(hKey, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(pszText), cb) == ERROR_SUCCESS
             ? S_OK
             : E_FAIL;
}

}  // namespace

// ---- shared state helpers ----

void CountLock() { std::atomic_ref<UINT>(g_cLocks).fetch_add(1); }
void CountUnlock() { std::atomic_ref<UINT>(g_cLocks).fetch_sub(1); }
UINT LockCount() { return std::atomic_ref<UINT>(g_cLocks).load(); }

// Copies the snapshot out, asks the modem without the lock, then stores the result under the lock
// again, so a slow modem call does not block readers. On failure the earlier status is stored back
// and the call's error record is still kept. Either pointer may be null.
BOOL RefreshRilStatus(RilStatus* pCopy, RilApiStatus* pApi) {
  RilStatus status{};
  RilApiStatus api{};
  {
    std::lock_guard<std::mutex> guard(g_csRilStatus);
    status = g_stRilStatus;
  }
  // GetRilStatus leaves the record as it was when no session can be opened.
  const BOOL bOk = GetRilStatus(&status, &api);
  {
    std::lock_guard<std::mutex> guard(g_csRilStatus);
    g_stRilStatus = status;
    g_stApiStatus = api;
  }
  if (pCopy != nullptr) *pCopy = status;
  if (pApi != nullptr) *pApi = api;
  return bOk;
}

RilStatus RilStatusSnapshot() {
  std::lock_guard<std::mutex> guard(g_csRilStatus);
  return g_stRilStatus;
}

void SetCachedLocationMode(DWORD dwMode) {
  std::lock_guard<std::mutex> guard(g_csRilStatus);
  g_stRilStatus.m_dwLocationStatus = dwMode;
}

// A dormant packet session counts as active too: packet-data status 1 is enough to make this true.
bool IsCallOrDataActive(const RilStatus& status) {
  return status.m_dwNonDataCallStatus != 0 || status.m_dwDataCallStatus != 0 || status.m_dwPacketDataStatus != 0;
}

// Needs power state exactly 1 and no call or data session of any kind.
bool IsRadioUsable(const RilStatus& status) { return !IsCallOrDataActive(status) && status.m_dwPowerState == 1; }

void LoadResString(UINT uId, WCHAR (&szText)[kStringChars]) {
  // An id without a string leaves empty text, not stack contents. The array reference makes the
  // compiler reject a buffer of another size.
  std::memset(szText, 0, sizeof(szText));
  LoadStringW(g_hResInstance, uId, szText, kStringChars);
}

// ---- exports ----

extern "C" {

HR_MODULE_EXPORT BOOL DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID) {
  if (dwReason == DLL_PROCESS_ATTACH) return StartUp(hInstance);
  // The callback points into this module, so it is withdrawn before the code goes away, and before
  // OrloFreeImports, since the call itself goes through the import table.
  if (dwReason == DLL_PROCESS_DETACH && g_stOrlo.hModule != nullptr) {
    g_stOrlo.SetDeviceStateCallback(nullptr);
    OrloFreeImports(&g_stOrlo);
  }
  return TRUE;
}

HR_MODULE_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  if (!IsEqualCLSID(rclsid, CLSID_KW_SysSettings)) return CLASS_E_CLASSNOTAVAILABLE;
  if (ppv == nullptr) return E_INVALIDARG;
  *ppv = nullptr;
  CClassFactory* pFactory = new (std::nothrow) CClassFactory();
  if (pFactory == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = pFactory->QueryInterface(riid, ppv);
  // The class object starts with one reference and QueryInterface makes it two; this leaves the
  // caller's one. When the interface was refused, the count drops from 1 to 0 and the object
  // deletes itself.
  pFactory->Release();
  return SUCCEEDED(hr) ? S_OK : E_NOINTERFACE;
}

HR_MODULE_EXPORT HRESULT DllCanUnloadNow() { return LockCount() != 0 ? S_FALSE : S_OK; }

// Each step runs only while hr is still a success, and both keys are closed at the end whichever
// step failed.
HR_MODULE_EXPORT HRESULT DllRegisterServer() {
  HKEY hClass = nullptr;
  HKEY hInproc = nullptr;
  HRESULT hr = RegCreateKeyExW(HKEY_CLASSES_ROOT, kClassKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hClass,
                               nullptr) == ERROR_SUCCESS
                   ? S_OK
                   : E_FAIL;
  if (SUCCEEDED(hr)) hr = SetDefaultText(hClass, kClassName);
  if (SUCCEEDED(hr)) {
    hr = RegCreateKeyExW(hClass, u"InprocServer32", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hInproc, nullptr) ==
                 ERROR_SUCCESS
             ? S_OK
             : E_FAIL;
  }
  if (SUCCEEDED(hr)) {
    WCHAR szPath[MAX_PATH] = {};
    // Finds the module by its file name, so registration fails when the library was loaded under
    // another name.
    HMODULE hSelf = GetModuleHandleW(kModuleName);
    hr = hSelf != nullptr && GetModuleFileNameW(hSelf, szPath, MAX_PATH) != 0 ? SetDefaultText(hInproc, szPath)
                                                                              : E_FAIL;
  }
  if (hInproc != nullptr) RegCloseKey(hInproc);
  if (hClass != nullptr) RegCloseKey(hClass);
  return hr;
}

HR_MODULE_EXPORT HRESULT DllUnregisterServer() {
  // The subkey goes first, because RegDeleteKeyW may refuse a key that still has subkeys.
  if (RegDeleteKeyW(HKEY_CLASSES_ROOT, kInprocKey) != ERROR_SUCCESS) return E_FAIL;
  if (RegDeleteKeyW(HKEY_CLASSES_ROOT, kClassKey) != ERROR_SUCCESS) return E_FAIL;
  return S_OK;
}

}  // extern "C"
