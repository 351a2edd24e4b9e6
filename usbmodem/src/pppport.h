// The PPP port wrapper ("WMP%d:" over "VEK%d:"): a port that lives through
// suspend, resume and the module's removal, its power monitor, and the capture
// of its traffic.
//
// Lock order: the wrapper lock (CommDevice) and the monitor lock
// (CEPowerControl) are never held together: the monitor calls the wrapper's
// callback with its lock released, and the wrapper wakes the monitor after it
// released its own. The capture lock is a leaf.
#pragma once

#include <atomic>

#include "windows.h"
#include "winserial.h"

// The capture file "QL_LogPort%d.bin" in the pppd record format (big-endian).
class PPP4cap {
 public:
  PPP4cap();
  ~PPP4cap();
  PPP4cap(const PPP4cap&) = delete;
  PPP4cap& operator=(const PPP4cap&) = delete;

  // Creates (or truncates) the file and writes one reset-time record.
  void Open(DWORD dwPortIndex);
  // Later records are skipped until the next Open.
  void Close();
  bool IsOpen();
  // Reset time, time step, then the direction (0x01 sent, 0x02 received),
  // the 16-bit length and the bytes.
  void Record(BYTE bDirection, const BYTE* pBytes, DWORD dwCount);
  // A reset-time record one day ahead: the gap of a reopen across resume.
  void MarkGap();

  static constexpr BYTE kSent = 0x01, kReceived = 0x02, kTimeStep = 0x06, kResetTime = 0x07;
  static constexpr DWORD kGapSeconds = 86400;

 private:
  void WriteLocked(const BYTE* pBytes, DWORD dwCount);
  CRITICAL_SECTION m_cs;
  HANDLE m_hFile = INVALID_HANDLE_VALUE;
};

// The seconds since 1970-01-01 00:00 UTC and the milliseconds of the current
// second, from the system clock.
void CaptureTime(DWORD* pdwSeconds, DWORD* pdwMilliseconds);

// The errors of the inner port that tell of the module's removal: 6, 31, 1609, 1617.
bool IsPortRemovalError(DWORD dwError);

// Is-in, is-just-resumed, context.
typedef BOOL (*PFN_POWER_CALLBACK)(BOOL bIn, BOOL bJustResumed, void* pContext);

// Watches the module's presence and the system's resumes on a thread of its
// own and tells the callback when the port went away or came back.
class CEPowerControl {
 public:
  CEPowerControl(PFN_POWER_CALLBACK pfnCallback, BOOL bMonitor, HANDLE hExternalResumeEvent, void* pContext);
  ~CEPowerControl();
  CEPowerControl(const CEPowerControl&) = delete;
  CEPowerControl& operator=(const CEPowerControl&) = delete;

  // The port reported a removal error: the monitor takes it as a removal.
  void Notify();

 private:
  static DWORD ThreadEntry(LPVOID pThis);
  DWORD MonitorSystemPowerState();
  HANDLE ResumeSource() const { return m_hReadQ != nullptr ? m_hReadQ : m_hExternalResumeEvent; }
  void RecordResume(bool bMarkSeen, bool* pbResumeSeen);
  BOOL DeviceIn();   // arrival: callback(TRUE) and the removal event reset
  void DeviceOut(BOOL bJustResumed);

  HANDLE m_hStopEvent = nullptr;
  HANDLE m_hMonitorThread = nullptr;
  HANDLE m_hDeviceArrivalEvent = nullptr;
  HANDLE m_hDeviceRemovalEvent = nullptr;
  CRITICAL_SECTION m_cs;
  PFN_POWER_CALLBACK m_pfnCallback;
  std::atomic<DWORD> m_IsJustResumed{0};
  BOOL m_bMonitor;
  HANDLE m_hReadQ = nullptr;
  HANDLE m_hExternalResumeEvent = nullptr;
  HANDLE m_hPowerNotifications = nullptr;
  std::atomic<DWORD> m_dwLastDeviceResumedTickCount{0};
  void* m_pContext;
};

// The tick of the last resume the monitors saw.
extern std::atomic<DWORD> gLastDeviceResumedTickCount;

// One per "WMP%d:" device instance; the device context and the open context.
class CommDevice {
 public:
  explicit CommDevice(LPCWSTR pszActiveKey);
  virtual ~CommDevice();
  CommDevice(const CommDevice&) = delete;
  CommDevice& operator=(const CommDevice&) = delete;

