// The resource table of a module (HR_MODULE_RESOURCES).
#include "host/resource.h"

namespace host::resource {

// Gathers a module's resources as bytes and presents them as one flat table. The typed methods
// turn a description into bytes with a builder and pass them to Add, which stores them and records
// an entry pointing at the stored copy. A Table only borrows from the collection, so take it after
// the last Add and keep the collection alive while it is in use.
Collection::Collection(void (*fill)(Collection&)) {
  if (fill != nullptr) fill(*this);
}

Collection& Collection::Add(uint16_t type, uint16_t id, const char16_t* name, std::vector<uint8_t> bytes) {
  m_data.push_back(std::move(bytes));
  const char16_t* stored = nullptr;
  if (name != nullptr) {
    m_names.emplace_back(name);
    // A short string may hold its characters inside the string object, so this pointer is good
    // only while m_names keeps its elements in place.
    stored = m_names.back().c_str();
  }
  // The parameter has been moved from by now; the entry must take its pointer and size from the
  // stored copy.
  const auto& data = m_data.back();
  m_entries.push_back(Entry{type, id, stored, data.data(), static_cast<uint32_t>(data.size())});
  return *this;
}

Collection& Collection::AddDialog(uint16_t id, const Dialog& dialog) { return Add(5, id, nullptr, BuildDialog(dialog)); }
Collection& Collection::AddDialog(const char16_t* name, const Dialog& dialog) {
  // A named dialog carries id 0 beside its name.
  return Add(5, 0, name, BuildDialog(dialog));
}
Collection& Collection::AddMenu(uint16_t id, const std::vector<MenuItem>& items) {
  return Add(4, id, nullptr, BuildMenu(items));
}
Collection& Collection::AddMenuBar(uint16_t id, const MenuBar& bar) { return Add(10, id, nullptr, BuildMenuBar(bar)); }
Collection& Collection::AddIcon(uint16_t id, uint16_t width, uint16_t height, std::u16string label) {
  return Add(14, id, nullptr, BuildImage(Image{ImageKind::Icon, width, height, std::move(label)}));
}
Collection& Collection::AddBitmap(uint16_t id, uint16_t width, uint16_t height, std::u16string label) {
  return Add(2, id, nullptr, BuildImage(Image{ImageKind::Bitmap, width, height, std::move(label)}));
}
Collection& Collection::AddAccelerators(uint16_t id, const std::vector<Accelerator>& entries) {
  return Add(9, id, nullptr, BuildAccelerators(entries));
}
Collection& Collection::AddData(uint16_t type, uint16_t id, std::vector<uint8_t> bytes) {
  return Add(type, id, nullptr, std::move(bytes));
}

Table Collection::AsTable() const {
  return Table{kTableMagic, static_cast<uint32_t>(m_entries.size()), m_entries.empty() ? nullptr : m_entries.data()};
}

}  // namespace host::resource
