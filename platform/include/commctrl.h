// The common controls the system's programs use: list view, progress bar, tab
// control, tool bar (the soft keys of a menu bar) and property sheets. Each
// control keeps its state and answers its messages; nothing is drawn.
#pragma once

#include "winuser.h"

// The names are UTF-16 literals because the programs use the wide window calls. The names without
// W are plain aliases, with no narrow variant to switch to.
#define WC_LISTVIEWW u"SysListView32"
#define UPDOWN_CLASSW u"msctls_updown32"
#define UPDOWN_CLASS UPDOWN_CLASSW
#define WC_TABCONTROLW u"SysTabControl32"
#define PROGRESS_CLASSW u"msctls_progress32"
#define TOOLBARCLASSNAMEW u"ToolbarWindow32"
#define WC_LISTVIEW WC_LISTVIEWW
#define WC_TABCONTROL WC_TABCONTROLW
#define PROGRESS_CLASS PROGRESS_CLASSW
#define TOOLBARCLASSNAME TOOLBARCLASSNAMEW

typedef struct tagINITCOMMONCONTROLSEX {
  DWORD dwSize;
  DWORD dwICC;
} INITCOMMONCONTROLSEX, *LPINITCOMMONCONTROLSEX;
#define ICC_LISTVIEW_CLASSES 0x00000001
#define ICC_TREEVIEW_CLASSES 0x00000002
#define ICC_BAR_CLASSES 0x00000004
#define ICC_TAB_CLASSES 0x00000008
#define ICC_UPDOWN_CLASS 0x00000010
#define ICC_PROGRESS_CLASS 0x00000020

#define CCM_FIRST 0x2000
// The progress bar's PBM_SETBKCOLOR is this same number, 0x2001, and so lies outside the WM_USER
// numbers of its other messages.
#define CCM_SETBKCOLOR (CCM_FIRST + 1)

// Both values have a non-zero top byte, which an RGB COLORREF leaves at zero, so neither can be
// mistaken for a real colour.
#define CLR_NONE 0xFFFFFFFFu
#define CLR_DEFAULT 0xFF000000u

// ---- image lists ----
struct _IMAGELIST;
// The struct is only declared in this header, so programs can pass the handle around but not look
// inside, and the compiler keeps it apart from other handle types.
typedef struct _IMAGELIST* HIMAGELIST;
// The mask flag is bit 0 and combines with one colour depth: ILC_COLOR16 | ILC_MASK is 0x0011.
#define ILC_MASK 0x0001
#define ILC_COLOR 0x0000
#define ILC_COLORDDB 0x00FE
// The depth values equal the bits per pixel (0x18 is 24). ILC_COLORDDB, 0xFE, covers all the depth
// bits, so isolate the depth and compare it instead of testing single bits.
#define ILC_COLOR4 0x0004
#define ILC_COLOR8 0x0008
#define ILC_COLOR16 0x0010
#define ILC_COLOR24 0x0018
#define ILC_COLOR32 0x0020
#define ILD_NORMAL 0x0000
#define ILD_TRANSPARENT 0x0001

// ---- notifications shared by the controls ----
#define NM_FIRST (0U - 0U)
// Notification codes count down from zero in unsigned arithmetic, so NM_CLICK is 0xFFFFFFFE.
// Compare them as unsigned values, as the code in NMHDR is. The ranges in this header do not
// overlap: NM_ uses 1 to 12 below zero, LVN_ 100 to 155, PSN_ 200 to 209, TCN_ 550 to 552 and UDN_
// 722.
#define NM_OUTOFMEMORY (NM_FIRST - 1)
#define NM_CLICK (NM_FIRST - 2)
#define NM_DBLCLK (NM_FIRST - 3)
#define NM_RETURN (NM_FIRST - 4)
#define NM_RCLICK (NM_FIRST - 5)
#define NM_SETFOCUS (NM_FIRST - 7)
#define NM_KILLFOCUS (NM_FIRST - 8)
#define NM_CUSTOMDRAW (NM_FIRST - 12)

// ---- list view ----
#define LVS_ICON 0x0000
#define LVS_REPORT 0x0001
#define LVS_SMALLICON 0x0002
#define LVS_LIST 0x0003
// The view type is a two-bit number and not a set of flags: LVS_LIST (3) has the bits of both
// LVS_REPORT and LVS_SMALLICON. Mask the style with this before comparing.
#define LVS_TYPEMASK 0x0003
#define LVS_SINGLESEL 0x0004
#define LVS_SHOWSELALWAYS 0x0008
#define LVS_SORTASCENDING 0x0010
#define LVS_SORTDESCENDING 0x0020
#define LVS_SHAREIMAGELISTS 0x0040
#define LVS_NOLABELWRAP 0x0080
#define LVS_AUTOARRANGE 0x0100
#define LVS_EDITLABELS 0x0200
#define LVS_OWNERDRAWFIXED 0x0400
#define LVS_OWNERDATA 0x1000
#define LVS_NOSCROLL 0x2000
#define LVS_NOCOLUMNHEADER 0x4000
#define LVS_NOSORTHEADER 0x8000

