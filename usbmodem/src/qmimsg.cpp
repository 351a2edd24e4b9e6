// QMUX frames, QMI SDU headers and TLVs: readers that check every length and
// builders that write into a caller's buffer.
#include "qmimsg.h"

#include <cstring>

// Converts between raw bytes and QMI structures, and decides which clients receive a frame.
// Incoming data is peeled in layers: QmuxFrameSize bounds a frame, QmuxReadFrame splits off its
// header, an SDU reader locates the TLVs, and CQmiTlvReader steps through them for the lookups,
// the result and version parsers and the client id readers. Outgoing data uses the header writers
// and CQmiTlvWriter. Parsed pointers refer into the caller's buffer, so that buffer must outlive
// them. State exists only in the reader and writer objects, whose offset and failure flag persist
// between calls.
BOOL QmiServiceFromShareMode(DWORD dwShareMode, BYTE* pbService) {
  for (int bit = 31; bit >= 14; --bit) {
    if ((dwShareMode & (1u << bit)) == 0) continue;
    for (const QMI_SERVICE_ROW& row : kQmiServices) {
      if (row.bShareModeBit == bit) {
        *pbService = row.bService;
        return TRUE;
      }
    }
    // Lower bits are not tried: 0x00280000 sets bits 21 and 19, and bit 21 has no row, so the
    // result is FALSE although bit 19 would select VOICE.
    return FALSE;  // the highest bit selects nothing
  }
  return FALSE;
}

// Several rows share the name "vendor", so the name does not identify a service uniquely.
const char16_t* QmiServiceName(BYTE bService) {
  for (const QMI_SERVICE_ROW& row : kQmiServices) {
    if (row.bService == bService) return row.pszName;
  }
  return u"unknown";
}

DWORD QmuxWriteHeader(BYTE* pBuffer, DWORD cbBuffer, BYTE bControlFlags, BYTE bService, BYTE bClientId,
                      DWORD cbSdu) {
  if (pBuffer == nullptr || cbBuffer < kQmuxHeaderSize) return 0;
  // The length field counts the 5 header bytes after the interface type plus the SDU, so the
  // largest SDU is 65535 - 5 = 65530 bytes. Checking first keeps the cast to WORD below from
  // truncating.
  if (cbSdu > 0xFFFF - (kQmuxHeaderSize - 1)) return 0;
  pBuffer[0] = kQmuxInterfaceType;
  // For a 12-byte SDU this writes 17, and the whole frame is 18 bytes.
  QmiWriteLE16(pBuffer + 1, static_cast<WORD>(cbSdu + kQmuxHeaderSize - 1));
  pBuffer[3] = bControlFlags;
  pBuffer[4] = bService;
  pBuffer[5] = bClientId;
  return kQmuxHeaderSize;
}

DWORD QmuxFrameSize(const BYTE* pFrame, DWORD cbReceived) {
  if (pFrame == nullptr || cbReceived < 3) return 0;
  // Widened to DWORD before the addition, so a length of 0xFFFF gives 65536 instead of wrapping to
  // 0.
  const DWORD size = static_cast<DWORD>(QmiReadLE16(pFrame + 1)) + 1;
  return size < cbReceived ? size : cbReceived;
}

// The SDU is whatever follows the header within cbFrame; wLength is not compared with it. The
// caller therefore passes the size from QmuxFrameSize to keep bytes of a following frame out.
BOOL QmuxReadFrame(const BYTE* pFrame, DWORD cbFrame, QMUX_HEADER* pHeader, const BYTE** ppSdu, DWORD* pcbSdu) {
  if (pFrame == nullptr || cbFrame < kQmuxHeaderSize) return FALSE;
  pHeader->bInterfaceType = pFrame[0];
  pHeader->wLength = QmiReadLE16(pFrame + 1);
  pHeader->bControlFlags = pFrame[3];
  pHeader->bService = pFrame[4];
  pHeader->bClientId = pFrame[5];
  *ppSdu = pFrame + kQmuxHeaderSize;
  *pcbSdu = cbFrame - kQmuxHeaderSize;
  return TRUE;
}

// Only room for the header is checked. wMessageLength is written as given, so the caller must know
// the size of its TLVs beforehand or write the header after them.
DWORD QmiWriteCtlSduHeader(BYTE* pBuffer, DWORD cbBuffer, BYTE bControlFlags, BYTE bTransactionId, WORD wMessageId,
                           WORD wMessageLength) {
  if (pBuffer == nullptr || cbBuffer < kQmiCtlSduHeaderSize) return 0;
  pBuffer[0] = bControlFlags;
  pBuffer[1] = bTransactionId;
  QmiWriteLE16(pBuffer + 2, wMessageId);
  QmiWriteLE16(pBuffer + 4, wMessageLength);
  return kQmiCtlSduHeaderSize;
}

