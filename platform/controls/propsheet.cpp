// Property sheets: a dialog with a tab per page; pages are child dialogs made
// when first shown, told PSN_SETACTIVE, PSN_KILLACTIVE, PSN_APPLY, PSN_RESET
// and PSN_QUERYCANCEL, and answer through DWL_MSGRESULT. The page on show
// hears the sheet's own WM_ACTIVATE, and a page that comes on show while the
// sheet is active is told WM_ACTIVATE (WA_ACTIVE) after its PSN_SETACTIVE, so a
// page that starts its work on activation does so whichever way it was reached.
// When the sheet goes, its page dialogs are destroyed before the pages are
// released (PSPCB_RELEASE, the reference parent).
#include <algorithm>
#include <atomic>
#include <cstring>

#include "ctl_common.h"
#include "dlg_internal.h"
#include "host/resource.h"

using namespace host::wm;

// Turns a property sheet header into a dialog with a tab control and keeps one Sheet record for it
// in DWL_USER. PropertySheetW gathers the pages, which live in a process-wide handle map, and
// creates the dialog. SheetProc then handles tabs, buttons and PSM_ messages through ShowPage,
// ChangePage, Apply and Cancel, which notify pages by Tell. A page's position in Sheet::pages must
// equal its tab index, since one number serves for both. WM_NCDESTROY releases the pages and
// deletes the Sheet, so nothing may use the Sheet after the window is destroyed.
struct _PSP {};  // the handle type's tag; pages are found by handle value

