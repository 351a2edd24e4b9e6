// The peer of a stand-in port: what a test or a stand-in modem uses to play
// the far end.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "serial_internal.h"

namespace host::serial {
namespace {

// Takes `count` bytes from the front of the port's output queue.
std::string TakeTx(PortState& port, size_t count) {
  // The caller holds the kernel lock and keeps count within the queue's size; a larger count would
  // run past its end.
  std::string bytes(port.tx.begin(), port.tx.begin() + static_cast<std::ptrdiff_t>(count));
  port.tx.erase(port.tx.begin(), port.tx.begin() + static_cast<std::ptrdiff_t>(count));
  // Only a take that empties the queue counts as draining it; taking nothing from an empty queue
  // does not.
  if (count != 0 && port.tx.empty()) port.TxDrained();
  return bytes;
}

}  // namespace

Peer::Peer(std::shared_ptr<PortState> state) : m_state(std::move(state)) {}

// Dropping the last reference removes the port too, so keep the Peer for as long as the port is in
// use.
Peer::~Peer() { Remove(); }

const std::u16string& Peer::Name() const { return m_state->name; }

void Peer::Write(std::string_view bytes) { Write(bytes.data(), bytes.size()); }

void Peer::Write(const void* bytes, size_t count) {
  std::lock_guard<std::mutex> guard(KernelLock());
  m_state->Deliver(static_cast<const BYTE*>(bytes), count);
}

// Never waits: an empty queue gives an empty string.
std::string Peer::TakeWritten() {
  std::lock_guard<std::mutex> guard(KernelLock());
  return TakeTx(*m_state, m_state->tx.size());
}

size_t Peer::Read(void* buffer, size_t size, DWORD timeoutMs) {
  PortState& p = *m_state;
  std::unique_lock<std::mutex> lock(KernelLock());
  if (size == 0) return 0;
  // The wait's result is not needed: after a time-out or removal the queue may be empty, and the
  // take below then returns 0. With 5 bytes queued and a size of 3, it returns 3 and leaves 2.
  WaitFor(lock, p.changed, timeoutMs, [&] { return !p.tx.empty() || p.removed; });
  const std::string bytes = TakeTx(p, std::min(size, p.tx.size()));
  std::memcpy(buffer, bytes.data(), bytes.size());
  return bytes.size();
}

std::optional<std::string> Peer::ReadUntil(std::string_view terminator, DWORD timeoutMs) {
  PortState& p = *m_state;
  std::unique_lock<std::mutex> lock(KernelLock());
  size_t end = 0;
  auto found = [&] {
    // An empty terminator matches at once with end still 0, so the result is an empty string, not
    // nullopt.
    if (terminator.empty()) return true;
    auto it = std::search(p.tx.begin(), p.tx.end(), terminator.begin(), terminator.end());
    if (it == p.tx.end()) return false;
    // The terminator is taken too: for "OK;A" and ";", the match is at 2, end is 3, and "A" stays
    // queued.
    end = static_cast<size_t>(it - p.tx.begin()) + terminator.size();
    return true;
  };
  // Removal can end the wait without a match, hence the second search. On failure the queue keeps
  // its bytes.
  if (!WaitFor(lock, p.changed, timeoutMs, [&] { return found() || p.removed; }) || !found()) return std::nullopt;
  return TakeTx(p, end);
}

// While a handler is set, handset writes go to it and skip the queue, so Read and TakeWritten do
// not see them. It is called without the kernel lock, so it may use the peer's own methods.
void Peer::SetWriteHandler(std::function<void(std::string_view)> handler) {
  std::lock_guard<std::mutex> guard(KernelLock());
  m_state->writeHandler = std::move(handler);
}

// Runs when the handset sets or clears DTR by a control. SetCommState and the last close change
// the line without calling it.
void Peer::SetDtrHandler(std::function<void(bool)> handler) {
  std::lock_guard<std::mutex> guard(KernelLock());
  m_state->dtrHandler = std::move(handler);
}

bool Peer::Dtr() const {
  std::lock_guard<std::mutex> guard(KernelLock());
  return m_state->dtr;
}

bool Peer::Rts() const {
  std::lock_guard<std::mutex> guard(KernelLock());
  return m_state->rts;
}

bool Peer::BreakOn() const {
  std::lock_guard<std::mutex> guard(KernelLock());
  return m_state->breakOn;
}

DCB Peer::Dcb() const {
  std::lock_guard<std::mutex> guard(KernelLock());
  return m_state->dcb;
}

COMMTIMEOUTS Peer::Timeouts() const {
  std::lock_guard<std::mutex> guard(KernelLock());
  return m_state->timeouts;
}

void Peer::SetModemStatus(DWORD modemStatus) {
  modemStatus &= MS_CTS_ON | MS_DSR_ON | MS_RING_ON | MS_RLSD_ON;
  std::lock_guard<std::mutex> guard(KernelLock());
  PortState& p = *m_state;
  // Only lines that differ raise events: going from CTS to CTS and DSR leaves just the DSR bit, so
  // EV_DSR alone.
  const DWORD changed = p.modemStatus ^ modemStatus;
  p.modemStatus = modemStatus;
  DWORD events = 0;
  if (changed & MS_CTS_ON) events |= EV_CTS;
  if (changed & MS_DSR_ON) events |= EV_DSR;
  if (changed & MS_RLSD_ON) events |= EV_RLSD;
  // Ring is reported when it turns on, not when it turns off.
  if ((changed & MS_RING_ON) && (modemStatus & MS_RING_ON)) events |= EV_RING;
  p.RaiseEvents(events);
}

DWORD Peer::ModemStatus() const {
  std::lock_guard<std::mutex> guard(KernelLock());
  return m_state->modemStatus;
}

void Peer::RaiseEvents(DWORD events) {
  std::lock_guard<std::mutex> guard(KernelLock());
  // The error bits stay set until a ClearCommError reads them; a plain EV_ERR is recorded as a
  // framing error.
  if (events & EV_ERR) m_state->errors |= CE_FRAME;
  if (events & EV_BREAK) m_state->errors |= CE_BREAK;
  m_state->RaiseEvents(events);
}

size_t Peer::OpenHandles() const {
  std::lock_guard<std::mutex> guard(KernelLock());
  return m_state->handles.size();
}

size_t Peer::BlockedCalls() const {
  std::lock_guard<std::mutex> guard(KernelLock());
  return m_state->blockedCalls;
}

bool Peer::WaitForBlockedCalls(size_t count, uint32_t realTimeoutMs) const {
  std::unique_lock<std::mutex> lock(KernelLock());
  // The limit is real time, not the host clock's, so a test can wait for calls to block before it
  // moves that clock. False means fewer than count were blocked when time ran out.
  return m_state->blockedChanged.wait_for(lock, std::chrono::milliseconds(realTimeoutMs),
                                          [&] { return m_state->blockedCalls >= count; });
}

void Peer::Remove() { RemovePortState(m_state); }

bool Peer::Removed() const {
  std::lock_guard<std::mutex> guard(KernelLock());
  return m_state->removed;
}

// Returns null both for a name that is not a device name and when the port cannot be added.
std::shared_ptr<Peer> CreatePort(const std::u16string& name) {
  if (!devices::IsDeviceName(name)) return nullptr;
  auto state = std::make_shared<PortState>(devices::Canonical(name));
  if (!AddPort(state, nullptr)) return nullptr;
  return std::shared_ptr<Peer>(new Peer(state));
}

}  // namespace host::serial
