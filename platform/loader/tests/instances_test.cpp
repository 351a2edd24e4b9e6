// Modules per process: each process loads its own instance of a module, with
// its own globals and reference counts; a process's instances go when it ends,
// once the threads running in them have ended; holds and shared modules.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/kobject.h"
#include "host/module.h"
#include "loader_test_support.h"
#include "windows.h"
#include "worker_end.h"

namespace {

constexpr DWORD kProcessA = 0x7A00;
constexpr DWORD kProcessB = 0x7B00;

HMODULE LoadIn(DWORD process, const char16_t* name) {
  host::ProcessScope scope(process);
  return LoadLibraryW(name);
}

HMODULE HandleIn(DWORD process, const char16_t* name) {
  host::ProcessScope scope(process);
  return GetModuleHandleW(name);
}

int* ValueOf(HMODULE module) {
  auto value = reinterpret_cast<int* (*)()>(GetProcAddressW(module, u"WorkerValue"));
  return value != nullptr ? value() : nullptr;
}

// The loader ends a process's modules on the thread whose end lets it: wait
// for that, bounded, without a clock.
template <typename Pred>
bool Eventually(Pred pred) {
  for (int i = 0; i < 2000000; ++i) {
    if (pred()) return true;
    std::this_thread::yield();
  }
  return pred();
}

TEST(LoaderInstances, EachProcessHasItsOwnInstanceWithItsOwnGlobals) {
  const HMODULE a = LoadIn(kProcessA, u"LoaderWorker.dll");
  const HMODULE b = LoadIn(kProcessB, u"LoaderWorker.dll");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(host::loader::InstanceCount(u"LoaderWorker"), 2u);

  int* valueA = ValueOf(a);
  int* valueB = ValueOf(b);
  ASSERT_NE(valueA, nullptr);
  ASSERT_NE(valueB, nullptr);
  EXPECT_NE(valueA, valueB);
  *valueA = 11;
  EXPECT_EQ(*valueB, 0) << "a global written in one process is not another's";

  // Each process finds its own; a process that loaded none finds none.
  EXPECT_EQ(HandleIn(kProcessA, u"LoaderWorker"), a);
  EXPECT_EQ(HandleIn(kProcessB, u"LoaderWorker"), b);
  EXPECT_EQ(HandleIn(0x7C00, u"LoaderWorker"), nullptr);
  // A second load in one process is one more reference on its instance.
  EXPECT_EQ(LoadIn(kProcessA, u"loaderworker"), a);
  EXPECT_EQ(host::loader::ModuleReferenceCount(a), 2u);
  EXPECT_EQ(host::loader::ModuleReferenceCount(b), 1u);

  // A's end takes its instance, whatever references it held; B's stays as it was.
  *valueB = 22;
  host::loader::EndProcessModules(kProcessA);
  EXPECT_EQ(host::loader::ModuleReferenceCount(a), 0u);
  EXPECT_EQ(HandleIn(kProcessA, u"LoaderWorker"), nullptr);
  EXPECT_EQ(host::loader::InstanceCount(u"LoaderWorker"), 1u);
  EXPECT_EQ(*ValueOf(b), 22);

  // A new process gets a fresh instance.
  const HMODULE c = LoadIn(0x7C00, u"LoaderWorker.dll");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(*ValueOf(c), 0);
  host::loader::EndProcessModules(0x7C00);
  EXPECT_TRUE(FreeLibrary(b));
  EXPECT_EQ(host::loader::InstanceCount(u"LoaderWorker"), 0u);
}

TEST(LoaderInstances, AProcessEndRunsEveryDetachBeforeUnloadingAndTakesWhatItsModulesLoaded) {
  // LoaderHooks loads LoaderTables in its DllMain: the process's two instances.
  const HMODULE hooks = LoadIn(kProcessA, u"LoaderHooks.dll");
  ASSERT_NE(hooks, nullptr);
  const HMODULE other = LoadIn(kProcessB, u"LoaderHooks.dll");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(host::loader::InstanceCount(u"LoaderTables"), 2u);
  EXPECT_NE(HandleIn(kProcessA, u"LoaderTables"), HandleIn(kProcessB, u"LoaderTables"));

  host::loader::EndProcessModules(kProcessA);
  EXPECT_EQ(host::loader::ModuleReferenceCount(hooks), 0u);
  EXPECT_EQ(host::loader::InstanceCount(u"LoaderTables"), 1u);
  EXPECT_EQ(host::loader::InstanceCount(u"LoaderHooks"), 1u);
  EXPECT_NE(HandleIn(kProcessB, u"LoaderTables"), nullptr);

  EXPECT_TRUE(FreeLibrary(other));
  EXPECT_EQ(host::loader::InstanceCount(u"LoaderTables"), 0u);
}

TEST(LoaderInstances, AThreadRunningInAProcessModuleKeepsItsModulesUntilItEnds) {
  const HMODULE worker = LoadIn(kProcessA, u"LoaderWorker.dll");
  ASSERT_NE(worker, nullptr);
  auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(GetProcAddressW(worker, u"WorkerWaits"));
  ASSERT_NE(routine, nullptr);
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = CreateThread(nullptr, 0, routine, release, 0, nullptr);
  ASSERT_NE(thread, nullptr);

  host::loader::EndProcessModules(kProcessA);
  EXPECT_EQ(host::loader::ModuleReferenceCount(worker), 1u) << "the thread still runs the module's code";
  EXPECT_EQ(HandleIn(kProcessA, u"LoaderWorker"), worker);

  SetEvent(release);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 7u);
  EXPECT_TRUE(Eventually([&] { return host::loader::ModuleReferenceCount(worker) == 0; }));
  CloseHandle(thread);
  CloseHandle(release);
}

