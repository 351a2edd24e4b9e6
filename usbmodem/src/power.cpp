// Power management of the bus: the activity signals, resuming before use, bus
// suspend and resume, the host-sleep state reported to the module, and the
// activity thread that suspends an idle bus.
#include <cstring>
#include <mutex>
#include <string_view>

#include "serial.h"
#include "transport.h"

namespace {

constexpr DWORD kResumeRoundMs = 100;

}  // namespace

void SignalPortActivity(BOOL bResumed) {
  if (gdwIdleTimeout == 0) return;
  Hold lock(&gModem.csPower);
  if (!bResumed) {
    SetEvent(gModem.hResumeRequestEvent);
    SetEvent(gModem.hActivityEvent);
  } else {
    ResetEvent(gModem.hUSBSuspendEvent);
    SetEvent(gModem.hDeviceResumedEvent);
  }
}

void KickIdleTimer() {
  if (gdwIdleTimeout == 0) return;
  Hold lock(&gModem.csPower);
  SetEvent(gModem.hActivityEvent);
}

void SignalPortSuspend(BOOL bDone) {
  if (gdwIdleTimeout == 0) return;
  Hold lock(&gModem.csPower);
  if (!bDone) {
    SetEvent(gModem.hUSBSuspendEvent);
  } else {
    ResetEvent(gModem.hResumeRequestEvent);
    if (gModem.bStackPowerEvents) ResetEvent(gModem.hDeviceResumedEvent);
  }
}

BOOL EnsurePortResumed(DWORD dwTimeoutMs) {
  if (IsDeviceRemoved()) return FALSE;
  if (gdwIdleTimeout == 0) return TRUE;
  const DWORD dwRounds = dwTimeoutMs / kResumeRoundMs;
  DWORD dwRound = 0;
  SignalPortActivity(FALSE);
  while (IsEventSet(gModem.hUSBSuspendEvent)) {
    if (dwRound >= dwRounds || IsDeviceRemoved()) return FALSE;
    ++dwRound;
    Sleep(kResumeRoundMs);
    SignalPortActivity(FALSE);
  }
  // A resume first seen after the last allowed sleep still fails.
  return dwRound < dwRounds;
}

BOOL VEKUSBPowerControl(BOOL bEnable, BOOL bSuspend, BOOL* pbState) {
  Hold lock(&gModem.csPower);
  if (!bEnable) return FALSE;
  BOOL bOk = FALSE;
  LPCUSB_FUNCS usbd = gModem.lpUSBDIFuncs;
  if (bSuspend && usbd->lpSuspendDevice == nullptr) {
    NKDbgPrintfW(u"gModem.lpUSBDIFuncs->lpSuspendDevice is NULL\r\n");
  } else if (!bSuspend && usbd->lpResumeDevice == nullptr) {
    NKDbgPrintfW(u"gModem.lpUSBDIFuncs->lpResumeDevice is NULL\r\n");
  } else {
    bOk = bSuspend ? usbd->lpSuspendDevice(gModem.hDevice, gModem.bPowerInterfaceNumber)
                   : usbd->lpResumeDevice(gModem.hDevice, gModem.bPowerInterfaceNumber);
    if (!bOk)
      NKDbgPrintfW(u"VEKUSBPowerControl failed to Set bSuspend = %d at bInterfaceNumber = %d\r\n", bSuspend,
                   gModem.bPowerInterfaceNumber);
  }
  if (pbState != nullptr) *pbState = bSuspend;
  return bOk;
}

BOOL UsbSetHostSleepPowerState(DWORD dwSleep) {
  const DWORD dwNew = dwSleep != 0 ? HOST_SLEEP_TOTALLY : HOST_SLEEP_NONE;
  const DWORD dwOld = g_IsTerminalSuspended;
  if (dwOld == dwNew) return TRUE;
  if (gNmeaStarted) {
    if (!EnsurePortResumed(kResumeWaitMs)) {
      NKDbgPrintfW(u"%s EnsurePortResumed failed.\r\n", u"usbmodem UsbSetHostSleepPowerState:");
      return FALSE;
    }
    USB_CHANNEL* pNmea = FindChannelByFunction(u"NMEA");
    if (pNmea != nullptr && pNmea->pCommportMdd != nullptr) SendSyncGPSCommand(pNmea->pCommportMdd, dwNew != HOST_SLEEP_NONE);
  }
  const USB_DEVICE_REQUEST setup = {0x40, 0x09, static_cast<USHORT>(dwNew), 0, 0};
  if (!SendHostToInterfaceCommandSync(&setup, nullptr, USB_SHORT_TRANSFER_OK, kVendorSettleMs)) return FALSE;
  // The state changes only once the module has taken the request.
  SetTerminalSuspended(dwNew);
  if (dwOld == HOST_SLEEP_TOTALLY) PulseEvent(gModem.hHostSleepPulseEvent);
  return TRUE;
}

