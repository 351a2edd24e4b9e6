// LoadLibraryW/LoadLibraryExW, FreeLibrary, GetModuleHandleW, GetModuleFileNameW.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "host/kobject.h"
#include "host/testing.h"
#include "elfdata.h"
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
// the exit sequence. A close then unmaps more than the library it names: the
// dynamic linker also drops every object nothing uses any more, such as a
// module whose last FreeLibrary is over but which the exiting thread's own
// per-thread objects kept mapped until the exit ran their destructors; a
// destructor of that module's that frees a library would return into pages
// that are gone. Set under the exit gate's lock.
std::atomic<bool> g_bProcessExiting{false};

std::atomic<host::testing::ExitWaitHook> g_exitWaitHook{nullptr};

// The exit and the unmapping of modules exclude each other. The exit runs the
// exit-time destructors of every module still loaded, on the exiting thread; a
// module that another thread unmapped meanwhile (the end of a program whose
// last thread ended just then, a driver's unload) would pull its code from
// under them. So once the exit has begun nothing is unmapped, whatever thread
// frees it: its object stays loaded, as every module does at the exit. An
// unmapping already under way when the exit begins is waited for.
// Lock order: a leaf.
struct ExitGate {
  std::mutex lock;
  std::condition_variable unmapped;  // an unmapping ended
  unsigned unmapping = 0;            // unmappings under way, on any thread
};

ExitGate& Gate() {
  static auto* gate = new ExitGate;  // never destroyed: threads unmap while the process exits
  return *gate;
}

thread_local unsigned t_unmapping = 0;  // unmappings under way on this thread

// An unmapping of the calling thread (a dlclose that may unload objects), let
// through unless the exit has begun.
class UnmapScope {
 public:
  UnmapScope() {
    ExitGate& gate = Gate();
    std::lock_guard lock(gate.lock);
    m_allowed = !g_bProcessExiting;
    if (!m_allowed) return;
    ++gate.unmapping;
    ++t_unmapping;
  }
  ~UnmapScope() {
    if (!m_allowed) return;
    --t_unmapping;
    ExitGate& gate = Gate();
    std::lock_guard lock(gate.lock);
    --gate.unmapping;
    gate.unmapped.notify_all();
  }
  UnmapScope(const UnmapScope&) = delete;
  UnmapScope& operator=(const UnmapScope&) = delete;
  bool Allowed() const { return m_allowed; }

 private:
  bool m_allowed = false;
};

// Drops a dlopen reference, unless the exit has begun (the reference then stays).
void CloseObject(void* dl) {
  UnmapScope unmap;
  if (unmap.Allowed()) dlclose(dl);
}

// The process begins to exit (once): nothing is unmapped from now on; the
// unmappings under way on other threads and the threads that are ending
// (their routine over, their per-thread destructors running) are waited for,
// so that no module code runs on another thread while the exit runs the
// modules' exit-time destructors, and no thread is ending while the exit
// stops the threads (as a leak check does).
void BeginProcessExit() {
  const host::testing::ExitWaitHook hook = g_exitWaitHook.load();
  {
    ExitGate& gate = Gate();
    std::unique_lock lock(gate.lock);
    if (g_bProcessExiting) return;
    g_bProcessExiting = true;
    const auto done = [&] { return gate.unmapping == t_unmapping; };
    if (!done()) {
      if (hook != nullptr) {
        lock.unlock();
        hook();
        lock.lock();
      }
      gate.unmapped.wait(lock, done);
    }
  }
  host::WaitForEndingThreads(hook);
}

// The exit begins before any exit-time destructor runs: exit() first runs the
// exiting thread's per-thread destructors, then the exit handlers, the latest
// registered first, so that a handler registered at the first load runs only
// after every module's. The main thread, which ends the process, therefore
// carries a per-thread mark; the handler stays for an exit from another thread.
struct ExitMark {
  ~ExitMark() { BeginProcessExit(); }
};

void WatchForProcessExit() {
  static const bool registered = [] {
    std::atexit(BeginProcessExit);
    return true;
  }();
  (void)registered;
  if (gettid() == getpid()) {
    thread_local ExitMark t_mark;
    (void)t_mark;
  }
}

// Marked from the start: the host layer is loaded on the main thread.
[[maybe_unused]] const bool g_exitWatched = (WatchForProcessExit(), true);

