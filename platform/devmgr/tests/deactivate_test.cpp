// Deactivation while handles are open and calls are in progress.
#include <atomic>
#include <thread>

#include "devmgr_test_util.h"

namespace devmgr_test {
namespace {

// The log is cleared after both opens, so the counts cover only what DeactivateDevice causes: one
// PreDeinit before any Close, two Close lines, then one Deinit as the last line.
TEST_F(DevmgrTest, DeactivationClosesOpenHandlesBeforeDeinit) {
  LoadRegistry(DriverKey("Test"));
  HANDLE device = ActivateDeviceEx(u"Drivers\\Builtin\\Test", nullptr, 0, nullptr);
  ASSERT_NE(device, nullptr);
  HANDLE a = OpenDevice(u"TST1:");
  HANDLE b = OpenDevice(u"TST1:");
  ASSERT_TRUE(a && b);
  ClearLog();

  ASSERT_TRUE(DeactivateDevice(device));
  const auto log = Log();
  ASSERT_EQ(Count("Close"), 2);
  ASSERT_EQ(Count("Deinit"), 1);
  EXPECT_LT(Find("PreDeinit"), Find("Close"));
  // The inner Find gives the first Close; searching from one past it gives the second, so both
  // closes are shown to precede Deinit. "PreClose" cannot interfere, because Find matches only at
  // the start of a line.
  EXPECT_LT(Find("Close", Find("Close") + 1), Find("Deinit"));
  EXPECT_EQ(Find("Deinit"), static_cast<int>(log.size()) - 1);

  // The handles stay valid but the device is gone; closing them calls nothing more.
  BYTE buffer[1] = {};
  DWORD returned = 0;
  EXPECT_FALSE(DeviceIoControl(a, testdrv::kIoctlReverse, buffer, 1, buffer, 1, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_REMOVED));
  auto object = std::dynamic_pointer_cast<host::KIoObject>(host::LookupHandle(b));
  ASSERT_NE(object, nullptr);
  EXPECT_FALSE(object->Read(buffer, 1, &returned));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_REMOVED));
  // Drops the test's own reference to the object behind b, so nothing here still holds it when the
  // handles are closed below.
  object.reset();
  ClearLog();
  EXPECT_TRUE(CloseHandle(a));
  EXPECT_TRUE(CloseHandle(b));
  EXPECT_TRUE(Log().empty());
}

// With BlockRead set, the read sleeps inside the driver until it is woken, so a deactivation that
// did not wake it would never get to close the context.
TEST_F(DevmgrTest, DeactivationWakesABlockedReaderAndWaitsForIt) {
  LoadRegistry(DriverKey("Test", "\"BlockRead\"=dword:1\n"));
  HANDLE device = ActivateDeviceEx(u"Drivers\\Builtin\\Test", nullptr, 0, nullptr);
  ASSERT_NE(device, nullptr);
  HANDLE handle = OpenDevice(u"TST1:");
  ASSERT_NE(handle, nullptr);
  auto object = std::dynamic_pointer_cast<host::KIoObject>(host::LookupHandle(handle));
  BOOL readResult = TRUE;
  DWORD readError = 0;
  std::thread reader([&] {
    BYTE buffer[4];
    DWORD count = 0;
    readResult = object->Read(buffer, sizeof(buffer), &count);
    // The last error belongs to the thread that made the call, so it is captured here and not
    // after the join.
    readError = GetLastError();
  });
  // Without this wait the device could go away before the read entered the driver, and there would
  // be no ReadEnd line to place in order.
  ASSERT_TRUE(WaitBlockedReads(1));
  ClearLog();
  ASSERT_TRUE(DeactivateDevice(device));
  reader.join();
  EXPECT_FALSE(readResult);
  EXPECT_EQ(readError, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  // The read ended before its context was closed, and that before Deinit.
  const int readEnd = Find("ReadEnd");
  ASSERT_GE(readEnd, 0);
  EXPECT_LT(Find("PreClose"), readEnd);
  EXPECT_LT(readEnd, Find("Close"));
  EXPECT_LT(Find("Close"), Find("Deinit"));
  object.reset();
  CloseHandle(handle);
}

// The device stays active here, so only the PreClose of this one open can wake the reader.
TEST_F(DevmgrTest, ClosingAHandleWaitsForItsCallsInProgress) {
  LoadRegistry(DriverKey("Test", "\"BlockRead\"=dword:1\n"));
  ASSERT_NE(ActivateDeviceEx(u"Drivers\\Builtin\\Test", nullptr, 0, nullptr), nullptr);
  HANDLE handle = OpenDevice(u"TST1:");
  ASSERT_NE(handle, nullptr);
  auto object = std::dynamic_pointer_cast<host::KIoObject>(host::LookupHandle(handle));
  // The lambda copies the shared pointer, so the object outlives the handle while Read is still
  // running on it.
  std::thread reader([object] {
    BYTE buffer[4];
    DWORD count = 0;
    object->Read(buffer, sizeof(buffer), &count);
  });
  ASSERT_TRUE(WaitBlockedReads(1));
  ClearLog();
  ASSERT_TRUE(CloseHandle(handle));  // PreClose wakes the reader; Close follows its end
  reader.join();
  EXPECT_LT(Find("PreClose"), Find("ReadEnd"));
  EXPECT_LT(Find("ReadEnd"), Find("Close"));
  EXPECT_EQ(Count("Close"), 1);
  EXPECT_EQ(host::devmgr::ListDevices().at(0).openHandles, 0u);
}

// Opens, I/O controls and closes on several threads while the device goes away:
// every context opened is closed exactly once, and nothing reaches the driver
// after Deinit.
TEST_F(DevmgrTest, DeactivationRacesWithOpensAndCalls) {
  // Each round reloads the registry and clears the log, so the counts below belong to one
  // activation only.
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    LoadRegistry(DriverKey("Test"));
    ClearLog();
    HANDLE device = ActivateDeviceEx(u"Drivers\\Builtin\\Test", nullptr, 0, nullptr);
    ASSERT_NE(device, nullptr);
    std::atomic<bool> stop{false};
    std::atomic<int> opened{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
      workers.emplace_back([&] {
        while (!stop) {
          HANDLE handle = OpenDevice(u"TST1:");
          // Once the device is gone the open fails, and the worker keeps trying until stop is set.
          // This keeps opens arriving during and after the deactivation.
          if (handle == nullptr) continue;
          ++opened;
          BYTE in[2] = {1, 2};
          BYTE out[2];
          DWORD returned = 0;
          // The result is ignored because the device may disappear between the open and this call.
          DeviceIoControl(handle, testdrv::kIoctlReverse, in, 2, out, 2, &returned, nullptr);
          CloseHandle(handle);
        }
      });
    }
    while (opened < 8) std::this_thread::yield();
    ASSERT_TRUE(DeactivateDevice(device));
    stop = true;
    for (auto& worker : workers) worker.join();
    // The log is read after the join, so a driver call made by a late CloseHandle would show up
    // behind the Deinit line.
    const auto log = Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "Deinit Drivers\\Builtin\\Test");
    // FailOpen is not set, so each Open line stands for a context that was really created and
    // needs one Close.
    EXPECT_EQ(Count("Open"), Count("Close"));
    EXPECT_EQ(Count("Deinit"), 1);
  }
}

}  // namespace
}  // namespace devmgr_test
