// The simulated module serves several clients: each process's instance of the
// module library connects, registers its callbacks and hears every event it
// registered for, in its own process; one client's disconnect or unload ends
// only its own connection; a power change or a removal reaches every client.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <dlfcn.h>
#include <unistd.h>

#include "host/debug.h"
#include "host/kobject.h"
#include "host/module.h"
#include "host/orloapi.h"
#include "host/registry.h"
#include "windows.h"

namespace orlo = host::orloapi;

extern "C" void (*g_orloWhileLoading)();  // run by the probe library's constructor

namespace {

constexpr DWORD kProcessA = 0x6A00;
constexpr DWORD kProcessB = 0x6B00;
constexpr DWORD kProcessC = 0x6C00;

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
  ULONG OnRoaming(tFNRoamingIndicator fn) const {
    return Bind<ULONG (*)(tFNRoamingIndicator)>(u"SetRoamingIndicatorCallback")(fn);
  }
  ULONG OnNewSms(tFNNewSMS fn) const { return Bind<ULONG (*)(tFNNewSMS)>(u"SetNewSMSCallback")(fn); }
  ULONG OnCallInfo(tFNCallInfo fn) const { return Bind<ULONG (*)(tFNCallInfo)>(u"SetCallInfoCallback")(fn); }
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

// ---- Bursts: a client that takes its events loses none of them; one whose
// callback does not return keeps the bound, its one-time events and the
// latest state reports.

// The byte totals one client heard: how many, whether in the module's order
// (each above the one before), and the values themselves when asked to keep
// them. Its first report may be held until the test releases it.
struct Stream {
  std::mutex lock;
  std::condition_variable changed;
  uint64_t count = 0;
  ULONGLONG last = 0;
  bool inOrder = true;
  bool keep = false;
  std::vector<ULONGLONG> kept;
  std::vector<std::string> others;  // its other events, in the order heard
  bool holdNext = false;            // the next report waits for the release
  bool held = false;                // a report is waiting
  bool released = false;

  void Clear() {
    std::lock_guard guard(lock);
    count = 0;
    last = 0;
    inOrder = true;
    keep = false;
    kept.clear();
    others.clear();
    holdNext = held = released = false;
  }
  template <typename Pred>
  bool WaitFor(Pred pred) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(240), pred);
  }
  void Hear(ULONGLONG tx) {
    std::unique_lock guard(lock);
    ++count;
    if (tx <= last) inOrder = false;
    last = tx;
    if (keep) kept.push_back(tx);
    changed.notify_all();
    if (holdNext) {
      holdNext = false;
      held = true;
      changed.notify_all();
      changed.wait(guard, [this] { return released; });
      held = false;
      released = false;
    }
  }
  void Other(const std::string& event) {
    std::lock_guard guard(lock);
    others.push_back(event);
    if (keep) kept.push_back(0);  // its place among the reports
    changed.notify_all();
  }
  void Release() {
    std::lock_guard guard(lock);
    released = true;
    changed.notify_all();
  }
};
std::array<Stream, 3> g_streams;
template <int N>
void HearsTotals(ULONGLONG tx, ULONGLONG) {
  g_streams[N].Hear(tx);
}
template <int N>
void HearsRoaming(ULONG roaming) {
  g_streams[N].Other("roaming " + std::to_string(roaming));
}
template <int N>
void HearsSms(ULONG storage, ULONG index) {
  g_streams[N].Other("sms " + std::to_string(storage) + " " + std::to_string(index));
}
template <int N>
void HearsPower(ULONG mode) {
  g_streams[N].Other("power " + std::to_string(mode));
}
template <int N>
void HearsRemoval(ULONG status) {
  g_streams[N].Other("removal " + std::to_string(status));
}
template <int N>
void HearsCall(arrCallInfo* info, arrRemotePartyNum*, arrRemotePartyName*, arrAlertingType*, arrSvcOption*,
               arrCallEndReason*, arrAlphaIDInfo*, arrPeerNumInfo*, arrDiagInfo*, arrPeerNumInfo*, arrPeerNumInfo*,
               arrAlertingPattern*) {
  g_streams[N].Other("call " + std::to_string(info != nullptr ? info->numInstances : 0));
}

// Three clients, each hearing byte totals on its own stream.
struct ThreeClients {
  ThreeClients() : a(kProcessA), b(kProcessB), c(kProcessC) {
    for (Stream& stream : g_streams) stream.Clear();
    EXPECT_EQ(a.Connect(), 0u);
    EXPECT_EQ(b.Connect(), 0u);
    EXPECT_EQ(c.Connect(), 0u);
    EXPECT_EQ(a.OnByteTotals(HearsTotals<0>), 0u);
    EXPECT_EQ(b.OnByteTotals(HearsTotals<1>), 0u);
    EXPECT_EQ(c.OnByteTotals(HearsTotals<2>), 0u);
  }
  Instance a, b, c;
};

// Raises byte totals *tx + 1 to `last` in rounds, each heard by the clients
// that keep up before the next is raised: a client that keeps up is never
// behind by the bound. False when one of them did not hear a round.
constexpr ULONGLONG kRound = 500;
bool RaiseTotalsKeptUpWith(ULONGLONG* tx, ULONGLONG last, std::initializer_list<Stream*> keepingUp) {
  while (*tx < last) {
    const ULONGLONG end = std::min(last, *tx + kRound);
    while (*tx < end) orlo::RaiseByteTotals(++*tx, 0);
    for (Stream* stream : keepingUp) {
      if (!stream->WaitFor([&] { return stream->last >= end; })) return false;
    }
  }
  return true;
}

// Waits until the module has dropped `count` events since `before` (the
// clients it drops them for are held in a callback: nothing else tells),
// bounded in real time as a guard.
bool WaitForDropped(uint64_t before, uint64_t count) {
  const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (orlo::DroppedEvents() - before < count) {
    if (std::chrono::steady_clock::now() > guard) return false;
    std::this_thread::yield();
  }
  return true;
}

