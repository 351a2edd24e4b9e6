// The NDIS 5.1 miniport over the "PDP" interface: registration, initialise
// and halt, the OID tables, the media state that follows the module's packet
// service, the send thread and the receive indications.
#include "miniport.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "ethframe.h"
#include "transport.h"
#include "usbmodem.h"

namespace {

// OIDs.
enum : NDIS_OID {
  OID_GEN_SUPPORTED_LIST = 0x00010101,
  OID_GEN_HARDWARE_STATUS = 0x00010102,
  OID_GEN_MEDIA_SUPPORTED = 0x00010103,
  OID_GEN_MEDIA_IN_USE = 0x00010104,
  OID_GEN_MAXIMUM_LOOKAHEAD = 0x00010105,
  OID_GEN_MAXIMUM_FRAME_SIZE = 0x00010106,
  OID_GEN_LINK_SPEED = 0x00010107,
  OID_GEN_TRANSMIT_BUFFER_SPACE = 0x00010108,
  OID_GEN_RECEIVE_BUFFER_SPACE = 0x00010109,
  OID_GEN_TRANSMIT_BLOCK_SIZE = 0x0001010A,
  OID_GEN_RECEIVE_BLOCK_SIZE = 0x0001010B,
  OID_GEN_VENDOR_ID = 0x0001010C,
  OID_GEN_VENDOR_DESCRIPTION = 0x0001010D,
  OID_GEN_CURRENT_PACKET_FILTER = 0x0001010E,
  OID_GEN_CURRENT_LOOKAHEAD = 0x0001010F,
  OID_GEN_DRIVER_VERSION = 0x00010110,
  OID_GEN_MAXIMUM_TOTAL_SIZE = 0x00010111,
  OID_GEN_PROTOCOL_OPTIONS = 0x00010112,
  OID_GEN_MAC_OPTIONS = 0x00010113,
  OID_GEN_MEDIA_CONNECT_STATUS = 0x00010114,
  OID_GEN_MAXIMUM_SEND_PACKETS = 0x00010115,
  OID_GEN_VENDOR_DRIVER_VERSION = 0x00010116,
  OID_GEN_TRANSPORT_HEADER_OFFSET = 0x00010119,
  OID_GEN_PHYSICAL_MEDIUM = 0x00010202,
  OID_GEN_MACHINE_NAME = 0x0001021A,
  OID_GEN_VLAN_ID = 0x0001021C,
  OID_GEN_XMIT_OK = 0x00020101,
  OID_GEN_RCV_OK = 0x00020102,
  OID_GEN_XMIT_ERROR = 0x00020103,
  OID_GEN_RCV_ERROR = 0x00020104,
  OID_GEN_RCV_NO_BUFFER = 0x00020105,
  OID_GEN_BROADCAST_FRAMES_XMIT = 0x00020206,
  OID_GEN_BROADCAST_FRAMES_RCV = 0x0002020C,
  OID_GEN_INIT_TIME_MS = 0x00020213,
  OID_GEN_MEDIA_SENSE_COUNTS = 0x00020215,
  OID_802_3_PERMANENT_ADDRESS = 0x01010101,
  OID_802_3_CURRENT_ADDRESS = 0x01010102,
  OID_802_3_MULTICAST_LIST = 0x01010103,
  OID_802_3_MAXIMUM_LIST_SIZE = 0x01010104,
  OID_802_3_MAC_OPTIONS = 0x01010105,
  OID_802_3_RCV_ERROR_ALIGNMENT = 0x01020101,
  OID_802_3_XMIT_ONE_COLLISION = 0x01020102,
  OID_802_3_XMIT_MORE_COLLISIONS = 0x01020103,
  OID_PNP_CAPABILITIES = 0xFD010100,
  OID_PNP_SET_POWER = 0xFD010101,
  OID_PNP_QUERY_POWER = 0xFD010102,
};

// The name points at a string literal, so OidName can hand it out without copying it or tying it
// to a caller's buffer.
struct OidNameRow {
  NDIS_OID oid;
  const char16_t* name;
};
// Searched from the front by OidName, which is used for log text; the order of the rows doesn't
// matter. A new OID needs an enumerator, a row here and a new count in the assert below, and a
// place in kSupportedOids if the adapter is to advertise it.
constexpr OidNameRow kOidNames[] = {
    {OID_GEN_SUPPORTED_LIST, u"OID_GEN_SUPPORTED_LIST"},
    {OID_GEN_HARDWARE_STATUS, u"OID_GEN_HARDWARE_STATUS"},
    {OID_GEN_MEDIA_SUPPORTED, u"OID_GEN_MEDIA_SUPPORTED"},
    {OID_GEN_MEDIA_IN_USE, u"OID_GEN_MEDIA_IN_USE"},
    {OID_GEN_MAXIMUM_LOOKAHEAD, u"OID_GEN_MAXIMUM_LOOKAHEAD"},
    {OID_GEN_MAXIMUM_FRAME_SIZE, u"OID_GEN_MAXIMUM_FRAME_SIZE"},
    {OID_GEN_LINK_SPEED, u"OID_GEN_LINK_SPEED"},
    {OID_GEN_TRANSMIT_BUFFER_SPACE, u"OID_GEN_TRANSMIT_BUFFER_SPACE"},
    {OID_GEN_RECEIVE_BUFFER_SPACE, u"OID_GEN_RECEIVE_BUFFER_SPACE"},
    {OID_GEN_TRANSMIT_BLOCK_SIZE, u"OID_GEN_TRANSMIT_BLOCK_SIZE"},
    {OID_GEN_RECEIVE_BLOCK_SIZE, u"OID_GEN_RECEIVE_BLOCK_SIZE"},
    {OID_GEN_VENDOR_ID, u"OID_GEN_VENDOR_ID"},
    {OID_GEN_VENDOR_DESCRIPTION, u"OID_GEN_VENDOR_DESCRIPTION"},
    {OID_GEN_CURRENT_PACKET_FILTER, u"OID_GEN_CURRENT_PACKET_FILTER"},
    {OID_GEN_CURRENT_LOOKAHEAD, u"OID_GEN_CURRENT_LOOKAHEAD"},
    {OID_GEN_DRIVER_VERSION, u"OID_GEN_DRIVER_VERSION"},
    {OID_GEN_MAXIMUM_TOTAL_SIZE, u"OID_GEN_MAXIMUM_TOTAL_SIZE"},
    {OID_GEN_PROTOCOL_OPTIONS, u"OID_GEN_PROTOCOL_OPTIONS"},
    {OID_GEN_MAC_OPTIONS, u"OID_GEN_MAC_OPTIONS"},
    {OID_GEN_MEDIA_CONNECT_STATUS, u"OID_GEN_MEDIA_CONNECT_STATUS"},
    {OID_GEN_MAXIMUM_SEND_PACKETS, u"OID_GEN_MAXIMUM_SEND_PACKETS"},
    {OID_GEN_VENDOR_DRIVER_VERSION, u"OID_GEN_VENDOR_DRIVER_VERSION"},
    {OID_GEN_TRANSPORT_HEADER_OFFSET, u"OID_GEN_TRANSPORT_HEADER_OFFSET"},
    {OID_GEN_PHYSICAL_MEDIUM, u"OID_GEN_PHYSICAL_MEDIUM"},
    {OID_GEN_MACHINE_NAME, u"OID_GEN_MACHINE_NAME"},
    {OID_GEN_VLAN_ID, u"OID_GEN_VLAN_ID"},
    {OID_GEN_XMIT_OK, u"OID_GEN_XMIT_OK"},
    {OID_GEN_RCV_OK, u"OID_GEN_RCV_OK"},
    {OID_GEN_XMIT_ERROR, u"OID_GEN_XMIT_ERROR"},
    {OID_GEN_RCV_ERROR, u"OID_GEN_RCV_ERROR"},
    {OID_GEN_RCV_NO_BUFFER, u"OID_GEN_RCV_NO_BUFFER"},
    {OID_GEN_BROADCAST_FRAMES_XMIT, u"OID_GEN_BROADCAST_FRAMES_XMIT"},
    {OID_GEN_BROADCAST_FRAMES_RCV, u"OID_GEN_BROADCAST_FRAMES_RCV"},
    {OID_GEN_INIT_TIME_MS, u"OID_GEN_INIT_TIME_MS"},
    {OID_GEN_MEDIA_SENSE_COUNTS, u"OID_GEN_MEDIA_SENSE_COUNTS"},
    {OID_802_3_PERMANENT_ADDRESS, u"OID_802_3_PERMANENT_ADDRESS"},
    {OID_802_3_CURRENT_ADDRESS, u"OID_802_3_CURRENT_ADDRESS"},
    {OID_802_3_MULTICAST_LIST, u"OID_802_3_MULTICAST_LIST"},
    {OID_802_3_MAXIMUM_LIST_SIZE, u"OID_802_3_MAXIMUM_LIST_SIZE"},
    {OID_802_3_MAC_OPTIONS, u"OID_802_3_MAC_OPTIONS"},
    {OID_802_3_RCV_ERROR_ALIGNMENT, u"OID_802_3_RCV_ERROR_ALIGNMENT"},
    {OID_802_3_XMIT_ONE_COLLISION, u"OID_802_3_XMIT_ONE_COLLISION"},
    {OID_802_3_XMIT_MORE_COLLISIONS, u"OID_802_3_XMIT_MORE_COLLISIONS"},
    {OID_PNP_CAPABILITIES, u"OID_PNP_CAPABILITIES"},
    {OID_PNP_SET_POWER, u"OID_PNP_SET_POWER"},
    {OID_PNP_QUERY_POWER, u"OID_PNP_QUERY_POWER"},
};
static_assert(sizeof(kOidNames) / sizeof(kOidNames[0]) == 46, "every OID the adapter knows");

// The supported list, in its order; the three OIDs the adapter answers
// NOT_SUPPORTED (transport header offset, machine name, set power) are not
// advertised.
constexpr NDIS_OID kSupportedOids[] = {
    OID_GEN_SUPPORTED_LIST,         OID_GEN_HARDWARE_STATUS,       OID_GEN_MEDIA_SUPPORTED,
    OID_GEN_MEDIA_IN_USE,           OID_GEN_MAXIMUM_LOOKAHEAD,     OID_GEN_CURRENT_LOOKAHEAD,
    OID_GEN_MAXIMUM_FRAME_SIZE,     OID_GEN_MAXIMUM_TOTAL_SIZE,    OID_GEN_TRANSMIT_BLOCK_SIZE,
    OID_GEN_RECEIVE_BLOCK_SIZE,     OID_GEN_MAC_OPTIONS,           OID_GEN_TRANSMIT_BUFFER_SPACE,
    OID_GEN_RECEIVE_BUFFER_SPACE,   OID_GEN_VENDOR_DRIVER_VERSION, OID_GEN_DRIVER_VERSION,
    OID_GEN_MAXIMUM_SEND_PACKETS,   OID_PNP_CAPABILITIES,          OID_802_3_PERMANENT_ADDRESS,
    OID_802_3_CURRENT_ADDRESS,      OID_802_3_MULTICAST_LIST,      OID_802_3_MAXIMUM_LIST_SIZE,
    OID_GEN_CURRENT_PACKET_FILTER,  OID_GEN_PHYSICAL_MEDIUM,       OID_GEN_VENDOR_ID,
    OID_PNP_QUERY_POWER,            OID_GEN_VENDOR_DESCRIPTION,    OID_GEN_PROTOCOL_OPTIONS,
    OID_GEN_MEDIA_CONNECT_STATUS,   OID_GEN_MEDIA_SENSE_COUNTS,    OID_GEN_INIT_TIME_MS,
    OID_GEN_XMIT_OK,                OID_GEN_BROADCAST_FRAMES_XMIT, OID_GEN_RCV_OK,
    OID_GEN_BROADCAST_FRAMES_RCV,   OID_GEN_XMIT_ERROR,            OID_GEN_RCV_ERROR,
    OID_GEN_RCV_NO_BUFFER,          OID_802_3_MAC_OPTIONS,         OID_802_3_RCV_ERROR_ALIGNMENT,
    OID_802_3_XMIT_ONE_COLLISION,   OID_802_3_XMIT_MORE_COLLISIONS, OID_GEN_VLAN_ID,
    OID_GEN_LINK_SPEED,
};
// The two counts hang together: 46 rows with a name less the 3 unadvertised ones leave 43. The
// size of this table also enters kLongestAnswer, so the query's answer buffer grows with it.
static_assert(sizeof(kSupportedOids) / sizeof(kSupportedOids[0]) == 43, "46 known, 3 not supported");

// Answered without its terminating zero: the query copies sizeof - 1 bytes, which is 20 for this
// text.
constexpr char kVendorDescription[] = "Halvard Orlo Adapter";  // "Halvard ", "Orlo", " Adapter"
// The size of the NDIS power capabilities structure: a flags word and three wake-up states of 4
// bytes each. The query leaves them all zero, so no wake-up ability is claimed.
constexpr ULONG kPnpCapabilitiesSize = 16;

// The longest answer a query builds: the supported list, the multicast list,
// the vendor description or the power capabilities.
constexpr size_t kLongestAnswer = std::max({sizeof(kSupportedOids), sizeof(NDIS_ADAPTER::MulticastList),
                                            sizeof(kVendorDescription) - 1, size_t{kPnpCapabilitiesSize}, size_t{8}});
constexpr ULONG kAdapterTag = 0x4B57414E;
constexpr DWORD kHaltTimerWaitMs = 10 * kConnectDelayMs;

// Error-log values.
constexpr ULONG kLogNoMedium = 0x100, kLogNoMemory = 0x105, kLogNoConfiguration = 0x101, kLogBadMac = 0x10B;

// The one adapter the driver serves. Both fields are atomic because the data path reads the
// pointer without a lock, and bInitialized is claimed by an exchange. On halt the pointer is
// cleared first and bInitialized last, so a new initialisation is refused while the old adapter is
// still being taken down.
struct MiniportRecord {
  NDIS_HANDLE hWrapper = nullptr;
  std::atomic<NDIS_ADAPTER*> pAdapter{nullptr};
  std::atomic<BOOL> bInitialized{FALSE};
};
MiniportRecord g_Miniport;

// Does nothing, but NDIS is given it twice: in the characteristics and in the shutdown
// registration of CreateNdisAdapter.
void EmptyPowerDown(PVOID) {}
void EmptyPnPEvent(NDIS_HANDLE, int, PVOID, ULONG) {}

NDIS_ADAPTER* Adapter(NDIS_HANDLE h) { return static_cast<NDIS_ADAPTER*>(h); }

// Starts the host-side counters again from zero. Disconnect calls it too, so the totals a query
// returns cover the time since the last disconnect, not since the driver loaded. The module's own
// counters and the connect counts are left alone.
void ClearStatistics(NDIS_ADAPTER* a) {
  a->ullFramesSent = 0;
  a->ullFramesIndicated = 0;
  a->ullSendFailures = 0;
  a->ullReceiveErrors = 0;
  a->ullDroppedNoFilter = 0;
}

// The state is stored before NDIS is told, so that a query of OID_GEN_MEDIA_CONNECT_STATUS made in
// answer to the indication already sees the new value. The caller must follow up with
// NdisMIndicateStatusComplete, which lets several steps share one completion.
void IndicateMedia(NDIS_ADAPTER* a, DWORD dwState) {
  a->dwMediaState = dwState;
  NdisMIndicateStatus(a->hMiniportAdapterHandle,
                      dwState == kMediaConnected ? NDIS_STATUS_MEDIA_CONNECT : NDIS_STATUS_MEDIA_DISCONNECT, nullptr,
                      0);
}

// Unlike the connect side, where callers count for themselves, the disconnect count is raised
// here. The caller still owes the status completion.
void Disconnect(NDIS_ADAPTER* a) {
  IndicateMedia(a, kMediaDisconnected);
  ClearStatistics(a);
  ++a->wDisconnectCount;
}

// The connect timer's routine: the pending connect of a reconfiguration.
void ConnectTimerRoutine(PVOID, PVOID pContext, PVOID, PVOID) {
  NDIS_ADAPTER* a = Adapter(pContext);
  // Held for the whole routine. CancelConnectTimer takes the same lock, so it finds the timer
  // either still armed or completely dealt with, not halfway through the indication.
  NdisAcquireSpinLock(&a->AdapterLock);
  IndicateMedia(a, kMediaConnected);
  NdisMIndicateStatusComplete(a->hMiniportAdapterHandle);
  ++a->wConnectCount;
  // Signalled while the lock is still held, for a canceller that came too late to stop the timer.
  // When nobody waits, the signal stays set until the event is reset at the next arming.
  NdisSetEvent(&a->TimerDoneEvent);
  a->bTimerArmed = FALSE;
  NdisReleaseSpinLock(&a->AdapterLock);
}

// Cancels an armed connect timer; one whose routine already runs is waited
// for (at most ten times the connect delay).
void CancelConnectTimer(NDIS_ADAPTER* a) {
  NdisAcquireSpinLock(&a->AdapterLock);
  // Read under the lock along with the cancel. If the routine has already finished, the flag is
  // FALSE and there is nothing to wait for; if it is TRUE but the cancel fails, the routine has
  // fired and is on its way to this lock.
  const BOOL bArmed = a->bTimerArmed;
  BOOLEAN bCancelled = 0;
  if (bArmed) NdisMCancelTimer(&a->ConnectTimer, &bCancelled);
  NdisReleaseSpinLock(&a->AdapterLock);
  // The wait must come after the lock is released, since the routine needs that lock to reach its
  // NdisSetEvent.
  if (bArmed && !bCancelled) {
    NdisWaitEvent(&a->TimerDoneEvent, kHaltTimerWaitMs);
    NdisResetEvent(&a->TimerDoneEvent);
  }
  // The event is set inside the routine's locked section, so a woken canceller can get here before
  // the routine has left it. Taking the lock once more waits for that, and the flag ends FALSE
  // whichever way the timer went.
  NdisAcquireSpinLock(&a->AdapterLock);
  a->bTimerArmed = FALSE;
  NdisReleaseSpinLock(&a->AdapterLock);
}

// The "PDP" channel's threads end (they reach the adapter) and the channel
// forgets it. One that does not end within its time-out is left running.
void StopPdpChannel() {
  // The channel loses its adapter first, before the threads are told to stop. This happens even if
  // no "PDP" channel is found below.
  SetPdpPacketRecord(nullptr);
  USB_CHANNEL* p = FindChannelByFunction(u"PDP");
  if (p == nullptr) return;
  // One stop event ends both threads, so it is set once before the two waits; the second thread is
  // already winding down while the first is waited for.
  SetEvent(p->hStopEvent);
  EndThreadOrLeave(&p->hBulkInThread, u"usbmodem BulkInThread, channel %d exit timeout\r\n", p->bInterfaceNumber);
  EndThreadOrLeave(&p->hBulkOutThread, u"usbmodem BulkOutMiniportThread, channel %d exit timeout\r\n",
                   p->bInterfaceNumber);
}

// Gives FreeNdisAdapter the void* signature that AfterThreadsLeftBehind calls.
void FreeAdapterLater(void* pAdapter) { FreeNdisAdapter(static_cast<NDIS_ADAPTER*>(pAdapter)); }

void ReadConfiguration(NDIS_ADAPTER* a, NDIS_HANDLE hContext) {
  // The default goes in first. ParseMacAddress writes to the address only when it succeeds, so a
  // missing configuration, a missing value or a text of the wrong length all leave this default in
  // place, with an error-log entry and no failure of the initialisation.
  memcpy(a->PermanentAddress, kHostMac, 6);
  NDIS_STATUS status = NDIS_STATUS_FAILURE;
  NDIS_HANDLE hConfig = nullptr;
  NdisOpenConfiguration(&status, &hConfig, hContext);
  if (status != NDIS_STATUS_SUCCESS || hConfig == nullptr) {
    NdisWriteErrorLogEntry(a->hMiniportAdapterHandle, NDIS_ERROR_CODE_MISSING_CONFIGURATION_PARAMETER, 1,
                           kLogNoConfiguration);
  } else {
    NDIS_STRING keyword;
    NdisInitUnicodeString(&keyword, u"MACAddress");
    PNDIS_CONFIGURATION_PARAMETER pValue = nullptr;
    NdisReadConfiguration(&status, &pValue, hConfig, &keyword, NdisParameterString);
    // The string's Length counts bytes and the parser wants characters, hence the division: 24
    // bytes are 12 characters. The type is checked before the string member of the union is read.
    const bool bParsed = status == NDIS_STATUS_SUCCESS && pValue != nullptr &&
                         pValue->ParameterType == NdisParameterString &&
                         ParseMacAddress(pValue->ParameterData.StringData.Buffer,
                                         pValue->ParameterData.StringData.Length / sizeof(WCHAR), a->PermanentAddress);
    if (!bParsed)
      NdisWriteErrorLogEntry(a->hMiniportAdapterHandle, NDIS_ERROR_CODE_MISSING_CONFIGURATION_PARAMETER, 1,
                             kLogBadMac);
    NdisCloseConfiguration(hConfig);
  }
  // The address in use starts as the permanent one, after any configured value has replaced the
  // default.
  memcpy(a->CurrentAddress, a->PermanentAddress, 6);
}

// Step 7 of the initialisation: the module's side.
BOOL StartModuleSide(NDIS_ADAPTER* a) {
  ClearStatistics(a);
  // The manufacturer is the one reading that must succeed; without it the initialisation is given
  // up. The MSISDN below is optional and its result is ignored.
  if (!DmsGetDeviceManufacturer(a->szManufacturer, sizeof(a->szManufacturer))) return FALSE;
  DmsGetDeviceMsisdn(a->szMsisdn, sizeof(a->szMsisdn));
  WdsSetPacketStatusCallback(MiniportPacketStatus, a);
  DWORD tx = 0, rx = 0, maxTx = 0, maxRx = 0;
  if (WdsGetCurrentChannelRate(&tx, &rx, &maxTx, &maxRx)) {
    // A current rate of 0 or all ones counts as not known and the maximum stands in for it. With
    // tx = 0 and maxTx = 5760000 the current rate becomes 5760000, which keeps OID_GEN_LINK_SPEED
    // from answering 0 while a maximum is known.
    a->dwCurrentTxRate = tx == 0 || tx == 0xFFFFFFFF ? maxTx : tx;
    a->dwCurrentRxRate = rx == 0 || rx == 0xFFFFFFFF ? maxRx : rx;
    a->dwMaxTxRate = maxTx;
    a->dwMaxRxRate = maxRx;
  } else {
    a->dwCurrentTxRate = a->dwCurrentRxRate = a->dwMaxTxRate = a->dwMaxRxRate = 0;
  }
  // The callback is set before reports are asked for, so that the first report finds a handler.
  // bReportRequested is likewise written before the request, because MiniportEventReportAck copies
  // it to bReportAcked and may run as soon as the request is out.
  WdsSetEventReportCallback(MiniportEventReport, a);
  a->bReportRequested = 1;
  return WdsSetEventReportAsync(TRUE, MiniportEventReportAck, a);
}

// Builds the value byte by byte, so the pointer needs no alignment: 78 56 34 12 gives 0x12345678.
// The casts come before the shifts because a byte of 0x80 or more shifted by 24 would not fit a
// signed int.
DWORD ReadLE32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
         (static_cast<DWORD>(p[3]) << 24);
}