DWORD QmiWriteSvcSduHeader(BYTE* pBuffer, DWORD cbBuffer, BYTE bControlFlags, WORD wTransactionId, WORD wMessageId,
                           WORD wMessageLength) {
  if (pBuffer == nullptr || cbBuffer < kQmiSvcSduHeaderSize) return 0;
  pBuffer[0] = bControlFlags;
  QmiWriteLE16(pBuffer + 1, wTransactionId);
  QmiWriteLE16(pBuffer + 3, wMessageId);
  QmiWriteLE16(pBuffer + 5, wMessageLength);
  return kQmiSvcSduHeaderSize;
}

namespace {

// The message id and length at pb, then the TLVs behind them.
BOOL ReadMessage(const BYTE* pSdu, DWORD cbSdu, DWORD dwAt, QMI_SDU* pOut) {
  pOut->wMessageId = QmiReadLE16(pSdu + dwAt);
  pOut->wMessageLength = QmiReadLE16(pSdu + dwAt + 2);
  dwAt += 4;
  // dwAt is now 6 for CTL or 7 for other services, exactly the header size the callers have
  // checked, so the subtraction cannot wrap. On FALSE the ids and flags in pOut are already
  // filled, but pTlvs and cbTlvs are not set.
  if (pOut->wMessageLength > cbSdu - dwAt) return FALSE;
  pOut->pTlvs = pSdu + dwAt;
  pOut->cbTlvs = pOut->wMessageLength;
  return TRUE;
}

}  // namespace

BOOL QmiReadCtlSdu(const BYTE* pSdu, DWORD cbSdu, QMI_SDU* pOut) {
  if (pSdu == nullptr || cbSdu < kQmiCtlSduHeaderSize) return FALSE;
  pOut->bControlFlags = pSdu[0];
  pOut->wTransactionId = pSdu[1];
  return ReadMessage(pSdu, cbSdu, 2, pOut);
}

BOOL QmiReadSvcSdu(const BYTE* pSdu, DWORD cbSdu, QMI_SDU* pOut) {
  if (pSdu == nullptr || cbSdu < kQmiSvcSduHeaderSize) return FALSE;
  pOut->bControlFlags = pSdu[0];
  pOut->wTransactionId = QmiReadLE16(pSdu + 1);
  return ReadMessage(pSdu, cbSdu, 3, pOut);
}

BOOL QmiSduIsWhole(const BYTE* pSdu, DWORD cbSdu, BOOL bCtl) {
  QMI_SDU sdu = {};
  if (!(bCtl ? QmiReadCtlSdu(pSdu, cbSdu, &sdu) : QmiReadSvcSdu(pSdu, cbSdu, &sdu))) return FALSE;
  const DWORD cbHeader = bCtl ? kQmiCtlSduHeaderSize : kQmiSvcSduHeaderSize;
  // The SDU readers tolerate bytes after the message; here they make the SDU fail.
  if (sdu.cbTlvs != cbSdu - cbHeader) return FALSE;
  CQmiTlvReader reader(sdu.pTlvs, sdu.cbTlvs);
  BYTE type = 0;
  const BYTE* pValue = nullptr;
  WORD wLength = 0;
  // The body is empty because Next does the work: walking to the end proves that each TLV fits. A
  // message without TLVs passes.
  while (reader.Next(&type, &pValue, &wLength)) {
  }
  return !reader.Malformed() && reader.Offset() == sdu.cbTlvs;
}

BOOL QmiSduIsRequest(const BYTE* pSdu, DWORD cbSdu, BOOL bCtl) {
  if (pSdu == nullptr || cbSdu < 1) return FALSE;
  return pSdu[0] == (bCtl ? kQmiCtlFlagRequest : kQmiSvcFlagRequest);
}

// A malformed TLV leaves the offset and the outputs unchanged, and the flag makes every later call
// fail too.
BOOL CQmiTlvReader::Next(BYTE* pbType, const BYTE** ppValue, WORD* pwLength) {
  if (m_bMalformed || m_dwAt >= m_cb) return FALSE;
  if (m_cb - m_dwAt < kQmiTlvHeaderSize) {
    m_bMalformed = TRUE;
    return FALSE;
  }
  const WORD length = QmiReadLE16(m_pb + m_dwAt + 1);
  // The header check above keeps this subtraction from wrapping. With 10 bytes and the offset at
  // 4, a value may have at most 10 - 4 - 3 = 3 bytes.
  if (length > m_cb - m_dwAt - kQmiTlvHeaderSize) {
    m_bMalformed = TRUE;
    return FALSE;
  }
  *pbType = m_pb[m_dwAt];
  *ppValue = m_pb + m_dwAt + kQmiTlvHeaderSize;
  *pwLength = length;
  m_dwAt += kQmiTlvHeaderSize + length;
  return TRUE;
}

