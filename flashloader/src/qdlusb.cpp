// The USB side of the download driver: the exports, the attach with its
// settings, channels and threads, the bulk threads and their transfers, and
// the tear-down when the module leaves the bus.
#include <cstdlib>
#include <cstring>
#include <new>

#include "qdldevice.h"

// C linkage keeps the plain function names, by which the USB stack looks up a driver's entry
// points.
#define QDL_EXPORT extern "C" __attribute__((visibility("default")))

// There is one device record and one set of events, so the driver serves one module at a time; an
// attach during a running download leaves them alone.
QDL_DEVICE g_QdlDevice;
// Head of a circular list with one channel for each interface, NULL when there is none. The state
// machine talks on the head channel only.
QDL_CHANNEL* g_pHeadChannel = NULL;
QDL_SETTINGS g_QdlSettings = {10, 106, 106, 1};
// Errors counted since the attach, raised from several threads.
std::atomic<DWORD> g_dwRetryCount(0);
BOOL g_fSecondGen = FALSE;
BOOL g_fFolderLayout = TRUE;
HANDLE g_hModemNeedsShutdown = NULL;
HANDLE g_hQdlEvent = NULL;
HANDLE g_hShutdownRequest = NULL;
// Manual-reset, so one signal at removal reaches every thread that waits on it or polls it.
HANDLE g_hDeviceCloseEvent = NULL;
// Signalled from the set-up of the channels to the end of the tear-down. The bulk threads run only
// while it is set, and a new attach waits for it to clear.
HANDLE g_hRunning = NULL;
HANDLE g_hAbort = NULL;

namespace {

void DisplayMemoryStatus() {
  MEMORYSTATUS status = {};
  status.dwLength = sizeof(status);
  GlobalMemoryStatus(&status);
  NKDbgPrintfW(u"%s Total physical %d, available %d; total virtual %d, available %d.\r\n",
               QDL_TAG("DisplayMemoryStatus"), status.dwTotalPhys, status.dwAvailPhys, status.dwTotalVirtual,
               status.dwAvailVirtual);
}

void ReadSettings() {
  // The defaults are put back first, so a value read at an earlier attach does not survive once
  // its registry entry is gone.
  g_QdlSettings = {10, 106, 106, 1};
  HKEY hKey = NULL;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, QDL_SETTINGS_KEY, 0, 0, &hKey) != ERROR_SUCCESS) return;
  // Writes the target only when the value exists, fits a DWORD and has that type; otherwise the
  // default stays in place. The last three calls can therefore ignore the result.
  auto read = [&](const WCHAR* pszName, DWORD* pdw) {
    DWORD dwType = 0;
    DWORD dwValue = 0;
    DWORD cb = sizeof(dwValue);
    if (RegQueryValueExW(hKey, pszName, NULL, &dwType, reinterpret_cast<BYTE*>(&dwValue), &cb) != ERROR_SUCCESS ||
        dwType != REG_DWORD)
      return FALSE;
    *pdw = dwValue;
    return TRUE;
  };
  if (read(u"MaximumRetries", &g_QdlSettings.dwMaximumRetries)) {
    QDLMSG("ReadSettings", u"%s Maximum retry setting from registry: %d.\r\n", g_QdlSettings.dwMaximumRetries);
  } else {
    QDLMSG("ReadSettings", u"%s Maximum retries unspecified, use default max %d retries.\r\n",
           g_QdlSettings.dwMaximumRetries);
  }
  read(u"InThreadPriority", &g_QdlSettings.dwInThreadPriority);
  read(u"OutThreadPriority", &g_QdlSettings.dwOutThreadPriority);
  read(u"FailurePrompt", &g_QdlSettings.dwFailurePrompt);
  RegCloseKey(hKey);
}

// Clearing the handle makes a second call harmless and lets other code test whether the event
// exists.
void CloseEvent(HANDLE* ph) {
  if (*ph) CloseHandle(*ph);
  *ph = NULL;
}

// The USB stack calls this when a transfer ends, with the event given at issue time. It only wakes
// the waiting thread, which then fetches the status itself.
DWORD NotifyDone(LPVOID pvEvent) {
  SetEvent(static_cast<HANDLE>(pvEvent));
  return 0;
}

