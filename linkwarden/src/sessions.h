// The admitted sessions of the arbitration: one `CSession` per client that
// holds the modem, in `CSessionManager`'s list, and the session check of the
// admission (which client may run beside which).
#pragma once

#include <list>
#include <string>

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

 private:
  CRITICAL_SECTION m_cs;
  int m_nId = -1;
  std::u16string m_strName;
};

// The executable of each client's program (`nId` 0..3); the firmware updater
// is an outside program of this name.
extern const char16_t* const kClientExeName[kArbitrationClientCount];

// Lock order: the list's lock comes after the arbitrator's (which a session's
// creation and its give-back hold around it) and before a session's own lock.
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

 private:
  // A session of the client exists (logged when found).
  bool Exists(int nId);

  const RegisteredMessageSet& m_messages;
  CRITICAL_SECTION m_cs;
  std::list<CSession*> m_sessions;
};

}  // namespace linkwarden
