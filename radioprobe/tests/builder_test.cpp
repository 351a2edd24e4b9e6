// The Script Builder: its item texts per row, the items it refuses, the saved
// file's bytes, and its dialogs driven as a tester meets them (the Builder
// runs modally on a thread of its own, the test uses the screen interface).
// Expected texts and bytes are written out by hand.
#include "builder.h"

#include <gtest/gtest.h>

#include <thread>

#include <host/screen.h>
#include <host/testing.h>
#include <host/window.h>

#include "builder_dlg.h"
#include "builder_screen.h"
#include "radioprobe_ids.h"

namespace radioprobe {
namespace {

using Texts = std::vector<std::u16string>;
using testing::ReadFileBytes;

// ---------------------------------------------------------------------------
// Item texts
// ---------------------------------------------------------------------------

TEST(BuilderItems, FunctionItemPerRow) {
  // A case names only the fields it needs: waitResult defaults to false and answers to an empty
  // list. The answers stand in the order the Builder asks for them.
  struct Case {
    const char* name;
    int row;
    bool waitResult = false;
    Texts answers;
    const char16_t* expected;
  };
  // `row` is an index into RilFuncTbl, so a change to that table's order breaks these cases. The
  // answers need not match the table's paramCount: RIL_Dial has 4 there but takes three answers,
  // and RIL_SendAKey has 1 but its item carries none. The last cases cover conversion and cutting:
  // "+5x" becomes 5 and "abc" becomes 0, while 25 letters are cut to 19 and 20 digits to 15.
  const Case cases[] = {
      {.name = "equipment info, waiting", .row = 24, .waitResult = true,
       .expected = u"RIL_FUNC_WAIT_RESULT,RIL_GetEquipmentInfo,"},
      {.name = "equipment info", .row = 24, .expected = u"RIL_GetEquipmentInfo,"},
      {.name = "forwarding", .row = 0, .answers = {u"1", u"5550100"}, .expected = u"RIL_AddCallForwarding,1,5550100,"},
      {.name = "locking password", .row = 2, .answers = {u"3", u"1234", u"5678"},
       .expected = u"RIL_ChangeLockingPassword,3,1234,5678,"},
      {.name = "delete", .row = 5, .answers = {u"4"}, .expected = u"RIL_DeleteMsg,4,"},
      {.name = "dial", .row = 7, .answers = {u"5550100123", u"1", u"1"}, .expected = u"RIL_Dial,5550100123,1,1,"},
      {.name = "enable notifications", .row = 9, .answers = {u"-1"}, .expected = u"RIL_EnableNotifications,-1,"},
      {.name = "forwarding settings", .row = 13, .answers = {u"1", u"0"},
       .expected = u"RIL_GetCallForwardSettings,1,0,"},
      {.name = "locking status", .row = 27, .answers = {u"2", u"0000"}, .expected = u"RIL_GetLockingStatus,2,0000,"},
      {.name = "initialize", .row = 44, .answers = {u"1", u"-1", u"1"}, .expected = u"RIL_Initialize,1,-1,1,"},
      {.name = "manage calls", .row = 46, .answers = {u"3", u"1"}, .expected = u"RIL_ManageCalls,3,1,"},
      {.name = "DTMF", .row = 53, .answers = {u"123#", u"300"}, .expected = u"RIL_SendDTMF,123#,300,"},
      {.name = "flash", .row = 54, .answers = {u"5550142"}, .expected = u"RIL_SendFlash,5550142,"},
      {.name = "send message", .row = 55, .answers = {u"5550100", u"Hello", u"0"},
       .expected = u"RIL_SendMsg,5550100,Hello,0,"},
      {.name = "acknowledge", .row = 56, .answers = {u"1"}, .expected = u"RIL_SendMsgAcknowledgement,1,"},
      {.name = "audio gain", .row = 59, .answers = {u"3", u"40", u"60"}, .expected = u"RIL_SetAudioGain,3,40,60,"},
      {.name = "address id", .row = 64, .answers = {u"2"}, .expected = u"RIL_SetCurrentAddressId,2,"},
      {.name = "set locking", .row = 67, .answers = {u"2", u"0000", u"1"},
       .expected = u"RIL_SetLockingStatus,2,0000,1,"},
      {.name = "message service options in the order asked", .row = 69,
       .answers = {u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u"10", u"11", u"12"},
       .expected = u"RIL_SetMsgServiceOptions,1,2,3,4,5,6,7,8,9,10,11,12,"},
      {.name = "unlock", .row = 72, .answers = {u"1234", u"4321"}, .expected = u"RIL_UnlockPhone,1234,4321,"},
      {.name = "A-key asked when the script runs", .row = 74, .expected = u"RIL_SendAKey,"},
      {.name = "emergency", .row = 45, .expected = u"RIL_InitializeEmergency,"},
      {.name = "numbers as they read", .row = 46, .answers = {u"+5x", u"abc"}, .expected = u"RIL_ManageCalls,5,0,"},
      {.name = "password cut to its 19 characters", .row = 27,
       .answers = {u"1", u"ABCDEFGHIJKLMNOPQRSTUVWXY"}, .expected = u"RIL_GetLockingStatus,1,ABCDEFGHIJKLMNOPQRS,"},
      {.name = "UTF-16 address cut to its 15 characters", .row = 0, .answers = {u"1", u"12345678901234567890"},
       .expected = u"RIL_AddCallForwarding,1,123456789012345,"},
  };
  // EXPECT lets the remaining cases run after a mismatch, and the trace names the case that
  // failed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FunctionItem(c.row, c.waitResult, c.answers), c.expected);
  }
}

TEST(BuilderItems, VerbItems) {
  // A value wait has a fixed 1 between the notification's name and the awaited value. With the
  // answer "1" the two look alike; the -80 further down shows that the answer comes last and keeps
  // its sign.
  EXPECT_EQ(NotifyWaitItem(3), u"RIL_FUNC_WAIT_NOTIFY,RIL_NOTIFY_RING,");
  EXPECT_EQ(NotifyValueWaitItem(0, u"1"), u"RIL_FUNC_WAIT_NOTIFY_VALUE,RIL_NOTIFY_REGSTATUSCHANGED,1,1,");
  EXPECT_EQ(NotifyValueWaitItem(32, u"-80"), u"RIL_FUNC_WAIT_NOTIFY_VALUE,RIL_NOTIFY_SIGNALQUALITY,1,-80,");
  EXPECT_EQ(ManualWaitItem(), u"RIL_FUNC_WAIT_MANUAL,");
  EXPECT_EQ(TimedWaitItem(u"5000"), u"RIL_FUNC_WAIT_TIMED,5000,");

  struct Label {
    int row;
    const char16_t* label;
  };
  // These five rows are the ones NotifyRowTakesValue accepts; rows 3 and 25, checked at the end,
  // are not among them and have no label.
  const Label labels[] = {{0, u"(DWORD) Registration status"}, {9, u"(DWORD) Initiator"}, {32, u"(INT) RSSI"},
                          {6, u"(DWORD) System"},               {7, u"(DWORD) Privacy Mode"}};
  for (const Label& l : labels) {
    SCOPED_TRACE(l.row);
    // This has to be an ASSERT: the next line builds a string from the pointer, which is undefined
    // for null.
    ASSERT_NE(WaitValueLabel(l.row), nullptr);
    EXPECT_EQ(std::u16string(WaitValueLabel(l.row)), l.label);
  }
  EXPECT_EQ(WaitValueLabel(3), nullptr);
  EXPECT_EQ(WaitValueLabel(25), nullptr);
}

TEST(BuilderItems, BuilderLabels) {
  struct Case {
    int row;
    Texts labels;
  };
  // An empty list means that the Builder asks nothing for the row. That is so for row 24, which
  // has no parameters, and for row 74, whose key is left out of the item.
  const Case cases[] = {
      {7, {u"(STRING) Address", u"(DWORD) Type of call", u"(DWORD) Options"}},
      {64, {u"(DWORD) Address ID"}},
      {72, {u"(STRING) Password", u"(STRING) New Password"}},
      {74, {}},
      {24, {}},
      {55, {u"(STRING) Address of recipient", u"(STRING) Message Body", u"(DWORD) Options"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    Texts labels;
    // The labels are gathered into one list so that a slot too many, too few or out of order fails
    // the comparison as well.
    for (const ParamSlot& p : BuilderParams(c.row)) labels.push_back(p.label);
    EXPECT_EQ(labels, c.labels);
  }
}

TEST(BuilderItems, RefusesWhatTheLoaderWouldReadDifferently) {
  // This item text is acceptable and is passed again with each bad body below, so a refusal there
  // can only come from the answers. A null result means that the item may be added.
  const std::u16string ok = u"RIL_SendMsg,5550100,Hello,0,";
  EXPECT_EQ(ItemProblem(ok, {u"5550100", u"Hello"}), nullptr);
  // Each body holds a character that means something to the script format. Compaction drops spaces
  // and tabs, a semicolon opens a comment, and a comma ends a token, so "Hi,there" would be read
  // as two parameters.
  for (const char16_t* body : {u"Hello there", u"Hi,there", u"Hi;x;", u"Hi\tthere"}) {
    SCOPED_TRACE(std::string(body, body + std::char_traits<char16_t>::length(body)));
    EXPECT_EQ(ItemProblem(ok, {u"5550100", body}), kItemTextRefused);
  }
  // The limit lies between these two lengths: 199 characters pass and 200 do not. Plain letters
  // and no answers leave length as the only possible cause.
  EXPECT_EQ(ItemProblem(std::u16string(199, u'x'), {}), nullptr);
  EXPECT_EQ(ItemProblem(std::u16string(200, u'x'), {}), kItemTooLong);
}

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

TEST(BuilderFiles, SavedBytes) {
  // "a," + "RIL_Answer," + LF, UTF-16 little-endian, no byte-order mark.
  const std::vector<BYTE> golden = {0x61, 0x00, 0x2C, 0x00, 0x52, 0x00, 0x49, 0x00, 0x4C, 0x00, 0x5F, 0x00,
                                    0x41, 0x00, 0x6E, 0x00, 0x73, 0x00, 0x77, 0x00, 0x65, 0x00, 0x72, 0x00,
                                    0x2C, 0x00, 0x0A, 0x00};
  EXPECT_EQ(ScriptFileBytes({u"RIL_Answer,"}), golden);
  // Two items, each on its line; an item over 199 characters keeps its first 199.
  const std::vector<BYTE> two = ScriptFileBytes({u"X,", std::u16string(250, u'y')});
  // In characters: 2 for "a,", 2 for "X,", a line feed, 199 of the 250 y's and a line feed make
  // 205, or 410 bytes. The first line feed is character 4, hence byte 8. The last one's low byte
  // is at size - 2 and the last y's at size - 4.
  ASSERT_EQ(two.size(), 2u * (2 + 2 + 1 + 199 + 1));
  EXPECT_EQ(two[8], 0x0A);
  EXPECT_EQ(two[two.size() - 2], 0x0A);
  EXPECT_EQ(two[two.size() - 4], 'y');
  // With no items the version tag and its comma are still written.
  EXPECT_EQ(ScriptFileBytes({}), (std::vector<BYTE>{0x61, 0x00, 0x2C, 0x00}));
}

TEST(BuilderFiles, ScriptNames) {
  std::u16string path;
  ASSERT_TRUE(ScriptPathOfName(u"dial", &path));
  EXPECT_EQ(path, u"\\My Documents\\dial.rts");
  // The refused names cover an empty one, ".." alone and inside a name, both slashes, a drive
  // colon, a wildcard and a length of 21, one over the name field's 20. Several of them would
  // otherwise lead out of the scripts folder.
  for (const char16_t* name : {u"", u"..", u"a..b", u"..\\x", u"a\\b", u"a/b", u"C:x", u"a*", u"123456789012345678901"}) {
    SCOPED_TRACE(std::string(name, name + std::char_traits<char16_t>::length(name)));
    EXPECT_FALSE(ScriptPathOfName(name, &path));
  }
}

TEST(BuilderFiles, EditorText) {
  const BYTE bytes[] = {'a', 0, ',', 0, 'X', 0, '\n', 0, 0, 0, 'Z', 0, 'Q'};
  // The 13 bytes are six characters and a lone 'Q'. The text ends at the NUL, so the 'Z' after it
  // is not shown.
  EXPECT_EQ(ScriptTextOfBytes(bytes, sizeof(bytes)), u"a,X\n");
  EXPECT_EQ(ScriptTextOfBytes(bytes, 7), u"a,X");  // the odd last byte is dropped
  // A null pointer gives an empty text even when the length says 4.
  EXPECT_EQ(ScriptTextOfBytes(nullptr, 4), u"");
  EXPECT_EQ(BytesOfScriptText(u"a,\n"), (std::vector<BYTE>{'a', 0, ',', 0, '\n', 0}));
  EXPECT_TRUE(BytesOfScriptText(u"").empty());
}

// ---------------------------------------------------------------------------
// The dialogs on screen
// ---------------------------------------------------------------------------

void WriteFileBytes(const char16_t* path, const std::vector<BYTE>& bytes) {
  // The result is not checked because the folder may exist from an earlier call. If it could not
  // be made, the open below fails and reports it.
  CreateDirectoryW(u"\\My Documents", nullptr);
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A failed ASSERT in a helper ends only the helper; the calling test goes on with its next line.
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  if (!bytes.empty()) WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

// Expected files are built with the program's own encoder to keep them readable. The EditorText
// test checks that encoder against bytes written out by hand.
std::vector<BYTE> Utf16(const std::u16string& text) { return BytesOfScriptText(text); }

// DoModal does not return until the Builder closes, so it runs on m_program while the test works
// the dialog from its own thread. Each test starts with a fresh Builder and an empty message box
// log. m_result belongs to the program thread until that thread has been joined.
class BuilderScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both resets come before the thread starts, so that the message boxes a test counts and the
    // file dialog answers it prepares are its own.
    host::window::ResetMessageBoxes();
    host::window::ResetFileDialogs();
    m_program = std::thread([this] {
      CNewScriptDlg builder;
      m_result = builder.DoModal(nullptr);
    });
    // The window appears some time after the thread starts, so it has to be waited for before a
    // control is used.
    m_builder = host::screen::WaitForWindow(u"Script Builder");
    ASSERT_TRUE(m_builder);
  }
  void TearDown() override {
    // A Builder still open is cancelled first, as the join would otherwise wait for a DoModal that
    // never returns.
    if (m_builder.Exists()) m_builder[IDCANCEL].Click();
    // A test may have joined already to read m_result, and a second join would throw. A thread
    // left joinable would end the whole process when its object is destroyed.
    if (m_program.joinable()) m_program.join();
  }

  // This only picks the row and presses the button. Prompts and pickers that follow must be
  // answered by the test in the order they come up, before the next Add.
  void Add(int row) { testing::AddBuilderItem(m_builder, row); }
  void Answer(const char16_t* label, const char16_t* value) { testing::AnswerPrompt(label, value); }
  void PickNotification(int row) { testing::PickInPicker(row); }
  Texts Items() { return m_builder[IDC_SCRIPT_ITEMS].Items(); }
  Texts MessageBoxTexts() {
    Texts texts;
    for (const auto& box : host::window::MessageBoxLog()) texts.push_back(box.text);
    return texts;
  }
  void Save(const char16_t* name) {
    ASSERT_TRUE(m_builder[IDC_SCRIPT_NAME].Replace(name));
    ASSERT_TRUE(m_builder[IDOK].Click());
  }

  std::thread m_program;
  INT_PTR m_result = 0;
  host::screen::Window m_builder;
};

TEST_F(BuilderScreen, ComposesAndSavesAScript) {
  // The 80 entries are rows 0 to 79 of RilFuncTbl, so a combo index is also a table row.
  // RIL_FUNC_WAIT_RESULT, row 80, is not offered; it gets into a script through the question about
  // waiting.
  EXPECT_EQ(m_builder[IDC_BUILDER_FUNCTION].Items().size(), 80u);
  // The answer is prepared before Add because the question comes up while the click is being
  // handled.
  host::window::ScriptMessageBoxAnswer(IDYES, u"Should Script wait until function result returns?");
  Add(24);  // RIL_GetEquipmentInfo, waiting for its result
  Add(44);  // RIL_Initialize: synchronous, no question
  Answer(u"(DWORD) Ril Index", u"1");
  Answer(u"(DWORD) Notification Classes", u"-1");
  Answer(u"(DWORD) Custom Parameter for callback functions", u"1");
  // A value wait asks twice: first the picker for the notification, then a prompt labelled for the
  // row picked.
  Add(77);
  PickNotification(0);
  Answer(u"(DWORD) Registration status", u"1");
  Add(79);
  Answer(u"(DWORD) msecs to wait", u"500");
  EXPECT_EQ(Items(), (Texts{u"RIL_FUNC_WAIT_RESULT,RIL_GetEquipmentInfo,", u"RIL_Initialize,1,-1,1,",
                            u"RIL_FUNC_WAIT_NOTIFY_VALUE,RIL_NOTIFY_REGSTATUSCHANGED,1,1,", u"RIL_FUNC_WAIT_TIMED,500,"}));
  // One question for four items: of these rows only 24 is a function marked as not synchronous in
  // the table.
  EXPECT_EQ(MessageBoxTexts(), Texts{u"Should Script wait until function result returns?"});

  Save(u"dial");
  ASSERT_TRUE(host::screen::WaitUntilGone(m_builder));
  // The join makes the read of m_result on the next line well defined; TearDown then finds the
  // thread no longer joinable and skips its own join.
  m_program.join();
  EXPECT_EQ(m_result, IDOK);
  EXPECT_EQ(ReadFileBytes(u"\\My Documents\\dial.rts"),
            Utf16(u"a,RIL_FUNC_WAIT_RESULT,RIL_GetEquipmentInfo,\nRIL_Initialize,1,-1,1,\n"
                  u"RIL_FUNC_WAIT_NOTIFY_VALUE,RIL_NOTIFY_REGSTATUSCHANGED,1,1,\nRIL_FUNC_WAIT_TIMED,500,\n"));
}

TEST_F(BuilderScreen, NoWaitAnsweredNoAndPlainWaits) {
  // Only the start of the question is given here, while the log checked at the end holds the full
  // text. The answer No leaves the item without the RIL_FUNC_WAIT_RESULT prefix.
  host::window::ScriptMessageBoxAnswer(IDNO, u"Should Script wait");
  Add(24);
  Add(34);  // RIL_GetRadioPresence: synchronous, no question
  Add(76);
  PickNotification(4);
  Add(78);
  EXPECT_EQ(Items(), (Texts{u"RIL_GetEquipmentInfo,", u"RIL_GetRadioPresence,", u"RIL_FUNC_WAIT_NOTIFY,RIL_NOTIFY_CONNECT,",
                            u"RIL_FUNC_WAIT_MANUAL,"}));
  EXPECT_EQ(MessageBoxTexts(), Texts{u"Should Script wait until function result returns?"});
}

TEST_F(BuilderScreen, RefusalsAddNothing) {
  Add(77);
  PickNotification(3);  // RIL_NOTIFY_RING has no value
  Add(55);              // RIL_SendMsg with a body the loader would split
  Answer(u"(STRING) Address of recipient", u"5550100");
  Answer(u"(STRING) Message Body", u"Hello there");
  Answer(u"(DWORD) Options", u"0");
  Add(79);
  // The comma would make two tokens of one number, so the text is refused rather than read as 1.
  Answer(u"(DWORD) msecs to wait", u"1,2");
  // Row 79 is still selected, so its prompt opens again. Cancelling it adds no item and, as the
  // list below shows, no message box.
  ASSERT_TRUE(m_builder[IDC_ADD_ITEM].Click());  // the last row again, cancelled
  host::screen::Window prompt = host::screen::WaitForWindow(u"Dialog");
  ASSERT_TRUE(prompt[IDCANCEL].Click());
  EXPECT_TRUE(Items().empty());
  // In order, the boxes come from the notification without a value, the question for RIL_SendMsg,
  // the refusal of its body and the refusal of "1,2". The question is asked before the item text
  // is judged.
  EXPECT_EQ(MessageBoxTexts(), (Texts{u"Notification does not have wait params",
                                      u"Should Script wait until function result returns?", kItemTextRefused,
                                      kItemTextRefused}));
}

TEST_F(BuilderScreen, SaveNeedsItemsAndAName) {
  // Each step gets past the check before it and meets the next one: no function picked, no items,
  // no name, then a name that is not allowed. The order of the texts below is thus the order of
  // the checks.
  ASSERT_TRUE(m_builder[IDC_ADD_ITEM].Click());
  ASSERT_TRUE(m_builder[IDOK].Click());
  Add(78);
  ASSERT_TRUE(m_builder[IDOK].Click());
  Save(u"..");
  EXPECT_EQ(MessageBoxTexts(), (Texts{u"No function selected", u"No Script Data to save!", u"Please enter a script name",
                                      u"A script name cannot contain \\ / : * ? \" < > | or .."}));
  EXPECT_TRUE(m_builder.Exists());
  // The name field takes at most 20 characters.
  ASSERT_TRUE(m_builder[IDC_SCRIPT_NAME].Replace(u""));
  // The text is typed, as the field's limit is what is being tested: of 25 letters the first 20
  // stay, "a" to "t".
  ASSERT_TRUE(m_builder[IDC_SCRIPT_NAME].Type(u"abcdefghijklmnopqrstuvwxy"));
  EXPECT_EQ(m_builder[IDC_SCRIPT_NAME].Text(), u"abcdefghijklmnopqrst");
}

TEST_F(BuilderScreen, SaveThatCannotCreateItsFileSaysWhyAndStaysOpen) {
  // A folder stands where the script file would go.
  CreateDirectoryW(u"\\My Documents", nullptr);
  // A file cannot be created under the name of an existing folder, which makes the save fail
  // without a limit on the store.
  ASSERT_TRUE(CreateDirectoryW(u"\\My Documents\\busy.rts", nullptr));
  Add(78);
  Save(u"busy");
  const std::vector<host::window::MessageBoxRecord> boxes = host::window::MessageBoxLog();
  // An ASSERT, since the lines below index the first box.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_FALSE(boxes[0].text.empty()) << "the file error's text";
  EXPECT_EQ(boxes[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
  EXPECT_TRUE(m_builder.Exists());
  // The items are still there after the failure, so the user can save them under another name.
  EXPECT_EQ(Items(), Texts{u"RIL_FUNC_WAIT_MANUAL,"});
}

TEST_F(BuilderScreen, EditOldRoundTrip) {
  const char16_t* path = u"\\My Documents\\old.rts";
  // The file holds a comment and line feeds on purpose: the editor shows the text as stored, not
  // the compacted form that the loader makes.
  WriteFileBytes(path, Utf16(u"a,RIL_Answer,\n;call;RIL_Hangup,\n"));
  host::window::ScriptFileDialog(path);
  ASSERT_TRUE(m_builder[IDC_EDIT_OLD].Click());
  host::screen::Window editor = host::screen::WaitForWindow(u"Edit Script");
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor[IDC_SCRIPT_TEXT].Text(), u"a,RIL_Answer,\n;call;RIL_Hangup,\n");
  ASSERT_TRUE(editor[IDC_SCRIPT_TEXT].Replace(u"a,RIL_Hangup,"));
  ASSERT_TRUE(editor[IDOK].Click());
  // The text is saved as it stands, with no tag or line feed added.
  EXPECT_EQ(ReadFileBytes(path), Utf16(u"a,RIL_Hangup,"));

  // Cancel changes nothing; an emptied text is saved as "0".
  host::window::ScriptFileDialog(path);
  ASSERT_TRUE(m_builder[IDC_EDIT_OLD].Click());
  editor = host::screen::WaitForWindow(u"Edit Script");
  ASSERT_TRUE(editor[IDC_SCRIPT_TEXT].Replace(u"a,X,"));
  ASSERT_TRUE(editor[IDCANCEL].Click());
  EXPECT_EQ(ReadFileBytes(path), Utf16(u"a,RIL_Hangup,"));
  host::window::ScriptFileDialog(path);
  ASSERT_TRUE(m_builder[IDC_EDIT_OLD].Click());
  editor = host::screen::WaitForWindow(u"Edit Script");
  ASSERT_TRUE(editor[IDC_SCRIPT_TEXT].Replace(u""));
  ASSERT_TRUE(editor[IDOK].Click());
  EXPECT_EQ(ReadFileBytes(path), (std::vector<BYTE>{'0', 0}));
  EXPECT_TRUE(MessageBoxTexts().empty());
}

TEST_F(BuilderScreen, EditOldSaveOnAFullStoreKeepsTheOldScriptAndTheEdit) {
  const char16_t* path = u"\\My Documents\\full.rts";
  // A script of 138 bytes, edited to one of 5298.
  const std::u16string old = u"a,\n;call;RIL_Initialize,1,-1,1,\nRIL_Dial,5550100123,1,1,\nRIL_Hangup,\n";
  // The old script's size is checked because the test needs it to fit within the store's limit
  // while the edit does not.
  ASSERT_EQ(old.size() * 2, 138u);
  std::u16string edit = u"a,";  // typed in the edit control: one line
  while (edit.size() < 2649) edit += u"RIL_FUNC_WAIT_RESULT,RIL_GetSignalQuality,";
  // Each repeat is 42 characters, so 63 of them after "a," make 2648, one short. The loop adds a
  // 64th and this cuts it to its first letter: 2649 characters, 5298 bytes.
  edit.resize(2649);
  WriteFileBytes(path, Utf16(old));
  host::window::ScriptFileDialog(path);
  ASSERT_TRUE(m_builder[IDC_EDIT_OLD].Click());
  host::screen::Window editor = host::screen::WaitForWindow(u"Edit Script");
  ASSERT_TRUE(editor);
  ASSERT_TRUE(editor[IDC_SCRIPT_TEXT].Replace(edit));
  {
    // The store has room for 4096 bytes of the new text.
    host::testing::StoreLimit store(4096);
    // The edit needs 5298 bytes and there is room for 4096, so the save cannot complete. The limit
    // covers only this block, which lets the later Save succeed.
    ASSERT_TRUE(editor[IDOK].Click());
  }
  const std::vector<host::window::MessageBoxRecord> boxes = host::window::MessageBoxLog();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_FALSE(boxes[0].text.empty()) << "the file error's text";
  EXPECT_EQ(boxes[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
  // The old script as it was, nothing written beside it, the edit still on show.
  EXPECT_EQ(ReadFileBytes(path), Utf16(old));
  // The name with ".new" added must not exist after the failure, so no partly written copy is left
  // in the folder.
  EXPECT_EQ(GetFileAttributesW(u"\\My Documents\\full.rts.new"), INVALID_FILE_ATTRIBUTES);
  ASSERT_TRUE(editor.Exists());
  EXPECT_EQ(editor[IDC_SCRIPT_TEXT].Text(), edit);
  // With room again the same Save stores the edit and closes the editor.
  ASSERT_TRUE(editor[IDOK].Click());
  EXPECT_FALSE(editor.Exists());
  EXPECT_EQ(ReadFileBytes(path), Utf16(edit));
  // The count is still 1: the second Save raised no message box.
  EXPECT_EQ(host::window::MessageBoxLog().size(), 1u);
  EXPECT_TRUE(m_builder.Exists());
}

TEST_F(BuilderScreen, SaveOverAScriptOnAFullStoreKeepsTheOldScript) {
  CreateDirectoryW(u"\\My Documents", nullptr);
  const char16_t* path = u"\\My Documents\\calls.rts";
  WriteFileBytes(path, Utf16(u"a,RIL_Answer,"));
  for (int i = 0; i < 3; ++i) Add(78);  // RIL_FUNC_WAIT_MANUAL
  {
    // The new script is 2 + 3 * 22 = 68 characters, or 136 bytes, far more than the 10 that fit.
    host::testing::StoreLimit store(10);
    Save(u"calls");
  }
  ASSERT_EQ(host::window::MessageBoxLog().size(), 1u);
  EXPECT_EQ(ReadFileBytes(path), Utf16(u"a,RIL_Answer,"));
  EXPECT_TRUE(m_builder.Exists());
  // The name and the three items are still in the dialog, so pressing OK again is enough to
  // replace the old file.
  ASSERT_TRUE(m_builder[IDOK].Click());
  EXPECT_EQ(ReadFileBytes(path), Utf16(u"a,RIL_FUNC_WAIT_MANUAL,\nRIL_FUNC_WAIT_MANUAL,\nRIL_FUNC_WAIT_MANUAL,\n"));
}

TEST_F(BuilderScreen, EditOldRefusals) {
  host::window::ScriptFileDialog(u"\\My Documents\\missing.rts");
  ASSERT_TRUE(m_builder[IDC_EDIT_OLD].Click());
  const char16_t* big = u"\\My Documents\\big.rts";
  // Exactly 8192 bytes is the smallest size refused, although the message speaks of larger than
  // 8K.
  WriteFileBytes(big, std::vector<BYTE>(8192, 'a'));
  host::window::ScriptFileDialog(big);
  ASSERT_TRUE(m_builder[IDC_EDIT_OLD].Click());
  EXPECT_EQ(MessageBoxTexts(), (Texts{u"Failed to open script file", u"Script is too HUGE to handle!!! (Larger than 8K)"}));
  // The refused file keeps its full length.
  EXPECT_EQ(ReadFileBytes(big).size(), 8192u);
}

}  // namespace
}  // namespace radioprobe