// Aborts the pipe's transfers after a failure and logs the transfer's status.
void AbortAfterFailure(QDL_CHANNEL* pChannel, USB_PIPE hPipe, USB_TRANSFER hTransfer) {
  LPCUSB_FUNCS f = pChannel->pDevice->lpUsbFuncs;
  if (f->lpAbortPipeTransfers(hPipe, 0)) {
    QDLMSG("TransmitBytes", u"%s Transfer aborted.\r\n");
  } else {
    DWORD cb = 0, dwStatus = 0;
    f->lpGetTransferStatus(hTransfer, &cb, &dwStatus);
    QDLMSG("TransmitBytes", u"%s Abort failed; transfer status %08x.\r\n", dwStatus);
  }
}

// One bulk OUT transfer of the bytes, waited for; TRUE when all went out.
// *pfGone tells a failure that came from the module leaving the bus.
BOOL TransmitBytes(QDL_CHANNEL* pChannel, BYTE* pb, DWORD cb, BOOL* pfGone) {
  *pfGone = FALSE;
  LPCUSB_FUNCS f = pChannel->pDevice->lpUsbFuncs;
  // The event is manual-reset and still set from the previous transfer; without this the wait
  // below would return before the new one has ended.
  ResetEvent(pChannel->hWriteDoneEvent);
  // A length of 0 sends a zero-length packet, for which no buffer is passed.
  USB_TRANSFER hTransfer = f->lpIssueBulkTransfer(pChannel->hOutPipe, NotifyDone, pChannel->hWriteDoneEvent,
                                                  USB_OUT_TRANSFER, cb, cb ? pb : NULL, 0);
  if (!hTransfer) {
    const DWORD dwError = GetLastError();
    QDLMSG("TransmitBytes", u"%s Issue transfer failed at error:%d.\r\n", dwError);
    *pfGone = dwError == ERROR_DEVICE_REMOVED;
    return FALSE;
  }
  BOOL fOk = FALSE;
  // Besides the end of the transfer, the channel's close event ends the wait, so that a tear-down
  // is not held up by a transfer that never completes. That case leaves *pfGone FALSE;
  // BulkOutThread recognises it by g_hDeviceCloseEvent, which is set earlier.
  const HANDLE rgh[] = {pChannel->hCloseEvent, pChannel->hWriteDoneEvent};
  const DWORD dwWait = WaitForMultipleObjects(2, rgh, FALSE, INFINITE);
  if (dwWait == WAIT_OBJECT_0 + 1) {
    if (f->lpIsTransferComplete(hTransfer)) {
      DWORD cbDone = 0, dwStatus = 0;
      f->lpGetTransferStatus(hTransfer, &cbDone, &dwStatus);
      if (dwStatus == USB_NO_ERROR) {
        fOk = TRUE;
      } else {
        *pfGone = dwStatus == USB_DEVICE_GONE_ERROR;
        QDLMSG("TransmitBytes", u"***%s Transfer status error = %08x***\r\n", dwStatus);
      }
    } else {
      QDLMSG("TransmitBytes", u"%s Incomplete Write\r\n");
    }
  } else {
    QDLMSG("TransmitBytes", u"%s Bulkout Abort\r\n");
  }
  // Aborted before the handle is closed, because the status query in the helper still needs the
  // handle and the transfer may still be pending.
  if (!fOk) AbortAfterFailure(pChannel, pChannel->hOutPipe, hTransfer);
  f->lpCloseTransfer(hTransfer);
  return fOk;
}

// A failure is only logged; the thread goes on at the priority it has.
void SetPriority(HANDLE hThread, DWORD dwPriority, const WCHAR* pszWhich, UCHAR bInterface) {
  if (CeSetThreadPriority(hThread, (int)dwPriority)) {
    QDLMSG("USBDeviceAttach", u"%s %s thread of interface %d at priority %d.\r\n", pszWhich, bInterface, dwPriority);
  } else {
    QDLMSG("USBDeviceAttach", u"%s Failed to set the %s thread of interface %d to priority %d.\r\n", pszWhich,
           bInterface, dwPriority);
  }
}

// Waits for a thread of the device and closes its handle. One that does not
// end in time is logged and still waited for: what it uses is freed next.
void JoinThread(HANDLE* ph, const WCHAR* pszTimeout, DWORD dwArg) {
  // No handle means that the thread was never started, as after a failed attach or for an
  // interface without that pipe.
  if (!*ph) return;
  if (WaitForSingleObject(*ph, QDL_THREAD_EXIT_WAIT_MS) != WAIT_OBJECT_0) {
    NKDbgPrintfW(pszTimeout, QDL_TAG("USBDeviceNotifications"), dwArg);
    WaitForSingleObject(*ph, INFINITE);
  }
  CloseHandle(*ph);
  *ph = NULL;
}

