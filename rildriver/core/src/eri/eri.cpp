// The ERI family's entry points on CRadio: the reader that the modem-state
// resync fills and the roaming-indicator look-up of the service status.
#include <cstring>

#include <commonkit.h>

#include "eri/eri.h"
#include "radio.h"
#include "toolbox_sync.h"

// The reader is guarded by the network lock (re-entrant: the service status
// looks indicators up while it holds it).
void CRadio::ClearEriReader() {
  CScopedLock lock(&m_csNetworkState);
  m_Eri.Clear();
}

BOOL CRadio::ParseEriFile(const BYTE* pbFile, DWORD cbFile) {
  if (!pbFile || cbFile > 0xFFFF) {
    KWLOG_W(u"ERI file of %u bytes refused", cbFile);
    return FALSE;
  }
  CScopedLock lock(&m_csNetworkState);
  const int nResult = m_Eri.ParseFile(pbFile, (WORD)cbFile);
  KWLOG_T(u"ERI file of %u bytes: parse result = %d, version = %d", cbFile, nResult, m_Eri.GetVersion());
  return nResult == ERI_PARSE_OK;
}

BOOL CRadio::GetEriRoamIndInfo(DWORD dwEriId, WCHAR szText[100], DWORD* pdwClass) {
  if (dwEriId > 0xFFFF) return FALSE;
  ERI_INDICATOR_INFO info;
  CScopedLock lock(&m_csNetworkState);
  if (!m_Eri.GetRoamIndInfo((WORD)dwEriId, &info)) return FALSE;
  std::memcpy(szText, info.szText, sizeof(info.szText));
  if (pdwClass) *pdwClass = info.dwClass;
  return TRUE;
}

WORD CRadio::GetEriVersion() {
  CScopedLock lock(&m_csNetworkState);
  return m_Eri.GetVersion();
}

BYTE CRadio::IsEriLoaded() {
  CScopedLock lock(&m_csNetworkState);
  return m_Eri.IsLoaded();
}
