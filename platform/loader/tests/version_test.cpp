// Version resources read from a module's file, and the reader's robustness
// against damaged files and blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "../elfdata.h"
#include "loader_test_support.h"

using namespace loader_test;

namespace {

// A block from GetFileVersionInfoW, in DWORD-aligned storage of the exact size.
std::vector<uint32_t> ReadBlock(const char16_t* file) {
  // Starts at a value other than 0, so the check below shows that the size call itself wrote the
  // 0.
  DWORD handle = 99;
  const DWORD size = GetFileVersionInfoSizeW(file, &handle);
  EXPECT_EQ(handle, 0u);
  // An empty vector stands for "no block"; callers check for it before they query, since an empty
  // vector's data() may be null.
  if (size == 0) return {};
  EXPECT_EQ(size % 4, 0u);
  std::vector<uint32_t> block(size / 4);
  EXPECT_TRUE(GetFileVersionInfoW(file, 0, size, block.data()));
  return block;
}

// A file that cannot be opened gives an empty vector and no error, so the caller has to check the
// size before relying on the bytes.
std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(LoaderVersion, FixedFileInfo) {
  const std::vector<uint32_t> block = ReadBlock(u"LoaderTables.dll");
  ASSERT_FALSE(block.empty());
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", reinterpret_cast<LPVOID*>(&info), &length));
  // For the root query the length is in bytes: 13 DWORD fields of 4 bytes each.
  EXPECT_EQ(length, 52u);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(info->dwStrucVersion, 0x00010000u);
  EXPECT_EQ(info->dwFileVersionMS, 0x00010002u);
  EXPECT_EQ(info->dwFileVersionLS, 0x00030004u);
  EXPECT_EQ(info->dwProductVersionMS, 0x00010002u);
  EXPECT_EQ(info->dwProductVersionLS, 0x00030004u);
  EXPECT_EQ(info->dwFileType, static_cast<DWORD>(VFT_DLL));
  EXPECT_EQ(info->dwFileFlags, 0u);
  // Golden layout: the signature word as it sits in memory.
  const auto* bytes = reinterpret_cast<const uint8_t*>(info);
  // Spans the first three DWORDs in little-endian order: the signature 0xFEEF04BD as BD 04 EF FE,
  // then the structure version 0x00010000, then dwFileVersionMS 0x00010002. A swapped byte order
  // or a shifted field shows here.
  const uint8_t signature[] = {0xBD, 0x04, 0xEF, 0xFE, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x01, 0x00};
  EXPECT_EQ(std::memcmp(bytes, signature, sizeof(signature)), 0);
}

// The length here is in bytes, 4 for the two WORDs, while string values count characters. Language
// 0x0409 followed by code page 0x04B0 spells the key "040904B0" under which the StringTable test
// finds its strings.
TEST(LoaderVersion, Translation) {
  const std::vector<uint32_t> block = ReadBlock(u"LoaderTables");
  ASSERT_FALSE(block.empty());
  WORD* pair = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", reinterpret_cast<LPVOID*>(&pair), &length));
  ASSERT_EQ(length, 4u);
  EXPECT_EQ(pair[0], 0x0409);
  EXPECT_EQ(pair[1], 0x04B0);
}

TEST(LoaderVersion, StringTable) {
  const std::vector<uint32_t> block = ReadBlock(u"\\Windows\\LoaderTables.dll");
  ASSERT_FALSE(block.empty());
  struct Case {
    const char16_t* query;
    std::u16string value;
  };
  // The rows also cover a key with an ampersand in it, and a last row whose language key and name
  // are in lower case, which has to find the same value as the ProductName row.
  const Case cases[] = {
      {u"\\StringFileInfo\\040904B0\\FileVersion", u"1.2.3.4"},
      {u"\\StringFileInfo\\040904B0\\CompanyName", u"Handset Radio Team"},
      {u"\\StringFileInfo\\040904B0\\FileDescription", u"Loader test tables"},
      {u"\\StringFileInfo\\040904B0\\ProductName", u"Handset radio"},
      {u"\\StringFileInfo\\040904B0\\ProductVersion", u"1.2"},
      {u"\\StringFileInfo\\040904B0\\InternalName", u"LoaderTables"},
      {u"\\StringFileInfo\\040904B0\\OriginalFilename", u"LoaderTables.dll"},
      {u"\\StringFileInfo\\040904B0\\LegalCopyright", u"(c) the handset radio team"},
      {u"\\StringFileInfo\\040904B0\\Date&Time", u"2024-05-06 07:08"},
      {u"\\StringFileInfo\\040904b0\\productname", u"Handset radio"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.query, c.query + std::char_traits<char16_t>::length(c.query)));
    WCHAR* text = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), c.query, reinterpret_cast<LPVOID*>(&text), &length));
    EXPECT_EQ(length, c.value.size() + 1);  // characters, with the NUL
    // Building the string from the bare pointer stops at the first NUL, so together with the
    // length check this proves that the terminator sits right after the value: "1.2" is 3
    // characters and reports 4.
    EXPECT_EQ(std::u16string(text), c.value);
    const auto* base = reinterpret_cast<const uint8_t*>(block.data());
    const auto* at = reinterpret_cast<const uint8_t*>(text);
    EXPECT_GE(at, base);
    // The length counts 16-bit characters and the block 32-bit words, hence the factors 2 and 4 to
    // compare byte addresses.
    EXPECT_LE(at + 2 * length, base + 4 * block.size());  // points into the caller's block
  }
}

