// The equipment state: the get and set requests, the cached equipment-state
// record that every change is broadcast from, and the helpers that force the
// modem off and post a synthetic reset.
#include <atomic>
#include <cstring>

#include <commonkit.h>
#include <ril.h>
#include <vekbridge.h>
#include <veknotifyvariant.h>

#include "byteorder.h"
#include "cmdqueue.h"
#include "equipment/equipment.h"
#include "radio.h"
#include "rildefs.h"
#include "rildrv.h"
#include "rilhandle.h"
#include "response.h"
#include "session.h"
#include "toolbox_sync.h"
#include "util.h"

std::atomic<BOOL> g_fModemPoweredOff(FALSE);

namespace {

// Operations of the board library's VekHWSetPower.
const DWORD kHWPowerOn = 1;
const DWORD kHWPowerOff = 2;
const DWORD kHWPowerForceOff = 3;
const DWORD kHWPowerPreOff = 4;

// Modes of the bridge's VekSetPower.
const DWORD kVekPowerFull = 0;
const DWORD kVekPowerOffline = 1;
const DWORD kVekPowerReset = 2;
const DWORD kVekPowerOff = 5;

// Power status: 0 success, 5 general failure (also an unbound function),
// 11 critical power condition.
const DWORD kStatusOK = 0;
const DWORD kStatusFailed = 5;
const DWORD kStatusCriticalPower = 11;

const DWORD kTimeoutMs = 8000;
// How long a radio off that reaches no module waits for one to be there.
const DWORD kModuleArrivalWaitMs = 10000;

typedef DWORD (*PFN_VEKSETPOWER)(DWORD dwMode);
typedef DWORD (*PFN_VEKGETPOWER)(DWORD* pdwMode);
typedef DWORD (*PFN_VEKSETPOWERDOWN)(void);
typedef DWORD (*PFN_VEKSETHOSTSTARTUP)(BYTE bStart, DWORD dwTimeout);

DWORD BridgeSetPower(CRadio* pRadio, DWORD dwMode) {
  auto pfn = BridgeFn<PFN_VEKSETPOWER>(pRadio->GetModemApi().mpFnVekSetPower);
  if (!pfn) {
    KWLOG_W(u"mpFnVekSetPower is NULL");
    return kStatusFailed;
  }
  return pfn(dwMode);
}

DWORD BridgeGetPower(CRadio* pRadio, DWORD* pdwMode) {
  auto pfn = BridgeFn<PFN_VEKGETPOWER>(pRadio->GetModemApi().mpFnVekGetPower);
  if (!pfn) {
    KWLOG_W(u"mpFnVekGetPower is NULL");
    return kStatusFailed;
  }
  return pfn(pdwMode);
}

DWORD BridgeSetPowerDown(CRadio* pRadio) {
  auto pfn = BridgeFn<PFN_VEKSETPOWERDOWN>(pRadio->GetModemApi().mpFnVekSetPowerDown);
  if (!pfn) {
    KWLOG_W(u"mpFnVekSetPowerDown is NULL");
    return kStatusFailed;
  }
  return pfn();
}

DWORD BridgeSetHostStartup(CRadio* pRadio, BYTE bStart) {
  auto pfn = BridgeFn<PFN_VEKSETHOSTSTARTUP>(pRadio->GetModemApi().mpFnVekSetHostStartup);
  if (!pfn) {
    KWLOG_W(u"mpFnVekSetHostStartup is NULL");
    return kStatusFailed;
  }
  return pfn(bStart, kTimeoutMs);
}

typedef DWORD (*PFN_VEKSETRADIOPOWER)(VEK_STRUCT_RadioPower* pPower);
typedef DWORD (*PFN_VEKGETRADIOPOWER)(VEK_STRUCT_RadioPower* pPower);

// The module's own switch to full power: the bridge's power mode on CDMA, its
// radio power on GSM (whose bridge has no power modes).
DWORD ModuleSwitchOn(CRadio* pRadio) {
  if (pRadio->GetWirelessTech() != RADIOTECH_GSM) return BridgeSetPower(pRadio, kVekPowerFull);
  auto pfn = reinterpret_cast<PFN_VEKSETRADIOPOWER>(
      GetProcAddressW(pRadio->GetModemApi().GetModule(), u"VekSetRadioPower"));
  if (!pfn) {
    KWLOG_W(u"VekSetRadioPower is not there");
    return kStatusFailed;
  }
  VEK_STRUCT_RadioPower power = {};
  power.dwSize = sizeof(power);
  power.dwRadioOn = 1;
  return pfn(&power);
}

// The module's power as it answers it: the bridge's power mode on CDMA; on
// GSM (whose bridge has no power modes) full power or off, from its radio
// power. FALSE when it does not answer. Call on a session with the module.
BOOL AskModulePower(CRadio* pRadio, DWORD* pdwMode) {
  if (pRadio->GetWirelessTech() != RADIOTECH_GSM) return BridgeGetPower(pRadio, pdwMode) == kStatusOK;
  auto pfn = reinterpret_cast<PFN_VEKGETRADIOPOWER>(
      GetProcAddressW(pRadio->GetModemApi().GetModule(), u"VekGetRadioPower"));
  if (!pfn) return FALSE;
  VEK_STRUCT_RadioPower power = {};
  power.dwSize = sizeof(power);
  if (pfn(&power) != kStatusOK) return FALSE;
  *pdwMode = power.dwRadioOn == 1 ? kVekPowerFull : kVekPowerOff;
  return TRUE;
}

// Whether the module answers that it is online.
BOOL ModuleAnswersOnline(CRadio* pRadio) {
  DWORD dwMode = kVekPowerOff;
  return AskModulePower(pRadio, &dwMode) && dwMode == kVekPowerFull;
}

// The module's own switch-off: the bridge's off mode on CDMA; on GSM the host
// start-up ended (detach and off).
DWORD ModuleSwitchOff(CRadio* pRadio) {
  if (pRadio->GetWirelessTech() == RADIOTECH_GSM) return BridgeSetHostStartup(pRadio, 0);
  return BridgeSetPower(pRadio, kVekPowerOff);
}

// Radio support of the record: none while resetting, off, or on.
DWORD RadioSupportOf(DWORD dwState) {
  if (dwState == RIL_EQSTATE_UNKNOWN) return 0;
  if (dwState == RIL_EQSTATE_MINIMUM) return 1;
  return 2;
}

// Run on the command thread just before a request lets the hold of the
// user's radio off go: a test's hold point (none in the handset).
std::atomic<void (*)()> g_pfnHoldReleaseHook{nullptr};

const char16_t kHeldLookBusy[] = u"A look at the held-off modem is under way: the radio waits for it to end";

}  // namespace

