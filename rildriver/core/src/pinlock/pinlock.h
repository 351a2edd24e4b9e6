// The security family: the phone's locked state and its unlocking with a PIN
// (or a PUK and a new PIN), the SIM facility locks and their passwords, the
// user identity (ESN or IMSI) and call barring.
//
// The lock requests go to the bridge's SIM functions, which report a card's
// refusal as a +CME ERROR number; the barring requests go to the outside
// library's supplementary-service functions through CRadio's own binding.
// Passwords, PINs and PUKs never reach the log; the request records that carry
// them are wiped once queued.
#pragma once

#include <cstddef>

#include <windows.h>

#include <ril.h>

// ---- the request record every security handler queues ----
#define SECURITY_PASSWORD_CHARS 256u
typedef struct {
  DWORD dwFacilityOrType;    // lock facility (1..10) or barring type (1..9)
  DWORD dwStatusOrClasses;   // lock status (set-locking) or the converted info classes (barring)
  DWORD dwKindOrStatus;      // old password kind (change-locking-password) or barring status (set-barring)
  char szPassword[SECURITY_PASSWORD_CHARS];     // PIN, facility password or old barring password
  char szNewPassword[SECURITY_PASSWORD_CHARS];  // new PIN or new password
} SecurityRequest;
static_assert(sizeof(SecurityRequest) == 524, "a security request is 524 bytes");
static_assert(offsetof(SecurityRequest, szPassword) == 12 && offsetof(SecurityRequest, szNewPassword) == 268,
              "security request passwords at 12 and 268");

// ---- the bridge's SIM records, as the driver fills and reads them ----
#define PINLOCK_SIM_PASSWORD_CHARS 256u
// VekSetSimVerifyOrlo: verify the PIN, or unblock with the PUK and a new PIN.
typedef struct {
  DWORD dwSize;  // 520
  char szPassword[PINLOCK_SIM_PASSWORD_CHARS];
  char szNewPassword[PINLOCK_SIM_PASSWORD_CHARS];  // empty for a plain verification
  DWORD dwError;                                   // out: +CME ERROR number
} PINLOCK_SIMVERIFY;
static_assert(sizeof(PINLOCK_SIMVERIFY) == 520 && offsetof(PINLOCK_SIMVERIFY, dwError) == 516,
              "verification record is 520 bytes, error detail at 516");
// VekSetSimPasswordOrlo: change or unblock a PIN.
typedef struct {
  DWORD dwSize;  // 528
  DWORD dwFacility;
  DWORD dwError;      // out
  DWORD dwOperation;  // PINLOCK_PWDOP_*
  char szOldPassword[PINLOCK_SIM_PASSWORD_CHARS];
  char szNewPassword[PINLOCK_SIM_PASSWORD_CHARS];
} PINLOCK_SIMPASSWORD;
static_assert(sizeof(PINLOCK_SIMPASSWORD) == 528 && offsetof(PINLOCK_SIMPASSWORD, szOldPassword) == 16 &&
                  offsetof(PINLOCK_SIMPASSWORD, szNewPassword) == 272,
              "password record is 528 bytes");
// VekSetSimLockOrlo: enable or disable a facility lock.
typedef struct {
  DWORD dwSize;  // 272
  DWORD dwEnable;  // 0 or 1
  DWORD dwFacility;
  DWORD dwError;  // out
  char szPassword[PINLOCK_SIM_PASSWORD_CHARS];
} PINLOCK_SIMLOCK;
static_assert(sizeof(PINLOCK_SIMLOCK) == 272 && offsetof(PINLOCK_SIMLOCK, szPassword) == 16,
              "lock record is 272 bytes");
// VekGetSimLockOrlo: read a facility lock.
typedef struct {
  DWORD dwSize;     // 268
  DWORD dwEnabled;  // out: non-zero when enabled
  DWORD dwFacility;
  char szPassword[PINLOCK_SIM_PASSWORD_CHARS];
} PINLOCK_SIMLOCKSTATE;
static_assert(sizeof(PINLOCK_SIMLOCKSTATE) == 268 && offsetof(PINLOCK_SIMLOCKSTATE, szPassword) == 12,
              "lock state record is 268 bytes");

// Operations of the password change.
#define PINLOCK_PWDOP_CHANGE_PIN1 1u
#define PINLOCK_PWDOP_CHANGE_PIN2 2u
#define PINLOCK_PWDOP_UNBLOCK_PIN1 3u
#define PINLOCK_PWDOP_UNBLOCK_PIN2 4u

// SIM status values the lock requests set.
#define PINLOCK_SIMSTATUS_READY 0u
#define PINLOCK_SIMSTATUS_NOTREACHABLE 2u
#define PINLOCK_SIMSTATUS_PUKREQUIRED 8u
// Broadcast (without data) when the card cannot be reached.
#define RIL_NOTIFY_SIMNOTACCESSIBLE 0x00400001u

// The barring password field of the outside library's records: four characters.
#define PINLOCK_BARRING_PASSWORD_CHARS 4u
// The identity answer of a GSM module: 256 bytes, the IMSI as narrow text.
#define PINLOCK_IMSI_ANSWER_SIZE 256u
// The identity answer of a CDMA module: eight hexadecimal digits, no terminator.
#define PINLOCK_ESN_ANSWER_SIZE 8u

// ---- tables ----
// The HRESULT of a +CME ERROR number (E_FAIL for a number the table lacks).
HRESULT CmeErrorToHResult(DWORD dwCme);
// The outside library's supplementary-service reason of a barring type
// (types 0..9; 0 for any other).
BYTE BarringReason(DWORD dwType);
// The info classes a barring request keeps: the eight class bits, and the SMS
// bit (8) only when the classes are exactly 8.
DWORD ConvertBarringClasses(DWORD dwClasses);
// The password operation of a change-locking-password request.
DWORD PasswordOperation(DWORD dwKind, DWORD dwFacility);
// Whether a locked state is one that waits for a PUK.
BOOL IsPukLockedState(DWORD dwState);
// The IMSI text of a GSM identity: the MCC in three digits, the MNC in the
// digits the IMSI gives it (two or three), the MSIN. 0 when it does not fit
// cchOut (terminator included), else the characters written.
size_t FormatImsi(DWORD dwMcc, DWORD dwMnc, const char* pszMsin, char* pszOut, size_t cchOut);

// ---- request handlers (IOCTL functions) ----
HRESULT RILDrv_GetUserIdentity(DWORD_PTR dwOpenData);
HRESULT RILDrv_GetPhoneLockedState(DWORD_PTR dwOpenData);
HRESULT RILDrv_UnlockPhone(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD cbIn);
HRESULT RILDrv_GetLockingStatus(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD cbIn);
HRESULT RILDrv_SetLockingStatus(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD cbIn);
HRESULT RILDrv_ChangeLockingPassword(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD cbIn);
HRESULT RILDrv_GetCallBarringStatus(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD cbIn);
HRESULT RILDrv_SetCallBarringStatus(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD cbIn);
HRESULT RILDrv_ChangeCallBarringPassword(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD cbIn);

// Two hexadecimal characters (digits, 'A' to 'F') as one byte.
BYTE HexPairToByte(const char* pszPair);
// Converts the text pair by pair while a whole pair is left and the output has
// room; stores the bytes written and returns 1.
int HexStringToBytes(const char* pszText, size_t cchText, BYTE* pbOut, size_t cbOut, size_t* pcbWritten);
