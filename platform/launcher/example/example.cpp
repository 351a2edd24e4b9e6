// An example program of the handset. A program is its sources with an
// extern "C" WinMain, built with hr_program (cmake/Project.cmake); nothing
// else registers it: CreateProcessW finds the module by the program's name
// and runs WinMain on a thread of its own, with its own process id and the
// command line it was given.
//
// This one counts its starts and acts on its command line:
//   "window"  shows a top-level window titled "Example" (class "ExampleProg")
//             and runs until the window is closed; exit code 0
//   N         returns the number N at once
#include "host/module.h"
#include "windows.h"

HR_PROGRAM_VERSION(1, 0, 0, 1, {{u"ProductName", u"Example program"}, {u"FileVersion", u"1.0.0.1"}});

namespace {

LONG g_starts = 0;

LRESULT CALLBACK ExampleProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(hWnd, message, wParam, lParam);
}

int RunWindow(HINSTANCE hInstance, int nShowCmd) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = ExampleProc;
  windowClass.hInstance = hInstance;
  windowClass.lpszClassName = u"ExampleProg";
  if (RegisterClassW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return -1;
  HWND window = CreateWindowExW(0, u"ExampleProg", u"Example", WS_OVERLAPPED, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, hInstance, nullptr);
  if (window == nullptr) return -1;
  ShowWindow(window, nShowCmd);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

}  // namespace

extern "C" {

int WinMain(HINSTANCE hInstance, HINSTANCE, LPWSTR lpCmdLine, int nShowCmd) {
  InterlockedIncrement(&g_starts);
  if (wcscmp(lpCmdLine, u"window") == 0) return RunWindow(hInstance, nShowCmd);
  return _wtoi(lpCmdLine);
}

// How many times WinMain began (for the tests).
HR_MODULE_EXPORT LONG ExampleProg_Starts() { return g_starts; }

}  // extern "C"
