// Window classes and registered window messages.
#include <algorithm>

#include "host/module.h"
#include "wm_state.h"

using namespace host::wm;

namespace host::wm {
namespace {

// Keeps the list of window classes in S().classes and hands out numbers for named window messages.
// Standard classes come in once through EnsureSystemClasses, programs add theirs with
// RegisterClassW, and window creation finds both through FindClassLocked. Names are compared in
// folded form, or by atom when the caller passes an ordinal. S().lock guards the list, the atom
// counter and the message map; functions ending in Locked expect it to be held already.
constexpr ATOM kDialogAtom = 0x8002;  // WC_DIALOG

// An ordinal name is compared with the atom alone, so callers may leave folded empty in that case.
bool NameMatches(const WindowClass& cls, LPCWSTR name, const std::u16string& folded) {
  if (IsOrdinal(name)) return cls.atom == OrdinalOf(name);
  return Fold(cls.name) == folded;
}

// Looks only at classes registered by programs for exactly this instance. UnregisterClassW relies
// on this: a standard class is never found here and so cannot be removed.
std::shared_ptr<WindowClass> FindExactLocked(LPCWSTR name, HINSTANCE instance) {
  const std::u16string folded = IsOrdinal(name) ? std::u16string() : Fold(name);
  for (auto& cls : S().classes)
    if (!cls->system && cls->instance == instance && NameMatches(*cls, name, folded)) return cls;
  return nullptr;
}

}  // namespace

// Searches from narrow to wide: the module's own class, then standard and global ones, then a
// match from anywhere. If modules A and B both registered "Main" without CS_GLOBALCLASS, A gets
// its own, while a third module C gets whichever was registered first.
std::shared_ptr<WindowClass> FindClassLocked(LPCWSTR name, HINSTANCE instance) {
  if (name == nullptr) return nullptr;
  if (auto cls = FindExactLocked(name, instance)) return cls;
  const std::u16string folded = IsOrdinal(name) ? std::u16string() : Fold(name);
  // Standard classes and global classes answer from every module; then, as all
  // programs share this process, a class of the same name from another module.
  for (auto& cls : S().classes)
    if ((cls->system || (cls->style & CS_GLOBALCLASS)) && NameMatches(*cls, name, folded)) return cls;
  for (auto& cls : S().classes)
    if (NameMatches(*cls, name, folded)) return cls;
  return nullptr;
}

// Takes S().lock itself, so it must not be called with the lock held.
void RegisterSystemClass(const char16_t* name, WNDPROC proc, UINT style, int wndExtra) {
  std::lock_guard<std::mutex> guard(S().lock);
  auto cls = std::make_shared<WindowClass>();
  cls->name = name;
  // The dialog class needs its fixed atom so that a lookup by the WC_DIALOG ordinal finds it;
  // other classes take the next free number.
  cls->atom = std::u16string_view(name) == u"#32770" ? kDialogAtom : S().nextAtom++;
  cls->style = style | CS_GLOBALCLASS;
  cls->proc = proc;
  cls->wndExtra = wndExtra;
  cls->system = true;
  S().classes.push_back(std::move(cls));
}

// Entry points call this before they take S().lock, because RegisterSystemClass locks the same
// non-recursive mutex. Later calls return at once.
void EnsureSystemClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterDialogClass();
    RegisterControlClasses();
    RegisterShellClasses();
  });
}

namespace {

// A process's classes go when it ends, as the OS frees them (a window that
// still holds its class keeps it until the window goes).
void DropProcessClasses(DWORD processId) {
  std::lock_guard<std::mutex> guard(S().lock);
  // Erasing drops only the list's reference. The class object lives on while a window's shared_ptr
  // holds it.
  std::erase_if(S().classes, [processId](const std::shared_ptr<WindowClass>& cls) {
    return !cls->system && cls->processId == processId;
  });
}

// Its constructor hooks DropProcessClasses up during static initialization.
struct ClassesOfEndedProcesses {
  ClassesOfEndedProcesses() { loader::AddProcessEndHandler(DropProcessClasses); }
} g_classesOfEndedProcesses;

}  // namespace

}  // namespace host::wm

