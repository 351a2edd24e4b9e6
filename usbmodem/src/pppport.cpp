// The PPP port wrapper ("WMP%d:"): the inner "VEK%d:" port reopened across
// suspend, resume and the module's removal; the DTR drop that ends a data
// call; the capture of the port's traffic.
#include "pppport.h"

#include <cstdarg>
#include <cstring>
#include <new>

#include "helpers.h"
#include "msgqueue.h"
#include "usbmodem.h"
#include "winprocess.h"

#ifndef ERROR_SEEK_ON_DEVICE
#define ERROR_SEEK_ON_DEVICE 132L
#endif
#ifndef ERROR_INVALID_HANDLE_STATE
#define ERROR_INVALID_HANDLE_STATE 1609L
#endif

namespace {

// A line longer than 399 characters is cut, not overrun: StringCchVPrintfW stops at the buffer's
// size and still ends the string. The line break is added here, so the formats carry none.
void Trace(LPCWSTR pszFormat, ...) {
  WCHAR szLine[400];
  va_list args;
  va_start(args, pszFormat);
  StringCchVPrintfW(szLine, sizeof(szLine) / sizeof(szLine[0]), pszFormat, args);
  va_end(args);
  NKDbgPrintfW(u"%s\r\n", szLine);
}

// Copies byte by byte because the buffers handed in are plain bytes that need not lie on a DWORD
// boundary; a direct cast could fault on such an address.
DWORD ReadWord(const BYTE* p) {
  DWORD v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

// 0 as soon as the event is found clear, WAIT_TIMEOUT when it stays set.
DWORD WaitNegation(HANDLE hEvent, DWORD dwTimeoutMs) {
  // The event is polled, since Windows has no wait for "not signalled". With a timeout of 1000 the
  // event is looked at after 0, 500 and 1000 ms; with 200 at 0 and 200 ms. A failed wait returns
  // its own code, which callers comparing with 0 take as "not clear". The event must be
  // manual-reset, or the look itself would clear it.
  constexpr DWORD kSliceMs = 500;
  DWORD dwLeft = dwTimeoutMs;
  for (;;) {
    const DWORD rc = WaitForSingleObject(hEvent, 0);
    if (rc == WAIT_TIMEOUT) return 0;
    if (rc != WAIT_OBJECT_0) return rc;
    if (dwLeft == 0) return WAIT_TIMEOUT;
    const DWORD dwStep = dwLeft < kSliceMs ? dwLeft : kSliceMs;
    Sleep(dwStep);
    dwLeft -= dwStep;
  }
}

// A removal within this time after a recorded resume is put down to the resume.
constexpr DWORD kJustResumedMs = 30000;
// After such a removal the module gets this long to come back before the port is given up as
// really gone.
constexpr DWORD kArrivalAfterResumeMs = 20000;
constexpr DWORD kMonitorPriority = 107;
// Passing this limit only produces a trace; the destructor then goes on waiting for the thread.
constexpr DWORD kMonitorExitMs = 10000;
constexpr DWORD PBT_RESUME_CODE = 2;

}  // namespace

// Copy of the tick of the last recorded resume. It is one value for the whole process, so with
// several monitors the last writer wins; 0 means that no resume is pending.
std::atomic<DWORD> gLastDeviceResumedTickCount{0};

// Splits the current UTC time into whole seconds since 1970 and the milliseconds left over: 1500
// ms gives 1 and 500. A clock set before 1970 gives 0 and 0 instead of wrapping to a huge number.
void CaptureTime(DWORD* pdwSeconds, DWORD* pdwMilliseconds) {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  const uint64_t ticks = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  constexpr uint64_t kEpochTicks = 116444736000000000ull;  // 1970-01-01 in 100-ns units since 1601
  const uint64_t ms = ticks > kEpochTicks ? (ticks - kEpochTicks) / 10000 : 0;
  *pdwSeconds = static_cast<DWORD>(ms / 1000);
  *pdwMilliseconds = static_cast<DWORD>(ms % 1000);
}

// These errors mean that the handle no longer has a device behind it. Read and Write then go
// through HandleFailure and may try again on a new handle; other errors go straight back to their
// caller.
bool IsPortRemovalError(DWORD dwError) {
  return dwError == ERROR_INVALID_HANDLE || dwError == ERROR_GEN_FAILURE || dwError == ERROR_INVALID_HANDLE_STATE ||
         dwError == ERROR_DEVICE_REMOVED;
}

// ---- capture

PPP4cap::PPP4cap() { InitializeCriticalSection(&m_cs); }

// Close takes the lock, so the file has to be closed before the critical section is deleted.
PPP4cap::~PPP4cap() {
  Close();
  DeleteCriticalSection(&m_cs);
}

// Starts a new capture. CREATE_ALWAYS empties a file left by an earlier session, and a file still
// open in this object is closed first so that its handle does not leak. If the file can't be
// created, m_hFile stays invalid and later records are dropped quietly.
void PPP4cap::Open(DWORD dwPortIndex) {
  WCHAR szName[40];
  StringCchPrintfW(szName, 40, u"\\QL_LogPort%d.bin", dwPortIndex);
  Hold lock(&m_cs);
  if (m_hFile != INVALID_HANDLE_VALUE) CloseHandle(m_hFile);
  m_hFile = CreateFileW(szName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  if (m_hFile == INVALID_HANDLE_VALUE) {
    Trace(u"LogFile = %s not openned", szName);
    return;
  }
  DWORD dwSeconds = 0, dwMs = 0;
  CaptureTime(&dwSeconds, &dwMs);
  // A tag byte, then the seconds with the highest byte first: 0x01020304 is stored as 01 02 03 04,
  // whatever the processor's byte order.
  const BYTE reset[5] = {kResetTime, static_cast<BYTE>(dwSeconds >> 24), static_cast<BYTE>(dwSeconds >> 16),
                         static_cast<BYTE>(dwSeconds >> 8), static_cast<BYTE>(dwSeconds)};
  WriteLocked(reset, sizeof(reset));
}

void PPP4cap::Close() {
  Hold lock(&m_cs);
  if (m_hFile != INVALID_HANDLE_VALUE) CloseHandle(m_hFile);
  m_hFile = INVALID_HANDLE_VALUE;
}

bool PPP4cap::IsOpen() {
  Hold lock(&m_cs);
  return m_hFile != INVALID_HANDLE_VALUE;
}

// The caller must hold m_cs and have checked that the file is open; neither is tested here.
void PPP4cap::WriteLocked(const BYTE* pBytes, DWORD dwCount) {
  SetFilePointer(m_hFile, 0, nullptr, FILE_END);
  DWORD dwWritten = 0;
  WriteFile(m_hFile, pBytes, dwCount, &dwWritten, nullptr);
  FlushFileBuffers(m_hFile);
}

// Writes one block of traffic behind a ten-byte header: the full time, a step in tenths of a
// second, the direction and the length, high byte first. At 734 ms past the second the step is 7,
// and a block of 258 bytes has the length bytes 01 02. Bytes beyond 65535 are left out of the
// capture.
void PPP4cap::Record(BYTE bDirection, const BYTE* pBytes, DWORD dwCount) {
  if (dwCount > 0xFFFF) dwCount = 0xFFFF;  // the record's length is 16 bits
  DWORD dwSeconds = 0, dwMs = 0;
  CaptureTime(&dwSeconds, &dwMs);
  BYTE header[10] = {kResetTime,
                     static_cast<BYTE>(dwSeconds >> 24),
                     static_cast<BYTE>(dwSeconds >> 16),
                     static_cast<BYTE>(dwSeconds >> 8),
                     static_cast<BYTE>(dwSeconds),
                     kTimeStep,
                     static_cast<BYTE>(dwMs / 100),
                     bDirection,
                     static_cast<BYTE>(dwCount >> 8),
                     static_cast<BYTE>(dwCount)};
  // Held across header and data, because reads and writes record from different threads and their
  // blocks must not mix. The time was taken before the lock, so two blocks can land in the
  // opposite order to their times.
  Hold lock(&m_cs);
  if (m_hFile == INVALID_HANDLE_VALUE) return;
  SetFilePointer(m_hFile, 0, nullptr, FILE_END);
  DWORD dwWritten = 0;
  WriteFile(m_hFile, header, sizeof(header), &dwWritten, nullptr);
  WriteFile(m_hFile, pBytes, dwCount, &dwWritten, nullptr);
  FlushFileBuffers(m_hFile);
}

// Writes a time record that lies kGapSeconds ahead of the clock, which makes the break visible as
// a jump. The next Record carries its own full time and so returns to the real clock.
void PPP4cap::MarkGap() {
  DWORD dwSeconds = 0, dwMs = 0;
  CaptureTime(&dwSeconds, &dwMs);
  dwSeconds += kGapSeconds;
  const BYTE reset[5] = {kResetTime, static_cast<BYTE>(dwSeconds >> 24), static_cast<BYTE>(dwSeconds >> 16),
                         static_cast<BYTE>(dwSeconds >> 8), static_cast<BYTE>(dwSeconds)};
  Hold lock(&m_cs);
  if (m_hFile != INVALID_HANDLE_VALUE) WriteLocked(reset, sizeof(reset));
}

// ---- the power monitor

CEPowerControl::CEPowerControl(PFN_POWER_CALLBACK pfnCallback, BOOL bMonitor, HANDLE hExternalResumeEvent,
                               void* pContext)
    : m_pfnCallback(pfnCallback), m_bMonitor(bMonitor), m_pContext(pContext) {
  // Manual-reset, so the request to stop stays visible whichever of its two waits the thread
  // reaches next.
  m_hStopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // The presence event is shared by name. It is opened if another component has made it already
  // and created clear otherwise, so the order of start-up does not matter. The monitor only reads
  // it and never sets or resets it.
  m_hDeviceArrivalEvent = OpenEventW(EVENT_ALL_ACCESS, FALSE, KW_PRESENCE_EVENT);
  if (m_hDeviceArrivalEvent == nullptr) m_hDeviceArrivalEvent = CreateEventW(nullptr, TRUE, FALSE, KW_PRESENCE_EVENT);
  m_hDeviceRemovalEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  InitializeCriticalSection(&m_cs);
  // A resume is learned from one source: the event passed in, which stays the caller's property
  // and is not closed here, or else a private queue of power notifications. Without bMonitor there
  // is no source, and only arrivals and removals are followed.
  if (bMonitor && hExternalResumeEvent != nullptr) {
    m_hExternalResumeEvent = hExternalResumeEvent;
  } else if (bMonitor) {
    MSGQUEUEOPTIONS options = {};
    options.dwSize = sizeof(options);
    options.dwFlags = 0;
    options.dwMaxMessages = 3;
    options.cbMaxMessage = 216;
    options.bReadAccess = TRUE;
    m_hReadQ = CreateMsgQueue(nullptr, &options);
    if (m_hReadQ == nullptr) {
      Trace(u"Fail to Create m_hRead msg queue, err = %d", GetLastError());
    } else {
      m_hPowerNotifications = RequestPowerNotifications(m_hReadQ, PBT_RESUME_CODE);
      if (m_hPowerNotifications == nullptr) Trace(u"Fail to register for PBT_RESUME notification, err = %d", GetLastError());
    }
  }
  // Started last, because the thread uses the events, the lock and the resume source at once. It
  // can even call back into the owner before this constructor returns.
  m_hMonitorThread = CreateThread(nullptr, 0, ThreadEntry, this, 0, nullptr);
  if (m_hMonitorThread != nullptr) CeSetThreadPriority(m_hMonitorThread, static_cast<int>(kMonitorPriority));
}

CEPowerControl::~CEPowerControl() {
  // The thread ends before anything it uses goes; the lock is not held while
  // it ends (it takes the lock itself).
  SetEvent(m_hStopEvent);
  if (m_hMonitorThread != nullptr) {
    if (WaitForSingleObject(m_hMonitorThread, kMonitorExitMs) == WAIT_TIMEOUT) {
      NKDbgPrintfW(u"CCEPowerControl m_hMonitorThread failed to exit\r\n");
      WaitForSingleObject(m_hMonitorThread, INFINITE);
    }
    CloseHandle(m_hMonitorThread);
  }
  CloseHandle(m_hStopEvent);
  CloseHandle(m_hDeviceRemovalEvent);
  if (m_hDeviceArrivalEvent != nullptr) CloseHandle(m_hDeviceArrivalEvent);
  DeleteCriticalSection(&m_cs);
  // The notifications are stopped before the queue they are delivered to is closed.
  if (m_hPowerNotifications != nullptr) StopPowerNotifications(m_hPowerNotifications);
  if (m_hReadQ != nullptr) CloseMsgQueue(m_hReadQ);
}

// Tells the monitor that the port looks dead. The 200 ms pause lets the thread record a resume
// that came at the same moment before it sees the removal, since the removal comes first in its
// wait list. RecordResume does not take m_cs, so holding the lock here does not hold it up.
void CEPowerControl::Notify() {
  Hold lock(&m_cs);
  if (m_hDeviceRemovalEvent == nullptr) return;
  if (ResumeSource() != nullptr) Sleep(200);
  SetEvent(m_hDeviceRemovalEvent);
}

DWORD CEPowerControl::ThreadEntry(LPVOID pThis) { return static_cast<CEPowerControl*>(pThis)->MonitorSystemPowerState(); }

// Notes the time of a resume. From the queue, one message is read without waiting, and a short or
// different message leaves the time unchanged. An external event has nothing to read and stays
// set, so bMarkSeen tells the loop to stop waiting on it.
void CEPowerControl::RecordResume(bool bMarkSeen, bool* pbResumeSeen) {
  if (m_hReadQ != nullptr) {
    BYTE message[648];
    DWORD dwRead = 0, dwFlags = 0;
    if (!ReadMsgQueue(m_hReadQ, message, sizeof(message), &dwRead, 0, &dwFlags)) {
      NKDbgPrintfW(u"ReadMsgQueue: ERROR:%d\n", GetLastError());
      return;
    }
    if (dwRead < 16) {
      NKDbgPrintfW(u"%s:\tIgnore Message too short: %d bytes\n", u"CEPowerControl", dwRead);
      return;
    }
    const DWORD dwMessage = ReadWord(message);
    if (dwMessage != PBT_RESUME_CODE) {
      NKDbgPrintfW(u"Unhandled Power Message:%d\r\n", dwMessage);
      return;
    }
    NKDbgPrintfW(u"PBT_RESUME, tickCount = %d\r\n", GetTickCount());
  } else if (bMarkSeen) {
    *pbResumeSeen = true;
  }
  m_dwLastDeviceResumedTickCount = GetTickCount();
  gLastDeviceResumedTickCount = m_dwLastDeviceResumedTickCount.load();
}

BOOL CEPowerControl::DeviceIn() {
  // The removals told so far are done with; one told while the callback runs
  // stays for the loop, as if it had come after the arrival. The callback
  // runs without the monitor lock: it takes the wrapper's.
  {
    Hold lock(&m_cs);
    ResetEvent(m_hDeviceRemovalEvent);
  }
  return m_pfnCallback(TRUE, FALSE, m_pContext);
}

// The owner decides what bJustResumed means; CommDevice takes it as the order to close silently,
// expecting the port back soon.
void CEPowerControl::DeviceOut(BOOL bJustResumed) { m_pfnCallback(FALSE, bJustResumed, m_pContext); }

// Thread body, a loop with two states. Out waits for the module's arrival; In waits for a removal
// and, until one has been seen, a resume. The stop event ends either wait. Each change is passed
// to the owner through the callback, so opening and closing on the module's account happen on this
// one thread.
DWORD CEPowerControl::MonitorSystemPowerState() {
  auto exitTrace = [this] {
    NKDbgPrintfW(u"CEPowerControl:MonitorSystemPowerState exit! tickCount = %d, m_hReadQ = 0x%x, m_hExternalResumeEvent = "
                 u"0x%x\r\n",
                 GetTickCount(), m_hReadQ != nullptr, m_hExternalResumeEvent != nullptr);
  };
  // Without a resume source a monitor that was asked to watch for resumes can't work, so the
  // thread ends before it has called the owner.
  if (m_bMonitor && ResumeSource() == nullptr) {
    NKDbgPrintfW(u"CEPowerControl:Invalid usage. Stop MonitorSystemPowerState thread\r\n");
    exitTrace();
    return 0;
  }
  // The starting state comes from the presence event alone; a removal event that is already set
  // matters only when the module is absent.
  enum class State { In, Out } state = State::Out;
  bool bResumeSeen = false;
  if (IsEventSet(m_hDeviceArrivalEvent)) {
    NKDbgPrintfW(u"CEPowerControl:Thread begin: Notify Device IN\r\n");
    DeviceIn();
    state = State::In;
  } else if (IsEventSet(m_hDeviceRemovalEvent)) {
    NKDbgPrintfW(u"CEPowerControl:Thread begin: Notify Device OUT\r\n");
    DeviceOut(FALSE);
  } else {
    NKDbgPrintfW(u"CEPowerControl:Both Device Arrival and Removal event not set\r\n");
    // The module is not there: a port still open from before is closed, so
    // that the arrival reopens it rather than keep a dead handle.
    DeviceOut(FALSE);
  }
  for (;;) {
    if (state == State::Out) {
      // The next stay in In must listen for a resume again.
      bResumeSeen = false;
      // After a resume the wait is limited to kArrivalAfterResumeMs; otherwise the module may stay
      // away for any length of time. Arrival is listed first and so wins if the stop event is set
      // as well.
      const HANDLE waits[2] = {m_hDeviceArrivalEvent, m_hStopEvent};
      const DWORD rc = WaitForMultipleObjects(2, waits, FALSE, m_IsJustResumed ? kArrivalAfterResumeMs : INFINITE);
      if (rc == WAIT_OBJECT_0) {
        NKDbgPrintfW(u"CEPowerControl:Device arrival, tickCount = %d\r\n", GetTickCount());
        DeviceIn();
        // The arrival settles the resume. Without clearing these, a later, unrelated removal
        // within the 30 seconds would be taken for part of it.
        m_IsJustResumed = 0;
        m_dwLastDeviceResumedTickCount = 0;
        gLastDeviceResumedTickCount = 0;
        state = State::In;
      } else if (rc == WAIT_TIMEOUT) {
        NKDbgPrintfW(u"CEPowerControl:m_dwLastDeviceResumedTickCount = %d, port removed but couldn't detect port arrival. "
                     u"Notify power down, tickCount = %d\r\n",
                     m_dwLastDeviceResumedTickCount.load(), GetTickCount());
        {
          Hold lock(&m_cs);
          ResetEvent(m_hDeviceRemovalEvent);
        }
        // The earlier removal was told as "just resumed", so CommDevice closed silently and left
        // its resume event set. This second call is not silent and clears that event, so calls
        // held in WaitForResume go on, find the port closed and fail. The following wait then has
        // no limit.
        DeviceOut(FALSE);
        m_IsJustResumed = 0;
      } else if (rc == WAIT_OBJECT_0 + 1) {
        break;
      } else {
        NKDbgPrintfW(u"CEPowerControl:Wait during DEVICEOUT returns unhandled result = %d\r\n", rc);
        break;
      }
      continue;
    }
    const HANDLE waits[3] = {m_hDeviceRemovalEvent, m_hStopEvent, ResumeSource()};
    // The resume source is left out once its event has been seen: that event stays set until the
    // port is reopened or closed, and the wait would return at once again and again. A count of 2
    // also keeps a null third handle out of the wait.
    const DWORD count = m_bMonitor && !bResumeSeen && ResumeSource() != nullptr ? 3 : 2;
    const DWORD rc = WaitForMultipleObjects(count, waits, FALSE, INFINITE);
    if (rc == WAIT_OBJECT_0 + 2) {
      NKDbgPrintfW(u"CEPowerControl: Tick count just_resumed_event, tickCount = %d, m_hReadQ = 0x%x, m_hExternalResumeEvent "
                   u"= 0x%x\r\n",
                   GetTickCount(), m_hReadQ != nullptr, m_hExternalResumeEvent != nullptr);
      RecordResume(true, &bResumeSeen);
    } else if (rc == WAIT_OBJECT_0) {
      // A resume 12000 ms ago gives 1, one 45000 ms ago gives 0. The unsigned subtraction stays
      // right when the tick counter wraps.
      const DWORD dwLast = m_dwLastDeviceResumedTickCount;
      // Only a resume seen lately counts (none seen yet: none).
      m_IsJustResumed = dwLast != 0 && GetTickCount() - dwLast < kJustResumedMs ? 1 : 0;
      NKDbgPrintfW(u"CEPowerControl:Device removal, isJustResumed = %d, tickCount = %d\r\n", m_IsJustResumed.load(),
                   GetTickCount());
      // The removal event is only a report of a failing port; the presence event decides. If it
      // clears within 200 ms and is still clear on the second look, the module has really gone.
      // Otherwise it is still there, or is back already.
      if (WaitNegation(m_hDeviceArrivalEvent, 200) == 0 && !IsEventSet(m_hDeviceArrivalEvent)) {
        // A removal can be noticed before the resume that caused it, so a resume still counts if
        // it shows up within 2 seconds. bResumeSeen need not be marked, because the Out state
        // clears it anyway.
        if (!m_IsJustResumed && ResumeSource() != nullptr &&
            WaitForSingleObject(ResumeSource(), 2000) == WAIT_OBJECT_0) {
          NKDbgPrintfW(u"CEPowerControl: Handling Port Removal. BTW, device seems to resume too, tickCount = %d, m_hReadQ "
                       u"= 0x%x, m_hExternalResumeEvent = 0x%x\r\n",
                       GetTickCount(), m_hReadQ != nullptr, m_hExternalResumeEvent != nullptr);
          RecordResume(false, &bResumeSeen);
          m_IsJustResumed = 1;
        }
        NKDbgPrintfW(u"CEPowerControl:Device out, tickCount = %d\r\n", GetTickCount());
        DeviceOut(m_IsJustResumed);
        // The removal event is left set here. Out does not wait on it, and DeviceIn clears it when
        // the module arrives.
        state = State::Out;
      } else {
        if (m_IsJustResumed)
          NKDbgPrintfW(u"CEPowerControl:Couldn't see device removal on PBT_RESUME. Fake the device removal and arrival, "
                       u"tickCount = %d, m_hReadQ = 0x%x, m_hExternalResumeEvent = 0x%x\r\n",
                       GetTickCount(), m_hReadQ != nullptr, m_hExternalResumeEvent != nullptr);
        else
          NKDbgPrintfW(u"CEPowerControl:DEVICE not really out, tickCount = %d\r\n", GetTickCount());
        // The module is present but its handle may be dead, so the owner is told of a removal and
        // an arrival in a row, which closes the port and opens it again.
        DeviceOut(m_IsJustResumed);
        // Called directly and not through DeviceIn, which would clear the removal event; that
        // event has to survive if the reopening fails after a resume.
        const BOOL bIn = m_pfnCallback(TRUE, FALSE, m_pContext);
        bResumeSeen = false;
        if (!bIn && m_IsJustResumed) {
          NKDbgPrintfW(u"CEPowerControl:USB device didn't go away. So keep waiting, isJustResume = %d, tickCount = %d\r\n",
                       m_IsJustResumed.load(), GetTickCount());
          Sleep(100);  // the removal event stays set: the next round handles it again
        } else {
          // Reached when the port is open again, or when it failed to open without a recent
          // resume. In both cases this report is done with, and the loop waits for a new one.
          Hold lock(&m_cs);
          ResetEvent(m_hDeviceRemovalEvent);
        }
      }
    } else if (rc == WAIT_OBJECT_0 + 1) {
      break;
    } else {
      NKDbgPrintfW(u"CEPowerControl:Wait during DEVICEIN returns unhandled result = %d\r\n", rc);
      break;
    }
  }
  exitTrace();
  return 0;
}

// ---- the wrapper

CommDevice::CommDevice(LPCWSTR pszActiveKey) {
  InitializeCriticalSection(&m_cs);
  std::memset(&m_Dcb, 0, sizeof(m_Dcb));
  m_hDeviceJustResumedEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Starts set, meaning that no removal notice is under way, so UpperClose passes it at once
  // unless CardRemovedNotify has cleared it.
  m_hNoNotifier = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  // The active key only names the key that holds the port's settings; the path is kept because
  // Open reads further values from it.
  const LONG rc = RegReadString(HKEY_LOCAL_MACHINE, pszActiveKey, u"Key", theBuiltInKeyPath, sizeof(theBuiltInKeyPath));
  if (rc != ERROR_SUCCESS) Trace(u"Fail to read theBuiltInKeyPath from %s, error = %d", pszActiveKey, rc);
  DWORD dwVek = 0, dwWmp = 0;
  // If an index can't be read, its member keeps the value it had, and Open refuses to work while
  // either one is -1.
  if (RegReadDword(HKEY_LOCAL_MACHINE, theBuiltInKeyPath, u"VEKIndex", &dwVek) != ERROR_SUCCESS) {
    Trace(u"Fail to read Index from theBuiltInKeyPath = %s", theBuiltInKeyPath);
  } else {
    m_dwVEKPortIndex = dwVek;
    if (RegReadDword(HKEY_LOCAL_MACHINE, theBuiltInKeyPath, u"Index", &dwWmp) == ERROR_SUCCESS) {
      m_dwWMPPortIndex = dwWmp;
      Trace(u"Port index is [WMP = %d, VEK = %d]", m_dwWMPPortIndex, m_dwVEKPortIndex);
    }
  }
  // Named events, so each call opens the existing event if another component has created it first.
  // CommDevice never sets the presence event.
  m_hAcEjected = CreateEventW(nullptr, TRUE, FALSE, u"AC_EJECTED");
  m_hAcInserted = CreateEventW(nullptr, TRUE, FALSE, u"AC_INSERTED");
  m_hPresence = CreateEventW(nullptr, TRUE, FALSE, KW_PRESENCE_EVENT);
}

// The monitor goes first: its thread calls back into this object and uses the lock and the events
// released below.
CommDevice::~CommDevice() {
  delete m_pPowerControl;
  m_pPowerControl = nullptr;
  m_Capture.Close();
  if (m_hPort != INVALID_HANDLE_VALUE) CloseHandle(m_hPort);
  for (HANDLE h : {m_hDeviceJustResumedEvent, m_hNoNotifier, m_hAcEjected, m_hAcInserted, m_hPresence})
    if (h != nullptr) CloseHandle(h);
  DeleteCriticalSection(&m_cs);
}

// Returns the inner port's handle, opening it if needed. An open port is returned as it is, with
// *pbOpened false. The handle stays the wrapper's and must not be closed by the caller. ReOpen and
// DropDtr pass bReopen TRUE, which leaves settings, capture and monitor alone.
HANDLE CommDevice::Open(DWORD dwAccess, DWORD dwShareMode, BOOL bReopen, bool* pbOpened) {
  if (pbOpened != nullptr) *pbOpened = false;
  if (m_dwWMPPortIndex == static_cast<DWORD>(-1) || m_dwVEKPortIndex == static_cast<DWORD>(-1)) {
    Trace(u"CommDevice::Open failed bcos m_dwWMPPortIndex == %d, m_dwVEKPortIndex = %d", m_dwWMPPortIndex,
          m_dwVEKPortIndex);
    return INVALID_HANDLE_VALUE;
  }
  bool bStartMonitor = false;
  HANDLE hPort = INVALID_HANDLE_VALUE;
  {
    Hold lock(&m_cs);
    // Without a monitor this counts as a new session, so the settings are read again. That also
    // restores m_bGoOnOverSuspend and m_eDataLog after a final Close has zeroed them.
    if (m_pPowerControl == nullptr && !bReopen) {
      DWORD dwGoOn = 1, dwLog = 0;
      RegReadDword(HKEY_LOCAL_MACHINE, theBuiltInKeyPath, u"GoOnOverSuspend", &dwGoOn);
      RegReadDword(HKEY_LOCAL_MACHINE, theBuiltInKeyPath, u"QL_Log", &dwLog);
      m_bGoOnOverSuspend = dwGoOn;
      m_eDataLog = dwLog;
      Trace(u"m_eDataLog for WMP%d = %d", m_dwWMPPortIndex, dwLog);
      if ((dwLog & 2) != 0) {
        m_Capture.Open(m_dwWMPPortIndex);
        Trace(u"PPP4cap for port number %d created", m_dwWMPPortIndex);
      }
      bStartMonitor = dwGoOn != 0;
    }
    if (m_hPort == INVALID_HANDLE_VALUE) {
      DWORD dwFlags = 0;
      // The DCB's flags are bit fields behind two DWORDs, at offset 8, and are changed as one
      // word. The mask clears the 15 defined flags, flow control included, and keeps the reserved
      // bits. 0x5011 is 0x0001 binary, 0x0010 DTR, 0x1000 RTS and 0x4000 abort on error.
      std::memcpy(&dwFlags, reinterpret_cast<const BYTE*>(&m_Dcb) + 8, sizeof(dwFlags));
      dwFlags = (dwFlags & ~0x7FFFu) | 0x5011u;  // binary, DTR and RTS enabled, abort on error
      m_Dcb.DCBlength = sizeof(DCB);
      m_Dcb.BaudRate = 115000;
      std::memcpy(reinterpret_cast<BYTE*>(&m_Dcb) + 8, &dwFlags, sizeof(dwFlags));
      m_Dcb.XonLim = 0;
      m_Dcb.XoffLim = 0;
      m_Dcb.ByteSize = 8;
      m_Dcb.Parity = NOPARITY;
      m_Dcb.StopBits = ONESTOPBIT;
      m_Dcb.XonChar = 0;
      m_Dcb.XoffChar = 0;
      // Kept for ReOpen and DropDtr, which open the port again with no caller to ask.
      m_dwAccess = dwAccess;
      m_dwShareMode = dwShareMode;
      WCHAR szName[16];
      StringCchPrintfW(szName, 16, u"VEK%d:", m_dwVEKPortIndex);
      // The module's driver may need time after an arrival, so a failed open is repeated. The
      // wrapper lock is held through the pauses, and other calls that need it wait as long.
      for (DWORD attempt = 0; attempt < kOpenAttempts; ++attempt) {
        HANDLE h = CreateFileW(szName, m_dwAccess, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
          Trace(u"WMP%d Open succeeded", m_dwWMPPortIndex);
          // A new handle does not carry over the line settings of the closed one, so they are
          // applied on each open.
          SetCommState(h, &m_Dcb);
          m_hPort = h;
          if (pbOpened != nullptr) *pbOpened = true;
          break;
        }
        Trace(u"WMP%d Open err = %d, retryCnt = %d", m_dwWMPPortIndex, GetLastError(), attempt);
        Sleep(kOpenRetryMs);
      }
    }
    hPort = m_hPort;
  }
  // The monitor starts with the wrapper lock released: its first callback
  // takes it. A first open that failed starts none: nobody holds the wrapper
  // open for it to follow the module.
  if (bStartMonitor && hPort != INVALID_HANDLE_VALUE) {
    // If memory runs out the pointer is null: the port stays open and usable but does not follow
    // the module.
    auto* pMonitor = new (std::nothrow) CEPowerControl(PowerCallback, TRUE, m_hDeviceJustResumedEvent, this);
    Hold lock(&m_cs);
    m_pPowerControl = pMonitor;
  }
  return hPort;
}

// Runs on the monitor's thread when the module arrives. If the port can't be opened, the resume
// event stays set, so that calls in WaitForResume keep waiting.
BOOL CommDevice::ReOpen() {
  if (!m_bGoOnOverSuspend) {
    Trace(u"Fail ReOpen WMP%d because m_bGoOnOverSuspend = FALSE", m_dwWMPPortIndex);
    return FALSE;
  }
  bool bReopened = false;
  HANDLE hPort = Open(m_dwAccess, m_dwShareMode, TRUE, &bReopened);
  if (hPort == INVALID_HANDLE_VALUE) return FALSE;
  const DWORD dwMask = m_fEventMask;
  // Restoring the mask releases an upper layer blocked in a comm-event wait.
  if (!SetCommMask(hPort, dwMask)) Trace(u"WMP%d ReOpen->SetCommMask failed, error = 0x%x", m_dwWMPPortIndex, GetLastError());
  Trace(u"WMP%d ReOpen: Unblock IOCTL with m_fEventMask = 0x%x", m_dwWMPPortIndex, dwMask);
  // Comes after the open and the event mask, because clearing it lets the held reads and writes go
  // on, and they need a port that is ready.
  ResetEvent(m_hDeviceJustResumedEvent);
  // Only a port that was closed across the module's absence (a resume) and
  // is open again leaves a gap in the capture; the monitor's first look finds
  // the port the upper layer just opened and marks nothing.
  if (bReopened) m_Capture.MarkGap();
  return TRUE;
}

// Ends a data call by dropping DTR and waiting for the carrier to go. Close calls it with the lock
// held; Open takes the same lock again, which a critical section allows on one thread. Close
// stores the result in m_dwDtrResult, and a stored 0 sends the next call that has no usable port
// down the forced path.
BOOL CommDevice::DropDtr() {
  if (m_hPort != INVALID_HANDLE_VALUE && EscapeCommFunction(m_hPort, CLRDTR)) {
    Trace(u"WMP%d CLRDTR normally", m_dwWMPPortIndex);
    for (DWORD check = 0; check < kRlsdChecks; ++check) {
      DWORD dwStatus = 0;
      // A status that can't be read counts as success, since there is no carrier left to watch on
      // that port.
      if (!GetCommModemStatus(m_hPort, &dwStatus) || (dwStatus & MS_RLSD_ON) == 0) return TRUE;
      Trace(u"DTR dropped. Modem still in a data call (dwMdmStatus = 0x%x). Waiting ..., tc = %d", dwStatus, GetTickCount());
      Sleep(kRlsdPollMs);
    }
    DWORD dwStatus = 0;
    GetCommModemStatus(m_hPort, &dwStatus);
    Trace(u"DTR dropped. Modem still in a data call (dwMdmStatus = 0x%x). Give up! tc = %d", dwStatus, GetTickCount());
    return FALSE;
  }
  // DTR could not be cleared on this handle. It is closed, because Open would otherwise hand the
  // same handle back.
  BOOL bResult = FALSE;
  if (m_hPort != INVALID_HANDLE_VALUE) {
    bResult = CloseHandle(m_hPort);
    m_hPort = INVALID_HANDLE_VALUE;
  }
  if (m_dwDtrResult != 0) return bResult;
  // The last close left the call up: reopen to clear DTR.
  bResult = FALSE;
  for (DWORD attempt = 0; attempt < kForcedDtrAttempts; ++attempt) {
    Sleep(kForcedDtrPauseMs);
    if (Open(m_dwAccess, m_dwShareMode, TRUE) == INVALID_HANDLE_VALUE) continue;
    bResult = EscapeCommFunction(m_hPort, CLRDTR);
    Trace(u"WMP%d Force CLRDTR works around, bRet = %d, retryCount = %d", m_dwWMPPortIndex, bResult, attempt);
    if (bResult) break;
    // Closed so that the next attempt gets a new handle. After the last attempt, as after a
    // success, the port stays open and Close shuts it.
    if (attempt + 1 < kForcedDtrAttempts) {
      Trace(u"ReOpen WMP%d passed but CLRDTR failed! Close the port, retryCount = %d", m_dwWMPPortIndex, attempt);
      CloseHandle(m_hPort);
      m_hPort = INVALID_HANDLE_VALUE;
    }
  }
  return bResult;
}

// A silent close only shuts the handle and leaves the resume event set, so that callers wait for
// the reopening. The other kind also signals the card events, drops DTR on the data port and
// releases the callers. bFinal counts only together with a close that is not silent.
BOOL CommDevice::Close(BOOL bSilent, BOOL bFinal) {
  Hold lock(&m_cs);
  Trace(u"Close WMP%d, bSilent = %d", m_dwWMPPortIndex, bSilent);
  if (!bSilent) {
    // Signalled only while a monitor is attached and the port is open. UpperClose detaches the
    // monitor first, so a close by the upper layer pulses nothing.
    if (m_hAcEjected != nullptr && m_hPort != INVALID_HANDLE_VALUE && m_pPowerControl != nullptr) {
      PulseEvent(m_hAcEjected);
      Trace(u"Pulse EjectCardEvent, tickCount = %d", GetTickCount());
      // The module is still there, so listeners that were told of an ejection are told of an
      // insertion too.
      if (IsEventSet(m_hPresence)) {
        PulseEvent(m_hAcInserted);
        Trace(u"Pulse InsertCardEvent, tickCount = %d", GetTickCount());
      } else {
        Trace(u"Don't fake InsertCardEvent since DevicePresence not signaled");
      }
    }
    // Only the upper layer's close stops the wrapper from following the module.
    if (bFinal) {
      m_bGoOnOverSuspend = 0;
      m_eDataLog = 0;
    }
    // Comes before the handle is closed, because DTR is cleared through it.
    if (m_dwVEKPortIndex == kDataPortIndex) m_dwDtrResult = DropDtr();
  }
  if (m_hPort != INVALID_HANDLE_VALUE) {
    CloseHandle(m_hPort);
    m_hPort = INVALID_HANDLE_VALUE;
    Trace(u"WMP%d closed!", m_dwWMPPortIndex);
  }
  if (!bSilent) {
    // Releases callers held in WaitForResume. The port is closed by now, so they fail with an
    // invalid handle unless it has been reopened.
    ResetEvent(m_hDeviceJustResumedEvent);
    Sleep(kCloseSettleMs);
  }
  return TRUE;
}

BOOL CommDevice::UpperClose() {
  Trace(u"Upper layer calls WMP_Close: ");
  CEPowerControl* pMonitor = nullptr;
  {
    // Taking the pointer out under the lock keeps new removal notices from finding the monitor;
    // those that hold it already are waited for below.
    Hold lock(&m_cs);
    pMonitor = m_pPowerControl;
    m_pPowerControl = nullptr;
  }
  // A removal notice a failing read or write is giving it ends first; then its
  // thread ends (it may be calling back into the wrapper).
  if (pMonitor != nullptr && m_hNoNotifier != nullptr) WaitForSingleObject(m_hNoNotifier, INFINITE);
  // Done without the wrapper lock, because the destructor waits for a thread that may itself be
  // waiting for that lock in the callback.
  delete pMonitor;
  m_Capture.Close();
  return Close(FALSE, TRUE);
}

// Passes a failing port on to the monitor. From WaitForResume it first checks under the lock that
// the resume is still unsettled and the port open; if the monitor has acted in the meantime, a
// notice would close a good port.
void CommDevice::CardRemovedNotify(BOOL bFromResumeWait) {
  CEPowerControl* pMonitor = nullptr;
  {
    Hold lock(&m_cs);
    if (m_pPowerControl != nullptr &&
        (!bFromResumeWait || (IsEventSet(m_hDeviceJustResumedEvent) && m_hPort != INVALID_HANDLE_VALUE))) {
      pMonitor = m_pPowerControl;
      // The first notice clears the event and the last one sets it again, so UpperClose waits for
      // all of them even when a read and a write fail together.
      if (m_dwNotifiers++ == 0) ResetEvent(m_hNoNotifier);
    }
  }
  // The monitor is woken with the wrapper lock released; the upper layer's
  // close does not delete it meanwhile.
  if (pMonitor != nullptr) {
    pMonitor->Notify();
    Hold lock(&m_cs);
    if (--m_dwNotifiers == 0) SetEvent(m_hNoNotifier);
  }
  Sleep(10);
}

// Only sets an event and leaves the work to the monitor's thread, because a Windows CE driver must
// not block in its power-up call.
void CommDevice::PowerUp() {
  SetEvent(m_hDeviceJustResumedEvent);
  Trace(u"Set m_hDeviceJustResumedEvent = 0x%x for WMP%d", 1, m_dwWMPPortIndex);
}

BOOL CommDevice::PowerCallback(BOOL bIn, BOOL bJustResumed, void* pContext) {
  auto* pThis = static_cast<CommDevice*>(pContext);
  if (bIn) {
    Trace(u"WMP%d is ready to communicate", pThis->m_dwWMPPortIndex);
    // The result is not used: the answer to the monitor is whether the port is open now, whoever
    // opened it.
    pThis->ReOpen();
    BOOL bOpen = FALSE;
    {
      Hold lock(&pThis->m_cs);
      bOpen = pThis->m_hPort != INVALID_HANDLE_VALUE;
    }
    Trace(u"WMP%d communication readiness = %d", pThis->m_dwWMPPortIndex, bOpen);
    return bOpen;
  }
  Trace(u"WMP%d is NOT ready to communicate, isJustResumed = %d", pThis->m_dwWMPPortIndex, bJustResumed);
  // A removal after a resume becomes a silent close, so the upper layer's calls wait instead of
  // failing. bFinal is FALSE, so the wrapper goes on following the module.
  pThis->Close(bJustResumed, FALSE);
  return TRUE;
}

bool CommDevice::IsRemovalError(DWORD dwError) { return IsPortRemovalError(dwError); }

// Holds a call back while a resume is unsettled. TRUE lets it go on, although the port may be
// closed by then; FALSE means that the event was still set after kResumeRounds rounds of up to a
// second each.
BOOL CommDevice::WaitForResume(Call call) {
  static const char16_t* const kNames[] = {u"CommDevice::Read", u"CommDevice::Write", u"CommDevice::IoControl"};
  const char16_t* pszName = kNames[static_cast<int>(call)];
  if (!m_bGoOnOverSuspend || !IsEventSet(m_hDeviceJustResumedEvent)) return TRUE;
  for (DWORD round = 0; round < kResumeRounds; ++round) {
    bool bMonitor = false;
    {
      Hold lock(&m_cs);
      bMonitor = m_pPowerControl != nullptr;
    }
    // With no monitor nobody would clear the event, so waiting has no point.
    if (!bMonitor || WaitNegation(m_hDeviceJustResumedEvent, 1000) == 0) return TRUE;
    Trace(u"WMP%d m_hDeviceJustResumedEvent still set! for %s. Keep waiting. tc = %d", m_dwWMPPortIndex, pszName,
          GetTickCount());
    // The handle may look alive after a resume, so that no error ever reports it. This notice
    // makes the monitor close and reopen the port, which clears the event.
    CardRemovedNotify(TRUE);
  }
  Trace(u"WMP%d m_hDeviceJustResumedEvent still set! for %s. Giveup. tc = %d", m_dwWMPPortIndex, pszName, GetTickCount());
  return FALSE;
}

// TRUE tells the caller to try again, FALSE to give up. When following the module, the monitor is
// told and the port is left to it; otherwise the port is closed here, but not as a final close.
BOOL CommDevice::HandleFailure(Call call, DWORD dwError) {
  static const char16_t* const kNotify[] = {u"WMP%d Call CardRemovedNotify from Readfile",
                                            u"WMP%d Call CardRemovedNotify from Data Writefile",
                                            u"WMP%d Call CardRemovedNotify from ioctrl"};
  static const char16_t* const kClose[] = {u"WMP%d calls Close (FALSE) from Readfile",
                                           u"WMP%d calls Close (FALSE) from Writefile",
                                           u"WMP%d calls Close (FALSE) from ioctrl"};
  const int i = static_cast<int>(call);
  if (m_bGoOnOverSuspend) {
    Trace(kNotify[i], m_dwWMPPortIndex);
    CardRemovedNotify(FALSE);
    return TRUE;
  }
  Trace(kClose[i], m_dwWMPPortIndex);
  Close(FALSE, FALSE);
  (void)dwError;
  return FALSE;
}

namespace {

// The lock covers only the copying of the handle. Transfers run outside it, so a blocked read does
// not hold up a write or a close.
HANDLE PortOf(CRITICAL_SECTION* cs, const HANDLE* phPort) {
  Hold lock(cs);
  return *phPort;
}

}  // namespace

// Repeats until data arrives, the port is found closed or an error not due to removal comes up;
// each round takes the handle afresh, as the monitor may have replaced it. Failure is -1, while 0
// is a read that ended without data.
DWORD CommDevice::Read(void* pBuffer, DWORD dwCount) {
  for (;;) {
    if (!WaitForResume(Call::Read)) return static_cast<DWORD>(-1);
    const HANDLE hPort = PortOf(&m_cs, &m_hPort);
    if (hPort == INVALID_HANDLE_VALUE) {
      Trace(u"WMP%d Read fail bcos invalid handle", m_dwWMPPortIndex);
      SetLastError(ERROR_INVALID_HANDLE);
      return static_cast<DWORD>(-1);
    }
    DWORD dwRead = 0;
    if (ReadFile(hPort, pBuffer, dwCount, &dwRead, nullptr)) {
      if (dwRead != 0) m_Capture.Record(PPP4cap::kReceived, static_cast<const BYTE*>(pBuffer), dwRead);
      return dwRead;
    }
    const DWORD dwError = GetLastError();
    if (!IsRemovalError(dwError) || !HandleFailure(Call::Read, dwError)) {
      // The traces and the handling in between may have changed the last error, so the one from
      // the transfer is put back.
      SetLastError(dwError);
      return static_cast<DWORD>(-1);
    }
  }
}

// Follows the same loop as Read. After a removal the whole buffer is sent again on the new handle,
// and only the bytes the port accepted are captured.
DWORD CommDevice::Write(const void* pBuffer, DWORD dwCount) {
  for (;;) {
    if (!WaitForResume(Call::Write)) return static_cast<DWORD>(-1);
    const HANDLE hPort = PortOf(&m_cs, &m_hPort);
    if (hPort == INVALID_HANDLE_VALUE) {
      Trace(u"WMP%d Write fail bcos invalid handle", m_dwWMPPortIndex);
      SetLastError(ERROR_INVALID_HANDLE);
      return static_cast<DWORD>(-1);
    }
    DWORD dwWritten = 0;
    if (WriteFile(hPort, pBuffer, dwCount, &dwWritten, nullptr)) {
      if (dwWritten != 0) m_Capture.Record(PPP4cap::kSent, static_cast<const BYTE*>(pBuffer), dwWritten);
      return dwWritten;
    }
    const DWORD dwError = GetLastError();
    if (!IsRemovalError(dwError) || !HandleFailure(Call::Write, dwError)) {
      SetLastError(dwError);
      return static_cast<DWORD>(-1);
    }
  }
}

BOOL CommDevice::IoControl(DWORD dwCode, PBYTE pIn, DWORD dwInSize, PBYTE pOut, DWORD dwOutSize, PDWORD pdwReturned) {
  for (;;) {
    if (!WaitForResume(Call::IoControl)) return FALSE;
    const HANDLE hPort = PortOf(&m_cs, &m_hPort);
    if (hPort == INVALID_HANDLE_VALUE) {
      Trace(u"WMP%d IOCTL fail bcos invalid handle", m_dwWMPPortIndex);
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    // Remembered before the request is sent, so ReOpen can restore the mask even if this handle
    // turns out to be dead.
    if (dwCode == IOCTL_SERIAL_SET_WAIT_MASK && pIn != nullptr && dwInSize >= sizeof(DWORD)) m_fEventMask = ReadWord(pIn);
    PBYTE pSend = pIn;
    DWORD dwSendSize = dwInSize;
    DCB dcb;
    if (dwCode == IOCTL_SERIAL_SET_DCB) {
      // The line settings are the wrapper's, whatever the caller asked.
      {
        Hold lock(&m_cs);
        // Copied under the lock, so that the request works on a private block that Open can't
        // change halfway.
        dcb = m_Dcb;
      }
      pSend = reinterpret_cast<PBYTE>(&dcb);
      dwSendSize = sizeof(dcb);
    }
    BOOL bOk = FALSE;
    DWORD dwError = 0;
    // A failure with no error code is tried again, up to four times in all; a real error code ends
    // the tries at once.
    for (int attempt = 0; attempt < 4; ++attempt) {
      bOk = DeviceIoControl(hPort, dwCode, pSend, dwSendSize, pOut, dwOutSize, pdwReturned, nullptr);
      if (bOk) break;
      dwError = GetLastError();
      if (dwError != 0) break;
    }
    if (bOk) {
      // The wait reported a change of carrier. The status is read again, since the event tells of
      // a change but not its direction. If the carrier is gone, DTR is cleared on the data port to
      // end the call from this side too.
      if (dwCode == IOCTL_SERIAL_WAIT_ON_MASK && pOut != nullptr && dwOutSize >= sizeof(DWORD) &&
          (ReadWord(pOut) & EV_RLSD) != 0) {
        DWORD dwStatus = 0;
        if (GetCommModemStatus(hPort, &dwStatus) && (dwStatus & MS_RLSD_ON) == 0) {
          Trace(u"WMP%d detects DCD drop. Expect upper app to close port!", m_dwWMPPortIndex);
          if (m_dwVEKPortIndex == kDataPortIndex) EscapeCommFunction(hPort, CLRDTR);
        }
      }
      return TRUE;
    }
    // A failed wait for comm events is handled as a removal whatever its error code; other
    // requests need one of the removal errors.
    if (!IsRemovalError(dwError) && dwCode != IOCTL_SERIAL_WAIT_ON_MASK) return FALSE;
    if (!HandleFailure(Call::IoControl, dwError)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
  }
}

// ---- the stream entry points

extern "C" DWORD_PTR WMP_Init(LPCWSTR pszActiveKey, LPCVOID) {
  // When memory runs out this returns 0, which the device manager takes as a failed start.
  auto* pDevice = new (std::nothrow) CommDevice(pszActiveKey);
  return reinterpret_cast<DWORD_PTR>(pDevice);
}

extern "C" BOOL WMP_Deinit(DWORD_PTR hDeviceContext) {
  auto* pDevice = reinterpret_cast<CommDevice*>(hDeviceContext);
  if (pDevice == nullptr) return FALSE;
  // Ends the monitor and closes the port even if the upper layer never did. After a WMP_Close it
  // finds no monitor left and runs the close once more.
  pDevice->UpperClose();
  delete pDevice;
  return TRUE;
}

// The open context is the device context itself, so all opens share one wrapper and one port, and
// a single WMP_Close shuts it for all of them.
extern "C" DWORD_PTR WMP_Open(DWORD_PTR hDeviceContext, DWORD dwAccess, DWORD dwShareMode) {
  auto* pDevice = reinterpret_cast<CommDevice*>(hDeviceContext);
  if (pDevice == nullptr || pDevice->Open(dwAccess, dwShareMode, FALSE) == INVALID_HANDLE_VALUE) return 0;
  return hDeviceContext;
}

extern "C" BOOL WMP_Close(DWORD_PTR hOpenContext) {
  auto* pDevice = reinterpret_cast<CommDevice*>(hOpenContext);
  return pDevice != nullptr && pDevice->UpperClose();
}

extern "C" DWORD WMP_Read(DWORD_PTR hOpenContext, LPVOID pBuffer, DWORD dwCount) {
  return reinterpret_cast<CommDevice*>(hOpenContext)->Read(pBuffer, dwCount);
}

extern "C" DWORD WMP_Write(DWORD_PTR hOpenContext, LPCVOID pBuffer, DWORD dwCount) {
  return reinterpret_cast<CommDevice*>(hOpenContext)->Write(pBuffer, dwCount);
}

// A serial stream has no position, so each seek fails.
extern "C" DWORD WMP_Seek(DWORD_PTR, LONG, DWORD) {
  SetLastError(ERROR_SEEK_ON_DEVICE);
  return static_cast<DWORD>(-1);
}

extern "C" BOOL WMP_IOControl(DWORD_PTR hOpenContext, DWORD dwCode, PBYTE pIn, DWORD dwInSize, PBYTE pOut,
                              DWORD dwOutSize, PDWORD pdwReturned) {
  return reinterpret_cast<CommDevice*>(hOpenContext)->IoControl(dwCode, pIn, dwInSize, pOut, dwOutSize, pdwReturned);
}

extern "C" void WMP_PowerUp(DWORD_PTR hDeviceContext) {
  auto* pDevice = reinterpret_cast<CommDevice*>(hDeviceContext);
  if (pDevice != nullptr) pDevice->PowerUp();
}

// Nothing is done at suspend; the port is dealt with after the resume that WMP_PowerUp signals.
extern "C" void WMP_PowerDown(DWORD_PTR) {}
