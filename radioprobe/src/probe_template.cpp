/*
 * Builds the main dialog's template as data: two helpers fix the styles shared by the combo boxes
 * and the report lists, and one function fills in the frame, font and items. The item order is
 * also the tab order. The script Execute and Go buttons start disabled.
 */
#include "probe_template.h"

#include "radioprobe_ids.h"

namespace radioprobe {

using namespace host::resource;

namespace {

Item Combo(uint16_t id, int x, int y, int cx, int cy) {
  // A drop-down combo's height covers its opened list, so 150 units fit although the next combo
  // starts only 14 units lower.
  return ComboBox(id, x, y, cx, cy, CBS_DROPDOWN | WS_VSCROLL | WS_TABSTOP);
}

Item ReportList(const char16_t* text, uint16_t id, int x, int y, int cx, int cy) {
  // The list shows no header, but report view still needs a column before rows appear.
  return Control(text, id, WC_LISTVIEWW, LVS_REPORT | LVS_NOCOLUMNHEADER | WS_BORDER | WS_TABSTOP, x, y, cx, cy);
}

}  // namespace

Dialog MainDialogTemplate() {
  Dialog dialog;
  // DS_SETFONT makes the font and point size count; positions are in dialog units and scale with
  // them.
  dialog.style = WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_SETFONT;
  dialog.exStyle = WS_EX_APPWINDOW | WS_EX_CAPTIONOKBTN;
  dialog.cx = 153;
  dialog.cy = 159;
  dialog.title = u"RadioProbe";
  dialog.font = u"Arial Unicode MS";
  dialog.pointSize = 8;
  dialog.items = {
      Combo(IDC_FUNCTION_COMBO, 4, 2, 110, 150),
      Combo(IDC_NOTIFY_COMBO, 4, 16, 110, 141),
      Combo(IDC_BUILTIN_COMBO, 4, 30, 110, 63),
      PushButton(u"Execute", IDC_EXECUTE_FUNCTION, 116, 4, 33, 9),
      PushButton(u"Send Msg", IDC_SEND_MSG, 116, 18, 33, 9),
      PushButton(u"Execute", IDC_BUILTIN_EXECUTE, 116, 31, 33, 9),
      PushButton(u"Open", IDC_OPEN_SCRIPT, 6, 49, 24, 10),
      PushButton(u"Execute", IDC_SCRIPT_EXECUTE, 31, 49, 24, 10, WS_DISABLED),
      PushButton(u"Go", IDC_GO, 56, 49, 24, 10, WS_DISABLED),
      CheckBox(u"Log2File", IDC_LOG2FILE, 109, 50, 41, 9, BS_AUTOCHECKBOX),
      ReportList(u"List1", IDC_STATUS_LIST, 6, 69, 134, 26),
      ReportList(u"List2", IDC_OUTPUT_LIST, 6, 114, 136, 40),
      GroupBox(u"Script Status", IDC_SCRIPT_STATUS_GROUP, 4, 61, 145, 38),
      GroupBox(u"Output Data", IDC_OUTPUT_GROUP, 4, 105, 145, 50),
      PushButton(u"Builder", IDC_BUILDER, 81, 49, 24, 10),
      GroupBox(u"User Defined Scripts", IDC_USER_SCRIPTS_GROUP, 4, 42, 104, 19),
  };
  return dialog;
}

}  // namespace radioprobe
