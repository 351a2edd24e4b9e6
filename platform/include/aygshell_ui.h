// Shell services of the handset's user interface, as stand-ins that act on
// the window manager and record what was asked (host/shellui.h reads the
// records): menu bars with soft keys, full-screen dialog initialisation,
// full-screen windows, shell notifications and the software input panel.
#pragma once

#include "commctrl.h"
#include "winuser.h"

// ---- dialog initialisation ----
typedef struct tagSHINITDLGINFO {
  DWORD dwMask;
  HWND hDlg;
  DWORD dwFlags;
} SHINITDLGINFO, *PSHINITDLGINFO;
#define SHIDIM_FLAGS 0x0001
#define SHIDIF_DONEBUTTON 0x0001
#define SHIDIF_SIZEDLG 0x0002
#define SHIDIF_SIZEDLGFULLSCREEN 0x0004
#define SHIDIF_SIPDOWN 0x0008
#define SHIDIF_FULLSCREENNOMENUBAR 0x0010
#define SHIDIF_EMPTYMENU 0x0020
#define SHIDIF_WANTSCROLLBAR 0x0080

// ---- menu bars ----
typedef struct tagSHMENUBARINFO {
  DWORD cbSize;  // 36 (the device's size of this record) or sizeof(SHMENUBARINFO)
  HWND hwndParent;
  DWORD dwFlags;
  UINT nToolBarId;
  HINSTANCE hInstRes;
  int nBmpId;
  int cBmpImages;
  HWND hwndMB;
  COLORREF clrBk;
} SHMENUBARINFO, *PSHMENUBARINFO;
#define SHCMBF_EMPTYBAR 0x0001
#define SHCMBF_HIDDEN 0x0002
#define SHCMBF_HIDESIPBUTTON 0x0004
#define SHCMBF_COLORBK 0x0008
#define SHCMBF_HMENU 0x0010
#define SHCMBM_SETSUBMENU (WM_USER + 400)
#define SHCMBM_GETSUBMENU (WM_USER + 401)
#define SHCMBM_GETMENU (WM_USER + 402)
#define SHCMBM_OVERRIDEKEY (WM_USER + 403)
#define SHCMBM_SETBKCOLOR (WM_USER + 406)

// ---- full screen and the Done button ----
#define SHFS_SHOWTASKBAR 0x0001
#define SHFS_HIDETASKBAR 0x0002
#define SHFS_SHOWSIPBUTTON 0x0004
#define SHFS_HIDESIPBUTTON 0x0008
#define SHFS_SHOWSTARTICON 0x0010
#define SHFS_HIDESTARTICON 0x0020
#define SHDB_SHOW 0x0001
#define SHDB_HIDE 0x0002
#define SHDB_SHOWCANCEL 0x0004

typedef struct {
  DWORD cbSize;
  HWND hwndLastFocus;
  UINT fSipUp : 1;
  UINT fSipOnDeactivation : 1;
  UINT fActive : 1;
  UINT fReserved : 29;
} SHACTIVATEINFO, *PSHACTIVATEINFO;
#define SHA_INPUTDIALOG 0x00000001

// ---- the software input panel ----
typedef enum tagSIPSTATE { SIP_UP = 0, SIP_DOWN, SIP_FORCEDOWN, SIP_UNCHANGED, SIP_INPUTDIALOG } SIPSTATE;
#define SIPF_OFF 0x00000000
#define SIPF_ON 0x00000001
#define SIPF_DOCKED 0x00000002
#define SIPF_LOCKED 0x00000004
typedef struct tagSIPINFO {
  DWORD cbSize;
  DWORD fdwFlags;
  RECT rcVisibleDesktop;
  RECT rcSipRect;
  DWORD dwImDataSize;
  void* pvImData;
} SIPINFO, *PSIPINFO;

