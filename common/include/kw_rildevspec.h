// The device-specific requests of the RIL client C API: the driver's private
// command set carried by RIL_DevSpecific, the records exchanged with it, and
// the exported functions that issue them (conventions in kw_rilapi.h).
//
// A request is either the bare 32-bit command id or a DEVSPECIFICDATA record
// {32-bit head word, 32-bit command id, payload, one spare zero byte}.
#pragma once

#include <cstddef>

#include <windows.h>

#include "kw_api.h"
#include "kw_rilapi.h"

// ---- command ids ----

#define DS_SET_MIP_PROFILE_CID 2u
#define DS_GET_MIP_PROFILE_CID 3u
#define DS_GET_MIP_LIST_CID 5u
#define DS_AT_TUNNEL_CID 6u
#define DS_START_DEBUG_MODE_CID 10u
#define DS_STOP_DEBUG_MODE_CID 11u
#define DS_GET_PROVISION_INFO_CID 12u
#define DS_SET_PROVISION_INFO_CID 13u
#define DS_VALIDATE_SPC_CID 14u
#define DS_READ_NV_CID 17u
#define DS_WRITE_NV_CID 18u
#define DS_GET_SYS_PREF_MODE_CID 21u
#define DS_SET_SYS_PREF_MODE_CID 23u
#define DS_SET_LOCATION_MODE_CID 31u
#define DS_START_PT_MODE_CID 32u
#define DS_STOP_PT_MODE_CID 33u
#define DS_GET_PT_MODE_CID 34u
#define DS_GET_PACKET_DATA_STATUS_CID 41u
#define DS_START_DM_MODE_CID 42u
#define DS_STOP_DM_MODE_CID 43u
#define DS_GET_VERSION_INFO_CID 45u
#define DS_DIAL_EX_CID 53u
#define DS_GET_HDR_HYBR_PREF_CID 54u
#define DS_SET_HDR_HYBR_PREF_CID 55u
#define DS_ENABLE_IOTA_CID 56u
#define DS_IS_IOTA_ENABLED_CID 57u
#define DS_START_IOTA_CID 58u
#define DS_STOP_IOTA_CID 59u
#define DS_ENABLE_TECHHDR_NOTIFY_CID 60u
#define DS_DISABLE_TECHHDR_NOTIFY_CID 61u
#define DS_GET_IOTA_LOG_CID 62u
#define DS_GET_IOTA_LOG_SIZE_CID 63u
#define DS_READ_PDSM_PA_PARAM_CID 64u
#define DS_SET_PDSM_PA_PARAM_CID 65u
#define DS_READ_PDSM_PA_DATA_CID 66u
#define DS_START_PDSM_LOC_NOTIFY_CID 67u
#define DS_START_PDSM_DLD_NOTIFY_CID 68u
#define DS_STOP_PDSM_LOC_NOTIFY_CID 69u
#define DS_STOP_PDSM_DLD_NOTIFY_CID 70u
#define DS_START_LBTRACK_SESSION_CID 71u
#define DS_END_LBTRACK_SESSION_CID 72u
#define DS_GET_DM_MODE_CID 73u
#define DS_GET_CALL_STATE_CID 74u
#define DS_RTN_RESET_CID 77u
#define DS_GET_SETUPGUIDE_UIMASK_CID 78u
#define DS_GET_NAIPW_UI_DISPLAY_MODE_CID 79u
#define DS_GET_OMADM_CONFIG_CID 80u
#define DS_GET_ADVANCED_MENU_INFO_CID 82u
#define DS_INITIATE_HOST_BOOT_CID 83u
#define DS_GET_PROVISION_STATE_CID 84u
#define DS_GET_GSM_BAND_LIST_CID 4096u
#define DS_SELECT_GSM_BAND_CID 4097u
#define DS_GET_GSM_INFO_CID 4098u
#define DS_GET_UMTS_ITEM_INFO_CID 4099u
#define DS_GET_LOCATION_STATUS_CID 0x8000u
#define DS_GET_ROAM_STATUS_CID 0x8001u

// The head and command id in front of every record-form payload.
#define DEVSPECIFICDATA_HEADER 8u
#define DEVSPECIFICDATA_HEAD_WORD 12u

