// The serial channel record ("VEK%d:" devices) and what the transport and
// attach parts call of the serial channels.
#pragma once

#include "helpers.h"
#include "windows.h"
#include "winserial.h"

struct USB_CHANNEL;
struct VEK_OPEN_INFO;

inline constexpr DWORD kSerialRingSize = 0x10000;

// One per serial channel (VEKCreateMemory), referenced from the channel's pCommportMdd.
struct COMMPORT_MDD {
  HANDLE hOpenEvent;     // manual: set while a handle is open
  DWORD dwUnionMask;     // OR of the open handles' wait masks
  COMMPROP CommProp;
  DCB Dcb;
  COMMTIMEOUTS Timeouts;
  BYTE StatusFlags[12];
  CRITICAL_SECTION csModemStatus;
  DWORD dwModemStatus;   // MS_CTS_ON 0x10, MS_DSR_ON 0x20, MS_RING_ON 0x40, MS_RLSD_ON 0x80
  CRITICAL_SECTION csChannel;  // the open list, the open count, the union mask
  VEK_OPEN_INFO* pOpenHead;
  DWORD dwOpenCount;
  HANDLE hReceiveEvent;  // manual
  CCircularBuffer ReceiveRing;
  CCircularBuffer TransmitRing;  // its data event wakes the bulk-out thread
  DWORD dwCreationTick;
  BOOL bCapabilitiesQueried;
  BOOL bControlLine;     // the channel's bSetControlLineState
  USB_CHANNEL* pChannel;
};

// The channel's bulk threads (argument: the USB_CHANNEL).
DWORD BulkInThread(LPVOID pChannel);
DWORD BulkOutThread(LPVOID pChannel);
// The serial line states of a SERIAL_STATE notification.
void UpdateModemStatus(COMMPORT_MDD* pMdd, BOOL bCts, BOOL bDsr, BOOL bRing, BOOL bRlsd, DWORD dwInterfaceNumber);
// Unsent bytes in the channel's transmit ring.
BOOL HasUnsentData(COMMPORT_MDD* pMdd);

extern "C" {
DWORD_PTR VEK_Init(LPCWSTR pszActiveKey, LPCVOID pvBusContext);
BOOL VEK_Deinit(DWORD_PTR hDeviceContext);
}
