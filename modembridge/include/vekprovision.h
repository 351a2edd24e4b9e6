// The exported C functions of modembridge that provision a CDMA module: NAM
// programming and activation, Mobile IP profiles and HDR credentials, OMA-DM
// sessions and the OMA extension service.
//
// Every function has C linkage and is bound by name; results are VEK_RCODE
// values. Unless a function says otherwise: 17 before start-up, 1 when the
// selected module is not CDMA, 4 for a missing pointer or a bad value, else
// the module's status through the status map; outputs are written only when
// the result is 0. A trailing time-out argument (the driver passes 8000) is
// ignored, and every NAM is treated as NAM 0: the module keeps one.
//
// Secrets (the SPC, the A-key, the HDR password, the Mobile IP shared secrets)
// never reach the log, and the bridge's working copies of them are wiped.
//
// VekPstGetDsMipActiveProf, VekGetOMADMSessionState and VekGetOMADMNIAlert
// belong to these families and are declared in vekbridge.h.
#pragma once

#include "vekbridge.h"

// ---- Records

// Mobile IP profiles 0 to 5 that are enabled (VekPstGetDsMipEnableProf).
#define VEK_MIP_PROFILES 6
typedef struct {
  DWORD dwReserved;                      // not written
  WORD awEnabled[VEK_MIP_PROFILES];      // 1 enabled, 0 not enabled or unreadable
} VEK_STRUCT_MipEnabledProfiles;
static_assert(sizeof(VEK_STRUCT_MipEnabledProfiles) == 16 &&
                  offsetof(VEK_STRUCT_MipEnabledProfiles, awEnabled) == 4,
              "Mobile IP enabled flags: six words after the first word");

// OMA-DM configuration (VekGetOMADMConfig, VekSetOMADMConfig). Mask bits:
#define VEK_OMADM_FEATURE_DC 0x3u   // device configuration (provisioning) update
#define VEK_OMADM_FEATURE_PRL 0xCu  // PRL update
typedef struct {
  DWORD dwSize;  // 24
  DWORD nOMADMCapability;
  BYTE bFlag1;
  BYTE bFlag2;
  BYTE bFlag3;
  DWORD dwFeatureCapabilityMask;
  DWORD dwFeatureEnableMask;
  BYTE bHFAAttempted;
} VEK_STRUCT_OmadmConfig;
static_assert(sizeof(VEK_STRUCT_OmadmConfig) == 24, "OMA-DM configuration is 24 bytes");
static_assert(offsetof(VEK_STRUCT_OmadmConfig, bFlag1) == 8 &&
                  offsetof(VEK_STRUCT_OmadmConfig, dwFeatureCapabilityMask) == 12 &&
                  offsetof(VEK_STRUCT_OmadmConfig, dwFeatureEnableMask) == 16 &&
                  offsetof(VEK_STRUCT_OmadmConfig, bHFAAttempted) == 20,
              "OMA-DM configuration fields at 8, 12, 16, 20");

// Client-initiated session types (VEK_STRUCT_OmadmSessionStart).
#define VEK_OMADM_SESSION_DC 1   // device configuration
#define VEK_OMADM_SESSION_PRL 2  // PRL update
typedef struct {
  DWORD dwSize;
  DWORD nSessionType;  // 0 to 3; only 1 and 2 are supported
} VEK_STRUCT_OmadmSessionStart;
static_assert(sizeof(VEK_STRUCT_OmadmSessionStart) == 8, "session start record is 8 bytes");

typedef struct {
  DWORD dwSize;      // 12
  DWORD bNoSession;  // 1 when there was no session to cancel
  BYTE bFlag;        // 0
} VEK_STRUCT_OmadmSessionCancel;
static_assert(sizeof(VEK_STRUCT_OmadmSessionCancel) == 12 && offsetof(VEK_STRUCT_OmadmSessionCancel, bFlag) == 8,
              "session cancel record is 12 bytes");

// Response states of VEK_STRUCT_OmadmNIAlertResponse.
#define VEK_OMADM_RESPONSE_ACCEPTED 0  // sent with a non-zero selection
#define VEK_OMADM_RESPONSE_FAILED 1    // the module refused the answer
#define VEK_OMADM_RESPONSE_NONE 2      // nothing to send, or sent with selection 0
typedef struct {
  DWORD dwSize;  // 12
  DWORD nResponseState;
  BYTE bFlag;  // 0
} VEK_STRUCT_OmadmNIAlertResponse;
static_assert(sizeof(VEK_STRUCT_OmadmNIAlertResponse) == 12 && offsetof(VEK_STRUCT_OmadmNIAlertResponse, bFlag) == 8,
              "alert response record is 12 bytes");

