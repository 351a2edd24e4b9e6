// Helpers shared by the loader tests.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "host/module.h"
#include "windows.h"

namespace loader_test {

inline std::string ModulePath(const std::string& name) { return host::loader::ModuleFolder() + "/" + name + ".so"; }

// The bytes of a file (none when it cannot be read).
inline std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Keeps a test module mapped by opening it directly, so that its exported
// counters can be read before and after the loader unloads it.
class PinnedModule {
 public:
  explicit PinnedModule(const std::string& name) : m_dl(dlopen(ModulePath(name).c_str(), RTLD_NOW | RTLD_LOCAL)) {
    EXPECT_NE(m_dl, nullptr) << dlerror();
  }
  ~PinnedModule() {
    if (m_dl != nullptr) dlclose(m_dl);
  }
  PinnedModule(const PinnedModule&) = delete;
  PinnedModule& operator=(const PinnedModule&) = delete;

  template <typename T>
  T& Get(const char* symbol) {
    void* address = m_dl != nullptr ? dlsym(m_dl, symbol) : nullptr;
    EXPECT_NE(address, nullptr) << symbol;
    static T s_dummy{};
    return address != nullptr ? *static_cast<T*>(address) : s_dummy;
  }
  int Count(const char* symbol) { return Get<int>(symbol); }

 private:
  void* m_dl;
};

// Waits for `pred`, bounded in real time only as a guard against a hang.
template <typename Pred>
bool WithinGuard(Pred pred) {
  const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > guard) return false;
    std::this_thread::yield();
  }
  return true;
}

// Whether the dynamic linker has the module mapped at all.
inline bool IsMapped(const std::string& name) {
  void* dl = dlopen(ModulePath(name).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (dl == nullptr) return false;
  dlclose(dl);
  return true;
}

// A fresh folder under the system's temporary folder, removed at the end.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "loader-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) m_path = pattern;
    EXPECT_FALSE(m_path.empty());
  }
  ~TempFolder() {
    std::error_code ec;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& Path() const { return m_path; }
  std::string File(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

// Points the loader at a folder for the lifetime of the object.
class ModuleFolderScope {
 public:
  explicit ModuleFolderScope(const std::string& folder) { host::loader::SetModuleFolder(folder); }
  ~ModuleFolderScope() { host::loader::SetModuleFolder(""); }
  ModuleFolderScope(const ModuleFolderScope&) = delete;
  ModuleFolderScope& operator=(const ModuleFolderScope&) = delete;
};

}  // namespace loader_test
