// A process's private copy of a module file answers to no other module's
// link-time dependency: its own name (DT_SONAME) is changed in the copy, and
// nothing else is.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "../elfdata.h"
#include "host/module.h"
#include "loader_test_support.h"

namespace {

// A small shared library of the module folder, named "LoaderNamed.so" in its
// DT_SONAME.
std::string NamedLibrary() { return loader_test::ModulePath("LoaderNamed"); }

// The file offset of the DT_SONAME text, read the way the dynamic linker
// reads it: the dynamic segment, its string table's address mapped to the
// file through the loaded segments.
std::optional<size_t> SonameOffset(const std::vector<uint8_t>& file) {
  Elf64_Ehdr header;
  std::memcpy(&header, file.data(), sizeof(header));
  std::vector<Elf64_Phdr> segments(header.e_phnum);
  std::memcpy(segments.data(), file.data() + header.e_phoff, segments.size() * sizeof(Elf64_Phdr));
  for (const Elf64_Phdr& dynamic : segments) {
    if (dynamic.p_type != PT_DYNAMIC) continue;
    uint64_t strtab = 0, soname = ~0ull;
    for (size_t at = dynamic.p_offset; at + sizeof(Elf64_Dyn) <= dynamic.p_offset + dynamic.p_filesz;
         at += sizeof(Elf64_Dyn)) {
      Elf64_Dyn entry;
      std::memcpy(&entry, file.data() + at, sizeof(entry));
      if (entry.d_tag == DT_STRTAB) strtab = entry.d_un.d_ptr;
      if (entry.d_tag == DT_SONAME) soname = entry.d_un.d_val;
    }
    if (soname == ~0ull) return std::nullopt;
    for (const Elf64_Phdr& load : segments)
      if (load.p_type == PT_LOAD && strtab >= load.p_vaddr && strtab < load.p_vaddr + load.p_filesz)
        return load.p_offset + (strtab - load.p_vaddr) + soname;
  }
  return std::nullopt;
}

TEST(LoaderSoname, ACopyLosesItsOwnNameAndNothingElse) {
  const std::vector<uint8_t> file = loader_test::FileBytes(NamedLibrary());
  ASSERT_GT(file.size(), 4096u);
  const auto at = SonameOffset(file);
  ASSERT_TRUE(at.has_value());
  ASSERT_STREQ(reinterpret_cast<const char*>(file.data() + *at), "LoaderNamed.so");

  std::vector<uint8_t> copy = file;
  ASSERT_TRUE(host::loader::HideSoname(copy));
  EXPECT_STREQ(reinterpret_cast<const char*>(copy.data() + *at), "@oaderNamed.so");
  size_t changed = 0;
  for (size_t i = 0; i < file.size(); ++i) changed += file[i] != copy[i];
  EXPECT_EQ(changed, 1u);
}

TEST(LoaderSoname, AModuleWithoutOwnNameIsLeftAsItIs) {
  const std::vector<uint8_t> file = loader_test::FileBytes(loader_test::ModulePath("LoaderTables"));
  ASSERT_GT(file.size(), 4096u);
  ASSERT_FALSE(SonameOffset(file).has_value());
  std::vector<uint8_t> copy = file;
  EXPECT_TRUE(host::loader::HideSoname(copy));
  EXPECT_EQ(copy, file);
}

TEST(LoaderSoname, DamagedFilesAreRefusedOrChangedWithinThemselves) {
  const std::vector<uint8_t> file = loader_test::FileBytes(NamedLibrary());
  ASSERT_GT(file.size(), 4096u);
  for (size_t cut = 0; cut < file.size(); cut += (cut < 256 ? 1 : 61)) {
    std::vector<uint8_t> part(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
    host::loader::HideSoname(part);  // refused or changed, never written outside
  }
  std::vector<uint8_t> header = {0x7F, 'E', 'L', 'F'};
  EXPECT_FALSE(host::loader::HideSoname(header));
  // A file without segments has no dynamic section, so no name to change.
  std::vector<uint8_t> noSegments = file;
  Elf64_Ehdr elf;
  std::memcpy(&elf, noSegments.data(), sizeof(elf));
  elf.e_phnum = 0;
  std::memcpy(noSegments.data(), &elf, sizeof(elf));
  const std::vector<uint8_t> before = noSegments;
  EXPECT_TRUE(host::loader::HideSoname(noSegments));
  EXPECT_EQ(noSegments, before);
  std::mt19937 random(4321);
  for (int round = 0; round < 400; ++round) {
    std::vector<uint8_t> damaged = file;
    for (int hit = 0; hit < 8; ++hit) damaged[random() % 4096] = static_cast<uint8_t>(random());
    std::vector<uint8_t> copy = damaged;
    host::loader::HideSoname(copy);
    size_t changed = 0;
    for (size_t i = 0; i < copy.size(); ++i) changed += copy[i] != damaged[i];
    EXPECT_LE(changed, 1u);
  }
}

}  // namespace
