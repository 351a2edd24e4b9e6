// QMUX frames and the QMI messages they carry, built and read byte by byte.
//
// A QMUX frame: interface type (1), length (2, the bytes after the interface
// type), control flags (1), service type (1), client id (1), then one service
// data unit (SDU). A CTL SDU: flags (1), transaction id (1), message id (2),
// message length (2), TLVs. Any other service's SDU: flags (1), transaction id
// (2), message id (2), message length (2), TLVs. A TLV: type (1), length (2),
// value. Every multi-byte field is little-endian. Every reader takes a pointer
// and a length and checks the length before each read; every builder writes
// into a caller's buffer and returns the bytes written, or 0 when they do not
// fit.
#pragma once

#include "windows.h"

// Byte order of the wire.
inline WORD QmiReadLE16(const BYTE* pb) { return static_cast<WORD>(pb[0] | (pb[1] << 8)); }
inline DWORD QmiReadLE32(const BYTE* pb) {
  return static_cast<DWORD>(pb[0]) | (static_cast<DWORD>(pb[1]) << 8) | (static_cast<DWORD>(pb[2]) << 16) |
         (static_cast<DWORD>(pb[3]) << 24);
}
inline void QmiWriteLE16(BYTE* pb, WORD w) {
  pb[0] = static_cast<BYTE>(w);
  pb[1] = static_cast<BYTE>(w >> 8);
}
inline void QmiWriteLE32(BYTE* pb, DWORD dw) {
  for (int i = 0; i < 4; ++i) pb[i] = static_cast<BYTE>(dw >> (8 * i));
}

inline constexpr BYTE kQmuxInterfaceType = 0x01;
inline constexpr BYTE kQmuxFlagsFromHost = 0x00;
inline constexpr BYTE kQmuxFlagsFromModule = 0x80;
inline constexpr BYTE kQmiBroadcastClientId = 0xFF;
inline constexpr BYTE kQmiDriverCtlClientId = 0x00;  // the driver's own control-service client
inline constexpr DWORD kQmuxHeaderSize = 6;

inline constexpr DWORD kQmiCtlSduHeaderSize = 6;  // flags, transaction id (1), message id, message length
inline constexpr DWORD kQmiSvcSduHeaderSize = 7;  // flags, transaction id (2), message id, message length
inline constexpr DWORD kQmiTlvHeaderSize = 3;

// SDU control flags.
inline constexpr BYTE kQmiCtlFlagRequest = 0x00;
inline constexpr BYTE kQmiCtlFlagResponse = 0x01;
inline constexpr BYTE kQmiCtlFlagIndication = 0x02;
inline constexpr BYTE kQmiSvcFlagRequest = 0x00;
inline constexpr BYTE kQmiSvcFlagResponse = 0x02;
inline constexpr BYTE kQmiSvcFlagIndication = 0x04;

// The result TLV that opens every response: result code (0 = success), error code.
inline constexpr BYTE kQmiResultTlvType = 0x02;
inline constexpr WORD kQmiResultTlvLength = 4;

enum QMI_SERVICE_TYPE : BYTE {
  QMI_SVC_CTL = 0x00,
  QMI_SVC_WDS = 0x01,
  QMI_SVC_DMS = 0x02,
  QMI_SVC_NAS = 0x03,
  QMI_SVC_QOS = 0x04,
  QMI_SVC_WMS = 0x05,
  QMI_SVC_PDS = 0x06,
  QMI_SVC_VOICE = 0x09,
  QMI_SVC_UIM = 0x0B,
  QMI_SVC_PBM = 0x0C,
  QMI_SVC_CAT = 0xE0,
  QMI_SVC_RMS = 0xE1,
  QMI_SVC_OMA = 0xE2,
  QMI_SVC_VENDOR_F1 = 0xF1,
  QMI_SVC_VENDOR_F4 = 0xF4,
  QMI_SVC_VENDOR_F5 = 0xF5,
};

// The services a QMI_ open may select, with the share-mode bit that selects each.
struct QMI_SERVICE_ROW {
  BYTE bService;
  const char16_t* pszName;
  BYTE bShareModeBit;
};
inline constexpr QMI_SERVICE_ROW kQmiServices[] = {
    {QMI_SVC_CTL, u"CTL", 31},         {QMI_SVC_WDS, u"WDS", 30},       {QMI_SVC_DMS, u"DMS", 29},
    {QMI_SVC_NAS, u"NAS", 28},         {QMI_SVC_QOS, u"QOS", 27},       {QMI_SVC_WMS, u"WMS", 26},
    {QMI_SVC_PDS, u"PDS", 25},         {QMI_SVC_CAT, u"CAT", 24},       {QMI_SVC_RMS, u"RMS", 23},
    {QMI_SVC_OMA, u"OMA", 22},         {QMI_SVC_VOICE, u"VOICE", 19},   {QMI_SVC_VENDOR_F1, u"vendor", 18},
    {QMI_SVC_PBM, u"PBM", 17},         {QMI_SVC_VENDOR_F4, u"vendor", 16}, {QMI_SVC_UIM, u"UIM", 15},
    {QMI_SVC_VENDOR_F5, u"vendor", 14},
};
static_assert(sizeof(kQmiServices) / sizeof(kQmiServices[0]) == 16, "sixteen services");

