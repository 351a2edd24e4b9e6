/*
 * Keeps the requests that still wait for a result, in the order they were listed, under one
 * critical section. A request is announced with MakeRoom, listed with AddResultItem and removed by
 * Take when its command id comes back. Old elements are cleared out only when the list is full, so
 * a late result can normally still be matched.
 */
#include "resultlist.h"

#include "commonkit.h"
#include "cslock.h"

namespace linkwarden {

namespace {

// The driver answers every command it runs, and a command it parks it
// answers at the latest when its time-out has passed.
DWORD DriverCommandTimeoutMs() {
  DWORD dwTimeout = 0;
  // A missing value and a zero both fall back to the default; a zero time-out would drop nearly
  // every pending element.
  if (GetRegValue(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\RIL", u"TimeoutAPIDefault", dwTimeout) != ERROR_SUCCESS ||
      dwTimeout == 0) {
    dwTimeout = kDriverTimeoutDefaultMs;
  }
  return dwTimeout;
}

}  // namespace

CResultList::CResultList() { InitializeCriticalSection(&m_cs); }

CResultList::~CResultList() { DeleteCriticalSection(&m_cs); }

// The room found here is certain only while the caller keeps Lock() until its append; the section
// is re-entrant, so this nested lock does not block.
bool CResultList::MakeRoom(DWORD dwFuncId) {
  CCsLock lock(m_cs);
  if (m_elements.size() < kPendingMax) return true;
  DropAnsweredLocked(GetTickCount());
  if (m_elements.size() < kPendingMax) return true;
  KWLOG_W(u"Pending list full (%d requests waiting for their results), request of FuncID = %d refused",
          static_cast<int>(m_elements.size()), static_cast<int>(dwFuncId));
  return false;
}

void CResultList::AddResultItem(HRESULT hrCmdId, DWORD dwFuncId, DWORD dwIndex) {
  if (dwFuncId == CResultListElement::RIL_DEVSPECIFIC && dwIndex == 0) {
    KWLOG_T(u"Invalid use of AddResultItem on FuncID == CResultListElement::RIL_DEVSPECIFIC, dwindex should be "
            u"initialized");
  }
  // At the bound the element is still appended, so the size may pass kPendingMax.
  CCsLock lock(m_cs);
  const DWORD dwNow = GetTickCount();
  if (m_elements.size() >= kPendingMax) {
    DropAnsweredLocked(dwNow);
    if (m_elements.size() >= kPendingMax) {
      KWLOG_W(u"Pending list holds %d requests, one more listed for FuncID = %d",
              static_cast<int>(m_elements.size()), static_cast<int>(dwFuncId));
    }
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
  return false;
}

bool CResultList::HasPending(DWORD dwFuncId, DWORD dwIndex) {
  CCsLock lock(m_cs);
  for (const CResultListElement& element : m_elements) {
    if (element.FuncID == dwFuncId && element.dwIndex == dwIndex) return true;
  }
  return false;
}

size_t CResultList::Count() {
  CCsLock lock(m_cs);
  return m_elements.size();
}

void CResultList::DropAnsweredLocked(DWORD dwNow) {
  const DWORD dwTimeout = DriverCommandTimeoutMs();
  for (auto it = m_elements.begin(); it != m_elements.end();) {
    // Unsigned subtraction stays right when the tick count wraps: added at 0xFFFFFF00 and checked
    // at 0x100 gives 512 ms.
    if (dwNow - it->dwAddedMs > dwTimeout) {
      KWLOG_W(u"No result for the request of FuncID = %d within the driver's time-out of %d ms, dropped",
              static_cast<int>(it->FuncID), static_cast<int>(dwTimeout));
      it = m_elements.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace linkwarden
