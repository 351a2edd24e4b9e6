#include "elfdata.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace host::loader {
namespace {

constexpr uint64_t kMaxFileBytes = 256u << 20;
constexpr uint64_t kMaxObjectBytes = 1u << 20;

// Copies a record of type T from file offset `at`, when it lies inside the file.
template <typename T>
bool ReadAt(std::span<const uint8_t> file, uint64_t at, T& out) {
  if (at > file.size() || file.size() - at < sizeof(T)) return false;
  std::memcpy(&out, file.data() + at, sizeof(T));
  return true;
}

// Whether [offset, offset + size) lies inside a region of `limit` bytes.
bool Inside(uint64_t offset, uint64_t size, uint64_t limit) { return offset <= limit && size <= limit - offset; }

// What the dynamic linker reads of a module file: the program headers and the
// dynamic section they lead to, whose addresses the loaded segments map to the
// file.
struct DynamicSection {
  std::vector<Elf64_Phdr> segments;
  std::vector<Elf64_Dyn> entries;  // up to DT_NULL; empty without a dynamic segment
  uint64_t fileSize = 0;

  // The file offset of the `size` bytes at `address`, when they lie in the
  // file part of one loaded segment, inside the file.
  std::optional<uint64_t> FileRange(uint64_t address, uint64_t size) const {
    for (const Elf64_Phdr& segment : segments) {
      if (segment.p_type != PT_LOAD || !Inside(segment.p_offset, segment.p_filesz, fileSize)) continue;
      if (address < segment.p_vaddr || !Inside(address - segment.p_vaddr, size, segment.p_filesz)) continue;
      return segment.p_offset + (address - segment.p_vaddr);
    }
    return std::nullopt;
  }
  // The value of the tag's entry (the last, as the dynamic linker takes it).
  std::optional<uint64_t> Value(int64_t tag) const {
    std::optional<uint64_t> value;
    for (const Elf64_Dyn& entry : entries)
      if (entry.d_tag == tag) value = entry.d_un.d_val;
    return value;
  }
  // A 32-bit word at `address`.
  std::optional<uint32_t> Word(std::span<const uint8_t> file, uint64_t address) const {
    const auto at = FileRange(address, sizeof(uint32_t));
    uint32_t word = 0;
    if (!at || !ReadAt(file, *at, word)) return std::nullopt;
    return word;
  }
};

// The dynamic section of a 64-bit little-endian ELF object (the first dynamic
// segment's), or nothing when the file is not one or its program headers or
// dynamic segment lie outside it.
std::optional<DynamicSection> ReadDynamicSection(std::span<const uint8_t> file) {
  Elf64_Ehdr header{};
  if (!ReadAt(file, 0, header)) return std::nullopt;
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_phentsize != sizeof(Elf64_Phdr) ||
      !Inside(header.e_phoff, uint64_t{header.e_phnum} * sizeof(Elf64_Phdr), file.size()))
    return std::nullopt;
  DynamicSection dynamic;
  dynamic.fileSize = file.size();
  dynamic.segments.resize(header.e_phnum);
  for (uint64_t i = 0; i < header.e_phnum; ++i)
    if (!ReadAt(file, header.e_phoff + i * sizeof(Elf64_Phdr), dynamic.segments[i])) return std::nullopt;
  for (const Elf64_Phdr& segment : dynamic.segments) {
    if (segment.p_type != PT_DYNAMIC) continue;
    if (!Inside(segment.p_offset, segment.p_filesz, file.size())) return std::nullopt;
    for (uint64_t at = 0; at + sizeof(Elf64_Dyn) <= segment.p_filesz; at += sizeof(Elf64_Dyn)) {
      Elf64_Dyn entry{};
      if (!ReadAt(file, segment.p_offset + at, entry) || entry.d_tag == DT_NULL) break;
      dynamic.entries.push_back(entry);
    }
    break;
  }
  return dynamic;
}

