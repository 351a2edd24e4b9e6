// CRilInstanceHandle: one client, its pending commands and notification queue.
#include "instance.h"

#include <cstring>
#include <new>

#include <commonkit.h>

#include "byteorder.h"
#include "command.h"
#include "rildrv.h"
#include "rilhandle.h"

namespace {

// Initial capacity (and growth step) of a client's notification queue.
const DWORD kQueueCapacity = 5;

void FreeRecord(void* pItem) { LocalFree(pItem); }

// Reads the client's event name from the IOCTL input: wide text whose
// terminator lies within cbIn bytes, under RIL_CLIENT_EVENT_PREFIX.
BOOL ReadClientEventName(const BYTE* pbIn, DWORD cbIn, WCHAR* pszName, DWORD cchName) {
  if (!pbIn) return FALSE;
  const DWORD cchIn = cbIn / sizeof(WCHAR);
  DWORD cch = 0;
  for (;; ++cch) {
    if (cch >= cchIn || cch >= cchName) return FALSE;  // no terminator in the input, or too long
    const WCHAR ch = (WCHAR)ReadLE16(pbIn + cch * sizeof(WCHAR));
    pszName[cch] = ch;
    if (ch == 0) break;
  }
  const DWORD cchPrefix = (DWORD)(sizeof(RIL_CLIENT_EVENT_PREFIX) / sizeof(WCHAR)) - 1;
  if (cch <= cchPrefix) return FALSE;
  for (DWORD i = 0; i < cchPrefix; ++i) {
    if (pszName[i] != RIL_CLIENT_EVENT_PREFIX[i]) return FALSE;
  }
  return TRUE;
}

struct HolderSearch {
  const CRilInstanceHandle* pSelf;
  LPCWSTR pszName;
  BOOL fHeld;
};

// Instance-list walk callback: stops at another instance that holds the name.
BOOL FindClientEventHolder(CRilInstanceHandle* pItem, void* pContext) {
  HolderSearch* pSearch = static_cast<HolderSearch*>(pContext);
  if (pItem == pSearch->pSelf || !pItem->HoldsClientEventLocked(pSearch->pszName)) return FALSE;
  pSearch->fHeld = TRUE;
  return TRUE;
}

BOOL SameName(LPCWSTR pszA, LPCWSTR pszB) {
  while (*pszA && *pszA == *pszB) {
    ++pszA;
    ++pszB;
  }
  return *pszA == *pszB;
}

struct AcceptContext {
  DWORD cbOffered;  // what the client's buffer holds
  DWORD cbNeeded;   // the first record's size
};

// Runs under the queue's lock: takes the first record only when it fits.
BOOL AcceptRecord(RILDRVNOTIFICATION* pRecord, void* pContext) {
  AcceptContext* pAccept = static_cast<AcceptContext*>(pContext);
  pAccept->cbNeeded = pRecord->cbSizeNeeded;
  return pAccept->cbOffered >= pRecord->cbSizeNeeded;
}

}  // namespace

CRilInstanceHandle::CRilInstanceHandle()
    : m_pNext(NULL),
      m_pPrev(NULL),
      m_pList(NULL),
      m_pDevice(NULL),
      m_pCmdList(NULL),
      m_hClientEvent(NULL),
      m_queue(FreeRecord),
      m_cUnreadAnswers(0),
      m_fInited(FALSE),
      m_fQueueNamed(FALSE),
      m_fDriverOwn(FALSE) {
  m_szClientEvent[0] = 0;
  InitializeCriticalSection(&m_csSetup);
  KWLOG_T(u"CRilInstanceHandle::CRilInstanceHandle");
}

CRilInstanceHandle::~CRilInstanceHandle() {
  KWLOG_T(u"CRilInstanceHandle::~CRilInstanceHandle");
  SignalClientEvent();
  delete m_pCmdList;
  m_pCmdList = NULL;
  HANDLE hClientEvent = m_hClientEvent.exchange(NULL);
  if (hClientEvent) CloseHandle(hClientEvent);
  m_fInited = FALSE;
  m_fQueueNamed = FALSE;
  DeleteCriticalSection(&m_csSetup);
  // m_queue frees the records still queued.
}

BOOL CRilInstanceHandle::Init(CRilHandle* pDevice) {
  KWLOG_T(u"CRilInstanceHandle::Init");
  m_pCmdList = new (std::nothrow) CLinkedList<CCommand>();
  if (!m_pCmdList) return FALSE;
  m_pDevice = pDevice;
  m_fInited = TRUE;
  return TRUE;
}

BOOL CRilInstanceHandle::HoldsClientEventLocked(LPCWSTR pszName) const {
  return m_hClientEvent.load() != NULL && SameName(m_szClientEvent, pszName);
}

