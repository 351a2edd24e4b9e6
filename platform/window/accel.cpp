// Accelerator tables: key presses, with the modifiers held, turned into
// WM_COMMAND.
#include "host/resource.h"
#include "res_bytes.h"
#include "wm_state.h"

using namespace host::wm;

namespace {

// Keeps accelerator tables as entry lists keyed by a numeric handle and matches key messages
// against them. Both ways of making a table, from a resource or from an array, end in NewTable,
// which stores the list under S().lock. TranslateAcceleratorW looks the handle up under the same
// lock and sends the matching command only once the lock is released.
std::unordered_map<uintptr_t, std::vector<ACCEL>>& Tables() {
  static auto* tables = new std::unordered_map<uintptr_t, std::vector<ACCEL>>;
  return *tables;
}

// Takes S().lock itself, so callers must not hold it.
HACCEL NewTable(std::vector<ACCEL> entries) {
  std::lock_guard<std::mutex> guard(S().lock);
  const uintptr_t handle = NewHandleLocked();
  Tables().emplace(handle, std::move(entries));
  return reinterpret_cast<HACCEL>(handle);
}

}  // namespace

HACCEL LoadAcceleratorsW(HINSTANCE hInstance, LPCWSTR lpTableName) {
  HRSRC info = FindResourceW(hInstance, lpTableName, RT_ACCELERATOR);
  if (info == nullptr) return nullptr;
  HGLOBAL data = LoadResource(hInstance, info);
  if (data == nullptr) return nullptr;
  host::resource::Reader reader(static_cast<const uint8_t*>(LockResource(data)), SizeofResource(hInstance, info));
  std::vector<ACCEL> entries;
  for (;;) {
    const uint16_t flags = reader.U16();
    const uint16_t key = reader.U16();
    const uint16_t command = reader.U16();
    reader.U16();
    // A resource that ends before an entry marked 0x80 fails as a whole, and no table is made.
    if (!reader.Ok()) {
      SetLastError(ERROR_INVALID_DATA);
      return nullptr;
    }
    // Bit 0x80 only marks the last entry and is not stored: flags 0x89 become 0x09 (FVIRTKEY |
    // FCONTROL) and end the loop.
    entries.push_back(ACCEL{static_cast<BYTE>(flags & 0x7F), key, command});
    if (flags & 0x80) break;
  }
  return NewTable(std::move(entries));
}

HACCEL CreateAcceleratorTableW(LPACCEL paccel, int cAccel) {
  if (paccel == nullptr || cAccel <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return NewTable(std::vector<ACCEL>(paccel, paccel + cAccel));
}

BOOL DestroyAcceleratorTable(HACCEL hAccel) {
  std::lock_guard<std::mutex> guard(S().lock);
  return Tables().erase(reinterpret_cast<uintptr_t>(hAccel)) != 0 ? TRUE : FALSE;
}

int TranslateAcceleratorW(HWND hWnd, HACCEL hAccTable, LPMSG lpMsg) {
  if (lpMsg == nullptr) return 0;
  const UINT message = lpMsg->message;
  if (message != WM_KEYDOWN && message != WM_SYSKEYDOWN && message != WM_CHAR && message != WM_SYSCHAR) return 0;
  // The modifiers down as the key came (the thread's key state).
  BYTE held = 0;
  if (GetKeyState(VK_SHIFT) & 0x8000) held |= FSHIFT;
  if (GetKeyState(VK_CONTROL) & 0x8000) held |= FCONTROL;
  if ((GetKeyState(VK_MENU) & 0x8000) || message == WM_SYSKEYDOWN || message == WM_SYSCHAR) held |= FALT;
  const bool keyMessage = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
  WORD command = 0;
  {
    std::lock_guard<std::mutex> guard(S().lock);
    auto it = Tables().find(reinterpret_cast<uintptr_t>(hAccTable));
    if (it == Tables().end()) {
      SetLastError(ERROR_INVALID_ACCEL_HANDLE);
      return 0;
    }
    for (const ACCEL& entry : it->second) {
      const bool virtualKey = (entry.fVirt & FVIRTKEY) != 0;
      // Virtual-key entries answer key-down messages and character entries answer character
      // messages, as wParam holds a key code in one and a character in the other.
      if (virtualKey != keyMessage || entry.key != lpMsg->wParam) continue;
      // A virtual key needs exactly its modifiers; a character only its Alt.
      const BYTE wanted = entry.fVirt & (FSHIFT | FCONTROL | FALT);
      // With Ctrl and Shift down, held is 0x0C, so a virtual-key entry wanting only FCONTROL
      // (0x08) is passed over.
      if (virtualKey ? wanted != held : (wanted & FALT) != (held & FALT)) continue;
      command = entry.cmd;
      break;
    }
  }
  if (command == 0) return 0;
  // Sent without the lock, since the window procedure may call functions here that take it. The
  // high word 1 marks an accelerator.
  SendMessageW(hWnd, WM_COMMAND, MAKEWPARAM(command, 1), 0);
  return 1;
}
