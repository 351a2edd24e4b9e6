// The Version information page (see versionpage.h).
#include "versionpage.h"

#include <cstring>

#include "commctrl.h"
#include "commonkit.h"
#include "dialogpack/shared_ids.h"


namespace {

using namespace dialogpack::shared;

// Keeps the module's setup and the last version record in two file-level variables, and shows the
// record as a two-column list of label and value. VersionPageSetup has to run first, because the
// resource instance, the carrier callback and the optional initialiser come from it. WM_INITDIALOG
// queries the record and fills the list, while WM_SIZE fills it again from the stored record
// without a new query. The row table decides order and visibility, and the carrier index is
// compared with it at each fill. The same page procedure serves both a dialog procedure and a
// window procedure.
constexpr int kTitleChars = 600;
constexpr int kListMargin = 5;

// A copy of the caller's structure, so that structure may go away after VersionPageSetup.
// phFocusOnDone is copied as an address only, so the HWND it points to must stay valid for as long
// as the page can be closed.
VersionPageSetupInfo g_stSetup{};
// Zero until the first ReadVersionRecord; a fill before that shows empty texts.
MODEMVERSIONINFO g_stVersionRecord{};

// Which carriers show a row, with the log line of a row left out.
enum class Shown { Always, NotGsm, BrindleOnly, GsmOnly };

struct VersionRow {
  WORD wLabel;
  VersionField field;
  Shown shown;
};

// The list in its order (label string, value, shown when).
constexpr VersionRow kVersionRows[] = {
    {kStrVersionDriver, kVersionDriver, Shown::Always},
    {kStrVersionSdk, kVersionSdk, Shown::Always},
    {kStrVersionUsbDriver, kVersionUsbDriver, Shown::Always},
    {kStrVersionBoardLibrary, kVersionBoardLibrary, Shown::Always},
    {kStrVersionHardware, kVersionHardware, Shown::Always},
    {kStrVersionBoot, kVersionBoot, Shown::Always},
    {kStrVersionFirmware, kVersionFirmware, Shown::Always},
    {kStrVersionPrl, kVersionPrl, Shown::NotGsm},
    {kStrVersionEri, kVersionEri, Shown::BrindleOnly},
    {kStrVersionPri, kVersionPri, Shown::NotGsm},
    {kStrVersionEsn, kVersionEsn, Shown::NotGsm},
    {kStrVersionImei, kVersionImei, Shown::GsmOnly},
    {kStrVersionImsi, kVersionImsi, Shown::GsmOnly},
    {kStrVersionMeid, kVersionMeid, Shown::NotGsm},
};
// Adding or removing a row stops the build until this count is changed too.
static_assert(sizeof(kVersionRows) / sizeof(kVersionRows[0]) == 14, "fourteen rows");

constexpr int kCarrierGsm = -2;
constexpr int kCarrierBrindle = 2;

// Without a callback the index is 0, which is neither the GSM nor the Brindle value: the seven
// common rows and the four NotGsm rows show, eleven in all.
int Carrier() { return g_stSetup.pfnCarrier != nullptr ? g_stSetup.pfnCarrier() : 0; }

bool RowShown(Shown shown, int nCarrier) {
  switch (shown) {
    case Shown::Always:
      return true;
    case Shown::NotGsm:
      return nCarrier != kCarrierGsm;
    case Shown::BrindleOnly:
      return nCarrier == kCarrierBrindle;
    case Shown::GsmOnly:
      return nCarrier == kCarrierGsm;
  }
  return false;
}

// Logs why a row is missing, by the row's condition and not by the carrier at hand. An Always row
// is never left out, so its case does nothing.
void LogRowLeftOut(Shown shown) {
  switch (shown) {
    case Shown::BrindleOnly:
      KWLOG_D(u"Do not load anything....this version info tab is not for any carrier other that BRINDLE");
      break;
    case Shown::NotGsm:
      KWLOG_D(u"Do not load anything....this version info tab is not for GSM");
      break;
    case Shown::GsmOnly:
      KWLOG_D(u"Do not load anything....this version info tab is not for CDMA");
      break;
    case Shown::Always:
      break;
  }
}

// A text field of the record, read within its array.
template <size_t N>
void CopyField(const WCHAR (&field)[N], LPWSTR pszOut, size_t cchOut) {
  // The search for the terminator stops at N, so a field that fills its whole array is not read
  // past its end. A text longer than the output is cut and still terminated.
  const size_t length = wcsnlen(field, N);
  StringCchCopyNW(pszOut, cchOut, field, length);
}

// A zero number becomes the text "0", not an empty one, so after a failed read the PRL row shows 0
// while the text rows are blank.
void NumberText(DWORD dwValue, LPWSTR pszOut, size_t cchOut) { StringCchPrintfW(pszOut, cchOut, u"%u", dwValue); }

LPCWSTR TemplateName(bool bWide) { return MAKEINTRESOURCEW(bWide ? kDlgVersionInfoWide : kDlgVersionInfo); }

void InsertColumn(HWND hList, int nColumn, int nWidth) {
  // Only the width is valid in the mask, so the column gets no header text.
  LVCOLUMNW column{};
  column.mask = LVCF_WIDTH;
  column.cx = nWidth;
  SendMessageW(hList, LVM_INSERTCOLUMNW, static_cast<WPARAM>(nColumn), reinterpret_cast<LPARAM>(&column));
}

BOOL VersionDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM) { return VersionPageProc(hDlg, uMsg, wParam); }

