// The firmware image step of a start-up: a module that came back on its safe
// (recovery) image gets its saved image preference back and is reset; a
// module on its own images has them saved under "QDL\LastActive".
#include <cstring>

#include <commonkit.h>
#include <vekbridge.h>

#include "modemapi.h"
#include "radio.h"
#include "rilhandle.h"
#include "session.h"
#include "util.h"

namespace {

// ReadLastActive and SaveLastActive share this path under HKEY_LOCAL_MACHINE: what a start-up on
// the module's own images writes is what a later start-up on the safe image reads back.
#define LAST_ACTIVE_KEY u"Software\\Halvard Inc\\QDL\\LastActive"

// Looks up the entry mpFn plus name in the radio's modem API table and gives it the type of the
// declared bridge function. The entry may be NULL, so each result is tested before it is called.
#define BRIDGE(pRadio, name) BridgeFn<decltype(&name)>((pRadio)->GetModemApi().mpFn##name)

// The type byte that opens each entry of the list. PutImage writes these two values, and
// DecodeImagePreferenceList stops at any other.
const BYTE kImageTypeModem = 0;
const BYTE kImageTypePri = 1;
// As text an id takes two digits a byte, so 16 bytes make 32 characters, and with the terminator
// they fill SESSION_IMAGE_ID_CHARS exactly.
const DWORD kImageIdBytes = 16;
const DWORD kVersionChars = 128;
// The list the module reports is read into this many bytes.
const DWORD kImageListRead = 255;
// VekSetPower modes of the reset that follows a new preference.
const DWORD kPowerOffline = 3;
const DWORD kPowerReset = 2;
const DWORD kPowerPauseMs = 1000;

typedef DWORD (*PFN_VEKSETPOWER)(DWORD dwMode);
typedef DWORD (*PFN_VEKGETPRLVERSION)(WORD* pwVersion, DWORD dwTimeout);

// Gives 0 to 15, or -1 for any other character; 'c' gives 12. The terminator also gives -1, and
// ParseImageId depends on that to stop at the end of a short string.
int HexDigit(WCHAR ch) {
  if (ch >= u'0' && ch <= u'9') return ch - u'0';
  if (ch >= u'a' && ch <= u'f') return ch - u'a' + 10;
  if (ch >= u'A' && ch <= u'F') return ch - u'A' + 10;
  return -1;
}

// 32 hexadecimal digits, two to a byte, the first the high half.
BOOL ParseImageId(LPCWSTR pszId, BYTE rgbId[kImageIdBytes]) {
  for (DWORD i = 0; i < kImageIdBytes; ++i) {
    // The high digit is checked before the low one is read, so a string that ends early is never
    // read past its terminator. "1F" gives 1 and 15, stored as 0x1F.
    const int nHigh = HexDigit(pszId[2 * i]);
    if (nHigh < 0) return FALSE;
    const int nLow = HexDigit(pszId[2 * i + 1]);
    if (nLow < 0) return FALSE;
    rgbId[i] = (BYTE)((nHigh << 4) | nLow);
  }
  // After 32 good digits the text must end; a longer id is refused, not cut.
  return pszId[2 * kImageIdBytes] == u'\0';
}

// One image {type, id, length, build id} behind *pcb; FALSE when it does not fit.
BOOL PutImage(BYTE bType, LPCWSTR pszId, LPCWSTR pszBuild, BYTE* pbList, DWORD cbRoom, DWORD* pcb) {
  // The id is parsed into a local buffer first, so a malformed one fails before anything is
  // written to the list.
  BYTE rgbId[kImageIdBytes];
  if (!ParseImageId(pszId, rgbId)) return FALSE;
  // The search stops at the field's size: a result of 255 means that the field has no terminator,
  // and it is refused. The longest accepted length, 254, also fits the single length byte of the
  // entry.
  const size_t cchBuild = wcsnlen(pszBuild, SESSION_BUILD_ID_CHARS);
  if (cchBuild >= SESSION_BUILD_ID_CHARS) return FALSE;
  // The unsigned subtraction cannot wrap, because *pcb starts at 1 with a room of at least 1 and
  // grows only after this check. A build id of 10 characters needs 1 + 16 + 1 + 10 = 28 bytes.
  if (cbRoom - *pcb < 1 + kImageIdBytes + 1 + cchBuild) return FALSE;
  BYTE* pb = pbList + *pcb;
  *pb++ = bType;
  std::memcpy(pb, rgbId, kImageIdBytes);
  pb += kImageIdBytes;
  *pb++ = (BYTE)cchBuild;
  // *pcb moves only after the whole text is copied. A character outside 8 bits therefore fails the
  // entry without counting it, although some of its bytes are already in the buffer.
  for (size_t i = 0; i < cchBuild; ++i) {
    // Build ids are 8-bit text.
    if (pszBuild[i] == 0 || pszBuild[i] > 0xFF) return FALSE;
    *pb++ = (BYTE)pszBuild[i];
  }
  *pcb = (DWORD)(pb - pbList);
  return TRUE;
}

// Reads one of the saved strings with the full size of its buffer.
BOOL ReadSaved(HKEY hKey, LPCWSTR pszValue, LPWSTR pszText, DWORD cchText) {
  DWORD dwType = 0;
  // The size goes in as the room in bytes; a stored value that is longer makes the query fail, and
  // the value then counts as missing.
  DWORD cb = cchText * sizeof(WCHAR);
  if (RegQueryValueExW(hKey, pszValue, NULL, &dwType, reinterpret_cast<BYTE*>(pszText), &cb) != ERROR_SUCCESS) {
    return FALSE;
  }
  if (dwType != REG_SZ) return FALSE;
  // The registry does not guarantee a terminator on a string value, so the last character of the
  // buffer is made one.
  pszText[cchText - 1] = u'\0';
  return TRUE;
}

BOOL WriteSaved(HKEY hKey, LPCWSTR pszValue, LPCWSTR pszText) {
  // The size is in bytes and includes the terminator: an id of 32 digits is written as 66 bytes.
  const DWORD cb = (DWORD)((wcslen(pszText) + 1) * sizeof(WCHAR));
  return RegSetValueExW(hKey, pszValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(pszText), cb) == ERROR_SUCCESS;
}

void LogImageList(const BYTE* pbList, DWORD cbList) {
  KWLOG_C(u"imageListSize %d", cbList);
  KWLOG_C(u"imageList:");
  for (DWORD i = 0; i < cbList; i += 16) {
    // Each byte takes three characters, two digits and a space, so 16 bytes need 48 and the
    // terminator makes 49.
    WCHAR szLine[16 * 3 + 1] = {};
    for (DWORD j = i; j < cbList && j < i + 16; ++j) {
      // The room of 4 includes a terminator, which the next byte's digits overwrite. The 16th byte
      // starts at index 45 and its terminator lands on index 48, the last element.
      SafeWcsFormat(szLine + 3 * (j - i), 4, u"%02X ", pbList[j]);
    }
    KWLOG_C(u"%s", szLine);
  }
}

// The saved images when all four values are there and usable.
BOOL ReadLastActive(SESSION_FWIMAGES* pImages) {
  HKEY hKey = NULL;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, LAST_ACTIVE_KEY, 0, 0, &hKey) != ERROR_SUCCESS) {
    KWLOG_C(u"Open Software\\Halvard Inc\\QDL\\LastActive failed");
    return FALSE;
  }
  // Reading stops at the first value that fails, so *pImages may be partly filled when the result
  // is FALSE; CheckFirmwareImage does not use it then.
  const BOOL fAll = ReadSaved(hKey, u"ModemImageID", pImages->szModemImageId, SESSION_IMAGE_ID_CHARS) &&
                    ReadSaved(hKey, u"ModemBuildID", pImages->szModemBuildId, SESSION_BUILD_ID_CHARS) &&
                    ReadSaved(hKey, u"PRIImageID", pImages->szPriImageId, SESSION_IMAGE_ID_CHARS) &&
                    ReadSaved(hKey, u"PRIBuildID", pImages->szPriBuildId, SESSION_BUILD_ID_CHARS);
  RegCloseKey(hKey);
  if (!fAll) KWLOG_C(u"Fail to read one of the value under Software\\Halvard Inc\\QDL\\LastActive");
  return fAll;
}

