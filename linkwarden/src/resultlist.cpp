#include "resultlist.h"

#include "commonkit.h"
#include "cslock.h"

namespace linkwarden {

CResultList::CResultList() { InitializeCriticalSection(&m_cs); }

CResultList::~CResultList() { DeleteCriticalSection(&m_cs); }

void CResultList::AddResultItem(HRESULT hrCmdId, DWORD dwFuncId, DWORD dwIndex) {
  if (dwFuncId == CResultListElement::RIL_DEVSPECIFIC && dwIndex == 0) {
    KWLOG_T(u"Invalid use of AddResultItem on FuncID == CResultListElement::RIL_DEVSPECIFIC, dwindex should be "
            u"initialized");
  }
  CCsLock lock(m_cs);
  const DWORD dwNow = GetTickCount();
  PruneLocked(dwNow);
  if (m_elements.size() >= kPendingMax) {
    KWLOG_W(u"Pending list full, dropping the request of FuncID = %d", static_cast<int>(m_elements.front().FuncID));
    m_elements.pop_front();
  }
  m_elements.push_back(CResultListElement{hrCmdId, dwIndex, dwFuncId, dwNow});
}

bool CResultList::Take(HRESULT hrCmdId, CResultListElement* pElement) {
  CCsLock lock(m_cs);
  for (auto it = m_elements.begin(); it != m_elements.end(); ++it) {
    if (it->hrCmdId == hrCmdId) {
      *pElement = *it;
      m_elements.erase(it);
      return true;
    }
  }
  PruneLocked(GetTickCount());
  return false;
}

size_t CResultList::Count() {
  CCsLock lock(m_cs);
  return m_elements.size();
}

void CResultList::PruneLocked(DWORD dwNow) {
  while (!m_elements.empty() && dwNow - m_elements.front().dwAddedMs > kPendingLifetimeMs) {
    KWLOG_W(u"No result for the request of FuncID = %d, dropped", static_cast<int>(m_elements.front().FuncID));
    m_elements.pop_front();
  }
}

}  // namespace linkwarden
