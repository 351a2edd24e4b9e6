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

// What a start decides before it knows it is the only instance. A second
// start shares the module with the running one, so it keeps all of this to
// itself and touches the program-wide state only once it holds the mutex.
struct StartState {
  OrloToolImports orlo = {};
  LONG nCarrier = kCarrierUnknown;
  LONG nEntry = kEntryNone;
  BOOL bClearMode = FALSE;
  HINSTANCE hResInstance = nullptr;
  WCHAR szClass[kTextChars] = {};
  WCHAR szTitle[kTextChars] = {};
};

int Leave(StartState& start, HANDLE hMutex, int nResult) {
  if (hMutex != nullptr) CloseHandle(hMutex);
  OrloFreeImports(&start.orlo);
  return nResult;
}

}  // namespace

extern "C" HR_MODULE_EXPORT int WinMain(HINSTANCE hInstance, HINSTANCE /*hPrevInstance*/, LPWSTR lpCmdLine,
                                        int nShowCmd) {
  InitLog(hInstance);
  StartState start;
  // The program imports the modem API library by ordinal: without it, it does not start.
  if (!OrloImportByOrdinal(&start.orlo)) {
    KW_LOG_HERE();
    LogC(u"OrloApi.dll cannot be imported, error %d", GetLastError());
    return 0;
  }
  // The connection lasts until the program ends; its result is not looked at.
  start.orlo.QCWWANConnect();

  start.nCarrier = static_cast<LONG>(GetCarrierIndex());
  start.nEntry = ParseDialCode(lpCmdLine, start.nCarrier, &start.bClearMode);
  KW_LOG_HERE();
  WriteLog(KW_LOG_TRACE, u"dwActiveTab = %d", start.nEntry);
  if (start.nEntry == kEntryNone) {
    KW_LOG_HERE();
    LogC(u"Invalid command line: no dial code matches");
    return Leave(start, nullptr, 0);
  }
  if (!IsEntryAdmitted(start.nCarrier, start.nEntry)) return Leave(start, nullptr, 0);

  GetResolution();  // every screen class uses the same resource library
  start.hResInstance = LoadLibraryW(kResourceLibrary);
  if (start.hResInstance == nullptr) {
    ReportFailure(u"LoadLibrary %s failed error %d", kResourceLibrary, GetLastError());
    return Leave(start, nullptr, 0);
  }
  LoadStringW(start.hResInstance, dialogpack::handsetkit::kStrMainClass, start.szClass, kTextChars);
  LoadStringW(start.hResInstance, dialogpack::handsetkit::kStrMainTitle, start.szTitle, kTextChars);

  HANDLE hMutex = CreateMutexW(nullptr, FALSE, kInstanceMutex);
  if (hMutex == nullptr) return Leave(start, nullptr, 0);
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    // The running instance comes to the front with its last active pop-up.
    if (HWND hRunning = FindWindowW(start.szClass, start.szTitle))
      SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<ULONG_PTR>(hRunning) | 1));
    return Leave(start, hMutex, 0);
  }

  // This start is the program now.
  InitGlobals();
  g_orlo = start.orlo;
  g_hInstance = hInstance;
  StringCchCopyW(g_szCmdLine, kCmdLineChars, lpCmdLine);
  g_nCarrier = start.nCarrier;
  g_dwActiveTab = start.nEntry;
  g_bClearMode = start.bClearMode;
  g_hResInstance = start.hResInstance;
  StringCchCopyW(g_szWindowClass, kTextChars, start.szClass);
  StringCchCopyW(g_szTitle, kTextChars, start.szTitle);
  SetUpVersionPage();

  if (!RegisterMainWndClass()) {
    KW_LOG_HERE();
    LogC(u"CreateMainWnd failed");
    return Leave(start, hMutex, 0);
  }
  RefreshRilStatus();
  if (!CheckHandsetKitCanrun()) {
    KW_LOG_HERE();
    LogC(u"CheckHandsetKitCanrun failed");
    return Leave(start, hMutex, 0);
  }
  if (!CreateMainWnd(nShowCmd)) {
    KW_LOG_HERE();
    LogC(u"CreateMainWnd failed");
    return Leave(start, hMutex, 0);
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
  g_orlo = OrloToolImports{};
  return Leave(start, hMutex, static_cast<int>(msg.wParam));
}
