/*
 * Binds Win32 dialogs, controls and files to small C++ objects. A dialog object passes its own
 * address through the creation call, and the shared procedure keeps that address in the window and
 * routes later messages to the object's virtual handlers. The control wrappers turn calls into
 * window messages to an attached handle, while the file object owns its handle and closes it. The
 * content replacement at the end builds on that file object and on renames, so its steps depend on
 * handles being closed first.
 */
#include "mfcish.h"

#include <cstring>

namespace radioprobe {

// Blocks until the dialog ends. The template bytes are used in place, and `this` travels as the
// init parameter that DlgProc picks up.
INT_PTR CDialog::DoModal(HWND parent) {
  return DialogBoxIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(m_template.data()),
                                 parent, &CDialog::DlgProc, reinterpret_cast<LPARAM>(this));
}

HWND CDialog::Create(HWND parent) {
  return CreateDialogIndirectParamW(GetModuleHandleW(nullptr),
                                    reinterpret_cast<LPCDLGTEMPLATEW>(m_template.data()), parent,
                                    &CDialog::DlgProc, reinterpret_cast<LPARAM>(this));
}

// Serves all dialog objects: WM_INITDIALOG brings the object's address, which is stored in the
// window so that later messages find the object.
BOOL CALLBACK CDialog::DlgProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  CDialog* self = nullptr;
  if (msg == WM_INITDIALOG) {
    self = reinterpret_cast<CDialog*>(lParam);
    SetWindowLongPtrW(hDlg, DWLP_USER, lParam);
    self->m_hWnd = hDlg;
    return self->OnInitDialog();
  }
  self = reinterpret_cast<CDialog*>(GetWindowLongPtrW(hDlg, DWLP_USER));
  // Some messages, WM_SETFONT for one, arrive before WM_INITDIALOG, when no object is bound yet;
  // they get the default handling.
  if (self == nullptr) return FALSE;
  if (msg == WM_COMMAND) return self->OnCommand(LOWORD(wParam), HIWORD(wParam));
  LRESULT result = 0;
  if (self->OnMessage(msg, wParam, lParam, &result)) {
    // A dialog procedure's return value only says whether the message was handled, so the actual
    // result has to go through DWLP_MSGRESULT.
    SetWindowLongPtrW(hDlg, DWLP_MSGRESULT, result);
    return TRUE;
  }
  // Reached only while OnMessage leaves WM_NCDESTROY unhandled; an override returning TRUE for it
  // would keep the stale binding.
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrW(hDlg, DWLP_USER, 0);
    // Only this window's own handle: the object may hold another by now.
    if (self->m_hWnd == hDlg) self->m_hWnd = nullptr;
  }
  return FALSE;
}

