// CopyFileW, DeleteFileW, MoveFileW, attributes and folders.
#include "files_test_util.h"

namespace filetest {
namespace {

// Adds no state to FilesTest. The tests change files through the API, often in another case than
// the stored name, and check the result on the host side, where the exact spelling shows.
class ManageTest : public FilesTest {};

// The last argument of CopyFileW decides about an existing destination: TRUE refuses it, FALSE
// replaces its contents. "B.TXT" counts as the existing "b.txt" in both cases.
TEST_F(ManageTest, CopyMakesOrReplacesAsAsked) {
  MakeFile(u"\\a.txt", "alpha");
  ASSERT_TRUE(CopyFileW(u"\\a.txt", u"\\b.txt", TRUE));
  EXPECT_EQ(HostRead("b.txt"), "alpha");

  MakeFile(u"\\c.txt", "gamma");
  EXPECT_FALSE(CopyFileW(u"\\c.txt", u"\\B.TXT", TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  EXPECT_EQ(HostRead("b.txt"), "alpha");

  ASSERT_TRUE(CopyFileW(u"\\c.txt", u"\\B.TXT", FALSE));
  EXPECT_EQ(HostRead("b.txt"), "gamma");
  // Replacing kept the name "b.txt"; no second file named "B.TXT" appeared.
  EXPECT_EQ(HostList(""), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
}

// Each refused copy must leave both sides alone, so the texts are compared afterwards and the
// final list shows that no half-made "b.txt" stayed behind.
TEST_F(ManageTest, CopyFailuresLeaveThingsAsTheyWere) {
  MakeFile(u"\\a.txt", "alpha");
  EXPECT_FALSE(CopyFileW(u"\\missing.txt", u"\\b.txt", FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(CopyFileW(u"\\a.txt", u"\\nofolder\\b.txt", FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  // Onto itself: the destination open clashes with the source open, before any truncation.
  EXPECT_FALSE(CopyFileW(u"\\a.txt", u"\\A.TXT", FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(HostRead("a.txt"), "alpha");
  // A destination held open without sharing.
  MakeFile(u"\\held.txt", "held");
  {
    // Share mode 0 shuts out other opens, so the copy cannot open its destination until this
    // handle closes.
    Handle holder(Open(u"\\held.txt", GENERIC_READ, 0, OPEN_EXISTING));
    EXPECT_FALSE(CopyFileW(u"\\a.txt", u"\\held.txt", FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  }
  EXPECT_EQ(HostRead("held.txt"), "held");
  EXPECT_EQ(HostList(""), (std::vector<std::string>{"a.txt", "held.txt"}));
}

TEST_F(ManageTest, CopyKeepsTheReadOnlyAttribute) {
  MakeFile(u"\\ro.txt", "fixed");
  ASSERT_TRUE(SetFileAttributesW(u"\\ro.txt", FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(CopyFileW(u"\\ro.txt", u"\\copy.txt", TRUE));
  // The attribute is expected on its own, without FILE_ATTRIBUTE_NORMAL, which stands for a file
  // with no other attribute.
  EXPECT_EQ(GetFileAttributesW(u"\\copy.txt"), FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(HostRead("copy.txt"), "fixed");
  // A read-only destination is not overwritten.
  MakeFile(u"\\other.txt", "other");
  EXPECT_FALSE(CopyFileW(u"\\other.txt", u"\\copy.txt", FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(HostRead("copy.txt"), "fixed");
}

// An open handle blocks deletion unless it was opened with FILE_SHARE_DELETE. The first handle
// shares reading and writing only, so the delete fails until its block ends; the later one shares
// deletion and the delete succeeds while it is open.
TEST_F(ManageTest, DeleteRemovesClosedFilesOnly) {
  MakeFile(u"\\f.txt", "x");
  {
    Handle open(Open(u"\\f.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING));
    EXPECT_FALSE(DeleteFileW(u"\\F.txt"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_TRUE(HostExists("f.txt"));
  }
  EXPECT_TRUE(DeleteFileW(u"\\F.txt"));
  EXPECT_FALSE(HostExists("f.txt"));
  EXPECT_FALSE(DeleteFileW(u"\\f.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // A missing folder on the way gives a different error from a missing file in an existing folder,
  // as just above.
  EXPECT_FALSE(DeleteFileW(u"\\nofolder\\f.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

  MakeFile(u"\\shared.txt", "x");
  Handle open(Open(u"\\shared.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING));
  EXPECT_TRUE(DeleteFileW(u"\\shared.txt"));

  ASSERT_TRUE(CreateDirectoryW(u"\\dir", nullptr));
  // Folders are not deleted this way, even empty ones; that takes RemoveDirectoryW.
  EXPECT_FALSE(DeleteFileW(u"\\dir"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(DeleteFileW(u"\\"));
}

TEST_F(ManageTest, MoveRenamesWithoutReplacing) {
  MakeFile(u"\\a.txt", "alpha");
  MakeFile(u"\\b.txt", "beta");
  // "B.txt" clashes with "b.txt" because names are compared without case. Unlike CopyFileW,
  // MoveFileW has no argument that allows replacing.
  EXPECT_FALSE(MoveFileW(u"\\a.txt", u"\\B.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(HostRead("a.txt"), "alpha");
  EXPECT_EQ(HostRead("b.txt"), "beta");

  EXPECT_FALSE(MoveFileW(u"\\missing", u"\\c.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(MoveFileW(u"\\a.txt", u"\\nofolder\\c.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

  ASSERT_TRUE(CreateDirectoryW(u"\\Windows", nullptr));
  // Source and folder are found in any case, but the new name is stored as given: the file lands
  // in "Windows" as "Moved.txt".
  ASSERT_TRUE(MoveFileW(u"\\A.TXT", u"\\windows\\Moved.txt"));
  EXPECT_FALSE(HostExists("a.txt"));
  EXPECT_EQ(HostRead("Windows/Moved.txt"), "alpha");
}

// The destination name already matches a file here, the source itself. A plain check for an
// existing destination would refuse this with ERROR_ALREADY_EXISTS, so the source has to be told
// apart from other files.
TEST_F(ManageTest, MoveCanChangeOnlyTheCase) {
  MakeFile(u"\\carrierlogo.gif", "gif");
  ASSERT_TRUE(MoveFileW(u"\\carrierlogo.gif", u"\\CarrierLogo.GIF"));
  EXPECT_EQ(HostList(""), std::vector<std::string>{"CarrierLogo.GIF"});
  // Moving a file to its exact own name succeeds and changes nothing.
  EXPECT_TRUE(MoveFileW(u"\\CarrierLogo.GIF", u"\\CarrierLogo.GIF"));
  EXPECT_EQ(HostList(""), std::vector<std::string>{"CarrierLogo.GIF"});
}

TEST_F(ManageTest, MoveRefusesAnOpenFile) {
  MakeFile(u"\\a.txt", "alpha");
  {
    // Sharing for reading does not allow a rename; the same move succeeds once this handle is
    // closed.
    Handle open(Open(u"\\a.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
    EXPECT_FALSE(MoveFileW(u"\\a.txt", u"\\b.txt"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  }
  EXPECT_TRUE(MoveFileW(u"\\a.txt", u"\\b.txt"));
}

TEST_F(ManageTest, MoveTakesFoldersWithTheirContents) {
  ASSERT_TRUE(CreateDirectoryW(u"\\old", nullptr));
  MakeFile(u"\\old\\inside.txt", "in");
  ASSERT_TRUE(MoveFileW(u"\\old", u"\\new"));
  EXPECT_EQ(HostRead("new/inside.txt"), "in");
  // Not into itself.
  EXPECT_FALSE(MoveFileW(u"\\new", u"\\new\\deeper"));
  // The refused move must not have lost the folder or what is in it.
  EXPECT_TRUE(HostExists("new/inside.txt"));
}

// Runs the calls in an order where each step depends on the one before: the move frees the name,
// clearing read-only comes before the delete, and the copy then fills the freed name.
TEST_F(ManageTest, CarrierLogoReplacementSequence) {
  // Move the old logo aside, make it writable and delete it, then copy the new one in.
  ASSERT_TRUE(CreateDirectoryW(u"\\Windows", nullptr));
  MakeFile(u"Windows\\carrierlogo.gif", "old logo");
  MakeFile(u"Windows\\KWCarrier2.gif", "logo 2");
  ASSERT_TRUE(SetFileAttributesW(u"Windows\\carrierlogo.gif", FILE_ATTRIBUTE_READONLY));
  // The file is still read-only here, so the attribute must not stop a rename.
  ASSERT_TRUE(MoveFileW(u"Windows\\carrierlogo.gif", u"Windows\\carrierlogoold.gif"));
  ASSERT_TRUE(SetFileAttributesW(u"Windows\\carrierlogoold.gif", FILE_ATTRIBUTE_NORMAL));
  ASSERT_TRUE(DeleteFileW(u"Windows\\carrierlogoold.gif"));
  ASSERT_TRUE(CopyFileW(u"Windows\\KWCarrier2.gif", u"Windows\\carrierlogo.gif", FALSE));
  // Sorted by bytes, so the capital K comes before the small c.
  EXPECT_EQ(HostList("Windows"), (std::vector<std::string>{"KWCarrier2.gif", "carrierlogo.gif"}));
  EXPECT_EQ(HostRead("Windows/carrierlogo.gif"), "logo 2");
}

TEST_F(ManageTest, AttributesOfFilesFoldersAndNothing) {
  MakeFile(u"\\f", "x");
  ASSERT_TRUE(CreateDirectoryW(u"\\d", nullptr));
  EXPECT_EQ(GetFileAttributesW(u"\\f"), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(GetFileAttributesW(u"\\D"), FILE_ATTRIBUTE_DIRECTORY);
  // The root has no name of its own but still answers as a folder.
  EXPECT_EQ(GetFileAttributesW(u"\\"), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesW(u"\\missing"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetFileAttributesW(u"\\missing\\f"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  // A folder takes attributes without keeping them, and stays usable.
  EXPECT_TRUE(SetFileAttributesW(u"\\d", FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetFileAttributesW(u"\\d"), FILE_ATTRIBUTE_DIRECTORY);
  // MakeFile fails the test if it cannot create the file, so this proves that the folder did not
  // become read-only.
  MakeFile(u"\\d\\inside", "y");
  EXPECT_FALSE(SetFileAttributesW(u"\\missing", FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // This is the value GetFileAttributesW returns on failure, so handing a failed result straight
  // back is refused.
  EXPECT_FALSE(SetFileAttributesW(u"\\f", INVALID_FILE_ATTRIBUTES));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// Creating makes one level only, so "\a\b" fails while "\a" is missing. Removing takes an empty
// folder only, with separate errors for a full folder, a file, a missing name and the root.
TEST_F(ManageTest, FoldersAreMadeAndRemovedWithTheOsErrors) {
  ASSERT_TRUE(CreateDirectoryW(u"\\My Documents", nullptr));
  EXPECT_FALSE(CreateDirectoryW(u"\\my documents", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_FALSE(CreateDirectoryW(u"\\", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_FALSE(CreateDirectoryW(u"\\a\\b", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  MakeFile(u"\\My Documents\\x.txt", "x");

  EXPECT_FALSE(RemoveDirectoryW(u"\\My Documents"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
  EXPECT_FALSE(RemoveDirectoryW(u"\\My Documents\\x.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
  EXPECT_FALSE(RemoveDirectoryW(u"\\gone"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(RemoveDirectoryW(u"\\"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  // The folder has to be emptied first; after that it is removed under a name in another case.
  ASSERT_TRUE(DeleteFileW(u"\\My Documents\\x.txt"));
  EXPECT_TRUE(RemoveDirectoryW(u"\\MY DOCUMENTS"));
  EXPECT_TRUE(HostList("").empty());
}

}  // namespace
}  // namespace filetest
