// A process's private copy of a module file has its "unique" dynamic symbols
// (STB_GNU_UNIQUE) turned into ordinary global ones, and nothing else changed;
// a damaged file is refused unchanged, or changed only in such bindings,
// never read or written outside itself.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "../elfdata.h"
#include "loader_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// StaysLoadedGlobal()::s_value, the static inside the test modules' inline
// function.
constexpr char kStaticInInline[] = "_ZZ17StaysLoadedGlobalvE7s_value";

// Only gcc makes unique symbols: built by another compiler, the test modules
// hold none.
#if defined(__GNUC__) && !defined(__clang__)
constexpr bool kUniqueSymbolsBuilt = true;
#else
constexpr bool kUniqueSymbolsBuilt = false;
#endif

// The file as the test reads it: through the section headers, as a tool that
// lists a file's symbols does (the loader goes through the dynamic segment).
template <typename T>
std::optional<T> Get(const Bytes& file, std::optional<size_t> at) {
  T value{};
  if (!at || *at > file.size() || file.size() - *at < sizeof(T)) return std::nullopt;
  std::memcpy(&value, file.data() + *at, sizeof(T));
  return value;
}

template <typename T>
bool Put(Bytes& file, std::optional<size_t> at, T value) {
  if (!at || *at > file.size() || file.size() - *at < sizeof(T)) return false;
  std::memcpy(file.data() + *at, &value, sizeof(T));
  return true;
}

std::optional<size_t> Field(std::optional<size_t> at, size_t offset) {
  return at ? std::optional<size_t>(*at + offset) : std::nullopt;
}

// The file offset of the header of the first section of `type`.
std::optional<size_t> SectionAt(const Bytes& file, uint32_t type) {
  const auto header = Get<Elf64_Ehdr>(file, 0);
  for (size_t i = 0; header && i < header->e_shnum; ++i) {
    const size_t at = header->e_shoff + i * sizeof(Elf64_Shdr);
    const auto section = Get<Elf64_Shdr>(file, at);
    if (section && section->sh_type == type) return at;
  }
  return std::nullopt;
}

// The file offset of the header of the first segment of `type`.
std::optional<size_t> SegmentAt(const Bytes& file, uint32_t type) {
  const auto header = Get<Elf64_Ehdr>(file, 0);
  for (size_t i = 0; header && i < header->e_phnum; ++i) {
    const size_t at = header->e_phoff + i * sizeof(Elf64_Phdr);
    const auto segment = Get<Elf64_Phdr>(file, at);
    if (segment && segment->p_type == type) return at;
  }
  return std::nullopt;
}

// The file offset of the contents of the first section of `type`.
std::optional<size_t> ContentsAt(const Bytes& file, uint32_t type) {
  const auto section = Get<Elf64_Shdr>(file, SectionAt(file, type));
  return section ? std::optional<size_t>(section->sh_offset) : std::nullopt;
}

// The file offset of the dynamic section's entry with `tag`.
std::optional<size_t> DynamicEntryAt(const Bytes& file, int64_t tag) {
  const auto section = Get<Elf64_Shdr>(file, SectionAt(file, SHT_DYNAMIC));
  for (size_t at = 0; section && at + sizeof(Elf64_Dyn) <= section->sh_size; at += sizeof(Elf64_Dyn)) {
    const auto entry = Get<Elf64_Dyn>(file, section->sh_offset + at);
    if (entry && entry->d_tag == tag) return section->sh_offset + at;
  }
  return std::nullopt;
}

// The file offset of the binding-and-type byte (st_info) of dynamic symbol `name`.
std::optional<size_t> SymbolInfoAt(const Bytes& file, const char* name) {
  const auto symbols = Get<Elf64_Shdr>(file, SectionAt(file, SHT_DYNSYM));
  if (!symbols) return std::nullopt;
  const auto header = Get<Elf64_Ehdr>(file, 0);
  const auto names = Get<Elf64_Shdr>(file, header->e_shoff + symbols->sh_link * sizeof(Elf64_Shdr));
  for (size_t at = 0; names && at + sizeof(Elf64_Sym) <= symbols->sh_size; at += sizeof(Elf64_Sym)) {
    const auto symbol = Get<Elf64_Sym>(file, symbols->sh_offset + at);
    if (!symbol) break;
    const size_t text = names->sh_offset + symbol->st_name;
    if (text + std::strlen(name) < file.size() && std::strcmp(reinterpret_cast<const char*>(&file[text]), name) == 0)
      return symbols->sh_offset + at + offsetof(Elf64_Sym, st_info);
  }
  return std::nullopt;
}

// Every byte that differs is a unique symbol's binding made global, its type
// kept: 0xAt (STB_GNU_UNIQUE 10, type t) became 0x1t (STB_GLOBAL 1).
void ExpectOnlyUniqueBindingsMadeGlobal(const Bytes& before, const Bytes& after) {
  ASSERT_EQ(before.size(), after.size());
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i] == after[i]) continue;
    EXPECT_EQ(before[i] & 0xF0, 0xA0) << "byte " << i;
    EXPECT_EQ(after[i], 0x10 | (before[i] & 0x0F)) << "byte " << i;
  }
}

