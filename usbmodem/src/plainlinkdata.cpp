// The Plainlink data path: the bulk-out thread (the stack's packets as
// Ethernet frames, the ARP reply, the DHCP discover and request), the two
// bulk-in threads (TLP-framed transfers, or one frame per transfer received
// straight into a packet), and the frame handlers that answer ARP, follow the
// DHCP exchange and hand IP packets to the stack.
#include <cstring>

#include "kwd.h"
#include "serial.h"
#include "transport.h"

namespace {

// Upper limit of the wait for hInstanceEvent: a thread that has not seen it set after 60 seconds
// logs its exit line and ends without touching the pipes.
constexpr DWORD kInstanceWaitMs = 60000;
constexpr DWORD kPacketRetryMs = 100;
constexpr DWORD kAbortPauseMs = 25;
// Bit tested in gModem.DataCapabilities, both when the bulk-in routine is chosen and on each
// transfer of BulkInPlainlinkThread. A value of 0x06 has it, 0x03 does not.
constexpr BYTE kTlpCapability = 0x04;

// Tested between blocking steps by every loop of the data threads, so hInstanceEvent has to stay
// set for as long as they should run, and hStopEvent has to stay set once signalled, since both
// threads test it.
BOOL Running(PLAINLINK_CHANNEL* p) {
  return IsEventSet(hInstanceEvent) && !IsDeviceRemoved() && !IsEventSet(p->hStopEvent);
}

DWORD MaxPacketOut(const PLAINLINK_CHANNEL* p) {
  // The low 11 bits of wMaxPacketSize are the packet size in bytes; the bits above them have other
  // uses. A missing endpoint gives 0, which makes SendFrame skip the zero-length packet and also
  // keeps its modulo from dividing by zero.
  return p->pBulkOutEndpoint != nullptr ? p->pBulkOutEndpoint->wMaxPacketSize & 0x7FF : 0;
}

// A frame and, when it fills whole packets, the zero-length packet after it.
BOOL SendFrame(PLAINLINK_CHANNEL* p, const BYTE* pFrame, DWORD dwLength) {
  // Asks for a resume and waits for the suspend event to clear; the transfer is tried whatever the
  // result.
  EnsurePortResumed(kResumeWaitMs);
  BOOL bSent = TransmitBytesPlainlink(p, pFrame, dwLength);
  const DWORD dwMax = MaxPacketOut(p);
  // A bulk transfer ends at a short packet. With 512-byte packets, 1000 bytes end in one of 488,
  // but 1024 bytes fill two packets exactly and need the empty one to mark the end. If that one
  // fails, the whole frame counts as failed.
  if (bSent && dwMax != 0 && dwLength % dwMax == 0) bSent = TransmitBytesPlainlink(p, pFrame, 0);
  return bSent;
}

// An ARP frame from the module: requests are answered, the rest dropped.
void HandleArp(const BYTE* pFrame, DWORD dwLength) {
  if (!IsArpRequest(pFrame, dwLength)) return;
  NKDbgPrintfW(u"usbmodem: Received ARP request.\r\n");
  // The reply is filled in before the event is set, because the bulk-out thread copies it as soon
  // as it wakes.
  gArpReply.FillFrom(pFrame);
  SetEvent(gModem.hArpReplyEvent);
}


// The receive loop both bulk-in threads share. `take` gives the buffer of the
// next transfer (NULL: none now), `deliver` gets the bytes of a transfer.
template <typename Take, typename Deliver>
void ReceiveLoop(PLAINLINK_CHANNEL* p, DWORD dwSize, Take take, Deliver deliver) {
  LPCUSB_FUNCS usbd = gModem.lpUSBDIFuncs;
  while (Running(p)) {
    // Cleared before the next transfer is issued, so that an earlier completion cannot be taken
    // for the new one.
    ResetEvent(p->hBulkInTransferEvent);
    const HANDLE resumed[3] = {gModem.hDeviceCloseEvent, p->hStopEvent, gModem.hDeviceResumedEvent};
    // Holds the loop while the bus is not resumed. With several events set the lowest index wins,
    // so close and stop go before the resumed event; a failed wait also leaves the loop.
    if (WaitForMultipleObjects(3, resumed, FALSE, INFINITE) != WAIT_OBJECT_0 + 2) break;
    BOOL bResumed = FALSE;
    while (g_IsTerminalSuspended && Running(p)) {
      // The pulse reaches only threads already waiting. A wake between the test of the flag and
      // this wait is caught by hHostAwakeEvent, which SetTerminalSuspended sets after clearing the
      // flag and leaves set.
      const HANDLE sleeping[4] = {gModem.hDeviceCloseEvent, p->hStopEvent, gModem.hHostSleepPulseEvent,
                                  gModem.hHostAwakeEvent};
      const DWORD rc = WaitForMultipleObjects(4, sleeping, FALSE, INFINITE);
      // Leaves the inner loop only; the Running test below decides whether the thread ends.
      if (rc != WAIT_OBJECT_0 + 2 && rc != WAIT_OBJECT_0 + 3) break;
      SignalPortActivity(FALSE);
      SignalPortActivity(TRUE);
      bResumed = TRUE;
      Sleep(gdwResumeDetectInterval);
    }
    if (!Running(p)) break;
    if (bResumed && !ResetPipe(p->hBulkInPipe))
      NKDbgPrintfW(u"Plainlink: isClearPortSuspended = TRUE, Reset IN Pipe fail tickCount = %d\r\n", GetTickCount());
    // Asked for only after the waits, so no new packet is taken from the pool while the bus or the
    // host sleeps.
    BYTE* pBuffer = take();
    if (pBuffer == nullptr) {
      Sleep(kPacketRetryMs);
      continue;
    }
    // Returns at once and sets the event on completion. Short transfers are accepted because
    // dwSize is the room in the buffer, not the length expected.
    USB_TRANSFER hTransfer = usbd->lpIssueBulkTransfer(p->hBulkInPipe, SetEventOnCompletion, p->hBulkInTransferEvent,
                                                       USB_IN_TRANSFER | USB_NO_WAIT | USB_SHORT_TRANSFER_OK, dwSize,
                                                       pBuffer, 0);
    if (hTransfer == nullptr) {
      if (IsDeviceRemoved()) break;
      Sleep(1000);
      continue;
    }
    // No timeout: the read stays posted until data, a stop or a host-sleep pulse arrives. If stop
    // and completion are both set, stop is reported, and the branch below still delivers the
    // bytes.
    const HANDLE waits[3] = {p->hStopEvent, p->hBulkInTransferEvent, gModem.hHostSleepPulseEvent};
    const DWORD rc = WaitForMultipleObjects(3, waits, FALSE, INFINITE);
    DWORD dwBytes = 0, dwStatus = USB_NOT_COMPLETE_ERROR;
    if (rc == WAIT_OBJECT_0 + 1 && usbd->lpGetTransferStatus(hTransfer, &dwBytes, &dwStatus) &&
        dwStatus == USB_NO_ERROR) {
      if (dwBytes != 0) deliver(pBuffer, dwBytes);
    } else {
      // Stopped, a host-sleep change or a failed transfer: what arrived is kept.
      usbd->lpAbortPipeTransfers(p->hBulkInPipe, 0);
      dwBytes = 0;
      // The transfer may have completed between the wake and the abort, so its bytes are fetched
      // again. One that signalled completion but failed its status check has rc equal to
      // WAIT_OBJECT_0 + 1 and delivers nothing.
      if (usbd->lpIsTransferComplete(hTransfer) && usbd->lpGetTransferStatus(hTransfer, &dwBytes, &dwStatus) &&
          dwBytes != 0 && rc != WAIT_OBJECT_0 + 1)
        deliver(pBuffer, dwBytes);
      if (Running(p)) Sleep(kAbortPauseMs);
    }
    usbd->lpCloseTransfer(hTransfer);
    // Keeps the loop from issuing again at once on a bus being suspended, when the last wait ended
    // without a completion.
    if (IsEventSet(gModem.hUSBSuspendEvent) && rc != WAIT_OBJECT_0 + 1 && Running(p)) Sleep(gdwResumeDetectInterval);
  }
}

// The attach in force, and its hold on the threads (the host-sleep state it
// keeps set until its settings are read and the module told) ended.
BOOL WaitForInstance(PLAINLINK_CHANNEL* p, LPCWSTR pszExitLine) {
  if (WaitForSingleObject(hInstanceEvent, kInstanceWaitMs) != WAIT_OBJECT_0) {
    NKDbgPrintfW(pszExitLine, GetTickCount());
    return FALSE;
  }
  while (g_IsTerminalSuspended && Running(p)) Sleep(kPacketRetryMs);
  // Also reached when a stop ended the wait for the host to wake; the callers' own loops test
  // Running first and then do no transfer.
  return TRUE;
}

}  // namespace

