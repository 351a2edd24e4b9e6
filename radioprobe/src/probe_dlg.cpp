/*
 * Runs the tool's main dialog: it executes table functions, simulates notifications, and plays
 * scripts while logging to two lists and optionally a file. A script is a state machine driven by
 * a periodic step timer; a tick in the running state reads one function from the script buffer and
 * either executes it or enters a wait state. Timers, the Go button and satisfied waits put the
 * state back to running, and the next tick goes on from there. Message boxes and prompts let
 * messages in while they are open, so state is changed before a box opens and steps are held back
 * during a prompt.
 */
#include "probe_dlg.h"

#include <cstring>

#include "builder_dlg.h"
#include "decode.h"
#include "probe_log.h"
#include "probe_template.h"
#include "radioprobe_ids.h"
#include "winstr.h"

namespace radioprobe {

namespace {

std::vector<BYTE> MainTemplateBytes() { return host::resource::BuildDialog(MainDialogTemplate()); }

std::u16string Format(const char16_t* format, ...) {
  // Output is cut to 1023 characters and stays terminated.
  WCHAR text[1024];
  va_list args;
  va_start(args, format);
  StringCchVPrintfW(text, 1024, format, args);
  va_end(args);
  return text;
}

// The file name without its folder.
const char16_t* BaseName(const std::u16string& path) {
  // Returns a pointer into `path`, valid only as long as that string. In "\Temp\a.rts" the last
  // slash is at 5, so the result starts at 6; without a slash the whole string is the name.
  const size_t slash = path.find_last_of(u"\\/");
  return path.c_str() + (slash == std::u16string::npos ? 0 : slash + 1);
}

}  // namespace

CRadioProbeDlg::CRadioProbeDlg(const RilApi& ril, IParamPrompt* prompt)
    : CDialog(MainTemplateBytes()), m_ril(ril), m_pPrompt(prompt) {
  // Zero could be a real code or id, so empty entries are marked with kFreeEntry instead of being
  // left zeroed.
  ClearWaits();
  for (RilCallBackEntry& entry : RilCallBackTbl) entry = {0, kFreeEntry};
}

CRadioProbeDlg::~CRadioProbeDlg() = default;

// Prepares controls, tables and script state before the inbox opens in the last step, because from
// then on callback records can arrive and their handlers use all of these.
BOOL CRadioProbeDlg::OnInitDialog() {
  m_hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME));
  SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
  SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
  // Centre on the desktop.
  RECT rect{};
  GetWindowRect(m_hWnd, &rect);
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  SetWindowPos(m_hWnd, nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
               (GetSystemMetrics(SM_CYSCREEN) - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);

  m_cbFunction.Attach(GetDlgItem(IDC_FUNCTION_COMBO));
  m_cbNotify.Attach(GetDlgItem(IDC_NOTIFY_COMBO));
  m_cbBuiltIn.Attach(GetDlgItem(IDC_BUILTIN_COMBO));
  m_btnExecute.Attach(GetDlgItem(IDC_EXECUTE_FUNCTION));
  m_btnSendMsg.Attach(GetDlgItem(IDC_SEND_MSG));
  m_btnBuiltIn.Attach(GetDlgItem(IDC_BUILTIN_EXECUTE));
  m_btnOpen.Attach(GetDlgItem(IDC_OPEN_SCRIPT));
  m_btnScriptExecute.Attach(GetDlgItem(IDC_SCRIPT_EXECUTE));
  m_btnGo.Attach(GetDlgItem(IDC_GO));
  m_chkLog2File.Attach(GetDlgItem(IDC_LOG2FILE));
  m_lcStatus.Attach(GetDlgItem(IDC_STATUS_LIST));
  m_lcOutput.Attach(GetDlgItem(IDC_OUTPUT_LIST));
  m_gbScriptStatus.Attach(GetDlgItem(IDC_SCRIPT_STATUS_GROUP));
  m_btnBuilder.Attach(GetDlgItem(IDC_BUILDER));

  LOGFONTW font{};
  font.lfHeight = 11;
  font.lfWeight = 400;
  font.lfPitchAndFamily = 32;
  // The size includes the terminator; the rest of the zeroed name field stays zero.
  std::memcpy(font.lfFaceName, u"Arial", sizeof(u"Arial"));
  m_hFont = CreateFontIndirectW(&font);
  for (const CWnd* control : std::initializer_list<const CWnd*>{
           &m_cbFunction, &m_cbNotify, &m_cbBuiltIn, &m_btnExecute, &m_btnSendMsg, &m_btnBuiltIn, &m_btnOpen,
           &m_btnScriptExecute, &m_btnGo, &m_chkLog2File, &m_lcStatus, &m_lcOutput, &m_gbScriptStatus,
           &m_btnBuilder}) {
    control->SetFont(m_hFont);
  }
  SendMessageW(GetDlgItem(IDC_OUTPUT_GROUP), WM_SETFONT, reinterpret_cast<WPARAM>(m_hFont), TRUE);
  SendMessageW(GetDlgItem(IDC_USER_SCRIPTS_GROUP), WM_SETFONT, reinterpret_cast<WPARAM>(m_hFont), TRUE);

  m_hRil = nullptr;
  m_btnScriptExecute.EnableWindow(FALSE);
  for (RilCallBackEntry& entry : RilCallBackTbl) entry = {0, kFreeEntry};
  m_dwScriptState = kScriptIdle;
  m_nWaitingFunc = kNoWaitingFunction;

  // Entries are added in table order, since the handlers use the selected index directly as the
  // table row. A sorting combo box would break that.
  for (int row = 0; row < kRilFuncCount; ++row) m_cbFunction.AddString(RilFuncTbl[row].name);
  for (int row = 0; row < kRilNotifyCount; ++row) m_cbNotify.AddString(RilNotifyTbl[row].name);
  for (const RilBuiltInScript& script : RilBuiltInScripts) m_cbBuiltIn.AddString(script.displayName);

  ClearWaits();
  // Four times the visible width leaves room for long lines, reached by scrolling sideways.
  m_lcOutput.InsertColumn(4 * m_lcOutput.ClientWidth());
  m_lcStatus.InsertColumn(m_lcStatus.ClientWidth() - 20);

  m_nOutputLines = 0;
  m_nStatusLines = 0;
  AddStatusLine(u"No script loaded.");
  SetGroupCaption(u"Script Status - None Loaded");
  CRilInbox::Instance().Open(m_hWnd);
  return TRUE;
}

