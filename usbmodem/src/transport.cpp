// Pipes, the bulk-out transfer with its time-out, and the control and vendor
// requests to the module.
#include <cstring>

#include "transport.h"

namespace {

// Fetches the host stack's function table from the global modem record on each call. Nearly
// everything below goes through this table together with gModem.hDevice, so the calls need a
// module attached. Requests follow one pattern: issue, wait, check completion, read the status,
// then close the transfer whether it succeeded or not.
LPCUSB_FUNCS Usbd() { return gModem.lpUSBDIFuncs; }

// Tests the direction bit of the setup packet: 0xA1 and 0xC0 read from the module, while 0x21,
// 0x02 and 0x00 do not.
bool DeviceToHost(BYTE bmRequestType) { return (bmRequestType & USB_REQUEST_DEVICE_TO_HOST) != 0; }

// One attempt of SendInitControlRequests: the request issued, given 10 ms and
// checked. Call with the control-request lock held.
BOOL IssueInitRequest(const ControlRequestRow& row, const USB_DEVICE_REQUEST& setup, DWORD dwChannel) {
  // Eight zeroed bytes cover the largest data stage in the table, which is 7. A reply lands here
  // and is dropped, because only the request's success is reported.
  BYTE data[8] = {};
  if (row.code == KW_MODEM_SET_LINE_CODING) {
    // 115200 baud (little-endian), 1 stop bit (0), no parity (0), 8 data bits.
    const BYTE coding[7] = {0x00, 0xC2, 0x01, 0x00, 0x00, 0x00, 0x08};
    std::memcpy(data, coding, sizeof(coding));
  }
  DWORD flags = USB_NO_WAIT | USB_SHORT_TRANSFER_OK;
  // The transfer flags must agree with the direction in the setup packet, so a read such as
  // KW_MODEM_GET_LINE_CODING (0xA1) gets the IN flag here.
  if (DeviceToHost(setup.bmRequestType)) flags |= USB_IN_TRANSFER;
  USB_TRANSFER hTransfer = Usbd()->lpIssueVendorTransfer(gModem.hDevice, nullptr, nullptr, flags, &setup, data, 0);
  if (hTransfer == nullptr) {
    NKDbgPrintfW(u"KW USB: SendInitControlRequests failed to Issue Vendor Transfer on command %d %s for channel 0x%x!\r\n",
                 row.code, row.name, dwChannel);
    return FALSE;
  }
  // The transfer was issued without waiting and without a completion routine, so this sleep is all
  // the time the module gets before the single check below.
  Sleep(kVendorSettleMs);
  BOOL bOk = FALSE;
  if (!Usbd()->lpIsTransferComplete(hTransfer)) {
    Usbd()->lpAbortTransfer(hTransfer, USB_NO_WAIT);
    NKDbgPrintfW(u"KW USB: SendInitControlRequests failed to get Vendor Transfer Complete on command %d %s for channel 0x%x!\r\n",
                 row.code, row.name, dwChannel);
  } else {
    // Starting from USB_NOT_COMPLETE_ERROR means a status that was never filled in cannot pass for
    // success.
    DWORD dwBytes = 0, dwError = USB_NOT_COMPLETE_ERROR;
    if (!Usbd()->lpGetTransferStatus(hTransfer, &dwBytes, &dwError) || dwError != USB_NO_ERROR) {
      NKDbgPrintfW(u"KW USB: SendInitControlRequests failed to get Vendor Transfer Status on command %d  %s for channel %d!\r\n",
                   row.code, row.name, dwChannel);
    } else {
      bOk = TRUE;
      if (row.code == KW_MODEM_SET_CONTROL_LINE_STATE)
        NKDbgPrintfW(u"KW USB: SendInitControlRequests %d [0 = CLR, 1 = SET] DTR successfully for channel 0x%x! tickCount = %d\r\n",
                     setup.wValue, dwChannel, GetTickCount());
    }
  }
  Usbd()->lpCloseTransfer(hTransfer);
  return bOk;
}

}  // namespace

DWORD SetEventOnCompletion(LPVOID hEvent) {
  SetEvent(static_cast<HANDLE>(hEvent));
  return 0;
}

namespace {

// A channel's bulk-out transfer ended: wakes TransmitBytes and a GPS command
// waiting for its bytes to go out.
DWORD BulkOutCompleted(LPVOID pContext) {
  const USB_CHANNEL* pChannel = static_cast<const USB_CHANNEL*>(pContext);
  SetEvent(pChannel->hBulkOutCompleteEvent);
  if (pChannel->hCommandSentEvent != nullptr) SetEvent(pChannel->hCommandSentEvent);
  return 0;
}

}  // namespace

