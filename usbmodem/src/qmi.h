// The QMI channel record and the driver's own QMI services, as the rest of
// the driver reaches them. The channel carries every QMUX frame over the
// control pipe (CDC encapsulated commands and responses).
#pragma once

#include <atomic>

#include "helpers.h"
#include "windows.h"

struct USB_MODEM;
struct QMI_DEVICE;     // the QMI_ device record ("QMI1:")
class CQmiCtlObject;   // the driver's control-service client
class CQmiDmsObject;   // its DMS client
class CQmiWdsObject;   // its WDS client

inline constexpr DWORD kQmiIoBufferSize = 2048;
inline constexpr DWORD kQmiSendRingSize = 65536;
inline constexpr DWORD kQmiServiceTypes = 256;
// The "QMI1:" device's own control: the handle's client id (1 byte).
#define IOCTL_QMI_GET_CLIENT_ID 0x0022343Cu

// Versions of one QMI service (all zero: not supported by the module).
struct QMI_SERVICE_VERSION {
  WORD wMajor;
  WORD wMinor;
  WORD wAddendumMajor;
  WORD wAddendumMinor;
};
static_assert(sizeof(QMI_SERVICE_VERSION) == 8, "four 16-bit words");

// Embedded in gModem. The send ring is constructed with the driver and its
// storage made by InitializeQMIChannel and freed by CleanupQMIChannel.
struct QMI_CHANNEL {
  USB_MODEM* Owner;
  WCHAR Name[16];             // "QMI" once the QMI device is activated
  BYTE bInterfaceNumber;      // wIndex of every encapsulated command and response
  QMI_DEVICE* pQmiDevice;
  void* pPdpAdapter;          // the network adapter's record
  HANDLE hActivation;         // of the "QMI1:" device
  HANDLE hQmiThread;
  HANDLE hTransferCompleteEvent;  // manual: set by the transfer's routine
  HANDLE hStopEvent;              // manual
  BYTE* pIoBuffer;                // kQmiIoBufferSize bytes
  HANDLE hResponseAvailableEvent;  // manual: a response waits at the module
  DWORD dwPendingResponses;        // under csResponse
  CRITICAL_SECTION csControlRequest;  // one control request at a time (SendInitControlRequests)
  CRITICAL_SECTION csClientRead;
  CRITICAL_SECTION csClientWrite;
  CRITICAL_SECTION csResponse;
  // Held while the QMI thread hands a frame to the CTL, DMS or WDS object and
  // while one of them is taken away (after the control-request lock, before
  // the objects' own locks; the WDS handlers run under it).
  CRITICAL_SECTION csServices;
  CCircularBuffer SendRing;       // whole QMUX frames, header included
  CQmiCtlObject* pCtl;
  BYTE bDmsClientId;
  CQmiDmsObject* pDms;
  BYTE bWdsClientId;
  CQmiWdsObject* pWds;
  QMI_SERVICE_VERSION Versions[kQmiServiceTypes];
  DWORD dwDumpSwitches;  // "QMIData": bit 0 frames received, bit 1 frames sent
  BOOL bInitialized;     // InitializeQMIChannel made what CleanupQMIChannel frees
  BOOL bControlRequestLock;  // csControlRequest exists
};

// The channel's life: set up on the QMI interface at attach (and its thread
// started), stopped and freed at removal.
BOOL InitializeQMIChannel(BYTE bInterfaceNumber);
void CleanupQMIChannel();
// The control-request lock alone, for an attach without the QMI channel.
void CreateControlRequestLock();
void DeleteControlRequestLock();
// Its response-available event or transfer completion event is set, or its
// send ring holds data.
BOOL IsQmiChannelBusy();

