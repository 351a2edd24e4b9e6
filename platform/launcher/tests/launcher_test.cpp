// Booting the handset from a configuration and a root folder, and shutting it down.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/devmgr.h"
#include "host/files.h"
#include "host/launcher.h"
#include "host/process.h"
#include "host/registry.h"
#include "testdrv.h"
#include "windows.h"

namespace {

namespace fs = std::filesystem;

// Boots the handset from a small text configuration in a temporary folder and checks what the boot
// leaves behind: started drivers, the live registry file, error texts and a started program. A
// test writes its configuration, boots with a root folder beside it, looks at the launcher, device
// manager and registry, then shuts down. The fixture holds its own reference to the driver module
// that the configurations name, so a test can read the driver's log even after the shutdown.
// Registry and process state is shared by the tests of this process, hence the resets around each
// one.
class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::registry::Reset();
    host::process::Reset();
    m_folder = fs::temp_directory_path() /
               ("launcher_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what a run that ended before its TearDown may have left, since a saved registry there
    // could be taken for this test's own.
    fs::remove_all(m_folder);
    fs::create_directories(m_folder);
    m_driver = LoadLibraryW(testdrv::kModule);
    ASSERT_NE(m_driver, nullptr);
    m_getLog = reinterpret_cast<testdrv::GetLogProc>(GetProcAddressW(m_driver, u"TestDrv_GetLog"));
    // The log lives in the module, not in the fixture, so lines from an earlier test would
    // otherwise count in this one.
    reinterpret_cast<testdrv::ClearLogProc>(GetProcAddressW(m_driver, u"TestDrv_ClearLog"))();
  }
  // Also runs after a failed ASSERT, when the handset may still be booted or the driver may never
  // have loaded. The shutdown comes first because it still needs the drivers, the registry and the
  // root folder.
  void TearDown() override {
    if (host::launcher::IsBooted()) host::launcher::Shutdown();
    if (m_driver != nullptr) FreeLibrary(m_driver);
    host::registry::Reset();
    fs::remove_all(m_folder);
  }

  std::string WriteConfig(const std::string& body) {
    const std::string path = (m_folder / "config.reg").string();
    std::ofstream(path) << "HandsetRegistry 1\n" << body;
    return path;
  }
  std::string Root() const { return (m_folder / "root").string(); }
  // A file that cannot be opened reads as empty text.
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::vector<std::string> Log() const {
    std::vector<std::string> log;
    m_getLog(&log);
    return log;
  }

  fs::path m_folder;
  HMODULE m_driver = nullptr;
  testdrv::GetLogProc m_getLog = nullptr;
};

// Second is written before First but has the higher Order (20 against 10), so a boot that followed
// the file's order would fail the activation checks.
const char kConfig[] =
    "; a handset with two test drivers\n"
    "[HKEY_LOCAL_MACHINE\\Drivers\\Builtin\\Second]\n"
    "\"Dll\"=\"TestDrv.dll\"\n\"Prefix\"=\"TST\"\n\"Index\"=dword:2\n\"Order\"=dword:20\n"
    "[HKEY_LOCAL_MACHINE\\Drivers\\Builtin\\First]\n"
    "\"Dll\"=\"TestDrv.dll\"\n\"Prefix\"=\"TST\"\n\"Index\"=dword:1\n\"Order\"=dword:10\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\RIL]\n"
    "\"TimeoutAPIDefault\"=dword:00002710\n";

TEST_F(LauncherTest, BootsFromTheConfigurationAndShutsDownCleanly) {
  const std::string config = WriteConfig(kConfig);
  const std::string original = ReadFile(config);
  std::string error;
  ASSERT_TRUE(host::launcher::Boot(config, Root(), &error)) << error;
  EXPECT_TRUE(host::launcher::IsBooted());
  EXPECT_EQ(host::files::Root(), fs::absolute(Root()).string());

  const auto activations = host::launcher::BootActivations();
  ASSERT_EQ(activations.size(), 2u);
  EXPECT_EQ(activations[0].key, u"Drivers\\Builtin\\First");
  EXPECT_EQ(activations[1].key, u"Drivers\\Builtin\\Second");
  EXPECT_NE(activations[0].handle, nullptr);
  EXPECT_NE(activations[1].handle, nullptr);
  EXPECT_EQ(host::devmgr::ListDevices().size(), 2u);

  // Changes go to the root's registry file, never to the configuration.
  const std::string live = (fs::path(Root()) / host::launcher::kRegistryFile).string();
  EXPECT_EQ(host::registry::BackingFile(), fs::absolute(live).string());
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Halvard Inc", 0, nullptr, 0, 0, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const DWORD value = 5;
  ASSERT_EQ(RegSetValueExW(key, u"Boots", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value)),
            ERROR_SUCCESS);
  RegCloseKey(key);

  ASSERT_TRUE(host::launcher::Shutdown(&error)) << error;
  EXPECT_FALSE(host::launcher::IsBooted());
  // Every driver deinitialised, last started first.
  const auto log = Log();
  // Only the Deinit lines are kept, so whatever else the drivers logged does not affect the order
  // check.
  std::vector<std::string> deinits;
  for (const auto& line : log)
    if (line.rfind("Deinit", 0) == 0) deinits.push_back(line);
  EXPECT_EQ(deinits, (std::vector<std::string>{"Deinit Drivers\\Builtin\\Second", "Deinit Drivers\\Builtin\\First"}));
  EXPECT_TRUE(host::devmgr::ListDevices().empty());
  EXPECT_EQ(host::registry::BackingFile(), "");

  // Read only after the shutdown, when the value set above must have reached the file: 5 appears
  // as dword:00000005.
  const std::string saved = ReadFile(live);
  EXPECT_NE(saved.find("\"Boots\"=dword:00000005"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("Drivers\\Active\\"), std::string::npos) << "active keys go with their devices";
  EXPECT_EQ(ReadFile(config), original);
  EXPECT_FALSE(host::launcher::Shutdown(&error));
}

