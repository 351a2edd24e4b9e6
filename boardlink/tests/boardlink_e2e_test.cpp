// End to end: the handset boots from its configuration, whose radio driver
// loads boardlink as its board library; a program switches the radio on and
// off through the RIL proxy; the board drives the module's ON_OFF line, the
// module comes onto the bus and leaves it, and the driver hears each change as
// the board's power notification (id 4).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

#include <windows.h>

#include <host/clock.h>
#include <host/devmgr.h>
#include <host/files.h>
#include <host/oemaux.h>
#include <host/orloapi.h>
#include <host/registry.h>
#include <kw_log_control.h>
#include <ril.h>

namespace {

namespace aux = host::oemaux;
namespace orlo = host::orloapi;

// What the USB layer records of the attached module for the bridge, and the
// board setting of this test: the line goes off first, so the module leaves
// the bus at once and the power-off waits for nothing.
const char kAdditions[] =
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc]\n"
    "\"DeviceID\"=\"USB\\\\VID_3D21&PID_9001\\\\0001\"\n"
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc\\RIL\\PowerControl]\n"
    "\"ModemPowerOffSmartly\"=dword:00000001\n";

struct Heard {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<DWORD> readyStates;
  std::vector<HRESULT> results;

  // Bounded in real time; the driver's own waits run on the scaled host clock.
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
  bool WaitForResult(HRESULT id, DWORD* code) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(60), [&] {
      for (size_t i = 0; i + 1 < results.size(); i += 2) {
        if (results[i] == id) {
          *code = static_cast<DWORD>(results[i + 1]);
          return true;
        }
      }
      return false;
    });
  }
};

void OnResult(DWORD dwCode, HRESULT hrCmdID, const void*, DWORD, DWORD_PTR dwParam) {
  Heard* heard = reinterpret_cast<Heard*>(dwParam);
  {
    std::lock_guard<std::mutex> lock(heard->mutex);
    heard->results.push_back(hrCmdID);
    heard->results.push_back(static_cast<HRESULT>(dwCode));
  }
  heard->changed.notify_all();
}

void OnNotify(DWORD dwCode, const void* lpData, DWORD cbData, DWORD_PTR dwParam) {
  Heard* heard = reinterpret_cast<Heard*>(dwParam);
  if (dwCode != RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED || cbData < sizeof(RILEQUIPMENTSTATE)) return;
  RILEQUIPMENTSTATE state;
  std::memcpy(&state, lpData, sizeof(state));
  {
    std::lock_guard<std::mutex> lock(heard->mutex);
    heard->readyStates.push_back(state.dwReadyState);
  }
  heard->changed.notify_all();
}

bool Ready(DWORD readyState) { return (readyState & RIL_READYSTATE_INITIALIZED) != 0; }
bool Cleared(DWORD readyState) { return readyState == RIL_READYSTATE_NONE; }

// The lines of the handset's log that end with one of `texts`, in the log's
// order, as indexes into `texts` (the log is written through first).
std::vector<size_t> LogMatches(const std::vector<std::u16string>& texts) {
  EXPECT_TRUE(commonkit::logcontrol::FlushLog());
  std::ifstream in(host::files::HostPath(u"\\QL_Log.log"), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  const std::string raw = bytes.str();
  std::u16string log;
  for (size_t i = 0; i + 1 < raw.size(); i += 2)
    log.push_back(static_cast<char16_t>(static_cast<unsigned char>(raw[i]) |
                                        (static_cast<unsigned char>(raw[i + 1]) << 8)));
  std::vector<size_t> matches;
  size_t at = 0;
  while (at < log.size()) {
    size_t end = log.find(u"\r\n", at);
    if (end == std::u16string::npos) end = log.size();
    const std::u16string_view line(log.data() + at, end - at);
    for (size_t i = 0; i < texts.size(); ++i) {
      if (line.size() >= texts[i].size() && line.substr(line.size() - texts[i].size()) == texts[i]) {
        matches.push_back(i);
        break;
      }
    }
    at = end + 2;
  }
  return matches;
}

// Waits (bounded in real time, as a guard only) until the log holds `count`
// of those lines, and gives them. The driver logs each board record as its
// response thread takes it from its queue, which the board filled before the
// change it reports was seen: in the board's order, but at a moment of that
// thread's own, not before any other thread's report.
std::vector<size_t> WaitForLogMatches(const std::vector<std::u16string>& texts, size_t count) {
  std::vector<size_t> matches;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((matches = LogMatches(texts)).size() < count && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return matches;
}

class BoardE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::clock::SetScaled(10);
    // A log of this run only.
    commonkit::logcontrol::ResetLog();
    std::remove(host::files::HostPath(u"\\QL_Log.log").c_str());
    host::registry::Reset();
    orlo::Reset();
    aux::Reset();
    std::ifstream config(BOARDLINK_HANDSET_CONFIG);
    std::ostringstream text;
    text << config.rdbuf();
    ASSERT_FALSE(text.str().empty()) << "the handset configuration is missing";
    std::string error;
    ASSERT_TRUE(host::registry::LoadText(text.str() + kAdditions, &error)) << error;
    m_presence = CreateEventW(NULL, TRUE, FALSE, u"activelow_vekmdmreset_signal");
    ASSERT_NE(m_presence, nullptr);
    // The drivers start on the real clock: the radio driver's start-up gives
    // its own threads 10 s of handset time to start, which the fast clock
    // makes a second of a loaded machine's time (the driver then fails to
    // start and no "RIL1:" is there).
    host::clock::SetReal();
    const std::vector<host::devmgr::Activation> started = host::devmgr::StartBuiltins();
    host::clock::SetScaled(10);
    for (const host::devmgr::Activation& activation : started) {
      ASSERT_NE(activation.handle, nullptr) << "a driver did not start, error " << activation.error;
    }
  }
  // The radio driver is there as a program finds it: its presence event is
  // set once the driver has started (and before "RIL1:" can be opened).
  static bool DriverPresent() {
    HANDLE present = OpenEventW(SYNCHRONIZE, FALSE, u"RILDrv_Present");
    if (present == NULL) return false;
    const bool set = WaitForSingleObject(present, 0) == WAIT_OBJECT_0;
    CloseHandle(present);
    return set;
  }
  void TearDown() override {
    host::devmgr::StopAll();
    // The handset is off: the module the test left on leaves the bus, and
    // its presence line goes low. The line's event outlives the test (a
    // library of the stopped drivers still holds it open), and the next
    // test's boot would find the module there before its board drove it on.
    if (m_presence) ResetEvent(m_presence);
    orlo::Remove();
    if (m_presence) CloseHandle(m_presence);
    orlo::Reset();
    host::registry::Reset();
    host::clock::SetReal();
  }
  HANDLE m_presence = NULL;
};

