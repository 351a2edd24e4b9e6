// linkwarden's asynchronous RIL client (`m_Modem`). Every request goes
// through the RIL proxy and returns its command id at once; the client keeps
// the request in its pending list and, when the result arrives on the proxy's
// delivery thread, hands the outcome to the main window as a sent WM_USER
// message (4000 ms). Notifications go the same way. On the delivery thread
// it also keeps what other parts read: the power state, the call type with
// the voice and data call statuses, the registration status, the DM-mode
// flag and the event "MODEM_ON_OFF_EVENT".
//
// Data handed to the window (lParam of the messages that carry a record) is a
// copy that the message owns, so a window that takes longer than the send's
// time-out never reads what the proxy has freed.
//
// Locks: the pending list's lock (CResultList) is the only one. It is held
// across the proxy call that issues a request, so that the request is listed
// before its result can be looked for, and while a result is taken off the
// list with the DM-mode flag it sets; the proxy's request calls never wait
// for its delivery thread. No window message is sent with it held.
#pragma once

#include <atomic>

#include <windows.h>

#include "resultlist.h"
#include "ril.h"

namespace linkwarden {

// The messages the client sends to the window.
enum EModemMessage : UINT {
  WM_MODEM_ERROR_RESULT = WM_USER + 6000,        // wParam result code, lParam FuncID (see ErrorResultParam)
  WM_MODEM_SUBSCRIBER_NUMBER = WM_USER + 6100,   // lParam the number text
  WM_MODEM_NV_ITEM = WM_USER + 6101,             // lParam the device-specific 17 result (CNvItemAnswer)
  WM_MODEM_EQUIPMENT_STATE = WM_USER + 6112,     // wParam the power state
  WM_MODEM_SYSTEM_TIME = WM_USER + 6115,         // lParam SYSTEMTIME
  WM_MODEM_REGISTRATION = WM_USER + 6116,        // wParam the registration status
  WM_MODEM_MIN_ACTIVE_STATE = WM_USER + 6123,    // lParam DWORD, 1 activated
  WM_MODEM_POWER_CHANGED = WM_USER + 6500,       // wParam the power state
  WM_MODEM_REGSTATUS_CHANGED = WM_USER + 6501,   // wParam the registration status
  WM_MODEM_CALL_EVENT = WM_USER + 6502,          // wParam ECallEvent, lParam call type or disconnect code
  WM_MODEM_MIP_ERROR = WM_USER + 6504,           // wParam the Mobile-IP error
  WM_MODEM_EMERGENCY_ENTERED = WM_USER + 6506,
  WM_MODEM_EMERGENCY_EXITED = WM_USER + 6507,
  WM_MODEM_EMERGENCY_HANGUP = WM_USER + 6508,
  WM_MODEM_MIN_ACTIVE_CHANGED = WM_USER + 6509,  // lParam DWORD, 1 activated
  WM_MODEM_PACKET_STATE = WM_USER + 6510,        // lParam DWORD EPacketDataState
  WM_MODEM_PDP_INACTIVE_FAIL = WM_USER + 6514,   // lParam {DWORD index, DWORD root cause}
  WM_MODEM_CARRIER_CHANGED = WM_USER + 6515,     // lParam {DWORD before, DWORD after}
  WM_MODEM_WPS_CALL = WM_USER + 6519,
  WM_MODEM_USSD = WM_USER + 6520,                // lParam RILSUPSERVICEDATA and its text
};

// The client's power state (not the driver's equipment state).
enum EClientPowerState : DWORD {
  kPowerUnreported = 0,  // before the first report
  kPowerOn = 1,
  kPowerOff = 2,
  kPowerState3 = 3,      // never reported; counts as on for the event
  kPowerRadioSupport3 = 4,
  kPowerUnknown = 5,
};

// wParam of WM_MODEM_CALL_EVENT.
enum ECallEvent : int { kCallEventNone = 0, kCallEventType = 1, kCallEventEnd = 2 };

// Call types the call-state machine groups (RILCALLINFO.dwType and the
// combined codes).
inline constexpr DWORD kCallTypeVoice = 1;
inline constexpr DWORD kCallTypeData = 2;
inline constexpr DWORD kCallTypeFax = 3;
inline constexpr DWORD kCallTypeVoice5 = 5;
inline constexpr DWORD kCallTypeVoice7 = 7;
inline constexpr DWORD kCallTypeVoice8 = 8;
inline constexpr DWORD kCallTypeVoice9 = 9;
inline constexpr DWORD kCallTypeData10 = 10;
inline constexpr DWORD kCallTypeVoiceAndData = 256;   // 1 or 9 with packet data
inline constexpr DWORD kCallTypeVoice5AndData = 512;  // 5 with packet data
inline constexpr DWORD kCallTypeVoice7AndData = 768;  // 7 or 8 with packet data

// The result of the device-specific read of a Simple-IP item (17).
struct CNvItemAnswer {
  DWORD dwItem;  // 1 NAI, 2 password
  DWORD dwHead;
  DWORD dwLength;  // characters
  WCHAR wszText[128];
};
static_assert(sizeof(CNvItemAnswer) == 268, "item word and a 264-byte text block");

// Device-specific request ids the client issues.
inline constexpr DWORD kDsReadNv = 17;
inline constexpr DWORD kDsWriteNv = 18;
inline constexpr DWORD kDsStartDmMode = 42;
inline constexpr DWORD kDsStopDmMode = 43;
inline constexpr DWORD kDsEndEmergency = 44;
inline constexpr DWORD kDsGetCarrierIndex = 46;
inline constexpr DWORD kDsGetMinActiveState = 51;

// The proxy calls of the client: the handset's RIL proxy (ril.dll), which a
// test may replace.
class CRilProxy {
 public:
  virtual ~CRilProxy() = default;
  virtual HRESULT Initialize(DWORD dwIndex, RILRESULTCALLBACK pfnResult, RILNOTIFYCALLBACK pfnNotify,
                             DWORD dwClasses, DWORD_PTR dwParam, HRIL* phRil);
  virtual HRESULT Deinitialize(HRIL hRil);
  virtual HRESULT GetEquipmentState(HRIL hRil);
  virtual HRESULT GetCallList(HRIL hRil);
  virtual HRESULT GetRegistrationStatus(HRIL hRil);
  virtual HRESULT GetSubscriberNumbers(HRIL hRil);
  virtual HRESULT GetSystemTime(HRIL hRil);
  virtual HRESULT SendSupServiceData(HRIL hRil, const BYTE* pbData, DWORD cbSize);
  virtual HRESULT CancelSupServiceDataSession(HRIL hRil);
  virtual HRESULT DevSpecific(HRIL hRil, const BYTE* pbParams, DWORD cbSize);
};

class CWinModemStat {
 public:
  // The client uses `results` as its pending list and `proxy` for its calls
  // (both outlive it). Creates "MODEM_ON_OFF_EVENT".
  CWinModemStat(CResultList& results, CRilProxy& proxy);
  ~CWinModemStat();
  CWinModemStat(const CWinModemStat&) = delete;
  CWinModemStat& operator=(const CWinModemStat&) = delete;

