// Activation and deactivation of stream drivers from registry keys.
#include "devmgr_test_util.h"

namespace devmgr_test {
namespace {

// Checks activation and deactivation from the outside: each test loads registry text, activates
// keys through the public calls and then compares the traces left behind. Those traces are the
// keys below the active key, the device list, the reference count of the module and the log of the
// test driver's entry points. Failures are checked the same way, by showing that none of these
// traces remain. This constant is the driver key shared by the tests that need just one device.
const std::u16string kKey = u"Drivers\\Builtin\\Test";

TEST_F(DevmgrTest, ActivationRecordsActiveKeyAndNamesTheDevice) {
  LoadRegistry(DriverKey("Test", "\"Index\"=dword:00000001\n\"Order\"=dword:00000007\n"));
  // Taken before the activation, so the test can show that it adds one reference to the module and
  // that the deactivation gives it back.
  const unsigned refsBefore = ModuleRefs();
  // Only its address matters: it is passed as the last argument of ActivateDeviceEx and must reach
  // the driver's Init unchanged.
  int busContext = 0;
  HANDLE device = ActivateDeviceEx(kKey.c_str(), nullptr, 0, &busContext);
  ASSERT_NE(device, nullptr) << GetLastError();

  // Init ran with the active key, which names the driver key, the device and its handle.
  const auto active = ActiveKeys();
  ASSERT_EQ(active.size(), 1u);
  const std::u16string activeKey = std::u16string(host::devmgr::kActiveKey) + u"\\" + active[0];
  // The number of the active key is not the Index: both are 1 here, but a device with Index 5 gets
  // key 03 in a later test.
  EXPECT_EQ(active[0], u"01");
  EXPECT_EQ(ReadString(activeKey, u"Key"), kKey);
  EXPECT_EQ(ReadString(activeKey, u"Name"), u"TST1:");
  // The value is a DWORD, so the handle is compared by its low 32 bits.
  EXPECT_EQ(ReadDword(activeKey, u"Hnd"), static_cast<DWORD>(reinterpret_cast<uintptr_t>(device)));
  ASSERT_EQ(Log().size(), 1u);
  char bus[32];
  // Formatted with %p to match the pointer text expected in the driver's Init line.
  std::snprintf(bus, sizeof bus, "%p", static_cast<void*>(&busContext));
  EXPECT_EQ(Log()[0], "Init Drivers\\Builtin\\Test Drivers\\Active\\01 " + std::string(bus));
  EXPECT_EQ(ModuleRefs(), refsBefore + 1);

  const auto list = host::devmgr::ListDevices();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].handle, device);
  EXPECT_EQ(list[0].name, u"TST1:");
  EXPECT_EQ(list[0].dll, u"TestDrv.dll");
  EXPECT_EQ(list[0].order, 7u);
  EXPECT_EQ(list[0].activeKey, activeKey);

  // The name opens the device, in any case and with or without the colon.
  for (const char16_t* name : {u"TST1:", u"tst1:", u"Tst1"}) {
    SCOPED_TRACE(host::Narrow(name));
    auto object = host::devices::Open(name, GENERIC_READ, 0);
    ASSERT_NE(object, nullptr);
  }

  ASSERT_TRUE(DeactivateDevice(device));
  EXPECT_EQ(Count("Deinit Drivers\\Builtin\\Test"), 1);
  EXPECT_TRUE(ActiveKeys().empty());
  // The name must be gone together with the device, so opening it reports a missing device and not
  // a refused call.
  EXPECT_EQ(host::devices::Open(u"TST1:", 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEV_NOT_EXIST));
  EXPECT_EQ(ModuleRefs(), refsBefore);
  EXPECT_TRUE(host::devmgr::ListDevices().empty());
}

// One activation that must fail: the label for the trace, the registry text it runs against and
// the last error expected.
struct BadKey {
  const char* name;
  std::string registry;
  DWORD error;
};

