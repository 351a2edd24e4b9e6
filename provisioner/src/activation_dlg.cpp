// The "Module Activation" dialog: Activate, PRL Update and Update FUMO, the
// answers to the module's OMA prompts, the progress texts each notification
// brings, and the reconnect after a modem reset.
#include "activation_dlg.h"

#include <string>

#include <aygshell_ui.h>

#include "binding.h"
#include "display.h"
#include "notify.h"
#include "omalog.h"
#include "provisioner.h"
#include "provisioner_ids.h"
#include "records.h"

namespace {

// Posted by the reconnect thread to the dialog: wParam one of ReconnectOutcome.
#define WM_PROV_RECONNECT (WM_APP + 1)
// Runs the activation dialog on the main thread: buttons start sessions or answer prompts, and
// each notification is read from a copy, turned into texts and a layout by the Describe functions
// and put on screen by Apply. When the power goes, OnPower lets the modem go and may start a
// thread that connects again and posts one of these outcomes back. The shared state is g_dlg;
// StopReconnect must have joined the thread before the modem is disconnected or the dialog ends.
enum ReconnectOutcome : WPARAM {
  RECONNECT_LOST = 0,          // the modem did not come back
  RECONNECT_CONTINUE = 1,      // OMA extension: the modem goes on with its session
  RECONNECT_PRL_STARTED = 2,
  RECONNECT_PRL_FAILED = 3,
};

#define PROV_FEATURES_KEY u"Software\\Halvard Inc"
#define PROV_FEATURES_VALUE u"FeaturesSupported"
#define PROV_FEATURE_VOICE 0x80u

// 121 tries have 120 pauses between them: 7500 + 120 * 500 = 67500 ms of waiting before the modem
// counts as lost, plus the time the connect calls take.
#define PROV_RECONNECT_DELAY_MS 7500
#define PROV_RECONNECT_TRIES 121
#define PROV_RECONNECT_PAUSE_MS 500

const int kActionButtons[] = {IDC_PROV_ACTIVATE, IDC_PROV_PRL_UPDATE, IDC_PROV_FUMO};
// The buttons an idle layout hides before it shows its own; an answer button missing from this
// list would stay visible from one prompt to the next.
const int kAnswerButtons[] = {IDC_PROV_OMA_NO,      IDC_PROV_OMA_OK,       IDC_PROV_OMA_CANCEL,  IDC_PROV_EXIT,
                              IDC_PROV_OMA_LATER,   IDC_PROV_WAIT_1_HOUR,  IDC_PROV_WAIT_4_HOURS, IDC_PROV_WAIT_UNTIL_2};

// The dialog's state; touched on the main thread only, except the reconnect
// thread's handles, which the main thread owns and the thread only reads.
struct DialogState {
  HWND hDlg = nullptr;
  HWND hMainWnd = nullptr;
  BOOL bVoiceSupported = FALSE;
  // Set by the command that starts an OTASP run, because the notification brings only a state and
  // a success flag and DescribeOtasp must know what was asked for.
  OtaspOperation otaspOperation = OTASP_OP_NONE;
  // Fetched at information state 8 and kept for the retry line of state 13.
  WORD wRetry = 0;
  WORD wRetryLimit = 0;
  HANDLE hReconnect = nullptr;
  HANDLE hReconnectCancel = nullptr;  // set to stop the reconnect thread
};
DialogState g_dlg;

const char16_t* CarrierName(DWORD dwCarrier) {
  switch (dwCarrier) {
    case FIRMWARE_CARRIER_OTASP:
      return u"Brindle";
    case FIRMWARE_CARRIER_OMADM:
      return u"Pelorus";
    default:
      return u"Unknown";
  }
}

// A missing key, a missing value or a type other than REG_DWORD counts as no voice. Only bit 0x80
// matters: 0x81 gives TRUE, 0x7F gives FALSE.
BOOL ReadVoiceSupported() {
  HKEY hKey = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, PROV_FEATURES_KEY, 0, KEY_READ, &hKey) != ERROR_SUCCESS) return FALSE;
  DWORD dwType = 0, dwValue = 0, cbValue = sizeof(dwValue);
  const LONG lError =
      RegQueryValueExW(hKey, PROV_FEATURES_VALUE, nullptr, &dwType, reinterpret_cast<BYTE*>(&dwValue), &cbValue);
  RegCloseKey(hKey);
  return lError == ERROR_SUCCESS && dwType == REG_DWORD && (dwValue & PROV_FEATURE_VOICE) != 0;
}

