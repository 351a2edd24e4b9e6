// The carrier switch.
#include "upgrade.h"

#include "imagepref.h"

namespace {

#define IMGP_ID_VALUE_BYTES 255

// A string value of at most cbMax bytes (terminator included); FALSE with the
// error when it is missing, of another type or longer.
BOOL ReadText(HKEY hKey, LPCWSTR pszName, DWORD cbMax, std::u16string* pText, LONG* plError) {
  std::vector<WCHAR> buffer(cbMax / sizeof(WCHAR) + 1, u'\0');
  DWORD dwType = 0, cb = cbMax;
  LONG lError = RegQueryValueExW(hKey, pszName, nullptr, &dwType, reinterpret_cast<BYTE*>(buffer.data()), &cb);
  if (lError == ERROR_SUCCESS && dwType != REG_SZ) lError = ERROR_INVALID_DATA;
  *plError = lError;
  if (lError != ERROR_SUCCESS) return FALSE;
  buffer[buffer.size() - 1] = u'\0';
  *pText = buffer.data();
  return TRUE;
}

bool FileExists(const std::u16string& path) {
  const DWORD dwAttributes = GetFileAttributesW(path.c_str());
  return dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::u16string ValueName(LPCWSTR pszBase, FirmwareCarrierIndex index) {
  WCHAR szName[64];
  _snwprintf(szName, ARRAYSIZE(szName) - 1, u"%s%d", pszBase, (int)index);
  szName[ARRAYSIZE(szName) - 1] = u'\0';
  return szName;
}

// A value of the QDL key as it stood before the switch wrote it: its type and
// bytes, or that it was missing.
struct SavedValue {
  bool bPresent = false;
  DWORD dwType = REG_NONE;
  std::vector<BYTE> bytes;
};

SavedValue SaveValue(HKEY hKey, LPCWSTR pszName) {
  SavedValue saved;
  DWORD dwType = 0, cb = 0;
  if (RegQueryValueExW(hKey, pszName, nullptr, &dwType, nullptr, &cb) != ERROR_SUCCESS) return saved;
  saved.bytes.resize(cb);
  if (RegQueryValueExW(hKey, pszName, nullptr, &dwType, saved.bytes.data(), &cb) != ERROR_SUCCESS) return saved;
  saved.bytes.resize(cb);
  saved.bPresent = true;
  saved.dwType = dwType;
  return saved;
}

// Puts the value back as it stood: the same type and bytes, or no value.
BOOL RestoreValue(HKEY hKey, LPCWSTR pszName, const SavedValue& saved) {
  if (!saved.bPresent) {
    const LONG lError = RegDeleteValueW(hKey, pszName);
    return lError == ERROR_SUCCESS || lError == ERROR_FILE_NOT_FOUND;
  }
  return RegSetValueExW(hKey, pszName, 0, saved.dwType, saved.bytes.data(), static_cast<DWORD>(saved.bytes.size())) ==
         ERROR_SUCCESS;
}

void WriteCarrierIndex(HKEY hKey, const CarrierEntry& entry) {
  const DWORD dwIndex = entry.index;
  RegSetValueExW(hKey, IMGP_CARRIER_INDEX_VALUE, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwIndex),
                 sizeof(dwIndex));
}

struct IdValue {
  LPCWSTR pszBase;
  std::u16string ImageIds::*pField;
  UpgradeResult missing;
  bool hexadecimal;  // an image id: pairs of hexadecimal digits
};
const IdValue kIdValues[] = {
    {IMGP_MODEM_IMAGE_ID, &ImageIds::modemImageId, UPGRADE_NO_MODEM_IMAGE_ID, true},
    {IMGP_MODEM_BUILD_ID, &ImageIds::modemBuildId, UPGRADE_NO_MODEM_BUILD_ID, false},
    {IMGP_PRI_IMAGE_ID, &ImageIds::priImageId, UPGRADE_NO_PRI_IMAGE_ID, true},
    {IMGP_PRI_BUILD_ID, &ImageIds::priBuildId, UPGRADE_NO_PRI_BUILD_ID, false},
};

// The carrier index passed with a preference read back from the module: it
// names no folder of the tree (the radio driver's put-back passes it too).
#define IMGP_NO_CARRIER_INDEX 0xFF

// SetImagesPreference with room for the images the module lacks; its status.
ULONG SetPreference(const ImagePickerApi& api, std::vector<BYTE>* pList, BYTE bIndex, ULONG* pulTypes, BYTE* pbTypes) {
  *pulTypes = 2;
  return api.SetImagesPreference(static_cast<ULONG>(pList->size()), pList->data(), 0, bIndex, pulTypes, pbTypes);
}

// After the step that gave dwResult failed: the module is given back the
// preference it held before the switch. FALSE when there is none to give (it
// could not be read, or the module had none) or the module refuses it.
BOOL PutBackPreference(const ImagePickerApi& api, std::vector<BYTE> previous, DWORD dwResult) {
  if (previous.empty()) return FALSE;
  BYTE abTypes[256] = {};
  ULONG ulTypes = 0;
  if (SetPreference(api, &previous, IMGP_NO_CARRIER_INDEX, &ulTypes, abTypes) != 0) return FALSE;
  ToolTrace(u"\r\nCOrlo::DoFirmwareUpgrade:: Switch failed (%d): previous image preference put back!!!\n",
            (int)dwResult);
  return TRUE;
}

DWORD OfflineAndReset(const ImagePickerApi& api) {
  if (api.SetPower(ORLO_POWER_OFFLINE) != 0) {
    ToolTrace(u"\r\nCOrlo::DoFirmwareUpgrade:: Failed to put the modem to offline mode\n");
    return UPGRADE_OFFLINE_FAILED;
  }
  Sleep(1000);
  if (api.SetPower(ORLO_POWER_RESET) != 0) {
    ToolTrace(u"\r\nCOrlo::DoFirmwareUpgrade:: Failed to reset the modem\n");
    // The module took the offline step: without the reset it would stay
    // offline, out of service, while the radio driver holds the radio on.
    if (api.SetPower(ORLO_POWER_ONLINE) == 0) {
      ToolTrace(u"\r\nCOrlo::DoFirmwareUpgrade:: Modem put back online!!!\n");
    } else {
      ToolTrace(u"\r\nCOrlo::DoFirmwareUpgrade:: Failed to put the modem back online\n");
    }
    return UPGRADE_RESET_FAILED;
  }
  return UPGRADE_OK;
}

DWORD SetPreferenceAndReset(const ImagePickerApi& api, HKEY hKey, const CarrierEntry& entry,
                            bool* pbNewPreferenceHeld) {
  ImageIds ids;
  for (const IdValue& value : kIdValues) {
    const std::u16string name = ValueName(value.pszBase, entry.index);
    LONG lError = ERROR_SUCCESS;
    if (!ReadText(hKey, name.c_str(), IMGP_ID_VALUE_BYTES, &(ids.*value.pField), &lError)) {
      ToolTrace(u"\r\nCOrlo::DoFirmwareUpgrade:: Failed to open the HKLM\\Software\\Halvard Inc\\QDL\\%s registry key, "
               u"error = %d!!!\n",
               name.c_str(), (int)lError);
      return value.missing;
    }
    std::vector<BYTE> bytes;
    if (value.hexadecimal && !HexTextToBytes(ids.*value.pField, &bytes)) {
      // An id that names no image cannot be handed to the module.
      ToolTrace(u"\r\nCOrlo::DoFirmwareUpgrade:: %s registry key = %s is not a hexadecimal image id!!!\n", name.c_str(),
               (ids.*value.pField).c_str());
      return value.missing;
    }
    ToolTrace(u"\r\nCOrlo::DoFirmwareUpgrade:: %s registry key = %s!!!", name.c_str(), (ids.*value.pField).c_str());
  }
  std::vector<BYTE> list;
  BuildImagePreference(ids, &list);  // the ids were checked above; the build ids fit their length byte
  // What the module runs now, to give back if a later step fails.
  std::vector<BYTE> previous;
  if (!ReadImagesPreference(api, &previous)) {
    ToolTrace(u"\r\nCOrlo::DoFirmwareUpgrade:: Failed to read the modem's image preference!!!\n");
  }
  BYTE abTypes[256] = {};
  ULONG ulTypes = 0;
  const ULONG ulResult = SetPreference(api, &list, static_cast<BYTE>(entry.index), &ulTypes, abTypes);
  if (ulResult == 0) {
    ToolTrace(u"\r\nCOrlo::DoFirmwareUpgrade:: Result: %d, Number of images need to be downloaded: %d!!!\n",
             (int)ulResult, (int)ulTypes);
    // Each returned entry is {type, id}; the array holds at most 128 of them.
    for (ULONG i = 0; i < ulTypes && i < sizeof(abTypes) / (1 + ORLO_IMAGE_ID_BYTES); ++i) {
      ToolTrace(u"\r\nCOrlo::DoFirmwareUpgrade:: ImageType: %d needs to be downloaded!!!\n",
               (int)abTypes[i * (1 + ORLO_IMAGE_ID_BYTES)]);
    }
  } else {
    // The module holds the images already: its offline-and-reset cycle
    // brings the carrier's images up all the same.
    ToolTrace(u"\r\nCOrlo::DoFirmwareUpgrade:: The image is already present on modem\n");
  }
  const DWORD dwResult = OfflineAndReset(api);
  // A refused preference left the module's own in place.
  if (dwResult != UPGRADE_OK && ulResult == 0 && !PutBackPreference(api, previous, dwResult)) {
    *pbNewPreferenceHeld = true;
  }
  return dwResult;
}

}  // namespace

