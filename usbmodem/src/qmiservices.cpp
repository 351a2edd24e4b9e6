// The driver's own QMI requests: the control service's version query,
// client ids and power-save settings; the DMS and WDS clients' start and stop
// and their requests. Replies are read at fixed places: the result TLV first,
// then the reply TLV directly behind it.
#include <cstring>
#include <new>

#include "qmitrans.h"
#include "usbmodem.h"

namespace {

// Message ids are counted per service: 0x0021 is the version query on the control service and the
// manufacturer query on DMS. The object a request goes through therefore matters as much as its
// id.
constexpr WORD kCtlGetVersionInfo = 0x0021;
constexpr WORD kCtlGetClientId = 0x0022;
constexpr WORD kCtlReleaseClientId = 0x0023;
constexpr WORD kCtlSetPowerSaveConfig = 0x0029;
constexpr WORD kCtlSetPowerSaveMode = 0x002A;
constexpr WORD kDmsGetManufacturer = 0x0021;
constexpr WORD kDmsGetMsisdn = 0x0024;
constexpr WORD kWdsSetEventReport = 0x0001;
constexpr WORD kWdsGetChannelRate = 0x0023;

constexpr DWORD kRequestTimeoutMs = 2000;
constexpr DWORD kPowerSaveModeTimeoutMs = 5000;
// Retries come on top of the first try, so DMS gets at most 6 tries and WDS at most 51.
constexpr DWORD kDmsRetries = 5;
constexpr DWORD kWdsRetries = 50;
// 0xFFFD and 0xFFFE are set by the driver itself, not read from a reply; callers get them through
// the same error parameter as the module's codes.
constexpr WORD kErrorNoFreeBuffer = 0xFFFD;
constexpr WORD kErrorTransactionFailed = 0xFFFE;
// These two codes end StartService's retries at once.
constexpr WORD kErrorInvalidServiceType = 0x001F;
constexpr WORD kErrorClientIdsExhausted = 0x0005;

constexpr char16_t kServicesKey[] = KW_ROOT_KEY u"\\KWOrloQMI\\Services";

QMI_CHANNEL& Channel() { return gModem.QmiChannel; }

// A request of one of the driver's objects: the message (id, length, TLVs)
// built in a free buffer, sent, and its reply read.
class CRequest {
 public:
  // The TLVs are written behind the first 4 bytes of the message, which Finish fills with id and
  // length. A null object, such as a service that is not started, simply gives a request without a
  // buffer, so callers need only test HasBuffer.
  CRequest(CQmiTransactionObject* pObject, WORD wMessageId)
      : m_pObject(pObject),
        m_pTransaction(pObject != nullptr ? pObject->GetFree() : nullptr),
        m_wMessageId(wMessageId),
        m_Tlvs(m_pTransaction != nullptr ? pObject->Message(m_pTransaction) + 4 : nullptr,
               m_pTransaction != nullptr ? pObject->MessageRoom() - 4 : 0) {}
  // After an answered Send the request still owns the buffer, because the reply lies in it.
  // Pointers from ReplyTlv and Tlvs are therefore good only while the request lives.
  ~CRequest() {
    if (m_pTransaction != nullptr) m_pObject->PutFree(m_pTransaction);
  }
  // A copy would put the same buffer on the free list twice.
  CRequest(const CRequest&) = delete;
  CRequest& operator=(const CRequest&) = delete;

  BOOL HasBuffer() const { return m_pTransaction != nullptr; }
  CQmiTlvWriter& Tlvs() { return m_Tlvs; }

