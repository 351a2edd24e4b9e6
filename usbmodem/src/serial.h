// The serial channel record ("VEK%d:" devices), its open handles, and what the
// transport and attach parts call of the serial channels.
//
// Locks of a channel, in the order they are taken (see usbmodem.h for where
// they sit among the driver's locks):
//   handle lock (VEK_OPEN_INFO::csHandle) before
//   modem-status lock (csModemStatus, held around every EvaluateEventFlag) before
//   channel lock (csChannel: the open list, the open count, the union mask) before
//   the open-handle table's lock (a leaf) and the ring locks (leaves).
#pragma once

#include <atomic>

#include "helpers.h"
#include "windows.h"
#include "winserial.h"

struct USB_CHANNEL;
struct VEK_OPEN_INFO;

inline constexpr DWORD kSerialRingSize = 0x10000;

// One per serial channel (VEKCreateMemory), referenced from the channel's pCommportMdd.
struct COMMPORT_MDD {
  HANDLE hOpenEvent;     // manual: set while a handle is open
  std::atomic<DWORD> dwUnionMask;  // OR of the open handles' wait masks; changed under csChannel
  CRITICAL_SECTION csSettings;  // CommProp, Dcb and Timeouts: I/O controls write them, the bulk-in thread reads
  COMMPROP CommProp;
  DCB Dcb;
  COMMTIMEOUTS Timeouts;
  BYTE StatusFlags[12];
  CRITICAL_SECTION csModemStatus;
  DWORD dwModemStatus;   // MS_CTS_ON 0x10, MS_DSR_ON 0x20, MS_RING_ON 0x40, MS_RLSD_ON 0x80
  CRITICAL_SECTION csChannel;  // the open list, the open count, the union mask
  VEK_OPEN_INFO* pOpenHead;
  std::atomic<DWORD> dwOpenCount;  // changed under csChannel
  HANDLE hReceiveEvent;  // manual
  CCircularBuffer ReceiveRing;
  CCircularBuffer TransmitRing;  // its data event wakes the bulk-out thread
  DWORD dwCreationTick;
  BOOL bCapabilitiesQueried;
  BOOL bControlLine;     // the channel's bSetControlLineState
  USB_CHANNEL* pChannel;
  std::atomic<BOOL> bTransmitFailed;  // the bulk-out thread ended on a failed transfer
};

// One per open handle (VEKCreateMemory).
struct VEK_OPEN_INFO {
  COMMPORT_MDD* pMdd;
  VEK_OPEN_INFO* Next;
  VEK_OPEN_INFO* Prev;
  DWORD dwAccess;
  DWORD dwShareMode;
  CRITICAL_SECTION csHandle;        // the abort flag's changes and the close's wake-ups
  std::atomic<LONG> lBusy;          // reads, writes and I/O controls in progress
  HANDLE hWaitEvent;                // auto: wakes the comm-event wait
  std::atomic<DWORD> dwWaitMask;    // changed under the channel lock
  std::atomic<DWORD> dwPendingEvents;  // only by atomic exchange
  std::atomic<DWORD> dwAbort;       // ends a pending comm-event wait
};

// actualOpennedPortCnt, read under its lock.
DWORD OpenPortCount();

// Every handle VEK_Open returned and VEK_Close has not yet released.
inline constexpr DWORD kMaxOpenHandles = 8;
// Clears the table (at attach).
void ClearOpenHandles();
// TRUE while the handle stands in the table and the module is present.
BOOL IsHandleValid(const VEK_OPEN_INFO* pOpen);
// A call begins on the handle: FALSE with ERROR_INVALID_HANDLE when it is not
// valid; else its busy count is raised (in one step with the check, so that a
// close that took the handle out of the table never misses the call).
BOOL BeginHandleCall(VEK_OPEN_INFO* pOpen);
void EndHandleCall(VEK_OPEN_INFO* pOpen);