// The service that the highest set bit among bits 31 to 14 of a share mode
// selects; FALSE when that bit selects none (21, 20) or no such bit is set.
BOOL QmiServiceFromShareMode(DWORD dwShareMode, BYTE* pbService);
// The service's name for logs ("unknown" for any other type).
const char16_t* QmiServiceName(BYTE bService);

// One QMUX header, as read from or written to the wire.
struct QMUX_HEADER {
  BYTE bInterfaceType;
  WORD wLength;  // bytes after the interface type
  BYTE bControlFlags;
  BYTE bService;
  BYTE bClientId;
};

// Writes a QMUX header for an SDU of cbSdu bytes: 6, or 0 when the buffer has
// no room or the frame would not fit the 16-bit length.
DWORD QmuxWriteHeader(BYTE* pBuffer, DWORD cbBuffer, BYTE bControlFlags, BYTE bService, BYTE bClientId,
                      DWORD cbSdu);

// The size of the frame at the start of cbReceived bytes: its length field + 1,
// never more than the bytes received (0 when not even the length is there).
DWORD QmuxFrameSize(const BYTE* pFrame, DWORD cbReceived);

// Reads a frame's header and finds its SDU (the bytes after the header).
// FALSE when the frame is shorter than a header. Interface type and flags are
// returned as they stand: the caller decides on them.
BOOL QmuxReadFrame(const BYTE* pFrame, DWORD cbFrame, QMUX_HEADER* pHeader, const BYTE** ppSdu, DWORD* pcbSdu);

// One SDU, as read: the message's TLVs are the cbTlvs bytes at pTlvs.
struct QMI_SDU {
  BYTE bControlFlags;
  WORD wTransactionId;  // 8 bits for CTL
  WORD wMessageId;
  WORD wMessageLength;
  const BYTE* pTlvs;
  DWORD cbTlvs;
};

// Write an SDU header (6 bytes for CTL, 7 for other services) or return 0.
DWORD QmiWriteCtlSduHeader(BYTE* pBuffer, DWORD cbBuffer, BYTE bControlFlags, BYTE bTransactionId, WORD wMessageId,
                           WORD wMessageLength);
DWORD QmiWriteSvcSduHeader(BYTE* pBuffer, DWORD cbBuffer, BYTE bControlFlags, WORD wTransactionId, WORD wMessageId,
                           WORD wMessageLength);

// Read an SDU; FALSE when it is shorter than its header or than its message
// length says. Bytes after the message are not part of it.
BOOL QmiReadCtlSdu(const BYTE* pSdu, DWORD cbSdu, QMI_SDU* pOut);
BOOL QmiReadSvcSdu(const BYTE* pSdu, DWORD cbSdu, QMI_SDU* pOut);

// Whether an SDU is one whole message as a client must write it: its header
// (CTL or service), a message length that is exactly the bytes behind the
// header, and TLVs that fill the message exactly, none running past it.
BOOL QmiSduIsWhole(const BYTE* pSdu, DWORD cbSdu, BOOL bCtl);

// Whether an SDU's control flags are those of a request (0x00, for CTL and
// the other services alike): a client writes requests only; a response or an
// indication is the module's to send. FALSE for an SDU without its flags byte.
BOOL QmiSduIsRequest(const BYTE* pSdu, DWORD cbSdu, BOOL bCtl);

// Reads a message's TLVs one after the other.
class CQmiTlvReader {
 public:
  CQmiTlvReader(const BYTE* pTlvs, DWORD cbTlvs) : m_pb(pTlvs), m_cb(pTlvs ? cbTlvs : 0) {}
  // The next TLV; FALSE at the end or at a TLV that runs past the message
  // (Malformed() then tells which).
  BOOL Next(BYTE* pbType, const BYTE** ppValue, WORD* pwLength);
  BOOL Malformed() const { return m_bMalformed; }
  DWORD Offset() const { return m_dwAt; }

 private:
  const BYTE* m_pb;
  DWORD m_cb;
  DWORD m_dwAt = 0;
  BOOL m_bMalformed = FALSE;
};

// The first TLV of the given type; FALSE when there is none or the TLVs are
// malformed before it.
BOOL QmiFindTlv(const BYTE* pTlvs, DWORD cbTlvs, BYTE bType, const BYTE** ppValue, WORD* pwLength);

