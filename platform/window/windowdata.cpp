// Window data: the GWL_ and DWL_ slots, extra bytes, text and properties.
#include <cstring>
#include <type_traits>

#include "wm_state.h"

using namespace host::wm;

namespace {

// Reads or writes `width` bytes of the window's extra bytes at `offset`.
bool ExtraSlot(Window& window, int offset, size_t width, LONG_PTR* value, bool write) {
  // The sign is tested first because the cast would turn a negative offset into a huge one. The
  // slot must fit whole: with 8 extra bytes and width 4, offset 4 passes (4 + 4 = 8) and offset 5
  // fails (9 > 8).
  if (offset < 0 || static_cast<size_t>(offset) + width > window.extra.size()) {
    SetLastError(ERROR_INVALID_INDEX);
    return false;
  }
  uint8_t* at = window.extra.data() + offset;
  LONG_PTR old = 0;
  if (width == sizeof(LONG)) {
    LONG v;
    // Copied bytewise because the offset need not be aligned. The value is then widened with its
    // sign, so stored bytes FF FF FF FF read back as -1.
    std::memcpy(&v, at, sizeof(v));
    old = v;
    if (write) {
      v = static_cast<LONG>(*value);
      std::memcpy(at, &v, sizeof(v));
    }
  } else {
    std::memcpy(&old, at, sizeof(old));
    if (write) std::memcpy(at, value, sizeof(*value));
  }
  *value = old;
  return true;
}

// One slot of the window; `write` replaces it with *value. *value receives the
// previous content. False with the last error when the index names nothing.
bool Slot(HWND hwnd, int index, size_t width, LONG_PTR* value, bool write) {
  std::lock_guard<std::mutex> guard(S().lock);
  auto window = FindOrFailLocked(hwnd);
  if (!window) return false;
  LONG_PTR old = 0;
  // Saves the field in `old`, then stores *value into it when writing; the static_cast drops bits
  // that the field's type can't hold. `width` plays no part here: it matters for the extra bytes
  // only.
  auto swap = [&](auto& field) {
    using T = std::remove_reference_t<decltype(field)>;
    if constexpr (std::is_pointer_v<T>) {
      old = reinterpret_cast<LONG_PTR>(field);
      if (write) field = reinterpret_cast<T>(*value);
    } else {
      old = static_cast<LONG_PTR>(field);
      if (write) field = static_cast<T>(*value);
    }
  };
  // Tested before the switch, whose default would take these indexes for offsets into the extra
  // bytes, as happens for a window without dialog data.
  if (window->dialog && (index == DWL_MSGRESULT || index == DWL_DLGPROC || index == DWL_USER)) {
    if (index == DWL_MSGRESULT) swap(window->dialog->msgResult);
    if (index == DWL_DLGPROC) swap(window->dialog->proc);
    if (index == DWL_USER) swap(window->dialog->user);
    *value = old;
    return true;
  }
  switch (index) {
    case GWL_WNDPROC:
      // The procedure can't be cleared through this slot. This failure leaves both the field and
      // *value as they were.
      if (write && *value == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
      }
      swap(window->proc);
      break;
    case GWL_HINSTANCE:
      swap(window->instance);
      break;
    case GWL_HWNDPARENT:
      // A child window reports its parent, which can't be replaced here; a top-level window
      // reports its owner, which can.
      if (window->parent != nullptr) {
        old = reinterpret_cast<LONG_PTR>(window->parent);
        if (write) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return false;
        }
      } else {
        swap(window->owner);
      }
      break;
    case GWL_ID:
      swap(window->id);
      break;
    case GWL_STYLE:
      swap(window->style);
      break;
    case GWL_EXSTYLE:
      swap(window->exStyle);
      break;
    case GWL_USERDATA:
      swap(window->userData);
      break;
    default:
      // ExtraSlot fills *value itself, so the assignment below is skipped. Negative indexes
      // without a case end here too and fail with ERROR_INVALID_INDEX.
      return ExtraSlot(*window, index, width, value, write);
  }
  *value = old;
  return true;
}

LONG_PTR Get(HWND hwnd, int index, size_t width) {
  LONG_PTR value = 0;
  // 0 can be a stored value as well as a failure, so the last error is cleared first to tell the
  // two apart.
  SetLastError(ERROR_SUCCESS);
  return Slot(hwnd, index, width, &value, false) ? value : 0;
}

LONG_PTR Set(HWND hwnd, int index, size_t width, LONG_PTR newValue) {
  LONG_PTR value = newValue;
  SetLastError(ERROR_SUCCESS);
  return Slot(hwnd, index, width, &value, true) ? value : 0;
}