void SetStatus(HWND hDlg, const std::u16string& text) { SetDlgItemTextW(hDlg, IDC_PROV_STATUS, text.c_str()); }

std::u16string StatusText(HWND hDlg) {
  HWND hStatus = GetDlgItem(hDlg, IDC_PROV_STATUS);
  const int cch = GetWindowTextLengthW(hStatus);
  if (cch <= 0) return {};
  // One place more than the text, because GetWindowTextW also writes the terminator; the resize
  // below cuts it off again, or empties the string when nothing was copied.
  std::u16string text(static_cast<size_t>(cch) + 1, u'\0');
  const int copied = GetWindowTextW(hStatus, text.data(), cch + 1);
  text.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
  return text;
}

void EnableActions(HWND hDlg, BOOL bEnable) {
  for (int id : kActionButtons) EnableWindow(GetDlgItem(hDlg, id), bEnable);
}

void ApplyLayout(HWND hDlg, ButtonLayout layout) {
  const ButtonLayoutRow& row = LayoutRow(layout);
  if (row.bShowWindows) {
    ShowWindow(hDlg, SW_SHOW);
    ShowWindow(g_dlg.hMainWnd, SW_SHOW);
    SetForegroundWindow(g_dlg.hMainWnd);
  }
  // Hiding comes before showing: LAYOUT_IDLE_PROMPT disables the three actions, hides all eight
  // answer buttons, then brings back OK, No and Later. The other way round the new prompt would
  // vanish at once. LAYOUT_IDLE_ACTIONS_ON likewise disables the actions first and enables them
  // last.
  if (row.bIdle) {
    EnableActions(hDlg, FALSE);
    for (int id : kAnswerButtons) ShowWindow(GetDlgItem(hDlg, id), SW_HIDE);
  }
  for (int id : row.aShown) {
    if (id != 0) ShowWindow(GetDlgItem(hDlg, id), SW_SHOW);
  }
  if (row.bActionsOn) EnableActions(hDlg, TRUE);
}

void Apply(HWND hDlg, const StatusUpdate& update) {
  // Each text replaces the one before it in the same control, so the last one stays; an empty list
  // leaves the status as it was.
  for (const std::u16string& text : update.texts) SetStatus(hDlg, text);
  ApplyLayout(hDlg, update.layout);
}

void Trace(const char16_t* pszLine) { OmaLogWrite(pszLine); }

// Ends the dialog and with it the program.
void CloseAndEnd(HWND hDlg) { DestroyWindow(hDlg); }

void ShowErrorBox(HWND hDlg, LPCWSTR pszText) { MessageBoxW(hDlg, pszText, u"Error", MB_OK | MB_ICONERROR); }

// ---- The reconnect after a modem reset
DWORD WINAPI ReconnectThread(LPVOID pParam) {
  const HWND hDlg = static_cast<HWND>(pParam);
  const HANDLE hCancel = g_dlg.hReconnectCancel;
  // The wait doubles as a sleep that can be cut short. Running out its time is the normal way on;
  // a set event or a failed wait ends the thread without a message to the dialog.
  if (WaitForSingleObject(hCancel, PROV_RECONNECT_DELAY_MS) != WAIT_TIMEOUT) return 0;
  BOOL bConnected = FALSE;
  for (int i = 0; i < PROV_RECONNECT_TRIES && !bConnected; ++i) {
    if (i > 0 && WaitForSingleObject(hCancel, PROV_RECONNECT_PAUSE_MS) != WAIT_TIMEOUT) return 0;
    // The module is expected to be missing for a while: no message box per try.
    bConnected = ConnectModem(hDlg, FALSE);
  }
  ReconnectOutcome outcome = RECONNECT_LOST;
  if (bConnected && g_pBinding->m_bOmaEx.load() && g_dwCarrierIndex.load() == FIRMWARE_CARRIER_OMADM) {
    outcome = RECONNECT_CONTINUE;
  } else if (bConnected) {
    outcome = StartOmaDmSession(OMA_SESSION_PRL_UPDATE) ? RECONNECT_PRL_STARTED : RECONNECT_PRL_FAILED;
  }
  // Posted, not sent: the main thread may be blocked in StopReconnect waiting for this thread, and
  // with SendMessageW each would then wait for the other.
  PostMessageW(hDlg, WM_PROV_RECONNECT, outcome, 0);
  return 0;
}

