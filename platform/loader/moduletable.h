// The loader's table of loaded modules, its locks and its settings.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wintypes.h"

namespace host::loader {

struct Module {
  HMODULE handle = nullptr;
  void* dl = nullptr;               // dlopen handle
  const void* linkMap = nullptr;    // the object itself, to tell its symbols from its dependencies'
  std::string path;                 // host path of the shared object
  std::u16string name;              // module name as the folder spells it ("OrloApi")
  unsigned refs = 0;
  bool attached = false;            // DllMain(DLL_PROCESS_ATTACH) has succeeded (or there is no DllMain)
  bool attaching = false;           // DllMain(DLL_PROCESS_ATTACH) is running
  bool detaching = false;           // the last reference is gone; DllMain(DLL_PROCESS_DETACH) is running
  DWORD detachingThread = 0;        // the thread that runs that detach
  bool program = false;             // a program's module: its file is "<name>.exe", on every thread
  DWORD owner = 0;                  // the process whose instance this is (kNoProcess once orphaned)
  bool shared = false;              // HR_MODULE_SHARED: one instance for every process
  bool copy = false;                // a private copy of the file (else the file itself)
  int copyFd = -1;                  // the copy's memory file, open while the copy's object is loaded
  unsigned holds = 0;               // HoldProcessModule holds (each also counts in refs)
  bool loadedInEnd = false;         // loaded by a detach that its process's end runs
  // The last reference has gone and the detach has run, but a thread started
  // in the module's code has not been joined yet: the module stays mapped (no
  // reference, no handle found by name) until it has, unless a load of its
  // process takes it again meanwhile.
  bool unmapPutOff = false;
};

// Owner of a module whose process has ended while a hold kept it.
inline constexpr DWORD kNoProcess = 0xFFFFFFFFu;

// What a lookup sees of a module or of the program.
struct ModuleView {
  const void* linkMap;
  std::u16string_view name;
  bool isProgram;
};

struct LoaderState {
  // Lock order: loaderLock first. It serialises loading and freeing and is held
  // while a module's DllMain hears its attach; it is recursive because DllMain
  // may load or free modules itself, as it may on the device. A detach runs
  // without it (a module marked detaching meanwhile), so that a detach that
  // waits holds up no other load or unload.
  std::recursive_mutex loaderLock;
  // Guarded by loaderLock: the memory files of closed copies whose objects the
  // dynamic linker keeps loaded (see Unload in library.cpp).
  std::vector<int> keptCopyFiles;
  // tableLock after loaderLock; guards every field below. Held only briefly,
  // never while module code (DllMain, constructors run by dlopen/dlclose) runs
  // and never across a call into the dynamic linker (a lookup, a load, a
  // per-thread destructor's registration): the linker holds its own lock while
  // it runs a module's constructors and destructors, which may call the loader.
  std::mutex tableLock;
  std::condition_variable unloaded;  // with tableLock: a module left the table
  unsigned loadsWaiting = 0;          // loads waiting on `unloaded`
  std::map<HMODULE, Module> modules;
  uint64_t nextId = 1;
  std::string folderOverride;
  std::u16string programName;       // empty: the executable's name
  HMODULE programModule = nullptr;
};

LoaderState& State();

// Handle that stands for the process image when no program module is registered.
HMODULE ProcessImageHandle();

// Handle for the next module loaded. Call with tableLock held.
HMODULE NewModuleHandle(LoaderState& state);

// The folder that module names resolve in now.
std::string CurrentModuleFolder();

// The program as the calling thread sees it: its name (without ".exe") and its
// module, or ProcessImageHandle(). Takes tableLock.
std::u16string CurrentProgramName();
HMODULE CurrentProgramHandle();

// Records the address ranges of a module instance's segments, with its
// process (0 for a shared module): the kernel asks which module and process a
// thread's start address belongs to. PutOffUnmapping forgets them.
void AddInstanceRanges(const void* linkMap, DWORD owner);
// The address ranges a loaded module's segments occupy.
std::vector<std::pair<uintptr_t, uintptr_t>> LoadedSegments(const void* linkMap);
// After the module whose segments these were has been unloaded: lets a
// sanitizer that watches memory forget what it kept of them (see unmapped.cpp).
void ForgetUnloadedSegments(const std::vector<std::pair<uintptr_t, uintptr_t>>& segments);
// The module instance is being unloaded: true when a thread started in its
// code has not been joined yet, and the unmapping is put off until then
// (UnloadPutOff runs once it has); else its ranges are forgotten and it may go.
// Takes the instances' leaf lock (may be called under tableLock).
bool PutOffUnmapping(const void* linkMap);
// An instance whose unmapping was put off is loaded again: it stays.
void KeepMapped(const void* linkMap);

// Looks up `name` exported by the object itself, never by an object it links
// to, in the object's own symbol table as it lies in memory: no call into the
// dynamic linker. Call while the object stays loaded (tableLock held with the
// object in the table, or loaderLock held).
void* FindOwnSymbol(const void* linkMap, const char* name);

// Runs fn on the module or program that hModule names (NULL is the program),
// under tableLock; fn must not call the loader nor the dynamic linker. False
// when hModule names none.
bool WithModule(HMODULE hModule, const std::function<void(const ModuleView&)>& fn);

}  // namespace host::loader

namespace host::loader {

// Unloads the module instance whose unmapping was put off for its threads,
// now that they have been joined, unless it was loaded again meanwhile.
void UnloadPutOff(const void* linkMap);

// Unloads the modules of an ended process now (EndProcessModules, once its
// threads have ended), then tells the process-end handlers.
void ReleaseProcessNow(DWORD processId);
// Calls every process-end handler (no loader lock held).
void ProcessEnded(DWORD processId);

}  // namespace host::loader
