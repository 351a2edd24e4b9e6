// What the end-to-end tests share: a program's RIL proxy session that keeps
// everything it heard (answers by command id, notifications in order) with
// bounded waits on it, and the handset around the driver (the registry, the
// simulated module, the device manager and the module's presence line).
#pragma once

#include <gtest/gtest.h>
#include <host/clock.h>
#include <host/devmgr.h>
#include <host/orloapi.h>
#include <host/registry.h>
#include <ril.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "../../src/core/cmdtimeouts.h"
#include "clock_pump.h"

namespace e2e {

// One answer or notification: its code and its bytes.
struct Heard {
  DWORD code = 0;
  std::vector<BYTE> blob;
};

// Little-endian word at `offset` of the bytes; 0 when they end before it.
inline DWORD WordAt(const std::vector<BYTE>& bytes, size_t offset) {
  DWORD value = 0;
  if (offset + 4 <= bytes.size()) std::memcpy(&value, bytes.data() + offset, 4);
  return value;
}

// The record at the start of what was heard, when it holds one whole.
template <typename Record>
bool RecordOf(const Heard& heard, Record* record) {
  if (heard.blob.size() < sizeof(Record)) return false;
  std::memcpy(record, heard.blob.data(), sizeof(Record));
  return true;
}

inline bool IsEquipmentState(const Heard& heard) {
  return heard.code == RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED && heard.blob.size() >= sizeof(RILEQUIPMENTSTATE);
}
inline bool IsInitialised(const RILEQUIPMENTSTATE& state) { return (state.dwReadyState & RIL_READYSTATE_INITIALIZED) != 0; }

// What one program heard through its RIL proxy session. The callbacks run on
// the proxy's delivery thread; every wait is bounded in real time (the
// driver's own waits run on the scaled host clock), so a lost answer or
// notification fails the test instead of hanging it.
struct ProxySession {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Heard> notifications;  // in the order heard
  std::map<HRESULT, Heard> answers;  // by command id
  std::map<HRESULT, size_t> heardBefore;  // by command id: the notifications heard before its answer
  HWND window = NULL;                // also told of each notification (WM_APP, code), when set
  // Told of each notification on the proxy's thread, once the session shows
  // it (outside the session's lock); set before the session is opened.
  std::function<void(const Heard&)> onHeard;
  // Told of each answer on the proxy's thread before the session shows it (so
  // that what it records is there once the answer is); set before the session
  // is opened.
  std::function<void(HRESULT, const Heard&)> onAnswer;

  static constexpr std::chrono::seconds kPatience{60};

  // RIL_Initialize with this session's callbacks.
  HRESULT Open(HRIL* phRil, DWORD classes = RIL_NCLASS_ALL) {
    return RIL_Initialize(1, OnResult, OnNotify, classes, reinterpret_cast<DWORD_PTR>(this), phRil);
  }

