// The test-call pages: the loopback page (page index 4), which places a CDMA
// test call with a chosen service option and follows it through the radio
// status, and the pass-through page (index 11), which switches the modem into
// pass-through (PT) or diagnostic (DM) mode and back.
//
// The loopback page hangs up only the test call it placed itself: the radio's
// hang-up ends every call, so without a test call of its own up the page
// never asks for it, and a voice call the user has up is left alone.
#include "aygshell.h"
#include "dialogpack/handsetkit_ids.h"
#include "handsetkit.h"
#include "pageframe.h"
#include "pages.h"
#include "testcall.h"

using namespace dialogpack::handsetkit;

namespace {

constexpr int kNumberChars = 300;  // 299 characters and the terminator
constexpr DWORD kMenuBarInfoSize = 36;

// ---- loopback page ----

DWORD g_dwTestServiceOption = 0;  // the option of the last dial
// Set by a successful dial and cleared by a successful hang-up or a disconnect that leaves no test
// call. Opening the page does not reset it, so a test call placed earlier is still known as the
// page's own.
BOOL g_bOwnTestCall = FALSE;      // a test call this page placed is up
HWND g_hConnectBar = nullptr;
HWND g_hDisconnectBar = nullptr;
HWND g_hCallStatus = nullptr;

// Does nothing while the page has no status field, before its controls are set up and after
// WM_DESTROY.
void SetCallStatus(UINT uString) {
  if (g_hCallStatus != nullptr) SetTextFromPack(g_hCallStatus, uString);
}

void HangUpTestCall() {
  // Both conditions are needed: the flag says this page dialed, and the radio status says the
  // current call is a test call. If a voice call has taken its place, the type differs and nothing
  // is sent.
  if (!g_bOwnTestCall || g_stRilStatus.m_dwCallType != kCallTypeTest) {
    KWLOG_W(u"HangUp not sent: no test call of this page is up");
    return;
  }
  KWLOG_T(u"Called HangUp");
  SetCallStatus(kStrHangingUp);
  // The flag is kept when the hang-up fails, so the user can try again.
  if (HangUp(&g_stApiStatus)) {
    g_bOwnTestCall = FALSE;
  } else {
    KWLOG_C(u"Err = %d ,ErrDesc=%s", g_stApiStatus.code, g_stApiStatus.text);
  }
}

// Acts on g_stRilStatus as it stands, so callers refresh it first. It updates the ownership flag,
// carries out the action DecideCallState chose and then writes the status line.
void ShowCallState() {
  KWLOG_W(u"call type %d,NonDataCallStatus %d ,DataCallStatus %d,serviceOption=%d", g_stRilStatus.m_dwCallType,
          g_stRilStatus.m_dwNonDataCallStatus, g_stRilStatus.m_dwDataCallStatus, g_dwTestServiceOption);
  const CallStateView view = DecideCallState(g_stRilStatus);
  if (view.pszLog != nullptr) KWLOG_D(u"%s", view.pszLog);
  // A disconnect that leaves no test call: the page has none of its own now.
  if (g_stRilStatus.m_dwCallEvent == RILAPI_CALLEVENT_ENDED && g_stRilStatus.m_dwCallType != kCallTypeTest)
    g_bOwnTestCall = FALSE;
  switch (view.action) {
    case CallAction::HangUp:
      HangUpTestCall();
      break;
    case CallAction::ShowDisconnectBar:
      // The hang-up bar appears only for a call of this page, because its command would be ignored
      // for any other.
      if (g_bOwnTestCall) ToggleWindowPair(g_hConnectBar, g_hDisconnectBar, TRUE);
      break;
    case CallAction::ShowConnectBar:
      ToggleWindowPair(g_hConnectBar, g_hDisconnectBar, FALSE);
      break;
    case CallAction::None:
      break;
  }
  // InitLoopBackDlg calls this before the status field is known; the flag and the action are
  // handled by then, and only the text is left out.
  if (g_hCallStatus == nullptr) return;
  WCHAR szType[kTextChars] = {};
  WCHAR szStatus[kTextChars] = {};
  WCHAR szLine[2 * kTextChars];
  // Both buffers start empty, so an id of 0 simply leaves that part out of the line.
  if (view.uCallType != 0) LoadPackString(view.uCallType, szType, kTextChars);
  if (view.uStatus != 0) LoadPackString(view.uStatus, szStatus, kTextChars);
  ComposeCallStatus(szType, szStatus, szLine, std::size(szLine));
  // This replaces the hanging-up text if the action above has just shown it.
  SetWindowTextW(g_hCallStatus, szLine);
}

void DialTestCall(HWND hDlg) {
  WCHAR szNumber[kNumberChars] = {};
  GetDlgItemTextW(hDlg, kCtlDialNumber, szNumber, kNumberChars);
  SetCallStatus(kStrDialing);
  const LRESULT nEntry = SendDlgItemMessageW(hDlg, kCtlTestOption, CB_GETCURSEL, 0, 0);
  // Without a selection CB_GETCURSEL gives -1, and the option of the last dial stays in use.
  if (nEntry >= 0 && nEntry < kTestServiceOptionCount) g_dwTestServiceOption = g_aTestServiceOptions[nEntry].dwOption;
  KWLOG_T(u" Called Dial for num %s", szNumber);
  if (DialEx(szNumber, kCallTypeTest, g_dwTestServiceOption, &g_stApiStatus)) {
    // Ownership is taken only when the dial was accepted; from here on HangUpTestCall may end the
    // call.
    g_bOwnTestCall = TRUE;
    return;
  }
  SetCallStatus(kStrDialFailed);
  KWLOG_C(u"Err = %d ,ErrDesc=%s", g_stApiStatus.code, g_stApiStatus.text);
}

// Runs on each edit of the number field and cuts the text at the first character AcceptedDialChars
// rejects: "12a3" becomes "12", so what follows the bad character goes too.
void FilterDialNumber(HWND hDlg) {
  HWND hField = GetDlgItem(hDlg, kCtlDialNumber);
  WCHAR szText[kNumberChars] = {};
  GetWindowTextW(hField, szText, kNumberChars);
  const size_t cchKept = AcceptedDialChars(szText);
  // Leaving accepted text alone also ends the recursion: writing the cut text can raise EN_UPDATE
  // again, and that second pass returns here.
  if (szText[cchKept] == 0) return;
  szText[cchKept] = 0;
  SetWindowTextW(hField, szText);
  MessageBeep(0xFFFFFFFF);
  // Replacing the text moves the caret, so it is put back at the end for the user to go on typing.
  SendMessageW(hField, EM_SETSEL, cchKept, cchKept);
}

void InitLoopBackControls(HWND hDlg) {
  g_hCallStatus = GetDlgItem(hDlg, kCtlCallStatus);
  SetDlgItemTextFromPack(hDlg, kCtlTestOptionLabel, kStrTestOptionLabel);
  SetDlgItemTextFromPack(hDlg, kCtlDialNumberLabel, kStrDialNumberLabel);
  HWND hList = GetDlgItem(hDlg, kCtlTestOption);
  SendMessageW(hList, CB_RESETCONTENT, 0, 0);
  for (const TestServiceOption& row : g_aTestServiceOptions) {
    WCHAR szText[kTextChars];
    LoadPackString(row.wString, szText, kTextChars);
    SendMessageW(hList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(szText));
  }
  // The first option is preselected, so a dial without a choice uses table entry 0.
  SendMessageW(hList, CB_SETCURSEL, 0, 0);
}

// One of the page's two menu bars; on failure the user is told and the page ends.
bool CreateLoopBackBar(HWND hDlg, WORD wBar, LPCWSTR pszName, HWND* phBar) {
  SHMENUBARINFO mbi = {};
  mbi.cbSize = kMenuBarInfoSize;
  mbi.hwndParent = hDlg;
  mbi.nToolBarId = wBar;
  mbi.hInstRes = g_hResInstance;
  if (SHCreateMenuBar(&mbi)) {
    *phBar = mbi.hwndMB;
    return true;
  }
  WCHAR szText[kTextChars];
  StringCchPrintfW(szText, kTextChars, u"InitLoopBackDlg::SHCreateMenuBar %s Falied", pszName);
  MessageBoxW(nullptr, szText, u"", MB_OK);
  KWLOG_C(u"InitLoopBackDlg:SHCreateMenuBar %s Failed", pszName);
  // The dialog is ended here, so a caller that gets false must only return.
  EndDialog(hDlg, -1);
  return false;
}

// Does its own setup instead of calling InitPageFrame, because this page needs two menu bars and
// swaps them as a call comes and goes.
BOOL InitLoopBackDlg(HWND hDlg) {
  // Handles from an earlier opening are dropped before ShowCallState can use them.
  g_hConnectBar = g_hDisconnectBar = g_hCallStatus = nullptr;
  RefreshRilStatus();
  ShowCallState();
  SetTextFromPack(hDlg, kStrLoopbackTitle);
  if (!CreateLoopBackBar(hDlg, kBarLoopbackConnect, u"CONNECT_SUBMENU", &g_hConnectBar)) return FALSE;
  if (!CreateLoopBackBar(hDlg, kBarLoopbackDisconnect, u"DISCONNECT_SUBMENU", &g_hDisconnectBar)) return FALSE;
  // Both bars exist by now; this starts the page with the dial bar.
  ToggleWindowPair(g_hConnectBar, g_hDisconnectBar, FALSE);
  SHINITDLGINFO shidi = {};
  shidi.dwMask = SHIDIM_FLAGS;
  shidi.hDlg = hDlg;
  shidi.dwFlags = SHIDIF_SIZEDLGFULLSCREEN;
  if (!SHInitDialog(&shidi)) {
    MessageBoxW(nullptr, u"InitLoopBackDlg::SHInitDialog Falied", u"", MB_OK);
    KWLOG_C(u"InitLoopBackDlg:SHInitDialog Failed");
    EndDialog(hDlg, -1);
    return FALSE;
  }
  SetFocus(hDlg);
  InitLoopBackControls(hDlg);
  return TRUE;
}

BOOL CALLBACK LoopBackDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM /*lParam*/) {
  // The message number is looked up at run time and cannot be a case label, so it is tested before
  // the switch.
  if (uMsg == g_messages[linkwarden::RIL_STATUS_CHANGED]) {
    // ShowCallState reads the shared status, so the refresh has to come first.
    RefreshRilStatus();
    ShowCallState();
    return FALSE;
  }
  switch (uMsg) {
    case WM_INITDIALOG:
      return RunPageInit(hDlg, u"InitLoopBackDlg", InitLoopBackDlg);
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kCmdDial:
          DialTestCall(hDlg);
          return TRUE;
        case kCmdHangUp:
          HangUpTestCall();
          return TRUE;
        case kCmdDone:
          EndPageToList(hDlg);
          return TRUE;
        case kCtlDialNumber:
          // Filtering happens on EN_UPDATE, which an edit control sends before it redraws, so a
          // rejected character is removed before it is shown.
          if (HIWORD(wParam) == EN_UPDATE) FilterDialNumber(hDlg);
          return TRUE;
        default:
          return FALSE;
      }
    case WM_SIZE:
      return TRUE;
    case WM_DESTROY:
      // The windows go away with the page; cleared handles make SetCallStatus and the end of
      // ShowCallState do nothing afterwards.
      g_hConnectBar = g_hDisconnectBar = g_hCallStatus = nullptr;
      return FALSE;
    default:
      return FALSE;
  }
}

