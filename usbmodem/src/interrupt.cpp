// The interrupt endpoints: CDC notifications and the threads that read them
// through suspends of the bus and sleeps of the host.
#include "serial.h"
#include "transport.h"

namespace {

// CDC notification header: bmRequestType, bNotification, wValue, wIndex, wLength.
constexpr DWORD kCdcHeaderSize = 8;
constexpr BYTE kCdcNotification = 0xA1;
constexpr BYTE kResponseAvailable = 0x01;
constexpr BYTE kSerialState = 0x20;

WORD LE16(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

// What differs between the interrupt thread of a channel and of the Plainlink
// interface: its objects and its log texts.
struct InterruptPort {
  USB_PIPE hPipe;
  HANDLE hCompleteEvent;
  HANDLE hStopEvent;
  BYTE bInterfaceNumber;
  const char16_t* outLine;        // removed while waiting for the host to wake
  const char16_t* forceLine;      // the suspended mark dropped
  const char16_t* resumeLine;     // the pipe reset after a resume failed
  const char16_t* deviceOutLine;  // no transfer: the module is gone
  const char16_t* lateResetLine;  // the reset after a timed-out suspended wait failed
  const char16_t* exitLine;
};

BOOL InstanceInForce() { return IsEventSet(hInstanceEvent); }

// The notification loop (step 2 of the interrupt thread).
void RunInterruptLoop(const InterruptPort& port) {
  LPCUSB_FUNCS usbd = gModem.lpUSBDIFuncs;
  BOOL isPortSuspended = FALSE;
  DWORD dwInterruptsInD2 = 0;
  BYTE buffer[kInterruptTransferSize];
  do {
    // a. Wait for a resumed bus.
    ResetEvent(port.hCompleteEvent);
    if (IsDeviceRemoved()) break;
    const HANDLE resumed[2] = {gModem.hDeviceCloseEvent, gModem.hDeviceResumedEvent};
    if (WaitForMultipleObjects(2, resumed, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) break;

    // b. While the host sleeps, wait for its changes.
    BOOL bResetPipe = FALSE;
    while (g_IsTerminalSuspended) {
      const HANDLE sleeping[3] = {gModem.hDeviceCloseEvent, gModem.hHostSleepPulseEvent, gModem.hHostAwakeEvent};
      if (WaitForMultipleObjects(3, sleeping, FALSE, INFINITE) == WAIT_OBJECT_0) {
        NKDbgPrintfW(port.outLine);
        break;
      }
      bResetPipe = TRUE;
      SignalPortActivity(FALSE);
      SignalPortActivity(TRUE);
      Sleep(gdwResumeDetectInterval);
    }

    // c. A pipe that lived through a suspend starts afresh.
    if (isPortSuspended && !IsEventSet(gModem.hUSBSuspendEvent)) {
      NKDbgPrintfW(port.forceLine);
      bResetPipe = TRUE;
    }
    if (bResetPipe) {
      if (!ResetPipe(port.hPipe)) NKDbgPrintfW(port.resumeLine, GetTickCount());
      isPortSuspended = FALSE;
    }

    // d. One 64-byte transfer.
    BOOL bError = FALSE, bTimedOut = FALSE, bPause = FALSE;
    USB_TRANSFER hTransfer = usbd->lpIssueInterruptTransfer(port.hPipe, SetEventOnCompletion, port.hCompleteEvent,
                                                            USB_IN_TRANSFER | USB_SHORT_TRANSFER_OK, sizeof(buffer),
                                                            buffer, 0);
    if (hTransfer == nullptr && IsDeviceRemoved()) {
      NKDbgPrintfW(port.deviceOutLine);
      break;
    }
    if (hTransfer != nullptr) {
      // e. Wait for it; while the port counts as suspended, poll.
      if (isPortSuspended && !ResetPipe(port.hPipe))
        NKDbgPrintfW(u"Failed to reset interrupt pipe on channel %d.\r\n", port.bInterfaceNumber);
      const HANDLE waits[3] = {port.hStopEvent, port.hCompleteEvent, gModem.hHostSleepPulseEvent};
      const DWORD rc = WaitForMultipleObjects(3, waits, FALSE, isPortSuspended ? gdwResumeDetectInterval : INFINITE);
      if (!IsDeviceRemoved()) {
        // f. What the wait brought.
        const BOOL bPortSuspended = IsEventSet(gModem.hUSBSuspendEvent);
        if (rc == WAIT_OBJECT_0 + 1 || rc == WAIT_TIMEOUT) {
          bTimedOut = rc == WAIT_TIMEOUT;
          if (bPortSuspended && !isPortSuspended && bTimedOut) bError = TRUE;
          if (isPortSuspended && !bPortSuspended) {
            isPortSuspended = FALSE;
            if (g_IsTerminalSuspended) {
              SignalPortActivity(FALSE);
              SignalPortActivity(TRUE);
            }
          }
          if (!bError && !(bTimedOut && isPortSuspended)) {
            if (usbd->lpIsTransferComplete(hTransfer)) {
              DWORD dwBytes = 0, dwStatus = USB_NOT_COMPLETE_ERROR;
              usbd->lpGetTransferStatus(hTransfer, &dwBytes, &dwStatus);
              if (dwStatus != USB_NO_ERROR) {
                bError = TRUE;
              } else {
                HandleCdcNotification(&gModem, buffer, dwBytes);
                if (isPortSuspended) {
                  isPortSuspended = FALSE;
                  SignalPortActivity(FALSE);
                }
              }
            } else {
              if (!bTimedOut) bError = TRUE;  // signalled but not complete
              if (isPortSuspended && g_IsTerminalSuspended) {
                ++dwInterruptsInD2;
                NKDbgPrintfW(u"usbmodem Get Interrupt Transfer event while device is sleeping, help resuming bus! "
                             u"wInterruptCountInD2 = %d\r\n",
                             dwInterruptsInD2);
                if (dwInterruptsInD2 % 2 == 0) SignalPortActivity(FALSE);
              }
            }
          }
        } else {
          bError = TRUE;  // the stop event, a host-sleep pulse or a failed wait
        }
        // g. The error path: end the transfer, keep what it brought. A notice
        // that completed the transfer before the abort (a host-sleep pulse
        // and a response announced at once) is handed on, not lost.
        if (bError) {
          if (!bPortSuspended) {
            usbd->lpAbortPipeTransfers(port.hPipe, 0);
            if (usbd->lpIsTransferComplete(hTransfer)) {
              DWORD dwBytes = 0, dwStatus = USB_NOT_COMPLETE_ERROR;
              usbd->lpGetTransferStatus(hTransfer, &dwBytes, &dwStatus);
              if (dwStatus == USB_NO_ERROR) HandleCdcNotification(&gModem, buffer, dwBytes);
            }
          }
          bPause = TRUE;
        }
      }
    }

    // h. Close, and settle the suspended mark.
    if (hTransfer != nullptr) usbd->lpCloseTransfer(hTransfer);
    if (hTransfer != nullptr && isPortSuspended && bTimedOut) {
      if (!g_IsTerminalSuspended) {
        if (!ResetPipe(port.hPipe)) NKDbgPrintfW(port.lateResetLine, GetTickCount());
        isPortSuspended = FALSE;
        SignalPortActivity(FALSE);
        SignalPortActivity(TRUE);
      } else {
        Sleep(1000);
      }
    } else if (IsEventSet(gModem.hUSBSuspendEvent) && (hTransfer == nullptr || bError)) {
      isPortSuspended = TRUE;
      Sleep(gdwResumeDetectInterval);
    }
    if (bPause) Sleep(25);
  } while (InstanceInForce());
  NKDbgPrintfW(port.exitLine, GetTickCount());
}

}  // namespace

void HandleCdcNotification(USB_MODEM* pModem, const BYTE* pNotification, DWORD dwLength) {
  if (pNotification == nullptr || dwLength < kCdcHeaderSize || pNotification[0] != kCdcNotification) return;
  const WORD wValue = LE16(pNotification + 2);
  const WORD wIndex = LE16(pNotification + 4);
  const WORD wLength = LE16(pNotification + 6);
  if (pNotification[1] == kResponseAvailable) {
    QMI_CHANNEL& qmi = pModem->QmiChannel;
    if (!qmi.bInitialized) return;
    EnterCriticalSection(&qmi.csResponse);
    ++qmi.dwPendingResponses;
    SetEvent(qmi.hResponseAvailableEvent);
    LeaveCriticalSection(&qmi.csResponse);
  } else if (pNotification[1] == kSerialState) {
    // The two state bytes must have arrived too.
    if (wValue != 0 || wLength != 2 || dwLength < kCdcHeaderSize + 2 || wIndex >= pModem->dwNumOfInterfaces) return;
    USB_CHANNEL* pChannel = FindChannelByInterface(wIndex);
    if (pChannel == nullptr || pChannel->pCommportMdd == nullptr) return;
    const BYTE bState = pNotification[kCdcHeaderSize];
    UpdateModemStatus(pChannel->pCommportMdd, FALSE, (bState & 0x02) != 0, (bState & 0x08) != 0, (bState & 0x01) != 0,
                      wIndex);
  }
}

DWORD InterruptThread(LPVOID pParam) {
  USB_CHANNEL* pChannel = static_cast<USB_CHANNEL*>(pParam);
  while (g_IsTerminalSuspended) {
    if (IsDeviceRemoved()) break;
    Sleep(1000);
  }
  Sleep(500);
  SetEvent(pChannel->hInterruptStartedEvent);
  if (pChannel->pCommportMdd == nullptr)
    NKDbgPrintfW(u"usbmodem pCommportMdd is NULL for %s interrupt channel, interface %d.\r\n", pChannel->Function,
                 pChannel->bInterfaceNumber);
  if (InstanceInForce()) {
    const InterruptPort port = {
        pChannel->hInterruptPipe,
        pChannel->hInterruptCompleteEvent,
        pChannel->hStopEvent,
        pChannel->bInterfaceNumber,
        u"InterruptThread :Waiting for deviceresumed-> USB Device Out\r\n",
        u"InterruptThread forces isPortSuspended = FALSE when hUSBSuspendEvent is clear\r\n",
        u"InteruptThread: About to resume operation, ResetPipe failed! tickCount = %d\r\n",
        u"usbmodem InterruptThread exits bcos USB Device Out\r\n",
        u"\r\nusbmodem InterruptThread: About to resume operation, ResetPipe failed! tickCount = %d\r\n",
        u"usbmodem: Interrupt Thread Exit, tickCount = %d\r\n",
    };
    RunInterruptLoop(port);
  }
  return 0;
}

DWORD InterruptPlainlinkThread(LPVOID pParam) {
  PLAINLINK_CHANNEL* pPlainlink = static_cast<PLAINLINK_CHANNEL*>(pParam);
  // The attach sets the instance event once the interface is set up; an attach
  // that gives up before that sets the device-removed event instead.
  const HANDLE waits[2] = {hInstanceEvent, gModem.hDeviceCloseEvent};
  if (WaitForMultipleObjects(2, waits, FALSE, 60000) != WAIT_OBJECT_0) {
    NKDbgPrintfW(u"usbmodem QMIThread exits, tickCount = %d\r\n", GetTickCount());
    return 0;
  }
  if (pPlainlink->pMdd == nullptr) NKDbgPrintfW(u"usbmodem pMdd is NULL for %s interrupt channel.\r\n", pPlainlink->Function);
  const InterruptPort port = {
      pPlainlink->hInterruptPipe,
      pPlainlink->hInterruptTransferEvent,
      pPlainlink->hStopEvent,
      pPlainlink->bInterfaceNumber,
      u"InterruptPlainlinkThread: Waiting for deviceresumed-> USB Device Out\r\n",
      u"InterruptPlainlinkThread forces isPortSuspended = FALSE when hUSBSuspendEvent is clear\r\n",
      u"InterruptPlainlinkThread: isClearPortSuspended = TRUE, Reset IN Pipe fail tickCount = %d\r\n",
      u"usbmodem InterruptPlainlinkThread exits bcos USB Device Out\r\n",
      u"\r\nusbmodem InterruptPlainlinkThread: About to resume operation, ResetPipe failed! tickCount = %d\r\n",
      u"usbmodem: InterruptPlainlink Thread Exit, tickCount = %d\r\n",
  };
  RunInterruptLoop(port);
  return 0;
}