void CRilInstanceHandle::SignalClientEvent() {
  HANDLE hClientEvent = m_hClientEvent.load();
  if (hClientEvent) SetEvent(hClientEvent);
}

CRilHandle* CRilInstanceHandle::GetDevice() const {
  KW_ASSERT(FALSE != m_fInited);
  if (!m_pDevice) KWLOG_C(u"RIL Handle NULL!");
  return m_pDevice;
}

CLinkedList<CCommand>* CRilInstanceHandle::GetCmdList() const {
  KW_ASSERT(FALSE != m_fInited);
  return m_pCmdList;
}

BOOL CRilInstanceHandle::IsReadyForNotifications() const { return m_fInited && m_fQueueNamed && m_queue.IsReady(); }

BOOL CRilInstanceHandle::CreateNotificationQueue(const BYTE* pbIn, DWORD cbIn, BYTE* pbOut, DWORD cbOut,
                                                 DWORD* pcbOut) {
  KWLOG_T(u"CRilInstanceHandle::CreateNotificationQueue");
  KW_ASSERT(FALSE != m_fInited);
  if (!pbOut || cbOut == 0 || !pcbOut) return FALSE;

  CScopedLock lock(&m_csSetup);
  if (m_fQueueNamed) return FALSE;  // the queue exists and its client knows it

  WCHAR szClientEvent[MAX_PATH];
  if (!ReadClientEventName(pbIn, cbIn, szClientEvent, MAX_PATH)) {
    KWLOG_C(u"CreateNotificationQueue: the client's event name is not acceptable");
    return FALSE;
  }
  if (!m_queue.IsReady() && !m_queue.Init(kQueueCapacity)) return FALSE;
  if (!m_hClientEvent.load()) {
    // The name is checked and taken under the global lock, so two clients
    // naming one event at once cannot both have it.
    CScopedLock global(&g_csRilGlobal);
    HolderSearch search = {this, szClientEvent, FALSE};
    CRilHandle* pDevice = GetDevice();
    if (pDevice && pDevice->GetInstanceList()) pDevice->GetInstanceList()->Enum(FindClientEventHolder, &search);
    if (search.fHeld) {
      KWLOG_C(u"CreateNotificationQueue: the client's event belongs to another client");
      return FALSE;
    }
    HANDLE hClientEvent = CreateEventW(NULL, TRUE, FALSE, szClientEvent);
    if (!hClientEvent) return FALSE;
    KW_ASSERT(ERROR_ALREADY_EXISTS == GetLastError());
    memcpy(m_szClientEvent, szClientEvent, sizeof(m_szClientEvent));
    m_hClientEvent = hClientEvent;
  }

  LPCWSTR pszQueueEvent = m_queue.GetEventName();
  DWORD cch = 0;
  while (pszQueueEvent[cch]) ++cch;
  const DWORD cbName = (cch + 1) * (DWORD)sizeof(WCHAR);
  if (cbOut < cbName) return FALSE;
  memcpy(pbOut, pszQueueEvent, cbName);
  *pcbOut = cbName;
  m_fQueueNamed = TRUE;
  return TRUE;
}

BOOL CRilInstanceHandle::Notify(DWORD dwCode, DWORD dwCmdID, const void* pBlob, DWORD cbBlob) {
  KW_ASSERT(FALSE != m_fInited);
  if (cbBlob > 0xFFFFFFFFu - RILDRVNOTIFICATION_HEADER || (cbBlob && !pBlob)) {
    KWLOG_C(u"CRilInstanceHandle::Notify : Dropped RIL notification - out of memory? (0x%x)", (DWORD)(DWORD_PTR)this);
    return FALSE;
  }
  const DWORD cbRecord = RILDRVNOTIFICATION_HEADER + cbBlob;
  RILDRVNOTIFICATION* pRecord = static_cast<RILDRVNOTIFICATION*>(LocalAlloc(LMEM_FIXED, cbRecord));
  if (!pRecord) return FALSE;
  pRecord->cbSize = cbRecord;
  pRecord->cbSizeNeeded = cbRecord;
  pRecord->dwCode = dwCode;
  pRecord->dwID = dwCmdID;
  if (cbBlob) memcpy(reinterpret_cast<BYTE*>(pRecord) + RILDRVNOTIFICATION_HEADER, pBlob, cbBlob);
  // Counted before the client can take it, so the count never runs below zero.
  if (dwCmdID != 0) ++m_cUnreadAnswers;
  if (!m_queue.Put(pRecord)) {
    KWLOG_C(u"CRilInstanceHandle::Notify : Dropped RIL notification - out of memory? (0x%x)", (DWORD)(DWORD_PTR)this);
    if (dwCmdID != 0) --m_cUnreadAnswers;
    LocalFree(pRecord);
    return FALSE;
  }
  return TRUE;
}

