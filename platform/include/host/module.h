// What a module (a shared object that the loader loads by name) writes to carry
// its ordinal table, string table and version resource, and the host controls
// of the loader.
//
// A module may also export the load and unload hook
//   extern "C" BOOL DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID lpReserved);
// which the loader calls with DLL_PROCESS_ATTACH on the first load (FALSE fails
// the load) and DLL_PROCESS_DETACH when the last reference is freed.
//
// In one source file of the module, at namespace scope:
//   HR_MODULE_ORDINALS({1, "OrloConnect"}, {2, "OrloDisconnect"});
//   HR_MODULE_STRINGS({101, u"Connected"}, {102, u"No service"});
//   HR_MODULE_VERSION(1, 2, 3, 4, {{u"FileVersion", u"1.2.3.4"},
//                                  {u"ProductName", u"Handset radio"}});
// Each exports one symbol that the loader reads; the version resource is plain
// data (no pointers), so the loader can read it from the file without loading it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "../wintypes.h"
#include "../winloader.h"

#define HR_MODULE_EXPORT __attribute__((visibility("default"), used))
// The tables every module carries under the same names: exported for the
// loader, but bound inside their own module, so that modules loaded into one
// process never resolve each other's table (nor share a sanitizer's record of it).
#define HR_MODULE_TABLE __attribute__((visibility("protected"), used))
// A module that every process shares (see host::loader below), at namespace scope.
#define HR_MODULE_SHARED() extern "C" HR_MODULE_TABLE const int hr_module_shared = 1

namespace host::module {

// Names of the symbols the loader looks up in a module.
inline constexpr char kOrdinalTableSymbol[] = "hr_module_ordinals";
inline constexpr char kStringTableSymbol[] = "hr_module_strings";
inline constexpr char kVersionSymbol[] = "hr_module_version";
inline constexpr char kSharedSymbol[] = "hr_module_shared";

inline constexpr uint32_t kOrdinalTableMagic = 0x4F524448;  // "HDRO"
inline constexpr uint32_t kStringTableMagic = 0x53524448;   // "HDRS"
inline constexpr uint32_t kVersionMagic = 0x56524448;       // "HDRV"

// ---- Ordinal table: ordinal -> name of an export of the same module.
struct OrdinalEntry {
  uint16_t ordinal;
  const char* name;
};
struct OrdinalTable {
  uint32_t magic;
  uint32_t count;
  const OrdinalEntry* entries;
};

template <std::size_t N>
constexpr bool OrdinalsValid(const OrdinalEntry (&entries)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    if (entries[i].ordinal == 0 || entries[i].name == nullptr || entries[i].name[0] == '\0') return false;
    for (std::size_t j = i + 1; j < N; ++j)
      if (entries[i].ordinal == entries[j].ordinal) return false;
  }
  return true;
}

// ---- String table for LoadStringW.
struct StringEntry {
  uint32_t id;
  const char16_t* text;
};
struct StringTable {
  uint32_t magic;
  uint32_t count;
  const StringEntry* entries;
};

template <std::size_t N>
constexpr bool StringIdsValid(const StringEntry (&entries)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    if (entries[i].text == nullptr) return false;
    for (std::size_t j = i + 1; j < N; ++j)
      if (entries[i].id == entries[j].id) return false;
  }
  return true;
}

// ---- Version resource. The block that GetFileVersionInfoW copies out is this
// record as the module carries it:
//   header (72 bytes), then `textUnits` UTF-16 units holding `stringCount`
//   entries, each [key length][value length][key][value], lengths in units
//   counting the NUL that ends each text.
struct VersionHeader {
  uint32_t magic;           // kVersionMagic
  uint32_t totalBytes;      // the whole block, header included
  VS_FIXEDFILEINFO fixed;
  uint16_t language;        // translation of the string table, e.g. 0x0409
  uint16_t codePage;        // e.g. 0x04B0 (UTF-16)
  uint32_t stringCount;
  uint32_t textUnits;
};
static_assert(sizeof(VersionHeader) == 72, "version header is 72 bytes");
static_assert(offsetof(VersionHeader, fixed) == 8, "fixed info at 8");
static_assert(offsetof(VersionHeader, language) == 60, "translation at 60");
static_assert(offsetof(VersionHeader, textUnits) == 68, "text length at 68");

struct VersionString {
  const char16_t* key;
  const char16_t* value;
};

template <std::size_t N>
struct VersionData {
  VersionHeader header;
  char16_t text[N];
};

constexpr std::size_t TextLength(const char16_t* text) {
  std::size_t n = 0;
  while (text[n] != u'\0') ++n;
  return n;
}