// ---- pass-through page ----

BOOL g_bPassThruIdle = TRUE;  // neither mode was started from the page

// The one box stands for two modes: checked is DM, unchecked is PT.
void SetModeBox(HWND hDlg, BOOL bChecked) {
  SendDlgItemMessageW(hDlg, kCtlDmMode, BM_SETCHECK, bChecked ? BST_CHECKED : BST_UNCHECKED, 0);
}
BOOL ModeBoxChecked(HWND hDlg) {
  return SendDlgItemMessageW(hDlg, kCtlDmMode, BM_GETCHECK, 0, 0) == BST_CHECKED;
}
// Keeps the flag and the box in step. The box is locked while a mode runs because StopSelectedMode
// reads it to learn which mode to stop; a change in between would stop the wrong one.
void SetIdle(HWND hDlg, BOOL bIdle) {
  g_bPassThruIdle = bIdle;
  EnableWindow(GetDlgItem(hDlg, kCtlDmMode), bIdle);
}

void InitializePassThruDlg(HWND hDlg) {
  // Both start at 0, so a failed query that writes nothing counts as that mode being off.
  DWORD dwPt = 0;
  DWORD dwDm = 0;
  if (!GetPTMode(&dwPt, &g_stApiStatus)) KWLOG_C(u"InitializePassThruDlg:Cannot determine PT Mode");
  if (!GetDMMode(&dwDm, &g_stApiStatus)) KWLOG_C(u"InitializePassThruDlg:Cannot determine DM Mode");
  SetIdle(hDlg, TRUE);
  // A mode that was already running is taken over: the box is set to match it and locked, so Stop
  // works without a Start from this page. If both modes are reported, DM is handled last and
  // decides the box.
  if (dwPt != 0) {
    KWLOG_D(u"InitializePassThruDlg:Already in PT Mode");
    SetModeBox(hDlg, FALSE);
    SetIdle(hDlg, FALSE);
  }
  if (dwDm != 0) {
    KWLOG_D(u"InitializePassThruDlg:Already in Download Mode");
    SetModeBox(hDlg, TRUE);
    SetIdle(hDlg, FALSE);
  }
}