// ---- comm events (shared with the QMI device's handles)
// Raises the events on every open handle whose wait mask has them; the caller
// holds the modem-status lock.
void EvaluateEventFlag(COMMPORT_MDD* pMdd, DWORD dwEvents);
// IOCTL_SERIAL_WAIT_ON_MASK: the events that ended the wait.
BOOL WaitCommEvent(VEK_OPEN_INFO* pOpen, DWORD* pdwEvents);
// IOCTL_SERIAL_SET_WAIT_MASK: the handle's mask, its pending wait ended.
void SetWaitMask(VEK_OPEN_INFO* pOpen, DWORD dwMask);
// Wakes every pending call of the handle and waits until none is left; the
// handle's wait mask becomes 0.
void EndPendingCalls(VEK_OPEN_INFO* pOpen);
// IOCTL_PSL_NOTIFY: a process that held the handle ended.
void HandleProcessExit(VEK_OPEN_INFO* pOpen, const BYTE* pIn, DWORD dwInSize);

// The settings I/O controls shared with the QMI device, applied to a record's
// properties, control block and time-outs. FALSE in *pbHandled for other codes.
BOOL HandleSerialSettings(COMMPROP* pProp, DCB* pDcb, COMMTIMEOUTS* pTimeouts, DWORD dwCode, const BYTE* pIn,
                          DWORD dwInSize, BYTE* pOut, DWORD dwOutSize, DWORD* pdwReturned, BOOL* pbHandled);

// The driver's private I/O controls of the serial devices.
#define IOCTL_VEK_IDLE_SUSPEND_CONTROL 0xE3220004u
#define IOCTL_VEK_ENSURE_BUS_RESUMED 0xE3220008u
#define IOCTL_VEK_GET_SUSPEND_STATE 0xE3220024u
#define IOCTL_VEK_GET_DEVICE_STATE 0xE3220028u
#define IOCTL_VEK_VENDOR_READ 0xE322002Cu
#define IOCTL_VEK_VENDOR_WRITE 0xE3220030u

// The GPS settings an NMEA open hands to the radio driver ("RIL1:").
#define IOCTL_RIL_VEK_SET_GPSONEXTRA 0x8001u
#define IOCTL_RIL_VEK_SET_GPSDEFAULT 0x8002u
#define IOCTL_RIL_VEK_SET_NMEA_CONFIG 0x8003u
#define KW_GPS_SETTINGS_KEY u"Software\\Halvard Inc\\usbmodem\\GPSSettings"
// Sends each GPS record whose values are all present (0x8002, 0x8003, 0x8001).
void SendGpsSettings();
// The NMEA session of an open and of the last close.
void StartNmeaSession(COMMPORT_MDD* pMdd, DWORD dwAccess);
void StopNmeaSession(COMMPORT_MDD* pMdd);

// The receive hand-off of every bulk-in transfer.
void ParseAndAddToReadQueue(const BYTE* pBytes, DWORD dwLength, USB_CHANNEL* pChannel);
BOOL VspAddToReadQueue(USB_CHANNEL* pChannel, const BYTE* pBytes, DWORD dwLength);
inline constexpr DWORD kReceiveAttempts = 6;
inline constexpr DWORD kReceiveRetryMs = 500;
inline constexpr DWORD kReadWaitMs = 50;
inline constexpr DWORD kBulkTransferSize = 8192;
inline constexpr DWORD kSmallTransferSize = 64;  // with DefaultTransferSize 1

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
DWORD_PTR VEK_Open(DWORD_PTR hDeviceContext, DWORD dwAccess, DWORD dwShareMode);
void VEK_PreClose(DWORD_PTR hOpenContext);
BOOL VEK_Close(DWORD_PTR hOpenContext);
DWORD VEK_Read(DWORD_PTR hOpenContext, LPVOID pBuffer, DWORD dwCount);
DWORD VEK_Write(DWORD_PTR hOpenContext, LPCVOID pBuffer, DWORD dwCount);
DWORD VEK_Seek(DWORD_PTR hOpenContext, LONG lDistance, DWORD dwMethod);
void VEK_PowerUp(DWORD_PTR hDeviceContext);
void VEK_PowerDown(DWORD_PTR hDeviceContext);
BOOL VEK_IOControl(DWORD_PTR hOpenContext, DWORD dwCode, PBYTE pIn, DWORD dwInSize, PBYTE pOut, DWORD dwOutSize,
                   PDWORD pdwReturned);
}
