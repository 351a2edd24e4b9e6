// The program's own resources: its strings and the "Module Activation" dialog,
// with the carrier tools' icon, menu bar, accelerators and About box.
#include <host/module.h>
#include <host/resource.h>

#include <toolshell.h>

#include "provisioner_ids.h"

HR_MODULE_STRINGS({IDS_PROV_APP_TITLE, u"provisioner"}, {IDS_PROV_WINDOW_CLASS, u"PROVISIONER"});

namespace {

using namespace host::resource;

Item ReadOnlyEdit(uint16_t id, int x, int y, int cx, int cy, uint32_t style = 0) {
  return EditText(id, x, y, cx, cy, ES_READONLY | ES_AUTOHSCROLL | WS_BORDER | style);
}

void FillResources(Collection& r) {
  // Soft keys OK and HELP; HELP opens the popup "Help" with "About".
  AddToolShellResources(r, u"provisioner");

  // A child of the main window, which carries the menu bar.
  Dialog activation;
  activation.style = WS_CHILD | DS_SETFONT;
  activation.cx = 160;
  activation.cy = 200;
  activation.title = u"Module Activation";
  activation.items = {
      LText(u"Carrier To Activate:", 0xFFFF, 4, 4, 80, 10),
      ReadOnlyEdit(IDC_PROV_CARRIER, 86, 2, 70, 12),
      EditText(IDC_PROV_STATUS, 4, 18, 152, 80,
               ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_BORDER),
      PushButton(u"Activate", IDC_PROV_ACTIVATE, 4, 102, 48, 14),
      PushButton(u"PRL Update", IDC_PROV_PRL_UPDATE, 56, 102, 48, 14),
      PushButton(u"Update FUMO", IDC_PROV_FUMO, 108, 102, 48, 14),
      PushButton(u"OK", IDC_PROV_OMA_OK, 4, 120, 48, 14),
      PushButton(u"NO", IDC_PROV_OMA_NO, 56, 120, 48, 14),
      PushButton(u"Later", IDC_PROV_OMA_LATER, 108, 120, 48, 14),
      PushButton(u"Wait 1 Hour", IDC_PROV_WAIT_1_HOUR, 4, 138, 48, 14),
      PushButton(u"Wait 4 Hours", IDC_PROV_WAIT_4_HOURS, 56, 138, 48, 14),
      PushButton(u"Wait until 2:00", IDC_PROV_WAIT_UNTIL_2, 108, 138, 48, 14),
      PushButton(u"Cancel", IDC_PROV_OMA_CANCEL, 4, 156, 48, 14),
      PushButton(u"Exit", IDC_PROV_EXIT, 108, 156, 48, 14),
  };
  r.AddDialog(IDD_PROV_ACTIVATION, activation);

}

}  // namespace

HR_MODULE_RESOURCES(FillResources);
