// CRadio's command execution: the state gate and the dispatch on the API id.
#include <cstring>

#include <commonkit.h>

#include "byteorder.h"
#include "command.h"
#include "ioctl_table.h"
#include "radio.h"
#include "rildefs.h"
#include "rildrv.h"
#include "rilhandle.h"
#include "response.h"

namespace {

// Device-specific actions that run in diagnostic mode.
BOOL IsDMModeAction(DWORD dwAction) { return dwAction == 42 || dwAction == 43 || dwAction == 73; }

}  // namespace

// Three gates are tried in order and only the first that applies decides: diagnostic mode, radio
// not initialised, then equipment offline. In diagnostic mode the command's options are not looked
// at, so even CMDOPT_ALWAYSALLOWED does not let a command through.
HRESULT CRadio::CheckRadioState(CCommand* pCmd, CResponse* pRsp) {
  const DWORD dwAPIID = pCmd->GetAPIID();
  HRESULT hr = S_OK;
  if (IsDMMode()) {
    BOOL fAllowed = FALSE;
    if (dwAPIID == APIID_DEVSPECIFIC) {
      // The action is the second word of the data; a request without one passes.
      if (!pCmd->GetData()) {
        fAllowed = TRUE;
      } else if (pCmd->GetDataSize() >= 8) {
        // The action is read at offset 4, so eight bytes are needed. Data of 1 to 7 bytes leaves
        // fAllowed FALSE, while eight bytes with 42 in the second word pass.
        fAllowed = IsDMModeAction(ReadLE32(pCmd->GetData() + 4));
      }
    } else if (dwAPIID == APIID_GETEQUIPMENTSTATE) {
      fAllowed = TRUE;
    }
    if (!fAllowed) {
      KWLOG_T(u"APIID = %d returning RIL_E_OPNOTALLOWED since DMMode", dwAPIID);
      hr = RIL_E_OPNOTALLOWED;
    }
  } else if (!m_pcRilh->IsInited()) {
    if (!pCmd->HasOption(CMDOPT_ALWAYSALLOWED)) {
      KWLOG_T(u"APIID = %d returning RIL_E_RADIOOFF since Radio Off", dwAPIID);
      hr = RIL_E_RADIOOFF;
    }
  } else if (pCmd->HasOption(CMDOPT_REQUIRESONLINE) && GetEquipmentState() == RADIO_EQSTATE_OFFLINE) {
    KWLOG_T(u"APIID = %d returning RIL_E_NOTREADY since Radio Offline", dwAPIID);
    hr = RIL_E_NOTREADY;
  }
  // A refused command gets its answer here, so ExecuteCommand can return without touching the
  // response.
  if (FAILED(hr)) pRsp->MakeError(hr);
  return hr;
}

HRESULT CRadio::ExecuteCommand(CCommand* pCmd, CResponse* pRsp) {
  KWLOG_T(u"CRadio::ExecuteCommand");
  const DWORD dwAPIID = pCmd->GetAPIID();
  if (g_bVerboseCmdTrace) KWLOG_C(u"Executing APIID: %d", dwAPIID);
  SetLastError(0);
  HRESULT hr = CheckRadioState(pCmd, pRsp);
  if (FAILED(hr)) return hr;

  if (dwAPIID == APIID_GETAUDIODEVICES) {
    // Its own entry: not implemented, without a log line.
    pRsp->MakeError(E_NOTIMPL);
    return S_OK;
  }
  const PFN_RADIO_EXECUTOR pfnExecutor = RequestExecutor(dwAPIID);
  if (!pfnExecutor) {
    KWLOG_C(u"ExecuteCommand: Don't know to handle appid: %d", dwAPIID);
    // For an id without an executor the failure travels in the response alone, while the return
    // value stays S_OK.
    pRsp->MakeError(E_NOTIMPL);
    return S_OK;
  }
  // Stored before the call, so the id is already current while the executor runs. A refused or
  // unknown command leaves the previous id in place.
  m_dwExecutingCmdID = pCmd->GetID();
  hr = (this->*pfnExecutor)(pRsp, pCmd->GetData(), pCmd->GetDataSize());
  if (dwAPIID == APIID_GETEQUIPMENTSTATE && g_bVerboseCmdTrace) {
    KWLOG_C(u"GetEquipmentState returns hr = 0x%x for RIL cmdID = %d", (DWORD)hr, pCmd->GetID());
  }
  return hr;
}
