// The RTN page (page index 6): shows the provisioning identity and resets the
// modem's configuration parameters (RTN reset); on carrier index 1, outside
// clear mode, the reset also erases owner details and reboots the host.
#include "dialogpack/handsetkit_ids.h"
#include "handsetkit.h"
#include "pageframe.h"
#include "pages.h"
#include "provision.h"

using namespace dialogpack::handsetkit;

namespace {

constexpr DWORD kRtnResetValue = 2;
constexpr DWORD kCleanHostBoot = 0;

constexpr char16_t kFullRtnQuestion[] =
    u"You are about to perform a RTN reset of your modem configuration parameters and erase owner details. It may "
    u"take up to 180 seconds.  Are you sure you want to continue?";
constexpr char16_t kClearRtnQuestion[] =
    u"You are about to perform a RTN reset of your modem configuration parameters.  Depending on module and "
    u"version, it may take up to 40 seconds.  Are you sure you want to continue?";

// One text buffer serves the three text fields in turn. "%X" prints the ESN in hex without leading
// zeros, so 0x00A1B2C3 appears as A1B2C3.
void FillRtnFields(HWND hDlg, const ProvisionInfo& info) {
  WCHAR szText[kTextChars];
  StringCchPrintfW(szText, kTextChars, u"%X", info.dwEsn);
  SetDlgItemTextW(hDlg, kCtlEsn, szText);
  // The count stops the read at the end of szField16, so a field filled to its last character,
  // with no terminator, is not read past its end.
  StringCchCopyNW(szText, kTextChars, info.szField16, std::size(info.szField16));
  SetDlgItemTextW(hDlg, kCtlMdn, szText);
  FormatMin(info, szText, kTextChars);
  SetDlgItemTextW(hDlg, kCtlMin, szText);
  // FALSE makes SetDlgItemInt print these three values as unsigned.
  SetDlgItemInt(hDlg, kCtlPrlVersion, info.wField112, FALSE);
  SetDlgItemInt(hDlg, kCtlRtnValueA, info.dwField116, FALSE);
  SetDlgItemInt(hDlg, kCtlRtnValueB, info.wField120, FALSE);
}

BOOL OnInitRTNDialog(HWND hDlg) {
  const UINT uBar = g_bListMode ? kBarRtnList : kBarRtnDirect;
  if (!InitPageFrame(hDlg, u"OnInitRTNDialog", 0, uBar, nullptr)) return FALSE;
  ProvisionInfo& info = SharedProvisionInfo();
  // A failed read is logged and nothing more: the page still opens, with its fields not filled in,
  // and the reset command stays available.
  if (!GetProvisionInfo(&info, &g_stApiStatus)) {
    KW_LOG_HERE();
    LogC(u"GetMSL failed");
  } else {
    FillRtnFields(hDlg, info);
  }
  g_hActiveDlg = hDlg;
  return TRUE;
}

void DoRtnReset() {
  KW_LOG_HERE();
  LogC(u"Do RTN reset");
  // Decided once, before the question, so that the text the user agrees to, the host boot and the
  // failure message all follow the same choice. On another carrier, or in clear mode, the shorter
  // question is asked and the host is not booted.
  const BOOL bFull = g_nCarrier == kCarrierPelorus && !g_bClearMode;
  // Any answer other than Yes leaves here, before the wait cursor is set and before anything is
  // sent to the modem.
  if (MessageBoxW(nullptr, bFull ? kFullRtnQuestion : kClearRtnQuestion, u"", MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
    return;
  SetWaitCursor();
  if (RtnReset(kRtnResetValue, &g_stApiStatus)) {
    // Requested once RtnReset has succeeded, and ahead of the host boot, which could otherwise
    // take the program down before the request goes out.
    SetEquipmentState(kEquipmentReset, &g_stApiStatus);
    if (bFull) {
      KW_LOG_HERE();
      LogW(u"Calling InitiateHostBoot");
      InitiateHostBoot(kCleanHostBoot, &g_stApiStatus);
    }
  } else if (bFull) {
    KW_LOG_HERE();
    LogC(u"WndProcRTN: RTN reset failed");
    MessageBoxW(nullptr, u"RTN reset failed", u"", MB_OK);
  } else {
    KW_LOG_HERE();
    LogC(u"WndProcRTN: RTN/CLEAR reset failed");
    MessageBoxW(nullptr, u"RTN/CLEAR reset failed", u"", MB_OK);
  }
  SetNormalCursor();
}

BOOL CALLBACK WndProcRTN(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_INITDIALOG:
      return RunPageInit(hDlg, u"OnInitRTNDialog()", OnInitRTNDialog);
    case WM_COMMAND:
      if (LOWORD(wParam) == kCmdRtnReset) {
        DoRtnReset();
        return TRUE;
      }
      break;
    case WM_SIZE:
      if (wParam == SIZE_MINIMIZED) {
        DestroyWindow(hDlg);
        PostQuitMessage(0);
        BroadcastEnd();
      }
      // WM_SIZE is answered here whether minimized or not, so PageDefaultProc does not see it on
      // this page.
      return TRUE;
    default:
      break;
  }
  return PageDefaultProc(hDlg, uMsg, wParam, lParam);
}

const PageDialog kRtnPage = {u"CreateRTNDlg", u"RTNDlgClass", kDlgRtn, WndProcRTN, TRUE};

}  // namespace

BOOL CreateRTNDlg(HWND hParent) { return RunPageDialog(kRtnPage, hParent); }