// ---- NAM programming and activation
// The SPC (0 to 999999) is validated by the module and kept for the writes
// that need it until the module is ready again (VekIsModemReady) or shutdown.
VEKAPI VEK_RCODE VekPstUnlock(DWORD dwSpc, DWORD dwTimeout);
// The setters keep their value for the commit; the MDN and MIN are also
// written to the module at once and the ACCOLC is written at once and again
// at the commit. Each reports its own module write.
VEKAPI VEK_RCODE VekSetMobileDirNum(WORD wNam, const WCHAR* pszMdn, DWORD dwTimeout);
// The MIN: ten decimal digits.
VEKAPI VEK_RCODE VekSetIMSI(WORD wNam, const WCHAR* pszMin, DWORD dwTimeout);
// Home SID in the low half, home NID in the high half.
VEKAPI VEK_RCODE VekPstSetHomeSidNid(WORD wNam, DWORD dwSidNid, DWORD dwTimeout);
VEKAPI VEK_RCODE VekPstSetAccolc(WORD wNam, WORD wAccolc, DWORD dwTimeout);
// The commit: ACCOLC, then a manual activation when the MDN, MIN and home
// SID/NID all changed; then the commit result is 1 and the client is told, from
// a thread of its own, that the module went away (it restarts). 5 with nothing
// pending, or with only the home SID/NID pending, which reaches the module
// only with the MDN and MIN: no commit result, no notice, the pending values
// kept. The two leading arguments are not used.
VEKAPI VEK_RCODE VekPstLock(DWORD dwReserved1, DWORD dwReserved2, WORD* pwCommitResult, WORD* pwFailureMask,
                            DWORD dwTimeout);
// 10 before start-up; no technology check.
VEKAPI VEK_RCODE VekActivateAutomatic(CHAR* pszActivationCode);
// 1 when the module is activated, else 0.
VEKAPI VEK_RCODE VekGetActivationStatus(WORD* pwStatus, DWORD dwTimeout);
// Call type 257 starts a data session and keeps its id; call type 0 runs an
// automatic activation with the number as its code.
VEKAPI VEK_RCODE VekSetCallOriginateCmd(DWORD dwCallType, const WCHAR* pszNumber, DWORD dwTimeout);
// Stops the data session VekSetCallOriginateCmd started; 19 when none.
VEKAPI VEK_RCODE VekSetCallDisconnectCmd(void);
VEKAPI VEK_RCODE VekGetCallConnectionState(DWORD* pdwState, DWORD dwTimeout);
// Type 2 resets the module to its factory defaults; others answer 18.
VEKAPI VEK_RCODE VekRtnReset(DWORD dwResetType, DWORD dwTimeout);
// The module takes no A-key: 18, and the key is neither written nor logged.
VEKAPI VEK_RCODE VekSetAKey(const WCHAR* pszAKey, DWORD dwTimeout);
// Over-the-air provisioning is disabled: 1.
VEKAPI VEK_RCODE VekGetIOTADisable(DWORD* pdwDisabled, DWORD dwTimeout);

// ---- Mobile IP profiles and HDR credentials
// Profile writes take the kept SPC and take effect after a module reset.
VEKAPI VEK_RCODE VekPstSetDsQcMip(WORD wMode, DWORD dwTimeout);
VEKAPI VEK_RCODE VekPstGetDsQcMip(DWORD* pdwMode, DWORD dwTimeout);
VEKAPI VEK_RCODE VekPstSetDsMipActiveProf(WORD wIndex, DWORD dwTimeout);
// A profile's general fields. An NAI length of 0 leaves the NAI; the SPI
// enable arguments are not used. 18 (not 17) before start-up.
VEKAPI VEK_RCODE VekPstSetDsMipGenUser(WORD wIndex, WORD wNaiLength, const WCHAR* pszNai, WORD wMnHaSpiEnable,
                                       DWORD dwMnHaSpi, WORD wMnAaaSpiEnable, DWORD dwMnAaaSpi,
                                       WORD wReverseTunneling, DWORD dwHomeAddress, DWORD dwPrimaryHomeAgent,
                                       DWORD dwSecondaryHomeAgent);
// An SPI enable is 1 unless its SPI is 0xFFFFFFFF (not set). The NAI buffer
// holds wNaiSize wide characters, terminator included.
VEKAPI VEK_RCODE VekPstGetDsMipGenUser(WORD wIndex, WORD wNaiSize, WCHAR* pszNai, WORD* pwMnHaSpiEnable,
                                       DWORD* pdwMnHaSpi, WORD* pwMnAaaSpiEnable, DWORD* pdwMnAaaSpi,
                                       WORD* pwReverseTunneling, DWORD* pdwHomeAddress, DWORD* pdwPrimaryHomeAgent,
                                       DWORD* pdwSecondaryHomeAgent);
// The shared secrets (write only). A missing text or a length of 0 leaves
// that secret; 4 when both are left. 18 (not 17) before start-up.
VEKAPI VEK_RCODE VekPstSetDsMipSsUserProf(WORD wIndex, WORD wMnHaLength, const WCHAR* pszMnHaSecret,
                                          WORD wMnAaaLength, const WCHAR* pszMnAaaSecret);