// The resident memory of the process, in bytes.
uint64_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  uint64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // the sanitizers keep freed memory aside: no measure of growth
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Three clients that keep up (a burst of 10,000 raised in rounds, each heard
// before the next) hear every event in the module's order, and the module
// drops nothing. Held in their first report while the burst is raised, they
// are behind by more than the bound: once let go each hears the reports it
// kept in the module's order, ending with the last, and the SMS raised in the
// middle of the burst; what it does not hear, the module dropped for it.
TEST_F(ModuleClients, ClientsThatKeepUpHearEveryEventAndOnesBehindTheLatestInOrder) {
  constexpr uint64_t kRaised = 10000;
  struct Case {
    const char* name;
    bool behind;
  } cases[] = {{"kept up with", false}, {"held in their first report through the burst", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ThreeClients clients;
    EXPECT_EQ(clients.a.OnNewSms(HearsSms<0>), 0u);
    EXPECT_EQ(clients.b.OnNewSms(HearsSms<1>), 0u);
    EXPECT_EQ(clients.c.OnNewSms(HearsSms<2>), 0u);
    const uint64_t droppedBefore = orlo::DroppedEvents();
    ULONGLONG tx = 0;
    if (c.behind) {
      for (Stream& stream : g_streams) {
        std::lock_guard guard(stream.lock);
        stream.holdNext = true;
      }
      orlo::RaiseByteTotals(++tx, 0);
      for (Stream& stream : g_streams) ASSERT_TRUE(stream.WaitFor([&] { return stream.held; }));
      while (tx < kRaised / 2) orlo::RaiseByteTotals(++tx, 0);
      orlo::RaiseNewSMS(orlo::kSmsStorageModule, 3);
      while (tx < kRaised) orlo::RaiseByteTotals(++tx, 0);
      // Each client's queue is at the bound once the module dropped that many
      // for the three.
      EXPECT_TRUE(WaitForDropped(droppedBefore, 3 * (kRaised - orlo::kEventsKeptPerClient)))
          << orlo::DroppedEvents() - droppedBefore << " dropped";
      for (Stream& stream : g_streams) stream.Release();
    } else {
      ASSERT_TRUE(RaiseTotalsKeptUpWith(&tx, kRaised / 2, {&g_streams[0], &g_streams[1], &g_streams[2]}));
      orlo::RaiseNewSMS(orlo::kSmsStorageModule, 3);
      ASSERT_TRUE(RaiseTotalsKeptUpWith(&tx, kRaised, {&g_streams[0], &g_streams[1], &g_streams[2]}));
    }
    orlo::WaitIdle();
    uint64_t heard = 0;
    for (size_t i = 0; i < g_streams.size(); ++i) {
      std::lock_guard guard(g_streams[i].lock);
      if (!c.behind) {
        EXPECT_EQ(g_streams[i].count, kRaised) << "client " << i << " lost events";
      }
      EXPECT_TRUE(g_streams[i].inOrder) << "client " << i << " heard events out of the module's order";
      EXPECT_EQ(g_streams[i].last, kRaised) << "client " << i << " did not hear the latest report";
      EXPECT_EQ(g_streams[i].others, std::vector<std::string>{"sms 1 3"}) << "client " << i;
      heard += g_streams[i].count;
    }
    EXPECT_EQ(heard + (orlo::DroppedEvents() - droppedBefore), 3 * kRaised) << "an event was neither heard nor dropped";
    if (!c.behind) {
      EXPECT_EQ(orlo::DroppedEvents(), droppedBefore);
    }
  }
}

// During a burst past the bound, a client's callbacks call back into the
// module (an export that takes the model lock) and raise events themselves,
// and another client is closed from a third thread: nothing waits on anything
// for good, and the clients that keep up still hear every event.
ULONG (*g_getPower)(ULONG*) = nullptr;
void CallsTheModule(ULONGLONG tx, ULONGLONG) {
  if (tx % 500 == 0) {
    ULONG mode = 0;
    g_getPower(&mode);
    orlo::RaiseRoamingIndicator(static_cast<ULONG>(tx % 3));
  }
  g_streams[0].Hear(tx);
}

TEST_F(ModuleClients, ABurstPastCallbacksThatCallTheModuleAndAClientClosedMeanwhileHoldsNothingUp) {
  constexpr uint64_t kRaised = 3 * orlo::kEventsKeptPerClient;
  for (Stream& stream : g_streams) stream.Clear();
  Instance caller(kProcessA), quick(kProcessB);
  auto closing = std::make_unique<Instance>(kProcessC);
  g_getPower = caller.Bind<ULONG (*)(ULONG*)>(u"GetPower");
  ASSERT_EQ(caller.Connect(), 0u);
  ASSERT_EQ(quick.Connect(), 0u);
  ASSERT_EQ(closing->Connect(), 0u);
  ASSERT_EQ(caller.OnByteTotals(CallsTheModule), 0u);
  ASSERT_EQ(quick.OnByteTotals(HearsTotals<1>), 0u);
  ASSERT_EQ(closing->OnByteTotals(HearsTotals<2>), 0u);
  std::thread closer([&closing] {
    g_streams[2].WaitFor([] { return g_streams[2].count >= 100; });
    closing.reset();
  });
  ULONGLONG tx = 0;
  EXPECT_TRUE(RaiseTotalsKeptUpWith(&tx, kRaised, {&g_streams[0], &g_streams[1]}));
  closer.join();
  orlo::WaitIdle();
  // The two kept up with lost nothing. The client closed meanwhile is not
  // kept up with: on a busy machine its delivery thread may fall behind by the
  // bound before its close, and its oldest reports go.
  for (Stream* stream : {&g_streams[0], &g_streams[1]}) {
    std::lock_guard guard(stream->lock);
    EXPECT_EQ(stream->count, kRaised);
    EXPECT_TRUE(stream->inOrder);
  }
}

// One client's callback does not return while a million events are raised:
// the two others hear all of them in order; the held one, released, hears the
// report it held and then the latest 4096 in order; the process's memory grows
// by less than 50 MB meanwhile.
TEST_F(ModuleClients, AMillionEventsPastAClientThatDoesNotReturnReachTheOthersAndLeaveItTheLatest) {
  constexpr uint64_t kRaised = 1000000;
  constexpr uint64_t kKept = orlo::kEventsKeptPerClient;
  ThreeClients clients;
  Stream& held = g_streams[0];
  {
    std::lock_guard guard(held.lock);
    held.holdNext = true;
    held.keep = true;
  }
  const uint64_t droppedBefore = orlo::DroppedEvents();
  const uint64_t before = ResidentBytes();
  uint64_t most = before;
  orlo::RaiseByteTotals(1, 0);
  ASSERT_TRUE(held.WaitFor([&] { return held.held; }));
  ULONGLONG tx = 1;
  while (tx < kRaised) {
    ASSERT_TRUE(RaiseTotalsKeptUpWith(&tx, std::min<ULONGLONG>(kRaised, tx + 50000), {&g_streams[1], &g_streams[2]}))
        << "the clients that keep up stopped hearing at " << tx;
    most = std::max(most, ResidentBytes());
  }
  // Every event is queued for all three clients at once: once the two others
  // heard the last and the module dropped what the held one does not keep, the
  // held one's queue holds the latest.
  for (Stream* stream : {&g_streams[1], &g_streams[2]}) {
    EXPECT_TRUE(stream->WaitFor([&] { return stream->count == kRaised; })) << stream->count << " heard";
  }
  EXPECT_TRUE(held.WaitFor([&] { return orlo::DroppedEvents() - droppedBefore >= kRaised - 1 - kKept; }))
      << orlo::DroppedEvents() - droppedBefore << " dropped";
  most = std::max(most, ResidentBytes());
  held.Release();
  orlo::WaitIdle();

  for (Stream* stream : {&g_streams[1], &g_streams[2]}) {
    std::lock_guard guard(stream->lock);
    EXPECT_EQ(stream->count, kRaised);
    EXPECT_TRUE(stream->inOrder) << "a client that takes its events heard them out of order";
  }
  std::vector<ULONGLONG> expected{1};
  for (ULONGLONG tx = kRaised - kKept + 1; tx <= kRaised; ++tx) expected.push_back(tx);
  {
    std::lock_guard guard(held.lock);
    EXPECT_EQ(held.kept, expected) << "the held client did not hear the latest events in order";
  }
  EXPECT_EQ(orlo::DroppedEvents() - droppedBefore, kRaised - 1 - kKept);
  if (!kSanitized) {
    EXPECT_LT(most - before, 50u * 1024 * 1024) << "the process grew by " << (most - before) << " bytes";
  }
}

// A client whose callback does not return, with a burst of byte totals larger
// than its bound: it keeps its one-time events (a new SMS, a call, a power
// change, a removal) and the latest report of each kind (the one roaming
// report), and loses the oldest byte totals; whenever in the burst the one-time
// events come. The client that takes its events hears everything.
TEST_F(ModuleClients, AClientThatDoesNotReturnKeepsItsOneTimeEventsAndTheLatestOfEachReport) {
  constexpr uint64_t kKept = orlo::kEventsKeptPerClient;
  for (const uint64_t before : {20u, 1000u, 4000u}) {
    SCOPED_TRACE(std::to_string(before) + " reports before the one-time events");
    for (Stream& stream : g_streams) stream.Clear();
    Instance held(kProcessA), quick(kProcessB);
    ASSERT_EQ(held.Connect(), 0u);
    ASSERT_EQ(quick.Connect(), 0u);
    ASSERT_EQ(held.OnByteTotals(HearsTotals<0>), 0u);
    ASSERT_EQ(quick.OnByteTotals(HearsTotals<1>), 0u);
    ASSERT_EQ(held.OnRoaming(HearsRoaming<0>), 0u);
    ASSERT_EQ(quick.OnRoaming(HearsRoaming<1>), 0u);
    ASSERT_EQ(held.OnNewSms(HearsSms<0>), 0u);
    ASSERT_EQ(quick.OnNewSms(HearsSms<1>), 0u);
    ASSERT_EQ(held.OnPower(HearsPower<0>), 0u);
    ASSERT_EQ(quick.OnPower(HearsPower<1>), 0u);
    ASSERT_EQ(held.OnRemoval(HearsRemoval<0>), 0u);
    ASSERT_EQ(quick.OnRemoval(HearsRemoval<1>), 0u);
    ASSERT_EQ(held.OnCallInfo(HearsCall<0>), 0u);
    ASSERT_EQ(quick.OnCallInfo(HearsCall<1>), 0u);
    Stream& slow = g_streams[0];
    {
      std::lock_guard guard(slow.lock);
      slow.holdNext = true;
      slow.keep = true;
    }
    const uint64_t droppedBefore = orlo::DroppedEvents();

    orlo::RaiseByteTotals(1, 0);
    ASSERT_TRUE(slow.WaitFor([&] { return slow.held; }));
    orlo::RaiseRoamingIndicator(1);
    ULONGLONG tx = 1;
    ASSERT_TRUE(RaiseTotalsKeptUpWith(&tx, 1 + before, {&g_streams[1]}));
    orlo::RaiseNewSMS(orlo::kSmsStorageModule, 7);
    orlo::CallInfoRecords call;
    call.callInfo.emplace();
    call.callInfo->numInstances = 1;
    orlo::RaiseCallInfo(call);
    orlo::RaisePower(orlo::kPowerLowPower);
    orlo::RaiseDeviceRemoval(0);
    const ULONGLONG last = tx + 2 * kKept;
    ASSERT_TRUE(RaiseTotalsKeptUpWith(&tx, last, {&g_streams[1]}));

    // Queued: the roaming report, the four one-time events and last - 1
    // totals; kept: the bound.
    const uint64_t dropped = (last - 1 + 5) - kKept;
    EXPECT_TRUE(g_streams[1].WaitFor([&] { return g_streams[1].count == last && g_streams[1].others.size() == 5; }));
    EXPECT_TRUE(slow.WaitFor([&] { return orlo::DroppedEvents() - droppedBefore >= dropped; }))
        << orlo::DroppedEvents() - droppedBefore << " dropped";
    slow.Release();
    orlo::WaitIdle();

    const std::vector<std::string> oneTime{"roaming 1", "sms " + std::to_string(orlo::kSmsStorageModule) + " 7", "call 1", "power 1", "removal 0"};
    // The report under way, the roaming report and the one-time events in
    // their places (0), then the latest totals.
    std::vector<ULONGLONG> expected{1, 0, 0, 0, 0, 0};
    for (ULONGLONG t = last - (kKept - 5) + 1; t <= last; ++t) expected.push_back(t);
    {
      std::lock_guard guard(slow.lock);
      EXPECT_EQ(slow.others, oneTime) << "the held client lost a one-time event or the latest roaming report";
      EXPECT_EQ(slow.kept, expected) << "the held client did not keep the latest totals in order";
    }
    {
      std::lock_guard guard(g_streams[1].lock);
      EXPECT_EQ(g_streams[1].others, oneTime);
      EXPECT_EQ(g_streams[1].count, last);
      EXPECT_TRUE(g_streams[1].inOrder);
    }
    EXPECT_EQ(orlo::DroppedEvents() - droppedBefore, dropped);
  }
}

// The drop log's "once per burst": each burst of drops has its own line, also
// the second of two, once the client caught up in between.
TEST_F(ModuleClients, EachBurstOfDropsIsLoggedOnce) {
  constexpr uint64_t kKept = orlo::kEventsKeptPerClient;
  for (Stream& stream : g_streams) stream.Clear();
  Instance held(kProcessA), quick(kProcessB);
  ASSERT_EQ(held.Connect(), 0u);
  ASSERT_EQ(quick.Connect(), 0u);
  ASSERT_EQ(held.OnByteTotals(HearsTotals<0>), 0u);
  ASSERT_EQ(quick.OnByteTotals(HearsTotals<1>), 0u);
  Stream& slow = g_streams[0];
  host::debug::StartCapture();
  struct Burst {
    uint64_t raised;
    size_t linesAfter;  // the drop lines logged in all once it is over
  } bursts[] = {{2 * kKept, 1}, {3 * kKept, 2}};
  ULONGLONG tx = 0;
  uint64_t raisedInAll = 0;
  size_t logged = 0;
  for (const Burst& burst : bursts) {
    SCOPED_TRACE("burst of " + std::to_string(burst.raised));
    {
      std::lock_guard guard(slow.lock);
      slow.holdNext = true;
    }
    const uint64_t droppedBefore = orlo::DroppedEvents();
    orlo::RaiseByteTotals(++tx, 0);
    ASSERT_TRUE(slow.WaitFor([&] { return slow.held; }));
    ASSERT_TRUE(RaiseTotalsKeptUpWith(&tx, tx + burst.raised - 1, {&g_streams[1]}));
    raisedInAll += burst.raised;
    EXPECT_TRUE(g_streams[1].WaitFor([&] { return g_streams[1].count == raisedInAll; }));
    EXPECT_TRUE(slow.WaitFor([&] { return orlo::DroppedEvents() - droppedBefore >= burst.raised - 1 - kKept; }));
    slow.Release();
    orlo::WaitIdle();
    const auto lines = host::debug::TakeCaptured();
    logged += std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.find("a client of process 6a00 does not take its events") != std::string::npos;
    });
    EXPECT_EQ(logged, burst.linesAfter) << "each burst of drops is logged once";
  }
  host::debug::StopCapture();
}