BOOL InitPassThruDlg(HWND hDlg) {
  // List mode and direct mode use different menu bars for the same page.
  const UINT uBar = g_bListMode ? kBarSession : kBarPassThruDirect;
  if (!InitPageFrame(hDlg, u"InitPassThruDlg", 0, uBar, nullptr)) return FALSE;
  HBITMAP hBitmap = LoadBitmapW(g_hResInstance, MAKEINTRESOURCEW(kBmpPassThru));
  SendDlgItemMessageW(hDlg, kCtlPassThruPicture, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(hBitmap));
  SetDlgItemTextFromPack(hDlg, kCtlPassThruText, kStrPassThruText);
  InitializePassThruDlg(hDlg);
  g_hActiveDlg = hDlg;
  return TRUE;
}

void StartSelectedMode(HWND hDlg) {
  BOOL bStarted = FALSE;
  if (ModeBoxChecked(hDlg)) {
    bStarted = StartDMMode(0, &g_stApiStatus);
    if (!bStarted) KWLOG_C(u"StartDMMode Failed");
  } else {
    bStarted = StartPTMode(&g_stApiStatus);
    if (!bStarted) KWLOG_C(u"StartPTMode Failed");
  }
  // A failed start leaves the page idle, with the box free for another choice.
  SetIdle(hDlg, !bStarted);
}

