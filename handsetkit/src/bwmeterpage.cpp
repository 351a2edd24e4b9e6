// The bandwidth meter (page index 21): the uplink and downlink throughput of
// the data call, measured once a second by a poller thread of its own from
// the modem's packet byte counters.
//
// The poller is stopped by its stop flag and stop event, which also end its
// sleep between polls; it is waited for until it has left any modem call and
// is never terminated, so no lock of commonkit is ever left held.
#include <atomic>

#include "commctrl.h"
#include "dialogpack/handsetkit_ids.h"
#include "handsetkit.h"
#include "meter.h"
#include "pageframe.h"
#include "pages.h"

using namespace dialogpack::handsetkit;

namespace {

constexpr UINT_PTR kCallCheckTimer = 625;  // CALL_CHECK_TIMER
constexpr UINT kCallCheckMs = 3000;
constexpr DWORD kPollMs = 999;
// Not a limit on the wait: after this time StopPoller only logs that the poller is still busy and
// then goes on waiting.
constexpr DWORD kPollerStopMs = 8000;
constexpr DWORD kPollerExitCode = 999;
// Carries no values; the page reads the atomics when it handles the message, so one that arrives
// late shows the current figures and not those of the poll that posted it.
constexpr UINT WM_METER_VALUES = WM_USER + 1;
constexpr DWORD kDataCallActive = 1;  // RilStatus word 10

// The meter values: written by the poller, read by the page after its
// WM_USER + 1. Each is one word; a display may combine two neighbouring polls.
std::atomic<DWORD> g_dwRxNow{0};
std::atomic<DWORD> g_dwTxNow{0};
std::atomic<float> g_fRxAvg{0};
std::atomic<float> g_fTxAvg{0};
std::atomic<DWORD> g_dwRxTotal{0};
std::atomic<DWORD> g_dwTxTotal{0};

// The poller's stop flag and the event that ends its sleep at once.
std::atomic<bool> g_bStopPoller{false};
HANDLE g_hStopEvent = nullptr;
HANDLE g_hPoller = nullptr;

// Page values (user-interface thread only).
struct Direction {
  WORD wMaxList, wMaxLabel, wNowBar, wAvgBar, wNow, wAvg, wNowPeak, wAvgPeak, wTotal;
  float fFactor;
  DWORD dwNowPeak;
  DWORD dwAvgPeak;
};
Direction g_up = {kCtlUpMaxSpeed, kCtlUpMaxLabel, kCtlUpNowBar, kCtlUpAvgBar, kCtlUpNow,
                  kCtlUpAvg, kCtlUpNowPeak, kCtlUpAvgPeak, kCtlUpTotal, 0, 0, 0};
Direction g_down = {kCtlDownMaxSpeed, kCtlDownMaxLabel, kCtlDownNowBar, kCtlDownAvgBar, kCtlDownNow,
                    kCtlDownAvg, kCtlDownNowPeak, kCtlDownAvgPeak, kCtlDownTotal, 0, 0, 0};

void ZeroRates() {
  g_dwRxNow = 0;
  g_dwTxNow = 0;
  g_fRxAvg = 0;
  g_fTxAvg = 0;
}

// Sleeps one poll interval; true when the stop was asked meanwhile.
bool PollerSleep(HANDLE hStop) {
  // The wait runs its full length unless the event is set, which makes it the poll interval. The
  // flag is looked at as well, so a stop asked just as the interval ends is still noticed.
  return WaitForSingleObject(hStop, kPollMs) == WAIT_OBJECT_0 || g_bStopPoller;
}

void PostValues(HWND hPage) {
  // Posted and not sent: the page's thread may be blocked in StopPoller waiting for this thread,
  // and a sent message would then leave each waiting for the other.
  PostMessageW(hPage, WM_METER_VALUES, 0, 0);
  KWLOG_T(u"g_dwTxNow = %d, g_dwRxNow = %d, g_fTxAvg = %.2f, g_fRxAvg = %.2f", g_dwTxNow.load(), g_dwRxNow.load(),
          static_cast<double>(g_fTxAvg.load()), static_cast<double>(g_fRxAvg.load()));
}

// Thread body, in two stages. The first loop retries until one counter reading succeeds and gives
// the rings their starting point; the second reads once per interval and turns each reading into
// rates. The page window arrives as the parameter and stays valid because WM_DESTROY waits for
// this thread.
DWORD WINAPI PollByteCounter(LPVOID pvPage) {
  HWND hPage = static_cast<HWND>(pvPage);
  HANDLE hStop = g_hStopEvent;
  // The poller's own status record: the page's thread keeps g_stApiStatus.
  RilApiStatus status = {};
  MeterRings rings;
  RILBYTECOUNTER counter = {};
  while (!g_bStopPoller) {
    if (GetByteCounter(&counter, &status)) {
      rings.First(counter.dwBytesReceived, counter.dwBytesSent);
      g_dwRxTotal = counter.dwBytesReceived;
      g_dwTxTotal = counter.dwBytesSent;
      KWLOG_T(u"First call GetByteCounter(0), Tx = %d, Rx = %d", counter.dwBytesSent, counter.dwBytesReceived);
      break;
    }
    // Nothing is posted while there is no first reading, so the page keeps the zeros that
    // ResetMeter wrote.
    ZeroRates();
    if (PollerSleep(hStop)) break;
  }
  while (!g_bStopPoller) {
    // Sleeping comes before reading, so that a full interval lies between the starting reading and
    // the first one compared with it.
    if (PollerSleep(hStop)) break;
    if (GetByteCounter(&counter, &status)) {
      const int nIndex = rings.Index();
      g_dwRxTotal = counter.dwBytesReceived;
      g_dwTxTotal = counter.dwBytesSent;
      KWLOG_T(u"Following call GetByteCounter(%d), Tx = %d, Rx = %d", nIndex, counter.dwBytesSent,
              counter.dwBytesReceived);
      const MeterRates rates = rings.Next(counter.dwBytesReceived, counter.dwBytesSent);
      KWLOG_T(u"dwTxNow = %d, dwRxNow = %d", rates.dwTxNow, rates.dwRxNow);
      KWLOG_T(u"dwTxSum = %d, dwRxSum = %d", rates.dwTxSum, rates.dwRxSum);
      g_dwRxNow = rates.dwRxNow;
      g_dwTxNow = rates.dwTxNow;
      g_fRxAvg = rates.fRxAvg;
      g_fTxAvg = rates.fTxAvg;
    } else {
      // A failed reading sets only the rates to zero; the totals keep the last counters read, and
      // the page is still told to redraw.
      ZeroRates();
    }
    PostValues(hPage);
  }
  KWLOG_T(u"Polling thread Exited");
  return kPollerExitCode;
}

// A thread handle is signalled once its thread has ended, so a zero-length wait that times out
// means it is still running. A poller that has ended but whose handle is still open counts as not
// running.
bool PollerRunning() { return g_hPoller != nullptr && WaitForSingleObject(g_hPoller, 0) == WAIT_TIMEOUT; }

// Does nothing without a handle, so the closing commands and WM_DESTROY can each call it. A poller
// that has already ended by itself, as after OnTimer's stop request, only has its handle closed
// here.
void StopPoller() {
  if (g_hPoller == nullptr) return;
  if (PollerRunning()) {
    g_bStopPoller = true;
    if (g_hStopEvent != nullptr) SetEvent(g_hStopEvent);
    if (WaitForSingleObject(g_hPoller, kPollerStopMs) == WAIT_TIMEOUT) {
      // Inside a modem call: it ends within the call's own time-out.
      KWLOG_W(u"StopPoller: the poller is still in a modem call; waiting for it");
      WaitForSingleObject(g_hPoller, INFINITE);
    }
  }
  CloseHandle(g_hPoller);
  g_hPoller = nullptr;
}

void SetNumber(HWND hDlg, int nId, LPCWSTR pszFormat, DWORD dwValue) {
  WCHAR szText[32];
  StringCchPrintfW(szText, 32, pszFormat, dwValue);
  SetDlgItemTextW(hDlg, nId, szText);
}

void SetBar(HWND hDlg, int nId, int nPosition) { SendDlgItemMessageW(hDlg, nId, PBM_SETPOS, nPosition, 0); }
int BarOf(HWND hDlg, int nId) { return static_cast<int>(SendDlgItemMessageW(hDlg, nId, PBM_GETPOS, 0, 0)); }

void ResetMeter(HWND hDlg) {
  for (const Direction* d : {&g_up, &g_down}) {
    SetBar(hDlg, d->wNowBar, 0);
    SetBar(hDlg, d->wAvgBar, 0);
    for (WORD wId : {d->wNow, d->wAvg, d->wTotal, d->wNowPeak, d->wAvgPeak}) SetDlgItemTextW(hDlg, wId, u"0");
  }
  g_up.dwNowPeak = g_up.dwAvgPeak = g_down.dwNowPeak = g_down.dwAvgPeak = 0;
  // The shared values are cleared as well as the controls, so a values message still in the queue
  // from the old poller finds zeros. This holds only while no poller runs, which is why
  // OnSetActive stops it first.
  ZeroRates();
  g_dwRxTotal = 0;
  g_dwTxTotal = 0;
}

// The status is read afresh: a data call that was up before the page opened
// brings no status change the page could hear.
bool IsInDataCall() {
  RefreshRilStatus();
  return g_stRilStatus.m_dwDataCallStatus == kDataCallActive;
}

void EnableRateControls(HWND hDlg, BOOL bEnable) {
  for (WORD wId : {kCtlUpNowBar, kCtlDownNowBar, kCtlDownAvgBar, kCtlUpAvgBar, kCtlDownNow, kCtlUpNow, kCtlDownAvg,
                   kCtlUpAvg})
    EnableWindow(GetDlgItem(hDlg, wId), bEnable);
}

// Starts the measurement over: stops the old poller, clears the display and peaks, and starts a
// new poller only if a data call is up. Called when the page opens, when a maximum speed is chosen
// and when the timer finds a call without a running poller.
void OnSetActive(HWND hDlg) {
  StopPoller();
  ResetMeter(hDlg);
  if (!IsInDataCall()) {
    KWLOG_T(u"OnSetActive::IsInDataCall() says NOT in data call");
    EnableRateControls(hDlg, FALSE);
    return;
  }
  KWLOG_T(u"OnSetActive::IsInDataCall() says in data call");
  EnableRateControls(hDlg, TRUE);
  // Flag and event must both be cleared before the thread is created, or the new poller would see
  // the old stop request and end at once.
  g_bStopPoller = false;
  // A manual-reset event: once set it stays set until ResetEvent, so a stop request made while the
  // poller is in a modem call is still there at its next sleep. It is created once and reused
  // until WM_DESTROY.
  if (g_hStopEvent == nullptr) g_hStopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (g_hStopEvent != nullptr) ResetEvent(g_hStopEvent);
  KWLOG_T(u"Create pooling thread");
  g_hPoller = CreateThread(nullptr, 0, PollByteCounter, hDlg, 0, nullptr);
  if (g_hPoller == nullptr) KWLOG_C(u"Create pooling thread failed %d", GetLastError());
}

void OnTimer(HWND hDlg, UINT_PTR uTimer) {
  if (uTimer != kCallCheckTimer) return;
  KWLOG_T(u"OnTimer(CALL_CHECK_TIMER)");
  if (!IsInDataCall()) {
    KWLOG_T(u"OnTimer::IsInDataCall() says NOT in data call");
    // Only asks for the stop and does not wait, so the page stays responsive. The handle is closed
    // later by StopPoller, and the figures stay on the page until the next OnSetActive.
    g_bStopPoller = true;
    if (g_hStopEvent != nullptr) SetEvent(g_hStopEvent);
    return;
  }
  KWLOG_T(u"OnTimer::IsInDataCall() says in data call");
  // If the old poller has not yet ended after a stop request, it still counts as running here; the
  // restart then falls to a later tick, 3 seconds on.
  if (!PollerRunning()) OnSetActive(hDlg);
}

void ShowDirection(HWND hDlg, Direction& d, DWORD dwNow, float fAvg, DWORD dwTotal) {
  SetNumber(hDlg, d.wNow, u"%d", dwNow);
  if (MeterRaisesPeak(dwNow, d.dwNowPeak)) {
    d.dwNowPeak = dwNow;
    SetNumber(hDlg, d.wNowPeak, u"%dK", dwNow);
  }
  SetBar(hDlg, d.wNowBar, MeterBarPosition(dwNow, d.fFactor, BarOf(hDlg, d.wNowBar)));

  // The text and the peak use the average cut to a whole number, so 12.9 shows as 12, while the
  // bar below is placed from the uncut value.
  const DWORD dwAvg = static_cast<DWORD>(fAvg);
  SetNumber(hDlg, d.wAvg, u"%d", dwAvg);
  if (MeterRaisesPeak(dwAvg, d.dwAvgPeak)) {
    d.dwAvgPeak = dwAvg;
    SetNumber(hDlg, d.wAvgPeak, u"%dK", dwAvg);
  }
  SetBar(hDlg, d.wAvgBar, MeterBarPosition(fAvg, d.fFactor, BarOf(hDlg, d.wAvgBar)));
  SetNumber(hDlg, d.wTotal, u"%d", dwTotal);
}

void ShowMeterValues(HWND hDlg) {
  ShowDirection(hDlg, g_up, g_dwTxNow, g_fTxAvg, g_dwTxTotal);
  ShowDirection(hDlg, g_down, g_dwRxNow, g_fRxAvg, g_dwRxTotal);
}

void SelectMaxSpeed(HWND hDlg, Direction& d) {
  SetWaitCursor();
  const LRESULT nEntry = SendDlgItemMessageW(hDlg, d.wMaxList, CB_GETCURSEL, 0, 0);
  // CB_GETCURSEL gives -1 when nothing is selected, hence the lower bound. The entry indexes
  // kMaxSpeeds directly, which relies on the lists being filled in table order by
  // InitMeterControls.
  if (nEntry < 0 || nEntry >= kMaxSpeedCount) {
    MessageBoxW(hDlg, u"Please select Max Speed", u"Information!", MB_ICONINFORMATION);
    SetNormalCursor();
    return;
  }
  d.fFactor = kMaxSpeeds[nEntry].fFactor;
  SetDlgItemTextW(hDlg, d.wMaxLabel, kMaxSpeeds[nEntry].pszText);
  // The peaks and rates start again from zero under the new scale. This waits for the running
  // poller to end, so it may take as long as a modem call; hence the wait cursor.
  OnSetActive(hDlg);
  SetNormalCursor();
}

void InitMeterControls(HWND hDlg) {
  for (const Direction* d : {&g_up, &g_down}) {
    SendDlgItemMessageW(hDlg, d->wMaxList, CB_RESETCONTENT, 0, 0);
    for (const MaxSpeed& speed : kMaxSpeeds)
      SendDlgItemMessageW(hDlg, d->wMaxList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(speed.pszText));
  }
  // Selecting an entry by message sends no CBN_SELCHANGE, so SelectMaxSpeed does not run here; the
  // labels are set below and the factors in InitBWMeterDlgClass.
  SendDlgItemMessageW(hDlg, kCtlUpMaxSpeed, CB_SETCURSEL, kUplinkDefaultSpeed, 0);
  SendDlgItemMessageW(hDlg, kCtlDownMaxSpeed, CB_SETCURSEL, kDownlinkDefaultSpeed, 0);
  SetDlgItemTextW(hDlg, kCtlUpMaxLabel, kMaxSpeeds[kUplinkDefaultSpeed].pszText);
  SetDlgItemTextW(hDlg, kCtlDownMaxLabel, kMaxSpeeds[kDownlinkDefaultSpeed].pszText);
}

BOOL InitBWMeterDlgClass(HWND hDlg) {
  // The directions outlive the page, so a factor chosen on an earlier visit would otherwise remain
  // while the lists show the defaults again.
  g_up.fFactor = kMaxSpeeds[kUplinkDefaultSpeed].fFactor;
  g_down.fFactor = kMaxSpeeds[kDownlinkDefaultSpeed].fFactor;
  HWND hMenuBar = nullptr;
  if (!InitPageFrame(hDlg, u"InitBWMeterDlgClass", kStrBwMeterTitle, kBarDone, &hMenuBar)) return FALSE;
  ShowWindow(hMenuBar, SW_SHOW);
  InitMeterControls(hDlg);
  // Started whether or not a data call is up, since it is this timer that notices a call beginning
  // while the page is open.
  SetTimer(hDlg, kCallCheckTimer, kCallCheckMs, nullptr);
  OnSetActive(hDlg);
  return TRUE;
}

void CloseMeter(HWND hDlg) {
  KillTimer(hDlg, kCallCheckTimer);
  StopPoller();
  EndPageToList(hDlg);
}

BOOL CALLBACK BWMeterDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == g_messages[linkwarden::RIL_STATUS_CHANGED]) RefreshRilStatus();
  switch (uMsg) {
    case WM_INITDIALOG:
      return RunPageInit(hDlg, u"InitBWMeterDlgClass", InitBWMeterDlgClass);
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kCmdDone:
          CloseMeter(hDlg);
          return TRUE;
        case kCmdExit:
          // Does the same clean-up as CloseMeter but leaves the closing itself to PageDefaultProc,
          // which gets the command after the break.
          KillTimer(hDlg, kCallCheckTimer);
          StopPoller();
          break;
        case kCtlUpMaxSpeed:
          if (HIWORD(wParam) == CBN_SELCHANGE) SelectMaxSpeed(hDlg, g_up);
          return TRUE;
        case kCtlDownMaxSpeed:
          if (HIWORD(wParam) == CBN_SELCHANGE) SelectMaxSpeed(hDlg, g_down);
          return TRUE;
        default:
          break;
      }
      break;
    case WM_TIMER:
      OnTimer(hDlg, wParam);
      return TRUE;
    case WM_METER_VALUES:
      ShowMeterValues(hDlg);
      return TRUE;
    case WM_DESTROY:
      // However the page ends, no poller outlives it.
      KillTimer(hDlg, kCallCheckTimer);
      // The poller waits on the stop event, so it must have ended before the event's handle is
      // closed below.
      StopPoller();
      if (g_hStopEvent != nullptr) {
        CloseHandle(g_hStopEvent);
        g_hStopEvent = nullptr;
      }
      return FALSE;
    default:
      break;
  }
  return PageDefaultProc(hDlg, uMsg, wParam, lParam);
}

// The meter's creator registers no window class.
const PageDialog kBwMeterPage = {u"CreateBWMeterDlg", nullptr, kDlgBwMeter, BWMeterDlgProc, FALSE};

}  // namespace

BOOL CreateBWMeterDlg(HWND hParent) { return RunPageDialog(kBwMeterPage, hParent); }
