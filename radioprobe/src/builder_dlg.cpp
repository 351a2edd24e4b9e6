/*
 * Builds four dialogs from templates made in code and uses them to compose new scripts and edit
 * saved ones. In the builder, the chosen function row decides which further prompts run, and the
 * answers become one item text that is checked before it joins both the on-screen list and
 * m_items. Saving turns m_items into bytes and replaces the file named in the name box. "Edit Old"
 * takes a separate path: the chosen file is read whole, turned into text and handed to an editor
 * that writes it back itself. On either path a failed write leaves the dialog open, so the user's
 * work is kept.
 */
#include "builder_dlg.h"

#include <cstring>

#include "aygshell_ui.h"
#include "builder.h"
#include "radioprobe_ids.h"
#include "script.h"
#include "tables.h"

namespace radioprobe {

using namespace host::resource;

namespace {

constexpr const char16_t* kCaption = u"RadioProbe";
// The id of labels that no code looks up later; a label that gets a text or a font at run time
// needs an id of its own.
constexpr uint16_t kStatic = 0xFFFF;

// The tool's Arial font: height 11, weight 400, swiss.
HFONT CreateToolFont() {
  LOGFONTW font{};
  // A positive height asks for the cell height; a negative one would ask for the character height
  // and give larger text.
  font.lfHeight = 11;
  font.lfWeight = 400;
  font.lfPitchAndFamily = 32;
  std::memcpy(font.lfFaceName, u"Arial", sizeof(u"Arial"));
  // The caller owns the font. Both dialogs that use it delete it on WM_DESTROY.
  return CreateFontIndirectW(&font);
}

// The buffer has one unit more than the reported length, for the terminator that GetWindowTextW
// writes. The string is then cut to the count really copied, so it carries no trailing zero; a
// window without text, or a failed call, gives an empty string.
std::u16string TextOf(HWND hwnd) {
  const int length = GetWindowTextLengthW(hwnd);
  std::u16string text(static_cast<size_t>(length > 0 ? length : 0) + 1, u'\0');
  const int got = GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()));
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return text;
}

// The text of the file error of the last failed call (at most 1024 characters).
std::u16string LastErrorText() {
  // Zero-filled, so that a failed FormatMessageW gives an empty text. Call this before any other
  // API call can change the last error.
  WCHAR text[1024] = {};
  // System messages can contain inserts such as %1. No arguments are passed here, so the inserts
  // must be left as they stand.
  FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, GetLastError(), 0, text, 1024,
                 nullptr);
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------
// Templates
// ---------------------------------------------------------------------------

Dialog ParmEntryTemplate() {
  Dialog dialog;
  // DS_SETFONT makes the font name and point size below take effect.
  dialog.style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_SETFOREGROUND | DS_SETFONT;
  // Sizes and positions are in dialog units, which scale with the dialog's font, not in pixels.
  dialog.cx = 148;
  dialog.cy = 87;
  dialog.title = u"Dialog";
  dialog.font = u"Arial";
  dialog.pointSize = 8;
  dialog.items = {
      LText(u"Enter Parameter Value For:", kStatic, 7, 7, 134, 12),
      LText(u"Insert parm type here", IDC_PARM_LABEL, 11, 22, 130, 15),
      EditText(IDC_PARM_VALUE, 7, 46, 123, 13, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP),
      DefPushButton(u"OK", IDOK, 12, 66, 50, 14),
      PushButton(u"Cancel", IDCANCEL, 86, 66, 50, 14),
  };
  return dialog;
}