  // Waits until the condition holds; it runs with the session's lock held.
  template <typename Pred>
  bool WaitFor(Pred pred) {
    return WaitFor(pred, kPatience);
  }
  template <typename Pred, typename Duration>
  bool WaitFor(Pred pred, Duration patience) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, patience, pred);
  }
  bool AnswerTo(HRESULT command, Heard* answer) {
    if (command <= 0) return false;
    std::unique_lock<std::mutex> lock(mutex);
    if (!changed.wait_for(lock, kPatience, [&] { return answers.count(command) != 0; })) return false;
    *answer = answers[command];
    return true;
  }
  // The first notification at or after position *from that `match` takes;
  // *from moves past it.
  template <typename Match>
  bool NextWhere(size_t* from, Match match, Heard* heard = nullptr) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, kPatience, [&] {
      for (size_t i = *from; i < notifications.size(); ++i) {
        if (match(notifications[i])) {
          *from = i + 1;
          if (heard) *heard = notifications[i];
          return true;
        }
      }
      return false;
    });
  }
  bool Next(DWORD code, size_t* from, Heard* heard = nullptr) {
    return NextWhere(from, [code](const Heard& h) { return h.code == code; }, heard);
  }
  // The first equipment-state record at or after *from that `match` takes.
  template <typename Match>
  bool NextState(size_t* from, Match match, RILEQUIPMENTSTATE* state = nullptr) {
    Heard heard;
    if (!NextWhere(from, [&](const Heard& h) {
          RILEQUIPMENTSTATE s;
          return RecordOf(h, &s) && h.code == RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED && match(s);
        }, &heard)) {
      return false;
    }
    if (state) RecordOf(heard, state);
    return true;
  }
  // The equipment-state records heard from position `from` on.
  std::vector<RILEQUIPMENTSTATE> States(size_t from = 0) {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<RILEQUIPMENTSTATE> states;
    for (size_t i = from; i < notifications.size(); ++i) {
      RILEQUIPMENTSTATE state;
      if (IsEquipmentState(notifications[i]) && RecordOf(notifications[i], &state)) states.push_back(state);
    }
    return states;
  }
  // How many notifications were heard so far.
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return notifications.size();
  }
  // The last notification of the code heard, or null; call it with the lock
  // held (in a WaitFor condition).
  const Heard* LatestLocked(DWORD code) const {
    for (auto it = notifications.rbegin(); it != notifications.rend(); ++it) {
      if (it->code == code) return &*it;
    }
    return nullptr;
  }

  // The radio reports itself initialised before the bring-up ends.
  bool Initialised() {
    size_t from = 0;
    return NextState(&from, IsInitialised);
  }
  // The bring-up is over: the session reported itself initialised, the
  // module's notifications are subscribed and the privacy mode broadcast,
  // the bring-up's last, was heard.
  bool BroughtUp() {
    return WaitFor([&] {
      bool initialised = false;
      for (const Heard& h : notifications) {
        RILEQUIPMENTSTATE state;
        if (IsEquipmentState(h) && RecordOf(h, &state) && IsInitialised(state)) initialised = true;
        if (h.code == RIL_NOTIFY_PRIVACYCHANGED && initialised) return true;
      }
      return false;
    });
  }
  void SetWindow(HWND hWnd) {
    std::lock_guard<std::mutex> lock(mutex);
    window = hWnd;
  }

 private:
  static void OnResult(DWORD dwCode, HRESULT hrCmdID, const void* lpData, DWORD cbData, DWORD_PTR dwParam) {
    ProxySession* session = reinterpret_cast<ProxySession*>(dwParam);
    const BYTE* bytes = static_cast<const BYTE*>(lpData);
    const Heard answer{dwCode, bytes ? std::vector<BYTE>(bytes, bytes + cbData) : std::vector<BYTE>{}};
    if (session->onAnswer) session->onAnswer(hrCmdID, answer);
    {
      std::lock_guard<std::mutex> lock(session->mutex);
      session->answers[hrCmdID] = answer;
      session->heardBefore[hrCmdID] = session->notifications.size();
    }
    session->changed.notify_all();
  }
  static void OnNotify(DWORD dwCode, const void* lpData, DWORD cbData, DWORD_PTR dwParam) {
    ProxySession* session = reinterpret_cast<ProxySession*>(dwParam);
    const BYTE* bytes = static_cast<const BYTE*>(lpData);
    const Heard heard{dwCode, bytes ? std::vector<BYTE>(bytes, bytes + cbData) : std::vector<BYTE>{}};
    {
      std::lock_guard<std::mutex> lock(session->mutex);
      session->notifications.push_back(heard);
      // Posted before the session shows it: a test that has seen the
      // notification finds it in the window's queue.
      if (session->window) PostMessageW(session->window, WM_APP, dwCode, 0);
    }
    session->changed.notify_all();
    if (session->onHeard) session->onHeard(heard);
  }
};

// How long the driver waits for the module's report that answers a command of
// the API id, in handset time: the driver's own bound for that command
// (cmdtimeouts.h). For a parked command that is its time-out as the driver
// reads it from the registry the handset runs on ("Timeout" under
// APIInfo\<API id>, a value of 0 or none: "TimeoutAPIDefault", none: the
// default), or the time-out its request is queued with; for a phonebook read,
// its executor's wait for the records. 0 for a command that waits for no
// report.
inline uint64_t DriverTimeOutMs(DWORD apiid) {
  const RILANSWERWAIT* wait = FindAnswerWait(apiid);
  if (wait == nullptr) return 0;
  if (wait->eBound != RIL_ANSWERBOUND_API) return wait->dwMs;
  // A value counts when it reads as 4 bytes, as the driver reads it.
  auto read = [](const std::u16string& key, LPCWSTR name, DWORD* value) {
    HKEY hKey = NULL;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS) return false;
    DWORD type = 0;
    DWORD cb = sizeof(*value);
    const LONG result = RegQueryValueExW(hKey, name, NULL, &type, reinterpret_cast<LPBYTE>(value), &cb);
    RegCloseKey(hKey);
    return result == ERROR_SUCCESS && cb == sizeof(*value);
  };
  DWORD timeout = RIL_TIMEOUT_API_DEFAULT_MS;
  DWORD value = 0;
  if (read(RIL_REGISTRY_KEY, RIL_TIMEOUT_API_DEFAULT_VALUE, &value)) timeout = value;
  std::u16string key = RIL_APIINFO_KEY;
  for (char c : std::to_string(apiid)) key += static_cast<char16_t>(c);
  if (read(key, RIL_APIINFO_TIMEOUT_VALUE, &value) && value != 0) timeout = value;
  return timeout;
}

