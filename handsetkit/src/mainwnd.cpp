// The main window, its list and the handshake with the session arbitrator.
//
// The window asks the arbitrator for the modem when it is created
// (HANDSETKIT_BEGIN) and grants the modem to itself when no answer comes
// within 10 s. Once granted it opens the entry's page, or the main list, and
// the page runs modally inside the grant's handler.
#include "mainwnd.h"

#include "aygshell.h"
#include "dialogpack/handsetkit_ids.h"
#include "engineering.h"
#include "handsetkit.h"
#include "menutables.h"
#include "pageframe.h"
#include "pageindex.h"

using namespace dialogpack::handsetkit;

namespace {

constexpr DWORD kMenuBarInfoSize = 36;
constexpr DWORD kListExtendedStyle = 0x2828;
constexpr DWORD kPowerOnWaitMs = 1000;

// The entry's screen was opened: a later grant (the arbitrator answering after
// the program granted itself the modem) does not open it a second time.
BOOL g_bScreenPrepared = FALSE;

BOOL CreateMainMenu(HWND hWnd) {
  SHMENUBARINFO mbi = {};
  mbi.cbSize = kMenuBarInfoSize;
  mbi.hwndParent = hWnd;
  mbi.dwFlags = SHCMBF_HIDESIPBUTTON;
  mbi.nToolBarId = kBarMain;
  mbi.hInstRes = g_hResInstance;
  if (!SHCreateMenuBar(&mbi)) {
    KW_LOG_HERE();
    LogC(u"CreateMainMenu:SHCreateMenuBar Failed");
    return FALSE;
  }
  ShowWindow(mbi.hwndMB, SW_SHOW);
  return TRUE;
}

BOOL IsVoiceSupported() {
  DWORD dwFeatures = 0;
  if (!GetProductFeatures(dwFeatures)) {
    KW_LOG_HERE();
    LogC(u"CreateERIWindow  Failed to Get Product Features");
    return TRUE;
  }
  return (dwFeatures & KW_FEATURE_VOICE) != 0;
}

void InitializeList(HWND /*hWnd*/, HWND hList) {
  KW_LOG_HERE();
  WriteLog(KW_LOG_TRACE, u":InitializeList nCarrier=%d ,dwActiveTab = %d", g_nCarrier, g_dwActiveTab);
  SendMessageW(hList, LVM_DELETEALLITEMS, 0, 0);

  const MenuTable table = SelectMenuTable(g_dwActiveTab, g_nCarrier, IsVoiceSupported());
  for (size_t i = 0; i < table.cRows; ++i) {
    LVITEMW item = {};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = static_cast<int>(i);
    item.pszText = const_cast<LPWSTR>(table.pRows[i].name);
    item.cchTextMax = kMenuNameChars;
    item.lParam = reinterpret_cast<LPARAM>(&table.pRows[i]);
    SendMessageW(hList, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  }

  SetFocus(hList);
  LVITEMW state = {};
  state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  state.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(hList, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&state));
}

// Runs when the modem is granted: the entry's page, or the main list.
BOOL PrepareResourceDlg(HWND hWnd) {
  KW_LOG_HERE();
  WriteLog(KW_LOG_TRACE, u"PrepareResourceDlgID nCarrier=%d ,dwActiveTab = %d", g_nCarrier, g_dwActiveTab);
  g_bScreenPrepared = TRUE;

  EntryPage page = {};
  if (GetEntryPage(g_dwActiveTab, g_nCarrier, &page)) {
    g_bListMode = FALSE;
    if (InitializeTabFromIndex(hWnd, page.dwPage, page.bNeedsSpc, FALSE)) return TRUE;
    KW_LOG_HERE();
    LogC(u"InitializeTabFromIndex Falied");
    if (g_dwActiveTab == kEntryAuthKey) MessageBoxW(nullptr, u"InitializeTabFromIndex Failed Dlg", u"", MB_OK);
    return FALSE;
  }

  g_bListMode = TRUE;
  g_hListView = CreateListView(hWnd);
  if (g_hListView == nullptr) {
    KW_LOG_HERE();
    LogC(u"Falied to create List view");
    return FALSE;
  }
  InitializeList(hWnd, g_hListView);
  return TRUE;
}

// Opens the selected row of the main list.
void OnListNotify(HWND hWnd) {
  const int nRow = static_cast<int>(SendMessageW(g_hListView, LVM_GETSELECTIONMARK, 0, 0));
  if (nRow == -1) return;
  LVITEMW item = {};
  item.mask = LVIF_PARAM;
  item.iItem = nRow;
  if (!SendMessageW(g_hListView, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)) || item.lParam == 0) return;
  const MenuRow* pRow = reinterpret_cast<const MenuRow*>(item.lParam);

