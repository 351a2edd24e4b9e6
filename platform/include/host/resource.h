// Resources a module carries (dialog templates, menus, menu bars, icons,
// bitmaps, accelerator tables), found with FindResourceW and LoadResource.
//
// In one source file of the module, at namespace scope:
//   void FillResources(host::resource::Collection& r) {
//     using namespace host::resource;
//     r.AddDialog(64, Dialog{.cx = 160, .cy = 120, .title = u"MIP Error",
//                            .items = {LText(u"", 902, 4, 4, 150, 40), EditText(904, 4, 50, 150, 12)}});
//     r.AddMenuBar(608, MenuBar{.keys = {{u"Done", 303}}});
//     r.AddIcon(401, 32, 32, u"app");
//   }
//   HR_MODULE_RESOURCES(FillResources);
// The table is built when the module is loaded; strings stay with
// HR_MODULE_STRINGS (host/module.h).
//
// Data layouts: RT_DIALOG and RT_MENU hold the standard templates (winuser.h).
// The others are this host layer's own, little-endian:
//   image (RT_GROUP_ICON, RT_BITMAP): "HRIM" magic (u32), kind u16 (1 icon,
//     2 bitmap), width u16, height u16, label length u16, label (UTF-16 units);
//   menu bar (RT_RCDATA, same id as the bar): "HRMB" magic (u32), menu id u16
//     (0: none), key count u16, then per key: command u16, state u8, style u8,
//     popup index u16 (0xFFFF: none), text length u16, text (UTF-16 units);
//   accelerators (RT_ACCELERATOR): 8-byte entries {flags u16, key u16, command
//     u16, 0 u16}, the last with flag 0x80.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "commctrl.h"
#include "winuser.h"

#define HR_RESOURCE_EXPORT __attribute__((visibility("default"), used))

namespace host::resource {

inline constexpr char kTableSymbol[] = "hr_module_resources";
inline constexpr uint32_t kTableMagic = 0x53525248;    // "HRRS"
inline constexpr uint32_t kImageMagic = 0x4D495248;    // "HRIM"
inline constexpr uint32_t kMenuBarMagic = 0x424D5248;  // "HRMB"

// One resource. `name` is null for a resource named by the ordinal `id`.
struct Entry {
  uint16_t type;  // RT_ ordinal
  uint16_t id;
  const char16_t* name;
  const uint8_t* data;
  uint32_t size;
};
struct Table {
  uint32_t magic;
  uint32_t count;
  const Entry* entries;
};

// A template field that is either an ordinal or a text.
class NameOrId {
 public:
  NameOrId() = default;
  NameOrId(int id) : m_isId(true), m_id(static_cast<uint16_t>(id)) {}
  NameOrId(const char16_t* text) : m_text(text != nullptr ? text : u"") {}
  NameOrId(std::u16string text) : m_text(std::move(text)) {}
  bool IsId() const { return m_isId; }
  uint16_t Id() const { return m_id; }
  const std::u16string& Text() const { return m_text; }

