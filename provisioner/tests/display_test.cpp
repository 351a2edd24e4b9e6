// The activation dialog's display tables: the status texts and buttons for
// the firmware-update states, the OMA-DM information states, the OTASP
// progress and the OMA-DM session state, written out from what the user sees.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "display.h"
#include "provisioner_ids.h"

namespace {

// What the buttons look like after an update, by control id.
struct Buttons {
  bool idle = false;        // actions disabled and answers hidden first
  std::set<int> shown;      // answer buttons shown
  bool actionsOn = false;   // Activate, PRL Update and Update FUMO enabled at the end
  bool showWindows = false;
  bool unchanged = false;   // nothing at all
};

// Brings a layout's table row into a form that can be compared. The unchanged flag comes from the
// layout value itself, not from the row.
Buttons ButtonsOf(ButtonLayout layout) {
  const ButtonLayoutRow& row = LayoutRow(layout);
  Buttons b;
  b.unchanged = layout == LAYOUT_UNCHANGED;
  b.idle = row.bIdle;
  b.actionsOn = row.bActionsOn;
  b.showWindows = row.bShowWindows;
  // A 0 in the row is an empty slot. The set drops order and repeats, so the tests check which
  // buttons are shown, not their sequence.
  for (int id : row.aShown)
    if (id != 0) b.shown.insert(id);
  return b;
}

// Compares field by field, so a failure names the part of the layout that differs.
void ExpectButtons(ButtonLayout layout, const Buttons& expected) {
  const Buttons got = ButtonsOf(layout);
  EXPECT_EQ(got.unchanged, expected.unchanged);
  // An unchanged layout is settled by its flag alone; the contents of its row are not compared.
  if (expected.unchanged) return;
  EXPECT_EQ(got.idle, expected.idle);
  EXPECT_EQ(got.shown, expected.shown);
  EXPECT_EQ(got.actionsOn, expected.actionsOn);
  EXPECT_EQ(got.showWindows, expected.showWindows);
}

// These are the expected layouts that the rows below share. Only what differs from the defaults is
// named, so everything left out is false or empty.
const Buttons kUnchanged = {.unchanged = true};
const Buttons kIdle = {.idle = true};
// Control ids are written as plain numbers here and must follow provisioner_ids.h: 1009 is the
// Exit button.
const Buttons kIdleExit = {.idle = true, .shown = {1009}};
// OK, NO and Later: the three answers to the update prompt.
const Buttons kIdlePrompt = {.idle = true, .shown = {1005, 1004, 1010}};
const Buttons kIdleCancel = {.idle = true, .shown = {1008}};
// The three delays (1011, 1012 and 1014) together with Cancel, 1008.
const Buttons kIdleDelays = {.idle = true, .shown = {1011, 1012, 1014, 1008}};
const Buttons kIdleOk = {.idle = true, .shown = {1005}};
// The actions are disabled first and enabled again at the end, so both flags are set.
const Buttons kIdleActionsOn = {.idle = true, .actionsOn = true};
// Without the idle step: the layout is expected only to enable the actions, not to hide answer
// buttons first.
const Buttons kActionsOn = {.actionsOn = true};
const Buttons kShowIdle = {.idle = true, .showWindows = true};

// Writes the low bytes of `v`, lowest first: 1000 in 4 bytes becomes E8 03 00 00. The vector must
// already reach to at + bytes, since indexing doesn't make it grow.
void PutLE(std::vector<BYTE>& p, size_t at, DWORD v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[at + i] = static_cast<BYTE>(v >> (8 * i));
}
// Writes the length in characters, not bytes, and then two bytes for each character. No NUL is
// added.
void PutCounted(std::vector<BYTE>& p, size_t at, const std::u16string& text) {
  PutLE(p, at, static_cast<DWORD>(text.size()), 2);
  for (size_t i = 0; i < text.size(); ++i) PutLE(p, at + 2 + 2 * i, text[i], 2);
}

// A firmware-update payload (5120 bytes copied).
std::vector<BYTE> Fumo(BYTE state, DWORD size = 0, DWORD downloaded = 0, WORD result = 0,
                       const std::u16string& description = u"") {
  // Starts out zeroed, so a field the caller leaves at its default reads as 0 and a text is
  // followed by zeros unless it fills the payload.
  std::vector<BYTE> p(5120, 0);
  p[0] = state;
  // The offsets from here on repeat the FUMO_OFFSET_ values of records.h as numbers, so the two
  // must be kept in step.
  PutLE(p, 4, size, 4);
  PutLE(p, 8, downloaded, 4);
  PutLE(p, 12, result, 2);
  PutCounted(p, 14, u"modem-fw");
  PutCounted(p, 1040, u"2.1.7");
  // The characters start at 2068, which leaves room for (5120 - 2068) / 2 = 1526 of them; a longer
  // description would be written past the end of the vector.
  PutCounted(p, 2066, description);
  return p;
}

// Ends right after the label, so that each row can append the percentage it expects.
const char16_t kDownloading[] =
    u"Downloading the firmware update...\r\nYou will be asked to install the update on the next screen.\r\n"
    u"Download Progress (%): ";

// Goes from raw payload bytes to the finished texts and layout. An empty text list means that no
// text is given, though the buttons may still change.
TEST(FumoDisplay, TextAndButtonsByState) {
  struct Case {
    const char* name;
    std::vector<BYTE> payload;
    std::vector<std::u16string> texts;
    Buttons buttons;
  };
  // 250 of 1000 bytes gives 25. The large package expects 50 from 1500000000 of 3000000000, where
  // downloaded * 100 would no longer fit in 32 bits. With a size or a download of 0, state 3 gives
  // no text, while state 9 shows 0. In state 7 only the result 200 counts as complete; 412 is a
  // failure.
  const Case cases[] = {
      {"1 no update", Fumo(1), {u"No firmware update available"}, kIdleExit},
      {"3 a quarter downloaded", Fumo(3, 1000, 250), {std::u16string(kDownloading) + u"25"}, kIdleExit},
      {"3 large package", Fumo(3, 3000000000u, 1500000000u), {std::u16string(kDownloading) + u"50"}, kIdleExit},
      {"3 package size 0: buttons only", Fumo(3, 0, 250), {}, kIdleExit},
      {"3 nothing downloaded: buttons only", Fumo(3, 1000, 0), {}, kIdleExit},
      {"5 the prompt", Fumo(5, 0, 0, 0, u"Better signal"), {u"Better signal\r\n Would you like to continue?"},
       kIdlePrompt},
      {"7 complete", Fumo(7, 300000, 300000, 200, u"Fixes"),
       {u"Firmware Update Complete\r\nPackage Name: modem-fw\r\nPackage Version:2.1.7\r\nPackage size: 300000\r\n"
        u"Package Download Info\r\nPackageDescription: Fixes"},
       kIdleExit},
      {"7 failed", Fumo(7, 300000, 300000, 412), {u"Firmware Update fail"}, kIdleExit},
      {"8", Fumo(8), {u"The network is preparing your services. Please wait..."}, kIdleCancel},
      {"9", Fumo(9), {std::u16string(kDownloading) + u"0"}, kIdleCancel},
      {"10",
       Fumo(10),
       {u"The package has been saved on your device. To update the software at a later date, select Update "
        u"Firmware under the settings menu."},
       kIdleExit},
      {"11", Fumo(11), {u"FUMO session fail"}, kIdleExit},
      {"12", Fumo(12), {u"Reporting update status to server..."}, kIdleExit},
      {"13", Fumo(13), {u"Repor to servier success!"}, kIdleExit},
      {"14", Fumo(14), {u"Repor to servier fail!"}, kIdleExit},
      {"16", Fumo(16), {u"Firmware update is cancelled"}, kIdleExit},
      {"17",
       Fumo(17),
       {u"Selecting one of the options below, will delay this update for the period of time specied. At that "
        u"time, your device will prompt you. if no response is made within 5 minutes from that time, the "
        u"update will install automatically."},
       kIdleDelays},
      {"2 nothing", Fumo(2), {}, kUnchanged},
      {"4 nothing", Fumo(4), {}, kUnchanged},
      {"6 nothing", Fumo(6), {}, kUnchanged},
      {"15 nothing", Fumo(15), {}, kUnchanged},
      {"18 nothing", Fumo(18), {}, kUnchanged},
  };
  for (const Case& c : cases) {
    // Adds the row's name to a failure message, as all rows share the same checks.
    SCOPED_TRACE(c.name);
    const StatusUpdate update = DescribeFumo(c.payload.data(), c.payload.size());
    EXPECT_EQ(update.texts, c.texts);
    ExpectButtons(update.layout, c.buttons);
  }
}

TEST(FumoDisplay, AResultsDescriptionStopsAtTheCopiedBytes) {
  // A description that claims 2047 characters: only those within the 5120
  // copied bytes are shown.
  std::vector<BYTE> p = Fumo(7, 1, 1, 200, std::u16string(1526, u'x'));
  // Replaces the true length 1526 with 2047. The text already fills the payload to its last byte,
  // so neither a NUL nor the length nor the limit of 2047 can end it, only the number of bytes
  // copied.
  PutLE(p, 2066, 2047, 2);
  const StatusUpdate update = DescribeFumo(p.data(), p.size());
  // An ASSERT, because the lines below index the first text and must not run without one.
  ASSERT_EQ(update.texts.size(), 1u);
  EXPECT_NE(update.texts[0].find(u"PackageDescription: " + std::u16string(1526, u'x')), std::u16string::npos);
  // The check above would also pass with more characters; this one rules out a 1527th.
  EXPECT_EQ(update.texts[0].find(std::u16string(1527, u'x')), std::u16string::npos);
}

// 1400 characters fit in the payload, so here it is the prompt's own limit that cuts the text,
// dropping the last 121.
TEST(FumoDisplay, APromptShowsAtMost1279Characters) {
  const std::vector<BYTE> p = Fumo(5, 0, 0, 0, std::u16string(1400, u'y'));
  const StatusUpdate update = DescribeFumo(p.data(), p.size());
  ASSERT_EQ(update.texts.size(), 1u);
  // Full equality shows that the question still follows the shortened description.
  EXPECT_EQ(update.texts[0], std::u16string(1279, u'y') + u"\r\n Would you like to continue?");
}

// Hands over a filled OmaInfo directly, so reading the record's bytes plays no part here.
TEST(OmaInfoDisplay, TextAndButtonsByDmState) {
  struct Case {
    BYTE state;
    std::u16string text;
    // Used by the two rows of state 13 alone; the other rows leave both numbers at 0 and expect no
    // retry line.
    WORD retry = 0;
    WORD limit = 0;
    // A single string, as each row expects exactly one text, even those whose buttons stay
    // unchanged.
    std::u16string expected;
    Buttons buttons;
  };
  // States 8 to 15 and 22 put a heading before the text. State 13 adds "Retry 2 of 5", but a retry
  // number of 0xFFFF leaves only the line break. State 6 corrects the first "RPL" and keeps the
  // second, while state 7 alters nothing. States 0, 3, 32, 35 and 200 show the text and leave the
  // buttons alone.
  const Case cases[] = {
      {.state = 23, .text = u"Step 2", .expected = u"Step 1\r\nStep 2", .buttons = kIdleActionsOn},
      {.state = 8, .text = u"Connecting", .expected = u"HandsFree Activation\r\nConnecting", .buttons = kIdleCancel},
      {.state = 9, .text = u"Activate now?", .expected = u"HandsFree Activation\r\nActivate now?", .buttons = kIdleOk},
      {.state = 10, .text = u"Done", .expected = u"HandsFree Activation\r\nDone", .buttons = kIdleActionsOn},
      {.state = 11, .text = u"t", .expected = u"HandsFree Activation\r\nt", .buttons = kIdleCancel},
      {.state = 12, .text = u"t", .expected = u"HandsFree Activation\r\nt", .buttons = kIdleOk},
      {.state = 13, .text = u"Retrying", .retry = 2, .limit = 5,
       .expected = u"HandsFree Activation\r\nRetrying\r\nRetry 2 of 5", .buttons = kIdleCancel},
      {.state = 13, .text = u"Retrying", .retry = 0xFFFF, .limit = 5,
       .expected = u"HandsFree Activation\r\nRetrying\r\n", .buttons = kIdleCancel},
      {.state = 14, .text = u"t", .expected = u"HandsFree Activation\r\nt", .buttons = kIdleCancel},
      {.state = 15, .text = u"t", .expected = u"HandsFree Activation\r\nt", .buttons = kIdleOk},
      {.state = 22, .text = u"t", .expected = u"HandsFree Activation\r\nt", .buttons = kIdleActionsOn},
      {.state = 6, .text = u"RPL ready, RPL", .expected = u"PRL ready, RPL", .buttons = kIdleActionsOn},
      {.state = 7, .text = u"RPL ready", .expected = u"RPL ready", .buttons = kIdleActionsOn},
      {.state = 4, .text = u"t", .expected = u"t", .buttons = kIdleActionsOn},
      {.state = 5, .text = u"t", .expected = u"t", .buttons = kIdleActionsOn},
      {.state = 16, .text = u"t", .expected = u"t", .buttons = kIdleCancel},
      {.state = 17, .text = u"t", .expected = u"t", .buttons = kIdleActionsOn},
      {.state = 18, .text = u"t", .expected = u"t", .buttons = kIdle},
      {.state = 19, .text = u"t", .expected = u"t", .buttons = kIdleActionsOn},
      {.state = 20, .text = u"t", .expected = u"t", .buttons = kIdleCancel},
      {.state = 21, .text = u"t", .expected = u"t", .buttons = kIdleCancel},
      {.state = 24, .text = u"t", .expected = u"t", .buttons = kIdleActionsOn},
      {.state = 25, .text = u"t", .expected = u"t", .buttons = kIdleActionsOn},
      {.state = 26, .text = u"Update?", .expected = u"Update?", .buttons = kShowIdle},
      {.state = 31, .text = u"t", .expected = u"t", .buttons = kShowIdle},
      {.state = 33, .text = u"t", .expected = u"t", .buttons = kShowIdle},
      {.state = 34, .text = u"t", .expected = u"t", .buttons = kShowIdle},
      {.state = 0, .text = u"t", .expected = u"t", .buttons = kUnchanged},
      {.state = 3, .text = u"t", .expected = u"t", .buttons = kUnchanged},
      {.state = 32, .text = u"t", .expected = u"t", .buttons = kUnchanged},
      {.state = 35, .text = u"t", .expected = u"t", .buttons = kUnchanged},
      {.state = 200, .text = u"t", .expected = u"t", .buttons = kUnchanged},
  };
  for (const Case& c : cases) {
    // Cast because a BYTE would be printed as a character instead of a number.
    SCOPED_TRACE(static_cast<int>(c.state));
    // Only the state and the text are filled in; wTextLength stays 0, so no expected text may
    // depend on it.
    OmaInfo info;
    info.bDmState = c.state;
    info.text = c.text;
    // Every row passes "Step 1", yet only state 23 expects it back, in front of its own text.
    const StatusUpdate update = DescribeOmaInfo(info, u"Step 1", c.retry, c.limit);
    ASSERT_EQ(update.texts.size(), 1u);
    EXPECT_EQ(update.texts[0], c.expected);
    ExpectButtons(update.layout, c.buttons);
  }
}

// Expected for a failed activation with the voice bit clear or set, and also when no operation was
// started here.
constexpr char16_t kProblem[] =
    u"There was a problem with activating your device.\r\rIf you are not able to activate your device, please "
    u"contact the customer care.";

// Runs the same states with the voice bit clear and set, since the bit decides which messages
// appear and whether a reset follows.
TEST(OtaspDisplay, ProgressByStateFeatureBitAndOperation) {
  struct Case {
    const char* name;
    // `success` matters in state 8, where 0 marks a failure; the rows of the other states all pass
    // 1.
    DWORD state, success;
    BOOL voice;
    OtaspOperation op;
    std::vector<std::u16string> texts;
    // Rows that stop after the texts expect untouched buttons and no reset.
    Buttons buttons = kUnchanged;
    BOOL reset = FALSE;
  };
  // With the bit clear, "PRL dwnld OK!" closes each row except the failed ones. With it set, only
  // a PRL update in state 0 or 9 shows it. Only state 9 of an activation with the bit set asks for
  // a reset.
  const Case cases[] = {
      // Voice bit clear
      {"0", 0, 1, FALSE, OTASP_OP_ACTIVATION, {u"Programming in progress", u"PRL dwnld OK!"}},
      {"1", 1, 1, FALSE, OTASP_OP_ACTIVATION, {u"SPL unlocked", u"PRL dwnld OK!"}},
      {"4, activation", 4, 1, FALSE, OTASP_OP_ACTIVATION, {u"NAM dwnld OK!", u"PRL dwnld OK!"}},
      {"4, PRL update", 4, 1, FALSE, OTASP_OP_PRL_UPDATE, {u"PRL dwnld OK!"}},
      {"9 does not reset", 9, 1, FALSE, OTASP_OP_ACTIVATION, {u"PRL dwnld OK!"}},
      {"8 committed", 8, 1, FALSE, OTASP_OP_ACTIVATION, {u"PRL dwnld OK!"}},
      {"8 failed activation", 8, 0, FALSE, OTASP_OP_ACTIVATION, {kProblem}, kActionsOn},
      {"8 failed PRL download", 8, 0, FALSE, OTASP_OP_PRL_UPDATE, {u"Failed To Update PRL"}, kActionsOn},
      // Voice bit set
      {"0, activation", 0, 1, TRUE, OTASP_OP_ACTIVATION, {u"Programming in progress"}},
      {"0, PRL update", 0, 1, TRUE, OTASP_OP_PRL_UPDATE, {u"Programming in progress", u"PRL dwnld OK!"}},
      {"1", 1, 1, TRUE, OTASP_OP_ACTIVATION, {}},
      {"4", 4, 1, TRUE, OTASP_OP_ACTIVATION, {}},
      {"8 committed", 8, 1, TRUE, OTASP_OP_ACTIVATION, {}},
      {"8 failed", 8, 0, TRUE, OTASP_OP_ACTIVATION, {kProblem}, kActionsOn},
      {"8 failed, nothing started here", 8, 0, TRUE, OTASP_OP_NONE, {kProblem}, kActionsOn},
      {"8 failed PRL download", 8, 0, TRUE, OTASP_OP_PRL_UPDATE, {u"Failed To Update PRL"}, kActionsOn},
      {"9 resets", 9, 1, TRUE, OTASP_OP_ACTIVATION, {u"Please wait. Phone is resetting"}, kUnchanged, TRUE},
      {"9, PRL update", 9, 1, TRUE, OTASP_OP_PRL_UPDATE, {u"PRL dwnld OK!"}},
  };
  for (const Case& c : cases) {
    // The prefix is needed because names such as "1" and "8 committed" occur in both halves of the
    // table.
    SCOPED_TRACE(std::string(c.voice ? "voice, " : "no voice, ") + c.name);
    const OtaspUpdate update = DescribeOtasp(c.state, c.success, c.voice, c.op);
    EXPECT_EQ(update.status.texts, c.texts);
    ExpectButtons(update.status.layout, c.buttons);
    EXPECT_EQ(update.bReset, c.reset);
  }
}

// Checks the text, the buttons and the reset request that follow from the session's state, its
// last result and the type of session requested.
TEST(SessionStateDisplay, ProgressAndEnd) {
  struct Case {
    const char* name;
    DWORD state, lastResult;
    OmaSessionType requested;
    std::vector<std::u16string> texts;
    Buttons buttons = kUnchanged;
    BOOL reset = FALSE;
  };
  // State 1 is a running session and state 0 an ended one, where a last result other than 0, such
  // as 1282, means failure. A running FUMO session expects the PRL text. Only a completed
  // activation expects bReset, and state 3 expects nothing.
  const Case cases[] = {
      {"activation running", 1, 0, OMA_SESSION_ACTIVATION, {u"OMADM Activation is in Progress"}},
      {"PRL update running", 1, 0, OMA_SESSION_PRL_UPDATE, {u"PRL Update is in Progress"}},
      {"FUMO running", 1, 0, OMA_SESSION_FUMO, {u"PRL Update is in Progress"}},
      {"failed", 0, 1282, OMA_SESSION_ACTIVATION, {u"OMADM Session Failed, Check Account \r\n or Try Again"},
       kActionsOn},
      {"activation complete", 0, 0, OMA_SESSION_ACTIVATION, {u"OMADM Activation is Complete"}, kUnchanged, TRUE},
      {"PRL update complete", 0, 0, OMA_SESSION_PRL_UPDATE,
       {u"PRL Update is Complete!!! \r\nModem will now reset. \r\nPlease exit the application. "}},
      {"other state", 3, 0, OMA_SESSION_ACTIVATION, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionStateCopy session;
    // Word 0 carries the state and word 5 the last result; the row sets no other word.
    session.adwWords[0] = c.state;
    session.adwWords[5] = c.lastResult;
    const SessionUpdate update = DescribeSessionState(session, c.requested);
    EXPECT_EQ(update.status.texts, c.texts);
    ExpectButtons(update.status.layout, c.buttons);
    EXPECT_EQ(update.bReset, c.reset);
  }
}

}  // namespace
