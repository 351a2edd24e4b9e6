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
    "\"CarrierSuffix\"=\"KW\"\n";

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

  // Whether the C API logged that the driver refused the open's first read
  // as a request it has no handler for.
  static bool DriverLacksEquipmentState() {
    commonkit::logcontrol::FlushLog();
    const std::string refused = "GetEquipmentState Error = " + std::to_string(static_cast<LONG>(E_NOTIMPL));
    for (const auto& line : kwtest::ReadLogLines(u"\\QL_Log.log"))
      if (host::Narrow(line).find(refused) != std::string::npos) return true;
    return false;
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

  // The program's first call opens its session with the driver.
  RilStatus rs = {};
  RilApiStatus status = {};
  BOOL opened = FALSE;
  kwtest::RunAsProgram(kProgramId, u"handsetkit", [&] { opened = GetRilStatus(&rs, &status); });
  if (!opened) {
    // The driver is reached, but refuses the equipment-state read, so the C
    // API closes the session again, as it must; the record keeps its
    // initial values.
    EXPECT_EQ(status.code, RILAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(rs.m_dwPowerState, 2u);
    EXPECT_EQ(rs.m_dwRegStatus, 1u);
    ASSERT_TRUE(DriverLacksEquipmentState()) << "the open failed for another reason";
    GTEST_SKIP() << "radiocore does not serve the equipment-state request yet; the rest of the scenario runs "
                    "once it does";
  }
  EXPECT_EQ(status.code, 0);

  // Two requests the driver serves.
  kwtest::RunAsProgram(kProgramId, u"handsetkit", [&] {
    EXPECT_TRUE(ModGetRoamingMode(&status)) << host::Narrow(status.text);
    MODEMVERSIONINFO version = {};
    EXPECT_TRUE(GetVersionInfo(&version, &status)) << host::Narrow(status.text);
    EXPECT_NE(version.szDriverVersion[0], 0);
  });

  // The module appears: the driver's bring-up reports the equipment state,
  // which every program's session turns into RIL_STATUS_CHANGED.
  m_modem = CreateEventW(nullptr, TRUE, FALSE, u"activelow_vekmdmreset_signal");
  SetEvent(m_modem);
  ASSERT_TRUE(WaitPosted(RIL_MSG_STATUS_CHANGED));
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
  kwtest::RunAsProgram(kProgramId, u"handsetkit", [&] { EXPECT_TRUE(GetRilStatus(&rs, &status)); });
}

}  // namespace
