// The Plainlink interface's set-up at attach and clean-up at removal: its
// pipes, events, lock and threads (the interrupt thread also carries the QMI
// response notices of this interface).
#include <cstdio>

#include "kwd.h"
#include "transport.h"

namespace {

// Stores each endpoint as a copy in the channel and points at that copy, so later use doesn't
// depend on lpInterface. A kind the interface lacks keeps its pointer as the caller's reset left
// it, which is how the caller knows to open no pipe. If two endpoints are of one kind, the later
// one wins; an interrupt OUT endpoint is ignored.
void ClassifyEndpoints(LPCUSB_INTERFACE lpInterface, PLAINLINK_CHANNEL& p) {
  for (DWORD i = 0; i < lpInterface->Descriptor.bNumEndpoints; ++i) {
    LPCUSB_ENDPOINT_DESCRIPTOR d = &lpInterface->lpEndpoints[i].Descriptor;
    const BYTE type = d->bmAttributes & USB_ENDPOINT_TYPE_MASK;
    const bool in = USB_ENDPOINT_DIRECTION_IN(d->bEndpointAddress);
    if (type == USB_ENDPOINT_TYPE_BULK && in) {
      p.BulkInEndpoint = *d;
      p.pBulkInEndpoint = &p.BulkInEndpoint;
      p.bBulkInAddress = d->bEndpointAddress;
    } else if (type == USB_ENDPOINT_TYPE_BULK) {
      p.BulkOutEndpoint = *d;
      p.pBulkOutEndpoint = &p.BulkOutEndpoint;
      p.bBulkOutAddress = d->bEndpointAddress;
    } else if (type == USB_ENDPOINT_TYPE_INTERRUPT && in) {
      p.InterruptEndpoint = *d;
      p.pInterruptEndpoint = &p.InterruptEndpoint;
      p.bInterruptAddress = d->bEndpointAddress;
    }
  }
}

}  // namespace

BOOL InitializePlainlinkChannel(LPCUSB_INTERFACE lpInterface, LPCWSTR pszKeyPath) {
  NKDbgPrintfW(u"usbmodem +InitializePlainlinkChannel\r\n");
  PLAINLINK_CHANNEL& p = gModem.PlainlinkChannel;
  KWD_MDD* pMdd = p.pMdd;  // the packet device stays linked
  // Wipes what an earlier attach left, so the pointer and handle tests below see this interface
  // only. It must come before the lock is initialised, since the assignment overwrites csLock too.
  p = PLAINLINK_CHANNEL{};
  p.pMdd = pMdd;
  p.bInterfaceNumber = lpInterface->Descriptor.bInterfaceNumber;
  ClassifyEndpoints(lpInterface, p);
  InitializeCriticalSection(&p.csLock);
  if (p.pBulkOutEndpoint != nullptr) p.hBulkOutPipe = OpenBulkPipe(p.pBulkOutEndpoint);
  if (p.pBulkInEndpoint != nullptr) p.hBulkInPipe = OpenBulkPipe(p.pBulkInEndpoint);
  if (p.pInterruptEndpoint != nullptr) p.hInterruptPipe = OpenInterruptPipe(p.pInterruptEndpoint);
  // Manual-reset and initially unsignalled: once the stop event is set it stays set, so one
  // SetEvent reaches every thread that waits on it.
  for (HANDLE* h : {&p.hStopEvent, &p.hTransferCompleteEvent, &p.hBulkOutTransferEvent, &p.hEvent4})
    *h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (p.hInterruptPipe != nullptr) p.hInterruptTransferEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (p.hBulkInPipe != nullptr) p.hBulkInTransferEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  p.bInitialized = TRUE;
  if (p.hInterruptPipe != nullptr)
    p.hInterruptThread = CreateThread(nullptr, 0, InterruptPlainlinkThread, &p, 0, nullptr);

  WCHAR szKey[KW_MAX_KEY_CHARS + 8];
  // The settings lie in a subkey named after the interface number in decimal: interface 3 reads
  // from pszKeyPath followed by "\3".
  StringCchPrintfW(szKey, sizeof(szKey) / sizeof(szKey[0]), u"%s\\%d", pszKeyPath, p.bInterfaceNumber);
  RegReadString(HKEY_LOCAL_MACHINE, szKey, u"Function", p.Function, sizeof(p.Function));
  struct Clear {
    const char16_t* value;
    const char16_t* line;
    BYTE address;
  };
  const Clear clears[] = {{u"ClearInEPFeature", u"Clearing NDIS IN EP %x", p.bBulkInAddress},
                          {u"ClearOutEPFeature", u"Clearing NDIS OUT EP %x", p.bBulkOutAddress},
                          {u"ClearIntEPFeature", u"Clearing NDIS INT EP %x", p.bInterruptAddress}};
  for (const Clear& c : clears) {
    // Starts at 0, so an endpoint is cleared only if the registry read stores a nonzero value.
    DWORD dwClear = 0;
    RegReadDword(HKEY_LOCAL_MACHINE, szKey, c.value, &dwClear);
    if (dwClear == 0) continue;
    NKDbgPrintfW(c.line, c.address);
    SendInitControlRequests(c.address, KW_MODEM_CLEAR_EP_FEATURE, 1);
  }
  // Started after the clear requests, so the data threads don't run while endpoints are still
  // being cleared.
  StartPlainlinkDataThreads(p, szKey);
  if (p.pMdd != nullptr) {
    // Packets left from before this attach are released first; only then may new ones be sent.
    if (ReleasePendingOut(p.pMdd) != 0) NKDbgPrintfW(u"Pending out packets released.\r\n");
    p.pMdd->pRilOutContextPool->EnableSend(TRUE);
  }
  NKDbgPrintfW(u"usbmodem -InitializePlainlinkChannel\r\n");
  return TRUE;
}

// Undoes the initialisation in an order that matters: signal stop, refuse new sends, end the
// threads, and only then close the events and delete the lock they work with. A repeated call, or
// one without an attach, returns at once.
void CleanupPlainlinkChannel() {
  PLAINLINK_CHANNEL& p = gModem.PlainlinkChannel;
  if (!p.bInitialized) return;
  NKDbgPrintfW(u"usbmodem +CleanupPlainlinkChannel\r\n");
  SetEvent(p.hStopEvent);
  if (p.pMdd != nullptr) p.pMdd->pRilOutContextPool->EnableSend(FALSE);
  EndThread(&p.hBulkInThread, u"usbmodem BulkInPlainlinkThread, channel %d exit timeout\r\n", p.bInterfaceNumber);
  EndThread(&p.hBulkOutThread, u"usbmodem BulkOutPlainlinkThread, channel %d exit timeout\r\n", p.bInterfaceNumber);
  EndThread(&p.hInterruptThread, u"usbmodem InterruptThread, channel %d exit timeout\r\n", p.bInterfaceNumber);
  for (HANDLE* h : {&p.hStopEvent, &p.hTransferCompleteEvent, &p.hBulkOutTransferEvent, &p.hEvent4, &p.hInterruptTransferEvent,
                    &p.hBulkInTransferEvent})
    CloseEvent(h);
  ReleasePendingOut(p.pMdd);  // what waited is reported, unsent
  p.hBulkInPipe = p.hBulkOutPipe = p.hInterruptPipe = nullptr;
  DeleteCriticalSection(&p.csLock);
  // pMdd is left in place, so the next initialisation can carry it over.
  p.bInitialized = FALSE;
  NKDbgPrintfW(u"usbmodem -CleanupPlainlinkChannel\r\n");
}