// ---- records ----

// Mobile-IP profile: index, then the profile data.
typedef struct MIPPROFILE {
  DWORD dwIndex;
  BYTE rgbData[252];
} MIPPROFILE;
static_assert(sizeof(MIPPROFILE) == 256, "MIPPROFILE is 256 bytes");

// Mobile-IP list: active flag, active profile index, six further words.
typedef struct MIPLIST {
  DWORD rgdwWords[8];
} MIPLIST;
static_assert(sizeof(MIPLIST) == 32, "MIPLIST is 32 bytes");

// Provisioning record. dwMask says which fields hold values (bits noted).
#define PROVISION_FIELD_1 0x0001u     // wField14 and szField16
#define PROVISION_FIELD_2 0x0002u     // szField48
#define PROVISION_FIELD_4 0x0004u     // szField56
#define PROVISION_FIELD_8 0x0008u     // szField62
#define PROVISION_FIELD_10 0x0010u    // szField70
#define PROVISION_FIELD_20 0x0020u    // wField86
#define PROVISION_FIELD_40 0x0040u    // wField88
#define PROVISION_FIELD_80 0x0080u    // rgdwField92
#define PROVISION_FIELD_100 0x0100u   // wField108, wField110
#define PROVISION_FIELD_200 0x0200u   // wField12
#define PROVISION_FIELD_400 0x0400u   // wField112 (read only)
#define PROVISION_FIELD_800 0x0800u   // dwField116 (read only)
#define PROVISION_FIELD_2000 0x2000u  // wField120 (read only)
typedef struct ProvisionInfo {
  DWORD dwSize;  // 0
  DWORD dwMask;  // 4
  DWORD dwEsn;   // 8
  WORD wField12;
  WORD wField14;
  WCHAR szField16[16];
  WCHAR szField48[4];
  WCHAR szField56[3];
  WCHAR szField62[4];
  WCHAR szField70[8];
  WORD wField86;
  WORD wField88;
  WORD wReserved90;
  DWORD rgdwField92[4];
  WORD wField108;
  WORD wField110;
  WORD wField112;
  WORD wReserved114;
  DWORD dwField116;
  WORD wField120;
  WORD wReserved122;
} ProvisionInfo;
static_assert(sizeof(ProvisionInfo) == 124, "ProvisionInfo is 124 bytes");
static_assert(offsetof(ProvisionInfo, szField16) == 16, "text at 16");
static_assert(offsetof(ProvisionInfo, szField48) == 48, "text at 48");
static_assert(offsetof(ProvisionInfo, szField56) == 56, "text at 56");
static_assert(offsetof(ProvisionInfo, szField62) == 62, "text at 62");
static_assert(offsetof(ProvisionInfo, szField70) == 70, "text at 70");
static_assert(offsetof(ProvisionInfo, wField86) == 86, "value at 86");
static_assert(offsetof(ProvisionInfo, rgdwField92) == 92, "values at 92");
static_assert(offsetof(ProvisionInfo, wField108) == 108, "values at 108");
static_assert(offsetof(ProvisionInfo, wField112) == 112, "value at 112");
static_assert(offsetof(ProvisionInfo, dwField116) == 116, "value at 116");
static_assert(offsetof(ProvisionInfo, wField120) == 120, "value at 120");

