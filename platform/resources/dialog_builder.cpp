// Dialog templates for a module's resources: the standard template bytes and
// controls written as a resource script writes them.
#include "host/resource.h"
#include "res_bytes.h"

namespace host::resource {
namespace {

// Serialises a dialog description into the standard dialog template and supplies helpers that
// describe its controls. Each helper joins the default styles of its control with the caller's and
// builds the item through Make. BuildDialog then writes the fixed header, the menu, class and
// title, the optional font and the items in turn. The order and width of these writes are the
// format itself, so none can be moved or widened alone.
void PutNameOrId(std::vector<uint8_t>& out, const NameOrId& value) {
  if (value.IsId()) {
    // The 0xFFFF unit tells a reader that an ordinal follows instead of text; id 101 becomes the
    // bytes FF FF 65 00.
    PutU16(out, 0xFFFF);
    PutU16(out, value.Id());
  } else {
    PutText(out, value.Text());
  }
}

// Helpers combine styles with OR, so a caller can add bits to these defaults but cannot take any
// away.
constexpr uint32_t kChild = WS_CHILD | WS_VISIBLE;

Item Make(NameOrId cls, NameOrId title, uint16_t id, int x, int y, int cx, int cy, uint32_t style) {
  Item item;
  item.cls = std::move(cls);
  item.title = std::move(title);
  item.id = id;
  // The template holds 16-bit coordinates, so the int arguments must fit that range.
  item.x = static_cast<int16_t>(x);
  item.y = static_cast<int16_t>(y);
  item.cx = static_cast<int16_t>(cx);
  item.cy = static_cast<int16_t>(cy);
  item.style = style;
  return item;
}

}  // namespace

std::vector<uint8_t> BuildDialog(const Dialog& dialog) {
  std::vector<uint8_t> out;
  PutU32(out, dialog.style);
  PutU32(out, dialog.exStyle);
  PutU16(out, static_cast<uint16_t>(dialog.items.size()));
  PutU16(out, static_cast<uint16_t>(dialog.x));
  PutU16(out, static_cast<uint16_t>(dialog.y));
  PutU16(out, static_cast<uint16_t>(dialog.cx));
  PutU16(out, static_cast<uint16_t>(dialog.cy));
  PutNameOrId(out, dialog.menu);
  PutNameOrId(out, dialog.cls);
  PutText(out, dialog.title);
  // The style bit is what tells a reader that a point size and font name follow. Writing them
  // without it would shift everything after the title.
  if (dialog.style & DS_SETFONT) {
    PutU16(out, dialog.pointSize);
    PutText(out, dialog.font);
  }
  for (const Item& item : dialog.items) {
    // Items start on a 4-byte boundary counted from the start of the template, so the output must
    // hold nothing before it. With empty menu and class texts, a one-letter title and no font, the
    // header takes 18 + 2 + 2 + 4 = 26 bytes and two zeros bring it to 28.
    AlignTo(out, 4);
    PutU32(out, item.style);
    PutU32(out, item.exStyle);
    PutU16(out, static_cast<uint16_t>(item.x));
    PutU16(out, static_cast<uint16_t>(item.y));
    PutU16(out, static_cast<uint16_t>(item.cx));
    PutU16(out, static_cast<uint16_t>(item.cy));
    PutU16(out, item.id);
    PutNameOrId(out, item.cls);
    PutNameOrId(out, item.title);
    // The creation-data size word counts itself; 0 stands for the word alone.
    if (item.data.empty()) {
      PutU16(out, 0);
    } else {
      // Four bytes of creation data give a size word of 6.
      PutU16(out, static_cast<uint16_t>(item.data.size() + 2));
      out.insert(out.end(), item.data.begin(), item.data.end());
    }
  }
  return out;
}

Item Control(NameOrId text, uint16_t id, NameOrId cls, uint32_t style, int x, int y, int cx, int cy,
             uint32_t exStyle) {
  // The text comes first in this signature and the class first in Make, so the two swap places
  // here.
  Item item = Make(std::move(cls), std::move(text), id, x, y, cx, cy, kChild | style);
  item.exStyle = exStyle;
  return item;
}
Item LText(NameOrId text, uint16_t id, int x, int y, int cx, int cy, uint32_t style) {
  // WS_GROUP makes a label start a new group, which also ends a run of radio buttons placed before
  // it.
  return Make(kStaticClass, std::move(text), id, x, y, cx, cy, kChild | WS_GROUP | SS_LEFT | style);
}
Item CText(NameOrId text, uint16_t id, int x, int y, int cx, int cy, uint32_t style) {
  return Make(kStaticClass, std::move(text), id, x, y, cx, cy, kChild | WS_GROUP | SS_CENTER | style);
}
Item RText(NameOrId text, uint16_t id, int x, int y, int cx, int cy, uint32_t style) {
  return Make(kStaticClass, std::move(text), id, x, y, cx, cy, kChild | WS_GROUP | SS_RIGHT | style);
}
Item Icon(uint16_t iconId, uint16_t id, int x, int y, int cx, int cy, uint32_t style) {
  // The title is the ordinal of the icon resource, not a text; iconId picks the picture and id
  // identifies the control.
  return Make(kStaticClass, NameOrId(static_cast<int>(iconId)), id, x, y, cx, cy, kChild | SS_ICON | style);
}
Item Picture(uint16_t bitmapId, uint16_t id, int x, int y, int cx, int cy, uint32_t style) {
  return Make(kStaticClass, NameOrId(static_cast<int>(bitmapId)), id, x, y, cx, cy, kChild | SS_BITMAP | style);
}
Item EditText(uint16_t id, int x, int y, int cx, int cy, uint32_t style) {
  // No border is included, so a caller who wants one passes WS_BORDER.
  return Make(kEditClass, u"", id, x, y, cx, cy, kChild | WS_TABSTOP | style);
}
Item PushButton(NameOrId text, uint16_t id, int x, int y, int cx, int cy, uint32_t style) {
  return Make(kButtonClass, std::move(text), id, x, y, cx, cy, kChild | WS_TABSTOP | BS_PUSHBUTTON | style);
}
Item DefPushButton(NameOrId text, uint16_t id, int x, int y, int cx, int cy, uint32_t style) {
  return Make(kButtonClass, std::move(text), id, x, y, cx, cy, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON | style);
}
Item CheckBox(NameOrId text, uint16_t id, int x, int y, int cx, int cy, uint32_t style) {
  return Make(kButtonClass, std::move(text), id, x, y, cx, cy, kChild | WS_TABSTOP | BS_AUTOCHECKBOX | style);
}
Item RadioButton(NameOrId text, uint16_t id, int x, int y, int cx, int cy, uint32_t style) {
  // Neither WS_TABSTOP nor WS_GROUP is set: the caller adds them to the first button of a set.
  // Automatic radio buttons clear the others in their group, so a missing WS_GROUP joins
  // neighbouring sets.
  return Make(kButtonClass, std::move(text), id, x, y, cx, cy, kChild | BS_AUTORADIOBUTTON | style);
}
Item GroupBox(NameOrId text, uint16_t id, int x, int y, int cx, int cy, uint32_t style) {
  return Make(kButtonClass, std::move(text), id, x, y, cx, cy, kChild | BS_GROUPBOX | style);
}
Item ListBox(uint16_t id, int x, int y, int cx, int cy, uint32_t style) {
  return Make(kListBoxClass, u"", id, x, y, cx, cy, kChild | WS_TABSTOP | style);
}
Item ComboBox(uint16_t id, int x, int y, int cx, int cy, uint32_t style) {
  // The kind of combo box is left to the caller's style.
  return Make(kComboBoxClass, u"", id, x, y, cx, cy, kChild | WS_TABSTOP | style);
}
Item ListView(uint16_t id, int x, int y, int cx, int cy, uint32_t style) {
  return Make(WC_LISTVIEWW, u"", id, x, y, cx, cy, kChild | WS_TABSTOP | WS_BORDER | style);
}
Item Progress(uint16_t id, int x, int y, int cx, int cy, uint32_t style) {
  // Has no tab stop, since a progress bar takes no input.
  return Make(PROGRESS_CLASSW, u"", id, x, y, cx, cy, kChild | style);
}
Item Tab(uint16_t id, int x, int y, int cx, int cy, uint32_t style) {
  return Make(WC_TABCONTROLW, u"", id, x, y, cx, cy, kChild | WS_TABSTOP | style);
}

}  // namespace host::resource
