// A module freed while a thread started in its code still runs stays mapped
// until that thread has been joined, whether its handle is kept or closed at
// once; a load of it meanwhile takes it again.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

#include "loader_test_support.h"

namespace {

// Whether the dynamic linker still has `code` mapped as part of `module`.
// Only while no unmapping runs on another thread (the name it reads is the
// linker's own).
bool CodeMapped(const void* code, const char* module) {
  Dl_info info{};
  return dladdr(code, &info) != 0 && info.dli_fname != nullptr && std::strstr(info.dli_fname, module) != nullptr;
}

struct ThreadKeepsCase {
  const char* name;
  const char16_t* file;
  const char* module;
  bool closeAtOnce;  // the thread's handle is closed as soon as it starts: nobody waits for it
  bool loadAgain;    // the module is loaded again while its unmapping waits for the thread
};

TEST(LoaderUnload, AModuleStaysMappedUntilTheThreadsStartedInItHaveBeenJoined) {
  const ThreadKeepsCase cases[] = {
      {"its handle kept", u"LoaderWorker.dll", "LoaderWorker", false, false},
      {"its handle closed at once", u"LoaderWorker.dll", "LoaderWorker", true, false},
      {"the module loaded again meanwhile", u"LoaderWorker.dll", "LoaderWorker", false, true},
  };
  for (const ThreadKeepsCase& c : cases) {
    SCOPED_TRACE(c.name);
    const HMODULE module = LoadLibraryW(c.file);
    ASSERT_NE(module, nullptr);
    auto waits = reinterpret_cast<LPTHREAD_START_ROUTINE>(GetProcAddressW(module, u"WorkerWaits"));
    ASSERT_NE(waits, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = CreateThread(nullptr, 0, waits, release, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    if (c.closeAtOnce) {
      CloseHandle(thread);
      thread = nullptr;
    }

    // The thread waits in the module's routine (its frames return into the module).
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(host::loader::ModuleReferenceCount(module), 0u);
    EXPECT_EQ(GetModuleHandleW(c.file), nullptr) << "a freed module is found by name";
    const auto* code = reinterpret_cast<const void*>(waits);
    const bool mapped = loader_test::IsMapped(c.module) && CodeMapped(code, c.module);
    EXPECT_TRUE(mapped) << "the module was unmapped under its thread";
    if (!mapped) continue;  // its thread stays held: released, it would return into unmapped code

    HMODULE again = nullptr;
    if (c.loadAgain) {
      again = LoadLibraryW(c.file);
      EXPECT_EQ(again, module) << "the module still mapped is the one loaded again";
      EXPECT_EQ(host::loader::ModuleReferenceCount(again), 1u);
      EXPECT_EQ(GetModuleHandleW(c.file), again);
    }

    SetEvent(release);
    if (thread != nullptr) {
      EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
      DWORD code = 0;
      EXPECT_TRUE(GetExitCodeThread(thread, &code));
      EXPECT_EQ(code, 7u) << "the thread did not return through the module's code";
      CloseHandle(thread);
    }
    if (again != nullptr) {
      // The thread has been joined (its handle is signalled): the reference keeps the module.
      EXPECT_TRUE(CodeMapped(code, c.module)) << "the module loaded again went with its thread";
      EXPECT_TRUE(FreeLibrary(again));
      EXPECT_FALSE(CodeMapped(code, c.module)) << "the module stayed once its thread and references went";
    } else {
      // The loader lets go of its record, then unmaps the module under its
      // lock, on a thread of its own: a load and free behind it waits for that.
      EXPECT_TRUE(loader_test::WithinGuard([&] { return host::loader::ProcessOfAddress(code) == 0; }))
          << "the loader kept the module once its thread had been joined";
      const HMODULE behind = LoadLibraryW(u"LoaderTables.dll");
      EXPECT_NE(behind, nullptr);
      EXPECT_TRUE(FreeLibrary(behind));
      EXPECT_FALSE(loader_test::IsMapped(c.module)) << "the module stayed mapped once its thread had been joined";
    }
    EXPECT_EQ(host::loader::ProcessOfAddress(code), 0u);
    CloseHandle(release);
  }
}

}  // namespace
