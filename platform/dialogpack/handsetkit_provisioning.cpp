// handsetkit's provisioning and data-credential pages: A-key, RTN, MSL, OTKSL,
// Simple IP and packet-data profile. Labels whose text the page sets from a
// string carry none of their own.
#include "dialogpack.h"
#include "dialogpack/handsetkit_ids.h"

namespace dialogpack {
namespace {

using namespace host::resource;
using namespace handsetkit;

using field::Choice;
using field::Edit;

// Builds the pages that show or edit the phone's identity and data credentials, most of them as a
// Form of labels and fields. Labels that have an id start empty and are filled by the program,
// while those with kNoId carry fixed text. The profile page alone mixes hand-placed controls with
// a Form, and depends on the order in which its items are appended. The fill function at the end
// stores each finished page under its dialog id.
Dialog AuthKey() {
  Form form;
  form.Stack(kCtlAuthKeyLabel, u"", Edit(kCtlAuthKey)).Stack(kCtlSecondValueLabel, u"", Edit(kCtlSecondValue));
  return Page(u"A-Key", form.Take());
}

Dialog Rtn() {
  Form form;
  // All the fields here are read-only, yet kCtlMdn and kCtlMin are the same ids that the MSL page
  // uses for editable fields. That works because a control id only has to be unique within its
  // dialog; code that handles both pages must not assume the field can be edited.
  form.Row(kNoId, u"ESN:", field::ReadOnly(kCtlEsn))
      .Row(kNoId, u"MDN:", field::ReadOnly(kCtlMdn))
      .Row(kNoId, u"MIN:", field::ReadOnly(kCtlMin))
      .Row(kNoId, u"PRL:", field::ReadOnly(kCtlPrlVersion))
      .Row(kNoId, u"Value A:", field::ReadOnly(kCtlRtnValueA))
      .Row(kNoId, u"Value B:", field::ReadOnly(kCtlRtnValueB))
      .Line(LText(u"Reset returns the modem's configuration to its defaults.", kNoId, 0, 0, 0, 0), 20);
  return Page(u"RTN", form.Take());
}

Dialog Msl() {
  Form form;
  form.Row(kCtlEsnLabel, u"", field::ReadOnly(kCtlEsn))
      .Row(kCtlMdnLabel, u"", Edit(kCtlMdn))
      .Row(kCtlMinLabel, u"", Edit(kCtlMin))
      .Row(kCtlMccLabel, u"", Edit(kCtlMcc))
      .Row(kCtlMncLabel, u"", Edit(kCtlMnc))
      .Row(kCtlSidLabel, u"", Edit(kCtlSid))
      .Row(kCtlNidLabel, u"", Edit(kCtlNid))
      .Row(kCtlAccolcLabel, u"", Choice(kCtlAccolc))
      .Row(kCtlSlotCycleLabel, u"", Choice(kCtlSlotCycle));
  return Page(u"MSL", form.Take());
}

Dialog Otksl() {
  Form form;
  // The note takes 20 units and a gap of 2, so the first row starts at y = 26 and the second at
  // 40.
  form.Line(LText(u"", kCtlOtkslNote, 0, 0, 0, 0), 20)
      .Row(kCtlOtkslMdnLabel, u"", Edit(kCtlOtkslMdn))
      .Row(kCtlOtkslMinLabel, u"", Edit(kCtlOtkslMin));
  return Page(u"OTKSL", form.Take());
}

Dialog SimpleIp() {
  Form form;
  form.Line(LText(u"", kCtlSipHeading, 0, 0, 0, 0), 10)
      .Stack(kCtlSipNaiLabel, u"", Edit(kCtlSipNai))
      .Stack(kCtlSipPasswordLabel, u"", field::Password(kCtlSipPassword))
      .Stack(kCtlSipPreferenceLabel, u"", Choice(kCtlMipPreference))
      .Row(kCtlSipStatusLabel, u"", field::Text(kCtlSipStatus));
  return Page(u"Simple IP", form.Take());
}

// The profile page. Each label names what its field holds in the profile
// record: the SPIs at 156 and 164, the home address (172), the primary (176)
// and secondary (180) home agents. Its HDR credentials are hidden fields;
// nothing here shows them.
Dialog Username() {
  // This row holds two labels and two fields, which a Form cannot place side by side, so its
  // positions are set by hand.
  std::vector<Item> items{Caption(u"Profile:", 4, 6, 30), ComboBox(kCtlProfileList, 36, 4, 50, 80),
                          Caption(u"Active:", 90, 6, 28), EditText(kCtlActiveProfile, 120, 4, 36, 12)};
  // Starts at y = 18, just below the hand-placed row, whose edit field ends at 4 + 12 = 16. Labels
  // 62 wide leave the fields 88 units.
  Form form(62, 18);
  form.Row(kNoId, u"NAI:", Edit(kCtlProfileNai))
      .Row(kNoId, u"MN-HA SPI:", Edit(kCtlParamA))
      .Row(kNoId, u"MN-AAA SPI:", Edit(kCtlParamB))
      .Row(kNoId, u"Reverse tunnel:", Edit(kCtlProfileOption))
      .Row(kNoId, u"Home address:", Edit(kCtlAddressC))
      .Row(kNoId, u"Primary HA:", Edit(kCtlAddressB))
      .Row(kNoId, u"Secondary HA:", Edit(kCtlAddressA))
      .Row(kNoId, u"HA secret:", Edit(kCtlHaSecret))
      .Row(kNoId, u"AAA secret:", Edit(kCtlAaaSecret))
      .Line(CheckBox(u"Show secrets as hex", kCtlHexView, 0, 0, 0, 0), 10);
  // Appending the Form's items after the first row keeps the tab order the same as the order on
  // the page.
  for (Item& item : form.Take()) items.push_back(std::move(item));
  // Take moves out only the items, so the row position is still valid here: 18 + 9 rows of 14 =
  // 144, and 12 more for the check box gives 156.
  const int y = form.Y();
  // The labels sit 2 units lower than their edit fields so that the texts line up, as Form::Row
  // does it. The edit fields end at 156 + 12 = 168, inside the page height of 180.
  items.push_back(LText(u"HDR NAI:", kCtlHdrNaiLabel, 4, y + 2, 30, 10));
  items.push_back(EditText(kCtlHdrNai, 36, y, 50, 12));
  items.push_back(LText(u"Password:", kCtlHdrPasswordLabel, 90, y + 2, 28, 10));
  items.push_back(EditText(kCtlHdrPassword, 120, y, 36, 12));
  // Hides the last four items, which must be exactly the four pushed just above: of 27 items these
  // are 23 to 26. A control appended after them would be hidden in place of the first label, so
  // add new ones earlier.
  for (size_t i = items.size() - 4; i < items.size(); ++i) items[i].style &= ~static_cast<uint32_t>(WS_VISIBLE);
  return Page(u"Packet Data Profile", std::move(items));
}

}  // namespace

void FillHandsetkitProvisioning(Collection& r) {
  r.AddDialog(kDlgAuthKey, AuthKey());
  r.AddDialog(kDlgRtn, Rtn());
  r.AddDialog(kDlgMsl, Msl());
  r.AddDialog(kDlgOtksl, Otksl());
  r.AddDialog(kDlgSimpleIp, SimpleIp());
  r.AddDialog(kDlgUsername, Username());
}

}  // namespace dialogpack
