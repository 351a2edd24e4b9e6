// The file dialogs: what a program asks is recorded, the user's choice is
// scripted, and the answer fills the program's record as on the device.
#include "commdlg.h"
#include "wm_test_support.h"

using namespace wmtest;

namespace {

// Runs the open and save file dialogs without a user: a test scripts the path to be chosen, calls
// the API with a request record, and checks the returned fields, the error code and the log of
// requests. Scripted choices and the log are shared state outside the fixture, so they are reset
// both before and after each test. A script has to be queued before the dialog call, because the
// call takes its answer while it runs.
class FileDialogTest : public WmTest {
 protected:
  void SetUp() override {
    WmTest::SetUp();
    host::window::ResetFileDialogs();
  }
  void TearDown() override {
    host::window::ResetFileDialogs();
    WmTest::TearDown();
  }
  // The script dialog of the test tool: "*.rts" files.
  OPENFILENAMEW Request(WCHAR* file, DWORD size, WCHAR* title = nullptr, DWORD titleSize = 0) {
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof(ofn);
    // The filter is a list of description and pattern pairs, each string ended by a null and the
    // list by an empty string.
    ofn.lpstrFilter = u"RadioProbe Script File (*.rts)\0*.rts\0\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = size;
    ofn.lpstrFileTitle = title;
    ofn.nMaxFileTitle = titleSize;
    ofn.lpstrTitle = u"Select RadioProbe Script";
    ofn.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
    ofn.lpstrDefExt = u"rts";
    return ofn;
  }
};

TEST_F(FileDialogTest, TheUsersChoiceFillsTheRecordAndTheRequestIsLogged) {
  WCHAR file[260] = u"*.rts";
  WCHAR title[64] = {};
  OPENFILENAMEW ofn = Request(file, 260, title, 64);
  host::window::ScriptFileDialog(u"\\My Documents\\dial.rts");
  ASSERT_TRUE(GetOpenFileNameW(&ofn));
  EXPECT_EQ(std::u16string(file), u"\\My Documents\\dial.rts");
  EXPECT_EQ(std::u16string(title), u"dial.rts");
  // Offsets count characters from the start of the path: 1 + 12 + 1 = 14 for "\My Documents\",
  // then "dial." brings the extension to 19.
  EXPECT_EQ(ofn.nFileOffset, 14);
  EXPECT_EQ(ofn.nFileExtension, 19);
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  const auto log = host::window::FileDialogLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_FALSE(log[0].save);
  EXPECT_EQ(log[0].title, u"Select RadioProbe Script");
  ASSERT_EQ(log[0].filters.size(), 1u);
  EXPECT_EQ(log[0].filters[0].first, u"RadioProbe Script File (*.rts)");
  EXPECT_EQ(log[0].filters[0].second, u"*.rts");
  EXPECT_EQ(log[0].defaultExtension, u"rts");
  EXPECT_EQ(log[0].initialFile, u"*.rts");
  EXPECT_EQ(log[0].flags, static_cast<DWORD>(OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT));
  EXPECT_EQ(log[0].answer, u"\\My Documents\\dial.rts");
}

TEST_F(FileDialogTest, CancelAndNamesWithoutAnExtension) {
  WCHAR file[260] = u"*.rts";
  OPENFILENAMEW ofn = Request(file, 260);
  EXPECT_FALSE(GetOpenFileNameW(&ofn));  // no script: the user cancels
  // An error code of 0 tells a cancelled dialog from a failed one, since both return FALSE.
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  host::window::ScriptFileDialog(u"");
  EXPECT_FALSE(GetOpenFileNameW(&ofn));
  host::window::ScriptFileDialog(u"\\My Documents\\call");
  ASSERT_TRUE(GetSaveFileNameW(&ofn));
  EXPECT_EQ(std::u16string(file), u"\\My Documents\\call.rts");  // the default extension is added
  EXPECT_EQ(ofn.nFileExtension, 19);
  // Cancelled requests are logged too, so the save request is the third entry.
  EXPECT_EQ(host::window::FileDialogLog().size(), 3u);
  EXPECT_TRUE(host::window::FileDialogLog()[2].save);
}

TEST_F(FileDialogTest, ReplacingAFileIsConfirmedAndAMissingOneCannotBeOpened) {
  // The prompt depends on the file being there, so a real one is created and deleted at the end.
  HANDLE created = CreateFileW(u"\\old.rts", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(created, INVALID_HANDLE_VALUE);
  CloseHandle(created);
  WCHAR file[260] = u"";
  OPENFILENAMEW ofn = Request(file, 260);
  host::window::ScriptMessageBoxAnswer(IDNO, u"already exists");
  host::window::ScriptFileDialog(u"\\old.rts");
  EXPECT_FALSE(GetSaveFileNameW(&ofn));
  host::window::ScriptMessageBoxAnswer(IDYES, u"already exists");
  host::window::ScriptFileDialog(u"\\old.rts");
  EXPECT_TRUE(GetSaveFileNameW(&ofn));
  const auto boxes = host::window::MessageBoxLog();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, u"old.rts already exists.\r\nDo you want to replace it?");
  EXPECT_EQ(boxes[0].caption, u"Select RadioProbe Script");
  // This replaces the flags from Request, so the overwrite prompt is off as well.
  ofn.Flags = OFN_FILEMUSTEXIST;
  host::window::ScriptFileDialog(u"\\missing.rts");
  EXPECT_FALSE(GetOpenFileNameW(&ofn));
  DeleteFileW(u"\\old.rts");
}

TEST_F(FileDialogTest, ABufferTooSmallOrABadRecordIsAnError) {
  WCHAR file[8] = u"";
  OPENFILENAMEW ofn = Request(file, 8);
  host::window::ScriptFileDialog(u"\\My Documents\\dial.rts");
  EXPECT_FALSE(GetOpenFileNameW(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(FNERR_BUFFERTOOSMALL));
  // The path has 14 + 8 = 22 characters, and the terminator makes 23.
  EXPECT_EQ(file[0], 23);  // the characters the path needs, its terminator included
  ofn.lStructSize = 8;
  EXPECT_FALSE(GetOpenFileNameW(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_STRUCTSIZE));
  EXPECT_FALSE(GetOpenFileNameW(nullptr));
}

}  // namespace
