// System power states, power notifications through message queues, and the
// power-policy notices.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "host/devmgr.h"
#include "host/process.h"
#include "process_internal.h"

namespace host::process {
namespace {

struct PowerState {
  const char16_t* name;
  DWORD flags;
};
// Names are in lower case, as FindState compares against a lowered name. Order matters to
// FindStateByFlags, which takes the first match: POWER_STATE_ON finds "on" and not "resuming".
constexpr PowerState kStates[] = {
    {u"on", POWER_STATE_ON},
    {u"useridle", POWER_STATE_USERIDLE},
    {u"systemidle", POWER_STATE_IDLE},
    {u"unattended", POWER_STATE_UNATTENDED},
    {u"resuming", POWER_STATE_ON},
    {u"suspend", POWER_STATE_SUSPEND},
    {u"reboot", POWER_STATE_RESET},
    {u"shutdown", POWER_STATE_OFF},
};
static_assert(std::size(kStates) == 8, "every system power state has a row");

struct Registration {
  HANDLE handle;    // what RequestPowerNotifications returned
  // Owned by the registration; closed by StopPowerNotifications or ResetPower.
  HANDLE writeEnd;  // our write end of the caller's queue
  DWORD flags;
};

struct Power {
  std::mutex lock;  // a leaf: queues are written after it is released
  std::u16string state = u"on";
  DWORD stateFlags = POWER_STATE_ON;
  std::vector<Registration> registrations;
  // Serial 1 makes the handle 0x19, serial 2 makes 0x29. ResetPower leaves the serial alone, so a
  // handle from before a reset doesn't come to name a newer registration.
  uint32_t nextSerial = 1;
  std::vector<PowerPolicyNotice> notices;
  bool policyRefused = false;
  unsigned idleResets = 0;
};

Power& W() {
  // Never destroyed, so calls made while the process shuts down still find it.
  static auto* power = new Power;
  return *power;
}

const PowerState* FindState(const std::u16string& name) {
  const std::u16string wanted = Lower(name);
  for (const PowerState& s : kStates)
    if (wanted == s.name) return &s;
  return nullptr;
}

const PowerState* FindStateByFlags(DWORD flags) {
  for (const PowerState& s : kStates)
    if (s.flags & flags) return &s;
  return nullptr;
}

void EnterState(const PowerState& state) {
  {
    auto& w = W();
    std::lock_guard<std::mutex> guard(w.lock);
    w.state = state.name;
    w.stateFlags = state.flags;
  }
  BroadcastPowerNotification(PBT_TRANSITION, state.flags, state.name);
}

}  // namespace

std::u16string SystemPowerState() {
  auto& w = W();
  std::lock_guard<std::mutex> guard(w.lock);
  return w.state;
}

void BroadcastPowerNotification(DWORD message, DWORD stateFlags, const std::u16string& stateName) {
  // In bytes, with the terminator: "on" gives (2 + 1) * 2 = 6. An empty name gives 0 and is left
  // out of the record.
  const DWORD nameBytes = stateName.empty() ? 0 : static_cast<DWORD>((stateName.size() + 1) * sizeof(WCHAR));
  const size_t nameAt = offsetof(POWER_BROADCAST, SystemPowerState);
  // Never shorter than the structure, and longer when the name needs it. The unused tail is zero.
  std::vector<BYTE> record(std::max(sizeof(POWER_BROADCAST), nameAt + nameBytes), 0);
  const DWORD header[3] = {message, stateFlags, nameBytes};
  std::memcpy(record.data(), header, sizeof(header));
  if (nameBytes != 0) std::memcpy(record.data() + nameAt, stateName.c_str(), nameBytes);

  std::vector<HANDLE> queues;
  {
    auto& w = W();
    std::lock_guard<std::mutex> guard(w.lock);
    // A registration's flags are a mask of the message kinds it wants. The queue handles are
    // copied here so that the writes happen without the lock.
    for (const Registration& r : w.registrations)
      if (r.flags & message) queues.push_back(r.writeEnd);
  }
  // A queue that is full or whose reader went away misses the notification.
  for (HANDLE queue : queues) WriteMsgQueue(queue, record.data(), static_cast<DWORD>(record.size()), 0, 0);
}

void SuspendAndResume() {
  // The suspend notice goes out while the devices are still up. After they resume, listeners get
  // PBT_RESUME and then the transition to "on". Both names are in kStates, so the lookups can't
  // return null.
  EnterState(*FindState(u"suspend"));
  devmgr::SuspendAll();
  {
    auto& w = W();
    std::lock_guard<std::mutex> guard(w.lock);
    // Visible through SystemPowerState while the devices come back, but not broadcast as a
    // transition.
    w.state = u"resuming";
  }
  devmgr::ResumeAll();
  BroadcastPowerNotification(PBT_RESUME, 0);
  EnterState(*FindState(u"on"));
}

std::vector<PowerPolicyNotice> PowerPolicyNotices() {
  auto& w = W();
  std::lock_guard<std::mutex> guard(w.lock);
  return w.notices;
}

void SetPowerPolicyRefused(bool refused) {
  auto& w = W();
  std::lock_guard<std::mutex> guard(w.lock);
  w.policyRefused = refused;
}

unsigned IdleTimerResets() {
  auto& w = W();
  std::lock_guard<std::mutex> guard(w.lock);
  return w.idleResets;
}

void ResetPower() {
  std::vector<Registration> stopped;
  {
    auto& w = W();
    std::lock_guard<std::mutex> guard(w.lock);
    w.state = u"on";
    w.stateFlags = POWER_STATE_ON;
    // Takes the registrations out under the lock, so none can be stopped and closed a second time;
    // their queue ends are closed after it is released.
    stopped.swap(w.registrations);
    w.notices.clear();
    w.policyRefused = false;
    w.idleResets = 0;
  }
  for (const Registration& r : stopped) CloseHandle(r.writeEnd);
}

}  // namespace host::process

