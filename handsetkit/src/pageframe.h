// The page framework every handsetkit page follows.
//
// A page is a modal dialog from a dialogpack template with a procedure of its
// own. Its creator describes it with a PageDialog and calls RunPageDialog;
// its procedure calls its initialiser on WM_INITDIALOG, which begins with
// InitPageFrame (title, menu bar, full screen) and then does the page's own
// set-up; whatever the procedure does not handle goes to PageDefaultProc
// (Done, Exit, and the messages a page answers TRUE to).
//
//   BOOL CreateIOTADlg(HWND hParent) { return RunPageDialog(kIotaPage, hParent); }
//
//   BOOL InitIOTADlg(HWND hDlg) {
//     return InitPageFrame(hDlg, u"InitIOTADlg", 0, kBarIota, nullptr);
//   }
//   BOOL CALLBACK IOTADlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
//     if (uMsg == WM_INITDIALOG) return RunPageInit(hDlg, u"InitIOTADlg", InitIOTADlg);
//     return PageDefaultProc(hDlg, uMsg, wParam, lParam);
//   }
#pragma once

#include <span>

#include "windows.h"

struct PageDialog {
  LPCWSTR pszCreator;  // the creator's name, which its failure texts begin with
  LPCWSTR pszClass;    // the page's window class; NULL: the creator registers none
  WORD wTemplate;      // dialogpack template id
  DLGPROC pfnProc;     // the page procedure
  BOOL bActiveDlg;     // the page sets g_hActiveDlg: the creator resets it and shows the parent again
  UINT uClassStyle;    // 0: CS_HREDRAW | CS_VREDRAW
  // The message box's text when the class cannot be registered, where it is
  // not the log line's ("%s::Falied to RegisterClass %d,"): NULL for the same.
  LPCWSTR pszClassFailureShown = nullptr;
};

// Registers the page's class (an existing class is fine), runs the template
// as a modal dialog with no owner and returns once it has ended. FALSE, with
// a message box and a log line naming the creator, when the class or the
// dialog cannot be made.
BOOL RunPageDialog(const PageDialog& page, HWND hParent);
// The same for a sub-page owned by the page it was opened from.
BOOL RunOwnedPageDialog(const PageDialog& page, HWND hOwner);

// The framework steps of a page's initialiser: the title from a dialogpack
// string (0: none), the menu bar (its handle in *phMenuBar when not NULL) and
// full screen. On a failure it tells the user, logs, ends the dialog with -1
// and returns FALSE.
BOOL InitPageFrame(HWND hDlg, LPCWSTR pszInit, UINT uTitle, UINT uMenuBar, HWND* phMenuBar);

// WM_INITDIALOG of a page: runs the initialiser and logs "<name> Failed" when
// it returns FALSE. The result is what the procedure returns.
BOOL RunPageInit(HWND hDlg, LPCWSTR pszInit, BOOL (*pfnInit)(HWND hDlg));

// What every page does with what it does not handle itself: 701 "Done" ends
// the page and focuses the main list; 303 "Exit" ends the page and the
// program; WM_SIZE, WM_ACTIVATE and WM_INITMENUPOPUP answer TRUE; anything
// else FALSE.
BOOL PageDefaultProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);

// Ends the page and the program: EndDialog, the quit message, HANDSETKIT_END.
void EndPageAndProgram(HWND hDlg);
// Ends the page and gives the main list the focus.
void EndPageToList(HWND hDlg);

// Enables or greys a command of a menu bar, whether it is a soft key or an
// item of one of the bar's popups.
void EnableBarCommand(HWND hMenuBar, UINT uCommand, BOOL bEnable);

// A page's list of labelled rows (a report list view): placed 5 pixels in
// from the page's client edges, two columns (the first half the list's
// width, the second `nSecondExtra` pixels wider than the rest, 2 less in
// wide mode), one row per label string id with the id as item data; the
// first row focused and selected.
void InitRowList(HWND hList, DWORD dwExStyle, const WORD* pwIds, size_t cIds, int cchLabel, int nSecondExtra);
// Column 1 of the row whose item data is the id.
void SetRowValue(HWND hList, WORD wId, LPCWSTR pszText);
// The item data of a row.
LPARAM RowData(HWND hList, int nRow);

// Loads a dialogpack string (empty when missing).
void LoadPackString(UINT uId, LPWSTR pszText, int cchText);
// Sets a window's or a control's text from a dialogpack string.
void SetTextFromPack(HWND hWnd, UINT uId);
void SetDlgItemTextFromPack(HWND hDlg, int nId, UINT uId);

// A message box with no owner and an empty caption, and the same text as a
// critical log line: how the framework reports a set-up failure.
void ReportFailure(LPCWSTR pszFormat, ...);

// What the user chose on a page since the page last showed what it read of
// the module or a save took it: each edit field typed in (its edit-changed
// flag set), with its text, and each list the user picked a row of
// (NoteListPicked), with that row. A page that puts what it read of the
// module on show takes them first and puts them back after: the read is what
// a save of the page starts from, never what replaces its user's choice. The
// texts may be secrets (codes, shared secrets): they are cleared when this
// goes, and never logged.
//
//   ChosenFields chosen(hDlg, kFields);  // which were chosen
//   chosen.TakeValues();
//   ... show what was read ...
//   chosen.Put();
class ChosenFields {
 public:
  static constexpr size_t kMaxFields = 12;
  static constexpr int kFieldChars = 300;  // 299 characters and the terminator

  // Notes which of the fields (at most kMaxFields) the user chose.
  ChosenFields(HWND hDlg, std::span<const WORD> ids);
  ~ChosenFields();
  ChosenFields(const ChosenFields&) = delete;
  ChosenFields& operator=(const ChosenFields&) = delete;

  // Keeps the value of each field chosen, as it shows now (a page that shows
  // a field otherwise than as typed turns that off first).
  void TakeValues();
  // Each field chosen shows the user's value again, and still counts as
  // chosen: an edit's check runs (EN_CHANGE) as it would on typing.
  void Put() const;

 private:
  HWND m_hDlg;
  std::span<const WORD> m_ids;
  BOOL m_rgbTyped[kMaxFields] = {};   // an edit typed in
  BOOL m_rgbPicked[kMaxFields] = {};  // a list with a row picked
  LRESULT m_rgnRow[kMaxFields] = {};
  WCHAR m_rgszText[kMaxFields][kFieldChars] = {};
};

// The user picked a row of the list (its CBN_SELCHANGE): the list counts as
// chosen until a save takes it (a row the page selects itself does not count).
void NoteListPicked(HWND hDlg, WORD wId);

// An edit field shows the value it holds in another form (a secret as hex,
// or back): its text is replaced and whether the user typed it stays as it was.
void ShowFieldOtherwise(HWND hField, LPCWSTR pszText);

// The fields count as not chosen: a save has taken what they hold, and what
// the page reads after it shows what the module holds.
void ForgetChosen(HWND hDlg, std::span<const WORD> ids);

// Whether the module can be sent a text typed in a page as it was typed: at
// most its first cchMax characters (what the page sends of it) go to the
// module as text of the handset's code page, which holds only some
// characters; any other would reach the module as "?".
bool IsHeldByCodePage(LPCWSTR pszText, size_t cchMax);
