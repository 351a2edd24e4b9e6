// The CDMA roaming mode (the modem's system preference read back as the
// platform's roaming mode, and set by carrier) and the privacy mode, which
// this modem does not offer.
#include <commonkit.h>

#include "byteorder.h"
#include "ioctl_table.h"
#include "network/netbridge.h"
#include "network/network.h"
#include "radio.h"
#include "response.h"
#include "rildefs.h"
#include "rildrv.h"
#include "rilhandle.h"

namespace {

const DWORD kFnGetRoamingMode = 148;
const DWORD kFnSetRoamingMode = 149;
const DWORD kFnGetPreferredPrivacyMode = 150;
const DWORD kFnSetPreferredPrivacyMode = 151;

// A system preference with no roaming mode; a roaming mode that cannot be
// set; a modem that refused the change.
const HRESULT kInvalidPreference = RIL_E_INVALIDMSG;
const HRESULT kRefusedMode = RIL_E_INVALIDMANDATORYINFO;
const HRESULT kModeNotSet = RIL_E_CMDCANTBEACTIONED;

// System preference -> roaming mode.
struct ROAMINGMODEROW {
  WORD wSystemPreference;
  DWORD dwRoamingMode;
};
constexpr ROAMINGMODEROW kRoamingModes[] = {
    {0, 2}, {1, 3}, {2, 1}, {3, 16}, {4, 2}, {5, 3}, {10, 17},
};
static_assert(sizeof(kRoamingModes) / sizeof(kRoamingModes[0]) == 7, "seven system preferences have a mode");

// Roaming mode -> band and roaming preferences, for carrier index 2 and for
// every other carrier; a band of 0 refuses the mode.
const DWORD kNoBand = 0;
struct ROAMINGPREFROW {
  DWORD dwMode;
  DWORD dwBandCarrier2;
  WORD wRoamCarrier2;
  DWORD dwBandOther;
  WORD wRoamOther;
};
constexpr ROAMINGPREFROW kRoamingPreferences[] = {
    {1, 0xFFFF, 1, 0x10000, 1},       {2, 1, 255, 0x10000, 255},         {3, 2, 255, 0x10000, 255},
    {16, 0xFFFF, 255, 0xFFFF, 255},   {17, kNoBand, 0, 0xFFFF, 2},
};
const int kCarrierOwnPreferences = 2;
// Mode preference 16: no change; mode term 0: permanent.
const WORD kModePrefNoChange = 16;
const WORD kModeTermPermanent = 0;

HRESULT Fail(CResponse* pRsp, HRESULT hr) {
  pRsp->MakeError(hr);
  return hr;
}

}  // namespace

BOOL RoamingModeOfSystemPreference(WORD wPreference, DWORD* pdwMode) {
  for (const ROAMINGMODEROW& row : kRoamingModes) {
    if (row.wSystemPreference == wPreference) {
      *pdwMode = row.dwRoamingMode;
      return TRUE;
    }
  }
  return FALSE;
}

BOOL RoamingModePreferences(DWORD dwMode, int nCarrierIndex, DWORD* pdwBand, DWORD* pdwRoaming) {
  for (const ROAMINGPREFROW& row : kRoamingPreferences) {
    if (row.dwMode != dwMode) continue;
    const bool fCarrier2 = nCarrierIndex == kCarrierOwnPreferences;
    const DWORD dwBand = fCarrier2 ? row.dwBandCarrier2 : row.dwBandOther;
    if (dwBand == kNoBand) return FALSE;
    *pdwBand = dwBand;
    *pdwRoaming = fCarrier2 ? row.wRoamCarrier2 : row.wRoamOther;
    return TRUE;
  }
  return FALSE;
}

// ======== Handlers ========

HRESULT RILDrv_GetRoamingMode(DWORD_PTR dwOpenData) { return QueueRequest(kFnGetRoamingMode, dwOpenData); }