// Stops and joins the reconnect thread, when one runs.
void StopReconnect() {
  if (g_dlg.hReconnect != nullptr) {
    SetEvent(g_dlg.hReconnectCancel);
    // The event may be closed only after this join, as the thread still waits on it. A thread that
    // has already finished makes the wait return at once; one inside a bridge call holds the main
    // thread until that call returns.
    WaitForSingleObject(g_dlg.hReconnect, INFINITE);
    CloseHandle(g_dlg.hReconnect);
    g_dlg.hReconnect = nullptr;
  }
  if (g_dlg.hReconnectCancel != nullptr) {
    CloseHandle(g_dlg.hReconnectCancel);
    g_dlg.hReconnectCancel = nullptr;
  }
}

BOOL StartReconnect(HWND hDlg) {
  StopReconnect();
  // Manual reset, so that once set it stays set and the next wait the thread comes to sees it. It
  // must exist before the thread, which reads the handle from g_dlg when it starts.
  g_dlg.hReconnectCancel = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (g_dlg.hReconnectCancel == nullptr) return FALSE;
  g_dlg.hReconnect = CreateThread(nullptr, 0, ReconnectThread, hDlg, 0, nullptr);
  return g_dlg.hReconnect != nullptr;
}

void OnReconnect(HWND hDlg, WPARAM outcome) {
  switch (outcome) {
    case RECONNECT_LOST:
      SetStatus(hDlg, PROV_TEXT_LOST_MODEM);
      ShowErrorBox(hDlg, PROV_TEXT_LOST_MODEM);
      DisconnectModem();
      CloseAndEnd(hDlg);
      break;
    case RECONNECT_CONTINUE:
      SetStatus(hDlg, u"");
      break;
    case RECONNECT_PRL_FAILED:
      SetStatus(hDlg, PROV_TEXT_FAILED_PRL);
      EnableActions(hDlg, TRUE);
      break;
    // RECONNECT_PRL_STARTED needs nothing here: the texts come with the session's own
    // notifications.
    default:
      break;
  }
}

// ---- Commands
void OnActivate(HWND hDlg) {
  Trace(u"WM_COMMAND ID_ACTIVATE\r\n");
  SetStatus(hDlg, PROV_TEXT_PREPARE_ACTIVATE);
  BOOL bStarted = FALSE;
  const DWORD dwCarrier = g_dwCarrierIndex.load();
  if (dwCarrier == FIRMWARE_CARRIER_OTASP) {
    // Stored before the start so that OnOtasp finds it when the first notification is handled.
    g_dlg.otaspOperation = OTASP_OP_ACTIVATION;
    bStarted = ActivateByOtasp();
  } else if (dwCarrier == FIRMWARE_CARRIER_OMADM) {
    bStarted = StartOmaDmSession(OMA_SESSION_ACTIVATION);
  } else {
    return;
  }
  if (bStarted) {
    // The actions stay disabled until a later layout turns them on, so no second session is
    // started from here over the running one.
    EnableActions(hDlg, FALSE);
  } else {
    SetStatus(hDlg, PROV_TEXT_FAILED_ACTIVATE);
    EnableActions(hDlg, TRUE);
  }
}

void OnPrlUpdate(HWND hDlg) {
  Trace(u"WM_COMMAND ID_PRLUPDATE\r\n");
  if (GetActivationState() == 0) {
    SetStatus(hDlg, PROV_TEXT_NOT_ACTIVE);
    EnableActions(hDlg, TRUE);
    return;
  }
  Trace(u"GetCDMAModemActivatationStatus()\r\n");
  SetStatus(hDlg, PROV_TEXT_PREPARE_PRL);
  BOOL bStarted = FALSE;
  if (g_dwCarrierIndex.load() == FIRMWARE_CARRIER_OMADM) {
    bStarted = StartOmaDmSession(OMA_SESSION_PRL_UPDATE);
  } else {
    g_dlg.otaspOperation = OTASP_OP_PRL_UPDATE;
    bStarted = ActivateByOtasp();
  }
  if (bStarted) {
    EnableActions(hDlg, FALSE);
  } else {
    SetStatus(hDlg, PROV_TEXT_FAILED_PRL);
    EnableActions(hDlg, TRUE);
  }
}

