// The network family: registration, operators and roaming.
//
// Every request takes the call family's road: a RILDrv_ handler builds the
// request record when the request carries data and queues it as a command;
// the CRadio executor of the same name runs on the command thread, calls the
// modem and fills the response. The registration executors, the subscriber
// numbers and the all-operators list hold the CRadio (network-state) lock for
// their whole run; the service status takes the same re-entrant lock.
#pragma once

#include <cstddef>

#include <windows.h>

#include <ril.h>

// ---- request records (the command keeps a copy) ----

// Registration (API 6) and preferred-operator add (API 3): the mode or the
// list index, then the caller's operator names (zero when none were given).
struct OperatorRequest {
  DWORD dwValue;
  RILOPERATORNAMES ronNames;
};
static_assert(sizeof(OperatorRequest) == 84, "an operator request is 84 bytes");
static_assert(offsetof(OperatorRequest, ronNames) == 4, "operator names at 4");

// Registration modes of a request.
#define NETWORK_REGMODE_AUTOMATIC 1u
#define NETWORK_REGMODE_MANUAL 2u
#define NETWORK_REGMODE_MANUALAUTOMATIC 3u

// Access-technology bits of the operator names (the scan sets them too).
#define NETWORK_OPNAMES_GSM 0x10u
#define NETWORK_OPNAMES_UMTS 0x40u

// PLMN selection modes and access technologies of the modem.
#define NETWORK_PLMN_AUTOMATIC 0u
#define NETWORK_PLMN_MANUAL_UMTS 1u
#define NETWORK_PLMN_MANUAL_GSM 2u
#define NETWORK_PLMN_DETACH 0xFFFFFFFFu
#define NETWORK_ACCESSTECH_GSM 1u
#define NETWORK_ACCESSTECH_UTRAN 7u

// At most this many preferred operators are answered.
#define NETWORK_MAX_PREFERRED 50u

// The RIL operator format of a preferred-operator query as the bridge's
// format (0 long, 1 short, 2 numeric); FALSE for a format above 3.
BOOL MapOperatorFormat(DWORD dwRilFormat, DWORD* pdwBridgeFormat);

// The RIL roaming mode of a CDMA system preference; FALSE when the
// preference has none.
BOOL RoamingModeOfSystemPreference(WORD wPreference, DWORD* pdwMode);

// The band and roaming preferences that set a roaming mode for a carrier
// index; FALSE when the mode is refused.
BOOL RoamingModePreferences(DWORD dwMode, int nCarrierIndex, DWORD* pdwBand, DWORD* pdwRoaming);

// The network-preference value sent for the user's preference (0 automatic,
// 1 2G, 2 3G) on a technology (1 CDMA, 2 GSM); FALSE for another preference.
BOOL NetworkPreferenceValue(DWORD dwTech, DWORD dwUserPreference, DWORD* pdwValue);

// The operator's numeric name: three MCC digits, then the MNC with two digits,
// or three when the network says its MNC has three. Empty when either code is
// not a network code (above 999). pszOut holds cchOut characters.
void FormatNumericName(DWORD dwMCC, DWORD dwMNC, BOOL fThreeDigitMnc, char* pszOut, size_t cchOut);

// ---- request handlers (IOCTL functions) ----
HRESULT RILDrv_GetSubscriberNumbers(DWORD_PTR dwOpenData);
HRESULT RILDrv_GetOperatorList(DWORD_PTR dwOpenData);
HRESULT RILDrv_GetPreferredOperatorList(DWORD_PTR dwOpenData, DWORD dwFormat);
HRESULT RILDrv_AddPreferredOperator(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD cbIn);
HRESULT RILDrv_RemovePreferredOperator(DWORD_PTR dwOpenData, DWORD dwIndex);
HRESULT RILDrv_GetCurrentOperator(DWORD_PTR dwOpenData, DWORD dwFormat);
HRESULT RILDrv_RegisterOnNetwork(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD cbIn);
HRESULT RILDrv_UnregisterFromNetwork(DWORD_PTR dwOpenData);
HRESULT RILDrv_GetRegistrationStatus(DWORD_PTR dwOpenData);
HRESULT RILDrv_GetCurrentSystemType(DWORD_PTR dwOpenData);
HRESULT RILDrv_GetRoamingMode(DWORD_PTR dwOpenData);
HRESULT RILDrv_SetRoamingMode(DWORD_PTR dwOpenData, DWORD dwMode);
HRESULT RILDrv_GetPreferredPrivacyMode(DWORD_PTR dwOpenData);
HRESULT RILDrv_SetPreferredPrivacyMode(DWORD_PTR dwOpenData, DWORD dwMode);
HRESULT RILDrv_GetAllOperatorsList(DWORD_PTR dwOpenData);