using namespace host::process;

extern "C" {

DWORD SetSystemPowerState(LPCWSTR psState, DWORD StateFlags, DWORD) {
  // A name takes precedence, and the flags count only when it is null. The third argument is
  // ignored.
  const PowerState* state = psState != nullptr ? FindState(psState) : FindStateByFlags(StateFlags);
  if (state == nullptr) return psState != nullptr ? ERROR_FILE_NOT_FOUND : ERROR_INVALID_PARAMETER;
  // A reboot is only recorded: the current state stays and no notification goes out.
  if (state->flags == POWER_STATE_RESET) {
    RecordReboot(RebootSource::SetSystemPowerState);
    return ERROR_SUCCESS;
  }
  // The whole suspend and resume cycle runs before the call returns, so the state is then "on"
  // again.
  if (state->flags == POWER_STATE_SUSPEND) {
    SuspendAndResume();
    return ERROR_SUCCESS;
  }
  EnterState(*state);
  return ERROR_SUCCESS;
}

DWORD GetSystemPowerState(LPWSTR pBuffer, DWORD Length, PDWORD pFlags) {
  std::u16string name;
  DWORD flags;
  {
    auto& w = W();
    std::lock_guard<std::mutex> guard(w.lock);
    name = w.state;
    flags = w.stateFlags;
  }
  // Written before the buffer is checked, so the caller gets the flags even when the call fails.
  if (pFlags != nullptr) *pFlags = flags;
  // A null buffer with length 0 is a valid way to ask for the flags alone.
  if (pBuffer == nullptr) return Length == 0 ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
  // The length counts characters including the terminator: "on" needs 3.
  if (Length < name.size() + 1) return ERROR_INSUFFICIENT_BUFFER;
  std::copy(name.begin(), name.end(), pBuffer);
  pBuffer[name.size()] = u'\0';
  return ERROR_SUCCESS;
}

HANDLE RequestPowerNotifications(HANDLE hMsgQ, DWORD Flags) {
  if (Flags == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The last field asks for the write end. The message size is that of the plain structure.
  MSGQUEUEOPTIONS options{sizeof(MSGQUEUEOPTIONS), 0, 0, sizeof(POWER_BROADCAST), FALSE};
  // Opens a separate handle to the caller's queue, which the registration then owns. On failure
  // nothing has been registered.
  HANDLE writeEnd = OpenMsgQueue(GetCurrentProcess(), hMsgQ, &options);
  if (writeEnd == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto& w = W();
  std::lock_guard<std::mutex> guard(w.lock);
  // Small odd values: never a kernel handle, so CloseHandle refuses them.
  HANDLE handle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>((w.nextSerial++ << 4) | 0x9u));
  w.registrations.push_back({handle, writeEnd, Flags});
  return handle;
}

DWORD StopPowerNotifications(HANDLE h) {
  HANDLE writeEnd = nullptr;
  {
    auto& w = W();
    std::lock_guard<std::mutex> guard(w.lock);
    // Search and removal share one lock, so of two calls with the same handle just one closes the
    // queue end and the other gets ERROR_INVALID_HANDLE.
    auto it = std::find_if(w.registrations.begin(), w.registrations.end(),
                           [&](const Registration& r) { return r.handle == h; });
    if (it == w.registrations.end()) return ERROR_INVALID_HANDLE;
    writeEnd = it->writeEnd;
    w.registrations.erase(it);
  }
  CloseHandle(writeEnd);
  return ERROR_SUCCESS;
}

BOOL PowerPolicyNotify(DWORD dwMessage, DWORD dwData) {
  auto& w = W();
  std::lock_guard<std::mutex> guard(w.lock);
  // Recorded before the refusal is checked, so PowerPolicyNotices also lists refused notices.
  w.notices.push_back({dwMessage, dwData});
  if (w.policyRefused) {
    SetLastError(ERROR_SERVICE_NOT_ACTIVE);
    return FALSE;
  }
  return TRUE;
}

void SystemIdleTimerReset(void) {
  auto& w = W();
  std::lock_guard<std::mutex> guard(w.lock);
  // Only counts the call, for IdleTimerResets to report; the power state isn't touched.
  ++w.idleResets;
}

}  // extern "C"
