// The dialog manager's own functions (internal).
#pragma once

#include <cstddef>
#include <cstdint>

#include "windows.h"
#include "winuser.h"

namespace host::dialog {

// Creates a dialog from a template of `size` bytes: the dialog window, its
// controls and WM_INITDIALOG. Modal dialogs are run by RunModal.
HWND CreateFromTemplate(HINSTANCE instance, const uint8_t* data, size_t size, HWND parent, DLGPROC proc,
                        LPARAM param, bool modal);
HWND CreateFromResource(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param, bool modal);
// Runs the modal loop of a dialog until EndDialog or its end; destroys it and
// returns the EndDialog result (-1 when hwnd is null).
INT_PTR RunModal(HWND hwnd, HWND owner);
// The bytes a template the caller points to may occupy.
size_t TemplateBytes(const void* tmpl);
// Whether EndDialog was called (or the window is gone).
bool Ended(HWND hwnd);

}  // namespace host::dialog