  // *pbOpened (when given): whether this call opened the inner port.
  HANDLE Open(DWORD dwAccess, DWORD dwShareMode, BOOL bReopen, bool* pbOpened = nullptr);
  BOOL ReOpen();
  // bFinal: the upper layer's close (or the unload): the wrapper stops
  // following the module until it is opened again.
  BOOL Close(BOOL bSilent, BOOL bFinal);
  DWORD Read(void* pBuffer, DWORD dwCount);
  DWORD Write(const void* pBuffer, DWORD dwCount);
  BOOL IoControl(DWORD dwCode, PBYTE pIn, DWORD dwInSize, PBYTE pOut, DWORD dwOutSize, PDWORD pdwReturned);
  void CardRemovedNotify(BOOL bFromResumeWait);
  // WMP_Close: the monitor stopped, the capture closed, the port closed.
  BOOL UpperClose();
  void PowerUp();

  DWORD WmpIndex() const { return m_dwWMPPortIndex; }
  DWORD VekIndex() const { return m_dwVEKPortIndex; }
  const DCB& Dcb() const { return m_Dcb; }
  HANDLE InnerPort() const { return m_hPort; }

  // The index of the port that carries data calls: DTR is dropped on it.
  static constexpr DWORD kDataPortIndex = 9;
  static constexpr DWORD kOpenAttempts = 3;
  static constexpr DWORD kOpenRetryMs = 1000;
  static constexpr DWORD kResumeRounds = 14;
  static constexpr DWORD kRlsdPollMs = 700;
  static constexpr DWORD kRlsdChecks = 5;
  static constexpr DWORD kForcedDtrAttempts = 3;
  static constexpr DWORD kForcedDtrPauseMs = 2000;
  static constexpr DWORD kCloseSettleMs = 2000;

 private:
  static BOOL PowerCallback(BOOL bIn, BOOL bJustResumed, void* pContext);
  enum class Call { Read, Write, IoControl };
  // Step 1 of every call: FALSE when the resume did not end in time.
  BOOL WaitForResume(Call call);
  // Step 4: TRUE when the call is to be tried again.
  BOOL HandleFailure(Call call, DWORD dwError);
  BOOL DropDtr();  // the DTR result of a close of the data port
  static bool IsRemovalError(DWORD dwError);

  HANDLE m_hPort = INVALID_HANDLE_VALUE;
  DCB m_Dcb;
  DWORD m_dwAccess = 0;
  DWORD m_dwShareMode = 0;
  std::atomic<DWORD> m_fEventMask{0};
  CEPowerControl* m_pPowerControl = nullptr;
  // Removal notices being given to the monitor outside the lock (under m_cs);
  // the event is set while there are none, and the monitor goes only then.
  DWORD m_dwNotifiers = 0;
  HANDLE m_hNoNotifier = nullptr;
  DWORD m_dwDtrResult = 1;
  std::atomic<DWORD> m_bGoOnOverSuspend{1};
  CRITICAL_SECTION m_cs;
  DWORD m_dwWMPPortIndex = static_cast<DWORD>(-1);
  DWORD m_dwVEKPortIndex = static_cast<DWORD>(-1);
  WCHAR theBuiltInKeyPath[300] = {};
  HANDLE m_hDeviceJustResumedEvent = nullptr;
  std::atomic<DWORD> m_eDataLog{0};
  PPP4cap m_Capture;
  HANDLE m_hAcEjected = nullptr;
  HANDLE m_hAcInserted = nullptr;
  HANDLE m_hPresence = nullptr;
};

extern "C" {
DWORD_PTR WMP_Init(LPCWSTR pszActiveKey, LPCVOID pvBusContext);
BOOL WMP_Deinit(DWORD_PTR hDeviceContext);
DWORD_PTR WMP_Open(DWORD_PTR hDeviceContext, DWORD dwAccess, DWORD dwShareMode);
BOOL WMP_Close(DWORD_PTR hOpenContext);
DWORD WMP_Read(DWORD_PTR hOpenContext, LPVOID pBuffer, DWORD dwCount);
DWORD WMP_Write(DWORD_PTR hOpenContext, LPCVOID pBuffer, DWORD dwCount);
DWORD WMP_Seek(DWORD_PTR hOpenContext, LONG lDistance, DWORD dwMethod);
BOOL WMP_IOControl(DWORD_PTR hOpenContext, DWORD dwCode, PBYTE pIn, DWORD dwInSize, PBYTE pOut, DWORD dwOutSize,
                   PDWORD pdwReturned);
void WMP_PowerUp(DWORD_PTR hDeviceContext);
void WMP_PowerDown(DWORD_PTR hDeviceContext);
}
