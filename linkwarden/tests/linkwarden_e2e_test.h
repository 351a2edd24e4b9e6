// The handset of linkwarden's end-to-end tests: the radio driver over the
// simulated CDMA module, the RIL proxy, and linkwarden started by its name as
// other programs start it. The test's own top-level window hears every
// broadcast of the registered set; the program's state is read through its
// "Linkwarden_GetState" export.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "dialogpack/linkwarden_ids.h"
#include "e2e_handset.h"
#include "host/clock.h"
#include "host/module.h"
#include "host/oemaux.h"
#include "host/screen.h"
#include "lw_test_support.h"
#include "linkwarden/state.h"
#include "proxy_session.h"

namespace lwe2e {

using lwtest::Broadcast;
using namespace linkwarden;

class LinkwardenE2ETest : public e2e::HandsetTest {
 protected:
  void SetUp() override {
    host::process::Reset();
    host::shellui::Reset();
    host::window::ResetMessageBoxes();
  }
  void TearDown() override {
    StopLinkwarden();
    m_listener.reset();
    HandsetTest::TearDown();
    host::window::ResetMessageBoxes();
    host::shellui::Reset();
    host::process::Reset();
  }

  // Boots the handset with `extra` registry text, with the driver's session
  // of the test open once the bring-up is over.
  // With `gsm` the module is a GSM one (registered as "NetworkType" 1); with
  // `board` the radio driver powers the module through the board library and
  // the OEM stand-in, as on the repository's configuration.
  void Boot(const std::string& extra = "", bool gsm = false, bool board = false) {
    std::string registry = e2e::CdmaHandset(extra);
    if (gsm) {
      const std::string cdma = "\"Technology\"=\"CDMA\"";
      registry.replace(registry.find(cdma), cdma.size(), "\"Technology\"=\"GSM\"");
      const std::string ril = "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\RIL]\n";
      registry.insert(registry.find(ril) + ril.size(), "\"NetworkType\"=dword:1\n");
    }
    if (board) {
      const std::string noBoard = "\"VekAuxAPIDllName\"=\"noboard.dll\"\n";
      registry.replace(registry.find(noBoard), noBoard.size(),
                       "\"VekAuxAPIDllName\"=\"bootbridge.dll\"\n\"AuxAPIDllName\"=\"OEMAUX.dll\"\n");
      registry += "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\Simulation\\OEMAUX]\n\"Fitted\"=dword:00000001\n";
    }
    LoadHandset(registry);
    if (board) host::oemaux::Reset();
    m_listener = std::make_unique<lwtest::Listener>();
  }

