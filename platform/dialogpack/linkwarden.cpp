// linkwarden's part of dialogpack: the Mobile-IP error dialog (laid out again
// after its wide or its tall layout), the USSD dialog (and its wide layout),
// their menu bars and the icons of the main window and the emergency
// notification.
#include "dialogpack.h"
#include "dialogpack/linkwarden_ids.h"

namespace dialogpack {
namespace {

using namespace host::resource;
using namespace linkwarden;

Dialog MipError(int16_t cx, int16_t cy, bool wide) {
  const int width = cx - 8;
  return Page(u"MIP Error", {ReadOnlyText(kCtlMipMessage, 4, 4, width, wide ? 50 : 90),
                             ReadOnlyEdit(kCtlMipErrorNumber, 4, wide ? 58 : 98, width, 12)},
              cx, cy);
}

Dialog Ussd(int16_t cx, int16_t cy, bool wide) {
  return Page(u"USSD", {ReadOnlyText(kCtlUssdText, 4, 4, cx - 8, wide ? 60 : 110),
                        EditText(kCtlUssdReply, 4, wide ? 68 : 118, cx - 8, 12)},
              cx, cy);
}

}  // namespace

void FillLinkwarden(Collection& r) {
  r.AddDialog(kDlgMipError, MipError(kPageWidth, kPageHeight, false));
  r.AddDialog(kDlgMipErrorWide, MipError(kWidePageWidth, kWidePageHeight, true));
  r.AddDialog(kDlgMipErrorTall, MipError(kPageWidth, kPageHeight, false));
  r.AddDialog(kDlgUssd, Ussd(kPageWidth, kPageHeight, false));
  r.AddDialog(kDlgUssdWide, Ussd(kWidePageWidth, kWidePageHeight, true));
  AddBar(r, kBarMipActivate, {{u"Activate", kCmdMipActivate}, {u"Close", kCmdMipClose}});
  AddBar(r, kBarMipClose, {{u"Close", kCmdMipClose}});
  AddBar(r, kBarUssd, {{u"Close", kCmdUssdClose}, {u"Send", kCmdUssdSend}});
  r.AddIcon(kIconMain, 32, 32, u"linkwarden");
  r.AddIcon(kIconEmergency, 16, 16, u"emergency");
}

}  // namespace dialogpack