void SaveLastActive(const SESSION_FWIMAGES& images) {
  HKEY hKey = NULL;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, LAST_ACTIVE_KEY, 0, NULL, 0, 0, NULL, &hKey, NULL) != ERROR_SUCCESS) {
    KWLOG_C(u"Set Software\\Halvard Inc\\QDL\\LastActive failed");
    return;
  }
  // The first write that fails skips the rest. The failure is only logged, and the start-up goes
  // on.
  const BOOL fOk = WriteSaved(hKey, u"ModemImageID", images.szModemImageId) &&
                   WriteSaved(hKey, u"ModemBuildID", images.szModemBuildId) &&
                   WriteSaved(hKey, u"PRIImageID", images.szPriImageId) &&
                   WriteSaved(hKey, u"PRIBuildID", images.szPriBuildId);
  RegCloseKey(hKey);
  if (!fOk) KWLOG_C(u"Set Software\\Halvard Inc\\QDL\\LastActive failed");
}

// The pause of the reset sequence; an unloading driver does not wait.
void Pause(CRadio* pRadio, DWORD dwMs) {
  // Waiting on the cancel event ends the pause as soon as the event is signalled. The result is
  // not looked at, so the caller takes its next step either way. Without a device or an event it
  // is a plain sleep.
  CRilHandle* pDevice = pRadio->GetRilHandle();
  const HANDLE hCancel = pDevice ? pDevice->GetCancelEvent() : NULL;
  if (hCancel) {
    WaitForSingleObject(hCancel, dwMs);
  } else {
    Sleep(dwMs);
  }
}

}  // namespace

