#include "moduletable.h"

#include <link.h>
#include <pthread.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/kobject.h"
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
// The program the calling thread runs for, held by a key of the threads
// library and let go by its destructor when the thread ends. Not a per-thread
// object with a destructor: registering one takes the dynamic linker's lock,
// which FreeLibrary holds while a module's global destructors run; a thread's
// first read of the program name then would wait for it, under tableLock.
thread_local ThreadProgram* t_program = nullptr;

void LetGoOfProgram(void* program) {
  delete static_cast<ThreadProgram*>(program);
  t_program = nullptr;
}

pthread_key_t ProgramKey() {
  static const pthread_key_t key = host::NewThreadEndKey(LetGoOfProgram);
  return key;
}
[[maybe_unused]] const pthread_key_t g_programKey = ProgramKey();  // made before any thread names its program

void SetThreadProgram(ThreadProgram* program) {
  delete t_program;
  t_program = program;
  pthread_setspecific(ProgramKey(), program);
}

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

namespace {

// An address that the object's dynamic section holds. The dynamic linker
// relocates those entries in place where the section is writable (as it is
// on this host) and leaves them offsets from the load address elsewhere.
template <typename T>
const T* DynamicAddress(const struct link_map* map, ElfW(Addr) value) {
  if (value < map->l_addr) value += map->l_addr;
  return reinterpret_cast<const T*>(value);
}

uint32_t GnuHash(const char* name) {
  uint32_t hash = 5381;
  for (const auto* c = reinterpret_cast<const unsigned char*>(name); *c != 0; ++c) hash = hash * 33 + *c;
  return hash;
}

uint32_t SysvHash(const char* name) {
  uint32_t hash = 0;
  for (const auto* c = reinterpret_cast<const unsigned char*>(name); *c != 0; ++c) {
    hash = (hash << 4) + *c;
    const uint32_t high = hash & 0xF0000000u;
    if (high != 0) hash ^= high >> 24;
    hash &= ~high;
  }
  return hash;
}

// What a lookup reads of an object's dynamic section.
struct DynamicSymbols {
  const ElfW(Sym)* symbols = nullptr;
  const char* names = nullptr;
  const uint32_t* gnuHash = nullptr;
  const Elf_Symndx* sysvHash = nullptr;
  const ElfW(Versym)* versions = nullptr;
};

DynamicSymbols ReadDynamic(const struct link_map* map) {
  DynamicSymbols d;
  for (const ElfW(Dyn)* entry = map->l_ld; entry != nullptr && entry->d_tag != DT_NULL; ++entry) {
    const ElfW(Addr) value = entry->d_un.d_ptr;
    switch (entry->d_tag) {
      case DT_SYMTAB: d.symbols = DynamicAddress<ElfW(Sym)>(map, value); break;
      case DT_STRTAB: d.names = DynamicAddress<char>(map, value); break;
      case DT_GNU_HASH: d.gnuHash = DynamicAddress<uint32_t>(map, value); break;
      case DT_HASH: d.sysvHash = DynamicAddress<Elf_Symndx>(map, value); break;
      case DT_VERSYM: d.versions = DynamicAddress<ElfW(Versym)>(map, value); break;
      default: break;
    }
  }
  return d;
}

// The address of symbol `index` when it is `name` and the object exports it
// as a plain address (a function or data; not a thread-local object nor one
// whose address a resolver picks), in its default version.
void* ExportAt(const struct link_map* map, const DynamicSymbols& d, size_t index, const char* name) {
  const ElfW(Sym)& symbol = d.symbols[index];
  if (symbol.st_shndx == SHN_UNDEF || std::strcmp(d.names + symbol.st_name, name) != 0) return nullptr;
  const unsigned bind = symbol.st_info >> 4;   // the same split in 32- and 64-bit objects
  const unsigned type = symbol.st_info & 0xF;
  if (bind != STB_GLOBAL && bind != STB_WEAK && bind != STB_GNU_UNIQUE) return nullptr;
  if (type != STT_NOTYPE && type != STT_OBJECT && type != STT_FUNC && type != STT_COMMON) return nullptr;
  if (d.versions != nullptr && (d.versions[index] & 0x8000) != 0) return nullptr;  // a hidden, older version
  return reinterpret_cast<void*>(map->l_addr + symbol.st_value);
}

}  // namespace

void* FindOwnSymbol(const void* linkMap, const char* name) {
  if (linkMap == nullptr || name == nullptr) return nullptr;
  const auto* map = static_cast<const struct link_map*>(linkMap);
  const DynamicSymbols d = ReadDynamic(map);
  if (d.symbols == nullptr || d.names == nullptr) return nullptr;
  if (d.gnuHash != nullptr) {
    // buckets, first hashed symbol, bloom words, bloom shift; the bloom
    // filter; the buckets; one hash per symbol from the first, the last of
    // each bucket's run marked by its lowest bit.
    const uint32_t buckets = d.gnuHash[0];
    const uint32_t first = d.gnuHash[1];
    if (buckets == 0) return nullptr;
    const auto* bucket = reinterpret_cast<const uint32_t*>(reinterpret_cast<const ElfW(Addr)*>(d.gnuHash + 4) +
                                                           d.gnuHash[2]);
    const uint32_t* hashes = bucket + buckets;
    const uint32_t hash = GnuHash(name);
    uint32_t index = bucket[hash % buckets];
    if (index < first) return nullptr;
    for (;; ++index) {
      const uint32_t other = hashes[index - first];
      if ((other | 1) == (hash | 1))
        if (void* found = ExportAt(map, d, index, name)) return found;
      if ((other & 1) != 0) return nullptr;
    }
  }
  if (d.sysvHash != nullptr) {
    // buckets, symbols; the buckets; one next symbol per symbol.
    const Elf_Symndx buckets = d.sysvHash[0];
    const Elf_Symndx count = d.sysvHash[1];
    if (buckets == 0) return nullptr;
    const Elf_Symndx* bucket = d.sysvHash + 2;
    const Elf_Symndx* next = bucket + buckets;
    for (Elf_Symndx index = bucket[SysvHash(name) % buckets]; index != STN_UNDEF && index < count;
         index = next[index])
      if (void* found = ExportAt(map, d, index, name)) return found;
  }
  return nullptr;
}

bool WithModule(HMODULE hModule, const std::function<void(const ModuleView&)>& fn) {
  LoaderState& state = State();
  std::lock_guard lock(state.tableLock);
  if (hModule == nullptr) hModule = ProgramHandleLocked(state);
  if (hModule == ProcessImageHandle()) {
    // The executable: the first object the dynamic linker lists, for good.
    const std::u16string name = ProgramNameLocked(state);
    fn(ModuleView{_r_debug.r_map, name, true});
    return true;
  }
  const auto it = state.modules.find(hModule);
  if (it == state.modules.end()) return false;
  fn(ModuleView{it->second.linkMap, it->second.name, it->second.program});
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
    SetThreadProgram(nullptr);
    return;
  }
  SetThreadProgram(new ThreadProgram{StripProgramExtension(name), module});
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