struct Module {
  const char* name;
  uint8_t before;  // StaysLoadedGlobal()::s_value's st_info in the file
  uint8_t after;   // and in the copy
};

constexpr Module kModules[] = {
#if defined(__GNUC__) && !defined(__clang__)  // kUniqueSymbolsBuilt
    {"LoaderUnique", 0xA1, 0x11},      // a unique object becomes a global object
    {"LoaderUniqueSysv", 0xA1, 0x11},  // the same, found through DT_HASH
#endif
    {"LoaderNodelete", 0x21, 0x21},  // built without unique symbols: a weak object, left alone
};

TEST(LoaderUniqueSymbols, ACopysUniqueSymbolBecomesGlobalAndNothingElseChanges) {
  for (const Module& module : kModules) {
    SCOPED_TRACE(module.name);
    const Bytes file = loader_test::FileBytes(loader_test::ModulePath(module.name));
    ASSERT_GT(file.size(), 4096u);
    const auto at = SymbolInfoAt(file, kStaticInInline);
    ASSERT_TRUE(at.has_value());
    ASSERT_EQ(file[*at], module.before);

    Bytes copy = file;
    ASSERT_TRUE(host::loader::MakeUniqueSymbolsGlobal(copy));
    EXPECT_EQ(copy[*at], module.after);
    size_t changed = 0;
    for (size_t i = 0; i < file.size(); ++i) changed += file[i] != copy[i];
    EXPECT_EQ(changed, module.before != module.after ? 1u : 0u) << "only the static's binding changes";
  }
}

// A damage done to a good module file, and what the rewrite then does.
struct Damage {
  const char* name;
  bool (*apply)(Bytes& file);  // false when the file has no such part to damage
  bool accepted = false;       // MakeUniqueSymbolsGlobal's answer
  bool rewritten = false;      // the static's binding is global afterwards
  const char* module = "LoaderUnique";
};

// Header fields.
template <typename T>
bool SetHeader(Bytes& file, size_t offset, T value) {
  return Put(file, offset, value);
}
// A field of the first segment of `type`.
template <typename T>
bool SetSegment(Bytes& file, uint32_t type, size_t offset, T value) {
  return Put(file, Field(SegmentAt(file, type), offset), value);
}
bool SetDynamicValue(Bytes& file, int64_t tag, uint64_t value) {
  return Put(file, Field(DynamicEntryAt(file, tag), offsetof(Elf64_Dyn, d_un)), value);
}
bool SetDynamicTag(Bytes& file, int64_t tag, int64_t replacement) {
  return Put(file, Field(DynamicEntryAt(file, tag), offsetof(Elf64_Dyn, d_tag)), replacement);
}
// A word of the DT_GNU_HASH table: 0 bucket count, 1 first hashed symbol,
// 2 bloom word count, 3 bloom shift; bucket b is word 4 + 2 * blooms + b.
bool SetGnuHashWord(Bytes& file, size_t word, uint32_t value) {
  return Put(file, Field(ContentsAt(file, SHT_GNU_HASH), word * 4), value);
}
std::optional<uint32_t> BloomWords(const Bytes& file) {
  return Get<uint32_t>(file, Field(ContentsAt(file, SHT_GNU_HASH), 8));
}

constexpr uint64_t kNowhere = 0x7FFF0000;  // an address no segment of the test modules covers

