// The exported C functions of modembridge for a GSM/UMTS module: identity and
// network selection with the PLMN scan, the SIM's PINs and locks, and the
// packet-data profile and session. The scan record (VEK_STRUCT_PlmnSelection)
// and the system status record are in vekbridge.h and veknotifyvariant.h.
//
// Records belong to the caller, who sets their size word; the bridge writes
// only the fields a comment names as written. Trailing time-out arguments are
// ignored. PINs, PUKs and passwords are never logged.
#pragma once

#include "vekbridge.h"

// ---- Identity

// The IMEI (VekGetImei), 76 bytes.
typedef struct {
  DWORD dwSize;          // written 76
  WCHAR wszImei[36];     // at most 16 characters and a terminator
} VEK_STRUCT_Imei;
static_assert(sizeof(VEK_STRUCT_Imei) == 76, "IMEI record is 76 bytes");

#define VEK_PHONEBOOK_OWN_NUMBER 3
#define VEK_PHONEBOOK_NUMBER_SIZE 40
// One phonebook entry (VekGetPhonebookEntry), 128 bytes; only the own
// number is served.
typedef struct {
  DWORD dwSize;
  DWORD dwValid;          // written 1 on success
  DWORD dwPhonebook;      // in: VEK_PHONEBOOK_OWN_NUMBER
  BYTE abReserved[64];    // not touched
  DWORD dwNumberLength;   // 76
  CHAR szNumber[VEK_PHONEBOOK_NUMBER_SIZE];  // 80: zero-filled, then the number and its terminator
  BYTE bValid;            // 120: 1 success, 0 failure
  BYTE bInternational;    // 1 when the number holds "+"
  BYTE bReserved1;        // not touched
  BYTE bReserved2;        // written 0
  DWORD dwStatus;         // 124: 0 success, 5 failure
} VEK_STRUCT_PhonebookEntry;
static_assert(sizeof(VEK_STRUCT_PhonebookEntry) == 128, "phonebook entry is 128 bytes");
static_assert(offsetof(VEK_STRUCT_PhonebookEntry, dwNumberLength) == 76 &&
                  offsetof(VEK_STRUCT_PhonebookEntry, szNumber) == 80 &&
                  offsetof(VEK_STRUCT_PhonebookEntry, bValid) == 120 &&
                  offsetof(VEK_STRUCT_PhonebookEntry, dwStatus) == 124,
              "phonebook entry fields");

// ---- SIM PINs and locks

// PIN lock facilities in the platform's numbering (the +CLCK codes "CS", "PS",
// "PF", "SC", "P2", "FD", "PN", "PU", "PP", "PC" are 1 to 10). The bridge
// serves the SIM PIN lock (PIN1) and the fixed-dialling lock (PIN2).
#define VEK_LOCKFACILITY_SIM 4            // "SC"
#define VEK_LOCKFACILITY_FIXED_DIALING 6  // "FD"
#define VEK_NUM_LOCKFACILITIES 11

#define VEK_SIM_PASSWORD_SIZE 256

// Reading a lock (VekGetSimLockOrlo), 268 bytes.
typedef struct {
  DWORD dwSize;
  BYTE bEnabled;          // written: 1 enabled, 0 disabled
  BYTE abEnabledRest[3];  // not touched
  DWORD dwFacility;
  CHAR szPassword[VEK_SIM_PASSWORD_SIZE];  // not read
} VEK_STRUCT_SimLockState;
static_assert(sizeof(VEK_STRUCT_SimLockState) == 268 && offsetof(VEK_STRUCT_SimLockState, szPassword) == 12,
              "lock state record is 268 bytes");

// Setting a lock (VekSetSimLockOrlo), 272 bytes.
typedef struct {
  DWORD dwSize;
  BYTE bEnable;           // non-zero enables
  BYTE abEnableRest[3];
  DWORD dwFacility;
  DWORD dwError;          // written on failure: +CME ERROR number
  CHAR szPassword[VEK_SIM_PASSWORD_SIZE];
} VEK_STRUCT_SimLock;
static_assert(sizeof(VEK_STRUCT_SimLock) == 272 && offsetof(VEK_STRUCT_SimLock, szPassword) == 16,
              "lock record is 272 bytes");

// Operations of VekSetSimPasswordOrlo.
#define VEK_SIMPWD_CHANGE_PIN1 1
#define VEK_SIMPWD_CHANGE_PIN2 2
#define VEK_SIMPWD_UNBLOCK_PIN1 3
#define VEK_SIMPWD_UNBLOCK_PIN2 4

// Changing or unblocking a PIN (VekSetSimPasswordOrlo), 528 bytes.
typedef struct {
  DWORD dwSize;
  DWORD dwFacility;       // 1 to 10
  DWORD dwError;          // written on failure: +CME ERROR number
  DWORD dwOperation;      // VEK_SIMPWD_*
  CHAR szOldPassword[VEK_SIM_PASSWORD_SIZE];  // the old PIN, or the PUK
  CHAR szNewPassword[VEK_SIM_PASSWORD_SIZE];
} VEK_STRUCT_SimPassword;
static_assert(sizeof(VEK_STRUCT_SimPassword) == 528 && offsetof(VEK_STRUCT_SimPassword, szOldPassword) == 16 &&
                  offsetof(VEK_STRUCT_SimPassword, szNewPassword) == 272,
              "password record is 528 bytes");