  // RIL_Initialize, then the equipment state, the call list and the
  // registration status are requested. The HRESULT of RIL_Initialize.
  HRESULT Init(HWND hWnd);
  // Closes the proxy session (nothing when none is open).
  void Deinit();
  bool IsOpen() const { return m_hRil.load() != nullptr; }

  // ---- requests (command id, or a failure) ----
  HRESULT GetEquipmentState();
  HRESULT GetCallList();
  HRESULT GetRegistrationStatus();
  HRESULT GetSubscriberNumber();
  // TRUE when the proxy took the request.
  BOOL GetNetworkTime();
  HRESULT SendUssd(LPCWSTR pszText, DWORD cchText);
  HRESULT CancelUssd();
  // The bare form, for ids 43, 46, 51 (and 52, 75, 76).
  HRESULT ExecSimpleDevSpecific(DWORD dwDevId);
  // Device-specific 17 for item 1 (Simple-IP NAI) or 2 (its password).
  HRESULT ReadNvItem(DWORD dwItem);
  BOOL StartDMMode(DWORD dwMode);
  BOOL StopDMMode();
  // StopDMMode when the DM-mode flag is on and no start or stop of DM mode
  // waits for its result (checked under the pending list's lock, with which
  // a result changes the flag); TRUE when the stop was asked.
  BOOL StopDMModeWhenSettled();
  BOOL IsDMModeOn() const { return m_bDMModeOn.load(); }
  // 0, or E_FAIL without a session or when the proxy refuses.
  HRESULT EndEmergencyMode();

  // The id of the device-specific request in an error result's lParam
  // (bytes[0]) and the first byte of its data (bytes[1]).
  static BOOL GetDetailErrorCode(BYTE bytes[2], LPARAM lParam, DWORD dwFuncId);
  // lParam of WM_MODEM_ERROR_RESULT for a request of `dwFuncId` (and the
  // device-specific id) whose result carried `pbData`.
  static LPARAM ErrorResultParam(DWORD dwFuncId, DWORD dwIndex, const BYTE* pbData, DWORD cbData);