// Issues one transfer and blocks until it completes, times out or is stopped. Calls must not
// overlap, since they share hBulkOutTransferEvent. A length of 0 sends a zero-length packet.
BOOL TransmitBytesPlainlink(PLAINLINK_CHANNEL* p, const BYTE* pData, DWORD n) {
  LPCUSB_FUNCS usbd = gModem.lpUSBDIFuncs;
  ResetEvent(p->hBulkOutTransferEvent);
  USB_TRANSFER hTransfer = usbd->lpIssueBulkTransfer(p->hBulkOutPipe, SetEventOnCompletion, p->hBulkOutTransferEvent,
                                                     USB_NO_WAIT | USB_SHORT_TRANSFER_OK, n, const_cast<BYTE*>(pData), 0);
  if (hTransfer == nullptr) {
    NKDbgPrintfW(u"usbmodem TransmitBytesPlainlink: could not issue the transfer, error %d\r\n", GetLastError());
    return FALSE;
  }
  const HANDLE waits[2] = {p->hStopEvent, p->hBulkOutTransferEvent};
  const DWORD rc = WaitForMultipleObjects(2, waits, FALSE, kBulkOutTimeoutMs);
  DWORD dwBytes = 0, dwError = USB_NO_ERROR;
  if (rc == WAIT_OBJECT_0 + 1 && usbd->lpIsTransferComplete(hTransfer) &&
      usbd->lpGetTransferStatus(hTransfer, &dwBytes, &dwError) && dwError == USB_NO_ERROR) {
    usbd->lpCloseTransfer(hTransfer);
    return TRUE;
  }
  // The transfer must be over before the return, because pData can be an array on the caller's
  // stack. The abort covers everything queued on the pipe.
  usbd->lpAbortPipeTransfers(p->hBulkOutPipe, 0);
  // Only a bus error leads to a pipe reset; a plain timeout or a stop does not. The result is
  // FALSE either way, and the frame is not sent again here.
  if (usbd->lpIsTransferComplete(hTransfer) && usbd->lpGetTransferStatus(hTransfer, &dwBytes, &dwError) &&
      USB_IS_BUS_ERROR(dwError)) {
    const BOOL bReset = ResetPipe(p->hBulkOutPipe);
    NKDbgPrintfW(u"usbmodem TransmitBytesPlainlink: ResetPipe returns %d, bus error = 0x%x, tickCount = %d\r\n", bReset,
                 dwError, GetTickCount());
  }
  usbd->lpCloseTransfer(hTransfer);
  return FALSE;
}

