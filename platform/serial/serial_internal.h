// Internals of the serial ports: the state one port shares between its peer
// and its handles, and the handset-side handle object.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/kio.h"
#include "host/serial.h"
#include "windows.h"

namespace host::serial {

class CSerialHandle;

// Everything below is guarded by the kernel lock (KernelLock()), so that reads
// and comm-event waits can use the host clock's timed waits. Nothing does I/O
// or calls out while holding it.
struct PortState {
  explicit PortState(std::u16string portName);
  ~PortState();  // closes wakeFd
  PortState(const PortState&) = delete;
  PortState& operator=(const PortState&) = delete;

  std::u16string name;  // canonical ("COM3:")
  std::deque<BYTE> rx;  // from the peer, not yet read by the handset
  std::deque<BYTE> tx;  // from the handset, not yet taken by the peer
  uint64_t lastArrival = 0;  // host clock (ms) when bytes last came from the peer
  uint32_t txGeneration = 0;  // bumped when tx is cleared
  uint32_t rxAbort = 0;       // bumped by PURGE_RXABORT: reads in progress end
  DWORD errors = 0;           // CE_* since the last ClearCommError

  DCB dcb{};
  COMMTIMEOUTS timeouts{};
  SERIAL_QUEUE_SIZES queues{};
  bool dtr = false;
  bool rts = false;
  bool breakOn = false;
  DWORD modemStatus = MS_CTS_ON | MS_DSR_ON;

  std::vector<CSerialHandle*> handles;  // every open handle
  bool accessHeld = false;              // a handle with read or write access is open
  bool removed = false;
  size_t blockedCalls = 0;

  std::function<void(std::string_view)> writeHandler;
  std::function<void(bool)> dtrHandler;  // told of each DTR the handset sets or clears itself
  int wakeFd = -1;  // the pseudo-terminal pump's wake-up (an eventfd), or -1; lives with the state

  std::condition_variable changed;         // any change of the state above
  std::condition_variable blockedChanged;  // blockedCalls changed

  // Kernel lock held for all of these.
  void RaiseEvents(DWORD events);
  void Deliver(const BYTE* bytes, size_t count);  // bytes from the peer
  void RxEmptied();                               // the handset read or purged the last byte
  void TxDrained();                               // the peer took the last queued byte
  void SetBlocked(bool blocked);
};

// Bytes the port holds from the peer at most; more are dropped with CE_RXOVER.
constexpr size_t kMaxReceiveQueue = 1 << 20;

// The handset side: one handle's view of a port.
class CSerialHandle : public KIoObject {
 public:
  CSerialHandle(std::shared_ptr<PortState> port, DWORD access);

  BOOL Read(void* buffer, DWORD bytes, DWORD* read) override;
  BOOL Write(const void* buffer, DWORD bytes, DWORD* written) override;
  BOOL IoControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) override;
  void OnLastHandleClosed() override;

  // Kernel lock held.
  DWORD m_dwMask = 0;     // the comm-event mask
  DWORD m_dwPending = 0;  // masked events not yet reported

 private:
  bool CanRead() const { return (m_dwAccess & (GENERIC_READ | GENERIC_ALL)) != 0; }
  bool CanWrite() const { return (m_dwAccess & (GENERIC_WRITE | GENERIC_ALL)) != 0; }
  // Whether a call may go on; sets the last error when not. Kernel lock held.
  bool Usable() const;
  BOOL WaitEvent(DWORD* events);
  BOOL Transmit(const BYTE* bytes, size_t count, bool ahead);

  std::shared_ptr<PortState> m_port;
  DWORD m_dwAccess;
  bool m_fClosed = false;        // kernel lock held
  uint32_t m_waitAbort = 0;      // bumped by SetCommMask: the wait in progress ends
};

class CPtyPump;

// Registers `port` in the device table and the list of ports (with the pump
// that plays its peer, if any); false when the name is taken.
bool AddPort(const std::shared_ptr<PortState>& port, std::unique_ptr<CPtyPump>* pump);
// Takes the port out of the table and ends every call on it.
void RemovePortState(const std::shared_ptr<PortState>& port);

// A pseudo-terminal that plays the peer of a port.
class CPtyPump {
 public:
  CPtyPump(std::shared_ptr<PortState> port, int master, int slave, int wake);
  ~CPtyPump();  // stops and joins the thread, closes the descriptors
  CPtyPump(const CPtyPump&) = delete;
  CPtyPump& operator=(const CPtyPump&) = delete;

 private:
  void Run();
  std::shared_ptr<PortState> m_port;
  int m_master, m_slave, m_wake;
  bool m_fStop = false;  // kernel lock held
  std::thread m_thread;
};

}  // namespace host::serial
