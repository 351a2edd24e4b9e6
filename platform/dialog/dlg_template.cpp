// Reading dialog templates (the standard form) within their bounds.
#include "dlg_template.h"

#include "res_bytes.h"

namespace host::dialog {
namespace {

using host::resource::NameOrId;
using host::resource::Reader;

// A menu or class field: 0x0000 (none), 0xFFFF and an ordinal, or a text.
NameOrId ReadNameOrId(Reader& reader) {
  const uint16_t first = reader.U16();
  if (first == 0xFFFF) return NameOrId(static_cast<int>(reader.U16()));
  if (first == 0) return NameOrId();
  // The word just read is already the first character, so it goes back in front: 'A', 'B', 0 gives
  // "AB".
  std::u16string text(1, static_cast<char16_t>(first));
  text += reader.Text();
  return NameOrId(std::move(text));
}

constexpr uint32_t kExtendedSignature = 0xFFFF0001;  // dlgVer 1, signature 0xFFFF

}  // namespace

bool ParseTemplate(const uint8_t* data, size_t size, host::resource::Dialog* out) {
  Reader reader(data, size);
  // Filled locally and moved to out at the very end, so a failed parse leaves the caller's object
  // untouched.
  host::resource::Dialog dialog;
  dialog.style = reader.U32();
  // The extended form has its version and signature where the standard form has the style: the
  // bytes 01 00 FF FF read as 0xFFFF0001.
  if (dialog.style == kExtendedSignature) return false;
  dialog.exStyle = reader.U32();
  const uint16_t count = reader.U16();
  // Positions are signed 16-bit values: 0xFFF6 becomes -10, not 65526.
  dialog.x = static_cast<int16_t>(reader.U16());
  dialog.y = static_cast<int16_t>(reader.U16());
  dialog.cx = static_cast<int16_t>(reader.U16());
  dialog.cy = static_cast<int16_t>(reader.U16());
  dialog.menu = ReadNameOrId(reader);
  dialog.cls = ReadNameOrId(reader);
  dialog.title = reader.Text();
  dialog.font.clear();
  if (dialog.style & DS_SETFONT) {
    dialog.pointSize = reader.U16();
    dialog.font = reader.Text();
  }
  // Checked once after the whole header, before count is used to read items.
  if (!reader.Ok()) return false;
  for (uint16_t i = 0; i < count; ++i) {
    host::resource::Item item;
    // Each item starts on a DWORD boundary, so the padding after the previous variable-length
    // fields is skipped.
    reader.AlignTo(4);
    item.style = reader.U32();
    item.exStyle = reader.U32();
    item.x = static_cast<int16_t>(reader.U16());
    item.y = static_cast<int16_t>(reader.U16());
    item.cx = static_cast<int16_t>(reader.U16());
    item.cy = static_cast<int16_t>(reader.U16());
    item.id = reader.U16();
    item.cls = ReadNameOrId(reader);
    item.title = ReadNameOrId(reader);
    // The creation-data size word counts itself; 0 stands for the word alone.
    const uint16_t extra = reader.U16();
    if (extra > 2) {
      item.data.push_back(static_cast<uint8_t>(extra));
      item.data.push_back(static_cast<uint8_t>(extra >> 8));
      // Starts at 2 because the size word is already stored: extra = 6 keeps those two bytes and
      // reads four more. A failed read ends the loop early.
      for (uint16_t b = 2; b < extra && reader.Ok(); ++b) item.data.push_back(reader.U8());
    }
    if (!reader.Ok()) return false;
    dialog.items.push_back(std::move(item));
  }
  *out = std::move(dialog);
  return true;
}

}  // namespace host::dialog
