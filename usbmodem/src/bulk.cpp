// The serial channels' bulk threads and the receive hand-off of every bulk-in
// interface; the modem-status lines of the serial-state notices.
#include "miniport.h"
#include "serial.h"
#include "transport.h"

namespace {

// Moves bytes between a channel's USB bulk pipes and its queues, with one thread for each
// direction. BulkInThread issues one transfer at a time, and DeliverTransfer hands a good one to
// ParseAndAddToReadQueue, which picks the serial ring or the packet adapter. BulkOutThread waits
// for data in its port's send ring, takes out a chunk and transmits it. Both threads run while the
// instance event is set and the device is present; the receive side also carries its pipe through
// bus suspend and host sleep. Port events are raised with csModemStatus held, whether they come
// from data or from line changes.
BOOL InstanceInForce() { return IsEventSet(hInstanceEvent); }

void SignalEvents(COMMPORT_MDD* pMdd, DWORD dwEvents) {
  Hold lock(&pMdd->csModemStatus);
  EvaluateEventFlag(pMdd, dwEvents);
}

// The bytes of a finished transfer: TRUE when it ended without error.
BOOL DeliverTransfer(USB_CHANNEL* pChannel, USB_TRANSFER hTransfer, const BYTE* pBuffer) {
  LPCUSB_FUNCS usbd = gModem.lpUSBDIFuncs;
  // Starts as an error, so a status the call leaves unfilled is not taken for success.
  DWORD dwBytes = 0, dwStatus = USB_NOT_COMPLETE_ERROR;
  if (!usbd->lpGetTransferStatus(hTransfer, &dwBytes, &dwStatus) || dwStatus != USB_NO_ERROR) return FALSE;
  // An empty transfer still counts as success; it just leaves the queue alone.
  if (dwBytes != 0) ParseAndAddToReadQueue(pBuffer, dwBytes, pChannel);
  return TRUE;
}

void ResetBulkPipes(USB_CHANNEL* pChannel) {
  const BOOL bIn = ResetPipe(pChannel->hBulkInPipe);
  // Both resets are tried even when the first fails, and a channel without an out pipe counts as
  // reset.
  const BOOL bOut = pChannel->hBulkOutPipe == nullptr || ResetPipe(pChannel->hBulkOutPipe);
  if (!bIn || !bOut)
    NKDbgPrintfW(u"\r\n%s: About to resume operation, ResetPipe failed! tickCount = %d\r\n", pChannel->Function,
                 GetTickCount());
}

}  // namespace

// ---- receive

void ParseAndAddToReadQueue(const BYTE* pBytes, DWORD dwLength, USB_CHANNEL* pChannel) {
  // The serial port wins when a channel has both targets; with neither, the bytes are logged and
  // dropped.
  if (pChannel->pCommportMdd != nullptr) {
    VspAddToReadQueue(pChannel, pBytes, dwLength);
  } else if (pChannel->pPdpAdapter != nullptr) {
    DeliverPacketTransfer(pChannel, pBytes, dwLength);
  } else {
    NKDbgPrintfW(u"usbmodem ParseAndAddToReadQueue error, stray data on %s channel!\r\n", pChannel->Function);
  }
}

// Returns TRUE only when the whole block is in the ring. With no open handle, an empty block or a
// ring of no capacity it returns FALSE at once; a full ring is retried up to kReceiveAttempts
// times, which holds up the calling thread.
BOOL VspAddToReadQueue(USB_CHANNEL* pChannel, const BYTE* pBytes, DWORD dwLength) {
  COMMPORT_MDD* pMdd = pChannel->pCommportMdd;
  CCircularBuffer& ring = pMdd->ReceiveRing;
  if (pMdd->dwOpenCount == 0) {
    // Nobody reads: what arrived and what waited are dropped together.
    if (ring.HasData()) ring.Read(nullptr, ring.GetCount(), nullptr);
    return FALSE;
  }
  if (ring.GetCapacity() == 0 || dwLength == 0) {
    NKDbgPrintfW(u"Fail on VspAddToReadQueue bcos InBufferSize = %d, dwBytesIn = %d\r\n", ring.GetCapacity(), dwLength);
    return FALSE;
  }
  KickIdleTimer();
  BOOL bWritten = FALSE;
  // Write stores the whole block or nothing, so a retry cannot queue the same bytes twice.
  for (DWORD attempt = 0; attempt < kReceiveAttempts && !bWritten; ++attempt) {
    bWritten = ring.Write(pBytes, dwLength);
    if (bWritten) break;
    NKDbgPrintfW(u"Fail to write %d bytes to InBuffer for port %s\r\n", dwLength, pChannel->Function);
    // Readers are woken to make room.
    SignalEvents(pMdd, EV_RXFLAG | EV_RXCHAR);
    SetEvent(pMdd->hReceiveEvent);
    // Removal ends the retries early, and the block is dropped.
    if (IsDeviceRemoved()) break;
    Sleep(kReceiveRetryMs);
  }
  if (!bWritten) return FALSE;
  // Taken once, so both tests below work from the same mask.
  const DWORD dwUnion = pMdd->dwUnionMask;
  if ((dwUnion & EV_RXFLAG) != 0) {
    BYTE bEventChar = 0;
    {
      // The lock covers only the copy of EvtChar; it is released before SignalEvents takes
      // csModemStatus, so the two are not nested here.
      Hold settings(&pMdd->csSettings);
      bEventChar = static_cast<BYTE>(pMdd->Dcb.EvtChar);
    }
    // Raises the event once for each match: three event characters in a block give three EV_RXFLAG
    // signals.
    for (DWORD i = 0; i < dwLength; ++i)
      if (pBytes[i] == bEventChar) SignalEvents(pMdd, EV_RXFLAG);
  }
  // A reader may have emptied the ring since the write, and then there is nothing to announce.
  if ((dwUnion & EV_RXCHAR) != 0 && ring.HasData()) {
    SignalEvents(pMdd, EV_RXCHAR);
    SetEvent(pMdd->hReceiveEvent);
  }
  return TRUE;
}