BOOL ReadForceDownload(HKEY hKey, DWORD* pdwValue, LONG* plError) {
  DWORD dwType = 0, dwValue = 0, cb = sizeof(dwValue);
  LONG lError = RegQueryValueExW(hKey, IMGP_FORCE_VALUE, nullptr, &dwType, reinterpret_cast<BYTE*>(&dwValue), &cb);
  if (lError == ERROR_MORE_DATA || (lError == ERROR_SUCCESS && (dwType != REG_DWORD || cb != sizeof(dwValue)))) {
    lError = ERROR_INVALID_DATA;
  }
  *plError = lError;
  if (lError == ERROR_SUCCESS) *pdwValue = dwValue;
  return lError == ERROR_SUCCESS;
}

DWORD DoFirmwareUpgrade(const ImagePickerApi& api, const CarrierEntry& entry, bool* pbNewPreferenceHeld) {
  bool bNewPreferenceHeld = false;
  if (pbNewPreferenceHeld == nullptr) pbNewPreferenceHeld = &bNewPreferenceHeld;
  *pbNewPreferenceHeld = false;
  HKEY hKey = nullptr;
  LONG lError = RegOpenKeyExW(HKEY_LOCAL_MACHINE, IMGP_QDL_KEY, 0, KEY_ALL_ACCESS, &hKey);
  if (lError != ERROR_SUCCESS) {
    ToolTrace(u"\r\nCOrlo::DoFirmwareUpgrade:: Failed to open the HKLM\\Software\\Halvard Inc\\QDL registry key, error = "
             u"%d!!!\n",
             (int)lError);
    return UPGRADE_NO_QDL_KEY;
  }
  DWORD dwResult = UPGRADE_OK;
  std::u16string root;
  if (!ReadText(hKey, IMGP_ROOT_VALUE, MAX_PATH * sizeof(WCHAR), &root, &lError)) {
    ToolTrace(u"\r\nCOrlo::DoFirmwareUpgrade:: Failed to read FwRootLocation, error = %d!!!\n", (int)lError);
    dwResult = UPGRADE_PATH_NOT_FOUND;
  } else if (!IsSafeFolderName(entry.folder)) {
    dwResult = UPGRADE_UNKNOWN_CARRIER;
  } else {
    const std::u16string folder = ImageFolder(root, entry);
    if (!FileExists(folder + u"\\" IMGP_MODEM_IMAGE_FILE) || !FileExists(folder + u"\\" IMGP_PRI_IMAGE_FILE)) {
      dwResult = UPGRADE_PATH_NOT_FOUND;
    } else {
      WriteCarrierIndex(hKey, entry);
      DWORD dwForce = 1;
      if (!ReadForceDownload(hKey, &dwForce, &lError)) {
        ToolTrace(u"\r\nCOrlo::DoFirmwareUpgrade:: Failed to open the HKLM\\Software\\Halvard Inc\\QDL\\ForceFWDownload "
                 u"registry key, error = %d!!!\n",
                 (int)lError);
        dwForce = 1;
      }
      ToolTrace(u"\r\nCOrlo::DoFirmwareUpgrade:: ForceFWDownload = %d!!!\n", (int)dwForce);
      if (dwForce != 0) {
        std::u16string path = folder;
        dwResult = api.UpgradeFirmware2kW(reinterpret_cast<WORD*>(path.data()));
      } else {
        dwResult = SetPreferenceAndReset(api, hKey, entry, pbNewPreferenceHeld);
      }
    }
  }
  RegCloseKey(hKey);
  return dwResult;
}