void StopSelectedMode(HWND hDlg) {
  SetWaitCursor();
  // The box still shows the mode that was started, because SetIdle locked it.
  if (ModeBoxChecked(hDlg)) {
    if (StopDMMode(&g_stApiStatus)) {
      SetIdle(hDlg, TRUE);
    } else {
      KWLOG_C(u"StopDMMode Failed");
      // The mode counts as still running after a failed stop, so Stop stays available and the box
      // stays locked.
      SetIdle(hDlg, FALSE);
    }
  } else if (StopPTMode(&g_stApiStatus)) {
    SetIdle(hDlg, TRUE);
    // Leaving PT mode is followed by a modem reset; leaving DM mode is not.
    SetEquipmentState(kEquipmentReset, &g_stApiStatus);
  } else {
    KWLOG_C(u"StopPTMode Failed");
    SetIdle(hDlg, FALSE);
  }
  SetNormalCursor();
}

BOOL CALLBACK PassThruDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_INITDIALOG:
      return RunPageInit(hDlg, u"InitPassThruDlg", InitPassThruDlg);
    case WM_SIZE:
      if (wParam == SIZE_MINIMIZED) {
        DestroyWindow(hDlg);
        PostQuitMessage(0);
        BroadcastEnd();
      }
      return TRUE;
    case WM_ACTIVATE:
      // A low word of 0 means the window is being deactivated, and then the focus is left alone.
      if (LOWORD(wParam) != 0) SetFocus(hDlg);
      return TRUE;
    case WM_INITMENUPOPUP: {
      HMENU hMenu = reinterpret_cast<HMENU>(wParam);
      // The menu is brought up to date each time it opens, so exactly one of Start and Stop can be
      // chosen, according to g_bPassThruIdle.
      EnableMenuItem(hMenu, kCmdStart, MF_BYCOMMAND | (g_bPassThruIdle ? MF_ENABLED : MF_GRAYED));
      EnableMenuItem(hMenu, kCmdStop, MF_BYCOMMAND | (g_bPassThruIdle ? MF_GRAYED : MF_ENABLED));
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kCmdStart:
          StartSelectedMode(hDlg);
          return TRUE;
        case kCmdStop:
          StopSelectedMode(hDlg);
          return TRUE;
        // Exit and Done leave the switch for PageDefaultProc, while other unknown commands stop at
        // the FALSE below.
        case kCmdExit:
        case kCmdDone:
          break;
        default:
          return FALSE;
      }
      break;
    default:
      break;
  }
  return PageDefaultProc(hDlg, uMsg, wParam, lParam);
}

const PageDialog kLoopBackPage = {u"CreateLoopBackDlg", u"LoopBackDlgClass", kDlgLoopback, LoopBackDlgProc, FALSE};
const PageDialog kPassThruPage = {u"CreatePassThruDlg", u"PassThruDlgClass", kDlgPassThru, PassThruDlgProc, TRUE};

}  // namespace

BOOL CreateLoopBackDlg(HWND hParent) { return RunPageDialog(kLoopBackPage, hParent); }
BOOL CreatePassThruDlg(HWND hParent) { return RunPageDialog(kPassThruPage, hParent); }
