// One active device: its open handles, calls in progress and their forwarding
// to the driver's entry points.
#include "device.h"

#include <algorithm>
#include <limits>

#include "windows.h"

namespace host::devmgr {

// Carries reads, writes, seeks, IOCTLs and power calls to a driver, and keeps a deactivation from
// closing contexts that are still in use. A CallScope checks the state and adds an entry to m_busy
// in one locked step; WaitIdle sleeps until the matching entries are gone. Stop and Release first
// mark opens as closed, so new calls are refused, then run PreClose, wait, and call Close last.
// The state, open list and busy list are shared under the device's m_lock, which is released
// before driver code runs.
constexpr DWORD kDriverError = 0xFFFFFFFFu;

// ---- calls in progress ----

CallScope::CallScope(Device& device, const StreamOpen* open)
    : m_driverProcess(HandsetProcessId()), m_device(device), m_open(open) {
  // The check and the new busy entry share one lock hold: a call is either refused or already
  // visible to the WaitIdle of a deactivation. Between two separate holds, Stop could find the
  // device idle and run Deinit under the call.
  std::lock_guard<std::mutex> guard(device.m_lock);
  if (device.m_state != Device::State::Active || (open != nullptr && open->m_closed)) {
    SetLastError(ERROR_DEVICE_REMOVED);
    return;
  }
  device.m_busy.push_back({open, CurrentThreadId()});
  m_entered = true;
}

CallScope::~CallScope() {
  if (!m_entered) return;
  std::lock_guard<std::mutex> guard(m_device.m_lock);
  const DWORD self = CurrentThreadId();
  auto& busy = m_device.m_busy;
  for (auto it = busy.begin(); it != busy.end(); ++it) {
    // One thread may have nested calls on the same open, which leave equal entries; each scope
    // removes just one, so the outer call still counts as in progress.
    if (it->open == m_open && it->thread == self) {
      busy.erase(it);
      break;
    }
  }
  m_device.m_idle.notify_all();
}

void Device::WaitIdle(std::unique_lock<std::mutex>& lock, const StreamOpen* open) {
  // The caller's own entries are skipped, because a driver may close or deactivate from inside one
  // of its calls, and waiting for that call would never end. With an open given, calls on other
  // opens and device-level calls don't hold up the wait.
  const DWORD self = CurrentThreadId();
  m_idle.wait(lock, [&] {
    return std::none_of(m_busy.begin(), m_busy.end(), [&](const Busy& b) {
      return b.thread != self && (open == nullptr || b.open == open);
    });
  });
}

// ---- device ----

std::shared_ptr<StreamOpen> Device::Open(DWORD access, DWORD share) {
  // Read before the CallScope, which switches to the driver process; read later, the open would be
  // booked to that process and NotifyProcessExit would not find it under its real owner.
  const DWORD caller = CurrentProcessId();
  DWORD_PTR context = 0;
  {
    CallScope call(*this, nullptr);
    if (!call) return nullptr;
    if (m_entry.open == nullptr) {
      SetLastError(ERROR_NOT_SUPPORTED);
      return nullptr;
    }
    // Cleared so that a driver failing without an error code yields ERROR_OPEN_FAILED and not a
    // stale code from earlier.
    SetLastError(ERROR_SUCCESS);
    context = m_entry.open(m_context, access, share);
    if (context == 0) {
      if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_OPEN_FAILED);
      return nullptr;
    }
    auto open = std::make_shared<StreamOpen>(shared_from_this(), context, caller);
    {
      std::lock_guard<std::mutex> guard(m_lock);
      if (m_state == State::Active) {
        m_opens.push_back(open);
        return open;
      }
    }
    // The device began to go away while the driver opened: undo the open while
    // this call still holds the deactivation off.
    if (m_entry.close != nullptr) m_entry.close(context);
  }
  SetLastError(ERROR_DEVICE_REMOVED);
  return nullptr;
}

// Closes the device in fixed steps: refuse new calls, wake the blocked ones, wait, close the
// contexts, Deinit. A second call, or one on a device that never became active, returns at the
// state check.
void Device::Stop() {
  ProcessScope driverProcess(HandsetProcessId());
  std::vector<std::shared_ptr<StreamOpen>> opens;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_state != State::Active) return;
    m_state = State::Stopping;
    // The local list keeps the opens alive until their contexts are closed. With m_closed set, a
    // later Release on one of them returns early, so no context is closed twice.
    opens.swap(m_opens);
    for (auto& open : opens) open->m_closed = true;
  }
  // Let the driver wake threads blocked in its calls, then wait for them.
  if (m_entry.preClose != nullptr)
    for (auto& open : opens) m_entry.preClose(open->Context());
  if (m_entry.preDeinit != nullptr) m_entry.preDeinit(m_context);
  {
    std::unique_lock<std::mutex> lock(m_lock);
    // A null open matches every call, including a Release that left the open list before the swap
    // and is still closing its context.
    WaitIdle(lock, nullptr);
  }
  if (m_entry.close != nullptr)
    for (auto& open : opens) m_entry.close(open->Context());
  m_entry.deinit(m_context);
  std::lock_guard<std::mutex> guard(m_lock);
  m_state = State::Gone;
}