// Frees only the records, so threads, handles and buffers must be gone before. The next pointer is
// read before the delete, and the loop ends when it is back at the address of the head, which is
// compared but no longer followed. With a single channel, next is the head itself and one pass is
// enough.
void FreeChannels() {
  QDL_CHANNEL* pChannel = g_pHeadChannel;
  if (!pChannel) return;
  do {
    QDL_CHANNEL* pNext = pChannel->pNext;
    delete pChannel;
    pChannel = pNext;
  } while (pChannel != g_pHeadChannel);
  g_pHeadChannel = NULL;
}

// The tear-down of a device: every thread ended, every handle closed.
BOOL OnDeviceRemoved() {
  // Runs on the USB stack's removal notification and also when an attach declines the device, so
  // each part must cope with things that were never created. The order matters: signal, wait for
  // the threads, then close what they used.
  QDLMSG("USBDeviceNotifications", u"%s Device removed. tc = %d\r\n", GetTickCount());
  SetEvent(g_hDeviceCloseEvent);
  // The state machine ends first because it writes to the channel's buffer and waits on its
  // events. Whether it is idle, waiting for the buffer, streaming an image or in an error pause,
  // the close event wakes it.
  JoinThread(&g_QdlDevice.hStateMachineThread, u"State machine exits timeout\r\n", 0);
  if (g_pHeadChannel) {
    QDL_CHANNEL* pChannel = g_pHeadChannel;
    do {
      // Wakes a bulk thread blocked in a transfer. g_hDeviceCloseEvent is already set by now, so
      // the thread leaves its loop instead of starting another transfer.
      SetEvent(pChannel->hCloseEvent);
      JoinThread(&pChannel->hBulkInThread, u"%s bulk in channel %d exits timeout\r\n", pChannel->bInterface);
      JoinThread(&pChannel->hBulkOutThread, u"%s bulk out channel %d exits timeout\r\n", pChannel->bInterface);
      // Closed only after both threads of the channel have ended, since they wait on these
      // handles.
      for (HANDLE* ph : {&pChannel->hSendRequestEvent, &pChannel->hSendCompleteEvent, &pChannel->hCloseEvent,
                         &pChannel->hReadDoneEvent, &pChannel->hWriteDoneEvent})
        CloseEvent(ph);
      pChannel->hInPipe = NULL;
      pChannel->hOutPipe = NULL;
      if (pChannel->m_pBuffer) {
        LocalFree(pChannel->m_pBuffer);
        pChannel->m_pBuffer = NULL;
        OutputDebugStringW(u"pChannel->m_pBuffer freed.\r\n");
      }
      pChannel = pChannel->pNext;
    } while (pChannel != g_pHeadChannel);
  }
  FreeChannels();
  // The named events go once no thread of the device can signal them any more.
  if (g_hQdlEvent) ResetEvent(g_hQdlEvent);
  // This event and g_hQdlEvent have names, so others may hold handles to them. Closing the handle
  // here would not clear the signal for those holders; the reset does.
  if (g_hModemNeedsShutdown) ResetEvent(g_hModemNeedsShutdown);
  if (g_hShutdownRequest) ResetEvent(g_hShutdownRequest);
  CloseEvent(&g_hQdlEvent);
  CloseEvent(&g_hModemNeedsShutdown);
  CloseEvent(&g_hShutdownRequest);
  CloseImages(&g_QdlDevice);
  CloseEvent(&g_QdlDevice.hStateChangeEvent);
  CloseEvent(&g_hDeviceCloseEvent);
  CloseEvent(&g_hAbort);
  // From here on an attach no longer takes the driver as busy, but it still waits for g_hRunning,
  // which is reset last.
  g_QdlDevice.hDevice = NULL;
  if (g_hRunning) ResetEvent(g_hRunning);
  CloseEvent(&g_hRunning);
  DisplayMemoryStatus();
  QDLMSG("USBDeviceNotifications", u"%s Device Removed @ tc = %d\r\n", GetTickCount());
  return TRUE;
}

