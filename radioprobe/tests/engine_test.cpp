// The script engine on the hand-run clock: one item per 200 ms tick, each
// verb's state and texts, the errors that stop a script.
#include <host/testing.h>

#include "builder_screen.h"
#include "fixture.h"
#include "probe_log.h"
#include "radioprobe_ids.h"

namespace radioprobe::testing {
namespace {

// Adds nothing to the fixture: the tests under this name load a script and click through the
// screen themselves, so the steps that EngineVerbTest::Run folds together (load, then Execute) can
// be checked one at a time.
class EngineTest : public ProbeTest {};

// The function list has 76 entries, so its indexes run from 0 to 75. WaitingFunction() returns 76,
// one past the last, when no call's result is awaited, and the result-wait tests below look for
// the same number. A function added to the list would move both figures.
TEST_F(EngineTest, StartsIdleWithNothingLoaded) {
  EXPECT_EQ(StatusLines(), std::vector<std::u16string>{u"No script loaded."});
  EXPECT_EQ(GroupCaption(), u"Script Status - None Loaded");
  EXPECT_FALSE(Enabled(IDC_SCRIPT_EXECUTE));
  EXPECT_FALSE(Enabled(IDC_GO));
  EXPECT_EQ(m_dlg->ScriptState(), kScriptIdle);
  EXPECT_EQ(m_dlg->WaitingFunction(), 76);
  EXPECT_EQ(host::screen::Window(GetDlgItem(m_hwnd, IDC_FUNCTION_COMBO)).Items().size(), 76u);
  EXPECT_EQ(host::screen::Window(GetDlgItem(m_hwnd, IDC_NOTIFY_COMBO)).Items().size(), 33u);
  EXPECT_EQ(host::screen::Window(GetDlgItem(m_hwnd, IDC_BUILTIN_COMBO)).Items(),
            (std::vector<std::u16string>{u"RilInitialize(1,-1,1)", u"RilDial(5550100123,1,1,0)"}));
}

// Two items need three ticks: one for each item and a third on which the engine finds no further
// item, writes the end line and goes back to idle. A test that stops ticking after its last item
// leaves the script still running.
TEST_F(EngineTest, RunsOneItemPerTickAndEndsAfterTheLast) {
  LoadScript(u"a,RIL_Initialize,1,-1,1,\nRIL_GetRadioPresence,\n");
  EXPECT_TRUE(Enabled(IDC_SCRIPT_EXECUTE));
  EXPECT_EQ(GroupCaption(), u"Script Status - Script Loaded");
  Click(IDC_SCRIPT_EXECUTE);
  EXPECT_EQ(ButtonText(IDC_SCRIPT_EXECUTE), u"Abort");
  // Both execute buttons turn into "Abort", whichever of them started the run.
  EXPECT_EQ(ButtonText(IDC_BUILTIN_EXECUTE), u"Abort");
  EXPECT_FALSE(Enabled(IDC_OPEN_SCRIPT));
  EXPECT_FALSE(Enabled(IDC_EXECUTE_FUNCTION));
  EXPECT_EQ(GroupCaption(), u"Script Status - Executing");
  // The click on Execute runs no item by itself. The first one waits a full 200 ms, so 199 ms must
  // leave the recorder empty and the next millisecond brings the call.
  Advance(199);
  EXPECT_TRUE(Recorder().calls.empty());
  Advance(1);
  ASSERT_EQ(Recorder().calls.size(), 1u);
  EXPECT_EQ(Recorder().calls[0].function, "RIL_Initialize");
  // The script's -1 for the notification classes reaches the proxy as 0x80FF0000, not as
  // 0xFFFFFFFF; the other two numbers pass through as written.
  EXPECT_EQ(Recorder().calls[0].numbers, (std::vector<DWORD>{1, 0x80FF0000u, 1}));
  Tick();
  ASSERT_EQ(Recorder().calls.size(), 2u);
  EXPECT_EQ(Recorder().calls[1].function, "RIL_GetRadioPresence");
  Tick();
  EXPECT_EQ(m_dlg->ScriptState(), kScriptIdle);
  EXPECT_EQ(StatusLines(), (std::vector<std::u16string>{u"No script loaded.", u"Loaded test.rts", u"Executing Script",
                                                        u"Reached end of script items", u"Script Ended"}));
  EXPECT_EQ(ButtonText(IDC_SCRIPT_EXECUTE), u"Execute");
  EXPECT_EQ(GroupCaption(), u"Script Status - Idle");
  EXPECT_TRUE(Enabled(IDC_OPEN_SCRIPT));
  EXPECT_TRUE(MessageBoxTexts().empty());
}

}  // namespace
}  // namespace radioprobe::testing

