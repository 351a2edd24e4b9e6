// The main window's procedure and the arbitration exchange with the service
// tools (the registered messages).
#include "mainframe.h"

#include <atomic>

#include "app.h"
#include "commonkit.h"
#include "pumpwait.h"
#include "winmodemstat.h"

namespace linkwarden {

namespace {

// Messages for the main window reach the frame through this pointer, which Bind sets and the
// destructor clears. WndProc sorts them into the service tools' registered messages, commands and
// timers, and the RIL client's results. The tool handlers ask the Arbitrator for a session,
// broadcast an ACK or NACK and set the marks that the arbitration worker reads in its passes.
// Handlers that switch DM mode also wait for the modem while still serving sent messages, so other
// handlers can run in between.
std::atomic<CMainFrame*> g_pCurrentFrame{nullptr};

}  // namespace

CMainFrame::CMainFrame() {
  // One dialog object per message and style of the Mobile-IP table.
  static constexpr struct {
    WORD wMessage;
    DWORD dwStyle;
  } kDialogs[kMipDialogs] = {
      {1025, 11}, {1027, 11}, {1039, 11}, {1040, 23}, {1044, 9},  {1030, 11}, {1031, 11}, {1032, 23}, {1045, 11},
      {1024, 23}, {1028, 11}, {1029, 23}, {1042, 11}, {1043, 23}, {1041, 11}, {1026, 23}, {1033, 9},
  };
  // The frame owns these objects until its destructor deletes them. Index i follows the table, so
  // entry 0 is message 1025 with style 11.
  for (int i = 0; i < kMipDialogs; ++i) m_rgpMipDlg[i] = new CMipErrDlg(kDialogs[i].wMessage, kDialogs[i].dwStyle);
}

CMainFrame::~CMainFrame() {
  CMainFrame* pSelf = this;
  // Clears the pointer only if it still names this frame, so a frame bound later stays current. It
  // comes before the dialogs are deleted, so ClassProc no longer finds a frame that is being taken
  // apart. The call needs a local variable because it writes the current value back on a mismatch.
  g_pCurrentFrame.compare_exchange_strong(pSelf, nullptr);
  for (CMipErrDlg* pDialog : m_rgpMipDlg) delete pDialog;
}

// Both pointers are borrowed and must outlive their use here. The frame is published last, so
// ClassProc does not find it before they are set.
void CMainFrame::Bind(CLINKWARDENApp* pApp, const RegisteredMessageSet* pMessages) {
  m_pApp = pApp;
  m_pMessages = pMessages;
  g_pCurrentFrame = this;
}

CMainFrame* CMainFrame::Current() { return g_pCurrentFrame.load(); }

LRESULT CALLBACK CMainFrame::ClassProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  CMainFrame* pFrame = Current();
  // Messages that arrive before Bind or after the destructor has cleared the pointer get the
  // default handling.
  if (pFrame == nullptr) return DefWindowProcW(hWnd, uMsg, wParam, lParam);
  return pFrame->WndProc(hWnd, uMsg, wParam, lParam);
}

// The buffer starts zeroed, so a missing module or string gives an empty result; longer texts are
// cut at 519 characters.
std::u16string CMainFrame::LoadResString(WORD wId) {
  WCHAR szText[520] = {};
  if (m_pApp != nullptr && m_pApp->m_hResources != nullptr) LoadStringW(m_pApp->m_hResources, wId, szText, 520);
  return szText;
}

LRESULT CMainFrame::WndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // Looked up first, because the numbers of registered messages are given out at run time and
  // cannot be case labels. After a registered message, a command or a timer, control still goes on
  // to DefWindowProcW at the end.
  const int nMember = m_pMessages != nullptr ? m_pMessages->Find(uMsg) : -1;
  if (nMember >= 0) {
    OnRegisteredMessage(nMember, wParam);
  } else if (uMsg == WM_COMMAND) {
    OnCommand(wParam, lParam);
  } else if (uMsg == WM_TIMER) {
    OnTimer(static_cast<UINT_PTR>(wParam));
  } else if (uMsg >= WM_MODEM_ERROR_RESULT && uMsg <= WM_MODEM_USSD && m_pApp != nullptr) {
    // The range test relies on every WM_MODEM_ message lying between these two values. m_pApp has
    // been tested here, so OnModemMessage uses it without a test of its own.
    return OnModemMessage(uMsg, wParam, lParam);
  } else if (uMsg == WM_ARBITRATION_PROGRAM_ENDED && m_pApp != nullptr) {
    m_pApp->m_Arbitrator.OnProgramEndedNotice(wParam, lParam);
    return 0;
  }
  return DefWindowProcW(hWnd, uMsg, wParam, lParam);
}

