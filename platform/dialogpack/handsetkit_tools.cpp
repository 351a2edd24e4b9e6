// handsetkit's tool pages: GPS data and settings, bandwidth meter,
// configuration, loopback test call and pass-through, with the pass-through
// page's bitmap.
#include "dialogpack.h"
#include "dialogpack/handsetkit_ids.h"

namespace dialogpack {
namespace {

using namespace host::resource;
using namespace handsetkit;

using field::Choice;
using field::Edit;
using field::Text;

// Builds the tool pages, mostly as Forms, and adds the bitmap that one of them shows. The
// bandwidth meter is the exception: it needs two columns, so a helper places one column at a given
// corner and runs once for each direction. Pages with many similar rows keep them in a small local
// table and loop over it, so a new row is a new table entry. The program fills the status texts,
// numbers and bars while a page is open.
Dialog GpsData() {
  Form form(64);
  form.Row(kNoId, u"Fix mode:", Choice(kCtlFixMode))
      .Row(kNoId, u"Session value 1:", Edit(kCtlSessionValue1))
      .Row(kNoId, u"Session value 2:", Edit(kCtlSessionValue2))
      .Row(kNoId, u"Count:", Edit(kCtlSessionCount))
      .Row(kNoId, u"Session value 4:", Edit(kCtlSessionValue4))
      .Row(kNoId, u"State:", Text(kCtlGpsState))
      .Row(kNoId, u"End reason:", Text(kCtlGpsEndReason))
      .Row(kNoId, u"Time:", Text(kCtlGpsTime))
      .Row(kNoId, u"Latitude:", Text(kCtlGpsLatitude))
      .Row(kNoId, u"Longitude:", Text(kCtlGpsLongitude));
  return Page(u"GPS Data", form.Take());
}

Dialog GpsSettings() {
  Form form(64);
  form.Row(kNoId, u"Server address:", Edit(kCtlServerAddress))
      .Row(kNoId, u"Server port:", Edit(kCtlServerPort))
      .Row(kNoId, u"Option 1:", Choice(kCtlGpsOption1))
      .Row(kNoId, u"Option 2:", Choice(kCtlGpsOption2))
      .Row(kNoId, u"Option 3:", Choice(kCtlGpsOption3))
      .Row(kNoId, u"Option 4:", Choice(kCtlGpsOption4))
      .Row(kNoId, u"Number:", Edit(kCtlGpsNumber))
      .Row(kNoId, u"Fix mode:", Choice(kCtlFixMode))
      .Line(CheckBox(u"Flag", kCtlGpsFlag, 0, 0, 0, 0), 10);
  return Page(u"GPS Settings", form.Take());
}

// One direction of the meter: its maximum-speed list and label, the two bars
// and the five numbers.
struct Direction {
  const char16_t* name;
  // The meter page fills these by position and they are all of one type, so two swapped ids would
  // compile and put values into the wrong controls. Keep the order here and in both initialisers
  // the same.
  uint16_t maxList, maxLabel, nowBar, avgBar, now, avg, nowPeak, avgPeak, total;
};

void AddDirection(std::vector<Item>& items, const Direction& d, int x, int y) {
  // Two columns of 74 fit the 160-unit page: one from 4 to 78, the other from 82 to 156.
  constexpr int kWidth = 74;
  items.push_back(Caption(d.name, x, y, kWidth));
  items.push_back(ComboBox(d.maxList, x, y + 11, 40, 70));
  // Sits beside the drop-down list, 4 units after its 40, and ends at x + 74, level with the bars
  // below.
  items.push_back(LText(u"", d.maxLabel, x + 44, y + 13, 30, 10));
  items.push_back(Progress(d.nowBar, x, y + 27, kWidth, 8));
  items.push_back(Progress(d.avgBar, x, y + 38, kWidth, 8));
  const struct {
    const char16_t* label;
    uint16_t id;
  } rows[] = {{u"Now:", d.now}, {u"Average:", d.avg}, {u"Peak:", d.nowPeak}, {u"Peak average:", d.avgPeak},
              {u"Bytes:", d.total}};
  // With y = 4 the first row is at 54 and the five rows follow every 12 units, the last at 102 and
  // ending at 112.
  int at = y + 50;
  for (const auto& row : rows) {
    items.push_back(Caption(row.label, x, at, 42));
    // Starts as "0", so the page shows a number before the first measurement arrives.
    items.push_back(LText(u"0", row.id, x + 44, at, 30, 10));
    at += 12;
  }
}

Dialog BwMeter() {
  std::vector<Item> items;
  // The values follow the order of Direction's members; only the name, the ids and the x position
  // differ between the two calls.
  AddDirection(items, {u"Uplink", kCtlUpMaxSpeed, kCtlUpMaxLabel, kCtlUpNowBar, kCtlUpAvgBar, kCtlUpNow, kCtlUpAvg,
                       kCtlUpNowPeak, kCtlUpAvgPeak, kCtlUpTotal},
               4, 4);
  AddDirection(items, {u"Downlink", kCtlDownMaxSpeed, kCtlDownMaxLabel, kCtlDownNowBar, kCtlDownAvgBar, kCtlDownNow,
                       kCtlDownAvg, kCtlDownNowPeak, kCtlDownAvgPeak, kCtlDownTotal},
               82, 4);
  return Page(u"Bandwidth Meter", std::move(items));
}

Dialog Config() {
  Form form(64);
  const struct {
    uint16_t label;
    const char16_t* text;
    uint16_t value;
  } rows[] = {{kCtlTechnologyLabel, u"Technology:", kCtlTechnology}, {kCtlQlicLabel, u"QLIC:", kCtlQlic},
              {kCtlPrlLabel, u"PRL Version:", kCtlPrl},               {kCtlChipsetLabel, u"Chipset:", kCtlChipset},
              {kCtlAmssLabel, u"AMSS Version:", kCtlAmss},            {kCtlDeviceLabel, u"Device Version:", kCtlDevice},
              {kCtlHardwareLabel, u"Hardware Version:", kCtlHardware}};
  // Row appends to the same form on each pass, so the returned reference can be ignored. Seven
  // rows of 14 units end at y = 102. These labels have fixed texts and also ids, so the program
  // can address them.
  for (const auto& row : rows) form.Row(row.label, row.text, field::ReadOnly(row.value));
  return Page(u"Configuration", form.Take());
}

Dialog Loopback() {
  Form form;
  form.Stack(kCtlDialNumberLabel, u"", Edit(kCtlDialNumber))
      .Stack(kCtlTestOptionLabel, u"", Choice(kCtlTestOption, 100))
      .Line(LText(u"", kCtlCallStatus, 0, 0, 0, 0), 20);
  return Page(u"Loopback", form.Take());
}

Dialog PassThru() {
  Form form;
  // The picture brings its own height of 32, which the Form keeps; the 34 only sets how far the
  // page moves on. With the gap of 2 the text starts at 4 + 34 + 2 = 40 and the check box at 72.
  form.Line(Picture(kBmpPassThru, kCtlPassThruPicture, 0, 0, 0, 32), 34)
      .Line(LText(u"", kCtlPassThruText, 0, 0, 0, 0), 30)
      .Line(CheckBox(u"Diagnostic mode", kCtlDmMode, 0, 0, 0, 0), 10);
  return Page(u"Pass Through", form.Take());
}

}  // namespace

void FillHandsetkitTools(Collection& r) {
  r.AddDialog(kDlgGpsData, GpsData());
  r.AddDialog(kDlgGpsSettings, GpsSettings());
  r.AddDialog(kDlgBwMeter, BwMeter());
  r.AddDialog(kDlgConfig, Config());
  r.AddDialog(kDlgLoopback, Loopback());
  r.AddDialog(kDlgPassThru, PassThru());
  // The picture control on the pass-through page names this id, so the bitmap must be in the same
  // module as the template.
  r.AddBitmap(kBmpPassThru, 96, 48, u"pass-through");
}

}  // namespace dialogpack