// The module does not give the secrets back: both outputs become empty texts.
VEKAPI VEK_RCODE VekPstGetDsMipSsUserProf(WORD wIndex, WORD wMnHaLength, WCHAR* pszMnHaSecret, WORD wMnAaaLength,
                                          DWORD dwReserved, WCHAR* pszMnAaaSecret);
// The enabled flags of profiles 0 to 5; a profile that cannot be read counts
// as not enabled.
VEKAPI VEK_RCODE VekPstGetDsMipEnableProf(VEK_STRUCT_MipEnabledProfiles* pProfiles, DWORD dwTimeout);
VEKAPI VEK_RCODE VekGetMipErrCode(WORD* pwError, DWORD dwTimeout);
// The module's own profile functions with the kept SPC; 10 before start-up, no
// technology check. Null pointers leave (write) or skip (read) a field.
VEKAPI VEK_RCODE VekSetMobileIPProfile(BYTE bIndex, BYTE* pbEnabled, ULONG* pulHomeAddress, ULONG* pulPrimaryHa,
                                       ULONG* pulSecondaryHa, BYTE* pbReverseTunneling, CHAR* pszNai,
                                       ULONG* pulMnHaSpi, ULONG* pulMnAaaSpi, CHAR* pszMnHaSecret,
                                       CHAR* pszMnAaaSecret);
VEKAPI VEK_RCODE VekGetMobileIPProfile(BYTE bIndex, BYTE* pbEnabled, ULONG* pulHomeAddress, ULONG* pulPrimaryHa,
                                       ULONG* pulSecondaryHa, BYTE* pbReverseTunneling, BYTE bNaiSize, CHAR* pszNai,
                                       ULONG* pulMnHaSpi, ULONG* pulMnAaaSpi);
// The module keeps no HDR credentials: 18 (not supported by the module); a
// read also leaves an empty text. A set with a missing or empty text is 4,
// before start-up 5.
VEKAPI VEK_RCODE VekPstGetHdrUserId(WCHAR* pszUserId, DWORD dwReserved, DWORD dwTimeout);
VEKAPI VEK_RCODE VekPstSetHdrUserId(const WCHAR* pszUserId, DWORD dwTimeout);
VEKAPI VEK_RCODE VekPstGetHdrPassword(WCHAR* pszPassword, DWORD dwReserved, DWORD dwTimeout);
VEKAPI VEK_RCODE VekPstSetHdrPassword(const WCHAR* pszPassword, DWORD dwTimeout);

// ---- OMA-DM sessions and the OMA extension service: 10 (not 17) before
// start-up.
VEKAPI VEK_RCODE VekGetOMADMConfig(VEK_STRUCT_OmadmConfig* pConfig, DWORD dwTimeout);
// Both masks must agree on a feature: all its bits set turn it on, all clear
// turn it off, anything else leaves it. The second argument is not used.
VEKAPI VEK_RCODE VekSetOMADMConfig(const VEK_STRUCT_OmadmConfig* pConfig, DWORD dwReserved, DWORD dwTimeout);
// *pdwFailed becomes 1 when the module refused the session (result 1100).
VEKAPI VEK_RCODE VekStartOMADMSession(const VEK_STRUCT_OmadmSessionStart* pRequest, DWORD* pdwFailed,
                                      DWORD dwTimeout);
VEKAPI VEK_RCODE VekCancelOMADMSession(VEK_STRUCT_OmadmSessionCancel* pCancel, DWORD dwTimeout);
// Answers the pending network-initiated alerts (PRL update first, then device
// configuration) with the selection: 0 declines, any other value accepts.
VEKAPI VEK_RCODE VekSetOMADMNIAlertResponse(WORD wSelection, VEK_STRUCT_OmadmNIAlertResponse* pResponse,
                                            DWORD dwTimeout);
// The OMA extension forwarders: 0, or 1100 when the module refuses.
VEKAPI VEK_RCODE VekSetOMAEXEventReport(void);
VEKAPI VEK_RCODE VekOMAEXSessionStart(BYTE* pbSessionType);
VEKAPI VEK_RCODE VekOMAEXSessionCancel(void);
VEKAPI VEK_RCODE VekOMAEXSelection(BYTE* pbSelection);
VEKAPI VEK_RCODE VekOMAEXGetSettings(BYTE* pb1, BYTE* pb2, BYTE* pb3, BYTE* pb4, BYTE* pb5, BYTE* pb6);
VEKAPI VEK_RCODE VekOMAEXSetSettings(BYTE* pb1, BYTE* pb2, BYTE* pb3, BYTE* pb4, BYTE* pb5, BYTE* pb6);
VEKAPI VEK_RCODE VekOMAEXGetSessionInfo(omaSessionInfo* pInfo);
VEKAPI VEK_RCODE VekOMAEXInit(void);
VEKAPI VEK_RCODE VekOMAEXShutdown(void);