// Verifying or unblocking the current PIN (VekSetSimVerifyOrlo), 520 bytes.
typedef struct {
  DWORD dwSize;
  CHAR szPassword[VEK_SIM_PASSWORD_SIZE];     // the PIN, or the PUK when a new PIN follows
  CHAR szNewPassword[VEK_SIM_PASSWORD_SIZE];  // empty for a plain verification
  DWORD dwError;                              // written on failure: +CME ERROR number
} VEK_STRUCT_SimVerify;
static_assert(sizeof(VEK_STRUCT_SimVerify) == 520 && offsetof(VEK_STRUCT_SimVerify, dwError) == 516,
              "verification record is 520 bytes");

// Attempt kinds of VekGetPinStatus.
#define VEK_PINSTATUS_PIN1 0
#define VEK_PINSTATUS_PIN2 1
#define VEK_PINSTATUS_PUK1 2
#define VEK_PINSTATUS_PUK2 3

// Locked states of VekGetSimVerifyOrlo (the platform's numbering; the bridge
// reports these six).
#define VEK_LOCKEDSTATE_UNKNOWN 0
#define VEK_LOCKEDSTATE_READY 1
#define VEK_LOCKEDSTATE_SIM_PIN 2
#define VEK_LOCKEDSTATE_SIM_PUK 3
#define VEK_LOCKEDSTATE_SIM_PIN2 7
#define VEK_LOCKEDSTATE_SIM_PUK2 8

// ---- Packet data

#define VEK_PROFILE_APN_CHARS 102
#define VEK_PROFILE_USER_CHARS 128
#define VEK_PROFILE_PASSWORD_CHARS 128
#define VEK_PROFILE_NAME_CHARS 32

// The default packet-data profile (VekGetGsmProfileBasic, VekSetGsmProfileBasic),
// 864 bytes. The password is written by the caller and never read back.
typedef struct {
  DWORD dwSize;               // written 864
  BYTE bContextId;            // written 1
  BYTE bSecondId;             // written 1
  WORD wReserved1;
  DWORD dwPdpType;
  BYTE bDataCompression;      // written 0
  BYTE bHeaderCompression;    // written 0
  BYTE bDynamicAddress;       // 1 no fixed address; 0 a fixed address follows
  BYTE bReserved2;
  DWORD dwAddressLength;      // 4 for a fixed address
  BYTE abAddress[16];         // the IPv4 address in its first 4 bytes, most significant first
  WCHAR wszApn[VEK_PROFILE_APN_CHARS];                 // 36
  DWORD dwReserved3;          // 240: written 0
  DWORD dwReserved4;
  DWORD dwAuthentication;     // 248
  WCHAR wszUserName[VEK_PROFILE_USER_CHARS];           // 252
  WCHAR wszPassword[VEK_PROFILE_PASSWORD_CHARS];       // 508: written as zeros
  WCHAR wszProfileName[VEK_PROFILE_NAME_CHARS];        // 764
  DWORD adwValue[2];          // 828: written 127 each
  BYTE abReserved5[4];        // written 0
  DWORD dwReserved6;          // written 0
  BYTE bReserved7;            // written 0
  BYTE abReserved8[15];
  DWORD dwReserved9;          // 860: written 0
} VEK_STRUCT_GsmProfileBasic;
static_assert(sizeof(VEK_STRUCT_GsmProfileBasic) == 864, "GSM profile is 864 bytes");
static_assert(offsetof(VEK_STRUCT_GsmProfileBasic, abAddress) == 20 &&
                  offsetof(VEK_STRUCT_GsmProfileBasic, wszApn) == 36 &&
                  offsetof(VEK_STRUCT_GsmProfileBasic, dwAuthentication) == 248 &&
                  offsetof(VEK_STRUCT_GsmProfileBasic, wszUserName) == 252 &&
                  offsetof(VEK_STRUCT_GsmProfileBasic, wszPassword) == 508 &&
                  offsetof(VEK_STRUCT_GsmProfileBasic, wszProfileName) == 764 &&
                  offsetof(VEK_STRUCT_GsmProfileBasic, adwValue) == 828 &&
                  offsetof(VEK_STRUCT_GsmProfileBasic, bReserved7) == 844 &&
                  offsetof(VEK_STRUCT_GsmProfileBasic, dwReserved9) == 860,
              "GSM profile fields");

// The fixed profile summary (VekGetGsmProfileSummary), 80 bytes.
typedef struct {
  DWORD dwSize;         // written 80
  DWORD adwFlags[4];    // written 1 each
  BYTE abReserved[60];  // not touched
} VEK_STRUCT_GsmProfileSummary;
static_assert(sizeof(VEK_STRUCT_GsmProfileSummary) == 80, "profile summary is 80 bytes");