BOOL DeviceNotifications(LPVOID, DWORD dwCode, LPDWORD*, LPDWORD*, LPDWORD*, LPDWORD*) {
  // The whole tear-down runs inside the stack's callback, which returns only after the threads
  // have ended.
  if (dwCode == USB_CLOSE_DEVICE) return OnDeviceRemoved();
  QDLMSG("USBDeviceNotifications", u"%s Unhandled USB notification dwCode = %d\r\n", dwCode);
  return FALSE;
}

// Finds the first bulk endpoint of each direction of an interface.
void FindBulkEndpoints(QDL_CHANNEL* pChannel, LPCUSB_INTERFACE pInterface) {
  for (DWORD i = 0; i < pInterface->Descriptor.bNumEndpoints; ++i) {
    const USB_ENDPOINT_DESCRIPTOR& d = pInterface->lpEndpoints[i].Descriptor;
    // The attributes are masked because only part of them holds the transfer type.
    if ((d.bmAttributes & USB_ENDPOINT_TYPE_MASK) != USB_ENDPOINT_TYPE_BULK) continue;
    if (USB_ENDPOINT_DIRECTION_IN(d.bEndpointAddress)) {
      // A bLength of 0 means "none found yet", as the channel starts zeroed. It stays 0 for a
      // missing direction, and the set-up then opens no pipe and starts no thread for it.
      if (!pChannel->inEndpoint.bLength) pChannel->inEndpoint = d;
    } else if (!pChannel->outEndpoint.bLength) {
      pChannel->outEndpoint = d;
    }
  }
}