  // Sent and answered within the time-out. The buffer is given back either way.
  BOOL Send(DWORD dwTimeoutMs) {
    // When Finish refuses, the buffer stays with the request and the destructor returns it.
    if (!Finish()) return FALSE;
    // The size covers id, length and TLVs: a single one-byte TLV takes 1 + 2 + 1 = 4 bytes, so 8
    // are passed.
    m_bAnswered = m_pObject->ProcessSync(m_pTransaction, 4 + m_Tlvs.Size(), dwTimeoutMs);
    if (!m_bAnswered) m_pTransaction = nullptr;  // already back on the free list
    return m_bAnswered;
  }
  // Sent; the response (or a failure to send) gives the buffer back.
  BOOL SendAsync(QMI_ASYNC_CALLBACK pfnCallback, void* pContext) {
    if (!Finish()) return FALSE;
    QMI_TRANSACTION* pTransaction = m_pTransaction;
    // Ownership is dropped before the call, since the QMI thread may run the callback and free the
    // buffer before ProcessAsync returns. ProcessAsync also returns the buffer itself when it
    // cannot queue the frame.
    m_pTransaction = nullptr;
    return m_pObject->ProcessAsync(pTransaction, 4 + m_Tlvs.Size(), pfnCallback, pContext);
  }

  // The reply's result and error codes; FALSE when the reply holds no
  // well-formed result TLV (the codes then read 0xFFFF).
  BOOL Result(WORD* pwResult, WORD* pwError) {
    *pwResult = 0xFFFF;
    *pwError = 0xFFFF;
    return ReadTlvs() && QmiReadResult(m_pReplyTlvs, m_cbReplyTlvs, pwResult, pwError);
  }
  // The TLV directly behind the result TLV, when it has the type.
  BOOL ReplyTlv(BYTE bType, const BYTE** ppValue, WORD* pwLength) {
    if (!ReadTlvs()) return FALSE;
    CQmiTlvReader reader(m_pReplyTlvs, m_cbReplyTlvs);
    BYTE type;
    // The first Next already writes the result TLV's place into the outputs, so they mean
    // something only when the method returns TRUE.
    if (!reader.Next(&type, ppValue, pwLength) || type != kQmiResultTlvType) return FALSE;
    return reader.Next(&type, ppValue, pwLength) && type == bType;
  }
  // The whole message's TLVs (the version reply reads them itself).
  BOOL Tlvs(const BYTE** ppTlvs, DWORD* pcbTlvs) {
    if (!ReadTlvs()) return FALSE;
    *ppTlvs = m_pReplyTlvs;
    *pcbTlvs = m_cbReplyTlvs;
    return TRUE;
  }

 private:
  BOOL Finish() {
    // A writer that ran out of room stops the send here, so a message with missing TLVs does not
    // go out.
    if (m_pTransaction == nullptr || m_Tlvs.Failed()) return FALSE;
    BYTE* pMessage = m_pObject->Message(m_pTransaction);
    QmiWriteLE16(pMessage, m_wMessageId);
    // The length field counts the TLVs alone, without the 4 bytes of id and length.
    QmiWriteLE16(pMessage + 2, static_cast<WORD>(m_Tlvs.Size()));
    return TRUE;
  }
  BOOL ReadTlvs() {
    // This test must come first: after a failed or asynchronous send m_pTransaction is null and
    // there is no reply to read.
    if (!m_bAnswered) return FALSE;
    const BYTE* pSdu = m_pObject->Response(m_pTransaction);
    QMI_SDU sdu;
    const DWORD cb = m_pTransaction->cbResponse;
    // Control SDUs carry a one-byte transaction id and service SDUs a two-byte one, so the message
    // starts at a different offset in each.
    if (!(m_pObject->IsCtl() ? QmiReadCtlSdu(pSdu, cb, &sdu) : QmiReadSvcSdu(pSdu, cb, &sdu))) return FALSE;
    // OnResponse matched the reply by transaction id only; here the message id must agree as well.
    if (sdu.wMessageId != m_wMessageId) return FALSE;
    m_pReplyTlvs = sdu.pTlvs;
    m_cbReplyTlvs = sdu.cbTlvs;
    return TRUE;
  }

