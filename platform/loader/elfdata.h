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

// Makes every "unique" dynamic symbol (STB_GNU_UNIQUE, gcc's default for a
// static inside an inline function) of a copy of a module file an ordinary
// global one. The dynamic linker binds every reference to a unique symbol, in
// any object, to the first definition of its name it loaded, and keeps that
// object loaded for good; a global one binds the copy's references to the
// copy's own definition. The symbols are those the dynamic linker finds: the
// table of the dynamic section, as far as its hash table reaches. True when
// the file has no dynamic symbols or they were changed; false, the file left
// unchanged, when it is not a 64-bit little-endian ELF object or its dynamic
// section, hash table or symbol table points outside the file.
bool MakeUniqueSymbolsGlobal(std::span<uint8_t> file);

}  // namespace host::loader