TEST_F(LauncherTest, WarmBootStartsFromTheSavedRegistry) {
  const std::string config = WriteConfig("[HKEY_LOCAL_MACHINE\\Software\\Test]\n\"From\"=\"config\"\n");
  std::string error;
  ASSERT_TRUE(host::launcher::Boot(config, Root(), &error)) << error;
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Test", 0, 0, &key), ERROR_SUCCESS);
  const WCHAR text[] = u"saved";
  ASSERT_EQ(RegSetValueExW(key, u"From", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof(text)),
            ERROR_SUCCESS);
  RegCloseKey(key);
  ASSERT_TRUE(host::launcher::Shutdown(&error)) << error;

  // The size passed is 30 of the buffer's 32 bytes, so the last WCHAR stays zero and ends the
  // string. A missing key or value gives an empty string, which matches neither expected text.
  auto from = [] {
    HKEY k = nullptr;
    WCHAR value[16] = {};
    DWORD size = sizeof(value) - sizeof(WCHAR);
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Test", 0, 0, &k) != ERROR_SUCCESS) return std::u16string();
    RegQueryValueExW(k, u"From", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(k);
    return std::u16string(value);
  };
  // The last argument asks for a warm boot, which takes the registry file saved under the same
  // root by the shutdown above.
  ASSERT_TRUE(host::launcher::Boot(config, Root(), &error, {true})) << error;
  EXPECT_EQ(from(), u"saved");
  ASSERT_TRUE(host::launcher::Shutdown(&error));
  ASSERT_TRUE(host::launcher::Boot(config, Root(), &error)) << error;  // cold: the configuration again
  EXPECT_EQ(from(), u"config");
  ASSERT_TRUE(host::launcher::Shutdown(&error));
}

TEST_F(LauncherTest, MalformedConfigurationStopsTheBoot) {
  const std::string config = WriteConfig(
      "[HKEY_LOCAL_MACHINE\\Drivers\\Builtin\\First]\n"
      "\"Dll\"=\"TestDrv.dll\"\n\"Prefix\"=\"TST\"\n"
      "\"Index\"=dword:zz\n");
  std::string error;
  EXPECT_FALSE(host::launcher::Boot(config, Root(), &error));
  EXPECT_NE(error.find("line 5"), std::string::npos) << error;  // the line of the bad value
  EXPECT_NE(error.find("config.reg"), std::string::npos) << error;
  EXPECT_FALSE(host::launcher::IsBooted());
  EXPECT_TRUE(host::devmgr::ListDevices().empty());
  EXPECT_TRUE(Log().empty());  // no driver was started on half a configuration

  EXPECT_FALSE(host::launcher::Boot((m_folder / "missing.reg").string(), Root(), &error));
  EXPECT_FALSE(error.empty());
  // A configuration with no keys boots elsewhere in these tests, so here it is the empty root that
  // is refused.
  EXPECT_FALSE(host::launcher::Boot(WriteConfig(""), "", &error));
}

TEST_F(LauncherTest, FailingDriverDoesNotStopTheBootAndSecondBootIsRefused) {
  const std::string config = WriteConfig(
      "[HKEY_LOCAL_MACHINE\\Drivers\\Builtin\\Missing]\n\"Dll\"=\"NoSuchDriver.dll\"\n\"Prefix\"=\"NSD\"\n"
      "[HKEY_LOCAL_MACHINE\\Drivers\\Builtin\\First]\n\"Dll\"=\"TestDrv.dll\"\n\"Prefix\"=\"TST\"\n");
  std::string error;
  ASSERT_TRUE(host::launcher::Boot(config, Root(), &error)) << error;
  const auto activations = host::launcher::BootActivations();
  ASSERT_EQ(activations.size(), 2u);
  EXPECT_NE(activations[0].handle, nullptr);
  // The driver whose module is not found keeps its entry, with a null handle and the load error.
  EXPECT_EQ(activations[1].handle, nullptr);
  EXPECT_EQ(activations[1].error, static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  // The refused boot leaves the running one alone: the shutdown below still succeeds.
  EXPECT_FALSE(host::launcher::Boot(config, Root(), &error));
  EXPECT_NE(error.find("already"), std::string::npos);
  ASSERT_TRUE(host::launcher::Shutdown(&error));
}

TEST_F(LauncherTest, RunsAnOutsideProgram) {
  std::string error;
  ASSERT_TRUE(host::launcher::Boot(WriteConfig(""), Root(), &error)) << error;
  HANDLE process = host::launcher::RunProgram(u"airsetup.exe", u"pdp", &error);
  ASSERT_NE(process, nullptr) << error;
  EXPECT_EQ(WaitForSingleObject(process, INFINITE), WAIT_OBJECT_0);
  CloseHandle(process);
  // The start stays on record after the program has ended and its handle is closed.
  ASSERT_EQ(host::process::Started().size(), 1u);
  EXPECT_EQ(host::process::Started()[0].commandLine, u"pdp");
  EXPECT_EQ(host::launcher::RunProgram(u"nothing.exe", u"", &error), nullptr);
  EXPECT_NE(error.find("nothing.exe"), std::string::npos);
  ASSERT_TRUE(host::launcher::Shutdown(&error));
}

}  // namespace
