// The CDMA roaming mode: the modem's system preference read back as the
// platform's roaming mode.
#include <commonkit.h>

#include "byteorder.h"
#include "cmdqueue.h"
#include "network/network.h"
#include "radio.h"
#include "rildefs.h"
#include "rildrv.h"
#include "response.h"

namespace {


// The module keeps one NAM; the driver reads it as NAM 0.
const WORD kActiveNam = 0;
const DWORD kTimeoutMs = 8000;

typedef DWORD (*PFN_VEKPSTGETSYSTEMPREF)(WORD wNam, WORD* pwPreference, DWORD dwTimeout);

// System preference -> roaming mode.
struct ROAMINGMODEROW {
  WORD wSystemPreference;
  DWORD dwRoamingMode;
};
constexpr ROAMINGMODEROW kRoamingModes[] = {
    {0, 2}, {1, 3}, {2, 1}, {3, 16}, {4, 2}, {5, 3}, {10, 17},
};
static_assert(sizeof(kRoamingModes) / sizeof(kRoamingModes[0]) == 7, "seven system preferences have a mode");

}  // namespace

HRESULT RILDrv_GetRoamingMode(DWORD_PTR dwOpenData) { return QueueRequest(RIL_FUNCTION_GETROAMINGMODE, dwOpenData); }

HRESULT CRadio::GetRoamingMode(CResponse* pRsp, const BYTE* /*pData*/, DWORD /*cbData*/) {
  KWLOG_T(u"CRadio::GetRoamingMode");
  HRESULT hr = S_OK;
  DWORD dwMode = 0;
  auto pfn = BridgeFn<PFN_VEKPSTGETSYSTEMPREF>(m_ModemApi.mpFnVekPstGetSystemPref);
  WORD wPreference = 0;
  if (!pfn) {
    KWLOG_C(u"mpFnVekPstGetSystemPref is NULL");
    hr = E_NOTIMPL;
  } else if (const DWORD rc = pfn(kActiveNam, &wPreference, kTimeoutMs)) {
    // Without the preference there is no mode to report.
    KWLOG_C(u"VekPstGetSystemPref rc = %d", rc);
    SetLastError(rc);
    hr = E_FAIL;
  } else {
    hr = RIL_E_INVALIDMSG;
    for (const ROAMINGMODEROW& row : kRoamingModes) {
      if (row.wSystemPreference == wPreference) {
        dwMode = row.dwRoamingMode;
        hr = S_OK;
        break;
      }
    }
    if (FAILED(hr)) KWLOG_C(u"Get Invalid sysPref = %d", wPreference);
  }
  if (SUCCEEDED(hr)) {
    BYTE rgbMode[4];
    WriteLE32(rgbMode, dwMode);
    if (!pRsp->SetBlob(rgbMode, sizeof(rgbMode))) hr = E_FAIL;
  }
  if (FAILED(hr)) {
    pRsp->MakeError(hr);
  } else {
    pRsp->MakeOK();
  }
  return hr;
}
