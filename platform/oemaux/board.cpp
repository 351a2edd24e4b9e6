// The board model and its controls. One lock guards the whole model; the bus
// actions (the module's arrival and departure) run under it too, so that an
// arrival decided by the boot timer and a departure from a line change can
// never cross. The lock is a leaf: nothing called under it calls back here.
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "board.h"
#include "host/clock.h"
#include "host/orloapi.h"
#include "host/usbmodule.h"

namespace oemauxsim {
namespace {

const char16_t kPresenceEvent[] = u"activelow_vekmdmreset_signal";

constexpr std::string_view kFunctions[] = {"SetMIO",          "GetMIO",        "GetAudioPath",
                                           "SetVolumnLevel",  "EnableAudio",   "AUX_GetVersion",
                                           "SetTetheredMode", "InitiateHostBoot", "AUX_Init",
                                           "AUX_Deinit"};

struct Board {
  std::map<DWORD, DWORD> lines;
  bool powered = false;
  bool arrivalPending = false;
  uint64_t arrivalDue = 0;
  unsigned arrivals = 0;
  unsigned departures = 0;
  DWORD bootMs = host::oemaux::kDefaultBootMs;
  DWORD audioMode = 0;
  DWORD version = host::oemaux::kDefaultVersion;
  host::oemaux::BoardState state;
  std::map<std::string, std::deque<DWORD>, std::less<>> forced;
  std::vector<host::oemaux::Call> calls;
  HANDLE presence = nullptr;  // held while the module is on the bus
};

std::mutex g_lock;
Board g_board;

// The boot timer: one thread, started on the first power-on, that waits on the
// host clock for the pending arrival.
class BootTimer {
 public:
  ~BootTimer() { Stop(); }

  // Wakes the thread so that it looks at the pending arrival again.
  void Kick() {
    std::lock_guard guard(m_lock);
    if (m_thread == nullptr) {
      m_wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
      if (m_wake == nullptr) return;
      m_thread = CreateThread(nullptr, 0, &BootTimer::Main, this, 0, nullptr);
      if (m_thread == nullptr) {
        CloseHandle(m_wake);
        m_wake = nullptr;
        return;
      }
    }
    SetEvent(m_wake);
  }

  void Stop() {
    HANDLE thread = nullptr;
    HANDLE wake = nullptr;
    {
      std::lock_guard guard(m_lock);
      thread = m_thread;
      wake = m_wake;
      m_thread = nullptr;
      m_wake = nullptr;
      m_stop = thread != nullptr;
    }
    if (thread == nullptr) return;
    SetEvent(wake);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(wake);
    std::lock_guard guard(m_lock);
    m_stop = false;
  }

 private:
  static DWORD Main(LPVOID self) {
    static_cast<BootTimer*>(self)->Run();
    return 0;
  }

  void Run();

