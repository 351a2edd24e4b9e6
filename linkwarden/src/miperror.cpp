// The Mobile-IP error dialogs: which message a code shows (a repeated code
// may show another), and the modeless dialogs that show them.
#include "app.h"
#include "commonkit.h"
#include "dialogpack/linkwarden_ids.h"
#include "mainframe.h"

namespace linkwarden {

namespace {

using namespace dialogpack::linkwarden;

// The dialog objects of CMainFrame, by position.
enum EMipDialog : int {
  // The values index CMainFrame's m_rgpMipDlg, so their order must match the order in which that
  // array is filled, and their count of 17 must stay equal to kMipDialogs.
  kMip1025, kMip1027, kMip1039, kMip1040, kMip1044, kMip1030, kMip1031, kMip1032, kMip1045,
  kMip1024, kMip1028, kMip1029, kMip1042, kMip1043, kMip1041, kMip1026, kMip1033,
};

// {first code, last code, dialog, dialog when the code repeats the previous one}
struct CMipRow {
  // Both ends are inclusive; a single code is written as a row whose two ends are equal.
  DWORD dwFirst;
  DWORD dwLast;
  int nDialog;
  // Differs from nDialog only where a second failure in a row with the same code gets another
  // message.
  int nRepeated;
};
// The ranges do not overlap, so the order of the rows does not matter. Code 67 gives kMip1039 at
// first and kMip1040 when it follows another 67; code 77 is in no row and gives no dialog.
constexpr CMipRow kMipRows[] = {
    {64, 65, kMip1025, kMip1025},   {128, 129, kMip1025, kMip1025},
    {66, 66, kMip1027, kMip1027},   {68, 68, kMip1027, kMip1027},     {100, 101, kMip1027, kMip1027},
    {130, 130, kMip1027, kMip1027}, {132, 132, kMip1027, kMip1027},   {140, 141, kMip1027, kMip1027},
    {67, 67, kMip1039, kMip1040},   {69, 69, kMip1044, kMip1044},
    {70, 74, kMip1030, kMip1030},   {76, 76, kMip1030, kMip1030},     {79, 79, kMip1030, kMip1030},
    {104, 106, kMip1030, kMip1030}, {134, 135, kMip1030, kMip1030},   {137, 137, kMip1030, kMip1030},
    {139, 139, kMip1030, kMip1030},
    {75, 75, kMip1031, kMip1032},   {96, 96, kMip1031, kMip1032},     {138, 138, kMip1031, kMip1032},
    {80, 82, kMip1045, kMip1024},   {88, 88, kMip1045, kMip1024},
    {97, 99, kMip1028, kMip1029},   {131, 131, kMip1042, kMip1043},   {133, 133, kMip1041, kMip1041},
    {136, 136, kMip1026, kMip1026}, {1012, 1012, kMip1033, kMip1033},
};

constexpr DWORD kMipNotActivated = 1012;

}  // namespace

int MipDialogFor(DWORD dwCode, bool bRepeated) {
  for (const CMipRow& row : kMipRows) {
    if (dwCode >= row.dwFirst && dwCode <= row.dwLast) return bRepeated ? row.nRepeated : row.nDialog;
  }
  return -1;
}

// Returns 1 when the event is passed over and 0 once it has been taken, also when no dialog
// matches or one could not be created. Events passed over leave m_dwPrevMipError alone, so they do
// not count towards a repeat.
LRESULT CMainFrame::OnMipError(DWORD dwCode) {
  // While the provisioning mark is set, errors are kept from the user except 1012.
  if (m_pApp->m_Arbitrator.GetProvisioningMark() && dwCode != kMipNotActivated) return 1;
  if (m_pApp->m_nCarrier != 1) {
    KWLOG_T(u"LINKWARDEN receives a MIP fail Event %d but no display because m_nCarrier = %d", static_cast<int>(dwCode),
            m_pApp->m_nCarrier);
    return 1;
  }
  KWLOG_T(u"LINKWARDEN receives a MIP fail Event %d", static_cast<int>(dwCode));
  const int nDialog = MipDialogFor(dwCode, dwCode == m_dwPrevMipError);
  if (nDialog >= 0) {
    CMipErrDlg& dialog = *m_rgpMipDlg[nDialog];
    // A dialog that is still open is used again with new text. A different code can open a second
    // dialog beside it, as each object keeps its own window.
    if (dialog.Window() != nullptr || dialog.Create(*this, m_pApp->m_hResources)) {
      dialog.Show(LoadResString(dialog.Message()).c_str(), dwCode, dwCode != kMipNotActivated);
    }
  }
  // Set after the lookup, which needs the older value: 67, 67, 75 picks kMip1039, kMip1040,
  // kMip1031.
  m_dwPrevMipError = dwCode;
  return 0;
}

bool CMipErrDlg::Create(CMainFrame& owner, HINSTANCE hResources) {
  m_pOwner = &owner;
  m_hResources = hResources;
  HRSRC hInfo = FindResourceW(hResources, MAKEINTRESOURCEW(kDlgMipError), RT_DIALOG);
  HGLOBAL hTemplate = hInfo != nullptr ? LoadResource(hResources, hInfo) : nullptr;
  auto* pTemplate = hTemplate != nullptr ? static_cast<LPCDLGTEMPLATEW>(LockResource(hTemplate)) : nullptr;
  if (pTemplate == nullptr) return false;
  m_hDlg = CreateDialogIndirectParamW(hResources, pTemplate, nullptr, &CMipErrDlg::DlgProc,
                                      reinterpret_cast<LPARAM>(this));
  if (m_hDlg == nullptr) return false;
  // DlgProc reads the object from here. Until this line it has it only in WM_INITDIALOG, from
  // lParam, so its null checks are needed for other messages sent during creation.
  SetWindowLongPtrW(m_hDlg, DWLP_USER, reinterpret_cast<LONG_PTR>(this));

  SHMENUBARINFO bar{};
  bar.cbSize = sizeof(bar);
  bar.hwndParent = m_hDlg;
  bar.nToolBarId = kBarMipClose;
  bar.hInstRes = hResources;
  // Both bars are made up front and the style picks the one that shows. A failure here does not
  // fail the dialog: Create still returns true.
  if (SHCreateMenuBar(&bar)) {
    m_hBarClose = bar.hwndMB;
    bar.nToolBarId = kBarMipActivate;
    bar.hwndMB = nullptr;
    if (SHCreateMenuBar(&bar)) {
      m_hBarActivate = bar.hwndMB;
      SHINITDLGINFO init{};
      init.dwMask = SHIDIM_FLAGS;
      init.hDlg = m_hDlg;
      init.dwFlags = SHIDIF_SIZEDLGFULLSCREEN;
      if (!SHInitDialog(&init)) KWLOG_C(u"Failed SHInitDialog");
      const bool bActivate = (m_dwStyle & kActivateBar) != 0;
      ShowWindow(m_hBarActivate, bActivate ? SW_SHOW : SW_HIDE);
      ShowWindow(m_hBarClose, bActivate ? SW_HIDE : SW_SHOW);
    }
  }
  for (const auto& [wControl, dwBit] : {std::pair<WORD, DWORD>{kCtlMipMessage, kShowMessage},
                                        std::pair<WORD, DWORD>{kCtlMipErrorNumber, kShowNumber}}) {
    HWND hControl = GetDlgItem(m_hDlg, wControl);
    if (hControl == nullptr) continue;
    const bool bOn = (m_dwStyle & dwBit) != 0;
    EnableWindow(hControl, bOn ? TRUE : FALSE);
    ShowWindow(hControl, bOn ? SW_SHOW : SW_HIDE);
  }
  return true;
}

void CMipErrDlg::Show(LPCWSTR pszMessage, DWORD dwCode, bool bWithNumber) {
  if (m_hDlg == nullptr) return;
  SetDlgItemTextW(m_hDlg, kCtlMipMessage, pszMessage);
  // Without the number, as for 1012, the title and the number control keep what they had.
  if (bWithNumber) {
    WCHAR szText[64];
    swprintf(szText, 64, u"(Error %d)", static_cast<int>(dwCode));
    SetDlgItemTextW(m_hDlg, kCtlMipErrorNumber, szText);
    swprintf(szText, 64, u"MIP Error %d", static_cast<int>(dwCode));
    SetWindowTextW(m_hDlg, szText);
  }
  ShowWindow(m_hDlg, SW_SHOW);
  SetForegroundWindow(m_hDlg);
  BringWindowToTop(m_hDlg);
}

BOOL CALLBACK CMipErrDlg::DlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  auto* pThis = reinterpret_cast<CMipErrDlg*>(GetWindowLongPtrW(hDlg, DWLP_USER));
  switch (uMsg) {
    case WM_INITDIALOG:
      pThis = reinterpret_cast<CMipErrDlg*>(lParam);
      if (pThis != nullptr) pThis->m_hDlg = hDlg;
      return TRUE;
    case WM_SIZE:
      if (pThis != nullptr) {
        RelayoutDialog(pThis->m_hResources, hDlg,
                       MAKEINTRESOURCEW(InWideMode() ? kDlgMipErrorWide : kDlgMipErrorTall));
      }
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(hDlg);
      return TRUE;
    case WM_COMMAND:
      // 0 is a menu or button click and 1 an accelerator; other notification codes from controls
      // are ignored.
      if (HIWORD(wParam) == 0 || HIWORD(wParam) == 1) {
        const WORD wCommand = LOWORD(wParam);
        if (wCommand == kCmdMipClose) {
          DestroyWindow(hDlg);
        } else if (wCommand == kCmdMipActivate) {
          if (pThis != nullptr && pThis->m_pOwner != nullptr) pThis->m_pOwner->StartClientProvisioning();
          DestroyWindow(hDlg);
        }
        if (pThis != nullptr) pThis->m_hDlg = nullptr;
      }
      return TRUE;
    case WM_DESTROY:
      // Forgetting the handle makes the next error create a new window instead of showing a
      // destroyed one; this also covers a close through WM_CLOSE.
      if (pThis != nullptr) pThis->m_hDlg = nullptr;
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace linkwarden