DWORD SwitchCarrier(const ImagePickerApi& api, const CarrierEntry& entry) {
  HKEY hKey = nullptr;
  // Without the key nothing is written: the upgrade says why it cannot run.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, IMGP_QDL_KEY, 0, KEY_ALL_ACCESS, &hKey) != ERROR_SUCCESS)
    return DoFirmwareUpgrade(api, entry);
  const SavedValue location = SaveValue(hKey, IMGP_LOCATION_VALUE);
  const SavedValue index = SaveValue(hKey, IMGP_CARRIER_INDEX_VALUE);
  std::u16string root;
  LONG lError = ERROR_SUCCESS;
  if (ReadText(hKey, IMGP_ROOT_VALUE, MAX_PATH * sizeof(WCHAR), &root, &lError) && IsSafeFolderName(entry.folder)) {
    const std::u16string folder = NormalizedRoot(root) + u"\\" + entry.folder;
    RegSetValueExW(hKey, IMGP_LOCATION_VALUE, 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                   static_cast<DWORD>((folder.size() + 1) * sizeof(WCHAR)));
  }
  bool bNewPreferenceHeld = false;
  const DWORD dwResult = DoFirmwareUpgrade(api, entry, &bNewPreferenceHeld);
  if (dwResult != UPGRADE_OK && bNewPreferenceHeld) {
    // The module's next reset loads the new carrier's images: the download
    // driver must find them where these values point.
    ToolTrace(u"\r\nCOrlo::DoFirmwareUpgrade:: Switch failed (%d): FirmwareLocation and CarrierIndex left at the image "
              u"preference the module holds!!!\n",
              (int)dwResult);
  } else if (dwResult != UPGRADE_OK) {
    // The module keeps its images: the download driver and the activation
    // program must not take the new carrier's values for its own.
    const BOOL bLocation = RestoreValue(hKey, IMGP_LOCATION_VALUE, location);
    const BOOL bIndex = RestoreValue(hKey, IMGP_CARRIER_INDEX_VALUE, index);
    ToolTrace(bLocation && bIndex ? u"\r\nCOrlo::DoFirmwareUpgrade:: Switch failed (%d): FirmwareLocation and CarrierIndex "
                          u"restored!!!\n"
                        : u"\r\nCOrlo::DoFirmwareUpgrade:: Switch failed (%d): FirmwareLocation and CarrierIndex "
                          u"could not be restored!!!\n",
              (int)dwResult);
  }
  RegCloseKey(hKey);
  return dwResult;
}
