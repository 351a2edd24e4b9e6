// End to end: "modembridge.dll" loaded by name, brought up in the driver's
// order against a CDMA and a GSM module, then an incoming call and a removal
// raised by the simulated module reach the client callback as records.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "host/orloapi.h"
#include "host/registry.h"
#include "vekbridge.h"

namespace orlo = host::orloapi;

namespace {

std::mutex g_lock;
std::vector<VekNotifyVariant> g_records;

void OnRecord(const VekNotifyVariant* pRecord) {
  std::lock_guard guard(g_lock);
  g_records.push_back(*pRecord);
}

std::vector<VekNotifyVariant> TakeRecords() {
  std::lock_guard guard(g_lock);
  std::vector<VekNotifyVariant> taken;
  taken.swap(g_records);
  return taken;
}

// The bridge's functions bound by name, as the driver binds them.
class Bridge {
 public:
  Bridge() : m_module(LoadLibraryW(u"modembridge.dll")) {}
  ~Bridge() {
    if (m_module != nullptr) FreeLibrary(m_module);
  }
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;
  bool Loaded() const { return m_module != nullptr; }

  template <typename Fn>
  Fn Get(const char16_t* name) {
    FARPROC proc = GetProcAddressW(m_module, name);
    EXPECT_NE(proc, nullptr) << std::string(name, name + std::char_traits<char16_t>::length(name));
    return reinterpret_cast<Fn>(proc);
  }

 private:
  HMODULE m_module;
};
#define BIND(bridge, name) (bridge).Get<decltype(&name)>(u"" #name)

void SetDeviceId(const std::u16string& text) {
  HKEY hKey = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Halvard Inc", 0, nullptr, 0, 0, nullptr, &hKey, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(hKey, u"DeviceID", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR))),
            ERROR_SUCCESS);
  RegCloseKey(hKey);
}

class BridgeEndToEnd : public ::testing::TestWithParam<orlo::Technology> {
 protected:
  void SetUp() override {
    host::registry::Reset();
    orlo::Reset();
    TakeRecords();
  }
  void TearDown() override {
    orlo::WaitIdle();
    orlo::Reset();
  }
};

TEST_P(BridgeEndToEnd, BringUpThenIncomingCallAndRemoval) {
  const orlo::Technology technology = GetParam();
  orlo::SetTechnology(technology);
  SetDeviceId(technology == orlo::Technology::Cdma ? u"USB\\VID_3D21&PID_9001\\5&1" : u"USB\\VID_3D21&PID_68C0\\5&1");

  Bridge bridge;
  ASSERT_TRUE(bridge.Loaded());
  auto startup = BIND(bridge, VekApiStartup);
  auto shutdown = BIND(bridge, VekApiShutdown);
  auto enumerate = BIND(bridge, VekGetAvailAirServers);
  auto select = BIND(bridge, VekSelectAirServer);
  auto info = BIND(bridge, VekGetAirServerInfo);
  auto registerCallback = BIND(bridge, VekRegisterCallback);
  auto notify = BIND(bridge, VekNotify);
  ASSERT_TRUE(startup && shutdown && enumerate && select && info && registerCallback && notify);

  ASSERT_EQ(startup(), VEK_RCODE_OK);
  VEK_STRUCT_AirServerList list = {};
  list.dwSize = 1008;
  ASSERT_EQ(enumerate(&list), VEK_RCODE_OK);
  ASSERT_EQ(list.dwCount, 1u);
  const DWORD expectedId = technology == orlo::Technology::Cdma ? VEK_PID_MODULE_A : VEK_PID_MODULE_C;
  EXPECT_EQ(list.aServers[0].dwDeviceId, expectedId);
  ASSERT_EQ(select(&list.aServers[0]), VEK_RCODE_OK);
  VEK_STRUCT_AirServerInfo serverInfo = {};
  ASSERT_EQ(info(list.aServers[0], &serverInfo), VEK_RCODE_OK);
  EXPECT_EQ(serverInfo.dwWirelessTech, technology == orlo::Technology::Cdma ? 1u : 2u);
  EXPECT_EQ(std::u16string(serverInfo.wszName), u"QX4100");
  ASSERT_EQ(registerCallback(&OnRecord, 0xFFFFFFFF, 0xFFFFFFFF), VEK_RCODE_OK);
  ASSERT_EQ(notify(VEK_NOTIFY_CallNotificationStatus, 8000), VEK_RCODE_OK);
  ASSERT_EQ(notify(VEK_NOTIFY_Rssi, 8000), VEK_RCODE_OK);
  orlo::WaitIdle();
  TakeRecords();

  const BYTE callId = orlo::IncomingCall("8585550142");
  ASSERT_NE(callId, 0);
  orlo::WaitIdle();
  std::vector<VekNotifyVariant> records = TakeRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].aNotify, static_cast<DWORD>(VEK_NOTIFY_CallIncoming));
  EXPECT_EQ(records[0].dwSize, 48u);
  EXPECT_EQ(records[0]._CallIncoming.dwCallType, 0u);
  EXPECT_EQ(records[0]._CallIncoming.dwCallId, callId);
  EXPECT_STREQ(records[0]._CallIncoming.szNumber, "8585550142");

  orlo::Remove();
  orlo::WaitIdle();
  records = TakeRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].aNotify, static_cast<DWORD>(VEK_NOTIFY_AirServerChange));
  EXPECT_EQ(records[0].dwSize, 32u);
  EXPECT_EQ(records[0]._AirServerChange.bInsert, 0);

  EXPECT_EQ(shutdown(), VEK_RCODE_OK);
}