// A thread whose routine has returned still runs the module's code while its
// per-thread destructors run: its handle is signalled, and its process's
// modules go, only once it has ended.
TEST(LoaderInstances, AThreadStillRunningItsPerThreadDestructorsKeepsItsModules) {
  const HMODULE worker = LoadIn(kProcessA, u"LoaderWorker.dll");
  ASSERT_NE(worker, nullptr);
  auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(GetProcAddressW(worker, u"WorkerEndsLate"));
  ASSERT_NE(routine, nullptr);
  WorkerEnd end{CreateEventW(nullptr, TRUE, FALSE, nullptr), CreateEventW(nullptr, TRUE, FALSE, nullptr),
                CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  HANDLE thread = CreateThread(nullptr, 0, routine, &end, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(WaitForSingleObject(end.started, INFINITE), WAIT_OBJECT_0);

  EXPECT_EQ(WaitForSingleObject(thread, 0), static_cast<DWORD>(WAIT_TIMEOUT))
      << "the handle is signalled while the thread runs the module's code";
  host::loader::EndProcessModules(kProcessA);
  EXPECT_EQ(host::loader::ModuleReferenceCount(worker), 1u) << "the module went while its code still ran";

  SetEvent(end.go);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(end.ended, 0), WAIT_OBJECT_0) << "the handle was signalled before the thread ended";
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 8u);
  EXPECT_TRUE(Eventually([&] { return host::loader::ModuleReferenceCount(worker) == 0; }));
  CloseHandle(thread);
  for (HANDLE event : {end.started, end.go, end.ended}) CloseHandle(event);
}

DWORD WaitsForItsEvent(LPVOID event) {
  WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
  return 0;
}

