// What linkwarden's unit tests share: a RIL proxy that records the requests
// and hands out command ids (the test delivers results and notifications
// through the client's callbacks), remote access with scripted connections,
// a window that keeps what reaches it, and the program's objects around a
// main window that runs on a thread of its own, as the program's does.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app.h"
#include "host/process.h"
#include "host/registry.h"
#include "host/shellui.h"
#include "host/window.h"
#include "linkwarden/messages.h"
#include "mainframe.h"
#include "rasapi.h"
#include "resultlist.h"
#include "winmodemstat.h"
#include "windows.h"

namespace lwtest {

using namespace linkwarden;

// ---- the RIL proxy ----

struct ProxyRequest {
  std::string name;
  HRESULT id = 0;
  std::vector<BYTE> bytes;  // a device-specific record or USSD text
};

class FakeProxy : public CRilProxy {
 public:
  HRESULT Initialize(DWORD, RILRESULTCALLBACK pfnResult, RILNOTIFYCALLBACK pfnNotify, DWORD dwClasses,
                     DWORD_PTR dwParam, HRIL* phRil) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pfnResult = pfnResult;
    m_pfnNotify = pfnNotify;
    m_dwClasses = dwClasses;
    m_dwParam = dwParam;
    if (m_hrInitialize < 0) return m_hrInitialize;
    *phRil = reinterpret_cast<HRIL>(0x1234);
    m_bOpen = true;
    return S_OK;
  }
  HRESULT Deinitialize(HRIL) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bOpen = false;
    ++m_nDeinitialized;
    return S_OK;
  }
  HRESULT GetEquipmentState(HRIL) override { return Record("GetEquipmentState"); }
  HRESULT GetCallList(HRIL) override { return Record("GetCallList"); }
  HRESULT GetRegistrationStatus(HRIL) override { return Record("GetRegistrationStatus"); }
  HRESULT GetSubscriberNumbers(HRIL) override { return Record("GetSubscriberNumbers"); }
  HRESULT GetSystemTime(HRIL) override { return Record("GetSystemTime"); }
  HRESULT SendSupServiceData(HRIL, const BYTE* pb, DWORD cb) override {
    return Record("SendSupServiceData", std::vector<BYTE>(pb, pb + cb));
  }
  HRESULT CancelSupServiceDataSession(HRIL) override { return Record("CancelSupServiceDataSession"); }
  HRESULT DevSpecific(HRIL, const BYTE* pb, DWORD cb) override {
    return Record("DevSpecific", std::vector<BYTE>(pb, pb + cb));
  }

  // The next requests of this name fail with hr, or throw.
  void Refuse(const std::string& name, HRESULT hr) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_refused[name] = hr;
  }
  void Accept(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_refused.erase(name);
  }
  void Throw(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_throwing = name;
  }
  void RefuseInitialize(HRESULT hr) { m_hrInitialize = hr; }

  std::vector<ProxyRequest> Requests() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const ProxyRequest& request : Requests()) names.push_back(request.name);
    return names;
  }
  // The last request of the name (a default one when none).
  ProxyRequest Last(const std::string& name) {
    const std::vector<ProxyRequest> requests = Requests();
    for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
      if (it->name == name) return *it;
    }
    return {};
  }
  // The last device-specific request whose id (bare or in a record) is dwId.
  ProxyRequest LastDevSpecific(DWORD dwId) {
    const std::vector<ProxyRequest> requests = Requests();
    for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
      if (it->name != "DevSpecific") continue;
      const DWORD dwAt = it->bytes.size() == 4 ? 0 : 4;
      if (WordOf(it->bytes, dwAt) == dwId) return *it;
    }
    return {};
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.clear();
  }
  bool Open() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bOpen;
  }
  int Deinitialized() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nDeinitialized;
  }
  DWORD Classes() const { return m_dwClasses; }

  // The proxy's deliveries (call them as its delivery thread would).
  void Result(HRESULT id, DWORD dwCode, const std::vector<BYTE>& data = {}) {
    m_pfnResult(dwCode, id, data.empty() ? nullptr : data.data(), static_cast<DWORD>(data.size()), m_dwParam);
  }
  void Notify(DWORD dwCode, const std::vector<BYTE>& data = {}) {
    m_pfnNotify(dwCode, data.empty() ? nullptr : data.data(), static_cast<DWORD>(data.size()), m_dwParam);
  }

  static DWORD WordOf(const std::vector<BYTE>& bytes, size_t at) {
    DWORD value = 0;
    if (at + 4 <= bytes.size()) std::memcpy(&value, bytes.data() + at, 4);
    return value;
  }

 private:
  HRESULT Record(const std::string& name, std::vector<BYTE> bytes = {}) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_throwing == name) {
      m_throwing.clear();
      throw std::runtime_error("proxy failure");
    }
    auto refused = m_refused.find(name);
    if (refused != m_refused.end()) return refused->second;
    const HRESULT id = m_nextId++;
    m_requests.push_back({name, id, std::move(bytes)});
    return id;
  }

  std::mutex m_mutex;
  RILRESULTCALLBACK m_pfnResult = nullptr;
  RILNOTIFYCALLBACK m_pfnNotify = nullptr;
  DWORD m_dwClasses = 0;
  DWORD_PTR m_dwParam = 0;
  HRESULT m_hrInitialize = S_OK;
  bool m_bOpen = false;
  int m_nDeinitialized = 0;
  HRESULT m_nextId = 100;
  std::vector<ProxyRequest> m_requests;
  std::map<std::string, HRESULT> m_refused;
  std::string m_throwing;
};

