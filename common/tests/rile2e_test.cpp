// End to end: a program uses the RIL client C API against the real RIL
// driver, which the device manager loads from its registry key; the C API
// reaches it through the real RIL proxy, and the driver's notification comes
// back to a top-level window as a registered message.
#include <chrono>
#include <thread>

#include "commonkit_test_support.h"
#include "host/devmgr.h"
#include "kw_ril_control.h"
#include "ril.h"

namespace {

const char kHandset[] =
    "HandsetRegistry 1\n"
    "[HKEY_LOCAL_MACHINE\\Drivers\\Builtin\\RIL]\n"
    "\"Dll\"=\"radiocore.dll\"\n"
    "\"Prefix\"=\"RIL\"\n"
    "\"Index\"=dword:1\n"
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc]\n"
    "\"CarrierSuffix\"=\"KW\"\n"
    // The module on the bus, as the USB driver records it.
    "\"DeviceID\"=\"USB\\\\VID_3D21&PID_9001\\\\0001\"\n";

constexpr DWORD kProgramId = 0x5A01;

class RilE2ETest : public kwtest::CommonkitTest {
 protected:
  void SetUp() override {
    kwtest::CommonkitTest::SetUp();
    std::string error;
    ASSERT_TRUE(host::registry::LoadText(kHandset, &error)) << error;
    commonkit::rilcontrol::ResetClients();
    commonkit::rilcontrol::SetPostObserver(&Observe, this);
  }
  void TearDown() override {
    commonkit::rilcontrol::ResetClients();
    commonkit::rilcontrol::SetPostObserver(nullptr, nullptr);
    if (m_modem != nullptr) CloseHandle(m_modem);
    host::devmgr::StopAll();
    kwtest::CommonkitTest::TearDown();
  }

  static void Observe(LPCWSTR name, UINT, WPARAM, LPARAM, void* context) {
    auto* self = static_cast<RilE2ETest*>(context);
    std::lock_guard<std::mutex> guard(self->m_lock);
    self->m_posted.push_back(name);
    self->m_changed.notify_all();
  }

  bool WaitPosted(const std::u16string& name) {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::seconds(20), [&] {
      return std::find(m_posted.begin(), m_posted.end(), name) != m_posted.end();
    });
  }

  // Waits until the program's radio status says the radio is on; each
  // RIL_STATUS_CHANGED posted is a reason to read it again.
  bool WaitRadioOn(RilStatus* rs) {
    for (;;) {
      size_t seen = 0;
      {
        std::lock_guard<std::mutex> lock(m_lock);
        seen = m_posted.size();
      }
      RilApiStatus status = {};
      kwtest::RunAsProgram(kProgramId, u"handsetkit", [&] { EXPECT_TRUE(GetRilStatus(rs, &status)); });
      if (rs->m_dwPowerState == 1) return true;
      std::unique_lock<std::mutex> lock(m_lock);
      if (!m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_posted.size() > seen; })) return false;
    }
  }

  // The roaming-mode request once the driver's bring-up has ended. Requests
  // that need the modem are refused (RIL_E_RADIOOFF) until then, which can be
  // after the radio reports on; the end is broadcast (RIL_STATUS_CHANGED), so a
  // refused request is tried again after the next post.
  BOOL RoamingModeOnceUp(RilApiStatus* status) {
    for (;;) {
      size_t seen = 0;
      {
        std::lock_guard<std::mutex> lock(m_lock);
        seen = m_posted.size();
      }
      BOOL served = FALSE;
      kwtest::RunAsProgram(kProgramId, u"handsetkit", [&] { served = ModGetRoamingMode(status); });
      if (served || host::Narrow(status->text).find("0x81000d60") == std::string::npos) return served;
      std::unique_lock<std::mutex> lock(m_lock);
      if (!m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_posted.size() > seen; })) return served;
    }
  }

  // The log so far, for a failure that the driver's bring-up explains.
  static std::string LogText() {
    commonkit::logcontrol::FlushLog();
    std::string text;
    for (const auto& line : kwtest::ReadLogLines(u"\\QL_Log.log")) text += host::Narrow(line) + "\n";
    return text;
  }

  // Whether the modem bridge exports the named function.
  static bool BridgeExports(LPCWSTR name) {
    HMODULE bridge = LoadLibraryW(u"modembridge.dll");
    if (bridge == nullptr) return false;
    const bool found = GetProcAddressW(bridge, name) != nullptr;
    FreeLibrary(bridge);
    return found;
  }

  // The product version of the first module of the list that has one.
  static std::u16string FirstVersion(std::initializer_list<const char16_t*> modules) {
    for (const char16_t* module : modules) {
      CVerInfo info(module);
      if (info.GetProductVersionStr()[0]) return info.GetProductVersionStr();
    }
    return u"UNAVAILABLE";
  }

  HANDLE m_modem = nullptr;
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<std::u16string> m_posted;
};