// How often this thread holds the loader's lock: a load may give the lock up
// to wait for a detach only when it holds it once (not from inside a DllMain
// that the loader runs under it).
thread_local unsigned t_loaderHolds = 0;

// The process whose end this thread runs the detaches of (0: none): what they
// load is marked, and that end takes it too.
thread_local DWORD t_endingProcess = 0;

// The loader's lock, counted for this thread.
class LoaderLock {
 public:
  explicit LoaderLock(LoaderState& state) : m_lock(state.loaderLock) { ++t_loaderHolds; }
  ~LoaderLock() {
    if (m_lock.owns_lock()) --t_loaderHolds;
  }
  LoaderLock(const LoaderLock&) = delete;
  LoaderLock& operator=(const LoaderLock&) = delete;
  // Gives the lock up until `done` holds (checked under tableLock, which `done`
  // may read), then takes it again.
  template <typename Pred>
  void WaitUnlocked(LoaderState& state, Pred done) {
    m_lock.unlock();
    --t_loaderHolds;
    {
      std::unique_lock table(state.tableLock);
      ++state.loadsWaiting;
      state.unloaded.wait(table, done);
      --state.loadsWaiting;
    }
    m_lock.lock();
    ++t_loaderHolds;
  }

 private:
  std::unique_lock<std::recursive_mutex> m_lock;
};

DllMainProc FindDllMain(const Module& module) {
  return reinterpret_cast<DllMainProc>(FindOwnSymbol(module.linkMap, "DllMain"));
}

// A copy is opened under the name of its memory file's descriptor. The dynamic
// linker finds a loaded object by the name it was opened under: that
// descriptor stays open as long as the object stays loaded.
struct CopyName {
  explicit CopyName(int fd) { std::snprintf(path, sizeof(path), "/proc/self/fd/%d", fd); }
  char path[40];
};

void* OpenCopy(int fd) { return dlopen(CopyName(fd).path, RTLD_NOW | RTLD_LOCAL); }