// How many entries of the dynamic symbol table the dynamic linker can find by
// name: up to the end of the last hash chain of DT_GNU_HASH (which it prefers),
// or DT_HASH's chain count; none without either. Nothing when the hash table
// lies outside the file or a chain runs out of it.
std::optional<uint64_t> DynamicSymbolCount(std::span<const uint8_t> file, const DynamicSection& dynamic) {
  if (const auto table = dynamic.Value(DT_GNU_HASH)) {
    // Header: bucket count, first hashed symbol, bloom words (64-bit each),
    // bloom shift; then the buckets, then one chain word per hashed symbol,
    // the last of a chain with its lowest bit set.
    const auto buckets = dynamic.Word(file, *table);
    const auto firstHashed = dynamic.Word(file, *table + 4);
    const auto bloomWords = dynamic.Word(file, *table + 8);
    if (!buckets || !firstHashed || !bloomWords) return std::nullopt;
    const uint64_t bucketsAt = *table + 16 + uint64_t{*bloomWords} * 8;
    const uint64_t chainsAt = bucketsAt + uint64_t{*buckets} * 4;
    if (bucketsAt < *table || chainsAt < bucketsAt || !dynamic.FileRange(bucketsAt, uint64_t{*buckets} * 4))
      return std::nullopt;
    uint64_t last = 0;  // the highest symbol index a bucket starts a chain at
    for (uint64_t b = 0; b < *buckets; ++b) {
      const auto start = dynamic.Word(file, bucketsAt + b * 4);
      if (!start) return std::nullopt;
      last = std::max<uint64_t>(last, *start);
    }
    if (last < *firstHashed) return *firstHashed;  // no symbol is hashed
    for (uint64_t index = last;; ++index) {
      const uint64_t at = chainsAt + (index - *firstHashed) * 4;
      const auto chain = at >= chainsAt ? dynamic.Word(file, at) : std::nullopt;
      if (!chain) return std::nullopt;
      if ((*chain & 1) != 0) return index + 1;
    }
  }
  if (const auto table = dynamic.Value(DT_HASH)) {
    if (*table + 4 < *table) return std::nullopt;
    const auto chains = dynamic.Word(file, *table + 4);  // after the bucket count
    if (!chains) return std::nullopt;
    return *chains;
  }
  return 0;
}

}  // namespace

std::optional<std::vector<uint8_t>> FindExportedObject(std::span<const uint8_t> file, std::string_view symbol) {
  Elf64_Ehdr header{};
  if (!ReadAt(file, 0, header)) return std::nullopt;
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_shentsize != sizeof(Elf64_Shdr))
    return std::nullopt;
  const uint64_t sectionCount = header.e_shnum;
  if (!Inside(header.e_shoff, sectionCount * sizeof(Elf64_Shdr), file.size())) return std::nullopt;
  const auto section = [&](uint64_t index, Elf64_Shdr& out) {
    return index < sectionCount && ReadAt(file, header.e_shoff + index * sizeof(Elf64_Shdr), out);
  };

  for (uint64_t s = 0; s < sectionCount; ++s) {
    Elf64_Shdr symbols{};
    if (!section(s, symbols) || symbols.sh_type != SHT_DYNSYM) continue;
    if (symbols.sh_entsize != sizeof(Elf64_Sym) || !Inside(symbols.sh_offset, symbols.sh_size, file.size())) continue;
    Elf64_Shdr names{};
    if (!section(symbols.sh_link, names) || names.sh_type != SHT_STRTAB ||
        !Inside(names.sh_offset, names.sh_size, file.size()))
      continue;

    const uint64_t count = symbols.sh_size / sizeof(Elf64_Sym);
    for (uint64_t i = 1; i < count; ++i) {
      Elf64_Sym sym{};
      if (!ReadAt(file, symbols.sh_offset + i * sizeof(Elf64_Sym), sym)) break;
      // The name must fit, terminator included, inside the string table.
      if (sym.st_name >= names.sh_size || names.sh_size - sym.st_name < symbol.size() + 1) continue;
      const uint8_t* name = file.data() + names.sh_offset + sym.st_name;
      if (std::memcmp(name, symbol.data(), symbol.size()) != 0 || name[symbol.size()] != '\0') continue;

      if (ELF64_ST_TYPE(sym.st_info) != STT_OBJECT || sym.st_shndx == SHN_UNDEF || sym.st_shndx >= SHN_LORESERVE)
        return std::nullopt;
      if (sym.st_size == 0 || sym.st_size > kMaxObjectBytes) return std::nullopt;
      Elf64_Shdr home{};
      if (!section(sym.st_shndx, home) || home.sh_type == SHT_NOBITS) return std::nullopt;
      if (sym.st_value < home.sh_addr || !Inside(sym.st_value - home.sh_addr, sym.st_size, home.sh_size))
        return std::nullopt;
      const uint64_t offset = home.sh_offset + (sym.st_value - home.sh_addr);
      if (offset < home.sh_offset || !Inside(offset, sym.st_size, file.size())) return std::nullopt;
      return std::vector<uint8_t>(file.begin() + static_cast<std::ptrdiff_t>(offset),
                                  file.begin() + static_cast<std::ptrdiff_t>(offset + sym.st_size));
    }
  }
  return std::nullopt;
}

