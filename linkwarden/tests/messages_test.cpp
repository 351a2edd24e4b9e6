// The registered message set: the 61 names as the programs spell them, which
// program registers which, one number per name in every program, and the
// broadcast that every top-level window sees.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "host/window.h"
#include "kw_rilnotify.h"
#include "linkwarden/messages.h"
#include "windows.h"

namespace {

using namespace linkwarden;

// The whole set, in the order the protocol lists it.
const char16_t* const kAllNames[] = {
    u"IOTA_BEGIN", u"ITOA_BEGIN_ACK", u"ITOA_BEGIN_NACK", u"IOTA_END", u"ITOA_EXIT", u"IOTA_DIAL",
    u"IOTA_1012_ERR", u"IOTA_ALIVE_MESSAGE", u"IOTA_PING_MESSAGE", u"IOTA_PING_ACK", u"IOTA_CRITICAL_ERROR",
    u"IOTA_NON_CRITICAL_ERROR", u"KILL_IOTA_PLEASE", u"IOTA_UPDATE_STATUS", u"IOTA_Data_Port_InUse",
    u"IOTA_PROVISIONING_DONE", u"ITOA_END_ACK", u"HANDSETKIT_BEGIN", u"HANDSETKIT_BEGIN_ACK",
    u"HANDSETKIT_BEGIN_NACK", u"HANDSETKIT_END", u"HANDSETKIT_EXIT", u"HANDSETKIT_END_NACK",
    u"HANDSETKIT_ALIVE_MESSAGE", u"HANDSETKIT_PING_MESSAGE", u"HANDSETKIT_PING_ACK", u"SG_BEGIN",
    u"SG_BEGIN_ACK", u"SG_BEGIN_NACK", u"SG_END", u"SG_EXIT", u"SG_END_ACK", u"SG_ALIVE_MESSAGE",
    u"SG_PING_MESSAGE", u"SG_PING_ACK", u"UPDATER_BEGIN", u"UPDATER_BEGIN_ACK", u"UPDATER_BEGIN_NACK",
    u"UPDATER_END", u"UPDATER_END_ACK", u"UPDATER_END_NACK", u"POWER_ON", u"POWER_OFF", u"RIL_STATUS_CHANGED",
    u"RIL_DBG_NOTIFY", u"RIL_TECHHDR_NOTIFY", u"RIL_IOTA_STATUS_CHANGED", u"RIL_IOTA_WAP_URI",
    u"RIL_PDSM_PD_DATA", u"RIL_PDSM_PD_DONE", u"RIL_PDSM_PD_END", u"RIL_PDSM_PD_BEGIN",
    u"RIL_PDSM_PD_UPDATE_FAILURE", u"RIL_PDSM_PD_DLD_DATA", u"RIL_PDSM_PD_DLD_DONE", u"RIL_PDSM_PD_DLD_END",
    u"RIL_PDSM_PD_DLD_BEGIN", u"RIL_PDSM_PA_PARAM", u"RIL_CALL_BYTE_CTR", u"RIL_CREATE_MAIN_LIST",
    u"RIL_SET_ERITEXT",
};

// A member counts as registered when the set holds a non-zero number for it. The name is then read
// from the shared table at the same index, which works because row i describes member i. The
// result is a std::set, so a name repeated in the table would shrink the sizes checked by the
// callers.
std::set<std::u16string> NamesRegisteredBy(DWORD program) {
  const RegisteredMessageSet set(program);
  std::set<std::u16string> names;
  for (int i = 0; i < kRegisteredMessageCount; ++i) {
    if (set[static_cast<ERegisteredMessage>(i)] != 0) names.insert(g_rgRegisteredMessageNames[i].pszName);
  }
  return names;
}

TEST(RegisteredMessageSet, HoldsTheSixtyOneNamesAsSpelled) {
  ASSERT_EQ(std::size(kAllNames), 61u);
  for (int i = 0; i < kRegisteredMessageCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(std::u16string(g_rgRegisteredMessageNames[i].pszName), kAllNames[i]);
    // Row number and enum value must agree, because the other tests cast a loop index to
    // ERegisteredMessage and use the same index for the name table.
    EXPECT_EQ(g_rgRegisteredMessageNames[i].eMessage, i);
  }
  EXPECT_EQ(std::u16string(RegisteredMessageName(ITOA_EXIT)), u"ITOA_EXIT");
  // Valid members run from 0 to 60, so 61 is the first value past the end and must give the
  // placeholder instead of a table entry.
  EXPECT_EQ(std::u16string(RegisteredMessageName(61)), u"?");
}

TEST(RegisteredMessageSet, EachProgramRegistersTheNamesItKnows) {
  // linkwarden: all but the two that one other program registers alone.
  std::set<std::u16string> linkwarden = NamesRegisteredBy(kProgramLinkwarden);
  // 61 names less the two checked below leaves 59.
  EXPECT_EQ(linkwarden.size(), 59u);
  EXPECT_EQ(linkwarden.count(u"RIL_CREATE_MAIN_LIST"), 0u);
  EXPECT_EQ(linkwarden.count(u"RIL_SET_ERITEXT"), 0u);
  // handsetkit: the same 59 and RIL_CREATE_MAIN_LIST.
  std::set<std::u16string> handsetkit = NamesRegisteredBy(kProgramHandsetKit);
  EXPECT_EQ(handsetkit.size(), 60u);
  // From here on the local set is the expected handsetkit set, no longer what linkwarden
  // registers, so the checks on linkwarden have to come first.
  linkwarden.insert(u"RIL_CREATE_MAIN_LIST");
  EXPECT_EQ(handsetkit, linkwarden);
  EXPECT_EQ(NamesRegisteredBy(kProgramShellPanel),
            (std::set<std::u16string>{u"RIL_STATUS_CHANGED", u"RIL_DBG_NOTIFY", u"RIL_SET_ERITEXT"}));
  // commonkit's 16 device notifications, spelled as commonkit posts them.
  const std::set<std::u16string> commonkit = {
      RIL_MSG_STATUS_CHANGED,    RIL_MSG_DBG_NOTIFY,          RIL_MSG_TECHHDR_NOTIFY, RIL_MSG_IOTA_STATUS_CHANGED,
      RIL_MSG_IOTA_WAP_URI,      RIL_MSG_PDSM_PD_DATA,        RIL_MSG_PDSM_PD_DONE,   RIL_MSG_PDSM_PD_END,
      RIL_MSG_PDSM_PD_BEGIN,     RIL_MSG_PDSM_PD_UPDATE_FAILURE, RIL_MSG_PDSM_PD_DLD_DATA, RIL_MSG_PDSM_PD_DLD_DONE,
      RIL_MSG_PDSM_PD_DLD_END,   RIL_MSG_PDSM_PD_DLD_BEGIN,   RIL_MSG_PDSM_PA_PARAM,  RIL_MSG_CALL_BYTE_CTR};
  // A std::set drops duplicates, so matching RIL_MSG_COUNT also shows that no two of the constants
  // listed above have the same spelling.
  EXPECT_EQ(commonkit.size(), static_cast<size_t>(RIL_MSG_COUNT));
  EXPECT_EQ(NamesRegisteredBy(kProgramCommonKit), commonkit);
}

TEST(RegisteredMessageSet, OneNameIsOneNumberInEveryProgram) {
  const RegisteredMessageSet linkwarden(kProgramLinkwarden);
  const RegisteredMessageSet handsetkit(kProgramHandsetKit);
  std::set<UINT> numbers;
  for (int i = 0; i < kRegisteredMessageCount; ++i) {
    SCOPED_TRACE(i);
    const auto message = static_cast<ERegisteredMessage>(i);
    // handsetkit lacks only RIL_SET_ERITEXT, and the shell panel registers that one, so the two
    // sets together give a number for all 61 members.
    const UINT number = handsetkit[message] != 0 ? handsetkit[message] : RegisteredMessageSet(kProgramShellPanel)[message];
    ASSERT_NE(number, 0u);
    EXPECT_GE(number, 0xC000u) << "registered numbers are above the private ranges";
    // Windows returns the same number whenever the same string is registered again in a session.
    // Registering the literal spelling here therefore ties the set's number to the exact name.
    EXPECT_EQ(number, RegisterWindowMessageW(kAllNames[i]));
    // linkwarden holds 0 for the two names it does not register, and those are skipped rather than
    // compared.
    if (linkwarden[message] != 0) {
      EXPECT_EQ(linkwarden[message], number);
    }
    // Find maps a number back to its member. For RIL_SET_ERITEXT the number came from the shell
    // panel, so handsetkit must answer -1 although the number itself is valid.
    EXPECT_EQ(handsetkit.Find(number), handsetkit[message] != 0 ? i : -1);
    numbers.insert(number);
  }
  EXPECT_EQ(numbers.size(), 61u) << "no two names share a number";
  // linkwarden has two members stored as 0. A plain search for 0 would hit one of them, and
  // WM_NULL, which is message 0, would be taken for a registered message.
  EXPECT_EQ(linkwarden.Find(0), -1) << "an unregistered member matches nothing";
  EXPECT_EQ(linkwarden.Find(WM_USER + 6000), -1);
}

// A top-level window that keeps the registered messages it receives.
std::vector<std::pair<int, WPARAM>> g_heard;
// Borrowed pointer to a set that lives on the test's stack. While it is null, ListenerProc records
// nothing.
const RegisteredMessageSet* g_listener = nullptr;
// Stores the member index instead of the raw number, since registered numbers are handed out at
// run time and can't be written into an expected list. Every message still goes on to
// DefWindowProcW, which window creation depends on.
LRESULT CALLBACK ListenerProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  const int member = g_listener != nullptr ? g_listener->Find(message) : -1;
  if (member >= 0) g_heard.emplace_back(member, wParam);
  return DefWindowProcW(hWnd, message, wParam, lParam);
}