// One frame handed on by the TLP parser (the adapter as the channel argument).
void MiniportFrameHandler(const BYTE* pFrame, DWORD dwLength, void* pAdapter) {
  MiniportReceive(static_cast<NDIS_ADAPTER*>(pAdapter), pFrame, dwLength);
}

// A packet flattened into a frame: FALSE unless it holds 15 to 1514 bytes in
// buffers that all have an address.
BOOL FlattenPacket(PNDIS_PACKET pPacket, BYTE* pFrame, DWORD* pdwLength) {
  UINT uBuffers = 0, uTotal = 0;
  PNDIS_BUFFER pBuffer = nullptr;
  NdisQueryPacket(pPacket, nullptr, &uBuffers, &pBuffer, &uTotal);
  if (uTotal < kEthMinFrame || uTotal > kEthMaxFrame) return FALSE;
  DWORD dwAt = 0;
  for (; pBuffer != nullptr; NdisGetNextBuffer(pBuffer, &pBuffer)) {
    PVOID pData = nullptr;
    UINT uLength = 0;
    NdisQueryBuffer(pBuffer, &pData, &uLength);
    // An empty buffer is skipped before its address is looked at, so a zero-length link without an
    // address doesn't fail the packet.
    if (uLength == 0) continue;
    // dwAt never exceeds kEthMaxFrame, so the subtraction can't wrap. It bounds the copy by the
    // real buffer lengths and not by the total the packet claims: after 1500 bytes, a buffer of 20
    // is refused because 14 are left.
    if (pData == nullptr || uLength > kEthMaxFrame - dwAt) return FALSE;
    memcpy(pFrame + dwAt, pData, uLength);
    dwAt += uLength;
  }
  *pdwLength = dwAt;
  // The buffers must add up to the announced total: 14 + 46 bytes match a total of 60, while a
  // chain that ends early is refused.
  return dwAt == uTotal;
}

