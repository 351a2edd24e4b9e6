// DoFirmwareUpgrade: switches the module to the images of one carrier row.
#pragma once

#include "carriers.h"
#include "orloapi.h"

// With n the row's firmware carrier index and root the "FwRootLocation":
// root\folder\n must hold both images; with "ForceFWDownload" set (or missing)
// the folder goes to UpgradeFirmware2kW, otherwise the image preference built
// from the QDL ids of n goes to SetImagesPreference and the module is taken
// offline and reset, also when the module refuses the preference because it
// holds those images already. "FirmwareLocation" (root\folder) and
// "CarrierIndex" (n) are written once the module took the upgrade or is about
// to be reset; a refused forced upgrade leaves them as they were. An image id
// that is not hexadecimal counts as missing. Returns an UpgradeResult.
DWORD DoFirmwareUpgrade(const ImagePickerApi& api, const CarrierEntry& entry);

// "ForceFWDownload" of the open QDL key, as the switch reads it: a DWORD of
// four bytes. FALSE with the error when it is missing (ERROR_FILE_NOT_FOUND)
// or of another type or size (ERROR_INVALID_DATA); the switch then forces
// the download.
BOOL ReadForceDownload(HKEY hKey, DWORD* pdwValue, LONG* plError);
