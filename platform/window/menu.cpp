// Menus: items with their state, popups, and menus loaded from a module.
#include <algorithm>

#include "host/resource.h"
#include "res_bytes.h"
#include "wm_menu.h"
#include "wm_state.h"

using namespace host::wm;

namespace host::wm {
namespace {

// Holds the menus in one table from handle to a shared Menu record, kept here and guarded by the
// shared state's lock. A menu refers to its popups by handle, not by pointer, so each step down is
// another lookup, and a popup that is already gone is simply not found. Menus are built by
// AppendMenuW and InsertMenuW, or from a template by ReadLevelLocked, and these paths meet in
// InsertLocked. Calls that change or query one item mostly find it through ItemLocked. Helpers
// ending in Locked need the lock held and do not take it.
std::unordered_map<uintptr_t, std::shared_ptr<Menu>>& Menus() {
  static auto* menus = new std::unordered_map<uintptr_t, std::shared_ptr<Menu>>;
  return *menus;
}

HMENU NewMenuLocked(bool popup) {
  const uintptr_t handle = NewHandleLocked();
  auto menu = std::make_shared<Menu>();
  menu->popup = popup;
  Menus().emplace(handle, std::move(menu));
  return reinterpret_cast<HMENU>(handle);
}

// The item by command (searching popups too) or by position; its menu in *owner.
MenuItem* ItemLocked(HMENU hmenu, UINT item, UINT flags, Menu** owner) {
  // By position only this menu is looked at; by command, popups are searched depth first and the
  // first match wins. The result points into the items vector, so it must not be used after an
  // insert, an erase or the unlock. *owner is left alone when nothing is found.
  auto menu = MenuLocked(hmenu);
  if (!menu) return nullptr;
  if (flags & MF_BYPOSITION) {
    if (item >= menu->items.size()) return nullptr;
    if (owner != nullptr) *owner = menu.get();
    return &menu->items[item];
  }
  for (auto& entry : menu->items) {
    // A popup entry never matches by id; only its contents are searched.
    if (!(entry.flags & MF_POPUP) && entry.id == item) {
      if (owner != nullptr) *owner = menu.get();
      return &entry;
    }
    if (entry.sub != nullptr)
      if (MenuItem* found = ItemLocked(entry.sub, item, flags, owner)) return found;
  }
  return nullptr;
}

void DestroyLocked(HMENU hmenu) {
  auto menu = MenuLocked(hmenu);
  if (!menu) return;
  // The menu leaves the table before its popups are visited, so one met again on the way down is
  // not found and the recursion ends. The local pointer keeps the items alive for the loop.
  Menus().erase(reinterpret_cast<uintptr_t>(hmenu));
  for (auto& item : menu->items)
    if (item.sub != nullptr) DestroyLocked(item.sub);
}

bool InsertLocked(HMENU hmenu, int position, UINT flags, UINT_PTR idOrSub, LPCWSTR text) {
  auto menu = MenuLocked(hmenu);
  if (!menu) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return false;
  }
  MenuItem item;
  // These bits tell the call what to do and are no state of the item; left in, they would come
  // back from GetMenuState.
  item.flags = flags & ~static_cast<UINT>(MF_BYPOSITION | MF_APPEND | MF_CHANGE | MF_DELETE | MF_REMOVE);
  if (flags & MF_POPUP) {
    item.sub = reinterpret_cast<HMENU>(idOrSub);
    if (!MenuLocked(item.sub)) {
      SetLastError(ERROR_INVALID_MENU_HANDLE);
      return false;
    }
  } else {
    item.id = static_cast<UINT>(idOrSub);
  }
  // Separators get no text, and an ordinal in place of a pointer must not be read as a string.
  if (!(flags & MF_SEPARATOR) && text != nullptr && !IsOrdinal(text)) item.text = text;
  auto& items = menu->items;
  // A negative or too large position appends: with 3 items, -1, 3 and 9 all add at the end, while
  // 2 goes before the last.
  if (position < 0 || static_cast<size_t>(position) >= items.size()) {
    items.push_back(std::move(item));
  } else {
    items.insert(items.begin() + position, std::move(item));
  }
  return true;
}

// Reads one level of a menu template; false on a short or bad template.
bool ReadLevelLocked(host::resource::Reader& reader, HMENU menu, int depth) {
  // Bounds the recursion. The root is depth 0, so 17 levels are read and an 18th fails the whole
  // template.
  if (depth > 16) return false;
  for (;;) {
    const uint16_t flags = reader.U16();
    if (!reader.Ok()) return false;
    if (flags & MF_POPUP) {
      // A popup entry has no id: its text comes straight after the flags, then its own level.
      std::u16string text = reader.Text();
      HMENU sub = NewMenuLocked(true);
      if (!reader.Ok() || !ReadLevelLocked(reader, sub, depth + 1)) {
        // The popup is not attached to its parent yet, so the cleanup in LoadMenuFromBytes would
        // miss it.
        DestroyLocked(sub);
        return false;
      }
      InsertLocked(menu, -1, MF_POPUP | (flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED)),
                   reinterpret_cast<UINT_PTR>(sub), text.c_str());
    } else {
      const uint16_t id = reader.U16();
      std::u16string text = reader.Text();
      if (!reader.Ok()) return false;
      UINT itemFlags = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_MENUBREAK | MF_MENUBARBREAK);
      if (id == 0 && text.empty()) itemFlags |= MF_SEPARATOR;
      InsertLocked(menu, -1, itemFlags, id, text.c_str());
    }
    // MF_END marks the last entry of this level. A popup's flags were read before its nested
    // level, so its own mark still ends the level it stands in.
    if (flags & MF_END) return true;
  }
}

}  // namespace