// Counts the packet and gives it back to NDIS. After NdisMSendComplete the packet is no longer the
// driver's, so the status is put in it beforehand and nothing may touch it afterwards.
void CompleteSend(NDIS_ADAPTER* a, PNDIS_PACKET pPacket, BOOL bSuccess) {
  if (bSuccess) {
    ++a->ullFramesSent;
  } else {
    ++a->ullSendFailures;
  }
  NDIS_SET_PACKET_STATUS(pPacket, bSuccess ? NDIS_STATUS_SUCCESS : NDIS_STATUS_FAILURE);
  NdisMSendComplete(a->hMiniportAdapterHandle, pPacket, bSuccess ? NDIS_STATUS_SUCCESS : NDIS_STATUS_FAILURE);
}

// The queue's link is kept in the packet's own MiniportReserved bytes, so queuing allocates
// nothing and can't fail. The link is meaningful only while the packet is on the list.
PNDIS_PACKET* NextOf(PNDIS_PACKET p) { return reinterpret_cast<PNDIS_PACKET*>(p->MiniportReserved); }

}  // namespace

// ---- the send queue

void InsertTailLocked(NDIS_ADAPTER* a, PNDIS_PACKET p) {
  // The function takes SendLock itself, so it must not be called with the lock held. Link, tail
  // and event change together under it, which keeps the rule the send thread relies on: SendEvent
  // is set while the list holds a packet.
  NdisAcquireSpinLock(&a->SendLock);
  *NextOf(p) = nullptr;
  if (a->pSendTail != nullptr) {
    *NextOf(a->pSendTail) = p;
  } else {
    a->pSendHead = p;
  }
  a->pSendTail = p;
  NdisSetEvent(&a->SendEvent);
  NdisReleaseSpinLock(&a->SendLock);
}

