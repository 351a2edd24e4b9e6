// LoadLibraryW/LoadLibraryExW, FreeLibrary, GetModuleHandleW, GetModuleFileNameW.
#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/module.h"
#include "modulefile.h"
#include "moduletable.h"
#include "text.h"
#include "winerror.h"
#include "winloader.h"

namespace host::loader {
namespace {

using DllMainProc = BOOL (*)(HINSTANCE, DWORD, LPVOID);

// The error the device gives for a module the dynamic linker could not load.
DWORD ErrorOfDlopen(const char* message) {
  if (message == nullptr) return ERROR_MOD_NOT_FOUND;
  if (std::strstr(message, "undefined symbol") != nullptr) return ERROR_PROC_NOT_FOUND;
  if (std::strstr(message, "invalid ELF header") != nullptr || std::strstr(message, "file too short") != nullptr ||
      std::strstr(message, "wrong ELF class") != nullptr)
    return ERROR_BAD_EXE_FORMAT;
  return ERROR_MOD_NOT_FOUND;
}

// Set once the process has begun to exit. From then on FreeLibrary unloads
// nothing, as the OS does at process exit: modules' exit-time destructors may
// still free libraries, and closing one then would pull code away from under
// the exit sequence.
std::atomic<bool> g_bProcessExiting{false};

void WatchForProcessExit() {
  static const bool registered = [] {
    std::atexit([] { g_bProcessExiting = true; });
    return true;
  }();
  (void)registered;
}

DllMainProc FindDllMain(const Module& module) {
  return reinterpret_cast<DllMainProc>(FindOwnSymbol(module.dl, module.linkMap, "DllMain"));
}

// Removes the module from the table and closes it. Takes tableLock; call with
// loaderLock held.
void Unload(LoaderState& state, HMODULE handle) {
  void* dl = nullptr;
  {
    std::lock_guard lock(state.tableLock);
    const auto it = state.modules.find(handle);
    if (it == state.modules.end()) return;
    dl = it->second.dl;
    state.modules.erase(it);
  }
  if (dlclose(dl) != 0) {
    const char* message = dlerror();
    std::fprintf(stderr, "loader: dlclose failed: %s\n", message != nullptr ? message : "unknown error");
  }
}

// Runs DllMain(DLL_PROCESS_ATTACH) of a module that holds the reference being
// added. On refusal, DllMain(DLL_PROCESS_DETACH) follows as on the device and
// that reference is dropped again (unloading the module when it was the only
// one). Call with loaderLock held.
bool Attach(LoaderState& state, HMODULE handle, bool newlyLoaded) {
  DllMainProc dllMain = nullptr;
  {
    std::lock_guard lock(state.tableLock);
    Module& module = state.modules.at(handle);
    dllMain = FindDllMain(module);
    if (dllMain == nullptr) {
      module.attached = true;
      return true;
    }
    module.attaching = true;
  }
  const BOOL ok = dllMain(handle, DLL_PROCESS_ATTACH, nullptr);
  if (!ok) dllMain(handle, DLL_PROCESS_DETACH, nullptr);
  bool unload = false;
  {
    std::lock_guard lock(state.tableLock);
    const auto it = state.modules.find(handle);
    if (it == state.modules.end()) {  // DllMain freed its own module
      SetLastError(ERROR_DLL_INIT_FAILED);
      return false;
    }
    Module& module = it->second;
    module.attaching = false;
    if (ok) {
      module.attached = true;
    } else {
      // A module that this load brought in goes, whatever DllMain itself loaded
      // on top; an earlier data-file load keeps its own references.
      unload = newlyLoaded || --module.refs == 0;
    }
  }
  if (unload) Unload(state, handle);
  if (!ok) SetLastError(ERROR_DLL_INIT_FAILED);
  return ok != FALSE;
}

HMODULE Load(LPCWSTR lpLibFileName, DWORD dwFlags) {
  WatchForProcessExit();
  const auto text = BoundedText(lpLibFileName, MAX_PATH);
  const auto stem = text ? ModuleStem(*text) : std::nullopt;
  if (!stem) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  const auto file = FindModuleFile(CurrentModuleFolder(), *stem);
  if (!file) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  const bool runHooks = (dwFlags & (LOAD_LIBRARY_AS_DATAFILE | DONT_RESOLVE_DLL_REFERENCES)) == 0;

  LoaderState& state = State();
  std::lock_guard loader(state.loaderLock);

  // Already loaded: one more reference (attaching now if it was loaded as data).
  const auto addReference = [&](auto matches) -> std::optional<HMODULE> {
    std::lock_guard lock(state.tableLock);
    for (auto& [handle, module] : state.modules) {
      if (!matches(module)) continue;
      if (module.detaching) {
        SetLastError(ERROR_DLL_INIT_FAILED);
        return HMODULE{nullptr};
      }
      ++module.refs;
      return handle;
    }
    return std::nullopt;
  };
  const auto needsAttach = [&](HMODULE handle) {
    std::lock_guard lock(state.tableLock);
    const Module& module = state.modules.at(handle);
    return runHooks && !module.attached && !module.attaching;
  };

  if (const auto known = addReference([&](const Module& m) { return m.path == file->path; })) {
    if (*known == nullptr) return nullptr;
    if (needsAttach(*known) && !Attach(state, *known, false)) return nullptr;
    return *known;
  }

  dlerror();
  void* dl = dlopen(file->path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (dl == nullptr) {
    const char* message = dlerror();
    std::fprintf(stderr, "loader: cannot load %s: %s\n", file->path.c_str(), message != nullptr ? message : "unknown error");
    SetLastError(ErrorOfDlopen(message));
    return nullptr;
  }
  struct link_map* map = nullptr;
  if (dlinfo(dl, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) {
    std::fprintf(stderr, "loader: cannot inspect %s\n", file->path.c_str());
    dlclose(dl);
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }

  // The same object under another name (a link): it stays one module.
  if (const auto known = addReference([&](const Module& m) { return m.dl == dl; })) {
    dlclose(dl);
    if (*known == nullptr) return nullptr;
    if (needsAttach(*known) && !Attach(state, *known, false)) return nullptr;
    return *known;
  }

  HMODULE handle = nullptr;
  {
    std::lock_guard lock(state.tableLock);
    handle = NewModuleHandle(state);
    Module& module = state.modules[handle];
    module.handle = handle;
    module.dl = dl;
    module.linkMap = map;
    module.path = file->path;
    module.name = file->name;
    module.refs = 1;
  }
  if (runHooks && !Attach(state, handle, true)) return nullptr;
  return handle;
}

std::u16string DevicePath(std::u16string_view name, bool isProgram) {
  std::u16string path = u"\\Windows\\";
  path += name;
  path += isProgram ? u".exe" : u".dll";
  return path;
}

}  // namespace
}  // namespace host::loader

using namespace host::loader;

HMODULE LoadLibraryW(LPCWSTR lpLibFileName) { return Load(lpLibFileName, 0); }

HMODULE LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags) {
  if (hFile != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return Load(lpLibFileName, dwFlags);
}

BOOL FreeLibrary(HMODULE hLibModule) {
  if (hLibModule == ProcessImageHandle() || g_bProcessExiting) return TRUE;
  LoaderState& state = State();
  std::lock_guard loader(state.loaderLock);
  DllMainProc dllMain = nullptr;
  {
    std::lock_guard lock(state.tableLock);
    const auto it = state.modules.find(hLibModule);
    if (it == state.modules.end() || it->second.detaching) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    Module& module = it->second;
    if (module.refs > 1) {
      --module.refs;
      return TRUE;
    }
    module.refs = 0;
    module.detaching = true;
    if (module.attached) dllMain = FindDllMain(module);
  }
  if (dllMain != nullptr) dllMain(hLibModule, DLL_PROCESS_DETACH, nullptr);
  Unload(state, hLibModule);
  return TRUE;
}

HMODULE GetModuleHandleW(LPCWSTR lpModuleName) {
  if (lpModuleName == nullptr) return CurrentProgramHandle();
  const auto text = BoundedText(lpModuleName, MAX_PATH);
  const auto stem = text ? ModuleStem(*text) : std::nullopt;
  if (stem) {
    LoaderState& state = State();
    std::lock_guard lock(state.tableLock);
    for (const auto& [handle, module] : state.modules)
      if (module.refs > 0 && SameNoCase(module.name, *stem)) return handle;
  }
  if (stem && SameNoCase(*stem, CurrentProgramName())) return CurrentProgramHandle();
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
  if (lpFilename == nullptr && nSize != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string path;
  if (hModule == nullptr || hModule == ProcessImageHandle()) {
    path = DevicePath(CurrentProgramName(), true);
  } else if (!WithModule(hModule, [&](const ModuleView& view) { path = DevicePath(view.name, view.isProgram); })) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  if (nSize == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (path.size() < nSize) {
    path.copy(lpFilename, path.size());
    lpFilename[path.size()] = u'\0';
    return static_cast<DWORD>(path.size());
  }
  path.copy(lpFilename, nSize - 1);
  lpFilename[nSize - 1] = u'\0';
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return nSize;
}