USB_PIPE OpenBulkPipe(LPCUSB_ENDPOINT_DESCRIPTOR pEndpoint) {
  USB_PIPE hPipe = Usbd()->lpOpenPipe(gModem.hDevice, pEndpoint);
  if (hPipe == nullptr)
    NKDbgPrintfW(u"Halvard USB: Error - failed to open EndPoint #%d pipe, GLE = %d \r\n",
                 pEndpoint != nullptr ? pEndpoint->bEndpointAddress : 0, GetLastError());
  return hPipe;
}

USB_PIPE OpenInterruptPipe(LPCUSB_ENDPOINT_DESCRIPTOR pEndpoint) {
  USB_PIPE hPipe = Usbd()->lpOpenPipe(gModem.hDevice, pEndpoint);
  if (hPipe == nullptr) NKDbgPrintfW(u"KW USB: Fail To Open Interrupt Endpoint Pipe ! \r\n");
  return hPipe;
}

BOOL ResetPipe(USB_PIPE hPipe) {
  // Clears any error left by an earlier call, so that the value read after a failed reset belongs
  // to that reset.
  SetLastError(ERROR_SUCCESS);
  if (Usbd()->lpResetPipe(hPipe)) return TRUE;
  const DWORD dwError = GetLastError();
  if (dwError == ERROR_SUCCESS) return TRUE;  // failed without saying why: nothing to report
  NKDbgPrintfW(u"*** usbmodem ResetPipe ERROR:%d ***\r\n", dwError);
  return FALSE;
}

// Sends one buffer and blocks until it completes, the channel is stopped or 10 s pass. The
// completion event is shared by all transfers of the channel, so two calls on one channel must not
// overlap.
BOOL TransmitBytes(USB_CHANNEL* pChannel, const BYTE* pData, DWORD n) {
  // Must come before the issue: a completion left over from an earlier transfer would otherwise
  // end the wait at once, and a reset after the issue could wipe out this transfer's own signal.
  ResetEvent(pChannel->hBulkOutCompleteEvent);
  // The caller's buffer goes out as it is: the transfer ends before this returns.
  USB_TRANSFER hTransfer =
      Usbd()->lpIssueBulkTransfer(pChannel->hBulkOutPipe, BulkOutCompleted, pChannel,
                                  USB_NO_WAIT | USB_SHORT_TRANSFER_OK, n, const_cast<BYTE*>(pData), 0);
  if (hTransfer == nullptr) {
    NKDbgPrintfW(u"usbmodem TransmitBytes: ChannelNumber=%d could not issue the transfer, error %d\r\n",
                 pChannel->bInterfaceNumber, GetLastError());
    return FALSE;
  }
  // The stop event comes first because the lowest signalled index is the one reported: if both are
  // set, the call counts as stopped and returns FALSE.
  const HANDLE waits[2] = {pChannel->hStopEvent, pChannel->hBulkOutCompleteEvent};
  const DWORD dwWait = WaitForMultipleObjects(2, waits, FALSE, kBulkOutTimeoutMs);
  bool bStatusRead = false;
  DWORD dwBytes = 0, dwError = USB_NO_ERROR;
  if (dwWait == WAIT_OBJECT_0 + 1 && Usbd()->lpIsTransferComplete(hTransfer)) {
    bStatusRead = Usbd()->lpGetTransferStatus(hTransfer, &dwBytes, &dwError) != FALSE;
    if (bStatusRead && dwError == USB_NO_ERROR) {
      Usbd()->lpCloseTransfer(hTransfer);
      return TRUE;
    }
  }
  // Stopped, timed out, incomplete or failed: nothing counts as sent.
  if (!Usbd()->lpAbortPipeTransfers(pChannel->hBulkOutPipe, 0) && !bStatusRead &&
      Usbd()->lpIsTransferComplete(hTransfer)) {
    // Reached only when the abort failed, no status has been read yet and the transfer has ended
    // after all. The status is fetched so that a bus error can still lead to a pipe reset.
    bStatusRead = Usbd()->lpGetTransferStatus(hTransfer, &dwBytes, &dwError) != FALSE;
  }
  // dwError starts as USB_NO_ERROR and means something only once a status was read, hence the
  // flag. A plain stop or time-out normally leaves the pipe without a reset.
  if (bStatusRead && USB_IS_BUS_ERROR(dwError)) {
    const BOOL bReset = ResetPipe(pChannel->hBulkOutPipe);
    NKDbgPrintfW(u"usbmodem TransmitBytes: ChannelNumber=%d just calls ResetPipe, return BOOL = %d, bus error = 0x%x, tickCount = %d\r\n",
                 pChannel->bInterfaceNumber, bReset, dwError, GetTickCount());
  }
  Usbd()->lpCloseTransfer(hTransfer);
  return FALSE;
}