BOOL CRilInstanceHandle::GetNextNotification(BYTE* pbOut, DWORD cbOut, DWORD* pcbWritten) {
  KW_ASSERT(FALSE != m_fInited);
  DWORD cbWritten = 0;
  if (pcbWritten) *pcbWritten = 0;
  if (!pbOut || cbOut < RILDRVNOTIFICATION_HEADER) return FALSE;

  // The client offers cbSize bytes; never more than the buffer it really gave.
  const DWORD cbSize = ReadLE32(pbOut);
  AcceptContext accept = {cbSize < cbOut ? cbSize : cbOut, cbSize};
  WriteLE32(pbOut + 4, cbSize);

  RILDRVNOTIFICATION* pRecord = NULL;
  const HRESULT hr = m_queue.Get(AcceptRecord, &accept, &pRecord);
  if (hr == S_FALSE) return FALSE;  // nothing queued
  if (hr == E_FAIL) {
    // Too large: the client learns the size and retries; the record stays first.
    WriteLE32(pbOut + 4, accept.cbNeeded);
    if (pcbWritten) *pcbWritten = 8;
    return TRUE;
  }
  if (!pRecord) {
    TBD_Assert(false, u"ASSERTION FAILURE: ===>NULL != prdnNextNotification", KW_FILE, __LINE__);
    return TRUE;
  }
  if (pRecord->dwID != 0) --m_cUnreadAnswers;

  DWORD cbRecord = pRecord->cbSize;
  if (pRecord->cbSize != pRecord->cbSizeNeeded) {
    KWLOG_C(u"Notification size invalid, next notif cbSize = %d, next notif cbSizeNeeded = %d, supplied notif cbSize = "
            u"%d, supplied notif cbSizeNeeded = %d, notifCode = 0x%x",
            pRecord->cbSize, pRecord->cbSizeNeeded, cbSize, accept.cbNeeded, pRecord->dwCode);
    const DWORD cb1 = pRecord->cbSize ? pRecord->cbSize : 0xFFFFFFFFu;
    const DWORD cb2 = pRecord->cbSizeNeeded ? pRecord->cbSizeNeeded : 0xFFFFFFFFu;
    cbRecord = cb1 < cb2 ? cb1 : cb2;
    KWLOG_C(u"Memory content of the GetNextNotification problem is:");
    LogHexDump(reinterpret_cast<const BYTE*>(pRecord), (int)RILDRVNOTIFICATION_HEADER);
  }
  // Neither past the record nor past what the client offered.
  const DWORD cbAllocated = (DWORD)LocalSize(pRecord);
  if (cbRecord > cbAllocated) cbRecord = cbAllocated;
  if (cbRecord > accept.cbOffered) cbRecord = accept.cbOffered;
  if (cbRecord < RILDRVNOTIFICATION_HEADER) cbRecord = RILDRVNOTIFICATION_HEADER;

  WriteLE32(pbOut + 4, cbRecord);
  WriteLE32(pbOut + 8, pRecord->dwCode);
  WriteLE32(pbOut + 12, pRecord->dwID);
  memcpy(pbOut + RILDRVNOTIFICATION_HEADER, reinterpret_cast<const BYTE*>(pRecord) + RILDRVNOTIFICATION_HEADER,
         cbRecord - RILDRVNOTIFICATION_HEADER);
  cbWritten = cbRecord;
  LocalFree(pRecord);
  if (pcbWritten) *pcbWritten = cbWritten;
  return TRUE;
}

void CRilInstanceHandle::CancelPendingCommands() {
  CLinkedList<CCommand>* pCmdList = GetCmdList();
  if (!pCmdList) return;
  CScopedLock lock(&g_csRilGlobal);
  pCmdList->Enum(GenerateCancelledRsp, this);
}

BOOL GenerateCancelledRsp(CCommand* pItem, void* dwData) {
  KWLOG_T(u"GenerateCancelledRsp");
  if (!KW_ASSERT(pItem != NULL) || !KW_ASSERT(dwData != NULL)) return FALSE;
  CRilInstanceHandle* pInstance = static_cast<CRilInstanceHandle*>(dwData);
  CScopedLock lock(&g_csRilGlobal);
  BYTE rgbError[4];
  WriteLE32(rgbError, (DWORD)RIL_E_CANCELLED);
  pItem->SendResponse(RIL_RESULT_ERROR, rgbError, sizeof(rgbError));
  // Answered and detached: a parked command is freed here; one that is still
  // queued or running belongs to the command thread, which drops it.
  CRilHandle* pDevice = pInstance->GetDevice();
  if (pDevice && pDevice->RemoveFromWaitingList(pItem)) delete pItem;
  return FALSE;
}
