// The board-independent part of the board interface: settings and named
// events, the modem power state machine, the power query, the id-4
// notification and tethered mode with the power manager's auto-suspend blocked.
#include <commonkit.h>

#include "hwintf.h"

namespace {

// A DWORD setting under RIL\PowerControl, or its default when it cannot be read.
DWORD ReadSetting(LPCWSTR pszName, DWORD dwDefault) {
  // The out variable is used only when the read reports ERROR_SUCCESS; on a missing or unreadable
  // value the caller's default applies instead.
  DWORD dwValue = 0;
  return KWAI_GetRegValue(HKEY_CURRENT_USER, BOARD_SETTINGS_KEY, pszName, dwValue) == ERROR_SUCCESS ? dwValue
                                                                                                     : dwDefault;
}

// The power manager's time-outs that tethered mode blocks, in slot order.
struct PMValue {
  LPCWSTR pszKey;
  LPCWSTR pszName;
};
// The index ties three arrays together: entry i here, m_rgdwSavedPM[i] and rglResult[i] in
// BlockingAutoSuspend. The loops there run to a fixed 4, so a new or moved entry needs those
// places changed with it.
constexpr PMValue kPMValues[] = {
    {u"SYSTEM\\CurrentControlSet\\Control\\Power", u"ExtPowerOff"},
    {u"SYSTEM\\CurrentControlSet\\Control\\Power", u"BattPowerOff"},
    {u"SYSTEM\\CurrentControlSet\\Control\\Power\\Timeouts", u"ACSuspendTimeout"},
    {u"SYSTEM\\CurrentControlSet\\Control\\Power\\Timeouts", u"BattSuspendTimeout"},
};
// Marks a slot of m_rgdwSavedPM with nothing to restore. Zero cannot serve, since it is a value a
// time-out may really hold.
constexpr DWORD kNotSaved = 0xFFFFFFFFu;

}  // namespace

// CreateEventW opens an event that already exists under the name and leaves its state alone, so
// the presence event may be set from the start. The settings are read once here; changing them
// takes a new instance. Get and Set default to 1, which means line control.
CHWIntf::CHWIntf()
    : m_pfnCallback(NULL),
      m_fLoaded(FALSE),
      m_dwModemPowerOffSmartly(ReadSetting(u"ModemPowerOffSmartly", 0)),
      m_intlPowerState(INTL_POWER_OFF),
      m_hDevicePresence(CreateEventW(NULL, TRUE, FALSE, BOARD_PRESENCE_EVENT)),
      m_fPreOff(FALSE),
      m_dwGet(ReadSetting(u"Get", 1)),
      m_dwSet(ReadSetting(u"Set", 1)),
      m_fTethered(FALSE),
      m_rgdwSavedPM{kNotSaved, kNotSaved, kNotSaved, kNotSaved},
      m_hAbortEvent(CreateEventW(NULL, FALSE, FALSE, NULL)),
      m_hShutdownEvent(CreateEventW(NULL, TRUE, FALSE, BOARD_SHUTDOWN_EVENT)) {
  InitializeCriticalSection(&m_csObject);
}

CHWIntf::~CHWIntf() {
  for (HANDLE h : {m_hDevicePresence, m_hAbortEvent, m_hShutdownEvent})
    if (h) CloseHandle(h);
  DeleteCriticalSection(&m_csObject);
}

DWORD CHWIntf::InternalPowerState() {
  CBoardLock lock(&m_csObject);
  return m_intlPowerState;
}