BOOL CRadioProbeDlg::OnCommand(WORD id, WORD code) {
  // Other notifications, such as a combo box's selection change, carry a nonzero code and are
  // dropped here; OK and Cancel pass with any code.
  if (code != BN_CLICKED && id != IDOK && id != IDCANCEL) return FALSE;
  switch (id) {
    case IDC_EXECUTE_FUNCTION:
      OnExecuteFunction();
      return TRUE;
    case IDC_SEND_MSG:
      OnSendMsg();
      return TRUE;
    case IDC_BUILTIN_EXECUTE:
      OnBuiltInScript();
      return TRUE;
    case IDC_OPEN_SCRIPT:
      OnOpenScript();
      return TRUE;
    case IDC_SCRIPT_EXECUTE:
      StartStopScript();
      return TRUE;
    case IDC_GO:
      OnGo();
      return TRUE;
    case IDC_BUILDER:
      OnBuilder();
      return TRUE;
    default:
      // OK and Cancel end the dialog in the base class.
      return CDialog::OnCommand(id, code);
  }
}

BOOL CRadioProbeDlg::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  (void)lParam;
  *result = 0;
  switch (msg) {
    case WM_TIMER:
      OnTimer(wParam);
      return TRUE;
    case WM_DESTROY:
      OnDestroy();
      return FALSE;  // and the base handling
    case UM_LOGTEXT:
      // For this and the next two messages wParam is a pointer read during the handling, so the
      // data must stay valid until the handler returns.
      AddLogLine(reinterpret_cast<const char16_t*>(wParam), kTagNotify);
      return TRUE;
    case UM_RILRESULT:
      OnRilResult(*reinterpret_cast<const RilResultRecord*>(wParam));
      return TRUE;
    case UM_RILNOTIFY:
      OnRilNotify(*reinterpret_cast<const RilNotifyRecord*>(wParam));
      return TRUE;
    case UM_RILINBOX:
      DrainInbox();
      return TRUE;
    default:
      return FALSE;
  }
}

