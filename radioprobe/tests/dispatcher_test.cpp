// The dispatcher on a recording proxy: for each row, the prompts' answers
// become the proxy function's arguments and records (values written out by
// hand from the row's layout), the pending-call table, and the refusals.
#include <cstring>

#include "fixture.h"
#include "probe_log.h"
#include "radioprobe_ids.h"

namespace radioprobe::testing {
namespace {

using Words = std::vector<std::pair<size_t, DWORD>>;
using Texts = std::vector<std::pair<size_t, std::u16string>>;

// Defaults mean "expect none", so a row lists only what it adds. The loop compares function,
// numbers, texts and recordSize in full, while words and wtexts check just the offsets they name.
struct RowCase {
  int row;
  // One entry for each prompt, in the order asked. An entry left over fails the row, so a value
  // the row asks for and then ignores must be listed too.
  std::vector<std::u16string> answers = {};
  const char* function = nullptr;  // null: nothing is called
  // Numbers and texts are recorded in separate lists, each in argument order, so how the two kinds
  // interleave is not checked. Row 2 answers 3, 1234, 5678 and expects numbers {3, 1} and texts
  // {1234, 5678}; the 1 comes from no prompt.
  std::vector<DWORD> numbers = {};
  std::vector<std::string> texts = {};
  size_t recordSize = 0;
  Words words = {};   // 32-bit words of the record at byte offsets
  Texts wtexts = {};  // UTF-16 texts of the record at byte offsets
  bool pending = false;  // the returned command id is kept
};

// Copies the bytes instead of casting the pointer, since an offset into a byte vector need not be
// aligned for a DWORD. The offset plus 4 must lie within the record.
DWORD WordAt(const std::vector<BYTE>& record, size_t offset) {
  DWORD value = 0;
  std::memcpy(&value, record.data() + offset, 4);
  return value;
}

// Reads up to the first zero unit or the end of the record, not the end of the field. A text that
// lost its terminator would therefore run on into the next field and compare as too long.
std::u16string TextAt(const std::vector<BYTE>& record, size_t offset) {
  std::u16string text;
  // The i + 1 bound keeps a lone last byte from being read as half a character.
  for (size_t i = offset; i + 1 < record.size(); i += 2) {
    // The low byte comes first: 0x35 0x00 gives u'5'.
    const char16_t c = static_cast<char16_t>(record[i] | (record[i + 1] << 8));
    if (c == 0) break;
    text.push_back(c);
  }
  return text;
}

class DispatcherTest : public ProbeTest {};

// All rows share one dialog and nothing here frees a pending entry, so the table fills up as the
// loop runs. The rows marked pending number 60, exactly what the table holds; one more would be
// refused unless entries were freed first. Rows 3, 44, 45 and 73 are absent because they have
// tests of their own below.
TEST_F(DispatcherTest, EachRowCallsItsProxyFunctionWithThePromptedValues) {
  // Offsets count from the start of the whole record, nested records included. In row 0 the word
  // at 16 is the size, 528, of an inner record like the one row 54 passes alone; its text sits 16
  // bytes in, hence at 16 + 16 = 32. An answer of -1 arrives as 0xFFFFFFFF, as in row 9.
  const RowCase cases[] = {
      // The info classes asked for (4) are not used: word 3 is 1.
      {.row = 0, .answers = {u"4", u"5551234"}, .function = "RIL_AddCallForwarding", .numbers = {1},
       .recordSize = 1072, .words = {{0, 1072}, {8, 1}, {12, 1}, {16, 528}}, .wtexts = {{32, u"5551234"}},
       .pending = true},
      {.row = 1, .function = "RIL_Answer", .pending = true},
      {.row = 2, .answers = {u"3", u"1234", u"5678"}, .function = "RIL_ChangeLockingPassword", .numbers = {3, 1},
       .texts = {"1234", "5678"}, .pending = true},
      {.row = 4},
      {.row = 5, .answers = {u"7"}, .function = "RIL_DeleteMsg", .numbers = {7}, .pending = true},
      {.row = 6, .function = "RIL_DevSpecific", .numbers = {520}, .recordSize = 520, .pending = true},
      {.row = 7, .answers = {u"5550100123", u"1", u"1"}, .function = "RIL_Dial", .numbers = {1, 1},
       .texts = {"5550100123"}, .pending = true},
      {.row = 8, .answers = {u"255"}, .function = "RIL_DisableNotifications", .numbers = {255}},
      {.row = 9, .answers = {u"-1"}, .function = "RIL_EnableNotifications", .numbers = {0xFFFFFFFFu}},
      {.row = 10, .function = "RIL_GetAudioDevices", .pending = true},
      {.row = 11, .function = "RIL_GetAudioGain", .pending = true},
      {.row = 12, .function = "RIL_GetAudioMuting", .pending = true},
      {.row = 13, .answers = {u"2", u"3"}, .function = "RIL_GetCallForwardingSettings", .numbers = {2, 3},
       .pending = true},
      {.row = 14, .function = "RIL_GetCallList", .pending = true},
      {.row = 15, .function = "RIL_GetCallWaitingSettings", .numbers = {1}, .pending = true},
      {.row = 16, .function = "RIL_GetCellTowerInfo", .pending = true},
      {.row = 17, .function = "RIL_GetCostInfo", .pending = true},
      {.row = 18, .function = "RIL_GetCurrentAddressId", .pending = true},
      {.row = 19, .function = "RIL_GetCurrentOperator", .numbers = {1}, .pending = true},
      {.row = 20, .function = "RIL_GetCurrentPrivacyStatus", .pending = true},
      {.row = 21, .function = "RIL_GetCurrentSystemType", .pending = true},
      {.row = 22},
      {.row = 23, .answers = {u"4"}, .function = "RIL_GetDevCaps", .numbers = {4}, .pending = true},
      {.row = 24, .function = "RIL_GetEquipmentInfo", .pending = true},
      {.row = 25, .function = "RIL_GetEquipmentState", .pending = true},
      {.row = 26, .function = "RIL_GetLineStatus", .pending = true},
      {.row = 27, .answers = {u"2", u"abcd"}, .function = "RIL_GetLockingStatus", .numbers = {2}, .texts = {"abcd"},
       .pending = true},
      {.row = 28, .function = "RIL_GetMsgConfig", .pending = true},
      {.row = 29, .function = "RIL_GetMsgServiceOptions", .pending = true},
      {.row = 30, .function = "RIL_GetOperatorList", .pending = true},
      {.row = 31, .function = "RIL_GetPacketByteCount", .pending = true},
      {.row = 32, .function = "RIL_GetPhoneLockedState", .pending = true},
      {.row = 33, .function = "RIL_GetPreferredPrivacyMode", .pending = true},
      {.row = 34, .function = "RIL_GetRadioPresence"},
      {.row = 35, .function = "RIL_GetRegistrationStatus", .pending = true},
      {.row = 36, .function = "RIL_GetRoamingMode", .pending = true},
      {.row = 37, .function = "RIL_GetSerialPortHandle"},
      {.row = 38, .function = "RIL_GetSerialPortStatistics", .recordSize = 16, .words = {{0, 0}}},
      {.row = 39, .function = "RIL_GetSignalQuality", .pending = true},
      {.row = 40, .function = "RIL_GetSubscriberNumbers", .pending = true},
      {.row = 41, .function = "RIL_GetSystemTime", .pending = true},
      {.row = 42, .function = "RIL_GetUserIdentity", .pending = true},
      {.row = 43, .function = "RIL_Hangup", .pending = true},
      {.row = 46, .answers = {u"1", u"2"}, .function = "RIL_ManageCalls", .numbers = {1, 2}, .pending = true},
      {.row = 47, .answers = {u"3"}, .function = "RIL_ReadMsg", .numbers = {3}, .pending = true},
      {.row = 48, .answers = {u"1", u"2"}, .function = "RIL_RemoveCallForwarding", .numbers = {1, 2},
       .pending = true},
      {.row = 49, .function = "RIL_ResetPacketByteCount", .pending = true},
      {.row = 50},
      {.row = 51, .answers = {u"1"}},
      {.row = 52, .answers = {u"1"}},
      {.row = 53, .answers = {u"123#", u"300"}, .function = "RIL_SendDTMF", .numbers = {300}, .texts = {"123#"},
       .pending = true},
      {.row = 54, .answers = {u"5551234"}, .function = "RIL_SendFlash", .recordSize = 528,
       .words = {{0, 528}, {4, 5}, {8, 1}}, .wtexts = {{16, u"5551234"}}, .pending = true},
      {.row = 55, .answers = {u"5551234", u"Hello", u"2"}, .function = "RIL_SendMsg", .numbers = {2},
       .recordSize = 2756, .words = {{0, 2756}, {536, 0x20001}}, .wtexts = {{560, u"5551234"}, {1392, u"Hello"}},
       .pending = true},
      {.row = 56, .answers = {u"1"}, .function = "RIL_SendMsgAcknowledgement", .numbers = {1}, .pending = true},
      {.row = 57, .answers = {u"4", u"5"}, .function = "RIL_SendStoredMsg", .numbers = {4, 5}, .pending = true},
      {.row = 58, .answers = {u"3", u"1", u"2"}, .function = "RIL_SetAudioDevices", .recordSize = 16,
       .words = {{0, 16}, {4, 3}, {8, 1}, {12, 2}}, .pending = true},
      {.row = 59, .answers = {u"3", u"10", u"20"}, .function = "RIL_SetAudioGain", .recordSize = 16,
       .words = {{0, 16}, {4, 3}, {8, 10}, {12, 20}}, .pending = true},
      {.row = 60, .answers = {u"1"}, .function = "RIL_SetAudioMuting", .numbers = {1}, .pending = true},
      {.row = 61, .answers = {u"1", u"2", u"3"}, .function = "RIL_SetCallForwardingStatus", .numbers = {1, 2, 3},
       .pending = true},
      {.row = 62, .answers = {u"1", u"0"}, .function = "RIL_SetCallWaitingStatus", .numbers = {1, 0},
       .pending = true},
      {.row = 63},
      {.row = 64, .answers = {u"2"}, .function = "RIL_SetCurrentAddressId", .numbers = {2}, .pending = true},
      {.row = 65},
      {.row = 66, .answers = {u"1"}, .function = "RIL_SetEquipmentState", .numbers = {1}, .pending = true},
      {.row = 67, .answers = {u"2", u"pw", u"1"}, .function = "RIL_SetLockingStatus", .numbers = {2, 1},
       .texts = {"pw"}, .pending = true},
      {.row = 68, .function = "RIL_SetMsgConfig", .recordSize = 536, .words = {{0, 536}, {4, 0}}, .pending = true},
      // Asked: params, service, classes, read location, read total, read used, write location, write total,
      // write used, store location, store total, store used. The record: size, params, service, classes,
      // then location, used, total for read, write and store.
      {.row = 69,
       .answers = {u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u"10", u"11", u"12"},
       .function = "RIL_SetMsgServiceOptions", .recordSize = 52,
       .words = {{0, 52}, {4, 1}, {8, 2}, {12, 3}, {16, 4}, {20, 6}, {24, 5}, {28, 7}, {32, 9}, {36, 8}, {40, 10},
                 {44, 12}, {48, 11}},
       .pending = true},
      {.row = 70, .answers = {u"2"}, .function = "RIL_SetPreferredPrivacyMode", .numbers = {2}, .pending = true},
      {.row = 71, .answers = {u"1"}, .function = "RIL_SetRoamingMode", .numbers = {1}, .pending = true},
      {.row = 72, .answers = {u"1234", u"5678"}, .function = "RIL_UnlockPhone", .texts = {"1234", "5678"},
       .pending = true},
      {.row = 74, .answers = {u"12345678901234567890"}, .function = "RIL_SendAKey",
       .texts = {"12345678901234567890"}, .pending = true},
      {.row = 75, .function = "RIL_DataDormant", .pending = true},
  };
  // Without an open handle the dispatcher would refuse the very first row.
  Initialize();
  for (const RowCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "row " << c.row);
    // Emptied for each row, so that calls[0] below is this row's call and the count of one is
    // meaningful.
    Recorder().calls.clear();
    // Replaces the queue instead of appending, so answers left by a failed row cannot shift those
    // of the next.
    m_prompt.answers.assign(c.answers.begin(), c.answers.end());
    // The output keeps growing over the rows; this is the index of the first line the coming row
    // will print.
    const size_t linesBefore = OutputTexts().size();
    // An ASSERT ends the whole test, not just this row, whereas the EXPECT checks let the later
    // rows run. Rows that call nothing must return true as well.
    ASSERT_TRUE(m_dlg->ExecuteRilFunction(c.row));
    EXPECT_TRUE(m_prompt.answers.empty()) << "every answer asked";
    const std::vector<std::u16string> lines = OutputTexts();
    // Must stop here on failure, since the next check indexes the line at linesBefore.
    ASSERT_GT(lines.size(), linesBefore);
    // The row number is also the index into RilFuncTbl, so reordering that table breaks the cases
    // above.
    EXPECT_EQ(lines[linesBefore], RilFuncTbl[c.row].name);
    // Such a row still prints its name and asks its prompts, as rows 51 and 52 do with one answer
    // each; only the proxy stays untouched.
    if (c.function == nullptr) {
      EXPECT_TRUE(Recorder().calls.empty());
      continue;
    }
    ASSERT_EQ(Recorder().calls.size(), 1u);
    const ProxyCall& call = Recorder().calls[0];
    EXPECT_EQ(call.function, c.function);
    EXPECT_EQ(call.numbers, c.numbers);
    EXPECT_EQ(call.texts, c.texts);
    EXPECT_EQ(call.record.size(), c.recordSize);
    for (const auto& [offset, value] : c.words) EXPECT_EQ(WordAt(call.record, offset), value) << "at " << offset;
    for (const auto& [offset, text] : c.wtexts) EXPECT_EQ(TextAt(call.record, offset), text) << "at " << offset;
    // The recorder hands out nextId and then advances it, so the id last returned is one less.
    const HRESULT id = Recorder().nextId - 1;
    bool kept = false;
    for (int i = 0; i < kRilCallBackEntries; ++i) {
      // The slot is not assumed, so the whole table is searched. Id and row must both match: an id
      // belonging to an earlier row then cannot pass for this one's.
      const RilCallBackEntry& entry = m_dlg->CallBackTbl()[i];
      if (entry.dwCmdId == static_cast<DWORD>(id) && entry.nFunc == static_cast<DWORD>(c.row)) kept = true;
    }
    // Checked both ways: a call that should not wait for a result must leave no entry behind.
    EXPECT_EQ(kept, c.pending);
  }
}

// Pins the order and wording of the prompts. In row 69 total is asked before used, while the
// record stores used before total, so the answers 5 and 6 land at offsets 24 and 20; swapping the
// prompts would silently swap the fields.
TEST_F(DispatcherTest, PromptLabelsOfARow) {
  Initialize();
  // Cleared before each row, because the comparison is with the complete list of labels.
  m_prompt.labels.clear();
  m_prompt.answers = {u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u"10", u"11", u"12"};
  ASSERT_TRUE(m_dlg->ExecuteRilFunction(69));
  EXPECT_EQ(m_prompt.labels,
            (std::vector<std::u16string>{u"(DWORD) Params", u"(DWORD) Service", u"(DWORD) Message Classes",
                                         u"(DWORD) Read Location", u"(DWORD) Read Total", u"(DWORD) Read Used",
                                         u"(DWORD) Write Location", u"(DWORD) Write Total", u"(DWORD) Write Used",
                                         u"(DWORD) Store Location", u"(DWORD) Store Total",
                                         u"(DWORD) Store Used"}));
  m_prompt.labels.clear();
  m_prompt.answers = {u"5550100123", u"1", u"1"};
  ASSERT_TRUE(m_dlg->ExecuteRilFunction(7));
  EXPECT_EQ(m_prompt.labels, (std::vector<std::u16string>{u"(STRING) Address", u"(DWORD) Type of call",
                                                          u"(DWORD) Options"}));
  m_prompt.labels.clear();
  m_prompt.answers = {u"1", u"2"};
  ASSERT_TRUE(m_dlg->ExecuteRilFunction(72));
  EXPECT_EQ(m_prompt.labels,
            (std::vector<std::u16string>{u"(STRING 4) Password", u"(STRING 4) New Password"}));
}

// Each text is cut so that its terminating zero still fits, and the call goes ahead with the
// shortened text instead of being refused.
TEST_F(DispatcherTest, TextsLongerThanTheirFieldAreCut) {
  Initialize();
  // The running digits make the cut visible: 25 characters go in, and the 19 that remain end in 9.
  const std::u16string password25 = u"1234567890123456789012345";
  m_prompt.answers = {u"2", password25};
  ASSERT_TRUE(m_dlg->ExecuteRilFunction(27));
  EXPECT_EQ(Recorder().calls[0].texts, std::vector<std::string>{"1234567890123456789"});  // 19 characters

  Recorder().calls.clear();
  // 40 characters go in and 31 come out.
  m_prompt.answers = {std::u16string(40, u'9'), u"1", u"0"};
  ASSERT_TRUE(m_dlg->ExecuteRilFunction(7));
  EXPECT_EQ(Recorder().calls[0].texts, std::vector<std::string>{std::string(31, '9')});

  Recorder().calls.clear();
  // A 32-byte field holds 16 UTF-16 units, that is 15 characters and the zero, so the last 5 of
  // these 20 digits are dropped.
  m_prompt.answers = {u"1", u"01234567890123456789"};
  ASSERT_TRUE(m_dlg->ExecuteRilFunction(0));
  EXPECT_EQ(TextAt(Recorder().calls[0].record, 32), u"012345678901234");  // 15 of a 32-byte field

  Recorder().calls.clear();
  m_prompt.answers = {u"5551234", std::u16string(60, u'b'), u"0"};
  ASSERT_TRUE(m_dlg->ExecuteRilFunction(55));
  EXPECT_EQ(TextAt(Recorder().calls[0].record, 1392), std::u16string(49, u'b'));  // 49 of 100 bytes
  // 49 characters take 98 bytes, so the terminator is at 1392 + 98 = 1490. The four bytes read are
  // that zero and the two bytes just after the 100-byte field, which must not have been
  // overwritten.
  EXPECT_EQ(WordAt(Recorder().calls[0].record, 1392 + 98), 0u);
}

// No code page conversion takes place: U+0131 keeps 0x31, which is '1', and U+0232 keeps 0x32,
// which is '2'.
TEST_F(DispatcherTest, EightBitTextsTakeTheLowByteOfEachCharacter) {
  Initialize();
  m_prompt.answers = {u"\u0131\u0232", u"1", u"1"};
  ASSERT_TRUE(m_dlg->ExecuteRilFunction(7));
  EXPECT_EQ(Recorder().calls[0].texts, std::vector<std::string>{"12"});
}

// The handle is checked before any prompt is shown. Answers are queued all the same, so the empty
// label list proves that nothing was asked.
TEST_F(DispatcherTest, NothingButInitializeBeforeInitialize) {
  m_prompt.answers = {u"5550100123", u"1", u"1"};
  EXPECT_FALSE(m_dlg->ExecuteRilFunction(7));
  EXPECT_TRUE(Recorder().calls.empty());
  EXPECT_EQ(m_prompt.labels.size(), 0u);
  EXPECT_EQ(OutputTexts(), std::vector<std::u16string>{u"RIL initialize has not been called!!!"});
  // The raw line carries an eight-character tag at column 12, which OutputTexts leaves out.
  EXPECT_EQ(OutputLines()[0].substr(12, 8), u"  ERR   ");
  EXPECT_FALSE(m_dlg->ExecuteRilFunction(45));  // the emergency re-initialisation needs a handle too
}

TEST_F(DispatcherTest, InitializeReopensWithItsOwnNotificationClasses) {
  // The classes are asked for, but 0x80FF0000 is passed whatever was entered.
  m_prompt.answers = {u"1", u"255", u"9"};
  // Three answers are taken, but only the first and third reach the proxy: 1, 255, 9 is passed as
  // 1, 0x80FF0000, 9.
  ASSERT_TRUE(m_dlg->ExecuteRilFunction(44));
  ASSERT_EQ(Recorder().calls.size(), 1u);
  EXPECT_EQ(Recorder().calls[0].numbers, (std::vector<DWORD>{1, 0x80FF0000u, 9}));
  EXPECT_NE(m_dlg->RilHandle(), nullptr);
  EXPECT_EQ(Recorder().resultCallback, &RilResultCallback);
  EXPECT_EQ(Recorder().notifyCallback, &RilNotifyCallback);
  Recorder().calls.clear();
  m_prompt.answers = {u"1", u"-1", u"1"};
  ASSERT_TRUE(m_dlg->ExecuteRilFunction(44));
  // With a handle already open, the old one is closed before the new one is opened, so the order
  // of the two calls matters.
  ASSERT_EQ(Recorder().calls.size(), 2u);
  EXPECT_EQ(Recorder().calls[0].function, "RIL_Deinitialize");
  EXPECT_EQ(Recorder().calls[1].numbers, (std::vector<DWORD>{1, 0x80FF0000u, 1}));
  const std::vector<std::u16string> lines = OutputTexts();
  // The row's name is printed before the notice about the existing handle.
  EXPECT_EQ(lines, (std::vector<std::u16string>{u"RIL_Initialize", u"RIL_Initialize",
                                                u"RIL handler exists!! Calling RIL_DeInitialize()"}));
  // Initialising leaves no pending entry, although it goes through the same dispatcher as the rows
  // that do.
  for (int i = 0; i < kRilCallBackEntries; ++i) EXPECT_EQ(m_dlg->CallBackTbl()[i].dwCmdId, kFreeEntry);

  // The emergency re-initialisation asks nothing.
  Recorder().calls.clear();
  m_prompt.labels.clear();
  // Works here because the handle from the second row 44 is still open. It also closes and
  // reopens, but passes all bits set as the classes, unlike row 44.
  ASSERT_TRUE(m_dlg->ExecuteRilFunction(45));
  EXPECT_TRUE(m_prompt.labels.empty());
  ASSERT_EQ(Recorder().calls.size(), 2u);
  EXPECT_EQ(Recorder().calls[1].function, "RIL_Initialize");
  EXPECT_EQ(Recorder().calls[1].numbers, (std::vector<DWORD>{1, 0xFFFFFFFFu, 1}));
}

// Once the handle is null the dispatcher is back in its first state, and row 1 is refused just as
// before any initialisation.
TEST_F(DispatcherTest, DeinitializeClosesTheHandle) {
  Initialize();
  ASSERT_TRUE(m_dlg->ExecuteRilFunction(3));
  EXPECT_EQ(m_dlg->RilHandle(), nullptr);
  EXPECT_FALSE(m_dlg->ExecuteRilFunction(1));
}

// These rows have their answer when the proxy returns, so no result message is sent here. The
// output is compared whole, starting with the line from Initialize, so an extra or missing line
// fails.
TEST_F(DispatcherTest, SynchronousRowsPrintTheirAnswerAtOnce) {
  Initialize();
  ASSERT_TRUE(m_dlg->ExecuteRilFunction(34));
  ASSERT_TRUE(m_dlg->ExecuteRilFunction(37));
  EXPECT_EQ(OutputTexts(),
            (std::vector<std::u16string>{u"RIL_Initialize", u"RIL_GetRadioPresence", u"RIL_GetRadioPresence = 0x1",
                                         u"RIL_GetSerialPortHandle", u"RIL_GetSerialPortHandle()",
                                         u"Serial Port Handle: 0x1234"}));
}

// Unlike a refusal for want of a handle, the row's name is printed first. Unlike the table rows
// that call nothing, it returns false.
TEST_F(DispatcherTest, WriteMsgIsNotImplemented) {
  Initialize();
  EXPECT_FALSE(m_dlg->ExecuteRilFunction(73));
  EXPECT_TRUE(Recorder().calls.empty());
  EXPECT_EQ(OutputTexts(), (std::vector<std::u16string>{u"RIL_Initialize", u"RIL_WriteMsg",
                                                        u"Function not yet implemented"}));
}

TEST_F(DispatcherTest, CancellingAPromptExecutesNothing) {
  Initialize();
  const size_t lines = OutputTexts().size();
  // Row 7 has three prompts; cancelling the second ends the asking and discards the address
  // already entered. No line is added, which shows that the name is printed only after all prompts
  // are answered.
  m_prompt.answers = {u"5550100123", u"<cancel>"};
  EXPECT_FALSE(m_dlg->ExecuteRilFunction(7));
  EXPECT_TRUE(Recorder().calls.empty());
  EXPECT_EQ(OutputTexts().size(), lines);
}

TEST_F(DispatcherTest, TheSixtyFirstPendingCallIsRefused) {
  Initialize();
  for (int i = 0; i < 60; ++i) ASSERT_TRUE(m_dlg->ExecuteRilFunction(39));
  // Entries are filled from the first slot up, and the ids start at 1 after Initialize, so slot i
  // holds i + 1.
  for (int i = 0; i < kRilCallBackEntries; ++i) EXPECT_EQ(m_dlg->CallBackTbl()[i].dwCmdId, static_cast<DWORD>(i + 1));
  // A full table shows only in the output; the row still returns true.
  ASSERT_TRUE(m_dlg->ExecuteRilFunction(39));
  EXPECT_EQ(OutputTexts().back(), u"CallBack List is FULL!!!");
  EXPECT_EQ(OutputLines().back().substr(12, 8), u"  ERR   ");
  // Its result is not found; a kept one is.
  RilResultRecord late{0, 61, nullptr, 0, 0};
  // SendMessageW returns only after the window has handled the message, so passing the address of
  // a local record works; a posted message could outlive it.
  SendMessageW(m_hwnd, UM_RILRESULT, reinterpret_cast<WPARAM>(&late), 20);
  EXPECT_EQ(OutputTexts().back(), u"Result Callback not found for 61");
}

TEST_F(DispatcherTest, AZeroOrFailedAnswerIsNotPending) {
  Initialize();
  // A negative HRESULT is reported with its code and not stored as a command id, yet the row
  // itself still returns true.
  Recorder().forcedResult = static_cast<HRESULT>(0x80004001);  // E_NOTIMPL
  ASSERT_TRUE(m_dlg->ExecuteRilFunction(20));
  EXPECT_EQ(OutputTexts().back(), u"RIL_GetCurrentPrivacyStatus failed: 0x80004001");
  for (int i = 0; i < kRilCallBackEntries; ++i) EXPECT_EQ(m_dlg->CallBackTbl()[i].dwCmdId, kFreeEntry);
  Recorder().forcedResult = 0;
  // A zero return must leave the table free as well, since it identifies no command that a later
  // result could be matched to.
  Recorder().nextId = 0;
  ASSERT_TRUE(m_dlg->ExecuteRilFunction(39));
  for (int i = 0; i < kRilCallBackEntries; ++i) EXPECT_EQ(m_dlg->CallBackTbl()[i].dwCmdId, kFreeEntry);
}

TEST_F(DispatcherTest, ExecuteButtonRunsTheChosenFunction) {
  // Nothing is chosen in the combo box yet, so the click must end in the message box.
  Click(IDC_EXECUTE_FUNCTION);
  EXPECT_EQ(MessageBoxTexts(), std::vector<std::u16string>{u"No function selected"});
  // The mask drops the button bits of the type, leaving only the icon to compare.
  EXPECT_EQ(host::window::MessageBoxLog()[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
  // Queued before the click, because the prompts are answered while Click is running.
  m_prompt.answers = {u"1", u"-1", u"1"};
  ASSERT_TRUE(host::screen::Window(GetDlgItem(m_hwnd, IDC_FUNCTION_COMBO)).Pick(u"RIL_Initialize"));
  Click(IDC_EXECUTE_FUNCTION);
  // One call in all: the first click reached no proxy function, and with no handle open there was
  // nothing to deinitialise first.
  ASSERT_EQ(Recorder().calls.size(), 1u);
  EXPECT_EQ(Recorder().calls[0].function, "RIL_Initialize");
}

}  // namespace
}  // namespace radioprobe::testing
