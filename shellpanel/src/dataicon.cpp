// The status bar's data icon: dormant, or EV-DO Rev A, from the radio status
// as it stands once it holds the change the bar asks for.
#include "dialogpack/shellpanel_ids.h"
#include "oemdataicon.h"
#include "shellpanel.h"

namespace {

using namespace dialogpack::shellpanel;

constexpr DWORD kPacketNone = 0;
constexpr DWORD kPacketDormant = 1;
constexpr DWORD kPacketActive = 2;
constexpr DWORD kEvdoRevA = 4;

// The bar asks whenever it heard the data call's status change; commonkit's
// record of the radio status hears the same notification on a thread of its
// own and may not hold it yet. Until it holds the change the bar heard, it is
// read again every kRecheckMs, for at most kCatchUpMs, while the bar's thread
// goes on with its messages.
constexpr DWORD kCatchUpMs = 3000;
constexpr DWORD kRecheckMs = 10;

// The packet-data state an ask waits for the record to hold: a status of the
// record, kAnySession, or kSettled.
constexpr DWORD kAnySession = 0xFFFFFFFEu;  // a session, dormant or active
constexpr DWORD kSettled = 0xFFFFFFFDu;     // none: the record is taken as it is after kCatchUpMs
// The record's status behind the bar's newest answer, before the first one.
constexpr DWORD kNoAnswerYet = 0xFFFFFFFFu;

// All of this lives on the status bar's thread.
HICON g_hDormantIcon = nullptr;  // the icons handed out last
HICON g_hRevAIcon = nullptr;
// What the record held when the bar got its newest answer: the change an ask
// stands for starts from there, never from what an earlier ask waited for.
// The driver may report a status twice; an ask for the repeat waits for a
// change that does not come, and the ask after it must still expect the
// change from the status the record really held (an ask begun while an
// earlier one waits expects none: see StateAfterChange).
DWORD g_dwAnsweredStatus = kNoAnswerYet;
ULONGLONG g_ullAsks = 0;      // asks begun
ULONGLONG g_ullAnswered = 0;  // the newest ask that has answered
HICON g_hAnswer = nullptr;    // and its answer
ULONGLONG g_ullWaiting = 0;   // the newest ask waiting for the record, 0 when none

HICON LoadResIcon(WORD wId) { return LoadIconW(g_hResInstance, MAKEINTRESOURCEW(wId)); }

// The state after the change the bar heard: no session when it is not
// connected; from one of the two connected states the record held at the
// last answer a change goes to the other; from no session (or not knowing) it
// is a session of either kind.
//
// When an earlier ask still waits, the bar has heard two changes or more that
// the record may not hold yet, and any of them may be a repeated report: the
// record may still have to pass the state after the first one on its way, or
// already stand on the last, and no state of a session tells which. Such an
// ask takes the record as it is once the catch-up time is over (by then it
// holds every change the bar heard); a report of no session needs no such
// wait, as the state after it is always the same.
DWORD StateAfterChange(DWORD dwAnswered, BOOL fIsConnected, bool fEarlierWaits) {
  if (!fIsConnected) return kPacketNone;
  if (fEarlierWaits) return kSettled;
  if (dwAnswered == kPacketDormant) return kPacketActive;
  if (dwAnswered == kPacketActive) return kPacketDormant;
  return kAnySession;
}

bool HoldsState(const RilStatus& status, DWORD dwState) {
  if (dwState == kSettled) return false;
  if (dwState == kAnySession) return status.m_dwPacketDataStatus != kPacketNone;
  return status.m_dwPacketDataStatus == dwState;
}

enum class CatchUp {
  Held,       // the record holds the state
  Late,       // it did not within kCatchUpMs (a repeated status), or the thread ends: taken as it is
  Overtaken,  // a later ask, which the bar's messages brought meanwhile, has answered
  Failed,     // the record could not be read
};

// Reads the record again on a timer until it holds `dwState`. The bar's
// thread dispatches its messages meanwhile; a change the bar hears then is
// asked for inside this wait, and that newer answer ends it.
CatchUp WaitForState(ULONGLONG ullAsk, DWORD dwState, RilStatus* pStatus, RilApiStatus* pApi) {
  const UINT_PTR uTimer = SetTimer(nullptr, 0, kRecheckMs, nullptr);
  if (uTimer == 0) return CatchUp::Late;
  const DWORD dwStart = GetTickCount();
  CatchUp result = CatchUp::Late;
  MSG msg;
  for (;;) {
    const BOOL fGot = GetMessageW(&msg, nullptr, 0, 0);
    if (fGot == 0) {
      PostQuitMessage(static_cast<int>(msg.wParam));  // the bar's own loop ends on it
      break;
    }
    if (fGot < 0) break;
    if (msg.message == WM_TIMER && msg.hwnd == nullptr && msg.wParam == uTimer) {
      if (!RefreshRilStatus(pStatus, pApi)) {
        result = CatchUp::Failed;
        break;
      }
      if (HoldsState(*pStatus, dwState)) {
        result = CatchUp::Held;
        break;
      }
      if (GetTickCount() - dwStart >= kCatchUpMs) break;
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    if (g_ullAnswered > ullAsk) {
      result = CatchUp::Overtaken;
      break;
    }
  }
  KillTimer(nullptr, uTimer);
  return result;
}

// The icon of the status: none during a voice call, the dormant icon for a
// dormant session, the EV-DO Rev A icon otherwise on such a network.
HICON IconOf(const RilStatus& status, BOOL fIsConnected) {
  HICON hIcon = nullptr;
  if (status.m_dwNonDataCallStatus != 0) {
    // No data icon while a voice call is up.
  } else if (status.m_dwPacketDataStatus == kPacketDormant) {
    hIcon = LoadResIcon(kIconDataDormant);
    g_hDormantIcon = hIcon;
    KWLOG_D(u"LoadOemDataIcon Dormant Icon!!!, fIsConnected = %d, hicon = 0x%x", fIsConnected,
            static_cast<DWORD>(reinterpret_cast<UINT_PTR>(hIcon)));
  } else {
    KWLOG_D(u"LoadOemDataIcon  fIsConnected = %d, m_dwPacketDataStatus = %d [0 = NO_SESS, DORM, ACTIVE], hicon = 0x%x",
            fIsConnected, status.m_dwPacketDataStatus, 0);
    if (status.m_dwEVDONetworkType == kEvdoRevA) {
      hIcon = LoadResIcon(kIconDataRevA);
      g_hRevAIcon = hIcon;
      KWLOG_D(u"LoadOemDataIcon EvDO Rev A icon - hicon = 0x%x", static_cast<DWORD>(reinterpret_cast<UINT_PTR>(hIcon)));
    }
  }
  if (hIcon == nullptr) {
    KWLOG_C(u"LoadOemDataIcon failed, error = %d, g_stRilStatus.m_dwNonDataCallStatus = %d, "
            u"g_stRilStatus.m_dwPacketDataStatus = %d, g_stRilStatus.m_dwEVDONetworkType= %d, "
            u"g_stRilStatus.m_dwSystemType = %d ",
            GetLastError(), status.m_dwNonDataCallStatus, status.m_dwPacketDataStatus, status.m_dwEVDONetworkType,
            status.m_dwSystemType);
  }
  return hIcon;
}

HICON Answer(ULONGLONG ullAsk, HICON hIcon) {
  if (ullAsk > g_ullAnswered) {
    g_ullAnswered = ullAsk;
    g_hAnswer = hIcon;
  }
  return hIcon;
}

}  // namespace

extern "C" {

HR_MODULE_EXPORT HICON LoadOemDataIcon(BOOL fIsConnected) {
  const ULONGLONG ullAsk = ++g_ullAsks;
  const DWORD dwState = StateAfterChange(g_dwAnsweredStatus, fIsConnected, g_ullWaiting > g_ullAnswered);
  RilStatus status{};
  RilApiStatus api{};
  bool fRead = RefreshRilStatus(&status, &api) != FALSE;
  if (fRead && !HoldsState(status, dwState)) {
    KWLOG_D(u"LoadOemDataIcon: m_dwPacketDataStatus = %d, not yet the change the bar heard (fIsConnected = %d); "
            u"reading it again",
            status.m_dwPacketDataStatus, fIsConnected);
    const ULONGLONG ullEarlier = g_ullWaiting;
    g_ullWaiting = ullAsk;
    const CatchUp result = WaitForState(ullAsk, dwState, &status, &api);
    g_ullWaiting = ullEarlier;
    switch (result) {
      case CatchUp::Held:
        break;
      case CatchUp::Late:
        KWLOG_D(u"LoadOemDataIcon: taking m_dwPacketDataStatus = %d as it is", status.m_dwPacketDataStatus);
        break;
      case CatchUp::Overtaken:
        // The bar shows the newer answer; this ask gives the same.
        return g_hAnswer;
      case CatchUp::Failed:
        fRead = false;
        break;
    }
  }
  if (!fRead) {
    KWLOG_C(u"LoadOemDataIcon  GetRilStatus failed, error descr = %s", api.text);
    return Answer(ullAsk, nullptr);
  }
  g_dwAnsweredStatus = status.m_dwPacketDataStatus;
  return Answer(ullAsk, IconOf(status, fIsConnected));
}

HR_MODULE_EXPORT BOOL FreeOemDataIcon(HICON hIcon) {
  if (hIcon == nullptr) return FALSE;
  const DWORD dwIcon = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(hIcon));
  if (hIcon == g_hDormantIcon) {
    g_hDormantIcon = nullptr;
    KWLOG_D(u"FreeOemDataIcon, destroying dormant icon - hicon = 0x%x", dwIcon);
    return DestroyIcon(hIcon);
  }
  if (hIcon == g_hRevAIcon) {
    g_hRevAIcon = nullptr;
    KWLOG_D(u"FreeOemDataIcon, destroying Rev A icon - hicon = 0x%x", dwIcon);
    return DestroyIcon(hIcon);
  }
  KWLOG_D(u"FreeOemDataIcon Not an OEM icon - hicon = 0x%x", dwIcon);
  return FALSE;
}

}  // extern "C"