// Polls because a wait can end on a set event but not on one being reset. The removal time-out of
// 10000 ms gives 10000 / 500 + 1 = 21 polls with 20 pauses between them; the last poll is followed
// by no pause.
DWORD CHWIntf::WaitForDeviceRemoval(DWORD dwTimeoutMs) {
  const DWORD dwRounds = dwTimeoutMs / BOARD_REMOVAL_POLL_MS + 1;
  DWORD dwLeft = dwTimeoutMs;
  for (DWORD i = 0; i < dwRounds; ++i) {
    const DWORD dwWait = WaitForSingleObject(m_hDevicePresence, 0);
    if (dwWait == WAIT_TIMEOUT) return 0;
    if (dwWait != WAIT_OBJECT_0) return dwWait;
    if (i + 1 == dwRounds) break;
    const DWORD dwNap = dwLeft < BOARD_REMOVAL_POLL_MS ? dwLeft : BOARD_REMOVAL_POLL_MS;
    Sleep(dwNap);
    dwLeft -= dwNap;
  }
  return WAIT_TIMEOUT;
}

HRESULT CHWIntf::SetHWPower(DWORD dwRequest) {
  // Comes before the object lock is touched: a power-on holds that lock for its whole wait, so the
  // next line would otherwise block until that wait ran out. A pulse with no waiter leaves nothing
  // set, so it cannot abort a later power-on.
  if (dwRequest == BOARD_POWER_FORCE_OFF) PulseEvent(m_hAbortEvent);

  const DWORD dwPrevState = InternalPowerState();
  if (dwPrevState == INTL_POWER_OFF && dwRequest == BOARD_POWER_OFF) {
    KWLOG_T(u"Internal state is already off. Return OK done!");
    return S_OK;
  }
  if (dwPrevState == INTL_POWER_ON && dwRequest == BOARD_POWER_ON) {
    KWLOG_T(u"Internal state is already on. Return OK done!");
    return S_OK;
  }

  HRESULT hr = S_OK;
  DWORD dwNewState = dwPrevState;
  BOOL fForced = FALSE;
  // Line control needs both settings. Without it just the internal state moves, and the hardware
  // query further down decides whether the change stands.
  if (m_dwGet && m_dwSet) {
    if (!m_fLoaded) return E_FAIL;
    CBoardLock lock(&m_csObject);
    // From here a forced off runs as a plain off; fForced remembers to skip the removal waits, the
    // hardware check and the notification.
    if (dwRequest == BOARD_POWER_FORCE_OFF) {
      KWLOG_C(u"Force Power down!");
      dwRequest = BOARD_POWER_OFF;
      fForced = TRUE;
    }
    // Changes no power, only how GetModemPowerState reads a line that is off. The next request
    // that gets this far clears the flag again.
    if (dwRequest == BOARD_POWER_PRE_OFF) {
      m_fPreOff = TRUE;
      return S_OK;
    }
    m_fPreOff = FALSE;

    if (dwRequest == BOARD_POWER_ON) {
      if (FAILED(SetHWDrvPower(BOARD_HWPOWER_ON))) KWLOG_C(u"Fails to SetHWDrvPowerOn");
      KWLOG_C(u"RIL starts the %d seconds timeout for Device Arrival, TickCount = %d", BOARD_ARRIVAL_TIMEOUT_MS,
              GetTickCount());
      // The order gives the result its meaning: index 1 becomes E_ABORT, while index 2 and the
      // time-out become E_FAIL. If several are set, the lowest index wins, so an arrival beats an
      // abort.
      const HANDLE rgh[] = {m_hDevicePresence, m_hAbortEvent, m_hShutdownEvent};
      const DWORD dwWait = WaitForMultipleObjects(3, rgh, FALSE, BOARD_ARRIVAL_TIMEOUT_MS);
      if (dwWait == WAIT_OBJECT_0) {
        KWLOG_C(u"Device arrival detected!!!");
        dwNewState = INTL_POWER_ON;
      } else {
        KWLOG_C(u"NoDA!, waitResult = %d, TickCount = %d", dwWait, GetTickCount());
        // dwNewState still equals the old state, so the line must go off again or the module would
        // stay powered behind it.
        SetHWDrvPower(BOARD_HWPOWER_OFF);
        hr = dwWait == WAIT_OBJECT_0 + 1 ? E_ABORT : E_FAIL;
      }
    } else if (dwRequest == BOARD_POWER_OFF) {
      // Without the smart setting the module gets up to 10 s to leave before the line drops; with
      // it the line drops first and the wait follows. Neither time-out stops the power-off.
      if (!m_dwModemPowerOffSmartly && !fForced) {
        const DWORD dwWait = WaitForDeviceRemoval(BOARD_REMOVAL_TIMEOUT_MS);
        if (dwWait != 0) KWLOG_C(u"NoDR!, waitResult = %d. Turn off the modem anyway", dwWait);
      }
      if (FAILED(SetHWDrvPower(BOARD_HWPOWER_OFF))) {
        KWLOG_C(u"Fails to SetHWDrvPowerOff");
        hr = E_FAIL;
      } else {
        if (m_dwModemPowerOffSmartly && !fForced) {
          const DWORD dwWait = WaitForDeviceRemoval(BOARD_REMOVAL_TIMEOUT_MS);
          if (dwWait != 0) KWLOG_C(u"NoDR!, waitResult = %d. ON_OFF line was off anyway", dwWait);
        }
        dwNewState = INTL_POWER_OFF;
      }
    }
  } else if (dwRequest == BOARD_POWER_ON) {
    dwNewState = INTL_POWER_ON;
  } else if (dwRequest == BOARD_POWER_OFF) {
    dwNewState = INTL_POWER_OFF;
  } else {
    return S_OK;
  }
  if (FAILED(hr)) return hr;

  // A forced off from the off state ends here, after the line was driven off once more.
  if (dwNewState == dwPrevState) {
    KWLOG_C(u"SetHWPower: intlPowerState not changing = %d", dwNewState);
    return S_OK;
  }
  {
    CBoardLock lock(&m_csObject);
    m_intlPowerState = dwNewState;
  }
  if (fForced) return S_OK;

  DWORD dwHWPowerState = BOARD_HWPOWER_NONE;
  // The request is compared directly with a hardware state, so BOARD_POWER_ON and BOARD_POWER_OFF
  // must keep the same numbers as their BOARD_HWPOWER_ counterparts. A mismatch puts the old state
  // back and sends no notification.
  if (FAILED(GetHWDrvPower(&dwHWPowerState)) || dwHWPowerState != dwRequest) {
    KWLOG_C(u"SetHWPower: FAIL? finalHWPowerState = %d, desired hwPowerState = %d [ON=1, OFF=2], "
            u"intlPowerState = %d, prevState = %d [OFF=0, ON, ING_OFF, ING_ON]",
            dwHWPowerState, dwRequest, dwNewState, dwPrevState);
    CBoardLock lock(&m_csObject);
    m_intlPowerState = dwPrevState;
    return S_OK;
  }
  if (!m_fTethered.load()) NotifyHWPower(dwRequest);
  return S_OK;
}