// ---- receive

void EthernetFrameHandlerRil(const BYTE* pFrame, DWORD dwLength, void* pChannel) {
  auto* p = static_cast<PLAINLINK_CHANNEL*>(pChannel);
  // The upper limit protects the copy into the packet's frame buffer. The lower one protects the
  // subtraction below: one byte less than a header would wrap to 4294967295.
  if (dwLength < kEthHeaderSize || dwLength > kEthMaxFrame) {
    NKDbgPrintfW(u"usbmodem: EthernetFrameHandlerRil frame of %d bytes dropped\r\n", dwLength);
    return;
  }
  if (IsArpFrame(pFrame, dwLength)) {
    HandleArp(pFrame, dwLength);
    return;
  }
  KWD_MDD* pMdd = p != nullptr ? p->pMdd : nullptr;
  // A copy, so the callback tested is the one called. pMdd is dereferenced only after a receive
  // callback has been found.
  const RILNDISCALLBACKS cb = KwdCallbacks(pMdd);
  if (cb.pfnNdisReceivingPacketCB == nullptr) {
    NKDbgPrintfW(u"usbmodem: EthernetFrameHandlerRil no receive callback\r\n");
    return;
  }
  RilPacketEntry* e = pMdd->pRilPacketPool->Allocate();
  if (e == nullptr) {
    NKDbgPrintfW(u"usbmodem: EthernetFrameHandlerRil packet pool empty\r\n");
    return;
  }
  memcpy(e->frame, pFrame, dwLength);
  // The whole frame is copied, but the count given to the stack leaves out the Ethernet header.
  e->packet.NDISBuffer[0].cByteCount = dwLength - kEthHeaderSize;
  cb.pfnNdisReceivingPacketCB(cb.pRilCallbackContext, &e->packet);
}