  // The order of these members matters: they are initialized as declared, and m_Tlvs is built from
  // m_pTransaction.
  CQmiTransactionObject* m_pObject;
  QMI_TRANSACTION* m_pTransaction;
  WORD m_wMessageId;
  CQmiTlvWriter m_Tlvs;
  BOOL m_bAnswered = FALSE;
  const BYTE* m_pReplyTlvs = nullptr;
  DWORD m_cbReplyTlvs = 0;
};

void DeleteVersionValues() {
  for (DWORD i = 0; i < kQmiServiceTypes; ++i) {
    WCHAR szName[8];
    // Registry value names ignore case, so the lower-case digits here also match names written
    // with upper-case ones: 0x1a deletes 0x1A.
    StringCchPrintfW(szName, 8, u"0x%02x", i);
    RegDeleteValueAt(HKEY_LOCAL_MACHINE, kServicesKey, szName);
  }
}

// The reply's string TLV 0x01 into a caller's buffer, always terminated.
BOOL DmsGetString(WORD wMessageId, const char16_t* pszName, char* pszBuffer, DWORD cbBuffer) {
  if (pszBuffer == nullptr || cbBuffer == 0) return FALSE;
  // Terminated before anything can fail, so a caller that ignores the return value reads an empty
  // string.
  pszBuffer[0] = '\0';
  CRequest request(Channel().pDms, wMessageId);
  if (!request.HasBuffer() || !request.Send(kRequestTimeoutMs)) return FALSE;
  WORD wResult, wError;
  const BYTE* pValue = nullptr;
  WORD wLength = 0;
  if (!request.Result(&wResult, &wError) || wResult != 0 || !request.ReplyTlv(0x01, &pValue, &wLength)) {
    NKDbgPrintfW(u"KW Orlo - %s: Failed, error code: %x.\r\n", pszName, wError);
    return FALSE;
  }
  // Longer values are cut and still count as success: 20 bytes into a 16-byte buffer copy 15, and
  // the terminator goes to index 15.
  const DWORD n = wLength < cbBuffer - 1 ? wLength : cbBuffer - 1;
  std::memcpy(pszBuffer, pValue, n);
  pszBuffer[n] = '\0';
  return TRUE;
}

// Obtains the client id of a service for the driver's own client, with the
// retries StartDmsService and StartWdsService make.
struct StartLines {
  const char16_t* removed;
  // Used as format strings: this one takes the error code, the next one the number of retries, the
  // others no argument.
  const char16_t* failed;
  const char16_t* got;
  const char16_t* allocate;
  const char16_t* initialize;
};
// Expects *ppObject to be empty, as the new pointer simply replaces the old one. Both outputs stay
// untouched on failure.
template <typename TObject>
BOOL StartService(BYTE bService, DWORD dwRetries, const StartLines& lines, TObject** ppObject, BYTE* pbClientId) {
  BYTE bClientId = 0;
  WORD wError = 0;
  DWORD dwRetry = 0;
  // There is no pause between tries; an unanswered one takes the full 2 seconds. With 5 retries
  // that is about 12 seconds at worst, with 50 about 102.
  while (!GetClientID(bService, &bClientId, &wError)) {
    if (IsDeviceGone()) {
      NKDbgPrintfW(lines.removed);
      return FALSE;
    }
    if (wError == kErrorInvalidServiceType || wError == kErrorClientIdsExhausted || dwRetry >= dwRetries) {
      NKDbgPrintfW(lines.failed, wError);
      return FALSE;
    }
    ++dwRetry;
  }
  NKDbgPrintfW(lines.got, dwRetry);
  TObject* pObject = new (std::nothrow) TObject(&Channel(), bClientId);
  if (pObject == nullptr) {
    NKDbgPrintfW(lines.allocate);
    return FALSE;
  }
  if (!pObject->Initialize()) {
    NKDbgPrintfW(lines.initialize);
    // The destructor copes with a half-finished Initialize and frees just what was created.
    delete pObject;
    return FALSE;
  }
  // DispatchQMIMsg reads pointer and client id under this lock, so the QMI thread sees either both
  // or neither.
  Hold lock(&Channel().csServices);
  *pbClientId = bClientId;
  *ppObject = pObject;
  return TRUE;
}

// Takes the object away from the QMI thread, then fails its pending
// transactions and deletes it. The client id is forgotten, not released.
template <typename TObject>
void StopService(TObject** ppObject, BYTE* pbClientId) {
  if (!Channel().bInitialized) return;
  TObject* pObject = nullptr;
  {
    // DispatchQMIMsg holds this lock while it calls into the object. Once the pointer is cleared
    // here, the QMI thread is out of the object and cannot find it again.
    Hold lock(&Channel().csServices);
    pObject = *ppObject;
    *ppObject = nullptr;
    *pbClientId = 0;
  }
  if (pObject == nullptr) return;
  // Runs outside the lock because it waits without limit for the object's buffers, and the QMI
  // thread needs the lock to route other frames. Don't stop a service from one of its asynchronous
  // callbacks or while holding a request on it: that buffer could not come back.
  pObject->Shutdown();
  delete pObject;
}

}  // namespace

