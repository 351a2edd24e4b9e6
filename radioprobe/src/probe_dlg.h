// The tool's main dialog: the function, notification and built-in script
// choices, the script status and output lists, the log file, the script
// engine and the RIL dispatcher.
#pragma once

#include <string>

#include "dispatcher.h"
#include "mfcish.h"
#include "prompt.h"
#include "rilapi.h"
#include "script.h"
#include "tables.h"

namespace radioprobe {

// Script states.
inline constexpr DWORD kScriptIdle = 0;
inline constexpr DWORD kScriptRunning = 1;
inline constexpr DWORD kScriptWaitResult = 2;
inline constexpr DWORD kScriptWaitNotify = 3;
inline constexpr DWORD kScriptWaitManual = 4;
inline constexpr DWORD kScriptWaitTimed = 5;
inline constexpr DWORD kScriptParamError = 6;

inline constexpr UINT_PTR ID_TIMER_STEP = 1;
inline constexpr UINT_PTR ID_TIMER_WAIT = 2;
inline constexpr UINT kStepPeriodMs = 200;

class CRadioProbeDlg : public CDialog, private ITokenReport {
 public:
  // `ril`: the bound proxy functions; `prompt`: the parameter prompt (null:
  // every prompt is cancelled).
  CRadioProbeDlg(const RilApi& ril, IParamPrompt* prompt);
  ~CRadioProbeDlg() override;

  // ---- output log and script status list ----
  void AddLogLine(const char16_t* text, int tag);
  void AddStatusLine(const char16_t* text);

  // ---- the engine ----
  void StartStopScript();
  void OnWaitSatisfied();
  void ScriptStep();
  DWORD ScriptState() const { return m_dwScriptState; }
  int WaitingFunction() const { return m_nWaitingFunc; }
  DWORD ScriptPosition() const { return m_dwScriptPos; }
  const RilWaitEntry* WaitList() const { return RilWaitList; }
  const RilCallBackEntry* CallBackTbl() const { return RilCallBackTbl; }
  HRIL RilHandle() const { return m_hRil; }

  // ---- the dispatcher ----
  // Executes row 0-75: TRUE when executed, FALSE when refused.
  BOOL ExecuteRilFunction(int row);

  // ---- results and notifications (on the dialog's thread) ----
  void OnRilResult(const RilResultRecord& record);
  void OnRilNotify(const RilNotifyRecord& record);

 protected:
  BOOL OnInitDialog() override;
  BOOL OnCommand(WORD id, WORD code) override;
  BOOL OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

 private:
  // ITokenReport
  void Status(const char16_t* text) override { AddStatusLine(text); }
  void Log(const char16_t* text, int tag) override { AddLogLine(text, tag); }

  void OnExecuteFunction();
  void OnSendMsg();
  void OnBuiltInScript();
  void OnOpenScript();
  void OnGo();
  void OnBuilder();
  void OnDestroy();
  void OnTimer(UINT_PTR id);
  void DrainInbox();
  void WriteLogFile(const std::u16string& line, const SYSTEMTIME& now);
  void SetGroupCaption(const char16_t* text);
  void ScrollIfNeeded(const CListCtrl& list, int lines);
  void AddWait(DWORD code, DWORD flag, DWORD value);
  void ClearWaits();
  void ScriptMessage(const char16_t* text, UINT icon);
  // A message box with the text of a file error.
  void FileErrorMessage(DWORD error);
  // Asks the parameter prompt; the script engine does not step while it is open.
  bool AskPrompt(const char16_t* label, std::u16string* value);
  CScriptCursor Cursor() { return CScriptCursor(m_szScript, m_dwScriptLength, &m_dwScriptPos, *this); }

  // dispatcher.cpp
  BOOL CollectParams(int row, BYTE* params);
  HRESULT CallRow(int row, const BYTE* params, bool* called);
  void Reinitialize(DWORD index, DWORD classes, DWORD_PTR param);
  void AddCallBack(int row, HRESULT cmdId);

  const RilApi& m_ril;
  IParamPrompt* m_pPrompt;

  // In the order the tool keeps them.
  CFile m_LogFile;
  std::u16string m_strLogFileName;
  // A record could not be written (a full store): the file is no longer
  // written for as long as the dialog lives.
  bool m_bLogFileStopped = false;
  // A file error's message box is open: lines that its loop logs meanwhile
  // open no box of their own.
  bool m_bFileErrorShown = false;
  int m_nWaitingFunc = kNoWaitingFunction;
  DWORD m_dwScriptPos = 0;
  HANDLE m_hSerialPort = nullptr;
  HRIL m_hRil = nullptr;
  int m_nOutputLines = 0;
  int m_nStatusLines = 0;
  HFONT m_hFont = nullptr;
  CComboBox m_cbFunction;
  CComboBox m_cbNotify;
  CComboBox m_cbBuiltIn;
  CWnd m_btnExecute;
  CWnd m_btnSendMsg;
  CWnd m_btnBuiltIn;
  CWnd m_btnOpen;
  CWnd m_btnScriptExecute;
  CWnd m_btnGo;
  CWnd m_chkLog2File;
  CListCtrl m_lcStatus;
  CListCtrl m_lcOutput;
  CWnd m_gbScriptStatus;
  CWnd m_btnBuilder;
  DWORD m_dwScriptLength = 0;
  DWORD m_dwScriptState = kScriptIdle;
  LONG m_lOutputScrollMax = 0;
  LONG m_lStatusScrollMax = 0;
  HICON m_hIcon = nullptr;
  char16_t m_szScript[kScriptBufferChars] = {};
  // Prompts of this dialog open now: their modal loops go on delivering the
  // engine's timer, and a step under a prompt would run later items (and
  // open further prompts) before the prompt is answered.
  int m_nOpenPrompts = 0;

  RilWaitEntry RilWaitList[kRilWaitEntries];
  RilCallBackEntry RilCallBackTbl[kRilCallBackEntries];
};

}  // namespace radioprobe
