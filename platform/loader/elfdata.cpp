#include "elfdata.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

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
  Elf64_Ehdr header{};
  if (!ReadAt(std::span<const uint8_t>(file), 0, header)) return false;
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_phentsize != sizeof(Elf64_Phdr) ||
      !Inside(header.e_phoff, uint64_t{header.e_phnum} * sizeof(Elf64_Phdr), file.size()))
    return false;
  if (header.e_phnum == 0) return true;  // no segments: no dynamic section, so no name of its own
  std::vector<Elf64_Phdr> segments(header.e_phnum);
  std::memcpy(segments.data(), file.data() + header.e_phoff, segments.size() * sizeof(Elf64_Phdr));
  // A virtual address of a loaded segment as an offset in the file.
  const auto fileOffset = [&](uint64_t address) -> std::optional<uint64_t> {
    for (const Elf64_Phdr& segment : segments) {
      if (segment.p_type != PT_LOAD || address < segment.p_vaddr || address - segment.p_vaddr >= segment.p_filesz)
        continue;
      return segment.p_offset + (address - segment.p_vaddr);
    }
    return std::nullopt;
  };

  for (const Elf64_Phdr& segment : segments) {
    if (segment.p_type != PT_DYNAMIC) continue;
    if (!Inside(segment.p_offset, segment.p_filesz, file.size())) return false;
    std::optional<uint64_t> strings;
    std::optional<uint64_t> stringsSize;
    std::optional<uint64_t> soname;
    for (uint64_t at = 0; at + sizeof(Elf64_Dyn) <= segment.p_filesz; at += sizeof(Elf64_Dyn)) {
      Elf64_Dyn entry{};
      std::memcpy(&entry, file.data() + segment.p_offset + at, sizeof(entry));
      if (entry.d_tag == DT_NULL) break;
      if (entry.d_tag == DT_STRTAB) strings = fileOffset(entry.d_un.d_ptr);
      if (entry.d_tag == DT_STRSZ) stringsSize = entry.d_un.d_val;
      if (entry.d_tag == DT_SONAME) soname = entry.d_un.d_val;
    }
    if (!soname) return true;
    if (!strings || !stringsSize || *soname >= *stringsSize || !Inside(*strings, *stringsSize, file.size()))
      return false;
    // A name no module file has: its first character becomes '@'.
    uint8_t& first = file[*strings + *soname];
    if (first != '\0') first = '@';
    return true;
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