constexpr bool SameText(const char16_t* a, const char16_t* b) {
  std::size_t i = 0;
  for (; a[i] != u'\0' && b[i] != u'\0'; ++i)
    if (a[i] != b[i]) return false;
  return a[i] == b[i];
}

// Units of the text area (at least 1, so that the array is never empty).
constexpr std::size_t VersionTextUnits(std::initializer_list<VersionString> strings) {
  std::size_t units = 0;
  for (const VersionString& s : strings) units += 2 + TextLength(s.key) + 1 + TextLength(s.value) + 1;
  return units == 0 ? 1 : units;
}

template <std::size_t N>
constexpr VersionData<N> MakeVersionData(uint32_t fileType, uint32_t major, uint32_t minor, uint32_t build,
                                         uint32_t priv, std::initializer_list<VersionString> strings) {
  if (major > 0xFFFF || minor > 0xFFFF || build > 0xFFFF || priv > 0xFFFF)
    throw "version parts are 16-bit numbers";
  VersionData<N> data{};
  VersionHeader& h = data.header;
  h.magic = kVersionMagic;
  h.totalBytes = static_cast<uint32_t>(sizeof(VersionData<N>));
  h.fixed.dwSignature = VS_FFI_SIGNATURE;
  h.fixed.dwStrucVersion = VS_FFI_STRUCVERSION;
  h.fixed.dwFileVersionMS = (major << 16) | minor;
  h.fixed.dwFileVersionLS = (build << 16) | priv;
  h.fixed.dwProductVersionMS = h.fixed.dwFileVersionMS;
  h.fixed.dwProductVersionLS = h.fixed.dwFileVersionLS;
  h.fixed.dwFileFlagsMask = VS_FFI_FILEFLAGSMASK;
  h.fixed.dwFileOS = VOS__WINDOWS32;
  h.fixed.dwFileType = fileType;
  h.language = 0x0409;
  h.codePage = 0x04B0;
  std::size_t at = 0;
  for (const VersionString* s = strings.begin(); s != strings.end(); ++s) {
    const std::size_t keyUnits = TextLength(s->key) + 1;
    const std::size_t valueUnits = TextLength(s->value) + 1;
    if (keyUnits < 2) throw "version string key is empty";
    if (keyUnits > 0xFFFF || valueUnits > 0xFFFF) throw "version string is too long";
    for (const VersionString* t = strings.begin(); t != s; ++t)
      if (SameText(t->key, s->key)) throw "version string key appears twice";
    data.text[at++] = static_cast<char16_t>(keyUnits);
    data.text[at++] = static_cast<char16_t>(valueUnits);
    for (std::size_t i = 0; i < keyUnits; ++i) data.text[at++] = s->key[i];
    for (std::size_t i = 0; i < valueUnits; ++i) data.text[at++] = s->value[i];
    ++h.stringCount;
  }
  h.textUnits = static_cast<uint32_t>(at);
  return data;
}

}  // namespace host::module

// Ordinal table: HR_MODULE_ORDINALS({1, "FuncA"}, {2, "FuncB"});
#define HR_MODULE_ORDINALS(...)                                                                  \
  namespace {                                                                                    \
  constexpr ::host::module::OrdinalEntry hr_module_ordinal_entries_[] = {__VA_ARGS__};           \
  static_assert(::host::module::OrdinalsValid(hr_module_ordinal_entries_),                       \
                "ordinals must be non-zero and unique, names non-empty");                        \
  }                                                                                              \
  extern "C" HR_MODULE_TABLE const ::host::module::OrdinalTable hr_module_ordinals = {           \
      ::host::module::kOrdinalTableMagic,                                                        \
      static_cast<uint32_t>(sizeof(hr_module_ordinal_entries_) / sizeof(hr_module_ordinal_entries_[0])), \
      hr_module_ordinal_entries_}

// String table: HR_MODULE_STRINGS({101, u"text"}, {102, u"more"});
#define HR_MODULE_STRINGS(...)                                                                   \
  namespace {                                                                                    \
  constexpr ::host::module::StringEntry hr_module_string_entries_[] = {__VA_ARGS__};             \
  static_assert(::host::module::StringIdsValid(hr_module_string_entries_),                       \
                "string ids must be unique, texts present");                                     \
  }                                                                                              \
  extern "C" HR_MODULE_TABLE const ::host::module::StringTable hr_module_strings = {             \
      ::host::module::kStringTableMagic,                                                         \
      static_cast<uint32_t>(sizeof(hr_module_string_entries_) / sizeof(hr_module_string_entries_[0])), \
      hr_module_string_entries_}

