// imagepicker: switches the modem module to the firmware of another carrier.
// It lists the carriers of the firmware tree on the device's storage, shows
// the module's current carrier, number, technology and network status, and on
// Switch either sets the module's image preference and resets it (the module
// then comes up in download mode and the download driver loads the images
// named by "FirmwareLocation" and "CarrierIndex") or hands the image folder to
// the modem API's firmware upgrade. It reaches the module only through the
// modem API library, loaded by name.
#pragma once

#include <windows.h>

#include <toolshell.h>

// ---- Registry: HKEY_LOCAL_MACHINE "Software\Halvard Inc\QDL"
#define IMGP_QDL_KEY u"Software\\Halvard Inc\\QDL"
#define IMGP_QDL_KEY_TEXT u"HKLM\\Software\\Halvard Inc\\QDL"
#define IMGP_ROOT_VALUE u"FwRootLocation"
#define IMGP_FORCE_VALUE u"ForceFWDownload"
#define IMGP_LOCATION_VALUE u"FirmwareLocation"
#define IMGP_CARRIER_INDEX_VALUE u"CarrierIndex"
#define IMGP_MODEM_IMAGE_ID u"ModemImageID"
#define IMGP_MODEM_BUILD_ID u"ModemBuildID"
#define IMGP_PRI_IMAGE_ID u"PRIImageID"
#define IMGP_PRI_BUILD_ID u"PRIBuildID"
#define IMGP_DEFAULT_ROOT u"\\IPSM\\Images\\Halvard"

// The firmware carrier index: the DWORD "CarrierIndex" under the QDL key and
// the image folder's number. Not the carrier index of the shared utility
// library.
typedef DWORD FirmwareCarrierIndex;

// Results of DoFirmwareUpgrade.
enum UpgradeResult : DWORD {
  UPGRADE_OK = 0,
  UPGRADE_PATH_NOT_FOUND = 1,
  UPGRADE_UNKNOWN_CARRIER = 2,
  UPGRADE_NO_MODEM_IMAGE_ID = 3,
  UPGRADE_NO_MODEM_BUILD_ID = 4,
  UPGRADE_NO_PRI_IMAGE_ID = 5,
  UPGRADE_NO_PRI_BUILD_ID = 6,
  UPGRADE_OFFLINE_FAILED = 7,
  UPGRADE_RESET_FAILED = 8,
  UPGRADE_NO_QDL_KEY = 9,
};

// The message box text of a result (the "Unknown Error" for others).
LPCWSTR UpgradeResultText(DWORD dwResult);