// Whether the object of a closed copy is still loaded: dlclose leaves loaded a
// module linked -z nodelete and one that another loaded object still uses (a
// copy holds no "unique" symbol, which would keep it too: see CopyToMemory).
bool CopyStaysLoaded(int fd) {
  UnmapScope unmap;
  if (!unmap.Allowed()) return true;  // the exit has begun: nothing goes
  void* dl = dlopen(CopyName(fd).path, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (dl == nullptr) {
    dlerror();
    return false;
  }
  dlclose(dl);
  return true;
}

// After a copy's object has been closed: its memory file is closed, unless the
// object stays loaded. Then the file is kept, and with its descriptor number
// the object's name, for as long as the object stays, so that no later copy is
// opened under that name and handed the old instance. Kept files whose objects
// have gone since are closed. Call with loaderLock held.
void ReleaseCopyFile(LoaderState& state, int copyFd) {
  std::erase_if(state.keptCopyFiles, [](int kept) {
    if (CopyStaysLoaded(kept)) return false;
    close(kept);
    return true;
  });
  if (CopyStaysLoaded(copyFd)) {
    state.keptCopyFiles.push_back(copyFd);
  } else {
    close(copyFd);
  }
}

// Removes the module from the table and closes it, once its detach is over.
// While a thread started in its code has not been joined, it stays mapped
// instead, marked unmapPutOff, and UnloadPutOff comes back to it: the thread
// may still return into that code. Takes tableLock; call with loaderLock held.
void Unload(LoaderState& state, HMODULE handle) {
  void* dl = nullptr;
  const void* linkMap = nullptr;
  int copyFd = -1;
  bool putOff = false;
  {
    std::lock_guard lock(state.tableLock);
    const auto it = state.modules.find(handle);
    if (it == state.modules.end()) return;
    Module& module = it->second;
    putOff = PutOffUnmapping(module.linkMap);
    if (putOff) {
      module.refs = 0;
      module.attached = false;
      module.attaching = false;
      module.detaching = false;
      module.unmapPutOff = true;
    } else {
      dl = module.dl;
      linkMap = module.linkMap;
      copyFd = module.copyFd;
      state.modules.erase(it);
    }
  }
  state.unloaded.notify_all();
  if (putOff) return;
  UnmapScope unmap;
  if (!unmap.Allowed()) return;  // the exit has begun: the object stays loaded, with its copy's file
  const auto segments = LoadedSegments(linkMap);
  if (dlclose(dl) != 0) {
    const char* message = dlerror();
    std::fprintf(stderr, "loader: dlclose failed: %s\n", message != nullptr ? message : "unknown error");
  } else {
    ForgetUnloadedSegments(segments);  // pages still mapped (the object stays loaded) are left alone
  }
  if (copyFd >= 0) ReleaseCopyFile(state, copyFd);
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

// A private copy of the module file in a memory file, for a process whose
// instance must not be the file's own (the dynamic linker opens one object per
// file). The copy answers to no other module's link-time dependency: its own
// name (DT_SONAME) is changed, so a driver that links the module still gets
// the file itself. Its "unique" symbols (a module built without the project's
// flags) become ordinary global ones, so that its references bind to its own
// definitions, not to another instance's. -1 when the copy cannot be made.
int CopyToMemory(const std::string& path, std::u16string_view name, DWORD process) {
  std::string label(name.begin(), name.end());
  char suffix[24];
  std::snprintf(suffix, sizeof(suffix), ".so@%x", process);
  label += suffix;
  const int source = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) return -1;
  struct stat info {};
  const int copy = fstat(source, &info) == 0 ? memfd_create(label.c_str(), MFD_CLOEXEC) : -1;
  bool ok = copy >= 0;
  for (off_t done = 0; ok && done < info.st_size;) {
    const ssize_t n = sendfile(copy, source, &done, static_cast<size_t>(info.st_size - done));
    ok = n > 0 || (n < 0 && errno == EINTR);
  }
  close(source);
  if (ok && info.st_size > 0) {
    const size_t size = static_cast<size_t>(info.st_size);
    void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, copy, 0);
    ok = view != MAP_FAILED;
    if (ok) {
      const std::span<uint8_t> bytes(static_cast<uint8_t*>(view), size);
      ok = HideSoname(bytes) && MakeUniqueSymbolsGlobal(bytes);
      munmap(view, size);
    }
  }
  if (!ok && copy >= 0) {
    close(copy);
    return -1;
  }
  return copy;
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
  const DWORD process = CurrentProcessId();

  LoaderState& state = State();
  LoaderLock loader(state);

  // Already loaded: one more reference (attaching now if it was loaded as data).
  // A module whose detach runs is not handed out: refused from inside that
  // detach, or from a DllMain the loader runs, else `detaching` names it.
  HMODULE detaching = nullptr;
  const auto addReference = [&](auto matches) -> std::optional<HMODULE> {
    std::lock_guard lock(state.tableLock);
    for (auto& [handle, module] : state.modules) {
      if (!matches(module)) continue;
      if (module.detaching) {
        if (module.detachingThread != host::CurrentThreadId() && t_loaderHolds == 1) {
          detaching = handle;
          return std::nullopt;
        }
        SetLastError(ERROR_DLL_INIT_FAILED);
        return HMODULE{nullptr};
      }
      // A module whose threads keep it mapped after its detach is taken again
      // (and hears its attach again), as the dynamic linker hands out an
      // object still loaded: no wait for threads that may run for long.
      if (module.unmapPutOff) {
        module.unmapPutOff = false;
        KeepMapped(module.linkMap);
      }
      ++module.refs;
      return handle;
    }
    return std::nullopt;
  };
  // A detach is over once its module has left the table or stays mapped for its threads.
  const auto gone = [&](HMODULE handle) {
    return [&state, handle] {
      const auto it = state.modules.find(handle);
      return it == state.modules.end() || !it->second.detaching;
    };
  };
  const auto needsAttach = [&](HMODULE handle) {
    std::lock_guard lock(state.tableLock);
    const Module& module = state.modules.at(handle);
    return runHooks && !module.attached && !module.attaching;
  };
  const auto ours = [&](const Module& m) { return m.owner == process || m.shared; };

  // This process's instance, unless another thread detaches it: then the
  // module is loaded anew once that detach and unload are over.
  while (true) {
    const auto known = addReference([&](const Module& m) { return m.path == file->path && ours(m); });
    if (known) {
      if (*known == nullptr) return nullptr;
      if (needsAttach(*known) && !Attach(state, *known, false)) return nullptr;
      return *known;
    }
    if (detaching == nullptr) break;
    loader.WaitUnlocked(state, gone(detaching));
    detaching = nullptr;
  }

  // The file itself is the handset process's instance: the drivers run there,
  // and the modules they link (resolved by the dynamic linker, not by us) are
  // the file's own. Any other process's instance is a private copy, so that no
  // two processes share the module's globals, whichever starts first.
  bool needsCopy = process != HandsetProcessId();
  {
    std::lock_guard lock(state.tableLock);
    for (const auto& [handle, module] : state.modules) needsCopy = needsCopy || (module.path == file->path && !module.copy);
  }
  void* dl = nullptr;
  int copyFd = -1;
  const auto openCopy = [&] {
    copyFd = CopyToMemory(file->path, file->name, process);
    if (copyFd < 0) {
      std::fprintf(stderr, "loader: cannot copy %s for process %x\n", file->path.c_str(), process);
      return false;
    }
    dl = OpenCopy(copyFd);
    return true;
  };

  dlerror();
  if (needsCopy) {
    if (!openCopy()) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
  } else {
    dl = dlopen(file->path.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  if (dl == nullptr) {
    const char* message = dlerror();
    std::fprintf(stderr, "loader: cannot load %s: %s\n", file->path.c_str(), message != nullptr ? message : "unknown error");
    if (copyFd >= 0) ReleaseCopyFile(state, copyFd);
    SetLastError(ErrorOfDlopen(message));
    return nullptr;
  }
  struct link_map* map = nullptr;
  if (dlinfo(dl, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) {
    std::fprintf(stderr, "loader: cannot inspect %s\n", file->path.c_str());
    CloseObject(dl);
    if (copyFd >= 0) ReleaseCopyFile(state, copyFd);
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }

  // The same object under another name (a link): this process's instance stays
  // one module; another process's gets a copy of its own.
  if (copyFd < 0) {
    const auto known = addReference([&](const Module& m) { return m.dl == dl && ours(m); });
    if (known || detaching != nullptr) {
      CloseObject(dl);
      if (!known) {  // the same object, detaching under another name
        SetLastError(ERROR_DLL_INIT_FAILED);
        return nullptr;
      }
      if (*known == nullptr) return nullptr;
      if (needsAttach(*known) && !Attach(state, *known, false)) return nullptr;
      return *known;
    }
    bool another = false;
    {
      std::lock_guard lock(state.tableLock);
      for (const auto& [handle, module] : state.modules) another = another || module.dl == dl;
    }
    if (another) {
      CloseObject(dl);
      dl = nullptr;
      if (!openCopy() || dl == nullptr || dlinfo(dl, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) {
        if (dl != nullptr) CloseObject(dl);
        if (copyFd >= 0) ReleaseCopyFile(state, copyFd);
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
      }
    }
  }

  HMODULE handle = nullptr;
  bool shared = false;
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
    module.owner = process;
    module.copy = copyFd >= 0;
    module.copyFd = copyFd;
    module.shared = FindOwnSymbol(map, host::module::kSharedSymbol) != nullptr;
    module.loadedInEnd = t_endingProcess == process;
    shared = module.shared;
  }
  AddInstanceRanges(map, shared ? 0 : process);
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

// The last reference goes: DllMain hears the detach, then the module is
// unloaded (kept mapped until the threads started in its code have been
// joined: see Unload). The detach runs without the loader's lock, which every load,
// unload and program start of the handset needs: a module's detach may wait
// for its own threads or callbacks (the module library waits for a callback
// under way), and that wait holds up only the thread that frees it. Meanwhile
// the module is "detaching": its process gets no new reference to it.
BOOL FreeLibrary(HMODULE hLibModule) {
  if (hLibModule == ProcessImageHandle() || g_bProcessExiting) return TRUE;
  LoaderState& state = State();
  DllMainProc dllMain = nullptr;
  {
    LoaderLock loader(state);
    std::lock_guard lock(state.tableLock);
    const auto it = state.modules.find(hLibModule);
    if (it == state.modules.end() || it->second.detaching || it->second.unmapPutOff) {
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
    module.detachingThread = host::CurrentThreadId();
    if (module.attached) dllMain = FindDllMain(module);
  }
  if (dllMain != nullptr) dllMain(hLibModule, DLL_PROCESS_DETACH, nullptr);
  LoaderLock loader(state);
  Unload(state, hLibModule);
  return TRUE;
}

void host::testing::SetExitWaitHook(ExitWaitHook hook) { g_exitWaitHook = hook; }

HMODULE GetModuleHandleW(LPCWSTR lpModuleName) {
  if (lpModuleName == nullptr) return CurrentProgramHandle();
  const auto text = BoundedText(lpModuleName, MAX_PATH);
  const auto stem = text ? ModuleStem(*text) : std::nullopt;
  if (stem) {
    LoaderState& state = State();
    std::lock_guard lock(state.tableLock);
    const DWORD process = host::CurrentProcessId();
    for (const auto& [handle, module] : state.modules)
      if (module.refs > 0 && (module.owner == process || module.shared) && SameNoCase(module.name, *stem))
        return handle;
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

// ---- Modules per process.

namespace host::loader {

// Rounds of detaches a process's end runs: a round's detaches may load modules
// of the process, which the next round detaches. Past the bound (detaches
// that load each other without end) the last loaded go without their detach.
constexpr int kDetachRounds = 8;

void ReleaseProcessNow(DWORD processId) {
  if (g_bProcessExiting) return;
  LoaderState& state = State();
  {
    // The detaches run in the ended process: what they load is its own, and
    // goes in a later round (only that: a load in the process's id by another
    // thread meanwhile is not this end's).
    host::ProcessScope scope(processId);
    const DWORD outerEnd = t_endingProcess;
    t_endingProcess = processId;
    for (int round = 1;; ++round) {
      // Later-loaded first: a module's DllMain may still call the modules it loaded.
      std::vector<std::pair<HMODULE, DllMainProc>> ending;
      {
        LoaderLock loader(state);
        std::lock_guard lock(state.tableLock);
        for (auto it = state.modules.rbegin(); it != state.modules.rend(); ++it) {
          Module& module = it->second;
          if (module.owner != processId || module.shared || module.detaching || module.unmapPutOff) continue;
          if (round > 1 && !module.loadedInEnd) continue;
          if (module.holds > 0) {
            module.owner = kNoProcess;
            module.refs = module.holds;
            continue;
          }
          module.detaching = true;
          module.detachingThread = host::CurrentThreadId();
          ending.emplace_back(module.handle, module.attached && round <= kDetachRounds ? FindDllMain(module) : nullptr);
        }
      }
      if (ending.empty()) break;
      if (round > kDetachRounds)
        std::fprintf(stderr, "loader: process %x: its modules' detaches still load modules after %d rounds; "
                     "the last loaded go without their detach\n", processId, kDetachRounds);
      // As in FreeLibrary, the detaches run without the loader's lock.
      for (const auto& [handle, dllMain] : ending)
        if (dllMain != nullptr) dllMain(handle, DLL_PROCESS_DETACH, nullptr);
      {
        LoaderLock loader(state);
        for (const auto& [handle, dllMain] : ending) Unload(state, handle);
      }
    }
    t_endingProcess = outerEnd;
  }
  ProcessEnded(processId);
}

void UnloadPutOff(const void* linkMap) {
  if (g_bProcessExiting) return;
  LoaderState& state = State();
  LoaderLock loader(state);
  HMODULE handle = nullptr;
  {
    std::lock_guard lock(state.tableLock);
    for (const auto& [h, module] : state.modules)
      if (module.linkMap == linkMap && module.unmapPutOff) handle = h;
  }
  if (handle != nullptr) Unload(state, handle);  // put off again if a thread started in it since
}

HMODULE HoldProcessModule(DWORD processId, std::u16string_view name) {
  const auto stem = ModuleStem(name);
  if (!stem) return nullptr;
  LoaderState& state = State();
  std::lock_guard lock(state.tableLock);
  for (auto& [handle, module] : state.modules) {
    if (module.refs == 0 || module.detaching || !SameNoCase(module.name, *stem)) continue;
    if (module.owner != processId && !module.shared) continue;
    ++module.holds;
    ++module.refs;
    return handle;
  }
  return nullptr;
}

void ReleaseProcessModule(HMODULE module) {
  LoaderState& state = State();
  {
    std::lock_guard lock(state.tableLock);
    const auto it = state.modules.find(module);
    if (it == state.modules.end() || it->second.holds == 0) return;
    --it->second.holds;
  }
  FreeLibrary(module);
}

unsigned InstanceCount(std::u16string_view name) {
  const auto stem = ModuleStem(name);
  if (!stem) return 0;
  LoaderState& state = State();
  std::lock_guard lock(state.tableLock);
  unsigned count = 0;
  for (const auto& [handle, module] : state.modules)
    if (module.refs > 0 && !module.detaching && SameNoCase(module.name, *stem)) ++count;
  return count;
}

}  // namespace host::loader