BOOL GetQmiVersionInfo() {
  QMI_CHANNEL& q = Channel();
  CRequest request(q.pCtl, kCtlGetVersionInfo);
  if (!request.HasBuffer()) {
    NKDbgPrintfW(u"KW Orlo: Failed to get a free transaction when getting QMI versions.\r\n");
    return FALSE;
  }
  request.Tlvs().Add8(0x01, 0xFF);
  if (!request.Send(kRequestTimeoutMs)) return FALSE;
  // The values describe the module now attached: the old ones go first.
  DeleteVersionValues();
  const BYTE* pTlvs = nullptr;
  DWORD cbTlvs = 0;
  auto* pReply = static_cast<QMI_VERSION_REPLY*>(LocalAlloc(LPTR, sizeof(QMI_VERSION_REPLY)));
  if (pReply == nullptr) return FALSE;
  WORD wResult = 0xFFFF, wError = 0xFFFF;
  if (!request.Tlvs(&pTlvs, &cbTlvs) || !QmiReadVersionReply(pTlvs, cbTlvs, pReply, &wResult, &wError)) {
    NKDbgPrintfW(u"KW Orlo: Failed to get QMI versions with code %d.\r\n", wError);
    LocalFree(pReply);
    return FALSE;
  }
  // Clears services the new reply does not list, and old addendum numbers too. This waits until
  // the reply has been parsed.
  for (QMI_SERVICE_VERSION& v : q.Versions) v = {};
  for (DWORD i = 0; i < pReply->dwCount; ++i) {
    const QMI_VERSION_ENTRY& e = pReply->Entries[i];
    q.Versions[e.bService].wMajor = e.wMajor;
    q.Versions[e.bService].wMinor = e.wMinor;
    NKDbgPrintfW(u"KW Orlo: Service type: 0x%x, Version: %d.%d.\r\n", e.bService, e.wMajor, e.wMinor);
    WCHAR szName[8], szText[16];
    StringCchPrintfW(szName, 8, u"0x%02X", e.bService);
    // The longest text, 65535.65535, needs 11 characters and a terminator, which fits in 16.
    StringCchPrintfW(szText, 16, u"%d.%d", e.wMajor, e.wMinor);
    // The size is in bytes and includes the terminator: "1.12" gives (4 + 1) * 2 = 10.
    RegWriteString(HKEY_LOCAL_MACHINE, kServicesKey, szName, szText,
                   static_cast<DWORD>((wcslen(szText) + 1) * sizeof(WCHAR)));
  }
  // Addendum versions are kept in memory only and do not go to the registry.
  for (DWORD i = 0; i < pReply->dwAddendumCount; ++i) {
    const QMI_VERSION_ENTRY& e = pReply->Addendum[i];
    q.Versions[e.bService].wAddendumMajor = e.wMajor;
    q.Versions[e.bService].wAddendumMinor = e.wMinor;
  }
  LocalFree(pReply);
  return TRUE;
}

void DeleteQmiVersionValues() { DeleteVersionValues(); }

