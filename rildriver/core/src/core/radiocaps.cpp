// Device and radio capabilities: CRadioCaps, the capability request's handler
// and its executor.
#include "radiocaps.h"

#include "byteorder.h"

#include <cstring>

#include <commonkit.h>

#include "cmdqueue.h"
#include "command.h"
#include "instance.h"
#include "radio.h"
#include "rildefs.h"
#include "rildrv.h"
#include "response.h"
#include "util.h"

// All records start as zeros, so a type asked for before Init yields zeros and not stray memory.
// m_dwSupportedInfoClasses is set by its own initialiser in the class.
CRadioCaps::CRadioCaps() {
  std::memset(m_rgdwDial, 0, sizeof(m_rgdwDial));
  m_dwDtmfDurationRange = 0;
  m_dwSignalQualityImpl = 0;
  m_dwSimSupport = 0;
  m_dwCallProgressNotification = 0;
  m_dwNotificationSupport = 0;
  m_dwCallMgtCmds = 0;
  std::memset(m_rgdwBearerService, 0, sizeof(m_rgdwBearerService));
  std::memset(m_rgdwRlp, 0, sizeof(m_rgdwRlp));
  m_dwLockingFacilities = 0;
  std::memset(m_rgLockingPwdLengths, 0, sizeof(m_rgLockingPwdLengths));
  m_dwProductFeatures = 0;
}

CRadioCaps::~CRadioCaps() {}

// The locking records are not touched here; they stay zero until SetLockingCaps fills them. A
// failed registry read falls back to a default, so it does not fail the call.
HRESULT CRadioCaps::Init() {
  KWLOG_T(u"CRadioCaps::Init");
  m_rgdwDial[0] = 16;
  m_rgdwDial[1] = 3;
  m_rgdwDial[2] = 3;
  m_rgdwDial[3] = 3;
  m_dwDtmfDurationRange = 7;
  DWORD dwPolling = 0;
  if (!GetRegistryDWORD(HKEY_CURRENT_USER, KW_MAKER_ROOT, u"PollingForRSSI", &dwPolling)) {
    KWLOG_W(u"Failed to read PollingForRSSI");
    dwPolling = 0;
  }
  // Any non-zero setting gives 2; zero or a missing value gives 1.
  m_dwSignalQualityImpl = dwPolling ? 2 : 1;
  m_dwSimSupport = 1;
  m_dwCallProgressNotification = 2;
  m_dwNotificationSupport = 1;
  m_dwCallMgtCmds = 24;
  m_rgdwBearerService[0] = 1;
  m_rgdwBearerService[1] = 150;
  m_rgdwRlp[0] = 16;
  DWORD dwFeatures = 0;
  // The leading :: is needed because the member GetProductFeatures, which takes no arguments,
  // hides the global function inside this class.
  m_dwProductFeatures = ::GetProductFeatures(dwFeatures) ? dwFeatures : PRODUCT_FEATURES_DEFAULT;
  return S_OK;
}

void CRadioCaps::SetLockingCaps(DWORD dwTech, BOOL fRuim) {
  if (dwTech == RADIOTECH_GSM || fRuim) {
    // 0x3FC sets bits 2 to 9.
    m_dwLockingFacilities = 0x3FC;
    for (DWORD i = 0; i < RIL_LOCKING_FACILITY_COUNT; ++i) {
      // Facilities are numbered from 1, so slot 0 becomes {16, 3, 1, 4} and slot 9 becomes {16, 3,
      // 10, 4}.
      m_rgLockingPwdLengths[i] = {sizeof(RILCAPSLOCKINGPWDLENGTH), 3, i + 1, 4};
    }
  } else {
    // Clearing matters when an earlier call filled the records. GetCaps still answers types 16 and
    // 17 afterwards, with zeros.
    m_dwLockingFacilities = 0;
    std::memset(m_rgLockingPwdLengths, 0, sizeof(m_rgLockingPwdLengths));
  }
}