void Device::Power(bool up) {
  PFN_DRIVER_POWER entry = up ? m_entry.powerUp : m_entry.powerDown;
  if (entry == nullptr) return;
  // On a device that is stopping, the scope tests false and the driver is not called.
  CallScope call(*this, nullptr);
  if (call) entry(m_context);
}

size_t Device::OpenCount() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_opens.size();
}

// ---- open handles ----

StreamOpen::StreamOpen(std::shared_ptr<Device> device, DWORD_PTR context, DWORD ownerProcess)
    : KIoObject(KType::Device), m_device(std::move(device)), m_context(context), m_ownerProcess(ownerProcess) {}

// The count is zeroed before the first check, so every failure path reports 0 bytes read.
BOOL StreamOpen::Read(void* buffer, DWORD bytes, DWORD* read) {
  if (read != nullptr) *read = 0;
  CallScope call(*m_device, this);
  if (!call) return FALSE;
  if (m_device->m_entry.read == nullptr) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  const DWORD result = m_device->m_entry.read(m_context, buffer, bytes);
  if (result == kDriverError) return FALSE;
  if (read != nullptr) *read = std::min(result, bytes);  // never more than the buffer holds
  return TRUE;
}

BOOL StreamOpen::Write(const void* buffer, DWORD bytes, DWORD* written) {
  if (written != nullptr) *written = 0;
  CallScope call(*m_device, this);
  if (!call) return FALSE;
  if (m_device->m_entry.write == nullptr) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  const DWORD result = m_device->m_entry.write(m_context, buffer, bytes);
  if (result == kDriverError) return FALSE;
  // Cut to the request: a driver that reports 20 for a 16-byte write gives the caller 16.
  if (written != nullptr) *written = std::min(result, bytes);
  return TRUE;
}

BOOL StreamOpen::Seek(LONGLONG distance, DWORD method, ULONGLONG* position) {
  CallScope call(*m_device, this);
  if (!call) return FALSE;
  if (m_device->m_entry.seek == nullptr) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  // 2147483647 still passes and 2147483648 is refused; without the check, the cast to LONG below
  // would turn it into a move backwards.
  if (distance < std::numeric_limits<LONG>::min() || distance > std::numeric_limits<LONG>::max()) {
    SetLastError(ERROR_INVALID_PARAMETER);  // a stream driver moves by 32-bit distances
    return FALSE;
  }
  const DWORD result = m_device->m_entry.seek(m_context, static_cast<LONG>(distance), method);
  // 0xFFFFFFFF means failure here, so the highest position that can be reported is 0xFFFFFFFE.
  if (result == kDriverError) return FALSE;
  if (position != nullptr) *position = result;
  return TRUE;
}

BOOL StreamOpen::IoControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) {
  CallScope call(*m_device, this);
  if (!call) return FALSE;
  if (m_device->m_entry.ioControl == nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  // The driver's own result and last error go back unchanged, and the driver fills in the returned
  // size.
  return m_device->m_entry.ioControl(m_context, code, static_cast<PBYTE>(in), inSize, static_cast<PBYTE>(out),
                                     outSize, returned);
}

void StreamOpen::OnLastHandleClosed() { Release(); }

// Closes the context from the handle's side. Whoever sets m_closed under the lock does the
// closing, so a race with Stop ends with one PreClose and one Close.
void StreamOpen::Release() {
  Device& device = *m_device;
  std::shared_ptr<StreamOpen> self;  // keeps this alive while it leaves the open list
  {
    std::lock_guard<std::mutex> guard(device.m_lock);
    if (m_closed) return;  // closed already (by a deactivation)
    m_closed = true;
    auto& opens = device.m_opens;
    for (auto it = opens.begin(); it != opens.end(); ++it) {
      if (it->get() == this) {
        self = std::move(*it);
        opens.erase(it);
        break;
      }
    }
    // The close is a call in progress: a deactivation waits for it.
    device.m_busy.push_back({this, CurrentThreadId()});
  }
  if (device.m_entry.preClose != nullptr) device.m_entry.preClose(m_context);
  {
    std::unique_lock<std::mutex> lock(device.m_lock);
    // Calls on this open that began before m_closed was set must return before Close ends their
    // context. The entry pushed above belongs to this thread and is not waited for.
    device.WaitIdle(lock, this);
  }
  if (device.m_entry.close != nullptr) device.m_entry.close(m_context);
  // Declared after self, so the lock is released before self drops what may be the last reference
  // to this object and, through it, to the device that owns the mutex.
  std::lock_guard<std::mutex> guard(device.m_lock);
  const DWORD me = CurrentThreadId();
  auto& busy = device.m_busy;
  for (auto it = busy.begin(); it != busy.end(); ++it) {
    if (it->open == this && it->thread == me) {
      busy.erase(it);
      break;
    }
  }
  device.m_idle.notify_all();
}

}  // namespace host::devmgr
