// The modem session closed while the module's service indications come
// without pause: the response thread reads the module's base station, Ec/Io
// and serving system through the bridge on each one, while diagnostic mode or
// a radio off shuts the bridge's session down and the bridge lets go of the
// module library. Under the thread sanitizer a call through a pointer being
// emptied, or into a library being freed, is reported; every call ends or is
// refused as if the module were absent, and the driver goes on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <windows.h>

#include <host/clock.h>
#include <host/orloapi.h>
#include <kw_rildevspec.h>
#include <vekbridge.h>

#include "byteorder.h"
#include "devspecific/devspecific.h"
#include "equipment/equipment.h"
#include "radio.h"
#include "rctest_util.h"
#include "rildrv.h"
#include "rilhandle.h"
#include "toolbox_queue.h"

namespace {

namespace orlo = host::orloapi;

const char kRegistry[] =
    "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\RIL]\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\QDL]\n"
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc]\n"
    "\"NetworkPreference\"=dword:2\n"
    "\"DeviceID\"=\"USB\\\\VID_3D21&PID_9001\\\\0001\"\n";

// Bound of every wait on the driver (host time, ten times faster than real
// time here); the tests never rely on it running out.
const DWORD kBoundMs = 600000;
// Records a client may be sent before the answer it waits for.
const int kMostRecordsBeforeAnswer = 100000;

// Feeds the driver the module's 1x service indication (service) each time
// its notification queue has been emptied, from its own thread, until it goes.
class ServiceIndications {
 public:
  ServiceIndications() : m_thread([this] { Run(); }) {}
  ~ServiceIndications() {
    m_stop = true;
    m_thread.join();
  }
  ServiceIndications(const ServiceIndications&) = delete;
  ServiceIndications& operator=(const ServiceIndications&) = delete;
  int Fed() const { return m_fed.load(); }

 private:
  void Run() {
    VekNotifyVariant record = {};
    record.aNotify = VEK_NOTIFY_ServiceIndication;
    record.dwSize = sizeof(VEK_NOTIFY_STRUCT_Value);
    record._Value.dwValue = 2;  // in service
    while (!m_stop) {
      // One at a time: the queue holds at most the one the driver has not
      // taken yet, and the driver is never without one for long.
      CSignaledQueue<VekNotifyVariant*>* pQueue = g_pModemNotifyQ.load();
      if (pQueue && WaitForSingleObject(pQueue->GetEvent(), 0) == WAIT_OBJECT_0) {
        std::this_thread::yield();
        continue;
      }
      ModemNotifyCallback(&record);
      ++m_fed;
    }
  }

  std::atomic<bool> m_stop{false};
  std::atomic<int> m_fed{0};
  std::thread m_thread;
};

// How the session is closed.
enum class Close { kDiagnosticMode, kRadioOff };

class BridgeReleaseTest : public rctest::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    SetFastClock(10);
    orlo::Reset();
    LoadRegistry(kRegistry);
    m_presence = CreateEventW(NULL, TRUE, FALSE, u"activelow_vekmdmreset_signal");
    ASSERT_NE(m_presence, nullptr);
    ResetEvent(m_presence);
  }
  void TearDown() override {
    CoreTest::TearDown();
    if (m_presence) CloseHandle(m_presence);
    orlo::Reset();
    host::clock::SetReal();
  }

  // The driver started with the module attached; true once the bring-up ended.
  bool StartAttached() {
    if (!Start()) return false;
    ResetEvent(Device()->GetInitEvent());
    SetEvent(m_presence);
    return WaitForSingleObject(Device()->GetInitEvent(), kBoundMs) == WAIT_OBJECT_0 && Device()->IsInited();
  }

  // The client's request that closes the session, as a program sends it.
  static HRESULT AskToClose(const rctest::Client& client, Close close) {
    if (close == Close::kRadioOff) return RILDrv_SetEquipmentState(client.open, RIL_EQSTATE_MINIMUM);
    BYTE rgbRequest[12];
    WriteLE32(rgbRequest, 0);
    WriteLE32(rgbRequest + 4, DS_START_DM_MODE_CID);
    WriteLE32(rgbRequest + 8, RADIO_DMMODE_PURE);
    return RILDrv_DevSpecific(client.open, rgbRequest, sizeof(rgbRequest));
  }

  // The answer to the command, skipping the notifications before it.
  static bool AnswerTo(const rctest::Client& client, DWORD dwCmdID, rctest::Record* pAnswer) {
    for (int i = 0; i < kMostRecordsBeforeAnswer; ++i) {
      *pAnswer = Next(client, kBoundMs);
      if (pAnswer->id == dwCmdID) return true;
      if (pAnswer->code == 0 && pAnswer->id == 0) return false;  // nothing came
    }
    return false;
  }

  HANDLE m_presence = NULL;
};

// Diagnostic mode and a radio off, each 50 times, with the driver hearing
// the module's service indications without pause: each is answered OK, the
// session is closed, and the bridge calls the indications make after it are
// refused cleanly.
TEST_F(BridgeReleaseTest, TheSessionClosesUnderServiceIndicationsWithoutPause) {
  const struct {
    const char* name;
    Close close;
  } cases[] = {
      {"diagnostic mode", Close::kDiagnosticMode},
      {"radio off", Close::kRadioOff},
  };
  constexpr int kRounds = 50;
  for (const auto& c : cases) {
    for (int round = 1; round <= kRounds; ++round) {
      SCOPED_TRACE(::testing::Message() << c.name << ", round " << round);
      ASSERT_TRUE(StartAttached()) << "the session did not come up";
      ASSERT_EQ(Device()->GetRadio()->GetWirelessTech(), 1u) << "a CDMA module";
      const rctest::Client client = OpenClient();
      {
        ServiceIndications indications;
        const HRESULT hrCmd = AskToClose(client, c.close);
        ASSERT_GT(hrCmd, 0) << "the request was not queued";
        rctest::Record answer;
        ASSERT_TRUE(AnswerTo(client, static_cast<DWORD>(hrCmd), &answer)) << "no answer";
        EXPECT_EQ(answer.code, static_cast<DWORD>(RIL_RESULT_OK));
        EXPECT_FALSE(Device()->IsModemInitialized()) << "the session is still open";
        // The indications go on after the close: the driver's bridge calls
        // find the bridge shut down.
        const int fedAtClose = indications.Fed();
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (indications.Fed() < fedAtClose + 3 && std::chrono::steady_clock::now() < guard) {
          std::this_thread::yield();
        }
        EXPECT_GE(indications.Fed(), fedAtClose + 3) << "the driver stopped taking the module's indications";
      }
      EXPECT_FALSE(Device()->IsModemInitialized());
      Stop();
      orlo::Reset();
      ResetEvent(m_presence);
      if (HasFailure()) return;
    }
  }
}

}  // namespace