namespace radioprobe::testing {
namespace {

// Shares the short cuts of the verb tests. Run starts a script without moving the clock, Tick then
// takes the engine through it item by item, and Notify or a direct call of the result callback
// plays the driver's part. Scripts begin with RIL_Initialize where a later item calls a function
// that needs it, which costs one tick before the item under test.
class EngineVerbTest : public ProbeTest {
 protected:
  // Leaves the script at its start with the engine's timer set, so the caller's first Tick runs
  // the first item.
  void Run(const std::u16string& fileText) {
    LoadScript(fileText);
    Click(IDC_SCRIPT_EXECUTE);
  }
  // Calls the notification callback directly, then pumps the messages so the dialog has acted on
  // it before the caller checks the state. The data pointer refers to the parameter firstWord,
  // which lives until after the pump.
  void Notify(DWORD code, DWORD firstWord) {
    RilNotifyCallback(code, &firstWord, sizeof(firstWord), 0);
    Pump();
  }
  // Searches the whole record of calls, so true tells that the function was called at some time,
  // not when. To show that a wait held an item back, check for false before the wait ends and for
  // true after the next tick.
  bool Called(const char* function) {
    for (const ProxyCall& call : Recorder().calls) {
      if (call.function == function) return true;
    }
    return false;
  }
  // The status list starts out with "No script loaded.", so there is a last line even before a
  // script has run.
  std::u16string LastStatus() { return StatusLines().back(); }
};

// The first tick initialises and the second puts RIL_NOTIFY_CONNECT (0x10002) into entry 0 of the
// wait list. Flag 0 there means that the notification's data is not compared, so a connect with
// any first word would do; this one carries 1.
TEST_F(EngineVerbTest, WaitNotifyWaitsForItsNotification) {
  Run(u"a,RIL_Initialize,1,-1,1,RIL_FUNC_WAIT_NOTIFY,RIL_NOTIFY_CONNECT,RIL_Hangup,");
  Tick();
  Tick();
  EXPECT_EQ(m_dlg->ScriptState(), kScriptWaitNotify);
  EXPECT_EQ(LastStatus(), u"Waiting for RIL_NOTIFY_CONNECT");
  EXPECT_EQ(GroupCaption(), u"Script Status - Notification Wait");
  EXPECT_EQ(m_dlg->WaitList()[0].dwCode, 0x10002u);
  EXPECT_EQ(m_dlg->WaitList()[0].dwFlag, 0u);
  EXPECT_EQ(m_dlg->WaitList()[1].dwCode, kFreeEntry);
  // Two more ticks pass during the wait to show that the timer alone does not move the script on.
  Tick();
  Tick();
  EXPECT_FALSE(Called("RIL_Hangup"));
  Notify(0x10001, 0);  // a ring is not a connect
  EXPECT_EQ(m_dlg->ScriptState(), kScriptWaitNotify);
  Notify(0x10002, 1);
  EXPECT_EQ(m_dlg->ScriptState(), kScriptRunning);
  EXPECT_EQ(LastStatus(), u"Got notification, continuing...");
  // The entry is freed when its notification arrives; if it stayed, it could still be matched
  // during a later wait.
  EXPECT_EQ(m_dlg->WaitList()[0].dwCode, kFreeEntry);
  Tick();
  EXPECT_TRUE(Called("RIL_Hangup"));
}

// The tokens 1 and 5 become the entry's flag and value. The first notification has the right code
// but carries 1, which equals the flag and not the value, so it must not end the wait; the one
// carrying 5 does.
TEST_F(EngineVerbTest, WaitNotifyValueWaitsForTheValue) {
  Run(u"a,RIL_Initialize,1,-1,1,RIL_FUNC_WAIT_NOTIFY_VALUE,RIL_NOTIFY_REGSTATUSCHANGED,1,5,RIL_Hangup,");
  Tick();
  Tick();
  EXPECT_EQ(m_dlg->ScriptState(), kScriptWaitNotify);
  EXPECT_EQ(LastStatus(), u"Waiting for RIL_NOTIFY_REGSTATUSCHANGED");
  EXPECT_EQ(m_dlg->WaitList()[0].dwCode, 0x40001u);
  EXPECT_EQ(m_dlg->WaitList()[0].dwFlag, 1u);
  EXPECT_EQ(m_dlg->WaitList()[0].dwValue, 5u);
  Notify(0x40001, 1);
  EXPECT_EQ(m_dlg->ScriptState(), kScriptWaitNotify);
  Notify(0x40001, 5);
  EXPECT_EQ(m_dlg->ScriptState(), kScriptRunning);
  Tick();
  EXPECT_TRUE(Called("RIL_Hangup"));
}

// One script that stops on an error, with the message boxes it must raise. A case that leaves out
// reason or logged has that line left unchecked, so set them wherever the text matters.
struct StopCase {
  const char* name;
  std::u16string script;
  std::vector<std::u16string> boxes;
  std::u16string reason = {};         // the status line before "Script Ended", when there is one
  std::u16string logged = {};         // the last output line, when there is one
};

TEST_F(EngineVerbTest, ErrorsStopTheScript) {
  const std::u16string t80(80, u'x');
  // No script here calls RIL_Initialize, and the case of a function before initialisation depends
  // on that. The index 21 in the case with nothing after the result wait is the length of
  // "RIL_FUNC_WAIT_RESULT,": 20 letters and underscores plus the comma. Positions are counted from
  // behind the leading "a,".
  const StopCase cases[] = {
      {.name = "value wait on a ring",
       .script = u"a,RIL_FUNC_WAIT_NOTIFY_VALUE,RIL_NOTIFY_RING,1,2,",
       .boxes = {u"Wait values are not supported for this notification"}},
      {.name = "value flag 0",
       .script = u"a,RIL_FUNC_WAIT_NOTIFY_VALUE,RIL_NOTIFY_REGSTATUSCHANGED,0,2,",
       .boxes = {u"Script Notify Wait Value for Param cannot be 0!"}},
      {.name = "a wait for a function", .script = u"a,RIL_FUNC_WAIT_NOTIFY,RIL_Dial,",
       .boxes = {u"Script Notify token out of range!"},
       .reason = u"Script Error, Token was not a Notification name"},
      {.name = "an 80-character token", .script = u"a," + t80 + u",", .boxes = {u"Script token error!"},
       .reason = u"Script Error, token was too large"},
      {.name = "a number in place of a function", .script = u"a,0,", .boxes = {u"Script token error!"},
       .reason = u"Script Error, \"0\" was not a function name"},
      {.name = "an unknown function", .script = u"a,RIL_Nothing,RIL_Answer,", .boxes = {u"Script token error!"},
       .logged = u"Invalid Function in Script"},
      {.name = "a verb after the result wait", .script = u"a,RIL_FUNC_WAIT_RESULT,RIL_FUNC_WAIT_MANUAL,",
       .boxes = {u"Script token out of range error!"}},
      {.name = "nothing after the result wait", .script = u"a,RIL_FUNC_WAIT_RESULT,",
       .boxes = {u"Script Function token error at Script Idx: 21"}},
      {.name = "a function before initialisation", .script = u"a,RIL_Answer,",
       .boxes = {u"Process RIL function Error"}, .logged = u"RIL initialize has not been called!!!"},
      {.name = "a negative timed wait", .script = u"a,RIL_FUNC_WAIT_TIMED,-5,RIL_Answer,",
       .boxes = {u"Script Timed Wait value cannot be negative!"}},
  };
  // The cases share one dialog, and its status list keeps the lines of earlier runs. The checks
  // therefore read that list from its end, while the message boxes, which are compared as a whole,
  // are reset for each case.
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    host::window::ResetMessageBoxes();
    Run(c.script);
    // One tick is enough, since each script fails in its first item.
    Tick();
    EXPECT_EQ(m_dlg->ScriptState(), kScriptIdle);
    EXPECT_EQ(MessageBoxTexts(), c.boxes);
    const std::vector<std::u16string> status = StatusLines();
    EXPECT_EQ(status.back(), u"Script Ended");
    if (!c.reason.empty()) {
      EXPECT_EQ(status[status.size() - 2], c.reason);
    }
    if (!c.logged.empty()) {
      EXPECT_EQ(OutputTexts().back(), c.logged);
    }
  }
}

// The text stops right after the dialled number, without a comma or further tokens. Initialising
// first makes sure that the stop comes from the missing parameter and not from the check for
// initialisation. The detailed text goes to the output list, while the box shows the general one.
TEST_F(EngineVerbTest, AMissingParameterTokenStopsWithTheRowsText) {
  Run(u"a,RIL_Initialize,1,-1,1,RIL_Dial,5550100123");
  Tick();
  Tick();
  EXPECT_FALSE(Called("RIL_Dial"));
  EXPECT_EQ(OutputTexts().back(), u"Token Param 2 error for Ril Dial");
  EXPECT_EQ(m_dlg->ScriptState(), kScriptIdle);
  EXPECT_EQ(MessageBoxTexts(), std::vector<std::u16string>{u"Process RIL function Error"});
}

// Go can be pressed while the engine stands in the manual wait. The click puts the state back to
// running at once, but the next item still waits for the engine's tick.
TEST_F(EngineVerbTest, ManualWaitGoesOnWithGo) {
  Run(u"a,RIL_FUNC_WAIT_MANUAL,RIL_Initialize,1,-1,1,");
  Tick();
  EXPECT_EQ(m_dlg->ScriptState(), kScriptWaitManual);
  EXPECT_EQ(LastStatus(), u"*Manual Wait*  Press Go!");
  EXPECT_EQ(GroupCaption(), u"Script Status - Manual Wait");
  EXPECT_TRUE(Enabled(IDC_GO));
  Tick();
  Tick();
  EXPECT_TRUE(Recorder().calls.empty());
  Click(IDC_GO);
  EXPECT_FALSE(Enabled(IDC_GO));
  EXPECT_EQ(m_dlg->ScriptState(), kScriptRunning);
  Tick();
  EXPECT_TRUE(Called("RIL_Initialize"));
}

// The wait is counted from the tick that ran its item, so it ends 200 + 1100 = 1300 ms after
// Execute. That lies between the engine's steps at 1200 and 1400 ms, which lets the test see the
// wait end before the next item runs.
TEST_F(EngineVerbTest, TimedWaitEndsOnTheSecondTimer) {
  Run(u"a,RIL_FUNC_WAIT_TIMED,1100,RIL_Initialize,1,-1,1,");
  Tick();
  EXPECT_EQ(m_dlg->ScriptState(), kScriptWaitTimed);
  EXPECT_EQ(LastStatus(), u"*Timed Wait* 1100ms");
  EXPECT_EQ(GroupCaption(), u"Script Status - Timed Wait");
  Advance(1099);
  EXPECT_EQ(m_dlg->ScriptState(), kScriptWaitTimed);
  Advance(1);
  EXPECT_EQ(m_dlg->ScriptState(), kScriptRunning);
  EXPECT_FALSE(Called("RIL_Initialize"));
  Tick();  // the next step runs the next item
  EXPECT_TRUE(Called("RIL_Initialize"));
}

TEST_F(EngineVerbTest, TheEngineWaitsWhileItsAKeyPromptIsOpen) {
  // Two A-key items: each is asked while the script runs, and the tester takes
  // a second to answer. The engine's timer goes on meanwhile; no item after
  // the prompt's runs, and no second prompt opens under the first.
  Run(u"a,RIL_Initialize,1,-1,1,RIL_SendAKey,RIL_SendAKey,RIL_GetRadioPresence,");
  std::vector<size_t> callsWhileOpen;
  std::vector<DWORD> stateWhileOpen;
  // The answers are used in order, one for each prompt; the recorded texts of the two calls
  // further down confirm it.
  m_prompt.answers = {u"11111", u"22222"};
  // Runs inside the Tick that opened the prompt. Advancing 1000 ms lets five engine ticks fall due
  // while the prompt is up. The count is taken before that, so the difference holds just the calls
  // made meanwhile, and 0 is right even for the prompt's own item, whose call needs the answer
  // first.
  m_prompt.whileOpen = [&] {
    const size_t before = Recorder().calls.size();
    Advance(1000);
    callsWhileOpen.push_back(Recorder().calls.size() - before);
    stateWhileOpen.push_back(m_dlg->ScriptState());
  };
  Tick();  // RIL_Initialize
  Tick();  // the first A-key
  Tick();  // the second
  Tick();  // RIL_GetRadioPresence
  Tick();
  EXPECT_EQ(m_prompt.mostOpen, 1);
  EXPECT_EQ(m_prompt.labels, (std::vector<std::u16string>{u"(STRING) AKey", u"(STRING) AKey"}));
  EXPECT_EQ(callsWhileOpen, (std::vector<size_t>{0, 0}));
  // The prompt has no script state of its own: the engine still reports running, so the state
  // alone does not tell that a prompt is holding it.
  EXPECT_EQ(stateWhileOpen, (std::vector<DWORD>{kScriptRunning, kScriptRunning}));
  std::vector<std::string> functions;
  for (const ProxyCall& call : Recorder().calls) functions.push_back(call.function);
  EXPECT_EQ(functions, (std::vector<std::string>{"RIL_Initialize", "RIL_SendAKey", "RIL_SendAKey",
                                                 "RIL_GetRadioPresence"}));
  ASSERT_EQ(Recorder().calls.size(), 4u);
  EXPECT_EQ(Recorder().calls[1].texts, std::vector<std::string>{"11111"});
  EXPECT_EQ(Recorder().calls[2].texts, std::vector<std::string>{"22222"});
  EXPECT_EQ(m_dlg->ScriptState(), kScriptIdle);
  EXPECT_TRUE(MessageBoxTexts().empty());
}

TEST_F(EngineVerbTest, AbortDuringATimedWaitAndRunAgainFromTheStart) {
  Run(u"a,RIL_FUNC_WAIT_TIMED,1100,RIL_Initialize,1,-1,1,");
  Tick();
  Click(IDC_SCRIPT_EXECUTE);  // "Abort"
  EXPECT_EQ(m_dlg->ScriptState(), kScriptIdle);
  EXPECT_EQ(ButtonText(IDC_SCRIPT_EXECUTE), u"Execute");
  // 2000 ms is longer than both the 1100 ms wait and the 200 ms step, so a timer left alive by the
  // abort would change the state or make a call here.
  Advance(2000);
  EXPECT_EQ(m_dlg->ScriptState(), kScriptIdle);
  EXPECT_TRUE(Recorder().calls.empty());
  Click(IDC_SCRIPT_EXECUTE);
  Tick();
  EXPECT_EQ(m_dlg->ScriptState(), kScriptWaitTimed);
  // 20 characters for the verb and its comma plus 5 for "1100,", without the leading "a,". Had the
  // abort kept the old position, this run would have gone on with RIL_Initialize instead.
  EXPECT_EQ(m_dlg->ScriptPosition(), 25u);  // after "RIL_FUNC_WAIT_TIMED,1100,"
}

// An abort must free every entry of the wait list. An entry left from the first run would push the
// second run's wait into entry 1, and a connect could then be matched against the stale one.
TEST_F(EngineVerbTest, AnAbortedWaitDoesNotSatisfyALaterRun) {
  Run(u"a,RIL_FUNC_WAIT_NOTIFY,RIL_NOTIFY_CONNECT,RIL_FUNC_WAIT_NOTIFY,RIL_NOTIFY_RING,");
  Tick();
  EXPECT_EQ(m_dlg->WaitList()[0].dwCode, 0x10002u);
  Click(IDC_SCRIPT_EXECUTE);  // "Abort"
  for (int i = 0; i < kRilWaitEntries; ++i) EXPECT_EQ(m_dlg->WaitList()[i].dwCode, kFreeEntry);
  Click(IDC_SCRIPT_EXECUTE);
  Tick();
  EXPECT_EQ(m_dlg->WaitList()[0].dwCode, 0x10002u);
  EXPECT_EQ(m_dlg->WaitList()[1].dwCode, kFreeEntry);
}

// The prefix and the function after it are one item: a single tick makes the call and starts the
// wait, with 24 as the function's index in the list.
TEST_F(EngineVerbTest, ResultWaitGoesOnWithItsResult) {
  Run(u"a,RIL_Initialize,1,-1,1,RIL_FUNC_WAIT_RESULT,RIL_GetEquipmentInfo,RIL_Hangup,");
  Tick();
  Tick();
  EXPECT_EQ(m_dlg->ScriptState(), kScriptWaitResult);
  EXPECT_EQ(m_dlg->WaitingFunction(), 24);
  EXPECT_EQ(GroupCaption(), u"Script Status - Wait for Result");
  // The recorder hands out rising command ids, so the latest call has the one before nextId. The
  // wait is matched on this id: a result with id + 100 leaves it standing.
  const HRESULT id = Recorder().nextId - 1;
  Tick();
  EXPECT_FALSE(Called("RIL_Hangup"));
  RilResultCallback(0, id + 100, nullptr, 0, 0);  // not its result
  Pump();
  EXPECT_EQ(m_dlg->ScriptState(), kScriptWaitResult);
  RilResultCallback(0, id, nullptr, 0, 0);
  Pump();
  EXPECT_EQ(m_dlg->ScriptState(), kScriptRunning);
  EXPECT_EQ(m_dlg->WaitingFunction(), 76);
  Tick();
  EXPECT_TRUE(Called("RIL_Hangup"));
}

// This function brings no later result, so a wait for one would hold the script for good. The
// engine makes the call and stays in the running state, with no function marked as awaited.
TEST_F(EngineVerbTest, ResultWaitBeforeASynchronousFunctionDoesNotWait) {
  Run(u"a,RIL_Initialize,1,-1,1,RIL_FUNC_WAIT_RESULT,RIL_GetRadioPresence,RIL_Hangup,");
  Tick();
  Tick();
  EXPECT_EQ(m_dlg->ScriptState(), kScriptRunning);
  EXPECT_EQ(m_dlg->WaitingFunction(), 76);
  Tick();
  EXPECT_TRUE(Called("RIL_Hangup"));
}

// A call that fails outright has no command id whose result could end the wait, so the engine must
// drop the wait itself.
TEST_F(EngineVerbTest, AFailedCallEndsItsResultWait) {
  Run(u"a,RIL_Initialize,1,-1,1,RIL_FUNC_WAIT_RESULT,RIL_GetCurrentPrivacyStatus,RIL_Hangup,");
  Tick();
  // Set after the first tick so that RIL_Initialize still succeeds, and put back to 0 before the
  // tick of RIL_Hangup, so that just the call under test fails.
  Recorder().forcedResult = static_cast<HRESULT>(0x80004001);
  Tick();
  EXPECT_EQ(m_dlg->ScriptState(), kScriptRunning);
  Recorder().forcedResult = 0;
  Tick();
  EXPECT_TRUE(Called("RIL_Hangup"));
}

// Each built-in script has one item and so needs two ticks, one to run it and one to reach the
// end. The order matters: the dial script does not initialise and relies on the first script
// having done so in the same dialog.
TEST_F(EngineVerbTest, BothBuiltInScriptsRunToTheirEnd) {
  HWND combo = GetDlgItem(m_hwnd, IDC_BUILTIN_COMBO);
  ASSERT_TRUE(host::screen::Window(combo).Pick(0));
  Click(IDC_BUILTIN_EXECUTE);
  EXPECT_EQ(ButtonText(IDC_BUILTIN_EXECUTE), u"Abort");
  Tick();
  Tick();
  EXPECT_EQ(m_dlg->ScriptState(), kScriptIdle);
  ASSERT_TRUE(host::screen::Window(combo).Pick(1));
  Click(IDC_BUILTIN_EXECUTE);
  Tick();
  Tick();
  EXPECT_EQ(m_dlg->ScriptState(), kScriptIdle);
  EXPECT_TRUE(MessageBoxTexts().empty());
  ASSERT_EQ(Recorder().calls.size(), 2u);
  EXPECT_EQ(Recorder().calls[0].numbers, (std::vector<DWORD>{1, 0x80FF0000u, 1}));
  EXPECT_EQ(Recorder().calls[1].function, "RIL_Dial");
  EXPECT_EQ(Recorder().calls[1].texts, std::vector<std::string>{"5550100123"});
  EXPECT_EQ(Recorder().calls[1].numbers, (std::vector<DWORD>{1, 1}));
  EXPECT_EQ(StatusLines(),
            (std::vector<std::u16string>{u"No script loaded.", u"RilInitialize(1,-1,1) Loaded", u"Executing Script",
                                         u"Reached end of script items", u"Script Ended",
                                         u"RilDial(5550100123,1,1,0) Loaded", u"Executing Script",
                                         u"Reached end of script items", u"Script Ended"}));
}

// With nothing picked in the list, the button writes a status line and starts no run.
TEST_F(EngineVerbTest, BuiltInButtonWithoutAChoice) {
  Click(IDC_BUILTIN_EXECUTE);
  EXPECT_EQ(LastStatus(), u"No Script Selected");
  EXPECT_EQ(m_dlg->ScriptState(), kScriptIdle);
}

TEST_F(EngineVerbTest, LoadingRefusesAndSaysWhy) {
  std::u16string big = u"a,";
  // UTF-16 takes two bytes a character, so 4096 characters make exactly 8192 bytes, and that size
  // is already refused.
  big.resize(4096, u'x');  // 8192 bytes
  LoadScript(big);
  EXPECT_EQ(MessageBoxTexts(), std::vector<std::u16string>{u"Script is too HUGE to handle!!! (Larger than 8K)"});
  EXPECT_FALSE(Enabled(IDC_SCRIPT_EXECUTE));
  host::window::ResetMessageBoxes();
  // The text has to start with the letter a. A byte-order mark in front of it makes the first
  // character a different one, and the file is turned away as incompatible.
  LoadScript(u"\uFEFFa,RIL_Answer,");
  EXPECT_EQ(MessageBoxTexts().size(), 1u);
  // Compares the first 47 characters, the length of the expected opening, and leaves the rest of
  // the message unchecked.
  EXPECT_EQ(MessageBoxTexts()[0].substr(0, 47), u"This script is not compatible with this version");
  host::window::ResetMessageBoxes();
  host::window::ScriptFileDialog(u"\\missing.rts");
  Click(IDC_OPEN_SCRIPT);
  EXPECT_EQ(MessageBoxTexts(), std::vector<std::u16string>{u"Failed to open script file"});
  ASSERT_FALSE(host::window::FileDialogLog().empty());
  const host::window::FileDialogRecord dialog = host::window::FileDialogLog().back();
  EXPECT_EQ(dialog.title, u"Select RadioProbe Script");
  EXPECT_EQ(dialog.defaultExtension, u"rts");
  EXPECT_EQ(dialog.initialFile, u"*.rts");
  ASSERT_EQ(dialog.filters.size(), 1u);
  EXPECT_EQ(dialog.filters[0].first, u"RadioProbe Script File (*.rts)");
}

// The line that reports the new file is put in the list after the first record but not in the
// file, so the list has three lines and the file two records. Comparing time stamps works because
// the clock is run by hand: the time read here is the one the dialog stamps on its lines.
TEST_F(EngineVerbTest, LogFileHoldsEachLine) {
  SendMessageW(GetDlgItem(m_hwnd, IDC_LOG2FILE), BM_SETCHECK, BST_CHECKED, 0);
  SYSTEMTIME now{};
  GetSystemTime(&now);
  m_dlg->AddLogLine(u"first", kTagCall);
  m_dlg->AddLogLine(u"second", kTagError);
  const std::u16string name = LogFileName(now);
  const std::vector<std::u16string> lines = OutputLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], name + u" log file created");
  const std::u16string expected = LogLine(now, kTagCall, u"first") + u"     ***" + LogLine(now, kTagError, u"second") +
                                  u"     ***";
  // Sharing for writing lets this open succeed even if the tool still holds the file open for its
  // next record.
  HANDLE file = CreateFileW((u"\\" + name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  std::vector<BYTE> bytes(4096);
  DWORD read = 0;
  ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
  CloseHandle(file);
  ASSERT_EQ(read, expected.size() * 2);
  ASSERT_GE(read, 2u);
  // A little-endian byte-order mark would begin with 0xFF.
  EXPECT_NE(bytes[0], 0xFF);  // no byte-order mark
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(bytes[2 * i], static_cast<BYTE>(expected[i] & 0xFF)) << i;
    ASSERT_EQ(bytes[2 * i + 1], static_cast<BYTE>(expected[i] >> 8)) << i;
  }
  // Unticked, nothing more is written; ticked again, the same file goes on.
  SendMessageW(GetDlgItem(m_hwnd, IDC_LOG2FILE), BM_SETCHECK, BST_UNCHECKED, 0);
  m_dlg->AddLogLine(u"third", kTagCall);
  // The fourth line is "third": unticking the box stops the file, not the list.
  EXPECT_EQ(OutputLines().size(), 4u);
}