// The result tells who owns the entry: after TRUE the stack has it and the caller must not touch
// it again; after FALSE the caller keeps it and can receive into it once more.
BOOL EthernetFrameHandlerRilPacket(PLAINLINK_CHANNEL* p, RilPacketEntry* e) {
  KickIdleTimer();
  const BYTE* pFrame = e->frame;
  // Adds back the header that the bulk-in thread took off the count, giving the length of the
  // whole frame.
  const DWORD dwLength = e->packet.NDISBuffer[0].cByteCount + kEthHeaderSize;
  BYTE abServer[4], abAddress[4];
  const BYTE bType = DhcpReplyType(pFrame, dwLength, abServer, abAddress);
  if (bType == kDhcpOffer) {
    // Stored before the event is set, as the bulk-out thread builds its request from it. The offer
    // is not consumed here: it goes on through the checks below like other frames.
    gDhcp.TakeOffer(abServer, abAddress);
    SetEvent(gModem.hDhcpRequestEvent);
  } else if (bType != 0 && bType != kDhcpAck) {
    NKDbgPrintfW(u"EthernetFrameHandlerRilPacket unexpected DHCP message 0x%x\r\n", bType);
  }
  if (IsArpFrame(pFrame, dwLength)) {
    HandleArp(pFrame, dwLength);
    return FALSE;
  }
  if (EtherTypeOf(pFrame) != kEtherTypeIp) {
    NKDbgPrintfW(u"usbmodem: EthernetFrameHandlerRil unhandled ethernet type 0x%2.2x 0x%2.2x\r\n", pFrame[ETH_TYPE],
                 pFrame[ETH_TYPE + 1]);
    return FALSE;
  }
  KWD_MDD* pMdd = p->pMdd;
  const RILNDISCALLBACKS cb = KwdCallbacks(pMdd);
  if (cb.pfnNdisReceivingPacketCB == nullptr) {
    NKDbgPrintfW(u"usbmodem: EthernetFrameHandlerRil no receive callback\r\n");
    return FALSE;
  }
  // Taken before the binding, perhaps: the packet carries the context id of now.
  e->packet.dwContextId = pMdd->pRilPacketPool->ContextId();
  cb.pfnNdisReceivingPacketCB(cb.pRilCallbackContext, &e->packet);  // the stack owns it until it comes back
  return TRUE;
}

