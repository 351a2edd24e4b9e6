// What the activation program's unit tests share: the stand-in bridge, the
// registry values the program reads, notification records as the bridge
// builds them, and running the program on a thread of its own.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <string>
#include <vector>

#include <host/clock.h>
#include <host/registry.h>
#include <windows.h>

#include "fakebridge/fake_bridge.h"
#include "provisioner.h"

namespace provtest {

// The stand-in bridge module, loaded for the test's lifetime.
class FakeBridgeModule {
 public:
  FakeBridgeModule() : m_module(LoadLibraryW(FAKE_BRIDGE_MODULE)) {
    if (m_module != nullptr) {
      auto instance = reinterpret_cast<FakeBridge* (*)()>(GetProcAddressW(m_module, u"FakeBridge_Instance"));
      if (instance != nullptr) m_fake = instance();
    }
    if (m_fake != nullptr) m_fake->Reset();
  }
  ~FakeBridgeModule() {
    if (m_module != nullptr) FreeLibrary(m_module);
  }
  FakeBridgeModule(const FakeBridgeModule&) = delete;
  FakeBridgeModule& operator=(const FakeBridgeModule&) = delete;

  FakeBridge* operator->() { return m_fake; }
  FakeBridge& Get() { return *m_fake; }
  bool Loaded() const { return m_fake != nullptr; }

 private:
  HMODULE m_module = nullptr;
  FakeBridge* m_fake = nullptr;
};

inline void SetDword(HKEY root, const char16_t* key, const char16_t* name, DWORD value) {
  HKEY hKey = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, key, 0, nullptr, 0, 0, nullptr, &hKey, nullptr), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(hKey, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value)),
            ERROR_SUCCESS);
  RegCloseKey(hKey);
}

inline void SetCarrierIndex(DWORD index) {
  SetDword(HKEY_LOCAL_MACHINE, u"Software\\Halvard Inc\\QDL", u"CarrierIndex", index);
}

// A notification record as the bridge builds it: zeroed, the id, the member's
// size word (counting itself), then the payload words.
inline VekNotifyVariant Record(DWORD id, std::vector<DWORD> words) {
  VekNotifyVariant record;
  std::memset(&record, 0, sizeof(record));
  record.aNotify = id;
  record.dwSize = static_cast<DWORD>(sizeof(DWORD) * (words.size() + 1));
  std::memcpy(record.abMember + sizeof(DWORD), words.data(), words.size() * sizeof(DWORD));
  return record;
}
inline VekNotifyVariant Otasp(DWORD state, DWORD success) { return Record(VEK_NOTIFY_OTASPState, {state, success}); }
// 2269: state (word 0), result code (word 3), last session result (word 5).
inline VekNotifyVariant Session(DWORD state, DWORD resultCode, DWORD lastResult) {
  return Record(VEK_NOTIFY_OMADM_State, {state, 0, 0, resultCode, 0, lastResult, 0});
}

// The program's run on a thread of its own, as CreateProcessW runs a program.
class ProgramRun {
 public:
  ProgramRun(const char16_t* commandLine, const char16_t* module = FAKE_BRIDGE_MODULE)
      : m_result(std::async(std::launch::async, [commandLine, module] {
          return static_cast<DWORD>(RunProvisioner(nullptr, commandLine, module));
        })) {}
  // The exit code; fails the test when the program has not ended within 30 s
  // of real time.
  DWORD ExitCode() {
    if (m_result.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << "the program did not end";
      return 0xFFFFFFFF;
    }
    return m_result.get();
  }

 private:
  std::future<DWORD> m_result;
};

}  // namespace provtest