// Looks the code up in kControlRequests, builds the setup packet once and tries it up to 8 times,
// 200 ms apart. Code 2 with channel 3 and a nonzero value goes out as 21 22 01 00 03 00 00 00.
BOOL SendInitControlRequests(DWORD dwChannel, DWORD dwCode, DWORD dwValue) {
  // The bound is checked before indexing, so code 9 or above yields null. Codes 0 and 3 have rows
  // but define no request, and are turned away just below.
  const ControlRequestRow* row = dwCode < sizeof(kControlRequests) / sizeof(kControlRequests[0]) ? &kControlRequests[dwCode] : nullptr;
  if (row == nullptr || !row->defined) {
    // A code without a request: nothing to send, no point in retrying.
    NKDbgPrintfW(u"KW USB: SendInitControlRequests command %d %s for channel 0x%x really failed\r\n", dwCode,
                 row != nullptr ? row->name : u"unknown", dwChannel);
    return FALSE;
  }
  if (dwChannel == 0xFFFFFFFF) {
    NKDbgPrintfW(u"SendInitControlRequests: dwChannelNum uninitialized\r\n");
    dwChannel = 0;
  }
  USB_DEVICE_REQUEST setup{};
  setup.bmRequestType = row->bmRequestType;
  setup.bRequest = row->bRequest;
  setup.wValue = row->valueRule == RequestValue::DtrFromArgument ? (dwValue != 0 ? 1 : 0) : row->wValue;
  // Only the low 16 bits are kept. For KW_MODEM_CLEAR_EP_FEATURE the argument is an endpoint
  // address, so 0x81 becomes wIndex 0x0081.
  setup.wIndex = row->indexRule == RequestIndex::Channel ? static_cast<WORD>(dwChannel) : 0;
  setup.wLength = row->wLength;

  for (DWORD dwAttempt = 0; dwAttempt < kInitRequestAttempts; ++dwAttempt) {
    if (dwAttempt > 0) Sleep(kInitRequestRetryMs);
    // A port that does not resume uses up an attempt. The wait stays outside the control-request
    // lock, since the power lock ranks above that one in the lock order.
    if (!EnsurePortResumed(kResumeWaitMs)) continue;
    BOOL bOk;
    {
      // Held for a single attempt, so other control requests can get in during the pause between
      // retries.
      Hold lock(&gModem.QmiChannel.csControlRequest);
      bOk = IssueInitRequest(*row, setup, dwChannel);
    }
    if (bOk) {
      NKDbgPrintfW(u"KW USB: SendInitControlRequests command %d %s for channel 0x%x OK after %d retries\r\n", dwCode,
                   row->name, dwChannel, dwAttempt);
      return TRUE;
    }
  }
  NKDbgPrintfW(u"KW USB: SendInitControlRequests command %d %s for channel 0x%x really failed\r\n", dwCode, row->name,
               dwChannel);
  return FALSE;
}

