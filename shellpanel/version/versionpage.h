// The Version information page: a read-only list of the driver's, the
// module's and the libraries' versions and of the handset's identities, read
// with commonkit's GetVersionInfo. One source, built as the small library
// `versionpage` that shellpanel (a page of its phone settings) and handsetkit
// (a modal page of its own) both link; each module that links it keeps its own
// copy of the page's state.
//
// Before the page first shows, the module tells it where its resources are and
// how to ask for its carrier index (VersionPageSetup). The page's procedure answers
// WM_INITDIALOG (the initialiser below, or the module's own), WM_SIZE (laid out
// again after the wide or the normal template, the list filled again from the
// record it holds, no new query) and command 701 (the end of the modal form).
#pragma once

#include <windows.h>

#include "kw_rildevspec.h"

// How the linking module runs the page.
typedef struct VersionPageSetupInfo {
  HINSTANCE hInstance;     // the linking module: instance of "VersionInfoDlgClass"
  HINSTANCE hResInstance;  // "dialogpack": templates 91 and 90, the strings
  int (*pfnCarrier)();     // the module's carrier index (asked at each fill)
  // WM_INITDIALOG runs this in place of InitVersionInfoDlg when not NULL
  // (handsetkit's menu bar and full-screen set-up); it may call the pieces
  // below. FALSE is logged as "InitVersionInfoDlg Failed".
  BOOL (*pfnInit)(HWND hDlg);
  // Command 701: after EndDialog the focus goes to *phFocusOnDone when not NULL.
  const HWND* phFocusOnDone;
} VersionPageSetupInfo;

void VersionPageSetup(const VersionPageSetupInfo* pInfo);

// The page procedure: TRUE for WM_INITDIALOG, WM_SIZE and command 701, FALSE
// for every other message.
BOOL VersionPageProc(HWND hDlg, UINT uMsg, WPARAM wParam);

// The default initialiser: title 1070, SetTopmostPage, a fresh
// GetVersionInfo into the page's record, FillVersionList.
BOOL InitVersionInfoDlg(HWND hDlg);
// Reads the record again (a failed read leaves it empty, never the values of
// an earlier read); TRUE when the read succeeded.
BOOL ReadVersionRecord();
// Fills list 821 from the record the page holds.
void FillVersionList(HWND hDlg);
// The record the page holds (for the module's tests).
const MODEMVERSIONINFO* VersionRecord();

// Sets bit 0x8 of the window's style and makes it topmost without moving or
// sizing it (the settings pages share it).
void SetTopmostPage(HWND hDlg);

// Runs the page as a modal dialog of its own: window class
// "VersionInfoDlgClass", template 91 without owner. TRUE once it has ended.
BOOL CreateVersionInfoDlg(HWND hParent);

// The rows the list shows for a carrier index, in order: the label string id
// and which field of the record gives the value. Rows a carrier leaves out are
// not in the list.
enum VersionField {
  kVersionDriver,
  kVersionSdk,
  kVersionUsbDriver,
  kVersionBoardLibrary,
  kVersionHardware,
  kVersionBoot,
  kVersionFirmware,
  kVersionPrl,
  kVersionEri,
  kVersionPri,
  kVersionEsn,
  kVersionImei,
  kVersionImsi,
  kVersionMeid,
};
// The value text of a field of the record (numbers in decimal) into pszOut
// (cchOut characters, always terminated).
void VersionFieldText(const MODEMVERSIONINFO* pRecord, VersionField field, LPWSTR pszOut, size_t cchOut);
