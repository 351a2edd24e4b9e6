// The carrier index: how it is read, and how a change of carrier is recorded.
#include "carrier_table.h"
#include "kw_log.h"
#include "kw_registry.h"

#if __has_include("winuser.h")
#include "winuser.h"
#endif

namespace {

// Works out the current carrier from the registry and records a change of carrier there.
// GetCarrierIndex looks at NetworkType first and CarrierSuffix second, and turns the suffix into
// an index through kCarriers. ChangeCarrierIndex goes the other way: it writes the suffix and
// profile name of the new index, then has the two helpers update the phone features and the bitmap
// override. A helper that fails logs the error and the change carries on.
constexpr WCHAR kBitmapsKey[] = u"Security\\ResOver\\Bitmaps";
constexpr DWORD kPhoneFeatureCarrier = 0x40000;

int SmallIconWidth() {
#if defined(SM_CXSMICON)
  return GetSystemMetrics(SM_CXSMICON);
#else
  return 16;  // no window manager in this build: the small icons of a QVGA screen
#endif
}

void SetPhoneFeature() {
  KW_RegistryKey key;
  LONG lResult = key.OpenKey(HKEY_CURRENT_USER, u"ControlPanel\\Phone", KEY_ALL_ACCESS);
  if (lResult != ERROR_SUCCESS) {
    KW_LOG_HERE();
    LogC(u"Unable to open the registry key for ControlPanel\\Phone error = %d", lResult);
    return;
  }
  DWORD dwFeatures = 0;
  lResult = key.QueryValue(u"Features", &dwFeatures);
  // Writing after a failed read would replace the stored flags with this one bit, so the value is
  // left alone.
  if (lResult != ERROR_SUCCESS) {
    KW_LOG_HERE();
    LogC(u"Unable Query Features  error = %d", lResult);
    return;
  }
  // The other bits stay as read: 0x3 becomes 0x40003, and a repeated call changes nothing more.
  dwFeatures |= kPhoneFeatureCarrier;
  lResult = key.SetValue(u"Features", dwFeatures);
  if (lResult != ERROR_SUCCESS) {
    KW_LOG_HERE();
    LogC(u"Unable Set Features with value %d, error = %d", dwFeatures, lResult);
  }
}

// Carrier 2 brands the platform's bitmaps from its own resource library; every
// other carrier removes that override.
void SetBitmapOverride(DWORD dwNew) {
  KW_RegistryKey key;
  if (dwNew == CARRIER_INDEX_BDL) {
    LONG lResult = key.CreateKey(HKEY_LOCAL_MACHINE, kBitmapsKey, KEY_ALL_ACCESS, nullptr);
    if (lResult != ERROR_SUCCESS) {
      KW_LOG_HERE();
      LogC(u"Unable to open/create the registry key for HKLM\\Security\\ResOver\\Bitmaps error = %d", lResult);
      return;
    }
    // A width of 32 or more picks 410 and a smaller one 409, so a build without SM_CXSMICON, which
    // reports 16, gets 409. A failure here does not keep BaseDll from being written.
    lResult = key.SetValue(u"BaseId", static_cast<DWORD>(SmallIconWidth() >= 32 ? 410 : 409));
    if (lResult != ERROR_SUCCESS) {
      KW_LOG_HERE();
      LogC(u"Unable to set the BaseId HKLM\\Security\\ResOver\\Bitmaps error = %d", lResult);
    }
    lResult = key.SetValue(u"BaseDll", u"brandpack.dll");
    if (lResult != ERROR_SUCCESS) {
      KW_LOG_HERE();
      LogC(u"Unable to set the BaseDll HKLM\\Security\\ResOver\\Bitmaps error = %d", lResult);
    }
    return;
  }
  HKEY hKey = nullptr;
  // Opens without creating, so clearing an override that was never set adds no empty key.
  LONG lResult = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kBitmapsKey, 0, KEY_ALL_ACCESS, &hKey);
  if (lResult != ERROR_SUCCESS) {
    KW_LOG_HERE();
    LogC(u"Unable to open the registry key for HKLM\\Security\\ResOver\\Bitmaps error = %d", lResult);
    return;
  }
  lResult = RegDeleteValueW(hKey, u"BaseId");
  if (lResult != ERROR_SUCCESS) {
    KW_LOG_HERE();
    LogC(u"Unable to delete the BaseId HKLM\\Security\\ResOver\\Bitmaps error = %d", lResult);
  }
  lResult = RegDeleteValueW(hKey, u"BaseDll");
  if (lResult != ERROR_SUCCESS) {
    KW_LOG_HERE();
    LogC(u"Unable to delete the BaseDll HKLM\\Security\\ResOver\\Bitmaps error = %d", lResult);
  }
  RegCloseKey(hKey);
}

}  // namespace

