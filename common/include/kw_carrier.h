// Carrier index, connection-manager entries and product settings of
// `commonkit`. Values live under HKEY_CURRENT_USER "Software\Halvard Inc"
// unless another root is named.
#pragma once

#include <windows.h>

#include "kw_api.h"

// Carrier indexes (a DWORD used as a signed number).
#define CARRIER_INDEX_KW 0u
#define CARRIER_INDEX_PLR 1u
#define CARRIER_INDEX_BDL 2u
#define CARRIER_INDEX_RUIM 3u
#define CARRIER_INDEX_GSM ((DWORD)-2)
#define CARRIER_INDEX_UNKNOWN ((DWORD)-1)

// Data destination names of the two carriers and of GSM operation.
#define KW_CARRIER1_DESTINATION u"Pelorus Data Service"
#define KW_CARRIER2_DESTINATION u"Brindle Data Service"
#define KW_GSM_DESTINATION u"GSM Connection"

// "FeaturesSupported" bit: voice supported.
#define KW_FEATURE_VOICE 0x80u

COMMONKIT_API DWORD GetCarrierIndex();
// Records a change of carrier (suffix, profile name, phone features, bitmap
// override). Always 0; connection-manager entries are rebuilt separately.
COMMONKIT_API LONG ChangeCarrierIndex(DWORD dwOld, DWORD dwNew);
// Rebuilds the connection manager's entries for the current carrier: 0 when
// the proxy entry was applied, -1 when it failed, 1 when the platform's
// configuration call is not available.
COMMONKIT_API LONG SetConnectionProfile();
// "%s%d:" from "RIL\CDMAData" "Prefix" and "Index", and "BaudRate".
// pszPort holds KW_DATA_PORT_CHARS characters.
#define KW_DATA_PORT_CHARS 112
COMMONKIT_API BOOL GetDataPortDetails(LPWSTR pszPort, DWORD& dwBaud);
COMMONKIT_API void EnableCarrierLogo(int bOn);

COMMONKIT_API DWORD GetAutoUpdateTime();
COMMONKIT_API void SetAutoUpdateTime(int nValue);
COMMONKIT_API DWORD GetAutoUpdateTimeUI();
COMMONKIT_API void SetAutoUpdateTimeUI(DWORD dwValue);
COMMONKIT_API DWORD GetCallGuardReg();
COMMONKIT_API void SetCallGuardReg(DWORD dwValue);
// pszNumber holds MAX_PATH characters.
COMMONKIT_API LONG GetSpecialNumber(LPWSTR pszNumber);
COMMONKIT_API LONG SetSpecialNumber(LPCWSTR pszNumber);
COMMONKIT_API DWORD GetSetupGuideDisabled();
COMMONKIT_API void SetSetupGuideDisabled(DWORD dwValue);
COMMONKIT_API BOOL GetMdnLen(DWORD& dwLen);
COMMONKIT_API BOOL IsConsumerProduct();
COMMONKIT_API DWORD GetLogoTestReg();
COMMONKIT_API BOOL GetProductFeatures(DWORD& dwFeatures);