void CRadioProbeDlg::OnDestroy() {
  KillTimer(m_hWnd, ID_TIMER_WAIT);
  KillTimer(m_hWnd, ID_TIMER_STEP);
  // Done while m_hWnd still holds this window's handle; DlgProc clears it only later, at
  // WM_NCDESTROY.
  CRilInbox::Instance().Close(m_hWnd);
  if (m_hFont != nullptr) DeleteObject(m_hFont);
  m_hFont = nullptr;
  m_LogFile.Close();
}

// ---- output log ----

void CRadioProbeDlg::AddLogLine(const char16_t* text, int tag) {
  SYSTEMTIME now{};
  GetSystemTime(&now);
  // One time stamp, in UTC, serves the list line, the file record and the name of a file created
  // for it.
  const std::u16string line = LogLine(now, tag, text);
  m_lcOutput.InsertItem(m_nOutputLines++, line.c_str());
  // The list gets the line first, so it is shown even when the file fails. The counter is already
  // raised by then, because an error box lets further lines be logged before this call returns.
  if (SendMessageW(m_chkLog2File.GetSafeHwnd(), BM_GETCHECK, 0, 0) == BST_CHECKED) WriteLogFile(line, now);
  ScrollIfNeeded(m_lcOutput, m_nOutputLines);
}

// Creates the file on the first line logged with the box checked and keeps it open until the
// dialog is destroyed.
void CRadioProbeDlg::WriteLogFile(const std::u16string& line, const SYSTEMTIME& now) {
  if (m_bLogFileStopped) return;
  if (!m_LogFile.IsOpen()) {
    // A line logged while the box of a failed creation is open waits for the
    // next line after it: boxes do not open inside each other.
    if (m_bFileErrorShown) return;
    const std::u16string name = LogFileName(now);
    if (!m_LogFile.Create(name.c_str())) {
      FileErrorMessage(GetLastError());
      // Only this line's file record is lost: the stop flag is not set, so a later line tries to
      // create the file again.
      return;
    }
    m_strLogFileName = name;
    m_lcOutput.InsertItem(m_nOutputLines++, Format(u"%s log file created", name.c_str()).c_str());
  }
  const std::u16string record = line + kLogFileRecordEnd;
  // The cut point if the record is written only in part: with 300 bytes before and 40 of the
  // record written, the file goes back from 340 to 300.
  const DWORD before = m_LogFile.GetLength();
  if (m_LogFile.SeekToEnd() && m_LogFile.Write(record.data(), static_cast<DWORD>(record.size() * sizeof(char16_t)))) {
    return;
  }
  // A record that cannot be written (a full store): the file keeps its whole
  // records, is written no more, and that is told once, in the list and in a
  // box. Every line goes on to the list.
  const DWORD error = GetLastError();
  m_LogFile.SetLength(before);
  // Set before the box opens, so that lines logged while it is open return at the top instead of
  // writing again.
  m_bLogFileStopped = true;
  m_lcOutput.InsertItem(m_nOutputLines++,
                        Format(u"%s log file write failed, logging to file stopped", m_strLogFileName.c_str()).c_str());
  FileErrorMessage(error);
}

