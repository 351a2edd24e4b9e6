// The bridge unloaded while one of its power-report workers is held in its
// routine: no code of the bridge may run once it is unmapped. The worker is
// held in the client callback it calls (its routine's frames are the
// bridge's), the client frees the bridge on another thread, and the handset's
// clock is moved far past any wait of the unload, as a fast clock or a busy
// machine would. The bridge stays mapped until the worker has ended, and goes
// once it has.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "host/clock.h"
#include "host/module.h"
#include "host/orloapi.h"
#include "host/registry.h"
#include "host/testing.h"
#include "vekbridge.h"

namespace orlo = host::orloapi;

namespace {

// Guard against a hang only; every wait below is for an event.
constexpr auto kPatience = std::chrono::seconds(30);

// Far beyond any wait of the unload counted in the handset's time.
constexpr uint64_t kClockLeapMs = 10 * 60 * 1000;

struct Scene {
  std::mutex lock;
  std::condition_variable changed;
  DWORD heldWorker = 0;              // host thread id of the worker held in the callback
  bool releaseWorker = false;        // the test lets the held worker go on
  bool mappedAtWorkerReturn = false;  // the bridge was still loaded as the worker went back into it
  const void* bridgeCode = nullptr;  // an address in the bridge's code
  std::atomic<DWORD> unloader{0};    // host thread id of the thread that frees the bridge
  unsigned unloaderWaits = 0;        // waits the unloader entered on a thread's handle (after the leap: counted)
  bool unloaderArmed = false;        // the unloader entered a wait: its next clock read fixes that wait's end
  bool unloaderWaitFixed = false;    // ... and has read the clock since
  bool leapDone = false;
  bool unloaded = false;             // FreeLibrary has returned
};

Scene* g_scene = nullptr;

bool Mapped(const void* address) {
  Dl_info info{};
  return dladdr(address, &info) != 0 && info.dli_fname != nullptr;
}

// Whether the loader still counts the address as code of a loaded module.
bool BridgeOnRecord(const void* address) { return host::loader::ProcessOfAddress(address) != 0; }

// The client callback: the first power record holds its worker until released.
void HoldPowerWorker(const VekNotifyVariant* pRecord) {
  if (pRecord->aNotify != VEK_NOTIFY_Power) return;
  Scene& scene = *g_scene;
  std::unique_lock lock(scene.lock);
  if (scene.heldWorker != 0) return;
  scene.heldWorker = GetCurrentThreadId();
  scene.changed.notify_all();
  scene.changed.wait_for(lock, kPatience, [&] { return scene.releaseWorker; });
  // Not dladdr: an unload under way holds the dynamic linker's lock.
  scene.mappedAtWorkerReturn = BridgeOnRecord(scene.bridgeCode);
}

// Waits the unloader enters on a thread's handle: before the leap the first
// one arms the clock-read watch (the wait's end is fixed at its next read of
// the clock); after it each one is counted.
void OnWaitEntry(DWORD count, const HANDLE* handles) {
  Scene& scene = *g_scene;
  if (GetCurrentThreadId() != scene.unloader.load()) return;
  bool onThread = false;
  for (DWORD i = 0; i < count; ++i) onThread = onThread || GetThreadId(handles[i]) != 0;
  std::lock_guard lock(scene.lock);
  if (!onThread) return;
  if (!scene.leapDone) {
    scene.unloaderArmed = true;
  } else {
    ++scene.unloaderWaits;
    scene.changed.notify_all();
  }
}

// May run under the kernel's lock: touches only the scene.
void OnClockRead() {
  Scene& scene = *g_scene;
  if (GetCurrentThreadId() != scene.unloader.load()) return;
  std::lock_guard lock(scene.lock);
  if (!scene.unloaderArmed || scene.unloaderWaitFixed) return;
  scene.unloaderWaitFixed = true;
  scene.changed.notify_all();
}

// Loads the bridge on a fresh CDMA module, brings it up as the driver does
// and subscribes `client` to the power reports; `code` becomes an address in
// the bridge's code. Null when a step fails (the failure is recorded).
HMODULE BridgeHearingPower(PFN_VEK_NOTIFY_CALLBACK client, const void** code) {
  host::registry::Reset();
  orlo::Reset();
  orlo::SetTechnology(orlo::Technology::Cdma);
  HMODULE module = LoadLibraryW(u"modembridge.dll");
  EXPECT_NE(module, nullptr);
  if (module == nullptr) return nullptr;
  auto startup = reinterpret_cast<decltype(&VekApiStartup)>(GetProcAddressW(module, u"VekApiStartup"));
  auto select = reinterpret_cast<decltype(&VekSelectAirServer)>(GetProcAddressW(module, u"VekSelectAirServer"));
  auto registerCallback =
      reinterpret_cast<decltype(&VekRegisterCallback)>(GetProcAddressW(module, u"VekRegisterCallback"));
  auto notify = reinterpret_cast<decltype(&VekNotify)>(GetProcAddressW(module, u"VekNotify"));
  EXPECT_TRUE(startup && select && registerCallback && notify);
  if (!(startup && select && registerCallback && notify)) return nullptr;
  *code = reinterpret_cast<const void*>(startup);
  VEK_STRUCT_AirServer server = {20, {}, VEK_PID_MODULE_A};
  const bool up = startup() == VEK_RCODE_OK && select(&server) == VEK_RCODE_OK &&
                  registerCallback(client, 0xFFFFFFFF, 0xFFFFFFFF) == VEK_RCODE_OK &&
                  notify(VEK_NOTIFY_Power, 0) == VEK_RCODE_OK;
  EXPECT_TRUE(up) << "the bridge did not come up";
  return up ? module : nullptr;
}

TEST(BridgeUnload, PowerWorkerHeldInItsRoutineEndsBeforeTheBridgeIsUnmapped) {
  Scene scene;
  g_scene = &scene;
  HMODULE module = BridgeHearingPower(&HoldPowerWorker, &scene.bridgeCode);
  ASSERT_NE(module, nullptr);
  ASSERT_TRUE(Mapped(scene.bridgeCode));

  // A power report: its worker reaches the client and is held there.
  orlo::RaisePower(orlo::kPowerLowPower);
  {
    std::unique_lock lock(scene.lock);
    ASSERT_TRUE(scene.changed.wait_for(lock, kPatience, [&] { return scene.heldWorker != 0; }))
        << "no power-report worker reached the client";
  }

  // The client frees the bridge meanwhile; the handset's clock moves only when the test moves it.
  host::testing::ManualClock clock;
  host::testing::SetWaitEntryHook(&OnWaitEntry);
  host::testing::SetClockReadHook(&OnClockRead);
  std::thread unloader([&] {
    scene.unloader = GetCurrentThreadId();
    FreeLibrary(module);
    std::lock_guard lock(scene.lock);
    scene.unloaded = true;
    scene.changed.notify_all();
  });

  // Once the unload waits (its end fixed on the handset's clock), the clock
  // leaps; then the unload either goes on waiting for a thread or is over.
  {
    std::unique_lock lock(scene.lock);
    const bool waiting =
        scene.changed.wait_for(lock, kPatience, [&] { return scene.unloaderWaitFixed || scene.unloaded; });
    EXPECT_TRUE(waiting) << "the unload neither waited nor ended";
    scene.leapDone = true;
  }
  host::clock::Advance(kClockLeapMs);
  {
    // The unload either waits for a thread again, or has gone past its wait
    // (the loader has taken the bridge's code off its record; it tells of
    // that by no event, so the record is looked at between short waits).
    std::unique_lock lock(scene.lock);
    const auto guard = std::chrono::steady_clock::now() + kPatience;
    while (scene.unloaderWaits == 0 && !scene.unloaded && BridgeOnRecord(scene.bridgeCode) &&
           std::chrono::steady_clock::now() < guard) {
      scene.changed.wait_for(lock, std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(scene.unloaded) << "the bridge's unload ended while its power-report worker still ran";
    EXPECT_TRUE(BridgeOnRecord(scene.bridgeCode))
        << "the loader let the bridge go while its power-report worker still ran";
    scene.releaseWorker = true;
    scene.changed.notify_all();
  }
  {
    std::unique_lock lock(scene.lock);
    EXPECT_TRUE(scene.changed.wait_for(lock, kPatience, [&] { return scene.unloaded; }))
        << "the unload did not end once the worker could";
  }
  unloader.join();
  host::testing::SetWaitEntryHook(nullptr);
  host::testing::SetClockReadHook(nullptr);

  EXPECT_TRUE(scene.mappedAtWorkerReturn) << "the worker went back into a bridge the loader had let go";
  EXPECT_FALSE(Mapped(scene.bridgeCode)) << "the bridge stayed loaded after its worker had ended";
  orlo::WaitIdle();
  orlo::Reset();
  g_scene = nullptr;
}

// The client frees the bridge from inside a power-report worker's delivery,
// on the worker's own thread: the unload cannot wait for that worker, so its
// code stays mapped until the worker's thread has ended, and then goes. Kept
// last in this program: no load of the bridge follows that unmapping.
struct SelfUnload {
  HMODULE module = nullptr;
  std::atomic<bool> freed{false};
  std::atomic<bool> onRecordAfterFree{false};
  std::atomic<bool> mappedAfterFree{false};
  const void* bridgeCode = nullptr;
};
SelfUnload* g_selfUnload = nullptr;

void FreeBridgeFromWorker(const VekNotifyVariant* pRecord) {
  SelfUnload& self = *g_selfUnload;
  if (pRecord->aNotify != VEK_NOTIFY_Power || self.freed.exchange(true)) return;
  FreeLibrary(self.module);
  self.onRecordAfterFree = BridgeOnRecord(self.bridgeCode);
  self.mappedAfterFree = Mapped(self.bridgeCode);
}

TEST(BridgeUnload, BridgeFreedOnItsOwnWorkerStaysMappedUntilThatWorkerHasEnded) {
  SelfUnload self;
  g_selfUnload = &self;
  self.module = BridgeHearingPower(&FreeBridgeFromWorker, &self.bridgeCode);
  ASSERT_NE(self.module, nullptr);

  orlo::RaisePower(orlo::kPowerLowPower);
  // The bridge goes once its worker has ended; the dynamic linker tells of
  // that by no event, so the mapping is looked at between short waits.
  std::mutex lock;
  std::condition_variable never;
  std::unique_lock held(lock);
  const auto guard = std::chrono::steady_clock::now() + kPatience;
  while (!(self.freed && Mapped(self.bridgeCode) == false) && std::chrono::steady_clock::now() < guard) {
    never.wait_for(held, std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(self.freed) << "no power-report worker reached the client";
  EXPECT_TRUE(self.onRecordAfterFree) << "the loader forgot the bridge while its worker still ran in it";
  EXPECT_TRUE(self.mappedAfterFree) << "the bridge was unmapped under the worker that freed it";
  EXPECT_FALSE(Mapped(self.bridgeCode)) << "the bridge stayed mapped after its worker had ended";
  orlo::WaitIdle();
  orlo::Reset();
  g_selfUnload = nullptr;
}

}  // namespace
