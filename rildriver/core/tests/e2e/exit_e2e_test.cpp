// End to end: the driver and the bridge go when the device manager stops the
// driver; and the handset's process exits after its driver has stopped while
// the bridge still held the module library (the module refused to disconnect,
// so the bridge's shutdown kept it bound). The bridge lets go of it in its
// global's destructor, which the bridge's unload or the process's exit runs;
// nothing of the driver or the bridge is unmapped under that release, and the
// process ends with the code it asked for.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <host/module.h>
#include <windows.h>

#include "proxy_session.h"

namespace {

namespace orlo = host::orloapi;

const char kHandset[] =
    "HandsetRegistry 1\n"
    "[HKEY_LOCAL_MACHINE\\Drivers\\Builtin\\RIL]\n"
    "\"Dll\"=\"radiocore.dll\"\n"
    "\"Prefix\"=\"RIL\"\n"
    "\"Index\"=dword:1\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\RIL]\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\QDL]\n"
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc]\n"
    "\"DeviceID\"=\"USB\\\\VID_3D21&PID_9001\\\\0001\"\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\Simulation\\OrloApi]\n"
    "\"Technology\"=\"CDMA\"\n";

// The module's answer to a disconnect it refuses (any failure status).
constexpr ULONG kRefused = 1;

// Whether the dynamic linker has the module file mapped at all.
bool IsMapped(const char* name) {
  const std::string path = host::loader::ModuleFolder() + "/" + name + ".so";
  void* dl = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (dl == nullptr) return false;
  dlclose(dl);
  return true;
}

class ExitE2ETest : public e2e::HandsetTest {
 protected:
  // Runs in the death test's own process: the session up, the driver stopped
  // with the module refusing to disconnect, then the process's exit.
  [[noreturn]] void StopWithTheLibraryBoundAndExit() {
    LoadHandset(kHandset);
    StartDrivers();
    if (HasFatalFailure()) std::_Exit(10);
    if (m_session.Open(&m_ril) != S_OK) std::_Exit(11);
    Attach();
    if (!m_session.Initialised() || !m_session.BroughtUp()) std::_Exit(12);
    if (!orlo::ForceNext("QCWWANDisconnect", kRefused)) std::_Exit(13);
    if (RIL_Deinitialize(m_ril) != S_OK) std::_Exit(14);
    m_ril = NULL;
    host::devmgr::StopAll();
    // The bridge's shutdown asked the module to disconnect and was refused.
    if (orlo::CallsTo("QCWWANDisconnect").empty()) std::_Exit(15);
    std::exit(0);
  }
};

// The driver started by the test's own thread (which also opens the session
// and asks through it) and stopped by the device manager is unmapped, and the
// bridge it loaded with it: a next start loads both anew.
TEST_F(ExitE2ETest, TheDriverAndTheBridgeAreUnmappedOnceTheDeviceManagerHasStoppedTheDriver) {
  LoadHandset(kHandset);
  StartSession();
  ASSERT_TRUE(IsMapped("radiocore"));
  ASSERT_TRUE(IsMapped("modembridge"));
  EXPECT_EQ(RIL_Deinitialize(m_ril), S_OK);
  m_ril = NULL;
  host::devmgr::StopAll();
  EXPECT_FALSE(IsMapped("radiocore"));
  EXPECT_FALSE(IsMapped("modembridge"));
}

TEST_F(ExitE2ETest, TheProcessExitsAfterTheDriverStoppedWithTheModuleLibraryStillBound) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(StopWithTheLibraryBoundAndExit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