  // Only a dial code opens the RTN page in clear mode: no menu row is named so.
  if (g_nCarrier == kCarrierPelorus) g_bClearMode = wcscmp(pRow->name, g_rgDialCodes[7].pszLetters) == 0;
  if (!InitializeTabFromIndex(hWnd, pRow->page, pRow->needsSpc, pRow->alwaysCheckSpc)) {
    KW_LOG_HERE();
    LogC(u"Can not create dialog %d", pRow->page);
  }
}

void StopBeginTimer(HWND hWnd) { KillTimer(hWnd, g_uBeginTimer); }

void OnGranted(HWND hWnd) {
  StopBeginTimer(hWnd);
  if (g_bScreenPrepared) {
    KW_LOG_HERE();
    LogW(u"HANDSETKIT_BEGIN_ACK after the screen was opened: ignored");
    return;
  }
  if (!PrepareResourceDlg(hWnd) && !g_bListMode) {
    KW_LOG_HERE();
    LogC(u"PrepareResourceDlg Failed");
    StopBeginTimer(hWnd);
    DestroyListView(g_hListView);
    PostQuitMessage(0);
    DestroyWindow(g_hMainWnd);
    BroadcastEnd();
  }
}

// A refusal, or the arbitrator's order to leave.
void OnRefusedOrExit(HWND hWnd, BOOL bExit) {
  StopBeginTimer(hWnd);
  if (!bExit && g_dwActiveTab == kEntryPassThru) {
    KW_LOG_HERE();
    LogC(u"Ignored HANDSETKIT_BEGIN_NACK to allow PassThru to run");
    if (!g_bScreenPrepared) PrepareResourceDlg(hWnd);
    return;
  }
  DestroyListView(g_hListView);
  if (bExit && g_dwActiveTab != kEntryPassThru) {
    PostQuitMessage(0);
    BroadcastEnd();
  }
}

LRESULT OnCreateMainWnd(HWND hWnd) {
  g_hMainWnd = hWnd;
  BroadcastMessage(linkwarden::HANDSETKIT_BEGIN);
  g_uBeginTimer = SetTimer(hWnd, kBeginTimerId, kBeginTimeoutMs, nullptr);
  if (!CreateMainMenu(hWnd)) {
    KW_LOG_HERE();
    LogC(u"Failed to CreateMainMenu");
    KW_LOG_HERE();
    LogC(u"Failed to OnCreateMainWnd");
    if (HWND hParent = GetParent(hWnd)) PostMessageW(hParent, WM_CLOSE, 0, 0);
    BroadcastEnd();
    return -1;  // the window is not made
  }
  return 0;
}