std::shared_ptr<Menu> MenuLocked(HMENU hmenu) {
  auto it = Menus().find(reinterpret_cast<uintptr_t>(hmenu));
  return it == Menus().end() ? nullptr : it->second;
}

HMENU LoadMenuFromBytes(const uint8_t* data, size_t size) {
  host::resource::Reader reader(data, size);
  reader.U16();  // version
  const uint16_t offset = reader.U16();
  // The offset counts from the end of the 4-byte header: with 4, the first item is read at byte 8.
  reader.Skip(offset);
  if (!reader.Ok()) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  std::lock_guard<std::mutex> guard(S().lock);
  HMENU menu = NewMenuLocked(false);
  if (!ReadLevelLocked(reader, menu, 0)) {
    // Also destroys the popups attached before the error, so a failed load leaves no menu behind.
    DestroyLocked(menu);
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  return menu;
}

}  // namespace host::wm

HMENU CreateMenu(void) {
  std::lock_guard<std::mutex> guard(S().lock);
  return NewMenuLocked(false);
}

HMENU CreatePopupMenu(void) {
  std::lock_guard<std::mutex> guard(S().lock);
  return NewMenuLocked(true);
}

BOOL DestroyMenu(HMENU hMenu) {
  std::lock_guard<std::mutex> guard(S().lock);
  if (!MenuLocked(hMenu)) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  DestroyLocked(hMenu);
  return TRUE;
}

BOOL AppendMenuW(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem) {
  std::lock_guard<std::mutex> guard(S().lock);
  return InsertLocked(hMenu, -1, uFlags, uIDNewItem, lpNewItem) ? TRUE : FALSE;
}