// On success *pwError is 0; on failure *pbClientId is left as it was. Either pointer may be null.
BOOL GetClientID(BYTE bService, BYTE* pbClientId, WORD* pwError) {
  WORD wError = 0;
  BOOL bOk = FALSE;
  CRequest request(Channel().pCtl, kCtlGetClientId);
  if (!request.HasBuffer()) {
    wError = kErrorNoFreeBuffer;
  } else {
    request.Tlvs().Add8(0x01, bService);
    WORD wResult = 0;
    const BYTE* pValue = nullptr;
    WORD wLength = 0;
    if (!request.Send(kRequestTimeoutMs) || !request.Result(&wResult, &wError)) {
      // Replaces the 0xFFFF that Result leaves when the reply has no well-formed result TLV.
      wError = kErrorTransactionFailed;
    } else if (wResult == 0 && wError == 0 && request.ReplyTlv(0x01, &pValue, &wLength) && wLength >= 2 &&
               pValue[0] == bService) {
      // The value is the service followed by the client id: bytes 02 07 answer a request for
      // service 2 with client id 7.
      if (pbClientId != nullptr) *pbClientId = pValue[1];
      bOk = TRUE;
    } else if (wError == 0) {
      wError = kErrorTransactionFailed;  // a success without the client id
    }
  }
  if (pwError != nullptr) *pwError = bOk ? 0 : wError;
  if (!bOk)
    NKDbgPrintfW(u"KW Orlo - GetClientID: Failed to get client id for service %d, error code: 0x%x.\r\n", bService,
                 wError);
  return bOk;
}

BOOL ReleaseClientID(BYTE bService, BYTE bClientId) {
  CRequest request(Channel().pCtl, kCtlReleaseClientId);
  if (request.HasBuffer()) {
    const BYTE value[2] = {bService, bClientId};
    request.Tlvs().Add(0x01, value, sizeof(value));
  }
  if (!request.HasBuffer() || !request.Send(kRequestTimeoutMs)) {
    NKDbgPrintfW(u"KW Orlo - ReleaseClientID %d, process command failed.\r\n", bClientId);
    return FALSE;
  }
  WORD wResult = 0, wError = 0;
  const BYTE* pValue = nullptr;
  WORD wLength = 0;
  // Success needs the module to echo both service and client id, not just a zero result.
  if (!request.Result(&wResult, &wError) || wResult != 0 || !request.ReplyTlv(0x01, &pValue, &wLength) ||
      wLength < 2 || pValue[0] != bService || pValue[1] != bClientId) {
    NKDbgPrintfW(u"KW Orlo - ReleaseClientID %d: Failed, error code: %x.\r\n", bClientId, wError);
    return FALSE;
  }
  return TRUE;
}

// On failure *pwError tells the stage: 0xFFFD no free buffer, 0xFFFE not sent or not answered,
// 0xFFFF no well-formed result, otherwise the module's own code.
BOOL ConfigPowerSaveSetting(DWORD dwState, BYTE bService, DWORD dwCount, const WORD* pwMessageIds, WORD* pwError) {
  WORD wError = 0;
  CRequest request(Channel().pCtl, kCtlSetPowerSaveConfig);
  BOOL bSent = FALSE;
  if (!request.HasBuffer()) {
    wError = kErrorNoFreeBuffer;
  } else {
    BYTE state[5];
    // Four little-endian bytes of state, then the service: state 1 for service 3 gives 01 00 00 00
    // 03.
    QmiWriteLE32(state, dwState);
    state[4] = bService;
    request.Tlvs().Add(0x01, state, sizeof(state));
    BYTE ids[2 * 64];
    // The ids array holds 64 entries, so a count of 70 sends the first 64, as 128 bytes.
    const DWORD n = dwCount < 64 ? dwCount : 64;
    for (DWORD i = 0; i < n && pwMessageIds != nullptr; ++i) QmiWriteLE16(ids + 2 * i, pwMessageIds[i]);
    // Without a list the TLV is still added, with length 0.
    request.Tlvs().Add(0x11, ids, static_cast<WORD>(pwMessageIds != nullptr ? 2 * n : 0));
    bSent = request.Send(kRequestTimeoutMs);
    if (!bSent) wError = kErrorTransactionFailed;
  }
  if (!bSent) {
    if (pwError != nullptr) *pwError = wError;
    NKDbgPrintfW(u"KW Orlo - ConfigPowerSaveSetting failed.\r\n");
    return FALSE;
  }
  WORD wResult = 0;
  if (!request.Result(&wResult, &wError) || wResult != 0) {
    if (pwError != nullptr) *pwError = wError;
    NKDbgPrintfW(u"KW Orlo - ConfigPowerSaveSetting: Failed! Error code: 0x%x.\r\n", wError);
    return FALSE;
  }
  if (pwError != nullptr) *pwError = 0;
  return TRUE;
}

