// The desktop-synchronisation stand-in "ReplLog": while it runs it owns the
// top-level window whose class and title are both "ReplLog". Closing the
// window (WM_CLOSE) ends the program, unless it was started with the command
// line "keepopen", which makes it ignore WM_CLOSE until the host ends it.
#include "process_internal.h"
#include "windows.h"

namespace host::process {
namespace {

constexpr char16_t kReplLog[] = u"ReplLog";

LRESULT CALLBACK ReplLogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
      if (GetWindowLongPtrW(hWnd, GWLP_USERDATA) == 0) DestroyWindow(hWnd);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hWnd, message, wParam, lParam);
  }
}

}  // namespace

DWORD ReplLogBody(const std::u16string& commandLine, HANDLE ready) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = ReplLogProc;
  windowClass.lpszClassName = kReplLog;
  const bool registered = RegisterClassW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  HWND window = registered ? CreateWindowExW(0, kReplLog, kReplLog, 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                             CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr)
                           : nullptr;
  SetEvent(ready);
  if (window == nullptr) return 1;
  SetWindowLongPtrW(window, GWLP_USERDATA, commandLine == u"keepopen" ? 1 : 0);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  // Ended by the host (WM_QUIT with its exit code): the window goes too.
  if (IsWindow(window)) DestroyWindow(window);
  return static_cast<DWORD>(message.wParam);
}

}  // namespace host::process