// Steps 11 to 15 of the attach: channels, pipes, buffers and bulk threads.
BOOL SetUpChannels(LPCUSB_INTERFACE lpInterface) {
  // Works in three passes: build the ring, open pipes and create events and buffers, then start
  // the threads. A failure returns at once and leaves what was made for OnDeviceRemoved to
  // release; since the threads come last, none is running on a channel that is only half set up.
  LPCUSB_FUNCS f = g_QdlDevice.lpUsbFuncs;
  LPCUSB_DEVICE pInfo = f->lpGetDeviceInfo(g_QdlDevice.hDevice);
  LPCUSB_CONFIGURATION pConfig = pInfo ? pInfo->lpActiveConfig : NULL;
  if (!pConfig || !pConfig->lpInterfaces || pConfig->dwNumInterfaces == 0 ||
      pConfig->lpInterfaces[0].Descriptor.bNumEndpoints == 0) {
    QDLMSG("USBDeviceAttach", u"%s Miss Configuration Descriptor Info!\r\n");
    return FALSE;
  }
  // The interface passed to the attach only feeds this log line. Channels are made for all
  // interfaces of the active configuration.
  const USB_INTERFACE_DESCRIPTOR& d = lpInterface ? lpInterface->Descriptor : pConfig->lpInterfaces[0].Descriptor;
  QDLMSG("USBDeviceAttach", u"%s Interface %d: %d endpoints, class %x, subclass %x, protocol %x.\r\n",
         d.bInterfaceNumber, d.bNumEndpoints, d.bInterfaceClass, d.bInterfaceSubClass, d.bInterfaceProtocol);

  for (DWORD i = 0; i < pConfig->dwNumInterfaces; ++i) {
    QDL_CHANNEL* pChannel = new (std::nothrow) QDL_CHANNEL{};
    if (!pChannel) {
      QDLMSG("USBDeviceAttach", u"%s Failed to allocate memory for interface %d.\r\n", i);
      return FALSE;
    }
    pChannel->pDevice = &g_QdlDevice;
    pChannel->bInterface = pConfig->lpInterfaces[i].Descriptor.bInterfaceNumber;
    // A new channel goes in just before the head, which is the tail of the ring, so the order of
    // the interfaces is kept. Three interfaces give 0, 1, 2 and back to 0, and the head stays the
    // first one, on which the download runs.
    if (!g_pHeadChannel) {
      g_pHeadChannel = pChannel->pNext = pChannel->pPrev = pChannel;
    } else {
      pChannel->pNext = g_pHeadChannel;
      pChannel->pPrev = g_pHeadChannel->pPrev;
      g_pHeadChannel->pPrev->pNext = pChannel;
      g_pHeadChannel->pPrev = pChannel;
    }
    FindBulkEndpoints(pChannel, &pConfig->lpInterfaces[i]);
  }

  // Both events must exist before the threads start. The abort event begins cleared; the running
  // event begins set, or the bulk threads would leave their loops at the first check.
  g_hAbort = CreateEventW(NULL, TRUE, FALSE, NULL);
  g_hRunning = CreateEventW(NULL, TRUE, TRUE, NULL);

  QDL_CHANNEL* pChannel = g_pHeadChannel;
  do {
    if (pChannel->outEndpoint.bLength) {
      // A pipe that does not open is not fatal here: it is logged, and the last pass starts no
      // thread for that direction.
      pChannel->hOutPipe = f->lpOpenPipe(g_QdlDevice.hDevice, &pChannel->outEndpoint);
      if (!pChannel->hOutPipe)
        QDLMSG("USBDeviceAttach", u"%s Failed to open EndPoint #%d out pipe, GLE = %d \r\n",
               pChannel->outEndpoint.bEndpointAddress, GetLastError());
    }
    if (pChannel->inEndpoint.bLength) {
      pChannel->hInPipe = f->lpOpenPipe(g_QdlDevice.hDevice, &pChannel->inEndpoint);
      if (!pChannel->hInPipe)
        QDLMSG("USBDeviceAttach", u"%s Failed to open EndPoint #%d in pipe, GLE = %d \r\n",
               pChannel->inEndpoint.bEndpointAddress, GetLastError());
    }
    pChannel->hCloseEvent = CreateEventW(NULL, TRUE, FALSE, NULL);
    pChannel->hReadDoneEvent = CreateEventW(NULL, TRUE, FALSE, NULL);
    pChannel->hWriteDoneEvent = CreateEventW(NULL, TRUE, FALSE, NULL);
    pChannel->m_pBuffer = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, QDL_OUT_BUFFER_BYTES));
    if (!pChannel->m_pBuffer) {
      QDLMSG("USBDeviceAttach", u"%s Failed to reserve and commit memory for out buffer.\r\n");
      return FALSE;
    }
    QDLMSG("USBDeviceAttach", u"%s Out buffer at 0x%x.\r\n", (DWORD)(DWORD_PTR)pChannel->m_pBuffer);
    pChannel->hSendRequestEvent = CreateEventW(NULL, TRUE, FALSE, NULL);
    // Starts signalled because the out buffer is free at first. The state machine waits for this
    // event before each request, so a cleared one would keep the first hello from ever being sent.
    pChannel->hSendCompleteEvent = CreateEventW(NULL, TRUE, TRUE, NULL);
    pChannel = pChannel->pNext;
  } while (pChannel != g_pHeadChannel);

  // A separate pass, so that no thread runs until every channel has its events and buffer.
  pChannel = g_pHeadChannel;
  do {
    if (pChannel->inEndpoint.bLength && pChannel->hInPipe) {
      pChannel->hBulkInThread = CreateThread(NULL, 0, BulkInThread, pChannel, 0, NULL);
      if (pChannel->hBulkInThread)
        SetPriority(pChannel->hBulkInThread, g_QdlSettings.dwInThreadPriority, u"Bulk-in", pChannel->bInterface);
    }
    if (pChannel->outEndpoint.bLength && pChannel->hOutPipe) {
      pChannel->hBulkOutThread = CreateThread(NULL, 0, BulkOutThread, pChannel, 0, NULL);
      if (pChannel->hBulkOutThread)
        SetPriority(pChannel->hBulkOutThread, g_QdlSettings.dwOutThreadPriority, u"Bulk-out", pChannel->bInterface);
    }
    pChannel = pChannel->pNext;
  } while (pChannel != g_pHeadChannel);
  return TRUE;
}

}  // namespace