void OnFumo(HWND hDlg) {
  Trace(u"WM_COMMAND ID_FUMO\r\n");
  SetStatus(hDlg, PROV_TEXT_PREPARE_FUMO);
  if (g_dwCarrierIndex.load() != FIRMWARE_CARRIER_OMADM) return;
  if (StartOmaDmSession(OMA_SESSION_FUMO)) {
    EnableActions(hDlg, FALSE);
  } else {
    SetStatus(hDlg, PROV_TEXT_FAILED_FUMO);
    EnableActions(hDlg, TRUE);
  }
}

void OnDelay(HWND hDlg, OmaSelection selection) {
  // The delay buttons are hidden before the answer goes out, so one prompt is not answered twice.
  // The OK, No and Later answers leave their buttons to the layout of the next notification.
  ApplyLayout(hDlg, LAYOUT_IDLE);
  SendOmaSelection(selection);
}

void OnCommand(HWND hDlg, int id) {
  switch (id) {
    case IDOK:
    case IDCANCEL:
    case IDC_PROV_EXIT:
    case IDM_PROV_OK:
      OnActivationExit(hDlg);
      break;
    case IDC_PROV_ACTIVATE:
      OnActivate(hDlg);
      break;
    case IDC_PROV_PRL_UPDATE:
      OnPrlUpdate(hDlg);
      break;
    case IDC_PROV_FUMO:
      OnFumo(hDlg);
      break;
    case IDC_PROV_OMA_OK:
      SendOmaSelection(OMA_SELECT_OK);
      break;
    case IDC_PROV_OMA_NO:
      SendOmaSelection(OMA_SELECT_NO);
      break;
    case IDC_PROV_OMA_LATER:
      SendOmaSelection(OMA_SELECT_LATER);
      break;
    case IDC_PROV_WAIT_1_HOUR:
      OnDelay(hDlg, OMA_SELECT_WAIT_1_HOUR);
      break;
    case IDC_PROV_WAIT_4_HOURS:
      OnDelay(hDlg, OMA_SELECT_WAIT_4_HOURS);
      break;
    case IDC_PROV_WAIT_UNTIL_2:
      OnDelay(hDlg, OMA_SELECT_WAIT_UNTIL_2AM);
      break;
    case IDC_PROV_OMA_CANCEL:
      Trace(u"WM_COMMAND IDC_CANCEL\r\n");
      CancelOmaDmSession();
      break;
    case IDM_PROV_ABOUT:
      // The accelerator of the main window's Help/About.
      SendMessageW(g_dlg.hMainWnd, WM_COMMAND, IDM_PROV_ABOUT, 0);
      break;
    default:
      break;
  }
}

// ---- Notifications
void OnPower(HWND hDlg) {
  // A reconnect under way ends first: its calls into the bridge must have
  // returned before the modem is let go.
  StopReconnect();
  DisconnectModem();
  BOOL bReconnect = FALSE;
  if (g_pBinding->m_bOmaEx.load() && g_dwCarrierIndex.load() == FIRMWARE_CARRIER_OMADM) {
    bReconnect = TRUE;
  } else {
    // Without the OMA extension the last session copy decides: in progress means the power-off cut
    // the session short, ended with result 0 means it had succeeded, and anything else leaves the
    // modem disconnected with the status as it was.
    const SessionStateCopy session = g_NotifyCopies.SessionState();
    if (session.State() == OMADM_SESSION_IN_PROGRESS && RequestedSessionType() != OMA_SESSION_NONE) {
      // The power went off during the session: once the modem is back the
      // dialog goes on with a PRL update, and the user can finish or leave.
      bReconnect = TRUE;
    } else if (session.State() == OMADM_SESSION_ENDED && session.LastResult() == 0) {
      // The second half of an activation: DescribeSessionState asked for the reset on success, and
      // the reconnect thread now follows with the PRL update.
      if (RequestedSessionType() == OMA_SESSION_ACTIVATION) {
        SetStatus(hDlg, PROV_TEXT_OMADM_DONE_RECONNECT);
        bReconnect = TRUE;
      } else {
        SetStatus(hDlg, PROV_TEXT_PROGRAMMING_DONE);
      }
    }
  }
  if (bReconnect && !StartReconnect(hDlg)) {
    ShowErrorBox(hDlg, PROV_TEXT_NO_THREAD);
    DisconnectModem();
    CloseAndEnd(hDlg);
  }
}