Dialog NewScriptTemplate() {
  Dialog dialog;
  dialog.style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  dialog.cx = 144;
  dialog.cy = 121;
  dialog.title = u"Script Builder";
  dialog.font = u"System";
  dialog.pointSize = 8;
  // The order of the items is also the tab order.
  dialog.items = {
      LText(u"Choose a function", IDC_CHOOSE_LABEL, 3, 3, 64, 8),
      ComboBox(IDC_BUILDER_FUNCTION, 3, 12, 101, 110, CBS_DROPDOWN | WS_VSCROLL | WS_TABSTOP),
      PushButton(u"Add it", IDC_ADD_ITEM, 107, 12, 27, 12),
      LText(u"Script Contents", IDC_CONTENTS_LABEL, 3, 29, 76, 8),
      Control(u"List1", IDC_SCRIPT_ITEMS, WC_LISTVIEWW, LVS_REPORT | LVS_NOCOLUMNHEADER | WS_BORDER | WS_TABSTOP, 3,
              41, 136, 42),
      LText(u"Script Name:", IDC_NAME_LABEL, 3, 86, 43, 9),
      EditText(IDC_SCRIPT_NAME, 56, 85, 72, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP),
      DefPushButton(u"Save", IDOK, 3, 101, 25, 12),
      PushButton(u"Cancel", IDCANCEL, 38, 101, 29, 12),
      PushButton(u"Edit Old", IDC_EDIT_OLD, 75, 101, 38, 12),
  };
  return dialog;
}

Dialog NotifySelTemplate() {
  Dialog dialog;
  dialog.style = WS_POPUP | WS_VISIBLE | DS_MODALFRAME | DS_SETFONT;
  dialog.cx = 141;
  dialog.cy = 138;
  dialog.font = u"System";
  dialog.pointSize = 8;
  // IDC_NAME_LABEL also occurs in the Script Builder's template; an id has to be unique only
  // within its own dialog. The combo box's height of 124 includes the list it drops down.
  dialog.items = {
      LText(u"Select a Notifcation", IDC_NAME_LABEL, 7, 7, 73, 11),
      ComboBox(IDC_NOTIFY_PICK, 7, 18, 104, 124, CBS_DROPDOWN | WS_VSCROLL | WS_TABSTOP),
      DefPushButton(u"OK", IDOK, 113, 17, 18, 14),
      PushButton(u"Cancel", IDCANCEL, 106, 117, 28, 14),
  };
  return dialog;
}

Dialog OldEditTemplate() {
  Dialog dialog;
  dialog.style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  dialog.cx = 143;
  dialog.cy = 150;
  dialog.title = u"Edit Script";
  dialog.font = u"System";
  dialog.pointSize = 8;
  // ES_WANTRETURN lets Enter start a new line in the text; without it, Enter would press the
  // default button, "Save".
  dialog.items = {
      EditText(IDC_SCRIPT_TEXT, 4, 5, 132, 118,
               ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL | WS_BORDER | WS_TABSTOP),
      DefPushButton(u"Save", IDOK, 83, 129, 26, 14),
      PushButton(u"Cancel", IDCANCEL, 112, 129, 24, 14),
  };
  return dialog;
}

// ---------------------------------------------------------------------------
// The parameter prompt
// ---------------------------------------------------------------------------

CParmEntryDlg::CParmEntryDlg() : CDialog(BuildDialog(ParmEntryTemplate())) {}

// *value goes in as the text first shown and is overwritten only on OK, so a cancelled prompt
// leaves the caller's string as it was.
bool CParmEntryDlg::Ask(const char16_t* label, std::u16string* value) {
  if (m_hWnd != nullptr) {
    // Asked again while this prompt is open (from a message its loop
    // delivered): a prompt of its own, so that each keeps its window.
    CParmEntryDlg nested;
    return nested.Ask(label, value);
  }
  m_strLabel = label != nullptr ? label : u"";
  m_strValue = *value;
  if (DoModal(GetActiveWindow()) != IDOK) return false;
  *value = m_strValue;
  return true;
}

BOOL CParmEntryDlg::OnInitDialog() {
  SetDlgItemTextW(m_hWnd, IDC_PARM_LABEL, m_strLabel.c_str());
  SetDlgItemTextW(m_hWnd, IDC_PARM_VALUE, m_strValue.c_str());
  ::SetFocus(GetDlgItem(IDC_PARM_VALUE));
  return FALSE;  // the focus is set
}

BOOL CParmEntryDlg::OnCommand(WORD id, WORD code) {
  // The box is read before the base class handles OK, while the control still exists; Ask picks
  // the text up from m_strValue once DoModal returns.
  if (id == IDOK) m_strValue = TextOf(GetDlgItem(IDC_PARM_VALUE));
  return CDialog::OnCommand(id, code);
}

// ---------------------------------------------------------------------------
// The notification picker
// ---------------------------------------------------------------------------

