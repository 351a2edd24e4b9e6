// Helpers of the shell hosts' tests: the test server registered and held, its
// log and counts, and the hosts' registry values.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/com.h"
#include "host/module.h"
#include "host/registry.h"
#include "host/shellhost.h"
#include "host/window.h"
#include "test_extension.h"
#include "windows.h"

namespace shellhost_test {

// The test server, registered as its own DllRegisterServer does it, and held
// by the test (a reference of its own, so its log can be read after the hosts
// let it go; whether the runtime still holds it is LoadedServers()).
class Server {
 public:
  Server() {
    EXPECT_EQ(host::com::RegisterServer(testext::kModule), S_OK);
    m_module = LoadLibraryW(testext::kModule);
    EXPECT_NE(m_module, nullptr);
    Proc<testext::ClearLogProc>("TestExt_ClearLog")();
    Proc<testext::SetDataIconProc>("TestExt_SetDataIcon")(testext::kIconDormant);
  }
  ~Server() {
    if (m_module != nullptr) FreeLibrary(m_module);
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::vector<std::string> Log() {
    std::vector<std::string> log;
    Proc<testext::GetLogProc>("TestExt_GetLog")(&log);
    return log;
  }
  // The log since the last call.
  std::vector<std::string> TakeLog() {
    std::vector<std::string> log = Log();
    Proc<testext::ClearLogProc>("TestExt_ClearLog")();
    return log;
  }
  testext::Counts Counts() {
    testext::Counts counts{};
    Proc<testext::GetCountsProc>("TestExt_GetCounts")(&counts);
    return counts;
  }
  void SetDataIcon(UINT id) { Proc<testext::SetDataIconProc>("TestExt_SetDataIcon")(id); }
  DWORD LastInvokeThread() { return Proc<testext::LastInvokeThreadProc>("TestExt_LastInvokeThread")(); }

 private:
  template <typename T>
  T Proc(const char* name) {
    return reinterpret_cast<T>(GetProcAddress(m_module, name));
  }
  HMODULE m_module = nullptr;
};

inline void SetText(LPCWSTR key, LPCWSTR value, const std::u16string& text, DWORD type = REG_SZ) {
  HKEY handle = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(handle, value, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
  RegCloseKey(handle);
}

// A REG_MULTI_SZ of the texts.
inline void SetList(LPCWSTR key, LPCWSTR value, const std::vector<std::u16string>& texts) {
  std::u16string joined;
  for (const auto& text : texts) joined += text + u'\0';
  SetText(key, value, joined, REG_MULTI_SZ);
}

// Waits (real time, at most 10 s) until `done` holds, for what a host does on
// its own thread after an event that is not the test's call.
inline bool WaitUntil(const std::function<bool()>& done) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::yield();
  }
  return true;
}

inline std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

}  // namespace shellhost_test