// Hands out a pointer into this object, not a copy, so it must not outlive the object. For a type
// not answered both outputs keep their old values.
BOOL CRadioCaps::GetCaps(DWORD dwType, const void** ppRecord, DWORD* pcbRecord) const {
  const void* pRecord = NULL;
  DWORD cbRecord = 0;
  switch (dwType) {
    case RIL_CAPSTYPE_DIAL: pRecord = m_rgdwDial; cbRecord = sizeof(m_rgdwDial); break;
    case RIL_CAPSTYPE_DTMFDURATIONRANGE: pRecord = &m_dwDtmfDurationRange; cbRecord = 4; break;
    case RIL_CAPSTYPE_CALLMGTCMDS: pRecord = &m_dwCallMgtCmds; cbRecord = 4; break;
    case RIL_CAPSTYPE_BEARERSERVICE: pRecord = m_rgdwBearerService; cbRecord = sizeof(m_rgdwBearerService); break;
    case RIL_CAPSTYPE_RLP: pRecord = m_rgdwRlp; cbRecord = sizeof(m_rgdwRlp); break;
    case RIL_CAPSTYPE_LOCKINGFACILITIES: pRecord = &m_dwLockingFacilities; cbRecord = 4; break;
    case RIL_CAPSTYPE_LOCKINGPWDLENGTHS:
      pRecord = m_rgLockingPwdLengths;
      cbRecord = sizeof(m_rgLockingPwdLengths);
      break;
    case RIL_CAPSTYPE_SIGNALQUALITYIMPLEMENTATION: pRecord = &m_dwSignalQualityImpl; cbRecord = 4; break;
    case RIL_CAPSTYPE_SIMSUPPORT: pRecord = &m_dwSimSupport; cbRecord = 4; break;
    case RIL_CAPSTYPE_CALLPROGRESSNOTIFICATION: pRecord = &m_dwCallProgressNotification; cbRecord = 4; break;
    case RIL_CAPSTYPE_NOTIFICATIONSUPPORT: pRecord = &m_dwNotificationSupport; cbRecord = 4; break;
    default: return FALSE;
  }
  *ppRecord = pRecord;
  *pcbRecord = cbRecord;
  return TRUE;
}

// Only checks and queues the request; CRadio::GetDevCaps produces the answer later.
// CMDOPT_ALWAYSALLOWED lets it pass CheckRadioState while the radio is not initialised.
HRESULT RILDrv_GetDevCaps(DWORD_PTR dwOpenData, DWORD dwCapsType) {
  KWLOG_T(u"RILDrv_GetDevCaps");
  CRilInstanceHandle* pHandle = ExtractHandle(dwOpenData);
  if (!pHandle) return E_FAIL;
  // This is a range check only: type 2 passes here and is turned down later with E_NOTIMPL,
  // because GetCaps has no case for it.
  if (dwCapsType == 0 || dwCapsType > RIL_CAPSTYPE_LAST) return E_INVALIDARG;
  DWORD dwOptions = CMDOPT_ALWAYSALLOWED;
  if (dwCapsType == 12 || dwCapsType == 13 || dwCapsType == 23 || dwCapsType == 31) dwOptions |= CMDOPT_NOOP;
  DWORD dwCmdID = 0;
  // The type's four bytes become the command's data, which the executor reads back with ReadLE32.
  if (!QueueCmd(pHandle, dwOptions, APIID_GETDEVCAPS, &dwCapsType, &dwCmdID, sizeof(dwCapsType))) return E_FAIL;
  return (HRESULT)dwCmdID;
}

HRESULT CRadio::GetDevCaps(CResponse* pRsp, const BYTE* pData, DWORD cbData) {
  KWLOG_T(u"CRadio::GetDevCaps");
  HRESULT hr = S_OK;
  // Missing capabilities (m_pRadioCaps NULL) also end here with E_INVALIDARG, although the log
  // text names only pData.
  if (!pData || cbData < 4 || !m_pRadioCaps) {
    KWLOG_C(u"ASSERTION FAILURE: ===>pData !=NULL");
    hr = E_INVALIDARG;
  } else {
    const DWORD dwType = ReadLE32(pData);
    KWLOG_T(u"Querying DevCaps: = %x", dwType);
    const void* pRecord = NULL;
    DWORD cbRecord = 0;
    if (!m_pRadioCaps->GetCaps(dwType, &pRecord, &cbRecord)) {
      KWLOG_W(u"Querying DevCaps: Unhandled CapsType  = %x ", dwType);
      hr = E_NOTIMPL;
    } else if (!pRsp->SetBlob(pRecord, cbRecord)) {
      KWLOG_C(u"Querying DevCaps: SetBlob Failed = %x ", dwType);
      hr = E_FAIL;
    }
  }
  if (FAILED(hr)) {
    // MakeError drops any blob and stores hr in its place, so the response and the return value
    // carry the same code.
    pRsp->MakeError(hr);
  } else {
    pRsp->MakeOK();
  }
  return hr;
}
