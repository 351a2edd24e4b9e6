// The diagnostic (DM) and pass-through (PT) modes of the device-specific
// command set: one small state machine whose modes exclude each other. PT
// mode switches the board's tethered mode; DM mode (pure, through the board,
// or for the firmware updater) also closes the modem session, and its end
// power-cycles the modem so that the session comes up again.
#include <commonkit.h>

#include "devspecific/devspecific.h"
#include "devspecific/dsaction.h"
#include "radio.h"
#include "rildefs.h"
#include "rilhandle.h"
#include "session.h"

namespace {
// The board's tethered-mode call takes a second word, always 0 here.
const DWORD kTetheredParam = 0;
}  // namespace

HRESULT CRadio::StartPTMode() {
  if (IsDMMode()) {
    KWLOG_C(u"StartPTMode fails because DM mode on");
    return E_FAIL;
  }
  if (m_pSetTetheredMode) m_fPTMode.store(m_pSetTetheredMode(TRUE, kTetheredParam) ? TRUE : FALSE);
  if (!m_fPTMode.load()) {
    KWLOG_C(u"StartPTMode failed to m_pSetTetheredMode (TRUE)");
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CRadio::StopPTMode() {
  if (IsDMMode()) {
    KWLOG_C(u"StopPTMode fails because DM mode on");
    return E_FAIL;
  }
  if (m_pSetTetheredMode) m_fPTMode.store(m_pSetTetheredMode(FALSE, kTetheredParam) ? FALSE : TRUE);
  if (m_fPTMode.load()) {
    KWLOG_C(u"StopPTMode failed to m_pSetTetheredMode (FALSE)");
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CRadio::StartDMMode(DWORD dwMode) {
  if (dwMode != RADIO_DMMODE_PURE && dwMode != RADIO_DMMODE_FWUPDATER) {
    KWLOG_C(u"StartDMMode: unknown mode %d", dwMode);
    return E_INVALIDARG;
  }
  if (m_fPTMode.load()) {
    if (dwMode != RADIO_DMMODE_FWUPDATER) {
      KWLOG_C(u"StartDMMode (RIL_PURE_DM_MODE) fails because PT mode on");
      return E_FAIL;
    }
    KWLOG_T(u"End the PT mode before starting the FWUPDATER DM mode");
    const HRESULT hr = StopPTMode();
    if (FAILED(hr)) return hr;
  }
  if (IsDMMode() && m_eCurrentDMMode.load() != dwMode) {
    if (dwMode != RADIO_DMMODE_FWUPDATER) {
      KWLOG_C(u"StartDMMode (desired mode = %d [PURE_DM = 0, FWUPDATER]) fails because already in DM mode = %d.",
              dwMode, m_eCurrentDMMode.load());
      return E_FAIL;
    }
    StopDMMode();
  }
  m_eCurrentDMMode.store(dwMode);
  if (dwMode == RADIO_DMMODE_PURE && m_pSetTetheredMode) {
    SetDMMode(m_pSetTetheredMode(TRUE, kTetheredParam) ? TRUE : FALSE);
  } else {
    SetDMMode(TRUE);
  }
  if (!IsDMMode()) {
    KWLOG_C(u"Fail to start DM Mode");
    return E_FAIL;
  }
  KWLOG_T(u"DM mode started OK m_eCurrentDMMode = %d!", dwMode);
  if (GetEquipmentState() == RIL_EQSTATE_MINIMUM) {
    KWLOG_T(u"HW Off during DM mode. Turn HW on");
    BYTE rgbState[4];
    WriteLE32(rgbState, RIL_EQSTATE_FULL);
    SetEquipmentState(NULL, rgbState, sizeof(rgbState));
  }
  // The session stays closed until DM mode ends (the initialisation thread
  // does not reopen it meanwhile).
  if (m_pcRilh) DeInitializeVEK(m_pcRilh, FALSE);
  return S_OK;
}

HRESULT CRadio::StopDMMode() {
  if (m_fPTMode.load()) {
    KWLOG_C(u"StopDMMode fails because PT mode on");
    return E_FAIL;
  }
  if (m_eCurrentDMMode.load() == RADIO_DMMODE_PURE && m_pSetTetheredMode) {
    SetDMMode(m_pSetTetheredMode(FALSE, kTetheredParam) ? FALSE : TRUE);
  } else {
    SetDMMode(FALSE);
  }
  if (IsDMMode()) {
    KWLOG_C(u"Fail to stop DM Mode");
    return E_FAIL;
  }
  KWLOG_T(u"DM mode stopped OK! Auto power cycle the modem now");
  PostResetNotification();
  return S_OK;
}

HRESULT CRadio::DsStartPTMode(const BYTE*, DWORD, CResponse*) { return StartPTMode(); }
HRESULT CRadio::DsStopPTMode(const BYTE*, DWORD, CResponse*) { return StopPTMode(); }
HRESULT CRadio::DsGetPTMode(const BYTE*, DWORD, CResponse* pRsp) { return DsAnswerDword(pRsp, IsPTMode()); }

HRESULT CRadio::DsStartDMMode(const BYTE* pPayload, DWORD, CResponse* pRsp) {
  const HRESULT hr = StartDMMode(ReadLE32(pPayload));
  if (FAILED(hr)) return hr;
  return DsAnswerDword(pRsp, IsPTMode());
}

HRESULT CRadio::DsStopDMMode(const BYTE*, DWORD, CResponse*) { return StopDMMode(); }
HRESULT CRadio::DsGetDMMode(const BYTE*, DWORD, CResponse* pRsp) { return DsAnswerDword(pRsp, IsDMMode()); }
