// The carrier firmware switch: the body of private IOCTL 0x8000. It records
// the chosen carrier under the QDL key and either has the module download
// the carrier's image folder or points the module's image preference at the
// carrier's images and resets it, so that it restarts on them.
#include <cstring>

#include <commonkit.h>
#include <vekbridge.h>

#include "carrier/carrier.h"
#include "modemapi.h"
#include "radio.h"
#include "rilhandle.h"
#include "session.h"
#include "util.h"

namespace {

#define FW_LOG_PREFIX u"\r\nCOrlo::DoFirmwareUpgrade:: "
#define BRIDGE(pRadio, name) BridgeFn<decltype(&name)>((pRadio)->GetModemApi().mpFn##name)

typedef DWORD (*PFN_VEKSETPOWER)(DWORD dwMode);

const BYTE kImageCount = 2;
const BYTE kImageTypeModem = 0;
const BYTE kImageTypePri = 1;
// VekSetPower modes of the reset sequence.
const DWORD kPowerOffline = 3;
const DWORD kPowerReset = 2;
const DWORD kPowerPauseMs = 1000;
// Room of "FirmwareLocation" (1023 bytes).
const DWORD kLocationChars = 511;

// The carriers that have their own images.
BOOL IsSwitchableCarrier(BYTE bCarrier) { return bCarrier == 1 || bCarrier == 2 || bCarrier == 3 || bCarrier == 6; }

int HexValue(WCHAR ch) {
  if (ch >= u'0' && ch <= u'9') return ch - u'0';
  if (ch >= u'a' && ch <= u'f') return ch - u'a' + 10;
  if (ch >= u'A' && ch <= u'F') return ch - u'A' + 10;
  return -1;
}

// {type, id bytes, build length, build characters} behind *pcb.
BOOL PutCarrierImage(BYTE bType, LPCWSTR pszId, LPCWSTR pszBuild, BYTE* pbList, DWORD cbRoom, DWORD* pcb) {
  const size_t cchId = wcsnlen(pszId, 2 * CARRIER_IMAGE_ID_BYTES + 1);
  if (cchId != 2 * CARRIER_IMAGE_ID_BYTES) return FALSE;
  for (size_t i = 0; i < cchId; ++i) {
    if (!IsHexDigit(pszId[i])) return FALSE;
  }
  const size_t cchBuild = wcsnlen(pszBuild, CARRIER_IMAGE_VALUE_CHARS + 1);
  if (cchBuild > CARRIER_IMAGE_VALUE_CHARS) return FALSE;
  for (size_t i = 0; i < cchBuild; ++i) {
    if (pszBuild[i] > 0xFF) return FALSE;  // build ids are 8-bit text
  }
  const DWORD cbImage = 1 + CARRIER_IMAGE_ID_BYTES + 1 + (DWORD)cchBuild;
  if (*pcb > cbRoom || cbRoom - *pcb < cbImage) return FALSE;
  BYTE* pb = pbList + *pcb;
  *pb++ = bType;
  for (DWORD i = 0; i < CARRIER_IMAGE_ID_BYTES; ++i) {
    *pb++ = ParseHexByte((char)pszId[2 * i], (char)pszId[2 * i + 1]);
  }
  *pb++ = (BYTE)cchBuild;
  for (size_t i = 0; i < cchBuild; ++i) *pb++ = (BYTE)pszBuild[i];
  *pcb += cbImage;
  return TRUE;
}

// A string value of the open QDL key into cchText characters; the registry
// error or ERROR_INVALID_DATA when the value is not a string.
LONG ReadQdlString(HKEY hKey, LPCWSTR pszValue, LPWSTR pszText, DWORD cchText) {
  DWORD dwType = 0;
  DWORD cb = (cchText - 1) * sizeof(WCHAR);
  std::memset(pszText, 0, cchText * sizeof(WCHAR));
  LONG lResult = RegQueryValueExW(hKey, pszValue, NULL, &dwType, reinterpret_cast<BYTE*>(pszText), &cb);
  if (lResult == ERROR_SUCCESS && dwType != REG_SZ) lResult = ERROR_INVALID_DATA;
  pszText[cchText - 1] = u'\0';
  return lResult;
}

// The pause of the reset sequence on the host clock; an unloading driver does
// not wait.
void PauseForReset(CRadio* pRadio) {
  CRilHandle* pDevice = pRadio->GetRilHandle();
  const HANDLE hCancel = pDevice ? pDevice->GetCancelEvent() : NULL;
  if (hCancel) {
    WaitForSingleObject(hCancel, kPowerPauseMs);
  } else {
    Sleep(kPowerPauseMs);
  }
}

// The firmware carrier index of a carrier id; FALSE for an id that has none.
BOOL FirmwareIndexOfCarrierId(DWORD dwCarrierId, DWORD* pdwIndex) {
  switch (dwCarrierId) {
    case 2: *pdwIndex = 3; return TRUE;
    case 5: *pdwIndex = 1; return TRUE;
    case 30: *pdwIndex = 4; return TRUE;
    default: return FALSE;
  }
}

BOOL FileExists(LPCWSTR pszPath) {
  const DWORD dwAttributes = GetFileAttributesW(pszPath);
  return dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The download driver's images of the carrier index under the location: its
// folder layout (location\n\name), or its flat one (n_name) when the
// location is "\windows" in any case.
BOOL HoldsCarrierImages(LPCWSTR pszLocation, DWORD dwIndex) {
  size_t cchLocation = wcslen(pszLocation);
  while (cchLocation > 1 && pszLocation[cchLocation - 1] == u'\\') --cchLocation;
  WCHAR szFolder[kLocationChars + 1] = {};
  std::memcpy(szFolder, pszLocation, cchLocation * sizeof(WCHAR));
  const BOOL fFlat = _wcsicmp(szFolder, u"\\windows") == 0;
  for (LPCWSTR pszImage : {u"amss.mbn", u"uqcn.mbn"}) {
    WCHAR szPath[CARRIER_FW_PATH_CHARS] = {};
    if (!SafeWcsFormat(szPath, CARRIER_FW_PATH_CHARS, fFlat ? u"%s\\%d_%s" : u"%s\\%d\\%s", szFolder, (int)dwIndex,
                       pszImage) ||
        !FileExists(szPath)) {
      return FALSE;
    }
  }
  return TRUE;
}

// Whether the four image values of carrier index dwIndex under the open QDL
// key name the images (ids in any case, build ids exactly).
BOOL QdlValuesNameImages(HKEY hKey, DWORD dwIndex, const SESSION_FWIMAGES& images) {
  const struct {
    LPCWSTR pszName;
    LPCWSTR pszHeld;
    BOOL fId;
  } rgValues[] = {{u"ModemImageID", images.szModemImageId, TRUE},
                  {u"ModemBuildID", images.szModemBuildId, FALSE},
                  {u"PRIImageID", images.szPriImageId, TRUE},
                  {u"PRIBuildID", images.szPriBuildId, FALSE}};
  for (const auto& value : rgValues) {
    WCHAR szName[32] = {};
    WCHAR szText[CARRIER_IMAGE_VALUE_CHARS + 1];
    SafeWcsFormat(szName, 32, u"%s%d", value.pszName, (int)dwIndex);
    if (ReadQdlString(hKey, szName, szText, CARRIER_IMAGE_VALUE_CHARS + 1) != ERROR_SUCCESS) return FALSE;
    const int nDiffers = value.fId ? _wcsicmp(szText, value.pszHeld) : wcscmp(szText, value.pszHeld);
    if (nDiffers != 0) return FALSE;
  }
  return TRUE;
}

// The firmware carrier index whose image values under the open QDL key name
// the images of the module's preference: dwOwnIndex when its values do, else
// the first other index whose values do. FALSE when the preference cannot be
// read or no index's values name it.
BOOL PreferredFirmwareIndex(CRadio* pRadio, HKEY hKey, DWORD dwOwnIndex, DWORD* pdwIndex) {
  if (!pRadio) return FALSE;
  BYTE rgbList[SESSION_IMAGE_LIST_MAX] = {};
  DWORD cbList = sizeof(rgbList);
  SESSION_FWIMAGES images;
  if (!GetFwImagePreference(pRadio, &cbList, rgbList) || !DecodeImagePreferenceList(rgbList, cbList, &images)) {
    return FALSE;
  }
  if (QdlValuesNameImages(hKey, dwOwnIndex, images)) {
    *pdwIndex = dwOwnIndex;
    return TRUE;
  }
  // Every index that has a modem image id under the key ("ModemImageID",
  // in any case, and its decimal number).
  const size_t cchPrefix = wcslen(u"ModemImageID");
  for (DWORD i = 0;; ++i) {
    WCHAR szName[64] = {};
    DWORD cchName = 64;
    const LONG lResult = RegEnumValueW(hKey, i, szName, &cchName, NULL, NULL, NULL, NULL);
    if (lResult == ERROR_NO_MORE_ITEMS) break;
    if (lResult != ERROR_SUCCESS || cchName <= cchPrefix || cchName > cchPrefix + 9 ||
        _wcsnicmp(szName, u"ModemImageID", cchPrefix) != 0) {
      continue;
    }
    DWORD dwIndex = 0;
    BOOL fNumber = TRUE;
    for (size_t c = cchPrefix; c < cchName && fNumber; ++c) {
      fNumber = szName[c] >= u'0' && szName[c] <= u'9';
      dwIndex = dwIndex * 10 + (DWORD)(szName[c] - u'0');
    }
    if (fNumber && QdlValuesNameImages(hKey, dwIndex, images)) {
      *pdwIndex = dwIndex;
      return TRUE;
    }
  }
  return FALSE;
}

// Downloads the carrier's image folder through the bridge.
BOOL UpgradeFromFolder(CRadio* pRadio, LPCWSTR pszLocation, BYTE bCarrier) {
  WCHAR szPath[CARRIER_FW_PATH_CHARS] = {};
  if (!BuildCarrierFirmwarePath(pszLocation, bCarrier, szPath, CARRIER_FW_PATH_CHARS)) {
    KWLOG_C(FW_LOG_PREFIX u"the firmware location does not make a handset path for carrier %d!!!\n", (int)bCarrier);
    return FALSE;
  }
  auto pfnUpgrade = BRIDGE(pRadio, VekUpgradeFirmware);
  if (!pfnUpgrade) {
    KWLOG_C(FW_LOG_PREFIX u"mpFnVekUpgradeFirmware is NULL!!!\n");
    return FALSE;
  }
  KWLOG_T(FW_LOG_PREFIX u"Upgrading the firmware from %s!!!\n", szPath);
  const DWORD rc = pfnUpgrade(szPath);
  if (rc != 0) {
    KWLOG_C(FW_LOG_PREFIX u"VekUpgradeFirmware failed, rc = %d!!!\n", (int)rc);
    return FALSE;
  }
  return TRUE;
}

// Points the module at the carrier's images and resets it.
BOOL SwitchImagePreference(CRadio* pRadio, HKEY hKey, BYTE bCarrier) {
  CARRIER_IMAGES images;
  const struct {
    LPCWSTR pszName;
    WCHAR* pszText;
  } rgValues[] = {{u"ModemImageID", images.szModemImageId},
                  {u"ModemBuildID", images.szModemBuildId},
                  {u"PRIImageID", images.szPriImageId},
                  {u"PRIBuildID", images.szPriBuildId}};
  for (const auto& value : rgValues) {
    WCHAR szName[32] = {};
    SafeWcsFormat(szName, 32, u"%s%d", value.pszName, (int)bCarrier);
    const LONG lResult = ReadQdlString(hKey, szName, value.pszText, CARRIER_IMAGE_VALUE_CHARS + 1);
    if (lResult != ERROR_SUCCESS) {
      KWLOG_C(FW_LOG_PREFIX u"Failed to open the HKLM\\Software\\Halvard Inc\\QDL\\%s registry key, error = %d!!!\n",
              szName, (int)lResult);
      return FALSE;
    }
    KWLOG_T(FW_LOG_PREFIX u"%s registry key = %s!!!\n", szName, value.pszText);
  }

  BYTE rgbList[CARRIER_IMAGE_LIST_BYTES] = {};
  DWORD cbList = 0;
  if (!BuildCarrierImageList(&images, rgbList, sizeof(rgbList), &cbList)) {
    KWLOG_C(FW_LOG_PREFIX u"the image values of carrier %d do not make an image list!!!\n", (int)bCarrier);
    return FALSE;
  }
  auto pfnSetPreference = BRIDGE(pRadio, VekSetImagePreference);
  if (!pfnSetPreference) {
    KWLOG_C(FW_LOG_PREFIX u"mpFnVekSetImagePreference is NULL!!!\n");
    return FALSE;
  }
  ULONG ulImages = kImageCount;
  BYTE rgbToDownload[CARRIER_IMAGE_LIST_BYTES] = {};
  const DWORD rc = pfnSetPreference(cbList, rgbList, 0, 0xFF, &ulImages, rgbToDownload);
  if (rc == 0) {
    KWLOG_T(FW_LOG_PREFIX u"Result: %d, Number of images need to be downloaded: %d!!!\n", (int)rc, (int)ulImages);
    // The module lists {type, id} pairs; no more than the list holds.
    const ULONG ulShown = ulImages < sizeof(rgbToDownload) / (1 + CARRIER_IMAGE_ID_BYTES)
                              ? ulImages
                              : (ULONG)(sizeof(rgbToDownload) / (1 + CARRIER_IMAGE_ID_BYTES));
    for (ULONG i = 0; i < ulShown; ++i) {
      KWLOG_T(FW_LOG_PREFIX u"ImageType: %d needs to be downloaded!!!\n",
              (int)rgbToDownload[i * (1 + CARRIER_IMAGE_ID_BYTES)]);
    }
  } else {
    // The module holds the images already: the reset below brings them up.
    KWLOG_T(FW_LOG_PREFIX u"The image is already present on modem");
  }

  BOOL fResult = TRUE;
  auto pfnPower = BridgeFn<PFN_VEKSETPOWER>(pRadio->GetModemApi().mpFnVekSetPower);
  if (!pfnPower || pfnPower(kPowerOffline) != 0) {
    KWLOG_C(FW_LOG_PREFIX u"Failed to put the modem to offline mode\n");
    fResult = FALSE;
  }
  PauseForReset(pRadio);
  if (!pfnPower || pfnPower(kPowerReset) != 0) {
    KWLOG_C(FW_LOG_PREFIX u"Failed to reset the modem\n");
    fResult = FALSE;
  }
  return fResult;
}

}  // namespace

BOOL IsHexDigit(WCHAR ch) { return HexValue(ch) >= 0; }

BYTE ParseHexByte(char chHigh, char chLow) {
  const int nHigh = HexValue((WCHAR)(unsigned char)chHigh);
  const int nLow = HexValue((WCHAR)(unsigned char)chLow);
  return (BYTE)(((nHigh < 0 ? 0 : nHigh) << 4) | (nLow < 0 ? 0 : nLow));
}

BOOL BuildCarrierImageList(const CARRIER_IMAGES* pImages, BYTE* pbList, DWORD cbRoom, DWORD* pcbList) {
  if (!pImages || !pbList || !pcbList || cbRoom < 1) return FALSE;
  DWORD cb = 0;
  pbList[cb++] = kImageCount;
  if (!PutCarrierImage(kImageTypeModem, pImages->szModemImageId, pImages->szModemBuildId, pbList, cbRoom, &cb)) {
    return FALSE;
  }
  if (!PutCarrierImage(kImageTypePri, pImages->szPriImageId, pImages->szPriBuildId, pbList, cbRoom, &cb)) return FALSE;
  *pcbList = cb;
  return TRUE;
}

BOOL BuildCarrierFirmwarePath(LPCWSTR pszLocation, BYTE bCarrier, LPWSTR pszPath, DWORD cchPath) {
  if (!pszLocation || !pszPath || cchPath == 0) return FALSE;
  pszPath[0] = u'\0';
  size_t cchLocation = wcsnlen(pszLocation, cchPath);
  if (cchLocation >= cchPath) return FALSE;
  if (cchLocation < 2 || pszLocation[0] != u'\\') return FALSE;
  if (pszLocation[cchLocation - 1] == u'\\') --cchLocation;
  // Each component between backslashes: not empty, not "." or "..", no
  // character that names a device, another root or ends the text.
  size_t cchComponent = 0;
  size_t cDots = 0;
  for (size_t i = 1; i <= cchLocation; ++i) {
    const WCHAR ch = i < cchLocation ? pszLocation[i] : u'\\';
    if (ch == u'\\') {
      if (cchComponent == 0 || cDots == cchComponent) return FALSE;
      cchComponent = 0;
      cDots = 0;
      continue;
    }
    if (ch < 0x20 || ch == 0x7F || ch == u':' || ch == u'/') return FALSE;
    ++cchComponent;
    if (ch == u'.') ++cDots;
  }
  WCHAR szFolder[8] = {};
  SafeWcsFormat(szFolder, 8, u"\\%d", (int)bCarrier);
  const size_t cchFolder = wcslen(szFolder);
  if (cchLocation + cchFolder + 1 > cchPath) return FALSE;
  std::memcpy(pszPath, pszLocation, cchLocation * sizeof(WCHAR));
  std::memcpy(pszPath + cchLocation, szFolder, (cchFolder + 1) * sizeof(WCHAR));
  return TRUE;
}

BOOL COrlo::DoFirmwareUpgrade(CRadio* pRadio, BYTE bCarrier) {
  if (!pRadio) return FALSE;
  HKEY hKey = NULL;
  LONG lResult = RegOpenKeyExW(HKEY_LOCAL_MACHINE, CARRIER_QDL_KEY, 0, 0, &hKey);
  if (lResult != ERROR_SUCCESS) {
    KWLOG_C(FW_LOG_PREFIX u"Failed to open the HKLM\\Software\\Halvard Inc\\QDL registry key, error = %d!!!\n",
            (int)lResult);
    return FALSE;
  }
  WCHAR szLocation[kLocationChars + 1];
  lResult = ReadQdlString(hKey, u"FirmwareLocation", szLocation, kLocationChars + 1);
  if (lResult != ERROR_SUCCESS) {
    KWLOG_C(FW_LOG_PREFIX
            u"Failed to open the HKLM\\Software\\Halvard Inc\\QDL\\FirmwareLocation registry key, error = %d!!!\n",
            (int)lResult);
    RegCloseKey(hKey);
    return FALSE;
  }
  if (!IsSwitchableCarrier(bCarrier)) {
    KWLOG_W(u"no carrier was selected, do nothing!");
    RegCloseKey(hKey);
    return FALSE;
  }
  const DWORD dwCarrier = bCarrier;
  lResult = RegSetValueExW(hKey, u"CarrierIndex", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwCarrier),
                           sizeof(dwCarrier));
  if (lResult != ERROR_SUCCESS) {
    KWLOG_C(FW_LOG_PREFIX u"Failed to write CarrierIndex, error = %d!!!\n", (int)lResult);
  }