LRESULT CMainFrame::OnModemMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // Only a cast: what lParam holds depends on the message. For WM_MODEM_CALL_EVENT it is a plain
  // number, the call type or the disconnect code, and must not be read through this pointer.
  const BYTE* pbData = reinterpret_cast<const BYTE*>(lParam);
  switch (uMsg) {
    case WM_MODEM_ERROR_RESULT:
      OnErrorResult(static_cast<DWORD>(wParam), lParam);
      return 0;
    case WM_MODEM_SUBSCRIBER_NUMBER:
      OnPhoneNumber(reinterpret_cast<LPCWSTR>(lParam));
      return 0;
    case WM_MODEM_NV_ITEM:
      OnSipItem(pbData);
      return 0;
    case WM_MODEM_EQUIPMENT_STATE:
    case WM_MODEM_POWER_CHANGED:
      OnPowerState(static_cast<DWORD>(wParam));
      return 0;
    case WM_MODEM_SYSTEM_TIME:
      OnNetworkTime(reinterpret_cast<const SYSTEMTIME*>(lParam));
      return 0;
    case WM_MODEM_REGISTRATION:
    case WM_MODEM_REGSTATUS_CHANGED:
      OnRegistration(static_cast<DWORD>(wParam));
      return 0;
    case WM_MODEM_MIN_ACTIVE_STATE:
    case WM_MODEM_MIN_ACTIVE_CHANGED:
      OnActivationState(pbData);
      return 0;
    case WM_MODEM_CALL_EVENT:
      OnCallEvent(wParam, lParam);
      return 0;
    case WM_MODEM_PACKET_STATE:
      return OnPacketDataState(pbData);
    case WM_MODEM_PDP_INACTIVE_FAIL:
      OnPdpInactiveFail(pbData);
      return 0;
    case WM_MODEM_CARRIER_CHANGED:
      // The carrier is read afresh; the parameters of the message are not used.
      m_pApp->m_nCarrier = static_cast<int>(GetCarrierIndex());
      return 0;
    case WM_MODEM_MIP_ERROR:
      return OnMipError(static_cast<DWORD>(wParam));
    case WM_MODEM_EMERGENCY_ENTERED:
      OnEmergencyEntered();
      return 0;
    case WM_MODEM_EMERGENCY_EXITED:
      OnEmergencyExited();
      return 0;
    case WM_MODEM_EMERGENCY_HANGUP:
      return OnEmergencyHangup();
    case WM_MODEM_WPS_CALL:
      OnWpsCall();
      return 0;
    case WM_MODEM_USSD:
      return OnUssd(pbData);
    default:
      return DefWindowProcW(m_hWnd, uMsg, wParam, lParam);
  }
}

// ---- arbitration ----

void CMainFrame::OnRegisteredMessage(int nMember, WPARAM wParam) {
  if (m_pApp == nullptr) return;
  switch (nMember) {
    case UPDATER_BEGIN:
      OnUpdaterBegin();
      break;
    case UPDATER_END:
      OnUpdaterEnd();
      break;
    case SG_BEGIN:
      OnSetupGuideBegin();
      break;
    case SG_END:
      OnSetupGuideEnd();
      break;
    case IOTA_BEGIN:
      OnIotaBegin(wParam);
      break;
    case IOTA_END:
      OnIotaEnd(wParam);
      break;
    case IOTA_1012_ERR:
      KWLOG_T(u"IOTA MIP Error message, incomplete provisioning");
      // Posted rather than handled here, so the tool's error takes the same path as a
      // WM_MODEM_MIP_ERROR from the modem, after the current message is done.
      PostMessageW(m_hWnd, WM_MODEM_MIP_ERROR, 1012, 0);
      break;
    case IOTA_DIAL:
      KWLOG_T(u"IOTA Dial recv");
      break;
    case HANDSETKIT_BEGIN:
      OnHandsetKitBegin();
      break;
    case HANDSETKIT_END:
      OnHandsetKitEnd();
      break;
    default:
      break;  // the rest of the set: registered only
  }
}