// These bits are separate from the window style and reuse its values (0x0004 is LVS_SINGLESEL
// there), so they travel only through LVM_SETEXTENDEDLISTVIEWSTYLE and its getter.
#define LVS_EX_GRIDLINES 0x00000001
#define LVS_EX_SUBITEMIMAGES 0x00000002
#define LVS_EX_CHECKBOXES 0x00000004
#define LVS_EX_TRACKSELECT 0x00000008
#define LVS_EX_HEADERDRAGDROP 0x00000010
#define LVS_EX_FULLROWSELECT 0x00000020
#define LVS_EX_ONECLICKACTIVATE 0x00000040
#define LVS_EX_TWOCLICKACTIVATE 0x00000080
#define LVS_EX_FLATSB 0x00000100
#define LVS_EX_INFOTIP 0x00000400
#define LVS_EX_UNDERLINEHOT 0x00000800
#define LVS_EX_UNDERLINECOLD 0x00001000
#define LVS_EX_LABELTIP 0x00004000
#define LVS_EX_BORDERSELECT 0x00008000

// List-view messages have a range of their own. The highest one here is 0x1074, well below
// TCM_FIRST at 0x1300.
#define LVM_FIRST 0x1000
#define LVM_GETBKCOLOR (LVM_FIRST + 0)
#define LVM_SETBKCOLOR (LVM_FIRST + 1)
#define LVM_GETIMAGELIST (LVM_FIRST + 2)
#define LVM_SETIMAGELIST (LVM_FIRST + 3)
#define LVM_GETITEMCOUNT (LVM_FIRST + 4)
#define LVM_DELETEITEM (LVM_FIRST + 8)
#define LVM_DELETEALLITEMS (LVM_FIRST + 9)
#define LVM_GETNEXTITEM (LVM_FIRST + 12)
#define LVM_GETITEMRECT (LVM_FIRST + 14)
#define LVM_ENSUREVISIBLE (LVM_FIRST + 19)
#define LVM_SCROLL (LVM_FIRST + 20)
#define LVM_REDRAWITEMS (LVM_FIRST + 21)
#define LVM_DELETECOLUMN (LVM_FIRST + 28)
#define LVM_GETCOLUMNWIDTH (LVM_FIRST + 29)
#define LVM_SETCOLUMNWIDTH (LVM_FIRST + 30)
#define LVM_SETTEXTCOLOR (LVM_FIRST + 36)
#define LVM_SETTEXTBKCOLOR (LVM_FIRST + 38)
#define LVM_GETTOPINDEX (LVM_FIRST + 39)
#define LVM_GETCOUNTPERPAGE (LVM_FIRST + 40)
#define LVM_UPDATE (LVM_FIRST + 42)
#define LVM_SETITEMSTATE (LVM_FIRST + 43)
#define LVM_GETITEMSTATE (LVM_FIRST + 44)
#define LVM_SETITEMCOUNT (LVM_FIRST + 47)
#define LVM_SORTITEMS (LVM_FIRST + 48)
#define LVM_GETSELECTEDCOUNT (LVM_FIRST + 50)
#define LVM_SETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 54)
#define LVM_GETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 55)
#define LVM_GETSELECTIONMARK (LVM_FIRST + 66)
#define LVM_SETSELECTIONMARK (LVM_FIRST + 67)
#define LVM_GETITEMW (LVM_FIRST + 75)
#define LVM_SETITEMW (LVM_FIRST + 76)
#define LVM_INSERTITEMW (LVM_FIRST + 77)
#define LVM_FINDITEMW (LVM_FIRST + 83)
#define LVM_GETCOLUMNW (LVM_FIRST + 95)
#define LVM_SETCOLUMNW (LVM_FIRST + 96)
#define LVM_INSERTCOLUMNW (LVM_FIRST + 97)
#define LVM_GETITEMTEXTW (LVM_FIRST + 115)
#define LVM_SETITEMTEXTW (LVM_FIRST + 116)
// The plain names map to the wide messages without any UNICODE switch.
#define LVM_GETITEM LVM_GETITEMW
#define LVM_SETITEM LVM_SETITEMW
#define LVM_INSERTITEM LVM_INSERTITEMW
#define LVM_FINDITEM LVM_FINDITEMW
#define LVM_GETCOLUMN LVM_GETCOLUMNW
#define LVM_SETCOLUMN LVM_SETCOLUMNW
#define LVM_INSERTCOLUMN LVM_INSERTCOLUMNW
#define LVM_GETITEMTEXT LVM_GETITEMTEXTW
#define LVM_SETITEMTEXT LVM_SETITEMTEXTW

// Bits for LVITEMW::mask: they tell which fields the caller filled in or wants back.
#define LVIF_TEXT 0x0001
#define LVIF_IMAGE 0x0002
#define LVIF_PARAM 0x0004
#define LVIF_STATE 0x0008
#define LVIF_INDENT 0x0010
#define LVIF_NORECOMPUTE 0x0800

#define LVIS_FOCUSED 0x0001
#define LVIS_SELECTED 0x0002
#define LVIS_CUT 0x0004
#define LVIS_DROPHILITED 0x0008
#define LVIS_OVERLAYMASK 0x0F00
// Bits 12 to 15 hold a one-based state image index and not flags; 0 means no state image.
#define LVIS_STATEIMAGEMASK 0xF000
// Moves an index into those four bits: 2 becomes 0x2000. Indexes above 15 do not fit the mask.
#define INDEXTOSTATEIMAGEMASK(i) ((i) << 12)

// Zero sets no condition, so every item matches. The next four values equal the LVIS_ bits of the
// same names.
#define LVNI_ALL 0x0000
#define LVNI_FOCUSED 0x0001
#define LVNI_SELECTED 0x0002
#define LVNI_CUT 0x0004
#define LVNI_DROPHILITED 0x0008
#define LVNI_ABOVE 0x0100
#define LVNI_BELOW 0x0200
#define LVNI_TOLEFT 0x0400
#define LVNI_TORIGHT 0x0800