TEST(LoaderVersion, UnknownSubBlocksAreRefused) {
  const std::vector<uint32_t> block = ReadBlock(u"LoaderTables.dll");
  ASSERT_FALSE(block.empty());
  // Besides an unknown name and an unknown language, these are paths that stop at an inner node,
  // which has no value of its own to return, and one that goes on below a string.
  const char16_t* queries[] = {u"\\StringFileInfo\\040904B0\\NoSuchKey",
                               u"\\StringFileInfo\\041104B0\\FileVersion",
                               u"\\StringFileInfo\\040904B0",
                               u"\\StringFileInfo",
                               u"\\StringFileInfo\\040904B0\\FileVersion\\More",
                               u"\\VarFileInfo",
                               u"\\Nothing"};
  for (const char16_t* query : queries) {
    SCOPED_TRACE(std::string(query, query + std::char_traits<char16_t>::length(query)));
    LPVOID out = nullptr;
    UINT length = 77;
    SetLastError(0);
    EXPECT_FALSE(VerQueryValueW(block.data(), query, &out, &length));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
  }
  // Each pointer argument is null in turn while the others are valid. Only the refusal is checked
  // here, not the error code.
  LPVOID out = nullptr;
  UINT length = 0;
  EXPECT_FALSE(VerQueryValueW(nullptr, u"\\", &out, &length));
  EXPECT_FALSE(VerQueryValueW(block.data(), nullptr, &out, &length));
  EXPECT_FALSE(VerQueryValueW(block.data(), u"\\", nullptr, &length));
  EXPECT_FALSE(VerQueryValueW(block.data(), u"\\", &out, nullptr));
}

TEST(LoaderVersion, EveryFormOfTheNameReadsTheSameBlock) {
  const std::vector<uint32_t> reference = ReadBlock(u"LoaderTables.dll");
  ASSERT_FALSE(reference.empty());
  const HMODULE module = LoadLibraryW(u"loadertables");
  ASSERT_NE(module, nullptr);
  WCHAR path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(module, path, MAX_PATH), 0u);
  // The names vary in case, in having the extension, in the folder prefix and in the kind of
  // slash; the last is the full path the loader reports for the loaded module.
  const std::u16string names[] = {u"loadertables", u"LOADERTABLES.DLL", u"\\Windows\\LoaderTables.dll",
                                  u"\\windows\\loadertables.dll", u"/Windows/LoaderTables.dll", path};
  for (const std::u16string& name : names) {
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    // Compares whole blocks, so a name that is not found fails as well: ReadBlock then returns an
    // empty vector, and the reference is known not to be empty.
    EXPECT_EQ(ReadBlock(name.c_str()), reference);
  }
  EXPECT_TRUE(FreeLibrary(module));
}