TEST(RegisteredMessageSet, ABroadcastReachesEveryTopLevelWindow) {
  const RegisteredMessageSet handsetkit(kProgramHandsetKit);
  const RegisteredMessageSet shellpanel(kProgramShellPanel);
  g_listener = &handsetkit;
  // The list is global, so entries left from an earlier run of this test would break the exact
  // comparison below.
  g_heard.clear();
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = ListenerProc;
  windowClass.lpszClassName = u"MessageSetListener";
  RegisterClassW(&windowClass);
  // With no parent and no WS_CHILD style this is a top-level window, the kind a broadcast reaches.
  // It does not need to be visible.
  HWND first = CreateWindowExW(0, u"MessageSetListener", u"one", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  HWND second = CreateWindowExW(0, u"MessageSetListener", u"two", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);

  EXPECT_TRUE(handsetkit.Broadcast(HANDSETKIT_BEGIN));
  EXPECT_TRUE(handsetkit.Broadcast(ITOA_BEGIN_NACK, kRcWizardRunning));
  // The listener's set does know HANDSETKIT_EXIT, so a message sent by mistake would show up as an
  // extra entry in g_heard.
  EXPECT_FALSE(shellpanel.Broadcast(HANDSETKIT_EXIT)) << "not registered by that program";
  host::window::PumpMessages();
  // Two broadcasts to two windows make four entries, with both copies of the first message ahead
  // of the second. The first carries wParam 0 as no code was passed, and the second carries
  // kRcWizardRunning, which is 11.
  const std::vector<std::pair<int, WPARAM>> expected = {
      {HANDSETKIT_BEGIN, 0}, {HANDSETKIT_BEGIN, 0}, {ITOA_BEGIN_NACK, 11}, {ITOA_BEGIN_NACK, 11}};
  EXPECT_EQ(g_heard, expected);

  DestroyWindow(first);
  DestroyWindow(second);
  // Cleared before handsetkit goes out of scope, so that a later call to ListenerProc can't follow
  // a pointer to a destroyed set.
  g_listener = nullptr;
}

TEST(RegisteredMessageSet, ClientsAndRefusalCodes) {
  EXPECT_EQ(std::u16string(szAppName[kClientIota]), u"IOTA");
  EXPECT_EQ(std::u16string(szAppName[kClientHandsetKit]), u"HandsetKit");
  EXPECT_EQ(std::u16string(szAppName[kClientSetupGuide]), u"SG");
  EXPECT_EQ(std::u16string(szAppName[kClientUpdater]), u"UPDATER");
  // These values travel between programs as the wParam of a broadcast, so the numbers are pinned
  // here and not just the names.
  const std::pair<DWORD, DWORD> codes[] = {
      {kRcPhoneOff, 1},          {kRcVoiceCall, 2},          {kRcVoiceAndDataCall, 4},     {kRcDormantNotHungUp, 5},
      {kRcSyncWindowOpen, 7},    {kRcNotActivated, 8},       {kRcSessionExists, 10},       {kRcWizardRunning, 11},
      {kRcProvisioningRunning, 12}, {kRcUpdaterRunning, 14}, {kRcNoMemory, 15}, {kRcRequesterEnded, 16}};
  for (const auto& [code, value] : codes) {
    SCOPED_TRACE(value);
    EXPECT_EQ(code, value);
    EXPECT_NE(std::u16string(RefusalName(code)), u"unknown");
  }
  // The codes have gaps, and 3 falls in one between kRcVoiceCall and kRcVoiceAndDataCall, so it
  // must get the fallback name.
  EXPECT_EQ(std::u16string(RefusalName(3)), u"unknown");
  // What the tools send, as against linkwarden's answers and orders.
  for (int member : {IOTA_BEGIN, IOTA_END, IOTA_DIAL, IOTA_1012_ERR, HANDSETKIT_BEGIN, HANDSETKIT_END, SG_BEGIN, SG_END,
                     UPDATER_BEGIN, UPDATER_END}) {
    EXPECT_TRUE(IsToolRequest(member)) << member;
  }
  for (int member : {ITOA_BEGIN_ACK, ITOA_BEGIN_NACK, ITOA_EXIT, HANDSETKIT_EXIT, SG_BEGIN_ACK, UPDATER_END_NACK}) {
    EXPECT_FALSE(IsToolRequest(member)) << member;
  }
  EXPECT_EQ(kUpdaterDmNotStarted, -3010);
  EXPECT_EQ(kUpdaterDmStillOn, -3011);
}

}  // namespace