// Queues one client SDU behind its QMUX header (interface type 1, length
// SDU + 5, flags 0, the service and client id) in the send ring as one piece:
// SDU length + 6, or 0 when the ring has no room or the frame would not fit
// the QMI thread's I/O buffer (nothing is queued then).
DWORD QmiWriteClientFrame(QMI_CHANNEL* pChannel, const BYTE* pSdu, DWORD cbSdu, BYTE bClientId, BYTE bService);

// The driver's own QMI requests used by the attach.
BOOL GetQmiVersionInfo();
// The version values of the services key ("0x00" to "0xff") deleted.
void DeleteQmiVersionValues();
BOOL GetClientID(BYTE bService, BYTE* pbClientId, WORD* pwError);
BOOL ReleaseClientID(BYTE bService, BYTE bClientId);
BOOL StartDmsService();
BOOL StartWdsService();
void StopDmsService();
void StopWdsService();
// The module's power-save filters (CTL): which indications it may still send
// in a power-save state, and the state itself.
BOOL ConfigPowerSaveSetting(DWORD dwState, BYTE bService, DWORD dwCount, const WORD* pwMessageIds, WORD* pwError);
BOOL SetPowerSaveMode(DWORD dwState);
typedef void (*QMI_INDICATION_HANDLER)(void* pContext, const BYTE* pMessage, DWORD dwLength);
// Handlers of the driver's WDS indications, called on the QMI thread with the
// message from its id on (id, length, TLVs) and the SDU length - 3. They must
// not wait for a QMI reply. A null handler removes it. Event report: 0x0001;
// packet service status: 0x0022, whose TLV 0x01 carries the connection status
// (1 disconnected, 2 connected, 3 suspended, 4 authenticating) and whether a
// reconfiguration is required.
void WdsSetEventReportCallback(QMI_INDICATION_HANDLER pfnHandler, void* pContext);
void WdsSetPacketStatusCallback(QMI_INDICATION_HANDLER pfnHandler, void* pContext);
// The WDS channel-rate report switched on (every 5 s, statistics mask 0x3F) or
// off; the callback gets the response SDU on the QMI thread.
typedef void (*QMI_ASYNC_CALLBACK)(void* pContext, const BYTE* pSdu, DWORD cbSdu);
BOOL WdsSetEventReportAsync(BOOL bEnable, QMI_ASYNC_CALLBACK pfnCallback, void* pContext);
// Bits per second; all four 0 when the module reports an error.
BOOL WdsGetCurrentChannelRate(DWORD* pdwTx, DWORD* pdwRx, DWORD* pdwMaxTx, DWORD* pdwMaxRx);
// The string of the reply's TLV 0x01, at most cbBuffer - 1 bytes, always
// terminated; empty on failure.
BOOL DmsGetDeviceManufacturer(char* pszBuffer, DWORD cbBuffer);
BOOL DmsGetDeviceMsisdn(char* pszBuffer, DWORD cbBuffer);

// The QMI thread and the routing of one received frame.
DWORD QMIThread(LPVOID pChannel);
void DispatchQMIMsg(const BYTE* pFrame, DWORD cbFrame);
// Offers a client frame's SDU to every open handle of the QMI_ device that
// takes it (qmidevice.cpp), under the device's list lock.
struct QMUX_HEADER;
void QmiOfferToHandles(QMI_DEVICE* pDevice, const QMUX_HEADER& header, const BYTE* pSdu, DWORD cbSdu);
// The QMI thread took a client's frame out of the send ring: its handle may
// queue another (under the device's list lock).
void QmiClientFrameTaken(QMI_DEVICE* pDevice, BYTE bService, BYTE bClientId);
// The frame dumps of "QMIData": the QMUX header and the SDU header (flags,
// transaction id, message id and length), never the TLV values.
void QmiDumpFrame(LPCWSTR pszTitle, const BYTE* pFrame, DWORD cbFrame);
// The driver's own packet-service-status handler: connected (2) starts the
// Plainlink DHCP exchange.
void OnPacketServiceStatus(void* pContext, const BYTE* pMessage, DWORD dwLength);