DWORD BulkInPlainlinkThread(LPVOID pParam) {
  auto* p = static_cast<PLAINLINK_CHANNEL*>(pParam);
  if (!WaitForInstance(p, u"usbmodem BulkInPlainlinkThread exits, tickCount = %d\r\n")) return 0;
  SetEvent(p->hBulkInTransferEvent);
  const DWORD dwSize = gdwDefaultTransferSize == 1 ? kSmallTransferSize : kBulkTransferSize;
  BYTE* pBuffer = static_cast<BYTE*>(VEKCreateMemory(dwSize));
  if (pBuffer != nullptr) {
    // Done once per run, before the first transfer, so nothing the parser kept from an earlier run
    // is mixed into this one.
    ResetTlpParser();
    ReceiveLoop(
        p, dwSize, [&] { return pBuffer; },
        [&](const BYTE* pBytes, DWORD n) {
          KickIdleTimer();
          // Read again for each transfer: without the bit, the transfer is handled as one bare
          // frame.
          if ((gModem.DataCapabilities & kTlpCapability) != 0) {
            ParseTlpTransfer(pBytes, n, p, EthernetFrameHandlerRil);
          } else {
            EthernetFrameHandlerRil(pBytes, n, p);
          }
        });
    VEKFreeMemory(pBuffer);
  }
  NKDbgPrintfW(u"usbmodem: BulkInPlainlinkThread Channel #%d Exit, tickCount = %d\r\n", p->bInterfaceNumber,
               GetTickCount());
  return 0;
}

DWORD BulkInPlainlinkNoTlpThread(LPVOID pParam) {
  auto* p = static_cast<PLAINLINK_CHANNEL*>(pParam);
  if (!WaitForInstance(p, u"usbmodem BulkInPlainlinkNoTlpThread exits, tickCount = %d\r\n")) return 0;
  SetEvent(p->hBulkInTransferEvent);
  KWD_MDD* pMdd = p->pMdd;
  if (pMdd != nullptr) {
    // The packet being received into. It stays held across short, dropped and aborted transfers,
    // and a new one is allocated only after the stack has taken it.
    RilPacketEntry* pHeld = nullptr;
    ReceiveLoop(
        p, kEthMaxFrame,
        [&]() -> BYTE* {
          if (pHeld == nullptr) pHeld = pMdd->pRilPacketPool->Allocate();
          if (pHeld == nullptr) {
            NKDbgPrintfW(u"usbmodem: BulkInPlainlinkNoTlpThread Failed to allocate RILNDISPACKET.\r\n");
            return nullptr;
          }
          return pHeld->frame;  // the header lands in the room before the buffer
        },
        [&](const BYTE*, DWORD n) {
          // Too short for the subtraction below; the packet stays held for the next transfer. The
          // other limit comes from the transfer size, kEthMaxFrame.
          if (n < kEthHeaderSize) {
            NKDbgPrintfW(u"usbmodem: BulkInPlainlinkNoTlpThread frame of %d bytes dropped\r\n", n);
            return;
          }
          pHeld->packet.NDISBuffer[0].cByteCount = n - kEthHeaderSize;
          if (EthernetFrameHandlerRilPacket(p, pHeld)) pHeld = nullptr;
        });
    // A packet handed to the stack has left pHeld null, so only one still owned here goes back to
    // the pool.
    if (pHeld != nullptr) pMdd->pRilPacketPool->Release(&pHeld->packet);
  }
  NKDbgPrintfW(u"usbmodem: BulkInPlainlinkNoTlpThread Channel #%d Exit, tickCount = %d\r\n", p->bInterfaceNumber,
               GetTickCount());
  return 0;
}

// ---- send