LRESULT VersionWndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // A handled message returns 1 here; whatever the page procedure refuses must reach
  // DefWindowProcW, or the window would lose its default behaviour.
  if (VersionPageProc(hWnd, uMsg, wParam)) return TRUE;
  return DefWindowProcW(hWnd, uMsg, wParam, lParam);
}

}  // namespace

void VersionPageSetup(const VersionPageSetupInfo* pInfo) {
  // NULL resets the setup: no instances, no callbacks and carrier index 0.
  g_stSetup = pInfo != nullptr ? *pInfo : VersionPageSetupInfo{};
}

const MODEMVERSIONINFO* VersionRecord() { return &g_stVersionRecord; }

// With no output buffer nothing is written; with a NULL record or an unlisted field the result is
// an empty string. ESN and IMSI both read szIdentity, and the row table keeps them apart: a GSM
// carrier shows it as IMSI, the others as ESN.
void VersionFieldText(const MODEMVERSIONINFO* pRecord, VersionField field, LPWSTR pszOut, size_t cchOut) {
  if (pszOut == nullptr || cchOut == 0) return;
  pszOut[0] = 0;
  if (pRecord == nullptr) return;
  switch (field) {
    case kVersionDriver: CopyField(pRecord->szDriverVersion, pszOut, cchOut); break;
    case kVersionSdk: CopyField(pRecord->szSdkVersion, pszOut, cchOut); break;
    case kVersionUsbDriver: CopyField(pRecord->szUsbDriverVersion, pszOut, cchOut); break;
    case kVersionBoardLibrary: CopyField(pRecord->szBoardLibVersion, pszOut, cchOut); break;
    case kVersionHardware: CopyField(pRecord->szHardwareVersion, pszOut, cchOut); break;
    case kVersionBoot: CopyField(pRecord->szBootVersion, pszOut, cchOut); break;
    case kVersionFirmware: CopyField(pRecord->szFirmwareVersion, pszOut, cchOut); break;
    case kVersionPrl: NumberText(pRecord->wPrlVersion, pszOut, cchOut); break;
    case kVersionEri: NumberText(pRecord->wEriVersion, pszOut, cchOut); break;
    case kVersionPri: CopyField(pRecord->szPriVersion, pszOut, cchOut); break;
    case kVersionEsn: CopyField(pRecord->szIdentity, pszOut, cchOut); break;
    case kVersionImei: CopyField(pRecord->szImei, pszOut, cchOut); break;
    case kVersionImsi: CopyField(pRecord->szIdentity, pszOut, cchOut); break;
    case kVersionMeid: CopyField(pRecord->szMeid, pszOut, cchOut); break;
  }
}

