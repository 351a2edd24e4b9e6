// The watchdog: a thread that reboots the device when a critical error is signalled.
#pragma once

#include <windows.h>

#include <toolbox.h>

// How long Init waits for the watchdog thread to start, and the destructor for it to end.
#define RIL_MONITOR_START_WAIT_MS 30000u
#define RIL_MONITOR_STOP_WAIT_MS 10000u

class CMonitor {
 public:
  CMonitor();
  // The cancel event has been set before: waits for the thread to end.
  ~CMonitor();
  CMonitor(const CMonitor&) = delete;
  CMonitor& operator=(const CMonitor&) = delete;

  // Starts the watchdog thread; TRUE when it has started. The cancel event is
  // borrowed: the thread ends when it is set.
  BOOL Init(HANDLE hCancelEvent, DWORD dwCmdThreadID, DWORD dwReadThreadID);

  HANDLE GetCancelEvent() const { return m_hCancelEvent; }
  HANDLE GetThread() const { return m_hThread; }

 private:
  void StopThread();

  HANDLE m_hCancelEvent;       // borrowed from the device handle
  CCheckpoint* m_pCheckpoint;  // only while Init waits
  HANDLE m_hThread;            // owned
  HANDLE m_hStopEvent;         // owned: stops this monitor's thread alone
};

DWORD MonitorThreadProc(LPVOID pVoid);

// A packed-BCD byte as its decimal value: its hexadecimal digits read as a
// decimal number, stopping at the first digit above 9 (0x59 gives 59, 0x5A gives 5).
WORD BcdByteToInt(BYTE bValue);
