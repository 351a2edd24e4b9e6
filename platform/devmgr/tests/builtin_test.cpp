// The builtin drivers at boot and shutdown, and device power.
#include "devmgr_test_util.h"

namespace devmgr_test {
namespace {

// Checks the start and stop order of the builtin drivers and the power calls, mainly through the
// log the test driver writes. InitOrder reduces that log to the driver keys named on the lines of
// one entry point, in call order, so a whole sequence can be compared in one step. The tests clear
// the log between phases, so that each comparison sees the calls of one phase only.
std::vector<std::string> InitOrder(const std::vector<std::string>& log, const std::string& entry) {
  std::vector<std::string> keys;
  for (const auto& line : log) {
    // Position 0 makes this a test for a line start, so "Init" does not match inside a "Deinit"
    // line.
    if (line.rfind(entry + " ", 0) != 0) continue;
    const std::string rest = line.substr(entry.size() + 1);
    // "Init Drivers\Builtin\A Drivers\Active\01 ..." gives "Drivers\Builtin\A"; without a second
    // space, find returns npos and the whole rest is taken.
    keys.push_back(rest.substr(0, rest.find(' ')));
  }
  return keys;
}

TEST_F(DevmgrTest, BuiltinsStartByOrderThenNameAndStopInReverse) {
  // Six keys, listed out of order, cover the sort rules: distinct orders, a tie at 10 decided by
  // name regardless of case, and no Order at all. Skipped has the lowest order but carries the
  // no-load flag, and Broken fails in Init.
  LoadRegistry(DriverKey("Late", "\"Order\"=dword:00000014\n") +   // 20
               DriverKey("beta", "\"Order\"=dword:0000000a\n") +   // 10
               DriverKey("NoOrder") +                               // after every ordered key
               DriverKey("Alpha", "\"Order\"=dword:0000000a\n") +  // 10, sorts before "beta"
               DriverKey("Skipped", "\"Order\"=dword:00000001\n\"Flags\"=dword:00000004\n") +
               DriverKey("Broken", "\"Order\"=dword:00000005\n\"FailInit\"=dword:1\n") +
               "[HKEY_LOCAL_MACHINE\\Drivers\\Active\\07]\n\"Key\"=\"left by a former run\"\n");

  const auto results = host::devmgr::StartBuiltins();
  std::vector<std::u16string> keys;
  for (const auto& r : results) keys.push_back(r.key);
  EXPECT_EQ(keys, (std::vector<std::u16string>{u"Drivers\\Builtin\\Broken", u"Drivers\\Builtin\\Alpha",
                                                u"Drivers\\Builtin\\beta", u"Drivers\\Builtin\\Late",
                                                u"Drivers\\Builtin\\NoOrder"}));
  // Broken counts among the five because a failed start is still reported; Skipped does not.
  ASSERT_EQ(results.size(), 5u);
  EXPECT_EQ(results[0].handle, nullptr);
  EXPECT_EQ(results[0].error, static_cast<DWORD>(ERROR_NOT_READY));
  EXPECT_EQ(results[0].order, 5u);
  EXPECT_EQ(results[4].order, 0xFFFFFFFFu);
  // Starts at 1 because entry 0 is Broken, whose handle is null.
  for (size_t i = 1; i < results.size(); ++i) EXPECT_NE(results[i].handle, nullptr);

  EXPECT_EQ(InitOrder(Log(), "Init"),
            (std::vector<std::string>{"Drivers\\Builtin\\Broken", "Drivers\\Builtin\\Alpha", "Drivers\\Builtin\\beta",
                                      "Drivers\\Builtin\\Late", "Drivers\\Builtin\\NoOrder"}));
  // The former run's active key is gone; this run's four are numbered from 01.
  EXPECT_EQ(ActiveKeys(), (std::vector<std::u16string>{u"01", u"02", u"03", u"04"}));
  std::vector<std::u16string> names;
  for (const auto& d : host::devmgr::ListDevices()) names.push_back(d.name);
  // Alpha gets TST1: although Broken started first, since the failed start gave its name back.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"TST1:", u"TST2:", u"TST3:", u"TST4:"}));

  ClearLog();
  host::devmgr::StopAll();
  // The exact reverse of the start order, without Broken: it never became active, so it gets no
  // Deinit.
  EXPECT_EQ(InitOrder(Log(), "Deinit"),
            (std::vector<std::string>{"Drivers\\Builtin\\NoOrder", "Drivers\\Builtin\\Late", "Drivers\\Builtin\\beta",
                                      "Drivers\\Builtin\\Alpha"}));
  EXPECT_TRUE(host::devmgr::ListDevices().empty());
  EXPECT_TRUE(ActiveKeys().empty());
}

TEST_F(DevmgrTest, NoBuiltinKeyStartsNothing) {
  // Two ways to have nothing to start: here the builtin key itself is absent and cannot be opened;
  // below it exists, and the first enumeration step finds no subkey.
  LoadRegistry("[HKEY_LOCAL_MACHINE\\Software]\n");
  EXPECT_TRUE(host::devmgr::StartBuiltins().empty());
  LoadRegistry("[HKEY_LOCAL_MACHINE\\Drivers\\Builtin]\n");
  EXPECT_TRUE(host::devmgr::StartBuiltins().empty());
}

TEST_F(DevmgrTest, PowerRequestsReachTheDriver) {
  LoadRegistry(DriverKey("Test", "\"Index\"=dword:3\n"));
  ASSERT_NE(ActivateDeviceEx(u"Drivers\\Builtin\\Test", nullptr, 0, nullptr), nullptr);
  ClearLog();

  // Lower case on purpose: the name lookup must ignore case here too.
  ASSERT_TRUE(host::devmgr::SetDevicePower(u"tst3:", D3));
  char code[16];
  std::snprintf(code, sizeof code, "%08X", IOCTL_POWER_SET);
  // The trailing "0 4" are the input and output sizes: the state travels in the output buffer,
  // which is 4 bytes long.
  EXPECT_EQ(Count("IOControl Drivers\\Builtin\\Test " + std::string(code) + " 0 4"), 1);
  EXPECT_EQ(Count("Open"), 1);
  EXPECT_EQ(Count("Close"), 1);  // the power manager's own open is closed again
  // Starts as D0, so the D3 checked below must have come from the driver, which kept the state set
  // before.
  CEDEVICE_POWER_STATE state = D0;
  ASSERT_TRUE(host::devmgr::GetDevicePower(u"TST3:", &state));
  EXPECT_EQ(state, D3);
  POWER_CAPABILITIES caps{};
  ASSERT_TRUE(host::devmgr::GetPowerCapabilities(u"TST3:", &caps));
  // One bit per supported state: D0 is 1, D3 is 8 and D4 is 16, together 25.
  EXPECT_EQ(caps.DeviceDx, static_cast<UCHAR>(DX_MASK(D0) | DX_MASK(D3) | DX_MASK(D4)));
  // None of the three requests so far may leave its short-lived open in the device's list.
  EXPECT_EQ(host::devmgr::ListDevices().at(0).openHandles, 0u);

  EXPECT_FALSE(host::devmgr::SetDevicePower(u"TST9:", D0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEV_NOT_EXIST));
  // The state is checked before the name is looked up, so the driver never sees an invalid one.
  EXPECT_FALSE(host::devmgr::SetDevicePower(u"TST3:", PwrDeviceMaximum));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  ClearLog();
  host::devmgr::SuspendAll();
  host::devmgr::ResumeAll();
  EXPECT_EQ(Log(), (std::vector<std::string>{"PowerDown Drivers\\Builtin\\Test", "PowerUp Drivers\\Builtin\\Test"}));
}

TEST_F(DevmgrTest, SuspendPowersDownLastActivatedFirst) {
  // Two devices are needed to see the direction: A starts first, so it must go down last and come
  // up first.
  LoadRegistry(DriverKey("A", "\"Order\"=dword:1\n") + DriverKey("B", "\"Order\"=dword:2\n"));
  host::devmgr::StartBuiltins();
  ClearLog();
  host::devmgr::SuspendAll();
  host::devmgr::ResumeAll();
  EXPECT_EQ(Log(), (std::vector<std::string>{"PowerDown Drivers\\Builtin\\B", "PowerDown Drivers\\Builtin\\A",
                                              "PowerUp Drivers\\Builtin\\A", "PowerUp Drivers\\Builtin\\B"}));
}

}  // namespace
}  // namespace devmgr_test