// A client's callback connects and disconnects its client again and again
// while another thread closes the client: whatever the moment, the close gives
// back every connection the client holds, and a connect after it is refused,
// so the module is left connected to nobody.
struct Racer {
  ULONG (*connect)() = nullptr;
  ULONG (*disconnect)() = nullptr;
  std::atomic<bool> entered{false};
  std::atomic<uint64_t> refused{0};
};
Racer g_racer;
void RacesTheClose(ULONG) {
  g_racer.entered = true;
  for (int i = 0; i < 1000000 && orlo::IsRegistered(orlo::Callback::Power); ++i) {
    if (g_racer.connect() != 0) ++g_racer.refused;
    if (g_racer.connect() != 0) ++g_racer.refused;
    g_racer.disconnect();
  }
}

TEST_F(ModuleClients, AConnectFromACallbackRacingItsClientsCloseLeavesNothingConnected) {
  constexpr int kRounds = 200;
  int leftConnected = 0;
  for (int round = 0; round < kRounds; ++round) {
    Instance a(kProcessA);
    g_racer.connect = a.Bind<ULONG (*)()>(u"QCWWANConnect");
    g_racer.disconnect = a.Bind<ULONG (*)()>(u"QCWWANDisconnect");
    g_racer.entered = false;
    ASSERT_EQ(a.Connect(), 0u);
    ASSERT_EQ(a.OnPower(RacesTheClose), 0u);
    orlo::RaisePower(orlo::kPowerOnline);
    for (int spin = 0; !g_racer.entered; ++spin) {
      ASSERT_LT(spin, 10000000) << "the callback did not run";
      std::this_thread::yield();
    }
    std::thread closer([&a] { a.Unload(); });
    closer.join();
    if (orlo::IsConnected()) ++leftConnected;
    orlo::Reset();
  }
  EXPECT_EQ(leftConnected, 0) << "rounds of " << kRounds << " that left the module connected with no client";
}

// A callback's connect made once its client's close has given back its
// connections (the close waits for that callback) is refused.
std::atomic<bool> g_connectMayGo{false};
std::atomic<ULONG> g_lateConnect{0xFFFF};
void ConnectsOnceReleased(ULONG) {
  g_racer.entered = true;
  for (int spin = 0; !g_connectMayGo; ++spin) {
    if (spin > 100000000) return;
    std::this_thread::yield();
  }
  g_lateConnect = g_racer.connect();
}

TEST_F(ModuleClients, AConnectFromACallbackOfAClosedClientIsRefused) {
  Instance a(kProcessA);
  g_racer.connect = a.Bind<ULONG (*)()>(u"QCWWANConnect");
  g_racer.entered = false;
  g_connectMayGo = false;
  g_lateConnect = 0xFFFF;
  ASSERT_EQ(a.Connect(), 0u);
  ASSERT_EQ(a.OnPower(ConnectsOnceReleased), 0u);
  orlo::RaisePower(orlo::kPowerOnline);
  for (int spin = 0; !g_racer.entered; ++spin) {
    ASSERT_LT(spin, 100000000) << "the callback did not run";
    std::this_thread::yield();
  }
  std::thread closer([&a] { a.Unload(); });
  // The close has given back the connection and withdrawn the callbacks; it
  // waits for the callback under way.
  for (int spin = 0; orlo::IsConnected() || orlo::IsRegistered(orlo::Callback::Power); ++spin) {
    if (spin > 100000000) break;
    std::this_thread::yield();
  }
  EXPECT_FALSE(orlo::IsConnected());
  g_connectMayGo = true;
  closer.join();
  EXPECT_NE(g_lateConnect.load(), 0u) << "the connect of a closed client was taken";
  EXPECT_NE(g_lateConnect.load(), 0xFFFFu) << "the callback did not connect";
  EXPECT_FALSE(orlo::IsConnected());
}

// ---- No client waits for another, however slow its callbacks.

// What one client heard of a burst of signal reports and of the one-time
// events raised after it.
struct Hearing {
  std::mutex lock;
  std::condition_variable changed;
  uint64_t reports = 0;
  std::map<ULONG, INT8> latest;      // the last signal heard on each radio interface
  std::vector<std::string> oneTime;  // in the order heard
  bool reportAfterOneTime = false;   // a report heard after a one-time event raised after it

  void Clear() {
    std::lock_guard guard(lock);
    reports = 0;
    latest.clear();
    oneTime.clear();
    reportAfterOneTime = false;
  }
  void Report(INT8 dBm, ULONG radio) {
    std::lock_guard guard(lock);
    ++reports;
    latest[radio] = dBm;
    if (!oneTime.empty()) reportAfterOneTime = true;
    changed.notify_all();
  }
  void OneTime(const std::string& event) {
    std::lock_guard guard(lock);
    oneTime.push_back(event);
    changed.notify_all();
  }
  // Waits for `pred`, bounded in real time as the test's guard.
  template <typename Pred>
  bool WaitFor(Pred pred, std::chrono::seconds patience) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, patience, pred);
  }
};
std::array<Hearing, 2> g_hearing;  // [0] the slow client's, [1] the quick one's

// How long each callback of the slow client takes: `ms` of the host clock
// (INFINITE: it does not return), until the test makes it quick again. The
// module is held in the client's callback meanwhile, as a slow program holds it.
struct Slowness {
  DWORD ms = 0;
  HANDLE quick = nullptr;  // manual reset: once set, the callbacks return at once
};
Slowness g_slowness;
template <int N>
void TakesItsTime() {
  if (N == 0) WaitForSingleObject(g_slowness.quick, g_slowness.ms);
}
template <int N>
void SignalHeard(INT8 dBm, ULONG radio) {
  g_hearing[N].Report(dBm, radio);
  TakesItsTime<N>();
}
template <int N>
void SmsHeard(ULONG storage, ULONG index) {
  g_hearing[N].OneTime("sms " + std::to_string(storage) + " " + std::to_string(index));
  TakesItsTime<N>();
}
template <int N>
void CallHeard(arrCallInfo* info, arrRemotePartyNum*, arrRemotePartyName*, arrAlertingType*, arrSvcOption*,
               arrCallEndReason*, arrAlphaIDInfo*, arrPeerNumInfo*, arrDiagInfo*, arrPeerNumInfo*, arrPeerNumInfo*,
               arrAlertingPattern*) {
  std::string event = "call";
  for (BYTE i = 0; info != nullptr && i < info->numInstances && i < VEK_MAX_CALLS; ++i) {
    event += " " + std::to_string(info->entries[i].callID) + ":" + std::to_string(info->entries[i].callState);
  }
  g_hearing[N].OneTime(event);
  TakesItsTime<N>();
}

