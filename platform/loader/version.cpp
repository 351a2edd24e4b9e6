// Version resources: GetFileVersionInfoSizeW, GetFileVersionInfoW, VerQueryValueW.
//
// The block is the module's VersionData record (host/module.h), read from the
// module's file as data and checked before it is handed out; VerQueryValueW
// checks it again, since the caller's copy may have been changed.
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "elfdata.h"
#include "host/module.h"
#include "modulefile.h"
#include "moduletable.h"
#include "text.h"
#include "winerror.h"
#include "winloader.h"

namespace host::loader {
namespace {

using host::module::VersionHeader;

constexpr size_t kMaxSubBlock = 512;

char16_t UnitAt(const uint8_t* base, size_t index) {
  char16_t unit;
  std::memcpy(&unit, base + sizeof(VersionHeader) + 2 * index, sizeof(unit));
  return unit;
}

struct VersionString {
  size_t keyIndex;    // unit index of the key in the text area
  size_t keyUnits;    // with the NUL
  size_t valueIndex;
  size_t valueUnits;  // with the NUL
};

// The header of a well-formed block of at most `available` bytes; every string
// entry is visited (when `visit` is given) after the whole block has been checked.
std::optional<VersionHeader> CheckBlock(const uint8_t* base, size_t available,
                                        const std::function<bool(const VersionString&)>& visit = {}) {
  VersionHeader header{};
  if (base == nullptr || available < sizeof(header)) return std::nullopt;
  std::memcpy(&header, base, sizeof(header));
  if (header.magic != host::module::kVersionMagic || header.totalBytes < sizeof(header) ||
      header.totalBytes > available || header.fixed.dwSignature != VS_FFI_SIGNATURE)
    return std::nullopt;
  const size_t units = header.textUnits;
  if (units > (header.totalBytes - sizeof(header)) / 2) return std::nullopt;

  std::vector<VersionString> strings;
  size_t at = 0;
  while (at < units) {
    if (units - at < 2) return std::nullopt;
    const size_t keyUnits = UnitAt(base, at);
    const size_t valueUnits = UnitAt(base, at + 1);
    if (keyUnits < 2 || valueUnits < 1 || units - at - 2 < keyUnits + valueUnits) return std::nullopt;
    const VersionString s{at + 2, keyUnits, at + 2 + keyUnits, valueUnits};
    if (UnitAt(base, s.keyIndex + keyUnits - 1) != u'\0' || UnitAt(base, s.valueIndex + valueUnits - 1) != u'\0')
      return std::nullopt;
    strings.push_back(s);
    at = s.valueIndex + valueUnits;
  }
  if (strings.size() != header.stringCount) return std::nullopt;
  if (visit)
    for (const VersionString& s : strings)
      if (!visit(s)) break;
  return header;
}

// The module's version block, read from the module folder without loading it.
// Sets the last error when there is none.
std::optional<std::vector<uint8_t>> ReadVersionBlock(LPCWSTR lptstrFilename) {
  if (lptstrFilename == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  const auto text = BoundedText(lptstrFilename, MAX_PATH);
  const auto stem = text ? ModuleStemOfPath(*text) : std::nullopt;
  const auto file = stem ? FindModuleFile(CurrentModuleFolder(), *stem) : std::nullopt;
  if (!file) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return std::nullopt;
  }
  auto block = ReadExportedObject(file->path, host::module::kVersionSymbol);
  const auto header = block ? CheckBlock(block->data(), block->size()) : std::nullopt;
  if (!header) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return std::nullopt;
  }
  block->resize(header->totalBytes);
  return block;
}

std::u16string Hex4(uint16_t value) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  std::u16string out;
  for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
  return out;
}

std::vector<std::u16string_view> SplitPath(std::u16string_view path) {
  std::vector<std::u16string_view> parts;
  while (!path.empty()) {
    const size_t cut = path.find(u'\\');
    const std::u16string_view part = path.substr(0, cut);
    if (!part.empty()) parts.push_back(part);
    if (cut == std::u16string_view::npos) break;
    path.remove_prefix(cut + 1);
  }
  return parts;
}

}  // namespace
}  // namespace host::loader

using namespace host::loader;

DWORD GetFileVersionInfoSizeW(LPCWSTR lptstrFilename, LPDWORD lpdwHandle) {
  if (lpdwHandle != nullptr) *lpdwHandle = 0;
  const auto block = ReadVersionBlock(lptstrFilename);
  return block ? static_cast<DWORD>(block->size()) : 0;
}

BOOL GetFileVersionInfoW(LPCWSTR lptstrFilename, DWORD /*dwHandle*/, DWORD dwLen, LPVOID lpData) {
  // VerQueryValueW hands out DWORD and WCHAR pointers into the block: it must be aligned.
  if (lpData == nullptr || reinterpret_cast<uintptr_t>(lpData) % alignof(VersionHeader) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto block = ReadVersionBlock(lptstrFilename);
  if (!block) return FALSE;
  if (dwLen < block->size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(lpData, block->data(), block->size());
  return TRUE;
}

BOOL VerQueryValueW(LPCVOID pBlock, LPCWSTR lpSubBlock, LPVOID* lplpBuffer, PUINT puLen) {
  const auto subBlock = BoundedText(lpSubBlock, kMaxSubBlock);
  if (pBlock == nullptr || !subBlock || lplpBuffer == nullptr || puLen == nullptr ||
      reinterpret_cast<uintptr_t>(pBlock) % alignof(VersionHeader) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto* base = static_cast<const uint8_t*>(pBlock);
  // The block carries its own size; read it before trusting anything else.
  uint32_t head[2];
  std::memcpy(head, base, sizeof(head));
  if (head[0] != host::module::kVersionMagic) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return FALSE;
  }
  const std::vector<std::u16string_view> parts = SplitPath(*subBlock);
  std::optional<VersionString> found;
  const auto header = CheckBlock(base, head[1], [&](const VersionString& s) {
    if (parts.size() != 3) return false;
    const std::u16string_view key = parts[2];
    if (key.size() + 1 != s.keyUnits) return true;
    for (size_t i = 0; i < key.size(); ++i)
      if (FoldAscii(UnitAt(base, s.keyIndex + i)) != FoldAscii(key[i])) return true;
    found = s;
    return false;
  });
  if (!header) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return FALSE;
  }

  void* const block = const_cast<void*>(pBlock);
  auto* const bytes = static_cast<uint8_t*>(block);
  if (parts.empty()) {
    *lplpBuffer = bytes + offsetof(VersionHeader, fixed);
    *puLen = sizeof(VS_FIXEDFILEINFO);
    return TRUE;
  }
  if (parts.size() == 2 && SameNoCase(parts[0], u"VarFileInfo") && SameNoCase(parts[1], u"Translation")) {
    *lplpBuffer = bytes + offsetof(VersionHeader, language);
    *puLen = sizeof(header->language) + sizeof(header->codePage);
    return TRUE;
  }
  if (parts.size() == 3 && SameNoCase(parts[0], u"StringFileInfo") &&
      SameNoCase(parts[1], Hex4(header->language) + Hex4(header->codePage)) && found) {
    *lplpBuffer = bytes + sizeof(VersionHeader) + 2 * found->valueIndex;
    *puLen = static_cast<UINT>(found->valueUnits);
    return TRUE;
  }
  SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
  return FALSE;
}