void CHWIntf::NotifyHWPower(DWORD hwPowerState) {
  CBoardLock lock(BoardLibraryLock());
  VekNotifyVariant record = {};
  record.aNotify = VEK_NOTIFY_BoardPower;
  // Needs a negative start value because 0 is a real power type, the one for on.
  LONG lType = -1;
  if (hwPowerState == BOARD_HWPOWER_ON) lType = BOARD_NOTIFY_POWER_ON;
  if (hwPowerState == BOARD_HWPOWER_OFF) lType = BOARD_NOTIFY_POWER_OFF;
  if (m_pfnCallback && lType >= 0) {
    // The size word stays 0: the receiver reads only the power type.
    record._Power.State = (DWORD)lType;
    // The record lives on this stack, so the receiver has to copy what it wants to keep.
    m_pfnCallback(&record);
    return;
  }
  KWLOG_W(u"VEK_TYPE_Power = %d, and VEKHW_TYPE_Power = %d", lType, hwPowerState);
}

// This query can change things: it may set the internal state to off or drive the line off. It
// also waits for the object lock, so it blocks while a line-controlled power change is under way.
HRESULT CHWIntf::GetModemPowerState(DWORD* pdwState) {
  if (!pdwState) return E_POINTER;
  CBoardLock lock(&m_csObject);
  DWORD dwHWPowerState = BOARD_HWPOWER_NONE;
  GetHWDrvPower(&dwHWPowerState);
  // While a pre-off is pending, a line that reads off is expected, and the internal state answers
  // until the off request arrives.
  if (dwHWPowerState == BOARD_HWPOWER_OFF && !m_fPreOff) {
    m_intlPowerState = INTL_POWER_OFF;
    *pdwState = BOARD_HWPOWER_OFF;
    return S_OK;
  }
  switch (m_intlPowerState) {
    case INTL_POWER_OFF:
      *pdwState = BOARD_HWPOWER_OFF;
      if (dwHWPowerState == BOARD_HWPOWER_ON) {
        KWLOG_C(u"GetModemPowerState detects internal == OFF but actual HW power == ON. Force it off");
        SetHWDrvPower(BOARD_HWPOWER_OFF);
      }
      return S_OK;
    case INTL_POWER_ON:
    case INTL_POWER_ING_OFF:
    case INTL_POWER_ING_ON:
      *pdwState = BOARD_HWPOWER_ON;
      return S_OK;
    default:
      *pdwState = BOARD_HWPOWER_NONE;
      return E_UNEXPECTED;
  }
}