// How long the test lets another client take to hear an event: a guard, not
// a measure of speed.
constexpr std::chrono::seconds kFewSeconds{10};

// A module client whose callbacks take 50 ms, 1.5 s, just under two seconds
// each, or do not return, beside a quick one: 6,000 signal reports, then an
// SMS and an incoming call. The quick client hears every report as it is
// raised and the SMS and the call at once, whatever the slow one does; the
// slow one, made quick again, has lost no one-time event (each heard once, in
// order, after the reports) and ends with the latest report of each radio
// interface; what it did not hear the module dropped for it.
TEST_F(ModuleClients, NoClientWaitsForAnotherHoweverSlowItsCallbacks) {
  constexpr uint64_t kReports = 6000;
  const struct {
    const char* name;
    DWORD ms;
  } cases[] = {{"50 ms a callback", 50}, {"1.5 s a callback", 1500}, {"1.9 s a callback", 1900}, {"stalled", INFINITE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (Hearing& hearing : g_hearing) hearing.Clear();
    g_slowness.ms = c.ms;
    g_slowness.quick = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(g_slowness.quick, nullptr);
    {
      Instance slow(kProcessA), quick(kProcessB);
      // Made quick before its client is closed, whatever the test's end.
      struct Quicken {
        ~Quicken() { SetEvent(g_slowness.quick); }
      } quicken;
      ASSERT_EQ(slow.Connect(), 0u);
      ASSERT_EQ(quick.Connect(), 0u);
      ASSERT_EQ(slow.OnSignal(SignalHeard<0>), 0u);
      ASSERT_EQ(quick.OnSignal(SignalHeard<1>), 0u);
      ASSERT_EQ(slow.OnNewSms(SmsHeard<0>), 0u);
      ASSERT_EQ(quick.OnNewSms(SmsHeard<1>), 0u);
      ASSERT_EQ(slow.OnCallInfo(CallHeard<0>), 0u);
      ASSERT_EQ(quick.OnCallInfo(CallHeard<1>), 0u);
      const uint64_t droppedBefore = orlo::DroppedEvents();

      // Two kinds of report (the 1x and the EV-DO signal), in rounds the quick
      // client hears before the next is raised.
      std::map<ULONG, INT8> latest;
      bool kept = true;  // the quick client kept up
      for (uint64_t raised = 0; raised < kReports && kept;) {
        const uint64_t end = std::min<uint64_t>(kReports, raised + kRound);
        for (; raised < end; ++raised) {
          const ULONG radio = raised % 2 ? orlo::kRadioEvdo : orlo::kRadioCdma1x;
          const auto dBm = static_cast<INT8>(-50 - static_cast<int>(raised % 61));
          orlo::RaiseSignalStrength(dBm, radio);
          latest[radio] = dBm;
        }
        kept = g_hearing[1].WaitFor([&] { return g_hearing[1].reports >= end; }, kFewSeconds);
        EXPECT_TRUE(kept) << "the quick client waited at " << g_hearing[1].reports << " reports of " << end;
      }
      // The next callback time once the quick client waited (the slow one is
      // made quick as its client closes).
      if (kept) {
        orlo::CdmaDeliver note;
        note.text = {'H', 'i'};
        const ULONG index = orlo::DeliverCdmaSms(note);
        const BYTE call = orlo::IncomingCall("8585551234");
        ASSERT_NE(call, 0);
        const std::vector<std::string> oneTime{
            "sms " + std::to_string(orlo::kSmsStorageModule) + " " + std::to_string(index),
            "call " + std::to_string(call) + ":" + std::to_string(VEK_ORLO_CALL_INCOMING)};
        EXPECT_TRUE(g_hearing[1].WaitFor([&] { return g_hearing[1].oneTime.size() >= oneTime.size(); }, kFewSeconds))
            << "the quick client did not hear the SMS and the call";

        // Quick again, the slow client works off what it kept.
        SetEvent(g_slowness.quick);
        orlo::WaitIdle();
        {
          std::lock_guard guard(g_hearing[1].lock);
          EXPECT_EQ(g_hearing[1].reports, kReports) << "the quick client lost reports";
          EXPECT_EQ(g_hearing[1].latest, latest);
          EXPECT_EQ(g_hearing[1].oneTime, oneTime);
          EXPECT_FALSE(g_hearing[1].reportAfterOneTime);
        }
        {
          std::lock_guard guard(g_hearing[0].lock);
          EXPECT_EQ(g_hearing[0].oneTime, oneTime) << "the slow client lost a one-time event or heard it twice";
          EXPECT_EQ(g_hearing[0].latest, latest) << "the slow client did not end with the latest of each report";
          EXPECT_FALSE(g_hearing[0].reportAfterOneTime) << "the slow client heard its events out of order";
          EXPECT_EQ(g_hearing[0].reports + (orlo::DroppedEvents() - droppedBefore), kReports)
              << "a report was neither heard nor dropped";
        }
      }
    }
    CloseHandle(g_slowness.quick);
    g_slowness.quick = nullptr;
    orlo::Reset();
  }
}

// ---- The module's reports follow its state.

// The last power report each of three clients heard.
std::array<std::atomic<ULONG>, 3> g_lastPower;
template <int N>
void LastPowerHeard(ULONG mode) {
  g_lastPower[N] = mode;
}

// Two programs set the power mode at once, each a mode of its own, round
// after round: once the module is idle, every client last heard the mode the
// module is in, whichever change came last.
TEST_F(ModuleClients, TwoProgramsSettingThePowerAtOnceLeaveEveryClientHearingTheModulesMode) {
  constexpr int kRounds = 300;
  Instance a(kProcessA), b(kProcessB), c(kProcessC);
  const std::pair<Instance*, tFNPower> clients[] = {
      {&a, LastPowerHeard<0>}, {&b, LastPowerHeard<1>}, {&c, LastPowerHeard<2>}};
  for (const auto& [client, hears] : clients) {
    ASSERT_EQ(client->Connect(), 0u);
    ASSERT_EQ(client->OnPower(hears), 0u);
  }
  const auto setPowerA = a.Bind<ULONG (*)(ULONG)>(u"SetPower");
  const auto setPowerB = b.Bind<ULONG (*)(ULONG)>(u"SetPower");
  int wrong = 0;
  std::string first;
  for (int round = 0; round < kRounds; ++round) {
    for (auto& last : g_lastPower) last = ~0u;
    // Each round the two programs ask for the two modes, in turn the other way.
    const ULONG modeA = round % 2 ? orlo::kPowerLowPower : orlo::kPowerOnline;
    const ULONG modeB = round % 2 ? orlo::kPowerOnline : orlo::kPowerLowPower;
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    auto program = [&](DWORD process, ULONG (*setPower)(ULONG), ULONG mode) {
      return std::thread([&ready, &go, process, setPower, mode] {
        host::ProcessScope scope(process);
        ++ready;
        while (!go) std::this_thread::yield();
        EXPECT_EQ(setPower(mode), 0u);
      });
    };
    std::thread threadA = program(kProcessA, setPowerA, modeA);
    std::thread threadB = program(kProcessB, setPowerB, modeB);
    while (ready < 2) std::this_thread::yield();
    go = true;
    threadA.join();
    threadB.join();
    orlo::WaitIdle();
    const ULONG mode = orlo::PowerMode();
    if (g_lastPower[0] != mode || g_lastPower[1] != mode || g_lastPower[2] != mode) {
      if (++wrong == 1) {
        first = "module in mode " + std::to_string(mode) + "; clients last heard " + std::to_string(g_lastPower[0]) +
                " " + std::to_string(g_lastPower[1]) + " " + std::to_string(g_lastPower[2]);
      }
    }
  }
  EXPECT_EQ(wrong, 0) << wrong << " of " << kRounds
                      << " rounds ended with a client's last report not the module's mode ("
                      << first << ")";
}

// ---- Whatever a program calls, the module stays bounded.

// The power reports one client heard: how many, the last, and how many
// repeated the one before. The program's own callback may stall until let go.
struct PowerHearing {
  std::mutex lock;
  std::condition_variable changed;
  uint64_t reports = 0;
  ULONG last = ~0u;
  uint64_t repeats = 0;
  bool stalls = false;   // its next callback does not return until let go
  bool stalled = false;  // a callback of it does not return
  bool letGo = false;

  void Clear(bool stall) {
    std::lock_guard guard(lock);
    reports = repeats = 0;
    last = ~0u;
    stalls = stall;
    stalled = letGo = false;
  }
  void Hear(ULONG mode) {
    std::unique_lock guard(lock);
    ++reports;
    if (mode == last) ++repeats;
    last = mode;
    changed.notify_all();
    if (!stalls) return;
    stalls = false;
    stalled = true;
    changed.notify_all();
    changed.wait(guard, [this] { return letGo; });
    stalled = false;
  }
  void LetGo() {
    std::lock_guard guard(lock);
    letGo = true;
    changed.notify_all();
  }
  // Waits until it heard `count` reports, bounded in real time as the test's guard.
  bool WaitForReports(uint64_t count, std::chrono::seconds patience) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, patience, [&] { return reports >= count; });
  }
};
std::array<PowerHearing, 2> g_power;  // [0] the looping program's own client, [1] another program's
template <int N>
void PowerHeard(ULONG mode) {
  g_power[N].Hear(mode);
}
// A third program's client, which keeps up: once it heard a report, the module
// has handed that report to every client.
PowerHearing g_pacer;
void PacerHeard(ULONG mode) { g_pacer.Hear(mode); }