// Takes the oldest packet, or returns NULL when there is none. Used by the send thread and, for
// what is left over, by FreeNdisAdapter.
PNDIS_PACKET RemoveHeadLocked(NDIS_ADAPTER* a) {
  NdisAcquireSpinLock(&a->SendLock);
  PNDIS_PACKET p = a->pSendHead;
  if (p != nullptr) {
    a->pSendHead = *NextOf(p);
    // Taking the last packet must clear the tail too, or the next insert would link to a packet
    // already given back.
    if (a->pSendHead == nullptr) a->pSendTail = nullptr;
  }
  // The event is reset under the same lock that an insert sets it under. If it were reset after
  // the release, a packet queued in between would lose its wake-up and wait for the next send.
  if (a->pSendHead == nullptr) NdisResetEvent(&a->SendEvent);
  NdisReleaseSpinLock(&a->SendLock);
  return p;
}

// ---- names and configuration

const char16_t* OidName(NDIS_OID oid, WCHAR* pszBuffer, DWORD cchBuffer) {
  for (const OidNameRow& row : kOidNames)
    if (row.oid == oid) return row.name;
  // An OID without a row is written as a number into the caller's buffer: 0x00010118 becomes
  // "0x10118". The result is then valid only as long as that buffer; eleven characters hold the
  // longest one with its zero.
  StringCchPrintfW(pszBuffer, cchBuffer, u"0x%x", oid);
  return pszBuffer;
}

// Reads twelve hex digits with no separators. "0A1b2C3d4E5f" gives 0A 1B 2C 3D 4E 5F, while the 17
// characters of a colon-separated address are refused. A thirteenth character is tolerated and not
// looked at. abAddress is written only on success.
BOOL ParseMacAddress(const WCHAR* pszText, DWORD cchText, BYTE abAddress[6]) {
  if (pszText == nullptr) return FALSE;
  // The text ends at its length or its terminating zero, whichever is first.
  DWORD n = 0;
  while (n < cchText && pszText[n] != 0) ++n;
  if (n < 12 || n > 13) return FALSE;  // fewer than twelve digits: nothing past the text is read
  BYTE digits[12];
  for (DWORD i = 0; i < 12; ++i) {
    const WCHAR c = pszText[i];
    if (c >= u'0' && c <= u'9') {
      digits[i] = static_cast<BYTE>(c - u'0');
    } else if (c >= u'a' && c <= u'f') {
      digits[i] = static_cast<BYTE>(c - u'a' + 10);
    } else if (c >= u'A' && c <= u'F') {
      digits[i] = static_cast<BYTE>(c - u'A' + 10);
    } else {
      digits[i] = 15;  // any other character: clamped to 15
    }
  }
  // Two digits make a byte, the high one first. With the clamping above, "0G" gives 0x0F.
  for (DWORD i = 0; i < 6; ++i) abAddress[i] = static_cast<BYTE>((digits[2 * i] << 4) | digits[2 * i + 1]);
  return TRUE;
}

// ---- the adapter's life

NDIS_ADAPTER* GetNdisAdapter() { return g_Miniport.pAdapter; }

// Builds the adapter up to the point where NDIS can call into it, but doesn't publish it;
// MiniportInitialize does that. Returns NULL if the memory can't be had. FreeNdisAdapter undoes
// what is set up here.
NDIS_ADAPTER* CreateNdisAdapter(NDIS_HANDLE hHandle, NDIS_HANDLE hConfigurationContext) {
  PVOID pMemory = nullptr;
  if (NdisAllocateMemoryWithTag(&pMemory, sizeof(NDIS_ADAPTER), kAdapterTag) != NDIS_STATUS_SUCCESS ||
      pMemory == nullptr)
    return nullptr;
  NdisZeroMemory(pMemory, sizeof(NDIS_ADAPTER));
  // Constructed in place, since the memory comes from NDIS and not from operator new. That is why
  // FreeNdisAdapter calls the destructor by hand before NdisFreeMemory.
  auto* a = new (pMemory) NDIS_ADAPTER{};
  a->hMiniportAdapterHandle = hHandle;
  NdisAllocateSpinLock(&a->AdapterLock);
  NdisInitializeEvent(&a->TimerDoneEvent);
  NdisMInitializeTimer(&a->ConnectTimer, hHandle, ConnectTimerRoutine, a);
  a->dwConnectDelay = kConnectDelayMs;
  a->dwVlanId = 0;
  NdisAllocateSpinLock(&a->RecvLock);
  NdisAllocateSpinLock(&a->SendLock);
  NdisInitializeEvent(&a->SendEvent);
  a->ulPacketFilter = kDefaultPacketFilter;
  // Needs hMiniportAdapterHandle to be set already, because it writes its error-log entries
  // through that handle.
  ReadConfiguration(a, hConfigurationContext);
  NdisMRegisterAdapterShutdownHandler(hHandle, a, EmptyPowerDown);
  a->bShutdownRegistered = TRUE;
  NdisMSetAttributesEx(hHandle, a, 0, 0, NdisInterfaceInternal);
  // The context given here is what NDIS passes back as the handle of the other miniport calls. The
  // 4 is the interval of the hang check in seconds. As a deserialised miniport the driver must do
  // its own queuing and locking, which is what the send queue and SendLock are for.
  NdisMSetAttributesEx(hHandle, a, 4, NDIS_ATTRIBUTE_DESERIALIZE, NdisInterfaceInternal);
  a->wConnectCount = 0;
  a->wDisconnectCount = 0;
  // The adapter starts out disconnected; MiniportPacketStatus reports the connection once the
  // module's packet service is up.
  IndicateMedia(a, kMediaDisconnected);
  NdisMIndicateStatusComplete(hHandle);
  return a;
}

// The connect timer must be cancelled and the channel's threads ended before this runs, because it
// takes away the locks and events they use. MiniportHalt sees to that order.
void FreeNdisAdapter(NDIS_ADAPTER* a) {
  // Queued packets go back to NDIS before the queue goes away.
  while (PNDIS_PACKET p = RemoveHeadLocked(a)) CompleteSend(a, p, FALSE);
  NdisMFreeTimer(&a->ConnectTimer);
  NdisFreeEvent(&a->SendEvent);
  NdisFreeSpinLock(&a->SendLock);
  NdisFreeSpinLock(&a->RecvLock);
  // Goes before the memory is freed, since NDIS holds the adapter as the shutdown handler's
  // context.
  if (a->bShutdownRegistered) NdisMDeregisterAdapterShutdownHandler(a->hMiniportAdapterHandle);
  NdisFreeEvent(&a->TimerDoneEvent);
  NdisFreeSpinLock(&a->AdapterLock);
  a->~NDIS_ADAPTER();
  // The length given is that of the allocation, as NDIS expects for memory allocated with a tag.
  NdisFreeMemory(a, sizeof(NDIS_ADAPTER), 0);
}

