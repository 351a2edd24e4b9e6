// End to end: the handset's process exits after its driver has stopped while
// the bridge still held the module library (the module refused to disconnect,
// so the bridge's shutdown kept it bound). The bridge lets go of it as the
// process exits; nothing of the driver or the bridge is unmapped under that
// release, and the process ends with the code it asked for.
#include <gtest/gtest.h>

#include <cstdlib>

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

TEST_F(ExitE2ETest, TheProcessExitsAfterTheDriverStoppedWithTheModuleLibraryStillBound) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(StopWithTheLibraryBoundAndExit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
