// Host control of serial ports: stand-in ports whose far end ("the peer") is
// played by a test or a stand-in modem in this process, or by an outside tool
// through a pseudo-terminal.
//
// Creating a port registers its name ("COM3:") in the device table, so the
// handset opens it with CreateFileW. One handle at a time may hold read or
// write access (a second such open fails with ERROR_ACCESS_DENIED); handles
// with no access may be opened beside it for status and control calls.
// Opening with access raises DTR and RTS as the default control block says;
// closing the last such handle drops them.
//
// Removing a port takes its name out of the table; calls in progress and every
// later call on a handle still open fail with ERROR_GEN_FAILURE ("the device is
// not functioning"), which the system's serial clients treat as the end of the port.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "winserial.h"

namespace host::serial {

struct PortState;

// The far end of a stand-in port. The port exists while the peer does (or
// until Remove); its destructor removes the port. Thread-safe.
class Peer {
 public:
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  const std::u16string& Name() const;

  // Delivers bytes to the handset side (they arrive at once).
  void Write(std::string_view bytes);
  void Write(const void* bytes, size_t count);

  // Takes everything the handset has written and the peer has not read yet.
  std::string TakeWritten();
  // Takes up to `size` written bytes, waiting up to timeoutMs on the host clock
  // (INFINITE: no limit) for the first one. Returns the count (0: time-out or removed).
  size_t Read(void* buffer, size_t size, DWORD timeoutMs);
  // Takes the written bytes up to and including `terminator`, waiting up to
  // timeoutMs on the host clock for it to come; nullopt on time-out or removal
  // (the bytes stay).
  std::optional<std::string> ReadUntil(std::string_view terminator, DWORD timeoutMs);
  // Instead of queueing them, hands each write of the handset to `handler`
  // (called on the writer's thread, with no lock held). Empty: queue again.
  void SetWriteHandler(std::function<void(std::string_view)> handler);
  // Hands `handler` each DTR the handset sets (true) or clears (false) itself
  // with EscapeCommFunction (called on its thread, with no lock held); the
  // lines a close drops are not reported. Empty: none.
  void SetDtrHandler(std::function<void(bool dtr)> handler);

  // Lines the handset drives, and the control block and time-outs it set.
  bool Dtr() const;
  bool Rts() const;
  bool BreakOn() const;
  DCB Dcb() const;
  COMMTIMEOUTS Timeouts() const;

  // Lines the peer drives (MS_CTS_ON | MS_DSR_ON | MS_RING_ON | MS_RLSD_ON).
  // A change raises EV_CTS, EV_DSR, EV_RLSD, and EV_RING when the ring line rises.
  // A new port has CTS and DSR on.
  void SetModemStatus(DWORD modemStatus);
  DWORD ModemStatus() const;
  // Raises comm events that have no line of their own (EV_BREAK, EV_ERR, ...).
  // EV_ERR also records CE_FRAME and EV_BREAK records CE_BREAK, which the
  // handset's ClearCommError reports (and clears).
  void RaiseEvents(DWORD events);

  // Handles open on the port, and handset threads blocked in ReadFile or
  // WaitCommEvent on it. WaitForBlockedCalls waits (in real time, for at most
  // realTimeoutMs) until at least `count` calls are blocked.
  size_t OpenHandles() const;
  size_t BlockedCalls() const;
  bool WaitForBlockedCalls(size_t count, uint32_t realTimeoutMs = 10000) const;

  // Removes the port (see above). Idempotent.
  void Remove();
  bool Removed() const;

 private:
  friend std::shared_ptr<Peer> CreatePort(const std::u16string& name);
  explicit Peer(std::shared_ptr<PortState> state);
  std::shared_ptr<PortState> m_state;
};

// Creates a stand-in port named `name` ("COM3:" or "COM3"). Null when the
// name is not a device name or is taken.
std::shared_ptr<Peer> CreatePort(const std::u16string& name);

// Creates a port whose peer is a pseudo-terminal: bytes the handset writes come
// out of it, bytes written to it reach the handset. Returns the terminal's path
// for the outside tool ("/dev/pts/N"), empty when the name is taken or no
// terminal can be made. The port lives until RemovePort.
std::string CreatePtyPort(const std::u16string& name);

// Removes a port made by CreatePort or CreatePtyPort; false when there is none.
bool RemovePort(const std::u16string& name);

}  // namespace host::serial
