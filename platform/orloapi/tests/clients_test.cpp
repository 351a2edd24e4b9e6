// The simulated module serves several clients: each process's instance of the
// module library connects, registers its callbacks and hears every event it
// registered for, in its own process; one client's disconnect or unload ends
// only its own connection; a power change or a removal reaches every client.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "host/debug.h"
#include "host/kobject.h"
#include "host/module.h"
#include "host/orloapi.h"
#include "host/registry.h"
#include "windows.h"

namespace orlo = host::orloapi;

namespace {

constexpr DWORD kProcessA = 0x6A00;
constexpr DWORD kProcessB = 0x6B00;

// What each client's callbacks heard: "<client> <event> <value>" and the
// process each ran in.
struct Heard {
  std::mutex lock;
  std::vector<std::string> events;
  std::vector<DWORD> processes;
} g_heard;

void Note(const std::string& event) {
  std::lock_guard guard(g_heard.lock);
  g_heard.events.push_back(event);
  g_heard.processes.push_back(GetCurrentProcessId());
}
void PowerA(ULONG mode) { Note("A power " + std::to_string(mode)); }
void PowerB(ULONG mode) { Note("B power " + std::to_string(mode)); }
void SignalB(INT8 dBm, ULONG) { Note("B signal " + std::to_string(dBm)); }
void RemovalA(ULONG) { Note("A removal"); }
void RemovalB(ULONG) { Note("B removal"); }

std::vector<std::string> TakeHeard() {
  orlo::WaitIdle();
  std::lock_guard guard(g_heard.lock);
  std::vector<std::string> events;
  events.swap(g_heard.events);
  return events;
}

// One process's instance of "OrloApi.dll", bound by name as the bridge binds it.
struct Instance {
  explicit Instance(DWORD process) : process(process) {
    host::ProcessScope scope(process);
    module = LoadLibraryW(u"OrloApi.dll");
  }
  ~Instance() {
    if (module != nullptr) FreeLibrary(module);
  }
  template <typename Fn>
  Fn Bind(const char16_t* name) const {
    return reinterpret_cast<Fn>(GetProcAddressW(module, name));
  }
  ULONG Connect() const { return Bind<ULONG (*)()>(u"QCWWANConnect")(); }
  ULONG Disconnect() const { return Bind<ULONG (*)()>(u"QCWWANDisconnect")(); }
  ULONG GetPower(ULONG* mode) const { return Bind<ULONG (*)(ULONG*)>(u"GetPower")(mode); }
  ULONG OnPower(tFNPower fn) const { return Bind<ULONG (*)(tFNPower)>(u"SetPowerCallback")(fn); }
  ULONG OnSignal(tFNSignalStrength fn) const {
    return Bind<ULONG (*)(tFNSignalStrength, BYTE, INT8*)>(u"SetSignalStrengthCallback")(fn, 0, nullptr);
  }
  ULONG OnByteTotals(tFNByteTotals fn) const {
    return Bind<ULONG (*)(tFNByteTotals, BYTE)>(u"SetByteTotalsCallback")(fn, 1);
  }
  ULONG OnRemoval(tFNDeviceRemoval fn) const {
    return Bind<ULONG (*)(tFNDeviceRemoval)>(u"VekSetDeviceRemovalCallback")(fn);
  }
  void Unload() {
    FreeLibrary(module);
    module = nullptr;
  }

