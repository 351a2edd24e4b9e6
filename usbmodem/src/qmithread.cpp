// The QMI thread: every queued frame goes to the module as a CDC
// SEND_ENCAPSULATED_COMMAND, every announced response is fetched with
// GET_ENCAPSULATED_RESPONSE, one control transfer at a time; and the routing
// of each received frame to the driver's own clients and the open handles.
#include "qmitrans.h"
#include "transport.h"

namespace {

constexpr DWORD kStartWaitMs = 60000;
constexpr DWORD kTransferWaitMs = 10000;
constexpr DWORD kTerminalResumeRounds = 31;
constexpr DWORD kTerminalResumeSleepMs = 1000;
constexpr BYTE kSendEncapsulatedCommand = 0x00;
constexpr BYTE kGetEncapsulatedResponse = 0x01;

LPCUSB_FUNCS Usbd() { return gModem.lpUSBDIFuncs; }

// Takes one whole frame out of the send ring into the I/O buffer: its size,
// or 0 when no whole frame was there (nothing is sent in this pass).
DWORD TakeQueuedFrame(QMI_CHANNEL& q) {
  DWORD n = 0;
  if (!q.SendRing.Read(q.pIoBuffer, kQmuxHeaderSize, &n) || n < kQmuxHeaderSize) return 0;
  {
    Hold lock(&q.csServices);
    if (q.pQmiDevice != nullptr) QmiClientFrameTaken(q.pQmiDevice, q.pIoBuffer[4], q.pIoBuffer[5]);
  }
  const DWORD cbRest = static_cast<DWORD>(QmiReadLE16(q.pIoBuffer + 1)) - 5;
  if (QmiReadLE16(q.pIoBuffer + 1) < 5 || kQmuxHeaderSize + cbRest > kQmiIoBufferSize) {
    // Writers queue only frames that fit: this one cannot be sent, and its
    // bytes would be taken for the next frame's.
    if (QmiReadLE16(q.pIoBuffer + 1) >= 5) q.SendRing.Read(nullptr, cbRest, &n);
    return 0;
  }
  n = 0;
  if (cbRest != 0 && (!q.SendRing.Read(q.pIoBuffer + kQmuxHeaderSize, cbRest, &n) || n < cbRest)) return 0;
  return kQmuxHeaderSize + cbRest;
}

// One pending response taken; at the last one the event is reset.
void TakePendingResponse(QMI_CHANNEL& q) {
  Hold lock(&q.csResponse);
  if (q.dwPendingResponses > 0) --q.dwPendingResponses;
  if (q.dwPendingResponses == 0) ResetEvent(q.hResponseAvailableEvent);
}

// Holds the transfer back while the host sleeps, for at most the 31 rounds of
// a second the module is given; the wake ends the wait at once.
void WaitForTerminalResume(QMI_CHANNEL& q) {
  if (g_IsTerminalSuspended) {
    const HANDLE waits[3] = {gModem.hHostAwakeEvent, gModem.hDeviceCloseEvent, q.hStopEvent};
    WaitForMultipleObjects(3, waits, FALSE, kTerminalResumeRounds * kTerminalResumeSleepMs);
  }
  if (g_IsTerminalSuspended) NKDbgPrintfW(u"usbmodem QMIThread: Failed to wait terminal resume.\r\n");
}

// One control transfer to or from the I/O buffer; the bytes moved, or -1
// when it did not complete without error (it is then aborted, and the
// default pipe reset when the abort fails).
LONG RunTransfer(QMI_CHANNEL& q, BOOL bIn, WORD wLength) {
  const USB_DEVICE_REQUEST setup = {
      static_cast<UCHAR>(bIn ? 0xA1 : 0x21), bIn ? kGetEncapsulatedResponse : kSendEncapsulatedCommand, 0,
      q.bInterfaceNumber, wLength};
  const DWORD dwFlags = USB_SHORT_TRANSFER_OK | (bIn ? USB_IN_TRANSFER : 0);
  ResetEvent(q.hTransferCompleteEvent);
  USB_TRANSFER hTransfer = Usbd()->lpIssueVendorTransfer(gModem.hDevice, SetEventOnCompletion,
                                                         q.hTransferCompleteEvent, dwFlags, &setup, q.pIoBuffer, 0);
  if (hTransfer == nullptr) return -1;
  const HANDLE waits[2] = {q.hStopEvent, q.hTransferCompleteEvent};
  const DWORD dwWait = WaitForMultipleObjects(2, waits, FALSE, kTransferWaitMs);
  DWORD dwBytes = 0, dwStatus = USB_NOT_COMPLETE_ERROR;
  LONG lResult = -1;
  if (dwWait == WAIT_OBJECT_0 + 1 && Usbd()->lpIsTransferComplete(hTransfer) &&
      Usbd()->lpGetTransferStatus(hTransfer, &dwBytes, &dwStatus) && dwStatus == USB_NO_ERROR) {
    lResult = static_cast<LONG>(dwBytes > kQmiIoBufferSize ? kQmiIoBufferSize : dwBytes);
  } else if (!Usbd()->lpAbortTransfer(hTransfer, USB_NO_WAIT)) {
    Usbd()->lpResetDefaultPipe(gModem.hDevice);
  }
  Usbd()->lpCloseTransfer(hTransfer);
  return lResult;
}

}  // namespace