DWORD BulkOutPlainlinkThread(LPVOID pParam) {
  auto* p = static_cast<PLAINLINK_CHANNEL*>(pParam);
  if (!WaitForInstance(p, u"usbmodem BulkOutPlainlinkThread exits, tickCount = %d\r\n")) return 0;
  KWD_MDD* pMdd = p->pMdd;
  RilOutContextPool* pool = pMdd != nullptr ? pMdd->pRilOutContextPool : nullptr;
  // The values are the indexes into waits and must keep its order. The order is also the priority:
  // close and stop first, then the ARP and DHCP frames, then the stack's packets.
  enum { kClose, kStop, kArp, kDiscover, kRequest, kSend };
  HANDLE waits[6] = {gModem.hDeviceCloseEvent, p->hStopEvent,         gModem.hArpReplyEvent,
                     gModem.hDhcpDiscoverEvent, gModem.hDhcpRequestEvent, pool != nullptr ? pool->SendEvent() : nullptr};
  // The send event is last so that it can be left out of the count when there is no packet device;
  // ARP and DHCP frames are still sent then.
  const DWORD dwWaits = pool != nullptr ? 6 : 5;
  BOOL bFailed = FALSE;
  while (!bFailed && Running(p)) {
    const DWORD rc = WaitForMultipleObjects(dwWaits, waits, FALSE, INFINITE);
    if (rc == WAIT_OBJECT_0 + kClose) {
      NKDbgPrintfW(u"usbmodem BulkOutPlainlinkThread exits because hDeviceCloseEvent is set\r\n");
      break;
    }
    if (rc == WAIT_OBJECT_0 + kStop) break;
    if (rc == WAIT_OBJECT_0 + kSend) {
      RilOutContext* c = pool->TakePending();
      if (c == nullptr) continue;
      // A packet taken while the host sleeps is not kept for later: it is reported back below, and
      // the loop goes on because bFailed stays FALSE.
      if (g_IsTerminalSuspended) {
        NKDbgPrintfW(u"%s Data transfer not allowed while gDevicePwrState = D%d, g_IsTerminalSuspended = %d\r\n",
                     u"usbmodem BulkOutPlainlinkThread:", gDevicePwrState.load(), g_IsTerminalSuspended.load());
      } else {
        bFailed = !SendFrame(p, c->frame, c->dwFrameLength);
      }
      CompleteRilOut(pool, c);  // sent, dropped or failed: reported once
      continue;
    }
    BYTE frame[kDhcpFrameSize];
    DWORD dwLength = 0;
    if (rc == WAIT_OBJECT_0 + kArp) {
      NKDbgPrintfW(u"usbmodem: BulkOutPlainlinkThread sending ARP response.\r\n");
      // Cleared before the copy: a request arriving after the copy sets the event again and gets
      // its own reply, where a later reset would lose it.
      ResetEvent(gModem.hArpReplyEvent);  // a later request sets it again
      gArpReply.CopyTo(frame);
      dwLength = kArpFrameSize;
    } else if (rc == WAIT_OBJECT_0 + kDiscover) {
      NKDbgPrintfW(u"usbmodem: BulkOutPlainlinkThread sending DHCP discovery.\r\n");
      ResetEvent(gModem.hDhcpDiscoverEvent);  // a later request sets it again
      gDhcp.CopyDiscover(frame);
      dwLength = kDhcpFrameSize;
    } else if (rc == WAIT_OBJECT_0 + kRequest) {
      NKDbgPrintfW(u"usbmodem: BulkOutPlainlinkThread sending DHCP request.\r\n");
      ResetEvent(gModem.hDhcpRequestEvent);  // a later request sets it again
      gDhcp.CopyRequest(frame);
      dwLength = kDhcpFrameSize;
    } else {
      NKDbgPrintfW(u"usbmodem BulkOutPlainlinkThread wait failed, result = 0x%x, error = %d\r\n", rc, GetLastError());
      Sleep(kAbortPauseMs);
      continue;
    }
    // One failed frame ends the loop, and with it the thread, just as for a packet from the stack.
    bFailed = !SendFrame(p, frame, dwLength);
  }
  // Nothing more goes out: packets still waiting, and any sent later, are
  // reported back unsent.
  if (pool != nullptr) {
    // Sending is disabled before the queue is emptied; in the other order a packet queued between
    // the two calls could be left waiting.
    pool->EnableSend(FALSE);
    ReleasePendingOut(pMdd);
  }
  NKDbgPrintfW(u"usbmodem: BulkOutPlainlinkThread Channel #%d Exit, tickCount = %d\r\n", p->bInterfaceNumber,
               GetTickCount());
  return 0;
}

