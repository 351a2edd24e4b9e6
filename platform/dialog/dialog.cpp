// Dialogs from templates: modeless (CreateDialog...) and modal (DialogBox...),
// and EndDialog.
#include <algorithm>

#include "dlg_internal.h"
#include "dlg_template.h"
#include "wm_metrics.h"
#include "wm_state.h"

using namespace host::wm;

namespace host::dialog {
namespace {

// Turns a parsed template into a live dialog window and, for modal calls, pumps messages until
// that dialog ends. The CreateDialog and DialogBox entry points all pass through
// CreateFromTemplate, which makes the window hidden, stores the dialog procedure, adds the
// controls, sends WM_INITDIALOG and shows the window last. Ending is a flag first: EndDialog sets
// ended and result in the window's DialogData, and RunModal sees this through Ended, destroys the
// window and returns the result. That shared data is reached under the lock of S(), held in short
// blocks and released before window calls.
const char16_t* StandardClass(uint16_t ordinal) {
  switch (ordinal) {
    case 0x80: return u"BUTTON";
    case 0x81: return u"EDIT";
    case 0x82: return u"STATIC";
    case 0x83: return u"LISTBOX";
    case 0x84: return u"SCROLLBAR";
    case 0x85: return u"COMBOBOX";
    default: return nullptr;
  }
}

// Multiplies before it divides, so the fraction is dropped only once, toward zero: 50 units with
// base 6 and divisor 4 give 300 / 4 = 75.
int Scale(int units, int base, int divisor) { return units * base / divisor; }

// Creates the controls of the template; false when one cannot be made and
// the template does not allow that.
bool CreateControls(HWND hwnd, HINSTANCE instance, const host::resource::Dialog& tmpl, int baseX, int baseY) {
  HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  for (const auto& item : tmpl.items) {
    std::u16string className;
    if (item.cls.IsId()) {
      const char16_t* name = StandardClass(item.cls.Id());
      if (name == nullptr) {
        // With DS_NOFAILCREATE the dialog comes up without this control. Otherwise false makes
        // CreateFromTemplate destroy the half-built window.
        if (tmpl.style & DS_NOFAILCREATE) continue;
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return false;
      }
      className = name;
    } else {
      className = item.cls.Text();
    }
    // An ordinal title reaches the control as 0xFFFF and the ordinal.
    std::u16string title;
    if (item.title.IsId()) {
      title.push_back(u'\xFFFF');
      title.push_back(static_cast<char16_t>(item.title.Id()));
    } else {
      title = item.title.Text();
    }
    const int x = Scale(item.x, baseX, 4);
    const int y = Scale(item.y, baseY, 8);
    const int cx = Scale(item.cx, baseX, 4);
    const int cy = Scale(item.cy, baseY, 8);
    // Points into the parsed template, so the data lives only until CreateFromTemplate returns; a
    // control must take what it needs while it is created.
    LPVOID createData = item.data.empty() ? nullptr : const_cast<uint8_t*>(item.data.data());
    HWND control = CreateWindowExW(item.exStyle | WS_EX_NOPARENTNOTIFY, className.c_str(), title.c_str(),
                                   item.style | WS_CHILD, x, y, cx, cy, hwnd,
                                   reinterpret_cast<HMENU>(static_cast<UINT_PTR>(item.id)), instance, createData);
    if (control == nullptr) {
      if (tmpl.style & DS_NOFAILCREATE) continue;
      return false;
    }
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // Button types are numbers in the masked bits, not flags: BS_AUTOCHECKBOX is 3 and shares a
    // bit with BS_DEFPUSHBUTTON, which is 1. Hence the mask and the test for equality. With
    // several default buttons the last one stays in defId.
    if ((item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON && className == u"BUTTON") {
      std::lock_guard<std::mutex> guard(S().lock);
      if (auto window = FindLocked(hwnd); window && window->dialog) window->dialog->defId = item.id;
    }
  }
  return true;
}

// Walks the direct children in sibling order and returns the first that is a visible, enabled tab
// stop, or null when there is none. The result becomes the wParam of WM_INITDIALOG.
HWND FirstTabStop(HWND dialog) {
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    const auto style = static_cast<DWORD>(GetWindowLongW(child, GWL_STYLE));
    if ((style & WS_TABSTOP) && (style & WS_VISIBLE) && !(style & WS_DISABLED)) return child;
  }
  return nullptr;
}

}  // namespace

HWND CreateFromTemplate(HINSTANCE instance, const uint8_t* data, size_t size, HWND parent, DLGPROC proc,
                        LPARAM param, bool modal) {
  EnsureSystemClasses();
  host::resource::Dialog tmpl;
  if (data == nullptr || !ParseTemplate(data, size, &tmpl)) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  int baseX;
  int baseY;
  RECT work;
  {
    // Copies the base units and the work area under one lock, so that they belong together and the
    // lock is free again before a window is made.
    std::lock_guard<std::mutex> guard(S().lock);
    baseX = S().screen.baseX;
    baseY = S().screen.baseY;
    work = WorkAreaLocked();
  }
  DWORD style = tmpl.style;
  // A DS_CONTROL dialog sits inside another window, so it becomes a child. The WS_CHILD tests
  // below then skip centring, the parent offset and the menu.
  if (style & DS_CONTROL) style = (style & ~static_cast<DWORD>(WS_POPUP | WS_CAPTION)) | WS_CHILD;
  int x = Scale(tmpl.x, baseX, 4);
  int y = Scale(tmpl.y, baseY, 8);
  const int cx = Scale(tmpl.cx, baseX, 4);
  const int cy = Scale(tmpl.cy, baseY, 8);
  if (!(style & WS_CHILD)) {
    if (style & DS_CENTER) {
      // Centring replaces the template's position: in a work area from 0 to 1024, a width of 300
      // gives x = (1024 - 300) / 2 = 362.
      x = work.left + ((work.right - work.left) - cx) / 2;
      y = work.top + ((work.bottom - work.top) - cy) / 2;
    } else if (parent != nullptr && !(style & DS_ABSALIGN)) {
      POINT origin{0, 0};
      ClientToScreen(parent, &origin);
      // The template position counts from the parent's client area, while a window that is not a
      // child is placed in screen coordinates.
      x += origin.x;
      y += origin.y;
    }
  }
  HMENU menu = nullptr;
  // For a child window the menu argument of window creation holds the control id, so no menu is
  // loaded for one.
  if (!(style & WS_CHILD) && (tmpl.menu.IsId() || !tmpl.menu.Text().empty())) {
    menu = tmpl.menu.IsId() ? LoadMenuW(instance, MAKEINTRESOURCEW(tmpl.menu.Id()))
                            : LoadMenuW(instance, tmpl.menu.Text().c_str());
  }
  std::u16string className = tmpl.cls.IsId() ? std::u16string() : tmpl.cls.Text();
  // className is a named variable because cls may point into it and must stay valid until the
  // window is made.
  LPCWSTR cls = tmpl.cls.IsId() ? MAKEINTRESOURCEW(tmpl.cls.Id()) : className.empty() ? u"#32770" : className.c_str();
  // WS_VISIBLE is held back so that the dialog does not appear before its controls exist and
  // WM_INITDIALOG has run. The stored base units are the ones used for scaling here, and
  // MapDialogRect reads them later.
  HWND hwnd = CreateWindowWith(tmpl.exStyle, cls, tmpl.title.c_str(), style & ~static_cast<DWORD>(WS_VISIBLE), x, y,
                               cx, cy, parent, menu, instance, nullptr, [&](Window& window) {
                                 window.dialog = std::make_unique<DialogData>();
                                 window.dialog->instance = instance;
                                 window.dialog->modal = modal;
                                 window.dialog->baseX = baseX;
                                 window.dialog->baseY = baseY;
                               });
  if (hwnd == nullptr) {
    // No window took the menu over, so it is still ours to destroy.
    if (menu != nullptr) DestroyMenu(menu);
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> guard(S().lock);
    // The procedure is stored once the window exists and before its controls do, so messages sent
    // while the window itself is created do not reach it.
    if (auto window = FindLocked(hwnd); window && window->dialog) window->dialog->proc = proc;
  }
  if (!CreateControls(hwnd, instance, tmpl, baseX, baseY)) {
    // Saved because DestroyWindow may overwrite the error that tells why the control failed.
    const DWORD error = GetLastError();
    DestroyWindow(hwnd);
    SetLastError(error);
    return nullptr;
  }
  HWND first = FirstTabStop(hwnd);
  const LRESULT focus = SendMessageW(hwnd, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
  // The WM_INITDIALOG handler may have destroyed the dialog.
  if (!IsWindow(hwnd)) return nullptr;
  // A nonzero answer asks for the default focus; zero means the procedure has set the focus
  // itself. The handler may also have destroyed the control.
  if (focus && first != nullptr && IsWindow(first)) SetFocus(first);
  // Tests the template's style, as the window was made without WS_VISIBLE. A dialog ended during
  // WM_INITDIALOG stays hidden.
  if ((tmpl.style & WS_VISIBLE) && !Ended(hwnd)) ShowWindow(hwnd, SW_SHOW);
  return hwnd;
}

HWND CreateFromResource(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param, bool modal) {
  HRSRC info = FindResourceW(instance, name, RT_DIALOG);
  if (info == nullptr) return nullptr;
  HGLOBAL data = LoadResource(instance, info);
  if (data == nullptr) return nullptr;
  return CreateFromTemplate(instance, static_cast<const uint8_t*>(LockResource(data)), SizeofResource(instance, info),
                            parent, proc, param, modal);
}

size_t TemplateBytes(const void* tmpl) {
  // A template from a module's resources is read within its bounds; any other
  // is the caller's own memory.
  const size_t known = host::resource::BytesFrom(tmpl);
  return known != 0 ? known : 0x10000;
}

// A missing window, or one without dialog data, counts as ended, so a loop on this test stops. It
// takes the lock itself and must not be called with the lock held.
bool Ended(HWND hwnd) {
  std::lock_guard<std::mutex> guard(S().lock);
  auto window = FindLocked(hwnd);
  return !window || !window->dialog || window->dialog->ended;
}

INT_PTR RunModal(HWND hwnd, HWND owner) {
  if (hwnd == nullptr) return -1;
  // Remembers whether this call disables the owner. An owner that was disabled before stays
  // disabled afterwards.
  const bool disableOwner = owner != nullptr && IsWindow(owner) && IsWindowEnabled(owner);
  if (disableOwner) EnableWindow(owner, FALSE);
  if (!Ended(hwnd)) ShowWindow(hwnd, SW_SHOW);
  while (IsWindow(hwnd) && !Ended(hwnd)) {
    MSG msg;
    // The null window filter takes messages for all windows of the thread, so the others keep
    // working while the dialog is up.
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) {
      // The quit message ends the dialog and stays for the outer loop.
      if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    // A true result means the message was already handled as dialog input; dispatching it again
    // would deliver it twice.
    if (!IsWindow(hwnd) || !IsDialogMessageW(hwnd, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  INT_PTR result = 0;
  {
    std::lock_guard<std::mutex> guard(S().lock);
    auto window = FindLocked(hwnd);
    // Read before DestroyWindow, since the result is kept with the window. Without EndDialog, as
    // after a quit message, it stays 0.
    if (window && window->dialog && window->dialog->ended) result = window->dialog->result;
  }
  // Comes before the dialog is destroyed: a disabled owner could not take the activation, and it
  // would pass to another window.
  if (disableOwner && IsWindow(owner)) EnableWindow(owner, TRUE);
  if (IsWindow(hwnd)) DestroyWindow(hwnd);
  // The owner becomes the active window again, as the dialog goes.
  if (owner != nullptr && IsWindow(owner) && GetWindowThreadProcessId(owner, nullptr) == GetCurrentThreadId())
    SetActiveWindow(owner);
  return result;
}

}  // namespace host::dialog

using namespace host::dialog;

HWND CreateDialogIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW lpTemplate, HWND hWndParent,
                                DLGPROC lpDialogFunc, LPARAM dwInitParam) {
  return CreateFromTemplate(hInstance, reinterpret_cast<const uint8_t*>(lpTemplate), TemplateBytes(lpTemplate),
                            hWndParent, lpDialogFunc, dwInitParam, false);
}

HWND CreateDialogParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                        LPARAM dwInitParam) {
  return CreateFromResource(hInstance, lpTemplateName, hWndParent, lpDialogFunc, dwInitParam, false);
}

INT_PTR DialogBoxIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW hDialogTemplate, HWND hWndParent,
                                DLGPROC lpDialogFunc, LPARAM dwInitParam) {
  HWND hwnd = CreateFromTemplate(hInstance, reinterpret_cast<const uint8_t*>(hDialogTemplate),
                                 TemplateBytes(hDialogTemplate), hWndParent, lpDialogFunc, dwInitParam, true);
  return RunModal(hwnd, hWndParent);
}

INT_PTR DialogBoxParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                        LPARAM dwInitParam) {
  HWND hwnd = CreateFromResource(hInstance, lpTemplateName, hWndParent, lpDialogFunc, dwInitParam, true);
  return RunModal(hwnd, hWndParent);
}

BOOL EndDialog(HWND hDlg, INT_PTR nResult) {
  bool modal = false;
  {
    std::lock_guard<std::mutex> guard(S().lock);
    auto window = FindOrFailLocked(hDlg);
    if (!window) return FALSE;
    if (!window->dialog) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    window->dialog->ended = true;
    window->dialog->result = nResult;
    // Copied under the lock, because the calls below run without it.
    modal = window->dialog->modal;
  }
  if (modal) {
    PostMessageW(hDlg, WM_NULL, 0, 0);  // wakes the modal loop
  } else {
    // A modeless dialog has no loop here to destroy it, so it is only hidden and its window still
    // exists.
    ShowWindow(hDlg, SW_HIDE);
  }
  return TRUE;
}