  DWORD dwForce = 1;
  DWORD dwType = 0;
  DWORD cb = sizeof(dwForce);
  lResult = RegQueryValueExW(hKey, u"ForceFWDownload", NULL, &dwType, reinterpret_cast<BYTE*>(&dwForce), &cb);
  if (lResult == ERROR_SUCCESS && (dwType != REG_DWORD || cb != sizeof(dwForce))) lResult = ERROR_INVALID_DATA;
  if (lResult != ERROR_SUCCESS) {
    KWLOG_W(FW_LOG_PREFIX
            u"Failed to open the HKLM\\Software\\Halvard Inc\\QDL\\ForceFWDownload registry key, error = %d!!!\n",
            (int)lResult);
    dwForce = 1;
  } else {
    KWLOG_T(FW_LOG_PREFIX
            u"Sucessfully to open the HKLM\\Software\\Halvard Inc\\QDL\\ForceFWDownload registry key, error = %d!!!\n",
            (int)lResult);
  }
  KWLOG_T(FW_LOG_PREFIX u"ForceFWDownload = %d!!!\n", (int)dwForce);

  const BOOL fResult =
      dwForce ? UpgradeFromFolder(pRadio, szLocation, bCarrier) : SwitchImagePreference(pRadio, hKey, bCarrier);
  RegCloseKey(hKey);
  return fResult;
}