// ---- life

void StartPlainlinkDataThreads(PLAINLINK_CHANNEL& p, LPCWSTR pszKey) {
  struct Start {
    HANDLE* phThread;
    LPTHREAD_START_ROUTINE routine;
    const char16_t* value;
    DWORD dwDefault;
    const char16_t* direction;
  };
  // Decides the bulk-in routine once, at the start: TLP transfers go through a buffer and the
  // parser, otherwise each frame is received straight into a pool packet.
  const bool bTlp = (gModem.DataCapabilities & kTlpCapability) != 0;
  const Start starts[] = {
      {&p.hBulkInThread, bTlp ? BulkInPlainlinkThread : BulkInPlainlinkNoTlpThread, u"InThreadPriority", 106, u"bulkin"},
      {&p.hBulkOutThread, BulkOutPlainlinkThread, u"OutThreadPriority", 251, u"bulkout"}};
  for (const Start& s : starts) {
    const bool bIn = s.phThread == &p.hBulkInThread;
    // A direction without a pipe gets no thread, and the other one is still started.
    if ((bIn ? p.hBulkInPipe : p.hBulkOutPipe) == nullptr) continue;
    *s.phThread = CreateThread(nullptr, 0, s.routine, &p, 0, nullptr);
    if (*s.phThread == nullptr) continue;
    // Preset with the default, 106 for bulk-in and 251 for bulk-out. Lower numbers are more urgent
    // on Windows CE, so by default receiving goes before sending.
    DWORD dwPriority = s.dwDefault;
    RegReadDword(HKEY_LOCAL_MACHINE, pszKey, s.value, &dwPriority);
    // The thread is already running by now; if this fails it goes on at the priority it was
    // created with.
    if (CeSetThreadPriority(*s.phThread, static_cast<int>(dwPriority))) {
      NKDbgPrintfW(u"%s Channel %d %s thread priority is set to %d.\r\n", u"usbmodem InitializePlainlinkChannel:",
                   p.bInterfaceNumber, s.direction, dwPriority);
    } else {
      NKDbgPrintfW(u"%s Failed to set channel %d %s thread priority to %d.\r\n", u"usbmodem InitializePlainlinkChannel:",
                   p.bInterfaceNumber, s.direction, dwPriority);
    }
  }
}

// The bulk-out and no-TLP threads read this pointer once, after their wait for the instance, and
// keep it, so a record must stay valid until StopPlainlinkDataThreads has ended them.
void LinkPlainlinkDevice(KWD_MDD* pMdd) { gModem.PlainlinkChannel.pMdd = pMdd; }

void StopPlainlinkDataThreads() {
  PLAINLINK_CHANNEL& p = gModem.PlainlinkChannel;
  if (!p.bInitialized) return;
  // Wakes both threads from their waits, including one in the middle of a transfer. The event is
  // not cleared here, and data threads started while it is set leave without moving data.
  SetEvent(p.hStopEvent);
  EndThread(&p.hBulkInThread, u"usbmodem BulkInPlainlinkThread, channel %d exit timeout\r\n", p.bInterfaceNumber);
  EndThread(&p.hBulkOutThread, u"usbmodem BulkOutPlainlinkThread, channel %d exit timeout\r\n", p.bInterfaceNumber);
}