#define LVCF_FMT 0x0001
#define LVCF_WIDTH 0x0002
#define LVCF_TEXT 0x0004
#define LVCF_SUBITEM 0x0008
#define LVCF_IMAGE 0x0010
#define LVCF_ORDER 0x0020
#define LVCFMT_LEFT 0x0000
#define LVCFMT_RIGHT 0x0001
#define LVCFMT_CENTER 0x0002
// Negative widths are requests to measure, not sizes, so a width has to be read as a signed
// number.
#define LVSCW_AUTOSIZE (-1)
#define LVSCW_AUTOSIZE_USEHEADER (-2)

// These are numbers that pick one of the control's image lists, not bits to combine.
#define LVSIL_NORMAL 0
#define LVSIL_SMALL 1
#define LVSIL_STATE 2

#define LVFI_PARAM 0x0001
#define LVFI_STRING 0x0002
#define LVFI_PARTIAL 0x0008
#define LVFI_WRAP 0x0020

// One record serves both setting and getting. Only the fields named in mask count, and only the
// state bits named in stateMask. When text is fetched, pszText is the caller's buffer and
// cchTextMax its size in characters, not bytes.
typedef struct tagLVITEMW {
  UINT mask;
  int iItem;
  int iSubItem;
  UINT state;
  UINT stateMask;
  LPWSTR pszText;
  int cchTextMax;
  int iImage;
  LPARAM lParam;
  int iIndent;
} LVITEMW, *LPLVITEMW, LVITEM, *LPLVITEM, LV_ITEM;

// Works like LVITEMW, but mask takes the LVCF_ bits, whose values differ: text is 0x0004 here and
// 0x0001 there.
typedef struct tagLVCOLUMNW {
  UINT mask;
  int fmt;
  int cx;
  LPWSTR pszText;
  int cchTextMax;
  int iSubItem;
  int iImage;
  int iOrder;
} LVCOLUMNW, *LPLVCOLUMNW, LVCOLUMN, *LPLVCOLUMN, LV_COLUMN;

// The flags choose what is compared: LVFI_PARAM uses lParam, LVFI_STRING and LVFI_PARTIAL use psz.
typedef struct tagLVFINDINFOW {
  UINT flags;
  LPCWSTR psz;
  LPARAM lParam;
  POINT pt;
  UINT vkDirection;
} LVFINDINFOW, *LPFINDINFOW, LVFINDINFO;

// The NMHDR must stay first: WM_NOTIFY passes a pointer to it, and the receiver casts that pointer
// to this type once the code tells which record it is.
typedef struct tagNMLISTVIEW {
  NMHDR hdr;
  int iItem;
  int iSubItem;
  UINT uNewState;
  UINT uOldState;
  UINT uChanged;
  POINT ptAction;
  LPARAM lParam;
} NMLISTVIEW, *LPNMLISTVIEW, NM_LISTVIEW;

// Repeats the fields of NMLISTVIEW in the same order and adds the key flags at the end, so the
// shared part has the same layout in both.
typedef struct tagNMITEMACTIVATE {
  NMHDR hdr;
  int iItem;
  int iSubItem;
  UINT uNewState;
  UINT uOldState;
  UINT uChanged;
  POINT ptAction;
  LPARAM lParam;
  UINT uKeyFlags;
} NMITEMACTIVATE, *LPNMITEMACTIVATE;

// Receives the lParam values of two items, then the value given with the sort request. A negative
// result puts the first item ahead, a positive one the second. Items must therefore carry a
// meaningful lParam.
typedef int (*PFNLVCOMPARE)(LPARAM, LPARAM, LPARAM);

#define LVN_FIRST (0U - 100U)
// LVN_FIRST is 0xFFFFFF9C, and each code is that minus its offset: LVN_COLUMNCLICK is 0xFFFFFF94.
#define LVN_ITEMCHANGING (LVN_FIRST - 0)
#define LVN_ITEMCHANGED (LVN_FIRST - 1)
#define LVN_INSERTITEM (LVN_FIRST - 2)
#define LVN_DELETEITEM (LVN_FIRST - 3)
#define LVN_DELETEALLITEMS (LVN_FIRST - 4)
#define LVN_COLUMNCLICK (LVN_FIRST - 8)
#define LVN_ITEMACTIVATE (LVN_FIRST - 14)
#define LVN_KEYDOWN (LVN_FIRST - 55)