RIL_API void RilTestSetHoldReleaseHook(void (*pfnHook)()) { g_pfnHoldReleaseHook.store(pfnHook); }

// ---- request handlers ----

HRESULT RILDrv_GetEquipmentState(DWORD_PTR dwOpenData) {
  if (g_bVerboseCmdTrace) KWLOG_C(u"RILDrv_GetEquipmentState");
  CRilInstanceHandle* pHandle = ExtractHandle(dwOpenData);
  if (!pHandle) {
    if (g_bVerboseCmdTrace) KWLOG_C(u"RILDrv_GetEquipmentState, pHandle = NULL");
    return E_FAIL;
  }
  DWORD dwCmdID = 0;
  if (!QueueCmd(pHandle, CMDOPT_ALWAYSALLOWED, APIID_GETEQUIPMENTSTATE, NULL, &dwCmdID, 0)) {
    if (g_bVerboseCmdTrace) KWLOG_C(u"RILDrv_GetEquipmentState, QueueCmd failed");
    return E_FAIL;
  }
  return (HRESULT)dwCmdID;
}

HRESULT RILDrv_SetEquipmentState(DWORD_PTR dwOpenData, DWORD dwState) {
  KWLOG_T(u"RILDrv_SetEquipmentState");
  CRilInstanceHandle* pHandle = ExtractHandle(dwOpenData);
  if (!pHandle) return E_FAIL;
  if (dwState == RIL_EQSTATE_DISABLERX || dwState == RIL_EQSTATE_DISABLETXANDRX) {
    KWLOG_C(u"Unhandled Set EquipmentState = %d", dwState);
    return E_INVALIDARG;
  }
  // A reset waits for the modem; every other state is allowed at all times.
  const DWORD dwOptions = dwState == RIL_EQSTATE_UNKNOWN ? CMDOPT_NONE : CMDOPT_ALWAYSALLOWED;
  BYTE rgbRequest[4];
  WriteLE32(rgbRequest, dwState);
  DWORD dwCmdID = 0;
  if (!QueueCmd(pHandle, dwOptions, APIID_SETEQUIPMENTSTATE, rgbRequest, &dwCmdID, sizeof(rgbRequest))) {
    return E_FAIL;
  }
  return (HRESULT)dwCmdID;
}

// ---- executors ----