void SetTerminalSuspended(DWORD dwSleep) {
  static std::mutex m;
  std::lock_guard<std::mutex> lock(m);
  // Asleep: the event is cleared before the flag is raised; awake: set after
  // the flag is cleared. A reader that sees the flag raised finds the event
  // clear unless the host has woken since. Outside an attach (no event) only
  // the flag is kept.
  const HANDLE hAwake = gModem.hHostAwakeEvent;
  if (dwSleep != HOST_SLEEP_NONE) {
    if (hAwake != nullptr) ResetEvent(hAwake);
    g_IsTerminalSuspended = dwSleep;
  } else {
    g_IsTerminalSuspended = HOST_SLEEP_NONE;
    if (hAwake != nullptr) SetEvent(hAwake);
  }
}

BOOL SetHostSleepForPowerState(DWORD dwSleep, DWORD dwDx) {
  if (UsbSetHostSleepPowerState(dwSleep)) return TRUE;
  NKDbgPrintfW(dwSleep != HOST_SLEEP_NONE ? u"Fail UsbSetHostSleepPowerState (HOST_SLEEP_TOTALLY) when handling D%d\r\n"
                                          : u"Fail UsbSetHostSleepPowerState (HOST_SLEEP_NONE) when handling D%d\r\n",
               dwDx);
  return FALSE;
}

void LogPowerSetHandled(DWORD dwNew, DWORD dwPrev, DWORD dwOpen, BOOL bStatus) {
  NKDbgPrintfW(u"VEKUSB Handled IOCTRL_POWER_SET (D%d state), (prevDState = D%d), actualOpennedPortCnt = %d => status = "
               u"%d, tickCount = %d\r\n",
               dwNew, dwPrev, static_cast<int>(dwOpen) - 1, bStatus, GetTickCount());
}

BOOL SendSyncGPSCommand(COMMPORT_MDD* pMdd, BOOL bStop) {
  static const char kStart[] = "$GPS_START";
  static const char kStop[] = "$GPS_STOP";
  const char* pCommand = bStop ? kStop : kStart;
  const DWORD n = bStop ? sizeof(kStop) - 1 : sizeof(kStart) - 1;
  USB_CHANNEL* pChannel = pMdd->pChannel;
  // Armed before the write, so that a transfer that ends at once is not missed.
  // The command has its own event: the bulk-out thread may be waiting on the
  // channel's completion event, and clearing that one would cost it the wake.
  ResetEvent(pChannel->hCommandSentEvent);
  if (!pMdd->TransmitRing.Write(reinterpret_cast<const BYTE*>(pCommand), n)) {
    NKDbgPrintfW(u"%s Failed to write command %d to OutBuffer.\r\n", u"usbmodem SendSyncGPSCommand:", bStop);
    return FALSE;
  }
  const DWORD rc = WaitForSingleObject(pChannel->hCommandSentEvent, 100);
  if (rc != WAIT_OBJECT_0) {
    NKDbgPrintfW(u"%s Failed to wait object on response. rc: %d.\r\n", u"usbmodem SendSyncGPSCommand:", rc);
    return FALSE;
  }
  return TRUE;
}

// ---- the activity thread

namespace {

enum class BusState { Resumed, Suspended };

// Asks the system back to the on state (a module interrupt during D2 while the
// system runs unattended).
DWORD WakeSystemThread(LPVOID) {
  SetSystemPowerState(nullptr, POWER_STATE_ON, POWER_FORCE);
  return 0;
}

void HelpSystemBackToOn() {
  if (gDevicePwrState != 2 || gdwSavePowerInD2 == 0) return;
  WCHAR szState[50] = {};
  DWORD dwFlags = 0;
  if (GetSystemPowerState(szState, 50, &dwFlags) != ERROR_SUCCESS) return;
  WCHAR szLower[50] = {};
  for (int i = 0; i < 49 && szState[i] != 0; ++i)
    szLower[i] = szState[i] >= u'A' && szState[i] <= u'Z' ? static_cast<WCHAR>(szState[i] + 32) : szState[i];
  bool unattended = (dwFlags & POWER_STATE_UNATTENDED) != 0;
  for (int i = 0; !unattended && szLower[i] != 0; ++i) unattended = std::u16string_view(szLower + i).starts_with(u"unattended");
  if (!unattended) return;
  NKDbgPrintfW(u"Modem interrupts during gDevicePwrState = D%d, dwPwrFlags = 0x%x, bufferPower = %s. Help OS to get back "
               u"to D0 state, isPortSuspended = %d, tc = %d\r\n",
               gDevicePwrState.load(), dwFlags, szState, 1, GetTickCount());
  // One at a time; the thread is joined at removal.
  if (gModem.hWakeThread != nullptr) {
    if (WaitForSingleObject(gModem.hWakeThread, 0) != WAIT_OBJECT_0) return;
    CloseHandle(gModem.hWakeThread);
  }
  gModem.hWakeThread = CreateThread(nullptr, 0, WakeSystemThread, nullptr, 0, nullptr);
}

// Waits while a channel is busy; FALSE when the module went away meanwhile.
BOOL WaitUntilIdle() {
  while (IsAnyChannelBusy()) {
    if (WaitForSingleObject(gModem.hDeviceCloseEvent, kResumeRoundMs) == WAIT_OBJECT_0) return FALSE;
  }
  return TRUE;
}

// Under the power lock: suspends the bus. Returns the new state.
BusState SuspendBusLocked() {
  SignalPortSuspend(FALSE);
  if (VEKUSBPowerControl(TRUE, TRUE, nullptr)) {
    SignalPortSuspend(TRUE);
    return BusState::Suspended;
  }
  SignalPortActivity(TRUE);  // a failing suspend leaves the driver resumed
  return BusState::Resumed;
}

}  // namespace

