// linkwarden's hidden main window (`CMainFrame`): its procedure receives the
// arbitration messages of the registered set and the RIL client's messages
// and dispatches them; it shows the program's shell notifications (the
// priority-call bubble, the emergency icon, the call-end bubble), the
// Mobile-IP error dialogs and the USSD dialog. Everything runs on the
// program's main thread.
#pragma once

#include <string>

#include <windows.h>

#include "aygshell_ui.h"
#include "linkwarden/messages.h"

namespace linkwarden {

class CLINKWARDENApp;
class CMainFrame;

// Shell notifications of the program.
inline constexpr DWORD kNotifyEmergency = 10000;
inline constexpr DWORD kNotifyCallEnd = 10001;
inline constexpr DWORD kNotifyWps = 10002;
// {99DE7411-772F-43D0-81F0-668336CA651B}
inline constexpr CLSID kClsidEmergency = {0x99DE7411, 0x772F, 0x43D0, {0x81, 0xF0, 0x66, 0x83, 0x36, 0xCA, 0x65, 0x1B}};
// {DBA15C35-15C0-4AB7-8B4F-90867973A83D}
inline constexpr CLSID kClsidLinkwarden = {0xDBA15C35, 0x15C0, 0x4AB7, {0x8B, 0x4F, 0x90, 0x86, 0x79, 0x73, 0xA8, 0x3D}};

// The two timers of the main window: the emergency-callback window and the
// call-end bubble run side by side, each on its own id.
inline constexpr UINT_PTR kTimerEmergency = 100;
inline constexpr UINT_PTR kTimerCallEnd = 101;
inline constexpr UINT kEmergencyWindowMs = 300000;
inline constexpr UINT kCallEndBubbleMs = 61000;
inline constexpr DWORD kBubbleSeconds = 60;

// Commands the window takes.
inline constexpr WORD kCmdWpsHide = 2012;
inline constexpr WORD kCmdWpsDismiss = 2013;
inline constexpr WORD kCmdEndEmergency = 4;

// The updater's diagnostic-mode wait: one pause, then up to 11 more.
inline constexpr DWORD kDmPollMs = 1000;
inline constexpr int kDmExtraPolls = 11;

// Product feature bit: voice supported (the call-end bubble).
inline constexpr DWORD kFeatureVoice = 0x80;

// One Mobile-IP error dialog (`CMipErrDlg`): a message and a style, its
// window while it is open.
class CMipErrDlg {
 public:
  // Style bits: kShowMessage enables and shows the message (902),
  // kShowNumber the error number (904); kActivateBar shows menu bar 607
  // (activate or close) instead of 608 (close).
  enum EStyle : DWORD { kShowMessage = 1, kShowNumber = 2, kActivateBar = 4 };

  CMipErrDlg(WORD wMessage, DWORD dwStyle) : m_wMessage(wMessage), m_dwStyle(dwStyle) {}
  WORD Message() const { return m_wMessage; }
  DWORD Style() const { return m_dwStyle; }
  HWND Window() const { return m_hDlg; }
  // Creates the dialog when it has no window; false when it cannot.
  bool Create(CMainFrame& owner, HINSTANCE hResources);
  void Show(LPCWSTR pszMessage, DWORD dwCode, bool bWithNumber);

 private:
  static BOOL CALLBACK DlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);

  WORD m_wMessage;
  DWORD m_dwStyle;
  HWND m_hDlg = nullptr;
  HWND m_hBarActivate = nullptr;  // 607
  HWND m_hBarClose = nullptr;     // 608
  CMainFrame* m_pOwner = nullptr;
  HINSTANCE m_hResources = nullptr;
};

// The USSD dialog (`CUSSDDialog`).
class CUSSDDialog {
 public:
  void OnNotification(CMainFrame& owner, HINSTANCE hResources, const BYTE* pbRecord);
  HWND Window() const { return m_hDlg; }
  DWORD Status() const { return m_dwStatus; }

 private:
  static BOOL CALLBACK DlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
  void Fill();
  // Sends the reply field; false when the request could not be made (the
  // session is then cancelled as for a dialog closed without a reply).
  bool SendReply();
  // Tells the user that the reply was not sent, as the driver tells a send
  // that failed: the dialog again with the status "not supported".
  void TellReplyNotSent();

  HWND m_hMenuBar = nullptr;
  DWORD m_dwStatus = 0;
  DWORD m_dwParams = 0;
  BOOL m_bReplySent = FALSE;
  std::u16string m_strText;
  bool m_bHasText = false;
  HWND m_hDlg = nullptr;
  CMainFrame* m_pOwner = nullptr;
  HINSTANCE m_hResources = nullptr;
};

inline constexpr int kMipDialogs = 17;