bool CMainFrame::WaitForDmMode(BOOL bWanted) {
  // The flag is set by the request's result, which the RIL client may only
  // deliver after what it forwards to this window first: the pauses serve it.
  CWinModemStat& modem = m_pApp->m_Modem;
  // A tool that asks meanwhile is seen while it runs.
  ServeSentMessagesFor(m_hWnd, kDmPollMs);
  m_pApp->m_Arbitrator.NotePrograms();
  // The mode is first tested after one full pause, and the loop ends as soon as it matches. The
  // longest wait is therefore kDmPollMs times (kDmExtraPolls + 1), plus the time that the calls
  // themselves take.
  for (int nPoll = 0; nPoll < kDmExtraPolls && modem.IsDMModeOn() != bWanted; ++nPoll) {
    ServeSentMessagesFor(m_hWnd, kDmPollMs);
    m_pApp->m_Arbitrator.NotePrograms();
  }
  return modem.IsDMModeOn() == bWanted;
}

void CMainFrame::OnUpdaterBegin() {
  Arbitrator& arbitrator = m_pApp->m_Arbitrator;
  KWLOG_T(u"Received UPDATER_BEGIN");
  const DWORD dwRC = arbitrator.AdmitClient(kClientUpdater);
  if (dwRC != kRcAdmitted) {
    m_pMessages->Broadcast(UPDATER_BEGIN_NACK, dwRC);
    arbitrator.SetUpdaterMark(0);
    return;
  }
  // The session and the mark stand before DM mode is requested, because the worker stops a DM mode
  // that no updater holds.
  arbitrator.SetUpdaterMark(1);
  m_pApp->m_Modem.StartDMMode(1);
  if (WaitForDmMode(TRUE)) {
    KWLOG_T(u"Sending ACK to UPDATER nErr %d", 0);
    m_pMessages->Broadcast(UPDATER_BEGIN_ACK, 0);
  } else {
    KWLOG_T(u"Unable to start DM mode Sending NACK to UPDATER nErr %d", static_cast<int>(kUpdaterDmNotStarted));
    // A refused updater has no reason to send its end: its session and mark
    // go with the refusal, or every other tool would stay refused (14).
    arbitrator.EndSession(kClientUpdater);
    arbitrator.SetUpdaterMark(0);
    m_pMessages->Broadcast(UPDATER_BEGIN_NACK, static_cast<WPARAM>(kUpdaterDmNotStarted));
  }
}

void CMainFrame::OnUpdaterEnd() {
  Arbitrator& arbitrator = m_pApp->m_Arbitrator;
  KWLOG_T(u"Received UPDATER_END");
  // The stop is asked before the session and the mark go: the worker, which
  // stops a DM mode no updater holds, then finds this stop waiting for its
  // result and asks none of its own.
  m_pApp->m_Modem.StopDMMode();
  arbitrator.EndSession(kClientUpdater);
  arbitrator.SetUpdaterMark(0);
  // The session and the mark are already gone at this point, so a NACK only reports that DM mode
  // is still on; the updater holds nothing any more.
  if (WaitForDmMode(FALSE)) {
    m_pMessages->Broadcast(UPDATER_END_ACK, 0);
  } else {
    m_pMessages->Broadcast(UPDATER_END_NACK, static_cast<WPARAM>(kUpdaterDmStillOn));
  }
}

void CMainFrame::OnIotaBegin(WPARAM wParam) {
  Arbitrator& arbitrator = m_pApp->m_Arbitrator;
  const DWORD dwRC = arbitrator.AdmitClient(kClientIota);
  if (dwRC == kRcAdmitted) {
    KWLOG_T(u"Sending ACK to IOTA");
  } else if (wParam == kIotaBeginWapPush && dwRC != kRcWizardRunning && dwRC != kRcRequesterEnded) {
    // A provisioning run begun by a WAP push goes ahead although it was refused, unless the wizard
    // is running or the requester has ended. It then gets the same ACK and mark as an admitted
    // one.
    KWLOG_C(u"It is WAP IOTA just ACK it");
  } else {
    m_bInvalidSlotPrompt = FALSE;
    KWLOG_T(u"Sending NACK to IOTA unable to create session(%d)", static_cast<int>(dwRC));
    m_pMessages->Broadcast(ITOA_BEGIN_NACK, dwRC);
    return;
  }
  m_pMessages->Broadcast(ITOA_BEGIN_ACK, 0);
  // From here on the worker resets the idle timer in each pass, asks the client to exit when
  // service is lost and holds back a deferred launch.
  arbitrator.SetProvisioningMark(1);
}