DWORD ReadRegString(HKEY hRoot, LPCWSTR pszKey, LPCWSTR pszValue, LPWSTR pszBuffer, DWORD cbBuffer) {
  HKEY hKey = NULL;
  DWORD dwRet = (DWORD)RegOpenKeyExW(hRoot, pszKey, 0, 0, &hKey);
  if (dwRet == ERROR_SUCCESS) {
    DWORD dwType = 0;
    // The query overwrites its size argument, so it gets a copy; cbBuffer is needed afterwards to
    // place the terminator.
    DWORD cb = cbBuffer;
    dwRet = (DWORD)RegQueryValueExW(hKey, pszValue, NULL, &dwType, reinterpret_cast<BYTE*>(pszBuffer), &cb);
    // A value of another type was read without error, so it is turned into a failure here and
    // takes the same logging and return path as a registry error.
    if (dwRet == ERROR_SUCCESS && dwType != REG_SZ) dwRet = ERROR_INVALID_DATA;
    RegCloseKey(hKey);
  }
  if (dwRet != ERROR_SUCCESS) {
    NKDbgPrintfW(u"Fail to read from \"%s\\%s\", dwRet = %d\r\n", pszKey, pszValue, dwRet);
    return dwRet;
  }
  // The text ends inside the buffer whatever the value held.
  if (cbBuffer >= sizeof(WCHAR)) pszBuffer[cbBuffer / sizeof(WCHAR) - 1] = u'\0';
  return 0;
}