HRESULT CHWIntf::BlockingAutoSuspend(BOOL bEnable, DWORD dwParam) {
  LONG rglResult[4] = {0, 0, 0, 0};
  HRESULT hr = S_OK;
  if (bEnable) {
    for (int i = 0; i < 4; ++i) {
      // A second enable keeps the values saved by the first: they are the
      // ones to restore, not the zeros written since.
      if (m_rgdwSavedPM[i] == kNotSaved) {
        DWORD dwValue = 0;
        rglResult[i] = GetRegValue(HKEY_LOCAL_MACHINE, kPMValues[i].pszKey, kPMValues[i].pszName, dwValue);
        // A value that could not be saved is not zeroed either, as nothing could restore it.
        if (rglResult[i] != ERROR_SUCCESS) continue;
        m_rgdwSavedPM[i] = dwValue;
      }
      rglResult[i] = SetRegValue(HKEY_LOCAL_MACHINE, kPMValues[i].pszKey, kPMValues[i].pszName, (DWORD)0);
    }
    hr = SetTetheredMode(bEnable, dwParam) ? S_OK : E_FAIL;
  } else {
    // Restoring follows the switch, the reverse of enabling, so auto-suspend stays blocked until
    // the OEM call has returned.
    hr = SetTetheredMode(FALSE, dwParam) ? S_OK : E_FAIL;
    for (int i = 0; i < 4; ++i) {
      // A slot whose restore failed keeps its value, so another disable tries it again.
      if (m_rgdwSavedPM[i] == kNotSaved) continue;
      rglResult[i] = SetRegValue(HKEY_LOCAL_MACHINE, kPMValues[i].pszKey, kPMValues[i].pszName, m_rgdwSavedPM[i]);
      // Restored: the next enable saves the values of its own time.
      if (rglResult[i] == ERROR_SUCCESS) m_rgdwSavedPM[i] = kNotSaved;
    }
  }
  if (rglResult[0] || rglResult[1] || rglResult[2] || rglResult[3]) {
    KWLOG_C(u"BlockingAutoSuspend lResult1 = 0x%x, lResult2 = 0x%x, lResult3 = 0x%x, lResult4 = 0x%x", rglResult[0],
            rglResult[1], rglResult[2], rglResult[3]);
  } else {
    m_fTethered = bEnable;
  }
  // Signalled after the registry writes, so that a reload picks up the new values.
  HANDLE hEvt = OpenEventW(EVENT_ALL_ACCESS, FALSE, BOARD_PM_RELOAD_EVENT);
  if (!hEvt) {
    KWLOG_C(u"hEvt?");
    return E_FAIL;
  }
  SetEvent(hEvt);
  CloseHandle(hEvt);
  return hr;
}
