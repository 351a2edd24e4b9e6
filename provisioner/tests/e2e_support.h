// What the program's end-to-end tests share: the registry values the program
// reads, and starting it by name and waiting for its end or its dialog.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include <host/screen.h>
#include <windows.h>

#include "provisioner_ids.h"

namespace provtest_e2e {

inline void SetDeviceId(const char16_t* id) {
  HKEY hKey = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Halvard Inc", 0, nullptr, 0, 0, nullptr, &hKey, nullptr),
            ERROR_SUCCESS);
  const std::u16string text = id;
  ASSERT_EQ(RegSetValueExW(hKey, u"DeviceID", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR))),
            ERROR_SUCCESS);
  RegCloseKey(hKey);
}

inline void SetDword(HKEY root, const char16_t* key, const char16_t* name, DWORD value) {
  HKEY hKey = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, key, 0, nullptr, 0, 0, nullptr, &hKey, nullptr), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(hKey, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value)),
            ERROR_SUCCESS);
  RegCloseKey(hKey);
}

inline void SetCarrierIndex(DWORD index) { SetDword(HKEY_LOCAL_MACHINE, u"Software\\Halvard Inc\\QDL", u"CarrierIndex", index); }
// The firmware carrier index the radio driver wrote from its module's carrier
// (0 when none).
inline DWORD QdlCarrierIndex() {
  DWORD value = 0;
  DWORD size = sizeof(value);
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Halvard Inc\\QDL", 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  RegQueryValueExW(key, u"CarrierIndex", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return value;
}

inline PROCESS_INFORMATION Start(const char16_t* image, const char16_t* arguments) {
  std::u16string line = arguments;
  PROCESS_INFORMATION info{};
  EXPECT_TRUE(CreateProcessW(image, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info))
      << GetLastError();
  return info;
}
// The exit code; 0xDEAD when the program did not end within a minute.
inline DWORD WaitForEnd(const PROCESS_INFORMATION& info) {
  DWORD code = 0xDEAD;
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 60000), WAIT_OBJECT_0);
  GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
  return code;
}
// The "Module Activation" dialog inside the program's main window.
inline host::screen::Window WaitForDialog() {
  return host::screen::WaitForWindow(u"provisioner", u"PROVISIONER").WithText(u"Module Activation");
}
// The program started by name with the command line, its dialog's Activate
// clicked, and the dialog once its status text is one that `done` takes.
template <typename Done>
void ActivateInTheDialog(const char16_t* arguments, PROCESS_INFORMATION* info, host::screen::Window* page, Done done) {
  *info = Start(u"provisioner.exe", arguments);
  *page = WaitForDialog();
  ASSERT_TRUE(*page);
  ASSERT_TRUE((*page)[IDC_PROV_ACTIVATE].Click());
  ASSERT_TRUE(host::screen::WaitFor([&] { return done((*page)[IDC_PROV_STATUS].Text()); }))
      << host::Narrow((*page)[IDC_PROV_STATUS].Text());
}

}  // namespace provtest_e2e
