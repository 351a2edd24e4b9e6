// Component table: which bit a module logs under, found from its file name.
#include "kw_log_internal.h"

namespace kwlog {
namespace {

// Maps a module to the component bit that BindModule tests against the registry filter.
// ComponentBit takes the module's path, lowers its case and searches it for each row's name.
// Modules may share a bit: orloapi.dll and orloqmi.dll both give 0x2. The row count and bit range
// are checked at compile time.
struct ComponentRow {
  WCHAR szModule[50];
  DWORD dwBit;
};

// Searched in row order; the first name that occurs in the module's path wins.
constexpr ComponentRow kComponents[] = {
    {u"kwlauncher.exe", 0x1},     // 0
    {u"orloapi.dll", 0x2},        // 1
    {u"orloqmi.dll", 0x2},        // 2
    {u"modembridge.dll", 0x4},    // 3
    {u"usbmodem.dll", 0x4},       // 4
    {u"flashloader.dll", 0x8},    // 5
    {u"cdmaradio.dll", 0x10},     // 6
    {u"commonkit.dll", 0x20},     // 7
    {u"smstext.dll", 0x40},       // 8
    {u"provisioner.exe", 0x80},   // 9
    {u"imagepicker.exe", 0x100},  // 10
    {u"simguard.exe", 0x200},     // 11
    {u"dialogpack.dll", 0x400},   // 12
    {u"linkwarden.exe", 0x800},   // 13
    {u"shellpanel.dll", 0x1000},  // 14
    {u"phonesettings.dll", 0x2000},  // 15
    {u"handsetkit.exe", 0x4000},  // 16
    {u"setupguide.exe", 0x8000},  // 17
    {u"kwdiag.exe", 0x10000},     // 18
    {u"airsetup.exe", 0x20000},   // 19
    {u"boardlink.dll", 0x40000},  // 20
    {u"bootbridge.dll", 0x80000}, // 21
    {u"radioprobe.exe", 0x100000},  // 22
    {u"oemaux.dll", 0x200000},    // 23
    {u"gsmradio.dll", 0x10},      // 24
    {u"radiocore.dll", 0x10},     // 25
};
static_assert(sizeof(kComponents) / sizeof(kComponents[0]) == 26, "26 component rows");

// A zero bit is refused too: ANDed with the filter it gives 0, so that module could never enable
// logging.
constexpr bool BitsWithinMask() {
  for (const ComponentRow& row : kComponents)
    if ((row.dwBit & ~KW_COMP_ALL) != 0 || row.dwBit == 0) return false;
  return true;
}
static_assert(BitsWithinMask(), "component bits lie within 0x3FFFFF");

}  // namespace

DWORD ComponentBit(HINSTANCE hModule) {
  // For a null handle GetModuleFileNameW gives the process's executable, so an unlisted program
  // still gets 0x1; an unlisted module with a handle gets 0, which adds nothing to the mask.
  const DWORD dwNoMatch = (hModule == nullptr) ? 0x1 : 0;
  WCHAR szPath[MAX_PATH];
  const DWORD cch = GetModuleFileNameW(hModule, szPath, MAX_PATH);
  // A length of MAX_PATH means the path was cut, and the file name at its end may be lost.
  if (cch == 0 || cch >= MAX_PATH) return dwNoMatch;
  szPath[cch] = u'\0';
  _wcslwr(szPath);  // the table's names are in lower case
  for (const ComponentRow& row : kComponents) {
    if (wcsstr(szPath, row.szModule) != nullptr) return row.dwBit;
  }
  return dwNoMatch;
}

}  // namespace kwlog