HRESULT RILDrv_SetRoamingMode(DWORD_PTR dwOpenData, DWORD dwMode) {
  return QueueRequest(kFnSetRoamingMode, dwOpenData, &dwMode, sizeof(dwMode));
}

HRESULT RILDrv_GetPreferredPrivacyMode(DWORD_PTR dwOpenData) {
  return QueueRequest(kFnGetPreferredPrivacyMode, dwOpenData);
}

HRESULT RILDrv_SetPreferredPrivacyMode(DWORD_PTR dwOpenData, DWORD dwMode) {
  return QueueRequest(kFnSetPreferredPrivacyMode, dwOpenData, &dwMode, sizeof(dwMode));
}

// ======== Executors ========

HRESULT CRadio::GetRoamingMode(CResponse* pRsp, const BYTE* /*pData*/, DWORD /*cbData*/) {
  KWLOG_T(u"CRadio::GetRoamingMode");
  auto pfn = BridgeFn<PFN_VEKPSTGETSYSTEMPREF>(m_ModemApi.mpFnVekPstGetSystemPref);
  if (!pfn) {
    KWLOG_C(u"mpFnVekPstGetSystemPref is NULL");
    return Fail(pRsp, E_NOTIMPL);
  }
  WORD wPreference = 0;
  if (const DWORD rc = pfn(GetActiveNam(), &wPreference, NETWORK_MODEM_TIMEOUT_MS)) {
    // Without the preference there is no mode to report.
    KWLOG_C(u"VekPstGetSystemPref rc = %d", rc);
    SetLastError(rc);
    return Fail(pRsp, E_FAIL);
  }
  DWORD dwMode = 0;
  if (!RoamingModeOfSystemPreference(wPreference, &dwMode)) {
    KWLOG_C(u"Get Invalid sysPref = %d", wPreference);
    return Fail(pRsp, kInvalidPreference);
  }
  BYTE rgbMode[4];
  WriteLE32(rgbMode, dwMode);
  if (!pRsp->SetBlob(rgbMode, sizeof(rgbMode))) return Fail(pRsp, E_FAIL);
  pRsp->MakeOK();
  return S_OK;
}

HRESULT CRadio::SetRoamingMode(CResponse* pRsp, const BYTE* pData, DWORD cbData) {
  KWLOG_T(u"CRadio::SetRoamingMode");
  if (!pData || cbData < sizeof(DWORD)) return Fail(pRsp, E_INVALIDARG);
  const DWORD dwMode = ReadLE32(pData);
  DWORD dwBand = 0;
  DWORD dwRoaming = 0;
  if (!RoamingModePreferences(dwMode, m_pcRilh->GetCarrierIndex(), &dwBand, &dwRoaming)) {
    KWLOG_C(u"SetRoamingMode: mode %d refused for carrier index %d", dwMode, m_pcRilh->GetCarrierIndex());
    return Fail(pRsp, kRefusedMode);
  }
  auto pfn = BridgeFn<PFN_VEKSETTEMPMODEPREF>(m_ModemApi.mpFnVekSetTempModePref);
  const DWORD rc = pfn ? pfn(kModePrefNoChange, kModeTermPermanent, 0, dwBand, (WORD)dwRoaming)
                       : (DWORD)VEK_RCODE_NOT_BOUND;
  if (rc != 0) {
    KWLOG_C(u"VekSetTempModePref rc = %d", rc);
    return Fail(pRsp, kModeNotSet);
  }
  pRsp->MakeOK();
  return S_OK;
}

HRESULT CRadio::GetPreferredPrivacyMode(CResponse* pRsp, const BYTE* /*pData*/, DWORD /*cbData*/) {
  return Fail(pRsp, RIL_E_CMDUNSUPPORTED);
}

HRESULT CRadio::SetPreferredPrivacyMode(CResponse* pRsp, const BYTE* /*pData*/, DWORD /*cbData*/) {
  return Fail(pRsp, RIL_E_CMDUNSUPPORTED);
}
