#include "moduletable.h"

#include <dlfcn.h>
#include <link.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "host/module.h"
#include "text.h"

#ifndef HR_DEFAULT_MODULE_DIR
#define HR_DEFAULT_MODULE_DIR "modules"
#endif

namespace host::loader {
namespace {

constexpr uintptr_t kProcessImage = 0x00010000;
constexpr uintptr_t kFirstModule = 0x10000000;
constexpr uintptr_t kModuleStride = 0x00010000;

struct ThreadProgram {
  std::u16string name;
  HMODULE module = nullptr;
};
thread_local std::optional<ThreadProgram> t_program;

std::u16string StripProgramExtension(std::u16string_view name) {
  if (EndsWithNoCase(name, u".exe") || EndsWithNoCase(name, u".dll")) name.remove_suffix(4);
  return std::u16string(name);
}

// Program name and module for this thread. Call with tableLock held.
std::u16string ProgramNameLocked(const LoaderState& state) {
  if (t_program) return t_program->name;
  if (!state.programName.empty()) return state.programName;
  return StripProgramExtension(ToUtf16(program_invocation_short_name));
}

HMODULE ProgramHandleLocked(const LoaderState& state) {
  const HMODULE module = t_program ? t_program->module : state.programModule;
  if (module != nullptr && state.modules.count(module) != 0) return module;
  return ProcessImageHandle();
}

}  // namespace

LoaderState& State() {
  static LoaderState* state = new LoaderState;  // never destroyed: modules may call in while the process ends
  return *state;
}

HMODULE ProcessImageHandle() { return reinterpret_cast<HMODULE>(kProcessImage); }

HMODULE NewModuleHandle(LoaderState& state) {
  return reinterpret_cast<HMODULE>(kFirstModule + kModuleStride * state.nextId++);
}

std::string CurrentModuleFolder() {
  LoaderState& state = State();
  {
    std::lock_guard lock(state.tableLock);
    if (!state.folderOverride.empty()) return state.folderOverride;
  }
  if (const char* env = std::getenv("HANDSET_MODULE_DIR"); env != nullptr && env[0] != '\0') return env;
  return HR_DEFAULT_MODULE_DIR;
}

std::u16string CurrentProgramName() {
  LoaderState& state = State();
  std::lock_guard lock(state.tableLock);
  return ProgramNameLocked(state);
}

HMODULE CurrentProgramHandle() {
  LoaderState& state = State();
  std::lock_guard lock(state.tableLock);
  return ProgramHandleLocked(state);
}

void* FindOwnSymbol(void* dl, const void* linkMap, const char* name) {
  if (dl == nullptr || name == nullptr) return nullptr;
  void* symbol = dlsym(dl, name);
  if (symbol == nullptr) return nullptr;
  Dl_info info{};
  struct link_map* owner = nullptr;
  if (dladdr1(symbol, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) == 0) return nullptr;
  return owner == linkMap ? symbol : nullptr;
}

bool WithModule(HMODULE hModule, const std::function<void(const ModuleView&)>& fn) {
  LoaderState& state = State();
  std::lock_guard lock(state.tableLock);
  if (hModule == nullptr) hModule = ProgramHandleLocked(state);
  if (hModule == ProcessImageHandle()) {
    if (state.programDl == nullptr) {
      state.programDl = dlopen(nullptr, RTLD_NOW);
      struct link_map* map = nullptr;
      if (state.programDl != nullptr && dlinfo(state.programDl, RTLD_DI_LINKMAP, &map) == 0) state.programLinkMap = map;
    }
    const std::u16string name = ProgramNameLocked(state);
    fn(ModuleView{state.programDl, state.programLinkMap, name, true});
    return true;
  }
  const auto it = state.modules.find(hModule);
  if (it == state.modules.end()) return false;
  fn(ModuleView{it->second.dl, it->second.linkMap, it->second.name, it->second.program});
  return true;
}

// ---- Host controls.

void SetModuleFolder(const std::string& path) {
  LoaderState& state = State();
  std::lock_guard lock(state.tableLock);
  state.folderOverride = path;
}

std::string ModuleFolder() { return CurrentModuleFolder(); }

namespace {

// A module that a program runs from is the program's file for every caller.
void MarkProgramModule(HMODULE module) {
  if (module == nullptr) return;
  LoaderState& state = State();
  std::lock_guard lock(state.tableLock);
  const auto it = state.modules.find(module);
  if (it != state.modules.end()) it->second.program = true;
}

}  // namespace

void SetProgramName(std::u16string_view name, HMODULE module) {
  {
    LoaderState& state = State();
    std::lock_guard lock(state.tableLock);
    state.programName = StripProgramExtension(name);
    state.programModule = name.empty() ? nullptr : module;
  }
  if (!name.empty()) MarkProgramModule(module);
}

void SetThreadProgramName(std::u16string_view name, HMODULE module) {
  if (name.empty()) {
    t_program.reset();
    return;
  }
  t_program = ThreadProgram{StripProgramExtension(name), module};
  MarkProgramModule(module);
}

unsigned LoadsWaitingForDetach() {
  LoaderState& state = State();
  std::lock_guard lock(state.tableLock);
  return state.loadsWaiting;
}

unsigned ModuleReferenceCount(HMODULE module) {
  LoaderState& state = State();
  std::lock_guard lock(state.tableLock);
  const auto it = state.modules.find(module);
  return it == state.modules.end() ? 0 : it->second.refs;
}

}  // namespace host::loader
