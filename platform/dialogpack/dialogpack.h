// The resource library "dialogpack" of linkwarden, handsetkit and shellpanel:
// one fill function per program adds its templates, menu bars, icons and
// bitmaps, named by the ids of platform/include/dialogpack; the string table is
// one for all (strings.cpp).
#pragma once

#include <string>
#include <vector>

#include "host/resource.h"

namespace dialogpack {

void FillShared(host::resource::Collection& r);
void FillLinkwarden(host::resource::Collection& r);
void FillHandsetkit(host::resource::Collection& r);
void FillHandsetkitCdma(host::resource::Collection& r);
void FillHandsetkitProvisioning(host::resource::Collection& r);
void FillHandsetkitTools(host::resource::Collection& r);
void FillShellpanel(host::resource::Collection& r);

// Page sizes in dialog units: a portrait page fills a 240 x 320 screen above
// its menu bar, a wide one a 320 x 240 screen.
inline constexpr int16_t kPageWidth = 160;
inline constexpr int16_t kPageHeight = 180;
inline constexpr int16_t kWidePageWidth = 212;
inline constexpr int16_t kWidePageHeight = 130;

// A page or dialog of the programs: a captioned pop-up holding `items`. A
// property sheet makes it a child of the sheet.
host::resource::Dialog Page(std::u16string title, std::vector<host::resource::Item> items,
                            int16_t cx = kPageWidth, int16_t cy = kPageHeight);

// Controls the programs only read or fill: a read-only edit keeps the text a
// program puts into it when the dialog is laid out again (a static's or a
// button's text is taken from the template then).
host::resource::Item ReadOnlyEdit(uint16_t id, int x, int y, int cx, int cy, uint32_t style = 0);
host::resource::Item ReadOnlyText(uint16_t id, int x, int y, int cx, int cy);  // multi-line, scrolling
host::resource::Item PasswordEdit(uint16_t id, int x, int y, int cx, int cy);
// A label that nothing addresses.
host::resource::Item Caption(std::u16string text, int x, int y, int cx, int cy = 10);

// Lays labelled controls down a page, top to bottom: each call takes the next
// row. A field's own position and width are replaced; its height is kept when
// it has one (a combo box's drop-down height), else it is one line.
class Form {
 public:
  explicit Form(int labelWidth = 60, int y = 4) : m_labelWidth(labelWidth), m_y(y) {}
  // A label (kNoId when nothing addresses it) and its field on one row.
  Form& Row(uint16_t labelId, std::u16string label, host::resource::Item field);
  // A label on one row and its field across the page below it.
  Form& Stack(uint16_t labelId, std::u16string label, host::resource::Item field);
  // A control across the page on a row `height` units high.
  Form& Line(host::resource::Item item, int height);
  Form& Skip(int units);
  int Y() const { return m_y; }
  std::vector<host::resource::Item> Take() { return std::move(m_items); }

 private:
  void Place(host::resource::Item item, int x, int cx, int lineHeight);
  int m_labelWidth;
  int m_y;
  std::vector<host::resource::Item> m_items;
};
inline constexpr uint16_t kNoId = 0xFFFF;

// Fields for a Form, which gives them their place.
namespace field {
host::resource::Item Edit(uint16_t id);
host::resource::Item ReadOnly(uint16_t id);
host::resource::Item Password(uint16_t id);
host::resource::Item Choice(uint16_t id, int dropHeight = 80);  // a drop-down list
host::resource::Item Text(uint16_t id);                         // a static the page fills
}  // namespace field

// Menu bars. A soft key is a command; a bar's last key may open a popup of
// `items` (the key's own command is `menuCommand`). The bar's menu resource,
// under the bar's own id, holds the keys as its top-level items, so that a
// program may also load the bar as a menu.
struct Key {
  std::u16string text;
  uint16_t command;
};
void AddBar(host::resource::Collection& r, uint16_t id, std::vector<Key> keys);
void AddBarWithMenu(host::resource::Collection& r, uint16_t id, Key first, Key menuKey,
                    std::vector<host::resource::MenuItem> items);

}  // namespace dialogpack
