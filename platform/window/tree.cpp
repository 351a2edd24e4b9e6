// The window tree: parents, owners, siblings, search and enumeration.
#include <algorithm>

#include "wm_metrics.h"
#include "wm_state.h"

using namespace host::wm;

namespace {

// Keeps and queries the links between windows. A window with a parent is listed in that parent's
// children; one without is listed in the shared top-level list, whose front is the topmost window.
// The helper here picks the right list, and both sibling navigation and reparenting go through it.
// Everything runs under one non-recursive lock, so the enumerators copy the handles first and call
// back only after releasing it.
const std::vector<HWND>* SiblingsLocked(const Window& window) {
  if (window.parent == nullptr) return &S().topLevel;
  auto parent = FindLocked(window.parent);
  return parent ? &parent->children : nullptr;
}

// Goes depth first, each window before its own children: for a with child a1, followed by b, the
// order is a, a1, b.
void CollectChildrenLocked(const Window& window, std::vector<HWND>& out) {
  for (HWND child : window.children) {
    out.push_back(child);
    if (auto w = FindLocked(child)) CollectChildrenLocked(*w, out);
  }
}

bool TitleMatches(const std::u16string& text, LPCWSTR title) {
  // No title given means any title matches, unlike an empty string, which matches only windows
  // without text.
  if (title == nullptr) return true;
  return Fold(text) == Fold(title);
}

}  // namespace

HWND GetParent(HWND hWnd) {
  std::lock_guard<std::mutex> guard(S().lock);
  auto window = FindOrFailLocked(hWnd);
  if (!window) return nullptr;
  // A top-level window has no parent, so its owner is returned instead, or null if it has none.
  return window->parent != nullptr ? window->parent : window->owner;
}

HWND SetParent(HWND hWndChild, HWND hWndNewParent) {
  std::lock_guard<std::mutex> guard(S().lock);
  auto child = FindOrFailLocked(hWndChild);
  if (!child) return nullptr;
  // Top-level windows store a null parent, so naming the desktop means the same as passing null.
  if (hWndNewParent == DesktopLocked()) hWndNewParent = nullptr;
  std::shared_ptr<Window> parent;
  if (hWndNewParent != nullptr) {
    parent = FindOrFailLocked(hWndNewParent);
    if (!parent) return nullptr;
    // A window cannot become a child of its own descendant.
    for (auto p = parent; p; p = p->parent ? FindLocked(p->parent) : nullptr) {
      // The walk starts at the new parent itself, so making a window its own parent is refused
      // too. A cycle would leave the upward walks, such as the one in IsChild, without an end.
      if (p == child) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
    }
  }
  // Null signals failure here, so a window that was top-level reports the desktop as its former
  // parent.
  HWND old = child->parent != nullptr ? child->parent : S().desktop;
  // Must come before child->parent changes, since the list to remove the window from is found
  // through that field.
  if (const auto* siblings = SiblingsLocked(*child)) {
    auto& list = const_cast<std::vector<HWND>&>(*siblings);
    list.erase(std::remove(list.begin(), list.end(), hWndChild), list.end());
  }
  child->parent = hWndNewParent;
  if (parent) {
    parent->children.push_back(hWndChild);
    // The style bits follow the new position: a child gains WS_CHILD and loses WS_POPUP, and the
    // other branch takes WS_CHILD off again.
    child->style = (child->style | WS_CHILD) & ~static_cast<DWORD>(WS_POPUP);
  } else {
    // Goes in at the front, on top of the other top-level windows, whereas a new child is appended
    // behind its siblings.
    S().topLevel.insert(S().topLevel.begin(), hWndChild);
    child->style &= ~static_cast<DWORD>(WS_CHILD);
  }
  return old;
}