void CRadioProbeDlg::FileErrorMessage(DWORD error) {
  // Zeroed, so that an error without a system text gives an empty box rather than stray
  // characters.
  WCHAR text[1024] = {};
  FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text, 1024, nullptr);
  m_bFileErrorShown = true;
  // The box runs its own message loop, so timers and callback records still reach this dialog and
  // may log lines; the flag around it keeps them from opening a second box.
  MessageBoxW(m_hWnd, text, u"RadioProbe", MB_OK | MB_ICONERROR);
  m_bFileErrorShown = false;
}

void CRadioProbeDlg::AddStatusLine(const char16_t* text) {
  m_lcStatus.InsertItem(m_nStatusLines++, text);
  ScrollIfNeeded(m_lcStatus, m_nStatusLines);
}

// The list must be one of the two members, as its address chooses the stored maximum; any other
// would use the status list's.
void CRadioProbeDlg::ScrollIfNeeded(const CListCtrl& list, int lines) {
  LONG& scrollMax = &list == &m_lcOutput ? m_lOutputScrollMax : m_lStatusScrollMax;
  scrollMax = list.GetScrollMax();
  // Without a scroll range the maximum reads 0 and 10 stands in: the 10th line does not scroll,
  // the 11th does, by one line.
  if (scrollMax < 1) scrollMax = 10;
  if (lines > scrollMax) list.ScrollOneLine();
}

void CRadioProbeDlg::SetGroupCaption(const char16_t* text) { m_gbScriptStatus.SetWindowText(text); }

// ---- buttons ----

void CRadioProbeDlg::OnExecuteFunction() {
  const int row = m_cbFunction.GetCurSel();
  // No selection reads as -1 and is refused here.
  if (row < 0 || row >= kRilFuncCount) {
    MessageBoxW(m_hWnd, u"No function selected", u"RadioProbe", MB_OK | MB_ICONERROR);
    return;
  }
  ExecuteRilFunction(row);
}

void CRadioProbeDlg::OnSendMsg() {
  const int row = m_cbNotify.GetCurSel();
  if (row < 0 || row >= kRilNotifyCount) {
    AddLogLine(u"No message selected", kTagError);
    return;
  }
  // Asks for the notification's values, then passes it to the same callback the proxy uses, so a
  // simulated notification takes the path of a real one. Each value is cleared first, so its
  // prompt starts empty.
  SendSimulatedNotification(
      row, RilNotifyTbl[row].code,
      [this](const char16_t* label, std::u16string* value) {
        value->clear();
        return AskPrompt(label, value);
      },
      [](DWORD code, const void* data, DWORD size) { RilNotifyCallback(code, data, size, 0); });
}

void CRadioProbeDlg::OnBuilder() {
  // A saved script is not loaded here.
  CNewScriptDlg builder;
  builder.DoModal(nullptr);
}

void CRadioProbeDlg::OnBuiltInScript() {
  // The same button aborts: in any state but idle, waits included, it stops the current script
  // instead of loading another.
  if (m_dwScriptState != kScriptIdle) {
    StartStopScript();
    return;
  }
  const int row = m_cbBuiltIn.GetCurSel();
  if (row < 0 || row >= kBuiltInScriptCount) {
    AddStatusLine(u"No Script Selected");
    return;
  }
  const RilBuiltInScript& script = RilBuiltInScripts[row];
  AddStatusLine(Format(u"%s Loaded", script.displayName).c_str());
  m_dwScriptPos = 0;
  // The script's length is what was copied into the buffer.
  size_t length = 0;
  while (length < kBuiltInCopyChars && script.scriptText[length] != 0) ++length;
  // The buffer is shared with scripts loaded from a file, so this replaces such a script. Clearing
  // all of it leaves no tail of a longer one behind.
  std::memset(m_szScript, 0, sizeof(m_szScript));
  std::memcpy(m_szScript, script.scriptText, length * sizeof(char16_t));
  m_dwScriptLength = static_cast<DWORD>(length);
  StartStopScript();
}