CNotifySelDlg::CNotifySelDlg() : CDialog(BuildDialog(NotifySelTemplate())) {}

BOOL CNotifySelDlg::OnInitDialog() {
  m_hFont = CreateToolFont();
  m_cbNotify.Attach(GetDlgItem(IDC_NOTIFY_PICK));
  for (int id : {IDC_NOTIFY_PICK, IDOK, IDCANCEL, IDC_NAME_LABEL}) {
    // WM_SETFONT does not hand the font over: the controls go on drawing with this handle, so it
    // has to live as long as they do.
    SendMessageW(GetDlgItem(id), WM_SETFONT, reinterpret_cast<WPARAM>(m_hFont), TRUE);
  }
  // Rows are added in table order and the template sets no CBS_SORT, so the index of a selection
  // is the table row itself.
  for (int row = 0; row < kRilNotifyCount; ++row) m_cbNotify.AddString(RilNotifyTbl[row].name);
  m_nSelected = -1;
  return TRUE;
}

BOOL CNotifySelDlg::OnCommand(WORD id, WORD code) {
  if (id == IDOK) {
    const int row = m_cbNotify.GetCurSel();
    // GetCurSel gives -1 when nothing is picked, which can also happen after typing, as a
    // CBS_DROPDOWN box accepts free text.
    if (row < 0 || row >= kRilNotifyCount) {
      MessageBoxW(m_hWnd, u"No Notification selected", kCaption, MB_OK | MB_ICONERROR);
      // Returning without the base class keeps the picker open for another try.
      return TRUE;
    }
    m_nSelected = row;
  }
  return CDialog::OnCommand(id, code);
}

BOOL CNotifySelDlg::OnMessage(UINT msg, WPARAM, LPARAM, LRESULT*) {
  if (msg == WM_DESTROY && m_hFont != nullptr) {
    DeleteObject(m_hFont);
    // Cleared so that the handle cannot be deleted twice.
    m_hFont = nullptr;
  }
  return FALSE;
}

// ---------------------------------------------------------------------------
// The script editor
// ---------------------------------------------------------------------------

COldEditDlg::COldEditDlg() : CDialog(BuildDialog(OldEditTemplate())) {}

BOOL COldEditDlg::OnInitDialog() {
  SetDlgItemTextW(m_hWnd, IDC_SCRIPT_TEXT, m_strText.c_str());
  return TRUE;
}

BOOL COldEditDlg::OnCommand(WORD id, WORD code) {
  if (id == IDOK) {
    m_strText = TextOf(GetDlgItem(IDC_SCRIPT_TEXT));
    // A failed save stops here, before the base class sees the OK, so the editor stays open.
    if (!Save()) return TRUE;
  }
  return CDialog::OnCommand(id, code);
}

bool COldEditDlg::Save() {
  // An emptied text is saved as "0".
  const std::vector<BYTE> bytes = BytesOfScriptText(m_strText.empty() ? u"0" : m_strText);
  bool created = false;
  if (ReplaceFileContent(m_strPath.c_str(), bytes.data(), static_cast<DWORD>(bytes.size()), &created)) return true;
  // The system's error text is fetched only when `created` was set; otherwise the fixed text is
  // shown. It is fetched before the message box, which could change the last error.
  const std::u16string why = created ? LastErrorText() : u"Failed to open script file";
  MessageBoxW(m_hWnd, why.c_str(), kCaption, MB_OK | MB_ICONERROR);
  return false;
}

// ---------------------------------------------------------------------------
// The Script Builder
// ---------------------------------------------------------------------------

CNewScriptDlg::CNewScriptDlg() : CDialog(BuildDialog(NewScriptTemplate())) {}