int CComboBox::AddString(const char16_t* text) const {
  return static_cast<int>(SendMessageW(m_hWnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
}

int CComboBox::GetCurSel() const { return static_cast<int>(SendMessageW(m_hWnd, CB_GETCURSEL, 0, 0)); }

void CListCtrl::InsertColumn(int width) const {
  LVCOLUMNW column{};
  column.mask = LVCF_WIDTH;
  column.cx = width;
  SendMessageW(m_hWnd, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
}

int CListCtrl::InsertItem(int index, const char16_t* text) const {
  LVITEMW item{};
  item.mask = LVIF_TEXT;
  item.iItem = index;
  item.pszText = const_cast<LPWSTR>(text);
  return static_cast<int>(SendMessageW(m_hWnd, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

int CListCtrl::ClientWidth() const {
  RECT rect{};
  GetClientRect(m_hWnd, &rect);
  return rect.right - rect.left;
}

int CListCtrl::GetScrollMax() const {
  int minPos = 0;
  int maxPos = 0;
  GetScrollRange(m_hWnd, SB_VERT, &minPos, &maxPos);
  return maxPos;
}

void CListCtrl::ScrollOneLine() const { SendMessageW(m_hWnd, WM_VSCROLL, SB_LINEDOWN, 0); }

BOOL CFile::OpenRead(const char16_t* path) {
  // Reusing an open object would otherwise leak its handle.
  Close();
  m_hFile = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  return IsOpen();
}

BOOL CFile::Create(const char16_t* path) {
  Close();
  m_hFile = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  return IsOpen();
}

// Gives the low 32 bits of the size; a failure reads as 0xFFFFFFFF.
DWORD CFile::GetLength() const { return GetFileSize(m_hFile, nullptr); }

DWORD CFile::Read(void* buffer, DWORD bytes) const {
  DWORD read = 0;
  // Failure and end of file both give 0, and a count below `bytes` is possible, so callers compare
  // the count themselves.
  if (!ReadFile(m_hFile, buffer, bytes, &read, nullptr)) return 0;
  return read;
}

BOOL CFile::SeekToEnd() const { return SetFilePointer(m_hFile, 0, nullptr, FILE_END) != 0xFFFFFFFFu; }

BOOL CFile::Write(const void* data, DWORD bytes) const {
  DWORD written = 0;
  // A short write counts as a failure too.
  return WriteFile(m_hFile, data, bytes, &written, nullptr) && written == bytes;
}

BOOL CFile::SetLength(DWORD bytes) const {
  // SetEndOfFile cuts at the current file pointer, hence the seek first; the pointer is left at
  // the new end.
  return SetFilePointer(m_hFile, static_cast<LONG>(bytes), nullptr, FILE_BEGIN) == bytes && SetEndOfFile(m_hFile);
}

void CFile::Close() {
  if (IsOpen()) CloseHandle(m_hFile);
  m_hFile = INVALID_HANDLE_VALUE;
}

namespace {

// Fails with `error` after removing the file beside the target.
BOOL FailReplace(const std::u16string& beside, DWORD error) {
  // Deleting can change the last error, so the caller's error is passed in and set again
  // afterwards.
  DeleteFileW(beside.c_str());
  SetLastError(error);
  return FALSE;
}

}  // namespace

// Works by renaming: for "a.rts" the bytes go to "a.rts.new", the current file moves to
// "a.rts.old", then the new one moves to "a.rts". Between the two moves no file exists under the
// target name.
BOOL ReplaceFileContent(const char16_t* path, const void* bytes, DWORD size, bool* created) {
  *created = false;
  const std::u16string target(path);
  const std::u16string beside = target + u".new";
  const std::u16string aside = target + u".old";
  // What cannot be written over is refused before anything is made.
  const DWORD attributes = GetFileAttributesW(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  {
    // The block ends the file object's life, and so closes its handle, before the renames; a file
    // held open without delete sharing cannot be moved.
    CFile file;
    if (!file.Create(beside.c_str())) return FALSE;
    *created = true;
    // Flushed before the old file is touched, so that the data has been handed to the disk by the
    // time it replaces anything.
    if (!file.Write(bytes, size) || !file.Flush()) {
      const DWORD error = GetLastError();
      // The open handle would block the deletion in FailReplace. The error is saved first because
      // closing may change it.
      file.Close();
      return FailReplace(beside, error);
    }
  }
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return MoveFileW(beside.c_str(), path) ? TRUE : FailReplace(beside, GetLastError());
  }
  // The old file steps aside (a leftover of an earlier attempt goes first)
  // and comes back when the new one cannot take its place.
  DeleteFileW(aside.c_str());
  if (!MoveFileW(path, aside.c_str())) return FailReplace(beside, GetLastError());
  if (!MoveFileW(beside.c_str(), path)) {
    const DWORD error = GetLastError();
    MoveFileW(aside.c_str(), path);
    return FailReplace(beside, error);
  }
  // The new content is already in place, so a failure here is ignored; the next replacement
  // removes the leftover.
  DeleteFileW(aside.c_str());
  return TRUE;
}

std::u16string RunFileOpenDialog(HWND owner, const char16_t* defaultExtension, const char16_t* initialFile,
                                 const char16_t* filter, const char16_t* title) {
  // The filter's "|" separators become the NULs the dialog reads.
  std::u16string filters(filter);
  for (char16_t& c : filters) {
    if (c == u'|') c = 0;
  }
  // The dialog expects the list to end in two NULs: "Text|*.rts|" becomes Text, NUL, *.rts, NUL,
  // and this adds the closing one.
  filters.push_back(0);
  WCHAR path[MAX_PATH] = {};
  std::u16string initial(initialFile);
  // At most 259 characters plus the terminator fit into the 260; a longer name is left out and the
  // dialog starts with an empty one.
  if (initial.size() < MAX_PATH) std::memcpy(path, initial.c_str(), (initial.size() + 1) * sizeof(WCHAR));
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof(ofn);
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = filters.c_str();
  ofn.lpstrFile = path;
  ofn.nMaxFile = MAX_PATH;
  ofn.lpstrTitle = title;
  ofn.lpstrDefExt = defaultExtension;
  ofn.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
  // Cancelling and a failing dialog both come back as an empty string.
  if (!GetOpenFileNameW(&ofn)) return {};
  return path;
}

}  // namespace radioprobe