NDIS_STATUS MiniportInitialize(PNDIS_STATUS pOpenErrorStatus, PUINT pSelectedMediumIndex, PNDIS_MEDIUM pMediumArray,
                               UINT uMediumArraySize, NDIS_HANDLE hHandle, NDIS_HANDLE hConfigurationContext) {
  const DWORD dwStart = GetTickCount();
  BOOL bExpected = FALSE;
  // The exchange lets one caller through when two come together; the other, and a later one while
  // an adapter exists, gets OPEN_FAILED. The failure paths from here on must give the flag back,
  // or no later attempt could succeed.
  if (!g_Miniport.bInitialized.compare_exchange_strong(bExpected, TRUE)) {
    *pOpenErrorStatus = NDIS_STATUS_RESOURCES;
    return NDIS_STATUS_OPEN_FAILED;
  }
  UINT uIndex = 0;
  while (uIndex < uMediumArraySize && pMediumArray[uIndex] != NdisMedium802_3) ++uIndex;
  // Reaching the end of the array means NDIS offered no 802.3 medium, the one kind this adapter
  // can be.
  if (uIndex == uMediumArraySize) {
    NdisWriteErrorLogEntry(hHandle, NDIS_ERROR_CODE_UNSUPPORTED_CONFIGURATION, 1, kLogNoMedium);
    *pOpenErrorStatus = NDIS_STATUS_UNSUPPORTED_MEDIA;
    g_Miniport.bInitialized = FALSE;  // no adapter came to exist
    return NDIS_STATUS_OPEN_FAILED;
  }
  *pSelectedMediumIndex = uIndex;
  NDIS_ADAPTER* a = CreateNdisAdapter(hHandle, hConfigurationContext);
  if (a == nullptr) {
    NdisWriteErrorLogEntry(hHandle, NDIS_ERROR_CODE_UNSUPPORTED_CONFIGURATION, 1, kLogNoMemory);
    *pOpenErrorStatus = NDIS_STATUS_RESOURCES;
    g_Miniport.bInitialized = FALSE;
    return NDIS_STATUS_OPEN_FAILED;
  }
  a->bUsbRegistered = TRUE;
  // Published only now that the adapter is complete: BulkOutMiniportThread polls this pointer and
  // uses the adapter's queue as soon as it is not NULL.
  g_Miniport.pAdapter = a;
  SetPdpPacketRecord(a);
  if (!StartModuleSide(a)) {
    // The adapter is already published and callbacks may be registered, so the failure takes the
    // full halt path and not just a free.
    MiniportHalt(a);  // clears the initialised flag
    return NDIS_STATUS_OPEN_FAILED;
  }
  // Unsigned subtraction stays right when the tick count wraps: a start of 0xFFFFFFF0 and an end
  // of 0x10 give 32 ms.
  a->dwInitTimeMs = GetTickCount() - dwStart;
  return NDIS_STATUS_SUCCESS;
}

void MiniportHalt(NDIS_HANDLE hContext) {
  NDIS_ADAPTER* a = Adapter(hContext);
  if (a == nullptr) return;
  // No handler of the module's indications runs once these return, so no
  // timer is armed after the cancel below.
  WdsSetPacketStatusCallback(nullptr, nullptr);
  // Both callbacks carry the adapter as their context, so they are taken away while it still
  // exists.
  WdsSetEventReportCallback(nullptr, nullptr);
  CancelConnectTimer(a);
  // The "PDP" channel's threads reach the adapter: it is freed once they
  // have ended (later, for one left running after its time-out).
  StopPdpChannel();
  // Cleared after the threads were told to stop, so that no later transfer in
  // DeliverPacketTransfer picks up an adapter that is about to be freed.
  g_Miniport.pAdapter = nullptr;
  if (a->bUsbRegistered) EmptyPowerDown(nullptr);
  AfterThreadsLeftBehind(FreeAdapterLater, a);
  // NdisMSleep counts microseconds, hence the factor 1000. The initialised flag stays set during
  // the pause, so a new adapter can't start before it is over.
  NdisMSleep(kConnectDelayMs * 1000);
  g_Miniport.bInitialized = FALSE;
}

// ---- information

NDIS_STATUS MiniportQueryInformation(NDIS_HANDLE hContext, NDIS_OID oid, PVOID pBuffer, ULONG ulLength,
                                     PULONG pulWritten, PULONG pulNeeded) {
  // The cases below fill answer and ulSize, or set bCounter for a 64-bit statistic; the copy to
  // the caller and the length checks are done once after the switch. Cases that return directly
  // have their own rule for the length.
  if (pulWritten == nullptr || pulNeeded == nullptr) return NDIS_STATUS_NOT_ACCEPTED;
  *pulWritten = 0;
  *pulNeeded = 0;
  NDIS_ADAPTER* a = Adapter(hContext);
  // A query without a buffer is treated as one with no room, so it normally fails the length check
  // and reports the size needed.
  if (pBuffer == nullptr) ulLength = 0;
  // Every answer is built here first: the room is that of the longest one,
  // whatever has been set before (a full multicast list is longer than the
  // supported list).
  BYTE answer[kLongestAnswer] = {};
  ULONG ulSize = 4;
  bool bCounter = false;
  ULONGLONG ullCounter = 0;
  auto Put32 = [&](DWORD v) { memcpy(answer, &v, 4); };
  switch (oid) {
    case OID_GEN_SUPPORTED_LIST:
      memcpy(answer, kSupportedOids, sizeof(kSupportedOids));
      ulSize = sizeof(kSupportedOids);
      break;
    case OID_GEN_HARDWARE_STATUS:
    case OID_GEN_MEDIA_SUPPORTED:
    case OID_GEN_MEDIA_IN_USE:
    case OID_GEN_PHYSICAL_MEDIUM:
    case OID_802_3_MAC_OPTIONS:
      Put32(0);
      break;
    case OID_GEN_MAXIMUM_LOOKAHEAD:
    case OID_GEN_MAXIMUM_FRAME_SIZE:
    case OID_GEN_CURRENT_LOOKAHEAD:
      Put32(kEthMaxPayload);
      break;
    case OID_GEN_LINK_SPEED: {
      const DWORD tx = a->dwCurrentTxRate, rx = a->dwCurrentRxRate;
      // The OID counts in units of 100 bits per second and has one value for both directions, so
      // the faster one is given: rates of 7200000 and 2000000 answer 72000.
      Put32((tx > rx ? tx : rx) / 100);
      break;
    }
    case OID_GEN_TRANSMIT_BUFFER_SPACE:
    case OID_GEN_RECEIVE_BUFFER_SPACE:
    case OID_GEN_TRANSMIT_BLOCK_SIZE:
    case OID_GEN_RECEIVE_BLOCK_SIZE:
    case OID_GEN_MAXIMUM_TOTAL_SIZE:
      Put32(kEthMaxFrame);
      break;
    case OID_GEN_VENDOR_ID:
      // The first three bytes of the address are its vendor part. They follow a configured MAC
      // address, since PermanentAddress already holds that.
      memcpy(answer, a->PermanentAddress, 3);
      ulSize = 3;
      break;
    case OID_GEN_VENDOR_DESCRIPTION:
      memcpy(answer, kVendorDescription, sizeof(kVendorDescription) - 1);
      ulSize = sizeof(kVendorDescription) - 1;
      break;
    case OID_GEN_CURRENT_PACKET_FILTER:
      Put32(a->ulPacketFilter);
      break;
    case OID_GEN_DRIVER_VERSION:
      // Read as a little-endian word this is 0x0501, NDIS 5.1, the same version DriverEntry
      // registers. The two must be changed together.
      answer[0] = 0x01;
      answer[1] = 0x05;
      ulSize = 2;
      break;
    case OID_GEN_PROTOCOL_OPTIONS:
      Put32(3);
      break;
    case OID_GEN_MAC_OPTIONS:
      Put32(0x0F);
      break;
    case OID_GEN_MEDIA_CONNECT_STATUS:
      Put32(a->dwMediaState);
      break;
    case OID_GEN_MAXIMUM_SEND_PACKETS:
      Put32(1);
      break;
    case OID_GEN_VENDOR_DRIVER_VERSION:
      Put32(0x00020000);
      break;
    case OID_GEN_VLAN_ID:
      Put32(a->dwVlanId);
      break;
    case OID_GEN_XMIT_OK:
    case OID_GEN_BROADCAST_FRAMES_XMIT:
      bCounter = true;
      ullCounter = a->ullFramesSent;
      break;
    case OID_GEN_RCV_OK:
    case OID_GEN_BROADCAST_FRAMES_RCV:
      bCounter = true;
      ullCounter = a->ullFramesIndicated;
      break;
    case OID_GEN_XMIT_ERROR:
      bCounter = true;
      ullCounter = a->ullSendFailures;
      break;
    case OID_GEN_RCV_ERROR:
      bCounter = true;
      // Malformed frames and frames that arrived while the packet filter was 0 are counted apart
      // but reported as one sum.
      ullCounter = a->ullReceiveErrors + a->ullDroppedNoFilter;
      break;
    case OID_GEN_RCV_NO_BUFFER:
    case OID_802_3_RCV_ERROR_ALIGNMENT:
    case OID_802_3_XMIT_ONE_COLLISION:
    case OID_802_3_XMIT_MORE_COLLISIONS:
      // These conditions aren't counted by the adapter; ullCounter stays 0 and is still answered
      // in the counter format.
      bCounter = true;
      break;
    case OID_GEN_INIT_TIME_MS:
      Put32(a->dwInitTimeMs);
      break;
    case OID_GEN_MEDIA_SENSE_COUNTS: {
      // The disconnects land in the low word and the connects in the high one: 2 disconnects and 3
      // connects read as 0x00030002.
      const WORD counts[2] = {a->wDisconnectCount, a->wConnectCount};
      memcpy(answer, counts, 4);
      break;
    }
    case OID_802_3_PERMANENT_ADDRESS:
      memcpy(answer, a->PermanentAddress, 6);
      ulSize = 6;
      break;
    case OID_802_3_CURRENT_ADDRESS:
      memcpy(answer, a->CurrentAddress, 6);
      ulSize = 6;
      break;
    case OID_802_3_MULTICAST_LIST:
      // MiniportSetInformation replaces list and count under this lock, so the count and the
      // addresses copied here belong together. Three addresses make an answer of 18 bytes.
      NdisAcquireSpinLock(&a->RecvLock);
      ulSize = (a->dwMulticastCount < kMulticastMax ? a->dwMulticastCount : kMulticastMax) * 6;
      memcpy(answer, a->MulticastList, ulSize);
      NdisReleaseSpinLock(&a->RecvLock);
      break;
    case OID_802_3_MAXIMUM_LIST_SIZE:
      Put32(kMulticastMax);
      break;
    case OID_PNP_CAPABILITIES:
      // Checked here and not after the switch because this OID reports a short buffer with
      // BUFFER_TOO_SHORT, where the others give INVALID_LENGTH.
      if (ulLength < kPnpCapabilitiesSize) {
        *pulNeeded = kPnpCapabilitiesSize;
        return NDIS_STATUS_BUFFER_TOO_SHORT;
      }
      ulSize = kPnpCapabilitiesSize;  // all zero
      break;
    case OID_PNP_QUERY_POWER:
      return NDIS_STATUS_SUCCESS;
    default: {
      WCHAR szOid[16];
      NKDbgPrintfW(u"usbmodem MiniportQueryInformation: %s not supported\r\n", OidName(oid, szOid, 16));
      return NDIS_STATUS_NOT_SUPPORTED;
    }
  }
  if (bCounter) {
    // A counter goes out whole if there is room for 8 bytes, otherwise as its low 32 bits, which
    // wrap: 0x100000005 is then read as 5. With fewer than 4 bytes the query fails and asks for 8,
    // so that the caller comes back for the full value.
    if (ulLength >= 8) {
      memcpy(pBuffer, &ullCounter, 8);
      *pulWritten = 8;
    } else if (ulLength >= 4) {
      const DWORD low = static_cast<DWORD>(ullCounter);
      memcpy(pBuffer, &low, 4);
      *pulWritten = 4;
    } else {
      *pulNeeded = 8;
      return NDIS_STATUS_INVALID_LENGTH;
    }
    return NDIS_STATUS_SUCCESS;
  }
  if (ulLength < ulSize) {
    *pulNeeded = ulSize;
    return NDIS_STATUS_INVALID_LENGTH;
  }
  // An empty multicast list has size 0 and passes the length check even without a buffer; the test
  // keeps memcpy from being given a null pointer.
  if (ulSize != 0) memcpy(pBuffer, answer, ulSize);
  *pulWritten = ulSize;
  return NDIS_STATUS_SUCCESS;
}

