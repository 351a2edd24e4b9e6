// The network adapter over the "PDP" interface (NDIS 5.1 miniport): the
// adapter record, the handlers NDIS calls, and what the attach and the
// "PDP" channel's threads reach.
//
// Locks: the adapter lock (timer arming, the timer's media change), the
// send-queue lock and the receive lock are leaves; none is held while the
// driver's QMI requests run.
#pragma once

#include <atomic>

#include "ndis.h"  // the platform's miniport interface
#include "windows.h"

// Registers the adapter ("KWOrloUSBNDIS", instance "KWOrloUSBNDIS1"); the
// NDIS status, 0 on success.
DWORD RegisterNdisAdapter();
DWORD DeregisterNdisAdapter();
// The "PDP" interface's send thread (argument: the USB_CHANNEL).
DWORD BulkOutMiniportThread(LPVOID pChannel);
// The bytes of one bulk-in transfer of the "PDP" interface, for the adapter.
struct USB_CHANNEL;
void DeliverPacketTransfer(USB_CHANNEL* pChannel, const BYTE* pBytes, DWORD dwLength);

inline constexpr DWORD kMulticastMax = 32;
inline constexpr DWORD kConnectDelayMs = 500;
inline constexpr ULONG kDefaultPacketFilter = 0x0B;  // directed, multicast, broadcast
inline constexpr ULONG kSupportedFilterBits = 0x2F;
inline constexpr DWORD kMediaConnected = 0, kMediaDisconnected = 1;

struct NDIS_ADAPTER {
  NDIS_HANDLE hMiniportAdapterHandle;
  std::atomic<ULONG> ulPacketFilter;
  BYTE bShutdownRegistered;
  BYTE bUsbRegistered;
  BYTE bHardwareError;
  // Send queue: packets linked through their miniport-reserved area.
  PNDIS_PACKET pSendHead;
  PNDIS_PACKET pSendTail;
  NDIS_SPIN_LOCK SendLock;
  NDIS_EVENT SendEvent;  // set while packets wait
  NDIS_SPIN_LOCK RecvLock;
  BYTE PermanentAddress[6];
  BYTE CurrentAddress[6];
  const BYTE* pIndicatedData;  // the frame being indicated, after its header (under RecvLock)
  UINT uIndicatedLength;
  char szManufacturer[64];
  char szMsisdn[64];
  std::atomic<BYTE> bReportRequested;
  std::atomic<BYTE> bReportAcked;
  std::atomic<DWORD> dwCurrentTxRate, dwCurrentRxRate, dwMaxTxRate, dwMaxRxRate;
  std::atomic<DWORD> dwModuleRxPackets, dwModuleTxPackets, dwModuleRxErrors, dwModuleTxErrors;
  std::atomic<DWORD> dwMediaState;
  std::atomic<WORD> wConnectCount, wDisconnectCount;
  NDIS_SPIN_LOCK AdapterLock;
  NDIS_MINIPORT_TIMER ConnectTimer;
  BOOL bTimerArmed;  // under AdapterLock
  DWORD dwConnectDelay;
  NDIS_EVENT TimerDoneEvent;
  std::atomic<ULONGLONG> ullFramesSent, ullFramesIndicated, ullSendFailures, ullReceiveErrors, ullDroppedNoFilter;
  DWORD dwMulticastCount;  // the list under RecvLock
  BYTE MulticastList[kMulticastMax][6];
  DWORD dwLookahead;
  WORD wTransportHeaderOffset[2];
  DWORD dwVlanId;
  DWORD dwInitTimeMs;
};

// The one adapter while it exists.
NDIS_ADAPTER* GetNdisAdapter();

// "MACAddress": exactly twelve hexadecimal digits, at most 13 characters in
// all; FALSE (the address untouched) for a text that cannot be one.
BOOL ParseMacAddress(const WCHAR* pszText, DWORD cchText, BYTE abAddress[6]);

// The adapter made and set up (steps 3 to 5 of the initialisation: memory,
// locks, timer, configuration, attributes, media state disconnected), and
// freed; for the initialisation and for tests.
NDIS_ADAPTER* CreateNdisAdapter(NDIS_HANDLE hMiniportAdapterHandle, NDIS_HANDLE hConfigurationContext);
void FreeNdisAdapter(NDIS_ADAPTER* pAdapter);

// The handlers.
extern "C" NDIS_STATUS DriverEntry(PVOID pDriverObject, PVOID pRegistryPath);
NDIS_STATUS MiniportInitialize(PNDIS_STATUS pOpenErrorStatus, PUINT pSelectedMediumIndex, PNDIS_MEDIUM pMediumArray,
                               UINT uMediumArraySize, NDIS_HANDLE hMiniportAdapterHandle,
                               NDIS_HANDLE hWrapperConfigurationContext);
void MiniportHalt(NDIS_HANDLE hContext);
NDIS_STATUS MiniportQueryInformation(NDIS_HANDLE hContext, NDIS_OID oid, PVOID pBuffer, ULONG ulLength,
                                     PULONG pulWritten, PULONG pulNeeded);
NDIS_STATUS MiniportSetInformation(NDIS_HANDLE hContext, NDIS_OID oid, PVOID pBuffer, ULONG ulLength, PULONG pulRead,
                                   PULONG pulNeeded);
NDIS_STATUS MiniportSend(NDIS_HANDLE hContext, PNDIS_PACKET pPacket, UINT uFlags);
NDIS_STATUS MiniportTransferData(PNDIS_PACKET pPacket, PUINT puTransferred, NDIS_HANDLE hContext,
                                 NDIS_HANDLE hReceiveContext, UINT uOffset, UINT uCount);
NDIS_STATUS MiniportReset(BOOLEAN* pbAddressingReset, NDIS_HANDLE hContext);
BOOLEAN MiniportCheckForHang(NDIS_HANDLE hContext);
void MiniportReceive(NDIS_ADAPTER* pAdapter, const BYTE* pFrame, DWORD dwLength);
// The WDS indications (message from its id on) and the event report's acknowledgement.
void MiniportPacketStatus(void* pAdapter, const BYTE* pMessage, DWORD dwLength);
void MiniportEventReport(void* pAdapter, const BYTE* pMessage, DWORD dwLength);
void MiniportEventReportAck(void* pAdapter, const BYTE* pSdu, DWORD cbSdu);
// The send queue.
void InsertTailLocked(NDIS_ADAPTER* pAdapter, PNDIS_PACKET pPacket);
PNDIS_PACKET RemoveHeadLocked(NDIS_ADAPTER* pAdapter);
// The standard name of an OID for traces ("0x%x" written into the buffer when it has none).
const char16_t* OidName(NDIS_OID oid, WCHAR* pszBuffer, DWORD cchBuffer);
