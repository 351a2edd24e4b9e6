// handsetkit's part of dialogpack: its menu bars, the SPC dialog, the empty
// pages and the GSM pages' template (with its wide layout). The other pages
// are in handsetkit_cdma.cpp, handsetkit_provisioning.cpp and
// handsetkit_tools.cpp.
#include "dialogpack.h"
#include "dialogpack/handsetkit_ids.h"

namespace dialogpack {
namespace {

using namespace host::resource;
using namespace handsetkit;

// Adds handsetkit's menu bars and its simplest dialogs, then passes the same collection on to the
// three functions that add the remaining pages. A bar is either a row of plain command keys or a
// command key followed by a key that opens a popup. Where a page has a list and a direct variant,
// the two mostly differ in leaving: the list bar has Done as a key, the direct bar has Exit, and a
// popup, if there is one, holds the other command. Each bar is stored as a menu and as a menu bar
// under one id, so no two bars may share an id.
void AddMenuBars(Collection& r) {
  // These keys can be used again and again because AddBar and AddBarWithMenu take their keys by
  // value and move the text only out of their own copies.
  const Key done{u"Done", kCmdDone};
  const Key exit{u"Exit", kCmdExit};
  const Key menu{u"Menu", kCmdMenu};
  AddBar(r, kBarMain, {{u"Select", kCmdSelect}, exit});
  AddBar(r, kBarDone, {done, exit});
  AddBar(r, kBarSave, {done, {u"Save", kCmdSaveModes}});
  AddBar(r, kBarIota, {done});
  AddBarWithMenu(r, kBarListPage, done, menu,
                 {MenuCommand(u"Save", kCmdSave), MenuCommand(u"Refresh", kCmdRefresh), MenuSeparator(),
                  MenuCommand(u"Exit", kCmdExit)});
  AddBarWithMenu(r, kBarDirectPage, exit, menu, {MenuCommand(u"Save", kCmdSave), MenuCommand(u"Done", kCmdDone)});

  // A-key page: on carrier index 1 the save is a soft key of its own; on the
  // others a popup holds the two saves.
  const std::vector<MenuItem> leave = {MenuCommand(u"Done", kCmdDone), MenuCommand(u"Exit", kCmdExit)};
  AddBarWithMenu(r, kBarAuthKeyPelorusList, {u"Save", kCmdSaveAuthKey}, menu, leave);
  AddBarWithMenu(r, kBarAuthKeyPelorusDirect, {u"Save", kCmdSaveAuthKey}, menu, leave);
  // Unlike the "Save" key above, this one saves nothing itself: it has its own command,
  // kCmdAuthKeyMenu, and opens the popup whose items carry the two saves.
  const Key saves{u"Save", kCmdAuthKeyMenu};
  AddBarWithMenu(r, kBarAuthKeyList, done, saves,
                 {MenuCommand(u"Save A-key", kCmdSaveAuthKey), MenuCommand(u"Save value", kCmdSaveSecondValue),
                  MenuSeparator(), MenuCommand(u"Exit", kCmdExit)});
  AddBarWithMenu(r, kBarAuthKeyDirect, exit, saves,
                 {MenuCommand(u"Save A-key", kCmdSaveAuthKey), MenuCommand(u"Save value", kCmdSaveSecondValue),
                  MenuSeparator(), MenuCommand(u"Done", kCmdDone)});

  AddBar(r, kBarRtnDirect, {{u"Reset", kCmdRtnReset}, exit});
  AddBar(r, kBarRtnList, {{u"Reset", kCmdRtnReset}, done});
  AddBarWithMenu(r, kBarGsm3G, {u"Open", kCmdGsmOpenItem}, menu,
                 {MenuCommand(u"Close", kCmdGsmClose), MenuCommand(u"Exit", kCmdExit)});
  AddBar(r, kBarLoopbackConnect, {{u"Dial", kCmdDial}, done});
  AddBar(r, kBarLoopbackDisconnect, {{u"Hang up", kCmdHangUp}, done});
  AddBarWithMenu(r, kBarSession, done, menu, {MenuCommand(u"Start", kCmdStart), MenuCommand(u"Stop", kCmdStop)});
  AddBarWithMenu(r, kBarPassThruDirect, exit, menu,
                 {MenuCommand(u"Start", kCmdStart), MenuCommand(u"Stop", kCmdStop), MenuSeparator(),
                  MenuCommand(u"Done", kCmdDone)});
}

// Leaves a margin of 4 units on each side: the text box is 152 x 172 on the portrait page and 204
// x 122 on the wide one. Both layouts use the same control id, so the text belongs to the same
// control in either.
Dialog Gsm(int16_t cx, int16_t cy) { return Page(u"GSM", {ReadOnlyText(kCtlGsmText, 4, 4, cx - 8, cy - 8)}, cx, cy); }

}  // namespace

void FillHandsetkit(Collection& r) {
  AddMenuBars(r);
  r.AddDialog(kDlgSpc, Page(u"SPC", {Caption(u"Enter the service programming code:", 4, 8, 150),
                                     PasswordEdit(kCtlSpcCode, 4, 22, 80, 12)}));
  // An empty item list gives just a captioned frame of the default 160 x 180 units.
  r.AddDialog(kDlgIota, Page(u"IOTA", {}));
  r.AddDialog(kDlgBrowser, Page(u"Browser", {}));
  r.AddDialog(kDlgSip, Page(u"SIP", {}));
  r.AddDialog(kDlgGsm, Gsm(kPageWidth, kPageHeight));
  r.AddDialog(kDlgGsmWide, Gsm(kWidePageWidth, kWidePageHeight));
  // These add to the same collection, so a caller needs only FillHandsetkit; calling them
  // separately as well would add their ids twice.
  FillHandsetkitCdma(r);
  FillHandsetkitProvisioning(r);
  FillHandsetkitTools(r);
}

}  // namespace dialogpack
