// The SPC gate and the SPC dialog. The code lives only in g_dwSpc: it is
// never logged, shown or written anywhere.
#include "spcgate.h"

#include "dialogpack/handsetkit_ids.h"
#include "handsetkit.h"
#include "modulerestart.h"
#include "pageframe.h"
#include "pages.h"

using namespace dialogpack::handsetkit;

namespace {

constexpr int kSpcChars = 6;

HWND g_hSpcMenuBar = nullptr;

BOOL InitSPCValidation(HWND hDlg) {
  if (!InitPageFrame(hDlg, u"InitSPCValidation", kStrSpcTitle, kBarDone, &g_hSpcMenuBar)) return FALSE;
  // Six typed digits give at most 999999, which fits the long that _wtol returns in OnSpcOk.
  SetLimitText(GetDlgItem(hDlg, kCtlSpcCode), kSpcChars);
  g_hActiveDlg = hDlg;
  return TRUE;
}

// OK: the field must hold digits only; its value becomes the code (-1 when
// it is empty).
void OnSpcOk(HWND hDlg) {
  WCHAR szCode[kTextChars];
  GetDlgItemTextW(hDlg, kCtlSpcCode, szCode, kTextChars);
  // An empty field skips the loop and is accepted. The first character that is not a digit keeps
  // the dialog open and leaves g_dwSpc as it was.
  for (const WCHAR* p = szCode; *p != 0; ++p) {
    if (!iswdigit(*p)) {
      MessageBoxW(hDlg, u"please Enter only Digits!", u"Err", MB_ICONHAND);
      // This early exit has to wipe the buffer itself, since it returns before the wipe at the
      // end.
      ClearSecret(szCode, sizeof(szCode));
      return;
    }
  }
  // Leading zeros do not survive the conversion: "001234" is remembered as 1234. The value -1
  // means that no code is remembered, and RunSpcGate tests for it.
  g_dwSpc = szCode[0] != 0 ? _wtol(szCode) : -1;
  ClearSecret(szCode, sizeof(szCode));
  EndPageToList(hDlg);
}

BOOL CALLBACK SPCValidationDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_INITDIALOG:
      return RunPageInit(hDlg, u"InitSPCValidation", InitSPCValidation);
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kCmdDone:
          OnSpcOk(hDlg);
          return TRUE;
        case kCmdExit:
          EndPageAndProgram(hDlg);
          return TRUE;
        default:
          break;
      }
      break;
    case WM_SIZE:
      if (wParam == SIZE_MINIMIZED) {
        DestroyWindow(hDlg);
        PostQuitMessage(0);
        BroadcastEnd();
        return TRUE;
      }
      // Other size changes go on to PageDefaultProc.
      break;
    default:
      break;
  }
  return PageDefaultProc(hDlg, uMsg, wParam, lParam);
}

const PageDialog kSpcDialog = {u"CreateSPCValidation", u"SPCValidationClass", kDlgSpc, SPCValidationDlgProc, TRUE};

}  // namespace

BOOL CreateSPCValidation(HWND hParent) { return RunPageDialog(kSpcDialog, hParent); }

SpcAnswer CheckRememberedSpc() {
  g_bSpcValidated = FALSE;
  // The driver gets a local copy, so g_dwSpMode changes only when the code is accepted.
  DWORD dwMode = g_dwSpMode;
  if (!ValidateSpc(static_cast<DWORD>(g_dwSpc), &dwMode, &g_stApiStatus)) {
    // This test has to come before the code is forgotten: a module that is restarting would
    // otherwise cost the user a correct code.
    if (IsWorthWaitingFor(g_stApiStatus)) {
      // Nothing was checked: the code is neither right nor wrong yet.
      KWLOG_T(u"SPC validation waits for the module: %d", g_stApiStatus.code);
      return SpcAnswer::kModuleAway;
    }
    KW_LOG_HERE();
    LogC(u"SPC validation Failed");
    // With -1 stored, the next RunSpcGate opens the dialog again; nothing is asked here.
    g_dwSpc = -1;
    return SpcAnswer::kRefused;
  }
  g_dwSpMode = dwMode;
  KW_LOG_HERE();
  WriteLog(KW_LOG_TRACE, u"SPC validation is done spMode is %d", g_dwSpMode);
  g_bSpcValidated = TRUE;
  return SpcAnswer::kAccepted;
}

SpcAnswer RunSpcGate(HWND hParent) {
  g_bSpcValidated = FALSE;
  // A remembered code skips the dialog. If the dialog cannot be created, that is logged and the
  // check below still decides the answer.
  if (g_dwSpc == -1 && !CreateSPCValidation(hParent)) {
    KW_LOG_HERE();
    LogC(u"Unable to create the SPC dialog");
  }
  return CheckRememberedSpc();
}

// A refused code and an absent module both come back as FALSE; a caller that must tell them apart
// needs RunSpcGate.
BOOL PassSpcGate(HWND hParent) { return RunSpcGate(hParent) == SpcAnswer::kAccepted ? TRUE : FALSE; }

BOOL RecheckSpc() {
  // The mode is received and dropped: g_dwSpMode and g_bSpcValidated keep the result of the last
  // gate.
  DWORD dwMode = 0;
  if (!ValidateSpc(static_cast<DWORD>(g_dwSpc), &dwMode, &g_stApiStatus)) {
    KW_LOG_HERE();
    LogC(u"SPC check before a save failed: %d", g_stApiStatus.code);
    return FALSE;
  }
  return TRUE;
}