// The file of a handset path as UTF-16 text (empty when it cannot be read).
std::u16string FileText(const std::u16string& path) {
  const std::vector<BYTE> bytes = ReadFileBytes(path.c_str());
  std::u16string text;
  // Joins the bytes low one first. The bound i + 1 < size drops an odd last byte and also holds
  // for an empty file, where size - 1 would wrap around.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) text.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
  return text;
}

// The first failed write ends logging to the file for good. The seven list lines are first, the
// creation line, second, the failure line, third, fourth and fifth.
TEST_F(EngineVerbTest, ALogRecordThatCannotBeWrittenIsToldOnceAndTheFileIsWrittenNoMore) {
  SendMessageW(GetDlgItem(m_hwnd, IDC_LOG2FILE), BM_SETCHECK, BST_CHECKED, 0);
  SYSTEMTIME now{};
  GetSystemTime(&now);
  m_dlg->AddLogLine(u"first", kTagCall);
  const std::u16string name = LogFileName(now);
  const std::u16string first = LogLine(now, kTagCall, u"first") + u"     ***";
  EXPECT_TRUE(MessageBoxTexts().empty());
  {
    // The store fills: the second record has room for a few characters only.
    host::testing::StoreLimit store(10);
    for (const char16_t* text : {u"second", u"third", u"fourth"}) m_dlg->AddLogLine(text, kTagCall);
  }
  // Written after the limit is lifted: there is room again, yet the file must stay as it was.
  m_dlg->AddLogLine(u"fifth", kTagCall);
  // Told once, with the file error's text, and once in the list.
  const std::vector<host::window::MessageBoxRecord> boxes = host::window::MessageBoxLog();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_FALSE(boxes[0].text.empty()) << "the file error's text";
  EXPECT_EQ(boxes[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
  const std::vector<std::u16string> lines = OutputLines();
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[1], name + u" log file created");
  EXPECT_EQ(lines[3], name + u" log file write failed, logging to file stopped");
  // Every line is listed all the same.
  EXPECT_EQ(OutputTexts()[2], u"second");
  EXPECT_EQ(OutputTexts()[6], u"fifth");
  // The file keeps its whole record and no part of the one that did not fit.
  EXPECT_EQ(FileText(u"\\" + name), first);
}

// Unlike a failed write, a failed creation does not switch logging off: each line tries to make
// the file and raises its own box. No creation or failure line joins the list, so it holds just
// the two texts.
TEST_F(EngineVerbTest, ALogFileThatCannotBeMadeIsToldForEachLine) {
  // A folder stands where the file would go.
  SYSTEMTIME now{};
  GetSystemTime(&now);
  const std::u16string path = u"\\" + LogFileName(now);
  // The name depends on the time alone, so a log left by another test at the same clock reading
  // could stand in the way and make CreateDirectoryW fail.
  DeleteFileW(path.c_str());
  ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
  SendMessageW(GetDlgItem(m_hwnd, IDC_LOG2FILE), BM_SETCHECK, BST_CHECKED, 0);
  m_dlg->AddLogLine(u"first", kTagCall);
  m_dlg->AddLogLine(u"second", kTagCall);
  EXPECT_EQ(host::window::MessageBoxLog().size(), 2u) << "each line tries again";
  EXPECT_EQ(OutputTexts(), (std::vector<std::u16string>{u"first", u"second"}));
  // Clears the path again so that a later test at the same clock time can make its log file there.
  RemoveDirectoryW(path.c_str());
}

}  // namespace
}  // namespace radioprobe::testing
