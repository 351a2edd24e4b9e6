// The ERI family's entry points: the reader the modem-state resync fills and
// the roaming-indicator look-up of the service status. This build has no ERI
// reader.
#include <commonkit.h>

#include "radio.h"

void CRadio::ClearEriReader() {}

BOOL CRadio::ParseEriFile(const BYTE* /*pbFile*/, DWORD cbFile) {
  KWLOG_T(u"ERI file of %u bytes: no ERI reader in this build", cbFile);
  return FALSE;
}

BOOL CRadio::GetEriRoamIndInfo(DWORD /*dwEriId*/, WCHAR /*szText*/[100], DWORD* /*pdwClass*/) { return FALSE; }