// ---- shell notifications ----
typedef enum _SHNP { SHNP_INFORM = 0x1B1, SHNP_ICONIC = 0 } SHNP;
#define SHNF_STRAIGHTTOTRAY 0x00000001
#define SHNF_CRITICAL 0x00000002
#define SHNF_FORCEMESSAGE 0x00000008
#define SHNF_DISPLAYON 0x00000010
#define SHNF_SILENT 0x00000020
#define SHNF_HASMENU 0x00000040
#define SHNF_TITLETIME 0x00000080
#define SHNF_SPINNERS 0x00000100
#define SHNF_ALERTONUPDATE 0x00000200
#define SHNUM_PRIORITY 0x0001
#define SHNUM_DURATION 0x0002
#define SHNUM_ICON 0x0004
#define SHNUM_HTML 0x0008
#define SHNUM_TITLE 0x0010
#define SHNUM_SOFTKEYS 0x0020
#define SHNUM_TODAYKEY 0x0040
#define SHNUM_TODAYEXEC 0x0080
#define SHNUM_SOFTKEYCMDS 0x0100
#define SHNUM_FLAGS 0x0200

typedef struct _SOFTKEYCMD {
  WPARAM wpCmd;
  DWORD grfFlags;
} SOFTKEYCMD, *LPSOFTKEYCMD;
typedef struct _SOFTKEYMENU {
  HMENU hMenu;
  SOFTKEYCMD* prgskc;
  UINT cskc;
} SOFTKEYMENU, *LPSOFTKEYMENU;
typedef struct _SOFTKEYNOTIFY {
  LPCWSTR pszTitle;
  SOFTKEYCMD skc;
} SOFTKEYNOTIFY, *LPSOFTKEYNOTIFY;

typedef struct _SHNOTIFICATIONDATA {
  DWORD cbStruct;
  DWORD dwID;
  SHNP npPriority;
  DWORD csDuration;  // seconds
  HICON hicon;
  DWORD grfFlags;
  CLSID clsid;
  HWND hwndSink;
  LPCWSTR pszHTML;
  LPCWSTR pszTitle;
  LPARAM lParam;
  union {
    SOFTKEYMENU skm;
    SOFTKEYNOTIFY rgskn[2];
  };
  LPCWSTR pszTodaySK;
  LPCWSTR pszTodayExec;
} SHNOTIFICATIONDATA, *PSHNOTIFICATIONDATA;

// What the shell tells a notification's sink window (WM_NOTIFY).
typedef struct _NMSHN {
  NMHDR hdr;
  LPARAM lParam;
  DWORD dwReturn;
  union {
    LPCWSTR pszLink;
    BOOL fTimeout;
    POINT pt;
  };
} NMSHN, *PNMSHN;
#define SHNN_FIRST (0U - 1000U)
#define SHNN_LINKSEL (SHNN_FIRST - 0)
#define SHNN_DISMISS (SHNN_FIRST - 1)
#define SHNN_SHOW (SHNN_FIRST - 2)

extern "C" {

// Sizes the dialog as the flags ask (SHIDIF_SIZEDLGFULLSCREEN: the work area,
// and it then follows screen changes) and records the request.
BOOL SHInitDialog(PSHINITDLGINFO pshidi);
// Creates the menu bar `nToolBarId` of hInstRes for hwndParent: a window of
// the class "menu_worker" whose buttons are the soft keys; hwndMB receives it.
// FALSE when the bar's resource is missing.
BOOL SHCreateMenuBar(SHMENUBARINFO* pmbi);
HWND SHFindMenuBar(HWND hwnd);
BOOL SHFullScreen(HWND hwndRequester, DWORD dwState);
BOOL SHDoneButton(HWND hwndRequester, DWORD dwState);
BOOL SHHandleWMActivate(HWND hwnd, WPARAM wParam, LPARAM lParam, SHACTIVATEINFO* psai, DWORD dwFlags);
BOOL SHHandleWMSettingChange(HWND hwnd, WPARAM wParam, LPARAM lParam, SHACTIVATEINFO* psai);

BOOL SHSipPreference(HWND hwnd, SIPSTATE st);
BOOL SipShowIM(DWORD dwFlag);
BOOL SipGetInfo(SIPINFO* pSipInfo);

// ERROR_SUCCESS or an error code. The texts and the icon are copied; the
// strings SHNotificationGetData hands out stay the shell's, valid until the
// notification next changes (the caller does not free them).
LRESULT SHNotificationAdd(SHNOTIFICATIONDATA* pndAdd);
LRESULT SHNotificationUpdate(DWORD grnumUpdateMask, SHNOTIFICATIONDATA* pndNew);
LRESULT SHNotificationRemove(const CLSID* pclsid, DWORD dwID);
LRESULT SHNotificationGetData(const CLSID* pclsid, DWORD dwID, SHNOTIFICATIONDATA* pndBuffer);

}  // extern "C"