NDIS_STATUS MiniportSetInformation(NDIS_HANDLE hContext, NDIS_OID oid, PVOID pBuffer, ULONG ulLength, PULONG pulRead,
                                   PULONG pulNeeded) {
  if (pBuffer == nullptr || pulRead == nullptr || pulNeeded == nullptr) return NDIS_STATUS_FAILURE;
  *pulRead = 0;
  *pulNeeded = 0;
  NDIS_ADAPTER* a = Adapter(hContext);
  const BYTE* in = static_cast<const BYTE*>(pBuffer);
  // Checks for a 4-byte value, either exactly that long or at least that long, and on failure
  // fills in the size needed. The caller returns INVALID_LENGTH itself.
  auto Need4 = [&](bool bExact) {
    if (bExact ? ulLength != 4 : ulLength < 4) {
      *pulNeeded = 4;
      return false;
    }
    return true;
  };
  switch (oid) {
    case OID_GEN_CURRENT_PACKET_FILTER: {
      if (!Need4(true)) return NDIS_STATUS_INVALID_LENGTH;
      *pulRead = 4;
      const DWORD filter = ReadLE32(in);
      // One unsupported bit refuses the whole value and the old filter stays. A filter of 0 is
      // accepted and closes both directions: MiniportSend drops its packets, and MiniportReceive
      // counts frames without indicating them.
      if ((filter & ~kSupportedFilterBits) != 0) return NDIS_STATUS_NOT_SUPPORTED;
      a->ulPacketFilter = filter;
      return NDIS_STATUS_SUCCESS;
    }
    case OID_GEN_CURRENT_LOOKAHEAD:
      if (!Need4(false)) return NDIS_STATUS_INVALID_LENGTH;
      // Kept but not used for the query, which goes on answering the full payload size;
      // MiniportReceive hands over whole frames whatever is stored here.
      a->dwLookahead = ReadLE32(in);
      *pulRead = 4;
      return NDIS_STATUS_SUCCESS;
    case OID_GEN_TRANSPORT_HEADER_OFFSET:
      if (!Need4(false)) return NDIS_STATUS_INVALID_LENGTH;
      a->wTransportHeaderOffset[0] = ReadLE16(in);
      a->wTransportHeaderOffset[1] = ReadLE16(in + 2);
      *pulRead = ulLength;
      return NDIS_STATUS_SUCCESS;
    case OID_GEN_VLAN_ID:
      if (!Need4(true)) return NDIS_STATUS_INVALID_LENGTH;
      a->dwVlanId = ReadLE32(in);
      *pulRead = 4;
      return NDIS_STATUS_SUCCESS;
    case OID_802_3_MULTICAST_LIST:
      *pulNeeded = 6;
      *pulRead = ulLength;
      // The length must be whole 6-byte addresses: 18 bytes are three, 20 are refused. A length of
      // 0 passes and empties the list.
      if (ulLength % 6 != 0) return NDIS_STATUS_INVALID_LENGTH;
      if (ulLength > kMulticastMax * 6) {
        *pulNeeded = kMulticastMax * 6;
        return NDIS_STATUS_MULTICAST_FULL;
      }
      NdisAcquireSpinLock(&a->RecvLock);
      // The new list replaces the old one entirely. Clearing first removes the addresses left
      // behind when the new list is shorter.
      memset(a->MulticastList, 0, sizeof(a->MulticastList));
      memcpy(a->MulticastList, in, ulLength);
      a->dwMulticastCount = ulLength / 6;
      NdisReleaseSpinLock(&a->RecvLock);
      return NDIS_STATUS_SUCCESS;
    case OID_PNP_SET_POWER:
      if (!Need4(false)) return NDIS_STATUS_INVALID_LENGTH;
      return NDIS_STATUS_SUCCESS;
    default:
      return NDIS_STATUS_NOT_SUPPORTED;
  }
}

// ---- send and receive

NDIS_STATUS MiniportSend(NDIS_HANDLE hContext, PNDIS_PACKET pPacket, UINT) {
  NDIS_ADAPTER* a = Adapter(hContext);
  if (IsDeviceRemoved() || a->ulPacketFilter == 0) return NDIS_STATUS_SUCCESS;  // dropped, reported as sent
  // Returning PENDING leaves the packet with the driver until CompleteSend gives it back. The drop
  // above returns SUCCESS instead, which completes the packet at once, so NdisMSendComplete must
  // not be called for it.
  InsertTailLocked(a, pPacket);
  return NDIS_STATUS_PENDING;
}

