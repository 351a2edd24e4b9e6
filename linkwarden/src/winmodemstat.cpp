// The RIL client's session, its requests and what it hands to the window.
#include "winmodemstat.h"

#include <cstring>
#include <vector>

#include "bytes.h"
#include "commonkit.h"
#include "cslock.h"
#include "host/window.h"

namespace linkwarden {

namespace {

// Notification classes of the session: every class and the device-specific ones.
constexpr DWORD kNotificationClasses = RIL_NCLASS_DEVSPECIFIC | RIL_NCLASS_ALL;
// The sending thread can be held up this long by a window that does not answer.
constexpr UINT kSendTimeoutMs = 4000;

// The read-item record of device-specific 17: its length, the id, the item,
// 0 and a spare byte.
constexpr DWORD kReadItemRecordSize = 17;

}  // namespace

// ---- the handset's proxy ----

HRESULT CRilProxy::Initialize(DWORD dwIndex, RILRESULTCALLBACK pfnResult, RILNOTIFYCALLBACK pfnNotify,
                              DWORD dwClasses, DWORD_PTR dwParam, HRIL* phRil) {
  return RIL_Initialize(dwIndex, pfnResult, pfnNotify, dwClasses, dwParam, phRil);
}
HRESULT CRilProxy::Deinitialize(HRIL hRil) { return RIL_Deinitialize(hRil); }
HRESULT CRilProxy::GetEquipmentState(HRIL hRil) { return RIL_GetEquipmentState(hRil); }
HRESULT CRilProxy::GetCallList(HRIL hRil) { return RIL_GetCallList(hRil); }
HRESULT CRilProxy::GetRegistrationStatus(HRIL hRil) { return RIL_GetRegistrationStatus(hRil); }
HRESULT CRilProxy::GetSubscriberNumbers(HRIL hRil) { return RIL_GetSubscriberNumbers(hRil); }
HRESULT CRilProxy::GetSystemTime(HRIL hRil) { return RIL_GetSystemTime(hRil); }
HRESULT CRilProxy::SendSupServiceData(HRIL hRil, const BYTE* pbData, DWORD cbSize) {
  return RIL_SendSupServiceData(hRil, pbData, cbSize);
}
HRESULT CRilProxy::CancelSupServiceDataSession(HRIL hRil) { return RIL_CancelSupServiceDataSession(hRil); }
HRESULT CRilProxy::DevSpecific(HRIL hRil, const BYTE* pbParams, DWORD cbSize) {
  return RIL_DevSpecific(hRil, pbParams, cbSize);
}

// ---- session ----

CWinModemStat::CWinModemStat(CResultList& results, CRilProxy& proxy) : m_results(results), m_proxy(proxy) {
  // An auto-reset event that starts unsignalled: one satisfied wait consumes the signal. As it is
  // named, an event that already exists under this name is opened instead, with its current state.
  m_hModemOnOff = CreateEventW(nullptr, FALSE, FALSE, u"MODEM_ON_OFF_EVENT");
}

CWinModemStat::~CWinModemStat() {
  // The session is closed before the event handle goes away, since UpdateOnOffEvent uses that
  // handle.
  Deinit();
  if (m_hModemOnOff != nullptr) CloseHandle(m_hModemOnOff);
}

HRESULT CWinModemStat::Init(HWND hWnd) {
  KWLOG_T(u"About to call RIL_Initialize...");
  // The window is known before the session starts, so that nothing the
  // session delivers at once is lost.
  m_hMainWnd = hWnd;
  m_hActiveWindow = hWnd;
  HRIL hRil = nullptr;
  HRESULT hr = E_FAIL;
  try {
    // The object travels as the callback parameter, through which the static callbacks find it
    // again. An exception here only becomes E_FAIL; it does not take the fatal path that Issue
    // uses for later calls.
    hr = m_proxy.Initialize(1, &CWinModemStat::ResultCallback, &CWinModemStat::NotifyCallback, kNotificationClasses,
                            reinterpret_cast<DWORD_PTR>(this), &hRil);
  } catch (...) {
    hr = E_FAIL;
  }
  if (hr < 0) {
    KWLOG_C(u"RIL_Initialize failed hResult = 0x%x", static_cast<unsigned>(hr));
    return hr;
  }
  // Requests can be issued only from here on, because Issue refuses while the handle is null.
  // After a failed start it stays null.
  m_hRil = hRil;
  // The outcome of these three requests does not change the result of Init; a refused one shows
  // only in the refusal count.
  GetEquipmentState();
  GetCallList();
  GetRegistrationStatus();
  return hr;
}

void CWinModemStat::Deinit() {
  // The exchange hands the handle to one caller only, so a second Deinit, such as the destructor's
  // after a fatal error, finds null and does nothing.
  const HRIL hRil = m_hRil.exchange(nullptr);
  if (hRil == nullptr) return;
  try {
    m_proxy.Deinitialize(hRil);
  } catch (...) {
    KWLOG_C(u"RIL_Deinitialize failed");
  }
}

// ---- requests ----

template <typename Call>
HRESULT CWinModemStat::Issue(Call&& call, DWORD dwFuncId, DWORD dwIndex) {
  HRESULT hr = E_FAIL;
  bool bThrew = false;
  {
    // Held from before the proxy call until the request is listed. A result that arrives in
    // between on the delivery thread has to wait for the lock and then finds its entry.
    CCsLock lock(m_results.Lock());
    const HRIL hRil = m_hRil.load();
    // A request without a session is not counted as refused.
    if (hRil == nullptr) return E_FAIL;
    // A request that could not be listed is not issued: its result would
    // find no request.
    if (dwFuncId != CResultListElement::RIL_NONE && !m_results.MakeRoom(dwFuncId)) {
      ++m_dwRefused;
      return E_FAIL;
    }
    try {
      hr = call(hRil);
    } catch (...) {
      bThrew = true;
    }
    // A negative result counts as refused, zero or above as issued; a call that threw counts as
    // neither.
    if (!bThrew) ++(hr < 0 ? m_dwRefused : m_dwIssued);
    // On success the HRESULT is the command id, and it becomes the key by which the result finds
    // this entry.
    if (!bThrew && hr >= 0 && dwFuncId != CResultListElement::RIL_NONE) m_results.AddResultItem(hr, dwFuncId, dwIndex);
  }
  // Handled outside the block so that the lock taken above is released before the session is
  // closed and the process ended.
  if (bThrew) {
    FatalProxyError();
    return E_FAIL;
  }
  return hr;
}

HRESULT CWinModemStat::GetEquipmentState() {
  return Issue([this](HRIL h) { return m_proxy.GetEquipmentState(h); }, CResultListElement::RIL_GETEQUIPMENTSTATE,
               0);
}

HRESULT CWinModemStat::GetCallList() {
  KWLOG_T(u"Calling RIL_GetCallList");
  // The number is taken before the request is made, so a refused request uses one up too. The
  // first is 1, which leaves 0 free for a list whose request is unknown.
  const DWORD dwAsked = ++m_dwCallListsAsked;
  const HRESULT hr =
      Issue([this](HRIL h) { return m_proxy.GetCallList(h); }, CResultListElement::RIL_GETCALLLIST, dwAsked);
  // Any failure code is reduced to E_FAIL; a success passes the command id through.
  return hr < 0 ? E_FAIL : hr;
}

HRESULT CWinModemStat::GetRegistrationStatus() {
  KWLOG_T(u"Calling RIL_GetRegistrationStatus");
  const HRESULT hr = Issue([this](HRIL h) { return m_proxy.GetRegistrationStatus(h); },
                           CResultListElement::RIL_GETREGISTRATIONSTATUS, 0);
  return hr < 0 ? E_FAIL : hr;
}

HRESULT CWinModemStat::GetSubscriberNumber() {
  KWLOG_T(u"Request for subscriber number using Device specific");
  return Issue([this](HRIL h) { return m_proxy.GetSubscriberNumbers(h); },
               CResultListElement::RIL_GETSUBSCRIBERNUMBERS, 0);
}

BOOL CWinModemStat::GetNetworkTime() {
  const HRESULT hr =
      Issue([this](HRIL h) { return m_proxy.GetSystemTime(h); }, CResultListElement::RIL_GETSYSTEMTIME, 0);
  return hr >= 0 ? TRUE : FALSE;
}

HRESULT CWinModemStat::SendUssd(LPCWSTR pszText, DWORD cchText) {
  return Issue(
      [&](HRIL h) {
        // The proxy wants bytes, not characters: 5 characters are sent as 10 bytes. The captures
        // by reference are sound because Issue runs the call before it returns.
        return m_proxy.SendSupServiceData(h, reinterpret_cast<const BYTE*>(pszText), cchText * sizeof(WCHAR));
      },
      CResultListElement::RIL_SUPSERVICE, 0);
}

HRESULT CWinModemStat::CancelUssd() {
  // Listed under the same function id and index as SendUssd, so a pending entry does not tell a
  // reply from a cancel.
  return Issue([this](HRIL h) { return m_proxy.CancelSupServiceDataSession(h); }, CResultListElement::RIL_SUPSERVICE,
               0);
}

HRESULT CWinModemStat::DevSpecificRecord(const BYTE* pbRecord, DWORD cbRecord, DWORD dwFuncId, DWORD dwIndex) {
  // The records are local arrays of the callers; they are still alive here because Issue makes the
  // call before it returns.
  return Issue([&](HRIL h) { return m_proxy.DevSpecific(h, pbRecord, cbRecord); }, dwFuncId, dwIndex);
}

HRESULT CWinModemStat::ExecSimpleDevSpecific(DWORD dwDevId) {
  KWLOG_T(u"ExecSimpleDevSpecific for Dev specific ID = %d", static_cast<int>(dwDevId));
  DWORD dwFuncId = CResultListElement::RIL_DEVSPECIFIC;
  // The ids named here are listed as pending, with the id as index, so that their results can be
  // matched. Any other id is still sent, but unlisted.
  switch (dwDevId) {
    case kDsStopDmMode:
    case kDsGetCarrierIndex:
    case kDsGetMinActiveState:
    case 52:
    case 75:
    case 76:
      break;
    default:
      KWLOG_T(u"Don't know how to AddResultItem for eDevId = %d", static_cast<int>(dwDevId));
      dwFuncId = CResultListElement::RIL_NONE;
      break;
  }
  // The bare form is the id alone, without the leading length that the records with arguments
  // carry.
  BYTE rgbRecord[4];
  WriteDword(rgbRecord, dwDevId);
  const HRESULT hr = DevSpecificRecord(rgbRecord, sizeof(rgbRecord), dwFuncId, dwDevId);
  return hr < 0 ? E_FAIL : hr;
}

HRESULT CWinModemStat::ReadNvItem(DWORD dwItem) {
  BYTE rgbRecord[kReadItemRecordSize] = {};
  // The first two words both hold 17, but for different reasons: one is the length of the record,
  // the other the request id. The bytes from offset 12 on stay zero.
  WriteDword(rgbRecord, kReadItemRecordSize);
  WriteDword(rgbRecord + 4, kDsReadNv);
  WriteDword(rgbRecord + 8, dwItem);
  // The index is the request id, not the item, so the pending entry does not tell the NAI from the
  // password; the answer names its item in CNvItemAnswer::dwItem.
  const HRESULT hr = DevSpecificRecord(rgbRecord, sizeof(rgbRecord), CResultListElement::RIL_DEVSPECIFIC, kDsReadNv);
  if (hr < 0) {
    KWLOG_C(u"RIL_DevSpecific failed return: %0X, dwItem: %lu", static_cast<unsigned>(hr),
            static_cast<unsigned long>(dwItem));
    return E_FAIL;
  }
  return hr;
}

BOOL CWinModemStat::StartDMMode(DWORD dwMode) {
  KWLOG_T(u"StartDMMode for Dev specific ID = %d, dwDMMode = %d", static_cast<int>(kDsStartDmMode),
          static_cast<int>(dwMode));
  BYTE rgbRecord[12];
  WriteDword(rgbRecord, 12);
  WriteDword(rgbRecord + 4, kDsStartDmMode);
  WriteDword(rgbRecord + 8, dwMode);
  // TRUE means only that the proxy took the request. The DM-mode flag is not touched here; it
  // follows the result.
  return DevSpecificRecord(rgbRecord, sizeof(rgbRecord), CResultListElement::RIL_DEVSPECIFIC, kDsStartDmMode) >= 0;
}

BOOL CWinModemStat::StopDMMode() { return ExecSimpleDevSpecific(kDsStopDmMode) >= 0; }

BOOL CWinModemStat::StopDMModeWhenSettled() {
  // StopDMMode ends in Issue, which takes this lock again on the same thread, so the lock has to
  // allow re-entry. Holding it here keeps a result from changing the flag or the list between the
  // tests and the request.
  CCsLock lock(m_results.Lock());
  if (!m_bDMModeOn.load()) return FALSE;
  // While a start or a stop is outstanding the flag may be about to change, and a second stop
  // would be based on an old value. The caller gets FALSE and can ask again later.
  if (m_results.HasPending(CResultListElement::RIL_DEVSPECIFIC, kDsStartDmMode) ||
      m_results.HasPending(CResultListElement::RIL_DEVSPECIFIC, kDsStopDmMode)) {
    return FALSE;
  }
  return StopDMMode();
}

HRESULT CWinModemStat::EndEmergencyMode() {
  BYTE rgbRecord[12];
  WriteDword(rgbRecord, 12);
  WriteDword(rgbRecord + 4, kDsEndEmergency);
  WriteDword(rgbRecord + 8, 0);
  // Listed under a function id of its own, not as RIL_DEVSPECIFIC, so ErrorResultParam returns
  // that id alone and GetDetailErrorCode does not apply to it.
  const HRESULT hr = DevSpecificRecord(rgbRecord, sizeof(rgbRecord), CResultListElement::RIL_ENDEMERGENCYMODE, 0);
  // Success gives 0 here, not the command id that the other requests return.
  return hr < 0 ? E_FAIL : 0;
}

// ---- error results ----

LPARAM CWinModemStat::ErrorResultParam(DWORD dwFuncId, DWORD dwIndex, const BYTE* pbData, DWORD cbData) {
  DWORD dwParam = dwFuncId;
  if (dwFuncId == CResultListElement::RIL_DEVSPECIFIC) {
    // Function id in the low 16 bits, request id from bit 16, first data byte from bit 24. A
    // failed read (17) whose data starts with 2 gives 0x02110000 combined with the function id,
    // and GetDetailErrorCode takes it apart into 17 and 2. The request id must stay below 256, or
    // it would run into the data byte.
    dwParam = (dwIndex << 16) | CResultListElement::RIL_DEVSPECIFIC;
    if ((dwIndex == kDsReadNv || dwIndex == kDsWriteNv) && pbData != nullptr && cbData > 0) {
      dwParam |= static_cast<DWORD>(pbData[0]) << 24;
    }
  }
  return static_cast<LPARAM>(dwParam);
}

BOOL CWinModemStat::GetDetailErrorCode(BYTE bytes[2], LPARAM lParam, DWORD dwFuncId) {
  // Only device-specific errors carry the two bytes; for others the caller's array is left as it
  // was.
  if (dwFuncId != CResultListElement::RIL_DEVSPECIFIC) {
    KWLOG_T(u"Wrong param for GetDetailErrorCode: FuncID = %d", static_cast<int>(dwFuncId));
    return FALSE;
  }
  // The cast back to 32 unsigned bits undoes any sign that a data byte of 0x80 or more gave the
  // LPARAM.
  const DWORD dwParam = static_cast<DWORD>(lParam);
  bytes[0] = static_cast<BYTE>((dwParam >> 16) & 0xFF);
  bytes[1] = static_cast<BYTE>((dwParam >> 24) & 0xFF);
  return TRUE;
}

// ---- the fatal path ----

void CWinModemStat::FatalProxyError() {
  // Closing the session first makes Issue refuse requests from other threads while the program
  // goes down.
  Deinit();
  const HWND hActive = m_hActiveWindow.load();
  const HWND hMain = m_hMainWnd.load();
  const DWORD dwMainThread = hMain != nullptr ? GetWindowThreadProcessId(hMain, nullptr) : 0;
  if (hActive == nullptr && hMain == nullptr) {
    KWLOG_C(u"CATCH_THE_ERROR but cannot post WM_CLOSE");
  } else {
    // Posted, not sent, so that a window that hangs cannot hold up the end of the process. After
    // Init both handles are the same window, and the second test keeps it from getting WM_CLOSE
    // twice.
    if (hActive != nullptr) PostMessageW(hActive, WM_CLOSE, 0, 0);
    if (hMain != nullptr && hMain != hActive) PostMessageW(hMain, WM_CLOSE, 0, 0);
  }
  KWLOG_C(u"About to call TerminateProcess in CATCH_THE_ERROR");
  TerminateProcess(GetCurrentProcess(), kFatalProxyExitCode);
  // The process has ended; its main thread leaves its message loop.
  if (dwMainThread != 0) PostThreadMessageW(dwMainThread, WM_QUIT, kFatalProxyExitCode, 0);
}

// ---- forwarding ----

HWND CWinModemStat::TargetWindow(UINT uMsg) {
  // Null until Init has stored a window. When only the main window is known it also becomes the
  // active one, so the fallback is logged once and not for every message.
  HWND hWnd = m_hActiveWindow.load();
  if (hWnd == nullptr) {
    hWnd = m_hMainWnd.load();
    if (hWnd != nullptr) {
      KWLOG_T(u"m_hActiveWindow is no longer valid, use original MainWndH instead");
      m_hActiveWindow = hWnd;
    }
  }
  if (hWnd == nullptr) KWLOG_C(u"No more active window!!! Cannot send message %d (ModemStat.h)", static_cast<int>(uMsg));
  return hWnd;
}

void CWinModemStat::LogSendFailure(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // Read before anything else, since logging could change the thread's last error.
  const DWORD dwError = GetLastError();
  // A send that timed out may leave the last error at 0, which is why the senders reset it
  // beforehand and 0 counts as a time-out here. Other errors are not logged.
  if (dwError == 0 || dwError == ERROR_TIMEOUT) {
    KWLOG_W(u"Send message timeout from winmodemstat, message = %d, wParam = %d, lParam = %d",
            static_cast<int>(uMsg - WM_USER), static_cast<int>(wParam), static_cast<int>(lParam));
  }
}

// Returns -1 without a window, 0 when the send failed or timed out, and otherwise the handler's
// result. A handler may also return 0, so 0 alone does not prove a failure.
LRESULT CWinModemStat::Forward(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  const HWND hWnd = TargetWindow(uMsg);
  if (hWnd == nullptr) return -1;
  DWORD_PTR dwResult = 0;
  SetLastError(0);
  if (SendMessageTimeoutW(hWnd, uMsg, wParam, lParam, 0, kSendTimeoutMs, &dwResult) == 0) {
    LogSendFailure(uMsg, wParam, lParam);
    return 0;
  }
  return static_cast<LRESULT>(dwResult);
}

LRESULT CWinModemStat::ForwardCopy(UINT uMsg, WPARAM wParam, const BYTE* pbData, DWORD cbData, DWORD cbMinimum) {
  // A record that is too short is dropped here, so the window's handlers can read the fixed part
  // of a message's structure without checking its size.
  if (pbData == nullptr || cbData < cbMinimum) {
    KWLOG_W(u"Message %d dropped: %d bytes of data, %d needed", static_cast<int>(uMsg - WM_USER),
            static_cast<int>(pbData != nullptr ? cbData : 0), static_cast<int>(cbMinimum));
    return 0;
  }
  const HWND hWnd = TargetWindow(uMsg);
  if (hWnd == nullptr) return -1;
  // Two zero bytes after the data end any text in it.
  std::vector<BYTE> copy(pbData, pbData + cbData);
  copy.push_back(0);
  copy.push_back(0);
  DWORD_PTR dwResult = 0;
  SetLastError(0);
  // The size passed on includes the two zero bytes, so it is cbData + 2.
  if (host::window::SendMessageTimeoutWithCopy(hWnd, uMsg, wParam, copy.data(), copy.size(), 0, kSendTimeoutMs,
                                               &dwResult) == 0) {
    LogSendFailure(uMsg, wParam, 0);
    return 0;
  }
  return static_cast<LRESULT>(dwResult);
}

void CWinModemStat::UpdateOnOffEvent() {
  const DWORD dwPowerState = m_dwPowerState.load();
  // CreateEventW may have failed in the constructor; the power state is then kept without the
  // event.
  if (m_hModemOnOff == nullptr) return;
  if (dwPowerState == kPowerOn || dwPowerState == kPowerState3 || dwPowerState == kPowerRadioSupport3) {
    SetEvent(m_hModemOnOff);
  } else {
    ResetEvent(m_hModemOnOff);
  }
}

}  // namespace linkwarden