// A program's SetPower loop: its calls counted (busy answers apart), the
// process's resident memory sampled as it goes.
struct PowerLoop {
  std::mutex lock;
  std::condition_variable changed;
  uint64_t calls = 0;
  uint64_t busy = 0;     // answered busy: past the program's bound
  uint64_t refused = 0;  // answered otherwise than done or busy
  uint64_t before = 0;   // the resident memory when it started
  uint64_t most = 0;     // the most resident memory seen
  bool done = false;
  bool mayEnd = false;   // the test has heard what it waits for during the loop

  void Start() {
    std::lock_guard guard(lock);
    calls = busy = refused = 0;
    done = mayEnd = false;
    before = most = ResidentBytes();
  }
  // The loop goes on past its time until the test lets it end.
  bool MayEnd() {
    std::lock_guard guard(lock);
    return mayEnd;
  }
  void LetEnd() {
    std::lock_guard guard(lock);
    mayEnd = true;
  }
  void Count(ULONG status) {
    std::lock_guard guard(lock);
    ++calls;
    if (status == orlo::kStatusModuleBusy) {
      ++busy;
    } else if (status != 0) {
      ++refused;
    }
    if (calls % 4096 == 0) most = std::max(most, ResidentBytes());
    changed.notify_all();
  }
  void Finish() {
    std::lock_guard guard(lock);
    most = std::max(most, ResidentBytes());
    done = true;
    changed.notify_all();
  }
  // Waits for `pred`, bounded in real time as the test's guard.
  template <typename Pred>
  bool WaitFor(Pred pred, std::chrono::seconds patience) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, patience, [&] { return pred(*this); });
  }
  // The process grew by less than 50 MB (not measured under the sanitizers).
  void ExpectBoundedGrowth() {
    std::lock_guard guard(lock);
    if (!kSanitized) {
      EXPECT_LT(most - before, 50u * 1024 * 1024) << "the process grew by " << (most - before) << " bytes in " << calls
                                                  << " calls";
    }
  }
};

// Whatever the test's end, the looping program's own callback is let go, its
// loop let end and joined before its client is closed.
struct LetGoAndJoin {
  std::thread& thread;
  PowerLoop* loop = nullptr;
  ~LetGoAndJoin() {
    g_power[0].LetGo();
    if (loop) loop->LetEnd();
    if (thread.joinable()) thread.join();
  }
};

// The tests' guard against a hang, however slowly a loaded machine runs the
// module's clients: not a measure of speed.
constexpr std::chrono::seconds kPatience{60};
constexpr auto kPatienceMs = static_cast<uint32_t>(std::chrono::milliseconds(kPatience).count());

// Holds every delivery to the clients of one process (its thread waits before
// each callback) while armed: a client that does not take its events.
struct DeliveryHold {
  std::mutex lock;
  std::condition_variable changed;
  DWORD process = 0;  // 0: none held
  void Arm(DWORD held) {
    std::lock_guard guard(lock);
    process = held;
  }
  void Release() {
    {
      std::lock_guard guard(lock);
      process = 0;
    }
    changed.notify_all();
  }
  void Reached(DWORD processId) {
    std::unique_lock guard(lock);
    changed.wait(guard, [&] { return process == 0 || process != processId; });
  }
};
DeliveryHold g_deliveryHold;

// The looping program, whose own power reports go to `programHears` (its
// first stalls when asked), beside another program that hears its power
// reports and SMS, each heard afresh: the looping program's SetPower.
ULONG (*ConnectBesideAnother(Instance& program, Instance& other, tFNPower programHears, bool stalls))(ULONG) {
  g_power[0].Clear(stalls);
  g_power[1].Clear(false);
  g_hearing[1].Clear();
  EXPECT_EQ(program.Connect(), 0u);
  EXPECT_EQ(other.Connect(), 0u);
  EXPECT_EQ(program.OnPower(programHears), 0u);
  EXPECT_EQ(other.OnPower(PowerHeard<1>), 0u);
  EXPECT_EQ(other.OnNewSms(SmsHeard<1>), 0u);
  return program.Bind<ULONG (*)(ULONG)>(u"SetPower");
}