const char16_t kHeardOn[] =
    u"Modem _HWPower.State change to 0 [On = 0, Offline, Reset, Off, SystemOff, RFOff, PowerReject]";
const char16_t kHeardOff[] =
    u"Modem _HWPower.State change to 3 [On = 0, Offline, Reset, Off, SystemOff, RFOff, PowerReject]";

TEST_F(BoardE2ETest, TheRadioDriverPowersTheModuleOnAndOffThroughTheBoard) {
  Heard heard;
  HRIL hRil = NULL;
  ASSERT_TRUE(DriverPresent()) << "the radio driver is not there";
  ASSERT_EQ(RIL_Initialize(1, OnResult, OnNotify, RIL_NCLASS_ALL, reinterpret_cast<DWORD_PTR>(&heard), &hRil), S_OK);
  // The board library drove the line off as it started; the module is not on the bus.
  EXPECT_FALSE(aux::IsModulePowered());
  EXPECT_EQ(WaitForSingleObject(m_presence, 0), WAIT_TIMEOUT);

  // Radio on: the board drives the line on, the module boots onto the bus,
  // the driver hears the board's power-on and the session comes up.
  const HRESULT on = RIL_SetEquipmentState(hRil, RIL_EQSTATE_FULL);
  ASSERT_GT(on, 0);
  DWORD code = 0;
  ASSERT_TRUE(heard.WaitForResult(on, &code));
  EXPECT_EQ(code, RIL_RESULT_OK);
  size_t at = 0;
  ASSERT_TRUE(heard.WaitFor(0, Ready, &at)) << "the session did not come up";
  EXPECT_TRUE(aux::IsModulePowered());
  EXPECT_EQ(aux::Arrivals(), 1u);
  EXPECT_TRUE(orlo::IsConnected());

  // Radio off: the modem powers down, the board drives the line off, the
  // module leaves the bus and the session closes.
  const HRESULT off = RIL_SetEquipmentState(hRil, RIL_EQSTATE_MINIMUM);
  ASSERT_GT(off, 0);
  ASSERT_TRUE(heard.WaitForResult(off, &code));
  EXPECT_EQ(code, RIL_RESULT_OK);
  ASSERT_TRUE(heard.WaitFor(at, Cleared, &at)) << "the session did not close";
  EXPECT_FALSE(aux::IsModulePowered());
  EXPECT_EQ(aux::Departures(), 1u);
  EXPECT_EQ(WaitForSingleObject(m_presence, 0), WAIT_TIMEOUT);
  const std::vector<aux::Call> lines = aux::CallsTo("SetMIO");
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0].args, (std::vector<DWORD>{0, 0})) << "off at start";
  EXPECT_EQ(lines[1].args, (std::vector<DWORD>{0, 1})) << "radio on";
  EXPECT_EQ(lines.back().args, (std::vector<DWORD>{0, 0})) << "radio off";
  // The driver heard the board's power-on (once), and its power-off after it.
  const std::vector<std::u16string> records = {kHeardOn, kHeardOff};
  EXPECT_EQ(WaitForLogMatches(records, 2), (std::vector<size_t>{0, 1}))
      << "the driver heard the board's power-on, then its power-off";

  // On again; the board's power-off record came before this power-on's.
  const HRESULT again = RIL_SetEquipmentState(hRil, RIL_EQSTATE_FULL);
  ASSERT_TRUE(heard.WaitForResult(again, &code));
  EXPECT_EQ(code, RIL_RESULT_OK);
  ASSERT_TRUE(heard.WaitFor(at, Ready, &at)) << "the session did not come back";
  EXPECT_EQ(aux::Arrivals(), 2u);
  EXPECT_EQ(WaitForLogMatches(records, 3), (std::vector<size_t>{0, 1, 0}))
      << "the board's power-off record came before this power-on's";

  EXPECT_EQ(RIL_Deinitialize(hRil), S_OK);
}

}  // namespace