// Sends whatever the state machine thread has put into the channel's out buffer. The buffer passes
// back and forth by two events: hSendRequestEvent gives it to this thread, hSendCompleteEvent
// returns it.
DWORD BulkOutThread(LPVOID pvChannel) {
  QDL_CHANNEL* pChannel = static_cast<QDL_CHANNEL*>(pvChannel);
  const DWORD dwMaxPacket = pChannel->outEndpoint.wMaxPacketSize;
  const HANDLE rgh[] = {pChannel->hSendRequestEvent, g_hDeviceCloseEvent};
  while (WaitForSingleObject(g_hRunning, 0) == WAIT_OBJECT_0 &&
         WaitForSingleObject(g_hDeviceCloseEvent, 0) == WAIT_TIMEOUT) {
    const DWORD dwWait = WaitForMultipleObjects(2, rgh, FALSE, INFINITE);
    if (dwWait == WAIT_OBJECT_0 + 1) {
      QDLMSG("BulkOutThread", u"%s Thread exits because hDeviceCloseEvent is set\r\n");
      break;
    }
    if (dwWait != WAIT_OBJECT_0) {
      QDLMSG("BulkOutThread", u"%s Wait failed, GLE = %d.\r\n", GetLastError());
      continue;
    }
    // Cleared before the transfer. No new request can be lost by this, as the sender waits for
    // hSendCompleteEvent before it asks again.
    ResetEvent(pChannel->hSendRequestEvent);
    const DWORD cb = pChannel->dwBytesToSend;
    BOOL fGone = FALSE;
    BOOL fOk = TransmitBytes(pChannel, pChannel->m_pBuffer, cb, &fGone);
    // Data that ends on a full packet does not show the receiver where it stops, so a zero-length
    // packet follows. With a packet size of 512, 1024 bytes need one and 1000 do not. The test for
    // a non-zero packet size guards the division.
    if (fOk && dwMaxPacket && cb % dwMaxPacket == 0) fOk = TransmitBytes(pChannel, NULL, 0, &fGone);
    // When the module has left, or the tear-down has begun, no retry is used up; the removal ends
    // the download.
    if (!fOk && !fGone && WaitForSingleObject(g_hDeviceCloseEvent, 0) == WAIT_TIMEOUT) {
      // A request that did not go out fails the download: the image in
      // progress stops and the download starts over (or gives up).
      QDLMSG("BulkOutThread", u"%s Transmit failed on interface %d.\r\n", pChannel->bInterface);
      HandleErrorResponse(TRUE);
    }
    // Set after a failure too, since the state machine would otherwise wait for the buffer for
    // good. It comes after the error handling, so a restarted hello is not built before the pause
    // is over.
    SetEvent(pChannel->hSendCompleteEvent);
  }
  QDLMSG("BulkOutThread", u"%s Bulk-out thread of interface %d exits, tc = %d.\r\n", pChannel->bInterface,
         GetTickCount());
  return 0;
}

// Keeps one read outstanding and handles each response on this thread before it issues the next
// read, so the receive buffer is never overwritten while a frame is being processed.
DWORD BulkInThread(LPVOID pvChannel) {
  QDL_CHANNEL* pChannel = static_cast<QDL_CHANNEL*>(pvChannel);
  LPCUSB_FUNCS f = pChannel->pDevice->lpUsbFuncs;
  BYTE* pBuffer = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, QDL_IN_BUFFER_BYTES));
  if (!pBuffer) {
    QDLMSG("BulkInThread", u"%s Failed to allocate receive buffer for bulk in thread.\r\n");
    return 0;
  }
  const DWORD dwTag = static_cast<DWORD>(std::rand());
  const HANDLE rgh[] = {pChannel->hCloseEvent, pChannel->hReadDoneEvent};
  while (WaitForSingleObject(g_hRunning, 0) == WAIT_OBJECT_0 &&
         WaitForSingleObject(g_hDeviceCloseEvent, 0) == WAIT_TIMEOUT) {
    ResetEvent(pChannel->hReadDoneEvent);
    // Responses are normally shorter than the buffer, so a short transfer has to count as a
    // success.
    USB_TRANSFER hTransfer =
        f->lpIssueBulkTransfer(pChannel->hInPipe, NotifyDone, pChannel->hReadDoneEvent,
                               USB_IN_TRANSFER | USB_SHORT_TRANSFER_OK, QDL_IN_BUFFER_BYTES, pBuffer, 0);
    if (!hTransfer) {
      QDLMSG("BulkInThread", u"%s Issue transfer failed in bulk in thread.\r\n");
      // Waits up to a second before the next try instead of spinning, yet ends at once when the
      // module leaves.
      if (WaitForSingleObject(g_hDeviceCloseEvent, 1000) != WAIT_TIMEOUT) break;
      continue;
    }
    const DWORD dwWait = WaitForMultipleObjects(2, rgh, FALSE, INFINITE);
    // Preset to "not complete", so a wait ended by the close event is not taken for a finished
    // read.
    DWORD cb = 0, dwStatus = USB_NOT_COMPLETE_ERROR;
    if (dwWait == WAIT_OBJECT_0 + 1) f->lpGetTransferStatus(hTransfer, &cb, &dwStatus);
    if (dwWait == WAIT_OBJECT_0 + 1 && dwStatus == USB_NO_ERROR) {
      // Dumps 16 bytes to a line. Each byte takes two digits and a space, so byte i starts at
      // position 3 * i and a full line fills 48 characters plus the terminator. A response of 20
      // bytes gives a line of 16 and one of 4.
      for (DWORD at = 0; at < cb; at += 16) {
        WCHAR szLine[16 * 3 + 1] = {};
        for (DWORD i = 0; i < 16 && at + i < cb; ++i) swprintf(szLine + 3 * i, 4, u"%02x ", pBuffer[at + i]);
        NKDbgPrintfW(u"%s [%u] %s\r\n", QDL_TAG("BulkInThread"), dwTag, szLine);
      }
      ParseAndAddToReadQueue(pChannel, pBuffer, cb);
    } else {
      if (dwWait == WAIT_OBJECT_0) {
        NKDbgPrintfW(u"\n***%s: Read Abort***, wait result = %d\r\n", QDL_TAG("BulkInThread"), dwWait);
      }
      // The read may still be pending and writing to pBuffer, so it is aborted before its handle
      // is closed and the buffer is used again or freed.
      f->lpAbortPipeTransfers(pChannel->hInPipe, 0);
    }
    f->lpCloseTransfer(hTransfer);
  }
  LocalFree(pBuffer);
  return 0;
}