// Loads a file into the script buffer without running it. StartStopScript disables the Open button
// during a run, which keeps the buffer from changing under a running script.
void CRadioProbeDlg::OnOpenScript() {
  const std::u16string path = RunFileOpenDialog(m_hWnd, u"rts", u"*.rts", u"RadioProbe Script File (*.rts)|*.rts|",
                                                u"Select RadioProbe Script");
  if (path.empty()) return;
  CFile file;
  if (!file.OpenRead(path.c_str())) {
    MessageBoxW(m_hWnd, u"Failed to open script file", u"RadioProbe", MB_OK | MB_ICONERROR);
    return;
  }
  const DWORD fileSize = file.GetLength();
  // Checked before the memory is allocated; a size that could not be read, 0xFFFFFFFF, is refused
  // here too.
  if (fileSize >= kMaxScriptFileBytes) {
    MessageBoxW(m_hWnd, ScriptLoadMessage(ScriptLoadResult::TooHuge), u"RadioProbe", MB_OK | MB_ICONERROR);
    return;
  }
  std::vector<BYTE> bytes(fileSize);
  const DWORD read = fileSize == 0 ? 0 : file.Read(bytes.data(), fileSize);
  // Gets the bytes read as well as the file size, so the two can be compared.
  const ScriptLoadResult loaded = LoadScriptBytes(bytes.data(), read, fileSize, m_szScript, &m_dwScriptLength);
  if (loaded != ScriptLoadResult::Loaded) {
    MessageBoxW(m_hWnd, ScriptLoadMessage(loaded), u"RadioProbe", MB_OK | MB_ICONERROR);
    return;
  }
  AddStatusLine(Format(u"Loaded %s", BaseName(path)).c_str());
  SetGroupCaption(u"Script Status - Script Loaded");
  file.Close();
  m_btnScriptExecute.EnableWindow(TRUE);
  m_btnScriptExecute.SetFocus();
}

void CRadioProbeDlg::OnGo() {
  m_btnGo.EnableWindow(FALSE);
  // Nothing is executed here; the step timer has kept running and its next tick reads the
  // following function.
  m_dwScriptState = kScriptRunning;
}

// ---- the engine ----

void CRadioProbeDlg::StartStopScript() {
  // This is a toggle: code that means to stop a script must call it only while the state is not
  // idle, or it would start one.
  if (m_dwScriptState != kScriptIdle) {
    KillTimer(m_hWnd, ID_TIMER_WAIT);
    KillTimer(m_hWnd, ID_TIMER_STEP);
    m_dwScriptState = kScriptIdle;
    // A stopped run leaves nothing to wait for: its waits must not satisfy a later run.
    ClearWaits();
    m_nWaitingFunc = kNoWaitingFunction;
    AddStatusLine(u"Script Ended");
    m_btnScriptExecute.SetWindowText(u"Execute");
    m_btnGo.EnableWindow(FALSE);
    m_btnBuiltIn.SetWindowText(u"Execute");
    m_btnOpen.EnableWindow(TRUE);
    m_btnExecute.EnableWindow(TRUE);
    SetGroupCaption(u"Script Status - Idle");
    return;
  }
  m_btnBuiltIn.SetWindowText(u"Abort");
  m_btnOpen.EnableWindow(FALSE);
  m_btnExecute.EnableWindow(FALSE);
  m_btnScriptExecute.SetWindowText(u"Abort");
  AddStatusLine(u"Executing Script");
  SetGroupCaption(u"Script Status - Executing");
  // A run starts at the top of the buffer, also when the previous one was aborted halfway.
  m_dwScriptPos = 0;
  m_dwScriptState = kScriptRunning;
  // Periodic, and left running through the waits; ScriptStep ignores the ticks that come in a
  // waiting state.
  SetTimer(m_hWnd, ID_TIMER_STEP, kStepPeriodMs, nullptr);
}