// Version record: terminated wide texts and a few numbers.
typedef struct MODEMVERSIONINFO {
  WCHAR szDriverVersion[128];    // 0
  WCHAR szFirmwareVersion[128];  // 256
  WCHAR szBootVersion[128];      // 512
  WORD wValue768;                // 768
  WORD wPrlVersion;              // 770
  WCHAR szHardwareVersion[128];  // 772
  BYTE bEriValue;                // 1028
  BYTE bReserved1029;
  WORD wEriVersion;              // 1030
  WCHAR szIdentity[128];         // 1032: ESN (CDMA) or IMSI (GSM)
  WCHAR szSdkVersion[128];       // 1288
  WCHAR szUsbDriverVersion[128]; // 1544
  WCHAR szPriVersion[128];       // 1800
  WCHAR szBoardLibVersion[256];  // 2056
  WCHAR szImei[128];             // 2568
  WCHAR szMeid[128];             // 2824
} MODEMVERSIONINFO;
static_assert(sizeof(MODEMVERSIONINFO) == 3080, "MODEMVERSIONINFO is 3080 bytes");
static_assert(offsetof(MODEMVERSIONINFO, wValue768) == 768, "value at 768");
static_assert(offsetof(MODEMVERSIONINFO, szHardwareVersion) == 772, "text at 772");
static_assert(offsetof(MODEMVERSIONINFO, bEriValue) == 1028, "byte at 1028");
static_assert(offsetof(MODEMVERSIONINFO, wEriVersion) == 1030, "value at 1030");
static_assert(offsetof(MODEMVERSIONINFO, szIdentity) == 1032, "text at 1032");
static_assert(offsetof(MODEMVERSIONINFO, szPriVersion) == 1800, "text at 1800");
static_assert(offsetof(MODEMVERSIONINFO, szBoardLibVersion) == 2056, "text at 2056");
static_assert(offsetof(MODEMVERSIONINFO, szImei) == 2568, "text at 2568");
static_assert(offsetof(MODEMVERSIONINFO, szMeid) == 2824, "text at 2824");

// PDSM parameters: eight words (the first the size 36), a byte and a value.
typedef struct PDSMPAPARAM {
  DWORD rgdwWords[8];
  BYTE bValue32;
  BYTE bReserved33;
  WORD wValue34;
} PDSMPAPARAM;
static_assert(sizeof(PDSMPAPARAM) == 36, "PDSMPAPARAM is 36 bytes");
static_assert(offsetof(PDSMPAPARAM, wValue34) == 34, "value at 34");

typedef struct SETUPGUIDEUIMASK {
  DWORD rgdwWords[11];
} SETUPGUIDEUIMASK;
static_assert(sizeof(SETUPGUIDEUIMASK) == 44, "SETUPGUIDEUIMASK is 44 bytes");

// The second word is 1; the fifth the mask of enabled OMA-DM features.
typedef struct OMADMCONFIG {
  DWORD rgdwWords[6];
} OMADMCONFIG;
static_assert(sizeof(OMADMCONFIG) == 24, "OMADMCONFIG is 24 bytes");

typedef struct ADVANCEDMENUINFO {
  WORD rgwValues[8];
} ADVANCEDMENUINFO;
static_assert(sizeof(ADVANCEDMENUINFO) == 16, "ADVANCEDMENUINFO is 16 bytes");

typedef struct NAIPWUIDISPLAYMODE {
  DWORD rgdwWords[2];
} NAIPWUIDISPLAYMODE;
static_assert(sizeof(NAIPWUIDISPLAYMODE) == 8, "NAIPWUIDISPLAYMODE is 8 bytes");

// One entry of the GSM band list; entry 0 carries the index of the band in use.
typedef struct GSMBANDENTRY {
  DWORD dwValue;
  WCHAR szName[256];
} GSMBANDENTRY;
static_assert(sizeof(GSMBANDENTRY) == 516, "GSMBANDENTRY is 516 bytes");

// NV items with a text record, and the room the caller's texts must have.
#define NV_ITEM_SIP_NAI 1u
#define NV_ITEM_SIP_PASSWORD 2u
#define NV_ITEM_HDR_NAI 12u
#define NV_ITEM_HDR_PASSWORD 13u
#define NV_TEXT_CHARS 128u  // at most 127 characters and the terminator

// ---- requests without payload ----

