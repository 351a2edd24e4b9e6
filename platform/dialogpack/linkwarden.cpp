// linkwarden's part of dialogpack: the Mobile-IP error dialog (template 64,
// laid out again after 115 on a wide screen and 125 on a tall one), the USSD
// dialog (4194, wide 4195), their menu bars and the icons of the main window
// and the emergency notification.
#include "dialogpack.h"

namespace dialogpack {
namespace {

using namespace host::resource;

constexpr uint16_t kMipMessage = 902;
constexpr uint16_t kMipErrorNumber = 904;
constexpr uint16_t kUssdText = 9005;
constexpr uint16_t kUssdReply = 9006;

Dialog MipError(int16_t cx, int16_t cy, bool wide) {
  Dialog d;
  d.style = WS_POPUP | WS_CAPTION | DS_SETFONT | DS_MODALFRAME;
  d.cx = cx;
  d.cy = cy;
  d.title = u"MIP Error";
  const int textWidth = cx - 8;
  d.items = {
      LText(u"", kMipMessage, 4, 4, textWidth, wide ? 50 : 90),
      LText(u"", kMipErrorNumber, 4, wide ? 58 : 98, textWidth, 10),
  };
  return d;
}

Dialog Ussd(int16_t cx, int16_t cy, bool wide) {
  Dialog d;
  d.style = WS_POPUP | WS_CAPTION | DS_SETFONT | DS_MODALFRAME;
  d.cx = cx;
  d.cy = cy;
  d.title = u"USSD";
  d.items = {
      EditText(kUssdText, 4, 4, cx - 8, wide ? 60 : 110, ES_MULTILINE | ES_READONLY | WS_VSCROLL | WS_BORDER),
      EditText(kUssdReply, 4, wide ? 68 : 118, cx - 8, 12),
  };
  return d;
}

}  // namespace

void FillLinkwarden(Collection& r) {
  r.AddDialog(64, MipError(160, 120, false));
  r.AddDialog(115, MipError(200, 90, true));
  r.AddDialog(125, MipError(160, 120, false));
  r.AddDialog(4194, Ussd(160, 140, false));
  r.AddDialog(4195, Ussd(200, 90, true));
  r.AddMenuBar(607, MenuBar{0, {{u"Activate", 895}, {u"Close", 303}}});
  r.AddMenuBar(608, MenuBar{0, {{u"Close", 303}}});
  r.AddMenuBar(614, MenuBar{0, {{u"Close", 318}, {u"Send", 319}}});
  r.AddIcon(401, 32, 32, u"linkwarden");
  r.AddIcon(402, 16, 16, u"emergency");
}

}  // namespace dialogpack
