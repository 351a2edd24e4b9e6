// The building blocks of dialogpack's pages and menu bars.
#include "dialogpack.h"

namespace dialogpack {

using namespace host::resource;

// Supplies the parts the program files build on: a captioned pop-up, several kinds of edit field
// and label, a Form that stacks controls down a page, and two ways to make a menu bar. A Form
// keeps a current y: each call places its controls there and then moves it down, so the order of
// calls is the order on the page and the tab order. The field functions return controls without a
// position, which the Form fills in.
Dialog Page(std::u16string title, std::vector<Item> items, int16_t cx, int16_t cy) {
  Dialog d;
  d.style = WS_POPUP | WS_CAPTION | DS_SETFONT | DS_MODALFRAME;
  d.cx = cx;
  d.cy = cy;
  d.title = std::move(title);
  d.items = std::move(items);
  return d;
}

Item ReadOnlyEdit(uint16_t id, int x, int y, int cx, int cy, uint32_t style) {
  return EditText(id, x, y, cx, cy, ES_READONLY | ES_AUTOHSCROLL | style);
}

// There is no ES_AUTOHSCROLL here, so long lines wrap at the edge of the box and only vertical
// scrolling is needed.
Item ReadOnlyText(uint16_t id, int x, int y, int cx, int cy) {
  return EditText(id, x, y, cx, cy, ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_BORDER);
}

Item PasswordEdit(uint16_t id, int x, int y, int cx, int cy) {
  return EditText(id, x, y, cx, cy, ES_PASSWORD | ES_AUTOHSCROLL | WS_BORDER);
}

Item Caption(std::u16string text, int x, int y, int cx, int cy) { return LText(std::move(text), 0xFFFF, x, y, cx, cy); }

namespace {

constexpr int kLeft = 4;
// Derived from the portrait width, 160 - 8 = 152, so a Form on a wide page would still use only
// 152 units.
constexpr int kFullWidth = kPageWidth - 2 * kLeft;
constexpr int kLineHeight = 12;
constexpr int kRowGap = 2;

}  // namespace

void Form::Place(Item item, int x, int cx, int lineHeight) {
  item.x = static_cast<int16_t>(x);
  item.y = static_cast<int16_t>(m_y);
  item.cx = static_cast<int16_t>(cx);
  // A height of zero means "one line". A combo box brings its drop-down height and must keep it,
  // or its list would have no room to open.
  if (item.cy == 0) item.cy = static_cast<int16_t>(lineHeight);
  m_items.push_back(std::move(item));
}

Form& Form::Row(uint16_t labelId, std::u16string label, Item field) {
  // The label is added just before its field, so a mnemonic in it would lead to that field. It
  // sits 2 units lower to line up with the text inside a 12-unit field.
  m_items.push_back(LText(std::move(label), labelId, kLeft, m_y + 2, m_labelWidth, 10));
  // With the default label width of 60 the field starts at x = 66 and is 90 wide, ending at 156,
  // the right margin.
  Place(std::move(field), kLeft + m_labelWidth + 2, kFullWidth - m_labelWidth - 2, kLineHeight);
  // Moves on by 14 whatever height the field kept, because a closed combo box takes up only one
  // line.
  m_y += kLineHeight + kRowGap;
  return *this;
}

Form& Form::Stack(uint16_t labelId, std::u16string label, Item field) {
  m_items.push_back(LText(std::move(label), labelId, kLeft, m_y, kFullWidth, 10));
  // Has to come before Place, which puts the field at the current y without moving it. One pair
  // uses 11 + 14 = 25 units in all.
  m_y += 11;
  Place(std::move(field), kLeft, kFullWidth, kLineHeight);
  m_y += kLineHeight + kRowGap;
  return *this;
}

Form& Form::Line(Item item, int height) {
  Place(std::move(item), kLeft, kFullWidth, height);
  m_y += height + kRowGap;
  return *this;
}

Form& Form::Skip(int units) {
  m_y += units;
  return *this;
}

namespace field {

Item Edit(uint16_t id) { return EditText(id, 0, 0, 0, 0); }
Item ReadOnly(uint16_t id) { return ReadOnlyEdit(id, 0, 0, 0, 0); }
Item Password(uint16_t id) { return PasswordEdit(id, 0, 0, 0, 0); }
Item Choice(uint16_t id, int dropHeight) { return ComboBox(id, 0, 0, 0, dropHeight); }
// The height of 10 is not zero, so a Form keeps it and does not stretch the static to 12.
Item Text(uint16_t id) { return LText(u"", id, 0, 0, 0, 10); }

}  // namespace field

void AddBar(Collection& r, uint16_t id, std::vector<Key> keys) {
  MenuBar bar;
  std::vector<MenuItem> menu;
  for (Key& key : keys) {
    // The text is copied into the menu first and moved into the soft key after; the other way
    // round the menu item would get an emptied string.
    menu.push_back(MenuCommand(key.text, key.command));
    bar.keys.push_back(SoftKey{std::move(key.text), key.command});
  }
  bar.menuId = id;
  r.AddMenu(id, menu);
  r.AddMenuBar(id, bar);
}

void AddBarWithMenu(Collection& r, uint16_t id, Key first, Key menuKey, std::vector<MenuItem> items) {
  // Must run before the bar is built, since the next statement moves the key texts away. The popup
  // itself carries no command; menuKey.command is stored only in the bar.
  r.AddMenu(id, {MenuCommand(first.text, first.command), MenuPopup(menuKey.text, std::move(items))});
  // The final 1 is the popup's position in the menu made above, where the first key's command is
  // item 0.
  r.AddMenuBar(id, MenuBar{id, {SoftKey{std::move(first.text), first.command},
                                SoftKey{std::move(menuKey.text), menuKey.command, 1}}});
}

}  // namespace dialogpack
