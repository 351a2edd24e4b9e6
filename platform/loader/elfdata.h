// Reads the bytes of an exported data object straight from a shared object's
// file, without loading it (no constructor or DllMain of the module runs).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace host::loader {

// The initial bytes of the object `symbol` from the file's dynamic symbol table,
// or nothing when the file is not a 64-bit little-endian ELF object, does not
// export the object, or any offset or size in it points outside the file.
std::optional<std::vector<uint8_t>> ReadExportedObject(const std::string& path, std::string_view symbol);

// The same, from a file already in memory.
std::optional<std::vector<uint8_t>> FindExportedObject(std::span<const uint8_t> file, std::string_view symbol);

// Changes the shared object's own name (DT_SONAME) in a copy of its file, so
// that the dynamic linker never takes the copy for another object's link-time
// dependency of that name. True when the file has no such name or it was
// changed; false when the file is not a 64-bit little-endian ELF object or its
// dynamic section points outside the file.
bool HideSoname(std::span<uint8_t> file);

}  // namespace host::loader