// Decides by text: the hardware version must contain the marker and the firmware version must
// contain the boot version. A boot text "ABC" with a firmware text "xABCy" meets the second
// condition. Without the firmware entry the answer is FALSE, and CheckFirmwareImage treats the
// module as running its own images.
BOOL IsSafeImage(CRadio* pRadio) {
  auto pfnFirmware = BRIDGE(pRadio, VekGetFirmwareVersion);
  if (!pfnFirmware) {
    KWLOG_W(u"IsSafeImage mpFnVekGetFirmwareVersion is NULL!");
    return FALSE;
  }
  WCHAR szFirmware[kVersionChars] = {};
  WCHAR szHardware[kVersionChars] = {};
  WCHAR szBoot[kVersionChars] = {};
  // A failed read is only logged. The buffers start zeroed, and a firmware text that is still
  // empty cannot contain a non-empty boot version, so the result is then FALSE.
  DWORD rc = pfnFirmware(szFirmware, kVersionChars);
  if (rc == 0) {
    KWLOG_T(u"IsSafeImage VekGetFirmwareVersion : %s ", szFirmware);
  } else {
    KWLOG_W(u"IsSafeImage VekGetFirmwareVersion failed, rc = %d", rc);
  }
  auto pfnHardware = BRIDGE(pRadio, VekGetHardwareVersion);
  // A missing entry counts as a failed call with code 1, so both cases share one log line.
  rc = pfnHardware ? pfnHardware(szHardware, kVersionChars) : 1;
  if (rc == 0) {
    KWLOG_T(u"IsSafeImage VekGetHardwareVersion : %s ", szHardware);
  } else {
    KWLOG_W(u"IsSafeImage VekGetHardwareVersion failed, rc = %d", rc);
  }
  WORD wPrl = 0;
  auto pfnPrl = BridgeFn<PFN_VEKGETPRLVERSION>(pRadio->GetModemApi().mpFnVekGetPRLVersion);
  // The PRL version is read for the log only and has no part in the result.
  rc = pfnPrl ? pfnPrl(&wPrl, 8000) : 1;
  if (rc == 0) {
    KWLOG_T(u"IsSafeImage VekGetPRLVersion : %d ", wPrl);
  } else {
    KWLOG_W(u"IsSafeImage VekGetPRLVersion failed, rc = %d", rc);
  }
  auto pfnBoot = BRIDGE(pRadio, VekGetBootVersion);
  rc = pfnBoot ? pfnBoot(szBoot, kVersionChars) : 1;
  if (rc == 0) {
    KWLOG_T(u"IsSafeImage VekGetBootVersion : %s ", szBoot);
  } else {
    KWLOG_W(u"IsSafeImage VekGetBootVersion failed, rc = %d", rc);
  }
  // The searches below need terminated texts, whatever the bridge left in the buffers.
  szFirmware[kVersionChars - 1] = szHardware[kVersionChars - 1] = szBoot[kVersionChars - 1] = u'\0';
  // An empty boot version is found in any text: it tells nothing.
  return wcsstr(szHardware, u"TZ58") != NULL && szBoot[0] != u'\0' && wcsstr(szFirmware, szBoot) != NULL;
}

BOOL GetFwImagePreference(CRadio* pRadio, DWORD* pcbList, BYTE* pbList) {
  auto pfn = BRIDGE(pRadio, VekGetImagePreference);
  if (!pfn || !pcbList || !pbList) return FALSE;
  // The bridge works on a copy of the size, so *pcbList keeps the caller's room when the call
  // fails.
  ULONG ulSize = *pcbList;
  const DWORD rc = pfn(&ulSize, pbList);
  if (rc != 0) {
    KWLOG_W(u"*mpFnVekGetImagePreference failed ret  %d", rc);
    return FALSE;
  }
  // The size comes from the module: never more than the room given.
  if (ulSize < *pcbList) *pcbList = ulSize;
  return TRUE;
}