void WriteFirmwareCarrierIndex(CRadio* pRadio, DWORD dwCarrierId) {
  DWORD dwIndex = 0;
  if (!FirmwareIndexOfCarrierId(dwCarrierId, &dwIndex)) return;
  HKEY hKey = NULL;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, CARRIER_QDL_KEY, 0, 0, &hKey) != ERROR_SUCCESS) {
    KWLOG_W(u"Failed to open Software\\Halvard\\QDL registry key, error = %d", (int)GetLastError());
    return;
  }
  // The module restarts on the images its preference names: a switch whose
  // reset failed leaves the module running one carrier's images and
  // preferring another's, whose index is the one the next load must use.
  DWORD dwPreferred = 0;
  if (PreferredFirmwareIndex(pRadio, hKey, dwIndex, &dwPreferred) && dwPreferred != dwIndex) {
    KWLOG_W(u"The module's image preference names carrier index %d, not %d of carrier id %u", (int)dwPreferred,
            (int)dwIndex, dwCarrierId);
    dwIndex = dwPreferred;
  }
  WCHAR szLocation[kLocationChars + 1];
  if (ReadQdlString(hKey, u"FirmwareLocation", szLocation, kLocationChars + 1) == ERROR_SUCCESS &&
      !HoldsCarrierImages(szLocation, dwIndex)) {
    KWLOG_W(u"The firmware location %s holds no images of carrier index %d: CarrierIndex left as it is", szLocation,
            (int)dwIndex);
  } else {
    RegSetValueExW(hKey, u"CarrierIndex", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwIndex), sizeof(dwIndex));
  }
  RegCloseKey(hKey);
}

HRESULT CRadio::DoFirmwareUpgrade(BYTE bCarrier) { return COrlo::DoFirmwareUpgrade(this, bCarrier) ? S_OK : E_FAIL; }
