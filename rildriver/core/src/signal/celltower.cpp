// Cell-tower information: the serving cell as the modem reports it (GERAN,
// UMTS or CDMA) with the serving MCC and MNC, answered on GSM modules only.
#include <cstring>

#include <commonkit.h>
#include <ril.h>
#include <vekorlorecords.h>

#include "byteorder.h"
#include "ioctl_table.h"
#include "radio.h"
#include "response.h"
#include "rildefs.h"
#include "signal/signal.h"

namespace {

// Fields of the modem's records, by their layouts.
WORD Field16(const void* pRecord, size_t offset) { return ReadLE16(static_cast<const BYTE*>(pRecord) + offset); }

}  // namespace

HRESULT RILDrv_GetCellTowerInfo(DWORD_PTR dwOpenData) { return QueueRequest(104, dwOpenData); }

// One modem call fills the records of all three technologies; the wireless technology and the UMTS
// cell id then decide which one is used. The answer depends on the technology once more: anything
// other than GSM ends in E_NOTIMPL, even when the query itself succeeded.
HRESULT CRadio::GetCellTowerInfo(CResponse* pRsp, const BYTE* /*pData*/, DWORD /*cbData*/) {
  geranCellInfo geran = {};
  umtsCellInfo umts = {};
  cdmaCellInfo cdma = {};
  ULONG ulUmtsCellId = 0;
  const ULONG rc = m_VekOrloDll.GetCellLocationInfo(&geran, &umts, &cdma, &ulUmtsCellId);
  const DWORD dwTech = GetWirelessTech();
  if (rc != 0) {
    KWLOG_C(u"GetCellLocationInfo failed, rc = %d", rc);
    // A query that failed has no cell to report.
    const HRESULT hr = dwTech == RADIOTECH_GSM ? E_FAIL : E_NOTIMPL;
    pRsp->MakeError(hr);
    return hr;
  }

  // The whole structure goes to the client as a blob, so it is cleared first: a field that a
  // branch below does not fill reads as 0.
  RILCELLTOWERINFO info;
  std::memset(&info, 0, sizeof(info));
  info.cbSize = sizeof(info);
  if (dwTech == RADIOTECH_CDMA) {
    // CDMA values are only logged; the technology check below turns this case into E_NOTIMPL.
    KWLOG_T(u"GetCellTowerInfo CDMA: System ID=%d, Network ID= %d, Base Station ID =%d",
            Field16(&cdma, offsetof(cdmaCellInfo, sid)), Field16(&cdma, offsetof(cdmaCellInfo, nid)),
            Field16(&cdma, offsetof(cdmaCellInfo, baseID)));
  } else if (ulUmtsCellId != 0) {
    // A non-zero UMTS cell id selects the UMTS record, and the GERAN record is then ignored.
    // dwBaseStationID stays 0 here.
    info.dwParams = SIGNAL_CTI_UMTS;
    info.dwCellID = ulUmtsCellId;
    info.dwLocationAreaCode = Field16(&umts, offsetof(umtsCellInfo, lac));
    info.dwRxLevel = Field16(&umts, offsetof(umtsCellInfo, rscp));
    KWLOG_T(u"GetCellTowerInfo UMTS: Cell ID=%d, Location Area Code=%d", info.dwCellID, info.dwLocationAreaCode);
  } else {
    info.dwParams = SIGNAL_CTI_GSM;
    // The cell id is read as four little-endian bytes and the station code below as a single byte,
    // while the other fields are 16 bits wide.
    info.dwCellID = ReadLE32(reinterpret_cast<const BYTE*>(&geran) + offsetof(geranCellInfo, cellID));
    info.dwLocationAreaCode = Field16(&geran, offsetof(geranCellInfo, lac));
    info.dwBaseStationID = reinterpret_cast<const BYTE*>(&geran)[offsetof(geranCellInfo, bsic)];
    info.dwRxLevel = Field16(&geran, offsetof(geranCellInfo, rxLev));
    KWLOG_T(u"GetCellTowerInfo GSM: Cell ID=%d, Location Area Code=%d, Base station identity code=%d, RxLv=%d",
            info.dwCellID, info.dwLocationAreaCode, info.dwBaseStationID, info.dwRxLevel);
  }
  if (dwTech != RADIOTECH_GSM) {
    pRsp->MakeError(E_NOTIMPL);
    return E_NOTIMPL;
  }
  {
    // Both codes are copied under one lock, so they belong to the same network state. The lock is
    // released before the response is built.
    CScopedLock lock(&m_csNetworkState);
    info.dwMobileCountryCode = m_nMCC;
    info.dwMobileNetworkCode = m_nMNC;
  }
  if (!pRsp->SetBlob(&info, sizeof(info))) {
    pRsp->MakeError(E_OUTOFMEMORY);
    return E_OUTOFMEMORY;
  }
  pRsp->MakeOK();
  return S_OK;
}