bool HideSoname(std::span<uint8_t> file) {
  const auto dynamic = ReadDynamicSection(file);
  if (!dynamic) return false;
  const auto soname = dynamic->Value(DT_SONAME);
  if (!soname) return true;  // no dynamic section, or no name of its own
  const auto strings = dynamic->Value(DT_STRTAB);
  const auto stringsSize = dynamic->Value(DT_STRSZ);
  const auto at = strings && stringsSize ? dynamic->FileRange(*strings, *stringsSize) : std::nullopt;
  if (!at || *soname >= *stringsSize) return false;
  // A name no module file has: its first character becomes '@'.
  uint8_t& first = file[*at + *soname];
  if (first != '\0') first = '@';
  return true;
}

bool MakeUniqueSymbolsGlobal(std::span<uint8_t> file) {
  const auto dynamic = ReadDynamicSection(file);
  if (!dynamic) return false;
  const auto symbols = dynamic->Value(DT_SYMTAB);
  if (!symbols) return true;  // no dynamic section, or no symbols
  if (dynamic->Value(DT_SYMENT).value_or(sizeof(Elf64_Sym)) != sizeof(Elf64_Sym)) return false;
  const auto count = DynamicSymbolCount(file, *dynamic);
  if (!count) return false;
  // The whole table lies in the file before any of it is changed.
  const auto at = dynamic->FileRange(*symbols, *count * sizeof(Elf64_Sym));
  if (!at) return false;
  for (uint64_t i = 0; i < *count; ++i) {
    uint8_t& info = file[*at + i * sizeof(Elf64_Sym) + offsetof(Elf64_Sym, st_info)];
    if (ELF64_ST_BIND(info) == STB_GNU_UNIQUE) info = ELF64_ST_INFO(STB_GLOBAL, ELF64_ST_TYPE(info));
  }
  return true;
}

std::optional<std::vector<uint8_t>> ReadExportedObject(const std::string& path, std::string_view symbol) {
  // The file is mapped, not read: only the pages the lookup touches (headers,
  // symbol and string tables, the object) are read, however large the module.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
      static_cast<uint64_t>(st.st_size) > kMaxFileBytes) {
    ::close(fd);
    return std::nullopt;
  }
  const size_t size = static_cast<size_t>(st.st_size);
  void* view = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (view == MAP_FAILED) return std::nullopt;
  auto found = FindExportedObject(std::span<const uint8_t>(static_cast<const uint8_t*>(view), size), symbol);
  ::munmap(view, size);
  return found;
}

}  // namespace host::loader