// Little-endian words as bytes.
inline std::vector<BYTE> Words(std::initializer_list<DWORD> words) {
  std::vector<BYTE> bytes;
  for (DWORD w : words) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<BYTE>(w >> (8 * i)));
  }
  return bytes;
}

inline std::vector<BYTE> EquipmentState(DWORD dwParams, DWORD dwRadioSupport, DWORD dwEqState, DWORD dwReady = 1) {
  RILEQUIPMENTSTATE state{};
  state.cbSize = sizeof(state);
  state.dwParams = dwParams;
  state.dwRadioSupport = dwRadioSupport;
  state.dwEqState = dwEqState;
  state.dwReadyState = dwReady;
  std::vector<BYTE> bytes(sizeof(state));
  std::memcpy(bytes.data(), &state, sizeof(state));
  return bytes;
}

inline std::vector<BYTE> CallList(std::initializer_list<std::pair<DWORD, DWORD>> calls) {  // {type, status}
  std::vector<BYTE> bytes;
  DWORD id = 1;
  for (const auto& [type, status] : calls) {
    RILCALLINFO info{};
    info.cbSize = sizeof(info);
    info.dwID = id++;
    info.dwType = type;
    info.dwStatus = status;
    const size_t at = bytes.size();
    bytes.resize(at + sizeof(info));
    std::memcpy(bytes.data() + at, &info, sizeof(info));
  }
  return bytes;
}

// ---- remote access ----

class FakeRas : public CRasApi {
 public:
  struct Connection {
    std::u16string device;
    bool gone = false;
  };
  DWORD EnumConnections(LPRASCONN pConnections, LPDWORD pcb, LPDWORD pcConnections) override {
    ++enumCalls;
    if (failEnums > 0) {
      --failEnums;
      return ERROR_GEN_FAILURE;
    }
    std::vector<size_t> live;
    for (size_t i = 0; i < connections.size(); ++i) {
      if (!connections[i].gone) live.push_back(i);
    }
    *pcConnections = static_cast<DWORD>(live.size());
    const DWORD cbNeeded = static_cast<DWORD>(live.size() * sizeof(RASCONN));
    if (*pcb < cbNeeded) {
      *pcb = cbNeeded;
      return ERROR_BUFFER_TOO_SMALL;
    }
    for (size_t i = 0; i < live.size(); ++i) {
      pConnections[i].dwSize = sizeof(RASCONN);
      pConnections[i].hrasconn = reinterpret_cast<HRASCONN>(live[i] + 1);
    }
    *pcb = cbNeeded;
    return 0;
  }
  DWORD GetConnectStatus(HRASCONN hConnection, LPRASCONNSTATUS pStatus) override {
    const size_t i = reinterpret_cast<size_t>(hConnection) - 1;
    if (i >= connections.size() || connections[i].gone) return ERROR_INVALID_HANDLE;
    pStatus->rasconnstate = RASCS_Connected;
    wcscpy(pStatus->szDeviceName, connections[i].device.c_str());
    return 0;
  }
  DWORD HangUp(HRASCONN hConnection) override {
    const size_t i = reinterpret_cast<size_t>(hConnection) - 1;
    if (i >= connections.size() || connections[i].gone) return ERROR_INVALID_HANDLE;
    ++hangUps;
    if (!hangUpEnds) return ERROR_GEN_FAILURE;
    connections[i].gone = true;
    return 0;
  }

