// The initialisation thread: waits until the module is present, then brings
// the modem session up.
#include <algorithm>
#include <atomic>

#include <commonkit.h>

#include "radio.h"
#include "rildrv.h"
#include "rilhandle.h"
#include "session.h"
#include "util.h"

namespace {

// 1 while no initialisation thread runs.
std::atomic<BYTE> InitThreadToken(1);

// How long a module that is still present at the start is given to go away.
const DWORD kWaitForRemovalMs = 5000;

// A module the board powers whose start-up failed is cut off, and while the
// user's radio stays on powered on again after kPowerOnPauseMs and started
// once more, at most kPowerOnRetries times (each power-on waits up to the
// board's own time for the module's arrival).
const int kPowerOnRetries = 3;
const DWORD kPowerOnPauseMs = 10000;

// Set while this thread is an initialisation thread.
thread_local bool t_fOnInitThread = false;
// A closed session asks for the next wait for the module. The thread that
// takes the token serves it; a thread that is ending looks at it once more
// after giving the token back, so that a request made while it ran is not
// lost to the token check of the thread started for it.
std::atomic<bool> g_fInitPending(false);

// Run by the thread before it looks after a module the user's radio off holds
// off: a test's hold point (none in the handset).
std::atomic<void (*)()> g_pfnHeldWatchHook(nullptr);
// Run by each initialisation thread as it starts: a test's hold point (none
// in the handset).
std::atomic<void (*)()> g_pfnInitThreadStartHook(nullptr);

// Takes the token on construction (when it is free) and gives it back.
class CSingleInstanceToken {
 public:
  CSingleInstanceToken() : m_fTaken(InitThreadToken.exchange(0) == 1) {}
  ~CSingleInstanceToken() {
    if (m_fTaken) InitThreadToken.store(1);
  }
  CSingleInstanceToken(const CSingleInstanceToken&) = delete;
  CSingleInstanceToken& operator=(const CSingleInstanceToken&) = delete;
  bool IsTaken() const { return m_fTaken; }

