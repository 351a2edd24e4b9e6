// ReadFile, WriteFile, SetFilePointer, SetEndOfFile, GetFileSize, file times,
// and the dispatch of the I/O calls to devices and other handles.
#include <cstring>

#include "files_test_util.h"
#include "host/clock.h"
#include "host/kio.h"
#include "host/testing.h"

namespace filetest {
namespace {

// Adds nothing to FilesTest; it gives these tests a suite name of their own, with a fresh root for
// each.
class IoTest : public FilesTest {};

// Passes no high word, so it suits positions that fit in 32 bits. A distance of 0 from
// FILE_CURRENT reads the position without moving it.
DWORD Seek(HANDLE file, LONG distance, DWORD method) { return SetFilePointer(file, distance, nullptr, method); }

// Reads, writes and seeks share one position. After "hello" it is 5, one step on gives 6, and the
// read of up to 100 bytes returns the 5 that are left and stops at 11. Five back from the end is 6
// again.
TEST_F(IoTest, ReadWriteAndSeekMoveOneFilePosition) {
  Handle file(Open(u"data.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW));
  ASSERT_TRUE(file.Valid());
  WriteAll(file, "hello world");
  EXPECT_EQ(Seek(file, 0, FILE_CURRENT), 11u);
  EXPECT_EQ(Seek(file, 0, FILE_BEGIN), 0u);
  EXPECT_EQ(ReadSome(file, 5), "hello");
  EXPECT_EQ(Seek(file, 1, FILE_CURRENT), 6u);
  EXPECT_EQ(ReadSome(file, 100), "world");
  // At the end a read succeeds with nothing.
  EXPECT_EQ(ReadSome(file, 100), "");
  EXPECT_EQ(Seek(file, -5, FILE_END), 6u);
  EXPECT_EQ(ReadSome(file, 2), "wo");
  EXPECT_EQ(GetFileSize(file, nullptr), 11u);
}

TEST_F(IoTest, NegativeSeekFailsAndKeepsThePosition) {
  Handle file(Open(u"f", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW));
  WriteAll(file, "0123456789");
  ASSERT_EQ(Seek(file, 4, FILE_BEGIN), 4u);
  struct Case {
    LONG distance;
    DWORD method;
  };
  // With the position at 4 and a size of 10, each case aims at -1: 0 - 1, 4 - 5 and 10 - 11.
  for (const Case& c : {Case{-1, FILE_BEGIN}, Case{-5, FILE_CURRENT}, Case{-11, FILE_END}}) {
    SCOPED_TRACE(c.method);
    SetLastError(kSentinelError);
    EXPECT_EQ(Seek(file, c.distance, c.method), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
    // A seek by 0 shows that the refused one left the position at 4.
    EXPECT_EQ(Seek(file, 0, FILE_CURRENT), 4u);
  }
  // 7 is none of the three seek methods.
  EXPECT_EQ(Seek(file, 0, 7), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(IoTest, HighWordCarriesTheUpperHalfOfThePosition) {
  Handle file(Open(u"f", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW));
  LONG high = 1;
  SetLastError(kSentinelError);
  // High word 1 and low word 0x10 make the position 0x100000010. The low half is returned and the
  // high half goes back through the pointer.
  EXPECT_EQ(SetFilePointer(file, 0x10, &high, FILE_BEGIN), 0x10u);
  EXPECT_EQ(high, 1);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // Without a high word a position beyond 32 bits cannot be reported.
  EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // 0xFFFFFFFF as a low word is a success that only the last error tells apart.
  high = 0;
  SetLastError(kSentinelError);
  // With a high word present the low word counts as unsigned, so this is position 4294967295 and
  // not -1. The result equals INVALID_SET_FILE_POINTER, which is why the last error has to be
  // cleared on success.
  EXPECT_EQ(SetFilePointer(file, static_cast<LONG>(0xFFFFFFFFu), &high, FILE_BEGIN), 0xFFFFFFFFu);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(high, 0);
  // A negative high word moves back.
  high = -1;
  // High -1 with low 0xFFFFFFFF is the 64-bit distance -1, so the position goes from 0xFFFFFFFF to
  // 0xFFFFFFFE.
  EXPECT_EQ(SetFilePointer(file, static_cast<LONG>(0xFFFFFFFFu), &high, FILE_CURRENT), 0xFFFFFFFEu);
  EXPECT_EQ(high, 0);
}

// Follows one file through three sizes: cut to 4 bytes, extended to 8, then 11 once a byte is
// written at position 10.
TEST_F(IoTest, SetEndOfFileCutsAndExtendsAtThePosition) {
  Handle file(Open(u"f", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW));
  WriteAll(file, "0123456789");
  ASSERT_EQ(Seek(file, 4, FILE_BEGIN), 4u);
  ASSERT_TRUE(SetEndOfFile(file));
  // Preset to a nonzero value, so the check below proves that GetFileSize wrote the high half.
  DWORD high = 7;
  EXPECT_EQ(GetFileSize(file, &high), 4u);
  EXPECT_EQ(high, 0u);
  ASSERT_EQ(Seek(file, 8, FILE_BEGIN), 8u);
  ASSERT_TRUE(SetEndOfFile(file));
  EXPECT_EQ(GetFileSize(file, nullptr), 8u);
  // Writing past the end fills the gap with zeros.
  ASSERT_EQ(Seek(file, 10, FILE_BEGIN), 10u);
  WriteAll(file, "Z");
  file.Close();
  // Four digits, six zeros and the Z make 11 bytes. The length is given because a string built
  // from the literal alone would end at the first zero.
  EXPECT_EQ(HostRead("f"), std::string("0123\0\0\0\0\0\0Z", 11));
}

TEST_F(IoTest, FlushSucceedsForWritersOnly) {
  Handle writer(Open(u"f", GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW));
  WriteAll(writer, "x");
  EXPECT_TRUE(FlushFileBuffers(writer));
  // The two opens have to allow each other: the reader must share writing because the writer is
  // still open, and the writer above shares reading.
  Handle reader(Open(u"f", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING));
  EXPECT_FALSE(FlushFileBuffers(reader));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(IoTest, ReadAndWriteCheckTheirArguments) {
  Handle file(Open(u"f", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW));
  // Starts nonzero to show that a failed call resets the count, so a caller that ignores the
  // result does not use an old number.
  DWORD count = 5;
  EXPECT_FALSE(ReadFile(file, nullptr, 4, &count, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(count, 0u);
  EXPECT_FALSE(WriteFile(file, nullptr, 4, &count, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // A zero-byte write changes nothing and succeeds; the count pointer is optional.
  EXPECT_TRUE(WriteFile(file, "", 0, nullptr, nullptr));
  EXPECT_EQ(GetFileSize(file, nullptr), 0u);
}

// An event is a valid handle without file I/O, so it must give the same error as a closed handle
// or INVALID_HANDLE_VALUE. The count starts at 9 to show that the failed read clears it.
TEST_F(IoTest, HandlesWithoutIoAreInvalidHandles) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  char buffer[4];
  DWORD count = 9;
  EXPECT_FALSE(ReadFile(event, buffer, 4, &count, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(count, 0u);
  EXPECT_FALSE(WriteFile(event, buffer, 4, &count, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(SetFilePointer(event, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(GetFileSize(event, nullptr), INVALID_FILE_SIZE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(SetEndOfFile(event));
  EXPECT_FALSE(FlushFileBuffers(event));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  CloseHandle(event);

  // A raw HANDLE, because the test needs the value after closing it; the Handle wrapper would
  // close it a second time.
  HANDLE file = Open(u"f", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
  CloseHandle(file);
  EXPECT_FALSE(WriteFile(file, "x", 1, &count, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(ReadFile(INVALID_HANDLE_VALUE, buffer, 4, &count, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// A device that records what reaches it.
class CRecordingDevice : public host::KIoObject {
 public:
  CRecordingDevice() : KIoObject(host::KType::Device) {}
  BOOL Read(void* buffer, DWORD bytes, DWORD* read) override {
    // Gives at most the three bytes of "dev", so a larger request comes back short: a read of 10
    // returns 3.
    const DWORD n = bytes < 3 ? bytes : 3;
    std::memcpy(buffer, "dev", n);
    *read = n;
    return TRUE;
  }
  BOOL Write(const void* buffer, DWORD bytes, DWORD* written) override {
    m_written.append(static_cast<const char*>(buffer), bytes);
    *written = bytes;
    return TRUE;
  }
  // Both halves are nonzero and differ, so swapped or dropped halves would show: the low word is 2
  // and the high word 1.
  BOOL Size(ULONGLONG* size) override {
    *size = 0x100000002ull;
    return TRUE;
  }
  std::string m_written;
};

// The device overrides only reading, writing and size, so seeking, setting the end and flushing
// show the defaults of KIoObject. It is registered as "FTS7:" and opened as "fts7:", which shows
// that device names ignore case.
TEST_F(IoTest, DeviceNamesOpenTheDeviceAndIoReachesIt) {
  auto device = std::make_shared<CRecordingDevice>();
  DWORD openedAccess = 0;
  // The callback holds references to openedAccess and device, so it must be unregistered before
  // this test returns.
  ASSERT_TRUE(host::devices::Register(u"FTS7:", [&](DWORD access, DWORD) -> std::shared_ptr<host::KIoObject> {
    openedAccess = access;
    return device;
  }));
  {
    Handle handle(Open(u"fts7:", GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING));
    ASSERT_TRUE(handle.Valid()) << GetLastError();
    EXPECT_EQ(openedAccess, GENERIC_READ | GENERIC_WRITE);
    WriteAll(handle, "AT\r");
    EXPECT_EQ(device->m_written, "AT\r");
    EXPECT_EQ(ReadSome(handle, 10), "dev");
    DWORD high = 0;
    EXPECT_EQ(GetFileSize(handle, &high), 2u);
    EXPECT_EQ(high, 1u);
    // What the device lacks fails as the OS fails it.
    EXPECT_EQ(SetFilePointer(handle, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
    EXPECT_FALSE(SetEndOfFile(handle));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
    EXPECT_TRUE(FlushFileBuffers(handle));
  }
  // The handle was closed by the end of the block above, so the device is no longer open when its
  // name goes away.
  host::devices::Unregister(u"FTS7:");
  Handle gone(Open(u"FTS7:", GENERIC_READ, 0, OPEN_EXISTING));
  EXPECT_FALSE(gone.Valid());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEV_NOT_EXIST));
  // A device name never becomes a file.
  Handle created(Open(u"FTS7:", GENERIC_WRITE, 0, CREATE_ALWAYS));
  EXPECT_FALSE(created.Valid());
  // CREATE_ALWAYS would have made a file for an ordinary name; the empty root shows that nothing
  // was made.
  EXPECT_TRUE(HostList("").empty());
}

// Joins the halves into one count of 100 ns ticks, 10000 to a millisecond. The high half is
// widened first, because shifting a 32-bit value by 32 is undefined.
uint64_t Ticks(const FILETIME& ft) { return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime; }

TEST_F(IoTest, WriteTimeFollowsTheHandsetClock) {
  host::testing::ManualClock clock;
  // System time minus uptime is the boot time now in force. It is kept because the clock setting
  // outlives this test and is put back near the end.
  const uint64_t savedBoot = host::clock::SystemTimeNowMs() - host::clock::NowMs();
  // 2009-06-01 00:00:00 UTC in ms since 1601.
  const uint64_t boot = 12886387200000ull;
  // Takes off the uptime so far, so that the system time reads exactly `boot` at this moment.
  host::clock::SetSystemTimeAtBoot(boot - host::clock::NowMs());
  {
    Handle file(Open(u"stamp.txt", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW));
    FILETIME created{}, written{};
    ASSERT_TRUE(GetFileTime(file, &created, nullptr, &written));
    EXPECT_EQ(Ticks(written), boot * 10000);
    // The file is created at `boot` and written five seconds later, so the time found after
    // closing must come from the write.
    host::clock::Advance(5000);
    WriteAll(file, "later");
  }
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW(u"stamp.txt", &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  FindClose(search);
  EXPECT_EQ(Ticks(data.ftLastWriteTime), (boot + 5000) * 10000);

  // A time set by SetFileTime after writing stays when the handle closes.
  const uint64_t when = (boot - 86400000ull) * 10000 + 1234560;
  {
    Handle file(Open(u"stamp.txt", GENERIC_WRITE, 0, OPEN_EXISTING));
    WriteAll(file, "x");
    // The first cast keeps the low 32 bits and the shift brings down the high ones, the reverse of
    // Ticks().
    FILETIME set{static_cast<DWORD>(when), static_cast<DWORD>(when >> 32)};
    ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &set));
    FILETIME got{};
    ASSERT_TRUE(GetFileTime(file, nullptr, nullptr, &got));
    // The odd 1234560 ticks are 123.456 ms, so a time rounded to whole milliseconds would not
    // match.
    EXPECT_EQ(Ticks(got), when);
  }
  search = FindFirstFileW(u"stamp.txt", &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  FindClose(search);
  EXPECT_EQ(Ticks(data.ftLastWriteTime), when);
  // Puts back the boot time saved at the start.
  host::clock::SetSystemTimeAtBoot(savedBoot);
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  FILETIME any;
  EXPECT_FALSE(GetFileTime(event, &any, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  CloseHandle(event);
}

}  // namespace
}  // namespace filetest