LRESULT CALLBACK MainWndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // The registered messages first.
  if (uMsg == g_messages[linkwarden::HANDSETKIT_BEGIN_ACK]) {
    OnGranted(hWnd);
    return 0;
  }
  if (uMsg == g_messages[linkwarden::HANDSETKIT_BEGIN_NACK] || uMsg == g_messages[linkwarden::HANDSETKIT_EXIT]) {
    OnRefusedOrExit(hWnd, uMsg == g_messages[linkwarden::HANDSETKIT_EXIT]);
    return 0;
  }
  if (uMsg == g_messages[linkwarden::RIL_STATUS_CHANGED]) {
    // A page that went while the radio was off could not stop the debug
    // mode (the driver takes no such request then): with the radio back,
    // the stop is sent, unless a page has the debug mode on again. The modem
    // left the debug mode with the radio, also when the page went before it
    // heard so.
    if (g_bDebugModeAsked && RefreshRilStatus()) {
      if (g_stRilStatus.m_dwPowerState == kPowerOff) {
        g_bDebugMode = FALSE;
      } else if (!g_bDebugMode && g_stRilStatus.m_dwPowerState == kPowerOn) {
        StopDebugModeOnce();
      }
    }
    return DefWindowProcW(hWnd, uMsg, wParam, lParam);
  }

  switch (uMsg) {
    case WM_CREATE:
      return OnCreateMainWnd(hWnd);
    case WM_TIMER:
      if (wParam == kBeginTimerId) {
        // No answer from the arbitrator: go on as if it had granted the modem.
        StopBeginTimer(hWnd);
        BroadcastMessage(linkwarden::HANDSETKIT_BEGIN_ACK);
      }
      return 0;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kCmdSelect:
          OnListNotify(hWnd);
          return 0;
        case kCmdExit:
          DestroyWindow(hWnd);
          BroadcastEnd();
          return 0;
        default:
          break;
      }
      break;
    case WM_NOTIFY: {
      const NMHDR* pHeader = reinterpret_cast<const NMHDR*>(lParam);
      if (pHeader != nullptr && pHeader->idFrom == kMainListId && pHeader->code == static_cast<UINT>(LVN_ITEMACTIVATE))
        OnListNotify(hWnd);
      return 0;
    }
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE && g_hActiveDlg != nullptr) ShowWindow(g_hActiveDlg, SW_SHOW);
      return 0;
    case WM_SIZE:
      if (wParam == SIZE_MINIMIZED) DestroyWindow(hWnd);
      return 0;
    case WM_DESTROY:
      DestroyListView(g_hListView);
      g_hListView = nullptr;
      PostQuitMessage(0);
      BroadcastEnd();
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hWnd, uMsg, wParam, lParam);
}

}  // namespace

HWND CreateListView(HWND hParent) {
  RECT rc = {};
  GetClientRect(hParent, &rc);
  HWND hList = CreateWindowExW(0, WC_LISTVIEWW, u"",
                               WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_NOSORTHEADER | LVS_NOCOLUMNHEADER |
                                   LVS_SINGLESEL | LVS_REPORT,
                               rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, hParent,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(kMainListId)), g_hInstance, nullptr);
  if (hList == nullptr) return nullptr;
  SendMessageW(hList, LVM_SETEXTENDEDLISTVIEWSTYLE, kListExtendedStyle, kListExtendedStyle);
  LVCOLUMNW column = {};
  column.mask = LVCF_WIDTH | LVCF_SUBITEM;
  column.cx = (rc.right - rc.left) - 10;
  SendMessageW(hList, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
  return hList;
}

void DestroyListView(HWND hList) {
  if (IsWindow(hList)) DestroyWindow(hList);
}

BOOL ToggleWindowPair(HWND hFirst, HWND hSecond, BOOL bShowSecond) {
  ShowWindow(hFirst, bShowSecond ? SW_HIDE : SW_SHOW);
  ShowWindow(hSecond, bShowSecond ? SW_SHOW : SW_HIDE);
  return TRUE;
}

BOOL RegisterMainWndClass() {
  g_bScreenPrepared = FALSE;
  WNDCLASSW wc = {};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = MainWndProc;
  wc.hInstance = g_hInstance;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = g_szWindowClass;
  if (RegisterClassW(&wc) == 0) {
    KW_LOG_HERE();
    LogC(u"Failed to RegisterClass %d,", GetLastError());
    return FALSE;
  }
  return TRUE;
}

BOOL CreateMainWnd(int nShowCmd) {
  HWND hWnd = CreateWindowExW(0, g_szWindowClass, g_szTitle, WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, g_hInstance, nullptr);
  if (hWnd == nullptr) {
    KW_LOG_HERE();
    LogC(u"CreateWindow failed with error %d", GetLastError());
    return FALSE;
  }
  g_hMainWnd = hWnd;
  ShowWindow(hWnd, nShowCmd);
  UpdateWindow(hWnd);
  return TRUE;
}

BOOL CheckHandsetKitCanrun() {
  if (g_dwActiveTab == kEntryPassThru) return TRUE;
  if (g_stRilStatus.m_dwPowerState != kPowerOn) {
    if (!SetEquipmentState(kEquipmentOn, &g_stApiStatus)) {
      KW_LOG_HERE();
      LogC(u"Power state is %d can not run HandsetKit", g_stRilStatus.m_dwPowerState);
      return FALSE;
    }
    Sleep(kPowerOnWaitMs);
    RefreshRilStatus();
  }
  return g_stRilStatus.m_dwPowerState == kPowerOn;
}