 private:
  bool m_fTaken;
};

BOOL IsCancelled(CRilHandle* pDevice) {
  const HANDLE hCancel = pDevice->GetCancelEvent();
  return hCancel && WaitForSingleObject(hCancel, 0) == WAIT_OBJECT_0;
}

BOOL IsInDMMode(CRilHandle* pDevice) {
  CRadio* pRadio = pDevice->GetRadio();
  return pRadio && pRadio->IsDMMode();
}

BOOL IsRadioHeldOff(CRilHandle* pDevice);

// Polls every 500 ms, for at most dwTimeout ms, until the module is gone: 0
// then, WAIT_TIMEOUT when it stayed, or the failed wait's value. The cancel
// event ends the polling at once (unload does not wait for it); so does the
// radio's being held off, when the device is given (WAIT_TIMEOUT then): a
// module is not given time to go while the radio off wants it watched.
DWORD WaitForModuleAbsent(HANDLE hPresence, HANDLE hCancel, DWORD dwTimeout, CRilHandle* pHeldOffEnds = NULL) {
  const DWORD kSlice = 500;
  const DWORD dwStart = GetTickCount();
  for (;;) {
    const DWORD dwResult = WaitForSingleObject(hPresence, 0);
    if (dwResult == WAIT_TIMEOUT) return 0;
    if (dwResult != WAIT_OBJECT_0) return dwResult;
    if (pHeldOffEnds && IsRadioHeldOff(pHeldOffEnds)) return WAIT_TIMEOUT;
    const DWORD dwElapsed = GetTickCount() - dwStart;
    if (dwElapsed >= dwTimeout) return WAIT_TIMEOUT;
    const DWORD dwLeft = dwTimeout - dwElapsed;
    if (WaitForSingleObject(hCancel, dwLeft < kSlice ? dwLeft : kSlice) == WAIT_OBJECT_0) return WAIT_TIMEOUT;
  }
}

BOOL IsRadioHeldOff(CRilHandle* pDevice) {
  CRadio* pRadio = pDevice->GetRadio();
  return pRadio && pRadio->IsRadioHeldOff();
}

BOOL IsModulePresent(CRilHandle* pDevice) {
  return WaitForSingleObject(pDevice->GetMdmLowResetEvent(), 0) == WAIT_OBJECT_0;
}

// The count of the module's arrivals that its USB driver keeps (it counts
// each one before it sets the presence event).
DWORD ModuleArrivals() {
  DWORD dwArrivals = 0;
  GetRegistryDWORD(HKEY_CURRENT_USER, u"Software\\Halvard Inc", u"ModuleArrivals", &dwArrivals);
  return dwArrivals;
}

// How often the module is looked at while the radio is held off; a look that
// did not settle is made again after kHeldRetryMs, then twice as long each
// time, up to kHeldLookMs.
const DWORD kHeldLookMs = 2000;
const DWORD kHeldRetryMs = 250;

// Run by the held-off watch after each of its looks, with whether the look
// reached the module: a test's hold point (none in the handset).
std::atomic<void (*)(BOOL)> g_pfnHeldLookHook(nullptr);

// While the radio is held off (a radio off the user asked for holds until a
// request for another state), the module is kept off. The driver's session is
// closed, so the watch keeps a session of its own open with the module, whose
// power reports wake it: a module a program switches on is switched off again
// at once, before a call can reach it. As a report may be lost (the module
// not reachable as it made it), the watch also asks a module that may be there
// whether it is online every kHeldLookMs from the watch's first look, made
// as it begins, and sooner after a look that did not settle (the driver's
// session not closed yet, or a module there that did not answer). The radio
// off itself makes the first look once it has closed the driver's session,
// and the response thread one on each power report the watch's session
// hears. It may be there while present, and while the last look reached it
// (the presence of a CDMA module the driver switched off is cleared, whether
// or not it stays on the bus). A module that comes onto the bus is looked at
// at once, also one whose USB driver finished taking it while a look that
// found nothing was under way: a module that was not there as that look began
// is taken as there only once looked at again; also one that left and came
// back during such a look, present at both ends (its USB driver's count of
// arrivals moved). A look the response thread makes on a report and that does
// not settle wakes the watch to look for itself: it may have closed the
// session whose reports wake the watch. Returns once the hold is let go;
// FALSE when cancelled.
BOOL LookAfterHeldModule(CRilHandle* pDevice, CRadio* pRadio) {
  using HeldLook = CRadio::HeldLook;
  const HANDLE rghWait[3] = {pDevice->GetCancelEvent(), CRadio::GetHeldModuleMovedEvent(),
                             pDevice->GetMdmLowResetEvent()};
  // A look, whether the module was present as it began, and the module's
  // arrivals until then.
  BOOL fPresentAtLook = FALSE;
  DWORD dwArrivalsAtLook = 0;
  const auto Look = [&] {
    dwArrivalsAtLook = ModuleArrivals();
    fPresentAtLook = IsModulePresent(pDevice);
    const HeldLook result = pRadio->KeepHeldModuleOff();
    if (auto pfnHook = g_pfnHeldLookHook.load()) pfnHook(result != HeldLook::kNotReached);
    return result;
  };
  // The first look, which opens the watch's session, is made at once.
  HeldLook look = Look();
  DWORD dwRetryMs = kHeldRetryMs;
  DWORD dwLastLook = GetTickCount();
  while (IsRadioHeldOff(pDevice) && !IsInDMMode(pDevice)) {
    // A module that left and came back while a look that did not reach it
    // was under way (present at both ends) is looked at again at once.
    if (look == HeldLook::kNotReached && ModuleArrivals() != dwArrivalsAtLook) {
      dwRetryMs = kHeldRetryMs;
      look = Look();
      dwLastLook = GetTickCount();
      continue;
    }
    // A module that came while a look that did not reach it was under way
    // reads as not present: the wait for its arrival ends at once.
    const BOOL fPresent = IsModulePresent(pDevice) && (look != HeldLook::kNotReached || fPresentAtLook);
    // A look that did not settle on a module that may be there is made again soon.
    const BOOL fRetry = look == HeldLook::kUnsettled || (look == HeldLook::kNotReached && fPresent);
    const DWORD dwPeriod = fRetry ? dwRetryMs : kHeldLookMs;
    const DWORD dwSinceLook = GetTickCount() - dwLastLook;
    const DWORD dwTimeout = dwSinceLook >= dwPeriod ? 0 : dwPeriod - dwSinceLook;
    // An arrival ends the wait only while the module is not present.
    const DWORD dwWait = WaitForMultipleObjects(fPresent ? 2 : 3, rghWait, FALSE, dwTimeout);
    if (dwWait == WAIT_OBJECT_0) return FALSE;
    const BOOL fWoken = dwWait == WAIT_OBJECT_0 + 1 || dwWait == WAIT_OBJECT_0 + 2;
    if (!IsRadioHeldOff(pDevice) || IsInDMMode(pDevice)) break;
    dwLastLook = GetTickCount();
    if (!fWoken && look == HeldLook::kNotReached && !IsModulePresent(pDevice)) continue;
    dwRetryMs = fRetry && !fWoken ? std::min<DWORD>(dwRetryMs * 2, kHeldLookMs) : kHeldRetryMs;
    look = Look();
    dwLastLook = GetTickCount();
  }
  return TRUE;
}

// The watch, its session closed once it ends: the bring-up opens its own.
BOOL WatchWhileHeldOff(CRilHandle* pDevice) {
  CRadio* pRadio = pDevice->GetRadio();
  // Without a radio nothing holds the radio off.
  if (!pRadio) return TRUE;
  // A report an earlier watch heard is stale.
  ResetEvent(CRadio::GetHeldModuleMovedEvent());
  const BOOL fGoOn = LookAfterHeldModule(pDevice, pRadio);
  pRadio->CloseHeldWatchSession();
  return fGoOn;
}

// The wait for the module: up to kWaitForRemovalMs for a present one to go,
// then until it is there. While the radio is held off the module is kept off
// instead of brought up (one that came back onto the bus comes back online,
// and a program may switch one on), there or not, from the hold's first
// moment: a present module is not given time to go first. The wait starts
// again once the hold is let go. FALSE when the wait was cancelled or
// failed, or diagnostic mode began.
BOOL WaitForModule(CRilHandle* pDevice) {
  const HANDLE hPresence = pDevice->GetMdmLowResetEvent();
  for (;;) {
    if (!IsRadioHeldOff(pDevice)) {
      const DWORD dwClear =
          WaitForModuleAbsent(hPresence, pDevice->GetCancelEvent(), kWaitForRemovalMs, pDevice);
      if (dwClear != 0 && !IsRadioHeldOff(pDevice)) {
        KWLOG_T(u"Modem still IN at InitThreadProc starts, waitResult = %d", (int)dwClear);
      }
    }

    // Until the module is there, unless the radio is held off: then the
    // module is watched, there or not.
    const HANDLE rghWait[2] = {hPresence, pDevice->GetCancelEvent()};
    const DWORD dwWait =
        IsRadioHeldOff(pDevice) ? WAIT_TIMEOUT : WaitForMultipleObjects(2, rghWait, FALSE, INFINITE);
    // Cancel wins when the module is present as well: an unloading driver
    // starts no session.
    if (dwWait == WAIT_OBJECT_0 + 1 || IsCancelled(pDevice)) {
      KWLOG_T(u"CancelEvent stops InitThreadProc");
      return FALSE;
    }
    if (dwWait != WAIT_OBJECT_0 && dwWait != WAIT_TIMEOUT) {
      KWLOG_C(u"waitObjectResult = %d stops InitThreadProc, err = %d", (int)dwWait, (int)GetLastError());
      return FALSE;
    }
    if (IsInDMMode(pDevice)) return FALSE;
    if (dwWait == WAIT_OBJECT_0 && !IsRadioHeldOff(pDevice)) return TRUE;
    if (auto pfnHook = g_pfnHeldWatchHook.load()) pfnHook();
    if (IsModulePresent(pDevice)) {
      KWLOG_W(u"The module is there, but the radio is held off: no bring-up until the radio is turned on");
      if (CRadio* pRadio = pDevice->GetRadio()) pRadio->SwitchOffHeldModule();
    }
    if (!WatchWhileHeldOff(pDevice)) {
      KWLOG_T(u"CancelEvent stops InitThreadProc");
      return FALSE;
    }
    if (IsInDMMode(pDevice)) return FALSE;
  }
}

// After a start-up that failed with the module there: gives the module the
// time a module that is there at the driver's start is given before its
// start-up (kWaitForRemovalMs, looking every 500 ms), as a module may answer
// before its services are ready. TRUE when it stayed there all that time and
// may be started again; FALSE when it left (its next arrival starts it), the
// wait was cancelled, diagnostic mode began or the user's radio off holds
// (which ends the wait at once, so that the held-off watch takes over).
BOOL GiveModuleTheStartsWait(CRilHandle* pDevice) {
  if (IsRadioHeldOff(pDevice) || IsInDMMode(pDevice) || !IsModulePresent(pDevice)) return FALSE;
  KWLOG_W(u"The module is there but did not start: it is given %d ms before it is started again",
          (int)kWaitForRemovalMs);
  const DWORD dwGone =
      WaitForModuleAbsent(pDevice->GetMdmLowResetEvent(), pDevice->GetCancelEvent(), kWaitForRemovalMs, pDevice);
  if (dwGone != WAIT_TIMEOUT || IsCancelled(pDevice)) return FALSE;
  return !IsRadioHeldOff(pDevice) && !IsInDMMode(pDevice);
}

// A start-up, and a second one when it failed with the module there and the
// module stayed for the start's wait. TRUE when the session came up.
BOOL StartModule(CRilHandle* pDevice) {
  BOOL fUp = InitializeVEK(pDevice);
  if (!fUp && GiveModuleTheStartsWait(pDevice)) {
    KWLOG_T(u"The module stayed. Call InitializeVEK again...");
    fUp = InitializeVEK(pDevice);
  }
  return fUp;
}

// After start-ups that failed: unless the user's radio off stopped them, the
// module is taken for a failed one and, where the board powers it, forced
// off. TRUE when the board cut its power.
BOOL CutOffFailedModule(CRilHandle* pDevice) {
  if (IsRadioHeldOff(pDevice)) {
    // Stopped by the user's radio off, which switches the module off as any
    // radio off does: it is not cut off as a failed module.
    KWLOG_C(u"The radio is held off: the start-up stopped, the radio off switches the modem off");
    return FALSE;
  }
  KWLOG_C(u"Modem is not ready! FailOnInit");
  g_bVerboseCmdTrace = TRUE;
  CRadio* pRadio = pDevice->GetRadio();
  if (!pRadio || !pRadio->HasBoardPower()) return FALSE;
  pRadio->ForceModemOff();
  return TRUE;
}

// The pause before the board powers a module it cut off on again. FALSE when
// the driver is unloading, diagnostic mode began or the user's radio off
// holds by its end.
BOOL PauseBeforePowerOn(CRilHandle* pDevice) {
  KWLOG_W(u"The modem is powered on again in %d ms for another start-up", (int)kPowerOnPauseMs);
  if (WaitForSingleObject(pDevice->GetCancelEvent(), kPowerOnPauseMs) != WAIT_TIMEOUT) return FALSE;
  return !IsRadioHeldOff(pDevice) && !IsInDMMode(pDevice);
}

// One wait for the module and the start-up that follows. A module the board
// powers that does not start (it flickered on the bus, answered before its
// services were up, or dropped off the bus during its attach) is cut off, and
// while the user's radio stays on it is powered on again after a pause and
// started once more, kPowerOnRetries times at most; only then is the failure
// final: it stays off, reported so, until a radio on or a reset asks for it.
// FALSE when a wait was cancelled or failed, or diagnostic mode began.
BOOL WaitAndInitialize(CRilHandle* pDevice) {
  if (!WaitForModule(pDevice)) return FALSE;
  KWLOG_T(u"Our DEVICE ARRIVES. Call InitializeVEK...");
  // A request made while this thread waited for the module is served by this
  // start-up; one made from now on asks for the next wait.
  g_fInitPending = false;
  BOOL fUp = StartModule(pDevice);
  for (int nPowerOn = 0; !fUp && CutOffFailedModule(pDevice); ++nPowerOn) {
    if (nPowerOn == kPowerOnRetries) {
      KWLOG_C(u"The modem did not start after %d more power-ons: it stays off", nPowerOn);
      break;
    }
    if (!PauseBeforePowerOn(pDevice)) break;
    CRadio* pRadio = pDevice->GetRadio();
    // A power-on that failed counts as a try: the board left the module off.
    if (!pRadio || !pRadio->PowerOnForAnotherBringUp()) continue;
    if (!WaitForModule(pDevice)) return FALSE;
    KWLOG_T(u"The modem is back after its power-on. Call InitializeVEK...");
    g_fInitPending = false;
    fUp = StartModule(pDevice);
  }
  if (fUp) g_bVerboseCmdTrace = FALSE;
  // A start-up that did not bring the session up does not end the service:
  // the module is waited for again (its next arrival, or the one a radio on
  // or a reset brings about), whatever failed and whether or not the session
  // was ever opened.
  if (!fUp) g_fInitPending = true;
  return TRUE;
}

// Takes a request for the next wait. A request made while this thread's
// start-up ran is served by that start-up when the session came up, as a
// thread refused for a running one relies on it: only a session that is not
// up asks for another wait. Another pass would run the start-up again on the
// open session, renewing every subscription while the module reports. The
// session is not up once closed since or never brought up, nor once a report
// of the module's power going off cleared its ready state since (the session
// stays open; the module's report of its return asks for the start-up then).
bool TakeInitRequest(CRilHandle* pDevice) {
  if (!g_fInitPending.exchange(false)) return false;
  if (pDevice->IsInited() && (g_dwReadyState.load() & RIL_READYSTATE_INITIALIZED) != 0) {
    KWLOG_T(u"InitThreadProc: the session is up; the request made during its start-up is served");
    return false;
  }
  return true;
}

enum class Pass { kRefused, kDMMode, kStopped, kDone };

// The passes made while this thread holds the token.
Pass RunWithToken(CRilHandle* pDevice) {
  CSingleInstanceToken token;
  if (!token.IsTaken()) return Pass::kRefused;
  g_fInitPending = false;
  if (IsInDMMode(pDevice)) return Pass::kDMMode;
  t_fOnInitThread = true;
  BOOL fGoOn;
  // An unloading driver takes no request: it is left for the thread's last
  // look, which finds the wait cancelled.
  do {
    fGoOn = WaitAndInitialize(pDevice);
  } while (fGoOn && !IsCancelled(pDevice) && TakeInitRequest(pDevice) && !IsInDMMode(pDevice));
  t_fOnInitThread = false;
  return fGoOn ? Pass::kDone : Pass::kStopped;
}

}  // namespace

