// shellpanel's part of dialogpack: the Data, Location and System pages with
// their wide layouts, the R-UIM PIN, R-UIM call-control and roaming option
// pages, and the status-bar data icons. A page laid out again takes the texts
// of its statics and buttons from the template, so these carry the texts the
// page's code gives them (texts.h).
#include "dialogpack.h"
#include "dialogpack/shellpanel_ids.h"
#include "texts.h"

namespace dialogpack {
namespace {

using namespace host::resource;
using namespace shellpanel;

// The layouts of one page differ in width only: a wide page puts its controls
// in a wider column.
struct Layout {
  // Both measures go unchanged to Page as the size of the template; controls take their width from
  // Width() instead.
  int16_t cx;
  int16_t cy;
  // Leaves 4 units free on each side, as controls start at x = 4. Radio buttons start at 8 and are
  // given w - 4, so they end at the same right edge: 8 + (cx - 8) - 4 = cx - 4.
  int Width() const { return cx - 8; }
};
constexpr Layout kNormal{kPageWidth, kPageHeight};
constexpr Layout kWide{kWidePageWidth, kWidePageHeight};

// Buttons keep their 60 units in both layouts and only the statics use the column's width. Each
// text has 30 units of height, so a wider column needs fewer lines but moves nothing below it.
Dialog DataPage(const Layout& l) {
  const int w = l.Width();
  return Page(u"Data", {PushButton(text::kProvisionButton, kCtlProvisionButton, 4, 4, 60, 14),
                        LText(std::u16string(text::kProvisionText) + text::kPelorusNote, kCtlProvisionText, 4, 22, w, 30),
                        PushButton(text::kRepairButton, kCtlRepairButton, 4, 56, 60, 14),
                        LText(std::u16string(text::kRepairText) + text::kRepairNoteGeneric, kCtlRepairText, 4, 74, w, 30)},
              l.cx, l.cy);
}

// WS_GROUP on the first radio button opens the group and the second joins it by leaving the flag
// out; a new choice belongs after them, without the flag.
Dialog LocationPage(const Layout& l) {
  const int w = l.Width();
  return Page(u"Location", {LText(text::kLocationInfoGeneric, kCtlLocationInfo, 4, 4, w, 40),
                            LText(text::kLocationLabel, kCtlLocationLabel, 4, 48, w, 10),
                            RadioButton(text::kLocationOn, kCtlLocationOn, 8, 60, w - 4, 10, WS_GROUP | WS_TABSTOP),
                            RadioButton(text::kLocationE911, kCtlLocationE911, 8, 72, w - 4, 10)},
              l.cx, l.cy);
}

// Two separate choices share this page. The WS_GROUP on the first privacy button ends the roaming
// group, so that choosing a privacy setting does not clear the roaming one.
Dialog SystemPage(const Layout& l) {
  const int w = l.Width();
  return Page(u"System", {LText(text::kRoamLabel, kCtlRoamLabel, 4, 4, w, 10),
                          RadioButton(text::kRoamAutomatic, kCtlRoam1, 8, 15, w - 4, 10, WS_GROUP | WS_TABSTOP),
                          RadioButton(text::kRoamHomeOnly, kCtlRoam2, 8, 26, w - 4, 10),
                          RadioButton(text::kRoamAffiliated, kCtlRoam3, 8, 37, w - 4, 10),
                          RadioButton(text::kRoamAny, kCtlRoam4, 8, 48, w - 4, 10),
                          CheckBox(text::kCallGuard, kCtlCallGuard, 4, 62, w, 10),
                          LText(text::kPrivacyLabel, kCtlPrivacyLabel, 4, 76, w, 10),
                          RadioButton(text::kPrivacyEnhanced, kCtlPrivacyEnhanced, 8, 87, w - 4, 10,
                                      WS_GROUP | WS_TABSTOP),
                          RadioButton(text::kPrivacyStandard, kCtlPrivacyStandard, 8, 98, w - 4, 10),
                          CheckBox(u"Set the time from the network", kCtlAutoTime, 4, 112, w, 10, WS_GROUP)},
              l.cx, l.cy);
}

// The form lays out the rows, and the buttons are added by hand because they share one line. Y()
// is still needed after Take(), to put them 4 units below the last row.
Dialog RuimPinPage() {
  Form form(50);
  form.Line(LText(u"", kCtlPinInstruction, 0, 0, 0, 0), 30)
      .Row(kNoId, u"PIN state:", field::Text(kCtlPinState))
      .Row(kCtlPinEntryLabel, u"PIN", field::Password(kCtlPinEntry))
      .Row(kCtlPinNewEntryLabel, u"New PIN", field::Password(kCtlPinNewEntry));
  std::vector<Item> items = form.Take();
  const int y = form.Y() + 4;
  items.push_back(PushButton(u"Verify", kCtlPinAction, 4, y, 60, 14));
  items.push_back(PushButton(u"Change PIN", kCtlPinChange, 70, y, 60, 14));
  return Page(u"R-UIM PIN", std::move(items));
}

// Each row ties an edit to its own Set and Cancel buttons, so a new condition needs three new ids
// and 28 more units of height.
Dialog RuimCallControlPage() {
  const struct {
    const char16_t* label;
    uint16_t edit, set, cancel;
  } rows[] = {{u"Forward all calls:", kCtlForwardAll, kCtlForwardAllSet, kCtlForwardAllCancel},
              {u"Forward when busy:", kCtlForwardBusy, kCtlForwardBusySet, kCtlForwardBusyCancel},
              {u"Forward on no answer:", kCtlForwardNoAnswer, kCtlForwardNoAnswerSet, kCtlForwardNoAnswerCancel},
              {u"Forward when unreachable:", kCtlForwardUnreachable, kCtlForwardUnreachableSet,
               kCtlForwardUnreachableCancel}};
  std::vector<Item> items;
  int y = 4;
  // Captions land at y = 4, 32, 60 and 88. The edit covers y + 11 to y + 23 and the taller buttons
  // y + 10 to y + 24, which centres them on it and leaves 4 units before the next caption.
  for (const auto& row : rows) {
    items.push_back(Caption(row.label, 4, y, 152));
    items.push_back(EditText(row.edit, 4, y + 11, 80, 12));
    items.push_back(PushButton(u"Set", row.set, 88, y + 10, 32, 14));
    items.push_back(PushButton(u"Cancel", row.cancel, 124, y + 10, 32, 14));
    y += 28;
  }
  // Here y is 116, just below the four rows. Three buttons of 48 with gaps of 4 end at 156, level
  // with the Cancel buttons above.
  items.push_back(PushButton(u"Cancel all", kCtlFixedCode1, 4, y, 48, 14));
  items.push_back(PushButton(u"Forward 2", kCtlFixedCode2, 56, y, 48, 14));
  items.push_back(PushButton(u"Cancel 2", kCtlFixedCode3, 108, y, 48, 14));
  return Page(u"R-UIM Call Control", std::move(items));
}

Dialog RoamingOptionPage() {
  // WS_GROUP on the check box closes the group of the two radio buttons.
  return Page(u"Roaming Option", {Caption(u"Roaming:", 4, 4, 152),
                                  RadioButton(u"Off", kCtlRoamOption0, 8, 15, 148, 10, WS_GROUP | WS_TABSTOP),
                                  RadioButton(u"On", kCtlRoamOption1, 8, 26, 148, 10),
                                  CheckBox(text::kCallGuard, kCtlRoamGuard, 4, 42, 152, 10, WS_GROUP)});
}

}  // namespace

// Both layouts of a page come from one builder, which keeps their ids and texts alike; a control
// added to only one of them would break the relayout.
void FillShellpanel(Collection& r) {
  r.AddDialog(kDlgData, DataPage(kNormal));
  r.AddDialog(kDlgDataWide, DataPage(kWide));
  r.AddDialog(kDlgLocation, LocationPage(kNormal));
  r.AddDialog(kDlgLocationWide, LocationPage(kWide));
  r.AddDialog(kDlgSystem, SystemPage(kNormal));
  r.AddDialog(kDlgSystemWide, SystemPage(kWide));
  r.AddDialog(kDlgRuimPin, RuimPinPage());
  r.AddDialog(kDlgRuimCallControl, RuimCallControlPage());
  r.AddDialog(kDlgRoamingOption, RoamingOptionPage());
  r.AddIcon(kIconDataDormant, 16, 16, u"data dormant");
  r.AddIcon(kIconDataRevA, 16, 16, u"EV-DO Rev A");
}

}  // namespace dialogpack