// Version resource of a library (VFT_DLL) or a program (VFT_APP):
//   HR_MODULE_VERSION(1, 2, 3, 4, {{u"FileVersion", u"1.2.3.4"}, {u"CompanyName", u"..."}});
// The string table is the one of translation 0409/04B0 ("\StringFileInfo\040904B0\...").
#define HR_MODULE_VERSION_OF_TYPE_(type, major, minor, build, priv, ...)                         \
  extern "C" HR_MODULE_TABLE constinit const ::host::module::VersionData<                        \
      ::host::module::VersionTextUnits(__VA_ARGS__)>                                             \
      hr_module_version = ::host::module::MakeVersionData<::host::module::VersionTextUnits(__VA_ARGS__)>( \
          type, major, minor, build, priv, __VA_ARGS__)
#define HR_MODULE_VERSION(major, minor, build, priv, ...) \
  HR_MODULE_VERSION_OF_TYPE_(VFT_DLL, major, minor, build, priv, __VA_ARGS__)
#define HR_PROGRAM_VERSION(major, minor, build, priv, ...) \
  HR_MODULE_VERSION_OF_TYPE_(VFT_APP, major, minor, build, priv, __VA_ARGS__)

// ---- Host controls of the loader.
namespace host::loader {

// Folder that module names resolve in. By default the build's module folder, or
// the environment variable HANDSET_MODULE_DIR when it is set; an empty path
// returns to that default.
void SetModuleFolder(const std::string& path);
std::string ModuleFolder();

// Registers the program: GetModuleFileNameW(NULL) gives "\Windows\<name>.exe"
// and, when `module` is a loaded module, GetModuleHandleW(NULL) gives it (else a
// handle of the process image). An empty name returns to the executable's name.
void SetProgramName(std::u16string_view name, HMODULE module = nullptr);
// The same for the calling thread only (a program started in-process on its
// own thread); an empty name removes the thread's own registration.
void SetThreadProgramName(std::u16string_view name, HMODULE module = nullptr);

// References held on a loaded module (0 when the handle names none).
unsigned ModuleReferenceCount(HMODULE module);
// Loads waiting for another thread's detach of a module their own process
// loads anew once it is unloaded.
unsigned LoadsWaitingForDetach();

// ---- Modules per process.
// Each process loads its own instance of a module, as on the device, where every
// process has its own copy of a DLL's data: LoadLibraryW in the calling thread's
// process (CurrentProcessId) finds that process's instance or loads a new one,
// and reference counts are per instance. The first instance of a file is the
// file itself; another process's is a private copy of it. A module that holds
// no per-process data and stands for something outside every process (a test's
// fake neighbour observed from several processes) marks itself with
// HR_MODULE_SHARED, and then every process uses its one instance.

// The instance of `name` ("linkwarden.exe", "modembridge.dll") that process
// `processId` has loaded, with a hold for the caller (a test or the run command
// reading a program's state): a held instance stays loaded, even past its
// process's end, until ReleaseProcessModule. NULL when that process has none.
HMODULE HoldProcessModule(DWORD processId, std::u16string_view name);
void ReleaseProcessModule(HMODULE module);

// The process has ended: its modules go, later-loaded first (every DllMain
// hears DLL_PROCESS_DETACH before any is unloaded), once no thread started in
// one of its modules is still running; held ones stay until released. The
// detaches run in the process: a module one of them loads is the process's,
// and goes after them the same way (past a bound of rounds, the last loaded
// go without their detach).
void EndProcessModules(DWORD processId);

// What a shared library keeps for each process (a table keyed by process id)
// goes when the process has ended: each handler hears the process id once the
// process's modules are released, none of its code running any more, on the
// thread that released them, with no lock of the loader held. A library
// removes its handler before it is unloaded.
using ProcessEndHandler = void (*)(DWORD processId);
void AddProcessEndHandler(ProcessEndHandler handler);
void RemoveProcessEndHandler(ProcessEndHandler handler);

// The process whose module instance holds `address` (0 for code outside every
// module instance: the host layer, a shared module).
DWORD ProcessOfAddress(const void* address);

// What a thread started with CreateThread is counted against: the module
// instance that holds its start routine (none for the host layer's code), and
// that instance's process (0 for none or a shared module). A module whose
// last reference goes stays mapped while a thread counted against it lives,
// and a process's modules go only once no thread counted against the process
// lives. The kernel tells of a thread's end once its OS thread has been joined
// (no per-thread destructor of a module's left to run); an unmapping or a
// release that end makes due runs on a thread of its own.
struct ThreadHome {
  const void* module = nullptr;
  DWORD process = 0;
};
ThreadHome ThreadStarted(const void* startAddress);
void ThreadEnded(const ThreadHome& home);

// Number of instances loaded of the module file `name` (all processes).
unsigned InstanceCount(std::u16string_view name);

}  // namespace host::loader