  std::vector<Connection> connections;
  int failEnums = 0;
  bool hangUpEnds = true;
  int enumCalls = 0;
  int hangUps = 0;
};

// ---- a window that keeps what reaches it ----

struct Heard {
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  std::vector<BYTE> data;  // the bytes at lParam of the messages that carry data (copied in the handler)
};

// The registered message, by member, and its wParam as a signed number.
struct Broadcast {
  int member;
  LONG wParam;
  bool operator==(const Broadcast&) const = default;
};
inline void PrintTo(const Broadcast& b, std::ostream* os) {
  std::u16string name = RegisteredMessageName(b.member);
  *os << std::string(name.begin(), name.end()) << "(" << b.wParam << ")";
}

// A top-level window on the calling thread: it keeps the registered messages
// of the set (every broadcast) and the RIL client's messages.
class Listener {
 public:
  Listener();
  ~Listener();
  HWND Handle() const { return m_hWnd; }
  // Handles what is queued for the calling thread, then gives what arrived.
  std::vector<Broadcast> Broadcasts();
  std::vector<Heard> Messages();
  void Clear();
  // How many bytes the listener reads at lParam of a message (0: none).
  static size_t DataSize(UINT msg);
  // Runs while a message is handled, before its data is read.
  std::function<void(UINT)> onMessage;

 private:
  static LRESULT CALLBACK Proc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
  HWND m_hWnd = nullptr;
  RegisteredMessageSet m_messages{kProgramHandsetKit};
  std::mutex m_mutex;
  std::vector<Broadcast> m_broadcasts;
  std::vector<Heard> m_heard;
};

// ---- the program around a main window of its own thread ----

// The program's objects with the fakes, its main window on a thread that
// runs a message loop (as the program's main thread does) and a listener on
// the test's thread.
class ProgramFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the main window's thread; Init opens the RIL client on it too.
  void StartMainWindow(bool bInitModem = true);
  // Posts a registered message as a client broadcasts it and returns once
  // the main window has handled it.
  void Send(ERegisteredMessage message, WPARAM wParam = 0);
  // Posts without waiting (the main window may block on the clock).
  void Post(ERegisteredMessage message, WPARAM wParam = 0);
  // Runs fn on the main window's thread and waits for it.
  void OnMainThread(std::function<void()> fn);
  bool WaitMainIdle();
  std::vector<Broadcast> Broadcasts() { return m_listener->Broadcasts(); }

  // Drives the RIL client as the proxy would.
  void PowerOn() { m_proxy.Notify(RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED, EquipmentState(7, 2, 2)); }
  void PowerOff() { m_proxy.Notify(RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED, EquipmentState(7, 1, 1)); }

  FakeProxy m_proxy;
  FakeRas m_ras;
  CResultList m_results;
  RegisteredMessageSet m_messages{kProgramLinkwarden};
  CMainFrame m_frame;
  std::unique_ptr<CLINKWARDENApp> m_app;
  std::unique_ptr<Listener> m_listener;
  std::thread m_mainThread;
  DWORD m_dwMainThreadId = 0;
  HWND m_hMain = nullptr;
};

}  // namespace lwtest
