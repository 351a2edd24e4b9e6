// Menus of the window manager (internal).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "wm_state.h"

namespace host::wm {

struct MenuItem {
  UINT flags = 0;  // MF_ state and kind bits
  UINT id = 0;
  std::u16string text;
  HMENU sub = nullptr;  // a popup's menu, owned by the item
};

struct Menu {
  bool popup = false;
  std::vector<MenuItem> items;
};

// The menu behind a handle (lock held), or null.
std::shared_ptr<Menu> MenuLocked(HMENU hmenu);
// A menu from standard template bytes, read within `size` (no lock held).
HMENU LoadMenuFromBytes(const uint8_t* data, size_t size);

}  // namespace host::wm
