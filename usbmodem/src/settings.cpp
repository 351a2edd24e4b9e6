// The registry settings read at attach: the driver key's settings (under
// HKEY_CURRENT_USER) and the module setting path's (under HKEY_LOCAL_MACHINE).
#include <cstdio>

#include "settings.h"
#include "usbmodem.h"

DWORD gUseNdisConfiguration = 1;
BOOL gbMobilePlatform = FALSE;
DWORD gQmiFilteringSupport = 0;
DWORD gQmiFilterCnt = 0;
// Each entry holds a service in its second byte and a message in its lowest, as
// ConfigurePowerSaveFilters takes them apart.
DWORD gQmiFilterTable[kMaxQmiFilters] = {};
// In the units of the IdleTimeout value after ReadIdleSettings has adjusted it; 0 switches idle
// suspend off.
DWORD gdwIdleTimeout = 0;
DWORD gdwSavePowerInD2 = 1;
DWORD gdwDefaultTransferSize = 0;
DWORD gdwResumeDetectInterval = 500;
DWORD gdwEnableDataBundle = 0;
// Not filled in by ReadModuleSettings, which returns its values in a structure; the same holds for
// gdwEnableDataBundle.
DWORD gdwDeviceRemoteWakeup = 0;

namespace {

DWORD ReadDriverDword(LPCWSTR pszName, DWORD dwDefault, bool* pbPresent = nullptr) {
  DWORD value = 0;
  // Any failure counts as absent, not just a missing value, so the default also covers an
  // unreadable one.
  const bool present = RegReadDword(HKEY_CURRENT_USER, KW_DRIVER_KEY, pszName, &value) == ERROR_SUCCESS;
  if (pbPresent != nullptr) *pbPresent = present;
  return present ? value : dwDefault;
}

// A failed platform query answers false, which makes ReadDriverSettings take the Windows CE
// default.
bool IsPocketPc() {
  WCHAR szType[64] = {};
  if (!SystemParametersInfoW(SPI_GETPLATFORMTYPE, sizeof(szType), szType, 0)) return false;
  // The view ends at the first terminator in the zeroed buffer, and the comparison is exact,
  // including case.
  return std::u16string_view(szType) == u"PocketPC";
}

}  // namespace

void ReadDriverSettings() {
  bool present = false;
  // A value in the registry wins over the platform: the Pocket PC test runs only without one, so
  // gbMobilePlatform stays FALSE on a Pocket PC where the value is set.
  gUseNdisConfiguration = ReadDriverDword(u"UseNdisConfiguration", 1, &present);
  gbMobilePlatform = FALSE;
  if (present) {
    NKDbgPrintfW(u"usbmodem USBDeviceAttach: UseNdisConfiguration:%d\r\n", gUseNdisConfiguration);
  } else if (IsPocketPc()) {
    gUseNdisConfiguration = 0;
    gbMobilePlatform = TRUE;
    NKDbgPrintfW(u"usbmodem USBDeviceAttach: UseNdisConfiguration not found in registry, defaulting to 0 for Windows Mobile\r\n");
  } else {
    NKDbgPrintfW(u"usbmodem USBDeviceAttach: UseNdisConfiguration not found in registry, defaulting to 1 for Windows CE\r\n");
  }

  gdwMaxAllocateSizePerChunk = ReadDriverDword(u"MaxAllocateSizePerChunk", kReserveChunkThreshold, &present);
  if (!present) NKDbgPrintfW(u"usbmodem Using Default gdwMaxAllocateSizePerChunk\r\n");

  gQmiFilteringSupport = ReadDriverDword(u"QmiFilteringSupport", 0);
  const DWORD dwCount = ReadDriverDword(u"QmiFilterCnt", 0);
  // At most the table's 15 entries are read, and the count says no more.
  gQmiFilterCnt = dwCount < kMaxQmiFilters ? dwCount : kMaxQmiFilters;
  // The whole table is cleared first, so a later attach with a smaller count keeps no filters from
  // the one before.
  for (DWORD i = 0; i < kMaxQmiFilters; ++i) gQmiFilterTable[i] = 0;
  for (DWORD i = 0; i < gQmiFilterCnt; ++i) {
    WCHAR szName[16];
    FormatQmiFilterName(i, szName);
    if (RegReadDword(HKEY_CURRENT_USER, KW_DRIVER_KEY, szName, &gQmiFilterTable[i]) == ERROR_SUCCESS) {
      NKDbgPrintfW(u"QmiFilter%d = %x.\r\n", i, gQmiFilterTable[i]);
    } else {
      // An unreadable entry keeps its place as 0; the count is not reduced and later entries do
      // not move up.
      gQmiFilterTable[i] = 0;
      NKDbgPrintfW(u"Fail to read QmiFilter%d.\r\n", i);
    }
  }
}