// The end of a process's last thread releases its modules on a thread of its
// own: their detaches may wait for another thread to end, whose end (its
// handle signalled) does not wait for that release.
TEST(LoaderInstances, AReleaseMadeByALastThreadsEndMayWaitForAThread) {
  const HMODULE worker = LoadIn(kProcessA, u"LoaderWorker.dll");
  ASSERT_NE(worker, nullptr);
  auto waits = reinterpret_cast<LPTHREAD_START_ROUTINE>(GetProcAddressW(worker, u"WorkerWaits"));
  auto detachWaits = reinterpret_cast<void (*)(HANDLE, HANDLE)>(GetProcAddressW(worker, u"WorkerDetachWaits"));
  ASSERT_NE(waits, nullptr);
  ASSERT_NE(detachWaits, nullptr);
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE letGo = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE began = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE last = CreateThread(nullptr, 0, waits, go, 0, nullptr);         // the process's last thread
  HANDLE other = CreateThread(nullptr, 0, WaitsForItsEvent, letGo, 0, nullptr);  // the test's own
  ASSERT_NE(last, nullptr);
  ASSERT_NE(other, nullptr);
  detachWaits(began, other);

  host::loader::EndProcessModules(kProcessA);
  SetEvent(go);
  ASSERT_EQ(WaitForSingleObject(began, INFINITE), WAIT_OBJECT_0);
  SetEvent(letGo);
  EXPECT_TRUE(Eventually([&] { return WaitForSingleObject(other, 0) == WAIT_OBJECT_0; }))
      << "the thread's end waits for the release that waits for it";
  EXPECT_TRUE(Eventually([&] { return host::loader::ModuleReferenceCount(worker) == 0; }));
  EXPECT_EQ(WaitForSingleObject(last, INFINITE), WAIT_OBJECT_0);
  for (HANDLE handle : {last, other, go, letGo, began}) CloseHandle(handle);
}

TEST(LoaderInstances, AHeldInstanceOutlivesItsProcessUntilReleased) {
  const HMODULE worker = LoadIn(kProcessA, u"LoaderWorker.dll");
  ASSERT_NE(worker, nullptr);
  EXPECT_EQ(host::loader::HoldProcessModule(kProcessB, u"LoaderWorker.dll"), nullptr) << "B loaded none";
  const HMODULE held = host::loader::HoldProcessModule(kProcessA, u"LoaderWorker.dll");
  EXPECT_EQ(held, worker);
  *ValueOf(worker) = 5;

  host::loader::EndProcessModules(kProcessA);
  ASSERT_EQ(host::loader::ModuleReferenceCount(worker), 1u);
  EXPECT_EQ(*ValueOf(worker), 5) << "the holder still reads the ended process's state";
  EXPECT_EQ(HandleIn(kProcessA, u"LoaderWorker"), nullptr) << "no process owns it any more";
  // A load by another process is an instance of its own.
  const HMODULE fresh = LoadIn(kProcessB, u"LoaderWorker.dll");
  EXPECT_NE(fresh, worker);
  EXPECT_EQ(*ValueOf(fresh), 0);

  host::loader::ReleaseProcessModule(held);
  EXPECT_EQ(host::loader::ModuleReferenceCount(worker), 0u);
  EXPECT_TRUE(FreeLibrary(fresh));
}

TEST(LoaderInstances, ASharedModuleIsOneInstanceForEveryProcess) {
  const HMODULE a = LoadIn(kProcessA, u"LoaderSharedWorker.dll");
  const HMODULE b = LoadIn(kProcessB, u"LoaderSharedWorker.dll");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(host::loader::ModuleReferenceCount(a), 2u);
  *ValueOf(a) = 3;
  EXPECT_EQ(*ValueOf(b), 3);
  // A process's end leaves the shared instance to the references that remain.
  host::loader::EndProcessModules(kProcessA);
  EXPECT_EQ(host::loader::ModuleReferenceCount(a), 2u);
  EXPECT_TRUE(FreeLibrary(a));
  EXPECT_TRUE(FreeLibrary(b));
  EXPECT_EQ(host::loader::ModuleReferenceCount(a), 0u);
}