void QmiDumpFrame(LPCWSTR pszTitle, const BYTE* pFrame, DWORD cbFrame) {
  // The TLV values may hold PINs, the SPC or keys: only the headers are shown.
  QMUX_HEADER header;
  const BYTE* pSdu = nullptr;
  DWORD cbSdu = 0;
  if (!QmuxReadFrame(pFrame, cbFrame, &header, &pSdu, &cbSdu)) {
    NKDbgPrintfW(u"%s: %d bytes, no QMUX header\r\n", pszTitle, cbFrame);
    return;
  }
  QMI_SDU sdu = {};
  const BOOL bSdu = header.bService == QMI_SVC_CTL ? QmiReadCtlSdu(pSdu, cbSdu, &sdu) : QmiReadSvcSdu(pSdu, cbSdu, &sdu);
  if (!bSdu) {
    NKDbgPrintfW(u"%s: %d bytes, IfType %d, length %d, flags 0x%02x, service 0x%02x, client %d, short SDU\r\n", pszTitle,
                 cbFrame, header.bInterfaceType, header.wLength, header.bControlFlags, header.bService,
                 header.bClientId);
    return;
  }
  NKDbgPrintfW(u"%s: %d bytes, IfType %d, length %d, flags 0x%02x, service 0x%02x, client %d, SDU flags 0x%02x, "
               u"transaction %d, message 0x%04x, message length %d\r\n",
               pszTitle, cbFrame, header.bInterfaceType, header.wLength, header.bControlFlags, header.bService,
               header.bClientId, sdu.bControlFlags, sdu.wTransactionId, sdu.wMessageId, sdu.wMessageLength);
}

void DispatchQMIMsg(const BYTE* pFrame, DWORD cbFrame) {
  if (IsDeviceRemoved()) {
    NKDbgPrintfW(u"QMI data received and discarded due to the device removal.\r\n");
    return;
  }
  QMUX_HEADER header;
  const BYTE* pSdu = nullptr;
  DWORD cbSdu = 0;
  if (!QmuxReadFrame(pFrame, cbFrame, &header, &pSdu, &cbSdu)) return;
  QMI_CHANNEL& q = gModem.QmiChannel;
  Hold lock(&q.csServices);
  const QMI_OWN_CLIENTS own = {q.pDms != nullptr, q.bDmsClientId, q.pWds != nullptr, q.bWdsClientId};
  const QMI_ROUTE route = QmiRouteFrame(header, own);
  if (route.eDrop == QMI_DROP_INTERFACE_TYPE) {
    NKDbgPrintfW(u"%s Received IfType = %d, data dumped. %d bytes at address 0x%x\r\n", u"usbmodem DispatchQMIMsg:",
                 header.bInterfaceType, cbFrame, static_cast<DWORD>(reinterpret_cast<uintptr_t>(pFrame)));
    return;
  }
  if (route.eDrop == QMI_DROP_CONTROL_FLAGS) {
    NKDbgPrintfW(u"%s Received CtlFlags data = %d, data dumped. %d bytes at address 0x%x\r\n",
                 u"usbmodem DispatchQMIMsg:", header.bControlFlags, cbFrame,
                 static_cast<DWORD>(reinterpret_cast<uintptr_t>(pFrame)));
    return;
  }
  if (route.bCtl && q.pCtl != nullptr) q.pCtl->OnResponse(pSdu, cbSdu);
  if (route.bDms) q.pDms->OnResponse(pSdu, cbSdu);
  if (route.bWds && cbSdu >= 4) {
    if (pSdu[0] == kQmiSvcFlagIndication) {
      q.pWds->OnIndication(pSdu, cbSdu);
    } else {
      q.pWds->OnResponse(pSdu, cbSdu);
    }
  }
  if (route.bHandles && q.pQmiDevice != nullptr) QmiOfferToHandles(q.pQmiDevice, header, pSdu, cbSdu);
}