  // Starts linkwarden as the shell's plug-in does, by its file name, and
  // waits until it knows the modem is on.
  void StartLinkwarden(bool waitActivated = true) {
    std::u16string line;
    ASSERT_TRUE(CreateProcessW(u"linkwarden.exe", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                               &m_info));
    ASSERT_TRUE(host::screen::WaitFor([&] { return BindState(); }, 30000)) << "the program did not load";
    ASSERT_TRUE(WaitForState([waitActivated](const CLinkwardenState& s) {
      return s.dwPowerState == kPowerOn && (s.bActivated || !waitActivated);
    })) << "linkwarden did not see the modem on: power state " << State().dwPowerState << ", activated "
         << static_cast<int>(State().bActivated);
  }
  // Ends the program as the handset ends it: its main thread leaves its loop.
  DWORD StopLinkwarden() {
    if (m_info.hProcess == nullptr) return 0;
    PostThreadMessageW(m_info.dwThreadId, WM_QUIT, 0, 0);
    EXPECT_EQ(WaitForSingleObject(m_info.hProcess, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0xDEAD;
    GetExitCodeProcess(m_info.hProcess, &code);
    CloseHandle(m_info.hProcess);
    CloseHandle(m_info.hThread);
    m_info = PROCESS_INFORMATION{};
    if (m_module != nullptr) host::loader::ReleaseProcessModule(m_module);
    m_module = nullptr;
    m_getState = nullptr;
    return code;
  }

  bool BindState() {
    if (m_getState != nullptr) return true;
    // The program's own instance of its module (CreateProcessW has loaded it);
    // held until the test has read its last state.
    if (m_module == nullptr) m_module = host::loader::HoldProcessModule(m_info.dwProcessId, u"linkwarden.exe");
    if (m_module == nullptr) return false;
    m_getState = reinterpret_cast<PFN_LINKWARDEN_GETSTATE>(GetProcAddressW(m_module, u"Linkwarden_GetState"));
    return m_getState != nullptr;
  }
  CLinkwardenState State() {
    CLinkwardenState state{};
    if (m_getState != nullptr) m_getState(&state);
    return state;
  }
  template <typename Pred>
  bool WaitForState(Pred pred, uint32_t realMs = 60000) {
    return host::screen::WaitFor([&] { return pred(State()); }, realMs);
  }

  // The arbitration messages broadcast since the last Clear (commonkit's
  // device notifications left out).
  std::vector<Broadcast> Arbitration() {
    std::vector<Broadcast> heard;
    for (const Broadcast& b : m_listener->Broadcasts()) {
      if (b.member < RIL_STATUS_CHANGED) heard.push_back(b);
    }
    return heard;
  }
  // Posts a request as its client does and waits until `count` answers came.
  std::vector<Broadcast> Request(ERegisteredMessage request, WPARAM wParam, size_t count) {
    m_listener->Clear();
    EXPECT_TRUE(m_messages.Broadcast(request, wParam));
    std::vector<Broadcast> heard;
    host::screen::WaitFor([&] { return (heard = Arbitration()).size() >= count; }, 60000);
    return heard;
  }

  // The updater's request (UPDATER_BEGIN or UPDATER_END) while `pump` moves
  // the clock; `meanwhile` runs once it is broadcast. linkwarden polls the
  // DM-mode flag every kDmPollMs of the clock, 1 + kDmExtraPolls times at
  // most, while the driver starts or stops the mode, which takes pauses of
  // the handset's own: the pump moves the clock through them, but not to the
  // end of the first poll until the flag is as the request wants or the
  // request was answered, however long the machine takes. Returns the
  // answers to the updater heard, once `count` came (the orders to leave
  // as the modem turns off, which leaving DM mode does, are left out).
  std::vector<Broadcast> DmRequest(e2e::ClockPump& pump, ERegisteredMessage request, size_t count,
                                   const std::function<void()>& meanwhile = {}) {
    const bool wanted = request == UPDATER_BEGIN;
    auto answers = [this] {
      std::vector<Broadcast> heard;
      for (const Broadcast& b : Arbitration()) {
        if (b.member == UPDATER_BEGIN_ACK || b.member == UPDATER_BEGIN_NACK || b.member == UPDATER_END_ACK ||
            b.member == UPDATER_END_NACK) {
          heard.push_back(b);
        }
      }
      return heard;
    };
    // Set by the test's thread: the pump's own look at the program's state
    // could wait for a lock that a thread waiting for the clock holds.
    std::atomic<bool> settled{false};
    pump.HoldShortOf(host::clock::NowMs() + kDmPollMs, [&settled] { return !settled.load(); });
    m_listener->Clear();
    EXPECT_TRUE(m_messages.Broadcast(request));
    if (meanwhile) meanwhile();
    EXPECT_TRUE(host::screen::WaitFor(
        [&] { return (State().bDmModeOn != 0) == wanted || !answers().empty(); }, 60000))
        << "the driver did not " << (wanted ? "start" : "stop") << " DM mode";
    settled = true;
    std::vector<Broadcast> heard;
    host::screen::WaitFor([&] { return (heard = answers()).size() >= count; }, 60000);
    pump.HoldShortOf(0, nullptr);
    return heard;
  }
  // A request as Request makes it; the updater's as DmRequest makes it, the
  // clock moved by a pump meanwhile and left as it was before.
  std::vector<Broadcast> RequestOnTime(ERegisteredMessage request, WPARAM wParam, size_t count) {
    if (request != UPDATER_BEGIN || wParam != 0) return Request(request, wParam, count);
    const bool scaled = host::clock::GetMode() == host::clock::Mode::Scaled;
    e2e::ClockPump pump(scaled ? kClockScale : 0);
    return DmRequest(pump, request, count);
  }
  // Waits until an arbitration broadcast of `member` was heard since the last
  // Clear, and gives its wParam (-1 when none came).
  LONG WaitForBroadcast(int member, uint32_t realMs = 60000) {
    LONG wParam = -1;
    host::screen::WaitFor(
        [&] {
          for (const Broadcast& b : Arbitration()) {
            if (b.member == member) {
              wParam = b.wParam;
              return true;
            }
          }
          return false;
        },
        realMs);
    return wParam;
  }
  bool Heard(int member) {
    const std::vector<Broadcast> heard = Arbitration();
    return std::any_of(heard.begin(), heard.end(), [&](const Broadcast& b) { return b.member == member; });
  }
  // Starts an outside program that runs until it is ended.
  static PROCESS_INFORMATION StartRunning(const std::u16string& stem, const char16_t* image,
                                          std::u16string arguments = u"") {
    host::process::RegisterOutsideProgram(stem, true);
    PROCESS_INFORMATION info{};
    EXPECT_TRUE(
        CreateProcessW(image, arguments.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
    return info;
  }
  static void Close(PROCESS_INFORMATION& info) {
    if (info.hProcess != nullptr) CloseHandle(info.hProcess);
    if (info.hThread != nullptr) CloseHandle(info.hThread);
    info = PROCESS_INFORMATION{};
  }

  HWND MainWindow() { return host::screen::Find(String(dialogpack::linkwarden::kStrMainTitle)).Handle(); }

  // A string of the resource library.
  std::u16string String(WORD id) {
    HMODULE resources = LoadLibraryW(u"dialogpack.dll");
    WCHAR text[520] = {};
    if (resources != nullptr) LoadStringW(resources, id, text, 520);
    if (resources != nullptr) FreeLibrary(resources);
    return text;
  }
  // The USSD dialog showing `text` (an empty window when there is none).
  static host::screen::Window FindUssd(std::u16string_view text) {
    struct Search {
      std::u16string_view text;
      HWND found;
    } search{text, nullptr};
    EnumWindows(
        [](HWND hWnd, LPARAM lParam) -> BOOL {
          auto* s = reinterpret_cast<Search*>(lParam);
          host::screen::Window window(hWnd);
          if (!window.Visible() || !window[9005].Exists()) return TRUE;
          if (window[9005].Text().find(s->text) == std::u16string::npos) return TRUE;
          s->found = hWnd;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return host::screen::Window(search.found);
  }

  RegisteredMessageSet m_messages{kProgramHandsetKit};
  std::unique_ptr<lwtest::Listener> m_listener;
  PROCESS_INFORMATION m_info{};
  HMODULE m_module = nullptr;
  PFN_LINKWARDEN_GETSTATE m_getState = nullptr;
};

}  // namespace lwe2e
