/*
 * Decides which client programs may run side by side and keeps one CSession for each admitted one.
 * Check gives the verdict and tells displaced programs to exit, but changes no session; Create
 * then adds the session and EndSession removes it. The manager's lock guards the list, and each
 * session has a lock of its own for its id and name. Where both are held, the manager's is taken
 * first.
 */
#include "sessions.h"

#include <new>

#include "commonkit.h"
#include "cslock.h"

namespace linkwarden {

const char16_t* const kClientExeName[kArbitrationClientCount] = {u"airsetup.exe", u"handsetkit.exe",
                                                                 u"SetupGuide.exe", u"fwupdater.exe"};

CSession::CSession() { InitializeCriticalSection(&m_cs); }
CSession::~CSession() { DeleteCriticalSection(&m_cs); }

void CSession::SetId(int nId) {
  CCsLock lock(m_cs);
  m_nId = nId;
}

int CSession::GetId() {
  CCsLock lock(m_cs);
  return m_nId;
}

void CSession::SetName(LPCWSTR pszName) {
  CCsLock lock(m_cs);
  m_strName = pszName;
}

// Returns a copy, so the text stays valid after the lock is released.
std::u16string CSession::GetName() {
  CCsLock lock(m_cs);
  return m_strName;
}

CSessionManager::CSessionManager(const RegisteredMessageSet& messages) : m_messages(messages) {
  InitializeCriticalSection(&m_cs);
}

CSessionManager::~CSessionManager() {
  // Frees the sessions nobody ended; no other thread may still use the manager here.
  for (CSession* pSession : m_sessions) delete pSession;
  DeleteCriticalSection(&m_cs);
}

bool CSessionManager::Exists(int nId) {
  CCsLock lock(m_cs);
  for (CSession* pSession : m_sessions) {
    if (pSession->GetId() == nId) {
      KWLOG_T(u"The app whose Name is %s already running", pSession->GetName().c_str());
      return true;
    }
  }
  return false;
}

bool CSessionManager::HasSession(int nId) {
  CCsLock lock(m_cs);
  for (CSession* pSession : m_sessions) {
    if (pSession->GetId() == nId) return true;
  }
  return false;
}

size_t CSessionManager::Count() {
  CCsLock lock(m_cs);
  return m_sessions.size();
}

// The order of the branches is the precedence: a second start of the same client is refused first,
// then the updater's own case, then everyone else while the updater runs. nId also indexes
// szAppName, so it must be a valid client id.
DWORD CSessionManager::Check(int nId) {
  DWORD dwRC = kRcAdmitted;
  if (Exists(nId)) {
    KWLOG_T(u"%s  is running already nack it", szAppName[nId]);
    dwRC = kRcSessionExists;
  } else if (nId == kClientUpdater) {
    if (Exists(kClientSetupGuide)) {
      KWLOG_T(u"updater wants to run, but SetupGuide is running nack it");
      dwRC = kRcWizardRunning;
    } else if (Exists(kClientIota)) {
      KWLOG_T(u"updater wants to run ,but IOTA is running nack it");
      dwRC = kRcProvisioningRunning;
    } else if (Exists(kClientHandsetKit)) {
      KWLOG_T(u"Updater orders Handset kit to exit");
      // The updater is admitted at once; the kit's session stays listed until EndSession is called
      // for it.
      m_messages.Broadcast(HANDSETKIT_EXIT, kRcUpdaterRunning);
    }
  } else if (Exists(kClientUpdater)) {
    KWLOG_T(u"%s wants to run but update app is running nack it", szAppName[nId]);
    dwRC = kRcUpdaterRunning;
  } else if (nId == kClientIota) {
    if (Exists(kClientSetupGuide)) {
      KWLOG_T(u"IOTA wants to run but Activation Wizard app is running nack it");
      dwRC = kRcWizardRunning;
    } else {
      // Sent whether or not a kit session is listed.
      m_messages.Broadcast(HANDSETKIT_EXIT, kRcWizardRunning);
    }
  } else if (nId == kClientHandsetKit) {
    if (Exists(kClientSetupGuide)) {
      KWLOG_T(u"Handset kit wants to run but Activation Wizard app is running nack it");
      dwRC = kRcWizardRunning;
    } else if (Exists(kClientIota)) {
      KWLOG_T(u"Handset kit wants to run but IOTA app is running nack it");
      dwRC = kRcProvisioningRunning;
    }
  } else if (nId == kClientSetupGuide) {
    KWLOG_W(u"Activation wizard is about to start: IOTA and Handset kit are forced to exit");
    m_messages.Broadcast(ITOA_BEGIN_NACK, kRcWizardRunning);
    m_messages.Broadcast(HANDSETKIT_EXIT, kRcWizardRunning);
  }
  if (dwRC != kRcAdmitted) {
    KWLOG_T(u"CSessionManager::Check (%d) returns error (dwRC = %d)", nId, static_cast<int>(dwRC));
  }
  return dwRC;
}

bool CSessionManager::Create(int nId) {
  CSession* pSession = new (std::nothrow) CSession;
  if (pSession == nullptr) {
    KWLOG_C(u"Create Session for %s failed. No enough memory.", szAppName[nId]);
    return false;
  }
  // Id and name are set before the session enters the list, so no other thread finds it half
  // filled.
  pSession->SetId(nId);
  pSession->SetName(szAppName[nId]);
  {
    CCsLock lock(m_cs);
    m_sessions.push_back(pSession);
  }
  KWLOG_T(u"Created Session for %s", szAppName[nId]);
  return true;
}

BOOL CSessionManager::EndSession(int nId) {
  CSession* pFound = nullptr;
  {
    CCsLock lock(m_cs);
    for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it) {
      if ((*it)->GetId() == nId) {
        pFound = *it;
        m_sessions.erase(it);
        break;
      }
    }
  }
  // Once off the list the session can't be found by other threads, so it is logged and deleted
  // without the manager's lock.
  if (pFound == nullptr) return FALSE;
  KWLOG_T(u"Deleted Session for %s", pFound->GetName().c_str());
  delete pFound;
  return TRUE;
}

}  // namespace linkwarden
