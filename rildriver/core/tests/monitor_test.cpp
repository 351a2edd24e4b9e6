// The watchdog monitor.
#include <thread>

#include <host/debug.h>

#include "monitor.h"
#include "rctest_util.h"

namespace rctest {
namespace {

// Drives the watchdog that turns a critical error signal into a reboot request, and checks a BCD
// byte conversion. Three tests start the driver and register to get a CMonitor and its thread; one
// builds a CMonitor by hand on its own events. Requests come from another thread, so
// WaitForReboots polls the host's record before a test reads it.
class MonitorTest : public CoreTest {
 protected:
  // Waits (bounded, in real time) until the host has recorded `count` reboot requests.
  static bool WaitForReboots(size_t count) {
    for (int i = 0; i < 2000000; ++i) {
      if (host::process::RebootRequests().size() >= count) return true;
      std::this_thread::yield();
    }
    return false;
  }
};

TEST_F(MonitorTest, ACriticalErrorLeadsToOneRebootRequest) {
  ASSERT_NE(Start(), 0u);
  Client client = OpenClient();
  DWORD count = 0;
  ASSERT_TRUE(RIL_IOControl(client.open, IOCTL_RIL_REGISTERWITHCPM, NULL, 0, NULL, 0, &count));
  EXPECT_EQ(count, 1u);
  ASSERT_NE(Device()->GetMonitor(), nullptr);
  EXPECT_TRUE(host::process::RebootRequests().empty());

  SignalCriticalError(0x1001);
  ASSERT_TRUE(WaitForReboots(1));
  const auto reboots = host::process::RebootRequests();
  ASSERT_EQ(reboots.size(), 1u);
  EXPECT_EQ(reboots[0].source, host::process::RebootSource::KernelIoControl);
  // The event reset itself: the monitor waits again and asks once per error.
  SignalCriticalError(0x1002);
  ASSERT_TRUE(WaitForReboots(2));
  Stop();
  // WaitForReboots accepts two or more, so this exact count is what rules out a third request,
  // even one made while stopping.
  EXPECT_EQ(host::process::RebootRequests().size(), 2u);
}

TEST_F(MonitorTest, ASecondRegistrationKeepsTheRunningWatchdog) {
  ASSERT_NE(Start(), 0u);
  ASSERT_TRUE(Device()->RegisterWithCPM());
  CMonitor* first = Device()->GetMonitor();
  // An equal count afterwards shows that the second registration left no extra thread behind.
  const LONG threads = RilLiveDriverThreads();
  ASSERT_TRUE(Device()->RegisterWithCPM());
  EXPECT_EQ(Device()->GetMonitor(), first);
  EXPECT_EQ(RilLiveDriverThreads(), threads);
}

TEST_F(MonitorTest, TheCancelEventEndsTheThreadWithoutAReport) {
  // Start() is not called here, so the test creates the globals itself and tears them down at the
  // end.
  InitializeCriticalSection(&g_csRilGlobal);
  g_hCriticalErrorEvent = CreateEventW(NULL, FALSE, FALSE, NULL);
  // Manual-reset, so the signal stays set even if the thread begins waiting only after SetEvent.
  HANDLE cancel = CreateEventW(NULL, TRUE, FALSE, NULL);
  host::debug::StartCapture();
  {
    // The inner scope destroys the monitor before the capture stops, so output from its ending is
    // checked too.
    CMonitor monitor;
    ASSERT_TRUE(monitor.Init(cancel, 1, 2));
    EXPECT_EQ(RilLiveDriverThreads(), 1);
    SetEvent(cancel);
  }
  host::debug::StopCapture();
  EXPECT_EQ(RilLiveDriverThreads(), 0);
  for (const std::string& line : host::debug::TakeCaptured()) EXPECT_EQ(line.find("ASSERT FAILURE"), std::string::npos);
  EXPECT_TRUE(host::process::RebootRequests().empty());
  CloseHandle(cancel);
  CloseHandle(g_hCriticalErrorEvent);
  g_hCriticalErrorEvent = NULL;
  DeleteCriticalSection(&g_csRilGlobal);
}

TEST_F(MonitorTest, AWatchdogThatCannotStartFailsRegistration) {
  ASSERT_NE(Start(), 0u);
  const LONG threads = RilLiveDriverThreads();
  // The fault hits one thread start: the last registration succeeds without any disarming.
  RilFaultArm(RILFAULT_THREADSTART, 0);
  EXPECT_FALSE(Device()->RegisterWithCPM());
  EXPECT_EQ(Device()->GetMonitor(), nullptr);
  EXPECT_EQ(RilLiveDriverThreads(), threads);
  // A later registration starts it.
  EXPECT_TRUE(Device()->RegisterWithCPM());
}

TEST(BcdTest, PackedBcdBytesReadAsDecimal) {
  // Digits are read from the high nibble and stop at the first that is not decimal: 0x5A gives 5,
  // not 50, and 0xA5 gives 0.
  const struct {
    BYTE value;
    WORD expected;
  } cases[] = {{0x00, 0}, {0x99, 99}, {0x09, 9}, {0x59, 59}, {0x5A, 5}, {0xA5, 0}, {0x10, 10}, {0x0A, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(BcdByteToInt(c.value), c.expected);
  }
}

}  // namespace
}  // namespace rctest