// Asks the session a command of the API id that the driver answers on a
// report of the module's, which the module delivers in its own (real) time
// while the driver waits for it DriverTimeOutMs of handset time: until the
// answer has come the pump moves the handset's clock through the handset's
// and the module's own pauses (the far end answers after one) but never as
// far as that command's bound, as a device's clock does not outrun its
// module. The ask must be of that API id.
inline Heard AskShortOf(ClockPump& pump, ProxySession& session, DWORD apiid, const std::function<HRESULT()>& ask) {
  const uint64_t bound = DriverTimeOutMs(apiid);
  EXPECT_NE(bound, 0u) << "the driver answers API " << apiid << " without waiting for the module's report";
  std::atomic<HRESULT> command{0};
  pump.HoldShortOf(host::clock::NowMs() + bound, [&session, &command] {
    const HRESULT asked = command.load();
    std::lock_guard<std::mutex> lock(session.mutex);
    return asked == 0 || session.answers.count(asked) == 0;
  });
  command = ask();
  Heard answer;
  EXPECT_TRUE(session.AnswerTo(command, &answer)) << "no answer to " << command;
  pump.HoldShortOf(0, nullptr);
  return answer;
}

// The handset around the driver for one test: the registry, the simulated
// module, the device manager with its built-in drivers and the line by which
// the USB layer reports the module present (low, reset, until it attaches).
class HandsetTest : public ::testing::Test {
 protected:
  // The registry of the text (its header line included) on a clock that runs
  // ten times as fast, and a fresh simulated module a test can set up next.
  void LoadHandset(const std::string& registry) {
    host::clock::SetScaled(kClockScale);
    host::registry::Reset();
    std::string error;
    ASSERT_TRUE(host::registry::LoadText(registry, &error)) << error;
    host::orloapi::Reset();
  }
  // The device manager starts the driver; the module is not attached yet.
  // Activation is synchronous: once it returns, "RIL1:" is there to open.
  // The driver starts on the real clock: its start-up gives its own threads
  // 10 s of handset time to start, which the fast clock makes a second of a
  // loaded machine's time (the driver then fails to start and no "RIL1:" is
  // there); the board's settling pause in the start-up takes its real time.
  void StartDrivers() {
    m_presence = CreateEventW(NULL, TRUE, FALSE, u"activelow_vekmdmreset_signal");
    ASSERT_NE(m_presence, nullptr);
    ResetEvent(m_presence);
    const bool scaled = host::clock::GetMode() == host::clock::Mode::Scaled;
    if (scaled) host::clock::SetReal();
    const std::vector<host::devmgr::Activation> started = host::devmgr::StartBuiltins();
    if (scaled) host::clock::SetScaled(kClockScale);
    for (const host::devmgr::Activation& activation : started) {
      ASSERT_NE(activation.handle, nullptr) << "a driver did not start, error " << activation.error;
    }
  }
  void Attach() { SetEvent(m_presence); }
  // The driver started, the fixture's session open and the module attached;
  // returns once the bring-up is over.
  void StartSession() {
    StartDrivers();
    ASSERT_EQ(m_session.Open(&m_ril), S_OK);
    Attach();
    ASSERT_TRUE(m_session.Initialised()) << "the session did not come up";
    ASSERT_TRUE(m_session.BroughtUp()) << "the bring-up did not finish";
  }
  void TearDown() override {
    if (m_ril) {
      EXPECT_EQ(RIL_Deinitialize(m_ril), S_OK);
    }
    host::devmgr::StopAll();
    if (m_presence) CloseHandle(m_presence);
    host::orloapi::Reset();
    host::registry::Reset();
    host::clock::SetReal();
  }
  Heard Ask(HRESULT command) {
    Heard answer;
    EXPECT_TRUE(m_session.AnswerTo(command, &answer)) << "no answer to " << command;
    return answer;
  }
  // Asks a command of the API id that the driver answers on a report of the
  // module's (a dial, a hang-up, an operator list, a message send, a
  // phonebook read). The driver's bound for it (DriverTimeOutMs) may be a
  // second of real time on the fast clock, which a loaded machine's module
  // may take to be given the CPU for its answer: while it is asked the clock
  // is moved by a pump instead, never as far as that command's bound
  // (AskShortOf), and runs fast again once it is answered.
  Heard AskShortOfItsTimeOut(DWORD apiid, const std::function<HRESULT()>& ask) {
    if (host::clock::GetMode() != host::clock::Mode::Scaled) return Ask(ask());
    ClockPump pump(kClockScale);
    return AskShortOf(pump, m_session, apiid, ask);
  }

  // The handset's clock runs this many times as fast as real time.
  static constexpr double kClockScale = 10;

  ProxySession m_session;
  HRIL m_ril = NULL;
  HANDLE m_presence = NULL;
};

}  // namespace e2e