  // The call-state machine (delivery thread): one call of a list of
  // `dwNumCall`; the event sent to the window (0 none).
  int UpdateCallTypeAndStatus(DWORD dwType, DWORD dwStatus, DWORD dwNumCall);

  // ---- state (written on the delivery thread) ----
  DWORD PowerState() const { return m_dwPowerState.load(); }
  DWORD CallType() const { return m_dwCallType.load(); }
  DWORD NonDataCallStatus() const { return m_dwNonDataCallStatus.load(); }
  DWORD DataCallStatus() const { return m_dwDataCallStatus.load(); }
  // Call lists asked for since the start (each numbered in order, from 1),
  // and the number of the latest one asked for that listed no data call (0:
  // none yet).
  DWORD CallListsAsked() const { return m_dwCallListsAsked.load(); }
  DWORD LastCallListWithoutData() const { return m_dwLastListWithoutData.load(); }
  WORD LastDisconnectCode() const { return static_cast<WORD>(m_dwLastDisconnectCode.load()); }
  DWORD RegistrationStatus() const { return m_dwRegistrationStatus.load(); }
  HANDLE ModemOnOffEvent() const { return m_hModemOnOff; }
  // Requests made (the proxy took them), and requests that could not be made
  // (the pending list was full or the proxy refused them), since the start.
  DWORD IssuedRequests() const { return m_dwIssued.load(); }
  DWORD RefusedRequests() const { return m_dwRefused.load(); }
  HWND MainWindow() const { return m_hMainWnd.load(); }

  // The proxy's callbacks (dwParam: the client).
  static void ResultCallback(DWORD dwCode, HRESULT hrCmdID, const void* lpData, DWORD cbData, DWORD_PTR dwParam);
  static void NotifyCallback(DWORD dwCode, const void* lpData, DWORD cbData, DWORD_PTR dwParam);

 private:
  // Runs one proxy call under the list's lock and lists the request when the
  // proxy took it; a call that throws takes the fatal path.
  template <typename Call>
  HRESULT Issue(Call&& call, DWORD dwFuncId, DWORD dwIndex);
  HRESULT DevSpecificRecord(const BYTE* pbRecord, DWORD cbRecord, DWORD dwFuncId, DWORD dwIndex);
  void OnResult(DWORD dwCode, HRESULT hrCmdID, const BYTE* pbData, DWORD cbData);
  void OnNotify(DWORD dwCode, const BYTE* pbData, DWORD cbData);
  void OnEquipmentStateNotify(const BYTE* pbData, DWORD cbData);
  // dwAsked: the list's number (CallListsAsked), 0 when its request is unknown.
  void ApplyCallList(const BYTE* pbData, DWORD cbData, DWORD dwAsked);
  // Sets "MODEM_ON_OFF_EVENT" while the power state is on (1, 3 or 4),
  // resets it otherwise.
  void UpdateOnOffEvent();
  // The proxy threw: the session is closed, the windows told to close and the
  // program ends with a non-zero code.
  void FatalProxyError();

  // The window that receives the messages, or null (logged).
  HWND TargetWindow(UINT uMsg);
  LRESULT Forward(UINT uMsg, WPARAM wParam, LPARAM lParam);
  // Sends a copy of the bytes (and two zero bytes after them); data shorter
  // than `cbMinimum` is dropped (logged).
  LRESULT ForwardCopy(UINT uMsg, WPARAM wParam, const BYTE* pbData, DWORD cbData, DWORD cbMinimum);
  void LogSendFailure(UINT uMsg, WPARAM wParam, LPARAM lParam);

  CResultList& m_results;
  CRilProxy& m_proxy;
  std::atomic<HRIL> m_hRil{nullptr};
  std::atomic<HWND> m_hMainWnd{nullptr};
  std::atomic<HWND> m_hActiveWindow{nullptr};
  HANDLE m_hModemOnOff = nullptr;

  std::atomic<DWORD> m_dwPowerState{kPowerUnreported};
  std::atomic<DWORD> m_dwCallType{0};
  std::atomic<DWORD> m_dwNonDataCallStatus{0};
  std::atomic<DWORD> m_dwDataCallStatus{0};
  std::atomic<DWORD> m_dwCallListsAsked{0};
  std::atomic<DWORD> m_dwLastListWithoutData{0};
  std::atomic<DWORD> m_dwLastDisconnectCode{0};
  std::atomic<DWORD> m_dwRegistrationStatus{0};
  std::atomic<BOOL> m_bDMModeOn{FALSE};
  std::atomic<DWORD> m_dwIssued{0};
  std::atomic<DWORD> m_dwRefused{0};
};

// The exit code of a program that ends on a fatal proxy error.
inline constexpr DWORD kFatalProxyExitCode = 3;

}  // namespace linkwarden