TEST(LoaderVersion, ReadingVersionRunsNoModuleCode) {
  PinnedModule pin("LoaderHooks");
  // Taken before the size query, so that the later comparison shows whether the query alone raised
  // the count.
  const int attach = pin.Count("g_attachCount");
  SetLastError(0);
  EXPECT_EQ(GetFileVersionInfoSizeW(u"\\Windows\\LoaderHooks.dll", nullptr), 0u);  // it has none
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
  EXPECT_EQ(pin.Count("g_attachCount"), attach);
  EXPECT_EQ(GetModuleHandleW(u"LoaderHooks"), nullptr);
  // Checked before the read as well: were the module mapped already, the check after the read
  // would say nothing about what the read did.
  EXPECT_FALSE(IsMapped("LoaderTables"));
  EXPECT_GT(GetFileVersionInfoSizeW(u"LoaderTables", nullptr), 0u);
  EXPECT_FALSE(IsMapped("LoaderTables"));
}

TEST(LoaderVersion, MissingFilesAndNamesOutsideTheFolder) {
  // Missing files, the bare folder, steps to a parent folder and a drive prefix all get the same
  // answer, ERROR_FILE_NOT_FOUND, from both the size call and the read.
  const char16_t* names[] = {u"NoSuchModule.dll", u"\\Windows\\NoSuchModule.dll", u"\\Windows\\", u"",
                             u"\\Windows\\..", u"..\\..\\LoaderTables\\..", u"C:LoaderTables.dll"};
  for (const char16_t* name : names) {
    SCOPED_TRACE(std::string(name, name + std::char_traits<char16_t>::length(name)));
    SetLastError(0);
    EXPECT_EQ(GetFileVersionInfoSizeW(name, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // Aligned and of a plausible size, 256 bytes, so that the name is the only thing wrong with
    // the call.
    uint32_t buffer[64] = {};
    SetLastError(0);
    EXPECT_FALSE(GetFileVersionInfoW(name, 0, sizeof(buffer), buffer));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  }
  SetLastError(0);
  // A null name is an invalid argument, not a file that was not found.
  EXPECT_EQ(GetFileVersionInfoSizeW(nullptr, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(LoaderVersion, ShortOrMisalignedBufferIsRefusedUntouched) {
  const DWORD size = GetFileVersionInfoSizeW(u"LoaderTables", nullptr);
  ASSERT_GT(size, 8u);
  // Two words more than the block needs: room for the larger size passed at the end, and for the
  // pointer moved by one byte, so that even a call that wrongly wrote would stay inside the
  // vector.
  std::vector<uint32_t> buffer(size / 4 + 2, 0xA5A5A5A5u);
  SetLastError(0);
  EXPECT_FALSE(GetFileVersionInfoW(u"LoaderTables", 0, size - 1, buffer.data()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // One byte too few must leave every word alone; a partly copied block would show as a changed
  // word.
  for (uint32_t word : buffer) EXPECT_EQ(word, 0xA5A5A5A5u);

  SetLastError(0);
  // The size is sufficient here, so only the odd address can be the reason for the refusal.
  EXPECT_FALSE(GetFileVersionInfoW(u"LoaderTables", 0, size, reinterpret_cast<uint8_t*>(buffer.data()) + 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetLastError(0);
  EXPECT_FALSE(GetFileVersionInfoW(u"LoaderTables", 0, size, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  // A larger buffer is fine; only the block's own bytes are written.
  EXPECT_TRUE(GetFileVersionInfoW(u"LoaderTables", 0, size + 8, buffer.data()));
  // The last of the two spare words: it would change if the call filled all the size + 8 bytes it
  // was offered.
  EXPECT_EQ(buffer.back(), 0xA5A5A5A5u);
}

TEST(LoaderVersion, DamagedBlockIsRefusedWithoutReadingPastIt) {
  const std::vector<uint32_t> good = ReadBlock(u"LoaderTables");
  // At least 84 bytes, so that the 16-bit writes below land inside the block.
  ASSERT_GT(good.size(), 20u);
  // The text area follows the header directly; its first unit is the first entry's key length and
  // its second, two bytes on, that entry's value length.
  const size_t textStart = sizeof(host::module::VersionHeader);
  struct Case {
    const char* what;
    size_t offset;     // byte offset of the 16-bit unit changed
    uint16_t value;
  };
  const Case cases[] = {
      {"first key length runs past the end", textStart, 0xFFFF},
      {"first value length runs past the end", textStart + 2, 0xFFFF},
      {"key length of zero", textStart, 0},
      {"text length word beyond the block", offsetof(host::module::VersionHeader, textUnits), 0xFFFF},
      {"total size below the header", offsetof(host::module::VersionHeader, totalBytes), 8},
      {"bad magic", 0, 0x1234},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each case, so that one case's damage does not hide another's. The vector
    // has exactly the block's size, so a read past the block also leaves the allocation.
    std::vector<uint32_t> block = good;
    std::memcpy(reinterpret_cast<uint8_t*>(block.data()) + c.offset, &c.value, sizeof(c.value));
    LPVOID out = nullptr;
    UINT length = 0;
    EXPECT_FALSE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904B0\\FileVersion", &out, &length));
    // The root query is refused too: damage among the strings makes the whole block unusable, not
    // just the lookup that would meet it.
    EXPECT_FALSE(VerQueryValueW(block.data(), u"\\", &out, &length));
  }
}

TEST(LoaderVersion, DamagedModuleFilesNeverCrashTheReader) {
  const std::vector<uint8_t> file = FileBytes(ModulePath("LoaderTables"));
  ASSERT_GT(file.size(), 4096u);
  // The undamaged file's answer, against which each cut is compared below.
  const auto reference = host::loader::FindExportedObject(file, "hr_module_version");
  ASSERT_TRUE(reference.has_value());
  EXPECT_FALSE(host::loader::FindExportedObject(file, "hr_module_no_such_object").has_value());
  EXPECT_FALSE(host::loader::FindExportedObject(file, "TablesFuncA").has_value());  // code, not data

  // Every cut of the file: either nothing or the very same bytes.
  for (size_t cut = 0; cut < file.size(); cut += (cut < 256 ? 1 : 97)) {
    // The cut bytes get a vector of their own, so that reading beyond the cut is a real overrun
    // and does not quietly find the rest of the file.
    const std::vector<uint8_t> part(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
    const auto found = host::loader::FindExportedObject(part, "hr_module_version");
    if (found) {
      EXPECT_EQ(*found, *reference) << "cut at " << cut;
    }
  }
  // Random damage from a fixed starting value: any answer but a crash or an overrun.
  std::mt19937 random(1234);
  for (int round = 0; round < 400; ++round) {
    // Damage does not add up over rounds: each starts from the good file and gets at most 8
    // changed bytes.
    std::vector<uint8_t> damaged = file;
    for (int hit = 0; hit < 8; ++hit) {
      // Aim at the headers and tables at both ends, where offsets live.
      const size_t span = std::min<size_t>(file.size(), 4096);
      // Odd rounds hit the first 4096 bytes, even rounds the last 4096. The subtraction cannot
      // wrap, since the remainder is below span and span is at most the file's size.
      const size_t at = (round % 2) ? random() % span : file.size() - 1 - random() % span;
      damaged[at] = static_cast<uint8_t>(random());
    }
    const auto found = host::loader::FindExportedObject(damaged, "hr_module_version");
    if (found) {
      // Whatever size the damaged tables claim, an object that is returned may hold at most 1 MiB.
      EXPECT_LE(found->size(), 1u << 20);
    }
  }

  // Through the API: a cut copy in a folder of its own.
  TempFolder folder;
  ModuleFolderScope scope(folder.Path());
  // The stream is a temporary that closes at the end of the statement, so the bytes are in the
  // file before the queries below open it.
  std::ofstream(folder.File("Cut.so"), std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size() / 2));
  std::ofstream(folder.File("Text.so")) << "hello";
  for (const char16_t* name : {u"Cut", u"Text"}) {
    SetLastError(0);
    EXPECT_EQ(GetFileVersionInfoSizeW(name, nullptr), 0u);
    // The error tells that the file was found but holds no readable version; a name that did not
    // resolve would give ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
  }
}

}  // namespace
