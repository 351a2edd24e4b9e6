// Image lookup: the firmware folder and carrier index from the settings key,
// the folder or flat names, the generic fallback, and the opened files.
#include "qdldevice.h"

namespace {

// File names in the record's order.
const WCHAR* const kImageNames[QDL_IMAGE_COUNT] = {u"amss.mbn", u"apps.mbn", u"uqcn.mbn"};
const WCHAR* const kImageTags[QDL_IMAGE_COUNT] = {u"amss", u"apps", u"uqcn"};

// The last 8 bytes of amss.mbn are neither announced nor sent.
constexpr DWORD kAmssTrailerBytes = 8;

// The firmware folder names a folder of the handset: a device path with no
// device name and no step out of a folder.
BOOL IsFirmwareFolder(const WCHAR* pszFolder) {
  if (pszFolder[0] != u'\\') return FALSE;
  for (const WCHAR* p = pszFolder; *p; ++p) {
    if (*p == u':' || *p == u'/') return FALSE;
    if (*p == u'.' && p[1] == u'.' && (p[-1] == u'\\') && (p[2] == u'\\' || p[2] == 0)) return FALSE;
  }
  return TRUE;
}

// Opens and sizes one image; FALSE (with the file closed) when it cannot.
BOOL GetFWFile(QDL_IMAGE* pImage) {
  pImage->hFile = CreateFileW(pImage->szPath, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
  if (pImage->hFile == INVALID_HANDLE_VALUE) {
    pImage->hFile = NULL;
    return FALSE;
  }
  const DWORD dwSize = GetFileSize(pImage->hFile, NULL);
  if (dwSize == INVALID_FILE_SIZE) {
    QDLMSG("GetFWFile", u"%s Failed to retrieve file size for %s.\r\n", pImage->szPath);
    CloseHandle(pImage->hFile);
    pImage->hFile = NULL;
    return FALSE;
  }
  pImage->dwSize = dwSize;
  QDLMSG("GetFWFile", u"%s %s file size: %d.\r\n", pImage->szPath, dwSize);
  return TRUE;
}

// Builds an image path; FALSE when it does not fit its 128 characters.
BOOL ImagePath(QDL_IMAGE* pImage, const WCHAR* pszFolder, const WCHAR* pszCarrier, DWORD dwImage) {
  const WCHAR* pszFormat = g_fFolderLayout ? u"%s\\%s\\%s" : u"%s\\%s_%s";
  const int n = swprintf(pImage->szPath, QDL_IMAGE_PATH_CHARS, pszFormat, pszFolder, pszCarrier, kImageNames[dwImage]);
  if (n < 0) {
    QDLMSG("GetOrloFirmware", u"%s The path of %s does not fit %d characters.\r\n", kImageNames[dwImage],
           QDL_IMAGE_PATH_CHARS);
    pImage->szPath[0] = 0;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

void CloseImages(QDL_DEVICE* pDevice) {
  for (QDL_IMAGE& image : pDevice->images) {
    if (image.hFile) CloseHandle(image.hFile);
    image.hFile = NULL;
  }
}

BOOL GetOrloFirmware(QDL_DEVICE* pDevice) {
  HKEY hKey = NULL;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, QDL_SETTINGS_KEY, 0, 0, &hKey) != ERROR_SUCCESS) {
    QDLMSG("GetOrloFirmware", u"%s Orlo firmware location info missing.\r\n");
    return FALSE;
  }
  WCHAR szFolder[QDL_IMAGE_PATH_CHARS] = {};
  DWORD dwType = 0;
  DWORD cb = sizeof(szFolder) - sizeof(WCHAR);
  LONG lResult = RegQueryValueExW(hKey, u"FirmwareLocation", NULL, &dwType, reinterpret_cast<BYTE*>(szFolder), &cb);
  if (lResult != ERROR_SUCCESS || dwType != REG_SZ) {
    RegCloseKey(hKey);
    QDLMSG("GetOrloFirmware", u"%s Failed to read fw location from the registry.\r\n");
    return FALSE;
  }
  szFolder[QDL_IMAGE_PATH_CHARS - 1] = 0;
  _wcslwr(szFolder);
  DWORD dwCarrier = 0;
  cb = sizeof(dwCarrier);
  lResult = RegQueryValueExW(hKey, u"CarrierIndex", NULL, &dwType, reinterpret_cast<BYTE*>(&dwCarrier), &cb);
  RegCloseKey(hKey);
  if (lResult != ERROR_SUCCESS || dwType != REG_DWORD) {
    QDLMSG("GetOrloFirmware", u"%s Failed to read carrier index from the registry.\r\n");
    return FALSE;
  }
  // A trailing separator is the same folder.
  for (size_t n = wcslen(szFolder); n > 1 && szFolder[n - 1] == u'\\'; --n) szFolder[n - 1] = 0;
  if (!IsFirmwareFolder(szFolder)) {
    QDLMSG("GetOrloFirmware", u"%s The firmware location %s is not a folder of the handset.\r\n", szFolder);
    return FALSE;
  }
  g_fFolderLayout = wcscmp(szFolder, u"\\windows") != 0;

  WCHAR szCarrier[16];
  swprintf(szCarrier, 16, u"%d", (int)dwCarrier);
  const WCHAR* pszGeneric = g_fSecondGen ? u"6" : u"UMTS";
  for (DWORD i = 0; i < QDL_IMAGE_COUNT; ++i) {
    if (i == QDL_IMAGE_APPS && g_fSecondGen) continue;
    QDL_IMAGE* pImage = &pDevice->images[i];
    BOOL fOpen = ImagePath(pImage, szFolder, szCarrier, i) && GetFWFile(pImage);
    if (!fOpen) {
      const WCHAR* pszFallback = i == QDL_IMAGE_APPS ? u"UMTS" : pszGeneric;
      fOpen = ImagePath(pImage, szFolder, pszFallback, i) && GetFWFile(pImage);
    }
    if (fOpen && i == QDL_IMAGE_AMSS && pImage->dwSize < kAmssTrailerBytes) {
      QDLMSG("GetOrloFirmware", u"%s %s is shorter than its %d-byte trailer.\r\n", pImage->szPath,
             kAmssTrailerBytes);
      fOpen = FALSE;
    }
    if (!fOpen) {
      NKDbgPrintfW(u"%s Failed to open %s at %s.\r\n", QDL_TAG("GetOrloFirmware"), kImageTags[i], pImage->szPath);
      CloseImages(pDevice);
      return FALSE;
    }
  }
  return TRUE;
}
