// The shell's extension hosts: stand-ins for the three parts of the handset
// shell that load a phone settings extension, each on a user-interface thread
// of its own, each finding what it loads in the registry (HKEY_LOCAL_MACHINE):
//
//   [HKEY_LOCAL_MACHINE\ControlPanel\Phone]
//   "Extensions"=multi_sz:"{9113EF8F-E0E5-487B-8559-EA34753D8E8D}"
//       the settings control panel's property-sheet extensions (REG_MULTI_SZ,
//       or REG_SZ for one), asked for pages in this order
//   [HKEY_LOCAL_MACHINE\Software\Phone]
//   "Extension"="{9113EF8F-E0E5-487B-8559-EA34753D8E8D}"
//       the dialer's phone extension (REG_SZ)
//   [HKEY_LOCAL_MACHINE\Software\Shell\StatusBar]
//   "DataIconDll"="shellpanel.dll"
//       the module whose data-icon hooks the status bar calls (REG_SZ, a bare
//       module name; a path counts only by its last component)
//
// A class is made through the runtime (objbase.h), so it must be registered
// under HKEY_CLASSES_ROOT as well (the server's DllRegisterServer, or the
// handset's registry file).
//
// Every host calls its extension on its own thread only. The functions below
// may be called from any other thread (a test's): they hand the work to the
// host's thread and return when it is done.
#pragma once

#include <string>
#include <vector>

#include "../commctrl.h"
#include "../objbase.h"
#include "../oleauto.h"