// A program calls SetPower in a loop for 10 s of real time from a thread of
// its own: the mode the module is in again and again, or online and low power
// in turn; with its own power callback stalled in its first report or not.
// The process's memory grows by less than 50 MB; an SMS the network delivers
// meanwhile reaches another program's client while the loop goes on (it ends
// only once the SMS was heard); every call is answered. A mode set again is no
// change: a client behind keeps the latest report of it, and the program's
// calls go on. Each change is a one-time event every client hears, in order:
// while its own callback does not return, the program waits in its call once
// the module holds the bound of its changes, and goes on once let go; with the
// other program's client behind too (held until then, as a busy machine may
// leave it), it gets there sooner, each client's copy of a change counting
// toward the bound: in fewer calls than the other rows wait for.
TEST_F(ModuleClients, AProgramsSetPowerLoopKeepsTheModuleBoundedAndHoldsBackNoSms) {
  constexpr auto kLoop = std::chrono::seconds(10);
  constexpr uint64_t kCallsBeforeTheSms = 10000;  // fewer than the changes a program may have pending
  static_assert(kCallsBeforeTheSms < orlo::kRaisedEventsPending);
  constexpr uint64_t kPacedCalls = 512;
  static_assert(orlo::kRaisedEventsPending / 2 + kPacedCalls < kCallsBeforeTheSms);
  const struct {
    const char* name;
    bool alternates;
    bool stalls;
    // The other program's client takes nothing until the program waits at its
    // bound, and the program's changes reach every client before it makes
    // kPacedCalls more (a third program's client hears them): the bound comes
    // within kPacedCalls of half kRaisedEventsPending calls.
    bool otherBehind = false;
    std::chrono::seconds runs = kLoop;  // the loop's time, past which it ends once the test lets it
  } cases[] = {{"online again and again", false, false},
               {"online again and again, its own callback stalled", false, true},
               {"online and low power in turn", true, false},
               {"online and low power in turn, its own callback stalled", true, true},
               {.name = "online and low power in turn, its own callback stalled, the other program's client behind",
                .alternates = true,
                .stalls = true,
                .otherBehind = true,
                .runs = std::chrono::seconds(0)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Instance program(kProcessA), other(kProcessB);
    const auto setPower = ConnectBesideAnother(program, other, PowerHeard<0>, c.stalls);
    ASSERT_NE(setPower, nullptr);
    std::optional<Instance> pacer;
    if (c.otherBehind) {
      g_pacer.Clear(false);
      pacer.emplace(kProcessC);
      ASSERT_EQ(pacer->Connect(), 0u);
      ASSERT_EQ(pacer->OnPower(PacerHeard), 0u);
      g_deliveryHold.Arm(kProcessB);
      orlo::OnDelivery([](DWORD processId, orlo::Callback) { g_deliveryHold.Reached(processId); });
    }

    PowerLoop loop;
    loop.Start();
    std::thread thread([&] {
      host::ProcessScope scope(kProcessA);
      const auto end = std::chrono::steady_clock::now() + c.runs;
      for (uint64_t i = 0; std::chrono::steady_clock::now() < end || !loop.MayEnd(); ++i) {
        loop.Count(setPower(c.alternates && i % 2 ? orlo::kPowerLowPower : orlo::kPowerOnline));
        if (c.otherBehind && (i + 1) % kPacedCalls == 0 && !g_pacer.WaitForReports(i + 1, kPatience)) break;
      }
      loop.Finish();
    });
    const LetGoAndJoin join{thread, &loop};
    // Whatever the test's end, the other program's client is let go first.
    struct LetOtherGo {
      ~LetOtherGo() {
        g_deliveryHold.Release();
        orlo::OnDelivery(nullptr);
      }
    } letOtherGo;
    if (c.stalls && c.alternates) {
      // Its own client takes none of its changes: the program meets its bound,
      // after fewer calls than kCallsBeforeTheSms when the other client is
      // behind too, and waits there until its callback is let go.
      ASSERT_TRUE(orlo::WaitForWaitingRaiser(kPatienceMs))
          << "the program's changes past the bound did not make it wait";
      g_deliveryHold.Release();
    } else {
      ASSERT_TRUE(loop.WaitFor([](const PowerLoop& l) { return l.calls >= kCallsBeforeTheSms; }, kPatience));
    }
    orlo::CdmaDeliver note;
    note.text = {'H', 'i'};
    const ULONG index = orlo::DeliverCdmaSms(note);
    EXPECT_TRUE(g_hearing[1].WaitFor([] { return !g_hearing[1].oneTime.empty(); }, kPatience))
        << "another client did not hear an SMS raised during the loop";
    if (c.stalls && c.alternates) g_power[0].LetGo();
    loop.LetEnd();
    // The loop's own end, bounded in real time as a guard.
    EXPECT_TRUE(loop.WaitFor([](const PowerLoop& l) { return l.done; }, c.runs + kPatience))
        << "the program was held in its calls";
    g_power[0].LetGo();
    thread.join();
    orlo::WaitIdle();

    loop.ExpectBoundedGrowth();
    {
      std::lock_guard guard(loop.lock);
      EXPECT_EQ(loop.refused + loop.busy, 0u);
      for (size_t i = 0; i < g_power.size(); ++i) {
        std::lock_guard hearing(g_power[i].lock);
        if (c.alternates) {
          EXPECT_EQ(g_power[i].reports, loop.calls) << "client " << i << " lost a change of the power mode";
          EXPECT_EQ(g_power[i].repeats, 0u) << "client " << i << " heard the changes out of order";
        }
        EXPECT_EQ(g_power[i].last, c.alternates && loop.calls % 2 == 0 ? orlo::kPowerLowPower : orlo::kPowerOnline)
            << "client " << i << " did not end with the latest mode";
      }
    }
    std::lock_guard guard(g_hearing[1].lock);
    EXPECT_EQ(g_hearing[1].oneTime,
              std::vector<std::string>{"sms " + std::to_string(orlo::kSmsStorageModule) + " " + std::to_string(index)});
  }
}

// ---- A program's raises are bounded wherever it calls from.

// A program's SetPower loop run in its own power callback: online and low
// power in turn until its end.
struct CallbackLoop : PowerLoop {
  ULONG (*setPower)(ULONG) = nullptr;
  std::chrono::steady_clock::time_point end;
  std::atomic<bool> started{false};
};
CallbackLoop g_callbackLoop;
void LoopsInItsOwnPowerCallback(ULONG mode) {
  g_power[0].Hear(mode);
  CallbackLoop& loop = g_callbackLoop;
  if (loop.started.exchange(true)) return;  // the loop runs in its first report only
  for (uint64_t i = 0; std::chrono::steady_clock::now() < loop.end; ++i) {
    loop.Count(loop.setPower(i % 2 ? orlo::kPowerOnline : orlo::kPowerLowPower));
  }
  loop.Finish();
}

// The other program hears an SMS the network delivers within seconds of its
// raise, the raise itself included.
void ExpectAnSmsToReachTheOtherProgramWithinSeconds() {
  const auto raised = std::chrono::steady_clock::now();
  orlo::CdmaDeliver note;
  note.text = {'H', 'i'};
  const ULONG index = orlo::DeliverCdmaSms(note);
  EXPECT_LT(std::chrono::steady_clock::now() - raised, kFewSeconds) << "the SMS's raise was held";
  EXPECT_TRUE(g_hearing[1].WaitFor([] { return !g_hearing[1].oneTime.empty(); }, kFewSeconds))
      << "another client did not hear an SMS raised during the loop";
  std::lock_guard guard(g_hearing[1].lock);
  EXPECT_EQ(g_hearing[1].oneTime,
            std::vector<std::string>{"sms " + std::to_string(orlo::kSmsStorageModule) + " " + std::to_string(index)});
}

// Once idle, every client's last power report is the module's mode.
void ExpectEveryClientToHaveLastHeardTheModulesMode() {
  const ULONG mode = orlo::PowerMode();
  for (size_t i = 0; i < g_power.size(); ++i) {
    std::lock_guard hearing(g_power[i].lock);
    EXPECT_EQ(g_power[i].last, mode) << "client " << i << " did not end with the module's mode";
  }
}

// A program's power callback calls SetPower, online and low power in turn,
// in a loop for 10 s of real time: the changes count toward the program's
// bound like those of its other threads, and past it the module answers its
// callback's calls busy (the callback cannot wait: its own queue holds what
// it would wait for). The process's memory grows by less than 50 MB; an SMS
// the network delivers meanwhile reaches another program within seconds; the
// module is idle once the loop ends, and every client last heard its mode.
TEST_F(ModuleClients, AProgramsSetPowerLoopInItsOwnCallbackIsBoundedAndHoldsBackNoSms) {
  constexpr auto kLoop = std::chrono::seconds(10);
  CallbackLoop& loop = g_callbackLoop;
  loop.started = false;
  loop.end = std::chrono::steady_clock::now() + kLoop;
  loop.Start();
  Instance program(kProcessA), other(kProcessB);
  loop.setPower = ConnectBesideAnother(program, other, LoopsInItsOwnPowerCallback, false);
  ASSERT_NE(loop.setPower, nullptr);
  orlo::RaisePower(orlo::kPowerOnline);  // the report the program's loop runs in
  // Well past the bound of the program's changes, then the SMS.
  EXPECT_TRUE(loop.WaitFor(
      [](const PowerLoop& l) { return l.calls >= 4 * orlo::kRaisedEventsPending || l.done; },
      kLoop + std::chrono::seconds(50)));
  ExpectAnSmsToReachTheOtherProgramWithinSeconds();
  // The loop's own end, bounded in real time as a guard.
  EXPECT_TRUE(loop.WaitFor([](const PowerLoop& l) { return l.done; }, kLoop + std::chrono::seconds(50)))
      << "the program's callback was held in its calls";
  orlo::WaitIdle();

  loop.ExpectBoundedGrowth();
  {
    std::lock_guard guard(loop.lock);
    EXPECT_EQ(loop.refused, 0u);
    EXPECT_GT(loop.busy, 0u) << "the program's callback was never held to its bound in " << loop.calls << " calls";
  }
  ExpectEveryClientToHaveLastHeardTheModulesMode();
}

// A program whose own power callback is stalled sets the power from 64
// short-lived threads, four at a time, 16,000 calls each (online and low power
// in turn): the changes of all its threads count toward one bound, at which
// its threads wait at the end of their calls. The process's memory grows by
// less than 50 MB; an SMS the network delivers meanwhile reaches another
// program within seconds; once its callback is let go the loop ends and the
// module is idle, every client having last heard its mode.
TEST_F(ModuleClients, AProgramsSetPowerLoopFromManyThreadsIsBoundedForTheProgram) {
  constexpr int kThreads = 64;
  constexpr int kAtOnce = 4;
  // Each thread stays under the bound by itself. Under the sanitizers, whose
  // memory is not measured, fewer calls still take the program past it.
  constexpr uint64_t kCallsEach = kSanitized ? 4000 : 16000;
  static_assert(kCallsEach < orlo::kRaisedEventsPending);
  static_assert(kThreads * kCallsEach > 8 * orlo::kRaisedEventsPending);
  Instance program(kProcessA), other(kProcessB);
  const auto setPower = ConnectBesideAnother(program, other, PowerHeard<0>, true);
  ASSERT_NE(setPower, nullptr);

  PowerLoop loop;
  loop.Start();
  std::thread spawner([&] {
    for (int started = 0; started < kThreads; started += kAtOnce) {
      std::vector<std::thread> threads;
      for (int t = 0; t < kAtOnce; ++t) {
        threads.emplace_back([&] {
          host::ProcessScope scope(kProcessA);
          for (uint64_t i = 0; i < kCallsEach; ++i) {
            loop.Count(setPower(i % 2 ? orlo::kPowerOnline : orlo::kPowerLowPower));
          }
        });
      }
      for (std::thread& thread : threads) thread.join();
    }
    loop.Finish();
  });
  const LetGoAndJoin join{spawner};

  {
    std::unique_lock guard(g_power[0].lock);
    ASSERT_TRUE(g_power[0].changed.wait_for(guard, kFewSeconds, [] { return g_power[0].stalled; }))
        << "the program's callback did not hear its first report";
  }
  EXPECT_TRUE(orlo::WaitForWaitingRaiser()) << "the program's threads were not held to one bound";
  ExpectAnSmsToReachTheOtherProgramWithinSeconds();
  g_power[0].LetGo();
  // The loop's own end, bounded in real time as a guard.
  EXPECT_TRUE(loop.WaitFor([](const PowerLoop& l) { return l.done; }, std::chrono::seconds(120)))
      << "the program's threads were held in their calls";
  spawner.join();
  orlo::WaitIdle();

  loop.ExpectBoundedGrowth();
  {
    std::lock_guard guard(loop.lock);
    EXPECT_EQ(loop.calls, kThreads * kCallsEach);
    EXPECT_EQ(loop.refused + loop.busy, 0u);
  }
  ExpectEveryClientToHaveLastHeardTheModulesMode();
}

// In a callback of its program past the program's bound, every export that
// raises events is answered busy; an export that raises nothing is answered
// as ever. Once the program's callbacks have caught up,
// the same call in a callback is taken again.
struct BoundProbe {
  std::mutex lock;
  std::condition_variable changed;
  ULONG (*setPower)(ULONG) = nullptr;
  std::function<ULONG()> call;
  int phase = 0;  // 1: fill the program's bound first, then call; 2: only call
  bool done = false;
  ULONG status = ~0u;
  uint64_t fills = 0;  // SetPower calls until the first busy answer
};
BoundProbe g_probe;
void ProbesTheBound(ULONG) {
  BoundProbe& probe = g_probe;
  int phase = 0;
  {
    std::lock_guard guard(probe.lock);
    phase = std::exchange(probe.phase, 0);
  }
  if (phase == 0) return;
  uint64_t fills = 0;
  if (phase == 1) {
    // Power changes heard by this very callback, which does not take them yet:
    // at most a few times the bound before the module answers busy. The
    // module's events are held meanwhile, so that what puts the program past
    // its bound stays until the probed call, however soon a loaded machine
    // lets the module's event thread go on.
    orlo::HoldEvents(true);
    while (fills < 8 * orlo::kRaisedEventsPending &&
           probe.setPower(fills % 2 ? orlo::kPowerOnline : orlo::kPowerLowPower) != orlo::kStatusModuleBusy) {
      ++fills;
    }
  }
  const ULONG status = probe.call();
  if (phase == 1) orlo::HoldEvents(false);
  std::lock_guard guard(probe.lock);
  probe.status = status;
  probe.fills = fills;
  probe.done = true;
  probe.changed.notify_all();
}

TEST_F(ModuleClients, APastItsBoundProgramsCallbackIsAnsweredBusyByEveryExportThatRaisesEvents) {
  Instance program(kProcessA);
  ASSERT_EQ(program.Connect(), 0u);
  struct Case {
    const char* name;
    bool raises;
    std::function<ULONG()> call;
  };
  const Case cases[] = {
      {"SetPower", true, [&] { return program.Bind<ULONG (*)(ULONG)>(u"SetPower")(orlo::kPowerOnline); }},
      {"DialCall", true,
       [&] {
         tDialReqParam request{};
         std::strcpy(request.callNumber, "8585551234");
         BYTE id = 0;
         return program.Bind<ULONG (*)(tDialReqParam*, BYTE*, alphaIDInfo*, BYTE*, ccSUPSType*)>(u"DialCall")(
             &request, &id, nullptr, nullptr, nullptr);
       }},
      {"AnswerCall", true,
       [&] {
         BYTE id = 1;
         return program.Bind<ULONG (*)(BYTE*, BYTE*)>(u"AnswerCall")(&id, nullptr);
       }},
      {"EndCall", true,
       [&] {
         BYTE id = 1;
         return program.Bind<ULONG (*)(BYTE*, BYTE*)>(u"EndCall")(&id, nullptr);
       }},
      {"ManageCalls", true,
       [&] {
         BYTE type = 1;
         WORD failure = 0;
         return program.Bind<ULONG (*)(BYTE*, BYTE*, WORD*)>(u"ManageCalls")(&type, nullptr, &failure);
       }},
      {"OrigUSSD", true,
       [&] {
         USSInfo info{};
         WORD cause = 0;
         return program.Bind<ULONG (*)(USSInfo*, WORD*, alphaIDInfo*, USSInfo*, BYTE*, BYTE*, ccSUPSType*)>(
             u"OrigUSSD")(&info, &cause, nullptr, nullptr, nullptr, nullptr, nullptr);
       }},
      {"AnsUSSD", true,
       [&] {
         USSInfo info{};
         return program.Bind<ULONG (*)(USSInfo*)>(u"AnsUSSD")(&info);
       }},
      {"ReadPhonebookRecords", true,
       [&] {
         BYTE session = 6;
         WORD type = 1, first = 1, last = 20, count = 0;
         return program.Bind<ULONG (*)(BYTE*, WORD*, WORD*, WORD*, WORD*)>(u"ReadPhonebookRecords")(
             &session, &type, &first, &last, &count);
       }},
      {"OMADMStartSession", true,
       [&] { return program.Bind<ULONG (*)(ULONG)>(u"OMADMStartSession")(orlo::kOmadmClientConfig); }},
      {"OMADMCancelSession", true, [&] { return program.Bind<ULONG (*)()>(u"OMADMCancelSession")(); }},
      {"OMADMSendSelection", true, [&] { return program.Bind<ULONG (*)(ULONG, WORD)>(u"OMADMSendSelection")(1, 1); }},
      {"VEKOMAEXSessionStart", true,
       [&] {
         BYTE type = 0;
         return program.Bind<ULONG (*)(BYTE*)>(u"VEKOMAEXSessionStart")(&type);
       }},
      {"InitiateNetworkRegistration", true,
       [&] {
         return program.Bind<ULONG (*)(ULONG, WORD, WORD, ULONG)>(u"InitiateNetworkRegistration")(
             orlo::kRegistrationAutomatic, 0, 0, 0);
       }},
      {"StartDataSession2", true,
       [&] {
         ULONG id = 0, reason = 0;
         return program.Bind<ULONG (*)(ULONG*, ULONG*, ULONG*, ULONG*, ULONG*, CHAR*, ULONG*, ULONG*, CHAR*, CHAR*,
                                       ULONG*, ULONG*)>(u"StartDataSession2")(
             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &id, &reason);
       }},
      {"StopDataSession", true, [&] { return program.Bind<ULONG (*)(ULONG)>(u"StopDataSession")(1); }},
      {"ActivateManual", true,
       [&] {
         CHAR spc[] = "000000", mdn[] = "8585550000", min[] = "8585550000";
         return program.Bind<ULONG (*)(CHAR*, WORD, CHAR*, CHAR*, ULONG, BYTE*, CHAR*, CHAR*)>(u"ActivateManual")(
             spc, 4, mdn, min, 0, nullptr, nullptr, nullptr);
       }},
      {"ActivateAutomatic", true,
       [&] {
         CHAR code[] = "*22801";
         return program.Bind<ULONG (*)(CHAR*)>(u"ActivateAutomatic")(code);
       }},
      {"GetPower, which raises nothing", false,
       [&] {
         ULONG mode = 0;
         return program.Bind<ULONG (*)(ULONG*)>(u"GetPower")(&mode);
       }},
  };
  ASSERT_EQ(program.OnPower(ProbesTheBound), 0u);
  auto probe = [](int phase, const std::function<ULONG()>& call) {
    {
      std::lock_guard guard(g_probe.lock);
      g_probe.phase = phase;
      g_probe.call = call;
      g_probe.done = false;
    }
    orlo::RaisePower(orlo::kPowerOnline);  // the report the probe runs in
    std::unique_lock guard(g_probe.lock);
    EXPECT_TRUE(g_probe.changed.wait_for(guard, std::chrono::seconds(120), [] { return g_probe.done; }));
    return g_probe.status;
  };
  g_probe.setPower = program.Bind<ULONG (*)(ULONG)>(u"SetPower");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ULONG past = probe(1, c.call);
    {
      std::lock_guard guard(g_probe.lock);
      EXPECT_LT(g_probe.fills, 8 * orlo::kRaisedEventsPending) << "the program's callback was never held to its bound";
    }
    if (c.raises) {
      EXPECT_EQ(past, orlo::kStatusModuleBusy);
    } else {
      EXPECT_EQ(past, 0u);
    }
    orlo::WaitIdle();  // the program's callbacks catch up
    EXPECT_NE(probe(2, c.call), orlo::kStatusModuleBusy) << "the program was held past its catching up";
    orlo::WaitIdle();
    host::registry::Reset();
    orlo::Reset();
    ASSERT_EQ(program.Connect(), 0u);
    ASSERT_EQ(program.OnPower(ProbesTheBound), 0u);
  }
  ASSERT_EQ(program.OnPower(nullptr), 0u);
}