// A module's detach that waits (for work of its own) holds up only the thread
// that frees it: another process loads and frees modules meanwhile, and a load
// of the module by its own process waits for the unload and gets a fresh
// instance.
TEST(LoaderInstances, ADetachThatWaitsHoldsUpNoOtherLoad) {
  HANDLE detaching = CreateEventW(nullptr, TRUE, FALSE, u"loader_detaching");
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, u"loader_detach_release");
  ASSERT_TRUE(detaching != nullptr && release != nullptr);
  const HMODULE first = LoadIn(kProcessA, u"LoaderSlowDetach.dll");
  ASSERT_NE(first, nullptr);
  std::thread freeing([first] {
    host::ProcessScope scope(kProcessA);
    FreeLibrary(first);
  });
  ASSERT_EQ(WaitForSingleObject(detaching, INFINITE), WAIT_OBJECT_0);

  std::atomic<bool> othersDone{false};
  std::thread others([&] {
    const HMODULE tables = LoadIn(kProcessB, u"LoaderTables.dll");
    EXPECT_NE(tables, nullptr);
    host::ProcessScope scope(kProcessB);
    EXPECT_TRUE(FreeLibrary(tables));
    othersDone = true;
  });
  EXPECT_TRUE(loader_test::WithinGuard([&] { return othersDone.load(); })) << "another process's load waited for the detach";

  HMODULE again = nullptr;
  std::thread reloading([&] { again = LoadIn(kProcessA, u"LoaderSlowDetach.dll"); });
  EXPECT_TRUE(loader_test::WithinGuard([] { return host::loader::LoadsWaitingForDetach() == 1; }))
      << "the process's own load did not wait for the unload";
  SetEvent(release);
  freeing.join();
  reloading.join();
  others.join();
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, first) << "the detached instance was handed out";
  EXPECT_EQ(host::loader::ModuleReferenceCount(first), 0u);
  EXPECT_EQ(HandleIn(kProcessA, u"LoaderSlowDetach"), again);
  auto attaches = reinterpret_cast<int (*)()>(GetProcAddressW(again, u"SlowDetachAttaches"));
  ASSERT_NE(attaches, nullptr);
  EXPECT_EQ(attaches(), 1) << "the new instance heard its own attach";
  {
    host::ProcessScope scope(kProcessA);
    EXPECT_TRUE(FreeLibrary(again));
  }
  CloseHandle(detaching);
  CloseHandle(release);
}

}  // namespace

namespace {

// The process's instances of a module that the dynamic linker has mapped: a
// process's copy is a memory file named "<module>.so@<process>".
bool CopyMapped(const char* module, DWORD process) {
  char name[64];
  std::snprintf(name, sizeof(name), "memfd:%s.so@%x ", module, process);
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if ((line + " ").find(name) != std::string::npos) return true;
  return false;
}

// A module's detach at its process's end loads another module: that one is
// the process's too, and the end detaches and unloads it as well, also when
// the detaches go on loading without end (bounded: the last one loaded is
// unloaded without its detach).
TEST(LoaderInstances, AProcessEndTakesTheModulesItsModulesLoadWhileTheyDetach) {
  const struct {
    const char* name;
    const char16_t* module;
    std::vector<std::string> loaded;  // what its detaches load, each detached in turn
  } cases[] = {
      {"a detach loads another module", u"LoaderDetachLoads.dll", {"LoaderDetachEnd"}},
      {"detaches load each other without end", u"LoaderDetachPing.dll", {"LoaderDetachPong", "LoaderDetachPing"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<HANDLE> heard;
    for (const std::string& name : c.loaded) {
      const std::u16string event = u"detached " + std::u16string(name.begin(), name.end());
      heard.push_back(CreateEventW(nullptr, TRUE, FALSE, event.c_str()));
      ASSERT_NE(heard.back(), nullptr);
    }
    ASSERT_NE(LoadIn(kProcessA, c.module), nullptr);
    host::loader::EndProcessModules(kProcessA);
    for (size_t i = 0; i < c.loaded.size(); ++i) {
      const std::string& name = c.loaded[i];
      const std::u16string module(name.begin(), name.end());
      EXPECT_EQ(WaitForSingleObject(heard[i], 0), WAIT_OBJECT_0) << name << " did not hear its detach";
      EXPECT_EQ(HandleIn(kProcessA, module.c_str()), nullptr) << name << " stays the ended process's";
      EXPECT_EQ(host::loader::InstanceCount(module), 0u) << name << " stays loaded";
      EXPECT_FALSE(CopyMapped(name.c_str(), kProcessA)) << name << " stays mapped";
      CloseHandle(heard[i]);
    }
  }
}

}  // namespace
