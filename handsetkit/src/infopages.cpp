// The information pages: the configuration page (page index 25) with the
// modem's PRL, firmware, chipset and hardware texts read through the modem
// API library, the version page (index 9, the shared version page in its
// modal form) and the empty browser page (index 14).
#include "dialogpack/handsetkit_ids.h"
#include "handsetkit.h"
#include "pageframe.h"
#include "pages.h"
#include "versionpage.h"

using namespace dialogpack::handsetkit;

namespace {

// The room the page offers the modem API library for each text, in bytes,
// and the buffers it reads them into (zeroed before each call).
constexpr BYTE kOrloTextBytes = 88;
constexpr size_t kOrloBufferBytes = 600;

struct ConfigRow {
  WORD wLabel;
  LPCWSTR pszLabel;
  WORD wValue;
};
constexpr ConfigRow kConfigRows[] = {
    {kCtlTechnologyLabel, u"Technology:", kCtlTechnology}, {kCtlQlicLabel, u"QLIC:", kCtlQlic},
    {kCtlPrlLabel, u"PRL Version:", kCtlPrl},               {kCtlChipsetLabel, u"Chipset:", kCtlChipset},
    {kCtlAmssLabel, u"AMSS Version:", kCtlAmss},            {kCtlDeviceLabel, u"Device Version:", kCtlDevice},
    {kCtlHardwareLabel, u"Hardware Version:", kCtlHardware},
};

// An 8-bit text of the library, converted from the ANSI code page into a field.
void SetNarrowText(HWND hDlg, int nId, const char* pszText) {
  WCHAR szText[kOrloTextBytes + 1] = {};
  MultiByteToWideChar(CP_ACP, 0, pszText, kOrloTextBytes, szText, kOrloTextBytes);
  szText[kOrloTextBytes] = 0;
  SetDlgItemTextW(hDlg, nId, szText);
}

void FillConfigPage(HWND hDlg) {
  for (const ConfigRow& row : kConfigRows) {
    SetDlgItemTextW(hDlg, row.wLabel, row.pszLabel);
    SendDlgItemMessageW(hDlg, row.wValue, EM_SETREADONLY, TRUE, 0);
  }
  WCHAR szText[kTextChars];
  WORD wPrl = 0;
  if (g_orlo.GetPRLVersion != nullptr) g_orlo.GetPRLVersion(&wPrl);
  StringCchPrintfW(szText, kTextChars, u"%d", wPrl);
  SetDlgItemTextW(hDlg, kCtlPrl, szText);

  WCHAR szHardware[kOrloBufferBytes / sizeof(WCHAR)] = {};
  if (g_orlo.GetHardwareRevisionW != nullptr) g_orlo.GetHardwareRevisionW(kOrloTextBytes, szHardware);
  szHardware[std::size(szHardware) - 1] = 0;
  StringCchPrintfW(szText, kTextChars, u"%s", szHardware);
  SetDlgItemTextW(hDlg, kCtlHardware, szText);

  char szAmss[kOrloBufferBytes] = {};
  char szBoot[kOrloBufferBytes] = {};
  char szPri[kOrloBufferBytes] = {};
  if (g_orlo.GetFirmwareRevisions != nullptr)
    g_orlo.GetFirmwareRevisions(kOrloTextBytes, szAmss, kOrloTextBytes, szBoot, kOrloTextBytes, szPri);
  SetNarrowText(hDlg, kCtlAmss, szAmss);

  char szChipset[kOrloBufferBytes] = {};
  if (g_orlo.GetChipsetName != nullptr) g_orlo.GetChipsetName(kOrloTextBytes, szChipset);
  SetNarrowText(hDlg, kCtlChipset, szChipset);
}

BOOL InitConfigDlg(HWND hDlg) {
  HWND hMenuBar = nullptr;
  if (!InitPageFrame(hDlg, u"InitConfigDlg", 0, kBarDone, &hMenuBar)) return FALSE;
  ShowWindow(hMenuBar, SW_SHOW);
  FillConfigPage(hDlg);
  g_hActiveDlg = hDlg;
  return TRUE;
}

BOOL CALLBACK ConfigDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_INITDIALOG) return RunPageInit(hDlg, u"InitConfigDlg", InitConfigDlg);
  return PageDefaultProc(hDlg, uMsg, wParam, lParam);
}

BOOL InitBrowserDlg(HWND hDlg) { return InitPageFrame(hDlg, u"InitBrowserDlg", 0, kBarDone, nullptr); }

BOOL CALLBACK BrowserDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_INITDIALOG) return RunPageInit(hDlg, u"InitBrowserDlg", InitBrowserDlg);
  return PageDefaultProc(hDlg, uMsg, wParam, lParam);
}

// The version page in handsetkit: the framework's title, menu bar and full
// screen (not topmost), then a fresh read of the version record.
BOOL InitHandsetVersionPage(HWND hDlg) {
  HWND hMenuBar = nullptr;
  if (!InitPageFrame(hDlg, u"InitVersionInfoDlg", kStrVersionTitle, kBarDone, &hMenuBar)) return FALSE;
  ShowWindow(hMenuBar, SW_SHOW);
  ReadVersionRecord();
  FillVersionList(hDlg);
  return TRUE;
}

int VersionPageCarrier() { return g_nCarrier; }

const PageDialog kConfigPage = {u"CreateConfigDlg", u"ConfigDlgClass", kDlgConfig, ConfigDlgProc, TRUE};
const PageDialog kBrowserPage = {u"CreateBrowserDlg", u"BrowserDlgClass", kDlgBrowser, BrowserDlgProc, FALSE};

}  // namespace

BOOL CreateConfigDlg(HWND hParent) { return RunPageDialog(kConfigPage, hParent); }
BOOL CreateBrowserDlg(HWND hParent) { return RunPageDialog(kBrowserPage, hParent); }

void SetUpVersionPage() {
  VersionPageSetupInfo info = {};
  info.hInstance = g_hInstance;
  info.hResInstance = g_hResInstance;
  info.pfnCarrier = VersionPageCarrier;
  info.pfnInit = InitHandsetVersionPage;
  info.phFocusOnDone = &g_hListView;
  VersionPageSetup(&info);
}
