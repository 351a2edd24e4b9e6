// A module's global destructor, which the FreeLibrary that unmaps it runs
// while the dynamic linker holds its lock, may wait for another thread: one
// it starts, or one that makes its first wait only then (a thread the host
// started or one it did not). Neither thread's start nor its first wait may
// need that lock.
#include <gtest/gtest.h>

#include <thread>

#include "loader_test_support.h"
#include "unmap_waits.h"

namespace {

// The other thread of kFirstWait: it waits for the first time once the
// module's destructor runs, then tells it.
void FirstWaitOnceUnmapping(UnmapWaits* waits) {
  {
    std::unique_lock lock(waits->lock);
    waits->changed.wait(lock, [&] { return waits->unmapping; });
  }
  if (WaitForSingleObject(waits->given, INFINITE) == WAIT_OBJECT_0) SetEvent(waits->waited);
}

DWORD WINAPI HostThreadFirstWait(LPVOID parameter) {
  FirstWaitOnceUnmapping(static_cast<UnmapWaits*>(parameter));
  return 0;
}

enum class Other { kNone, kHostThread, kForeignThread };

struct UnmapWaitCase {
  const char* name;
  UnmapWaits::How how;
  Other other;
};

TEST(LoaderUnload, AModuleGlobalDestructorMayWaitForAThreadThatStartsOrFirstWaitsMeanwhile) {
  const UnmapWaitCase cases[] = {
      {"it starts a thread and waits for its end", UnmapWaits::kStartsAThread, Other::kNone},
      {"it waits for a thread of the host's that waits for the first time", UnmapWaits::kFirstWait,
       Other::kHostThread},
      {"it waits for a thread the host did not start that waits for the first time", UnmapWaits::kFirstWait,
       Other::kForeignThread},
  };
  for (const UnmapWaitCase& c : cases) {
    SCOPED_TRACE(c.name);
    UnmapWaits waits;
    waits.how = c.how;
    waits.given = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    waits.waited = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HMODULE module = LoadLibraryW(u"LoaderUnmapWaits.dll");
    ASSERT_NE(module, nullptr);
    const auto arm = reinterpret_cast<void (*)(UnmapWaits*)>(GetProcAddressW(module, u"UnmapWaitsArm"));
    ASSERT_NE(arm, nullptr);
    arm(&waits);
    HANDLE hostThread = nullptr;
    std::thread foreignThread;
    if (c.other == Other::kHostThread) {
      hostThread = CreateThread(nullptr, 0, HostThreadFirstWait, &waits, 0, nullptr);
      ASSERT_NE(hostThread, nullptr);
    } else if (c.other == Other::kForeignThread) {
      foreignThread = std::thread(FirstWaitOnceUnmapping, &waits);
    }
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_TRUE(waits.waitedFor);
    EXPECT_FALSE(loader_test::IsMapped("LoaderUnmapWaits"));
    if (hostThread != nullptr) {
      EXPECT_EQ(WaitForSingleObject(hostThread, INFINITE), WAIT_OBJECT_0);
      CloseHandle(hostThread);
    }
    if (foreignThread.joinable()) foreignThread.join();
    CloseHandle(waits.given);
    CloseHandle(waits.waited);
  }
}

}  // namespace