// The packet session state (VekGetPktSessionStatusEx).
typedef struct {
  DWORD dwReserved;   // not written
  DWORD dwValid;      // written 1
  BYTE bActive;       // 1 while a session is up
  BYTE bReserved;     // written 0
  BYTE abPad[2];
} VEK_STRUCT_PktSessionStatus;
static_assert(sizeof(VEK_STRUCT_PktSessionStatus) == 12 && offsetof(VEK_STRUCT_PktSessionStatus, bActive) == 8,
              "packet session state record");

// PLMN selection modes of VekSetPLMNMode (the mode word of the record).
#define VEK_PLMNMODE_DETACH ((DWORD)-1)
#define VEK_PLMNMODE_AUTOMATIC 0
#define VEK_PLMNMODE_MANUAL_UMTS 1
#define VEK_PLMNMODE_MANUAL_GSM 2

// ---- Identity, network selection and the PLMN scan
VEKAPI VEK_RCODE VekGetNetworkProviderID(WCHAR* pszName, DWORD dwSize, DWORD dwTimeout);
VEKAPI VEK_RCODE VekGetGsmIMSI(WCHAR* pszMsin, DWORD dwSize, DWORD* pdwMcc, DWORD* pdwMnc, DWORD dwTimeout);
VEKAPI VEK_RCODE VekGetImei(VEK_STRUCT_Imei* pImei, DWORD dwTimeout);
VEKAPI VEK_RCODE VekGetPhonebookEntry(VEK_STRUCT_PhonebookEntry* pEntry, DWORD dwTimeout);
VEKAPI VEK_RCODE VekGetPLMNMode(DWORD* pdwMode, DWORD dwTimeout);
VEKAPI VEK_RCODE VekSetPLMNMode(VEK_STRUCT_PlmnSelection stSelection, DWORD dwTimeout);
VEKAPI VEK_RCODE VekStartPLMNSearch(DWORD dwTimeout);
VEKAPI VEK_RCODE VekSetHostStartup(BYTE bStart, DWORD dwTimeout);

// ---- SIM PINs and locks
VEKAPI VEK_RCODE VekGetPinStatus(DWORD dwKind, BYTE* pbCount);
VEKAPI VEK_RCODE VekGetSimLockOrlo(VEK_STRUCT_SimLockState* pState, DWORD dwTimeout);
VEKAPI VEK_RCODE VekSetSimLockOrlo(VEK_STRUCT_SimLock* pLock, DWORD dwTimeout);
VEKAPI VEK_RCODE VekSetSimPasswordOrlo(VEK_STRUCT_SimPassword* pPassword, DWORD dwTimeout);
VEKAPI VEK_RCODE VekGetSimVerifyOrlo(DWORD* pdwLockedState, DWORD dwTimeout);
VEKAPI VEK_RCODE VekSetSimVerifyOrlo(VEK_STRUCT_SimVerify* pVerify, DWORD dwTimeout);
// Not implemented on any module (1 once a GSM module is selected).
VEKAPI VEK_RCODE VekGetSimLock(void* pRecord, DWORD dwTimeout);
VEKAPI VEK_RCODE VekSetSimLock(void* pRecord, DWORD dwTimeout);
VEKAPI VEK_RCODE VekSetSimPassword(void* pRecord, DWORD dwTimeout);

// ---- Packet-data profile and session
VEKAPI VEK_RCODE VekGetGsmProfileBasic(VEK_STRUCT_GsmProfileBasic* pProfile, DWORD dwTimeout);
VEKAPI VEK_RCODE VekSetGsmProfileBasic(VEK_STRUCT_GsmProfileBasic stProfile, DWORD dwTimeout);
VEKAPI VEK_RCODE VekGetGsmProfileSummary(VEK_STRUCT_GsmProfileSummary* pSummary, DWORD dwTimeout);
VEKAPI VEK_RCODE VekActivateProfile(DWORD dwContextId, BYTE bActivate, DWORD dwTimeout);
VEKAPI VEK_RCODE VekGetPktSessionStatusEx(VEK_STRUCT_PktSessionStatus* pStatus, DWORD dwTimeout);
VEKAPI VEK_RCODE VekGetIPAddress(WCHAR* pszAddress, DWORD dwSize, DWORD dwTimeout);
VEKAPI VEK_RCODE VekGetTrafficStatistics(DWORD* pdwTransmitted, DWORD* pdwReceived, DWORD dwTimeout);
// Not implemented on any module (1 once a GSM module is selected).
VEKAPI VEK_RCODE VekGetProfile(DWORD_PTR, DWORD_PTR, DWORD_PTR);
VEKAPI VEK_RCODE VekSetProfile(DWORD_PTR, DWORD_PTR, DWORD_PTR);
VEKAPI VEK_RCODE VekGetProfileSummary(DWORD_PTR, DWORD_PTR);
VEKAPI VEK_RCODE VekGetPktSessionStatus(DWORD_PTR, DWORD_PTR);