// Installs nothing: it logs the call and reports FALSE.
QDL_EXPORT BOOL USBInstallDriver(LPCWSTR szDriverLibFile) {
  QDLMSG("USBInstallDriver", u"%s Called for driver %s\r\n", szDriverLibFile ? szDriverLibFile : u"");
  return FALSE;
}

// The verdict on the device goes out through *lpfAcceptControl; the return value stays TRUE even
// when the device is declined. Once the events exist, a failure does not return early but is noted
// in fFailed, so that the end of the function can choose between signalling a shutdown and undoing
// everything.
QDL_EXPORT BOOL USBDeviceAttach(USB_HANDLE hDevice, LPCUSB_FUNCS lpUsbFuncs, LPCUSB_INTERFACE lpInterface,
                                LPCWSTR, LPBOOL lpfAcceptControl, LPCUSB_DRIVER_SETTINGS, DWORD) {
  NKDbgPrintfW(u"VEKQDL %s - USBDeviceAttach() called, tickCount = %d\r\n", QDL_VERSION_TEXT, GetTickCount());
  DisplayMemoryStatus();
  if (!lpfAcceptControl || !lpUsbFuncs) return FALSE;

  // A device already held: control is accepted and nothing of the running
  // download is touched (its events, settings and retry count stay its own).
  if (g_QdlDevice.hDevice) {
    QDLMSG("USBDeviceAttach", u"%s Returns AcceptControl right away!\r\n");
    *lpfAcceptControl = TRUE;
    return TRUE;
  }
  // A tear-down of an earlier instance still under way.
  for (DWORD i = 0; g_hRunning && WaitForSingleObject(g_hRunning, 0) == WAIT_OBJECT_0; ++i) {
    // Gives up after QDL_PREVIOUS_INSTANCE_TRIES waits of one second, before any setting, event or
    // field of the record has been changed.
    if (i == QDL_PREVIOUS_INSTANCE_TRIES) {
      QDLMSG("USBDeviceAttach", u"%s Failed because previous driver instance is still loaded\r\n");
      return FALSE;
    }
    Sleep(1000);
  }

  ReadSettings();
  g_hModemNeedsShutdown = CreateEventW(NULL, TRUE, FALSE, QDL_SHUTDOWN_EVENT);
  if (!g_hModemNeedsShutdown) QDLMSG("USBDeviceAttach", u"%s Failed to create modem_needs_shutdown event.\r\n");
  g_hShutdownRequest = CreateEventW(NULL, TRUE, FALSE, NULL);
  if (!g_hShutdownRequest) QDLMSG("USBDeviceAttach", u"%s Failed to create modem shut down request event.\r\n");
  // Has to exist before the channels are set up, because the bulk threads take this handle into
  // their wait arrays as they start.
  g_hDeviceCloseEvent = CreateEventW(NULL, TRUE, FALSE, NULL);
  *lpfAcceptControl = g_QdlSettings.dwFailurePrompt == 0;

  g_hQdlEvent = CreateEventW(NULL, TRUE, FALSE, QDL_ATTACHED_EVENT);
  if (g_hQdlEvent) {
    SetEvent(g_hQdlEvent);
  } else {
    QDLMSG("USBDeviceAttach", u"%s Failed to create VEKQDL_EVENT.\r\n");
  }

  // A new download: the record and its retries start afresh.
  g_QdlDevice.hDevice = hDevice;
  g_QdlDevice.lpUsbFuncs = lpUsbFuncs;
  g_QdlDevice.dwState = STATE_HELLO;
  g_QdlDevice.hStateChangeEvent = NULL;
  g_QdlDevice.hStateMachineThread = NULL;
  for (QDL_IMAGE& image : g_QdlDevice.images) image = QDL_IMAGE{};
  g_dwRetryCount = 0;
  g_fSecondGen = FALSE;
  g_fFolderLayout = TRUE;
  // Registered before the steps that may fail, so a removal is reported for an accepted device
  // even if its set-up went wrong.
  lpUsbFuncs->lpRegisterNotificationRoutine(hDevice, DeviceNotifications, &g_QdlDevice);

  // Each step runs only if those before it succeeded.
  BOOL fFailed = FALSE;
  LPCUSB_DEVICE pInfo = lpUsbFuncs->lpGetDeviceInfo(hDevice);
  if (!pInfo) {
    QDLMSG("USBDeviceAttach", u"%s Error in GetDeviceInfo\r\n");
    fFailed = TRUE;
  } else if (pInfo->Descriptor.idProduct == QDL_SECOND_GEN_PRODUCT_ID) {
    // Decided before the state machine starts, since it selects the version in the hello and
    // whether the apps image is part of the sequence.
    g_fSecondGen = TRUE;
  }
  if (!fFailed && !GetOrloFirmware(&g_QdlDevice)) fFailed = TRUE;
  if (!fFailed && !SetUpChannels(lpInterface)) fFailed = TRUE;
  // The state machine picks this request up and passes it on as the modem shutdown event.
  if (fFailed && g_hShutdownRequest) SetEvent(g_hShutdownRequest);

  // Auto-reset, unlike the driver's other events: each wake-up of the state machine uses up the
  // signal, so one transition sends one request.
  g_QdlDevice.hStateChangeEvent = CreateEventW(NULL, FALSE, FALSE, NULL);
  if (!g_QdlDevice.hStateChangeEvent) {
    QDLMSG("USBDeviceAttach", u"%s Failed to create state change event.\r\n");
    if (g_hShutdownRequest) SetEvent(g_hShutdownRequest);
  }
  // A failed attach is still accepted when FailurePrompt is 0, so that the state machine can run
  // and signal the shutdown. With any other value it is declined and torn down below.
  if (g_QdlSettings.dwFailurePrompt == 0 || !fFailed) {
    *lpfAcceptControl = TRUE;
    g_QdlDevice.dwState = STATE_HELLO;
    if (g_pHeadChannel && g_QdlDevice.hStateChangeEvent) {
      // The head channel is handed over as the only one for the download; channels of further
      // interfaces get their threads but no requests.
      g_QdlDevice.hStateMachineThread = CreateThread(NULL, 0, StateMachineThread, g_pHeadChannel, 0, NULL);
    } else if (g_QdlDevice.hStateChangeEvent) {
      // No channel to talk on: the state machine still runs, to signal the
      // shutdown the failed attach asked for.
      static QDL_CHANNEL s_NoChannel;
      g_QdlDevice.hStateMachineThread = CreateThread(NULL, 0, StateMachineThread, &s_NoChannel, 0, NULL);
    }
    if (!g_QdlDevice.hStateMachineThread) QDLMSG("USBDeviceAttach", u"%s Failed to create state machine thread.\r\n");
    // Setting the event starts the download: STATE_HELLO is already stored, so the state machine's
    // first pass sends the hello.
    if (WaitForSingleObject(g_hShutdownRequest, 0) != WAIT_OBJECT_0 && g_QdlDevice.hStateChangeEvent)
      SetEvent(g_QdlDevice.hStateChangeEvent);
  }
  if (!*lpfAcceptControl) {
    // Declined: the host stack keeps the device unclaimed and never calls back.
    OnDeviceRemoved();
  }
  QDLMSG("USBDeviceAttach", u"%s Done.\r\n");
  return TRUE;
}