void OnOtasp(HWND hDlg) {
  const OtaspCopy otasp = g_NotifyCopies.Otasp();
  ToolTrace(u"provisioner::state = %d, success = %d", (int)otasp.dwState, (int)otasp.dwSuccess);
  const OtaspUpdate update = DescribeOtasp(otasp.dwState, otasp.dwSuccess, g_dlg.bVoiceSupported, g_dlg.otaspOperation);
  Apply(hDlg, update.status);
  if (update.bReset) ResetModem();
}

void OnSessionState(HWND hDlg) {
  const SessionStateCopy session = g_NotifyCopies.SessionState();
  ToolTrace(u"provisioner::OMADM session state = %d, last result = %d, requested type = %d\r\n", (int)session.State(),
            (int)session.LastResult(), (int)RequestedSessionType());
  const SessionUpdate update = DescribeSessionState(session, RequestedSessionType());
  Apply(hDlg, update.status);
  // Asked for only after a successful activation; when the power notification follows, OnPower
  // finds the same ended session and starts the reconnect.
  if (update.bReset) ResetModem();
}

void OnFumoState(HWND hDlg) {
  const FumoCopy fumo = g_NotifyCopies.Fumo();
  Apply(hDlg, DescribeFumo(fumo.abPayload, fumo.cbCopied));
}

void OnOmaInfo(HWND hDlg) {
  const OmaInfoCopy copy = g_NotifyCopies.OmaInfo();
  const OmaInfo info = ReadOmaInfo(copy.abPayload, copy.cbCopied);
  WCHAR szHead[96];
  _snwprintf(szHead, ARRAYSIZE(szHead) - 1, u"g_OMAInfo.DMState = %d, Strlen = %d, UIOpt =%d ", (int)info.bDmState,
             (int)info.wTextLength, (int)info.bUiOption);
  szHead[ARRAYSIZE(szHead) - 1] = u'\0';
  OmaLogWrite(szHead + info.text + u"\r\n");
  if (info.bDmState == 8) GetOmaSessionInfo(&g_dlg.wRetry, &g_dlg.wRetryLimit);
  // StatusText is read before Apply writes, because state 23 appends its text to the status now
  // shown.
  Apply(hDlg, DescribeOmaInfo(info, StatusText(hDlg), g_dlg.wRetry, g_dlg.wRetryLimit));
}

void OnNotify(HWND hDlg, WPARAM dwNotify) {
  switch (dwNotify) {
    case VEK_NOTIFY_Power:
      OnPower(hDlg);
      break;
    case VEK_NOTIFY_OTASPState:
      OnOtasp(hDlg);
      break;
    case PROV_NOTIFY_OMADM_CONFIG:
      ToolTrace(u"OMA DM Configuration Notif\r\n");
      break;
    case VEK_NOTIFY_OMADM_State:
      OnSessionState(hDlg);
      break;
    case VEK_NOTIFY_FUMOInfo:
      OnFumoState(hDlg);
      break;
    case VEK_NOTIFY_OMAInfo:
      OnOmaInfo(hDlg);
      break;
    default:
      break;
  }
}