BOOL SetPowerSaveMode(DWORD dwState) {
  CRequest request(Channel().pCtl, kCtlSetPowerSaveMode);
  if (!request.HasBuffer()) {
    NKDbgPrintfW(u"KW Orlo - SetPowerSaveMode init failed.");
    return FALSE;
  }
  request.Tlvs().Add32(0x01, dwState);
  // This request is given 5 seconds instead of the usual 2.
  if (!request.Send(kPowerSaveModeTimeoutMs)) {
    NKDbgPrintfW(u"KW Orlo - SetPowerSaveMode process command failed.\r\n");
    return FALSE;
  }
  WORD wResult = 0, wError = 0;
  if (!request.Result(&wResult, &wError) || wResult != 0) {
    NKDbgPrintfW(u"KW Orlo - SetPowerSaveMode Failed, error code: %x.\r\n", wError);
    return FALSE;
  }
  NKDbgPrintfW(u"KW Orlo - SetPowerSaveMode success.\r\n");
  return TRUE;
}

BOOL StartDmsService() {
  static constexpr StartLines kLines = {
      u"StartDmsService: Device removed when getting client ID.\r\n",
      u"usbmodem GetClientID(DMS) failed, error code: 0x%x.\r\n",
      u"usbmodem GetClientID(DMS) after %d retries.\r\n",
      u"usbmodem Failed to allocate DMS service.\r\n",
      u"usbmodem Failed to initialize DMS service.\r\n",
  };
  QMI_CHANNEL& q = Channel();
  return StartService(QMI_SVC_DMS, kDmsRetries, kLines, &q.pDms, &q.bDmsClientId);
}

BOOL StartWdsService() {
  static constexpr StartLines kLines = {
      u"StartWdsService: Device removed when getting client ID.\r\n",
      u"usbmodem GetClientID(WDS) failed, error code: 0x%x.\r\n",
      u"usbmodem GetClientID(WDS) after %d retries.\r\n",
      u"usbmodem Failed to allocate WDS service.\r\n",
      u"usbmodem Failed to initialize WDS service.\r\n",
  };
  QMI_CHANNEL& q = Channel();
  return StartService(QMI_SVC_WDS, kWdsRetries, kLines, &q.pWds, &q.bWdsClientId);
}

void StopDmsService() { StopService(&Channel().pDms, &Channel().bDmsClientId); }
void StopWdsService() { StopService(&Channel().pWds, &Channel().bWdsClientId); }

BOOL DmsGetDeviceManufacturer(char* pszBuffer, DWORD cbBuffer) {
  return DmsGetString(kDmsGetManufacturer, u"DmsGetDeviceManufacturer", pszBuffer, cbBuffer);
}

BOOL DmsGetDeviceMsisdn(char* pszBuffer, DWORD cbBuffer) {
  return DmsGetString(kDmsGetMsisdn, u"DmsGetDeviceMsisdn", pszBuffer, cbBuffer);
}