// ---- A thread's first call keeps no state the dynamic linker must register.

// While the dynamic linker holds its lock (a library's constructor runs, as a
// module's global destructors run at its unload), a thread that calls into
// the module for the first time (a call that raises events) is answered and
// returns: the module keeps nothing per thread whose end the C++ runtime
// would have to register, which takes that lock.
struct WhileLoading {
  std::mutex lock;
  std::condition_variable changed;
  ULONG (*setPower)(ULONG) = nullptr;
  std::thread thread;
  bool answered = false;
  bool answeredWhileLoading = false;
};
WhileLoading g_whileLoading;

TEST_F(ModuleClients, AThreadsFirstCallIsAnsweredWhileTheDynamicLinkerHoldsItsLock) {
  Instance program(kProcessA);
  ASSERT_EQ(program.Connect(), 0u);
  g_whileLoading.setPower = program.Bind<ULONG (*)(ULONG)>(u"SetPower");
  g_whileLoading.answered = g_whileLoading.answeredWhileLoading = false;
  g_orloWhileLoading = [] {
    WhileLoading& w = g_whileLoading;
    w.thread = std::thread([] {
      WhileLoading& w = g_whileLoading;
      w.setPower(orlo::kPowerLowPower);
      std::lock_guard guard(w.lock);
      w.answered = true;
      w.changed.notify_all();
    });
    // Bounded in real time as a guard: a thread held by the linker's lock is
    // let go only once this constructor has returned.
    std::unique_lock guard(w.lock);
    w.answeredWhileLoading = w.changed.wait_for(guard, kFewSeconds, [&] { return w.answered; });
  };
  void* probe = dlopen(ORLOAPI_WHILELOADING_PROBE, RTLD_NOW | RTLD_LOCAL);
  g_orloWhileLoading = nullptr;
  ASSERT_NE(probe, nullptr) << dlerror();
  if (g_whileLoading.thread.joinable()) g_whileLoading.thread.join();
  dlclose(probe);
  EXPECT_TRUE(g_whileLoading.answeredWhileLoading)
      << "a thread's first call waited for the dynamic linker's lock held by a library's constructor";
  orlo::WaitIdle();
  EXPECT_EQ(orlo::PowerMode(), orlo::kPowerLowPower);
}

