// handsetkit's part of dialogpack: the main menu bar (209), the SPC dialog
// (template 62 with its menu bar 210).
#include "dialogpack.h"

namespace dialogpack {
namespace {

using namespace host::resource;

constexpr uint16_t kSpcCode = 1036;

}  // namespace

void FillHandsetkit(Collection& r) {
  Dialog spc;
  spc.style = WS_POPUP | WS_CAPTION | DS_SETFONT | DS_MODALFRAME;
  spc.cx = 160;
  spc.cy = 100;
  spc.title = u"SPC";
  spc.items = {
      LText(u"Enter the service programming code:", 0xFFFF, 4, 8, 150, 10),
      EditText(kSpcCode, 4, 22, 80, 12, ES_NUMBER | ES_PASSWORD | ES_AUTOHSCROLL | WS_BORDER),
  };
  r.AddDialog(62, spc);
  r.AddMenuBar(209, MenuBar{0, {{u"Select", 302}, {u"Exit", 303}}});
  r.AddMenuBar(210, MenuBar{0, {{u"OK", 701}, {u"Cancel", 303}}});
}

}  // namespace dialogpack
