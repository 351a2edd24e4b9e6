// The QMI channel's life at attach and removal: its events, locks, I/O
// buffer, send ring, the control-service client and the QMI thread.
#include <new>

#include "qmitrans.h"
#include "usbmodem.h"

namespace {

void CreateLocks(QMI_CHANNEL& q) {
  InitializeCriticalSection(&q.csClientRead);
  InitializeCriticalSection(&q.csClientWrite);
  InitializeCriticalSection(&q.csResponse);
  InitializeCriticalSection(&q.csServices);
  CreateControlRequestLock();
}

}  // namespace

void CreateControlRequestLock() {
  QMI_CHANNEL& q = gModem.QmiChannel;
  // Safe to call again: the flag keeps a lock that an earlier call made from being initialised
  // twice, so CreateLocks may run whether or not it exists.
  if (q.bControlRequestLock) return;
  InitializeCriticalSection(&q.csControlRequest);
  q.bControlRequestLock = TRUE;
}

void DeleteControlRequestLock() {
  QMI_CHANNEL& q = gModem.QmiChannel;
  if (!q.bControlRequestLock) return;
  DeleteCriticalSection(&q.csControlRequest);
  q.bControlRequestLock = FALSE;
}

BOOL InitializeQMIChannel(BYTE bInterfaceNumber) {
  NKDbgPrintfW(u"usbmodem +InitializeQMIChannel\r\n");
  QMI_CHANNEL& q = gModem.QmiChannel;
  q.bInterfaceNumber = bInterfaceNumber;
  q.Owner = &gModem;
  q.hResponseAvailableEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  q.pIoBuffer = static_cast<BYTE*>(LocalAlloc(LPTR, kQmiIoBufferSize));
  if (q.pIoBuffer == nullptr) {
    NKDbgPrintfW(u"usbmodem InitializeQMIChannel: Failed to allocate memory for pThreadTmpBuf.\r\n");
    // bInitialized is not set yet, so CleanupQMIChannel would return at once; what was made so far
    // is undone by hand.
    CloseHandle(q.hResponseAvailableEvent);
    q.hResponseAvailableEvent = nullptr;
    return FALSE;
  }
  q.dwDumpSwitches = 0;
  RegReadDword(HKEY_CURRENT_USER, KW_DRIVER_KEY, u"QMIData", &q.dwDumpSwitches);
  q.SendRing.Init(kQmiSendRingSize, TRUE);
  q.hTransferCompleteEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  q.hStopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  CreateLocks(q);
  q.dwPendingResponses = 0;
  // Set before the control client is built, so that its failure below can be unwound by
  // CleanupQMIChannel, which does nothing without this flag.
  q.bInitialized = TRUE;
  // QMI_Open refuses a service whose four version words are all zero, so no service opens until
  // its version is filled in.
  for (QMI_SERVICE_VERSION& v : q.Versions) v = {};
  q.pCtl = new (std::nothrow) CQmiCtlObject(&q);
  if (q.pCtl == nullptr || !q.pCtl->Initialize()) {
    NKDbgPrintfW(u"%s Failed to create object for CtlService.\r\n", u"usbmodem InitializeQMIChannel:");
    CleanupQMIChannel();
    return FALSE;
  }
  // Started last, since the thread gets the channel with its ring, events, locks and control
  // client already in place.
  q.hQmiThread = CreateThread(nullptr, 0, QMIThread, &q, 0, nullptr);
  NKDbgPrintfW(u"usbmodem -InitializeQMIChannel\r\n");
  return TRUE;
}

void CleanupQMIChannel() {
  QMI_CHANNEL& q = gModem.QmiChannel;
  if (!q.bInitialized) return;
  NKDbgPrintfW(u"usbmodem +CleanupQMIChannel\r\n");
  DeleteQmiVersionValues();
  SetEvent(q.hStopEvent);
  // Waiting callers fail now; the object goes once the thread that may hand
  // it a response has ended.
  if (q.pCtl != nullptr) q.pCtl->Shutdown();
  EndThread(&q.hQmiThread, u"usbmodem QmiThread exit timeout\r\n", 0);
  {
    // The QMI thread hands frames to this object under the same lock, so the object is deleted and
    // its pointer cleared as one step.
    Hold lock(&q.csServices);
    delete q.pCtl;
    q.pCtl = nullptr;
  }
  for (QMI_SERVICE_VERSION& v : q.Versions) v = {};
  for (HANDLE* h : {&q.hResponseAvailableEvent, &q.hTransferCompleteEvent, &q.hStopEvent}) {
    CloseHandle(*h);
    *h = nullptr;
  }
  q.SendRing.Close();
  LocalFree(q.pIoBuffer);
  q.pIoBuffer = nullptr;
  DeleteCriticalSection(&q.csClientRead);
  DeleteCriticalSection(&q.csClientWrite);
  DeleteCriticalSection(&q.csResponse);
  DeleteCriticalSection(&q.csServices);
  DeleteControlRequestLock();
  q.bInitialized = FALSE;
  NKDbgPrintfW(u"usbmodem -CleanupQMIChannel\r\n");
}

BOOL IsQmiChannelBusy() {
  QMI_CHANNEL& q = gModem.QmiChannel;
  return IsEventSet(q.hResponseAvailableEvent) || IsEventSet(q.hTransferCompleteEvent) || q.SendRing.HasData();
}

DWORD QmiWriteClientFrame(QMI_CHANNEL* pChannel, const BYTE* pSdu, DWORD cbSdu, BYTE bClientId, BYTE bService) {
  if (pChannel == nullptr || (pSdu == nullptr && cbSdu != 0)) return 0;
  // With the 6-byte header and the 2048-byte I/O buffer, the largest SDU is 2042 bytes.
  if (cbSdu > kQmiIoBufferSize - kQmuxHeaderSize) return 0;  // the thread could never send it
  BYTE header[kQmuxHeaderSize];
  if (QmuxWriteHeader(header, sizeof(header), kQmuxFlagsFromHost, bService, bClientId, cbSdu) == 0) return 0;
  if (!pChannel->SendRing.WriteTwo(header, sizeof(header), pSdu, cbSdu)) return 0;
  // A 12-byte SDU returns 18. Even an empty one returns 6, so 0 can only mean that nothing was
  // queued.
  return cbSdu + kQmuxHeaderSize;
}

// Walks the TLVs up to the first usable status. For 22 00 05 00 01 02 00 02 00 (9 bytes), the TLV
// at 4 has length 2 and ends exactly at 9; byte 7 is 2, so the DHCP event is set.
void OnPacketServiceStatus(void*, const BYTE* pMessage, DWORD dwLength) {
  // Message id (2), length (2), then TLVs: type 0x01, length, the connection status first.
  for (DWORD at = 4; pMessage != nullptr && at + 3 <= dwLength;) {
    const BYTE type = pMessage[at];
    const DWORD length = pMessage[at + 1] | (pMessage[at + 2] << 8);
    // A TLV that runs past the message ends the walk before its value is read.
    if (at + 3 + length > dwLength) return;
    if (type == 0x01 && length >= 1) {
      if (pMessage[at + 3] == 2) SetEvent(gModem.hDhcpDiscoverEvent);
      return;
    }
    // Moves on by at least 3, so a TLV of length 0 cannot stall the loop.
    at += 3 + length;
  }
}
