// The comm calls of winserial.h: each is an IOCTL_SERIAL_* control on the
// handle's I/O object, so they reach the host layer's ports and stream drivers alike.
#include <cstring>

#include "host/kio.h"
#include "windows.h"

namespace {

// Turns the comm calls into control requests and hands back their BOOL results. Control finds the
// I/O object behind the handle and passes the buffers on; Get and Set wrap it for calls that carry
// one record out or in, with the size taken from the record's type. Calls without a record, or
// with results that need extra handling, use Control directly. Settings, queues and masks live
// behind the handle, not here.
BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

BOOL Control(HANDLE handle, DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize) {
  auto object = host::LookupHandle(handle);
  // No error is set here, so the caller sees whatever the lookup left as the last error.
  if (!object) return FALSE;
  auto io = std::dynamic_pointer_cast<host::KIoObject>(object);
  if (!io) return Fail(ERROR_INVALID_HANDLE);
  DWORD returned = 0;
  return io->IoControl(code, const_cast<void*>(in), inSize, out, outSize, &returned);
}

// A control that fills a record of the caller's, through a copy of ours.
template <class T>
BOOL Get(HANDLE handle, DWORD code, T* record) {
  if (!record) return Fail(ERROR_INVALID_PARAMETER);
  T copy{};
  // The caller's record is written only after success, so a failed call leaves it as it was.
  if (!Control(handle, code, nullptr, 0, &copy, sizeof copy)) return FALSE;
  std::memcpy(record, &copy, sizeof copy);
  return TRUE;
}

// The pointer's type fixes the size sent, so a DWORD mask goes as 4 bytes. A null record is
// refused before the handle is looked up.
template <class T>
BOOL Set(HANDLE handle, DWORD code, const T* record) {
  if (!record) return Fail(ERROR_INVALID_PARAMETER);
  return Control(handle, code, record, sizeof(T), nullptr, 0);
}

}  // namespace

extern "C" {

BOOL GetCommState(HANDLE hFile, LPDCB lpDCB) { return Get(hFile, IOCTL_SERIAL_GET_DCB, lpDCB); }
BOOL SetCommState(HANDLE hFile, LPDCB lpDCB) { return Set(hFile, IOCTL_SERIAL_SET_DCB, lpDCB); }
BOOL GetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts) {
  return Get(hFile, IOCTL_SERIAL_GET_TIMEOUTS, lpCommTimeouts);
}
BOOL SetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts) {
  return Set(hFile, IOCTL_SERIAL_SET_TIMEOUTS, lpCommTimeouts);
}
BOOL GetCommProperties(HANDLE hFile, LPCOMMPROP lpCommProp) {
  return Get(hFile, IOCTL_SERIAL_GET_PROPERTIES, lpCommProp);
}
// On a serial handle this also forgets pending events and ends a wait in progress, which returns
// TRUE with a mask of 0.
BOOL SetCommMask(HANDLE hFile, DWORD dwEvtMask) { return Set(hFile, IOCTL_SERIAL_SET_WAIT_MASK, &dwEvtMask); }
BOOL GetCommMask(HANDLE hFile, LPDWORD lpEvtMask) { return Get(hFile, IOCTL_SERIAL_GET_WAIT_MASK, lpEvtMask); }

BOOL WaitCommEvent(HANDLE hFile, LPDWORD lpEvtMask, LPOVERLAPPED) {
  if (!lpEvtMask) return Fail(ERROR_INVALID_PARAMETER);
  DWORD events = 0;
  // Unlike Get, a failed wait still writes the caller's mask, as 0, so old events are not mistaken
  // for new ones.
  const BOOL ok = Control(hFile, IOCTL_SERIAL_WAIT_ON_MASK, nullptr, 0, &events, sizeof events);
  *lpEvtMask = ok ? events : 0;
  return ok;
}

BOOL PurgeComm(HANDLE hFile, DWORD dwFlags) { return Set(hFile, IOCTL_SERIAL_PURGE, &dwFlags); }

BOOL EscapeCommFunction(HANDLE hFile, DWORD dwFunc) {
  static constexpr struct {
    DWORD function;
    DWORD code;
  } kFunctions[] = {
      {SETXOFF, IOCTL_SERIAL_SET_XOFF},      {SETXON, IOCTL_SERIAL_SET_XON},
      {SETRTS, IOCTL_SERIAL_SET_RTS},        {CLRRTS, IOCTL_SERIAL_CLR_RTS},
      {SETDTR, IOCTL_SERIAL_SET_DTR},        {CLRDTR, IOCTL_SERIAL_CLR_DTR},
      {SETBREAK, IOCTL_SERIAL_SET_BREAK_ON}, {CLRBREAK, IOCTL_SERIAL_SET_BREAK_OFF},
      {SETIR, IOCTL_SERIAL_ENABLE_IR},       {CLRIR, IOCTL_SERIAL_DISABLE_IR},
  };
  // An unknown function is refused without touching the handle.
  for (const auto& f : kFunctions) {
    if (f.function == dwFunc) return Control(hFile, f.code, nullptr, 0, nullptr, 0);
  }
  return Fail(ERROR_INVALID_PARAMETER);
}

BOOL SetCommBreak(HANDLE hFile) { return Control(hFile, IOCTL_SERIAL_SET_BREAK_ON, nullptr, 0, nullptr, 0); }
BOOL ClearCommBreak(HANDLE hFile) { return Control(hFile, IOCTL_SERIAL_SET_BREAK_OFF, nullptr, 0, nullptr, 0); }

BOOL GetCommModemStatus(HANDLE hFile, LPDWORD lpModemStat) {
  return Get(hFile, IOCTL_SERIAL_GET_MODEMSTATUS, lpModemStat);
}

BOOL ClearCommError(HANDLE hFile, LPDWORD lpErrors, LPCOMSTAT lpStat) {
  SERIAL_DEV_STATUS status{};
  // A serial port clears its error bits as it reports them, so they are gone even when lpErrors is
  // null.
  if (!Control(hFile, IOCTL_SERIAL_GET_COMMSTATUS, nullptr, 0, &status, sizeof status)) return FALSE;
  if (lpErrors) *lpErrors = status.Errors;
  if (lpStat) *lpStat = status.ComStat;
  return TRUE;
}

BOOL SetupComm(HANDLE hFile, DWORD dwInQueue, DWORD dwOutQueue) {
  const SERIAL_QUEUE_SIZES sizes{dwInQueue, dwOutQueue};
  return Set(hFile, IOCTL_SERIAL_SET_QUEUE_SIZE, &sizes);
}

BOOL TransmitCommChar(HANDLE hFile, char cChar) {
  const UCHAR byte = static_cast<UCHAR>(cChar);
  // A serial handle puts this byte at the front of the output queue: with "AB" waiting, 'X' makes
  // it "XAB".
  return Control(hFile, IOCTL_SERIAL_IMMEDIATE_CHAR, &byte, 1, nullptr, 0);
}

}  // extern "C"
