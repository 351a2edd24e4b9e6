// The handset side of a port: ReadFile with the OS's COMMTIMEOUTS rules,
// WriteFile, and the IOCTL_SERIAL_* controls behind the comm calls.
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "host/clock.h"
#include "serial_internal.h"

namespace host::serial {
namespace {

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Waits under the kernel lock until `ready` or the clock reaches `deadline`
// (UINT64_MAX: never), counted as a blocked call while it waits. The end is
// absolute: a move of the clock after the caller worked it out does not put it off.
template <class Pred>
void Block(std::unique_lock<std::mutex>& lock, PortState& port, uint64_t deadline, Pred ready) {
  if (ready() || (deadline != UINT64_MAX && clock::NowMs() >= deadline)) return;
  port.SetBlocked(true);
  WaitUntil(lock, port.changed, deadline, ready);
  port.SetBlocked(false);
}

bool ValidDcb(const DCB& dcb) {
  return dcb.BaudRate != 0 && dcb.ByteSize >= 5 && dcb.ByteSize <= 8 && dcb.Parity <= SPACEPARITY &&
         dcb.StopBits <= TWOSTOPBITS;
}

bool ValidTimeouts(const COMMTIMEOUTS& t) {
  // All three read words MAXDWORD would wait forever and return at once at the same time.
  return !(t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == MAXDWORD &&
           t.ReadTotalTimeoutConstant == MAXDWORD);
}

COMMPROP Properties(const PortState& port) {
  COMMPROP prop{};
  prop.wPacketLength = sizeof(COMMPROP);
  prop.wPacketVersion = 2;
  prop.dwServiceMask = SP_SERIALCOMM;
  prop.dwMaxBaud = BAUD_USER;
  prop.dwProvSubType = PST_RS232;
  prop.dwProvCapabilities = PCF_DTRDSR | PCF_RTSCTS | PCF_RLSD | PCF_PARITY_CHECK | PCF_XONXOFF | PCF_SETXCHAR |
                            PCF_TOTALTIMEOUTS | PCF_INTTIMEOUTS | PCF_SPECIALCHARS;
  prop.dwSettableParams =
      SP_PARITY | SP_BAUD | SP_DATABITS | SP_STOPBITS | SP_HANDSHAKING | SP_PARITY_CHECK | SP_RLSD;
  prop.dwSettableBaud = BAUD_USER;
  prop.wSettableData = DATABITS_5 | DATABITS_6 | DATABITS_7 | DATABITS_8;
  prop.wSettableStopParity = STOPBITS_10 | STOPBITS_15 | STOPBITS_20 | PARITY_NONE | PARITY_ODD | PARITY_EVEN |
                             PARITY_MARK | PARITY_SPACE;
  prop.dwCurrentTxQueue = port.queues.OutSize;
  prop.dwCurrentRxQueue = port.queues.InSize;
  return prop;
}

}  // namespace

CSerialHandle::CSerialHandle(std::shared_ptr<PortState> port, DWORD access)
    : KIoObject(KType::Serial), m_port(std::move(port)), m_dwAccess(access) {}

bool CSerialHandle::Usable() const {
  if (m_fClosed) return Fail(ERROR_INVALID_HANDLE);
  if (m_port->removed) return Fail(ERROR_GEN_FAILURE);
  return true;
}

void CSerialHandle::OnLastHandleClosed() {
  PortState& p = *m_port;
  std::lock_guard<std::mutex> guard(KernelLock());
  m_fClosed = true;
  p.handles.erase(std::remove(p.handles.begin(), p.handles.end(), this), p.handles.end());
  if (CanRead() || CanWrite()) {
    // The port is free again; the lines drop as the OS drops them at close.
    p.accessHeld = false;
    p.dtr = false;
    p.rts = false;
    p.breakOn = false;
  }
  p.changed.notify_all();
}

BOOL CSerialHandle::Read(void* buffer, DWORD bytes, DWORD* read) {
  *read = 0;
  if (!CanRead()) return Fail(ERROR_ACCESS_DENIED);
  auto* out = static_cast<BYTE*>(buffer);
  PortState& p = *m_port;
  std::unique_lock<std::mutex> lock(KernelLock());
  if (!Usable()) return FALSE;

  DWORD got = 0;
  auto take = [&] {
    const size_t n = std::min<size_t>(p.rx.size(), bytes - got);
    std::copy_n(p.rx.begin(), n, out + got);
    p.rx.erase(p.rx.begin(), p.rx.begin() + static_cast<std::ptrdiff_t>(n));
    got += static_cast<DWORD>(n);
    if (n != 0 && p.rx.empty()) p.RxEmptied();
  };
  take();

  const COMMTIMEOUTS t = p.timeouts;
  const uint64_t start = clock::NowMs();
  const uint32_t abort = p.rxAbort;
  auto interrupted = [&] { return m_fClosed || p.removed || p.rxAbort != abort; };
  auto arrivedOrInterrupted = [&] { return !p.rx.empty() || interrupted(); };

  const bool immediate =
      t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == 0 && t.ReadTotalTimeoutConstant == 0;
  const bool firstByte = t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == MAXDWORD;
  if (got < bytes && !immediate) {
    if (firstByte) {
      // What has arrived now, or the first bytes to come within the constant.
      if (got == 0 && t.ReadTotalTimeoutConstant != 0) {
        const uint64_t deadline =
            t.ReadTotalTimeoutConstant == INFINITE ? UINT64_MAX : start + t.ReadTotalTimeoutConstant;
        Block(lock, p, deadline, arrivedOrInterrupted);
        take();
      }
    } else {
      const bool hasTotal = t.ReadTotalTimeoutMultiplier != 0 || t.ReadTotalTimeoutConstant != 0;
      const uint64_t total = std::min<uint64_t>(
          static_cast<uint64_t>(t.ReadTotalTimeoutMultiplier) * bytes + t.ReadTotalTimeoutConstant, MAXDWORD - 1);
      const bool hasInterval = t.ReadIntervalTimeout != 0;
      while (got < bytes && !interrupted()) {
        uint64_t deadline = hasTotal ? start + total : UINT64_MAX;
        // The interval runs from the last byte's arrival, once a byte has come.
        if (hasInterval && got > 0) {
          deadline = std::min(deadline, std::max(p.lastArrival, start) + t.ReadIntervalTimeout);
        }
        // Waited for to that end itself, not for a time-out worked out from a
        // second read of the clock, which may have moved since.
        if (deadline != UINT64_MAX && clock::NowMs() >= deadline) break;
        Block(lock, p, deadline, arrivedOrInterrupted);
        take();
      }
    }
  }
  *read = got;
  // A read that the close or the removal ended returns what it had, if anything.
  if (got == 0 && m_fClosed) return Fail(ERROR_INVALID_HANDLE);
  if (got == 0 && p.removed) return Fail(ERROR_GEN_FAILURE);
  return TRUE;
}

BOOL CSerialHandle::Write(const void* buffer, DWORD bytes, DWORD* written) {
  *written = 0;
  if (!CanWrite()) return Fail(ERROR_ACCESS_DENIED);
  if (!Transmit(static_cast<const BYTE*>(buffer), bytes, false)) return FALSE;
  *written = bytes;
  return TRUE;
}

BOOL CSerialHandle::Transmit(const BYTE* bytes, size_t count, bool ahead) {
  PortState& p = *m_port;
  std::function<void(std::string_view)> handler;
  int wake = -1;
  {
    std::lock_guard<std::mutex> guard(KernelLock());
    if (!Usable()) return FALSE;
    if (count == 0) return TRUE;
    handler = p.writeHandler;
    if (!handler) {
      p.tx.insert(ahead ? p.tx.begin() : p.tx.end(), bytes, bytes + count);
      p.changed.notify_all();
      wake = p.wakeFd;
    }
  }
  if (handler) {
    // The peer takes the bytes as they are written: the output queue is empty again.
    handler(std::string_view(reinterpret_cast<const char*>(bytes), count));
    std::lock_guard<std::mutex> guard(KernelLock());
    p.TxDrained();
  } else if (wake >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wake, &one, sizeof one);
  }
  return TRUE;
}

