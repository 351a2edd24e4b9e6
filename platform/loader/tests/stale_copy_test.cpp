// A process's copy of a module that the dynamic linker keeps loaded after its
// process has ended (a module linked -z nodelete, commonkit) belongs to that
// process only: no later load, of another module or of the same one, in
// another process or in the handset's own, is handed its object. A module
// holding a "unique" symbol is an ordinary one as a copy: its global is each
// instance's own, and its copy goes with its process.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "host/kobject.h"
#include "host/module.h"
#include "windows.h"

namespace {

HMODULE LoadIn(DWORD process, const char16_t* name) {
  host::ProcessScope scope(process);
  return LoadLibraryW(name);
}

int* ValueOf(HMODULE module) {
  auto value = reinterpret_cast<int* (*)()>(GetProcAddressW(module, u"StaysLoadedValue"));
  return value != nullptr ? value() : nullptr;
}

// Whether an address still lies in an object the dynamic linker has loaded.
bool StillLoaded(const void* address) {
  Dl_info info{};
  return dladdr(address, &info) != 0;
}

std::string Narrow(std::u16string_view text) { return std::string(text.begin(), text.end()); }

struct StaysLoaded {
  const char* name;          // the test's name
  const char16_t* module;
  const char16_t* exported;  // an export of its own, whose code stays loaded
  // A process's copy stays loaded once closed.
  bool copyStays = true;
  // The module exports StaysLoadedValue, the address of its static-in-inline
  // global.
  bool ownValue = false;
};

constexpr StaysLoaded kStaysLoaded[] = {
    {.name = "LinkedNodelete", .module = u"LoaderNodelete.dll", .exported = u"StaysLoadedValue", .ownValue = true},
#if defined(__GNUC__) && !defined(__clang__)  // only gcc makes unique symbols
    {.name = "HoldingAUniqueSymbol",
     .module = u"LoaderUnique.dll",
     .exported = u"StaysLoadedValue",
     .copyStays = false,
     .ownValue = true},
#endif
    {.name = "CommonkitLoadedByNameInAProgram",
     .module = u"commonkit.dll",
     .exported = u"_Z10GetVerInfoP11HINSTANCE__"},  // GetVerInfo(HINSTANCE)
};

// Modules a later process loads, each with an export of its own.
struct Later {
  const char16_t* module;
  const char16_t* exported;
};

constexpr Later kLater[] = {
    {u"LoaderWorker.dll", u"WorkerValue"},  {u"LoaderTables.dll", u"TablesFuncA"},
    {u"LoaderHooks.dll", u"HooksAnswer"},   {u"LoaderNamed.dll", u"NamedValue"},
    {u"modembridge.dll", u"VekGetPower"},   {u"OrloApi.dll", u"QCWWANConnect"},
};

constexpr int kRounds = 3;

class LoaderStaleCopy : public testing::TestWithParam<StaysLoaded> {};

TEST_P(LoaderStaleCopy, ACopyThatStaysLoadedAfterItsProcessIsNeverHandedToAnotherLoad) {
  const StaysLoaded& row = GetParam();
  DWORD process = 0x5100;
  const DWORD ended = process++;
  const HMODULE stale = LoadIn(ended, row.module);
  ASSERT_NE(stale, nullptr);
  const FARPROC staleExport = GetProcAddressW(stale, row.exported);
  ASSERT_NE(staleExport, nullptr);
  if (row.ownValue) *ValueOf(stale) = 41;
  host::loader::EndProcessModules(ended);
  EXPECT_EQ(host::loader::ModuleReferenceCount(stale), 0u);
  const bool stayed = StillLoaded(reinterpret_cast<const void*>(staleExport));
  ASSERT_EQ(stayed, row.copyStays) << "whether the module's object stays loaded after its process";

  // Process after process, each loading one module and ending, so that the
  // descriptor numbers of the copies' memory files come round again.
  for (int round = 0; round < kRounds; ++round) {
    for (const Later& next : kLater) {
      SCOPED_TRACE(Narrow(next.module));
      const DWORD later = process++;
      const HMODULE module = LoadIn(later, next.module);
      ASSERT_NE(module, nullptr);
      EXPECT_NE(GetProcAddressW(module, next.exported), nullptr) << "the module's own export";
      EXPECT_EQ(GetProcAddressW(module, row.exported), nullptr) << "an export of the ended process's module";
      host::loader::EndProcessModules(later);
    }
  }

  // The module itself again: a later process's instance is a new one (at
  // other addresses while the ended one stays), with its own globals, and so
  // is the handset's (the file itself).
  const DWORD again = process++;
  const HMODULE fresh = LoadIn(again, row.module);
  ASSERT_NE(fresh, nullptr);
  if (stayed) {
    EXPECT_NE(GetProcAddressW(fresh, row.exported), staleExport);
  }
  if (row.ownValue) {
    EXPECT_EQ(*ValueOf(fresh), 0) << "a new instance's global is its own";
  }
  host::loader::EndProcessModules(again);
  const HMODULE handsets = LoadIn(host::HandsetProcessId(), row.module);
  ASSERT_NE(handsets, nullptr);
  if (stayed) {
    EXPECT_NE(GetProcAddressW(handsets, row.exported), staleExport);
  }
  if (row.ownValue) {
    EXPECT_EQ(*ValueOf(handsets), 0) << "the handset's global is its own";
  }
  EXPECT_TRUE(FreeLibrary(handsets));
}

INSTANTIATE_TEST_SUITE_P(StaysLoaded, LoaderStaleCopy, testing::ValuesIn(kStaysLoaded),
                         [](const testing::TestParamInfo<StaysLoaded>& info) { return std::string(info.param.name); });

// Two processes' copies, loaded side by side, and the handset's own instance:
// a value set in one instance's global is seen in that one only.
TEST(LoaderCopyGlobals, InstancesSideBySideEachKeepTheirOwnGlobal) {
  for (const StaysLoaded& row : kStaysLoaded) {
    if (!row.ownValue) continue;
    SCOPED_TRACE(row.name);
    constexpr DWORD kFirst = 0x5300;
    constexpr DWORD kSecond = 0x5301;
    const HMODULE modules[] = {LoadIn(kFirst, row.module), LoadIn(kSecond, row.module),
                               LoadIn(host::HandsetProcessId(), row.module)};
    constexpr const char* kInstance[] = {"the first process's copy", "the second process's copy", "the handset's"};
    int* values[3] = {};
    for (size_t i = 0; i < 3; ++i) {
      ASSERT_NE(modules[i], nullptr) << kInstance[i];
      values[i] = ValueOf(modules[i]);
      ASSERT_NE(values[i], nullptr) << kInstance[i];
    }
    EXPECT_EQ(*values[0], 0) << "a new copy's global starts as the module's";
    EXPECT_EQ(*values[1], 0) << "a new copy's global starts as the module's";
    // The handset's instance, the file itself, may stay loaded from an
    // earlier load of the same module: its value is put back at the end.
    const int handsets = *values[2];
    for (size_t set = 0; set < 3; ++set) {
      int before[3];
      for (size_t i = 0; i < 3; ++i) before[i] = *values[i];
      *values[set] = 100 + static_cast<int>(set);
      for (size_t i = 0; i < 3; ++i) {
        if (i == set) {
          EXPECT_EQ(*values[i], 100 + static_cast<int>(set)) << kInstance[i];
        } else {
          EXPECT_EQ(*values[i], before[i]) << kInstance[i] << " changed when " << kInstance[set] << " was set";
        }
      }
    }
    *values[2] = handsets;
    host::loader::EndProcessModules(kFirst);
    host::loader::EndProcessModules(kSecond);
    EXPECT_TRUE(FreeLibrary(modules[2]));
  }
}

}  // namespace