HRESULT CRadio::GetEquipmentState(CResponse* pRsp, const BYTE* /*pData*/, DWORD /*cbData*/) {
  RILEQUIPMENTSTATE eqState;
  {
    CScopedLock lock(&m_csModemState);
    eqState = m_EquipmentState;
  }
  HRESULT hr = S_OK;
  if (!pRsp->SetBlob(&eqState, sizeof(eqState))) hr = E_FAIL;
  if (g_bVerboseCmdTrace) {
    KWLOG_C(u"GetEquipmentState returns hr = 0x%x, eqstate.param = 0x%x, eqstate.eqstate = %d, "
            u"eqstate.radiosupport = %d, eqstate.ReadyState = %d",
            (DWORD)hr, eqState.dwParams, eqState.dwEqState, eqState.dwRadioSupport, eqState.dwReadyState);
  }
  if (FAILED(hr)) {
    pRsp->MakeError(hr);
  } else {
    pRsp->MakeOK();
  }
  return hr;
}

HRESULT CRadio::SetEquipmentState(CResponse* pRsp, const BYTE* pData, DWORD cbData) {
  KWLOG_T(u"CRadio::SetEquipmentState");
  if (!pData || cbData < 4) {
    KWLOG_C(u"CRadio::SetEquipmentState: the request carries no state (%d bytes)", cbData);
    if (pRsp) pRsp->MakeError(E_INVALIDARG);
    return E_INVALIDARG;
  }
  const DWORD dwState = ReadLE32(pData);
  const BOOL fCritical = g_IsCriticalPowerCondition.load();
  DWORD dwStatus = kStatusFailed;

  // A program may have switched the module off (or offline) through its own
  // power mode, which the board's "on" does not change and which the driver
  // does not always hear as an off: a radio-on finds it out first.
  const BOOL fModuleOff = dwState == RIL_EQSTATE_FULL && IsModuleSwitchedOff();
  // A radio off holds the radio off from its start: a bring-up that runs
  // meanwhile puts the module online before it, or not at all. A request for
  // any other state lets the hold go first, so that the bring-up it needs may
  // run. A request that fails leaves the hold as it was.
  const BOOL fHoldChanges = dwState <= RIL_EQSTATE_DISABLETX;
  BOOL fWasHeldOff = FALSE;
  if (fHoldChanges && dwState != RIL_EQSTATE_MINIMUM) {
    if (auto pfnHook = g_pfnHoldReleaseHook.load()) pfnHook();
  }
  if (fHoldChanges) {
    CScopedLock lock(&m_csModemState);
    // The switch-on the driver asks of itself after a reset (no client's
    // request behind it) does not undo the user's radio off: the module is
    // left off until the user turns the radio on. (In diagnostic mode the
    // tool that asked for it needs the module powered.)
    if (!pRsp && dwState == RIL_EQSTATE_FULL && m_fRadioHeldOff.load() && !IsDMMode()) {
      KWLOG_C(u"The radio is held off: the modem is not switched on again after its reset");
      return S_OK;
    }
    fWasHeldOff = m_fRadioHeldOff.exchange(dwState == RIL_EQSTATE_MINIMUM ? TRUE : FALSE);
    if (fWasHeldOff && dwState != RIL_EQSTATE_MINIMUM) KWLOG_T(u"The radio is no longer held off");
    if (!fWasHeldOff && dwState == RIL_EQSTATE_MINIMUM) KWLOG_C(u"The radio is held off until it is turned on");
  }
  if (fWasHeldOff && dwState != RIL_EQSTATE_MINIMUM) {
    // A look at the held-off module checks the hold and switches the module
    // off under the session's lock: one that began before the hold was let
    // go ends here, before this request powers the module (the board powers
    // it without that lock), never after. Later looks find no hold, so they
    // open no watch's session again.
    CScopedLockAfterTry look(m_pcRilh->GetMainLock(), kHeldLookBusy);
    // The watch's session ends with the hold it watches, whether or not an
    // initialisation thread has watched (one that first runs now never does):
    // left open, it would pass for the driver's own session later, with no
    // module behind it after a removal.
    CloseHeldWatchSession();
  }
  // The driver starts in state 1 before any bring-up: a radio off is a no-op
  // only once the driver has switched the module off itself.
  const BOOL fAlreadyOff = dwState != RIL_EQSTATE_MINIMUM || g_fModemPoweredOff.load();
  if (dwState != RIL_EQSTATE_UNKNOWN && dwState == GetEquipmentState() && !fModuleOff && fAlreadyOff) {
    KWLOG_C(u"CRadio::SetEquipmentState: EQSTATE already in state = %d. NOOP, just RIL_RESULT_OK", dwState);
    dwStatus = kStatusOK;
  } else if (dwState == RIL_EQSTATE_UNKNOWN) {
    g_fModemPoweredOff = FALSE;
    KWLOG_C(u"Reseting modem");
    if (m_pcRilh->IsModemInitialized()) {
      dwStatus = BridgeSetPower(this, kVekPowerReset);
    } else if (!IsDMMode()) {
      // Without a session the bridge cannot reset the module: the reset
      // handling power-cycles it instead. The request itself is not served.
      KWLOG_C(u"RIL auto power cycle instead of VekResetModem");
      PostResetNotification();
    }
  } else if (dwState == RIL_EQSTATE_MINIMUM) {
    // Under the session's lock: a bring-up that runs meanwhile ends first (it
    // stops at the hold), and the module is switched off on the session it
    // left, or on one of the driver's own.
    CScopedLock session(m_pcRilh->GetMainLock());
    if (m_pcRilh->IsModemInitialized()) {
      dwStatus = SwitchModuleOff(fCritical);
      g_fModemPoweredOff = dwStatus == kStatusOK;
      m_pcRilh->UpdateReadyState(0, FALSE);
      // The module's reports of its power going off may come after the
      // session closes below, when they reach the driver no more: the driver
      // does what they do itself, before the close starts the wait for the
      // module.
      if (dwStatus == kStatusOK) OnModemPoweredOff();
    } else {
      dwStatus = SwitchModuleOffWithoutSession(fCritical);
      g_fModemPoweredOff = dwStatus == kStatusOK;
      m_pcRilh->UpdateReadyState(0, FALSE);
    }
  } else if (dwState == RIL_EQSTATE_FULL) {
    if (m_pSetHWPower && fModuleOff) {
      // Its supply is on: the board switches it off first, so that it boots
      // online and comes back onto the bus, and the session comes up as after
      // any arrival. (Without a board the bridge turns it on below.)
      KWLOG_C(u"Power-cycling the modem through the board to bring it online");
      ForceModemOff();
    }
    if (m_pSetHWPower) dwStatus = m_pSetHWPower(kHWPowerOn);
    if (!m_pSetHWPower || dwStatus != kStatusOK) {
      KWLOG_C(u"Fail to turn on modem HW, m_pSetHWPower = 0x%x, rcPowerOp = %d",
              (DWORD)(DWORD_PTR)m_pSetHWPower, dwStatus);
      if (dwStatus != kStatusCriticalPower) dwStatus = SwitchModuleOnThroughBridge();
    }
    if (dwStatus == kStatusOK) g_fModemPoweredOff = FALSE;
  } else if (dwState == RIL_EQSTATE_DISABLETX) {
    dwStatus = BridgeSetPower(this, kVekPowerOffline);
    g_fModemPoweredOff = FALSE;
  } else {
    KWLOG_C(u"SetEquipmentState to state = %d not supported yet", dwState);
  }

  if (dwStatus != kStatusOK && fHoldChanges) {
    CScopedLock lock(&m_csModemState);
    m_fRadioHeldOff.store(fWasHeldOff);
  }
  if (dwStatus == kStatusOK) {
    // The bring-up caches the on state once the session is up; in diagnostic
    // mode there is no bring-up.
    if (dwState != RIL_EQSTATE_FULL || IsDMMode()) SetEquipmentCacheState(dwState);
    // The held-off watch listens from the radio off's answer on: its session
    // is opened (and the module looked at) here, once the driver's session is
    // closed, not when an initialisation thread first gets to it. Its power
    // reports reach the response thread, which keeps the module off.
    if (dwState == RIL_EQSTATE_MINIMUM && !IsDMMode()) KeepHeldModuleOff();
    if (pRsp) pRsp->MakeOK();
    return S_OK;
  }
  if (dwStatus == kStatusCriticalPower) {
    // The command thread puts the command back on the queue; should it give
    // up, the client is answered with this error.
    if (pRsp) pRsp->MakeError(RIL_E_CRITICALPOWER);
    return RIL_E_CRITICALPOWER;
  }
  if (pRsp) pRsp->MakeError(E_NOTIMPL);
  return E_NOTIMPL;
}

