// handsetkit's CDMA and EV-DO pages: network, finger, EV-DO status, Advanced,
// System and vocoder. Labels whose text the page sets from a string carry none
// of their own.
#include "dialogpack.h"
#include "dialogpack/handsetkit_ids.h"

namespace dialogpack {
namespace {

using namespace host::resource;
using namespace handsetkit;

// Builds the six radio pages in three ways: one list view filling the page, two list views of
// equal height, or labelled fields laid out by a Form. Each builder returns a finished Dialog, and
// the fill function at the end pairs it with its id. The style here is common to all the lists:
// report view, one selected row, and headers that do not react to clicks.
constexpr uint32_t kListStyle = LVS_REPORT | LVS_SINGLESEL | LVS_NOSORTHEADER;
// 160 - 8 = 152 units, which leaves 4 on either side when a control starts at x = 4.
constexpr int kWidth = kPageWidth - 8;

// A template cannot carry a list view's columns or rows, so the program has to add them once the
// dialog exists.
Dialog ListPage(std::u16string title, uint16_t list) {
  return Page(std::move(title), {ListView(list, 4, 4, kWidth, kPageHeight - 8, kListStyle)});
}

Dialog Finger() {
  // The 12 units are three gaps of 4: above, between and below the lists. With a page height of
  // 180 each list is 84 high, the first from 4 to 88 and the second from 92 to 176.
  const int half = (kPageHeight - 12) / 2;
  return Page(u"Finger", {ListView(kCtlFingerList, 4, 4, kWidth, half, kListStyle),
                          ListView(kCtlPilotList, 4, 8 + half, kWidth, half, kListStyle)});
}

using field::Choice;
using field::Text;

Dialog Advanced() {
  // A label width of 70 leaves fields 80 wide, starting at x = 76. Nine rows of 14 units run from
  // y = 4 to 130.
  Form form(70);
  form.Row(kNoId, u"Value 1:", Text(kCtlAdvancedF1))
      .Row(kNoId, u"Setting 2:", Text(kCtlAdvancedF2))
      .Row(kNoId, u"Setting 3:", Text(kCtlAdvancedF3))
      .Row(kNoId, u"Setting 4:", Text(kCtlAdvancedF4))
      .Row(kNoId, u"Value 5:", Text(kCtlAdvancedF5))
      .Row(kNoId, u"Value 6:", Text(kCtlAdvancedF6))
      .Row(kNoId, u"Value 0:", Text(kCtlAdvancedF0))
      .Row(kNoId, u"Status:", Text(kCtlAdvancedStatus))
      .Row(kNoId, u"Switch:", Choice(kCtlAdvancedSwitch, 60));
  return Page(u"Advanced", form.Take());
}

Dialog System() {
  Form form;
  // The second argument of Choice is the height with the list dropped down. A stacked pair still
  // moves the page on by 25 units, so the open list covers the controls below it.
  form.Stack(kNoId, u"System preference:", Choice(kCtlSysPref, 60))
      .Stack(kNoId, u"Hybrid mode:", Choice(kCtlHybrid, 40))
      .Stack(kNoId, u"Roaming:", Choice(kCtlRoaming, 60))
      .Stack(kNoId, u"CAI revision:", Choice(kCtlCaiRevision, 80))
      .Line(LText(u"The modem restarts when the settings are saved.", kCtlSysNote, 0, 0, 0, 0), 20);
  return Page(u"System", form.Take());
}

Dialog Vocoder() {
  Form form;
  // The zero position and size are placeholders that the Form replaces; the 10 given to Line
  // becomes the height. The labels below have ids although their text is empty, because the page
  // must find them to set it.
  form.Line(CheckBox(u"", kCtlVoicePrefEnable, 0, 0, 0, 0), 10)
      .Stack(kCtlVoiceLabel1, u"", Choice(kCtlVoiceOption1, 80))
      .Stack(kCtlVoiceLabel2, u"", Choice(kCtlVoiceOption2, 80))
      .Stack(kCtlVoiceLabel3, u"", Choice(kCtlVoiceOption3, 80))
      .Line(LText(u"", kCtlVocoderNote, 0, 0, 0, 0), 20);
  return Page(u"Vocoder", form.Take());
}

}  // namespace

void FillHandsetkitCdma(Collection& r) {
  r.AddDialog(kDlgNetwork, ListPage(u"CDMA Network", kCtlNetworkList));
  r.AddDialog(kDlgEvdo, ListPage(u"EV-DO", kCtlEvdoList));
  r.AddDialog(kDlgFinger, Finger());
  r.AddDialog(kDlgAdvanced, Advanced());
  r.AddDialog(kDlgSystem, System());
  r.AddDialog(kDlgVocoder, Vocoder());
}

}  // namespace dialogpack