void CMainFrame::OnIotaEnd(WPARAM wParam) {
  Arbitrator& arbitrator = m_pApp->m_Arbitrator;
  KWLOG_T(u"Received IOTA_END_MESSAGE(%d)", static_cast<int>(wParam));
  if (wParam == kIotaEndRelaunch) {
    KWLOG_T(u"IOTA END message with IOTA_LINKWARDEN to relaunch");
    // The worker launches only while the provisioning mark is off, so the request set here waits
    // until the mark is cleared below. The error count is kept on this path, and a count above the
    // limit still blocks the launch.
    arbitrator.State().SetDeferredProvisioningDue(1);
  } else {
    KWLOG_T(u"IOTA END message without IOTA_LINKWARDEN , resetting Non Critical Count");
    // A count of 0 is within the worker's limit again, so errors of earlier runs no longer block a
    // deferred launch.
    arbitrator.State().SetNonCriticalErrorCount(0);
  }
  arbitrator.EndSession(kClientIota);
  arbitrator.SetProvisioningMark(0);
  m_bInvalidSlotPrompt = FALSE;
}

void CMainFrame::OnSetupGuideBegin() {
  Arbitrator& arbitrator = m_pApp->m_Arbitrator;
  const DWORD dwRC = arbitrator.AdmitClient(kClientSetupGuide);
  if (dwRC != kRcAdmitted) {
    m_pMessages->Broadcast(SG_BEGIN_NACK, dwRC);
    return;
  }
  m_pMessages->Broadcast(SG_BEGIN_ACK, 0);
  // While this mark is set, the worker offers no restart and starts no deferred provisioning. A
  // refused wizard returns above and leaves the mark as it was.
  arbitrator.SetWizardMark(1);
}

void CMainFrame::OnSetupGuideEnd() {
  Arbitrator& arbitrator = m_pApp->m_Arbitrator;
  KWLOG_T(u"Activation wizard is exiting now");
  arbitrator.EndSession(kClientSetupGuide);
  arbitrator.SetWizardMark(0);
}

// This client holds a session only. It has no mark, so its end has just the session to give back.
void CMainFrame::OnHandsetKitBegin() {
  if (m_pApp->m_Arbitrator.AdmitClient(kClientHandsetKit) == kRcAdmitted) {
    KWLOG_T(u"Sending ACK to Handsetkit");
    m_pMessages->Broadcast(HANDSETKIT_BEGIN_ACK, 0);
  } else {
    // The reason stays in the log.
    KWLOG_T(u"Sending NACK to Handsetkit");
    m_pMessages->Broadcast(HANDSETKIT_BEGIN_NACK, 0);
  }
}

void CMainFrame::OnHandsetKitEnd() {
  KWLOG_T(u"Received HANDSETKIT_END_MESSAGE");
  m_pApp->m_Arbitrator.EndSession(kClientHandsetKit);
}

// ---- commands, timers and error results ----

void CMainFrame::OnCommand(WPARAM wParam, LPARAM) {
  // The low word is the command's id; the notification code in the high word is ignored. Each
  // command also needs its own state flag, so a late click on something already gone does nothing.
  const WORD wCommand = LOWORD(wParam);
  if (wCommand == kCmdWpsDismiss && m_bWpsBubble) {
    KWLOG_T(u"WPS notification bubble REMOVED from dismiss button");
    m_bWpsBubble = FALSE;
  } else if (wCommand == kCmdWpsHide && m_bWpsBubble) {
    // The flag stays set, so a later dismiss command is still accepted.
    KWLOG_T(u"Hiding the WPS notification");
  } else if (wCommand == kCmdEndEmergency && m_bEmergencyMode && m_pApp != nullptr) {
    m_pApp->m_Modem.EndEmergencyMode();
  }
}

