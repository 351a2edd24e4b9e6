// The admitted sessions of the arbitration: one `CSession` per client that
// holds the modem, in `CSessionManager`'s list, and the session check of the
// admission (which client may run beside which).
#pragma once

#include <list>
#include <string>
#include <vector>

#include <windows.h>

#include "linkwarden/messages.h"

namespace linkwarden {

class CSession {
 public:
  CSession();
  ~CSession();
  CSession(const CSession&) = delete;
  CSession& operator=(const CSession&) = delete;

  void SetId(int nId);
  int GetId();
  void SetName(LPCWSTR pszName);
  std::u16string GetName();
  // The process of the tool that holds the session (0: none was found).
  void SetHolder(DWORD dwProcessId);
  DWORD GetHolder();

 private:
  CRITICAL_SECTION m_cs;
  int m_nId = -1;
  std::u16string m_strName;
  DWORD m_dwHolder = 0;
};

// The executable of each client's program (`nId` 0..3); the firmware updater
// is an outside program of this name.
extern const char16_t* const kClientExeName[kArbitrationClientCount];

// Lock order: the list's lock is taken alone (a session's own lock only
// inside it, never the other way round).
class CSessionManager {
 public:
  explicit CSessionManager(const RegisteredMessageSet& messages);
  ~CSessionManager();
  CSessionManager(const CSessionManager&) = delete;
  CSessionManager& operator=(const CSessionManager&) = delete;

  // The session part of the admission: 0, or the refusal code. Orders other
  // clients to leave where the new one takes precedence.
  DWORD Check(int nId);
  // Appends a session for the client; false when it cannot be allocated.
  bool Create(int nId);
  // Deletes the first session of the client; TRUE when there was one.
  BOOL EndSession(int nId);
  bool HasSession(int nId);
  size_t Count();
  // Ends every session whose holder's process has ended (logged); the ids of
  // the sessions ended, in list order.
  std::vector<int> EndSessionsOfEndedTools();

 private:
  // A session of the client exists (logged when found).
  bool Exists(int nId);

  const RegisteredMessageSet& m_messages;
  CRITICAL_SECTION m_cs;
  std::list<CSession*> m_sessions;
};

}  // namespace linkwarden