HWND GetWindow(HWND hWnd, UINT uCmd) {
  std::lock_guard<std::mutex> guard(S().lock);
  auto window = FindOrFailLocked(hWnd);
  if (!window) return nullptr;
  switch (uCmd) {
    case GW_CHILD:
      return window->children.empty() ? nullptr : window->children.front();
    case GW_OWNER:
      return window->owner;
    case GW_HWNDFIRST:
    case GW_HWNDLAST:
    case GW_HWNDNEXT:
    case GW_HWNDPREV: {
      const auto* siblings = SiblingsLocked(*window);
      if (siblings == nullptr || siblings->empty()) return nullptr;
      if (uCmd == GW_HWNDFIRST) return siblings->front();
      if (uCmd == GW_HWNDLAST) return siblings->back();
      auto it = std::find(siblings->begin(), siblings->end(), hWnd);
      if (it == siblings->end()) return nullptr;
      // The ends of the list give null; the order does not wrap round.
      if (uCmd == GW_HWNDNEXT) return std::next(it) == siblings->end() ? nullptr : *std::next(it);
      return it == siblings->begin() ? nullptr : *std::prev(it);
    }
    default:
      SetLastError(ERROR_INVALID_GW_COMMAND);
      return nullptr;
  }
}

HWND GetDesktopWindow(void) {
  std::lock_guard<std::mutex> guard(S().lock);
  return DesktopLocked();
}

BOOL IsChild(HWND hWndParent, HWND hWnd) {
  std::lock_guard<std::mutex> guard(S().lock);
  auto window = FindLocked(hWnd);
  // Climbs from hWnd, so any depth of nesting counts, but a window is not its own child.
  while (window && window->parent != nullptr) {
    if (window->parent == hWndParent) return TRUE;
    window = FindLocked(window->parent);
  }
  return FALSE;
}

HWND FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName) {
  std::lock_guard<std::mutex> guard(S().lock);
  // A class can be named by its atom, packed into the pointer. Such a value must not be read as a
  // string, so Fold is skipped for it.
  const bool byAtom = lpClassName != nullptr && IsOrdinal(lpClassName);
  const std::u16string cls = lpClassName == nullptr || byAtom ? std::u16string() : Fold(lpClassName);
  // Walks from the front, so the topmost of several matches is returned.
  for (HWND hwnd : S().topLevel) {
    auto window = FindLocked(hwnd);
    if (!window || window->messageOnly || window->destroying) continue;
    if (byAtom && window->cls->atom != OrdinalOf(lpClassName)) continue;
    if (!byAtom && lpClassName != nullptr && Fold(window->cls->name) != cls) continue;
    if (!TitleMatches(window->text, lpWindowName)) continue;
    return hwnd;
  }
  return nullptr;
}

BOOL EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam) {
  if (lpEnumFunc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The callbacks run on this copy with the lock released, because they may call window functions
  // that take the same lock or change the list.
  std::vector<HWND> windows;
  {
    std::lock_guard<std::mutex> guard(S().lock);
    for (HWND hwnd : S().topLevel) {
      auto window = FindLocked(hwnd);
      if (window && !window->messageOnly) windows.push_back(hwnd);
    }
  }
  for (HWND hwnd : windows) {
    // An earlier callback may have destroyed this window, so it is checked again just before its
    // turn. FALSE from the callback stops the walk and becomes the result.
    if (IsWindow(hwnd) && !lpEnumFunc(hwnd, lParam)) return FALSE;
  }
  return TRUE;
}

BOOL EnumChildWindows(HWND hWndParent, WNDENUMPROC lpEnumFunc, LPARAM lParam) {
  if (lpEnumFunc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<HWND> windows;
  {
    std::lock_guard<std::mutex> guard(S().lock);
    auto parent = FindOrFailLocked(hWndParent);
    if (!parent) return FALSE;
    // Gathers all descendants, not just direct children, before the lock is released.
    CollectChildrenLocked(*parent, windows);
  }
  for (HWND hwnd : windows) {
    if (IsWindow(hwnd) && !lpEnumFunc(hwnd, lParam)) return FALSE;
  }
  return TRUE;
}