namespace host::controls {
namespace {

constexpr int kTabId = 0x3020;
constexpr size_t kMaxPageBytes = 0x10000;

// A page as created from the caller's record: a copy of the record (all
// dwSize bytes, so data a program keeps after it survives) and its texts.
struct Page {
  std::vector<uint8_t> record;
  std::u16string templateName;
  std::u16string title;
  PROPSHEETPAGEW& Psp() { return *reinterpret_cast<PROPSHEETPAGEW*>(record.data()); }
};

std::mutex& PagesLock() {  // lock order: taken alone
  static auto* lock = new std::mutex;
  return *lock;
}
// Allocated once and not freed, so the map outlives static destructors. Hold PagesLock around
// every use.
std::unordered_map<uintptr_t, std::shared_ptr<Page>>& Pages() {
  static auto* pages = new std::unordered_map<uintptr_t, std::shared_ptr<Page>>;
  return *pages;
}

// The returned shared_ptr keeps the Page alive even if another thread releases the handle
// meanwhile. An unknown handle gives null.
std::shared_ptr<Page> FindPage(HPROPSHEETPAGE handle) {
  std::lock_guard<std::mutex> guard(PagesLock());
  auto it = Pages().find(reinterpret_cast<uintptr_t>(handle));
  return it == Pages().end() ? nullptr : it->second;
}

// Copies the caller's record and registers it under a new handle. The size check accepts a record
// one pointer shorter than the full structure and refuses one above kMaxPageBytes, both before
// anything is copied.
HPROPSHEETPAGE NewPage(const PROPSHEETPAGEW* source) {
  if (source == nullptr || source->dwSize < sizeof(PROPSHEETPAGEW) - sizeof(void*) || source->dwSize > kMaxPageBytes) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto page = std::make_shared<Page>();
  // The buffer is at least a whole structure and zero-filled, so trailing fields that a shorter
  // record lacks read as zero.
  page->record.assign(std::max<size_t>(source->dwSize, sizeof(PROPSHEETPAGEW)), 0);
  std::memcpy(page->record.data(), source, source->dwSize);
  PROPSHEETPAGEW& psp = page->Psp();
  // Texts are copied and the record is pointed at the copies, so the caller may free its strings
  // once the page exists. An ordinal is a number in pointer form and must not be read as text.
  // With PSP_DLGINDIRECT the field holds a template in memory, so it is left alone.
  if (!(psp.dwFlags & PSP_DLGINDIRECT) && psp.pszTemplate != nullptr && !IsOrdinal(psp.pszTemplate)) {
    page->templateName = psp.pszTemplate;
    psp.pszTemplate = page->templateName.c_str();
  }
  if ((psp.dwFlags & PSP_USETITLE) && psp.pszTitle != nullptr && !IsOrdinal(psp.pszTitle)) {
    page->title = psp.pszTitle;
    psp.pszTitle = page->title.c_str();
  }
  // The reference parent is the creator's count, which other threads of the
  // creator may change too: interlocked, as the common controls do it.
  if ((psp.dwFlags & PSP_USEREFPARENT) && psp.pcRefParent != nullptr)
    std::atomic_ref<UINT>(*psp.pcRefParent).fetch_add(1);
  uintptr_t handle;
  {
    // NewHandleLocked runs under S().lock. The inner scope drops that lock before PagesLock is
    // taken, so the two are not held together.
    std::lock_guard<std::mutex> guard(S().lock);
    handle = NewHandleLocked();
  }
  std::lock_guard<std::mutex> guard(PagesLock());
  Pages().emplace(handle, std::move(page));
  return reinterpret_cast<HPROPSHEETPAGE>(handle);
}

// Removes the page from the map first, so of several releases of one handle only the first runs
// the callback and lowers the reference count; the others return false.
bool ReleasePage(HPROPSHEETPAGE handle) {
  std::shared_ptr<Page> page;
  {
    std::lock_guard<std::mutex> guard(PagesLock());
    auto it = Pages().find(reinterpret_cast<uintptr_t>(handle));
    if (it == Pages().end()) return false;
    // This reference keeps the record alive for the callback below, which runs after the lock is
    // dropped and may therefore call back into the page functions without deadlock.
    page = it->second;
    Pages().erase(it);
  }
  PROPSHEETPAGEW& psp = page->Psp();
  if ((psp.dwFlags & PSP_USECALLBACK) && psp.pfnCallback != nullptr) psp.pfnCallback(nullptr, PSPCB_RELEASE, &psp);
  if ((psp.dwFlags & PSP_USEREFPARENT) && psp.pcRefParent != nullptr)
    std::atomic_ref<UINT>(*psp.pcRefParent).fetch_sub(1);
  return true;
}

struct SheetPage {
  HPROPSHEETPAGE handle;
  // Null until ShowPage first makes the page; Tell treats null as a page with nothing to say.
  HWND window = nullptr;
};

// Allocated by PropertySheetW and owned by the dialog once it is up.
struct Sheet {
  std::vector<SheetPage> pages;
  // Index of the page on show, or -1 when there is none.
  int current = -1;
  bool modeless = false;
  INT_PTR restart = 0;  // ID_PSRESTARTWINDOWS / ID_PSREBOOTSYSTEM asked by a page
  UINT startPage = 0;
  PFNPROPSHEETCALLBACK callback = nullptr;
};

Sheet* SheetOf(HWND hwnd) { return reinterpret_cast<Sheet*>(GetWindowLongPtrW(hwnd, DWL_USER)); }

// Sends a PSN_ notification to a page and returns its DWL_MSGRESULT answer.
LRESULT Tell(HWND sheet, HWND page, UINT code) {
  if (page == nullptr) return 0;
  PSHNOTIFY nm{};
  nm.hdr.hwndFrom = sheet;
  nm.hdr.idFrom = 0;
  nm.hdr.code = code;
  // Clears the previous answer, so a page that handles the notification without setting a result
  // is not taken to repeat its last one. Zero means no objection in the checks made by the
  // callers.
  SetWindowLongPtrW(page, DWL_MSGRESULT, 0);
  return SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&nm));
}

// Gives the tab text. A title given as an ordinal is loaded from the page's module at each call,
// while a text title comes from the copy made by NewPage.
std::u16string TitleOf(Page& page) {
  PROPSHEETPAGEW& psp = page.Psp();
  if (psp.dwFlags & PSP_USETITLE) {
    if (psp.pszTitle != nullptr && IsOrdinal(psp.pszTitle)) {
      WCHAR text[256] = {};
      LoadStringW(psp.hInstance, OrdinalOf(psp.pszTitle), text, 256);
      return text;
    }
    return page.title;
  }
  return u"";
}