// ---- A callback withdrawn runs no more once its withdrawal has returned.

// A program about to unload its library withdraws its callbacks (or
// disconnects): once that returns, no delivery is in the callback and none
// enters it, or the library would be unmapped under the delivering thread.
enum class Withdrawal { kPowerCallback, kRemovalCallback, kDisconnect };

struct WithdrawalCase {
  const char* name;
  Withdrawal how;
};
constexpr WithdrawalCase kWithdrawals[] = {
    {"the power callback set to null", Withdrawal::kPowerCallback},
    {"the removal callback set to null", Withdrawal::kRemovalCallback},
    {"the client's disconnect", Withdrawal::kDisconnect},
};

struct Withdrawing {
  std::mutex lock;
  std::condition_variable changed;
  Instance* program = nullptr;
  Withdrawal how = Withdrawal::kPowerCallback;
  bool holdInCallback = false;   // the callback waits for the release
  bool withdrawInCallback = false;  // the callback makes the withdrawal itself
  bool inCallback = false;
  bool released = false;
  bool left = false;             // the callback's last step
  int calls = 0;
  ULONG withdrawnInCallback = 99;
  // Written by the withdrawing thread right after its withdrawal returned.
  bool returned = false;
  bool leftBeforeReturn = false;
} g_withdrawing;

ULONG Withdraw(const Instance& program, Withdrawal how) {
  switch (how) {
    case Withdrawal::kPowerCallback:
      return program.OnPower(nullptr);
    case Withdrawal::kRemovalCallback:
      return program.OnRemoval(nullptr);
    case Withdrawal::kDisconnect:
      return program.Disconnect();
  }
  return 99;
}

void HeldCallback() {
  Withdrawing& w = g_withdrawing;
  std::unique_lock guard(w.lock);
  ++w.calls;
  w.inCallback = true;
  w.changed.notify_all();
  if (w.withdrawInCallback) {
    guard.unlock();
    const ULONG status = Withdraw(*w.program, w.how);
    guard.lock();
    w.withdrawnInCallback = status;
  }
  if (w.holdInCallback) w.changed.wait(guard, [&] { return w.released; });
  w.left = true;
  w.changed.notify_all();
}
void HeldPower(ULONG) { HeldCallback(); }
void HeldRemoval(ULONG) { HeldCallback(); }

class CallbackWithdrawal : public ModuleClients {
 protected:
  // A program connected with the case's callback registered; its event raised.
  void Begin(Instance& program, Withdrawal how) {
    g_withdrawing.program = &program;
    g_withdrawing.how = how;
    ASSERT_EQ(program.Connect(), 0u);
    if (how == Withdrawal::kRemovalCallback) {
      ASSERT_EQ(program.OnRemoval(HeldRemoval), 0u);
    } else {
      ASSERT_EQ(program.OnPower(HeldPower), 0u);
    }
  }
  static void Raise(Withdrawal how) {
    if (how == Withdrawal::kRemovalCallback) {
      orlo::Remove();
    } else {
      orlo::RaisePower(orlo::kPowerLowPower);
    }
  }
  // Waits (a real-time bound only as a guard) until `happened` holds.
  template <typename Happened>
  static bool WaitFor(Happened happened) {
    std::unique_lock guard(g_withdrawing.lock);
    return g_withdrawing.changed.wait_for(guard, kFewSeconds, happened);
  }
  // The withdrawal on a thread of the program's own (not the delivering one).
  static std::thread WithdrawOnAnotherThread() {
    return std::thread([] {
      Withdrawing& w = g_withdrawing;
      const ULONG status = Withdraw(*w.program, w.how);
      std::lock_guard guard(w.lock);
      w.leftBeforeReturn = w.left;
      w.returned = true;
      w.changed.notify_all();
      EXPECT_EQ(status, 0u);
    });
  }
  void TearDown() override {
    {
      std::lock_guard guard(g_withdrawing.lock);
      g_withdrawing.released = true;
      g_withdrawing.changed.notify_all();
    }
    orlo::OnDelivery(nullptr);
    ModuleClients::TearDown();
    g_withdrawing.program = nullptr;
  }
  // A fresh module and nothing heard yet.
  static void Fresh() {
    orlo::Reset();
    Withdrawing& w = g_withdrawing;
    std::lock_guard guard(w.lock);
    w.holdInCallback = w.withdrawInCallback = w.inCallback = w.released = w.left = w.returned = false;
    w.leftBeforeReturn = false;
    w.calls = 0;
    w.withdrawnInCallback = 99;
  }
};

TEST_F(CallbackWithdrawal, AWithdrawalWaitsUntilTheDeliveryUnderWayHasLeftTheCallback) {
  for (const WithdrawalCase& c : kWithdrawals) {
    SCOPED_TRACE(c.name);
    Fresh();
    Instance program(kProcessA);
    Begin(program, c.how);
    Withdrawing& w = g_withdrawing;
    w.holdInCallback = true;
    Raise(c.how);
    ASSERT_TRUE(WaitFor([&] { return w.inCallback; })) << "no delivery";
    std::thread withdrawing = WithdrawOnAnotherThread();
    const bool waited = orlo::WaitForWaitingWithdrawal();
    {
      std::lock_guard guard(w.lock);
      EXPECT_FALSE(w.returned) << "the withdrawal returned while the delivery was still in the callback";
      w.released = true;
      w.changed.notify_all();
    }
    withdrawing.join();
    EXPECT_TRUE(waited) << "the withdrawal did not wait for the delivery under way";
    EXPECT_TRUE(w.leftBeforeReturn) << "the withdrawal returned before the delivery had left the callback";
    orlo::WaitIdle();
  }
}

// A delivery that has read the registration but not yet called it (held at
// the module's delivery hook) does not call it once the withdrawal returned;
// the withdrawal does not wait for it.
TEST_F(CallbackWithdrawal, ADeliveryAboutToBeginDoesNotCallAWithdrawnCallback) {
  for (const WithdrawalCase& c : kWithdrawals) {
    SCOPED_TRACE(c.name);
    Fresh();
    Instance program(kProcessA);
    Begin(program, c.how);
    Withdrawing& w = g_withdrawing;
    bool atHook = false;
    orlo::OnDelivery([&atHook](DWORD processId, orlo::Callback) {
      if (processId != kProcessA) return;
      std::unique_lock guard(w.lock);
      atHook = true;
      w.changed.notify_all();
      w.changed.wait(guard, [&] { return w.released; });
    });
    Raise(c.how);
    ASSERT_TRUE(WaitFor([&atHook] { return atHook; })) << "no delivery";
    std::thread withdrawing = WithdrawOnAnotherThread();
    withdrawing.join();
    {
      std::lock_guard guard(w.lock);
      ASSERT_TRUE(w.returned);
      w.released = true;
      w.changed.notify_all();
    }
    orlo::WaitIdle();
    orlo::OnDelivery(nullptr);
    std::lock_guard guard(w.lock);
    EXPECT_EQ(w.calls, 0) << "the callback was called after its withdrawal returned";
  }
}

// Made from inside the callback, the withdrawal returns at once: the delivery
// under way is the caller's own.
TEST_F(CallbackWithdrawal, AWithdrawalFromInsideTheCallbackReturnsAtOnce) {
  for (const WithdrawalCase& c : kWithdrawals) {
    SCOPED_TRACE(c.name);
    Fresh();
    Instance program(kProcessA);
    Begin(program, c.how);
    Withdrawing& w = g_withdrawing;
    w.withdrawInCallback = true;
    Raise(c.how);
    ASSERT_TRUE(WaitFor([&] { return w.left; })) << "the withdrawal from inside the callback did not return";
    orlo::WaitIdle();
    std::lock_guard guard(w.lock);
    EXPECT_EQ(w.withdrawnInCallback, 0u);
  }
}


}  // namespace