BOOL QmiFindTlv(const BYTE* pTlvs, DWORD cbTlvs, BYTE bType, const BYTE** ppValue, WORD* pwLength) {
  CQmiTlvReader reader(pTlvs, cbTlvs);
  BYTE type;
  // The caller's outputs are overwritten by each TLV passed over, so after FALSE they may describe
  // a TLV of another type.
  while (reader.Next(&type, ppValue, pwLength)) {
    if (type == bType) return TRUE;
  }
  return FALSE;
}

BOOL QmiReadResult(const BYTE* pTlvs, DWORD cbTlvs, WORD* pwResult, WORD* pwError) {
  CQmiTlvReader reader(pTlvs, cbTlvs);
  BYTE type;
  const BYTE* value;
  WORD length;
  if (!reader.Next(&type, &value, &length)) return FALSE;
  if (type != kQmiResultTlvType || length != kQmiResultTlvLength) return FALSE;
  *pwResult = QmiReadLE16(value);
  *pwError = QmiReadLE16(value + 2);
  return TRUE;
}

BOOL CQmiTlvWriter::Add(BYTE bType, const BYTE* pValue, WORD wLength) {
  // Failure is sticky: after one TLV is refused, even a smaller one that would fit is rejected, so
  // a message cannot silently lack a TLV in its middle. Callers can add several and check Failed()
  // once.
  if (m_bFailed || m_cb - m_dwAt < kQmiTlvHeaderSize + wLength || (wLength != 0 && pValue == nullptr)) {
    m_bFailed = TRUE;
    return FALSE;
  }
  BYTE* at = m_pb + m_dwAt;
  at[0] = bType;
  QmiWriteLE16(at + 1, wLength);
  if (wLength != 0) std::memcpy(at + kQmiTlvHeaderSize, pValue, wLength);
  m_dwAt += kQmiTlvHeaderSize + wLength;
  return TRUE;
}

BOOL CQmiTlvWriter::Add16(BYTE bType, WORD wValue) {
  BYTE value[2];
  QmiWriteLE16(value, wValue);
  return Add(bType, value, sizeof(value));
}

BOOL CQmiTlvWriter::Add32(BYTE bType, DWORD dwValue) {
  BYTE value[4];
  QmiWriteLE32(value, dwValue);
  return Add(bType, value, sizeof(value));
}

namespace {

constexpr BYTE kVersionListTlv = 0x01;
constexpr BYTE kVersionAddendumTlv = 0x10;
constexpr DWORD kVersionEntrySize = 5;  // service type, major or addendum major, minor or addendum minor

// A count byte and that many 5-byte entries, all within cbList bytes.
BOOL ReadVersionList(const BYTE* pList, DWORD cbList, QMI_VERSION_ENTRY* pEntries, DWORD* pdwCount) {
  if (cbList < 1) return FALSE;
  const DWORD count = pList[0];
  // Checked before any entry is stored, so a refused list leaves the output untouched. Two entries
  // need 1 + 2 * 5 = 11 bytes. The count is one byte, so it cannot exceed the 255 entries of the
  // arrays.
  if (count * kVersionEntrySize > cbList - 1) return FALSE;
  for (DWORD i = 0; i < count; ++i) {
    const BYTE* entry = pList + 1 + i * kVersionEntrySize;
    pEntries[i] = {entry[0], QmiReadLE16(entry + 1), QmiReadLE16(entry + 3)};
  }
  *pdwCount = count;
  return TRUE;
}

}  // namespace

BOOL QmiReadVersionReply(const BYTE* pTlvs, DWORD cbTlvs, QMI_VERSION_REPLY* pOut, WORD* pwResult, WORD* pwError) {
  // Only the counts are reset; entries beyond them keep whatever the caller's structure held.
  pOut->dwCount = 0;
  pOut->dwAddendumCount = 0;
  *pwResult = 0xFFFF;
  *pwError = 0xFFFF;
  CQmiTlvReader reader(pTlvs, cbTlvs);
  BYTE type;
  const BYTE* value;
  WORD length;
  if (!reader.Next(&type, &value, &length) || type != kQmiResultTlvType || length != kQmiResultTlvLength) {
    return FALSE;
  }
  *pwResult = QmiReadLE16(value);
  *pwError = QmiReadLE16(value + 2);
  // The codes are already stored, so the caller can tell a refusal by the module from a reply that
  // could not be parsed, which leaves 0xFFFF when the result TLV is bad.
  if (*pwResult != 0) return FALSE;
  if (!reader.Next(&type, &value, &length) || type != kVersionListTlv) return FALSE;
  if (!ReadVersionList(value, length, pOut->Entries, &pOut->dwCount)) return FALSE;
  // The addendum is optional: one that is absent or malformed leaves the
  // addendum versions at zero.
  if (cbTlvs - reader.Offset() >= kQmiTlvHeaderSize && reader.Next(&type, &value, &length) &&
      type == kVersionAddendumTlv && length >= 1) {
    const DWORD label = value[0];
    // Keeps the length passed below from wrapping. With length 14 and label 2, the list starts at
    // value[3] and has 14 - 1 - 2 = 11 bytes, room for two entries. A label filling the rest
    // leaves 0 bytes, which ReadVersionList refuses.
    if (label < length) {
      DWORD count = 0;
      if (ReadVersionList(value + 1 + label, length - 1 - label, pOut->Addendum, &count)) {
        pOut->dwAddendumCount = count;
      }
    }
  }
  return TRUE;
}

