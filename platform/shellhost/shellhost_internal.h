// What the three shell hosts share: running work on a host's thread, and the
// registry values that name what they load.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "objbase.h"
#include "winuser.h"

namespace host::shellhost::detail {

// A host window's private message: run the std::function<void()> at lParam
// on the window's thread (the sender waits for it).
inline constexpr UINT kRunTask = WM_USER + 0x1E0;

// Runs `task` on `window`'s thread and waits for it; false when the window is
// gone. A window procedure hands kRunTask to HandleTask.
bool RunOn(HWND window, const std::function<void()>& task);
LRESULT HandleTask(LPARAM lParam);

// The classes a value names: one CLSID as REG_SZ, or a REG_MULTI_SZ list.
// False with *error when the value is missing, of another type or not a class.
bool ReadClasses(LPCWSTR key, LPCWSTR value, std::vector<CLSID>* classes, std::string* error);
// A REG_SZ value (at most MAX_PATH characters).
bool ReadText(LPCWSTR key, LPCWSTR value, std::u16string* text, std::string* error);

// Registers a host window class once per process (a class that exists already
// counts as registered).
bool RegisterHostClass(LPCWSTR name, WNDPROC proc);

std::string Narrow(const std::u16string& text);
// "0x80004005"
std::string HresultText(HRESULT hr);

}  // namespace host::shellhost::detail