void UpdateModemStatus(COMMPORT_MDD* pMdd, BOOL bCts, BOOL bDsr, BOOL bRing, BOOL bRlsd, DWORD dwInterfaceNumber) {
  const DWORD dwStatus = (bCts ? MS_CTS_ON : 0u) | (bDsr ? MS_DSR_ON : 0u) | (bRing ? MS_RING_ON : 0u) |
                         (bRlsd ? MS_RLSD_ON : 0u);
  Hold lock(&pMdd->csModemStatus);
  // XOR leaves the lines that differ from the last notice. Going from CTS and DSR on to CTS and
  // RLSD on leaves DSR and RLSD, so EV_DSR and EV_RLSD are raised and EV_CTS is not.
  const DWORD dwChanged = pMdd->dwModemStatus ^ dwStatus;
  // Stored before the events are evaluated, so the new state is in place when they are raised.
  pMdd->dwModemStatus = dwStatus;
  if ((dwChanged & MS_CTS_ON) != 0) EvaluateEventFlag(pMdd, EV_CTS);
  if ((dwChanged & MS_DSR_ON) != 0) EvaluateEventFlag(pMdd, EV_DSR);
  if ((dwChanged & MS_RING_ON) != 0) EvaluateEventFlag(pMdd, EV_RING);
  if ((dwChanged & MS_RLSD_ON) != 0) {
    NKDbgPrintfW(u"DCD state is %x [0 = CLR, 1 = SET] at interface %d, tickCount = %d\r\n", bRlsd ? 1 : 0,
                 dwInterfaceNumber, GetTickCount());
    EvaluateEventFlag(pMdd, EV_RLSD);
  }
}

// ---- the bulk threads