const Damage kDamages[] = {
    {.name = "not an ELF file", .apply = [](Bytes& f) { return SetHeader<uint8_t>(f, EI_MAG1, 'X'); }},
    {.name = "a 32-bit file", .apply = [](Bytes& f) { return SetHeader<uint8_t>(f, EI_CLASS, ELFCLASS32); }},
    {.name = "a big-endian file", .apply = [](Bytes& f) { return SetHeader<uint8_t>(f, EI_DATA, ELFDATA2MSB); }},
    {.name = "program headers past the end",
     .apply = [](Bytes& f) { return SetHeader<uint64_t>(f, offsetof(Elf64_Ehdr, e_phoff), f.size() - 8); }},
    {.name = "more program headers than the file holds",
     .apply = [](Bytes& f) { return SetHeader<uint16_t>(f, offsetof(Elf64_Ehdr, e_phnum), 0xFFFF); }},
    {.name = "program headers of another size",
     .apply = [](Bytes& f) { return SetHeader<uint16_t>(f, offsetof(Elf64_Ehdr, e_phentsize), 32); }},
    {.name = "dynamic segment past the end",
     .apply = [](Bytes& f) { return SetSegment<uint64_t>(f, PT_DYNAMIC, offsetof(Elf64_Phdr, p_offset), f.size()); }},
    {.name = "dynamic segment longer than the file",
     .apply = [](Bytes& f) { return SetSegment<uint64_t>(f, PT_DYNAMIC, offsetof(Elf64_Phdr, p_filesz), ~0ull); }},
    {.name = "symbol table outside every loaded segment",
     .apply = [](Bytes& f) { return SetDynamicValue(f, DT_SYMTAB, kNowhere); }},
    {.name = "symbol table running past its segment's end",
     .apply =
         [](Bytes& f) {
           // The first loaded segment holds the table: it now starts one entry before that segment's end.
           const auto first = Get<Elf64_Phdr>(f, SegmentAt(f, PT_LOAD));
           return first && SetDynamicValue(f, DT_SYMTAB, first->p_vaddr + first->p_filesz - sizeof(Elf64_Sym));
         }},
    {.name = "symbol entries of another size", .apply = [](Bytes& f) { return SetDynamicValue(f, DT_SYMENT, 16); }},
    {.name = "hash table outside every loaded segment",
     .apply = [](Bytes& f) { return SetDynamicValue(f, DT_GNU_HASH, kNowhere); }},
    {.name = "hash buckets past the segment", .apply = [](Bytes& f) { return SetGnuHashWord(f, 0, 0x40000000); }},
    {.name = "bloom words past the segment", .apply = [](Bytes& f) { return SetGnuHashWord(f, 2, 0x10000000); }},
    {.name = "a chain starting past the symbol table",
     .apply =
         [](Bytes& f) {
           const auto blooms = BloomWords(f);
           return blooms && SetGnuHashWord(f, 4 + 2 * *blooms, 0x0FFFFFFF);
         }},
    {.name = "more hash chains than the file holds",
     .apply = [](Bytes& f) { return Put<uint32_t>(f, Field(ContentsAt(f, SHT_HASH), 4), 0x10000000); },
     .module = "LoaderUniqueSysv"},
    // The dynamic linker reads no section header: the copy's symbols are still found.
    {.name = "section headers past the end",
     .apply = [](Bytes& f) { return SetHeader<uint64_t>(f, offsetof(Elf64_Ehdr, e_shoff), ~0ull); },
     .accepted = true,
     .rewritten = true},
    {.name = "no section headers",
     .apply = [](Bytes& f) { return SetHeader<uint16_t>(f, offsetof(Elf64_Ehdr, e_shnum), 0); },
     .accepted = true,
     .rewritten = true},
    // What the dynamic linker cannot look up it cannot bind: left as it is.
    {.name = "no dynamic segment",
     .apply = [](Bytes& f) { return SetSegment<uint32_t>(f, PT_DYNAMIC, 0, PT_NULL); },
     .accepted = true},
    {.name = "no symbol table", .apply = [](Bytes& f) { return SetDynamicTag(f, DT_SYMTAB, DT_DEBUG); }, .accepted = true},
    {.name = "no hash table",
     .apply = [](Bytes& f) { return SetDynamicTag(f, DT_GNU_HASH, DT_DEBUG); },
     .accepted = true},
};

TEST(LoaderUniqueSymbols, DamagedFilesAreRefusedUnchangedOrChangedOnlyInTheirBindings) {
  if (!kUniqueSymbolsBuilt) GTEST_SKIP() << "the test modules hold no unique symbol";
  for (const Damage& damage : kDamages) {
    SCOPED_TRACE(damage.name);
    const Bytes file = loader_test::FileBytes(loader_test::ModulePath(damage.module));
    const auto at = SymbolInfoAt(file, kStaticInInline);
    ASSERT_TRUE(at.has_value());
    Bytes damaged = file;
    ASSERT_TRUE(damage.apply(damaged));
    ASSERT_EQ(damaged[*at], 0xA1);  // unique object
    Bytes copy = damaged;
    EXPECT_EQ(host::loader::MakeUniqueSymbolsGlobal(copy), damage.accepted);
    EXPECT_EQ(copy[*at], damage.rewritten ? 0x11 : 0xA1);
    if (!damage.accepted) {
      EXPECT_EQ(copy, damaged) << "a refused file is left unchanged";
    }
    ExpectOnlyUniqueBindingsMadeGlobal(damaged, copy);
  }
}

TEST(LoaderUniqueSymbols, CutAndScrambledFilesAreReadWithinThemselves) {
  for (const char* module : {"LoaderUnique", "LoaderUniqueSysv"}) {
    SCOPED_TRACE(module);
    const Bytes file = loader_test::FileBytes(loader_test::ModulePath(module));
    ASSERT_GT(file.size(), 4096u);
    for (size_t cut = 0; cut < file.size(); cut += (cut < 1024 ? 1 : 61)) {
      const Bytes part(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
      Bytes copy = part;
      if (!host::loader::MakeUniqueSymbolsGlobal(copy)) {
        EXPECT_EQ(copy, part) << "cut at " << cut;
      }
      ExpectOnlyUniqueBindingsMadeGlobal(part, copy);
    }
    // The headers, the hash and symbol tables lie in the first 4096 bytes.
    std::mt19937 random(1234);
    for (int round = 0; round < 400; ++round) {
      Bytes damaged = file;
      for (int hit = 0; hit < 8; ++hit) damaged[random() % 4096] = static_cast<uint8_t>(random());
      Bytes copy = damaged;
      if (!host::loader::MakeUniqueSymbolsGlobal(copy)) {
        EXPECT_EQ(copy, damaged) << "round " << round;
      }
      ExpectOnlyUniqueBindingsMadeGlobal(damaged, copy);
    }
  }
}

}  // namespace
