// The Plainlink interface record (the QMI interface's bulk endpoints, which
// carry Ethernet frames when the network adapter is not in use).
#pragma once

#include "usbdi.h"
#include "windows.h"

struct KWD_MDD;  // the "KWD1" packet device record

struct PLAINLINK_CHANNEL {
  WCHAR Function[8];
  KWD_MDD* pMdd;
  // Null when absent, else the copies below, made at attach (never the host
  // stack's description of the device, which goes with the device).
  LPCUSB_ENDPOINT_DESCRIPTOR pInterruptEndpoint;
  LPCUSB_ENDPOINT_DESCRIPTOR pBulkInEndpoint;
  LPCUSB_ENDPOINT_DESCRIPTOR pBulkOutEndpoint;
  USB_ENDPOINT_DESCRIPTOR InterruptEndpoint;
  USB_ENDPOINT_DESCRIPTOR BulkInEndpoint;
  USB_ENDPOINT_DESCRIPTOR BulkOutEndpoint;
  BYTE bBulkInAddress;
  BYTE bBulkOutAddress;
  BYTE bInterruptAddress;
  BYTE bInterfaceNumber;
  USB_PIPE hBulkInPipe;
  USB_PIPE hBulkOutPipe;
  USB_PIPE hInterruptPipe;
  HANDLE hBulkInThread;
  HANDLE hBulkOutThread;
  HANDLE hInterruptThread;
  HANDLE hBulkInTransferEvent;
  HANDLE hInterruptTransferEvent;
  HANDLE hStopEvent;               // the first of the four further events: the bulk-in thread's stop event
  HANDLE hTransferCompleteEvent;   // the second: its transfer-complete event
  HANDLE hBulkOutTransferEvent;    // the third: the bulk-out transfer's completion
  HANDLE hEvent4;
  CRITICAL_SECTION csLock;
  BOOL bInitialized;
};

// Sets the channel up on the QMI interface (pipes, events, the interrupt
// thread, the bulk threads of the packet path); the packet device's pending
// packets are reported and its sending enabled.
BOOL InitializePlainlinkChannel(LPCUSB_INTERFACE lpInterface, LPCWSTR pszKeyPath);
void CleanupPlainlinkChannel();
// The packet device's record in the channel (NULL: none).
void LinkPlainlinkDevice(KWD_MDD* pMdd);
// Starts the bulk threads of the packet path at their priorities from the
// interface's key.
void StartPlainlinkDataThreads(PLAINLINK_CHANNEL& p, LPCWSTR pszInterfaceKey);
// Ends the bulk threads of the packet path (the packet device goes away).
void StopPlainlinkDataThreads();

// The channel's threads (argument: the PLAINLINK_CHANNEL).
DWORD BulkInPlainlinkThread(LPVOID pPlainlink);
DWORD BulkInPlainlinkNoTlpThread(LPVOID pPlainlink);
DWORD BulkOutPlainlinkThread(LPVOID pPlainlink);
// One bulk-out transfer of the bare frame; TRUE only when the module took it.
BOOL TransmitBytesPlainlink(PLAINLINK_CHANNEL* p, const BYTE* pData, DWORD n);
// The frame handlers of the receive side: one whole Ethernet frame (the TLP
// path, pChannel the PLAINLINK_CHANNEL), and one frame received into a
// packet of the receive pool (TRUE when the packet went to the stack).
struct RilPacketEntry;
void EthernetFrameHandlerRil(const BYTE* pFrame, DWORD dwLength, void* pChannel);
BOOL EthernetFrameHandlerRilPacket(PLAINLINK_CHANNEL* p, RilPacketEntry* pEntry);
