// A store that fills (host::files::SetStoreFreeBytes): files grow only by the
// room left; what does not fit fails as on a full store.
#include "files_test_util.h"
#include "host/files.h"
#include "host/testing.h"

namespace filetest {
namespace {

class StoreTest : public FilesTest {};

// The null high part makes the distance a signed 32-bit value, and the returned low half is the
// whole position for files this small, so tests can compare it directly.
DWORD Seek(HANDLE file, LONG distance, DWORD method) { return SetFilePointer(file, distance, nullptr, method); }

TEST_F(StoreTest, AWriteTakesWhatFitsAndFailsAsOnAFullStore) {
  struct Case {
    const char* name;
    const char* before;  // the file's content before the store fills
    LONG at;             // where the write starts
    uint64_t room;       // bytes the store has left
    const char* write;
    BOOL ok;
    DWORD written;
    std::string after;
  };
  // Room is charged only for growth. In "over old bytes and past the end" the write covers bytes 2
  // to 5 of a 4-byte file: two overwrite, one uses the single byte of room, so 3 are written. In
  // "a gap counts" bytes 2 and 3 use two of the three, leaving one for "a"; the explicit length 5
  // keeps the zero bytes in the expected string.
  const Case cases[] = {
      {"fits", "", 0, 10, "abcdef", TRUE, 6, "abcdef"},
      {"exactly fits", "", 0, 6, "abcdef", TRUE, 6, "abcdef"},
      {"part fits", "", 0, 4, "abcdef", FALSE, 4, "abcd"},
      {"full", "xy", 2, 0, "abcdef", FALSE, 0, "xy"},
      {"over old bytes needs no room", "0123456789", 2, 0, "abcd", TRUE, 4, "01abcd6789"},
      {"over old bytes and past the end", "0123", 2, 1, "abcd", FALSE, 3, "01abc"},
      {"a gap counts", "01", 4, 3, "ab", FALSE, 1, std::string("01\0\0a", 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeleteFileW(u"f");
    MakeFile(u"f", c.before);
    Handle file(Open(u"f", GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING));
    ASSERT_TRUE(file.Valid());
    ASSERT_EQ(Seek(file, c.at, FILE_BEGIN), static_cast<DWORD>(c.at));
    // Set only after the file holds its old content, so that content takes none of the room.
    host::testing::StoreLimit store(c.room);
    const std::string text = c.write;
    // No case expects 7, so a count that WriteFile leaves untouched shows up as a failure.
    DWORD written = 7;
    SetLastError(kSentinelError);
    EXPECT_EQ(WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr), c.ok);
    EXPECT_EQ(written, c.written);
    if (!c.ok) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
    }
    file.Close();
    EXPECT_EQ(HostRead("f"), c.after);
  }
}

TEST_F(StoreTest, TheRoomIsSharedByEveryFileAndComesBackWithTheLimitLifted) {
  Handle a(Open(u"a", GENERIC_WRITE, 0, CREATE_NEW));
  Handle b(Open(u"b", GENERIC_WRITE, 0, CREATE_NEW));
  {
    // "abc" takes 3 of the 5 bytes, which leaves 2 for the other file: "de" of "defg".
    host::testing::StoreLimit store(5);
    WriteAll(a, "abc");
    DWORD written = 0;
    EXPECT_FALSE(WriteFile(b, "defg", 4, &written, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
    EXPECT_EQ(written, 2u);
    // Cutting a file gives nothing back.
    ASSERT_EQ(Seek(a, 0, FILE_BEGIN), 0u);
    // The file is cut from 3 bytes to 0, yet the next one-byte write must still fail.
    ASSERT_TRUE(SetEndOfFile(a));
    EXPECT_FALSE(WriteFile(a, "x", 1, &written, nullptr));
    EXPECT_EQ(written, 0u);
  }
  // The limit ended with the block above. The position of b is still 2, so "hij" lands behind
  // "de".
  WriteAll(b, "hij");
  b.Close();
  EXPECT_EQ(HostRead("b"), "dehij");
}

TEST_F(StoreTest, AnExtensionPastTheRoomLeftFailsWhole) {
  Handle file(Open(u"f", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW));
  WriteAll(file, "0123");
  host::testing::StoreLimit store(3);
  // Growing from 4 to 8 bytes needs 4 and only 3 are left. Unlike WriteFile, SetEndOfFile takes no
  // part of it.
  ASSERT_EQ(Seek(file, 8, FILE_BEGIN), 8u);
  SetLastError(kSentinelError);
  EXPECT_FALSE(SetEndOfFile(file));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
  EXPECT_EQ(GetFileSize(file, nullptr), 4u);
  // The room it did not take is still there.
  ASSERT_EQ(Seek(file, 7, FILE_BEGIN), 7u);
  // Growing from 4 to 7 needs exactly the 3 bytes left, which proves that the refused call used
  // none.
  EXPECT_TRUE(SetEndOfFile(file));
  EXPECT_EQ(GetFileSize(file, nullptr), 7u);
}

}  // namespace
}  // namespace filetest
