// Test module "DialogTestPack": dialog templates with every control type, a
// menu, a menu bar, icons, bitmaps, an accelerator table and strings.
#include "test_pack_ids.h"

#include "host/module.h"
#include "host/resource.h"

namespace {

using namespace host::resource;

// Fills the test module's collection: each dialog is described as a Dialog value and added under
// an id, then menus, menu bars, icons, a bitmap, accelerators and raw data follow. The macro at
// the end of the file names this function as the module's filler, while strings are passed to a
// macro of their own. The order of steps matters, because later templates are made from earlier
// values: the second page starts as a copy of the first, the shifted statics reuse the unshifted
// ones, and the broken template is cut from the wide one.
void Fill(Collection& r) {
  Dialog all;
  all.style = WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_SETFONT;
  all.cx = 160;
  all.cy = 200;
  all.title = u"Every control";
  // The dialog manager takes tab order and radio groups from the order of the items. WS_GROUP on
  // the first radio button opens a group, and the second button must follow directly to belong to
  // it.
  all.items = {
      LText(u"Label text", kIdLabel, 4, 4, 100, 8),
      Icon(kIconApp, kIdIcon, 110, 4, 16, 16),
      Picture(kBitmapLogo, kIdBitmap, 130, 4, 24, 16),
      EditText(kIdEdit, 4, 16, 100, 12),
      EditText(kIdReadOnly, 4, 30, 100, 12, ES_READONLY | ES_AUTOHSCROLL),
      CheckBox(u"Log2File", kIdCheck, 4, 44, 60, 10),
      RadioButton(u"One", kIdRadio1, 4, 56, 40, 10, WS_GROUP | WS_TABSTOP),
      RadioButton(u"Two", kIdRadio2, 50, 56, 40, 10),
      GroupBox(u"Group", kIdGroup, 2, 68, 156, 40),
      ListBox(kIdList, 4, 78, 70, 26),
      ComboBox(kIdCombo, 80, 78, 70, 60),
      ListView(kIdListView, 4, 110, 150, 30, LVS_REPORT | LVS_SINGLESEL | LVS_NOCOLUMNHEADER),
      Progress(kIdProgress, 4, 144, 150, 8),
      Tab(kIdTab, 4, 156, 150, 14),
      DefPushButton(u"OK", IDOK, 60, 182, 40, 12),
      PushButton(u"Cancel", IDCANCEL, 110, 182, 40, 12),
  };
  r.AddDialog(kDialogAll, all);

  Dialog small;
  small.style = WS_POPUP | WS_CAPTION | DS_SETFONT;
  small.cx = 100;
  small.cy = 60;
  small.title = u"Small";
  small.items = {EditText(kIdEdit, 4, 4, 90, 12), DefPushButton(u"OK", IDOK, 4, 40, 40, 12),
                 PushButton(u"Cancel", IDCANCEL, 50, 40, 40, 12)};
  r.AddDialog(kDialogSmall, small);
  // The same template a second time under a string name, so a lookup by name and one by
  // kDialogSmall find equal dialogs.
  r.AddDialog(u"NAMED", small);

  Dialog page1;
  // WS_CHILD makes this a page that needs a parent window, and DS_CONTROL lets the keyboard move
  // between the parent's controls and the page's.
  page1.style = WS_CHILD | DS_SETFONT | DS_CONTROL;
  page1.cx = 150;
  page1.cy = 150;
  page1.title = u"First";
  page1.items = {LText(u"Page one", kIdLabel, 4, 4, 100, 8), CheckBox(u"Option", kIdCheck, 4, 20, 80, 10)};
  r.AddDialog(kDialogPage1, page1);
  // The copy keeps the style and the 150 x 150 size; the title and the whole item list are then
  // replaced, so none of the first page's controls remain.
  Dialog page2 = page1;
  page2.title = u"Second";
  page2.items = {LText(u"Page two", kIdLabel, 4, 4, 100, 8), EditText(kIdEdit, 4, 20, 100, 12)};
  r.AddDialog(kDialogPage2, page2);

  // A dialog laid out for portrait and for landscape screens: the same
  // controls at other places, with other texts and another icon.
  Dialog portrait;
  portrait.style = WS_POPUP | WS_VISIBLE | DS_SETFONT;
  portrait.cx = 160;
  portrait.cy = 200;
  portrait.items = {
      LText(u"Portrait label", kRelayLabel, 4, 4, 100, 8),
      Icon(kIconApp, kRelayIcon, 4, 16, 16, 16),
      Picture(kBitmapLogo, kRelayBitmap, 30, 16, 24, 16),
      ListBox(kRelayList, 4, 40, 100, 80),
      ComboBox(kRelayCombo, 4, 124, 100, 60),
      PushButton(u"Go", kRelayButton, 4, 140, 40, 12),
      LText(u"Static A", 0xFFFF, 4, 160, 60, 8),
      EditText(kRelayEdit, 4, 172, 100, 12),
  };
  r.AddDialog(kDialogPortrait, portrait);
  Dialog wide;
  wide.style = WS_POPUP | WS_VISIBLE | DS_SETFONT;
  wide.cx = 200;
  wide.cy = 150;
  // Every id of the portrait dialog appears here again, in the same order. The static with 0xFFFF
  // has no id of its own, so only its place in the order or its text can pair it with the portrait
  // one.
  wide.items = {
      LText(u"Wide label", kRelayLabel, 110, 40, 80, 8),
      Icon(kIconOther, kRelayIcon, 110, 52, 16, 16),
      Picture(kBitmapLogo, kRelayBitmap, 130, 52, 24, 16),
      ListBox(kRelayList, 4, 4, 100, 24),
      ComboBox(kRelayCombo, 110, 4, 80, 60),
      PushButton(u"Go!", kRelayButton, 110, 80, 40, 12),
      LText(u"Static A wide", 0xFFFF, 110, 100, 60, 8),
      EditText(kRelayEdit, 4, 32, 100, 12),
  };
  r.AddDialog(kDialogWide, wide);
  Dialog twoStatics;
  twoStatics.style = WS_POPUP | WS_VISIBLE | DS_SETFONT;
  // Two statics share 0xFFFF here, so an id cannot tell them apart.
  twoStatics.items = {LText(u"First", 0xFFFF, 4, 4, 60, 8), LText(u"Second", 0xFFFF, 4, 20, 60, 8),
                      EditText(kRelayEdit, 4, 36, 100, 12)};
  r.AddDialog(kDialogTwoStatics, twoStatics);
  // Moves each control 80 units right, for example from x = 4 to 84. This must stay between the
  // two AddDialog calls: done earlier, both templates would be shifted alike. The cast is needed
  // because the sum is an int.
  for (auto& item : twoStatics.items) item.x = static_cast<int16_t>(item.x + 80);
  r.AddDialog(kDialogTwoStaticsWide, twoStatics);
  // A template cut short: its item count promises more than it holds.
  std::vector<uint8_t> cut = BuildDialog(wide);
  // Drops the last 12 bytes while the header still counts eight items. The subtraction is
  // unsigned, so the template must be longer than 12 bytes, which eight items guarantee.
  cut.resize(cut.size() - 12);
  // Added as raw data of type 5, RT_DIALOG, because AddDialog takes a Dialog value and could not
  // be given a damaged template.
  r.AddData(5, kDialogBroken, std::move(cut));

  r.AddMenu(kMenuMain, {MenuCommand(u"Select", kCmdSelect),
                        MenuPopup(u"Menu", {MenuCommand(u"Save", kCmdSave), MenuSeparator(),
                                            MenuCommand(u"Greyed", kCmdGreyed, MF_GRAYED),
                                            MenuCommand(u"Exit", kCmdExit)})});
  // The value 1 on the second key matches the zero-based position of the popup in kMenuMain:
  // "Select" is 0 and "Menu" is 1. Putting an item before the popup would mean changing it.
  r.AddMenuBar(kMenuBarMain, MenuBar{kMenuMain, {{u"Select", kCmdSelect}, {u"Menu", kCmdMenu, 1}}});
  // Menu id 0 with no popup position: this bar has no menu resource behind it and its keys only
  // carry commands.
  r.AddMenuBar(kMenuBarDone, MenuBar{0, {{u"Done", kCmdDone}, {u"Cancel", kCmdExit, -1, 0}}});
  r.AddIcon(kIconApp, 32, 32, u"app");
  r.AddIcon(kIconOther, 16, 16, u"other");
  r.AddBitmap(kBitmapLogo, 48, 32, u"logo");
  // FVIRTKEY makes the key a virtual-key code. Without it VK_F1, 0x70, would be read as the
  // character "p".
  r.AddAccelerators(kAccelMain, {{FVIRTKEY, VK_F1, kCmdSelect}, {FVIRTKEY, VK_F2, kCmdExit}});
  r.AddData(10, 777, {1, 2, 3, 4, 5});
}

}  // namespace

HR_MODULE_RESOURCES(Fill);
HR_MODULE_STRINGS({kStringTitle, u"Test title"}, {kStringPage, u"Page from string"});