DWORD ActivityThread(LPVOID) {
  BusState state = IsEventSet(gModem.hUSBSuspendEvent) ? BusState::Suspended : BusState::Resumed;
  while (g_IsTerminalSuspended && !IsDeviceRemoved()) Sleep(1000);
  const DWORD dwIdle = gdwIdleTimeout;
  DWORD dwWait = dwIdle;
  for (;;) {
    if (state == BusState::Resumed) {
      if (dwWait != dwIdle) NKDbgPrintfW(u"usbmodem Waiting for suspend but waitTime = %d\r\n", dwWait);
      const HANDLE waits[3] = {gModem.hDeviceCloseEvent, gModem.hUSBSuspendEvent, gModem.hActivityEvent};
      const DWORD rc = WaitForMultipleObjects(3, waits, FALSE, dwWait);
      if (rc == WAIT_OBJECT_0) break;
      if (rc == WAIT_OBJECT_0 + 2) {
        dwWait = dwIdle;  // activity: the idle period starts again
      } else if (rc == WAIT_OBJECT_0 + 1) {
        // A suspend was reported (by the host stack or a power request).
        if (gDevicePwrState == 0 && IsEventSet(gModem.hResumeRequestEvent)) {
          if (!WaitUntilIdle()) break;
          Hold lock(&gModem.csPower);
          state = SuspendBusLocked();
        } else {
          state = BusState::Suspended;
          SignalPortSuspend(TRUE);
        }
      } else if (rc == WAIT_TIMEOUT) {
        Hold lock(&gModem.csPower);
        switch (gDevicePwrState) {
          case 0:
            if (!IsAnyChannelBusy()) {
              state = SuspendBusLocked();
              PulseEvent(gModem.hHostSleepPulseEvent);
            }
            break;  // busy: the next idle period is tried
          case 2:
            NKDbgPrintfW(u"usbmodem Wait for port suspended still timeout while in D2 state. Fix it, tickCount = %d\r\n",
                         GetTickCount());
            state = BusState::Suspended;
            break;
          case 3:
            SignalPortSuspend(FALSE);
            state = BusState::Suspended;
            SignalPortSuspend(TRUE);
            break;
          default:
            break;
        }
      } else {
        NKDbgPrintfW(u"usbmodem Resumed wait for suspend returns waitResult = 0x%x\r\n", rc);
      }
    } else {
      HANDLE waits[3] = {gModem.hDeviceCloseEvent, gModem.hResumeRequestEvent, gModem.hDeviceResumedEvent};
      const DWORD count = gModem.bStackPowerEvents ? 3 : 2;
      const DWORD rc = WaitForMultipleObjects(count, waits, FALSE, INFINITE);
      NKDbgPrintfW(u"ActivityThread Unblock because, dwResult = %d  \r\n", rc);
      if (rc == WAIT_OBJECT_0) break;
      if (rc == WAIT_OBJECT_0 + 1) {
        if (!IsEventSet(gModem.hUSBSuspendEvent)) {
          state = BusState::Resumed;
        } else if (VEKUSBPowerControl(TRUE, FALSE, nullptr)) {
          state = BusState::Resumed;
          SignalPortActivity(TRUE);
        } else {
          Sleep(500);  // retried on the next activity
        }
        HelpSystemBackToOn();
        dwWait = dwIdle;
      } else if (rc == WAIT_OBJECT_0 + 2) {
        // Someone else resumed the bus (the suspend event is clear): follow
        // it, rather than wake again and again on the set event.
        if (!IsEventSet(gModem.hUSBSuspendEvent)) {
          state = BusState::Resumed;
          dwWait = dwIdle;
        } else {
          Sleep(kResumeRoundMs);
        }
      } else {
        NKDbgPrintfW(u"usbmodem Suspended wait for resume returns waitResult = 0x%x\r\n", rc);
      }
    }
  }
  return 0;
}
