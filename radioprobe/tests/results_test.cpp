// Results and notifications reaching the main dialog: the pending call a
// result answers, the script waits they end, and "Send Msg". Expected lines
// are written out by hand from the output format.
#include <host/screen.h>

#include <cstring>
#include <deque>

#include "fixture.h"
#include "radioprobe_ids.h"
#include "ril.h"

namespace radioprobe::testing {
namespace {

class ResultsTest : public ProbeTest {
 protected:
  // Plays the driver's side through the callback that RIL_Initialize left in the recorder, so a
  // test must have run that function first, by Initialize or from a script. The pump delivers
  // whatever the callback posted before the test looks.
  void Result(DWORD code, HRESULT id, const void* data, DWORD size) {
    ASSERT_NE(Recorder().resultCallback, nullptr);
    Recorder().resultCallback(code, id, data, size, 1);
    Pump();
  }
  // The row is a position in the combo box, so the row numbers in these tests depend on the order
  // of its list.
  void PickNotification(int row) {
    ASSERT_TRUE(host::screen::Window(GetDlgItem(m_hwnd, IDC_NOTIFY_COMBO)).Pick(row));
    Pump();
  }
  // Empty when nothing was printed, so a comparison fails cleanly instead of calling back() on an
  // empty vector.
  std::u16string LastOutput() {
    const std::vector<std::u16string> texts = OutputTexts();
    return texts.empty() ? u"" : texts.back();
  }
};

// The id is set to 7 to keep it apart from the number before the colon, which is the result code:
// 1 for OK, 2 for no carrier. The first result uses up the pending call, so the same id sent again
// finds none.
TEST_F(ResultsTest, ResultTakesItsPendingCallOnce) {
  Initialize();
  Recorder().nextId = 7;
  ASSERT_TRUE(m_dlg->ExecuteRilFunction(35));  // RIL_GetRegistrationStatus
  const DWORD roaming = RIL_REGSTAT_ROAMING;
  Result(RIL_RESULT_OK, 7, &roaming, sizeof(roaming));
  EXPECT_EQ(LastOutput(), u"1:RIL_GetRegistrationStatus -> Status:0x5");
  EXPECT_EQ(OutputLines().back().substr(13, 6), u" RES  ");
  Result(RIL_RESULT_OK, 7, &roaming, sizeof(roaming));
  EXPECT_EQ(LastOutput(), u"Result Callback not found for 7");
  // A row without a line of its own prints its code and name.
  ASSERT_TRUE(m_dlg->ExecuteRilFunction(43));  // RIL_Hangup, id 8
  Result(RIL_RESULT_NOCARRIER, 8, nullptr, 0);
  EXPECT_EQ(LastOutput(), u"2:RIL_Hangup");
}

TEST_F(ResultsTest, ShortResultSaysSoOnAnErrorLine) {
  Initialize();
  Recorder().nextId = 3;
  ASSERT_TRUE(m_dlg->ExecuteRilFunction(39));  // RIL_GetSignalQuality
  // Two 32-bit words make 8 bytes, the count quoted on the error line. The signal strength isn't
  // among them and prints as "?".
  const DWORD head[2] = {32, 1};
  Result(RIL_RESULT_OK, 3, head, sizeof(head));
  const std::vector<std::u16string> lines = OutputLines();
  // Guards size() - 2 below, which would wrap round on a shorter list because the size is
  // unsigned.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2].substr(13), u" RES   1:RIL_GetSignalQuality -> RSSI:?");
  EXPECT_EQ(lines.back().substr(13),
            u" ERR   RIL_GetSignalQuality: data of 8 bytes is short; missing fields show as ?");
}

// RIL_FUNC_WAIT_RESULT applies to the function named after it, so the signal quality call goes out
// without a wait and only the equipment call is awaited.
TEST_F(ResultsTest, ScriptWaitingForAResultGoesOnOnlyForItsRow) {
  LoadScript(u"a,RIL_Initialize,1,-1,1,RIL_GetSignalQuality,RIL_FUNC_WAIT_RESULT,RIL_GetEquipmentInfo,"
             u"RIL_GetRadioPresence,");
  Click(IDC_SCRIPT_EXECUTE);
  // RIL_Initialize takes no id from the recorder, so the two calls after it get 10 and 11.
  Recorder().nextId = 10;
  Tick();  // RIL_Initialize
  Tick();  // RIL_GetSignalQuality: id 10
  Tick();  // RIL_GetEquipmentInfo: id 11, awaited
  EXPECT_EQ(m_dlg->ScriptState(), kScriptWaitResult);
  EXPECT_EQ(m_dlg->WaitingFunction(), 24);
  // Id 10 belongs to a pending call that isn't the awaited one, and 99 to no call at all. Neither
  // may end the wait, so the call count stays at 3 after another tick.
  Result(RIL_RESULT_OK, 10, nullptr, 0);
  Result(RIL_RESULT_OK, 99, nullptr, 0);
  Tick();
  EXPECT_EQ(m_dlg->ScriptState(), kScriptWaitResult);
  ASSERT_EQ(Recorder().calls.size(), 3u);

  RILEQUIPMENTINFO info{};
  info.cbSize = sizeof(info);
  std::strcpy(info.szManufacturer, "Orlo");
  std::strcpy(info.szModel, "M-100");
  std::strcpy(info.szRevision, "R2.1");
  std::strcpy(info.szSerialNumber, "0x5F3A21C0");
  Result(RIL_RESULT_OK, 11, &info, sizeof(info));
  EXPECT_EQ(LastOutput(), u"1:RIL_GetEquipInfo -> Man:Orlo,Model:M-100,Rev:R2.1,ESN:0x5F3A21C0");
  EXPECT_EQ(m_dlg->ScriptState(), kScriptRunning);
  EXPECT_EQ(m_dlg->WaitingFunction(), 76);
  // The result only ends the wait; the next function is looked for after one more tick.
  Tick();
  ASSERT_EQ(Recorder().calls.size(), 4u);
  EXPECT_EQ(Recorder().calls[3].function, "RIL_GetRadioPresence");
}

TEST_F(ResultsTest, SendMsgNeedsASelection) {
  Click(IDC_SEND_MSG);
  EXPECT_EQ(OutputTexts(), std::vector<std::u16string>{u"No message selected"});
  EXPECT_EQ(OutputLines().back().substr(13, 6), u" ERR  ");
}

TEST_F(ResultsTest, SendMsgPrintsTheSimulatedNotifications) {
  struct Case {
    const char* name;
    int row;
    std::deque<std::u16string> answers;
    const char16_t* expected;
  };
  const Case cases[] = {
      {"storage change", 25, {}, u"MSGSTORAGECHANGED ->RL:1,WL:3,SL:2"},
      {"DTMF", 31, {}, u"DTMFSIGNAL -> data:5"},
      {"registration", 0, {u"2"}, u"REGSTATUSCHANGED -> Status:2"},
      {"signal", 32, {u"-80"}, u"SIGNALQUALITY -> BER:0,HSS:0,LSS:0,MXSS:0,MNSS:0,SS:-80"},
      {"connect", 4, {u"1", u"9600"}, u"CONNECT -> CallType:1,BaudRate:9600"},
      {"maintenance", 8, {}, u"MAINTREQUIRED -> Your phone is hosed!!!"},
      {"deleted", 24, {}, u"MSGDELETED ->  Index:44"},
  };
  // The cases share one dialog and its output grows, so only the last line is compared. A case
  // with no answers must print without asking: a prompt past the end of the list would be
  // cancelled.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PickNotification(c.row);
    m_prompt.answers = c.answers;
    Click(IDC_SEND_MSG);
    EXPECT_EQ(LastOutput(), c.expected);
    EXPECT_EQ(OutputLines().back().substr(13, 6), u" NTF  ");
  }
}

// Cancelling the second prompt must drop the whole notification, although the first was answered.
// The exact label list also shows that no further prompt follows.
TEST_F(ResultsTest, SendMsgCancelledSendsNothing) {
  PickNotification(3);  // RIL_NOTIFY_RING
  m_prompt.answers = {u"1", u"<cancel>"};
  Click(IDC_SEND_MSG);
  EXPECT_EQ(m_prompt.labels, (std::vector<std::u16string>{u"(DWORD) Address Id", u"(DWORD) Call type (voice = 1)"}));
  EXPECT_TRUE(OutputTexts().empty());
}

// Status 1 also stands in the script line, ahead of the 5, yet it must not end the wait: the value
// compared is the last one. The notification is printed either way.
TEST_F(ResultsTest, RegistrationValueWaitKeepsWaitingOnOneAndGoesOnAtFive) {
  LoadScript(u"a,RIL_FUNC_WAIT_NOTIFY_VALUE,RIL_NOTIFY_REGSTATUSCHANGED,1,5,RIL_GetRadioPresence,");
  Click(IDC_SCRIPT_EXECUTE);
  Tick();
  ASSERT_EQ(m_dlg->ScriptState(), kScriptWaitNotify);
  PickNotification(0);
  m_prompt.answers = {u"1"};
  Click(IDC_SEND_MSG);
  EXPECT_EQ(LastOutput(), u"REGSTATUSCHANGED -> Status:1");
  EXPECT_EQ(m_dlg->ScriptState(), kScriptWaitNotify);
  Tick();
  EXPECT_EQ(m_dlg->ScriptState(), kScriptWaitNotify);

  // The first click used up its answer, so the list is filled again; the row picked earlier still
  // holds.
  m_prompt.answers = {u"5"};
  Click(IDC_SEND_MSG);
  EXPECT_EQ(LastOutput(), u"REGSTATUSCHANGED -> Status:5");
  EXPECT_EQ(m_dlg->ScriptState(), kScriptRunning);
  EXPECT_EQ(StatusLines().back(), u"Got notification, continuing...");
  // Once the wait is over, each entry of the wait list must be free again.
  for (int i = 0; i < kRilWaitEntries; ++i) EXPECT_EQ(m_dlg->WaitList()[i].dwCode, kFreeEntry);
}

// The wait must compare the SS field: -75 leaves the script waiting and -80 lets it go on.
TEST_F(ResultsTest, SignalValueWaitComparesTheSignalStrength) {
  LoadScript(u"a,RIL_FUNC_WAIT_NOTIFY_VALUE,RIL_NOTIFY_SIGNALQUALITY,1,-80,");
  Click(IDC_SCRIPT_EXECUTE);
  Tick();
  ASSERT_EQ(m_dlg->ScriptState(), kScriptWaitNotify);
  PickNotification(32);
  m_prompt.answers = {u"-75"};
  Click(IDC_SEND_MSG);
  EXPECT_EQ(m_dlg->ScriptState(), kScriptWaitNotify);
  m_prompt.answers = {u"-80"};
  Click(IDC_SEND_MSG);
  EXPECT_EQ(m_dlg->ScriptState(), kScriptRunning);
}

// Initialize comes first because the test calls the stored notification callback directly. The
// unknown code gets a line of its own but doesn't end the wait, while DISCONNECT ends it with no
// value given in the script.
TEST_F(ResultsTest, PlainWaitTakesAnyOccurrenceAndUnknownCodesNone) {
  Initialize();
  LoadScript(u"a,RIL_FUNC_WAIT_NOTIFY,RIL_NOTIFY_DISCONNECT,");
  Click(IDC_SCRIPT_EXECUTE);
  Tick();
  ASSERT_EQ(m_dlg->ScriptState(), kScriptWaitNotify);
  Recorder().notifyCallback(RIL_NOTIFY_NITZ, nullptr, 0, 1);
  Pump();
  EXPECT_EQ(LastOutput(), u"Unknown or unsupported notification rxed: 0x400012");
  EXPECT_EQ(m_dlg->ScriptState(), kScriptWaitNotify);
  const DWORD local = 0;
  Recorder().notifyCallback(RIL_NOTIFY_DISCONNECT, &local, sizeof(local), 1);
  Pump();
  EXPECT_EQ(LastOutput(), u"DISCONNECT -> Initiator:0");
  EXPECT_EQ(m_dlg->ScriptState(), kScriptRunning);
}

}  // namespace
}  // namespace radioprobe::testing