void CRadioProbeDlg::ScriptMessage(const char16_t* text, UINT icon) {
  MessageBoxW(m_hWnd, text, u"RadioProbe", MB_OK | icon);
}

void CRadioProbeDlg::OnTimer(UINT_PTR id) {
  if (id == ID_TIMER_WAIT) {
    // Windows timers repeat, so the wait timer is stopped at its first tick.
    KillTimer(m_hWnd, ID_TIMER_WAIT);
    // A tick already queued when the script was stopped must not set an idle script running, hence
    // the check.
    if (m_dwScriptState == kScriptWaitTimed) m_dwScriptState = kScriptRunning;
    return;
  }
  if (id == ID_TIMER_STEP) ScriptStep();
}

bool CRadioProbeDlg::AskPrompt(const char16_t* label, std::u16string* value) {
  if (m_pPrompt == nullptr) return false;
  // An open prompt may let timer ticks through, and ScriptStep holds back while this is above
  // zero. A counter, not a flag, because a second prompt can open over the first and its end must
  // not release the script.
  ++m_nOpenPrompts;
  const bool answered = m_pPrompt->Ask(label, value);
  --m_nOpenPrompts;
  return answered;
}

// Handles at most one script function per tick. The error paths stop the script before they show a
// box, because the box keeps dispatching timer ticks and a script still running would step again
// underneath it.
void CRadioProbeDlg::ScriptStep() {
  // The step that opened a prompt goes on once it is answered.
  if (m_nOpenPrompts > 0) return;
  // The run ends on this tick; the state is not idle, so the toggle stops it.
  if (m_dwScriptState == kScriptParamError) {
    StartStopScript();
    return;
  }
  if (m_dwScriptState != kScriptRunning) return;

  CScriptCursor cursor = Cursor();
  int row = 0;
  TokenResult read = cursor.ReadFunction(&row);
  if (read == TokenResult::Error) {
    StartStopScript();
    ScriptMessage(u"Script token error!", MB_ICONERROR);
    return;
  }
  if (read == TokenResult::NoMore) {
    StartStopScript();
    return;
  }

  switch (row) {
    case RIL_FUNC_WAIT_NOTIFY: {
      int notify = 0;
      if (cursor.ReadNotification(&notify) != TokenResult::Ok) {
        StartStopScript();
        ScriptMessage(u"Script Notify token out of range!", 0);
        return;
      }
      AddWait(RilNotifyTbl[notify].code, 0, 0);
      AddStatusLine(Format(u"Waiting for %s", RilNotifyTbl[notify].name).c_str());
      // Ticks now do nothing until OnWaitSatisfied sets the state back to running.
      m_dwScriptState = kScriptWaitNotify;
      SetGroupCaption(u"Script Status - Notification Wait");
      return;
    }
    case RIL_FUNC_WAIT_NOTIFY_VALUE: {
      int notify = 0;
      if (cursor.ReadNotification(&notify) != TokenResult::Ok) {
        StartStopScript();
        ScriptMessage(u"Script Notify token out of range!", 0);
        return;
      }
      if (!NotifyRowTakesValue(notify)) {
        StartStopScript();
        ScriptMessage(u"Wait values are not supported for this notification", 0);
        return;
      }
      LONG flag = 0;
      LONG value = 0;
      // The flag is read before the value, in script order; if either is missing the run ends
      // without a box.
      if (cursor.ReadNumber(&flag) != TokenResult::Ok || cursor.ReadNumber(&value) != TokenResult::Ok) {
        StartStopScript();
        return;
      }
      // In a wait entry flag 0 means any occurrence, so the value asked for would be ignored.
      if (flag == 0) {
        StartStopScript();
        ScriptMessage(u"Script Notify Wait Value for Param cannot be 0!", 0);
        return;
      }
      // Negative numbers keep their bit pattern: -1 in the script waits for 0xFFFFFFFF.
      AddWait(RilNotifyTbl[notify].code, static_cast<DWORD>(flag), static_cast<DWORD>(value));
      AddStatusLine(Format(u"Waiting for %s", RilNotifyTbl[notify].name).c_str());
      m_dwScriptState = kScriptWaitNotify;
      SetGroupCaption(u"Script Status - Notification Wait");
      return;
    }
    case RIL_FUNC_WAIT_MANUAL:
      AddStatusLine(u"*Manual Wait*  Press Go!");
      m_btnGo.EnableWindow(TRUE);
      m_dwScriptState = kScriptWaitManual;
      SetGroupCaption(u"Script Status - Manual Wait");
      return;
    case RIL_FUNC_WAIT_TIMED: {
      LONG ms = 0;
      if (cursor.ReadNumber(&ms) != TokenResult::Ok) {
        StartStopScript();
        return;
      }
      if (ms < 0) {
        // As a timer period it would be some 49 days: the wait would never end.
        StartStopScript();
        ScriptMessage(u"Script Timed Wait value cannot be negative!", 0);
        return;
      }
      AddStatusLine(Format(u"*Timed Wait* %dms", ms).c_str());
      // The end of this timer only changes the state; the next function follows on the next step
      // tick, so the pause can last up to about a step period longer.
      SetTimer(m_hWnd, ID_TIMER_WAIT, static_cast<UINT>(ms), nullptr);
      m_dwScriptState = kScriptWaitTimed;
      SetGroupCaption(u"Script Status - Timed Wait");
      return;
    }
    default:
      break;
  }

  SetGroupCaption(u"Script Status - Executing");
  // This row is a prefix: the function to execute and wait for is the next token, read in the same
  // tick.
  if (row == RIL_FUNC_WAIT_RESULT) {
    SetGroupCaption(u"Script Status - Wait for Result");
    m_dwScriptState = kScriptWaitResult;
    read = cursor.ReadFunction(&row);
    if (read != TokenResult::Ok) {
      StartStopScript();
      ScriptMessage(Format(u"Script Function token error at Script Idx: %d", m_dwScriptPos).c_str(), 0);
      return;
    }
  }
  // A row read after the prefix has already passed the switch, so this is the check that keeps it
  // inside RilFuncTbl.
  if (row >= kRilFuncCount) {
    StartStopScript();
    ScriptMessage(u"Script token out of range error!", 0);
    return;
  }
  // A synchronous function has no later result to wait for, so even with the prefix the script
  // simply goes on.
  if (m_dwScriptState == kScriptWaitResult && !RilFuncTbl[row].synchronous) {
    // Set before the call, so that a result arriving while it is still being made finds the row it
    // belongs to.
    m_nWaitingFunc = row;
  } else {
    m_dwScriptState = kScriptRunning;
  }
  if (!ExecuteRilFunction(row)) {
    StartStopScript();
    ScriptMessage(u"Process RIL function Error", 0);
  }
}

// Takes the first free entry. With all three in use nothing is added and the caller is not told;
// only the status list shows it.
void CRadioProbeDlg::AddWait(DWORD code, DWORD flag, DWORD value) {
  for (RilWaitEntry& entry : RilWaitList) {
    if (entry.dwCode == kFreeEntry) {
      entry = {code, flag, value};
      return;
    }
  }
  AddStatusLine(u"Too many notifications in wait list");
}

void CRadioProbeDlg::ClearWaits() {
  for (RilWaitEntry& entry : RilWaitList) entry = {kFreeEntry, 0, 0};
}

void CRadioProbeDlg::OnWaitSatisfied() {
  AddStatusLine(u"Got notification, continuing...");
  // One satisfied wait is enough: the others are dropped with it, so they cannot satisfy a later
  // wait of the script.
  ClearWaits();
  m_dwScriptState = kScriptRunning;
}

}  // namespace radioprobe