BOOL CNewScriptDlg::OnInitDialog() {
  m_hFont = CreateToolFont();
  m_cbFunction.Attach(GetDlgItem(IDC_BUILDER_FUNCTION));
  m_lcItems.Attach(GetDlgItem(IDC_SCRIPT_ITEMS));
  m_edName.Attach(GetDlgItem(IDC_SCRIPT_NAME));
  for (int id : {IDC_BUILDER_FUNCTION, IDC_SCRIPT_ITEMS, IDC_SCRIPT_NAME, IDOK, IDCANCEL, IDC_EDIT_OLD, IDC_ADD_ITEM,
                 IDC_NAME_LABEL, IDC_CONTENTS_LABEL, IDC_CHOOSE_LABEL}) {
    SendMessageW(GetDlgItem(id), WM_SETFONT, reinterpret_cast<WPARAM>(m_hFont), TRUE);
  }
  // The functions and the verbs a script item starts with; waiting for a
  // result is offered as a question instead.
  for (int row = 0; row < RIL_FUNC_WAIT_RESULT; ++row) m_cbFunction.AddString(RilFuncTbl[row].name);
  // The counter, m_items and the list control describe the same items and have to be reset and
  // extended together.
  m_nItems = 0;
  m_items.clear();
  // The column is four times as wide as the view (a 200-pixel view gets 800), so long items can be
  // scrolled sideways instead of being cut.
  m_lcItems.InsertColumn(4 * m_lcItems.ClientWidth());
  // This limits typing only, not text set by a program, so OnOK cuts the name again.
  SendMessageW(m_edName.GetSafeHwnd(), EM_LIMITTEXT, kMaxScriptNameChars, 0);
  return TRUE;
}

// IDOK does not reach the base class: OnOK alone decides whether the dialog closes. Cancel takes
// the default branch.
BOOL CNewScriptDlg::OnCommand(WORD id, WORD code) {
  switch (id) {
    case IDC_ADD_ITEM:
      OnAddItem();
      return TRUE;
    case IDOK:
      OnOK();
      return TRUE;
    case IDC_EDIT_OLD:
      OnEditOld();
      return TRUE;
    case IDC_SCRIPT_NAME:
      // The on-screen keyboard is shown only while the name box has the focus.
      if (code == EN_SETFOCUS) SipShowIM(SIPF_ON);
      if (code == EN_KILLFOCUS) SipShowIM(SIPF_OFF);
      return TRUE;
    default:
      return CDialog::OnCommand(id, code);
  }
}

BOOL CNewScriptDlg::OnMessage(UINT msg, WPARAM, LPARAM, LRESULT*) {
  if (msg == WM_DESTROY && m_hFont != nullptr) {
    DeleteObject(m_hFont);
    m_hFont = nullptr;
  }
  return FALSE;
}

void CNewScriptDlg::Message(const char16_t* text, UINT icon) { MessageBoxW(m_hWnd, text, kCaption, MB_OK | icon); }

bool CNewScriptDlg::AskValue(const char16_t* label, std::u16string* value) {
  // Ask shows the incoming text, so without this the answer to one parameter would be offered as
  // the next one's value.
  value->clear();
  return m_prompt.Ask(label, value);
}

bool CNewScriptDlg::PickNotification(int* row) {
  CNotifySelDlg picker;
  if (picker.DoModal(m_hWnd) != IDOK) return false;
  *row = picker.m_nSelected;
  return true;
}

// Collects everything an item needs before adding it. A cancelled prompt returns at once, and
// since nothing has been stored by then, no half-made item remains.
void CNewScriptDlg::OnAddItem() {
  const int row = m_cbFunction.GetCurSel();
  if (row < 0 || row >= RIL_FUNC_WAIT_RESULT) {
    Message(u"No function selected", MB_ICONERROR);
    return;
  }
  int notifyRow = -1;
  std::u16string value;
  switch (row) {
    case RIL_FUNC_WAIT_NOTIFY:
      if (!PickNotification(&notifyRow)) return;
      AddItem(NotifyWaitItem(notifyRow), {});
      return;
    case RIL_FUNC_WAIT_NOTIFY_VALUE: {
      if (!PickNotification(&notifyRow)) return;
      // A null label means that this notification carries no value to wait for.
      const char16_t* label = WaitValueLabel(notifyRow);
      if (label == nullptr) {
        Message(u"Notification does not have wait params", MB_ICONERROR);
        return;
      }
      if (!AskValue(label, &value)) return;
      AddItem(NotifyValueWaitItem(notifyRow, value), {value});
      return;
    }
    case RIL_FUNC_WAIT_MANUAL:
      AddItem(ManualWaitItem(), {});
      return;
    case RIL_FUNC_WAIT_TIMED:
      if (!AskValue(u"(DWORD) msecs to wait", &value)) return;
      AddItem(TimedWaitItem(value), {value});
      return;
    default:
      break;
  }
  bool waitResult = false;
  // Only functions marked as not synchronous get the question about waiting.
  if (RilFuncTbl[row].synchronous == 0) {
    waitResult = MessageBoxW(m_hWnd, u"Should Script wait until function result returns?", kCaption,
                             MB_YESNO | MB_ICONQUESTION) == IDYES;
  }
  // `answers` holds every value, in parameter order, to build the item; `texts` holds only the
  // non-numeric ones, which AddItem has checked. A number followed by a text gives two answers and
  // one text.
  std::vector<std::u16string> answers;
  std::vector<std::u16string> texts;
  for (const ParamSlot& param : BuilderParams(row)) {
    if (!AskValue(param.label, &value)) return;
    answers.push_back(value);
    if (param.kind != ParamKind::Number) texts.push_back(value);
  }
  AddItem(FunctionItem(row, waitResult, answers), texts);
}

