// DoFirmwareUpgrade: switches the module to the images of one carrier row.
#pragma once

#include "carriers.h"
#include "orloapi.h"

// With n the row's firmware carrier index and root the "FwRootLocation":
// root\folder\n must hold both images; "CarrierIndex" (n) is then written, and
// with "ForceFWDownload" set (or missing) the folder goes to
// UpgradeFirmware2kW, otherwise the image preference built from the QDL ids of
// n goes to SetImagesPreference and the module is taken offline and reset, also
// when the module refuses the preference because it holds those images
// already. An image id that is not hexadecimal counts as missing. Returns an
// UpgradeResult. SwitchCarrier runs it.
DWORD DoFirmwareUpgrade(const ImagePickerApi& api, const CarrierEntry& entry);

// The Switch button: writes "FirmwareLocation" (root\folder) and runs
// DoFirmwareUpgrade. When the switch fails, "FirmwareLocation" and
// "CarrierIndex" are put back as they were before it (a value that was missing
// is deleted): the module keeps its images, and the download driver and the
// activation program read those values as the module's. Returns the upgrade's
// result.
DWORD SwitchCarrier(const ImagePickerApi& api, const CarrierEntry& entry);

// "ForceFWDownload" of the open QDL key, as the switch reads it: a DWORD of
// four bytes. FALSE with the error when it is missing (ERROR_FILE_NOT_FOUND)
// or of another type or size (ERROR_INVALID_DATA); the switch then forces
// the download.
BOOL ReadForceDownload(HKEY hKey, DWORD* pdwValue, LONG* plError);