namespace host::shellhost {

inline constexpr char16_t kControlPanelKey[] = u"ControlPanel\\Phone";
inline constexpr char16_t kControlPanelValue[] = u"Extensions";
inline constexpr char16_t kDialerKey[] = u"Software\\Phone";
inline constexpr char16_t kDialerValue[] = u"Extension";
inline constexpr char16_t kStatusBarKey[] = u"Software\\Shell\\StatusBar";
inline constexpr char16_t kStatusBarValue[] = u"DataIconDll";

// ---- the settings control panel: a property-sheet host ----
namespace controlpanel {

// The sheet's caption.
inline constexpr char16_t kCaption[] = u"Phone";
// Pages the host takes at most; the add function refuses further ones.
inline constexpr size_t kDefaultPageLimit = 64;

struct ExtensionRecord {
  CLSID clsid{};
  HRESULT created = E_FAIL;   // CoCreateInstance
  HRESULT addPages = E_FAIL;  // AddPages (E_FAIL when it was not reached)
  size_t pagesOffered = 0;    // calls of the add function
  size_t pagesTaken = 0;      // pages the host kept
};

// Opens the panel: on a thread of its own the host makes each extension
// (CoCreateInstance, then IShellExtInit::Initialize with nothing to work on
// when the object has that face), asks IShellPropSheetExt::AddPages for its
// pages and shows them as one modal property sheet (PropertySheetW), the
// first page on show. Returns the sheet window once it is on show; NULL with
// *error when the panel is open already, no extension is named or none added
// a page (the extensions are released again then).
HWND Open(std::string* error = nullptr);
bool IsOpen();
HWND Sheet();
// The page on show and its index (NULL, -1 when closed).
HWND CurrentPage();
int CurrentPageIndex();
// The tabs' titles, in page order.
std::vector<std::u16string> PageTitles();
// The user picks the page's tab, through the screen test interface
// (host::screen::Window(Sheet()).ShowPage(index)): the page on show is told
// PSN_KILLACTIVE (and may keep the user), the picked one PSN_SETACTIVE.
// False when it did not change.
bool ShowPage(int index);
// Ends the sheet with OK (PSN_APPLY to every page made) or Cancel; the host
// then releases its extensions and frees unused servers, and its thread ends.
// False when the panel was not open or a page kept the sheet open (the panel
// stays open then). A panel the user closed already is waited for the same way.
bool Close(bool ok = true);
// The extensions of the last Open, in order.
std::vector<ExtensionRecord> Extensions();
// Pages the add function takes from the next Open on (kDefaultPageLimit).
void SetPageLimit(size_t pages);

}  // namespace controlpanel

// ---- the dialer: the phone-extension host (phoneext.h) ----
namespace dialer {

// The dialer's top-level window and the site window it hands its extension
// (a child of it, filling its client area).
inline constexpr char16_t kWindowText[] = u"Phone";
inline constexpr char16_t kWindowClass[] = u"HR_Dialer";
inline constexpr char16_t kSiteClass[] = u"HR_DialerSite";

// One argument of a call.
struct Argument {
  VARTYPE vt = VT_EMPTY;
  std::u16string text;  // VT_BSTR
  bool nullText = false;  // VT_BSTR: a NULL string
  LONG value = 0;       // VT_BOOL (0 or not), VT_INT, VT_UINT, VT_I4
  static Argument Text(std::u16string t) { return Argument{VT_BSTR, std::move(t), false, 0}; }
  static Argument NullText() { return Argument{VT_BSTR, u"", true, 0}; }
  static Argument Bool(bool b) { return Argument{VT_BOOL, u"", false, b ? 1 : 0}; }
  static Argument Int(LONG n) { return Argument{VT_INT, u"", false, n}; }
  static Argument Uint(ULONG n) { return Argument{VT_UINT, u"", false, static_cast<LONG>(n)}; }
};

struct InvokeRecord {
  DISPID dispid = 0;
  HRESULT result = E_FAIL;
};

// Starts the dialer: on a thread of its own it makes its windows, the
// extension of its registry value (CoCreateInstance), gives it the dialer's
// site object (IObjectWithSite::SetSite) and hands it the site window
// (PEDISP_NEW_SITE_HWND). False with *error when it runs already, no class is
// named or the class cannot be made (nothing is left running then).
bool Start(std::string* error = nullptr);
bool IsRunning();
HWND Window();
HWND SiteWindow();
// The dialer makes its screen again: a new site window, handed over with
// PEDISP_NEW_SITE_HWND, and the old one destroyed.
HRESULT NewSiteWindow();
// Call events, with the arguments phoneext.h gives.
HRESULT CallerId(const std::u16string& number, const std::u16string& name);
HRESULT Incoming(bool incoming);
HRESULT Talking(bool talking);
HRESULT Held(bool held);
HRESULT Connected(bool connected);
HRESULT CallOid(ULONG oid);
// Any call, as a test wants it (arguments first to last).
HRESULT Invoke(DISPID dispid, const std::vector<Argument>& arguments, WORD flags = DISPATCH_METHOD, LCID lcid = 0,
               const IID& riid = IID_NULL);
// Every Invoke since Start, oldest first.
std::vector<InvokeRecord> Invocations();
// References held on the dialer's site object besides the dialer's own.
ULONG SiteReferences();
// Takes the site back (SetSite(NULL)), releases the extension, destroys the
// windows, frees unused servers and ends the thread.
void Stop();

}  // namespace dialer

// ---- the status bar: the data-icon hooks (oemdataicon.h) ----
namespace statusbar {

inline constexpr char16_t kWindowText[] = u"Status bar";
inline constexpr char16_t kWindowClass[] = u"HR_StatusBar";
// The icon control on the bar that shows the data icon.
inline constexpr int kDataIconId = 100;

struct LoadRecord {
  BOOL connected = FALSE;
  HICON icon = nullptr;
};
struct FreeRecord {
  HICON icon = nullptr;
  BOOL result = FALSE;
};

// Starts the status bar: on a thread of its own it makes its window, loads the
// module of its registry value and binds LoadOemDataIcon and FreeOemDataIcon
// by name; when the radio driver runs it follows the packet-data status the
// driver reports (a RIL session for device-specific notifications: the data
// call counts as connected while the status is not 0). False with *error when
// it runs already, the module is not named or lacks an export (nothing stays
// loaded then).
bool Start(std::string* error = nullptr);
bool IsRunning();
HWND Window();
// The data call's status changed: the bar hands the icon on show back
// (FreeOemDataIcon; a module may keep only the icon it handed out last), asks
// LoadOemDataIcon(connected) and shows what it got (or no icon). Returns the
// icon now shown.
HICON DataStatusChanged(bool connected);
// The icon on show (NULL: none).
HICON CurrentIcon();
std::vector<LoadRecord> Loads();
std::vector<FreeRecord> Frees();
// Hands the icon on show back, frees the module and ends the thread.
void Stop();

}  // namespace statusbar

}  // namespace host::shellhost
