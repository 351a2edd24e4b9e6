// The GPS settings of the private IOCTLs 0x8001 to 0x8003: each forwards to
// the radio's own binding of the modem library, on the caller's thread.
#include <commonkit.h>
#include <vekorlodll.h>

#include "radio.h"

namespace {

// The NMEA sentence mask is a 16-bit word.
const DWORD kMaxSentenceMask = 0xFFFF;

}  // namespace

HRESULT CRadio::SetGpsOneXtra(BYTE bEnable) {
  const ULONG rc = GetVekOrloDll()->SetXTRAEmbeddedClient(bEnable, bEnable);
  if (rc != 0) {
    KWLOG_C(u"CRadio::SetXTRAEmbeddedClient: Set failed, rcode = %d", (int)rc);
    return E_FAIL;
  }
  KWLOG_T(u"CRadio::SetGpsOneXtra success");
  return S_OK;
}

HRESULT CRadio::SetGpsDefault(DWORD dwOperation, BYTE bTimeoutFlag, DWORD dwInterval, DWORD dwAccuracy) {
  KWLOG_T(u"CRadio::SetGpsDefault: nOperation = %d, bTimeout = %d, ulInterval = %d, ulAccuracy = %d", (int)dwOperation,
          (int)bTimeoutFlag, (int)dwInterval, (int)dwAccuracy);
  const ULONG rc = GetVekOrloDll()->SetPDSDefaults(dwOperation, bTimeoutFlag, dwInterval, dwAccuracy);
  if (rc != 0) {
    KWLOG_C(u"CRadio::SetGpsDefault: SetPDSDefaults failed, rcode = %d", (int)rc);
    return E_FAIL;
  }
  KWLOG_T(u"CRadio::SetGpsDefault success");
  return S_OK;
}

HRESULT CRadio::SetNMEAConfig(BYTE bConfig, BYTE bPort, BYTE bReporting, DWORD dwSentenceMask) {
  KWLOG_T(u"CRadio::SetNMEAConfig: NMEAConfig = 0x%x, NMEAPort = %d, NMEAReporting = %d, pNMEASentenceMask = %d",
          (DWORD)bConfig, (int)bPort, (int)bReporting, (int)dwSentenceMask);
  if (dwSentenceMask > kMaxSentenceMask) {
    KWLOG_C(u"CRadio::SetNMEAConfig: the sentence mask 0x%x is wider than 16 bits", dwSentenceMask);
    return E_INVALIDARG;
  }
  // The library reads the mask through a pointer: it points at this copy.
  WORD wMask = (WORD)dwSentenceMask;
  const ULONG rc = GetVekOrloDll()->SetNMEAConfig(bConfig, bPort, bReporting, &wMask);
  if (rc != 0) {
    KWLOG_C(u"CRadio::SetNMEAConfig failed, rcode = %d", (int)rc);
    return E_FAIL;
  }
  KWLOG_T(u"CRadio::SetNMEAConfig success");
  return S_OK;
}