 private:
  bool m_isId = false;
  uint16_t m_id = 0;
  std::u16string m_text;
};

// Ordinals of the standard control classes in a dialog template.
inline constexpr int kButtonClass = 0x80;
inline constexpr int kEditClass = 0x81;
inline constexpr int kStaticClass = 0x82;
inline constexpr int kListBoxClass = 0x83;
inline constexpr int kScrollBarClass = 0x84;
inline constexpr int kComboBoxClass = 0x85;

// ---- dialog templates ----
struct Item {
  NameOrId cls;
  NameOrId title;
  uint16_t id = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  std::vector<uint8_t> data;  // creation data
};

struct Dialog {
  uint32_t style = WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_SETFONT | DS_MODALFRAME;
  uint32_t exStyle = 0;
  int16_t x = 0, y = 0, cx = 160, cy = 200;
  std::u16string title;
  NameOrId menu;
  NameOrId cls;
  uint16_t pointSize = 8;
  std::u16string font = u"Tahoma";
  std::vector<Item> items;
};

// The standard template bytes of a dialog.
std::vector<uint8_t> BuildDialog(const Dialog& dialog);

// Controls as a resource script writes them: each adds WS_CHILD | WS_VISIBLE
// and the usual defaults of its kind to `style`.
Item Control(NameOrId text, uint16_t id, NameOrId cls, uint32_t style, int x, int y, int cx, int cy,
             uint32_t exStyle = 0);
Item LText(NameOrId text, uint16_t id, int x, int y, int cx, int cy, uint32_t style = 0);
Item CText(NameOrId text, uint16_t id, int x, int y, int cx, int cy, uint32_t style = 0);
Item RText(NameOrId text, uint16_t id, int x, int y, int cx, int cy, uint32_t style = 0);
Item Icon(uint16_t iconId, uint16_t id, int x, int y, int cx = 0, int cy = 0, uint32_t style = 0);
Item Picture(uint16_t bitmapId, uint16_t id, int x, int y, int cx = 0, int cy = 0, uint32_t style = 0);
Item EditText(uint16_t id, int x, int y, int cx, int cy, uint32_t style = ES_AUTOHSCROLL | WS_BORDER);
Item PushButton(NameOrId text, uint16_t id, int x, int y, int cx, int cy, uint32_t style = 0);
Item DefPushButton(NameOrId text, uint16_t id, int x, int y, int cx, int cy, uint32_t style = 0);
Item CheckBox(NameOrId text, uint16_t id, int x, int y, int cx, int cy, uint32_t style = 0);
Item RadioButton(NameOrId text, uint16_t id, int x, int y, int cx, int cy, uint32_t style = 0);
Item GroupBox(NameOrId text, uint16_t id, int x, int y, int cx, int cy, uint32_t style = 0);
Item ListBox(uint16_t id, int x, int y, int cx, int cy, uint32_t style = LBS_NOTIFY | WS_BORDER | WS_VSCROLL);
Item ComboBox(uint16_t id, int x, int y, int cx, int cy, uint32_t style = CBS_DROPDOWNLIST | WS_VSCROLL);
Item ListView(uint16_t id, int x, int y, int cx, int cy, uint32_t style = LVS_REPORT | LVS_SINGLESEL);
Item Progress(uint16_t id, int x, int y, int cx, int cy, uint32_t style = 0);
Item Tab(uint16_t id, int x, int y, int cx, int cy, uint32_t style = 0);

// ---- menus ----
struct MenuItem {
  std::u16string text;
  uint16_t id = 0;
  uint16_t flags = 0;  // MF_GRAYED, MF_CHECKED, MF_SEPARATOR, ...
  std::vector<MenuItem> items;  // a popup's items
};
MenuItem MenuCommand(std::u16string text, uint16_t id, uint16_t flags = 0);
MenuItem MenuPopup(std::u16string text, std::vector<MenuItem> items);
MenuItem MenuSeparator();
// The standard menu template bytes.
std::vector<uint8_t> BuildMenu(const std::vector<MenuItem>& items);

// ---- menu bars of the shell (SHCreateMenuBar) ----
struct SoftKey {
  std::u16string text;
  uint16_t command = 0;
  int16_t popup = -1;  // index of the popup in the bar's menu that the key opens
  uint8_t state = TBSTATE_ENABLED;
  uint8_t style = TBSTYLE_BUTTON;
};
struct MenuBar {
  uint16_t menuId = 0;  // RT_MENU resource holding the popups (0: none)
  std::vector<SoftKey> keys;
};
std::vector<uint8_t> BuildMenuBar(const MenuBar& bar);
// Reads a menu bar record; false when it is short or inconsistent.
bool ParseMenuBar(const uint8_t* data, size_t size, MenuBar* out);

// ---- icons and bitmaps ----
enum class ImageKind : uint16_t { Icon = 1, Bitmap = 2 };
struct Image {
  ImageKind kind = ImageKind::Icon;
  uint16_t width = 32;
  uint16_t height = 32;
  std::u16string label;
};
std::vector<uint8_t> BuildImage(const Image& image);
bool ParseImage(const uint8_t* data, size_t size, Image* out);

// ---- accelerator tables ----
struct Accelerator {
  uint16_t flags;  // FVIRTKEY, FSHIFT, FCONTROL, FALT
  uint16_t key;
  uint16_t command;
};
std::vector<uint8_t> BuildAccelerators(const std::vector<Accelerator>& entries);

// ---- a module's table ----
class Collection {
 public:
  explicit Collection(void (*fill)(Collection&));
  Collection(const Collection&) = delete;
  Collection& operator=(const Collection&) = delete;

  Collection& AddDialog(uint16_t id, const Dialog& dialog);
  Collection& AddDialog(const char16_t* name, const Dialog& dialog);
  Collection& AddMenu(uint16_t id, const std::vector<MenuItem>& items);
  Collection& AddMenuBar(uint16_t id, const MenuBar& bar);
  Collection& AddIcon(uint16_t id, uint16_t width, uint16_t height, std::u16string label = {});
  Collection& AddBitmap(uint16_t id, uint16_t width, uint16_t height, std::u16string label = {});
  Collection& AddAccelerators(uint16_t id, const std::vector<Accelerator>& entries);
  // Any data under any ordinal type.
  Collection& AddData(uint16_t type, uint16_t id, std::vector<uint8_t> bytes);

  Table AsTable() const;

 private:
  Collection& Add(uint16_t type, uint16_t id, const char16_t* name, std::vector<uint8_t> bytes);
  std::deque<std::vector<uint8_t>> m_data;
  std::deque<std::u16string> m_names;
  std::vector<Entry> m_entries;
};

// ---- lookups for the host layer ----
// The bytes from `data` to the end of the loaded resource that holds it, or 0
// when `data` lies in no resource of a loaded module.
size_t BytesFrom(const void* data);

}  // namespace host::resource

// The module's resource table, filled by `fill` when the module is loaded.
#define HR_MODULE_RESOURCES(fill)                                                              \
  namespace {                                                                                  \
  const ::host::resource::Collection hr_module_resource_store_(fill);                          \
  }                                                                                            \
  extern "C" HR_RESOURCE_EXPORT const ::host::resource::Table hr_module_resources =            \
      hr_module_resource_store_.AsTable()