void SetTopmostPage(HWND hDlg) {
  SetWindowLongW(hDlg, GWL_STYLE, GetWindowLongW(hDlg, GWL_STYLE) | 0x8);
  SetWindowPos(hDlg, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

BOOL ReadVersionRecord() {
  RilApiStatus status{};
  // The query fills a local record, so the page's own is replaced in one assignment and holds
  // either a full successful read or zeros.
  MODEMVERSIONINFO record{};
  const BOOL bRead = GetVersionInfo(&record, &status);
  // A failed read shows empty values, never those of an earlier read.
  g_stVersionRecord = bRead ? record : MODEMVERSIONINFO{};
  if (!bRead) KWLOG_W(u"GetVersionInfo failed, error = %d, %s", status.code, status.text);
  return bRead;
}

void FillVersionList(HWND hDlg) {
  HWND hList = GetDlgItem(hDlg, kCtlVersionList);
  if (hList == nullptr) return;
  // With 0 as the mask in wParam, the list takes the value as its whole extended style instead of
  // merging it with the bits already set.
  SendMessageW(hList, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, 0x820);

  RECT client{};
  GetClientRect(hDlg, &client);
  const int nWidth = (client.right - client.left) - 2 * kListMargin;
  const int nHeight = (client.bottom - client.top) - 2 * kListMargin;
  SetWindowPos(hList, nullptr, client.left + kListMargin, client.top + kListMargin, nWidth, nHeight,
               SWP_NOZORDER | SWP_NOACTIVATE);

  // Two columns whatever ran before: a fill after a resize makes no third.
  for (int i = 0; i < 16 && SendMessageW(hList, LVM_DELETECOLUMN, 0, 0); ++i) {
  }
  // The two widths add up to nWidth + 250, so the value column runs past the visible area and long
  // values can be scrolled to. A client width of 240 gives nWidth 230, a first column of 55 and a
  // second of 425.
  const int nFirst = nWidth / 2 - 60;
  InsertColumn(hList, 0, nFirst);
  InsertColumn(hList, 1, nWidth - nFirst + 250);

  SendMessageW(hList, LVM_DELETEALLITEMS, 0, 0);
  // Asked once per fill, so all rows are judged by the same carrier even if the index changes
  // meanwhile.
  const int nCarrier = Carrier();
  int nRow = 0;
  for (const VersionRow& row : kVersionRows) {
    if (!RowShown(row.shown, nCarrier)) {
      LogRowLeftOut(row.shown);
      continue;
    }
    WCHAR szLabel[kTitleChars] = {};
    LoadStringW(g_stSetup.hResInstance, row.wLabel, szLabel, kTitleChars);
    WCHAR szValue[256] = {};
    VersionFieldText(&g_stVersionRecord, row.field, szValue, 256);
    if (row.field == kVersionMeid && szValue[0] == 0) KWLOG_D(u"MEID is not present.");

    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    // nRow counts the rows inserted so far, not the table index, so rows left out leave no gaps.
    item.iItem = nRow;
    item.pszText = szLabel;
    // The item carries its label's string id, which identifies the row whatever its position.
    item.lParam = row.wLabel;
    const LRESULT inserted = SendMessageW(hList, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    // A failed insert gives -1, which is no valid item for the value text; nRow stays, so the next
    // row takes this place.
    if (inserted < 0) continue;
    LVITEMW value{};
    // LVM_SETITEMTEXTW takes the item index from wParam, so only the subitem and the text are
    // needed here and no mask is set.
    value.iSubItem = 1;
    value.pszText = szValue;
    SendMessageW(hList, LVM_SETITEMTEXTW, static_cast<WPARAM>(inserted), reinterpret_cast<LPARAM>(&value));
    ++nRow;
  }
}

BOOL InitVersionInfoDlg(HWND hDlg) {
  WCHAR szTitle[kTitleChars] = {};
  LoadStringW(g_stSetup.hResInstance, kStrVersionTitle, szTitle, kTitleChars);
  SetWindowTextW(hDlg, szTitle);
  SetTopmostPage(hDlg);
  // Must come before the fill, which reads only the stored record. The result is not checked:
  // after a failed read the page still opens.
  ReadVersionRecord();
  FillVersionList(hDlg);
  return TRUE;
}

BOOL VersionPageProc(HWND hDlg, UINT uMsg, WPARAM wParam) {
  switch (uMsg) {
    case WM_INITDIALOG: {
      const BOOL bDone = g_stSetup.pfnInit != nullptr ? g_stSetup.pfnInit(hDlg) : InitVersionInfoDlg(hDlg);
      // A failed initialiser is only logged; the page stays open, and TRUE lets the dialog manager
      // set the default focus.
      if (!bDone) KWLOG_C(u"InitVersionInfoDlg Failed");
      return TRUE;
    }
    case WM_SIZE:
      RelayoutDialog(g_stSetup.hResInstance, hDlg, TemplateName(InWideMode() != FALSE));
      // Runs after the new layout because it sizes the list from the client area, replacing the
      // position the template gave it.
      FillVersionList(hDlg);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) != kCmdDone) return FALSE;
      EndDialog(hDlg, 0);
      // The handle is read through the pointer at this moment, so the module may set or change it
      // after VersionPageSetup.
      if (g_stSetup.phFocusOnDone != nullptr && *g_stSetup.phFocusOnDone != nullptr) SetFocus(*g_stSetup.phFocusOnDone);
      return TRUE;
    default:
      return FALSE;
  }
}

BOOL CreateVersionInfoDlg(HWND) {
  WNDCLASSW windowClass{};
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = VersionWndProc;
  windowClass.hInstance = g_stSetup.hInstance;
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  windowClass.lpszClassName = u"VersionInfoDlgClass";
  if (RegisterClassW(&windowClass) == 0) {
    // Saved at once, since later calls may overwrite the thread's last error; the same holds after
    // DialogBoxParamW below.
    const DWORD dwError = GetLastError();
    // The class stays registered after the first run, so a second opening in the same process
    // lands here and goes on normally.
    if (dwError != ERROR_CLASS_ALREADY_EXISTS) {
      WCHAR szText[128];
      StringCchPrintfW(szText, 128, u"CreateVersionInfoDlg::Falied to RegisterClass %d,", dwError);
      MessageBoxW(nullptr, szText, u"", MB_OK);
      KWLOG_C(u"CreateVersionInfoDlg::Falied to RegisterClass %d,", dwError);
      return FALSE;
    }
  }
  const INT_PTR result = DialogBoxParamW(g_stSetup.hResInstance, MAKEINTRESOURCEW(kDlgVersionInfo), nullptr,
                                         VersionDlgProc, 0);
  // Only -1 means failure; the page ends itself with EndDialog(hDlg, 0), so a normal close gives
  // 0.
  if (result == -1) {
    const DWORD dwError = GetLastError();
    WCHAR szText[128];
    StringCchPrintfW(szText, 128, u"CreateVersionInfoDlg::Falied to Create Dialog %d,", dwError);
    MessageBoxW(nullptr, szText, u"", MB_OK);
    KWLOG_C(u"CreateVersionInfoDlg::Falied to Create Dialog %d,", dwError);
    return FALSE;
  }
  return TRUE;
}
