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
// already; a module that took the offline step and refuses the reset is put
// back online. An image id that is not hexadecimal counts as missing. Returns
// an UpgradeResult. SwitchCarrier runs it.
//
// The module's preference is read before it is changed. When the module took
// the new one and a later step fails, it is given the previous one back; when
// that cannot be done (the previous one could not be read, the module had
// none, or it refuses it), *pbNewPreferenceHeld is set: the module keeps the
// new carrier's preference, and its next reset loads that carrier's images.
DWORD DoFirmwareUpgrade(const ImagePickerApi& api, const CarrierEntry& entry, bool* pbNewPreferenceHeld = nullptr);

// The Switch button: writes "FirmwareLocation" (root\folder) and runs
// DoFirmwareUpgrade. When the switch fails, "FirmwareLocation" and
// "CarrierIndex" name the images of the preference the module holds, which
// the download driver loads at its next reset and the activation program
// reads as the module's: they are put back as they were before the switch (a
// value that was missing is deleted), unless the module kept the new
// carrier's preference, when they stay the new carrier's. Returns the
// upgrade's result.
DWORD SwitchCarrier(const ImagePickerApi& api, const CarrierEntry& entry);

// "ForceFWDownload" of the open QDL key, as the switch reads it: a DWORD of
// four bytes. FALSE with the error when it is missing (ERROR_FILE_NOT_FOUND)
// or of another type or size (ERROR_INVALID_DATA); the switch then forces
// the download.
BOOL ReadForceDownload(HKEY hKey, DWORD* pdwValue, LONG* plError);
