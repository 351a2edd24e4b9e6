// User input for tests and scripts, delivered on the window's own thread.
#include "wm_state.h"

using namespace host::wm;

namespace host::window {

bool Click(HWND button) {
  if (!IsWindow(button)) return false;
  SendMessageW(button, BM_CLICK, 0, 0);
  return true;
}

bool TypeText(HWND control, std::u16string_view text) {
  if (!IsWindow(control)) return false;
  for (char16_t c : text) SendMessageW(control, WM_CHAR, c, 1);
  return true;
}

bool SelectItem(HWND control, int index) {
  if (!IsWindow(control)) return false;
  return SendMessageW(control, HR_WM_USERSELECT, static_cast<WPARAM>(index), 0) != 0;
}

bool ActivateItem(HWND listView, int index) {
  if (!IsWindow(listView)) return false;
  return SendMessageW(listView, HR_WM_USERACTIVATE, static_cast<WPARAM>(index), 0) != 0;
}

int PumpMessages() {
  int count = 0;
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    ++count;
  }
  return count;
}

}  // namespace host::window