// The result tells only whether the preference was accepted. Failures of the power steps that
// follow are logged and still give TRUE.
BOOL SetFwImagePreference(CRadio* pRadio, DWORD* pcbList, BYTE* pbList) {
  auto pfn = BRIDGE(pRadio, VekSetImagePreference);
  if (!pfn || !pcbList || !pbList) return FALSE;
  ULONG ulImages = 2;
  BYTE rgbToDownload[256] = {};
  const DWORD rc = pfn(*pcbList, pbList, 0, 0xFF, &ulImages, rgbToDownload);
  if (rc != 0) {
    KWLOG_W(u"mpFnVekSetImagePreference failed result %d", rc);
    return FALSE;
  }
  auto pfnPower = BridgeFn<PFN_VEKSETPOWER>(pRadio->GetModemApi().mpFnVekSetPower);
  // Offline comes before the reset, with a pause between them. A failure here does not stop the
  // reset from being tried.
  if (!pfnPower || pfnPower(kPowerOffline) != 0) KWLOG_W(u"SetFwImagePreference: Failed to put the modem to offline mode\n");
  Pause(pRadio, kPowerPauseMs);
  if (!pfnPower || pfnPower(kPowerReset) != 0) KWLOG_W(u"SetFwImagePreference: Failed to reset the modem\n");
  Pause(pRadio, kPowerPauseMs);
  return TRUE;
}

// Entries follow the count byte without gaps: build ids of 10 and 12 characters give 1 + 28 + 30 =
// 59 bytes. On failure *pcbList is left alone, but pbList may hold part of a list.
BOOL BuildImagePreferenceList(const SESSION_FWIMAGES* pImages, BYTE* pbList, DWORD cbRoom, DWORD* pcbList) {
  if (!pImages || !pbList || !pcbList || cbRoom < 1) return FALSE;
  DWORD cb = 0;
  pbList[cb++] = 2;
  if (!PutImage(kImageTypeModem, pImages->szModemImageId, pImages->szModemBuildId, pbList, cbRoom, &cb)) return FALSE;
  if (!PutImage(kImageTypePri, pImages->szPriImageId, pImages->szPriBuildId, pbList, cbRoom, &cb)) return FALSE;
  *pcbList = cb;
  return TRUE;
}

BOOL DecodeImagePreferenceList(const BYTE* pbList, DWORD cbList, SESSION_FWIMAGES* pImages) {
  if (!pbList || !pImages || cbList < 1) return FALSE;
  // Cleared before decoding, so a caller may pass an uninitialised structure, as
  // CheckFirmwareImage does. After FALSE it may hold one image or part of one.
  std::memset(pImages, 0, sizeof(*pImages));
  BOOL fModem = FALSE;
  BOOL fPri = FALSE;
  const DWORD cImages = pbList[0];
  DWORD pos = 1;
  // The count only limits the passes; each pass checks the bytes that remain. As pos never passes
  // cbList, the subtractions cannot wrap.
  for (DWORD i = 0; i < cImages; ++i) {
    if (cbList - pos < 1) return FALSE;
    const BYTE bType = pbList[pos];
    // Images decoded before an unknown type still count: if both are there already, the result is
    // TRUE.
    if (bType != kImageTypeModem && bType != kImageTypePri) break;
    if (cbList - pos < 1 + kImageIdBytes + 1) return FALSE;
    const BYTE* pbId = pbList + pos + 1;
    const DWORD cchBuild = pbList[pos + 1 + kImageIdBytes];
    const BYTE* pbBuild = pbList + pos + 1 + kImageIdBytes + 1;
    // For an entry at 1 with a build id of 10 characters, the id is at 2 to 17, the length at 18
    // and the text at 19 to 28, so the next entry starts at 29.
    if (cbList - (pos + 1 + kImageIdBytes + 1) < cchBuild) return FALSE;
    // The build id must read back whole from its 510-byte buffer.
    if (cchBuild >= SESSION_BUILD_ID_CHARS) return FALSE;
    // When a type occurs twice, the later entry replaces the earlier one.
    WCHAR* pszId = bType == kImageTypeModem ? pImages->szModemImageId : pImages->szPriImageId;
    WCHAR* pszBuild = bType == kImageTypeModem ? pImages->szModemBuildId : pImages->szPriBuildId;
    // Byte 0x0A becomes "0A". Each terminator is overwritten by the next pair, and the last one
    // stays at index 32. ParseImageId reads this form back.
    for (DWORD j = 0; j < kImageIdBytes; ++j) SafeWcsFormat(pszId + 2 * j, 3, u"%02X", pbId[j]);
    for (DWORD j = 0; j < cchBuild; ++j) {
      // A zero inside the text would end the saved string early, and the list built from it later
      // would differ from the module's.
      if (pbBuild[j] == 0) return FALSE;
      pszBuild[j] = pbBuild[j];
    }
    pszBuild[cchBuild] = u'\0';
    (bType == kImageTypeModem ? fModem : fPri) = TRUE;
    pos += 1 + kImageIdBytes + 1 + cchBuild;
  }
  return fModem && fPri;
}

