// The equipment information: manufacturer, model, firmware revision and
// serial number (ESN on CDMA, IMEI on GSM) as the platform's 520-byte record
// of narrow texts.
#include <cstring>

#include <commonkit.h>
#include <ril.h>
#include <vekbridge.h>
#include <vekcdma.h>

#include "equipment/equipment.h"
#include "ioctl_table.h"
#include "radio.h"
#include "rildefs.h"
#include "response.h"
#include "util.h"

namespace {

// Builds the equipment-information record from the bridge functions bound in m_ModemApi. The
// request entry point only queues; the executor collects four wide texts, notes in dwParams which
// of them are valid, and finally narrows them into the record put in the response. The wireless
// technology decides whether a PRL version is added to the revision and which serial number is
// read. This timeout goes to the PRL, ESN and IMEI calls.
const DWORD kTimeoutMs = 8000;
// Each field holds 127 characters and its terminator.
const DWORD kFieldChars = MAXLENGTH_EQUIPINFO;
const char16_t kManufacturer[] = u"Halvard";

// The bridge's IMEI record (76 bytes): size, then the IMEI text.
struct IMEIRECORD {
  DWORD dwSize;
  // 36 two-byte characters make 72 bytes, and the 4-byte size before them brings the record to 76.
  WCHAR szImei[36];
};
static_assert(sizeof(IMEIRECORD) == 76, "the IMEI record is 76 bytes");
typedef DWORD (*PFN_VEKGETIMEI)(IMEIRECORD* pRecord, DWORD dwTimeout);

// The revision as the client sees it: the firmware text up to its first '['.
void CutAtBracket(WCHAR* psz) {
  // Needs a terminated text. One without a bracket, or an empty one, is left unchanged.
  for (; *psz; ++psz) {
    if (*psz == u'[') {
      *psz = 0;
      return;
    }
  }
}

}  // namespace

HRESULT RILDrv_GetEquipmentInfo(DWORD_PTR dwOpenData) { return QueueRequest(83, dwOpenData); }

// Failures weigh differently: a missing model, PRL version or ESN merely leaves its part out,
// while a failing IMEI call fails the whole request.
HRESULT CRadio::GetEquipmentInfo(CResponse* pRsp, const BYTE* /*pData*/, DWORD /*cbData*/) {
  KWLOG_T(u"CRadio::GetEquipmentInfo");
  WCHAR szManufacturer[kFieldChars] = {};
  WCHAR szModel[kFieldChars] = {};
  WCHAR szRevision[kFieldChars] = {};
  WCHAR szSerial[kFieldChars] = {};
  DWORD dwParams = RIL_PARAM_EI_MANUFACTURER;
  SafeWcsCopy(szManufacturer, kManufacturer, kFieldChars);

  if (auto pfn = BridgeFn<decltype(&VekGetHardwareVersion)>(m_ModemApi.mpFnVekGetHardwareVersion)) {
    if (pfn(szModel, kFieldChars) == 0) {
      dwParams |= RIL_PARAM_EI_MODEL;
    } else {
      // The text is narrowed into the record whether or not its bit is set, so anything a failed
      // call wrote must be cleared.
      szModel[0] = 0;
    }
    szModel[kFieldChars - 1] = 0;
  }

  // Read once, so that the revision suffix and the serial number follow the same technology.
  const DWORD dwTech = GetWirelessTech();
  if (auto pfn = BridgeFn<decltype(&VekGetFirmwareVersion)>(m_ModemApi.mpFnVekGetFirmwareVersion)) {
    if (pfn(szRevision, kFieldChars) != 0) szRevision[0] = 0;
    szRevision[kFieldChars - 1] = 0;
  }
  // Cut before the PRL version is appended, or the cut would remove it too: "ABC[12]" with PRL 5
  // becomes "ABC:5".
  CutAtBracket(szRevision);
  if (dwTech == RADIOTECH_CDMA) {
    auto pfn = BridgeFn<decltype(&VekGetPRLVersion)>(m_ModemApi.mpFnVekGetPRLVersion);
    WORD wPrl = 0;
    // An unbound function is given an error code, so it takes the same logged path as a failed
    // call.
    const DWORD rc = pfn ? (DWORD)pfn(&wPrl, kTimeoutMs) : (DWORD)VEK_RCODE_NOT_APPLICABLE;
    if (rc == 0) {
      // The longest suffix, ":65535", takes 6 characters and a terminator, which fits in 8.
      WCHAR szPrl[8];
      SafeWcsFormat(szPrl, 8, u":%u", (DWORD)wPrl);
      SafeWcsCat(szRevision, szPrl, kFieldChars);
    } else {
      KWLOG_C(u"CRadio::GetEquipmentInfo:VekGetPRLVersion error code = %d", rc);
    }
  }
  // Set even when the firmware call failed; the revision may then be empty or hold only the PRL
  // suffix.
  dwParams |= RIL_PARAM_EI_REVISION;

  // The serial number is reported only when the module gave one.
  if (dwTech == RADIOTECH_CDMA) {
    if (auto pfn = BridgeFn<decltype(&VekGetESNOrlo)>(m_ModemApi.mpFnVekGetESNOrlo)) {
      DWORD dwEsn = 0;
      const DWORD rc = pfn(&dwEsn, kTimeoutMs);
      if (rc == 0) {
        // Padded with zeros to eight hex digits: 0x1A2B3C gives "001A2B3C".
        SafeWcsFormat(szSerial, kFieldChars, u"%08X", dwEsn);
        dwParams |= RIL_PARAM_EI_SERIALNUMBER;
      } else {
        KWLOG_C(u"mpFnVekGetESNOrlo failed, error = %d ", rc);
      }
    }
  } else if (dwTech == RADIOTECH_GSM) {
    if (auto pfn = BridgeFn<PFN_VEKGETIMEI>(m_ModemApi.mpFnVekGetImei)) {
      IMEIRECORD imei = {};
      imei.dwSize = sizeof(imei);
      const DWORD rc = pfn(&imei, kTimeoutMs);
      if (rc != 0) {
        KWLOG_C(u"mpFnVekGetImei failed, error = %d ", rc);
        pRsp->MakeError(E_FAIL);
        return E_FAIL;
      }
      imei.szImei[35] = 0;
      SafeWcsCopy(szSerial, imei.szImei, kFieldChars);
      // A call that succeeds with an empty IMEI still leaves the serial number unreported.
      if (szSerial[0]) dwParams |= RIL_PARAM_EI_SERIALNUMBER;
    }
  }

  RILEQUIPMENTINFO info;
  // Clears the whole record, so no stack contents reach the client. The conversions below are
  // limited to one character less than the field, which keeps its last byte as the terminator.
  std::memset(&info, 0, sizeof(info));
  info.cbSize = sizeof(info);
  info.dwParams = dwParams;
  KW_TtoA(info.szManufacturer, szManufacturer, kFieldChars - 1);
  KW_TtoA(info.szModel, szModel, kFieldChars - 1);
  KW_TtoA(info.szRevision, szRevision, kFieldChars - 1);
  KW_TtoA(info.szSerialNumber, szSerial, kFieldChars - 1);
  KWLOG_T(u"Manufacturer = %s, Model = %s, Revision = %s, Serial Number =%s", szManufacturer, szModel, szRevision,
          szSerial);
  if (!pRsp->SetBlob(&info, sizeof(info))) {
    pRsp->MakeError(E_OUTOFMEMORY);
    return E_OUTOFMEMORY;
  }
  pRsp->MakeOK();
  return S_OK;
}
