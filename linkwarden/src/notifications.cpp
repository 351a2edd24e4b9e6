// The main window's shell notifications: the priority-call (WPS) bubble and
// the emergency-mode icon with its callback window.
#include "app.h"
#include "commonkit.h"
#include "dialogpack/linkwarden_ids.h"
#include "mainframe.h"

namespace linkwarden {

namespace {

using namespace dialogpack::linkwarden;

}  // namespace

// m_bWpsBubble keeps a second priority call from adding a bubble that is already up; it is
// InsertWPSBubble that sets the flag.
void CMainFrame::OnWpsCall() {
  if (m_bWpsBubble) return;
  KWLOG_T(u"WPS Voice call, Insert WPS bubble");
  InsertWPSBubble();
}

void CMainFrame::InsertWPSBubble() {
  KWLOG_T(u"CMainFrame::InsertWPSBubble: Inserting WPS bubble");
  const std::u16string strTitle = LoadResString(kStrWpsTitle);
  const std::u16string strBody = LoadResString(kStrWpsBody);
  KWLOG_T(u"CMainFrame::InsertWPSBubble: Just call SHNotificationAdd for the message text = %s", strBody.c_str());
  SHNOTIFICATIONDATA data{};
  data.cbStruct = sizeof(data);
  data.dwID = kNotifyWps;
  data.npPriority = SHNP_INFORM;
  data.csDuration = static_cast<DWORD>(-1);  // until removed
  data.grfFlags = SHNF_CRITICAL | SHNF_FORCEMESSAGE | SHNF_DISPLAYON;
  data.clsid = kClsidLinkwarden;
  // The soft keys below come back to this window as commands, kCmdWpsHide and kCmdWpsDismiss.
  data.hwndSink = m_hWnd;
  data.pszHTML = strBody.c_str();
  data.pszTitle = strTitle.c_str();
  data.rgskn[0].pszTitle = u"Hide";
  data.rgskn[0].skc.wpCmd = kCmdWpsHide;
  data.rgskn[0].skc.grfFlags = 1;
  data.rgskn[1].pszTitle = u"Dismiss";
  data.rgskn[1].skc.wpCmd = kCmdWpsDismiss;
  data.rgskn[1].skc.grfFlags = 0;
  const LRESULT lResult = SHNotificationAdd(&data);
  // The flag follows the shell's answer: after a failed add it stays FALSE, so the next priority
  // call tries again.
  if (lResult == ERROR_SUCCESS) {
    KWLOG_T(u"CMainFrame::RemoveWPSBubble: WPS bubble INSERTED");
    m_bWpsBubble = TRUE;
  } else {
    KWLOG_C(u"CMainFrame::InsertWPSBubble: Unable to add WPS call bubble, error = %d", static_cast<int>(lResult));
  }
}

void CMainFrame::RemoveWPSBubble() {
  KWLOG_T(u"CMainFrame::RemoveWPSBubble: Removing WPS bubble");
  // The call-end bubble uses the same CLSID, so the id is what picks out this one. If the removal
  // fails the flag stays TRUE, and a later call event that checks it tries again.
  const LRESULT lResult = SHNotificationRemove(&kClsidLinkwarden, kNotifyWps);
  if (lResult == ERROR_SUCCESS) {
    KWLOG_T(u"CMainFrame::RemoveWPSBubble: WPS bubble REMOVED");
    m_bWpsBubble = FALSE;
  } else {
    KWLOG_C(u"CMainFrame::RemoveWPSBubble: Unable to remove WPS call bubble, error = %d", static_cast<int>(lResult));
  }
}

void CMainFrame::AddEmergencyIcon() {
  const std::u16string strTitle = LoadResString(kStrEmergencyTitle);
  // The number stands between two resource strings and is empty until OnPhoneNumber has kept one.
  const std::u16string strBody =
      LoadResString(kStrEmergencyModeBody) + m_szPhoneNumber + LoadResString(kStrEmergencyModeEnd);
  SHNOTIFICATIONDATA data{};
  data.cbStruct = sizeof(data);
  data.dwID = kNotifyEmergency;
  data.npPriority = SHNP_INFORM;
  data.csDuration = kBubbleSeconds;
  data.hicon = static_cast<HICON>(
      LoadImageW(m_pApp->m_hResources, MAKEINTRESOURCEW(kIconEmergency), IMAGE_ICON, 16, 16, 0));
  data.grfFlags = SHNF_CRITICAL | SHNF_FORCEMESSAGE | SHNF_DISPLAYON;
  data.clsid = kClsidEmergency;
  data.hwndSink = m_hWnd;
  data.pszHTML = strBody.c_str();
  data.pszTitle = strTitle.c_str();
  const LRESULT lResult = SHNotificationAdd(&data);
  // The shell keeps its own copy of the icon.
  if (data.hicon != nullptr) DestroyIcon(data.hicon);
  if (lResult != ERROR_SUCCESS) KWLOG_C(u"Fail to insert emergency icon lRes = %d", static_cast<int>(lResult));
}

void CMainFrame::OnEmergencyEntered() {
  m_bEmergencyMode = TRUE;
  AddEmergencyIcon();
}

// With the flag cleared, a later OnEmergencyHangup returns at once and starts no new timer.
void CMainFrame::OnEmergencyExited() {
  m_bEmergencyMode = FALSE;
  StopEmergencyTimer();
  SHNotificationRemove(&kClsidEmergency, kNotifyEmergency);
}

// Starts what follows a call while emergency mode lasts: carrier 2 gets the 300000 ms
// (five-minute) timer, carrier 1 the changed text, others both. OnCallType undoes the same parts
// per carrier, so the two switches must be changed together.
LRESULT CMainFrame::OnEmergencyHangup() {
  if (!m_bEmergencyMode) return 1;
  switch (m_pApp->m_nCarrier) {
    case 2:
      // Setting a timer with an id already running on this window restarts it, so a second hangup
      // begins the five minutes again.
      m_uEmergencyTimer = SetTimer(m_hWnd, kTimerEmergency, kEmergencyWindowMs, nullptr);
      break;
    case 1:
      UpdateEmergencyIcon(1);
      break;
    default:
      m_uEmergencyTimer = SetTimer(m_hWnd, kTimerEmergency, kEmergencyWindowMs, nullptr);
      UpdateEmergencyIcon(1);
      break;
  }
  return 1;
}

// 1 selects the text for an ended call; any other value brings back the text AddEmergencyIcon
// uses.
void CMainFrame::UpdateEmergencyIcon(int nValue) {
  KWLOG_T(u"UpdateEmergencyICon with value %d", nValue);
  const std::u16string strBody =
      nValue == 1 ? LoadResString(kStrEmergencyCallEnded) + m_szPhoneNumber + LoadResString(kStrEmergencyEndsSoon)
                  : LoadResString(kStrEmergencyModeBody) + m_szPhoneNumber + LoadResString(kStrEmergencyModeEnd);
  SHNOTIFICATIONDATA data{};
  data.cbStruct = sizeof(data);
  // Reading the present notification first fills the struct. When that fails, nothing is updated
  // and the icon keeps its text.
  LRESULT lResult = SHNotificationGetData(&kClsidEmergency, kNotifyEmergency, &data);
  if (lResult != ERROR_SUCCESS) {
    KWLOG_C(u"SHNotificationGetData failed with value %d", static_cast<int>(lResult));
    return;
  }
  data.pszHTML = strBody.c_str();
  // SHNUM_HTML limits the update to the body text. strBody owns that text and must outlive this
  // call.
  lResult = SHNotificationUpdate(SHNUM_HTML, &data);
  if (lResult != ERROR_SUCCESS) KWLOG_C(u"SHNotificationUpdate failed with value %d", static_cast<int>(lResult));
}

}  // namespace linkwarden
