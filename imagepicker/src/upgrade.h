// DoFirmwareUpgrade: switches the module to the images of one carrier row.
#pragma once

#include "carriers.h"
#include "orloapi.h"

// With n the row's firmware carrier index and root the "FwRootLocation":
// root\folder\n must hold both images; with "ForceFWDownload" set (or missing)
// the folder goes to UpgradeFirmware2kW, otherwise the image preference built
// from the QDL ids of n goes to SetImagesPreference and the module is taken
// offline and reset. "FirmwareLocation" (root\folder) and "CarrierIndex" (n)
// are written only once the module took the upgrade or the preference; a
// refusal leaves them as they were. Returns an UpgradeResult.
DWORD DoFirmwareUpgrade(const ImagePickerApi& api, const CarrierEntry& entry);