DWORD GetCarrierIndex() {
  DWORD dwNetworkType = 0;
  // A NetworkType of 1 decides for GSM whatever CarrierSuffix holds; a failed read or another
  // number falls through to the suffix.
  if (GetRegValue(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\RIL", u"NetworkType", dwNetworkType) == ERROR_SUCCESS &&
      dwNetworkType == 1)
    return CARRIER_INDEX_GSM;
  WCHAR szSuffix[128];  // 255 bytes of text and the terminator
  DWORD cch = 128;
  if (KWAI_GetRegValue(HKEY_CURRENT_USER, nullptr, u"CarrierSuffix", szSuffix, &cch) != ERROR_SUCCESS)
    return CARRIER_INDEX_UNKNOWN;
  // The comparison ignores case, so "bdl" gives CARRIER_INDEX_BDL.
  for (const kwcarrier::CarrierRow& row : kwcarrier::kCarriers)
    if (_wcsicmp(szSuffix, row.pszSuffix) == 0) return row.dwIndex;
  return CARRIER_INDEX_UNKNOWN;
}

// dwOld is used for the log line alone. The result is 0 even when a registry write fails, so a
// caller learns of a failure from the log.
LONG ChangeCarrierIndex(DWORD dwOld, DWORD dwNew) {
  KW_LOG_HERE();
  LogC(u"CarrierIndexchanged oldCarrier %d newCarrier %d", static_cast<int>(dwOld), static_cast<int>(dwNew));

  const kwcarrier::CarrierRow* pRow = kwcarrier::FindCarrier(dwNew);
  if (pRow == nullptr) {
    // No suffix or profile belongs to this index: leave both as they are.
    KW_LOG_HERE();
    LogC(u"Unknown carrier index %d: CarrierSuffix and ConnectionProfileName left unchanged",
         static_cast<int>(dwNew));
  } else {
    LONG lResult = KWAI_SetRegValue(HKEY_CURRENT_USER, nullptr, u"CarrierSuffix", pRow->pszSuffix);
    if (lResult != ERROR_SUCCESS) {
      KW_LOG_HERE();
      LogC(u"Unable to set Registry %s for carrier Index %d with value %s Err %d", u"CarrierSuffix",
           static_cast<int>(dwNew), pRow->pszSuffix, lResult);
    }
    lResult = KWAI_SetRegValue(HKEY_CURRENT_USER, nullptr, u"ConnectionProfileName", pRow->pszProfile);
    if (lResult != ERROR_SUCCESS) {
      KW_LOG_HERE();
      LogC(u"Unable to set Registry %s for carrier Index %d with value %s err %d", u"ConnectionProfileName",
           static_cast<int>(dwNew), pRow->pszProfile, lResult);
    }
  }
  // Both run for an unknown index as well: the flag is set, and the override is removed because
  // the index is not CARRIER_INDEX_BDL.
  SetPhoneFeature();
  SetBitmapOverride(dwNew);
  return 0;
}