BOOL InsertMenuW(HMENU hMenu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem) {
  std::lock_guard<std::mutex> guard(S().lock);
  auto menu = MenuLocked(hMenu);
  if (!menu) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  int position = -1;
  if (uFlags & MF_BYPOSITION) {
    // 0xFFFFFFFF asks for the end, and -1 makes InsertLocked append.
    position = uPosition == 0xFFFFFFFFu ? -1 : static_cast<int>(uPosition);
  } else {
    // Unlike ItemLocked, this compares only the menu's own entries, because the index found is
    // used on this menu.
    auto it = std::find_if(menu->items.begin(), menu->items.end(), [&](const MenuItem& item) {
      return !(item.flags & MF_POPUP) && item.id == uPosition;
    });
    if (it == menu->items.end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    position = static_cast<int>(it - menu->items.begin());
  }
  return InsertLocked(hMenu, position, uFlags, uIDNewItem, lpNewItem) ? TRUE : FALSE;
}

static BOOL RemoveItem(HMENU hMenu, UINT uPosition, UINT uFlags, bool destroySub) {
  std::lock_guard<std::mutex> guard(S().lock);
  Menu* owner = nullptr;
  MenuItem* item = ItemLocked(hMenu, uPosition, uFlags, &owner);
  if (item == nullptr) {
    // ItemLocked returns null for both a bad menu and a missing item, so the menu is looked up
    // again to choose the error.
    SetLastError(MenuLocked(hMenu) ? ERROR_INVALID_PARAMETER : ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  // Must come before the erase, which ends item. DeleteMenu takes the popup along; after
  // RemoveMenu its handle stays usable.
  if (destroySub && item->sub != nullptr) DestroyLocked(item->sub);
  // The item may sit in a nested popup, so it is erased from owner and not from hMenu.
  owner->items.erase(owner->items.begin() + (item - owner->items.data()));
  return TRUE;
}

BOOL RemoveMenu(HMENU hMenu, UINT uPosition, UINT uFlags) { return RemoveItem(hMenu, uPosition, uFlags, false); }
BOOL DeleteMenu(HMENU hMenu, UINT uPosition, UINT uFlags) { return RemoveItem(hMenu, uPosition, uFlags, true); }

UINT EnableMenuItem(HMENU hMenu, UINT uIDEnableItem, UINT uEnable) {
  std::lock_guard<std::mutex> guard(S().lock);
  // uEnable carries both how to find the item and its new state. MF_ENABLED is 0, so it clears
  // both bits; on a grayed item the call then returns MF_GRAYED.
  MenuItem* item = ItemLocked(hMenu, uIDEnableItem, uEnable, nullptr);
  if (item == nullptr) return static_cast<UINT>(-1);
  const UINT old = item->flags & (MF_GRAYED | MF_DISABLED);
  item->flags = (item->flags & ~static_cast<UINT>(MF_GRAYED | MF_DISABLED)) | (uEnable & (MF_GRAYED | MF_DISABLED));
  return old;
}

DWORD CheckMenuItem(HMENU hMenu, UINT uIDCheckItem, UINT uCheck) {
  std::lock_guard<std::mutex> guard(S().lock);
  MenuItem* item = ItemLocked(hMenu, uIDCheckItem, uCheck, nullptr);
  if (item == nullptr) return static_cast<DWORD>(-1);
  const DWORD old = item->flags & MF_CHECKED;
  item->flags = (item->flags & ~static_cast<UINT>(MF_CHECKED)) | (uCheck & MF_CHECKED);
  return old;
}

BOOL CheckMenuRadioItem(HMENU hMenu, UINT first, UINT last, UINT check, UINT flags) {
  std::lock_guard<std::mutex> guard(S().lock);
  auto menu = MenuLocked(hMenu);
  if (!menu) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  bool found = false;
  for (size_t i = 0; i < menu->items.size(); ++i) {
    auto& item = menu->items[i];
    // Entries outside first to last keep their mark. With the range 1 to 4 and check 5, entries 1
    // to 4 are cleared and the result is FALSE.
    const UINT key = (flags & MF_BYPOSITION) ? static_cast<UINT>(i) : item.id;
    if (key < first || key > last) continue;
    if (key == check) {
      item.flags |= MF_CHECKED;
      found = true;
    } else {
      item.flags &= ~static_cast<UINT>(MF_CHECKED);
    }
  }
  return found ? TRUE : FALSE;
}

UINT GetMenuState(HMENU hMenu, UINT uId, UINT uFlags) {
  std::lock_guard<std::mutex> guard(S().lock);
  MenuItem* item = ItemLocked(hMenu, uId, uFlags, nullptr);
  if (item == nullptr) return static_cast<UINT>(-1);
  if (item->sub != nullptr) {
    auto sub = MenuLocked(item->sub);
    const UINT count = sub ? static_cast<UINT>(sub->items.size()) : 0;
    // A popup packs its item count above the low flag byte: 3 items with MF_POPUP and MF_GRAYED
    // give 0x311.
    return (count << 8) | (item->flags & 0xFF);
  }
  return item->flags;
}

int GetMenuItemCount(HMENU hMenu) {
  std::lock_guard<std::mutex> guard(S().lock);
  auto menu = MenuLocked(hMenu);
  if (!menu) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return -1;
  }
  return static_cast<int>(menu->items.size());
}

UINT GetMenuItemID(HMENU hMenu, int nPos) {
  std::lock_guard<std::mutex> guard(S().lock);
  auto menu = MenuLocked(hMenu);
  if (!menu || nPos < 0 || static_cast<size_t>(nPos) >= menu->items.size()) return static_cast<UINT>(-1);
  const auto& item = menu->items[static_cast<size_t>(nPos)];
  return item.sub != nullptr ? static_cast<UINT>(-1) : item.id;
}

HMENU GetSubMenu(HMENU hMenu, int nPos) {
  std::lock_guard<std::mutex> guard(S().lock);
  auto menu = MenuLocked(hMenu);
  if (!menu || nPos < 0 || static_cast<size_t>(nPos) >= menu->items.size()) return nullptr;
  return menu->items[static_cast<size_t>(nPos)].sub;
}

int GetMenuStringW(HMENU hMenu, UINT uIDItem, LPWSTR lpString, int cchMax, UINT flags) {
  std::lock_guard<std::mutex> guard(S().lock);
  MenuItem* item = ItemLocked(hMenu, uIDItem, flags, nullptr);
  if (item == nullptr) return 0;
  if (lpString == nullptr || cchMax <= 0) return static_cast<int>(item->text.size());
  return CopyOut(item->text, lpString, cchMax);
}

HMENU LoadMenuW(HINSTANCE hInstance, LPCWSTR lpMenuName) {
  HRSRC info = FindResourceW(hInstance, lpMenuName, RT_MENU);
  if (info == nullptr) return nullptr;
  HGLOBAL data = LoadResource(hInstance, info);
  if (data == nullptr) return nullptr;
  return LoadMenuFromBytes(static_cast<const uint8_t*>(LockResource(data)), SizeofResource(hInstance, info));
}

HMENU LoadMenuIndirectW(const MENUTEMPLATEW* lpMenuTemplate) {
  if (lpMenuTemplate == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A template from a module's resources is read within its bounds; any other
  // is the caller's own memory.
  size_t size = host::resource::BytesFrom(lpMenuTemplate);
  if (size == 0) size = 0x10000;
  return LoadMenuFromBytes(static_cast<const uint8_t*>(lpMenuTemplate), size);
}

HMENU GetMenu(HWND hWnd) {
  std::lock_guard<std::mutex> guard(S().lock);
  auto window = FindOrFailLocked(hWnd);
  return window ? window->menu : nullptr;
}

BOOL SetMenu(HWND hWnd, HMENU hMenu) {
  std::lock_guard<std::mutex> guard(S().lock);
  auto window = FindOrFailLocked(hWnd);
  if (!window) return FALSE;
  if (hMenu != nullptr && !MenuLocked(hMenu)) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  // The menu that was set before is not destroyed; its handle stays usable. Null takes the menu
  // off the window.
  window->menu = hMenu;
  return TRUE;
}

BOOL DrawMenuBar(HWND hWnd) { return IsWindow(hWnd); }

BOOL TrackPopupMenuEx(HMENU hMenu, UINT, int, int, HWND hwnd, LPVOID) {
  std::lock_guard<std::mutex> guard(S().lock);
  if (!MenuLocked(hMenu) || !FindLocked(hwnd)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return FALSE;  // no selection: the stand-in shows no menu
}

BOOL TrackPopupMenu(HMENU hMenu, UINT uFlags, int x, int y, int, HWND hWnd, const RECT*) {
  return TrackPopupMenuEx(hMenu, uFlags, x, y, hWnd, nullptr);
}