COMMONKIT_API BOOL ModGetSysPrefMode(RilApiStatus* pStatus);
COMMONKIT_API BOOL ModGetHDRHybrPrefMode(RilApiStatus* pStatus);
COMMONKIT_API BOOL ModGetLocationStatus(RilApiStatus* pStatus);
COMMONKIT_API BOOL ModGetRoamStatus(RilApiStatus* pStatus);
COMMONKIT_API BOOL StartPTMode(RilApiStatus* pStatus);
COMMONKIT_API BOOL StopPTMode(RilApiStatus* pStatus);
COMMONKIT_API BOOL StopDMMode(RilApiStatus* pStatus);
COMMONKIT_API BOOL StartPDSMLocNotifstatus(RilApiStatus* pStatus);
COMMONKIT_API BOOL StartPDSMDldNotifstatus(RilApiStatus* pStatus);
COMMONKIT_API BOOL StopPDSMLocNotifstatus(RilApiStatus* pStatus);
COMMONKIT_API BOOL StopPDSMDldNotifstatus(RilApiStatus* pStatus);
// With bStart FALSE nothing is sent (TRUE once a session is held).
COMMONKIT_API BOOL StartIOTA(RilApiStatus* pStatus, BOOL bStart);
COMMONKIT_API BOOL StopIOTA(RilApiStatus* pStatus);
COMMONKIT_API BOOL GetPTMode(DWORD* pdwOn, RilApiStatus* pStatus);
COMMONKIT_API BOOL GetDMMode(DWORD* pdwOn, RilApiStatus* pStatus);
COMMONKIT_API BOOL GetCallstate(DWORD* pdwState, RilApiStatus* pStatus);
COMMONKIT_API BOOL GetIOTALogSize(DWORD* pdwSize, RilApiStatus* pStatus);
// *pbState is 1 (not provisioned) when the request fails.
COMMONKIT_API BOOL GetProvisionState(BYTE* pbState, RilApiStatus* pStatus);
COMMONKIT_API BOOL GetSetupGuideUIMask(SETUPGUIDEUIMASK* pMask, RilApiStatus* pStatus);
COMMONKIT_API BOOL GetOMADMConfig(OMADMCONFIG* pConfig, RilApiStatus* pStatus);
COMMONKIT_API BOOL GetAdvancedMenuInfo(ADVANCEDMENUINFO* pInfo, RilApiStatus* pStatus);
COMMONKIT_API BOOL GetProvisionInfo(ProvisionInfo* pInfo, RilApiStatus* pStatus);
COMMONKIT_API BOOL ReadPDSMPAData(RilApiStatus* pStatus);
// *pdwLen: the room of pBuffer in; the bytes copied out.
COMMONKIT_API BOOL GetIOTALog(BYTE* pBuffer, DWORD* pdwLen, RilApiStatus* pStatus);
// *ppEntries: *pdwCount entries (LocalFree), NULL when there are none.
COMMONKIT_API BOOL GetCurrentGSMBandAndList(DWORD* pdwCount, GSMBANDENTRY** ppEntries, RilApiStatus* pStatus);
// *ppszText: the GSM information and the "AT!GSTATUS?" reply (LocalFree).
COMMONKIT_API BOOL GetGSMInfo(WCHAR** ppszText, RilApiStatus* pStatus);

// ---- requests with a payload ----

COMMONKIT_API BOOL SetDsMipProfile(const MIPPROFILE* pProfile, RilApiStatus* pStatus);
COMMONKIT_API BOOL GetDsMipProfile(MIPPROFILE* pProfile, RilApiStatus* pStatus);
COMMONKIT_API BOOL GetDsMipList(MIPLIST* pList, RilApiStatus* pStatus);
// Sends dwLen bytes of AT text. On TRUE, *ppszText receives the reply
// (*pdwCount characters with the terminator), which the caller frees with
// LocalFree; on FALSE nothing is handed over. A reply of "no carrier" succeeds
// with the text "NO CARRIER\r" and the status code 2.
COMMONKIT_API BOOL SendATTunnel(DWORD dwLen, const char* pszAT, DWORD* pdwCount, WCHAR** ppszText,
                                RilApiStatus* pStatus);
