// The state a port shares between its peer and its handles, and the list of
// ports the device table opens.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "host/clock.h"
#include "serial_internal.h"

namespace host::serial {
namespace {

bool HasAccess(DWORD access) { return (access & (GENERIC_READ | GENERIC_WRITE | GENERIC_ALL)) != 0; }

DCB DefaultDcb() {
  DCB dcb{};
  dcb.DCBlength = sizeof(DCB);
  dcb.BaudRate = CBR_9600;
  dcb.fBinary = 1;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fTXContinueOnXoff = 1;
  dcb.XonLim = 512;
  dcb.XoffLim = 128;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.XonChar = 0x11;
  dcb.XoffChar = 0x13;
  return dcb;
}

struct PortEntry {
  std::shared_ptr<PortState> port;
  std::unique_ptr<CPtyPump> pump;
};

// Ports by canonical name. Lock order: this lock, then the device table's;
// the kernel lock is never taken while holding it.
struct Ports {
  std::mutex lock;
  std::map<std::u16string, PortEntry> entries;
};

Ports& P() {
  static auto* ports = new Ports;
  return *ports;
}

// Opens a handle on `port` for CreateFileW.
std::shared_ptr<KIoObject> OpenHandle(const std::weak_ptr<PortState>& weak, DWORD access) {
  auto port = weak.lock();
  std::lock_guard<std::mutex> guard(KernelLock());
  if (!port || port->removed) {
    SetLastError(ERROR_DEV_NOT_EXIST);
    return nullptr;
  }
  // One handle with read or write access at a time, as the OS's serial driver allows.
  if (HasAccess(access) && port->accessHeld) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  auto handle = std::make_shared<CSerialHandle>(port, access);
  port->handles.push_back(handle.get());
  if (HasAccess(access)) {
    port->accessHeld = true;
    port->dtr = port->dcb.fDtrControl != DTR_CONTROL_DISABLE;
    port->rts = port->dcb.fRtsControl == RTS_CONTROL_ENABLE || port->dcb.fRtsControl == RTS_CONTROL_HANDSHAKE;
  }
  port->changed.notify_all();
  return handle;
}

}  // namespace

PortState::PortState(std::u16string portName) : name(std::move(portName)), dcb(DefaultDcb()) {}

PortState::~PortState() {
  if (wakeFd >= 0) ::close(wakeFd);
}

void PortState::RaiseEvents(DWORD events) {
  for (CSerialHandle* handle : handles) handle->m_dwPending |= events & handle->m_dwMask;
  changed.notify_all();
}

void PortState::Deliver(const BYTE* bytes, size_t count) {
  if (removed || count == 0) return;
  DWORD events = EV_RXCHAR;
  size_t take = std::min(count, kMaxReceiveQueue - std::min(kMaxReceiveQueue, rx.size()));
  if (take < count) {
    errors |= CE_RXOVER;
    events |= EV_ERR;
  }
  rx.insert(rx.end(), bytes, bytes + take);
  lastArrival = clock::NowMs();
  if (std::memchr(bytes, static_cast<BYTE>(dcb.EvtChar), take)) events |= EV_RXFLAG;
  if (queues.InSize != 0 && rx.size() >= static_cast<size_t>(queues.InSize) * 8 / 10) events |= EV_RX80FULL;
  // EV_RXCHAR is reported from the queue itself while bytes wait (see WaitEvent).
  RaiseEvents(events & ~EV_RXCHAR);
}

void PortState::RxEmptied() {
  for (CSerialHandle* handle : handles) handle->m_dwPending &= ~EV_RXCHAR;
}

void PortState::TxDrained() { RaiseEvents(EV_TXEMPTY); }

void PortState::SetBlocked(bool blocked) {
  if (blocked) {
    ++blockedCalls;
  } else {
    --blockedCalls;
  }
  blockedChanged.notify_all();
}

bool AddPort(const std::shared_ptr<PortState>& port, std::unique_ptr<CPtyPump>* pump) {
  auto& p = P();
  std::lock_guard<std::mutex> guard(p.lock);
  if (p.entries.count(port->name)) return false;
  std::weak_ptr<PortState> weak = port;
  if (!devices::Register(port->name, [weak](DWORD access, DWORD) { return OpenHandle(weak, access); })) return false;
  PortEntry entry;
  entry.port = port;
  if (pump) entry.pump = std::move(*pump);
  p.entries.emplace(port->name, std::move(entry));
  return true;
}

void RemovePortState(const std::shared_ptr<PortState>& port) {
  {
    std::lock_guard<std::mutex> guard(KernelLock());
    if (port->removed) return;
    port->removed = true;
    port->changed.notify_all();
    port->blockedChanged.notify_all();
  }
  std::unique_ptr<CPtyPump> pump;
  {
    auto& p = P();
    std::lock_guard<std::mutex> guard(p.lock);
    devices::Unregister(port->name);
    auto it = p.entries.find(port->name);
    if (it != p.entries.end() && it->second.port == port) {
      pump = std::move(it->second.pump);
      p.entries.erase(it);
    }
  }
  pump.reset();  // stops and joins the pump thread, with no lock held
}

bool RemovePort(const std::u16string& name) {
  std::shared_ptr<PortState> port;
  {
    auto& p = P();
    std::lock_guard<std::mutex> guard(p.lock);
    auto it = p.entries.find(devices::Canonical(name));
    if (it == p.entries.end()) return false;
    port = it->second.port;
  }
  RemovePortState(port);
  return true;
}

}  // namespace host::serial
