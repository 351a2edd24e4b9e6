// The simulated module serves several clients: each process's instance of the
// module library connects, registers its callbacks and hears every event it
// registered for, in its own process; one client's disconnect or unload ends
// only its own connection; a power change or a removal reaches every client.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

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

}  // namespace
