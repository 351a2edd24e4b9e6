// The Script Builder and its dialogs: the parameter prompt (which the
// dispatcher and "Send Msg" also ask through), the notification picker and
// the script text editor behind "Edit Old".
#pragma once

#include <string>
#include <vector>

#include <host/resource.h>

#include "mfcish.h"
#include "prompt.h"

namespace radioprobe {

// The templates the dialogs are made from (the program's resources carry
// them too).
host::resource::Dialog ParmEntryTemplate();
host::resource::Dialog NewScriptTemplate();
host::resource::Dialog NotifySelTemplate();
host::resource::Dialog OldEditTemplate();

// Asks one parameter value at a time: the label shown, the value typed.
class CParmEntryDlg : public CDialog, public IParamPrompt {
 public:
  CParmEntryDlg();

  // Runs the prompt modally over the active window: OK gives the value text.
  bool Ask(const char16_t* label, std::u16string* value) override;

  std::u16string m_strLabel;
  std::u16string m_strValue;

 protected:
  BOOL OnInitDialog() override;
  BOOL OnCommand(WORD id, WORD code) override;
};

// Picks one of the notifications 0-32; the row is read after OK.
class CNotifySelDlg : public CDialog {
 public:
  CNotifySelDlg();
  int m_nSelected = -1;

 protected:
  BOOL OnInitDialog() override;
  BOOL OnCommand(WORD id, WORD code) override;
  BOOL OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

 private:
  HFONT m_hFont = nullptr;
  CComboBox m_cbNotify;
};

// The plain-text editor of a script file: "Save" writes the text to the
// file at m_strPath and closes the editor only when the whole text is
// stored; otherwise it says why and the edit stays on show.
class COldEditDlg : public CDialog {
 public:
  COldEditDlg();
  std::u16string m_strPath;
  std::u16string m_strText;

 protected:
  BOOL OnInitDialog() override;
  BOOL OnCommand(WORD id, WORD code) override;

 private:
  bool Save();
};

// The Script Builder: items composed one by one, saved as
// "\My Documents\<name>.rts"; "Edit Old" edits a saved script's text.
class CNewScriptDlg : public CDialog {
 public:
  CNewScriptDlg();

 protected:
  BOOL OnInitDialog() override;
  BOOL OnCommand(WORD id, WORD code) override;
  BOOL OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

 private:
  void OnAddItem();
  void OnOK();
  void OnEditOld();
  // The prompt with the value emptied first; false when cancelled.
  bool AskValue(const char16_t* label, std::u16string* value);
  // Runs the picker; false when cancelled.
  bool PickNotification(int* row);
  void AddItem(const std::u16string& item, const std::vector<std::u16string>& enteredTexts);
  void Message(const char16_t* text, UINT icon);

  HFONT m_hFont = nullptr;
  int m_nItems = 0;
  std::vector<std::u16string> m_items;  // the list's texts, in order
  CParmEntryDlg m_prompt;
  CComboBox m_cbFunction;
  CListCtrl m_lcItems;
  CWnd m_edName;
};

}  // namespace radioprobe