TEST_P(BridgeEndToEnd, UnloadWithdrawsTheBridgeCallbacks) {
  orlo::SetTechnology(GetParam());
  {
    Bridge bridge;
    ASSERT_TRUE(bridge.Loaded());
    ASSERT_EQ(BIND(bridge, VekApiStartup)(), VEK_RCODE_OK);
    VEK_STRUCT_AirServer server = {20, {}, VEK_PID_MODULE_D};
    ASSERT_EQ(BIND(bridge, VekSelectAirServer)(&server), VEK_RCODE_OK);
    ASSERT_EQ(BIND(bridge, VekRegisterCallback)(&OnRecord, 0xFFFFFFFF, 0xFFFFFFFF), VEK_RCODE_OK);
    ASSERT_EQ(BIND(bridge, VekNotify)(VEK_NOTIFY_CallNotificationStatus, 8000), VEK_RCODE_OK);
    ASSERT_EQ(BIND(bridge, VekNotify)(VEK_NOTIFY_Rssi, 8000), VEK_RCODE_OK);
    EXPECT_TRUE(orlo::IsRegistered(orlo::Callback::CallInfo));
    EXPECT_TRUE(orlo::IsRegistered(orlo::Callback::DeviceRemoval));
  }
  for (unsigned i = 0; i < static_cast<unsigned>(orlo::Callback::Count); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(orlo::IsRegistered(static_cast<orlo::Callback>(i)));
  }
  // Events after the unload reach nothing.
  orlo::IncomingCall("5550100");
  orlo::SetSignal(-70);
  orlo::WaitIdle();
  EXPECT_TRUE(TakeRecords().empty());
}

INSTANTIATE_TEST_SUITE_P(Modules, BridgeEndToEnd, ::testing::Values(orlo::Technology::Cdma, orlo::Technology::Gsm),
                         [](const auto& info) { return info.param == orlo::Technology::Cdma ? "Cdma" : "Gsm"; });

// A freshly loaded bridge answers every function with its not-started code.
TEST(BridgeNotStarted, EveryFunctionAnswersItsNotStartedCode) {
  host::registry::Reset();
  orlo::Reset();
  Bridge bridge;
  ASSERT_TRUE(bridge.Loaded());
  VEK_STRUCT_AirServerList list = {};
  list.dwSize = 1008;
  VEK_STRUCT_AirServer server = {20, {}, VEK_PID_MODULE_A};
  VEK_STRUCT_AirServerInfo serverInfo = {};
  WCHAR text[32] = {};
  VEK_STRUCT_PriInfo pri = {};
  VEK_STRUCT_RadioPower power = {};
  DWORD mask = 0;
  EXPECT_EQ(BIND(bridge, VekNotify)(VEK_NOTIFY_Rssi, 8000), 17);
  EXPECT_EQ(BIND(bridge, VekStopNotify)(VEK_NOTIFY_Rssi, 8000), 17);
  EXPECT_EQ(BIND(bridge, VekGetAvailAirServers)(&list), 5);
  EXPECT_EQ(BIND(bridge, VekSelectAirServer)(&server), 10);
  EXPECT_EQ(BIND(bridge, VekGetAirServerInfo)(server, &serverInfo), 10);
  EXPECT_EQ(BIND(bridge, VekHandleSuspend)(2), 10);
  EXPECT_EQ(BIND(bridge, VekHandleResume)(0), 10);
  EXPECT_EQ(BIND(bridge, VekGetHardwareVersion)(text, 32), 17);
  EXPECT_EQ(BIND(bridge, VekGetFirmwareVersion)(text, 32), 17);
  EXPECT_EQ(BIND(bridge, VekGetBootVersion)(text, 32), 17);
  EXPECT_EQ(BIND(bridge, VekGetPriVersion)(text, 32), 17);
  EXPECT_EQ(BIND(bridge, VekGetPriInfo)(&pri), 17);
  EXPECT_EQ(BIND(bridge, VekGetRadioPower)(&power), 10);
  EXPECT_EQ(BIND(bridge, VekSetRadioPower)(&power), 10);
  EXPECT_EQ(BIND(bridge, VekModemReset)(), 10);
  EXPECT_EQ(BIND(bridge, VekGetServingNetworkOrlo)(&mask), 10);
  EXPECT_EQ(BIND(bridge, VekStopDataSession)(1), 10);
  // The network preference has no start-up check: it calls through to an
  // unbound function, which fails.
  EXPECT_EQ(BIND(bridge, VekSetNetworkPreferenceOrlo)(3), 5);
  EXPECT_EQ(BIND(bridge, VekRegisterCallback)(nullptr, 0, 0), 4);
  EXPECT_TRUE(orlo::Calls().empty());
  // Start-up then binds the outside library.
  EXPECT_EQ(BIND(bridge, VekApiStartup)(), 0);
}

}  // namespace