BOOL OnInitDialog(HWND hDlg) {
  g_dlg.hDlg = hDlg;
  SHINITDLGINFO init = {SHIDIM_FLAGS, hDlg, TOOL_SHIDIF_FLAGS};
  SHInitDialog(&init);
  ApplyLayout(hDlg, LAYOUT_IDLE_ACTIONS_ON);
  if (!ConnectModem(hDlg)) {
    EnableActions(hDlg, FALSE);
    // Posted, because CreateDialogW is still at work and the dialog should outlive WM_INITDIALOG.
    // When only the carrier cannot be read, the modem is already connected, and OnDestroy lets it
    // go.
    PostMessageW(hDlg, WM_CLOSE, 0, 0);
    return TRUE;
  }
  DWORD dwCarrier = 0;
  if (!ReadCarrierIndex(&dwCarrier)) {
    PostMessageW(hDlg, WM_CLOSE, 0, 0);
    return TRUE;
  }
  g_dwCarrierIndex.store(dwCarrier);
  SetDlgItemTextW(hDlg, IDC_PROV_CARRIER, CarrierName(dwCarrier));
  g_dlg.bVoiceSupported = ReadVoiceSupported();
  return TRUE;
}

void OnDestroy(HWND hDlg) {
  // The thread ends first, since a reconnect still running could connect the modem again after it
  // was let go. Then g_hNotifyWnd is cleared, so that it no longer names a window that is going
  // away.
  StopReconnect();
  g_hNotifyWnd.store(nullptr);
  if (!DisconnectModem()) ToolTrace(u"provisioner::Failed to De-Init Modem\r\n");
  g_dlg.hDlg = nullptr;
  if (g_dlg.hMainWnd != nullptr) DestroyWindow(g_dlg.hMainWnd);
  (void)hDlg;
}

BOOL CALLBACK ActivationDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      return OnInitDialog(hDlg);
    case WM_COMMAND:
      OnCommand(hDlg, LOWORD(wParam));
      return TRUE;
    case WM_ACTIVATION_NOTIFY:
      OnNotify(hDlg, wParam);
      return TRUE;
    case WM_PROV_RECONNECT:
      OnReconnect(hDlg, wParam);
      return TRUE;
    case WM_CLOSE:
      CloseAndEnd(hDlg);
      return TRUE;
    case WM_DESTROY:
      OnDestroy(hDlg);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

HWND CreateActivationDialog(HINSTANCE hInstance, HWND hMainWnd) {
  // Must come before CreateDialogW, which runs WM_INITDIALOG before it returns. It also wipes the
  // thread handles, so an earlier dialog must have been destroyed by then.
  g_dlg = DialogState{};
  g_dlg.hMainWnd = hMainWnd;
  return CreateDialogW(hInstance, MAKEINTRESOURCEW(IDD_PROV_ACTIVATION), hMainWnd, ActivationDlgProc);
}

HWND ActivationDialog() { return g_dlg.hDlg; }

void OnActivationExit(HWND hDlg) {
  const DWORD dwCarrier = g_dwCarrierIndex.load();
  const BOOL bOmaEx = g_pBinding != nullptr && g_pBinding->m_bOmaEx.load();
  // The carrier and m_bOmaEx choose between leaving and hiding. OMADM without the extension
  // cancels its session, disconnects and ends; OTASP disconnects and ends with no session to
  // cancel; OMADM with the extension only hides both windows, and LAYOUT_SHOW_WINDOWS_IDLE brings
  // them back.
  if (dwCarrier == FIRMWARE_CARRIER_OMADM && !bOmaEx) {
    // The reconnect thread may still be in a call into the bridge (its session
    // start returning): it ends before the modem, and with it the module
    // library that call runs in, is let go.
    StopReconnect();
    // Read after the join, because the thread may connect the modem up to its last moment.
    const BOOL bConnected = g_pBinding != nullptr && g_pBinding->m_bConnected.load();
    // While the dialog waits for the modem to come back there is no session
    // to cancel: the power-off ended it.
    if (bConnected && !CancelOmaDmSession()) ShowErrorBox(hDlg, u"Failed to Cancel session");
    if (!DisconnectModem()) ShowErrorBox(hDlg, u"Failed to De-Init Modem");
    CloseAndEnd(hDlg);
  } else if (dwCarrier == FIRMWARE_CARRIER_OTASP) {
    StopReconnect();
    if (!DisconnectModem()) ShowErrorBox(hDlg, u"Failed to De-Init Modem");
    CloseAndEnd(hDlg);
  } else {
    // The session goes on in the modem: the program stays, hidden, until an
    // OMA-DM prompt shows it again.
    SetStatus(hDlg, u"");
    ShowWindow(hDlg, SW_HIDE);
    ShowWindow(g_dlg.hMainWnd, SW_HIDE);
  }
}
