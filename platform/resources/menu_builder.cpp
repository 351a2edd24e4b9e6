// Menu templates for a module's resources (the standard form).
#include "host/resource.h"
#include "res_bytes.h"

namespace host::resource {
namespace {

// Writes a menu template as a short header followed by its items, depth first. A popup's items
// come straight after its text, and MF_END on the last item of each level is what shows a reader
// where that level stops.
void PutItems(std::vector<uint8_t>& out, const std::vector<MenuItem>& items) {
  for (size_t i = 0; i < items.size(); ++i) {
    const MenuItem& item = items[i];
    // Both bits follow from the structure, so the caller's are dropped. A popup without items is
    // therefore written as a command with id 0.
    uint16_t flags = item.flags & ~static_cast<uint16_t>(MF_END | MF_POPUP);
    if (!item.items.empty()) flags |= MF_POPUP;
    if (i + 1 == items.size()) flags |= MF_END;
    PutU16(out, flags);
    if (!(flags & MF_POPUP)) PutU16(out, item.id);
    PutText(out, item.text);
    if (flags & MF_POPUP) PutItems(out, item.items);
  }
}

}  // namespace

MenuItem MenuCommand(std::u16string text, uint16_t id, uint16_t flags) {
  return MenuItem{std::move(text), id, flags, {}};
}
MenuItem MenuPopup(std::u16string text, std::vector<MenuItem> items) {
  return MenuItem{std::move(text), 0, 0, std::move(items)};
}
MenuItem MenuSeparator() { return MenuItem{u"", 0, static_cast<uint16_t>(MF_SEPARATOR), {}}; }

std::vector<uint8_t> BuildMenu(const std::vector<MenuItem>& items) {
  std::vector<uint8_t> out;
  PutU16(out, 0);  // version
  PutU16(out, 0);  // offset of the items after the header
  PutItems(out, items);
  return out;
}

}  // namespace host::resource