std::u16string PropKey(LPCWSTR name) {
  // The ordinal becomes a single character, not digits: 5 gives "#" followed by U+0005. Null would
  // count as ordinal 0, so the callers turn it away first.
  if (IsOrdinal(name)) return u"#" + std::u16string(1, static_cast<char16_t>(OrdinalOf(name)));
  return name;
}

bool OwnThread(HWND hwnd) {
  std::lock_guard<std::mutex> guard(S().lock);
  auto window = FindLocked(hwnd);
  // Also false for an unknown handle, without setting the last error; the callers' own lookup then
  // reports it. The lock is gone before they send a message.
  return window && window->threadId == GetCurrentThreadId();
}

}  // namespace

LONG_PTR GetWindowLongW(HWND hWnd, int nIndex) { return Get(hWnd, nIndex, sizeof(LONG)); }
LONG_PTR SetWindowLongW(HWND hWnd, int nIndex, LONG_PTR dwNewLong) { return Set(hWnd, nIndex, sizeof(LONG), dwNewLong); }
LONG_PTR GetWindowLongPtrW(HWND hWnd, int nIndex) { return Get(hWnd, nIndex, sizeof(LONG_PTR)); }
LONG_PTR SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
  return Set(hWnd, nIndex, sizeof(LONG_PTR), dwNewLong);
}

BOOL SetWindowTextW(HWND hWnd, LPCWSTR lpString) {
  if (!IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // The text is not stored here: the window procedure decides what WM_SETTEXT does, and it must
  // run without the lock.
  return SendMessageW(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString)) ? TRUE : FALSE;
}

int GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount) {
  if (lpString == nullptr || nMaxCount <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Leaves an empty string in the buffer when the window turns out not to exist.
  lpString[0] = u'\0';
  // The window's own thread asks its procedure; another thread reads the text
  // kept with the window and never waits for that thread.
  if (OwnThread(hWnd))
    return static_cast<int>(SendMessageW(hWnd, WM_GETTEXT, static_cast<WPARAM>(nMaxCount),
                                         reinterpret_cast<LPARAM>(lpString)));
  std::lock_guard<std::mutex> guard(S().lock);
  auto window = FindOrFailLocked(hWnd);
  if (!window) return 0;
  return CopyOut(window->text, lpString, nMaxCount);
}

int GetWindowTextLengthW(HWND hWnd) {
  if (OwnThread(hWnd)) return static_cast<int>(SendMessageW(hWnd, WM_GETTEXTLENGTH, 0, 0));
  std::lock_guard<std::mutex> guard(S().lock);
  auto window = FindOrFailLocked(hWnd);
  return window ? static_cast<int>(window->text.size()) : 0;
}

BOOL SetPropW(HWND hWnd, LPCWSTR lpString, HANDLE hData) {
  if (lpString == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(S().lock);
  auto window = FindOrFailLocked(hWnd);
  if (!window) return FALSE;
  // Adds the property or replaces its handle. A null handle is stored too, and GetPropW then can't
  // tell it from a missing property.
  window->props[PropKey(lpString)] = hData;
  return TRUE;
}

HANDLE GetPropW(HWND hWnd, LPCWSTR lpString) {
  if (lpString == nullptr) return nullptr;
  std::lock_guard<std::mutex> guard(S().lock);
  auto window = FindOrFailLocked(hWnd);
  if (!window) return nullptr;
  auto it = window->props.find(PropKey(lpString));
  return it == window->props.end() ? nullptr : it->second;
}

HANDLE RemovePropW(HWND hWnd, LPCWSTR lpString) {
  if (lpString == nullptr) return nullptr;
  std::lock_guard<std::mutex> guard(S().lock);
  auto window = FindOrFailLocked(hWnd);
  if (!window) return nullptr;
  auto it = window->props.find(PropKey(lpString));
  if (it == window->props.end()) return nullptr;
  // Taken out before the erase, which invalidates the iterator. The handle is not closed, only
  // handed back.
  HANDLE data = it->second;
  window->props.erase(it);
  return data;
}

DWORD GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId) {
  std::lock_guard<std::mutex> guard(S().lock);
  auto window = FindOrFailLocked(hWnd);
  if (!window) return 0;
  // Written only on success; for an unknown window the caller's variable keeps its content.
  if (lpdwProcessId != nullptr) *lpdwProcessId = window->processId;
  return window->threadId;
}