void CNewScriptDlg::AddItem(const std::u16string& item, const std::vector<std::u16string>& enteredTexts) {
  // An item the script loader would read differently is not added.
  if (const char16_t* problem = ItemProblem(item, enteredTexts)) {
    Message(problem, MB_ICONERROR);
    return;
  }
  // The index is the count before the increment, so list rows start at 0 and match the positions
  // in m_items.
  m_lcItems.InsertItem(m_nItems++, item.c_str());
  m_items.push_back(item);
  int lines = m_lcItems.GetScrollMax();
  // Without a usable scroll range 10 lines are assumed, so the eleventh item is the first to
  // scroll the list.
  if (lines < 1) lines = 10;
  if (m_nItems > lines) m_lcItems.ScrollOneLine();
}

// Each check that fails reports and returns with the dialog still open; only a completed write
// reaches EndDialog.
void CNewScriptDlg::OnOK() {
  if (m_nItems == 0) {
    Message(u"No Script Data to save!", 0);
    return;
  }
  const std::u16string name = TextOf(m_edName.GetSafeHwnd()).substr(0, kMaxScriptNameChars);
  if (name.empty()) {
    Message(u"Please enter a script name", 0);
    return;
  }
  std::u16string path;
  if (!ScriptPathOfName(name, &path)) {
    Message(u"A script name cannot contain \\ / : * ? \" < > | or ..", MB_ICONERROR);
    return;
  }
  CreateDirectoryW(kScriptFolder, nullptr);  // the documents folder, when the handset has none yet
  // A script of that name is replaced only by a whole new one.
  const std::vector<BYTE> bytes = ScriptFileBytes(m_items);
  bool created = false;
  if (!ReplaceFileContent(path.c_str(), bytes.data(), static_cast<DWORD>(bytes.size()), &created)) {
    Message(LastErrorText().c_str(), MB_ICONERROR);
    return;
  }
  EndDialog(m_hWnd, IDOK);
}

void CNewScriptDlg::OnEditOld() {
  const std::u16string path = RunFileOpenDialog(m_hWnd, u"rts", u"*.rts", u"RadioProbe Script File (*.rts)|*.rts|",
                                                u"Select RadioProbe Script");
  if (path.empty()) return;
  COldEditDlg editor;
  {
    // This object's life ends with the block, before the editor runs and replaces the same file.
    CFile file;
    if (!file.OpenRead(path.c_str())) {
      Message(u"Failed to open script file", MB_ICONERROR);
      return;
    }
    const DWORD length = file.GetLength();
    if (length >= kMaxScriptFileBytes) {
      Message(ScriptLoadMessage(ScriptLoadResult::TooHuge), MB_ICONERROR);
      return;
    }
    // The length is below kMaxScriptFileBytes here, so at least one zero byte follows the content.
    std::vector<BYTE> bytes(kMaxScriptFileBytes, 0);
    if (file.Read(bytes.data(), length) < length) {
      Message(ScriptLoadMessage(ScriptLoadResult::ReadShort), MB_ICONERROR);
      return;
    }
    editor.m_strText = ScriptTextOfBytes(bytes.data(), length);
  }
  // The editor saves the text itself, and stays open while it cannot.
  editor.m_strPath = path;
  editor.DoModal(m_hWnd);
}

}  // namespace radioprobe
