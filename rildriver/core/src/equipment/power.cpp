// The power IOCTLs as the dispatcher hands them over on the device manager's
// power thread: the board's verdict on each change of the device power state,
// suspend (commands refused, the modem told) and resume (the radio switched
// off and on again after a critical power condition, else the call states
// read again). They touch only the suspended flag, the process-wide power
// flags and the modem's suspend and resume functions, so they run beside the
// command thread.
#include <commonkit.h>
#include <vekbridge.h>

#include "byteorder.h"
#include "devspecific/devspecific.h"
#include "equipment/equipment.h"
#include "instance.h"
#include "radio.h"
#include "rildefs.h"
#include "rildrv.h"
#include "rilhandle.h"
#include "session.h"

std::atomic<LONG> gLastDeviceDx(0);

namespace {

// The slot of the data call and its active packet state.
const DWORD kDataCallSlot = 7;
const DWORD kPacketDataActive = 2;
// The device-specific request that reads the call states again.
const DWORD kDsGetCallStateCid = 74;

CRilHandle* DeviceOf(DWORD_PTR dwOpenData) {
  CRilInstanceHandle* pHandle = ExtractHandle(dwOpenData);
  return pHandle ? pHandle->GetDevice() : NULL;
}

// The context the resume queues its requests on: the device's own instance.
// The power request's instance is closed as soon as the IOCTL returns, and a
// command whose client has closed is dropped unrun.
DWORD_PTR OwnRequestContext(CRilHandle* pDevice) {
  CRilInstanceHandle* pOwn = pDevice->GetOwnInstance();
  if (!pOwn) KWLOG_C(u"HandleResume: the driver has no instance of its own; its requests are not queued");
  return reinterpret_cast<DWORD_PTR>(pOwn);
}

}  // namespace

// ---- CRadio's part ----

DWORD CRadio::CheckDevicePowerChange(DWORD dwOldDx, DWORD dwNewDx) {
  if (!m_pSetDevicePowerState) return RADIO_DEVICEPOWER_NOCHANGE;
  return m_pSetDevicePowerState(dwOldDx, dwNewDx, GetCachedEquipmentState());
}

void CRadio::SuspendModem(DWORD dwPowerState) {
  if (auto pfn = BridgeFn<decltype(&VekHandleSuspend)>(m_ModemApi.mpFnVekHandleSuspend)) {
    pfn(dwPowerState);
  } else {
    KWLOG_W(u"mpFnVekHandleSuspend is NULL");
  }
}

// ---- the power entry points ----

HRESULT RILDrv_AuxPowerGet(DWORD_PTR /*dwOpenData*/, BYTE* pbOut) {
  if (pbOut) WriteLE32(pbOut, (DWORD)gLastDeviceDx.load());
  KWLOG_T(u"RILDrv_AuxPowerGet NOOP");
  return E_FAIL;
}

HRESULT RILDrv_AuxPowerSet(DWORD_PTR dwOpenData, const BYTE* pbOut, DWORD /*dwCode*/) {
  CRilHandle* pDevice = DeviceOf(dwOpenData);
  if (!pDevice) {
    NKDbgPrintfW(u"RILDrv_AuxPowerSet!: pHandle NULL\r\n");
    return E_FAIL;
  }
  CRadio* pRadio = pDevice->GetRadio();
  if (!pRadio) {
    NKDbgPrintfW(u"RILDrv_AuxPowerSet!: pRadio NULL\r\n");
    return E_FAIL;
  }
  if (!pRadio->HasDevicePowerHook()) {
    NKDbgPrintfW(u"RILDrv_AuxPowerSet!: m_pSetDevicePowerState NULL\r\n");
    return E_FAIL;
  }
  if (!pbOut) return E_FAIL;
  const DWORD dwNewDx = pbOut[0];
  switch (pRadio->CheckDevicePowerChange((DWORD)gLastDeviceDx.load(), dwNewDx)) {
    case RADIO_DEVICEPOWER_CRITICAL:
      // The board has forced the modem off.
      g_IsCriticalPowerCondition = TRUE;
      return RIL_E_CRITICALPOWER;
    case RADIO_DEVICEPOWER_FORCEDDOWN:
      // The board has switched the modem off: the radio is off.
      pRadio->SetEquipmentCacheState(RIL_EQSTATE_MINIMUM);
      return E_FAIL;
    case RADIO_DEVICEPOWER_FORCEDUP:
      // The board switches the modem on by itself.
      return E_FAIL;
    default:
      return S_OK;
  }
}

HRESULT RILDrv_HandleSuspend(DWORD_PTR dwOpenData, HRESULT hrPowerSet, DWORD dwDx) {
  CRilHandle* pDevice = DeviceOf(dwOpenData);
  if (!pDevice) return 0;
  KWLOG_T(u"RILDrv_HandleSuspend: D%d", dwDx);
  // From now on only the commands allowed while suspended run.
  pDevice->SetSuspendFlag(TRUE);
  if (hrPowerSet == RIL_E_CRITICALPOWER) {
    // The board has switched the modem off: there is nothing to tell it.
    g_IsCriticalPowerCondition = TRUE;
  } else if (CRadio* pRadio = pDevice->GetRadio()) {
    if (pRadio->CallExists(kDataCallSlot) && pRadio->GetPacketDataStatus() == kPacketDataActive) {
      KWLOG_C(u"The modem should force data call dormant by now");
    }
    g_IsCriticalPowerCondition = FALSE;
    pRadio->SuspendModem(dwDx);
  }
  pDevice->SetUnattendedMode(FALSE);
  return 0;
}

HRESULT RILDrv_HandleResume(DWORD_PTR dwOpenData, DWORD dwDx) {
  CRilHandle* pDevice = DeviceOf(dwOpenData);
  if (!pDevice) {
    KWLOG_C(u"HandleResume GetHWPower?");
    return E_FAIL;
  }
  CRadio* pRadio = pDevice->GetRadio();
  const DWORD_PTR dwOwn = OwnRequestContext(pDevice);
  if (g_IsCriticalPowerCondition.load()) {
    // The board switched the modem off while the device slept: the radio is
    // switched off (unless it is already) and on again. An equipment-state
    // request that runs now does that itself.
    const DWORD dwCached = pRadio ? pRadio->GetCachedEquipmentState() : RIL_EQSTATE_UNKNOWN;
    if (pDevice->GetCurrentAPIID() != (LONG)APIID_SETEQUIPMENTSTATE && dwCached != RIL_EQSTATE_MINIMUM) {
      KWLOG_C(u"Resume after a critical power condition: the radio is switched off and on again");
      if (dwOwn && dwCached != RIL_EQSTATE_UNKNOWN) RILDrv_SetEquipmentState(dwOwn, RIL_EQSTATE_MINIMUM);
      if (dwOwn) RILDrv_SetEquipmentState(dwOwn, RIL_EQSTATE_FULL);
    }
  } else {
    KWLOG_C(u"Sync Up Call states with the modem on resume!!!");
    BYTE rgbRequest[4];
    WriteLE32(rgbRequest, kDsGetCallStateCid);
    if (dwOwn) RILDrv_DevSpecific(dwOwn, rgbRequest, sizeof(rgbRequest));
  }
  pDevice->SetUnattendedMode(TRUE);
  if (pRadio) pRadio->ResumeModem(dwDx);
  pDevice->SetSuspendFlag(FALSE);
  return E_FAIL;
}
