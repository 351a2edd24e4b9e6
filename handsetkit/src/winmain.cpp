// handsetkit's start: the dial code on the command line chooses the screen.
#include "dialogpack/handsetkit_ids.h"
#include "engineering.h"
#include "handsetkit.h"
#include "host/module.h"
#include "mainwnd.h"
#include "pageframe.h"
#include "pages.h"

HR_PROGRAM_VERSION(1, 0, 0, 1, {{u"ProductName", u"HandsetKit"}, {u"FileVersion", u"1.0.0.1"}});

namespace {

constexpr char16_t kResourceLibrary[] = u"dialogpack.dll";
constexpr char16_t kInstanceMutex[] = u"_TALLYCE_EXE_MUTEX_";

// Every start of the program is a process of its own with its own globals:
// each early way out gives back only what this start took.
int Leave(HANDLE hMutex, int nResult) {
  if (hMutex != nullptr) CloseHandle(hMutex);
  OrloFreeImports(&g_orlo);
  return nResult;
}

}  // namespace

extern "C" HR_MODULE_EXPORT int WinMain(HINSTANCE hInstance, HINSTANCE /*hPrevInstance*/, LPWSTR lpCmdLine,
                                        int nShowCmd) {
  InitLog(hInstance);
  InitGlobals();
  // The program imports the modem API library by ordinal: without it, it does not start.
  if (!OrloImportByOrdinal(&g_orlo)) {
    KW_LOG_HERE();
    LogC(u"OrloApi.dll cannot be imported, error %d", GetLastError());
    return 0;
  }
  // The connection lasts until the program ends; its result is not looked at.
  g_orlo.QCWWANConnect();
  g_hInstance = hInstance;
  StringCchCopyW(g_szCmdLine, kCmdLineChars, lpCmdLine);

  g_nCarrier = static_cast<LONG>(GetCarrierIndex());
  g_dwActiveTab = ParseDialCode(lpCmdLine, g_nCarrier, &g_bClearMode);
  KW_LOG_HERE();
  WriteLog(KW_LOG_TRACE, u"dwActiveTab = %d", g_dwActiveTab);
  if (g_dwActiveTab == kEntryNone) {
    KW_LOG_HERE();
    LogC(u"Invalid command line: no dial code matches");
    return Leave(nullptr, 0);
  }
  if (!IsEntryAdmitted(g_nCarrier, g_dwActiveTab)) return Leave(nullptr, 0);

  GetResolution();  // every screen class uses the same resource library
  g_hResInstance = LoadLibraryW(kResourceLibrary);
  if (g_hResInstance == nullptr) {
    ReportFailure(u"LoadLibrary %s failed error %d", kResourceLibrary, GetLastError());
    return Leave(nullptr, 0);
  }
  LoadStringW(g_hResInstance, dialogpack::handsetkit::kStrMainClass, g_szWindowClass, kTextChars);
  LoadStringW(g_hResInstance, dialogpack::handsetkit::kStrMainTitle, g_szTitle, kTextChars);

  HANDLE hMutex = CreateMutexW(nullptr, FALSE, kInstanceMutex);
  if (hMutex == nullptr) return Leave(nullptr, 0);
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    // The running instance comes to the front with its last active pop-up.
    if (HWND hRunning = FindWindowW(g_szWindowClass, g_szTitle))
      SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<ULONG_PTR>(hRunning) | 1));
    return Leave(hMutex, 0);
  }
  SetUpVersionPage();

  if (!RegisterMainWndClass()) {
    KW_LOG_HERE();
    LogC(u"CreateMainWnd failed");
    return Leave(hMutex, 0);
  }
  RefreshRilStatus();
  if (!CheckHandsetKitCanrun()) {
    KW_LOG_HERE();
    LogC(u"CheckHandsetKitCanrun failed");
    return Leave(hMutex, 0);
  }
  if (!CreateMainWnd(nShowCmd)) {
    KW_LOG_HERE();
    LogC(u"CreateMainWnd failed");
    return Leave(hMutex, 0);
  }

  MSG msg = {};
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // However the program ends, it leaves no debug mode of its own on in the driver.
  if (IsDebugModeAsked() && !StopDebugModeOnce()) {
    KW_LOG_HERE();
    LogC(u"DebugModeStop failed");
  }
  return Leave(hMutex, static_cast<int>(msg.wParam));
}
