// A program that ends with a device handle open: the driver hears of it.
#include <gtest/gtest.h>

#include <algorithm>

#include "host/devmgr.h"
#include "host/kio.h"
#include "host/process.h"
#include "host/registry.h"
#include "testdrv.h"
#include "testprog.h"
#include "windows.h"

namespace {

// Runs a program that opens a test device and ends without closing it, then looks for the exit
// notice in the driver's log. The test keeps its own handle to the same device as a control: its
// process is still running, so only the program's handle may cause a notice. The log is read once
// the process handle is signalled, so the notice must have arrived by then.
TEST(ProcessExitNotice, DriverHearsOfAProgramThatEndedWithItsHandleOpen) {
  host::registry::Reset();
  host::process::Reset();
  std::string error;
  // Prefix and Index together make the device name: TST and 1 give TST1:, which the program's
  // command line names too.
  ASSERT_TRUE(host::registry::LoadText("HandsetRegistry 1\n"
                                       "[HKEY_LOCAL_MACHINE\\Drivers\\Builtin\\Test]\n"
                                       "\"Dll\"=\"TestDrv.dll\"\n\"Prefix\"=\"TST\"\n\"Index\"=dword:1\n",
                                       &error))
      << error;
  HMODULE driver = LoadLibraryW(testdrv::kModule);
  HMODULE program = LoadLibraryW(testprog::kModule);
  ASSERT_TRUE(driver && program);
  auto getLog = reinterpret_cast<testdrv::GetLogProc>(GetProcAddressW(driver, u"TestDrv_GetLog"));
  auto takeHandle = reinterpret_cast<testprog::TakeHandleProc>(GetProcAddressW(program, u"TestProg_TakeHandle"));
  ASSERT_TRUE(getLog && takeHandle);
  ASSERT_NE(ActivateDeviceEx(u"Drivers\\Builtin\\Test", nullptr, 0, nullptr), nullptr);
  // This process's own open of the device hears nothing.
  HANDLE mine = host::InsertHandle(host::devices::Open(u"TST1:", 0, 0));

  // CreateProcessW takes a writable command line, so the text is held in a string and not passed
  // as a literal.
  std::u16string line = u"open TST1: 0";
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessW(u"TestProg.exe", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                             &info));
  ASSERT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
  std::vector<std::string> log;
  getLog(&log);
  const std::string expected = "PSL Drivers\\Builtin\\Test " + std::to_string(sizeof(DEVICE_PSL_NOTIFY)) + " " +
                               std::to_string(DLL_PROCESS_EXITING) + " " + std::to_string(info.dwProcessId);
  int notices = 0;
  // With position 0, rfind matches only at the start of an entry, and each match adds 1.
  for (const auto& entry : log) notices += entry.rfind("PSL", 0) == 0;
  EXPECT_EQ(notices, 1);  // the program's handle only, not this process's open
  EXPECT_NE(std::find(log.begin(), log.end(), expected), log.end());

  HANDLE left = takeHandle();
  ASSERT_NE(left, nullptr);
  CloseHandle(left);
  CloseHandle(mine);
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
  host::devmgr::StopAll();
  FreeLibrary(program);
  FreeLibrary(driver);
  host::registry::Reset();
}

}  // namespace
