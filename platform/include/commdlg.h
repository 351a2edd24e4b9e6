// The common file dialogs: a program asks the user for a file to open or a
// name to save under.
//
// The window manager is headless: the user's answer is scripted
// (host/window.h: ScriptFileDialog), and every request is recorded with what
// it showed (title, filters, default extension, initial name and folder).
// Without a script the user cancels.
#pragma once

#include "winuser.h"

typedef UINT_PTR (*LPOFNHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagOFNW {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  LPCWSTR lpstrFilter;  // pairs of texts {display, pattern}, each terminated, the list by an empty text
  LPWSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;  // 1-based pair shown first
  LPWSTR lpstrFile;    // in: the initial name (may be a pattern); out: the full path
  DWORD nMaxFile;      // characters of lpstrFile
  LPWSTR lpstrFileTitle;  // out: the name without its folder
  DWORD nMaxFileTitle;
  LPCWSTR lpstrInitialDir;
  LPCWSTR lpstrTitle;
  DWORD Flags;
  WORD nFileOffset;     // out: where the name starts in lpstrFile
  WORD nFileExtension;  // out: where its extension starts (after the dot; the terminator when none)
  LPCWSTR lpstrDefExt;  // added to a name given without an extension
  LPARAM lCustData;
  LPOFNHOOKPROC lpfnHook;
  LPCWSTR lpTemplateName;
} OPENFILENAMEW, *LPOPENFILENAMEW, OPENFILENAME, *LPOPENFILENAME;

#define OFN_READONLY 0x00000001
#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_SHOWHELP 0x00000010
#define OFN_ENABLEHOOK 0x00000020
#define OFN_ENABLETEMPLATE 0x00000040
#define OFN_NOVALIDATE 0x00000100
#define OFN_ALLOWMULTISELECT 0x00000200
#define OFN_EXTENSIONDIFFERENT 0x00000400
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_CREATEPROMPT 0x00002000
#define OFN_NOREADONLYRETURN 0x00008000
#define OFN_NOTESTFILECREATE 0x00010000

// CommDlgExtendedError
#define CDERR_STRUCTSIZE 0x0001
#define CDERR_INITIALIZATION 0x0002
#define FNERR_SUBCLASSFAILURE 0x3001
#define FNERR_INVALIDFILENAME 0x3002
#define FNERR_BUFFERTOOSMALL 0x3003

extern "C" {

// TRUE when the user chose a file: lpstrFile holds its full path. FALSE when
// the user cancelled (CommDlgExtendedError 0) or the request was bad (its
// error; FNERR_BUFFERTOOSMALL leaves the size needed in lpstrFile's first
// character).
BOOL GetOpenFileNameW(LPOPENFILENAMEW lpofn);
// As GetOpenFileNameW; with OFN_OVERWRITEPROMPT an existing file is first
// confirmed in a message box ("No" goes back to the user, who then cancels).
BOOL GetSaveFileNameW(LPOPENFILENAMEW lpofn);
// The error of the calling thread's last file dialog, 0 when it succeeded or
// the user cancelled.
DWORD CommDlgExtendedError(void);

}  // extern "C"

#define GetOpenFileName GetOpenFileNameW
#define GetSaveFileName GetSaveFileNameW