void CMainFrame::OnTimer(UINT_PTR uTimer) {
  if (uTimer == kTimerEmergency) {
    // Window timers repeat until they are killed, so this one is stopped before the modem is asked
    // and fires once. The call-end timer below is stopped first in the same way.
    StopEmergencyTimer();
    if (m_bEmergencyMode && m_pApp != nullptr) m_pApp->m_Modem.EndEmergencyMode();
  } else if (uTimer == kTimerCallEnd) {
    KillTimer(m_hWnd, kTimerCallEnd);
    m_uCallEndTimer = 0;
    if (m_bCallEndBubble) {
      SHNotificationRemove(&kClsidLinkwarden, kNotifyCallEnd);
      m_bCallEndBubble = FALSE;
    }
  }
}

// m_uEmergencyTimer is 0 while no timer runs, which makes a second call do nothing.
void CMainFrame::StopEmergencyTimer() {
  if (m_uEmergencyTimer == 0) return;
  KillTimer(m_hWnd, kTimerEmergency);
  m_uEmergencyTimer = 0;
}

// The low word of lParam names the RIL function that failed, and for device-specific requests
// GetDetailErrorCode fills in the request's own id. Failures are only logged, except for the end
// of emergency mode.
void CMainFrame::OnErrorResult(DWORD dwCode, LPARAM lParam) {
  const DWORD dwFuncId = LOWORD(static_cast<DWORD>(lParam));
  if (dwFuncId == CResultListElement::RIL_DEVSPECIFIC) {
    BYTE rgbDetail[2] = {};
    CWinModemStat::GetDetailErrorCode(rgbDetail, lParam, dwFuncId);
    if (rgbDetail[0] == kDsGetMinActiveState) {
      KWLOG_T(u"Get RIL error code = %d for DS_GET_MIN_ACTIVE_STATE_CID", static_cast<int>(dwCode));
    } else {
      KWLOG_T(u"Unhandled RIL_DEVSPECIFIC result, RIL error code = %d for devSpecID = %d", static_cast<int>(dwCode),
              static_cast<int>(rgbDetail[0]));
    }
  } else if (dwFuncId == CResultListElement::RIL_GETSYSTEMTIME) {
    KWLOG_T(u"RIL_GETSYSTEMTIME failed!");
  } else if (dwFuncId == CResultListElement::RIL_ENDEMERGENCYMODE) {
    // The driver does not end emergency mode on request: the program ends
    // its own emergency state.
    if (!m_bEmergencyRefusalLogged) {
      // Only the first refusal is logged; the emergency state is ended each time.
      m_bEmergencyRefusalLogged = true;
      KWLOG_W(u"End of emergency mode refused, RIL error code = %d; emergency mode ended here",
              static_cast<int>(dwCode));
    }
    // The same handler serves WM_MODEM_EMERGENCY_EXITED, so a refusal and a reported exit leave
    // the window in the same state.
    OnEmergencyExited();
  } else {
    KWLOG_T(u"Unhandled RIL result, RIL error code = %d for FuncID = %d", static_cast<int>(dwCode),
            static_cast<int>(dwFuncId));
  }
}

// Only the windows are destroyed; the dialog objects stay until the destructor. DestroyWindow
// works only on the thread that created the window, so this must be called there.
void CMainFrame::CloseDialogs() {
  for (CMipErrDlg* pDialog : m_rgpMipDlg) {
    if (pDialog->Window() != nullptr) DestroyWindow(pDialog->Window());
  }
  if (m_ussd.Window() != nullptr) DestroyWindow(m_ussd.Window());
}

// ---- what the dialogs ask ----

void CMainFrame::StartClientProvisioning() {
  if (m_pApp != nullptr) m_pApp->m_Arbitrator.LaunchProvisioning(kProvisioningClientInitiated);
}

// Gives E_FAIL when no application is bound, so the dialog sees a failed send rather than a silent
// one.
HRESULT CMainFrame::SendUssd(LPCWSTR pszText, DWORD cchText) {
  return m_pApp != nullptr ? m_pApp->m_Modem.SendUssd(pszText, cchText) : E_FAIL;
}

void CMainFrame::CancelUssd() {
  if (m_pApp != nullptr) m_pApp->m_Modem.CancelUssd();
}

}  // namespace linkwarden