// Makes the dialog for a page and fits it into the tab's display area. Null means that the page's
// callback refused with 0 or that no template or window could be had; ShowPage then leaves the
// page unmade, so a later attempt asks again.
HWND CreatePageWindow(HWND sheet, Page& page) {
  PROPSHEETPAGEW& psp = page.Psp();
  if ((psp.dwFlags & PSP_USECALLBACK) && psp.pfnCallback != nullptr && psp.pfnCallback(nullptr, PSPCB_CREATE, &psp) == 0)
    return nullptr;
  const uint8_t* data = nullptr;
  size_t size = 0;
  if (psp.dwFlags & PSP_DLGINDIRECT) {
    data = reinterpret_cast<const uint8_t*>(psp.pResource);
    size = host::dialog::TemplateBytes(psp.pResource);
  } else {
    HRSRC info = FindResourceW(psp.hInstance, psp.pszTemplate, RT_DIALOG);
    HGLOBAL loaded = info != nullptr ? LoadResource(psp.hInstance, info) : nullptr;
    if (loaded == nullptr) return nullptr;
    data = static_cast<const uint8_t*>(LockResource(loaded));
    size = SizeofResource(psp.hInstance, info);
  }
  // A page is a child of the sheet, whatever its template says.
  std::vector<uint8_t> copy(data, data + std::min<size_t>(size, 0x10000));
  if (copy.size() >= 4) {
    DWORD style;
    std::memcpy(&style, copy.data(), sizeof(style));
    style = (style & ~static_cast<DWORD>(WS_POPUP | WS_CAPTION | WS_VISIBLE)) | WS_CHILD | DS_CONTROL;
    std::memcpy(copy.data(), &style, sizeof(style));
  }
  // The page's WM_INITDIALOG receives the stored record as its lParam, not the structure that the
  // program passed in. The pointer holds until the page is released, which is why windows are
  // destroyed first.
  HWND window = host::dialog::CreateFromTemplate(psp.hInstance, copy.data(), copy.size(), sheet, psp.pfnDlgProc,
                                                 reinterpret_cast<LPARAM>(&psp), false);
  if (window == nullptr) return nullptr;
  HWND tab = GetDlgItem(sheet, kTabId);
  RECT area{};
  GetClientRect(tab, &area);
  // TCM_ADJUSTRECT with FALSE cuts the tab's client rectangle down to its display area. The result
  // is in tab coordinates but is used as sheet coordinates; the two agree because SheetTemplate
  // puts the tab at 0,0.
  SendMessageW(tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
  SetWindowPos(window, HWND_TOP, area.left, area.top, area.right - area.left, area.bottom - area.top, SWP_NOACTIVATE);
  return window;
}

// Shows page `index`, making it when first shown; true when it is on show.
bool ShowPage(HWND sheetWindow, int index) {
  Sheet* sheet = SheetOf(sheetWindow);
  if (sheet == nullptr || index < 0 || index >= static_cast<int>(sheet->pages.size())) return false;
  SheetPage& target = sheet->pages[static_cast<size_t>(index)];
  // The new page is made before the old one is hidden, so a failure here leaves the sheet showing
  // what it showed before.
  if (target.window == nullptr) {
    auto page = FindPage(target.handle);
    if (!page) return false;
    target.window = CreatePageWindow(sheetWindow, *page);
    if (target.window == nullptr) return false;
  }
  if (sheet->current >= 0 && sheet->current != index)
    ShowWindow(sheet->pages[static_cast<size_t>(sheet->current)].window, SW_HIDE);
  // Set before PSN_SETACTIVE, so a page that asks for the current page from its handler gets
  // itself. TCM_SETCURSEL sends no TCN_SELCHANGE, so selecting the tab does not re-enter this
  // function.
  sheet->current = index;
  SendMessageW(GetDlgItem(sheetWindow, kTabId), TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
  ShowWindow(target.window, SW_SHOW);
  Tell(sheetWindow, target.window, PSN_SETACTIVE);
  // When the sheet is not active nothing is sent here; the page hears of it when SheetProc
  // forwards the next WM_ACTIVATE.
  if (GetActiveWindow() == sheetWindow) SendMessageW(target.window, WM_ACTIVATE, WA_ACTIVE, 0);
  return true;
}

HWND CurrentPage(HWND sheetWindow) {
  Sheet* sheet = SheetOf(sheetWindow);
  if (sheet == nullptr || sheet->current < 0) return nullptr;
  return sheet->pages[static_cast<size_t>(sheet->current)].window;
}

// Moves to another page unless the current one keeps the user (PSN_KILLACTIVE).
bool ChangePage(HWND sheetWindow, int index) {
  if (Tell(sheetWindow, CurrentPage(sheetWindow), PSN_KILLACTIVE)) return false;
  return ShowPage(sheetWindow, index);
}

// Closes the sheet in the way it was opened; result matters only for a modal one. DestroyWindow
// deletes the Sheet before it returns, so a caller must not touch it afterwards.
void End(HWND sheetWindow, INT_PTR result) {
  Sheet* sheet = SheetOf(sheetWindow);
  if (sheet != nullptr && sheet->modeless) {
    DestroyWindow(sheetWindow);
  } else {
    EndDialog(sheetWindow, result);
  }
}

// OK and Apply: every page made so far is told PSN_APPLY; a page that answers
// PSNRET_INVALID keeps the sheet open.
bool Apply(HWND sheetWindow) {
  // The page on show gets PSN_KILLACTIVE first and can refuse before any page has applied its
  // settings.
  if (Tell(sheetWindow, CurrentPage(sheetWindow), PSN_KILLACTIVE)) return false;
  Sheet* sheet = SheetOf(sheetWindow);
  if (sheet == nullptr) return false;
  // Pages are asked in tab order and the first refusal ends the loop. If the second of three
  // refuses, the first has already applied and the third is not told. PSNRET_INVALID also brings
  // the refusing page to the front, while PSNRET_INVALID_NOCHANGEPAGE leaves the view alone.
  for (size_t i = 0; i < sheet->pages.size(); ++i) {
    const LRESULT answer = Tell(sheetWindow, sheet->pages[i].window, PSN_APPLY);
    if (answer == PSNRET_INVALID || answer == PSNRET_INVALID_NOCHANGEPAGE) {
      if (answer == PSNRET_INVALID) ShowPage(sheetWindow, static_cast<int>(i));
      return false;
    }
  }
  return true;
}

// Only the page on show may veto with a nonzero answer; after that each page made so far gets
// PSN_RESET while its window still exists.
void Cancel(HWND sheetWindow) {
  if (Tell(sheetWindow, CurrentPage(sheetWindow), PSN_QUERYCANCEL)) return;
  Sheet* sheet = SheetOf(sheetWindow);
  if (sheet == nullptr) return;
  for (auto& page : sheet->pages) Tell(sheetWindow, page.window, PSN_RESET);
  End(sheetWindow, 0);
}

void AddTab(HWND sheetWindow, int index, HPROPSHEETPAGE handle) {
  auto page = FindPage(handle);
  // A handle that is no longer registered still gets a tab, with empty text, so that tab indexes
  // stay in line with Sheet::pages.
  std::u16string title = page ? TitleOf(*page) : std::u16string();
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = title.data();
  SendMessageW(GetDlgItem(sheetWindow, kTabId), TCM_INSERTITEMW, static_cast<WPARAM>(index),
               reinterpret_cast<LPARAM>(&item));
}

// A dialog procedure answers through DWL_MSGRESULT and returns TRUE; the returned value itself is
// not what the sender of a PSM_ message sees.
BOOL SheetProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: {
      auto* sheet = reinterpret_cast<Sheet*>(lParam);
      SetWindowLongPtrW(hwnd, DWL_USER, lParam);
      // Tabs go in before a page is shown, because ShowPage selects the tab by index.
      for (size_t i = 0; i < sheet->pages.size(); ++i) AddTab(hwnd, static_cast<int>(i), sheet->pages[i].handle);
      // A start page past the end falls back to 0. If the chosen page cannot be made, the loop
      // below shows the first one that can.
      const int start = sheet->startPage < sheet->pages.size() ? static_cast<int>(sheet->startPage) : 0;
      if (!ShowPage(hwnd, start)) {
        for (int i = 0; i < static_cast<int>(sheet->pages.size()) && !ShowPage(hwnd, i); ++i) {
        }
      }
      return FALSE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        // The result is 1 unless a page asked for a restart or reboot, in which case that code is
        // returned.
        if (Apply(hwnd)) End(hwnd, SheetOf(hwnd)->restart != 0 ? SheetOf(hwnd)->restart : 1);
      } else if (LOWORD(wParam) == IDCANCEL) {
        Cancel(hwnd);
      }
      return TRUE;
    case WM_NOTIFY: {
      const auto* nm = reinterpret_cast<const NMHDR*>(lParam);
      if (nm == nullptr || nm->idFrom != static_cast<UINT_PTR>(kTabId)) return FALSE;
      if (nm->code == TCN_SELCHANGING) {
        // TRUE makes the tab control keep its selection. TCN_SELCHANGE thus follows only when the
        // page has let go, and its branch need not ask again.
        SetWindowLongPtrW(hwnd, DWL_MSGRESULT, Tell(hwnd, CurrentPage(hwnd), PSN_KILLACTIVE) ? TRUE : FALSE);
        return TRUE;
      }
      if (nm->code == TCN_SELCHANGE) {
        ShowPage(hwnd, static_cast<int>(SendMessageW(nm->hwndFrom, TCM_GETCURSEL, 0, 0)));
        return TRUE;
      }
      return FALSE;
    }
    case WM_ACTIVATE:
      if (HWND page = CurrentPage(hwnd)) SendMessageW(page, WM_ACTIVATE, wParam, lParam);
      return FALSE;
    case PSM_SETCURSEL: {
      Sheet* sheet = SheetOf(hwnd);
      int index = static_cast<int>(wParam);
      // A page handle in lParam takes precedence over the index in wParam; if the handle is not in
      // this sheet, the index is used.
      if (lParam != 0 && sheet != nullptr) {
        for (size_t i = 0; i < sheet->pages.size(); ++i)
          if (sheet->pages[i].handle == reinterpret_cast<HPROPSHEETPAGE>(lParam)) index = static_cast<int>(i);
      }
      SetWindowLongPtrW(hwnd, DWL_MSGRESULT, ChangePage(hwnd, index) ? TRUE : FALSE);
      return TRUE;
    }
    case PSM_PRESSBUTTON:
      switch (wParam) {
        case PSBTN_OK:
        case PSBTN_FINISH:
          // Goes through WM_COMMAND, so a programmatic press takes the same path as a tap on OK,
          // including the result code.
          SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
          break;
        case PSBTN_CANCEL:
          Cancel(hwnd);
          break;
        case PSBTN_APPLYNOW:
          Apply(hwnd);
          break;
        default:
          break;
      }
      return TRUE;
    case PSM_GETCURRENTPAGEHWND:
      SetWindowLongPtrW(hwnd, DWL_MSGRESULT, reinterpret_cast<LONG_PTR>(CurrentPage(hwnd)));
      return TRUE;
    case PSM_GETTABCONTROL:
      SetWindowLongPtrW(hwnd, DWL_MSGRESULT, reinterpret_cast<LONG_PTR>(GetDlgItem(hwnd, kTabId)));
      return TRUE;
    case PSM_SETTITLEW:
      SetWindowTextW(hwnd, reinterpret_cast<LPCWSTR>(lParam));
      return TRUE;
    case PSM_QUERYSIBLINGS: {
      LRESULT answer = 0;
      // Pages are asked in order until one gives a nonzero answer. Pages not yet shown have no
      // window and are passed over, not created for the question.
      if (Sheet* sheet = SheetOf(hwnd)) {
        for (auto& page : sheet->pages) {
          if (page.window == nullptr) continue;
          answer = SendMessageW(page.window, PSM_QUERYSIBLINGS, wParam, lParam);
          if (answer != 0) break;
        }
      }
      SetWindowLongPtrW(hwnd, DWL_MSGRESULT, answer);
      return TRUE;
    }
    case PSM_RESTARTWINDOWS:
    case PSM_REBOOTSYSTEM:
      // ID_PSREBOOTSYSTEM contains the bit of ID_PSRESTARTWINDOWS, so with OR a reboot wins over a
      // restart whichever was asked first.
      if (Sheet* sheet = SheetOf(hwnd)) sheet->restart |= msg == PSM_RESTARTWINDOWS ? ID_PSRESTARTWINDOWS : ID_PSREBOOTSYSTEM;
      return TRUE;
    case PSM_CHANGED:
    case PSM_UNCHANGED:
    case PSM_CANCELTOCLOSE:
    case PSM_APPLY:
      return TRUE;
    case PSM_ADDPAGE: {
      Sheet* sheet = SheetOf(hwnd);
      auto handle = reinterpret_cast<HPROPSHEETPAGE>(lParam);
      const bool ok = sheet != nullptr && FindPage(handle) != nullptr;
      if (ok) {
        // From here the sheet releases the page. When the handle is unknown, the answer is FALSE
        // and nothing is added.
        sheet->pages.push_back(SheetPage{handle, nullptr});
        AddTab(hwnd, static_cast<int>(sheet->pages.size()) - 1, handle);
      }
      SetWindowLongPtrW(hwnd, DWL_MSGRESULT, ok ? TRUE : FALSE);
      return TRUE;
    }
    case PSM_REMOVEPAGE: {
      Sheet* sheet = SheetOf(hwnd);
      if (sheet == nullptr) return TRUE;
      int index = static_cast<int>(wParam);
      for (size_t i = 0; lParam != 0 && i < sheet->pages.size(); ++i)
        if (sheet->pages[i].handle == reinterpret_cast<HPROPSHEETPAGE>(lParam)) index = static_cast<int>(i);
      if (index < 0 || index >= static_cast<int>(sheet->pages.size())) return TRUE;
      // Copied out because the erase ends the element's life, while its window and handle are
      // still needed below.
      SheetPage removed = sheet->pages[static_cast<size_t>(index)];
      sheet->pages.erase(sheet->pages.begin() + index);
      SendMessageW(GetDlgItem(hwnd, kTabId), TCM_DELETEITEM, static_cast<WPARAM>(index), 0);
      // The window goes before the page object, since its dialog procedure may still read the
      // record during WM_DESTROY.
      if (removed.window != nullptr) DestroyWindow(removed.window);
      ReleasePage(removed.handle);
      if (sheet->current == index) {
        // Reset first, so ShowPage does not use the old index to hide a page that has moved into
        // its place. Removing page 2 of 0..2 shows min(2, 1), which is page 1. When an earlier
        // page goes, the current index just drops by one.
        sheet->current = -1;
        if (!sheet->pages.empty()) ShowPage(hwnd, std::min(index, static_cast<int>(sheet->pages.size()) - 1));
      } else if (sheet->current > index) {
        --sheet->current;
      }
      return TRUE;
    }
    case PSM_ISDIALOGMESSAGE: {
      const BOOL used = IsDialogMessageW(hwnd, reinterpret_cast<LPMSG>(lParam));
      SetWindowLongPtrW(hwnd, DWL_MSGRESULT, used);
      return TRUE;
    }
    case WM_NCDESTROY:
      // The page dialogs went with the sheet as its children (their
      // WM_DESTROY came after the sheet's); the page objects go now.
      if (Sheet* sheet = SheetOf(hwnd)) {
        for (auto& page : sheet->pages) ReleasePage(page.handle);
        delete sheet;
      }
      // SheetOf gives null from now on, not a pointer to the deleted Sheet.
      SetWindowLongPtrW(hwnd, DWL_USER, 0);
      return FALSE;
    default:
      return FALSE;
  }
}