// The result TLV that opens a response: FALSE when the message does not start
// with a well-formed one.
BOOL QmiReadResult(const BYTE* pTlvs, DWORD cbTlvs, WORD* pwResult, WORD* pwError);

// Appends TLVs behind what a buffer already holds. A TLV that does not fit
// marks the writer failed and writes nothing; Size() is the bytes written.
class CQmiTlvWriter {
 public:
  CQmiTlvWriter(BYTE* pBuffer, DWORD cbBuffer) : m_pb(pBuffer), m_cb(pBuffer ? cbBuffer : 0) {}
  BOOL Add(BYTE bType, const BYTE* pValue, WORD wLength);
  BOOL Add8(BYTE bType, BYTE bValue) { return Add(bType, &bValue, 1); }
  BOOL Add16(BYTE bType, WORD wValue);
  BOOL Add32(BYTE bType, DWORD dwValue);
  DWORD Size() const { return m_dwAt; }
  BOOL Failed() const { return m_bFailed; }

 private:
  BYTE* m_pb;
  DWORD m_cb;
  DWORD m_dwAt = 0;
  BOOL m_bFailed = FALSE;
};

// A service's versions as the CTL version reply lists them.
struct QMI_VERSION_ENTRY {
  BYTE bService;
  WORD wMajor;
  WORD wMinor;
};
struct QMI_VERSION_REPLY {
  DWORD dwCount;
  QMI_VERSION_ENTRY Entries[255];
  DWORD dwAddendumCount;
  QMI_VERSION_ENTRY Addendum[255];  // addendum major and minor
};

// Reads the TLVs of a CTL version reply: the result TLV, then TLV 0x01 (a
// count and 5 bytes per service) directly behind it, then, when at least 3
// more bytes follow and the next TLV is 0x10, the addendum (label length,
// label, count, 5 bytes per service). FALSE when the result TLV or TLV 0x01 is
// missing or malformed or a count does not fit its TLV's length; the module's
// result and error codes are returned whatever the outcome.
BOOL QmiReadVersionReply(const BYTE* pTlvs, DWORD cbTlvs, QMI_VERSION_REPLY* pOut, WORD* pwResult, WORD* pwError);

// Where a received frame goes. A frame with a wrong interface type or control
// flags goes nowhere (the reason is given); a frame for the driver's own DMS
// or WDS client goes to that client alone; a broadcast of DMS or WDS goes to
// the driver's client and to the open handles of the service; a CTL frame
// reaches the driver's control client only when addressed to client 0 or
// broadcast; every other frame goes to the open handles.
enum QMI_DROP_REASON : BYTE {
  QMI_DROP_NONE = 0,
  QMI_DROP_INTERFACE_TYPE,
  QMI_DROP_CONTROL_FLAGS,
};
struct QMI_ROUTE {
  QMI_DROP_REASON eDrop;
  BOOL bCtl;      // the driver's control-service client
  BOOL bDms;      // the driver's DMS client
  BOOL bWds;      // the driver's WDS client
  BOOL bHandles;  // open QMI_ handles of the frame's service
};
// The driver's own DMS and WDS clients, when they exist.
struct QMI_OWN_CLIENTS {
  BOOL bDms;
  BYTE bDmsClientId;
  BOOL bWds;
  BYTE bWdsClientId;
};
QMI_ROUTE QmiRouteFrame(const QMUX_HEADER& header, const QMI_OWN_CLIENTS& own);

// Client ids through the control service. A client's CTL SDU may release a
// client id (message 0x0023, TLV 0x01: service type, client id): what it asks
// is read here, a release whose message or TLV 0x01 does not hold the two
// bytes being malformed. Any other SDU (shorter than a CTL header included)
// is no release.
enum QMI_CTL_RELEASE : BYTE {
  QMI_CTL_NOT_A_RELEASE = 0,
  QMI_CTL_RELEASE_OF,
  QMI_CTL_RELEASE_MALFORMED,
};
inline constexpr WORD kQmiCtlGetClientId = 0x0022;
inline constexpr WORD kQmiCtlReleaseClientId = 0x0023;
QMI_CTL_RELEASE QmiReadCtlRelease(const BYTE* pSdu, DWORD cbSdu, BYTE* pbService, BYTE* pbClientId);
// A CTL response that grants a client id (message 0x0022, result success,
// TLV 0x01: service type, client id).
BOOL QmiReadCtlGrant(const BYTE* pSdu, DWORD cbSdu, BYTE* pbService, BYTE* pbClientId);

// An open handle of a service and client id takes a frame of that service
// addressed to its client id or broadcast.
inline BOOL QmiHandleTakesFrame(DWORD dwHandleService, BYTE bHandleClientId, const QMUX_HEADER& header) {
  return dwHandleService == header.bService &&
         (header.bClientId == bHandleClientId || header.bClientId == kQmiBroadcastClientId);
}