DWORD QMIThread(LPVOID pParam) {
  QMI_CHANNEL& q = *static_cast<QMI_CHANNEL*>(pParam);
  const HANDLE starts[3] = {hInstanceEvent, gModem.hDeviceCloseEvent, q.hStopEvent};
  if (WaitForMultipleObjects(3, starts, FALSE, kStartWaitMs) != WAIT_OBJECT_0) {
    NKDbgPrintfW(u"usbmodem QMIThread exits, tickCount = %d\r\n", GetTickCount());
    return 0;
  }
  while (IsEventSet(hInstanceEvent)) {
    if (IsDeviceRemoved()) break;
    // The responses the module holds are fetched before the next frame is
    // sent (a wait takes the first of its signalled objects): a client that
    // keeps the ring filled cannot pile up the answers, the others' and the
    // driver's own, behind its frames. The module holds only answers and its
    // indications, so the sends are not held back for long.
    const HANDLE waits[4] = {q.hResponseAvailableEvent, gModem.hDeviceCloseEvent, q.SendRing.GetDataEvent(),
                             q.hStopEvent};
    const DWORD dwWait = WaitForMultipleObjects(4, waits, FALSE, INFINITE);
    BOOL bIn = FALSE;
    DWORD cbOut = 0;
    if (dwWait == WAIT_OBJECT_0 + 2) {
      cbOut = TakeQueuedFrame(q);
      if (cbOut == 0) continue;
    } else if (dwWait == WAIT_OBJECT_0) {
      TakePendingResponse(q);
      bIn = TRUE;
    } else if (dwWait == WAIT_OBJECT_0 + 1) {
      NKDbgPrintfW(u"usbmodem QMIThread: Device removal when waiting for new QMI requests.\r\n");
      break;
    } else if (dwWait == WAIT_OBJECT_0 + 3) {
      break;
    } else {
      NKDbgPrintfW(u"usbmodem QMIThread: Thread wait failed when waiting for new QMI requests, code: %08x.\r\n", dwWait);
      continue;
    }
    EnsurePortResumed(kResumeWaitMs);
    WaitForTerminalResume(q);
    const LONG lBytes = RunTransfer(q, bIn, static_cast<WORD>(bIn ? kQmiIoBufferSize : cbOut));
    if (lBytes < 0) continue;
    if (!bIn) {
      if ((q.dwDumpSwitches & 2) != 0) QmiDumpFrame(u"QMIThread: Out", q.pIoBuffer, cbOut);
      continue;
    }
    const DWORD cbFrame = QmuxFrameSize(q.pIoBuffer, static_cast<DWORD>(lBytes));
    if (cbFrame == 0) continue;
    if ((q.dwDumpSwitches & 1) != 0) QmiDumpFrame(u"QMIThread: In", q.pIoBuffer, cbFrame);
    DispatchQMIMsg(q.pIoBuffer, cbFrame);
  }
  NKDbgPrintfW(u"usbmodem QMIThread exits, tickCount = %d\r\n", GetTickCount());
  return 0;
}