BOOL WdsGetCurrentChannelRate(DWORD* pdwTx, DWORD* pdwRx, DWORD* pdwMaxTx, DWORD* pdwMaxRx) {
  DWORD* outputs[4] = {pdwTx, pdwRx, pdwMaxTx, pdwMaxRx};
  // Zeroed before the request, so every failure leaves zeros behind. Callers may pass null for
  // rates they don't need.
  for (DWORD* p : outputs)
    if (p != nullptr) *p = 0;
  CRequest request(Channel().pWds, kWdsGetChannelRate);
  if (!request.HasBuffer() || !request.Send(kRequestTimeoutMs)) {
    NKDbgPrintfW(u"KW Orlo - WdsGetCurrentChannelRate: Failed.\r\n");
    return FALSE;
  }
  WORD wResult = 0, wError = 0;
  const BYTE* pValue = nullptr;
  WORD wLength = 0;
  if (!request.Result(&wResult, &wError) || wResult != 0) {
    NKDbgPrintfW(u"KW Orlo - WdsGetCurrentChannelRate: failed with result code %d\n", wResult);
    return FALSE;
  }
  // Four 32-bit rates need 16 bytes; a shorter value is refused before any of it is read.
  if (!request.ReplyTlv(0x01, &pValue, &wLength) || wLength < 16) {
    NKDbgPrintfW(u"KW Orlo - WdsGetCurrentChannelRate: Failed.\r\n");
    return FALSE;
  }
  // The rates lie in the order of outputs, at offsets 0, 4, 8 and 12. Bytes 00 E1 00 00 read as
  // 57600.
  for (DWORD i = 0; i < 4; ++i)
    if (outputs[i] != nullptr) *outputs[i] = QmiReadLE32(pValue + 4 * i);
  return TRUE;
}

// TRUE means queued, not accepted: the module's answer reaches pfnCallback on the QMI thread, with
// csServices held. The callback must not be null, since OnResponse and Shutdown tell asynchronous
// requests by it. Stopping the service drops a pending request without calling back, so pContext
// must not rely on the callback to be freed.
BOOL WdsSetEventReportAsync(BOOL bEnable, QMI_ASYNC_CALLBACK pfnCallback, void* pContext) {
  CRequest request(Channel().pWds, kWdsSetEventReport);
  BOOL bOk = FALSE;
  if (request.HasBuffer()) {
    request.Tlvs().Add8(0x10, bEnable ? 1 : 0);
    // Enabled, the value is 05 3F 00 00 00; disabled, five zero bytes.
    BYTE report[5] = {};
    if (bEnable) {
      report[0] = 5;  // seconds between reports
      QmiWriteLE32(report + 1, 0x0000003F);
    }
    request.Tlvs().Add(0x11, report, sizeof(report));
    bOk = request.SendAsync(pfnCallback, pContext);
  }
  if (!bOk) NKDbgPrintfW(u"KW Orlo - WdsSetEventReportAsync: Failed.\r\n");
  return bOk;
}

void WdsSetEventReportCallback(QMI_INDICATION_HANDLER pfnHandler, void* pContext) {
  QMI_CHANNEL& q = Channel();
  if (!q.bInitialized) return;
  // Handlers are called under this same lock, so function and context change together. After a
  // call from another thread returns, the old handler is no longer running.
  Hold lock(&q.csServices);
  // Handlers live in the WDS object: without one the call does nothing, and after StopWdsService
  // and a new start they must be set again.
  if (q.pWds == nullptr) return;
  q.pWds->pfnEventReport = pfnHandler;
  q.pWds->pEventReportContext = pfnHandler != nullptr ? pContext : nullptr;
}

// Works like WdsSetEventReportCallback, for the indications OnIndication passes on under message
// id 0x0022.
void WdsSetPacketStatusCallback(QMI_INDICATION_HANDLER pfnHandler, void* pContext) {
  QMI_CHANNEL& q = Channel();
  if (!q.bInitialized) return;
  Hold lock(&q.csServices);
  if (q.pWds == nullptr) return;
  q.pWds->pfnPacketStatus = pfnHandler;
  q.pWds->pPacketStatusContext = pfnHandler != nullptr ? pContext : nullptr;
}