TEST_F(RilE2ETest, AProgramReadsTheRadioStatusSendsRequestsAndHearsTheDriver) {
  const auto started = host::devmgr::StartBuiltins();
  ASSERT_EQ(started.size(), 1u);
  ASSERT_NE(started[0].handle, nullptr) << "radiocore did not start, error " << started[0].error;

#if __has_include("winuser.h")
  WNDCLASSW cls = {};
  cls.lpfnWndProc = &DefWindowProcW;
  cls.lpszClassName = u"RilE2EListener";
  RegisterClassW(&cls);
  HWND listener = CreateWindowExW(0, u"RilE2EListener", u"listener", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                  nullptr);
  ASSERT_NE(listener, nullptr);
#endif

  // The program's first call opens its session with the driver and reads
  // the equipment state. The module has not attached: the radio is off, so
  // the open reads nothing more.
  RilStatus rs = {};
  RilApiStatus status = {};
  BOOL opened = FALSE;
  kwtest::RunAsProgram(kProgramId, u"handsetkit", [&] { opened = GetRilStatus(&rs, &status); });
  ASSERT_TRUE(opened) << host::Narrow(status.text);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(rs.m_dwPowerState, 2u);

  // A request that needs the modem is refused until the modem is up.
  kwtest::RunAsProgram(kProgramId, u"handsetkit", [&] {
    EXPECT_FALSE(ModGetRoamingMode(&status));
    EXPECT_EQ(status.code, 3);
    EXPECT_EQ(host::Narrow(status.text), "Receive RIL_RESULT_dwCode = 3, RIL_E_value = 0x81000d60");
  });

  // The module appears: the driver's bring-up reports the equipment state,
  // which every program's session turns into RIL_STATUS_CHANGED.
  m_modem = CreateEventW(nullptr, TRUE, FALSE, u"activelow_vekmdmreset_signal");
  SetEvent(m_modem);
  ASSERT_TRUE(WaitPosted(RIL_MSG_STATUS_CHANGED));
  ASSERT_TRUE(WaitRadioOn(&rs)) << "the radio status never said the radio is on; the log:\n" << LogText();
#if __has_include("winuser.h")
  const UINT statusChanged = RegisterWindowMessageW(u"RIL_STATUS_CHANGED");
  bool received = false;
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    if (msg.hwnd == listener && msg.message == statusChanged) received = true;
  EXPECT_TRUE(received);
  DestroyWindow(listener);
  UnregisterClassW(u"RilE2EListener", nullptr);
#endif

  // Requests the driver serves once the modem is up.
  const bool roamingBound = BridgeExports(u"VekPstGetSystemPref");
  const BOOL roamingServed = RoamingModeOnceUp(&status);
  kwtest::RunAsProgram(kProgramId, u"handsetkit", [&] {
    if (roamingBound) {
      EXPECT_TRUE(roamingServed) << host::Narrow(status.text);
      RilStatus after = {};
      EXPECT_TRUE(GetRilStatus(&after, &status));
      EXPECT_TRUE(after.m_dwRoamingMode == 1 || after.m_dwRoamingMode == 2 || after.m_dwRoamingMode == 3 ||
                  after.m_dwRoamingMode == 16 || after.m_dwRoamingMode == 17)
          << after.m_dwRoamingMode;
    } else {
      // The bridge cannot read the system preference: the driver says so.
      EXPECT_FALSE(roamingServed);
      EXPECT_EQ(status.code, 3);
      EXPECT_EQ(host::Narrow(status.text), "Receive RIL_RESULT_dwCode = 3, RIL_E_value = 0x80004001");
    }

    MODEMVERSIONINFO version = {};
    ASSERT_TRUE(GetVersionInfo(&version, &status)) << host::Narrow(status.text);
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(std::u16string(version.szDriverVersion), FirstVersion({u"radiocore.dll"}));
    EXPECT_NE(version.szDriverVersion[0], 0);
    EXPECT_EQ(std::u16string(version.szFirmwareVersion), u"ORL-QX4100-1.2.3 [2009-05-12]");
    EXPECT_EQ(std::u16string(version.szBootVersion), u"BOOT-1.2.3");
    EXPECT_EQ(std::u16string(version.szPriVersion), u"PRI-101-02");
    EXPECT_EQ(std::u16string(version.szHardwareVersion), u"Orlo Wireless:QX4100:2");
    EXPECT_EQ(std::u16string(version.szSdkVersion), FirstVersion({u"OrloApi.dll", u"modembridge.dll"}));
    EXPECT_EQ(std::u16string(version.szUsbDriverVersion), FirstVersion({u"usbmodem.dll"}));
  });
  // Switching the radio on while it is on: the driver's equipment-state
  // executor answers OK and the program's record says on.
  kwtest::RunAsProgram(kProgramId, u"handsetkit", [&] {
    EXPECT_TRUE(SetEquipmentState(1, &status)) << host::Narrow(status.text);
    EXPECT_EQ(status.code, 0);
  });
  kwtest::RunAsProgram(kProgramId, u"handsetkit", [&] { EXPECT_TRUE(GetRilStatus(&rs, &status)); });
  EXPECT_EQ(rs.m_dwPowerState, 1u);
}

}  // namespace