// Makes a single attempt with the caller's flags and settle time; retrying is left to the caller.
// pBuffer must hold wLength bytes and may be null when the request has no data stage.
BOOL SendHostToInterfaceCommandSync(const USB_DEVICE_REQUEST* pSetup, BYTE* pBuffer, DWORD dwFlags, DWORD dwSettleMs) {
  if (!EnsurePortResumed(kResumeWaitMs)) return FALSE;
  if (pSetup->bRequest == 9 && pSetup->wValue == 0) PulseEvent(gModem.hHostSleepPulseEvent);  // the host is waking
  BOOL bOk = FALSE;
  USB_TRANSFER hTransfer = Usbd()->lpIssueVendorTransfer(gModem.hDevice, nullptr, nullptr, dwFlags, pSetup, pBuffer, 0);
  if (hTransfer == nullptr) {
    NKDbgPrintfW(u"SendHostToInterfaceCommandSync::lpIssueVendorTransfer Failed!\r\n");
  } else {
    Sleep(dwSettleMs);
    if (!Usbd()->lpIsTransferComplete(hTransfer)) {
      Usbd()->lpAbortTransfer(hTransfer, USB_NO_WAIT);
      NKDbgPrintfW(u"SendHostToInterfaceCommandSync::IsTransferComplete failed! Abort Transfer\r\n");
    } else {
      DWORD dwBytes = 0, dwStatus = USB_NOT_COMPLETE_ERROR;
      // The call's own result is not needed: dwStatus starts as USB_NOT_COMPLETE_ERROR, so a
      // failure that leaves it untouched is still reported as one.
      Usbd()->lpGetTransferStatus(hTransfer, &dwBytes, &dwStatus);
      if (dwStatus != USB_NO_ERROR) {
        NKDbgPrintfW(u"SendHostToInterfaceCommandSync::GetTransferStatus failed, dwStatus = 0x%x!\r\n", dwStatus);
      } else {
        bOk = TRUE;
      }
    }
    Usbd()->lpCloseTransfer(hTransfer);
  }
  if (pSetup->bRequest == 9)
    NKDbgPrintfW(u"UsbSetHostSleepPowerState SLEEP = %d [NONE = 0, TOTALLY = 1], succeeded = %d, tickCount = %d\r\n",
                 pSetup->wValue, bOk, GetTickCount());
  return bOk;
}

BOOL GetModemDeviceState(DWORD* pdwState) {
  // The module's value 0, 1, 2, 3 is device state 1, 3, 4, 2.
  static constexpr DWORD kDeviceStateOf[4] = {1, 3, 4, 2};
  const USB_DEVICE_REQUEST setup = {0xC0, 0x03, 0, 0, 2};
  // Short replies are accepted, so a byte that does not arrive stays 0.
  BYTE reply[2] = {};
  if (!SendHostToInterfaceCommandSync(&setup, reply, USB_IN_TRANSFER | USB_NO_WAIT | USB_SHORT_TRANSFER_OK,
                                      kVendorSettleMs))
    return FALSE;
  // The reply is little-endian: bytes 03 00 give 3, which the table maps to device state 2.
  const WORD wValue = static_cast<WORD>(reply[0] | (reply[1] << 8));
  // Values from 4 up have no table entry. A null pdwState is rejected only here, after the request
  // has already gone out.
  if (wValue >= 4 || pdwState == nullptr) return FALSE;
  *pdwState = kDeviceStateOf[wValue];
  return TRUE;
}

BOOL VendorDataRequest(const DWORD adwWords[9]) {
  // The data stage goes from the host to the module, so the request is sent
  // host to device (0x40).
  const USB_DEVICE_REQUEST setup = {0x40, 0x02, 0, 0, 18};
  // Nine 16-bit values make the 18 bytes announced in wLength. Only the low half of each DWORD is
  // sent, low byte first: 0x12345678 goes out as 78 56.
  BYTE data[18];
  for (int i = 0; i < 9; ++i) {
    data[2 * i] = static_cast<BYTE>(adwWords[i]);
    data[2 * i + 1] = static_cast<BYTE>(adwWords[i] >> 8);
  }
  return SendHostToInterfaceCommandSync(&setup, data, USB_NO_WAIT | USB_SHORT_TRANSFER_OK, kVendorSettleMs);
}

BOOL VendorWriteRequest() {
  const USB_DEVICE_REQUEST setup = {0x40, 0x01, 0, 0, 0};
  return SendHostToInterfaceCommandSync(&setup, nullptr, USB_NO_WAIT | USB_SHORT_TRANSFER_OK, kVendorSettleMs);
}

BOOL GetNmeaMode(BYTE abMode[2]) {
  const USB_DEVICE_REQUEST setup = {0xC0, 0x08, 0, 0, 2};
  // Without USB_NO_WAIT the issue call itself waits for the transfer, and the settle time comes on
  // top. abMode receives up to 2 bytes.
  return SendHostToInterfaceCommandSync(&setup, abMode, USB_IN_TRANSFER | USB_SHORT_TRANSFER_OK, kVendorSettleMs);
}

BOOL SetNmeaMode(BOOL bStart) {
  // Any nonzero bStart is sent as wValue 1. There is no data stage, so the value field carries the
  // whole command.
  const USB_DEVICE_REQUEST setup = {0x40, 0x07, static_cast<USHORT>(bStart ? 1 : 0), 0, 0};
  return SendHostToInterfaceCommandSync(&setup, nullptr, USB_SHORT_TRANSFER_OK, kVendorSettleMs);
}