RIL_API void RilTestSetHeldWatchHook(void (*pfnHook)()) { g_pfnHeldWatchHook.store(pfnHook); }
RIL_API void RilTestSetInitThreadStartHook(void (*pfnHook)()) { g_pfnInitThreadStartHook.store(pfnHook); }

BOOL RequestInitThread(CRilHandle* pDevice) {
  g_fInitPending = true;
  if (t_fOnInitThread) return TRUE;  // this thread waits again once it is done
  return pDevice->LaunchInitThread();
}

DWORD InitThreadProc(LPVOID pVoid) {
  KWLOG_T(u"InitThreadProc starts");
  if (auto pfnHook = g_pfnInitThreadStartHook.load()) pfnHook();
  CRilHandle* pDevice = static_cast<CRilHandle*>(pVoid);
  bool fHandedBack = false;
  for (bool fFirst = true;; fFirst = false) {
    const Pass pass = RunWithToken(pDevice);
    if (pass == Pass::kRefused) {
      if (fFirst) {
        KWLOG_W(u"Already had an InitThreadProc running. Just rely on that thread!");
        return (DWORD)-1;
      }
      // Another thread took the token after this one gave it up: the request
      // this thread took from the flag goes back to it. The holder looks at
      // the flag after it lets the token go, so one more try settles who
      // serves it: refused again, the holder will.
      if (fHandedBack) break;
      g_fInitPending = true;
      fHandedBack = true;
      continue;
    }
    fHandedBack = false;
    if (pass == Pass::kDMMode) {
      KWLOG_W(u"InitThreadProc terminated due to DM Mode");
      return (DWORD)-1;
    }
    // A request made after the last look, while the token was still held.
    if (pass == Pass::kStopped || !TakeInitRequest(pDevice)) break;
  }
  if (g_bVerboseCmdTrace) KWLOG_W(u"InitThreadProc exits!");
  return 0;
}

RIL_API void RilTestSetHeldLookHook(void (*pfnHook)(BOOL fReached)) { g_pfnHeldLookHook.store(pfnHook); }