class CMainFrame {
 public:
  CMainFrame();
  virtual ~CMainFrame();
  CMainFrame(const CMainFrame&) = delete;
  CMainFrame& operator=(const CMainFrame&) = delete;

  // The application and the message numbers it works with.
  void Bind(CLINKWARDENApp* pApp, const RegisteredMessageSet* pMessages);
  // The class's window procedure: forwards to the one bound frame.
  static LRESULT CALLBACK ClassProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
  static CMainFrame* Current();

  virtual LRESULT WndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

  HWND m_hWnd = nullptr;
  CLINKWARDENApp& App() { return *m_pApp; }

  // ---- what the handlers keep ----
  WCHAR m_szPhoneNumber[MAX_PATH] = {};
  WCHAR m_szSipNai[MAX_PATH] = {};
  WCHAR m_szSipPassword[MAX_PATH] = {};
  DWORD m_dwSipItems = 0;  // 1 NAI, 2 password
  BOOL m_bWpsBubble = FALSE;
  BOOL m_bEmergencyMode = FALSE;
  UINT_PTR m_uEmergencyTimer = 0;
  BOOL m_bCallEndBubble = FALSE;
  UINT_PTR m_uCallEndTimer = 0;
  BOOL m_bInvalidSlotPrompt = FALSE;
  DWORD m_dwPrevMipError = 0;
  // The packet-data state last heard while no data call was known (the call
  // list that tells of the call can come after the driver's first report of
  // its state); taken once the call type tells of the data call. It belongs
  // to that call only: a call list asked for after it was heard that lists no
  // data call, a call's end, a radio off or the module's removal drop it.
  DWORD m_dwEarlyPacketState = 0;
  DWORD m_dwEarlyPacketListsAsked = 0;  // the RIL client's call lists asked for when it was heard
  CUSSDDialog m_ussd;

  // ---- what the dialogs ask of the program ----
  void StartClientProvisioning();
  HRESULT SendUssd(LPCWSTR pszText, DWORD cchText);
  void CancelUssd();

  // Closes the dialogs that are open (the program ends).
  void CloseDialogs();

  // ---- shell notifications ----
  void InsertWPSBubble();
  void RemoveWPSBubble();
  void UpdateEmergencyIcon(int nValue);
  void StopEmergencyTimer();

 private:
  // Arbitration (the registered messages).
  void OnRegisteredMessage(int nMember, WPARAM wParam);
  void OnUpdaterBegin();
  void OnUpdaterEnd();
  void OnIotaBegin(WPARAM wParam);
  void OnIotaEnd(WPARAM wParam);
  void OnSetupGuideBegin();
  void OnSetupGuideEnd();
  void OnHandsetKitBegin();
  void OnHandsetKitEnd();
  // Polls the DM-mode flag until it is `bWanted`: one pause, then up to 11 more.
  bool WaitForDmMode(BOOL bWanted);

  void OnCommand(WPARAM wParam, LPARAM lParam);
  void OnTimer(UINT_PTR uTimer);
  LRESULT OnModemMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);
  void OnErrorResult(DWORD dwCode, LPARAM lParam);

  // Phone state.
  void OnCallEvent(WPARAM wParam, LPARAM lParam);
  void OnCallType(DWORD dwCallType);
  void OnCallEnd(DWORD dwDisconnectCode);
  void ShowCallEndBubble(DWORD dwDisconnectCode);
  LRESULT OnPacketDataState(const BYTE* pbData);
  // The data call is known: a packet-data state heard before it is taken,
  // unless a call list asked for since listed no data call.
  void TakeEarlyPacketState();
  // A packet-data state heard before is not the next data call's.
  void DropEarlyPacketState(LPCWSTR pszWhy);
  void OnPhoneNumber(LPCWSTR pszNumber);
  void OnNetworkTime(const SYSTEMTIME* pTime);
  void OnRegistration(DWORD dwStatus);
  void OnPowerState(DWORD dwPowerState);
  void OnSipItem(const BYTE* pbData);
  void OnActivationState(const BYTE* pbData);
  void OnPdpInactiveFail(const BYTE* pbData);

  // Notifications and dialogs.
  void OnWpsCall();
  void OnEmergencyEntered();
  void OnEmergencyExited();
  LRESULT OnEmergencyHangup();
  LRESULT OnMipError(DWORD dwCode);
  LRESULT OnUssd(const BYTE* pbRecord);
  void AddEmergencyIcon();

  std::u16string LoadResString(WORD wId);

  CLINKWARDENApp* m_pApp = nullptr;
  const RegisteredMessageSet* m_pMessages = nullptr;
  CMipErrDlg* m_rgpMipDlg[kMipDialogs] = {};
  bool m_bEmergencyRefusalLogged = false;
};

}  // namespace linkwarden
