// One client of the driver: its pending commands and its notification queue.
#pragma once

#include <atomic>

#include <windows.h>

#include <toolbox.h>

#include "rildefs.h"

class CCommand;
class CRilHandle;

// A client names its own event (IOCTL function 4) under this prefix: the driver
// opens and signals only events made for that purpose.
#define RIL_CLIENT_EVENT_PREFIX u"RILClientEvent_"

class CRilInstanceHandle {
 public:
  // Links of the device's instance list (CLinkedList), and that list while
  // the instance is on it.
  CRilInstanceHandle* m_pNext;
  CRilInstanceHandle* m_pPrev;
  void* m_pList;

  CRilInstanceHandle();
  // Wakes a client blocked on its event and frees every record still queued.
  ~CRilInstanceHandle();
  CRilInstanceHandle(const CRilInstanceHandle&) = delete;
  CRilInstanceHandle& operator=(const CRilInstanceHandle&) = delete;

  BOOL Init(CRilHandle* pDevice);

  // IOCTL function 4. pbIn holds the client's event name (wide text with its
  // terminator within cbIn bytes). Writes the queue event's name with its
  // terminator to pbOut and its byte length to *pcbOut. A call that failed
  // only because pbOut was too small may be repeated; once the name has been
  // handed out, further calls fail. A name that another open instance holds
  // is refused: that client's event is set when this instance goes.
  BOOL CreateNotificationQueue(const BYTE* pbIn, DWORD cbIn, BYTE* pbOut, DWORD cbOut, DWORD* pcbOut);

  // Whether this instance opened its client event under that name. Call
  // under the global lock, which guards the name.
  BOOL HoldsClientEventLocked(LPCWSTR pszName) const;

  // Appends one record {16-byte header, data}. Dropped (with a log line) when
  // it cannot be stored; TRUE when it was queued. A record with a command id
  // is an answer: it counts as unread until the client takes it.
  BOOL Notify(DWORD dwCode, DWORD dwCmdID, const void* pBlob, DWORD cbBlob);

  // Answers queued for the client and not yet taken by function 5.
  DWORD GetUnreadAnswerCount() const { return m_cUnreadAnswers.load(); }

  // IOCTL function 5. pbOut is the client's buffer of cbOut bytes (at least 16);
  // its first word is the size the client offers. FALSE when the queue is
  // empty. TRUE when the first record was copied, or when it is larger than
  // the client offers: then only cbSizeNeeded is written and the record stays
  // first. *pcbWritten receives the bytes written.
  BOOL GetNextNotification(BYTE* pbOut, DWORD cbOut, DWORD* pcbWritten);

  void SignalClientEvent();

  // Answers every pending command RIL_RESULT_ERROR with RIL_E_CANCELLED and
  // detaches it (GenerateCancelledRsp over the pending list, under the global lock).
  void CancelPendingCommands();

  // The device's own instance (CRilHandle::GetOwnInstance): its answers are
  // not queued for anyone.
  void MarkDriverOwn() { m_fDriverOwn = TRUE; }
  BOOL IsDriverOwn() const { return m_fDriverOwn.load(); }

  CRilHandle* GetDevice() const;
  CLinkedList<CCommand>* GetCmdList() const;
  BOOL IsReadyForNotifications() const;
  // The queue's event and its name (empty before function 4).
  HANDLE GetQueueEvent() const { return m_queue.GetEvent(); }
  LPCWSTR GetQueueEventName() const { return m_queue.GetEventName(); }

 private:
  CRilHandle* m_pDevice;
  CLinkedList<CCommand>* m_pCmdList;  // the client's pending commands, not owned
  std::atomic<HANDLE> m_hClientEvent;
  WCHAR m_szClientEvent[MAX_PATH];  // its name; written under the global lock
  CUnboundedQueue<RILDRVNOTIFICATION*> m_queue;
  std::atomic<DWORD> m_cUnreadAnswers;  // counted before an answer is queued, so never below what is queued
  std::atomic<BOOL> m_fInited;
  std::atomic<BOOL> m_fQueueNamed;  // the queue's event name has reached the client
  std::atomic<BOOL> m_fDriverOwn;   // set once, before any request is queued on it
  CRITICAL_SECTION m_csSetup;       // serialises function 4; taken before the global lock
};

// Pending-list walk callback: answers the command RIL_RESULT_ERROR with
// RIL_E_CANCELLED and detaches it from its client. pContext is the instance.
// The walk runs under the global lock (taken before the list's own lock).
BOOL GenerateCancelledRsp(CCommand* pItem, void* pContext);
