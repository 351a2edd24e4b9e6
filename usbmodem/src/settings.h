// The registry settings read at attach.
#pragma once

#include "usbdi.h"
#include "windows.h"

// Driver key (HKEY_CURRENT_USER): UseNdisConfiguration, MaxAllocateSizePerChunk,
// QmiFilteringSupport, QmiFilterCnt and the filters (at most 15).
void ReadDriverSettings();
// Driver key: IdleTimeout (below 200: off; 200 to 2999: 3000), SavePowerInD2,
// DefaultTransferSize, ResumeDetectInterval (at least 100); an idle time-out
// not above the interval becomes ten intervals.
void ReadIdleSettings();
void FormatQmiFilterName(DWORD dwIndex, WCHAR szName[16]);

// Module setting path (HKEY_LOCAL_MACHINE).
struct ModuleSettings {
  DWORD dwDisableQmiChannel = 0;
  DWORD dwQmiChannel = 0;
  DWORD dwEnableDataBundle = 0;
  DWORD dwDeviceRemoteWakeup = 0;
};
ModuleSettings ReadModuleSettings(LPCWSTR pszModulePath);
// "Software\Halvard Inc\USB\<vendor>_<product>\<class>_<subclass>_<protocol>
// or Default\<interface class>_<subclass>_<protocol> or Default" from what the
// host stack matched; FALSE when it does not fit cchPath characters.
BOOL BuildModuleSettingPath(LPCUSB_DRIVER_SETTINGS pSettings, LPWSTR pszPath, DWORD cchPath);
