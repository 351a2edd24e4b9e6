// Writing the registry's text form.
#include <cstdio>
#include <optional>
#include <vector>

#include "names.h"
#include "textform.h"
#include "winreg.h"

namespace host::registry::detail {

namespace {

std::vector<char16_t> Units(const std::vector<BYTE>& data) {
  std::vector<char16_t> units(data.size() / 2);
  for (size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  return units;
}

// Quoted text with the escapes of the text form; nullopt when the text cannot be
// written (unpaired surrogate).
std::optional<std::string> Quote(std::u16string_view text) {
  std::optional<std::string> utf8 = Utf16ToUtf8(text);
  if (!utf8) return std::nullopt;
  std::string out = "\"";
  for (char c : *utf8) {
    unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (u < 0x20 || u == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", u);
          out += buf;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

// The text of a string value in canonical form: the units and one terminator,
// no NUL inside.
std::optional<std::string> CanonicalString(const std::vector<BYTE>& data) {
  if (data.size() < 2 || data.size() % 2 != 0) return std::nullopt;
  std::vector<char16_t> units = Units(data);
  if (units.back() != 0) return std::nullopt;
  std::u16string_view text(units.data(), units.size() - 1);
  if (text.find(u'\0') != text.npos) return std::nullopt;
  return Quote(text);
}

// The items of a multi-string in canonical form: non-empty items, each with its
// terminator, then one more terminator.
std::optional<std::vector<std::string>> CanonicalMulti(const std::vector<BYTE>& data) {
  if (data.size() < 2 || data.size() % 2 != 0) return std::nullopt;
  std::vector<char16_t> units = Units(data);
  if (units.back() != 0) return std::nullopt;
  units.pop_back();
  std::vector<std::string> items;
  size_t start = 0;
  while (start < units.size()) {
    size_t end = start;
    while (end < units.size() && units[end] != 0) ++end;
    if (end == start || end == units.size()) return std::nullopt;  // empty item or no terminator
    std::optional<std::string> quoted = Quote(std::u16string_view(units.data() + start, end - start));
    if (!quoted) return std::nullopt;
    items.push_back(std::move(*quoted));
    start = end + 1;
  }
  return items;
}

// Appends list items separated by commas, continuing on a new line past the width.
void AppendList(std::string& line, std::string& out, const std::vector<std::string>& items) {
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) {
      line += ',';
      if (line.size() + items[i].size() > kLineWidth) {
        out += line;
        out += "\\\n";
        line = "  ";
      }
    }
    line += items[i];
  }
}

std::vector<std::string> HexItems(const std::vector<BYTE>& data) {
  std::vector<std::string> items;
  items.reserve(data.size());
  for (BYTE b : data) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02x", b);
    items.emplace_back(buf);
  }
  return items;
}

void AppendValue(std::string& out, const Value& value) {
  std::string line = value.name.empty() ? "@" : *Quote(value.name);  // names are always writable
  line += '=';
  const std::vector<BYTE>& data = value.data;
  bool written = false;
  switch (value.type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
      if (auto text = CanonicalString(data)) {
        if (value.type == REG_EXPAND_SZ) line += "expand_sz:";
        line += *text;
        written = true;
      }
      break;
    case REG_MULTI_SZ:
      if (auto items = CanonicalMulti(data)) {
        line += "multi_sz:";
        AppendList(line, out, *items);
        written = true;
      }
      break;
    case REG_DWORD:
      if (data.size() == 4) {
        char buf[24];
        std::snprintf(buf, sizeof buf, "dword:%08x",
                      static_cast<unsigned>(data[0] | (data[1] << 8) | (data[2] << 16) |
                                            (static_cast<uint32_t>(data[3]) << 24)));
        line += buf;
        written = true;
      }
      break;
    default:
      break;
  }
  if (!written) {
    if (value.type == REG_BINARY) {
      line += "hex:";
    } else {
      char buf[24];
      std::snprintf(buf, sizeof buf, "hex(%x):", static_cast<unsigned>(value.type));
      line += buf;
    }
    AppendList(line, out, HexItems(data));
  }
  out += line;
  out += '\n';
}

void AppendKey(std::string& out, const std::string& path, const Key& key, bool isRoot) {
  if (!isRoot || !key.values.empty()) {
    out += "\n[" + path + "]\n";
    for (const Value& value : key.values) AppendValue(out, value);
  }
  // Depth is bounded by kMaxDepth, so the recursion is too.
  for (const auto& sub : key.subkeys) {
    AppendKey(out, path + "\\" + *Utf16ToUtf8(sub->name), *sub, false);  // key names are always writable
  }
}

}  // namespace

std::string DumpTree(const Tree& tree) {
  std::string out(kHeader);
  out += '\n';
  for (size_t i = 0; i < tree.roots.size(); ++i) AppendKey(out, kRoots[i].name, *tree.roots[i], true);
  return out;
}

}  // namespace host::registry::detail