BOOL CSerialHandle::WaitEvent(DWORD* events) {
  *events = 0;
  PortState& p = *m_port;
  std::unique_lock<std::mutex> lock(KernelLock());
  if (!Usable()) return FALSE;
  if (m_dwMask == 0) return Fail(ERROR_INVALID_PARAMETER);
  const uint32_t abort = m_waitAbort;
  auto current = [&] {
    DWORD e = m_dwPending & m_dwMask;
    if ((m_dwMask & EV_RXCHAR) && !p.rx.empty()) e |= EV_RXCHAR;  // while bytes wait to be read
    return e;
  };
  Block(lock, p, UINT64_MAX, [&] { return current() != 0 || m_waitAbort != abort || m_fClosed || p.removed; });
  if (m_fClosed) return Fail(ERROR_INVALID_HANDLE);
  if (p.removed) return Fail(ERROR_GEN_FAILURE);
  if (m_waitAbort != abort) return TRUE;  // SetCommMask ended the wait: no events
  *events = current();
  m_dwPending &= ~*events;
  return TRUE;
}

BOOL CSerialHandle::IoControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) {
  if (returned) *returned = 0;
  auto needIn = [&](DWORD size) { return (in && inSize >= size) || Fail(ERROR_INVALID_PARAMETER); };
  auto needOut = [&](DWORD size) { return (out && outSize >= size) || Fail(ERROR_INVALID_PARAMETER); };
  auto give = [&](const void* data, DWORD size) {
    std::memcpy(out, data, size);
    if (returned) *returned = size;
    return TRUE;
  };

  // The calls that block or call out take the kernel lock themselves.
  switch (code) {
    case IOCTL_SERIAL_SET_DTR:
    case IOCTL_SERIAL_CLR_DTR: {
      const bool dtr = code == IOCTL_SERIAL_SET_DTR;
      std::function<void(bool)> handler;
      {
        PortState& p = *m_port;
        std::lock_guard<std::mutex> guard(KernelLock());
        if (!Usable()) return FALSE;
        if (p.dcb.fDtrControl == DTR_CONTROL_HANDSHAKE) return Fail(ERROR_INVALID_PARAMETER);
        p.dtr = dtr;
        p.changed.notify_all();
        handler = p.dtrHandler;
      }
      // The peer hears the line as the handset drives it, outside the lock.
      if (handler) handler(dtr);
      return TRUE;
    }
    case IOCTL_SERIAL_WAIT_ON_MASK: {
      if (!needOut(sizeof(DWORD))) return FALSE;
      DWORD events = 0;
      const BOOL ok = WaitEvent(&events);
      const DWORD error = GetLastError();
      give(&events, sizeof events);
      SetLastError(error);
      return ok;
    }
    case IOCTL_SERIAL_IMMEDIATE_CHAR:
      if (!needIn(1)) return FALSE;
      if (!CanWrite()) return Fail(ERROR_ACCESS_DENIED);
      return Transmit(static_cast<const BYTE*>(in), 1, true);
    default:
      break;
  }

  PortState& p = *m_port;
  std::lock_guard<std::mutex> guard(KernelLock());
  if (!Usable()) return FALSE;
  switch (code) {
    case IOCTL_SERIAL_SET_BREAK_ON:
    case IOCTL_SERIAL_SET_BREAK_OFF:
      p.breakOn = code == IOCTL_SERIAL_SET_BREAK_ON;
      p.changed.notify_all();
      return TRUE;
    case IOCTL_SERIAL_SET_RTS:
    case IOCTL_SERIAL_CLR_RTS:
      if (p.dcb.fRtsControl == RTS_CONTROL_HANDSHAKE || p.dcb.fRtsControl == RTS_CONTROL_TOGGLE) {
        return Fail(ERROR_INVALID_PARAMETER);
      }
      p.rts = code == IOCTL_SERIAL_SET_RTS;
      p.changed.notify_all();
      return TRUE;
    case IOCTL_SERIAL_SET_XOFF:
    case IOCTL_SERIAL_SET_XON:
      return TRUE;
    case IOCTL_SERIAL_GET_WAIT_MASK:
      return needOut(sizeof(DWORD)) && give(&m_dwMask, sizeof(DWORD));
    case IOCTL_SERIAL_SET_WAIT_MASK:
      if (!needIn(sizeof(DWORD))) return FALSE;
      std::memcpy(&m_dwMask, in, sizeof(DWORD));
      m_dwPending = 0;  // events not yet reported are forgotten
      ++m_waitAbort;    // and a wait in progress ends with none
      p.changed.notify_all();
      return TRUE;
    case IOCTL_SERIAL_GET_COMMSTATUS: {
      if (!needOut(sizeof(SERIAL_DEV_STATUS))) return FALSE;
      SERIAL_DEV_STATUS status{};
      status.Errors = p.errors;
      p.errors = 0;
      status.ComStat.fCtsHold = p.dcb.fOutxCtsFlow && !(p.modemStatus & MS_CTS_ON);
      status.ComStat.fDsrHold = p.dcb.fOutxDsrFlow && !(p.modemStatus & MS_DSR_ON);
      status.ComStat.cbInQue = static_cast<DWORD>(p.rx.size());
      status.ComStat.cbOutQue = static_cast<DWORD>(p.tx.size());
      return give(&status, sizeof status);
    }
    case IOCTL_SERIAL_GET_MODEMSTATUS:
      return needOut(sizeof(DWORD)) && give(&p.modemStatus, sizeof(DWORD));
    case IOCTL_SERIAL_GET_PROPERTIES: {
      if (!needOut(sizeof(COMMPROP))) return FALSE;
      const COMMPROP prop = Properties(p);
      return give(&prop, sizeof prop);
    }
    case IOCTL_SERIAL_SET_TIMEOUTS: {
      if (!needIn(sizeof(COMMTIMEOUTS))) return FALSE;
      COMMTIMEOUTS timeouts;
      std::memcpy(&timeouts, in, sizeof timeouts);
      if (!ValidTimeouts(timeouts)) return Fail(ERROR_INVALID_PARAMETER);
      p.timeouts = timeouts;
      p.changed.notify_all();
      return TRUE;
    }
    case IOCTL_SERIAL_GET_TIMEOUTS:
      return needOut(sizeof(COMMTIMEOUTS)) && give(&p.timeouts, sizeof(COMMTIMEOUTS));
    case IOCTL_SERIAL_PURGE: {
      if (!needIn(sizeof(DWORD))) return FALSE;
      DWORD flags;
      std::memcpy(&flags, in, sizeof flags);
      if (flags & ~(PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR)) {
        return Fail(ERROR_INVALID_PARAMETER);
      }
      if (flags & PURGE_RXCLEAR) {
        p.rx.clear();
        p.RxEmptied();
      }
      if (flags & PURGE_TXCLEAR) {
        p.tx.clear();
        ++p.txGeneration;
      }
      if (flags & PURGE_RXABORT) ++p.rxAbort;  // writes never wait, so there is nothing to abort
      p.changed.notify_all();
      return TRUE;
    }
    case IOCTL_SERIAL_SET_QUEUE_SIZE:
      if (!needIn(sizeof(SERIAL_QUEUE_SIZES))) return FALSE;
      std::memcpy(&p.queues, in, sizeof(SERIAL_QUEUE_SIZES));
      return TRUE;
    case IOCTL_SERIAL_GET_DCB:
      return needOut(sizeof(DCB)) && give(&p.dcb, sizeof(DCB));
    case IOCTL_SERIAL_SET_DCB: {
      if (!needIn(sizeof(DCB))) return FALSE;
      DCB dcb;
      std::memcpy(&dcb, in, sizeof dcb);
      if (!ValidDcb(dcb)) return Fail(ERROR_INVALID_PARAMETER);
      dcb.DCBlength = sizeof(DCB);
      p.dcb = dcb;
      if (p.accessHeld) {
        // DTR and RTS follow the block's control modes; handshaking raises them.
        if (dcb.fDtrControl == DTR_CONTROL_ENABLE || dcb.fDtrControl == DTR_CONTROL_HANDSHAKE) p.dtr = true;
        if (dcb.fDtrControl == DTR_CONTROL_DISABLE) p.dtr = false;
        if (dcb.fRtsControl == RTS_CONTROL_ENABLE || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE) p.rts = true;
        if (dcb.fRtsControl == RTS_CONTROL_DISABLE || dcb.fRtsControl == RTS_CONTROL_TOGGLE) p.rts = false;
      }
      p.changed.notify_all();
      return TRUE;
    }
    case IOCTL_SERIAL_ENABLE_IR:
      return Fail(ERROR_NOT_SUPPORTED);
    case IOCTL_SERIAL_DISABLE_IR:
      return TRUE;
    default:
      return Fail(ERROR_NOT_SUPPORTED);
  }
}

}  // namespace host::serial
