// The few class-library pieces the tool needs, on the host window model: a
// dialog with its procedure bound to an object, thin control wrappers, a
// file and the file-open dialog.
#pragma once

#include <string>
#include <vector>

#include "commctrl.h"
#include "commdlg.h"
#include "windows.h"

namespace radioprobe {

// A dialog object: DoModal runs it from a template, Create makes it modeless.
// Messages reach OnInitDialog, OnCommand and OnMessage of the object.
class CDialog {
 public:
  explicit CDialog(std::vector<BYTE> dialogTemplate) : m_template(std::move(dialogTemplate)) {}
  virtual ~CDialog() = default;
  CDialog(const CDialog&) = delete;
  CDialog& operator=(const CDialog&) = delete;

  INT_PTR DoModal(HWND parent = nullptr);
  HWND Create(HWND parent = nullptr);
  HWND GetSafeHwnd() const { return m_hWnd; }
  HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }

 protected:
  virtual BOOL OnInitDialog() { return TRUE; }
  // TRUE when the command was handled.
  virtual BOOL OnCommand(WORD id, WORD code) {
    (void)code;
    if (id == IDOK || id == IDCANCEL) {
      EndDialog(m_hWnd, id);
      return TRUE;
    }
    return FALSE;
  }
  // TRUE (with *result) when the message was handled.
  virtual BOOL OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    (void)msg, (void)wParam, (void)lParam, (void)result;
    return FALSE;
  }

  HWND m_hWnd = nullptr;

 private:
  static BOOL CALLBACK DlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam);
  std::vector<BYTE> m_template;
};

// Thin wrappers over a control of a dialog.
class CWnd {
 public:
  void Attach(HWND hwnd) { m_hWnd = hwnd; }
  HWND GetSafeHwnd() const { return m_hWnd; }
  void SetWindowText(const char16_t* text) const { ::SetWindowTextW(m_hWnd, text); }
  void EnableWindow(BOOL enable) const { ::EnableWindow(m_hWnd, enable); }
  void SetFocus() const { ::SetFocus(m_hWnd); }
  void SetFont(HFONT font) const { ::SendMessageW(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE); }

 protected:
  HWND m_hWnd = nullptr;
};

class CComboBox : public CWnd {
 public:
  int AddString(const char16_t* text) const;
  int GetCurSel() const;
};

class CListCtrl : public CWnd {
 public:
  // One column without heading, `width` pixels wide.
  void InsertColumn(int width) const;
  int InsertItem(int index, const char16_t* text) const;
  int ClientWidth() const;
  // The vertical scroll range's maximum.
  int GetScrollMax() const;
  void ScrollOneLine() const;
};

// A file opened by name; closed when the object goes.
class CFile {
 public:
  CFile() = default;
  ~CFile() { Close(); }
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;

  // Reading, shared; or created for writing, others denied write access.
  BOOL OpenRead(const char16_t* path);
  BOOL Create(const char16_t* path);
  BOOL IsOpen() const { return m_hFile != INVALID_HANDLE_VALUE; }
  DWORD GetLength() const;
  DWORD Read(void* buffer, DWORD bytes) const;
  BOOL SeekToEnd() const;
  BOOL Write(const void* data, DWORD bytes) const;
  BOOL Flush() const { return FlushFileBuffers(m_hFile); }
  // Cuts (or extends) the file to `bytes`.
  BOOL SetLength(DWORD bytes) const;
  void Close();

 private:
  HANDLE m_hFile = INVALID_HANDLE_VALUE;
};

// Makes `bytes` the whole content of the file at `path` (created when it is
// missing): they are written into a file beside it, which takes the file's
// place only once all of them are written, so a write that fails (a full
// store) leaves the file as it was. FALSE with the last error set; *created
// tells whether the file beside it could be made at all.
BOOL ReplaceFileContent(const char16_t* path, const void* bytes, DWORD size, bool* created);

// The file-open dialog: the chosen path, or empty when cancelled.
std::u16string RunFileOpenDialog(HWND owner, const char16_t* defaultExtension, const char16_t* initialFile,
                                 const char16_t* filter, const char16_t* title);

}  // namespace radioprobe
