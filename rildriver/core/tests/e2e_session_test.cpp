// End to end: the handset boots the driver from its registry key, a program
// opens it through the RIL proxy, the simulated module attaches and the
// session comes up; the module is removed and attached again and the driver
// comes back, each step heard by the program as equipment-state notifications.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include <windows.h>

#include <host/clock.h>
#include <host/devmgr.h>
#include <host/orloapi.h>
#include <host/registry.h>
#include <ril.h>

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

// The ready states of the equipment-state notifications the program heard.
struct Heard {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<DWORD> readyStates;

  // Waits (bounded in real time; the driver's waits run on the scaled host
  // clock) for a ready state after `from` that satisfies the test.
  template <typename Pred>
  bool WaitFor(size_t from, Pred pred, size_t* at) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(60), [&] {
      for (size_t i = from; i < readyStates.size(); ++i) {
        if (pred(readyStates[i])) {
          *at = i + 1;
          return true;
        }
      }
      return false;
    });
  }
};

void OnResult(DWORD, HRESULT, const void*, DWORD, DWORD_PTR) {}

void OnNotify(DWORD dwCode, const void* lpData, DWORD cbData, DWORD_PTR dwParam) {
  if (dwCode != RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED || cbData < sizeof(RILEQUIPMENTSTATE)) return;
  RILEQUIPMENTSTATE state;
  std::memcpy(&state, lpData, sizeof(state));
  Heard* heard = reinterpret_cast<Heard*>(dwParam);
  {
    std::lock_guard<std::mutex> lock(heard->mutex);
    heard->readyStates.push_back(state.dwReadyState);
  }
  heard->changed.notify_all();
}

class SessionE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::clock::SetScaled(10);
    host::registry::Reset();
    orlo::Reset();
    std::string error;
    ASSERT_TRUE(host::registry::LoadText(kHandset, &error)) << error;
    // The USB layer's presence signal: low (reset) until the module attaches.
    m_presence = CreateEventW(NULL, TRUE, FALSE, u"activelow_vekmdmreset_signal");
    ASSERT_NE(m_presence, nullptr);
    ResetEvent(m_presence);
    host::devmgr::StartBuiltins();
  }
  void TearDown() override {
    host::devmgr::StopAll();
    if (m_presence) CloseHandle(m_presence);
    orlo::Reset();
    host::registry::Reset();
    host::clock::SetReal();
  }
  HANDLE m_presence = NULL;
};

bool Ready(DWORD readyState) { return (readyState & RIL_READYSTATE_INITIALIZED) != 0; }
bool Cleared(DWORD readyState) { return readyState == RIL_READYSTATE_NONE; }

TEST_F(SessionE2ETest, SessionComesUpGoesWithTheModuleAndComesBack) {
  Heard heard;
  HRIL hRil = NULL;
  ASSERT_EQ(RIL_Initialize(1, OnResult, OnNotify, RIL_NCLASS_ALL, reinterpret_cast<DWORD_PTR>(&heard), &hRil), S_OK);

  SetEvent(m_presence);
  size_t at = 0;
  ASSERT_TRUE(heard.WaitFor(0, Ready, &at)) << "the session did not come up";
  EXPECT_TRUE(orlo::IsConnected());

  // The module goes away: the bridge reports it and the driver closes the
  // session, which clears the ready state.
  ResetEvent(m_presence);
  orlo::Remove();
  ASSERT_TRUE(heard.WaitFor(at, Cleared, &at)) << "the removal was not reported";

  // It attaches again and the driver brings the session back.
  orlo::Insert();
  SetEvent(m_presence);
  ASSERT_TRUE(heard.WaitFor(at, Ready, &at)) << "the session did not come back";
  EXPECT_TRUE(orlo::IsConnected());

  EXPECT_EQ(RIL_Deinitialize(hRil), S_OK);
}

}  // namespace
