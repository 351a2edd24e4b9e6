// One queued RIL request.
#pragma once

#include <atomic>

#include <windows.h>

class CRilInstanceHandle;

class CCommand {
 public:
  // Links of the client's pending-command list (CLinkedList), and that list
  // while the command is on it.
  CCommand* m_pNext;
  CCommand* m_pPrev;
  void* m_pList;

  CCommand();
  // Frees the data and takes the command off its client's pending list (under
  // the global lock).
  ~CCommand();
  CCommand(const CCommand&) = delete;
  CCommand& operator=(const CCommand&) = delete;

  // Takes the next command id from the client's device and keeps a private
  // copy of cbData bytes of pData (no data for 0). FALSE when the copy cannot
  // be allocated.
  BOOL Init(CRilInstanceHandle* pHandle, DWORD dwOptions, DWORD dwStart, DWORD dwTimeout, const void* pData,
            DWORD dwAPIID, DWORD cbData);

  // Hands the answer to the client's notification queue when the command is
  // still pending there; a client that is gone counts as answered. Always TRUE:
  // the caller deletes the command afterwards.
  BOOL SendResponse(DWORD dwResultCode, const void* pBlob, DWORD cbBlob);

  // TRUE when more than the time-out has passed since the start (tick wrap-safe).
  BOOL HasTimedOut(DWORD dwNow) const;
  // A dial: API id 25, or a device-specific request whose action is 53.
  BOOL IsDialCommand() const;
  // A dial's call type: the first word of its data (2 a data call), 0 without one.
  DWORD GetDialType() const;

  DWORD GetID() const { return m_dwID; }
  DWORD GetAPIID() const { return m_apiid; }
  // The client, NULL once it has closed. Use it only under the global lock.
  CRilInstanceHandle* GetHandle() const { return m_pHandle.load(); }
  // Detaches the command from a closing client (under the global lock).
  void ClearHandle() { m_pHandle.store(NULL); }
  const BYTE* GetData() const { return m_pData; }
  DWORD GetDataSize() const { return m_cbData; }
  DWORD GetOptions() const { return m_dwOptions; }
  DWORD GetTimeout() const { return m_dwTimeout; }
  void SetTimeout(DWORD dwTimeout) { m_dwTimeout = dwTimeout; }
  DWORD GetStartTick() const { return m_dwStart; }
  BOOL HasOption(DWORD dwMask) const { return (m_dwOptions & dwMask) != 0; }
  // A parked command's time-out starts again (under the waiting-list lock).
  void RestartTimeout(DWORD dwNow) { m_dwStart = dwNow; }
  BOOL IsDelayedResponse() const;

  // Retries of a command put back after a critical power condition, and the
  // tick from which the next one may run.
  DWORD GetRetryCount() const { return m_dwRetries; }
  DWORD GetRetryAt() const { return m_dwRetryAt; }
  void SetRetry(DWORD dwRetries, DWORD dwRetryAt) {
    m_dwRetries = dwRetries;
    m_dwRetryAt = dwRetryAt;
  }

 private:
  std::atomic<CRilInstanceHandle*> m_pHandle;
  DWORD m_dwID;
  DWORD m_dwOptions;
  DWORD m_dwTimeout;  // ms
  DWORD m_dwStart;    // GetTickCount() when queued
  BYTE* m_pData;      // private copy, NULL when there is no data
  DWORD m_apiid;      // 0 to 150; 0xFFFFFFFF in an empty command
  DWORD m_cbData;
  DWORD m_dwRetries;
  DWORD m_dwRetryAt;
};
