// CRadio's private device requests (IOCTL 0x8000 to 0x8003): carrier switch
// and GPS settings. Their modem work belongs to the device-specific requests;
// until those are built each answers E_NOTIMPL.
#include <commonkit.h>

#include "radio.h"

HRESULT CRadio::DoFirmwareUpgrade(BYTE bCarrier) {
  KWLOG_T(u"CRadio::DoFirmwareUpgrade(%d): not built", (int)bCarrier);
  return E_NOTIMPL;
}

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
