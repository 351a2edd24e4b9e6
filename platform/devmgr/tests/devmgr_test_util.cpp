/*
 * Prepares the environment of the device manager's tests and reads back what happened in it. SetUp
 * empties the registry, loads the test driver module and resolves the three exports through which
 * the fixture reads, clears and waits on the driver's log. A test then loads registry text,
 * activates a device and checks the log by line prefix, so "Close" does not match "PreClose". The
 * registry readers report failure through marker values instead of assertions. TearDown stops the
 * devices before it gives up its own module reference.
 */
#include "devmgr_test_util.h"

namespace devmgr_test {

std::string DriverKey(const std::string& name, const std::string& extra, const std::string& prefix) {
  // The extra text is appended after the Prefix line, so it must consist of whole lines, each with
  // its own line break, such as "BlockRead"=dword:1.
  return "[HKEY_LOCAL_MACHINE\\Drivers\\Builtin\\" + name + "]\n\"Dll\"=\"TestDrv.dll\"\n\"Prefix\"=\"" + prefix +
         "\"\n" + extra;
}

void DevmgrTest::SetUp() {
  host::registry::Reset();
  m_module = LoadLibraryW(testdrv::kModule);
  ASSERT_NE(m_module, nullptr) << "TestDrv module missing, error " << GetLastError();
  m_getLog = reinterpret_cast<testdrv::GetLogProc>(GetProcAddressW(m_module, u"TestDrv_GetLog"));
  m_clearLog = reinterpret_cast<testdrv::ClearLogProc>(GetProcAddressW(m_module, u"TestDrv_ClearLog"));
  m_waitBlockedReads =
      reinterpret_cast<testdrv::WaitBlockedReadsProc>(GetProcAddressW(m_module, u"TestDrv_WaitBlockedReads"));
  ASSERT_TRUE(m_getLog && m_clearLog && m_waitBlockedReads);
  m_clearLog();
}

void DevmgrTest::TearDown() {
  host::devmgr::StopAll();
  // TearDown also runs after a failed SetUp, when the module may never have been loaded.
  if (m_module != nullptr) FreeLibrary(m_module);
  host::registry::Reset();
}

void DevmgrTest::LoadRegistry(const std::string& text) {
  std::string error;
  ASSERT_TRUE(host::registry::LoadText("HandsetRegistry 1\n" + text, &error)) << error;
}

std::vector<std::string> DevmgrTest::Log() const {
  std::vector<std::string> log;
  m_getLog(&log);
  return log;
}

int DevmgrTest::Find(const std::string& prefix, int from) const {
  // Works on a fresh copy of the log, so an index from one call fits the next only while no line
  // is added or cleared in between.
  const auto log = Log();
  for (int i = from; i < static_cast<int>(log.size()); ++i)
    if (log[i].rfind(prefix, 0) == 0) return i;
  return -1;
}

int DevmgrTest::Count(const std::string& prefix) const {
  int n = 0;
  for (const auto& line : Log())
    if (line.rfind(prefix, 0) == 0) ++n;
  return n;
}

HANDLE DevmgrTest::OpenDevice(const std::u16string& name) {
  auto object = host::devices::Open(name, GENERIC_READ | GENERIC_WRITE, 0);
  return object ? host::InsertHandle(object) : nullptr;
}

std::vector<std::u16string> DevmgrTest::ActiveKeys() {
  std::vector<std::u16string> keys;
  HKEY active = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, host::devmgr::kActiveKey, 0, 0, &active) != ERROR_SUCCESS) return keys;
  for (DWORD i = 0;; ++i) {
    WCHAR name[256];
    // The call takes the buffer's capacity in characters and returns the name's length in the same
    // variable, so it must be set again for each subkey.
    DWORD length = ARRAYSIZE(name);
    if (RegEnumKeyExW(active, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    keys.emplace_back(name, length);
  }
  RegCloseKey(active);
  return keys;
}

bool DevmgrTest::KeyExists(const std::u16string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, 0, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

std::u16string DevmgrTest::ReadString(const std::u16string& key, const char16_t* value) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, 0, &opened) != ERROR_SUCCESS) return u"<no key>";
  WCHAR text[MAX_PATH] = {};
  // One character is kept back from the zeroed buffer, so the text ends in a null even if the
  // stored data has none.
  DWORD size = sizeof(text) - sizeof(WCHAR);
  DWORD type = 0;
  const LONG rc = RegQueryValueExW(opened, value, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(opened);
  if (rc != ERROR_SUCCESS || type != REG_SZ) return u"<no value>";
  return text;
}

DWORD DevmgrTest::ReadDword(const std::u16string& key, const char16_t* value) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, 0, &opened) != ERROR_SUCCESS) return 0xDEADBEEF;
  DWORD data = 0;
  DWORD size = sizeof(data);
  DWORD type = 0;
  const LONG rc = RegQueryValueExW(opened, value, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
  RegCloseKey(opened);
  return rc == ERROR_SUCCESS && type == REG_DWORD ? data : 0xDEADBEEF;
}

}  // namespace devmgr_test