DWORD BulkInThread(LPVOID pParam) {
  auto* pChannel = static_cast<USB_CHANNEL*>(pParam);
  LPCUSB_FUNCS usbd = gModem.lpUSBDIFuncs;
  const DWORD dwSize = gdwDefaultTransferSize == 1 ? kSmallTransferSize : kBulkTransferSize;
  BYTE* pBuffer = static_cast<BYTE*>(VEKCreateMemory(dwSize));
  while (g_IsTerminalSuspended && !IsDeviceRemoved()) Sleep(1000);
  Sleep(500);
  // Signalled whether or not the buffer could be allocated; without a buffer the loop is skipped
  // and the thread ends.
  if (pChannel->hBulkInStartedEvent != nullptr) SetEvent(pChannel->hBulkInStartedEvent);
  if (pChannel->pCommportMdd == nullptr)
    NKDbgPrintfW(u"usbmodem pCommportMdd is NULL for %s channel, interface %d.\r\n", pChannel->Function,
                 pChannel->bInterfaceNumber);
  // Marks a pipe whose transfer failed during a bus suspend. While set, the transfer wait is
  // bounded instead of infinite.
  BOOL isPortSuspended = FALSE;
  // Set by a host sleep and kept until the first transfer that is delivered afterwards.
  BOOL bAfterTerminalSuspend = FALSE;
  while (pBuffer != nullptr && InstanceInForce()) {
    // 2. A resumed bus, and an awake host.
    ResetEvent(pChannel->hBulkInCompleteEvent);
    // A stop that ends the transfer wait below is acted on here in the next round, so the stop
    // event has to stay set until then.
    if (IsDeviceRemoved() || IsEventSet(pChannel->hStopEvent)) break;
    const HANDLE resumed[2] = {gModem.hDeviceCloseEvent, gModem.hDeviceResumedEvent};
    // The lowest signalled index is reported, so a close beats a resume when both are set. A
    // failed wait also ends the thread.
    if (WaitForMultipleObjects(2, resumed, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) break;
    BOOL bResumed = FALSE;
    while (g_IsTerminalSuspended) {
      const HANDLE sleeping[3] = {gModem.hDeviceCloseEvent, gModem.hHostSleepPulseEvent, gModem.hHostAwakeEvent};
      if (WaitForMultipleObjects(3, sleeping, FALSE, INFINITE) == WAIT_OBJECT_0) {
        NKDbgPrintfW(u"%s:Waiting for deviceresumed-> USB Device Out\r\n", pChannel->Function);
        // Leaves only the inner loop; the removal check after it ends the thread.
        break;
      }
      SignalPortActivity(FALSE);
      SignalPortActivity(TRUE);
      bResumed = TRUE;
      bAfterTerminalSuspend = TRUE;
      Sleep(gdwResumeDetectInterval);
    }
    if (IsDeviceRemoved()) break;
    // 3. A pipe that lived through a suspend starts afresh.
    if (isPortSuspended && !IsEventSet(gModem.hUSBSuspendEvent)) {
      NKDbgPrintfW(u"%s forces isPortSuspended = FALSE when hUSBSuspendEvent is clear\r\n", pChannel->Function);
      bResumed = TRUE;
    }
    if (bResumed) {
      if (!ResetPipe(pChannel->hBulkInPipe))
        NKDbgPrintfW(u"%s: isClearPortSuspended = TRUE, Reset IN Pipe fail tickCount = %d\r\n", pChannel->Function,
                     GetTickCount());
      isPortSuspended = FALSE;
    }

    // 4. One transfer.
    USB_TRANSFER hTransfer =
        usbd->lpIssueBulkTransfer(pChannel->hBulkInPipe, SetEventOnCompletion, pChannel->hBulkInCompleteEvent,
                                  USB_IN_TRANSFER | USB_NO_WAIT | USB_SHORT_TRANSFER_OK, dwSize, pBuffer, 0);
    BOOL bError = FALSE, bTimedOut = FALSE;
    if (hTransfer == nullptr) {
      if (IsDeviceRemoved()) {
        NKDbgPrintfW(u"BulkInThread, Channel #%d exits bcos USB Device Out", pChannel->bInterfaceNumber);
        break;
      }
      // Without the mark, a refused transfer is tried again after a second. With it, control falls
      // through to step 7, which paces the retries.
      if (!isPortSuspended) {
        Sleep(1000);
        continue;
      }
    } else {
      // 5. Its end.
      const HANDLE waits[3] = {pChannel->hStopEvent, pChannel->hBulkInCompleteEvent, gModem.hHostSleepPulseEvent};
      // A timeout can occur only while the mark is set; otherwise the wait lasts until one of the
      // three events.
      const DWORD rc = WaitForMultipleObjects(3, waits, FALSE, isPortSuspended ? gdwResumeDetectInterval : INFINITE);
      bTimedOut = rc == WAIT_TIMEOUT;
      if (rc == WAIT_OBJECT_0 + 1) {
        if (DeliverTransfer(pChannel, hTransfer, pBuffer)) {
          if (isPortSuspended) {
            // Data got through, so the suspend is over; the mark goes and port activity is
            // switched off and on again.
            isPortSuspended = FALSE;
            SignalPortActivity(FALSE);
            SignalPortActivity(TRUE);
          }
          if (bAfterTerminalSuspend && pChannel->bInterfaceNumber == 1) Sleep(500);
          bAfterTerminalSuspend = FALSE;
        } else {
          bError = TRUE;
        }
      } else if (!bTimedOut) {
        bError = TRUE;  // the stop event, a host-sleep pulse or a failed wait
      }
      if (bError && !IsEventSet(gModem.hUSBSuspendEvent)) {
        usbd->lpAbortPipeTransfers(pChannel->hBulkInPipe, 0);
        // The transfer may have finished between the end of the wait and the abort, so its bytes
        // are still collected. A transfer that ended the wait by completing was already tried
        // above and is not read again.
        if (rc != WAIT_OBJECT_0 + 1 && usbd->lpIsTransferComplete(hTransfer))
          DeliverTransfer(pChannel, hTransfer, pBuffer);
        Sleep(25);
      }
      // 6. Close, and settle the suspended mark.
      usbd->lpCloseTransfer(hTransfer);
      // A transfer that stays pending for the whole interval without failing is taken as a sign
      // that the bus works again. With the host awake both pipes are reset and the mark cleared;
      // with it asleep the mark stays for the next round.
      if (isPortSuspended && bTimedOut) {
        if (!g_IsTerminalSuspended) {
          ResetBulkPipes(pChannel);
          isPortSuspended = FALSE;
          SignalPortActivity(FALSE);
          SignalPortActivity(TRUE);
        } else {
          Sleep(1000);
        }
        continue;
      }
    }
    // 7. A transfer that failed while the bus suspends waits for the resume.
    if (IsEventSet(gModem.hUSBSuspendEvent) && (hTransfer == nullptr || bError)) {
      // The next round then uses the bounded wait, and resets the pipe once the suspend event is
      // clear.
      isPortSuspended = TRUE;
      Sleep(gdwResumeDetectInterval);
    }
  }
  if (pBuffer != nullptr) VEKFreeMemory(pBuffer);
  NKDbgPrintfW(u"\nusbmodem BulkInThread, Channel #%d Exit, tickCount = %d\r\n", pChannel->bInterfaceNumber,
               GetTickCount());
  return 0;
}

DWORD BulkOutThread(LPVOID pParam) {
  auto* pChannel = static_cast<USB_CHANNEL*>(pParam);
  TestHold(TestHoldPoint::BulkOutThreadStart, pChannel->bInterfaceNumber);
  COMMPORT_MDD* pMdd = pChannel->pCommportMdd;
  if (pMdd == nullptr) {
    NKDbgPrintfW(u"usbmodem: BulkOutThread Channel #%d Exit prematurely, no MDD.\r\n", pChannel->bInterfaceNumber);
    return 0;
  }
  if (pChannel->hBulkOutStartedEvent != nullptr) SetEvent(pChannel->hBulkOutStartedEvent);
  BYTE* pBuffer = static_cast<BYTE*>(VEKCreateMemory(kBulkTransferSize));
  // The low 11 bits of wMaxPacketSize hold the packet size: 0x1200 gives 0x200, or 512. Zero
  // stands for an unknown size and turns the closing packet off, which also keeps the modulo below
  // from dividing by zero.
  const DWORD dwMaxPacket =
      pChannel->pBulkOutEndpoint != nullptr && pChannel->pBulkOutEndpoint->wMaxPacketSize != 0
          ? pChannel->pBulkOutEndpoint->wMaxPacketSize & 0x7FF
          : 0;
  while (pBuffer != nullptr && InstanceInForce() && !IsDeviceRemoved()) {
    // The ring comes first, so when both events are set the data is reported and the close is left
    // to the removal check in the loop condition.
    const HANDLE waits[2] = {pMdd->TransmitRing.GetDataEvent(), gModem.hDeviceCloseEvent};
    const DWORD rc = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    if (rc == WAIT_OBJECT_0 + 1) {
      NKDbgPrintfW(u"usbmodem BulkOutThread exits because hDeviceCloseEvent is set\r\n");
      break;
    }
    if (rc != WAIT_OBJECT_0) {
      NKDbgPrintfW(u"usbmodem BulkOutThread wait failed, result = 0x%x, error = %d\r\n", rc, GetLastError());
      // Keeps a wait that fails at once from spinning.
      Sleep(25);
      continue;
    }
    DWORD dwCount = 0;
    // An empty ring makes Read reset the data event, so the next wait blocks again.
    if (!pMdd->TransmitRing.Read(pBuffer, kBulkTransferSize, &dwCount) || dwCount == 0) continue;
    EnsurePortResumed(kResumeWaitMs);
    // With 512-byte packets, 1024 bytes fill two whole packets and need the empty one after them;
    // 1000 bytes end in a short packet of 488 and do not.
    BOOL bSent = TransmitBytes(pChannel, pBuffer, dwCount);
    // A transfer of whole packets is ended by a zero-length packet.
    if (bSent && dwMaxPacket != 0 && dwCount % dwMaxPacket == 0) bSent = TransmitBytes(pChannel, pBuffer, 0);
    if (!bSent) {
      // Nothing drains the ring any more: later writes fail.
      pMdd->bTransmitFailed = TRUE;
      break;
    }
  }
  if (pBuffer != nullptr) VEKFreeMemory(pBuffer);
  NKDbgPrintfW(u"usbmodem: BulkOutThread Channel #%d Exit, tickCount = %d\r\n", pChannel->bInterfaceNumber,
               GetTickCount());
  return 0;
}