  DWORD process;
  HMODULE module = nullptr;
};

class ModuleClients : public ::testing::Test {
 protected:
  void SetUp() override {
    host::registry::Reset();
    orlo::Reset();
    TakeHeard();
    std::lock_guard guard(g_heard.lock);
    g_heard.processes.clear();
  }
  void TearDown() override {
    orlo::WaitIdle();
    orlo::Reset();
  }
};

TEST_F(ModuleClients, EachClientHearsWhatItRegisteredForInItsOwnProcess) {
  Instance a(kProcessA), b(kProcessB);
  ASSERT_NE(a.module, nullptr);
  ASSERT_NE(b.module, nullptr);
  ASSERT_NE(a.module, b.module) << "each process loads its own instance";
  ASSERT_EQ(a.Connect(), 0u);
  ASSERT_EQ(b.Connect(), 0u);
  ASSERT_EQ(a.OnPower(PowerA), 0u);
  ASSERT_EQ(b.OnPower(PowerB), 0u);
  ASSERT_EQ(b.OnSignal(SignalB), 0u);
  EXPECT_TRUE(orlo::IsRegistered(orlo::Callback::SignalStrength));

  orlo::RaiseSignalStrength(-90, orlo::kRadioCdma1x);
  EXPECT_EQ(TakeHeard(), std::vector<std::string>{"B signal -90"}) << "A did not ask for the signal";
  orlo::RaisePower(orlo::kPowerLowPower);
  auto heard = TakeHeard();
  std::sort(heard.begin(), heard.end());
  EXPECT_EQ(heard, (std::vector<std::string>{"A power 1", "B power 1"}));
  {
    std::lock_guard guard(g_heard.lock);
    std::vector<DWORD> processes = g_heard.processes;
    std::sort(processes.begin(), processes.end());
    EXPECT_EQ(processes, (std::vector<DWORD>{kProcessA, kProcessB, kProcessB}))
        << "each callback runs in its own client's process";
  }

  // A registration replaces only that client's own.
  ASSERT_EQ(a.OnPower(nullptr), 0u);
  orlo::RaisePower(orlo::kPowerOnline);
  EXPECT_EQ(TakeHeard(), std::vector<std::string>{"B power 0"});
}

TEST_F(ModuleClients, OneClientsDisconnectOrUnloadLeavesTheOtherConnectedAndHearing) {
  Instance a(kProcessA), b(kProcessB);
  ASSERT_EQ(a.Connect(), 0u);
  ASSERT_EQ(b.Connect(), 0u);
  ASSERT_EQ(a.OnPower(PowerA), 0u);
  ASSERT_EQ(b.OnPower(PowerB), 0u);

  ASSERT_EQ(a.Disconnect(), 0u);
  ULONG mode = 99;
  EXPECT_EQ(a.GetPower(&mode), orlo::kStatusNotConnected) << "A's own connection is gone";
  EXPECT_EQ(b.GetPower(&mode), 0u);
  EXPECT_EQ(mode, orlo::kPowerOnline);
  EXPECT_TRUE(orlo::IsConnected());
  // A disconnect of a client that holds none gives back nobody else's.
  ASSERT_EQ(a.Disconnect(), 0u);
  EXPECT_EQ(b.GetPower(&mode), 0u);

  // A client connected again, then unloaded with its connection held: its
  // connection and its callbacks go with it.
  ASSERT_EQ(a.Connect(), 0u);
  a.Unload();
  orlo::RaisePower(orlo::kPowerLowPower);
  EXPECT_EQ(TakeHeard(), std::vector<std::string>{"B power 1"});
  EXPECT_TRUE(orlo::IsConnected());
  ASSERT_EQ(b.Disconnect(), 0u);
  EXPECT_FALSE(orlo::IsConnected());
}

TEST_F(ModuleClients, AClientThatDisconnectedWithItsCallbacksLeftHearsNothingUntilItConnectsAgain) {
  Instance a(kProcessA), b(kProcessB);
  ASSERT_EQ(a.Connect(), 0u);
  ASSERT_EQ(b.Connect(), 0u);
  ASSERT_EQ(a.OnPower(PowerA), 0u);
  ASSERT_EQ(b.OnPower(PowerB), 0u);
  ASSERT_EQ(b.OnSignal(SignalB), 0u);

  ASSERT_EQ(b.Disconnect(), 0u);
  orlo::RaisePower(orlo::kPowerLowPower);
  orlo::RaiseSignalStrength(-90, orlo::kRadioCdma1x);
  EXPECT_EQ(TakeHeard(), std::vector<std::string>{"A power 1"}) << "B's indications ended with its connection";

  // Connected again, it hears what it registered before.
  ASSERT_EQ(b.Connect(), 0u);
  orlo::RaiseSignalStrength(-80, orlo::kRadioCdma1x);
  EXPECT_EQ(TakeHeard(), std::vector<std::string>{"B signal -80"});
}

TEST_F(ModuleClients, ARemovalReachesEveryClientAndEndsEveryConnection) {
  Instance a(kProcessA), b(kProcessB);
  ASSERT_EQ(a.Connect(), 0u);
  ASSERT_EQ(b.Connect(), 0u);
  ASSERT_EQ(a.OnRemoval(RemovalA), 0u);
  ASSERT_EQ(b.OnRemoval(RemovalB), 0u);

  orlo::Remove();
  auto heard = TakeHeard();
  std::sort(heard.begin(), heard.end());
  EXPECT_EQ(heard, (std::vector<std::string>{"A removal", "B removal"}));
  orlo::Insert();
  ULONG mode = 0;
  EXPECT_EQ(a.GetPower(&mode), orlo::kStatusNotConnected);
  EXPECT_EQ(b.GetPower(&mode), orlo::kStatusNotConnected);
  EXPECT_FALSE(orlo::IsConnected());
  ASSERT_EQ(b.Connect(), 0u);
  EXPECT_EQ(b.GetPower(&mode), 0u);
  EXPECT_EQ(a.GetPower(&mode), orlo::kStatusNotConnected);
}

// Byte totals heard by a client, in the order heard; the slow client's first
// report waits until the test releases it.
struct Totals {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<ULONGLONG> heard;
  bool holdFirst = false;
  bool released = false;
  // Waits for `pred`, bounded in real time only as a guard against a hang.
  template <typename Pred>
  bool WaitFor(Pred pred) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(120), pred);
  }
  void Hear(ULONGLONG tx) {
    std::unique_lock guard(lock);
    heard.push_back(tx);
    changed.notify_all();
    if (holdFirst && heard.size() == 1) changed.wait(guard, [this] { return released; });
  }
};
Totals g_slow;  // does not take its events while its first report waits
Totals g_quick;
void SlowHearsTotals(ULONGLONG tx, ULONGLONG) { g_slow.Hear(tx); }
void QuickHearsTotals(ULONGLONG tx, ULONGLONG) { g_quick.Hear(tx); }