// Builds the sheet's own template in dialog units, with a 16-unit strip for the buttons. For 160
// by 200 the tab is 160 by 184, and OK and Cancel start at x 68 and 114 on y 186. The style lacks
// WS_VISIBLE, so a modeless sheet has to be shown explicitly.
std::vector<uint8_t> SheetTemplate(const std::u16string& caption, int width, int height) {
  using namespace host::resource;
  Dialog dialog;
  dialog.style = WS_POPUP | WS_CAPTION | DS_SETFONT | DS_MODALFRAME;
  dialog.exStyle = WS_EX_CAPTIONOKBTN;
  dialog.cx = static_cast<int16_t>(width);
  dialog.cy = static_cast<int16_t>(height);
  dialog.title = caption;
  dialog.items.push_back(Tab(static_cast<uint16_t>(kTabId), 0, 0, width, height - 16));
  dialog.items.push_back(DefPushButton(u"OK", IDOK, width - 92, height - 14, 44, 12));
  dialog.items.push_back(PushButton(u"Cancel", IDCANCEL, width - 46, height - 14, 44, 12));
  return BuildDialog(dialog);
}

}  // namespace
}  // namespace host::controls

using namespace host::controls;

HPROPSHEETPAGE CreatePropertySheetPageW(LPCPROPSHEETPAGEW constPropSheetPagePointer) {
  return NewPage(constPropSheetPagePointer);
}

