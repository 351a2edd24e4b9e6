// The status bar's data icon: dormant, or EV-DO Rev A, from the radio status.
#include "dialogpack/shellpanel_ids.h"
#include "oemdataicon.h"
#include "shellpanel.h"

namespace {

using namespace dialogpack::shellpanel;

constexpr DWORD kPacketDormant = 1;
constexpr DWORD kEvdoRevA = 4;
// The bar asks when it heard the data call's status change; commonkit's
// record of the radio status hears the same notification on a thread of its
// own and may not hold it yet. While the record disagrees with the bar, it is
// read again every kRecheckMs, for at most kCatchUpMs.
constexpr DWORD kCatchUpMs = 3000;
constexpr DWORD kRecheckMs = 10;

// The icons handed out last; they live on the status bar's thread.
HICON g_hDormantIcon = nullptr;
HICON g_hRevAIcon = nullptr;

HICON LoadResIcon(WORD wId) { return LoadIconW(g_hResInstance, MAKEINTRESOURCEW(wId)); }

// The record holds the data call as the bar reports it (a voice call shows no
// icon whatever the data call does).
bool MatchesBar(const RilStatus& status, BOOL fIsConnected) {
  if (status.m_dwNonDataCallStatus != 0) return true;
  return (status.m_dwPacketDataStatus != 0) == (fIsConnected != FALSE);
}

// The radio status once it holds what the bar heard, or as it is after
// kCatchUpMs. FALSE when it cannot be read.
BOOL ReadStatusAsTheBarHeardIt(BOOL fIsConnected, RilStatus* pStatus, RilApiStatus* pApi) {
  if (!RefreshRilStatus(pStatus, pApi)) return FALSE;
  if (MatchesBar(*pStatus, fIsConnected)) return TRUE;
  KWLOG_D(u"LoadOemDataIcon: m_dwPacketDataStatus = %d while fIsConnected = %d; reading it again",
          pStatus->m_dwPacketDataStatus, fIsConnected);
  const DWORD dwStart = GetTickCount();
  while (GetTickCount() - dwStart < kCatchUpMs) {
    Sleep(kRecheckMs);
    if (!RefreshRilStatus(pStatus, pApi)) return FALSE;
    if (MatchesBar(*pStatus, fIsConnected)) return TRUE;
  }
  return TRUE;
}

}  // namespace

extern "C" {

HR_MODULE_EXPORT HICON LoadOemDataIcon(BOOL fIsConnected) {
  RilStatus status{};
  RilApiStatus api{};
  if (!ReadStatusAsTheBarHeardIt(fIsConnected, &status, &api)) {
    KWLOG_C(u"LoadOemDataIcon  GetRilStatus failed, error descr = %s", api.text);
    return nullptr;
  }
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