// Copies part of the frame now being indicated into the buffers of a protocol's packet. It works
// only during MiniportReceive's indication, the one time pIndicatedData is set. The offset counts
// from the payload, after the Ethernet header.
NDIS_STATUS MiniportTransferData(PNDIS_PACKET pPacket, PUINT puTransferred, NDIS_HANDLE hContext, NDIS_HANDLE,
                                 UINT uOffset, UINT uCount) {
  NDIS_ADAPTER* a = Adapter(hContext);
  *puTransferred = 0;
  NdisAcquireSpinLock(&a->RecvLock);
  NDIS_STATUS status = NDIS_STATUS_SUCCESS;
  PNDIS_BUFFER pBuffer = pPacket != nullptr ? pPacket->Head : nullptr;
  // The offset is tested before it is subtracted below, so the difference can't wrap. An offset
  // equal to the length is allowed and transfers nothing.
  if (a->pIndicatedData == nullptr || uOffset > a->uIndicatedLength || pBuffer == nullptr) {
    status = NDIS_STATUS_FAILURE;
  } else {
    // The request is cut to what is left of the frame: with 100 bytes indicated, an offset of 90
    // and a count of 50, 10 are copied.
    UINT uLeft = uCount < a->uIndicatedLength - uOffset ? uCount : a->uIndicatedLength - uOffset;
    const BYTE* pFrom = a->pIndicatedData + uOffset;
    UINT uDone = 0;
    for (; pBuffer != nullptr && uLeft != 0; NdisGetNextBuffer(pBuffer, &pBuffer)) {
      PVOID pData = nullptr;
      UINT uLength = 0;
      NdisQueryBuffer(pBuffer, &pData, &uLength);
      if (pData == nullptr) {
        // A buffer without an address fails the whole transfer; *puTransferred keeps its 0 even if
        // earlier buffers were filled.
        status = NDIS_STATUS_FAILURE;
        uDone = 0;
        break;
      }
      const UINT n = uLength < uLeft ? uLength : uLeft;
      memcpy(pData, pFrom + uDone, n);
      uDone += n;
      uLeft -= n;
    }
    if (status == NDIS_STATUS_SUCCESS) *puTransferred = uDone;
  }
  NdisReleaseSpinLock(&a->RecvLock);
  return status;
}

// Resets nothing and just reports bHardwareError. The 0 in pbAddressingReset tells NDIS that the
// packet filter and multicast list are still in place and need not be set again.
NDIS_STATUS MiniportReset(BOOLEAN* pbAddressingReset, NDIS_HANDLE hContext) {
  *pbAddressingReset = 0;
  return Adapter(hContext)->bHardwareError ? NDIS_STATUS_HARD_ERRORS : NDIS_STATUS_SUCCESS;
}

// Never reports a hang, so the periodic check doesn't lead NDIS to reset the adapter.
BOOLEAN MiniportCheckForHang(NDIS_HANDLE) { return 0; }

void MiniportReceive(NDIS_ADAPTER* a, const BYTE* pFrame, DWORD dwLength) {
  if (a == nullptr) return;
  // A bare 14-byte header is let through with an empty payload; the upper bound is the largest
  // frame, 1514 bytes. Past this test the subtractions of the header size can't wrap.
  if (pFrame == nullptr || dwLength < kEthHeaderSize || dwLength > kEthMaxFrame) {
    NKDbgPrintfW(u"usbmodem MiniportReceive: frame of %d bytes dropped\r\n", dwLength);
    ++a->ullReceiveErrors;
    return;
  }
  // Held until the indication is over. ARP replies from the send thread and frames from
  // DeliverPacketTransfer both come through here, and the lock keeps one from overwriting the
  // pIndicatedData of the other.
  NdisAcquireSpinLock(&a->RecvLock);
  a->pIndicatedData = pFrame + kEthHeaderSize;
  a->uIndicatedLength = dwLength - kEthHeaderSize;
  if (a->ulPacketFilter != 0) {
    ++a->ullFramesIndicated;
    // The look-ahead length equals the packet length, so a protocol sees the entire payload in
    // this call: a frame of 60 bytes is a header of 14 and a payload of 46.
    NdisMEthIndicateReceive(a->hMiniportAdapterHandle, a, const_cast<BYTE*>(pFrame), kEthHeaderSize,
                            const_cast<BYTE*>(pFrame + kEthHeaderSize), dwLength - kEthHeaderSize,
                            dwLength - kEthHeaderSize);
    NdisMEthIndicateReceiveComplete(a->hMiniportAdapterHandle);
  } else {
    ++a->ullDroppedNoFilter;
  }
  // The frame belongs to the caller and may be reused after the return, so the pointer is dropped
  // and a late MiniportTransferData fails.
  a->pIndicatedData = nullptr;
  a->uIndicatedLength = 0;
  NdisReleaseSpinLock(&a->RecvLock);
}

void DeliverPacketTransfer(USB_CHANNEL*, const BYTE* pBytes, DWORD dwLength) {
  // The pointer is read once into a local, so the test and the use below are of the same adapter.
  // Before initialisation and after a halt it is NULL and the transfer is dropped.
  NDIS_ADAPTER* a = g_Miniport.pAdapter;
  if (a == nullptr) return;
  // The module's capability bit decides the framing: with it a transfer is handed to the TLP
  // parser, which passes on the frames it finds; without it the whole transfer is one frame.
  if ((gModem.DataCapabilities & 0x04) != 0) {
    ParseTlpTransfer(pBytes, dwLength, a, MiniportFrameHandler);
  } else {
    MiniportReceive(a, pBytes, dwLength);
  }
}

// ---- the module's indications

void MiniportPacketStatus(void* pContext, const BYTE* pMessage, DWORD dwLength) {
  NDIS_ADAPTER* a = static_cast<NDIS_ADAPTER*>(pContext);
  // Nine bytes are the least that hold the status at offset 7 and the reconfigure flag at offset
  // 8.
  if (a == nullptr || pMessage == nullptr || dwLength < 9) return;
  const BYTE bStatus = pMessage[7], bReconfigure = pMessage[8];
  // Comes before the new state is looked at, so that a connect still pending from an earlier
  // reconfiguration can't fire after a newer disconnect and undo it.
  CancelConnectTimer(a);
  if (bStatus == 2 && bReconfigure == 0) {
    IndicateMedia(a, kMediaConnected);
    ++a->wConnectCount;
  } else if (bStatus == 2) {
    // Connected but reconfigured: the stack is shown a disconnect now and a connect after the
    // delay, so it sees the link go down and come back, not an unchanged connection.
    // ConnectTimerRoutine does the second half and counts it.
    Disconnect(a);
    NdisAcquireSpinLock(&a->AdapterLock);
    // Flag, event and timer are set under the lock that the routine takes first, so even a timer
    // that fires at once finds them complete. The reset removes a signal left by an earlier run,
    // which would otherwise end a later cancel's wait too soon.
    a->bTimerArmed = TRUE;
    NdisResetEvent(&a->TimerDoneEvent);
    NdisMSetTimer(&a->ConnectTimer, a->dwConnectDelay);
    NdisReleaseSpinLock(&a->AdapterLock);
  } else {
    Disconnect(a);
  }
  NdisMIndicateStatusComplete(a->hMiniportAdapterHandle);
}

void MiniportEventReport(void* pContext, const BYTE* m, DWORD dwLength) {
  NDIS_ADAPTER* a = static_cast<NDIS_ADAPTER*>(pContext);
  // The word at offset 2 must give the length after the 4-byte header: a message of 11 bytes
  // carries 7 there. Anything else is ignored whole.
  if (a == nullptr || m == nullptr || dwLength < 4 || dwLength - 4 != ReadLE16(m + 2)) return;
  // Walks the records, each with three bytes ahead of its value, of which only the type is read.
  // In an 11-byte message one counter record fills offsets 4 to 10, and the walk then ends at 11.
  for (DWORD at = 4; at + 3 <= dwLength;) {
    const BYTE type = m[at];
    if (type >= 0x10 && type <= 0x15) {
      // Three leading bytes and a 4-byte value. A record cut short ends the walk; values stored
      // from earlier records stay.
      if (at + 7 > dwLength) return;
      const DWORD v = ReadLE32(m + at + 3);
      switch (type) {
        case 0x10: a->dwModuleTxPackets = v; break;
        case 0x11: a->dwModuleRxPackets = v; break;
        // All ones is taken as no count and stored as 0 for the two error counters; the packet
        // counters above keep the value as it comes.
        case 0x12: a->dwModuleTxErrors = v == 0xFFFFFFFF ? 0 : v; break;
        case 0x13: a->dwModuleRxErrors = v == 0xFFFFFFFF ? 0 : v; break;
        default: break;  // 0x14, 0x15: skipped
      }
      at += 7;
    } else if (type == 0x16) {
      if (at + 11 > dwLength) return;
      // The receive rate comes first and the transmit rate second. All ones falls back to the
      // maximum read in StartModuleSide, and the new values show in the next link-speed query.
      const DWORD first = ReadLE32(m + at + 3), second = ReadLE32(m + at + 7);
      a->dwCurrentRxRate = first == 0xFFFFFFFF ? a->dwMaxRxRate.load() : first;
      a->dwCurrentTxRate = second == 0xFFFFFFFF ? a->dwMaxTxRate.load() : second;
      at += 11;
    } else {
      // A type outside the known range ends the walk, since the sizes used here are fixed by type
      // and the next record's start would not be known.
      return;
    }
  }
}