BOOL CheckFirmwareImage(CRadio* pRadio) {
  if (!IsSafeImage(pRadio)) {
    // The module runs its own images: they are the ones to come back to.
    pRadio->SetSafeImageRestores(0);
    BYTE rgbList[kImageListRead] = {};
    DWORD cbList = sizeof(rgbList);
    // Without a readable preference nothing is saved, and the start-up goes on.
    if (!GetFwImagePreference(pRadio, &cbList, rgbList)) return TRUE;
    SESSION_FWIMAGES images;
    if (!DecodeImagePreferenceList(rgbList, cbList, &images)) {
      // A list without both images is not worth keeping: the saved one stays.
      KWLOG_W(u"The image preference lacks the modem or the PRI image; LastActive left as it is");
      return TRUE;
    }
    KWLOG_T(u"szAmssUid %s", images.szModemImageId);
    KWLOG_T(u"szAmssBid %s", images.szModemBuildId);
    KWLOG_T(u"szPriUid %s", images.szPriImageId);
    KWLOG_T(u"szPriBid %s", images.szPriBuildId);
    SaveLastActive(images);
    return TRUE;
  }

  KWLOG_C(u"Safe Image!");
  const DWORD dwRestores = pRadio->GetSafeImageRestores();
  // With a limit of 3, counts 0, 1 and 2 each lead to a restore; at 3 the start-up goes on. Only a
  // start-up that is not on the safe image sets the count back to 0.
  if (dwRestores >= SESSION_MAX_SAFE_IMAGE_RESTORES) {
    KWLOG_C(u"Safe image again after %d restores of the image preference; starting on the safe image", dwRestores);
    return TRUE;
  }
  SESSION_FWIMAGES images = {};
  // With no complete saved set there is nothing to restore: the start-up goes on with the safe
  // image and the count is unchanged.
  if (!ReadLastActive(&images)) return TRUE;
  BYTE rgbList[SESSION_IMAGE_LIST_MAX] = {};
  DWORD cbList = 0;
  if (!BuildImagePreferenceList(&images, rgbList, sizeof(rgbList), &cbList)) {
    KWLOG_C(u"The values under Software\\Halvard Inc\\QDL\\LastActive do not make an image list");
    return TRUE;
  }
  KWLOG_C(u"Restoring image preference ...");
  KWLOG_C(u"AmssUid %s", images.szModemImageId);
  KWLOG_C(u"AmssBid %s", images.szModemBuildId);
  KWLOG_C(u"PriUid %s", images.szPriImageId);
  KWLOG_C(u"PriBid %s", images.szPriBuildId);
  // Counted before the attempt, because a failed attempt also ends in a posted reset; counting
  // only successes would let failing restores repeat without limit.
  pRadio->SetSafeImageRestores(dwRestores + 1);
  if (!SetFwImagePreference(pRadio, &cbList, rgbList)) {
    KWLOG_C(u"SetFwImagePreference failed");
    LogImageList(rgbList, cbList);
  }
  // The reset brings the module back with the restored images.
  if (auto pfn = BRIDGE(pRadio, VekApiShutdown)) pfn();
  // Posted on failure of the restore too. The bridge has been shut down by now, so the caller must
  // end the start-up on FALSE.
  pRadio->PostResetNotification();
  return FALSE;
}