// List-view helpers, as the programs write them.
inline int ListView_GetItemCount(HWND hwnd) { return static_cast<int>(SendMessageW(hwnd, LVM_GETITEMCOUNT, 0, 0)); }
inline int ListView_InsertColumn(HWND hwnd, int iCol, const LVCOLUMNW* pcol) {
  return static_cast<int>(SendMessageW(hwnd, LVM_INSERTCOLUMNW, static_cast<WPARAM>(iCol), reinterpret_cast<LPARAM>(pcol)));
}
// MAKELPARAM keeps the low 16 bits of cx, so LVSCW_AUTOSIZE_USEHEADER (-2) travels as 0xFFFE and
// the receiver has to sign-extend the low word.
inline BOOL ListView_SetColumnWidth(HWND hwnd, int iCol, int cx) {
  return static_cast<BOOL>(SendMessageW(hwnd, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(iCol), MAKELPARAM(cx, 0)));
}
// The wanted row is not a parameter: it travels in pitem->iItem, and wParam is 0. The return value
// is the row the item really got, which can differ in a sorted list, or -1 on failure.
inline int ListView_InsertItem(HWND hwnd, const LVITEMW* pitem) {
  return static_cast<int>(SendMessageW(hwnd, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(pitem)));
}
inline BOOL ListView_SetItem(HWND hwnd, const LVITEMW* pitem) {
  return static_cast<BOOL>(SendMessageW(hwnd, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(pitem)));
}
// The caller sets iItem, iSubItem and mask first, and for text also pszText and cchTextMax, since
// the control reads them to know what to fill in.
inline BOOL ListView_GetItem(HWND hwnd, LVITEMW* pitem) {
  return static_cast<BOOL>(SendMessageW(hwnd, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(pitem)));
}
// Later rows move up by one after a deletion, so a loop that deletes several rows should run from
// the last to the first.
inline BOOL ListView_DeleteItem(HWND hwnd, int i) {
  return static_cast<BOOL>(SendMessageW(hwnd, LVM_DELETEITEM, static_cast<WPARAM>(i), 0));
}
inline BOOL ListView_DeleteAllItems(HWND hwnd) { return static_cast<BOOL>(SendMessageW(hwnd, LVM_DELETEALLITEMS, 0, 0)); }
// The row goes in wParam, so iItem stays 0. The mask stays 0 too, because the message itself says
// that only the text is meant.
inline void ListView_SetItemText(HWND hwnd, int i, int iSub, LPWSTR text) {
  LVITEMW item = {};
  item.iSubItem = iSub;
  item.pszText = text;
  SendMessageW(hwnd, LVM_SETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
}
// cch counts characters with the terminating zero. The helper drops the message's result, so the
// caller learns the length only from the text.
inline void ListView_GetItemText(HWND hwnd, int i, int iSub, LPWSTR text, int cch) {
  LVITEMW item = {};
  item.iSubItem = iSub;
  item.cchTextMax = cch;
  item.pszText = text;
  SendMessageW(hwnd, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
}
// Only bits set in mask change. With data LVIS_SELECTED and mask LVIS_SELECTED | LVIS_FOCUSED the
// item is selected and loses the focus mark; with the mask LVIS_SELECTED alone its focus stays as
// it was.
inline void ListView_SetItemState(HWND hwnd, int i, UINT data, UINT mask) {
  LVITEMW item = {};
  item.stateMask = mask;
  item.state = data;
  SendMessageW(hwnd, LVM_SETITEMSTATE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
}
// Bits outside mask come back as 0, so a zero result tells nothing about states that were not
// asked for.
inline UINT ListView_GetItemState(HWND hwnd, int i, UINT mask) {
  return static_cast<UINT>(SendMessageW(hwnd, LVM_GETITEMSTATE, static_cast<WPARAM>(i), mask));
}
// The search starts behind item i, so -1 starts at the first item, and a result of -1 means no
// further match. Passing each result back in walks through all matches. The LVNI_ flags fit the
// low word of MAKELPARAM.
inline int ListView_GetNextItem(HWND hwnd, int i, UINT flags) {
  return static_cast<int>(SendMessageW(hwnd, LVM_GETNEXTITEM, static_cast<WPARAM>(i), MAKELPARAM(flags, 0)));
}
inline int ListView_GetSelectionMark(HWND hwnd) { return static_cast<int>(SendMessageW(hwnd, LVM_GETSELECTIONMARK, 0, 0)); }
inline int ListView_SetSelectionMark(HWND hwnd, int i) {
  return static_cast<int>(SendMessageW(hwnd, LVM_SETSELECTIONMARK, 0, i));
}
inline UINT ListView_GetSelectedCount(HWND hwnd) {
  return static_cast<UINT>(SendMessageW(hwnd, LVM_GETSELECTEDCOUNT, 0, 0));
}
// A non-zero partial accepts an item that is only partly in view; with 0 the list scrolls until
// the item is fully visible.
inline BOOL ListView_EnsureVisible(HWND hwnd, int i, BOOL partial) {
  return static_cast<BOOL>(SendMessageW(hwnd, LVM_ENSUREVISIBLE, static_cast<WPARAM>(i), MAKELPARAM(partial, 0)));
}
// Both distances may be negative. The cast to WPARAM keeps the sign bits, so the receiver gets dx
// back by casting to int.
inline BOOL ListView_Scroll(HWND hwnd, int dx, int dy) {
  return static_cast<BOOL>(SendMessageW(hwnd, LVM_SCROLL, static_cast<WPARAM>(dx), dy));
}
inline int ListView_GetTopIndex(HWND hwnd) { return static_cast<int>(SendMessageW(hwnd, LVM_GETTOPINDEX, 0, 0)); }
inline int ListView_GetCountPerPage(HWND hwnd) { return static_cast<int>(SendMessageW(hwnd, LVM_GETCOUNTPERPAGE, 0, 0)); }
// The zero mask means the whole set is replaced: a style missing from ex is switched off. Use the
// Ex variant to change single styles.
inline DWORD ListView_SetExtendedListViewStyle(HWND hwnd, DWORD ex) {
  return static_cast<DWORD>(SendMessageW(hwnd, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, ex));
}
// Only styles in mask change. Mask LVS_EX_CHECKBOXES with ex 0 removes the check boxes and leaves
// LVS_EX_FULLROWSELECT alone.
inline DWORD ListView_SetExtendedListViewStyleEx(HWND hwnd, DWORD mask, DWORD ex) {
  return static_cast<DWORD>(SendMessageW(hwnd, LVM_SETEXTENDEDLISTVIEWSTYLE, mask, ex));
}
inline DWORD ListView_GetExtendedListViewStyle(HWND hwnd) {
  return static_cast<DWORD>(SendMessageW(hwnd, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0));
}
// Returns the list that was set before, or null when there was none. iImageList is one of the
// LVSIL_ numbers.
inline HIMAGELIST ListView_SetImageList(HWND hwnd, HIMAGELIST himl, int iImageList) {
  return reinterpret_cast<HIMAGELIST>(SendMessageW(hwnd, LVM_SETIMAGELIST, static_cast<WPARAM>(iImageList),
                                                   reinterpret_cast<LPARAM>(himl)));
}
inline HIMAGELIST ListView_GetImageList(HWND hwnd, int iImageList) {
  return reinterpret_cast<HIMAGELIST>(SendMessageW(hwnd, LVM_GETIMAGELIST, static_cast<WPARAM>(iImageList), 0));
}
// LVS_EX_CHECKBOXES: state image 1 is an empty box, 2 a ticked one.
inline UINT ListView_GetCheckState(HWND hwnd, int i) {
  // State 0x2000 gives 2 - 1 = 1 for ticked, 0x1000 gives 0 for empty. An item without a state
  // image gives 0 - 1, which wraps to 0xFFFFFFFF, so compare the result with 1 and do not treat
  // every non-zero value as ticked.
  return (ListView_GetItemState(hwnd, i, LVIS_STATEIMAGEMASK) >> 12) - 1;
}
inline void ListView_SetCheckState(HWND hwnd, int i, BOOL check) {
  // The mask covers only the state image bits, so ticking a box leaves selection and focus as they
  // are.
  ListView_SetItemState(hwnd, i, INDEXTOSTATEIMAGEMASK(check ? 2u : 1u), LVIS_STATEIMAGEMASK);
}

// ---- progress bar ----
#define PBS_SMOOTH 0x01
#define PBS_VERTICAL 0x04
// Packs both limits into the two 16-bit halves of lParam; PBM_SETRANGE32 passes them as full
// integers in wParam and lParam.
#define PBM_SETRANGE (WM_USER + 1)
#define PBM_SETPOS (WM_USER + 2)
#define PBM_DELTAPOS (WM_USER + 3)
#define PBM_SETSTEP (WM_USER + 4)
#define PBM_STEPIT (WM_USER + 5)
#define PBM_SETRANGE32 (WM_USER + 6)
#define PBM_GETRANGE (WM_USER + 7)
#define PBM_GETPOS (WM_USER + 8)
#define PBM_SETBARCOLOR (WM_USER + 9)
#define PBM_SETBKCOLOR CCM_SETBKCOLOR
typedef struct {
  int iLow;
  int iHigh;
} PBRANGE, *PPBRANGE;

// ---- tab control ----
#define TCS_TABS 0x0000
#define TCS_BOTTOM 0x0002
#define TCS_MULTILINE 0x0200
#define TCS_FIXEDWIDTH 0x0400
#define TCM_FIRST 0x1300
#define TCM_GETIMAGELIST (TCM_FIRST + 2)
#define TCM_SETIMAGELIST (TCM_FIRST + 3)
#define TCM_GETITEMCOUNT (TCM_FIRST + 4)
#define TCM_DELETEITEM (TCM_FIRST + 8)
#define TCM_DELETEALLITEMS (TCM_FIRST + 9)
#define TCM_GETITEMRECT (TCM_FIRST + 10)
#define TCM_GETCURSEL (TCM_FIRST + 11)
#define TCM_SETCURSEL (TCM_FIRST + 12)
// wParam gives the direction: TRUE turns a display area into the window rectangle it needs, FALSE
// turns a window rectangle into the display area left beside the tabs.
#define TCM_ADJUSTRECT (TCM_FIRST + 40)
#define TCM_GETCURFOCUS (TCM_FIRST + 47)
#define TCM_SETCURFOCUS (TCM_FIRST + 48)
#define TCM_GETITEMW (TCM_FIRST + 60)
#define TCM_SETITEMW (TCM_FIRST + 61)
#define TCM_INSERTITEMW (TCM_FIRST + 62)
#define TCM_GETITEM TCM_GETITEMW
#define TCM_SETITEM TCM_SETITEMW
#define TCM_INSERTITEM TCM_INSERTITEMW
// Not interchangeable with the LVIF_ bits: 0x0004 is TCIF_RTLREADING here but LVIF_PARAM for a
// list view.
#define TCIF_TEXT 0x0001
#define TCIF_IMAGE 0x0002
#define TCIF_RTLREADING 0x0004
#define TCIF_PARAM 0x0008
#define TCIF_STATE 0x0010
typedef struct tagTCITEMW {
  UINT mask;
  DWORD dwState;
  DWORD dwStateMask;
  LPWSTR pszText;
  int cchTextMax;
  int iImage;
  LPARAM lParam;
} TCITEMW, *LPTCITEMW, TCITEM, *LPTCITEM, TC_ITEM;
#define TCN_FIRST (0U - 550U)
#define TCN_KEYDOWN (TCN_FIRST - 0)
#define TCN_SELCHANGE (TCN_FIRST - 1)
// Sent before the selection moves; a TRUE answer from the parent keeps the current tab.
// TCN_SELCHANGE follows only once the change has happened.
#define TCN_SELCHANGING (TCN_FIRST - 2)

// ---- tool bar (the soft keys of a menu bar) ----
#define TBSTATE_CHECKED 0x01
#define TBSTATE_PRESSED 0x02
#define TBSTATE_ENABLED 0x04
#define TBSTATE_HIDDEN 0x08
#define TBSTATE_INDETERMINATE 0x10
#define TBSTATE_WRAP 0x20
#define TBSTYLE_BUTTON 0x0000
#define TBSTYLE_SEP 0x0001
#define TBSTYLE_CHECK 0x0002
#define TBSTYLE_GROUP 0x0004
#define TBSTYLE_DROPDOWN 0x0008
#define TBSTYLE_AUTOSIZE 0x0010
// Numbers from WM_USER up belong to the window class that receives them: this one equals
// PBM_SETRANGE, and UDM_SETRANGE equals PSM_SETCURSEL. A message sent to the wrong kind of window
// is therefore taken for another request.
#define TB_ENABLEBUTTON (WM_USER + 1)
#define TB_CHECKBUTTON (WM_USER + 2)
#define TB_PRESSBUTTON (WM_USER + 3)
#define TB_HIDEBUTTON (WM_USER + 4)
#define TB_INDETERMINATE (WM_USER + 5)
#define TB_ISBUTTONENABLED (WM_USER + 9)
#define TB_ISBUTTONCHECKED (WM_USER + 10)
#define TB_ISBUTTONPRESSED (WM_USER + 11)
#define TB_ISBUTTONHIDDEN (WM_USER + 12)
#define TB_ISBUTTONINDETERMINATE (WM_USER + 13)
#define TB_SETSTATE (WM_USER + 17)
#define TB_GETSTATE (WM_USER + 18)
#define TB_DELETEBUTTON (WM_USER + 22)
#define TB_GETBUTTON (WM_USER + 23)
#define TB_BUTTONCOUNT (WM_USER + 24)
#define TB_COMMANDTOINDEX (WM_USER + 25)
#define TB_GETBUTTONINFOW (WM_USER + 63)
#define TB_INSERTBUTTONW (WM_USER + 67)
#define TB_ADDBUTTONSW (WM_USER + 68)
#define TB_SETBUTTONINFOW (WM_USER + 64)
#define TB_GETBUTTONTEXTW (WM_USER + 75)
#define TB_GETBUTTONINFO TB_GETBUTTONINFOW
#define TB_SETBUTTONINFO TB_SETBUTTONINFOW
#define TB_GETBUTTONTEXT TB_GETBUTTONTEXTW
#define TB_INSERTBUTTON TB_INSERTBUTTONW
#define TB_ADDBUTTONS TB_ADDBUTTONSW
#define TBIF_IMAGE 0x00000001
#define TBIF_TEXT 0x00000002
#define TBIF_STATE 0x00000004
#define TBIF_STYLE 0x00000008
#define TBIF_LPARAM 0x00000010
#define TBIF_COMMAND 0x00000020
#define TBIF_SIZE 0x00000040
// With this bit, wParam of the button-info messages is the button's position; without it, wParam
// is its command identifier.
#define TBIF_BYINDEX 0x80000000
// The caller sets cbSize to the size of this record and dwMask to the TBIF_ bits of the fields it
// fills in or wants back. cchText is the size of the pszText buffer in characters when text is
// fetched.
typedef struct {
  UINT cbSize;
  DWORD dwMask;
  int idCommand;
  int iImage;
  BYTE fsState;
  BYTE fsStyle;
  WORD cx;
  DWORD_PTR lParam;
  LPWSTR pszText;
  int cchText;
} TBBUTTONINFOW, *LPTBBUTTONINFOW, TBBUTTONINFO, *LPTBBUTTONINFO;
typedef struct _TBBUTTON {
  int iBitmap;
  int idCommand;
  BYTE fsState;
  BYTE fsStyle;
  // Padding: 4 + 4 + 1 + 1 + 6 bytes put dwData at offset 16, aligned for an 8-byte pointer.
  BYTE bReserved[6];
  DWORD_PTR dwData;
  INT_PTR iString;
} TBBUTTON, *PTBBUTTON, *LPTBBUTTON;

// ---- up-down control ----
#define UDS_WRAP 0x0001
#define UDS_SETBUDDYINT 0x0002
#define UDS_ALIGNRIGHT 0x0004
#define UDS_ALIGNLEFT 0x0008
#define UDS_AUTOBUDDY 0x0010
#define UDS_ARROWKEYS 0x0020
#define UDS_HORZ 0x0040
#define UDS_NOTHOUSANDS 0x0080
#define UDM_SETRANGE (WM_USER + 101)
#define UDM_GETRANGE (WM_USER + 102)
#define UDM_SETPOS (WM_USER + 103)
#define UDM_GETPOS (WM_USER + 104)
#define UDM_SETBUDDY (WM_USER + 105)
#define UDM_GETBUDDY (WM_USER + 106)
#define UDM_SETRANGE32 (WM_USER + 111)
#define UDM_GETRANGE32 (WM_USER + 112)
#define UDM_SETPOS32 (WM_USER + 113)
#define UDM_GETPOS32 (WM_USER + 114)
// Goes with UDN_DELTAPOS, which comes before the position changes: iPos is the current position
// and iDelta the proposed step. A non-zero answer stops the change.
typedef struct _NM_UPDOWN {
  NMHDR hdr;
  int iPos;
  int iDelta;
} NMUPDOWN, *LPNMUPDOWN;
#define UDN_FIRST (0U - 721U)
#define UDN_DELTAPOS (UDN_FIRST - 1)

// ---- property sheets ----
struct _PROPSHEETPAGEW;
// An opaque handle, so a page can be handled only through the functions that take one.
typedef struct _PSP* HPROPSHEETPAGE;
// The add function a property-sheet host hands an extension: TRUE when the
// host took the page (it then belongs to the host).
typedef BOOL (*LPFNADDPROPSHEETPAGE)(HPROPSHEETPAGE, LPARAM);
// Names the page record by its struct tag because the full definition, which itself holds a
// pointer of this type, comes only below.
typedef UINT (*LPFNPSPCALLBACKW)(HWND hwnd, UINT uMsg, struct _PROPSHEETPAGEW* ppsp);
typedef int (*PFNPROPSHEETCALLBACK)(HWND, UINT, LPARAM);

// The unions carry no marker of their own; dwFlags tells which member is valid. PSP_DLGINDIRECT
// selects pResource over pszTemplate, PSP_USEHICON selects hIcon and PSP_USEICONID pszIcon.
// Likewise pszTitle, pfnCallback and pcRefParent count only with PSP_USETITLE, PSP_USECALLBACK and
// PSP_USEREFPARENT.
typedef struct _PROPSHEETPAGEW {
  DWORD dwSize;
  DWORD dwFlags;
  HINSTANCE hInstance;
  union {
    LPCWSTR pszTemplate;
    LPCDLGTEMPLATE pResource;
  };
  union {
    HICON hIcon;
    LPCWSTR pszIcon;
  };
  LPCWSTR pszTitle;
  DLGPROC pfnDlgProc;
  LPARAM lParam;
  LPFNPSPCALLBACKW pfnCallback;
  UINT* pcRefParent;
} PROPSHEETPAGEW, *LPPROPSHEETPAGEW, PROPSHEETPAGE, *LPPROPSHEETPAGE;
typedef const PROPSHEETPAGEW* LPCPROPSHEETPAGEW;
typedef const PROPSHEETPAGEW* LPCPROPSHEETPAGE;

// As with the page record, dwFlags decides how the unions are read. PSH_USEPSTARTPAGE selects
// pStartPage over nStartPage, and PSH_USECALLBACK makes pfnCallback count.
typedef struct _PROPSHEETHEADERW {
  DWORD dwSize;
  DWORD dwFlags;
  HWND hwndParent;
  HINSTANCE hInstance;
  union {
    HICON hIcon;
    LPCWSTR pszIcon;
  };
  LPCWSTR pszCaption;
  UINT nPages;
  union {
    UINT nStartPage;
    LPCWSTR pStartPage;
  };
  // With PSH_PROPSHEETPAGE this is an array of nPages page records; without it, an array of nPages
  // handles from CreatePropertySheetPageW. A wrong flag makes the sheet read one kind as the
  // other.
  union {
    LPCPROPSHEETPAGEW ppsp;
    HPROPSHEETPAGE* phpage;
  };
  PFNPROPSHEETCALLBACK pfnCallback;
} PROPSHEETHEADERW, *LPPROPSHEETHEADERW, PROPSHEETHEADER, *LPPROPSHEETHEADER;
typedef const PROPSHEETHEADERW* LPCPROPSHEETHEADERW;
typedef const PROPSHEETHEADERW* LPCPROPSHEETHEADER;

#define PSP_DEFAULT 0x00000000
#define PSP_DLGINDIRECT 0x00000001
// PSH_USEHICON has the value 0x2 as well, but PSP_USETITLE (0x8) is PSH_PROPSHEETPAGE in a header,
// so page flags and header flags must not be mixed.
#define PSP_USEHICON 0x00000002
#define PSP_USEICONID 0x00000004
#define PSP_USETITLE 0x00000008
#define PSP_RTLREADING 0x00000010
#define PSP_HASHELP 0x00000020
#define PSP_USEREFPARENT 0x00000040
#define PSP_USECALLBACK 0x00000080
#define PSP_PREMATURE 0x00000400
#define PSPCB_ADDREF 0
#define PSPCB_RELEASE 1
#define PSPCB_CREATE 2

#define PSH_DEFAULT 0x00000000
#define PSH_PROPTITLE 0x00000001
#define PSH_USEHICON 0x00000002
#define PSH_USEICONID 0x00000004
#define PSH_PROPSHEETPAGE 0x00000008
#define PSH_WIZARD 0x00000020
#define PSH_USEPSTARTPAGE 0x00000040
#define PSH_NOAPPLYNOW 0x00000080
#define PSH_USECALLBACK 0x00000100
#define PSH_HASHELP 0x00000200
#define PSH_MODELESS 0x00000400
#define PSH_MAXIMIZE 0x00002000
#define PSCB_INITIALIZED 1
#define PSCB_PRECREATE 2
#define PSCB_GETVERSION 3
#define PSCB_GETTITLE 4
#define PSCB_GETLINKTEXT 5
#define PSCB_NOPRESHEET 6

typedef struct _PSHNOTIFY {
  NMHDR hdr;
  LPARAM lParam;
} PSHNOTIFY, *LPPSHNOTIFY;
#define PSN_FIRST (0U - 200U)
// PSN_FIRST minus 0, so this code is PSN_FIRST itself, 0xFFFFFF38.
#define PSN_SETACTIVE (PSN_FIRST - 0)
#define PSN_KILLACTIVE (PSN_FIRST - 1)
#define PSN_APPLY (PSN_FIRST - 2)
#define PSN_RESET (PSN_FIRST - 3)
#define PSN_HELP (PSN_FIRST - 5)
#define PSN_WIZBACK (PSN_FIRST - 6)
#define PSN_WIZNEXT (PSN_FIRST - 7)
#define PSN_WIZFINISH (PSN_FIRST - 8)
#define PSN_QUERYCANCEL (PSN_FIRST - 9)
// Answers to PSN_APPLY: anything but PSNRET_NOERROR refuses the changes and keeps the sheet open.
// A dialog procedure gives such an answer through the dialog's message result, not as its plain
// return value.
#define PSNRET_NOERROR 0
#define PSNRET_INVALID 1
#define PSNRET_INVALID_NOCHANGEPAGE 2

#define PSM_SETCURSEL (WM_USER + 101)
#define PSM_REMOVEPAGE (WM_USER + 102)
#define PSM_ADDPAGE (WM_USER + 103)
#define PSM_CHANGED (WM_USER + 104)
#define PSM_RESTARTWINDOWS (WM_USER + 105)
#define PSM_REBOOTSYSTEM (WM_USER + 106)
#define PSM_CANCELTOCLOSE (WM_USER + 107)
#define PSM_QUERYSIBLINGS (WM_USER + 108)
#define PSM_UNCHANGED (WM_USER + 109)
#define PSM_APPLY (WM_USER + 110)
#define PSM_SETWIZBUTTONS (WM_USER + 112)
#define PSM_PRESSBUTTON (WM_USER + 113)
#define PSM_SETCURSELID (WM_USER + 114)
#define PSM_GETTABCONTROL (WM_USER + 116)
#define PSM_ISDIALOGMESSAGE (WM_USER + 117)
#define PSM_GETCURRENTPAGEHWND (WM_USER + 118)
#define PSM_SETTITLEW (WM_USER + 120)
#define PSM_SETTITLE PSM_SETTITLEW
#define PSBTN_BACK 0
#define PSBTN_NEXT 1
#define PSBTN_FINISH 2
#define PSBTN_OK 3
#define PSBTN_APPLYNOW 4
#define PSBTN_CANCEL 5
#define PSBTN_HELP 6
#define ID_PSRESTARTWINDOWS 0x2
// Contains the restart bit (0x2 | 0x1 is 3), so a test for that bit alone is also true for a
// reboot; compare the whole value to tell them apart.
#define ID_PSREBOOTSYSTEM (ID_PSRESTARTWINDOWS | 0x1)
#define PropSheet_Changed(hDlg, hwnd) SendMessageW(hDlg, PSM_CHANGED, (WPARAM)(hwnd), 0L)
#define PropSheet_UnChanged(hDlg, hwnd) SendMessageW(hDlg, PSM_UNCHANGED, (WPARAM)(hwnd), 0L)
// The macro takes the page before the index, but the message carries the index in wParam and the
// page handle in lParam.
#define PropSheet_SetCurSel(hDlg, hpage, index) SendMessageW(hDlg, PSM_SETCURSEL, (WPARAM)(index), (LPARAM)(hpage))
// Posted, unlike the other macros here: the call returns before the button has acted, so a page
// can use it inside its own handler without the sheet closing underneath it.
#define PropSheet_PressButton(hDlg, iButton) PostMessageW(hDlg, PSM_PRESSBUTTON, (WPARAM)(iButton), 0)
#define PropSheet_GetCurrentPageHwnd(hDlg) ((HWND)SendMessageW(hDlg, PSM_GETCURRENTPAGEHWND, 0, 0L))

extern "C" {

void InitCommonControls(void);
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce);

// The caller owns the new page until a sheet or an add function takes it. DestroyPropertySheetPage
// is for pages that were never handed over.
HPROPSHEETPAGE CreatePropertySheetPageW(LPCPROPSHEETPAGEW constPropSheetPagePointer);
BOOL DestroyPropertySheetPage(HPROPSHEETPAGE);
// Modal: returns 1 when the sheet ended with OK, 0 when cancelled, -1 on
// failure. PSH_MODELESS: returns the sheet window.
INT_PTR PropertySheetW(LPCPROPSHEETHEADERW lppsph);

// Image lists keep their own copy of each image they are given.
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int cInitial, int cGrow);
BOOL ImageList_Destroy(HIMAGELIST himl);
// The bitmap may hold several images side by side; its width divided by the image width gives
// their number. Returns the index of the first new image, or -1 on failure.
int ImageList_Add(HIMAGELIST himl, HBITMAP hbmImage, HBITMAP hbmMask);
// Pixels of the colour crMask become the transparent part, so no separate mask bitmap is needed.
int ImageList_AddMasked(HIMAGELIST himl, HBITMAP hbmImage, COLORREF crMask);
int ImageList_ReplaceIcon(HIMAGELIST himl, int i, HICON hicon);  // i -1: adds
BOOL ImageList_Remove(HIMAGELIST himl, int i);                   // i -1: all
int ImageList_GetImageCount(HIMAGELIST himl);
BOOL ImageList_GetIconSize(HIMAGELIST himl, int* cx, int* cy);
HICON ImageList_GetIcon(HIMAGELIST himl, int i, UINT flags);  // a new icon the caller destroys
COLORREF ImageList_SetBkColor(HIMAGELIST himl, COLORREF clrBk);

}  // extern "C"

// The index -1 changes the meaning of the call: here it appends an icon instead of replacing one,
// and in the macro below it removes every image.
#define ImageList_AddIcon(himl, hicon) ImageList_ReplaceIcon(himl, -1, hicon)
#define ImageList_RemoveAll(himl) ImageList_Remove(himl, -1)
#define CreatePropertySheetPage CreatePropertySheetPageW
#define PropertySheet PropertySheetW
