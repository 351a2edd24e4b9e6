// A module's global destructor, which the FreeLibrary that unmaps it runs
// while the dynamic linker holds its lock, asks the loader for a module's
// handle while another thread makes an ordinary call (a lookup of an export,
// its first read of the program name, its first call into OrloApi), and waits
// for that call. Neither the destructor's call nor the other thread's may need
// the linker's lock: FreeLibrary returns. Each case runs in a process of its
// own, so that one that hangs fails alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "unload_calls.h"
#include "windows.h"

namespace {

constexpr DWORD kPatienceMs = 60000;  // a guard against a hang only

struct Other {
  UnloadCalls* calls = nullptr;
  HMODULE hooks = nullptr;    // LoaderHooks, loaded beforehand
  FARPROC getPower = nullptr;  // OrloApi's GetPower, looked up beforehand
  bool (*call)(const Other&) = nullptr;
  bool answered = false;
};

bool LooksUpAnExport(const Other& other) { return GetProcAddressW(other.hooks, u"HooksAnswer") != nullptr; }

bool ReadsTheProgramName(const Other&) {
  WCHAR path[MAX_PATH];
  return GetModuleFileNameW(nullptr, path, MAX_PATH) > 0;
}

bool CallsOrloApi(const Other& other) {
  ULONG mode = 0;
  reinterpret_cast<ULONG (*)(ULONG*)>(other.getPower)(&mode);
  return true;
}

// The other thread: its call once the module's destructor runs.
DWORD WINAPI CallsOnceUnmapping(LPVOID parameter) {
  auto* other = static_cast<Other*>(parameter);
  WaitForSingleObject(other->calls->unmapping, INFINITE);
  SetEvent(other->calls->calling);
  other->answered = other->call(*other);
  SetEvent(other->calls->called);
  return 0;
}

DWORD WINAPI Frees(LPVOID module) { return FreeLibrary(static_cast<HMODULE>(module)) ? 0 : 1; }

[[noreturn]] void Fail(int code, const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::fflush(stderr);
  std::_Exit(code);
}

struct UnloadCallCase {
  const char* name;
  bool (*call)(const Other&);
  bool needsOrloApi;
};

// In the case's own process: the module's unload while the other thread calls.
[[noreturn]] void UnloadWhileAnotherCalls(const UnloadCallCase& c) {
  static UnloadCalls calls;
  for (HANDLE* event : {&calls.unmapping, &calls.calling, &calls.called})
    *event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  calls.asked = u"LoaderHooks.dll";
  static Other other;
  other.calls = &calls;
  other.call = c.call;
  other.hooks = LoadLibraryW(u"LoaderHooks.dll");
  if (other.hooks == nullptr) Fail(10, "LoaderHooks did not load");
  if (c.needsOrloApi) {
    const HMODULE orloApi = LoadLibraryW(u"OrloApi.dll");
    other.getPower = orloApi != nullptr ? GetProcAddressW(orloApi, u"GetPower") : nullptr;
    if (other.getPower == nullptr) Fail(11, "OrloApi's GetPower was not found");
  }
  const HMODULE module = LoadLibraryW(u"LoaderUnloadCalls.dll");
  const auto arm = module != nullptr ? reinterpret_cast<void (*)(UnloadCalls*)>(GetProcAddressW(module, u"UnloadCallsArm"))
                                     : nullptr;
  if (arm == nullptr) Fail(12, "LoaderUnloadCalls did not load");
  arm(&calls);
  const HANDLE caller = CreateThread(nullptr, 0, CallsOnceUnmapping, &other, 0, nullptr);
  const HANDLE freeing = CreateThread(nullptr, 0, Frees, module, 0, nullptr);
  if (caller == nullptr || freeing == nullptr) Fail(13, "a thread did not start");
  if (WaitForSingleObject(freeing, kPatienceMs) != WAIT_OBJECT_0) Fail(1, "FreeLibrary has not returned in 60 s");
  DWORD code = 1;
  GetExitCodeThread(freeing, &code);
  if (code != 0) Fail(2, "FreeLibrary failed");
  if (!calls.waitedFor) Fail(3, "the destructor's wait for the other call failed");
  if (calls.found != other.hooks) Fail(4, "GetModuleHandleW in the destructor did not find LoaderHooks");
  if (WaitForSingleObject(caller, kPatienceMs) != WAIT_OBJECT_0) Fail(5, "the other thread has not ended in 60 s");
  if (!other.answered) Fail(6, "the other thread's call was not answered");
  std::fflush(stderr);
  std::_Exit(0);
}

TEST(LoaderUnload, AModuleGlobalDestructorCallsTheLoaderAndWaitsForAnotherThreadsCall) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const UnloadCallCase cases[] = {
      {"the other thread looks up an export with GetProcAddressW", LooksUpAnExport, false},
      {"the other thread reads the program name for the first time", ReadsTheProgramName, false},
      {"the other thread makes its first OrloApi call", CallsOrloApi, true},
  };
  for (const UnloadCallCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(UnloadWhileAnotherCalls(c), ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
