// This host layer's own resource records: images, menu bars, accelerators.
#include "host/resource.h"
#include "res_bytes.h"

namespace host::resource {

// Writes and reads little-endian records for images and menu bars, and writes accelerator tables.
// Image and menu bar records open with a magic number, and each parser reads the fields in the
// order its builder writes them, so a pair must change together. Parsers fill a local object and
// assign the output only on success, so a failed parse leaves the caller's object as it was.
std::vector<uint8_t> BuildImage(const Image& image) {
  std::vector<uint8_t> out;
  PutU32(out, kImageMagic);
  PutU16(out, static_cast<uint16_t>(image.kind));
  PutU16(out, image.width);
  PutU16(out, image.height);
  PutU16(out, static_cast<uint16_t>(image.label.size()));
  for (char16_t c : image.label) PutU16(out, c);
  return out;
}

bool ParseImage(const uint8_t* data, size_t size, Image* out) {
  Reader reader(data, size);
  if (reader.U32() != kImageMagic || !reader.Ok()) return false;
  const uint16_t kind = reader.U16();
  Image image;
  image.width = reader.U16();
  image.height = reader.U16();
  const uint16_t length = reader.U16();
  image.label = reader.Units(length);
  // One check covers all the reads above, since a failed reader stays failed. The kind is tested
  // before the cast so that no unknown value becomes an ImageKind.
  if (!reader.Ok() || (kind != static_cast<uint16_t>(ImageKind::Icon) && kind != static_cast<uint16_t>(ImageKind::Bitmap)))
    return false;
  image.kind = static_cast<ImageKind>(kind);
  *out = std::move(image);
  return true;
}

std::vector<uint8_t> BuildMenuBar(const MenuBar& bar) {
  std::vector<uint8_t> out;
  PutU32(out, kMenuBarMagic);
  PutU16(out, bar.menuId);
  PutU16(out, static_cast<uint16_t>(bar.keys.size()));
  for (const SoftKey& key : bar.keys) {
    PutU16(out, key.command);
    PutU8(out, key.state);
    PutU8(out, key.style);
    PutU16(out, key.popup < 0 ? 0xFFFF : static_cast<uint16_t>(key.popup));
    PutU16(out, static_cast<uint16_t>(key.text.size()));
    for (char16_t c : key.text) PutU16(out, c);
  }
  return out;
}

bool ParseMenuBar(const uint8_t* data, size_t size, MenuBar* out) {
  Reader reader(data, size);
  if (reader.U32() != kMenuBarMagic || !reader.Ok()) return false;
  MenuBar bar;
  bar.menuId = reader.U16();
  const uint16_t count = reader.U16();
  // Stopping on a failed read keeps a large count in a short record from adding thousands of empty
  // keys.
  for (uint16_t i = 0; i < count && reader.Ok(); ++i) {
    SoftKey key;
    key.command = reader.U16();
    key.state = reader.U8();
    key.style = reader.U8();
    const uint16_t popup = reader.U16();
    // 0xFFFF stands for no popup. Other values lose the top bit so that they cannot turn negative:
    // 3 stays 3, 0x8002 becomes 2.
    key.popup = popup == 0xFFFF ? -1 : static_cast<int16_t>(popup & 0x7FFF);
    key.text = reader.Units(reader.U16());
    bar.keys.push_back(std::move(key));
  }
  if (!reader.Ok()) return false;
  *out = std::move(bar);
  return true;
}

std::vector<uint8_t> BuildAccelerators(const std::vector<Accelerator>& entries) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < entries.size(); ++i) {
    uint16_t flags = entries[i].flags & 0x7F;
    // Bit 0x80 marks the last entry, which is why the caller's own is masked off above. Two
    // entries with flags 0x09 are written as 0x09 and 0x89.
    if (i + 1 == entries.size()) flags |= 0x80;
    PutU16(out, flags);
    PutU16(out, entries[i].key);
    PutU16(out, entries[i].command);
    PutU16(out, 0);
  }
  return out;
}

}  // namespace host::resource
