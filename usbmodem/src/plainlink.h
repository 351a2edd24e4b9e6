// The Plainlink interface record (the QMI interface's bulk endpoints, which
// carry Ethernet frames when the network adapter is not in use).
#pragma once

#include "usbdi.h"
#include "windows.h"

struct KWD_MDD;  // the "KWD1" packet device record

struct PLAINLINK_CHANNEL {
  WCHAR Function[8];
  KWD_MDD* pMdd;
  LPCUSB_ENDPOINT_DESCRIPTOR pInterruptEndpoint;
  LPCUSB_ENDPOINT_DESCRIPTOR pBulkInEndpoint;
  LPCUSB_ENDPOINT_DESCRIPTOR pBulkOutEndpoint;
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
  HANDLE hEvent3;
  HANDLE hEvent4;
  CRITICAL_SECTION csLock;
  BOOL bInitialized;
};

// Sets the channel up on the QMI interface (pipes, events, the interrupt
// thread); the bulk threads of the packet path start with it.
BOOL InitializePlainlinkChannel(LPCUSB_INTERFACE lpInterface, LPCWSTR pszKeyPath);
void CleanupPlainlinkChannel();