void MiniportEventReportAck(void* pContext, const BYTE* pSdu, DWORD cbSdu) {
  NDIS_ADAPTER* a = static_cast<NDIS_ADAPTER*>(pContext);
  if (a == nullptr || pSdu == nullptr || cbSdu < 12) return;
  // A result word of 0 at offset 10 means the request was accepted, and only then does the
  // acknowledged state take over the requested one.
  if (ReadLE16(pSdu + 10) == 0) a->bReportAcked = a->bReportRequested.load();
}

// ---- registration and the send thread

extern "C" NDIS_STATUS DriverEntry(PVOID, PVOID) {
  // Checked before the wrapper is created, so this failure leaves nothing to undo.
  if (!IsEventSet(hInstanceEvent)) return NDIS_STATUS_FAILURE;
  NdisMInitializeWrapper(&g_Miniport.hWrapper, nullptr, nullptr, nullptr);
  // Zeroed first, so the handlers not named below stay NULL and NDIS takes them as absent.
  NDIS_MINIPORT_CHARACTERISTICS c{};
  c.MajorNdisVersion = 5;
  c.MinorNdisVersion = 1;
  c.CheckForHangHandler = MiniportCheckForHang;
  c.HaltHandler = MiniportHalt;
  c.InitializeHandler = MiniportInitialize;
  c.QueryInformationHandler = MiniportQueryInformation;
  c.ResetHandler = MiniportReset;
  c.SendHandler = MiniportSend;
  c.SetInformationHandler = MiniportSetInformation;
  c.TransferDataHandler = MiniportTransferData;
  c.PnPEventNotifyHandler = EmptyPnPEvent;
  c.AdapterShutdownHandler = EmptyPowerDown;
  if (NdisMRegisterMiniport(g_Miniport.hWrapper, &c, sizeof(c)) != NDIS_STATUS_SUCCESS) {
    // The wrapper is taken down again when the registration fails; after a success it stays, with
    // its handle in g_Miniport.
    NdisTerminateWrapper(g_Miniport.hWrapper, nullptr);
    return NDIS_STATUS_FAILURE;
  }
  return NDIS_STATUS_SUCCESS;
}

DWORD RegisterNdisAdapter() {
  NDIS_STATUS status = NDIS_STATUS_FAILURE;
  // The first name is the miniport's, the second the instance's; DeregisterNdisAdapter must pass
  // the same instance name. The status starts as a failure, so it reads as one unless the call
  // sets it.
  NdisRegisterAdapter(&status, u"KWOrloUSBNDIS", u"KWOrloUSBNDIS1");
  return static_cast<DWORD>(status);
}

DWORD DeregisterNdisAdapter() {
  NDIS_STATUS status = NDIS_STATUS_FAILURE;
  NdisDeregisterAdapter(&status, u"KWOrloUSBNDIS1");
  return static_cast<DWORD>(status);
}

DWORD BulkOutMiniportThread(LPVOID pParam) {
  auto* p = static_cast<USB_CHANNEL*>(pParam);
  NDIS_ADAPTER* a = nullptr;
  // The thread may start before NDIS has initialised the adapter, so it looks for it every 100 ms
  // and gives up on removal or stop. The pointer is then kept for the thread's life, which is why
  // MiniportHalt ends the thread before freeing the adapter.
  while ((a = g_Miniport.pAdapter) == nullptr) {
    if (IsDeviceRemoved() || IsEventSet(p->hStopEvent)) {
      NKDbgPrintfW(u"usbmodem BulkOutMiniportThread: USB Device Out\r\n");
      return 0;
    }
    Sleep(100);
  }
  // Signalled only once an adapter has been found, not when the thread begins.
  if (p->hBulkOutStartedEvent != nullptr) SetEvent(p->hBulkOutStartedEvent);
  if (!IsEventSet(hInstanceEvent)) {
    NKDbgPrintfW(u"usbmodem: BulkOutMiniportThread Channel #%d Exit, tickCount = %d\r\n", p->bInterfaceNumber,
                 GetTickCount());
    return 0;
  }
  // The low 11 bits of wMaxPacketSize are the packet size by the USB standard; the bits above have
  // other meanings. Without an endpoint the 0 turns off the zero-length packet below and keeps the
  // remainder from dividing by zero.
  const DWORD dwMax = p->pBulkOutEndpoint != nullptr ? p->pBulkOutEndpoint->wMaxPacketSize & 0x7FF : 0;
  for (;;) {
    if (IsDeviceRemoved()) break;
    const HANDLE waits[3] = {a->SendEvent.hEvent, gModem.hDeviceCloseEvent, p->hStopEvent};
    // With several handles signalled the lowest index is reported, so packets already queued are
    // taken before a close or stop is acted on. Removal is tested apart at the top of the loop and
    // so comes ahead of the queue.
    const DWORD rc = WaitForMultipleObjects(3, waits, FALSE, INFINITE);
    if (rc == WAIT_OBJECT_0 + 1) {
      NKDbgPrintfW(u"usbmodem BulkOutMiniportThread exits because hDeviceCloseEvent is set\r\n");
      break;
    }
    if (rc == WAIT_OBJECT_0 + 2) break;
    if (rc != WAIT_OBJECT_0) {
      NKDbgPrintfW(u"usbmodem BulkOutMiniportThread wait failed, result = 0x%x, error = %d\r\n", rc, GetLastError());
      break;
    }
    PNDIS_PACKET pPacket = RemoveHeadLocked(a);
    if (pPacket == nullptr) continue;
    EnsurePortResumed(kResumeWaitMs);
    BYTE frame[kEthMaxFrame];
    DWORD dwLength = 0;
    if (!FlattenPacket(pPacket, frame, &dwLength)) {
      // A packet that can't be flattened fails by itself; the thread carries on with the next one.
      CompleteSend(a, pPacket, FALSE);
      continue;
    }
    if (IsArpFrame(frame, dwLength)) {
      // Never sent: a request is answered here, so that every address the
      // stack asks for is at the host's end. The reply is indicated
      // directly, whatever the framing of the interface.
      if (IsArpRequest(frame, dwLength)) {
        NKDbgPrintfW(u"usbmodem: Received ARP request.\r\n");
        gArpReply.FillFrom(frame);
        BYTE reply[kArpFrameSize];
        gArpReply.CopyTo(reply);
        // No send lock is held here, as RemoveHeadLocked has released it, so the stack can queue
        // another packet in response to the reply. The frame comes from a local copy of the shared
        // reply record.
        MiniportReceive(a, reply, kArpFrameSize);
        NKDbgPrintfW(u"usbmodem: after ParseAndAddToReadQueue\r\n");
      }
      // Requests and other ARP frames alike are completed as sent and counted so, although nothing
      // reaches the module.
      CompleteSend(a, pPacket, TRUE);
      continue;
    }
    BOOL bSent = TransmitBytes(p, frame, dwLength);
    // A transfer that fills its last USB packet doesn't show its end, so an empty one follows:
    // with a packet size of 512 a frame of 1024 bytes needs it and one of 1000 doesn't. If the
    // empty one fails, the frame counts as not sent.
    if (bSent && dwMax != 0 && dwLength % dwMax == 0) bSent = TransmitBytes(p, frame, 0);
    // Completed before the failure is acted on, so that the packet goes back to NDIS even when the
    // thread ends with it.
    CompleteSend(a, pPacket, bSent);
    if (!bSent) break;
  }
  NKDbgPrintfW(u"usbmodem: BulkOutMiniportThread Channel #%d Exit, tickCount = %d\r\n", p->bInterfaceNumber,
               GetTickCount());
  return 0;
}