// ---- the equipment-state record ----

void CRadio::SetEquipmentCacheState(DWORD dwState) {
  if (dwState > RIL_EQSTATE_DISABLETX) {
    KWLOG_C(u"SetEquipmentCacheState: state %d is not cached", dwState);
    return;
  }
  {
    CScopedLock lock(&m_csModemState);
    if (m_EquipmentState.dwEqState == dwState) {
      KWLOG_T(u"SetEquipmentCacheState NOOP since dwEqSt unchanged = %d", dwState);
      return;
    }
    m_EquipmentState.cbSize = sizeof(RILEQUIPMENTSTATE);
    m_EquipmentState.dwParams = RIL_PARAM_EQUIPMENTSTATE_ALL;
    m_EquipmentState.dwRadioSupport = RadioSupportOf(dwState);
    SetEquipmentState(dwState);
    m_EquipmentState.dwReadyState = g_dwReadyState.load();
    // Broadcast under the lock, so that clients hear the changes in the
    // order they were made.
    const RILEQUIPMENTSTATE eqState = m_EquipmentState;
    BroadcastBlobNotification(RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED, &eqState, sizeof(eqState));
    if (dwState == RIL_EQSTATE_MINIMUM || dwState == RIL_EQSTATE_FULL) {
      if (!SetRegistryDWORD(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\RIL", u"LastEquipmentState", dwState)) {
        KWLOG_W(u"SetEquipmentCacheState: LastEquipmentState not saved");
      }
    }
  }
  // Radio off ends the modem session. Outside the modem-state lock: closing
  // takes the device's main lock, which comes first in the lock order.
  if (dwState == RIL_EQSTATE_MINIMUM) CloseVEK(m_pcRilh);
}

DWORD CRadio::SwitchModuleOff(BOOL fCritical) {
  DWORD dwStatus = m_pSetHWPower ? m_pSetHWPower(kHWPowerPreOff) : kStatusFailed;
  if (dwStatus != kStatusOK) KWLOG_C(u"Fail to signal PRE_OFF to modem HW.");
  if (dwStatus == kStatusOK) {
    g_fModemPoweredOff = TRUE;
    const DWORD dwTech = GetWirelessTech();
    if (dwTech == RADIOTECH_CDMA) {
      if (fCritical) {
        dwStatus = kStatusCriticalPower;
      } else {
        BridgeSetPower(this, kVekPowerOff);
        dwStatus = BridgeSetPowerDown(this);
        if (dwStatus != kStatusOK) KWLOG_C(u"Fail to SetPowerDown, rcPowerOp = %d", dwStatus);
      }
      KWLOG_C(u"Modem got PRE_OFF. Send CNS_POWERDOWN result = %d", dwStatus);
    } else if (dwTech == RADIOTECH_GSM) {
      // Detaches and switches the module off.
      dwStatus = fCritical ? kStatusCriticalPower : BridgeSetHostStartup(this, 0);
    }
  }
  if (m_pSetHWPower) {
    if (dwStatus == kStatusOK) {
      dwStatus = m_pSetHWPower(kHWPowerOff);
    } else {
      ForceModemOff();
      dwStatus = kStatusOK;
    }
  } else {
    dwStatus = kStatusFailed;
  }
  if (dwStatus != kStatusOK) {
    KWLOG_C(u"The board could not switch the modem off (status %d); asking the modem itself", dwStatus);
    dwStatus = ModuleSwitchOff(this);
  }
  return dwStatus;
}

DWORD CRadio::SwitchModuleOffWithoutSession(BOOL fCritical) {
  CScopedLock session(m_pcRilh->GetMainLock());
  if (!OpenOwnModuleSession(m_pcRilh)) {
    // Nothing answers. A module may be there all the same, online but not
    // reachable yet (still coming onto the bus). The board cuts the power of
    // one it powers, which also ends a power-on still waiting for it. Without
    // a board the module is given a while to come; one that comes later is
    // switched off by the initialisation pass while the hold lasts.
    if (m_pSetHWPower) {
      KWLOG_C(u"No modem answers: the board cuts its power");
      const DWORD dwStatus = m_pSetHWPower(kHWPowerForceOff);
      if (dwStatus != kStatusOK) KWLOG_C(u"The board could not switch the modem off (status %d)", dwStatus);
      return dwStatus;
    }
    KWLOG_C(u"No modem answers: waiting a while for one to be there");
    // Its USB driver may still be taking it: it is reached once there.
    const BOOL fThere = WaitForSingleObject(m_pcRilh->GetMdmLowResetEvent(), kModuleArrivalWaitMs) == WAIT_OBJECT_0;
    if (!fThere || !OpenOwnModuleSession(m_pcRilh)) {
      KWLOG_C(u"No modem answers: nothing to switch off");
      return kStatusOK;
    }
  }
  DWORD dwMode = kVekPowerFull;
  DWORD dwStatus = kStatusOK;
  if (BridgeGetPower(this, &dwMode) == kStatusOK && dwMode == kVekPowerOff) {
    KWLOG_T(u"The modem is switched off already");
  } else {
    dwStatus = SwitchModuleOff(fCritical);
    // What the module's power-off reports would do, while the technology is
    // known: this session hears none of them.
    if (dwStatus == kStatusOK) {
      g_fModemPoweredOff = TRUE;
      OnModemPoweredOff();
    }
  }
  CloseOwnModuleSession(m_pcRilh);
  return dwStatus;
}

DWORD CRadio::SwitchModuleOnThroughBridge() {
  CScopedLock session(m_pcRilh->GetMainLock());
  if (m_pcRilh->IsModemInitialized()) return ModuleSwitchOn(this);
  // The session was closed by the radio off: the module is reached on a
  // session of the driver's own.
  if (!OpenOwnModuleSession(m_pcRilh)) {
    if (IsModuleListed()) {
      // Its USB driver lists it: it is on the bus and did not take the
      // session (it refused it, or was not ready for one). No arrival comes
      // for it: the presence a switch-off cleared is set again, and the
      // bring-up opens a session of its own and tries it again as after any
      // start-up that failed.
      KWLOG_C(u"The modem is on the bus but took no session: the bring-up tries it again");
      SetEvent(m_pcRilh->GetMdmLowResetEvent());
    } else {
      // Nothing answers: the bring-up turns on the module that comes.
      KWLOG_C(u"No modem answers: the bring-up turns it on once it is there");
    }
    RequestInitThread(m_pcRilh);
    return kStatusOK;
  }
  const DWORD dwStatus = ModuleSwitchOn(this);
  CloseOwnModuleSession(m_pcRilh);
  // A module that answered the session but not its switch-on may have left
  // the bus as it was asked (one that flickers): the bring-up turns it on,
  // as it does a module that does not answer, and reports what it is.
  if (dwStatus != kStatusOK) {
    KWLOG_C(u"The modem did not take the switch-on (status %d): the bring-up turns it on", dwStatus);
  }
  // It answered, so it was there: the presence a switch-off cleared is set
  // again, and the bring-up runs on it.
  SetEvent(m_pcRilh->GetMdmLowResetEvent());
  RequestInitThread(m_pcRilh);
  return kStatusOK;
}

void CRadio::SwitchOffHeldModule() {
  CScopedLock session(m_pcRilh->GetMainLock());
  if (!IsRadioHeldOff() || m_pcRilh->IsModemInitialized()) return;
  KWLOG_C(u"The module is there while the radio is held off: switching it off");
  const DWORD dwStatus = SwitchModuleOffWithoutSession(g_IsCriticalPowerCondition.load());
  if (dwStatus != kStatusOK) {
    KWLOG_C(u"The held-off modem could not be switched off (status %d)", dwStatus);
    return;
  }
  g_fModemPoweredOff = TRUE;
  SetEquipmentCacheState(RIL_EQSTATE_MINIMUM);
}

HANDLE CRadio::GetHeldModuleMovedEvent() {
  // Made once for the process: the bridge's workers may still call the
  // watch's callback while a driver goes.
  static const HANDLE hMoved = CreateEventW(NULL, FALSE, FALSE, NULL);
  return hMoved;
}

namespace {

// The held-off watch's callback: the module's power reports (a program may
// have switched it on) and its removal (the session is gone with it) wake the
// watch for a look. A power report also goes to the modem-notification
// queue, marked as the watch's, whose response thread looks at once, whether
// or not an initialisation thread watches yet. On the bridge's thread, under
// its lock: it only signals and queues.
void HeldModuleNotifyCallback(const VekNotifyVariant* pRecord) {
  if (pRecord && (pRecord->aNotify == VEK_NOTIFY_Power || pRecord->aNotify == VEK_NOTIFY_AirServerChange)) {
    SetEvent(CRadio::GetHeldModuleMovedEvent());
  }
  if (pRecord && pRecord->aNotify == VEK_NOTIFY_Power) {
    VekNotifyVariant report;
    memcpy(&report, pRecord, sizeof(report));
    report.aNotify = kHeldWatchPowerReport;
    ModemNotifyCallback(&report);
  }
}

}  // namespace

void CRadio::CloseHeldWatchSession() {
  CScopedLock session(m_pcRilh->GetMainLock());
  if (!m_fHeldWatchSession.load()) return;
  StopListeningOnOwnModuleSession(m_pcRilh, HeldModuleNotifyCallback);
  m_fHeldWatchSession.store(FALSE);
  CloseOwnModuleSession(m_pcRilh);
  KWLOG_C(u"The held-off watch's session with the modem is closed");
}

CRadio::HeldLook CRadio::KeepHeldModuleOff() {
  CScopedLock session(m_pcRilh->GetMainLock());
  if (!IsRadioHeldOff()) return HeldLook::kSettled;
  // The radio off's close of the driver's session has not come yet.
  if (m_pcRilh->IsModemInitialized()) return HeldLook::kUnsettled;
  // A session kept from an earlier look may have gone with the module (it
  // left the bus since): a fresh one is tried then.
  for (;;) {
    const BOOL fKept = m_fHeldWatchSession.load();
    if (!fKept) {
      if (!OpenOwnModuleSession(m_pcRilh)) return HeldLook::kNotReached;
      if (!ListenOnOwnModuleSession(m_pcRilh, HeldModuleNotifyCallback)) {
        KWLOG_C(u"The held-off watch hears no power reports");
      }
      // Kept either way: the looks remain.
      m_fHeldWatchSession.store(TRUE);
      KWLOG_C(u"The held-off watch opened its session with the modem");
    }
    DWORD dwMode = kVekPowerOff;
    if (AskModulePower(this, &dwMode)) {
      if (dwMode != kVekPowerFull) return HeldLook::kSettled;
      KWLOG_C(u"The modem is online while the radio is held off: switching it off");
      const DWORD dwStatus = SwitchModuleOff(g_IsCriticalPowerCondition.load());
      if (dwStatus != kStatusOK) {
        KWLOG_C(u"The held-off modem could not be switched off (status %d)", dwStatus);
        return HeldLook::kUnsettled;
      }
      // The radio off marked the module off and cleared the driver's state;
      // the radio on sets the presence it needs.
      return HeldLook::kSettled;
    }
    // A fresh session whose module did not answer stays open: its reports
    // still wake the watch.
    if (!fKept) return HeldLook::kUnsettled;
    CloseHeldWatchSession();
  }
}

CRadio::HeldLook CRadio::LookAtHeldModuleOnReport() {
  const HeldLook look = KeepHeldModuleOff();
  if (look != HeldLook::kSettled) SetEvent(GetHeldModuleMovedEvent());
  return look;
}

BOOL CRadio::PowerOnUnlessHeldOff() {
  CScopedLock lock(&m_csModemState);
  if (m_fRadioHeldOff.load()) {
    KWLOG_C(u"The radio is held off: the bring-up does not turn the modem on");
    return FALSE;
  }
  if (ModuleSwitchOn(this) != kStatusOK) KWLOG_W(u" Cannot turn ON the modem");
  return TRUE;
}

BOOL CRadio::CacheRadioOnUnlessHeldOff() {
  // A module that cannot tell is taken as online, as the bring-up left it.
  DWORD dwMode = kVekPowerFull;
  const BOOL fOffline = AskModulePower(this, &dwMode) && dwMode != kVekPowerFull;
  CScopedLock lock(&m_csModemState);
  if (m_fRadioHeldOff.load()) {
    KWLOG_C(u"The radio is held off: the bring-up does not report it on");
    return FALSE;
  }
  if (fOffline) KWLOG_C(u"The modem is not online (mode %d): the radio is reported offline", dwMode);
  SetEquipmentCacheState(fOffline ? RIL_EQSTATE_DISABLETX : RIL_EQSTATE_FULL);
  return TRUE;
}

void CRadio::OnModemPoweredOff() {
  // Without the modem-state lock: clearing the modem state may close the
  // session, which takes the device's main lock first.
  if (GetWirelessTech() == RADIOTECH_CDMA) ResetEvent(m_pcRilh->GetMdmLowResetEvent());
  ResyncModemState(FALSE);
  m_pcRilh->UpdateReadyState(0, TRUE);
}

BOOL CRadio::IsPowerOffOfOpenSession() {
  // The driver hears the module's reports only on its open session: one
  // handled once that session is closed was made on it before its close,
  // which cleared the state the report would clear; the bring-up that
  // follows finds the module as it is.
  if (!m_pcRilh->IsModemInitialized()) {
    KWLOG_C(u"A power-off report of a session closed since: the bring-up finds the modem as it is");
    return FALSE;
  }
  if (ModuleAnswersOnline(this)) {
    KWLOG_C(u"The modem is online on the open session: its earlier power-off report is ignored");
    return FALSE;
  }
  return TRUE;
}

BOOL CRadio::OnModemPoweredOn(BOOL fAfterOffReport) {
  const DWORD dwTech = GetWirelessTech();
  const HANDLE hPresence = m_pcRilh->GetMdmLowResetEvent();
  const BOOL fCdma = dwTech == RADIOTECH_CDMA;
  // A report of full power only mends a presence that a power-off report
  // cleared (on CDMA); the bring-up it asks for does the rest.
  if (!fAfterOffReport && (!fCdma || WaitForSingleObject(hPresence, 0) != WAIT_TIMEOUT)) return FALSE;
  if (!fCdma && dwTech != RADIOTECH_GSM) return FALSE;
  // Under the session's lock: the module is asked on the open session, which
  // a radio off or a removal does not close meanwhile, and no bring-up on it
  // is under way.
  CScopedLock session(m_pcRilh->GetMainLock());
  if (!m_pcRilh->IsModemInitialized() || !ModuleAnswersOnline(this)) return FALSE;
  // The module answers online on the session: it is there. A power-off report
  // came after it was back (the module's reports may reach the driver in
  // another order than the module made them): the state the report cleared is
  // brought up again, and on CDMA the presence it cleared is set again, or the
  // bring-up would wait for an arrival that never comes.
  KWLOG_C(u"The modem is online on the open session after a power report: it is present");
  // A bring-up done before the report does not serve the one asked for now.
  if (fAfterOffReport) m_pcRilh->ClearInited();
  if (fCdma) SetEvent(hPresence);
  return TRUE;
}

void CRadio::OnModemOffline() {
  // Under the session's lock, as for a report of full power.
  CScopedLock session(m_pcRilh->GetMainLock());
  if (!m_pcRilh->IsModemInitialized() || GetEquipmentState() != RIL_EQSTATE_FULL) return;
  // The module's reports may reach the driver in another order than the
  // module made them: one that is back online by now stays reported on.
  if (ModuleAnswersOnline(this)) {
    KWLOG_C(u"The modem is online again: the radio stays reported on");
    return;
  }
  KWLOG_C(u"The modem went offline: the radio is reported offline");
  SetEquipmentCacheState(RIL_EQSTATE_DISABLETX);
}

void CRadio::ForceModemOff() {
  if (!m_pSetHWPower) return;
  m_pSetHWPower(kHWPowerForceOff);
  // Marked before the modem state is cleared, so that the clearing takes the
  // modem's going away for what it is, not for an unexpected reset.
  g_fModemPoweredOff = TRUE;
  ResyncModemState(FALSE);
  KWLOG_C(u"Done forcing the modem off (low level)!");
  SetEquipmentCacheState(RIL_EQSTATE_MINIMUM);
}

BOOL CRadio::PowerOnForAnotherBringUp() {
  if (!m_pSetHWPower || IsRadioHeldOff()) return FALSE;
  KWLOG_C(u"Powering the modem on again through the board for another start-up");
  const DWORD dwStatus = m_pSetHWPower(kHWPowerOn);
  if (dwStatus != kStatusOK) {
    KWLOG_C(u"The board could not power the modem on (status %d)", dwStatus);
    return FALSE;
  }
  // A radio off that came meanwhile keeps its own bookkeeping.
  CScopedLock lock(&m_csModemState);
  if (IsRadioHeldOff()) return FALSE;
  g_fModemPoweredOff = FALSE;
  return TRUE;
}

BOOL CRadio::IsModuleSwitchedOff() {
  // The session as a bring-up that runs meanwhile leaves it: the bridge takes
  // one caller at a time.
  CScopedLock session(m_pcRilh->GetMainLock());
  if (!m_pcRilh->IsModemInitialized()) return FALSE;
  DWORD dwMode = kVekPowerFull;
  // A module that cannot tell is left as it is; one that is resetting comes
  // back by itself.
  if (!AskModulePower(this, &dwMode)) return FALSE;
  if (dwMode == kVekPowerFull || dwMode == kVekPowerReset) return FALSE;
  KWLOG_C(u"The modem is not online (mode %d) while the driver has its session", dwMode);
  return TRUE;
}

void CRadio::PowerCycleModem() {
  ForceModemOff();
  BYTE rgbState[4];
  WriteLE32(rgbState, RIL_EQSTATE_FULL);
  SetEquipmentState(NULL, rgbState, sizeof(rgbState));
}

void CRadio::PostResetNotification() {
  VekNotifyVariant record = {};
  record.aNotify = VEK_NOTIFY_Reset;
  record._Empty.dwSize = sizeof(record._Empty);
  ModemNotifyCallback(&record);
}