QMI_ROUTE QmiRouteFrame(const QMUX_HEADER& header, const QMI_OWN_CLIENTS& own) {
  QMI_ROUTE route = {};
  if (header.bInterfaceType != kQmuxInterfaceType) {
    route.eDrop = QMI_DROP_INTERFACE_TYPE;
    return route;
  }
  if (header.bControlFlags != kQmuxFlagsFromModule) {
    route.eDrop = QMI_DROP_CONTROL_FLAGS;
    return route;
  }
  const BOOL broadcast = header.bClientId == kQmiBroadcastClientId;
  switch (header.bService) {
    case QMI_SVC_CTL:
      // The driver's own control client is client 0; a response addressed to
      // a handle's client id is that handle's alone, whatever its
      // transaction id.
      route.bCtl = broadcast || header.bClientId == kQmiDriverCtlClientId;
      break;
    case QMI_SVC_DMS:
      // The client id counts only while the driver's client exists. If that id is 3, a frame for 3
      // goes to the driver alone, one for 5 to the handles alone, and a broadcast to both.
      if (own.bDms && (broadcast || header.bClientId == own.bDmsClientId)) {
        route.bDms = TRUE;
        if (!broadcast) return route;  // the driver's own client: nobody else's
      }
      break;
    case QMI_SVC_WDS:
      if (own.bWds && (broadcast || header.bClientId == own.bWdsClientId)) {
        route.bWds = TRUE;
        if (!broadcast) return route;
      }
      break;
    default:
      break;
  }
  // CTL frames also arrive here, even those for client 0, so bCtl and bHandles can both be set.
  route.bHandles = TRUE;
  return route;
}

namespace {

constexpr BYTE kCtlClientIdTlv = 0x01;  // service type, client id

// TLV 0x01 of a CTL message: its first two bytes.
BOOL ReadClientIdTlv(const QMI_SDU& sdu, BYTE* pbService, BYTE* pbClientId) {
  const BYTE* pValue = nullptr;
  WORD wLength = 0;
  // Bytes after the first two are ignored, and the outputs are written only on success.
  if (!QmiFindTlv(sdu.pTlvs, sdu.cbTlvs, kCtlClientIdTlv, &pValue, &wLength) || wLength < 2) return FALSE;
  *pbService = pValue[0];
  *pbClientId = pValue[1];
  return TRUE;
}

}  // namespace

QMI_CTL_RELEASE QmiReadCtlRelease(const BYTE* pSdu, DWORD cbSdu, BYTE* pbService, BYTE* pbClientId) {
  // The message id is examined before the full parse so that a release with a bad message length
  // is reported as malformed, not as some other message. The size check must come first because
  // the id lies at bytes 2 and 3.
  if (pSdu == nullptr || cbSdu < kQmiCtlSduHeaderSize || QmiReadLE16(pSdu + 2) != kQmiCtlReleaseClientId)
    return QMI_CTL_NOT_A_RELEASE;
  QMI_SDU sdu = {};
  if (!QmiReadCtlSdu(pSdu, cbSdu, &sdu) || !ReadClientIdTlv(sdu, pbService, pbClientId)) return QMI_CTL_RELEASE_MALFORMED;
  return QMI_CTL_RELEASE_OF;
}

BOOL QmiReadCtlGrant(const BYTE* pSdu, DWORD cbSdu, BYTE* pbService, BYTE* pbClientId) {
  QMI_SDU sdu = {};
  if (!QmiReadCtlSdu(pSdu, cbSdu, &sdu) || sdu.bControlFlags != kQmiCtlFlagResponse ||
      sdu.wMessageId != kQmiCtlGetClientId)
    return FALSE;
  WORD wResult = 0, wError = 0;
  // The order matters: the client id is read only once the result is known to be success, so a
  // refused request leaves the outputs untouched.
  return QmiReadResult(sdu.pTlvs, sdu.cbTlvs, &wResult, &wError) && wResult == 0 &&
         ReadClientIdTlv(sdu, pbService, pbClientId);
}
