// The program's own resources: its strings and the "Orlo Firmware Carrier
// Select" dialog, with the carrier tools' icon, menu bar, accelerators and About box.
#include <host/module.h>
#include <host/resource.h>

#include <toolshell.h>

#include "imagepicker_ids.h"

// Declares the strings and dialog template that the program loads by id. FillResources first adds
// the shared shell resources and then the selection dialog, whose control ids are the ones
// SelectDlgProc and its helpers use.
HR_MODULE_STRINGS({IDS_IMGP_APP_TITLE, u"imagepicker"}, {IDS_IMGP_WINDOW_CLASS, u"IMAGEPICKER"});

namespace {

using namespace host::resource;

Item ReadOnlyEdit(uint16_t id, int x, int y, int cx, int cy) {
  return EditText(id, x, y, cx, cy, ES_READONLY | ES_AUTOHSCROLL | WS_BORDER);
}

void FillResources(Collection& r) {
  AddToolShellResources(r, u"imagepicker");

  Dialog select;
  select.style = WS_POPUP | WS_CAPTION | DS_SETFONT | DS_MODALFRAME;
  select.cx = 160;
  select.cy = 200;
  select.title = u"Orlo Firmware Carrier Select";
  // Positions are in dialog units. The right column ends at 76 + 80 = 156, which leaves a margin
  // of 4 in the width of 160. The combo box height of 80 includes its opened list, so it reaches
  // over the rows below only while dropped down.
  select.items = {
      LText(u"Current Carrier", 0xFFFF, 4, 4, 70, 10),
      ReadOnlyEdit(IDC_IMGP_CURRENT, 76, 2, 80, 12),
      LText(u"Phone Number", 0xFFFF, 4, 20, 70, 10),
      ReadOnlyEdit(IDC_IMGP_NUMBER, 76, 18, 80, 12),
      LText(u"Technology", 0xFFFF, 4, 36, 70, 10),
      ReadOnlyEdit(IDC_IMGP_TECHNOLOGY, 76, 34, 80, 12),
      LText(u"Network Status", 0xFFFF, 4, 52, 70, 10),
      ReadOnlyEdit(IDC_IMGP_NETWORK, 76, 50, 80, 12),
      LText(u"Select New Carrier", 0xFFFF, 4, 70, 152, 10),
      ComboBox(IDC_IMGP_CARRIERS, 4, 82, 152, 80),
      EditText(IDC_IMGP_ROOT, 4, 100, 152, 12),
      CheckBox(u"Force Download", IDC_IMGP_FORCE, 4, 118, 152, 12),
      DefPushButton(u"Switch", IDC_IMGP_SWITCH, 4, 136, 70, 14),
      PushButton(u"Cancel", IDCANCEL, 86, 136, 70, 14),
  };
  r.AddDialog(IDD_IMGP_SELECT, select);

}

}  // namespace

HR_MODULE_RESOURCES(FillResources);