// A client that does not take its events keeps at most 4096 of them queued:
// past that its oldest go, the drop is logged once for the burst, and once it
// reads again it hears the latest ones in the module's order. The other client
// hears every event in order meanwhile.
TEST_F(ModuleClients, AClientThatDoesNotTakeItsEventsKeepsTheLatestAndHoldsBackNoOther) {
  constexpr ULONGLONG kKept = 4096;
  constexpr ULONGLONG kRaised = 3 * kKept + 100;
  g_slow.heard.clear();
  g_quick.heard.clear();
  g_slow.holdFirst = true;
  g_slow.released = false;
  g_quick.holdFirst = false;
  Instance slow(kProcessA), quick(kProcessB);
  ASSERT_EQ(slow.Connect(), 0u);
  ASSERT_EQ(quick.Connect(), 0u);
  ASSERT_EQ(slow.OnByteTotals(SlowHearsTotals), 0u);
  ASSERT_EQ(quick.OnByteTotals(QuickHearsTotals), 0u);
  const uint64_t droppedBefore = orlo::DroppedEvents();
  host::debug::StartCapture();

  // The slow client takes the first report and does not return from it.
  orlo::RaiseByteTotals(1, 0);
  ASSERT_TRUE(g_slow.WaitFor([] { return g_slow.heard.size() == 1; }));
  // The rest in bursts the quick client takes as they come (each well inside
  // its own bound). Each event goes to both clients' queues at once: once the
  // quick client heard the last, the slow one's queue holds what it keeps.
  constexpr ULONGLONG kBurst = 1000;
  for (ULONGLONG tx = 2; tx <= kRaised; ++tx) {
    orlo::RaiseByteTotals(tx, 0);
    if (tx % kBurst == 0 || tx == kRaised) {
      ASSERT_TRUE(g_quick.WaitFor([tx] { return g_quick.heard.size() == tx; })) << g_quick.heard.size() << " heard";
    }
  }
  {
    std::lock_guard guard(g_slow.lock);
    EXPECT_EQ(g_slow.heard, std::vector<ULONGLONG>{1}) << "the slow client is still in its first report";
    g_slow.released = true;
    g_slow.changed.notify_all();
  }
  orlo::WaitIdle();
  host::debug::StopCapture();

  std::vector<ULONGLONG> all(kRaised);
  for (ULONGLONG i = 0; i < kRaised; ++i) all[i] = i + 1;
  EXPECT_EQ(g_quick.heard, all) << "the quick client lost an event or heard one out of order";
  std::vector<ULONGLONG> kept{1};  // the report under way, then the latest 4096
  for (ULONGLONG tx = kRaised - kKept + 1; tx <= kRaised; ++tx) kept.push_back(tx);
  EXPECT_EQ(g_slow.heard, kept) << "the slow client did not hear the latest events in order";
  EXPECT_EQ(orlo::DroppedEvents() - droppedBefore, kRaised - 1 - kKept);
  const auto lines = host::debug::TakeCaptured();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            return line.find("a client of process 6a00 does not take its events") != std::string::npos;
                          }),
            1)
      << "the burst of drops is logged once";
  ASSERT_EQ(slow.OnByteTotals(nullptr), 0u);
  ASSERT_EQ(quick.OnByteTotals(nullptr), 0u);
}

}  // namespace
