// The R-UIM PIN, R-UIM call-control and roaming option pages in the control
// panel, over the simulated modem module's tool surface: the PIN page's
// decisions from the card status, the request records its actions build, the
// call-control dial strings and stored numbers, and the roaming value with
// its wait for the modem.
#include <cstring>

#include "host/orloapi_tools.h"
#include "host/shell.h"
#include "orlotools.h"
#include "shellpanel_test_support.h"

namespace {

using namespace dialogpack::shellpanel;

class RuimPagesTest : public sptest::ShellpanelTest {
 protected:
  // Current and configured mode both start on the R-UIM, so a test that needs another mode has to
  // change the card itself. The base set-up runs first and these values go on top of it.
  void SetUp() override {
    ShellpanelTest::SetUp();
    sptest::SetMakerDword(u"FeaturesSupported", 0x80);
    orlo::UimCard card = orlo::Card();
    card.rtreCurrent = ORLO_RTRE_RUIM;
    card.rtreConfigured = ORLO_RTRE_RUIM;
    orlo::SetCard(card);
  }
  // Shows a page once the library is connected.
  HWND ShowConnected(UINT title) {
    // Counted before the panel opens, because the connect may happen before ShowPage returns. The
    // call log can hold connects of earlier panels in the same test, so a rise in the count is
    // awaited, not a first call.
    const size_t connects = orlo::CallsTo("QCWWANConnect").size();
    // A helper that returns a value cannot use the ASSERT macros, so failure is passed on as a
    // null window and each caller asserts on it.
    if (OpenPanel() == nullptr) return nullptr;
    HWND page = ShowPage(title);
    // The wait is for the call, not for its success, so it also ends when a test forces
    // QCWWANConnect to fail.
    EXPECT_TRUE(sptest::WaitUntil([&] { return orlo::CallsTo("QCWWANConnect").size() > connects; }));
    return page;
  }
  // The PIN page once connected and refreshed by its timer.
  HWND OpenPinPage() {
    HWND page = ShowConnected(kStrRuimPinTitle);
    if (page != nullptr) Tick(page);
    return page;
  }
  // One second of a page timer that runs on: its thread waits for the next
  // tick once this one is done.
  void Tick(HWND page) {
    // Taken before the clock moves. At 5000 ms this gives 7000: advancing to 6000 fires the tick,
    // and the page's thread then waits for 7000, which shows that the tick's work is over. A timer
    // that ends in this tick never sets that deadline, and the check fails; use TickUntil there.
    const uint64_t next = host::clock::NowMs() + 2000;
    host::clock::Advance(1000);
    EXPECT_TRUE(host::clock::WaitForDeadline(next));
    Settle(page);
  }
  // One second of a page timer that may end, and what it leads to.
  template <typename F>
  void TickUntil(HWND page, F holds) {
    // No deadline is awaited, as a timer that stops sets none; the condition takes its place.
    // Choose one that does not hold yet, or the wait may end without showing that the tick has
    // run.
    host::clock::Advance(1000);
    EXPECT_TRUE(sptest::WaitUntil(holds));
    Settle(page);
  }
  // Empties the field first, then enters the text as typed input, so a second call replaces the
  // text and does not append to it. A failed ASSERT in here leaves this helper, not the test that
  // called it.
  static void Type(HWND page, int id, std::u16string_view text) {
    SetDlgItemTextW(page, id, u"");
    ASSERT_TRUE(host::window::TypeText(GetDlgItem(page, id), text));
  }
  // The length is passed in because the code fields of the records carry their own length byte and
  // are not read as terminated strings.
  static std::string Code(const BYTE* bytes, size_t length) { return std::string(reinterpret_cast<const char*>(bytes), length); }
  // Checks the half-open range from `from` up to but not including `to`; an empty range counts as
  // zero.
  static bool AllZero(const BYTE* bytes, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
      if (bytes[i] != 0) return false;
    return true;
  }
};

// A card-status record with one slot and one 1X application.
OrloUimCardStatus CardRecord(BYTE pinState, BYTE pinRetries = 3, BYTE pukRetries = 10, BYTE universal = 0,
                             BYTE upinState = 0, WORD index = 0x0000) {
  // Value-initialised, so slots and applications not filled in below stay zero.
  OrloUimCardStatus card{};
  card.wGwPrimary = ORLO_NO_APPLICATION;
  // The high byte names the slot and the low byte the application in it: 0x0100 is slot 1,
  // application 0, and 0x0003 is slot 0, application 3. With one slot and one application filled
  // in here, both point outside the record.
  card.w1xPrimary = index;
  card.wGwSecondary = ORLO_NO_APPLICATION;
  card.w1xSecondary = ORLO_NO_APPLICATION;
  card.bSlotCount = 1;
  card.aSlots[0].bCardState = ORLO_CARD_PRESENT;
  // The universal PIN's state belongs to the slot, while the flag that selects it, bUniversalPin,
  // belongs to the application. With the flag at 1 the page has to take this state in place of
  // bPin1State.
  card.aSlots[0].bUniversalPinState = upinState;
  card.aSlots[0].bAppCount = 1;
  OrloUimApplication& app = card.aSlots[0].aApps[0];
  app.bAppType = ORLO_APP_RUIM;
  app.bUniversalPin = universal;
  app.bPin1State = pinState;
  app.bPin1Retries = pinRetries;
  app.bPuk1Retries = pukRetries;
  return card;
}

TEST_F(RuimPagesTest, ThePinPageShowsWhatTheCardStatusAndTheConfigurationSay) {
  struct View {
    const char16_t* state;        // 9004
    const char16_t* instruction;  // 745
    const char16_t* action;       // 607
    // The rows fill these by position, so a new flag or a changed order needs all rows adjusted.
    bool actionShown, entryLabel, newLabel, entry, newEntry, change;
    const char16_t* entryLabelText;
  };
  const View kNoCard{u"Unknown", nullptr, u"Dismiss", false, false, false, false, false, false, nullptr};
  const struct {
    const char* name;
    // An empty optional makes the call itself fail, which differs from a record that is read but
    // names no usable application.
    std::optional<OrloUimCardStatus> card;  // none: the read fails
    std::optional<BYTE> rtre;               // none: the read fails
    // Two rows show where the numbers come from. CardRecord(4, 0, 9) is blocked with no PIN tries
    // left, so the text gives the 9 PUK tries. CardRecord(1, 2, 10, 1, 2) has PIN1 state 1 but
    // universal state 2, so the page says Verified, still with the 2 tries of PIN1.
    View view;
    // Rows that share kNoCard differ here: configuration 2 gives the "not in RUIM mode" text, and
    // an unreadable configuration the "Invalid SIM" one.
    const char16_t* instruction;
  } cases[] = {
      {"configuration 2", CardRecord(1), 2, kNoCard, u"Phone is not in RUIM mode."},
      {"configuration unreadable", CardRecord(1), std::nullopt, kNoCard, u"Invalid SIM or No SIM."},
      {"card status unreadable", std::nullopt, ORLO_RTRE_RUIM, kNoCard, u"Invalid SIM or No SIM."},
      {"no 1X application", CardRecord(1, 3, 10, 0, 0, 0xFFFF), ORLO_RTRE_RUIM, kNoCard, u"Invalid SIM or No SIM."},
      {"a slot the record does not fill", CardRecord(1, 3, 10, 0, 0, 0x0100), ORLO_RTRE_RUIM, kNoCard,
       u"Invalid SIM or No SIM."},
      {"an application the slot does not fill", CardRecord(1, 3, 10, 0, 0, 0x0003), ORLO_RTRE_RUIM, kNoCard,
       u"Invalid SIM or No SIM."},
      {"state 1", CardRecord(1, 3), ORLO_RTRE_RUIM,
       {u"Pin Locked", nullptr, u"Verify", true, true, false, true, false, false, u"PIN"},
       u"Please input your PIN code. Retry chance:3"},
      {"state 2", CardRecord(2, 2), ORLO_RTRE_RUIM,
       {u"Verified", nullptr, u"Disable", true, true, true, true, true, true, u"PIN"},
       u"You can disable SIM lock with the PIN code. Retry chance:2"},
      {"state 3", CardRecord(3, 3), ORLO_RTRE_RUIM,
       {u"Disabled", nullptr, u"Enable", true, true, true, true, true, true, u"PIN"},
       u"You can enable SIM lock with the PIN code. Retry chance:3"},
      {"state 4 shows the PUK retries", CardRecord(4, 0, 9), ORLO_RTRE_RUIM,
       {u"Blocked", nullptr, u"Unblock", true, true, true, true, true, false, u"PUK"},
       u"You can unblock the SIM card with the PUK code. Retry chance:9"},
      {"state 5", CardRecord(5, 0, 0), ORLO_RTRE_RUIM,
       {u"Permanently blocked", nullptr, u"Dismiss", false, false, false, false, false, false, nullptr},
       u"Your SIM card is permanently blocked. Please contact customer service to replace the SIM card"},
      {"the universal PIN's state, the PIN1 retries", CardRecord(1, 2, 10, 1, 2), ORLO_RTRE_RUIM,
       {u"Verified", nullptr, u"Disable", true, true, true, true, true, true, u"PIN"},
       u"You can disable SIM lock with the PIN code. Retry chance:2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row forces its answers for 1000 calls, far more than it uses; without this the
    // leftovers would answer for the next row.
    orlo::ClearForced();
    if (c.card) {
      orlo::ForceNext("VekUimGetCardStatus", 0, {orlo::Out(1, *c.card)}, 1000);
    } else {
      orlo::ForceNext("VekUimGetCardStatus", orlo::kStatusGeneralFailure, {}, 1000);
    }
    if (c.rtre) {
      // Both outputs get the same value, so these rows do not tell which of the two the page
      // follows; the call-control test below does that for its own page.
      orlo::ForceNext("GetRTREConfig", 0, {orlo::Out(0, *c.rtre), orlo::Out(1, *c.rtre)}, 1000);
    } else {
      orlo::ForceNext("GetRTREConfig", orlo::kStatusGeneralFailure, {}, 1000);
    }
    HWND page = OpenPinPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Text(page, kCtlPinState), c.view.state);
    EXPECT_EQ(Text(page, kCtlPinInstruction), c.instruction);
    EXPECT_EQ(Text(page, kCtlPinAction), c.view.action);
    EXPECT_EQ(Shown(page, kCtlPinAction), c.view.actionShown);
    EXPECT_EQ(Shown(page, kCtlPinEntryLabel), c.view.entryLabel);
    EXPECT_EQ(Shown(page, kCtlPinNewEntryLabel), c.view.newLabel);
    EXPECT_EQ(Shown(page, kCtlPinEntry), c.view.entry);
    EXPECT_EQ(Shown(page, kCtlPinNewEntry), c.view.newEntry);
    EXPECT_EQ(Shown(page, kCtlPinChange), c.view.change);
    // Null in the rows whose entry label is hidden, where its text does not matter.
    if (c.view.entryLabelText != nullptr) {
      EXPECT_EQ(Text(page, kCtlPinEntryLabel), c.view.entryLabelText);
    }
    if (c.view.newLabel) {
      EXPECT_EQ(Text(page, kCtlPinNewEntryLabel), u"New PIN");
    }
    // The next row needs a newly opened panel, so a panel that will not close ends the test here.
    ASSERT_TRUE(host::shellhost::controlpanel::Close(false));
  }
  // Left by the last row, the one with the universal flag set: index 0x0000 gives slot 0 and
  // application 0, and 2 is the state passed for the slot.
  EXPECT_TRUE(sptest::LogHas("curRTRE:1, slot:0 appl:0, univ_pin:1, upin_state:2"));
}

TEST_F(RuimPagesTest, WithoutTheModemApiThePinPageSaysThePhoneIsOff) {
  // Forced for 1000 calls so that the connects of later ticks fail too.
  orlo::ForceNext("QCWWANConnect", orlo::kStatusGeneralFailure, {}, 1000);
  HWND page = OpenPinPage();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(Text(page, kCtlPinState), u"Unknown");
  EXPECT_EQ(Text(page, kCtlPinInstruction), u"Phone is not powered on.");
  EXPECT_EQ(Text(page, kCtlPinAction), u"Dismiss");
  EXPECT_FALSE(Shown(page, kCtlPinAction));
  // The poll goes on every second while the page shows.
  const size_t tries = orlo::CallsTo("QCWWANConnect").size();
  Tick(page);
  // Exactly one more try for one second; Tick has waited for the following deadline, so the count
  // is final when it is read.
  EXPECT_EQ(orlo::CallsTo("QCWWANConnect").size(), tries + 1);
  // Without a connection the page must stop before the card read, so its texts cannot come from a
  // card record.
  EXPECT_TRUE(orlo::CallsTo("VekUimGetCardStatus").empty());
}

TEST_F(RuimPagesTest, EachPinActionSendsItsRecordAndReportsTheOutcome) {
  // The checks below read the sent PIN records back from the call log, so the log has to keep
  // them.
  orlo::KeepPinRequestsInLog(true);
  struct Pins {
    // These decide what the one action button does: enabled and not verified verifies, enabled and
    // verified disables the lock, not enabled enables it, and no tries left unblocks.
    bool enabled, verified;
    ULONG verifyLeft;
  };
  const struct {
    const char* name;
    Pins pins;
    const char16_t* first;   // typed in 9002
    const char16_t* second;  // typed in 9003
    int button;
    const char* function;
    // Null for the wrong PIN on disabling, whose longer text with status and counts is checked in
    // the next test; the icon is still checked here.
    const char16_t* box;
    UINT icon;
    bool entriesEmptied;
  } cases[] = {
      {"verify", {true, false, 3}, u"1234", u"", kCtlPinAction, "VekUimVerifyPin", u"PIN verified correcly.",
       MB_ICONINFORMATION, true},
      {"verify, wrong PIN", {true, false, 3}, u"9999", u"", kCtlPinAction, "VekUimVerifyPin", u"Incorrect PIN",
       MB_ICONSTOP, true},
      {"disable", {true, true, 3}, u"1234", u"", kCtlPinAction, "VekUimSetPinProtection",
       u"PIN lock disabled successfully", MB_ICONINFORMATION, true},
      {"disable, wrong PIN", {true, true, 3}, u"1111", u"", kCtlPinAction, "VekUimSetPinProtection",
       nullptr, MB_ICONSTOP, true},
      {"enable", {false, false, 3}, u"1234", u"", kCtlPinAction, "VekUimSetPinProtection",
       u"PIN lock enabled successfully", MB_ICONINFORMATION, true},
      {"unblock, a PUK of nine characters cut to eight", {true, false, 0}, u"123456789", u"4321", kCtlPinAction,
       "VekUimUnblockPin", u"PIN unblocked successfully", MB_ICONINFORMATION, true},
      {"change", {true, true, 3}, u"1234", u"2468", kCtlPinChange, "VekUimChangePin", u"PIN changed successfully",
       MB_ICONINFORMATION, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orlo::SimPins pins = orlo::Pins();
    // Set again for each row because a row may change the PIN: unblocking makes it 4321, and the
    // change row after it starts from 1234.
    pins.pin1.code = "1234";
    pins.pin1.puk = "12345678";
    pins.pin1.enabled = c.pins.enabled;
    pins.pin1.verified = c.pins.verified;
    pins.pin1.verifyLeft = c.pins.verifyLeft;
    orlo::SetPins(pins);
    host::window::ResetMessageBoxes();
    HWND page = OpenPinPage();
    ASSERT_NE(page, nullptr);
    // Comes after the page has opened, to drop the calls of opening and the rows before. Two rows
    // in turn send VekUimVerifyPin, and the second would otherwise find two calls.
    orlo::ClearCalls();
    Type(page, kCtlPinEntry, c.first);
    if (c.second[0] != 0) Type(page, kCtlPinNewEntry, c.second);
    Click(page, c.button);

    const auto calls = orlo::CallsTo(c.function);
    // One request even when the PIN is wrong: a silent repeat would use up another of the card's
    // few tries.
    ASSERT_EQ(calls.size(), 1u);
    const auto session = calls[0].Input<OrloUimSession>(0);
    ASSERT_TRUE(session.has_value());
    EXPECT_EQ(session->bSessionType, ORLO_SESSION_PRIMARY_1X);
    EXPECT_EQ(session->bAidLength, 0);
    // Made a std::string so that the comparisons below go by text; comparing the char pointers
    // would compare addresses.
    const std::string function = c.function;
    if (function == "VekUimVerifyPin") {
      const auto r = calls[0].Input<OrloUimVerifyPin>(1);
      ASSERT_TRUE(r.has_value());
      EXPECT_EQ(r->bPinId, ORLO_PIN_ID_PIN1);
      EXPECT_EQ(r->bPinLength, 4);
      EXPECT_EQ(Code(r->abPin, 4), host::Narrow(c.first));
      // The field is longer than the code, and whatever follows the four digits must be zero so
      // that no stray bytes go to the modem.
      EXPECT_TRUE(AllZero(r->abPin, 4, ORLO_UIM_CODE_BYTES));
    } else if (function == "VekUimSetPinProtection") {
      const auto r = calls[0].Input<OrloUimSetPinProtection>(1);
      ASSERT_TRUE(r.has_value());
      EXPECT_EQ(r->bPinId, ORLO_PIN_ID_PIN1);
      // The request carries the wanted state, the opposite of the present one: lock on sends 0 to
      // disable it, lock off sends 1 to enable it.
      EXPECT_EQ(r->bProtection, c.pins.enabled ? 0 : 1);
      EXPECT_EQ(r->bPinLength, 4);
      EXPECT_EQ(Code(r->abPin, 4), host::Narrow(c.first));
    } else if (function == "VekUimUnblockPin") {
      const auto r = calls[0].Input<OrloUimUnblockPin>(1);
      ASSERT_TRUE(r.has_value());
      EXPECT_EQ(r->bPinId, ORLO_PIN_ID_PIN1);
      EXPECT_EQ(r->bPukLength, 8);
      EXPECT_EQ(Code(r->abPuk, 8), "12345678");
      // Nine characters were typed. The length must be 8, and this check also catches a ninth
      // digit written to the record behind it.
      EXPECT_TRUE(AllZero(r->abPuk, 8, ORLO_UIM_CODE_BYTES));
      EXPECT_EQ(r->bNewPinLength, 4);
      EXPECT_EQ(Code(r->abNewPin, 4), "4321");
    } else {
      const auto r = calls[0].Input<OrloUimChangePin>(1);
      ASSERT_TRUE(r.has_value());
      EXPECT_EQ(r->bPinId, ORLO_PIN_ID_PIN1);
      EXPECT_EQ(r->bOldPinLength, 4);
      EXPECT_EQ(Code(r->abOldPin, 4), "1234");
      EXPECT_EQ(r->bNewPinLength, 4);
      EXPECT_EQ(Code(r->abNewPin, 4), "2468");
    }
    const auto boxes = host::window::MessageBoxLog();
    ASSERT_EQ(boxes.size(), 1u);
    if (c.box != nullptr) {
      EXPECT_EQ(boxes[0].text, c.box);
    }
    EXPECT_EQ(boxes[0].caption, u"Phone Security");
    EXPECT_EQ(boxes[0].owner, page);
    // The type also holds the button flags, so it is masked with the icon before comparing.
    EXPECT_EQ(boxes[0].type & c.icon, c.icon);
    if (c.entriesEmptied) {
      EXPECT_EQ(Text(page, kCtlPinEntry), u"");
      EXPECT_EQ(Text(page, kCtlPinNewEntry), u"");
    }
    ASSERT_TRUE(host::shellhost::controlpanel::Close(false));
  }
  // Another test's phone number ("5551234") may be in the shared log: a code
  // counts only as a number of its own.
  for (const char* code : {"1234", "9999", "1111", "123456789", "12345678", "4321", "2468"}) {
    // The nine-character PUK is searched for both as typed and as cut to eight, so neither form
    // may appear.
    EXPECT_FALSE(sptest::LogHasCode(code)) << "no PIN or PUK in the log: " << code;
  }
}

TEST_F(RuimPagesTest, AWrongPinLeavesTheRetriesOnThePage) {
  orlo::SimPins pins = orlo::Pins();
  pins.pin1.enabled = true;
  orlo::SetPins(pins);
  HWND page = OpenPinPage();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(Text(page, kCtlPinInstruction), u"Please input your PIN code. Retry chance:3");
  Type(page, kCtlPinEntry, u"0000");
  Click(page, kCtlPinAction);
  // Read with no tick in between: the page refreshes itself after the action, and one wrong try
  // takes 3 down to 2.
  EXPECT_EQ(Text(page, kCtlPinInstruction), u"Please input your PIN code. Retry chance:2");
  // A wrong PIN while the PIN lock is on: the failure names the result and both counts.
  pins = orlo::Pins();
  // Puts the simulated card into the verified state with all three tries back, so the action
  // button now disables the lock. The page learns of it at its next tick, which the wait below
  // covers.
  pins.pin1.verified = true;
  pins.pin1.verifyLeft = 3;
  orlo::SetPins(pins);
  TickUntil(page, [&] { return Text(page, kCtlPinState) == u"Verified"; });
  host::window::ResetMessageBoxes();
  Type(page, kCtlPinEntry, u"0000");
  Click(page, kCtlPinAction);
  const auto boxes = host::window::MessageBoxLog();
  ASSERT_EQ(boxes.size(), 1u);
  // The text carries the status in decimal, then the tries left for PIN and PUK: one wrong PIN
  // takes 3 to 2, and the PUK count stays at 10.
  EXPECT_EQ(boxes[0].text, u"Incorrect PIN, error code: " + std::u16string(host::Widen(std::to_string(
                                orlo::kStatusIncorrectPin))) + u", retry count:2, 10");
}

// ---- call control ----

TEST_F(RuimPagesTest, CallControlDialsTheFeatureCodesAndStoresTheNumbers) {
  HWND page = ShowConnected(kStrRuimCallControlTitle);
  ASSERT_NE(page, nullptr);
  // TickUntil and not Tick, because this page's timer ends once the configuration has been read
  // and would set no further deadline.
  TickUntil(page, [&] { return Enabled(page, kCtlForwardAllSet); });
  const struct {
    const char* name;
    int edit;  // 0: nothing typed
    const char16_t* typed;
    int button;
    // A set button puts its feature code before the number: *72 and 5551234 give *725551234, and
    // *92 and 12*# give *9212*#. The cancel buttons dial the same code with a 0 behind it, such as
    // *720.
    const char16_t* dialled;  // nullptr: nothing
    const char16_t* value;    // the registry value written (nullptr: none)
    bool refused;             // "Incorrect phone number"
  } cases[] = {
      {"forward all", kCtlForwardAll, u"5551234", kCtlForwardAllSet, u"*725551234", u"ForwardAllVoiceCall", false},
      {"forward on busy, empty", kCtlForwardBusy, u"", kCtlForwardBusySet, nullptr, u"ForwardOnBusy", false},
      {"no answer, star and hash", kCtlForwardNoAnswer, u"12*#", kCtlForwardNoAnswerSet, u"*9212*#",
       u"ForwardOnNoAnswer", false},
      {"out of reach, a hyphen", kCtlForwardUnreachable, u"555-1234", kCtlForwardUnreachableSet, nullptr,
       u"ForwardOnOutOfReach", true},
      {"cancel all", 0, nullptr, kCtlForwardAllCancel, u"*720", nullptr, false},
      {"cancel busy", 0, nullptr, kCtlForwardBusyCancel, u"*900", nullptr, false},
      {"cancel no answer", 0, nullptr, kCtlForwardNoAnswerCancel, u"*920", nullptr, false},
      {"cancel out of reach", 0, nullptr, kCtlForwardUnreachableCancel, u"*680", nullptr, false},
      {"fixed 1", 0, nullptr, kCtlFixedCode1, u"*730", nullptr, false},
      {"fixed 2", 0, nullptr, kCtlFixedCode2, u"*74", nullptr, false},
      {"fixed 3", 0, nullptr, kCtlFixedCode3, u"*740", nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Taking the requests also empties the list, so this call throws away what earlier rows left
    // and the one after the click sees this row alone.
    host::shell::TakeMakeCallRequests();
    host::window::ResetMessageBoxes();
    // Tested before typed[0] is looked at, since the rows that type nothing have a null text
    // there.
    if (c.edit != 0) {
      SetDlgItemTextW(page, c.edit, u"");
      if (c.typed[0] != 0) {
        ASSERT_TRUE(host::window::TypeText(GetDlgItem(page, c.edit), c.typed));
      }
    }
    Click(page, c.button);
    const auto requests = host::shell::TakeMakeCallRequests();
    if (c.dialled == nullptr) {
      EXPECT_TRUE(requests.empty());
    } else {
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_EQ(requests[0].destination, c.dialled);
      EXPECT_TRUE(requests[0].application.empty());
    }
    const auto boxes = host::window::MessageBoxLog();
    // An empty number is not a refused one: it dials nothing and shows no box, while the hyphen in
    // 555-1234 brings up the error.
    EXPECT_EQ(boxes.size(), c.refused ? 1u : 0u);
    if (c.refused && !boxes.empty()) {
      EXPECT_EQ(boxes[0].text, u"Incorrect phone number");
      EXPECT_EQ(boxes[0].caption, u"RUIM Call Control");
      // This box has no owner window, unlike those of the PIN page, which belong to the page.
      EXPECT_EQ(boxes[0].owner, nullptr);
    }
    if (c.value != nullptr) {
      // Two bytes a character, no terminator; an empty or refused number is stored too.
      HKEY key = nullptr;
      ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Halvard Inc\\RIL\\CDMACallControl", 0, KEY_READ, &key),
                ERROR_SUCCESS);
      BYTE bytes[600] = {};
      DWORD size = sizeof(bytes), type = 0;
      ASSERT_EQ(RegQueryValueExW(key, c.value, nullptr, &type, bytes, &size), ERROR_SUCCESS);
      RegCloseKey(key);
      EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
      // Not null here: the rows that name a registry value are the same ones that type into a
      // field.
      const std::u16string typed = c.typed;
      // 5551234 must take 14 bytes; a stored terminator would make it 16. The empty number gives a
      // value of size 0, which still has to exist.
      ASSERT_EQ(size, typed.size() * 2);
      EXPECT_EQ(std::memcmp(bytes, typed.data(), size), 0);
    }
  }
}

TEST_F(RuimPagesTest, CallControlFillsItsNumbersAndFollowsTheConfiguration) {
  HKEY key = nullptr;
  // Creates the key if it is missing. It has to be filled before the panel opens, since the fields
  // are checked before any tick.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Halvard Inc\\RIL\\CDMACallControl", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const std::u16string busy = u"3334444";
  // Stored without a terminator, as the page itself stores numbers, so the reader has to end the
  // string by the size: 7 characters, 14 bytes.
  RegSetValueExW(key, u"ForwardOnBusy", 0, REG_SZ, reinterpret_cast<const BYTE*>(busy.c_str()),
                 static_cast<DWORD>(busy.size() * 2));
  const DWORD number = 5;
  RegSetValueExW(key, u"ForwardOnNoAnswer", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4);
  RegCloseKey(key);
  // The configuration cannot be read at first: everything is disabled and the page asks again each second.
  orlo::ForceNext("GetRTREConfig", orlo::kStatusGeneralFailure, {}, 2);
  // Opened without ShowConnected, so that the fields and disabled controls are seen as they stand
  // before the configuration has been read.
  ASSERT_NE(OpenPanel(), nullptr);
  HWND page = ShowPage(kStrRuimCallControlTitle);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(Text(page, kCtlForwardBusy), busy);
  EXPECT_EQ(Text(page, kCtlForwardNoAnswer), u"") << "a value of another type reads as none";
  EXPECT_EQ(Text(page, kCtlForwardAll), u"");
  const int kControls[] = {kCtlForwardAll, kCtlForwardBusy, kCtlForwardNoAnswer, kCtlForwardUnreachable,
                           kCtlForwardAllSet, kCtlForwardAllCancel, kCtlForwardBusySet, kCtlForwardBusyCancel,
                           kCtlForwardNoAnswerSet, kCtlForwardNoAnswerCancel, kCtlForwardUnreachableSet,
                           kCtlForwardUnreachableCancel, kCtlFixedCode1, kCtlFixedCode2, kCtlFixedCode3};
  for (int id : kControls) EXPECT_FALSE(Enabled(page, id)) << id;
  // Tick requires the timer to go on after this second, so the page must still be asking; during
  // the next second the read succeeds and the controls come on.
  Tick(page);
  TickUntil(page, [&] { return Enabled(page, kCtlFixedCode3); });
  for (int id : kControls) EXPECT_TRUE(Enabled(page, id)) << id;
  // Once read, the page stops asking.
  const size_t reads = orlo::CallsTo("GetRTREConfig").size();
  // Three seconds would have brought three more reads. No deadline is awaited, since the timer
  // should be gone.
  host::clock::Advance(3000);
  Settle(page);
  EXPECT_EQ(orlo::CallsTo("GetRTREConfig").size(), reads);
  ASSERT_TRUE(host::shellhost::controlpanel::Close(false));

  // Not on the R-UIM: disabled.
  orlo::UimCard card = orlo::Card();
  // Changes the current mode alone; the configured one is still ORLO_RTRE_RUIM from SetUp.
  // Disabled controls therefore show that this page goes by the current mode.
  card.rtreCurrent = 0;
  orlo::SetCard(card);
  page = ShowConnected(kStrRuimCallControlTitle);
  ASSERT_NE(page, nullptr);
  const size_t reads2 = orlo::CallsTo("GetRTREConfig").size();
  // Either sign will do, because the read may already have happened before reads2 was taken, and
  // then no further one need follow.
  TickUntil(page, [&] { return orlo::CallsTo("GetRTREConfig").size() > reads2 || !Enabled(page, kCtlFixedCode3); });
  for (int id : kControls) EXPECT_FALSE(Enabled(page, id)) << id;
}

// ---- roaming option ----

TEST_F(RuimPagesTest, TheRoamingOptionSetsTheValueResetsTheModemAndWaitsForIt) {
  orlo::CdmaSubscription cdma = orlo::Cdma();
  cdma.parameters.roamingPreference = 0;
  orlo::SetCdma(cdma);
  HWND page = ShowConnected(kStrRoamingOptionTitle);
  ASSERT_NE(page, nullptr);
  // The modem's value 0 selects the first option; waiting for the check mark shows that the first
  // read has arrived.
  TickUntil(page, [&] { return Checked(page, kCtlRoamOption0); });
  EXPECT_TRUE(Checked(page, kCtlRoamOption0));
  EXPECT_FALSE(Checked(page, kCtlRoamOption1));
  EXPECT_FALSE(Checked(page, kCtlRoamGuard));
  EXPECT_EQ(host::window::CurrentCursorName(), "arrow") << "the first read ended the init's wait";

  // The modem restarts: reads fail until it is back; the wait cursor stays.
  orlo::ForceNext("GetCDMANetworkParameters", orlo::kStatusNotConnected, {}, 2);
  Click(page, kCtlRoamOption1);
  // The modem holds the new value right after the click, although reading it back is made to fail:
  // the write does not depend on the wait that follows.
  EXPECT_EQ(orlo::Cdma().parameters.roamingPreference, 1u);
  EXPECT_EQ(host::window::CurrentCursorName(), "wait");
  EXPECT_FALSE(Checked(page, kCtlRoamOption0));
  EXPECT_FALSE(Checked(page, kCtlRoamOption1)) << "no value read yet";
  // A failed read must keep the timer running, which Tick verifies, and leave the wait cursor in
  // place.
  Tick(page);
  EXPECT_EQ(host::window::CurrentCursorName(), "wait");
  // The cursor goes back when a read succeeds, and that same read supplies the value for the check
  // mark tested next.
  TickUntil(page, [] { return host::window::CurrentCursorName() == "arrow"; });
  EXPECT_TRUE(Checked(page, kCtlRoamOption1));
  EXPECT_TRUE(sptest::LogHas("GetCDMANetworkParameters failed, status "));

  // The call guard is a registry setting.
  Click(page, kCtlRoamGuard);
  // Starts at 0 so that the 1 expected below has to come from the registry. The box was unchecked
  // before, so one click turns the guard on.
  DWORD guard = 0;
  EXPECT_EQ(GetRegValue(HKEY_CURRENT_USER, u"Software\\Halvard Inc\\System", u"RoamGuard", guard), 0);
  EXPECT_EQ(guard, 1u);
}

TEST_F(RuimPagesTest, CancelWhileTheRoamingPageWaitsBringsTheNormalCursorBack) {
  orlo::CdmaSubscription cdma = orlo::Cdma();
  cdma.parameters.roamingPreference = 0;
  orlo::SetCdma(cdma);
  HWND page = ShowConnected(kStrRoamingOptionTitle);
  ASSERT_NE(page, nullptr);
  TickUntil(page, [&] { return Checked(page, kCtlRoamOption0); });
  // The arrow is required here so that the wait cursor seen after the click belongs to the click
  // and not to the page's opening.
  ASSERT_EQ(host::window::CurrentCursorName(), "arrow");

  // The modem restarts and does not answer the read: the page waits.
  orlo::ForceNext("GetCDMANetworkParameters", orlo::kStatusNotConnected, {}, 1000);
  Click(page, kCtlRoamOption1);
  // With 1000 failures forced, no successful read can end this wait during the test, so the arrow
  // after closing has to come from the closing itself.
  ASSERT_EQ(host::window::CurrentCursorName(), "wait");
  // The user leaves with Cancel: the sheet and its pages go, and so does the wait.
  ASSERT_TRUE(host::shellhost::controlpanel::Close(false));
  EXPECT_EQ(host::window::CurrentCursorName(), "arrow");
  // No timer of the page is left to read the modem.
  const size_t reads = orlo::CallsTo("GetCDMANetworkParameters").size();
  host::clock::Advance(3000);
  EXPECT_EQ(orlo::CallsTo("GetCDMANetworkParameters").size(), reads);
  // Most of the 1000 forced failures are still unused; dropping them keeps them from answering
  // later reads.
  orlo::ClearForced();
}

}  // namespace
