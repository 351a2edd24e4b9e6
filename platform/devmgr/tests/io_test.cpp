// Opening devices by name and I/O on their handles.
#include "devmgr_test_util.h"

namespace devmgr_test {
namespace {

// Starts each test with one active device, named TST1: because of Index 1, and with an empty log,
// so Count sees only calls the test itself caused.
class DeviceIoTest : public DevmgrTest {
 protected:
  void SetUp() override {
    DevmgrTest::SetUp();
    LoadRegistry(DriverKey("Test", "\"Index\"=dword:1\n"));
    m_device = ActivateDeviceEx(u"Drivers\\Builtin\\Test", nullptr, 0, nullptr);
    ASSERT_NE(m_device, nullptr);
    ClearLog();
  }
  HANDLE m_device = nullptr;
};

// Two opens of one device must get separate contexts, so the test sends different traffic through
// each and then closes them one at a time.
TEST_F(DeviceIoTest, HandleReachesTheDriverWithItsOpenContext) {
  HANDLE first = OpenDevice(u"TST1:");
  HANDLE second = OpenDevice(u"TST1:");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // The driver logs the access mask in decimal: 0x80000000 | 0x40000000 appears as 3221225472,
  // followed by share mode 0.
  EXPECT_EQ(Count("Open Drivers\\Builtin\\Test " + std::to_string(GENERIC_READ | GENERIC_WRITE) + " 0"), 2);
  EXPECT_EQ(host::devmgr::ListDevices().at(0).openHandles, 2u);

  // I/O control with input and output buffers.
  BYTE in[] = {1, 2, 3, 4, 5};
  BYTE out[8] = {};
  DWORD returned = 0;
  ASSERT_TRUE(DeviceIoControl(first, testdrv::kIoctlReverse, in, sizeof(in), out, sizeof(out), &returned, nullptr));
  EXPECT_EQ(returned, 5u);
  EXPECT_EQ(std::vector<BYTE>(out, out + 5), (std::vector<BYTE>{5, 4, 3, 2, 1}));
  // Five input bytes do not fit into an output of two, so the driver refuses before it writes
  // anything.
  EXPECT_FALSE(DeviceIoControl(first, testdrv::kIoctlReverse, in, sizeof(in), out, 2, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_FALSE(DeviceIoControl(first, 0x12345678, nullptr, 0, nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));

  // Writes and reads reach the open they were made on.
  auto object = std::dynamic_pointer_cast<host::KIoObject>(host::LookupHandle(first));
  auto other = std::dynamic_pointer_cast<host::KIoObject>(host::LookupHandle(second));
  ASSERT_TRUE(object && other);
  DWORD count = 0;
  ASSERT_TRUE(object->Write("hello", 5, &count));
  EXPECT_EQ(count, 5u);
  char text[16] = {};
  // "hello" went into the queue of the first open. The second open has its own, still empty queue,
  // so the read succeeds with a count of 0.
  ASSERT_TRUE(other->Read(text, sizeof(text), &count));
  EXPECT_EQ(count, 0u);
  // Reading removes the bytes from the queue: three go out here, which leaves "lo" for the larger
  // read that follows.
  ASSERT_TRUE(object->Read(text, 3, &count));
  EXPECT_EQ(std::string(text, count), "hel");
  ASSERT_TRUE(object->Read(text, sizeof(text), &count));
  EXPECT_EQ(std::string(text, count), "lo");

  ULONGLONG position = 0;
  ASSERT_TRUE(object->Seek(40, 0, &position));
  EXPECT_EQ(position, 40u);
  EXPECT_FALSE(object->Seek(-1, 0, &position));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
  EXPECT_FALSE(object->Seek(0x100000000LL, 0, &position));  // beyond a 32-bit distance
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // Three seeks were made but only 40 and -1 reached the driver; the distance that needs more than
  // 32 bits was refused before it.
  EXPECT_EQ(Count("Seek"), 2);

  // Closing the handle closes its open context, once.
  ASSERT_TRUE(CloseHandle(first));
  EXPECT_EQ(Count("Close Drivers\\Builtin\\Test"), 1);
  EXPECT_EQ(Count("PreClose"), 1);
  EXPECT_EQ(host::devmgr::ListDevices().at(0).openHandles, 1u);
  // The handle value is dead after the close, so the call fails on the handle itself and not with
  // an error of the driver.
  EXPECT_FALSE(DeviceIoControl(first, testdrv::kIoctlReverse, in, 1, out, 1, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  ASSERT_TRUE(CloseHandle(second));
  EXPECT_EQ(Count("Close Drivers\\Builtin\\Test"), 2);
  // Closing the last handle leaves the device active; Deinit belongs to deactivation.
  EXPECT_EQ(Count("Deinit"), 0);
}

// Both handles share one open context. Closing the first must not reach the driver, since the copy
// still needs the context.
TEST_F(DeviceIoTest, DuplicatedHandleClosesTheContextWithTheLastHandle) {
  HANDLE handle = OpenDevice(u"TST1:");
  ASSERT_NE(handle, nullptr);
  HANDLE copy = nullptr;
  ASSERT_TRUE(DuplicateHandle(nullptr, handle, nullptr, &copy, 0, FALSE, 0));
  ASSERT_TRUE(CloseHandle(handle));
  EXPECT_EQ(Count("Close"), 0);
  ASSERT_TRUE(CloseHandle(copy));
  EXPECT_EQ(Count("Close"), 1);
}

TEST_F(DeviceIoTest, ActualOutputPointerGoesThroughAsGiven) {
  HANDLE handle = OpenDevice(u"TST1:");
  ASSERT_NE(handle, nullptr);
  // Starts at a value the driver does not write for this code, so the 0 checked below must have
  // come from the driver.
  BYTE out = 0xFF;
  ASSERT_TRUE(DeviceIoControl(handle, testdrv::kIoctlHasActual, nullptr, 0, &out, 1, nullptr, nullptr));
  EXPECT_EQ(out, 0);
  DWORD returned = 0;
  // The same call with a pointer: the driver now answers 1 in the output byte and also stores 1 as
  // the returned length.
  ASSERT_TRUE(DeviceIoControl(handle, testdrv::kIoctlHasActual, nullptr, 0, &out, 1, &returned, nullptr));
  EXPECT_EQ(out, 1);
  EXPECT_EQ(returned, 1u);
  CloseHandle(handle);
}

// A null buffer with a nonzero length is refused before the driver is called, and handles without
// I/O fail with their own error.
TEST_F(DeviceIoTest, DeviceIoControlRefusesBadArguments) {
  HANDLE handle = OpenDevice(u"TST1:");
  ASSERT_NE(handle, nullptr);
  BYTE buffer[4] = {};
  DWORD returned = 0;
  EXPECT_FALSE(DeviceIoControl(handle, testdrv::kIoctlReverse, nullptr, 4, buffer, 4, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(DeviceIoControl(handle, testdrv::kIoctlReverse, buffer, 4, nullptr, 4, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(Count("IOControl"), 0);  // the driver never saw them

  // Handles that carry no I/O, and no handle at all.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // The event is a valid handle, but not one of a device, and gives the same error as a handle
  // that does not exist.
  EXPECT_FALSE(DeviceIoControl(event, testdrv::kIoctlReverse, buffer, 4, buffer, 4, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  CloseHandle(event);
  EXPECT_FALSE(DeviceIoControl(nullptr, testdrv::kIoctlReverse, buffer, 4, buffer, 4, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(DeviceIoControl(INVALID_HANDLE_VALUE, 0, nullptr, 0, nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  CloseHandle(handle);
}

// Uses the plain fixture because the driver reads FailOpen in TST_Init, so the value has to be in
// the registry before activation.
TEST_F(DevmgrTest, RefusedOpenGivesTheDriversError) {
  LoadRegistry(DriverKey("Test", "\"FailOpen\"=dword:1\n"));
  ASSERT_NE(ActivateDeviceEx(u"Drivers\\Builtin\\Test", nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(host::devices::Open(u"TST1:", GENERIC_READ, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(host::devmgr::ListDevices().at(0).openHandles, 0u);
  // A refused open returned no context, so there is nothing to close, and the open count above
  // stays at 0.
  EXPECT_EQ(Count("Close"), 0);
}

// Goes through the public file calls instead of the fixture's helper. Failure is
// INVALID_HANDLE_VALUE here, where OpenDevice gives null.
TEST_F(DeviceIoTest, CreateFileOpensTheDeviceByName) {
  HANDLE handle = CreateFileW(u"TST1:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE) << GetLastError();
  DWORD count = 0;
  ASSERT_TRUE(WriteFile(handle, "modem", 5, &count, nullptr));
  EXPECT_EQ(count, 5u);
  char text[8] = {};
  ASSERT_TRUE(ReadFile(handle, text, sizeof(text), &count, nullptr));
  EXPECT_EQ(std::string(text, count), "modem");
  BYTE in[] = {'a', 'b'};
  BYTE out[2] = {};
  ASSERT_TRUE(DeviceIoControl(handle, testdrv::kIoctlReverse, in, 2, out, 2, &count, nullptr));
  EXPECT_EQ(out[0], 'b');
  ASSERT_TRUE(CloseHandle(handle));
  EXPECT_EQ(Count("Close"), 1);
  // No device was activated under index 7, so the name resolves to nothing.
  EXPECT_EQ(CreateFileW(u"TST7:", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
}

}  // namespace
}  // namespace devmgr_test