ATOM RegisterClassW(const WNDCLASSW* lpWndClass) {
  EnsureSystemClasses();
  // Ordinals are refused because a new class needs a real name; its atom is assigned here. Extra
  // window bytes may be 0 to 4096.
  if (lpWndClass == nullptr || lpWndClass->lpszClassName == nullptr || lpWndClass->lpfnWndProc == nullptr ||
      lpWndClass->cbWndExtra < 0 || lpWndClass->cbClsExtra < 0 || lpWndClass->cbWndExtra > 4096 ||
      IsOrdinal(lpWndClass->lpszClassName) || lpWndClass->lpszClassName[0] == u'\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard<std::mutex> guard(S().lock);
  const std::u16string folded = Fold(lpWndClass->lpszClassName);
  for (auto& cls : S().classes) {
    // Two modules may each register the same name, but one module may not do so twice, and a
    // standard class's name is taken for all.
    if (Fold(cls->name) == folded && (cls->system || cls->instance == lpWndClass->hInstance)) {
      SetLastError(ERROR_CLASS_ALREADY_EXISTS);
      return 0;
    }
  }
  auto cls = std::make_shared<WindowClass>();
  cls->name = lpWndClass->lpszClassName;
  cls->atom = S().nextAtom++;
  cls->style = lpWndClass->style;
  cls->proc = lpWndClass->lpfnWndProc;
  cls->clsExtra = lpWndClass->cbClsExtra;
  cls->wndExtra = lpWndClass->cbWndExtra;
  cls->instance = lpWndClass->hInstance;
  cls->icon = lpWndClass->hIcon;
  cls->cursor = lpWndClass->hCursor;
  cls->background = lpWndClass->hbrBackground;
  cls->menuName = TextOf(lpWndClass->lpszMenuName);
  cls->processId = GetCurrentProcessId();
  // Read before the move below leaves cls empty.
  const ATOM atom = cls->atom;
  S().classes.push_back(std::move(cls));
  return atom;
}

BOOL UnregisterClassW(LPCWSTR lpClassName, HINSTANCE hInstance) {
  EnsureSystemClasses();
  std::lock_guard<std::mutex> guard(S().lock);
  auto cls = FindExactLocked(lpClassName, hInstance);
  if (!cls) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  // The count is raised in CreateWindowWith and lowered in RemoveLocked, so a class can go only
  // after its last window has left the tables.
  if (cls->windows > 0) {
    SetLastError(ERROR_CLASS_HAS_WINDOWS);
    return FALSE;
  }
  auto& classes = S().classes;
  classes.erase(std::remove(classes.begin(), classes.end(), cls), classes.end());
  return TRUE;
}

BOOL GetClassInfoW(HINSTANCE hInstance, LPCWSTR lpClassName, LPWNDCLASSW lpWndClass) {
  EnsureSystemClasses();
  if (lpWndClass == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(S().lock);
  auto cls = FindClassLocked(lpClassName, hInstance);
  if (!cls) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  *lpWndClass = WNDCLASSW{};
  lpWndClass->style = cls->style;
  lpWndClass->lpfnWndProc = cls->proc;
  lpWndClass->cbClsExtra = cls->clsExtra;
  lpWndClass->cbWndExtra = cls->wndExtra;
  lpWndClass->hInstance = cls->instance;
  lpWndClass->hIcon = cls->icon;
  lpWndClass->hCursor = cls->cursor;
  lpWndClass->hbrBackground = cls->background;
  // Hands back the caller's own pointer, so the result does not point into the class's name, which
  // could be freed once the lock is released.
  lpWndClass->lpszClassName = lpClassName;
  return TRUE;
}

int GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount) {
  std::lock_guard<std::mutex> guard(S().lock);
  auto window = FindOrFailLocked(hWnd);
  if (!window) return 0;
  if (lpClassName == nullptr || nMaxCount <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Reads the name through the window's own reference, so it works even when the class has left
  // the list.
  return CopyOut(window->cls->name, lpClassName, nMaxCount);
}

UINT RegisterWindowMessageW(LPCWSTR lpString) {
  if (lpString == nullptr || IsOrdinal(lpString) || lpString[0] == u'\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard<std::mutex> guard(S().lock);
  const std::u16string folded = Fold(lpString);
  auto& map = S().registeredMessages;
  auto it = map.find(folded);
  // Looked up before the check for free numbers, so known names still get their number when none
  // are left.
  if (it != map.end()) return it->second;
  if (S().nextRegisteredMessage == 0) {  // all 16384 numbers are taken
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  const UINT id = S().nextRegisteredMessage;
  // After 0xFFFF the counter becomes 0, which serves as the mark that the range is used up.
  S().nextRegisteredMessage = id == 0xFFFF ? 0 : id + 1;
  map.emplace(folded, id);
  return id;
}
