// The network adapter as the attach reaches it. The miniport itself (its
// registration with the NDIS wrapper, its handlers and its send thread) is
// added here with the adapter; until then no adapter registers and the "PDP"
// channel's send thread only waits for the channel's end.
#include "ndis.h"
#include "usbmodem.h"

namespace {

constexpr DWORD kNdisStatusFailure = 0xC0000001;

}  // namespace

DWORD RegisterNdisAdapter() { return kNdisStatusFailure; }

DWORD DeregisterNdisAdapter() { return 0; }

void DeliverPacketTransfer(USB_CHANNEL*, const BYTE*, DWORD) {}

DWORD BulkOutMiniportThread(LPVOID pParam) {
  auto* pChannel = static_cast<USB_CHANNEL*>(pParam);
  SetEvent(pChannel->hBulkOutStartedEvent);
  const HANDLE waits[2] = {gModem.hDeviceCloseEvent, pChannel->hStopEvent};
  WaitForMultipleObjects(2, waits, FALSE, INFINITE);
  return 0;
}