COMMONKIT_API BOOL StartDebugMode(RilApiStatus* pStatus);
COMMONKIT_API BOOL StopDebugMode(RilApiStatus* pStatus);
COMMONKIT_API BOOL SetProvisionInfo(const ProvisionInfo* pInfo, RilApiStatus* pStatus);
// The code is never logged. On success *pdwMode is 2.
COMMONKIT_API BOOL ValidateSpc(DWORD dwSpc, DWORD* pdwMode, RilApiStatus* pStatus);
// *ppAnswer: the NV answer {item, word, length, data} (LocalFree).
COMMONKIT_API BOOL ReadNv(DWORD dwItem, DWORD dwExtra, BYTE** ppAnswer, RilApiStatus* pStatus);
// The same with the answer's size in bytes.
COMMONKIT_API BOOL ReadNv(DWORD dwItem, DWORD dwExtra, BYTE** ppAnswer, DWORD* pdwAnswerLen, RilApiStatus* pStatus);
// dwExtra is only named in the error log; the data is never logged.
COMMONKIT_API BOOL WriteNv(DWORD dwItem, DWORD dwExtra, DWORD dwLength, const void* pData, RilApiStatus* pStatus);
COMMONKIT_API BOOL ModSetSysPrefMode(DWORD dwMode, RilApiStatus* pStatus);
COMMONKIT_API BOOL ModSetLocationMode(DWORD dwMode, RilApiStatus* pStatus);
// dwMode: 0 diagnostic mode, 1 firmware update.
COMMONKIT_API BOOL StartDMMode(DWORD dwMode, RilApiStatus* pStatus);
COMMONKIT_API BOOL GetVersionInfo(MODEMVERSIONINFO* pInfo, RilApiStatus* pStatus);
COMMONKIT_API BOOL DialEx(LPCWSTR pszNumber, DWORD dwCallType, DWORD dwOptions, RilApiStatus* pStatus);
COMMONKIT_API BOOL ModSetHDRHybrPrefMode(DWORD dwMode, RilApiStatus* pStatus);
COMMONKIT_API BOOL EnableIOTA(DWORD dwValue, RilApiStatus* pStatus);
COMMONKIT_API BOOL IsIOTAEnabled(DWORD* pdwEnabled, RilApiStatus* pStatus);
COMMONKIT_API BOOL EnableTechHdrNotifications(DWORD dwEnable, RilApiStatus* pStatus);
COMMONKIT_API BOOL ReadPDSMPAParam(RilApiStatus* pStatus);
COMMONKIT_API BOOL SetPDSMPAParam(PDSMPAPARAM param, RilApiStatus* pStatus);
COMMONKIT_API BOOL StartLBTrackSession(DWORD dw1, DWORD dw2, DWORD dw3, DWORD dw4, DWORD dw5, DWORD dw6,
                                       RilApiStatus* pStatus);
COMMONKIT_API BOOL EndLBTrackSession(DWORD dw1, DWORD dw2, RilApiStatus* pStatus);
COMMONKIT_API BOOL RtnReset(DWORD dwValue, RilApiStatus* pStatus);
// dwIndex below 12.
COMMONKIT_API BOOL GetNAIPWUIDisplayMode(DWORD dwIndex, NAIPWUIDISPLAYMODE* pMode, RilApiStatus* pStatus);
// dwMode: 0 clean, 1 warm, 2 cold.
COMMONKIT_API BOOL InitiateHostBoot(DWORD dwMode, RilApiStatus* pStatus);
COMMONKIT_API BOOL SelectGSMBand(DWORD dwBand, RilApiStatus* pStatus);
// nItem -1 asks for the item headings; *ppszText is terminated (LocalFree).
COMMONKIT_API BOOL GetItemnizedUMTSInfo(LONG nItem, WCHAR** ppszText, RilApiStatus* pStatus);

// ---- built from the above ----

// ValidateSpc with the code, then SetEquipmentState with the state.
COMMONKIT_API BOOL SetModemPowerState(DWORD dwState, DWORD dwSpc, RilApiStatus* pStatus);
// NV items 1 and 2; with bReset on carrier 0 the modem is reset afterwards.
COMMONKIT_API BOOL SetSIPNaiPassword(LPCWSTR pszUserId, LPCWSTR pszPassword, RilApiStatus* pStatus, BOOL bReset);
// pszUserId and pszPassword hold NV_TEXT_CHARS characters.
COMMONKIT_API BOOL GetSIPNaiPassword(WCHAR* pszUserId, WCHAR* pszPassword, RilApiStatus* pStatus);
COMMONKIT_API BOOL SetHdrNaiPassword(LPCWSTR pszUserId, LPCWSTR pszPassword, RilApiStatus* pStatus);
COMMONKIT_API BOOL GetHdrNaiPassword(WCHAR* pszUserId, WCHAR* pszPassword, RilApiStatus* pStatus);