// Meant for pages that no sheet has taken, since a sheet releases its own. A handle already
// released gives FALSE and ERROR_INVALID_HANDLE.
BOOL DestroyPropertySheetPage(HPROPSHEETPAGE page) {
  if (!ReleasePage(page)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

// Returns -1 for a bad header or a failed creation, the window handle for a modeless sheet, and
// otherwise the result of the modal run. The header may end just before pfnCallback; that field is
// read only when dwSize covers the whole structure.
INT_PTR PropertySheetW(LPCPROPSHEETHEADERW lppsph) {
  if (lppsph == nullptr || lppsph->dwSize < offsetof(PROPSHEETHEADERW, pfnCallback) || lppsph->nPages > 64) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  auto* sheet = new Sheet;
  sheet->modeless = (lppsph->dwFlags & PSH_MODELESS) != 0;
  sheet->startPage = (lppsph->dwFlags & PSH_USEPSTARTPAGE) ? 0 : lppsph->nStartPage;
  if (lppsph->dwSize >= sizeof(PROPSHEETHEADERW) && (lppsph->dwFlags & PSH_USECALLBACK))
    sheet->callback = lppsph->pfnCallback;
  // Pages given as records are made here; pages given as handles now belong
  // to the sheet.
  if (lppsph->dwFlags & PSH_PROPSHEETPAGE) {
    const auto* at = reinterpret_cast<const uint8_t*>(lppsph->ppsp);
    for (UINT i = 0; at != nullptr && i < lppsph->nPages; ++i) {
      const auto* psp = reinterpret_cast<const PROPSHEETPAGEW*>(at);
      HPROPSHEETPAGE handle = NewPage(psp);
      if (handle != nullptr) sheet->pages.push_back(SheetPage{handle, nullptr});
      // Steps by the record's own size, not sizeof, because a program may append its own data to
      // each record.
      at += psp->dwSize;
    }
  } else {
    for (UINT i = 0; lppsph->phpage != nullptr && i < lppsph->nPages; ++i)
      if (FindPage(lppsph->phpage[i])) sheet->pages.push_back(SheetPage{lppsph->phpage[i], nullptr});
  }
  std::u16string caption = lppsph->pszCaption != nullptr && !IsOrdinal(lppsph->pszCaption) ? lppsph->pszCaption : u"";
  if (lppsph->pszCaption != nullptr && IsOrdinal(lppsph->pszCaption)) {
    WCHAR text[256] = {};
    LoadStringW(lppsph->hInstance, OrdinalOf(lppsph->pszCaption), text, 256);
    caption = text;
  }
  if (lppsph->dwFlags & PSH_PROPTITLE) caption = u"Properties for " + caption;
  const std::vector<uint8_t> bytes = SheetTemplate(caption, 160, 200);
  // Dialog templates must start on a DWORD boundary, which a byte vector does not promise. The
  // count rounds up, so 10 bytes take 3 DWORDs, while the exact byte size is still what is passed
  // on.
  std::vector<DWORD> aligned((bytes.size() + 3) / 4);
  std::memcpy(aligned.data(), bytes.data(), bytes.size());
  // Read before creation, because from then on the dialog owns the Sheet and may already have
  // deleted it when these values are needed.
  PFNPROPSHEETCALLBACK callback = sheet->callback;
  const bool modeless = sheet->modeless;
  HWND hwnd = host::dialog::CreateFromTemplate(lppsph->hInstance, reinterpret_cast<const uint8_t*>(aligned.data()),
                                               bytes.size(), lppsph->hwndParent, SheetProc,
                                               reinterpret_cast<LPARAM>(sheet), !modeless);
  if (hwnd == nullptr) {
    for (auto& page : sheet->pages) ReleasePage(page.handle);
    delete sheet;
    return -1;
  }
  if (callback != nullptr) callback(hwnd, PSCB_INITIALIZED, 0);
  if (modeless) {
    ShowWindow(hwnd, SW_SHOW);
    return reinterpret_cast<INT_PTR>(hwnd);
  }
  return host::dialog::RunModal(hwnd, lppsph->hwndParent);
}
