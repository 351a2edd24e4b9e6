// The GPS settings of the private IOCTLs 0x8001 to 0x8003. Their modem work
// is not built yet: each answers E_NOTIMPL.
#include <commonkit.h>

#include "radio.h"

HRESULT CRadio::SetGpsOneXtra(BYTE bEnable) {
  KWLOG_T(u"CRadio::SetGpsOneXtra(%d): not built", (int)bEnable);
  return E_NOTIMPL;
}

HRESULT CRadio::SetGpsDefault(DWORD dwOperation, BYTE bTimeoutFlag, DWORD dwInterval, DWORD dwAccuracy) {
  KWLOG_T(u"CRadio::SetGpsDefault(%u, %d, %u, %u): not built", dwOperation, (int)bTimeoutFlag, dwInterval,
          dwAccuracy);
  return E_NOTIMPL;
}

HRESULT CRadio::SetNMEAConfig(BYTE bConfig, BYTE bPort, BYTE bReporting, DWORD dwSentenceMask) {
  KWLOG_T(u"CRadio::SetNMEAConfig(%d, %d, %d, 0x%x): not built", (int)bConfig, (int)bPort, (int)bReporting,
          dwSentenceMask);
  return E_NOTIMPL;
}
