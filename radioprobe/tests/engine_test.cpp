// The script engine on the hand-run clock: one item per 200 ms tick, each
// verb's state and texts, the errors that stop a script.
#include "fixture.h"
#include "radioprobe_ids.h"

namespace radioprobe::testing {
namespace {

class EngineTest : public ProbeTest {};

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

TEST_F(EngineTest, RunsOneItemPerTickAndEndsAfterTheLast) {
  LoadScript(u"a,RIL_Initialize,1,-1,1,\nRIL_GetRadioPresence,\n");
  EXPECT_TRUE(Enabled(IDC_SCRIPT_EXECUTE));
  EXPECT_EQ(GroupCaption(), u"Script Status - Script Loaded");
  Click(IDC_SCRIPT_EXECUTE);
  EXPECT_EQ(ButtonText(IDC_SCRIPT_EXECUTE), u"Abort");
  EXPECT_EQ(ButtonText(IDC_BUILTIN_EXECUTE), u"Abort");
  EXPECT_FALSE(Enabled(IDC_OPEN_SCRIPT));
  EXPECT_FALSE(Enabled(IDC_EXECUTE_FUNCTION));
  EXPECT_EQ(GroupCaption(), u"Script Status - Executing");
  Advance(199);
  EXPECT_TRUE(Recorder().calls.empty());
  Advance(1);
  ASSERT_EQ(Recorder().calls.size(), 1u);
  EXPECT_EQ(Recorder().calls[0].function, "RIL_Initialize");
  EXPECT_EQ(Recorder().calls[0].numbers, (std::vector<DWORD>{1, 0xFFFFFFFFu, 1}));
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