void FormatQmiFilterName(DWORD dwIndex, WCHAR szName[16]) {
  char narrow[16];
  // The buffer holds 15 characters and the terminator. Index 14 gives "QmiFilter14", 11
  // characters; an index of more than six digits would be cut off.
  std::snprintf(narrow, sizeof(narrow), "QmiFilter%u", static_cast<unsigned>(dwIndex));
  int i = 0;
  for (; narrow[i] != '\0'; ++i) szName[i] = static_cast<WCHAR>(narrow[i]);
  szName[i] = u'\0';
}

// The interval must have its final value before the idle time is compared with it. IdleTimeout 150
// becomes 0 and stays off; 200 becomes 3000; 5000 with an interval of 6000 becomes 60000.
void ReadIdleSettings() {
  DWORD dwIdle = ReadDriverDword(u"IdleTimeout", 0);
  if (dwIdle < 200) {
    dwIdle = 0;
  } else if (dwIdle < 3000) {
    dwIdle = 3000;
  }
  gdwSavePowerInD2 = ReadDriverDword(u"SavePowerInD2", 1);
  gdwDefaultTransferSize = ReadDriverDword(u"DefaultTransferSize", 0);
  DWORD dwInterval = ReadDriverDword(u"ResumeDetectInterval", 500);
  // A floor of 100 keeps a small or zero registry value from making the polling too frequent.
  if (dwInterval < 100) dwInterval = 100;
  // An idle time that is not longer than the polling interval becomes ten intervals.
  if (dwIdle != 0 && dwIdle <= dwInterval) dwIdle = 10 * dwInterval;
  gdwIdleTimeout = dwIdle;
  gdwResumeDetectInterval = dwInterval;
  NKDbgPrintfW(u"usbmodem USBDeviceAttach: gdwIdleTimeout = %d, gdwResumeDetectInterval = %d\r\n", gdwIdleTimeout,
               gdwResumeDetectInterval);
}

// The read results are not examined, so a module key without these values is no error; the members
// start at 0 through the structure's own initialisers.
ModuleSettings ReadModuleSettings(LPCWSTR pszModulePath) {
  ModuleSettings s;
  RegReadDword(HKEY_LOCAL_MACHINE, pszModulePath, u"DisableQMIChannel", &s.dwDisableQmiChannel);
  RegReadDword(HKEY_LOCAL_MACHINE, pszModulePath, u"QMIChannel", &s.dwQmiChannel);
  RegReadDword(HKEY_LOCAL_MACHINE, pszModulePath, u"EnableDataBundle", &s.dwEnableDataBundle);
  RegReadDword(HKEY_LOCAL_MACHINE, pszModulePath, u"DeviceRemoteWakeup", &s.dwDeviceRemoteWakeup);
  return s;
}

BOOL BuildModuleSettingPath(LPCUSB_DRIVER_SETTINGS pSettings, LPWSTR pszPath, DWORD cchPath) {
  auto group = [](DWORD a, DWORD b, DWORD c) -> std::u16string {
    // The class alone decides: with USB_NO_INFO there, the subclass and protocol are left out of
    // the path.
    if (a == USB_NO_INFO) return u"Default";
    return host::Widen(std::to_string(a) + "_" + std::to_string(b) + "_" + std::to_string(c));
  };
  // The numbers are written in decimal without padding, so vendor 0x1234 and product 0x0010 appear
  // as "4660_16". Registry keys must be named the same way to be found.
  const std::u16string path = std::u16string(KW_DRIVER_KEY) + u"\\" +
                              host::Widen(std::to_string(pSettings->dwVendorId) + "_" + std::to_string(pSettings->dwProductId)) +
                              u"\\" + group(pSettings->dwDeviceClass, pSettings->dwDeviceSubClass, pSettings->dwDeviceProtocol) +
                              u"\\" +
                              group(pSettings->dwInterfaceClass, pSettings->dwInterfaceSubClass, pSettings->dwInterfaceProtocol);
  // The extra 1 is for the terminator: a path of 80 characters needs cchPath 81. On FALSE nothing
  // has been written to pszPath.
  if (path.size() + 1 > cchPath) return FALSE;
  std::copy(path.begin(), path.end(), pszPath);
  pszPath[path.size()] = u'\0';
  return TRUE;
}
