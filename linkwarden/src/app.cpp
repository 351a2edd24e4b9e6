// linkwarden's start-up, settings and end.
#include "app.h"

#include "commonkit.h"
#include "dialogpack/linkwarden_ids.h"
#include "mainframe.h"

namespace linkwarden {

namespace {

// Start-up runs in an order where each step needs the one before: the mutex settles which instance
// may go on, the resource library supplies the window's strings and icon, and the window's handle
// goes to the modem. Settings are read before the worker thread starts, so the arbitrator already
// has the modem's name by then. ExitInstance takes this down again, and the destructor repeats the
// modem and mutex steps for a run that ended without it.
constexpr LPCWSTR kMutexName = u"LINKWARDENMutex of VEK";
constexpr LPCWSTR kWelcomeShortcut = u"\\Windows\\StartUp\\Welcome.lnk";
constexpr LPCWSTR kResourceLibrary = u"dialogpack.dll";
constexpr LPCWSTR kDefaultModemName = u"Norvane Modem";
// The settings' texts are read with room for 260 bytes.
constexpr DWORD kSettingRoomChars = 260 / sizeof(WCHAR);

}  // namespace

// m_Arbitrator keeps a reference to m_Modem, so m_Modem must stay declared before it in the class:
// it is then built first and destroyed last.
CLINKWARDENApp::CLINKWARDENApp(CResultList& results, const RegisteredMessageSet& messages, CMainFrame& mainFrame,
                               CRilProxy& proxy, CRasApi& ras)
    : m_Modem(results, proxy), m_Arbitrator(m_Modem, messages, ras), m_mainFrame(mainFrame), m_messages(messages) {}

CLINKWARDENApp::~CLINKWARDENApp() {
  m_Modem.Deinit();
  if (m_hMutex != nullptr) {
    ReleaseMutex(m_hMutex);
    CloseHandle(m_hMutex);
  }
}

BOOL CLINKWARDENApp::InitInstance(HINSTANCE hInstance) {
  KWLOG_T(u"CLINKWARDENApp::InitInstance()");

  // Only one instance runs: it holds the mutex for as long as it runs.
  HANDLE hMutex = CreateMutexW(nullptr, TRUE, kMutexName);
  // When the name already exists, CreateMutexW still returns a valid handle, so only the last
  // error tells a second instance apart. That instance does not own the mutex and closes the
  // handle without releasing it.
  if (hMutex == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) {
    if (hMutex != nullptr) CloseHandle(hMutex);
    return FALSE;
  }
  m_hMutex = hMutex;
  if (hInstance != nullptr) m_hInstance = hInstance;
  // A start that fails from here on ends the program, which gives the mutex up.
  auto fail = [this] {
    ReleaseMutex(m_hMutex);
    CloseHandle(m_hMutex);
    // Cleared so that the destructor does not release and close the mutex a second time.
    m_hMutex = nullptr;
    return FALSE;
  };

  // The first-boot welcome sequence must be over.
  for (;;) {
    WIN32_FIND_DATAW found;
    HANDLE hFind = FindFirstFileW(kWelcomeShortcut, &found);
    // Any failed search ends the wait, not just a missing shortcut; while the shortcut is found,
    // the wait has no time limit.
    if (hFind == INVALID_HANDLE_VALUE) break;
    FindClose(hFind);
    Sleep(kWelcomePollMs);
  }

  // Every screen size takes the same library.
  GetResolution();
  m_hResources = LoadLibraryW(kResourceLibrary);
  if (m_hResources == nullptr) {
    KWLOG_C(u"LoadLibrary %s failed error %d", kResourceLibrary, static_cast<int>(GetLastError()));
    return fail();
  }

  // Bound before the window is created, because CreateWindowExW already sends messages to the
  // window procedure before it returns.
  m_mainFrame.Bind(this, &m_messages);
  if (!CreateMainWindow()) return fail();

  InitLog(m_hInstance);
  KWLOG_V(u"%s", GetVerInfo(m_hInstance));

  ReadSettings();

  // A failure here or in StartWorker is only logged; InitInstance still returns TRUE.
  if (m_Modem.Init(m_mainFrame.m_hWnd) < 0) KWLOG_C(u"m_Modem.Init() failed");

  KWLOG_T(u"Checking For Carrier Index Changed");
  m_Modem.ExecSimpleDevSpecific(kDsGetCarrierIndex);

  if (!m_Arbitrator.StartWorker()) KWLOG_C(u"CreateThread Failed hCheckThread is NULL");
  return TRUE;
}

BOOL CLINKWARDENApp::CreateMainWindow() {
  using namespace dialogpack::linkwarden;
  // The name is loaded into the member because ExitInstance needs it to unregister the class.
  WCHAR* szClass = m_szClassName;
  WCHAR szTitle[MAX_PATH] = {};
  LoadStringW(m_hResources, kStrMainClass, szClass, MAX_PATH);
  LoadStringW(m_hResources, kStrMainTitle, szTitle, MAX_PATH);

  WNDCLASSW windowClass{};
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = &CMainFrame::ClassProc;
  // The class belongs to the resource library's module, so creating the window and unregistering
  // the class must pass the same handle.
  windowClass.hInstance = m_hResources;
  windowClass.hIcon = LoadIconW(m_hResources, MAKEINTRESOURCEW(kIconMain));
  windowClass.hCursor = nullptr;
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  windowClass.lpszClassName = szClass;
  if (RegisterClassW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return FALSE;

  HWND hWnd = CreateWindowExW(0, szClass, szTitle, 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                              nullptr, nullptr, m_hResources, nullptr);
  if (hWnd == nullptr) return FALSE;
  m_mainFrame.m_hWnd = hWnd;
  return TRUE;
}

void CLINKWARDENApp::ReadSettings() {
  m_dwAutoTime = 0;
  m_nCarrier = static_cast<int>(GetCarrierIndex());

  wcscpy(m_szModemName, kDefaultModemName);
  WCHAR szText[MAX_PATH] = {};
  // 260 bytes make 130 two-byte characters, half of what szText holds.
  DWORD cchText = kSettingRoomChars;
  LONG lResult = KWAI_GetRegValue(HKEY_CURRENT_USER, u"", u"ModemName", szText, &cchText);
  if (lResult != ERROR_SUCCESS) {
    KWLOG_W(u"Unable to open the registry key ModemName error %d", static_cast<int>(lResult));
  } else {
    wcscpy(m_szModemName, szText);
    KWLOG_T(u"Modem Name is %s len is %d", m_szModemName, static_cast<int>(wcslen(m_szModemName)));
  }
  m_Arbitrator.SetModemName(m_szModemName);

  m_strConnProfileName[0] = 0;
  szText[0] = 0;
  // The count was passed by address to the first read, so it is set again before the second.
  cchText = kSettingRoomChars;
  lResult = KWAI_GetRegValue(HKEY_CURRENT_USER, u"", u"ConnectionProfileName", szText, &cchText);
  if (lResult != ERROR_SUCCESS) {
    KWLOG_W(u"Unable to open the registry key ConnectionProfileName error %d", static_cast<int>(lResult));
  } else {
    wcscpy(m_strConnProfileName, szText);
    KWLOG_T(u"m_strConnProfileName Name is %s len is %d", m_strConnProfileName,
            static_cast<int>(wcslen(m_strConnProfileName)));
  }

  RefreshAutoTime();

  DWORD dwFeatures = 0;
  if (GetProductFeatures(dwFeatures)) {
    m_dwProductFeatures = dwFeatures;
  } else {
    KWLOG_W(u"Failed to read m_dwProductFeatures from registry");
    m_dwProductFeatures = kDefaultProductFeatures;
  }
}

// A UI value of 2 keeps the stored flag. Otherwise the flag follows the UI value and is written
// back: 1 gives 1, while 0 or 3 gives 0.
void CLINKWARDENApp::RefreshAutoTime() {
  const DWORD dwUi = GetAutoUpdateTimeUI();
  if (dwUi == 2) {
    m_dwAutoTime = GetAutoUpdateTime();
  } else {
    m_dwAutoTime = dwUi == 1 ? 1 : 0;
    SetAutoUpdateTime(static_cast<int>(m_dwAutoTime));
  }
  KWLOG_T(u"Registry %s is %d", u"AutoUpdateTimeUI", static_cast<int>(dwUi));
  KWLOG_T(u"Registry %s is %d", u"AutoUpdateTime", static_cast<int>(m_dwAutoTime));
}

BOOL CLINKWARDENApp::ExitInstance() {
  m_Modem.Deinit();
  m_Arbitrator.StopWorker(kWorkerStopBoundMs);
  // The windows and the class go with the program, whose code they name.
  m_mainFrame.CloseDialogs();
  if (m_mainFrame.m_hWnd != nullptr && IsWindow(m_mainFrame.m_hWnd)) DestroyWindow(m_mainFrame.m_hWnd);
  m_mainFrame.m_hWnd = nullptr;
  // Windows refuses to unregister a class that still has windows, so this follows DestroyWindow.
  // The name is empty if start-up ended before CreateMainWindow.
  if (m_szClassName[0] != 0) UnregisterClassW(m_szClassName, m_hResources);
  // Given up last, so a new instance cannot start while this one is still closing its windows.
  if (m_hMutex != nullptr) {
    ReleaseMutex(m_hMutex);
    CloseHandle(m_hMutex);
    m_hMutex = nullptr;
  }
  return TRUE;
}

}  // namespace linkwarden