  std::mutex m_lock;  // guards the fields below; taken before g_lock, never under it
  HANDLE m_thread = nullptr;
  HANDLE m_wake = nullptr;
  bool m_stop = false;
};

BootTimer g_timer;

// The module comes onto the bus: plugged into the USB stack when it runs,
// whose driver sets the presence event once it has taken the module (a
// start-up that ran before that would find no module to open); else (no
// stack, or the module on it already) present in the module model, with the
// presence event set as the USB layer sets it, in its normal mode. Call with
// g_lock held.
void ArriveLocked() {
  g_board.arrivalPending = false;
  ++g_board.arrivals;
  if (host::usbmodule::Attach()) return;
  host::orloapi::Insert();
  if (host::usbmodule::Usb().download) return;
  if (g_board.presence == nullptr) g_board.presence = CreateEventW(nullptr, TRUE, FALSE, kPresenceEvent);
  if (g_board.presence != nullptr) SetEvent(g_board.presence);
}

// The module loses power: it leaves the bus at once. Call with g_lock held.
void DepartLocked() {
  ++g_board.departures;
  HANDLE presence = g_board.presence != nullptr ? g_board.presence : OpenEventW(EVENT_ALL_ACCESS, FALSE, kPresenceEvent);
  if (presence != nullptr) {
    ResetEvent(presence);
    CloseHandle(presence);
  }
  g_board.presence = nullptr;
  if (!host::usbmodule::Remove()) host::orloapi::Remove();
}

void BootTimer::Run() {
  HANDLE wake = nullptr;
  {
    std::lock_guard guard(m_lock);
    wake = m_wake;
  }
  for (;;) {
    DWORD waitMs = INFINITE;
    {
      std::lock_guard guard(m_lock);
      if (m_stop) return;
    }
    {
      std::lock_guard guard(g_lock);
      if (g_board.arrivalPending) {
        const uint64_t now = host::clock::NowMs();
        if (now >= g_board.arrivalDue) {
          ArriveLocked();
        } else {
          waitMs = static_cast<DWORD>(g_board.arrivalDue - now);
        }
      }
    }
    WaitForSingleObject(wake, waitMs);
  }
}

bool IsBoardFunction(std::string_view function) {
  for (std::string_view name : kFunctions)
    if (name == function) return true;
  return false;
}

}  // namespace

bool TakeForced(std::string_view function, DWORD* result) {
  std::lock_guard guard(g_lock);
  auto it = g_board.forced.find(function);
  if (it == g_board.forced.end() || it->second.empty()) return false;
  *result = it->second.front();
  it->second.pop_front();
  return true;
}

void Record(std::string_view function, std::initializer_list<DWORD> args) {
  std::lock_guard guard(g_lock);
  g_board.calls.push_back(host::oemaux::Call{std::string(function), std::vector<DWORD>(args)});
}

void WriteLine(DWORD line, DWORD value) {
  bool kick = false;
  {
    std::lock_guard guard(g_lock);
    g_board.lines[line] = value;
    if (line != host::oemaux::kLineOnOff) return;
    const bool on = value != 0;
    // A module on the USB bus has power, whatever the board made of its line
    // so far (the handset may have put it there before the line was driven):
    // driven off, it goes.
    if (!on && !g_board.powered && !g_board.arrivalPending && host::usbmodule::IsAttached()) g_board.powered = true;
    if (on == g_board.powered) return;
    g_board.powered = on;
    if (on) {
      g_board.arrivalPending = true;
      g_board.arrivalDue = host::clock::NowMs() + g_board.bootMs;
      if (g_board.bootMs == 0) {
        ArriveLocked();
      } else {
        kick = true;
      }
    } else if (g_board.arrivalPending) {
      g_board.arrivalPending = false;  // switched off while it booted: it never came
    } else {
      DepartLocked();
    }
  }
  if (kick) g_timer.Kick();
}

DWORD ReadLine(DWORD line) {
  std::lock_guard guard(g_lock);
  // A module with a critical power condition reads unpowered.
  if (line == host::oemaux::kLinePowerState) return g_board.powered && !host::orloapi::IsCriticalPower() ? 0 : 1;
  const auto it = g_board.lines.find(line);
  return it == g_board.lines.end() ? 0 : it->second;
}

DWORD AudioMode() {
  std::lock_guard guard(g_lock);
  return g_board.audioMode;
}

DWORD Version() {
  std::lock_guard guard(g_lock);
  return g_board.version;
}

void SetAudio(bool enabled) {
  std::lock_guard guard(g_lock);
  g_board.state.audioEnabled = enabled;
}

void SetVolume(DWORD tx, DWORD rx) {
  std::lock_guard guard(g_lock);
  g_board.state.txLevel = tx;
  g_board.state.rxLevel = rx;
}

void SetTethered(bool enabled, DWORD param) {
  std::lock_guard guard(g_lock);
  g_board.state.tethered = enabled;
  g_board.state.tetherParam = param;
}

void HostBoot(DWORD type) {
  std::lock_guard guard(g_lock);
  g_board.state.hostBoot = type;
}

void CountInit() {
  std::lock_guard guard(g_lock);
  ++g_board.state.inits;
}

void CountDeinit() {
  std::lock_guard guard(g_lock);
  ++g_board.state.deinits;
}

void Shutdown() {
  g_timer.Stop();
  std::lock_guard guard(g_lock);
  if (g_board.presence != nullptr) {
    CloseHandle(g_board.presence);
    g_board.presence = nullptr;
  }
}

}  // namespace oemauxsim

namespace host::oemaux {

using oemauxsim::g_board;
using oemauxsim::g_lock;

void Reset() {
  std::lock_guard guard(g_lock);
  if (g_board.presence != nullptr) CloseHandle(g_board.presence);
  g_board = oemauxsim::Board{};
}

std::vector<Call> Calls() {
  std::lock_guard guard(g_lock);
  return g_board.calls;
}

std::vector<Call> CallsTo(std::string_view function) {
  std::lock_guard guard(g_lock);
  std::vector<Call> out;
  for (const Call& call : g_board.calls)
    if (call.function == function) out.push_back(call);
  return out;
}

void ClearCalls() {
  std::lock_guard guard(g_lock);
  g_board.calls.clear();
}

bool ForceNext(std::string_view function, DWORD result, unsigned times) {
  if (!oemauxsim::IsBoardFunction(function)) return false;
  std::lock_guard guard(g_lock);
  auto& queue = g_board.forced[std::string(function)];
  for (unsigned i = 0; i < times; ++i) queue.push_back(result);
  return true;
}

DWORD LineValue(DWORD line) {
  std::lock_guard guard(g_lock);
  const auto it = g_board.lines.find(line);
  return it == g_board.lines.end() ? 0 : it->second;
}

bool IsModulePowered() {
  std::lock_guard guard(g_lock);
  return g_board.powered;
}

unsigned Arrivals() {
  std::lock_guard guard(g_lock);
  return g_board.arrivals;
}

unsigned Departures() {
  std::lock_guard guard(g_lock);
  return g_board.departures;
}

void SetBootTime(DWORD ms) {
  std::lock_guard guard(g_lock);
  g_board.bootMs = ms;
}

void SetAudioMode(DWORD mode) {
  std::lock_guard guard(g_lock);
  g_board.audioMode = mode;
}

void SetVersion(DWORD version) {
  std::lock_guard guard(g_lock);
  g_board.version = version;
}

BoardState State() {
  std::lock_guard guard(g_lock);
  return g_board.state;
}

}  // namespace host::oemaux
