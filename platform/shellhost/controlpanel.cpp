// The settings control panel: a property-sheet host. On its own thread it makes
// the extensions its registry value names, asks each for pages and shows them
// in one sheet until the sheet ends; then it releases the extensions.
#include <mutex>

#include "host/shellhost.h"
#include "host/screen.h"
#include "shellhost_internal.h"
#include "shlobj.h"

namespace host::shellhost::controlpanel {
namespace {

using detail::Narrow;

struct State {
  detail::HostThread thread;
  std::atomic<HWND> sheet{nullptr};
  std::vector<ExtensionRecord> records;
  size_t pageLimit = kDefaultPageLimit;
};

// Guards the records and the page limit; never held while a window is sent a
// message. Lock order: taken alone.
std::mutex& Lock() {
  static auto* lock = new std::mutex;
  return *lock;
}
State& S() {
  static auto* state = new State;
  return *state;
}

// What AddPages' add function fills, on the panel's thread.
struct Collector {
  std::vector<HPROPSHEETPAGE> pages;
  size_t limit = kDefaultPageLimit;
  ExtensionRecord* record = nullptr;
};

BOOL AddPage(HPROPSHEETPAGE page, LPARAM lParam) {
  auto* collector = reinterpret_cast<Collector*>(lParam);
  if (collector == nullptr || page == nullptr) return FALSE;
  ++collector->record->pagesOffered;
  if (collector->pages.size() >= collector->limit) return FALSE;
  collector->pages.push_back(page);
  ++collector->record->pagesTaken;
  return TRUE;
}

// The sheet's own procedure, and ours around it: when the sheet goes (OK,
// Cancel or the caption's OK), the panel's message loop ends.
WNDPROC g_sheetProc = nullptr;

LRESULT SheetSubclass(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  const LRESULT result = CallWindowProcW(g_sheetProc, hwnd, msg, wParam, lParam);
  if (msg == WM_NCDESTROY) PostQuitMessage(0);
  return result;
}

void ReleaseAll(std::vector<IShellPropSheetExt*>& extensions) {
  for (IShellPropSheetExt* extension : extensions) extension->Release();
  extensions.clear();
  CoFreeUnusedLibraries();
}

// The panel's thread: the sheet goes to S().sheet before it reports its start.
void RunPanel(std::promise<std::string> opened) {
  {
    std::lock_guard<std::mutex> guard(Lock());
    S().records.clear();
  }
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  std::string error;
  std::vector<CLSID> classes;
  if (!detail::ReadClasses(kControlPanelKey, kControlPanelValue, &classes, &error)) {
    CoUninitialize();
    opened.set_value(error);
    return;
  }
  std::vector<ExtensionRecord> records(classes.size());
  std::vector<IShellPropSheetExt*> extensions;
  Collector collector;
  {
    std::lock_guard<std::mutex> guard(Lock());
    collector.limit = S().pageLimit;
  }
  for (size_t i = 0; i < classes.size(); ++i) {
    ExtensionRecord& record = records[i];
    record.clsid = classes[i];
    IUnknown* object = nullptr;
    record.created = CoCreateInstance(classes[i], nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                      reinterpret_cast<void**>(&object));
    if (FAILED(record.created) || object == nullptr) continue;
    IShellExtInit* init = nullptr;
    if (SUCCEEDED(object->QueryInterface(IID_IShellExtInit, reinterpret_cast<void**>(&init))) && init != nullptr) {
      init->Initialize(nullptr, nullptr, nullptr);
      init->Release();
    }
    IShellPropSheetExt* extension = nullptr;
    if (SUCCEEDED(object->QueryInterface(IID_IShellPropSheetExt, reinterpret_cast<void**>(&extension))) &&
        extension != nullptr) {
      collector.record = &record;
      record.addPages = extension->AddPages(AddPage, reinterpret_cast<LPARAM>(&collector));
      extensions.push_back(extension);
    }
    object->Release();
  }
  {
    std::lock_guard<std::mutex> guard(Lock());
    S().records = records;
  }

  HWND sheet = nullptr;
  if (!collector.pages.empty()) {
    PROPSHEETHEADERW header{};
    header.dwSize = sizeof(header);
    header.dwFlags = PSH_MODELESS;
    header.pszCaption = kCaption;
    header.nPages = static_cast<UINT>(collector.pages.size());
    header.phpage = collector.pages.data();
    // The sheet owns the pages from here, also when it cannot be made.
    sheet = reinterpret_cast<HWND>(PropertySheetW(&header));
    if (sheet == nullptr || sheet == reinterpret_cast<HWND>(-1)) {
      sheet = nullptr;
      error = "the property sheet could not be made";
    }
  } else {
    error = "no extension added a page";
  }
  if (sheet == nullptr) {
    ReleaseAll(extensions);
    CoUninitialize();
    opened.set_value(error);
    return;
  }

  g_sheetProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(sheet, GWLP_WNDPROC));
  SetWindowLongPtrW(sheet, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SheetSubclass));
  S().sheet = sheet;
  opened.set_value("");

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (!IsWindow(sheet) || !IsDialogMessageW(sheet, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  S().sheet = nullptr;
  ReleaseAll(extensions);
  CoUninitialize();
}

HWND TabOf(HWND sheet) {
  return sheet != nullptr ? reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0)) : nullptr;
}

}  // namespace

HWND Open(std::string* error) {
  return S().thread.Start(RunPanel, "the control panel is open already", error) ? S().sheet.load() : nullptr;
}

bool IsOpen() { return IsWindow(S().sheet); }

HWND Sheet() { return IsOpen() ? S().sheet.load() : nullptr; }

HWND CurrentPage() {
  HWND sheet = Sheet();
  return sheet != nullptr ? PropSheet_GetCurrentPageHwnd(sheet) : nullptr;
}

int CurrentPageIndex() {
  HWND tab = TabOf(Sheet());
  return tab != nullptr ? static_cast<int>(SendMessageW(tab, TCM_GETCURSEL, 0, 0)) : -1;
}

std::vector<std::u16string> PageTitles() {
  std::vector<std::u16string> titles;
  HWND tab = TabOf(Sheet());
  if (tab == nullptr) return titles;
  const int count = static_cast<int>(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    WCHAR text[256] = {};
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = 256;
    SendMessageW(tab, TCM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    titles.emplace_back(text);
  }
  return titles;
}

bool ShowPage(int index) {
  const host::screen::Window sheet(Sheet());
  return sheet.ShowPage(index) && CurrentPageIndex() == index;
}

bool Close(bool ok) {
  HWND sheet = Sheet();
  if (sheet != nullptr) {
    // The sheet is modeless on the panel's thread: it is gone when the press
    // returns, unless a page kept it open.
    SendMessageW(sheet, PSM_PRESSBUTTON, ok ? PSBTN_OK : PSBTN_CANCEL, 0);
    if (IsWindow(sheet)) return false;
  }
  return S().thread.Join();
}

std::vector<ExtensionRecord> Extensions() {
  std::lock_guard<std::mutex> guard(Lock());
  return S().records;
}

void SetPageLimit(size_t pages) {
  std::lock_guard<std::mutex> guard(Lock());
  S().pageLimit = pages;
}

}  // namespace host::shellhost::controlpanel
