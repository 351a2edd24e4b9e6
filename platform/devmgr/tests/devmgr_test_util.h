// Fixture of the device manager's tests: a clean registry, the test driver's
// log, and helpers that open devices as CreateFileW does.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/devmgr.h"
#include "host/kio.h"
#include "host/module.h"
#include "host/registry.h"
#include "testdrv.h"
#include "windows.h"

namespace devmgr_test {

// The key of a test driver below HKLM\Drivers\Builtin, in the registry's text form.
std::string DriverKey(const std::string& name, const std::string& extra = "", const std::string& prefix = "TST");

class DevmgrTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Replaces the registry with the text (the header line is added).
  void LoadRegistry(const std::string& text);
  std::vector<std::string> Log() const;
  void ClearLog() const { m_clearLog(); }
  // Index of the first log line that starts with `prefix` at or after `from`; -1 if none.
  int Find(const std::string& prefix, int from = 0) const;
  int Count(const std::string& prefix) const;
  bool WaitBlockedReads(int count) const { return m_waitBlockedReads(count); }

  // Opens a device by name and gives it a handle, as CreateFileW does.
  static HANDLE OpenDevice(const std::u16string& name);
  // Subkeys of HKLM\Drivers\Active.
  static std::vector<std::u16string> ActiveKeys();
  static bool KeyExists(const std::u16string& path);
  static std::u16string ReadString(const std::u16string& key, const char16_t* value);
  static DWORD ReadDword(const std::u16string& key, const char16_t* value);
  unsigned ModuleRefs() const { return host::loader::ModuleReferenceCount(m_module); }

  HMODULE m_module = nullptr;

 private:
  testdrv::GetLogProc m_getLog = nullptr;
  testdrv::ClearLogProc m_clearLog = nullptr;
  testdrv::WaitBlockedReadsProc m_waitBlockedReads = nullptr;
};

}  // namespace devmgr_test