TEST_F(DevmgrTest, BadDriverKeysLeaveNoDevice) {
  // The rows stop the activation at ever later stages: key, Dll value, module, prefix, entry
  // points, Init. The prefix needs exactly three letters, so "TSTX" and "TS" are refused as
  // parameters, while "XYZ" has the right length and fails only when its entry points are looked
  // up.
  const BadKey cases[] = {
      {"missing key", "", ERROR_FILE_NOT_FOUND},
      {"no Dll", "[HKEY_LOCAL_MACHINE\\Drivers\\Builtin\\Test]\n\"Prefix\"=\"TST\"\n", ERROR_INVALID_PARAMETER},
      {"Dll not a string", "[HKEY_LOCAL_MACHINE\\Drivers\\Builtin\\Test]\n\"Dll\"=dword:1\n\"Prefix\"=\"TST\"\n",
       ERROR_INVALID_PARAMETER},
      {"module missing",
       "[HKEY_LOCAL_MACHINE\\Drivers\\Builtin\\Test]\n\"Dll\"=\"NoSuchDriver.dll\"\n\"Prefix\"=\"TST\"\n",
       ERROR_MOD_NOT_FOUND},
      {"module with a path",
       "[HKEY_LOCAL_MACHINE\\Drivers\\Builtin\\Test]\n\"Dll\"=\"\\\\Windows\\\\TestDrv.dll\"\n\"Prefix\"=\"TST\"\n",
       ERROR_MOD_NOT_FOUND},
      {"prefix too long", DriverKey("Test", "", "TSTX"), ERROR_INVALID_PARAMETER},
      {"prefix too short", DriverKey("Test", "", "TS"), ERROR_INVALID_PARAMETER},
      {"no prefix", "[HKEY_LOCAL_MACHINE\\Drivers\\Builtin\\Test]\n\"Dll\"=\"TestDrv.dll\"\n",
       ERROR_INVALID_PARAMETER},
      {"entry points missing", DriverKey("Test", "", "XYZ"), ERROR_PROC_NOT_FOUND},
      {"Init fails", DriverKey("Test", "\"FailInit\"=dword:1\n"), ERROR_NOT_READY},
  };
  for (const BadKey& c : cases) {
    SCOPED_TRACE(c.name);
    LoadRegistry(c.registry);
    // The Deinit count below must cover this row alone.
    ClearLog();
    const unsigned refsBefore = ModuleRefs();
    // Reset so that an error left by the row before cannot satisfy the check.
    SetLastError(0);
    EXPECT_EQ(ActivateDeviceEx(kKey.c_str(), nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_TRUE(ActiveKeys().empty());
    EXPECT_TRUE(host::devmgr::ListDevices().empty());
    // The name must not stay reserved either, even for the row that got as far as Init.
    EXPECT_EQ(host::devices::Open(u"TST1:", 0, 0), nullptr);
    EXPECT_EQ(ModuleRefs(), refsBefore);  // the module was released again
    // A driver whose Init failed, or never ran, must not see Deinit.
    EXPECT_EQ(Count("Deinit"), 0);
  }
}

TEST_F(DevmgrTest, FailedInitLeavesTheNameFreeForTheNextActivation) {
  // Both keys ask for Index 1, so Good can start only if the failed Bad gave TST1: back.
  LoadRegistry(DriverKey("Bad", "\"Index\"=dword:1\n\"FailInit\"=dword:1\n") +
               DriverKey("Good", "\"Index\"=dword:1\n"));
  EXPECT_EQ(ActivateDeviceEx(u"Drivers\\Builtin\\Bad", nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(Count("Init Drivers\\Builtin\\Bad"), 1);  // Init ran and saw its active key
  HANDLE good = ActivateDeviceEx(u"Drivers\\Builtin\\Good", nullptr, 0, nullptr);
  ASSERT_NE(good, nullptr);
  EXPECT_EQ(host::devmgr::ListDevices().at(0).name, u"TST1:");
  // Only key 01 is there: the failed activation left no key behind and did not move the numbering
  // on.
  EXPECT_EQ(ActiveKeys(), std::vector<std::u16string>{u"01"});
}

TEST_F(DevmgrTest, IndexChoosesTheNameAndATakenNameIsRefused) {
  // A and B give no Index and take 1 and 2; C then asks for 2, which is taken, and D for 5, which
  // is free.
  LoadRegistry(DriverKey("A") + DriverKey("B") + DriverKey("C", "\"Index\"=dword:00000002\n") +
               DriverKey("D", "\"Index\"=dword:00000005\n"));
  HANDLE a = ActivateDeviceEx(u"Drivers\\Builtin\\A", nullptr, 0, nullptr);
  HANDLE b = ActivateDeviceEx(u"Drivers\\Builtin\\B", nullptr, 0, nullptr);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // No Index: the first free one from 1. A given Index that is taken fails.
  EXPECT_EQ(ActivateDeviceEx(u"Drivers\\Builtin\\C", nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  HANDLE d = ActivateDeviceEx(u"Drivers\\Builtin\\D", nullptr, 0, nullptr);
  ASSERT_NE(d, nullptr);
  std::vector<std::u16string> names;
  for (const auto& info : host::devmgr::ListDevices()) names.push_back(info.name);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"TST1:", u"TST2:", u"TST5:"}));
  // Numbered by activation, not by Index: D is TST5: but has key 03, and the refused C used up no
  // number.
  EXPECT_EQ(ActiveKeys(), (std::vector<std::u16string>{u"01", u"02", u"03"}));
  EXPECT_EQ(Count("Init Drivers\\Builtin\\C"), 0);  // refused before its module was asked
}

TEST_F(DevmgrTest, RegEntsAndClientInfoGoToTheActiveKey) {
  LoadRegistry(DriverKey("A") + DriverKey("B"));
  DWORD channel = 0x1234;
  // Each entry becomes one value of the active key, with its name, data, size and type taken from
  // here.
  REGINI entries[] = {{u"Channel", reinterpret_cast<LPBYTE>(&channel), sizeof(channel), REG_DWORD}};
  HANDLE a = ActivateDeviceEx(u"Drivers\\Builtin\\A", entries, 1, nullptr);
  ASSERT_NE(a, nullptr);
  // The older call takes a plain number instead of a value list; it appears as the ClientInfo
  // value.
  HANDLE b = ActivateDevice(u"Drivers\\Builtin\\B", 77);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(ReadDword(u"Drivers\\Active\\01", u"Channel"), 0x1234u);
  EXPECT_EQ(ReadDword(u"Drivers\\Active\\02", u"ClientInfo"), 77u);

  // Bad value lists are refused before anything is loaded.
  REGINI unnamed[] = {{nullptr, reinterpret_cast<LPBYTE>(&channel), sizeof(channel), REG_DWORD}};
  EXPECT_EQ(ActivateDeviceEx(u"Drivers\\Builtin\\A", unnamed, 1, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // A count of 2 without an array is refused, not read as an empty list.
  EXPECT_EQ(ActivateDeviceEx(u"Drivers\\Builtin\\A", nullptr, 2, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(ActivateDeviceEx(nullptr, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(DevmgrTest, ActivationHandleIsNotAKernelHandleAndDeactivatesOnce) {
  LoadRegistry(DriverKey("Test"));
  HANDLE device = ActivateDeviceEx(kKey.c_str(), nullptr, 0, nullptr);
  ASSERT_NE(device, nullptr);
  // The activation handle is not in the table that CloseHandle serves, so only DeactivateDevice
  // can end the device; the queries below show it still active after this call.
  EXPECT_FALSE(CloseHandle(device));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  DEVMGR_DEVICE_INFORMATION info{};
  // The caller states the size of its structure, and the call is refused if it does not fit, as
  // with 12 below.
  info.dwSize = sizeof(info);
  ASSERT_TRUE(GetDeviceInformationByDeviceHandle(device, &info));
  EXPECT_EQ(info.hDevice, device);
  EXPECT_EQ(std::u16string(info.szLegacyName), u"TST1:");
  EXPECT_EQ(std::u16string(info.szDeviceName), u"TST1:");
  EXPECT_EQ(std::u16string(info.szDeviceKey), kKey);
  info.dwSize = 12;
  EXPECT_FALSE(GetDeviceInformationByDeviceHandle(device, &info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  ASSERT_TRUE(DeactivateDevice(device));
  EXPECT_FALSE(DeactivateDevice(device));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // The right size is put back, so the next failure comes from the dead handle and not from the
  // structure.
  info.dwSize = sizeof(info);
  EXPECT_FALSE(GetDeviceInformationByDeviceHandle(device, &info));
  EXPECT_FALSE(DeactivateDevice(nullptr));
  // Three deactivation calls, one of them valid, lead to one Deinit.
  EXPECT_EQ(Count("Deinit"), 1);
}

}  // namespace
}  // namespace devmgr_test
