// PINs, locks, identity and call barring: the RILDrv_ handlers, which check
// the caller's input and queue a SecurityRequest, and the CRadio executors of
// the same names, which run on the command thread and call the card through
// the bridge or the network through the supplementary-service functions.
#include "pinlock/pinlock.h"

#include <cstdio>
#include <cstring>

#include <commonkit.h>

#include "byteorder.h"
#include "instance.h"
#include "ioctl_table.h"
#include "radio.h"
#include "response.h"
#include "rildefs.h"
#include "rildrv.h"
#include "util.h"

namespace {

// Request functions of the family (IOCTL code 0x03000000 + 4 x function).
const DWORD kFnGetUserIdentity = 74;
// By the formula above, function 75 has the code 0x0300012C and function 82 the code 0x03000148.
const DWORD kFnGetPhoneLockedState = 75;
const DWORD kFnUnlockPhone = 76;
const DWORD kFnGetLockingStatus = 77;
const DWORD kFnSetLockingStatus = 78;
const DWORD kFnChangeLockingPassword = 79;
const DWORD kFnGetCallBarringStatus = 80;
const DWORD kFnSetCallBarringStatus = 81;
const DWORD kFnChangeCallBarringPassword = 82;

// Passed to each bridge function called in the executors below. The supplementary-service calls
// for barring take no timeout.
const DWORD kModemTimeoutMs = 8000;

// Where the fields of each IOCTL input sit. An optional password is a flag
// word (1 when given) and its 256-character field.
const DWORD kPasswordField = SECURITY_PASSWORD_CHARS;
// 4 + 256 = 260 bytes. The field takes up its full room even when the flag word is 0, so whatever
// follows it stays at a fixed offset.
const DWORD kOptionalPasswordField = 4 + SECURITY_PASSWORD_CHARS;
// Unlock: password, then the optional new password.
const DWORD kUnlockNewPasswordAt = kPasswordField;
// Get / set locking status: facility, optional password, (status).
const DWORD kLockPasswordAt = 4;
// 4 + 260 = 264, so a set request needs at least 268 bytes while a get request ends at 264.
const DWORD kLockStatusAt = kLockPasswordAt + kOptionalPasswordField;
// Change locking password: facility, kind, old, new.
const DWORD kChangeOldAt = 8;
// 8 + 256 = 264; with the new password behind it the whole input is 520 bytes.
const DWORD kChangeNewAt = kChangeOldAt + kPasswordField;
// Get / set barring: type, classes, optional password, (status).
const DWORD kBarringPasswordAt = 8;
// 8 + 260 = 268, which makes a set request at least 272 bytes long.
const DWORD kBarringStatusAt = kBarringPasswordAt + kOptionalPasswordField;
// Change barring password: type, old, new.
const DWORD kBarringOldAt = 4;
// 4 + 256 = 260; with the new password the input is 516 bytes.
const DWORD kBarringNewAt = kBarringOldAt + kPasswordField;

// The facility range is used for a log message in RILDrv_ChangeLockingPassword. The barring type
// range below it, in contrast, decides whether a request is refused.
const DWORD kFacilityFirst = RIL_LOCKFACILITY_CNTRL;
const DWORD kFacilityLast = RIL_LOCKFACILITY_CORPPERS;
const DWORD kBarringTypeFirst = RIL_BARRTYPE_ALLOUTGOING;
const DWORD kBarringTypeLast = RIL_BARRTYPE_ALLINCOMINGBARRING;
// Keeps the classes within the one byte that the supplementary-service functions take.
const DWORD kInfoClassBits = 0xFF;
const DWORD kInfoClassSms = 0x8;

// +CME ERROR number -> HRESULT of the answer.
struct CmeRow {
  DWORD dwCme;
  HRESULT hr;
};
// Searched from the front by CmeErrorToHResult, so the order of rows does not matter. Numbers
// without a row, such as 8, 9 or 19, become E_FAIL there.
constexpr CmeRow kCmeErrors[] = {
    {0, RIL_E_PHONEFAILURE},         {1, RIL_E_NOCONNECTION},         {2, RIL_E_LINKRESERVED},
    {3, RIL_E_OPNOTALLOWED},         {4, RIL_E_OPNOTSUPPORTED},       {5, RIL_E_PHSIMPINREQUIRED},
    {6, RIL_E_PHFSIMPINREQUIRED},    {7, RIL_E_PHFSIMPUKREQUIRED},    {10, RIL_E_SIMNOTINSERTED},
    {11, RIL_E_SIMPINREQUIRED},      {12, RIL_E_SIMPUKREQUIRED},      {13, RIL_E_SIMFAILURE},
    {14, RIL_E_SIMBUSY},             {15, RIL_E_SIMWRONG},            {16, RIL_E_INCORRECTPASSWORD},
    {17, RIL_E_SIMPIN2REQUIRED},     {18, RIL_E_SIMPUK2REQUIRED},     {20, RIL_E_MEMORYFULL},
    {21, RIL_E_INVALIDINDEX},        {22, RIL_E_NOTFOUND},            {23, RIL_E_MEMORYFAILURE},
    {24, RIL_E_TEXTSTRINGTOOLONG},   {25, RIL_E_INVALIDTEXTSTRING},   {26, RIL_E_DIALSTRINGTOOLONG},
    {27, RIL_E_INVALIDDIALSTRING},   {30, RIL_E_NONETWORKSVC},        {31, RIL_E_NETWORKTIMEOUT},
    {32, RIL_E_EMERGENCYONLY},       {40, RIL_E_NETWKPINREQUIRED},    {41, RIL_E_NETWKPUKREQUIRED},
    {42, RIL_E_SUBSETPINREQUIRED},   {43, RIL_E_SUBSETPUKREQUIRED},   {44, RIL_E_SVCPINREQUIRED},
    {45, RIL_E_SVCPUKREQUIRED},      {46, RIL_E_CORPPINREQUIRED},     {47, RIL_E_CORPPUKREQUIRED},
};
static_assert(sizeof(kCmeErrors) / sizeof(kCmeErrors[0]) == 36, "36 +CME ERROR numbers have their own HRESULT");

// RIL barring type -> the outside library's reason.
constexpr BYTE kBarringReasons[] = {0, 7, 8, 9, 10, 11, 0, 12, 13, 14};
// The type is used directly as the index: type 5 gives reason 11 and type 7 gives 12. A new type
// at the end needs a new entry here, or BarringReason would read past the table.
static_assert(sizeof(kBarringReasons) == kBarringTypeLast + 1, "one reason per barring type 0..9");

// The PUK locked states.
constexpr DWORD kPukStates[] = {RIL_LOCKEDSTATE_SIM_PUK,       RIL_LOCKEDSTATE_PH_FSIM_PUK,
                                RIL_LOCKEDSTATE_PH_NET_PUK,    RIL_LOCKEDSTATE_PH_NETSUB_PUK,
                                RIL_LOCKEDSTATE_PH_SP_PUK,     RIL_LOCKEDSTATE_PH_CORP_PUK};

// Signatures for the untyped bridge entries, resolved through BridgeFn. The executors treat 0 as
// success. The record-based functions take one in-out structure that carries both the input and
// any detail of the result.
typedef DWORD (*PFN_VEKGETSIMVERIFYORLO)(DWORD* pdwLockedState, DWORD dwTimeout);
typedef DWORD (*PFN_VEKSETSIMVERIFYORLO)(PINLOCK_SIMVERIFY* pRecord, DWORD dwTimeout);
typedef DWORD (*PFN_VEKSETSIMPASSWORDORLO)(PINLOCK_SIMPASSWORD* pRecord, DWORD dwTimeout);
typedef DWORD (*PFN_VEKSETSIMLOCKORLO)(PINLOCK_SIMLOCK* pRecord, DWORD dwTimeout);
typedef DWORD (*PFN_VEKGETSIMLOCKORLO)(PINLOCK_SIMLOCKSTATE* pRecord, DWORD dwTimeout);
typedef DWORD (*PFN_VEKGETESNORLO)(DWORD* pdwEsn, DWORD dwTimeout);
typedef DWORD (*PFN_VEKGETGSMIMSI)(WCHAR* pszMsin, DWORD cchMsin, DWORD* pdwMcc, DWORD* pdwMnc, DWORD dwTimeout);

HRESULT Fail(CResponse* pRsp, HRESULT hr) {
  pRsp->MakeError(hr);
  return hr;
}

// The common way to answer with a single state or status: four little-endian bytes as the blob.
// MakeOK follows only once the blob is in place.
HRESULT AnswerDword(CResponse* pRsp, DWORD dwValue) {
  BYTE rgb[4];
  WriteLE32(rgb, dwValue);
  if (!pRsp->SetBlob(rgb, sizeof(rgb))) return Fail(pRsp, E_OUTOFMEMORY);
  pRsp->MakeOK();
  return S_OK;
}

// Zeroes memory that held a secret, in a way the compiler keeps.
void Wipe(void* pv, size_t cb) {
  // Writes through a volatile pointer must be carried out, whereas a plain memset on memory that
  // is about to go out of scope may be optimised away.
  volatile BYTE* pb = static_cast<volatile BYTE*>(pv);
  for (size_t i = 0; i < cb; ++i) pb[i] = 0;
}

// A password field of the input: at most 255 characters, terminated.
void CopyPassword(const BYTE* pbField, char* pszOut) {
  // strnlen stops after 255 characters, so a field without a terminator is cut instead of being
  // read past its end. The output must have room for 256 characters.
  const char* psz = reinterpret_cast<const char*>(pbField);
  const size_t cch = strnlen(psz, SECURITY_PASSWORD_CHARS - 1);
  std::memcpy(pszOut, psz, cch);
  pszOut[cch] = 0;
}
// An optional password field: none (empty) unless its flag word is set.
void CopyOptionalPassword(const BYTE* pbFlagAndField, char* pszOut) {
  // With the flag at 0 the field's bytes are ignored, whatever they hold. Any other value counts
  // as set.
  if (ReadLE32(pbFlagAndField) == 0) {
    pszOut[0] = 0;
    return;
  }
  CopyPassword(pbFlagAndField + 4, pszOut);
}

// Reads the command's request; FALSE when it carries none.
BOOL ReadSecurityRequest(const BYTE* pData, DWORD cbData, SecurityRequest* pRequest) {
  // The record travels through the command queue as raw bytes, so its full size must be there. A
  // command queued without a request fails this test.
  if (!pData || cbData < sizeof(SecurityRequest)) return FALSE;
  std::memcpy(pRequest, pData, sizeof(SecurityRequest));
  // The last character of both fields is forced to 0, so later string functions stop inside the
  // record however the bytes were filled.
  pRequest->szPassword[SECURITY_PASSWORD_CHARS - 1] = 0;
  pRequest->szNewPassword[SECURITY_PASSWORD_CHARS - 1] = 0;
  return TRUE;
}

// Holds a request record and wipes it when it goes.
struct ScopedRequest {
  SecurityRequest request;
  // Clears padding as well as fields, because the whole structure is handed to the queue byte for
  // byte. It also leaves unset passwords as empty strings.
  ScopedRequest() { std::memset(&request, 0, sizeof(request)); }
  ~ScopedRequest() { Wipe(&request, sizeof(request)); }
  // With copying ruled out, a record cannot be duplicated by accident, for example by passing it
  // by value.
  ScopedRequest(const ScopedRequest&) = delete;
  ScopedRequest& operator=(const ScopedRequest&) = delete;
};

// Queues the request record; a missing client is answered hrNoClient.
HRESULT QueueSecurity(DWORD dwFunction, DWORD_PTR dwOpenData, HRESULT hrNoClient, const SecurityRequest* pRequest) {
  // The client check lives here for all handlers, but the error differs between requests, so each
  // passes its own hrNoClient. A NULL request is queued with size 0, for requests without input.
  if (!ExtractHandle(dwOpenData)) {
    KWLOG_C(u"RILDrv_%s : no client", RequestName(dwFunction));
    return hrNoClient;
  }
  return QueueRequest(dwFunction, dwOpenData, pRequest, pRequest ? sizeof(SecurityRequest) : 0);
}

// Barring input checks: the type in the table, classes that keep a class
// bit, passwords that fit the four-character fields.
bool BarringTypeKnown(DWORD dwType) { return dwType >= kBarringTypeFirst && dwType <= kBarringTypeLast; }
// 0 means that no class was given and is accepted. A nonzero value must keep a bit after
// conversion: 0x100 loses everything and is refused, 0x8 alone stays.
bool BarringClassesKnown(DWORD dwClasses) { return dwClasses == 0 || ConvertBarringClasses(dwClasses) != 0; }
// Looks at one character more than fits, which is enough to tell a password that is too long: four
// characters pass, and five or more give 5 and are refused.
bool BarringPasswordFits(const char* pszPassword) {
  return strnlen(pszPassword, PINLOCK_BARRING_PASSWORD_CHARS + 1) <= PINLOCK_BARRING_PASSWORD_CHARS;
}

// The barring type, classes and optional password that both barring status
// requests start with; false (logged) when they are refused.
bool ReadBarringInput(const char16_t* pszHandler, const BYTE* pbIn, SecurityRequest* pRequest) {
  // The type is stored before it is checked, so the request may hold a refused type when this
  // returns false. Callers must then drop the request.
  pRequest->dwFacilityOrType = ReadLE32(pbIn);
  const DWORD dwClasses = ReadLE32(pbIn + 4);
  CopyOptionalPassword(pbIn + kBarringPasswordAt, pRequest->szPassword);
  if (!BarringTypeKnown(pRequest->dwFacilityOrType) || !BarringClassesKnown(dwClasses) ||
      !BarringPasswordFits(pRequest->szPassword)) {
    KWLOG_C(u"%s: type %d, classes 0x%x or the password refused", pszHandler, pRequest->dwFacilityOrType, dwClasses);
    return false;
  }
  // Stores the converted classes, not the caller's. 0 in this field makes the executors pass NULL
  // for the class.
  pRequest->dwStatusOrClasses = ConvertBarringClasses(dwClasses);
  return true;
}

// A bridge SIM record: zero-filled with its size word set.
template <typename Record>
void StartRecord(Record* pRecord) {
  // Clearing comes first, since the size word would otherwise be wiped again. It also makes an
  // untouched dwError read as 0.
  std::memset(pRecord, 0, sizeof(*pRecord));
  pRecord->dwSize = sizeof(*pRecord);
}

// Runs a bridge SIM function that changes the card: E_NOTIMPL when it is not
// bound or the command carries no request; `fill` makes the record from the
// request. Request and record hold codes and are wiped after the call. A
// refusal answers the HRESULT of the record's +CME ERROR detail.
template <typename Record, typename Pfn, typename Fill>
HRESULT ChangeCard(CResponse* pRsp, Pfn pfn, const char16_t* pszFunction, const BYTE* pData, DWORD cbData, Fill fill) {
  // Declared before any check, so the codes are wiped on each return path, the early one included.
  ScopedRequest scoped;
  if (!pfn || !ReadSecurityRequest(pData, cbData, &scoped.request)) return Fail(pRsp, E_NOTIMPL);
  Record record;
  StartRecord(&record);
  // fill sets the fields that differ per function; the size word is already in place and must be
  // left alone.
  fill(scoped.request, &record);
  const DWORD rc = pfn(&record, kModemTimeoutMs);
  // The error detail has to be saved before the record is wiped, or each refusal would be looked
  // up as +CME ERROR 0.
  const DWORD dwError = record.dwError;
  Wipe(&record, sizeof(record));
  if (rc != 0) {
    KWLOG_C(u"%s returned error = %d, VEK error = %d", pszFunction, rc, dwError);
    return Fail(pRsp, CmeErrorToHResult(dwError));
  }
  pRsp->MakeOK();
  return S_OK;
}

// A narrow text into a four-character barring password field.
void CopyBarringPassword(const char* pszPassword, CHAR* pszField) {
  // Cuts the text at four characters and ends it, so the target needs five. The handlers have
  // already refused longer passwords, so nothing is lost for requests that came through them.
  const size_t cch = strnlen(pszPassword, PINLOCK_BARRING_PASSWORD_CHARS);
  std::memcpy(pszField, pszPassword, cch);
  pszField[cch] = 0;
}

}  // namespace

// ======== Tables ========

HRESULT CmeErrorToHResult(DWORD dwCme) {
  // A linear search over 36 rows; a number that is not listed falls through to E_FAIL.
  for (const CmeRow& row : kCmeErrors) {
    if (row.dwCme == dwCme) return row.hr;
  }
  return E_FAIL;
}

// The bounds check covers types from outside the table, which get reason 0 like types 0 and 6
// inside it.
BYTE BarringReason(DWORD dwType) { return dwType <= kBarringTypeLast ? kBarringReasons[dwType] : 0; }

// The SMS class survives only when it is the sole class asked for: 0x8 stays 0x8, while 0xF
// becomes 0x7. The comparison uses the unmasked value, so 0x108 ends as 0.
DWORD ConvertBarringClasses(DWORD dwClasses) {
  DWORD dwKept = dwClasses & kInfoClassBits;
  if (dwClasses != kInfoClassSms) dwKept &= ~kInfoClassSms;
  return dwKept;
}

// Chooses one of four operations from kind and facility. A PUK for the SIM facility unblocks PIN1;
// the same PUK kind for any other facility goes to PIN2. Any kind other than PUK is treated as a
// change.
DWORD PasswordOperation(DWORD dwKind, DWORD dwFacility) {
  const bool fPin1 = dwFacility == RIL_LOCKFACILITY_SIM;
  if (dwKind == RIL_PASSWORDTYPE_PUK) return fPin1 ? PINLOCK_PWDOP_UNBLOCK_PIN1 : PINLOCK_PWDOP_UNBLOCK_PIN2;
  return fPin1 ? PINLOCK_PWDOP_CHANGE_PIN1 : PINLOCK_PWDOP_CHANGE_PIN2;
}

// Lets GetPhoneLockedState tell states that need a PUK from the rest; a state missing from the
// table counts as not PUK locked.
BOOL IsPukLockedState(DWORD dwState) {
  for (DWORD dwPuk : kPukStates) {
    if (dwPuk == dwState) return TRUE;
  }
  return FALSE;
}

// Joins MCC, MNC and MSIN into one digit string and returns its length, or 0 on failure. MCC 262,
// MNC 7 and a ten-digit MSIN give 26207 plus the MSIN; with nine digits the MNC is written as 007.
// Values above 999 are refused because they would need a fourth digit.
size_t FormatImsi(DWORD dwMcc, DWORD dwMnc, const char* pszMsin, char* pszOut, size_t cchOut) {
  if (!pszMsin || !pszOut || cchOut == 0 || dwMcc > 999 || dwMnc > 999) return 0;
  // An IMSI has fifteen digits: the MSIN's length tells how many the MNC had
  // (ten for a two-digit MNC, nine for a three-digit one). A shorter IMSI
  // keeps two digits unless the MNC needs three.
  const size_t cchMsin = std::strlen(pszMsin);
  const int nMncDigits = (dwMnc >= 100 || cchMsin == 9) ? 3 : 2;
  const int n = std::snprintf(pszOut, cchOut, "%03u%0*u%s", (unsigned)dwMcc, nMncDigits, (unsigned)dwMnc, pszMsin);
  // snprintf returns the length the full text would need, so a value of cchOut or more means it
  // was cut. The output is emptied then, so that a partial identity is not taken for a real one.
  if (n < 0 || (size_t)n >= cchOut) {
    pszOut[0] = 0;
    return 0;
  }
  return (size_t)n;
}

// Reads 0 to 9 and upper-case A to F; any other character counts as 0. "3F" gives 0x3F, while "3f"
// gives 0x30. Two characters must be readable.
BYTE HexPairToByte(const char* pszPair) {
  auto nibble = [](char ch) -> BYTE {
    if (ch >= '0' && ch <= '9') return (BYTE)(ch - '0');
    if (ch >= 'A' && ch <= 'F') return (BYTE)(ch - 'A' + 10);
    return 0;
  };
  return (BYTE)((nibble(pszPair[0]) << 4) | nibble(pszPair[1]));
}

// Converts whole pairs until the text or the output buffer ends: "A1B" gives the single byte 0xA1,
// and the odd last digit is dropped. The return value is 1 in every case, so the number of bytes
// must be taken from pcbWritten.
int HexStringToBytes(const char* pszText, size_t cchText, BYTE* pbOut, size_t cbOut, size_t* pcbWritten) {
  size_t cb = 0;
  for (size_t i = 0; i + 2 <= cchText && cb < cbOut; i += 2) pbOut[cb++] = HexPairToByte(pszText + i);
  if (pcbWritten) *pcbWritten = cb;
  return 1;
}

// ======== Handlers ========

HRESULT RILDrv_GetUserIdentity(DWORD_PTR dwOpenData) {
  return QueueSecurity(kFnGetUserIdentity, dwOpenData, E_FAIL, NULL);
}

HRESULT RILDrv_GetPhoneLockedState(DWORD_PTR dwOpenData) {
  return QueueSecurity(kFnGetPhoneLockedState, dwOpenData, E_INVALIDARG, NULL);
}

// Needs 256 + 260 = 516 bytes. The first password is mandatory and an empty one is refused before
// anything is queued; the new password may be absent and is then sent as an empty string.
HRESULT RILDrv_UnlockPhone(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD cbIn) {
  if (!ExtractHandle(dwOpenData) || !pbIn || cbIn < kUnlockNewPasswordAt + kOptionalPasswordField) {
    return E_INVALIDARG;
  }
  ScopedRequest scoped;
  CopyPassword(pbIn, scoped.request.szPassword);
  if (scoped.request.szPassword[0] == 0) {
    KWLOG_C(u"RILDrv_UnlockPhone: no password");
    return E_INVALIDARG;
  }
  CopyOptionalPassword(pbIn + kUnlockNewPasswordAt, scoped.request.szNewPassword);
  return QueueSecurity(kFnUnlockPhone, dwOpenData, E_INVALIDARG, &scoped.request);
}

// The password is copied for the card query but not checked here; without its flag it goes on as
// an empty string.
HRESULT RILDrv_GetLockingStatus(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD cbIn) {
  if (!pbIn || cbIn < kLockPasswordAt + kOptionalPasswordField) return E_INVALIDARG;
  ScopedRequest scoped;
  scoped.request.dwFacilityOrType = ReadLE32(pbIn);
  CopyOptionalPassword(pbIn + kLockPasswordAt, scoped.request.szPassword);
  return QueueSecurity(kFnGetLockingStatus, dwOpenData, E_INVALIDARG, &scoped.request);
}

HRESULT RILDrv_SetLockingStatus(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD cbIn) {
  if (!pbIn || cbIn < kLockStatusAt + 4) return E_INVALIDARG;
  ScopedRequest scoped;
  scoped.request.dwFacilityOrType = ReadLE32(pbIn);
  // For locks the status goes into dwStatusOrClasses. Barring requests need that field for their
  // classes and carry the status in dwKindOrStatus, so the two executors read different fields.
  scoped.request.dwStatusOrClasses = ReadLE32(pbIn + kLockStatusAt);
  CopyOptionalPassword(pbIn + kLockPasswordAt, scoped.request.szPassword);
  return QueueSecurity(kFnSetLockingStatus, dwOpenData, E_INVALIDARG, &scoped.request);
}

HRESULT RILDrv_ChangeLockingPassword(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD cbIn) {
  if (!pbIn || cbIn < kChangeNewAt + kPasswordField) return E_INVALIDARG;
  if (!ExtractHandle(dwOpenData)) return E_FAIL;
  ScopedRequest scoped;
  SecurityRequest& request = scoped.request;
  request.dwFacilityOrType = ReadLE32(pbIn);
  request.dwKindOrStatus = ReadLE32(pbIn + 4);
  // An unknown kind is refused because PasswordOperation would take anything but PUK as a plain
  // change.
  if (request.dwKindOrStatus != RIL_PASSWORDTYPE_PIN && request.dwKindOrStatus != RIL_PASSWORDTYPE_PUK) {
    KWLOG_C(u"RILDrv_ChangeLockingPassword: password kind %d", request.dwKindOrStatus);
    return E_INVALIDARG;
  }
  CopyPassword(pbIn + kChangeOldAt, request.szPassword);
  CopyPassword(pbIn + kChangeNewAt, request.szNewPassword);
  // This check and the two after it write a log line and do not stop the request; it is still
  // queued, and the card's answer decides.
  if (request.dwFacilityOrType < kFacilityFirst || request.dwFacilityOrType > kFacilityLast) {
    KWLOG_C(u"PRECONDITION FAILED: RILDrv_ChangeLockingPassword facility %d", request.dwFacilityOrType);
  }
  if (request.szPassword[0] == 0) KWLOG_C(u"PRECONDITION FAILED: RILDrv_ChangeLockingPassword without password");
  if (request.dwKindOrStatus == RIL_PASSWORDTYPE_PUK && request.dwFacilityOrType != RIL_LOCKFACILITY_SIM &&
      request.dwFacilityOrType != RIL_LOCKFACILITY_SIM_PIN2) {
    KWLOG_C(u"PRECONDITION FAILED: RILDrv_ChangeLockingPassword PUK for facility %d", request.dwFacilityOrType);
  }
  return QueueSecurity(kFnChangeLockingPassword, dwOpenData, E_FAIL, &request);
}

// ReadBarringInput does the checks and the class conversion for both barring status handlers, so
// they accept the same types, classes and passwords.
HRESULT RILDrv_GetCallBarringStatus(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD cbIn) {
  if (!pbIn || cbIn < kBarringPasswordAt + kOptionalPasswordField) return E_INVALIDARG;
  ScopedRequest scoped;
  if (!ReadBarringInput(u"RILDrv_GetCallBarringStatus", pbIn, &scoped.request)) return E_INVALIDARG;
  return QueueSecurity(kFnGetCallBarringStatus, dwOpenData, E_FAIL, &scoped.request);
}

HRESULT RILDrv_SetCallBarringStatus(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD cbIn) {
  if (!pbIn || cbIn < kBarringStatusAt + 4) return E_INVALIDARG;
  ScopedRequest scoped;
  SecurityRequest& request = scoped.request;
  if (!ReadBarringInput(u"RILDrv_SetCallBarringStatus", pbIn, &request)) return E_INVALIDARG;
  request.dwKindOrStatus = ReadLE32(pbIn + kBarringStatusAt);
  // Another status is logged but still queued. SetCallBarringStatus then treats whatever is not
  // ENABLED as a request to switch barring off.
  if (request.dwKindOrStatus != RIL_BARRINGSTATUS_DISABLED && request.dwKindOrStatus != RIL_BARRINGSTATUS_ENABLED) {
    KWLOG_C(u"PRECONDITION FAILED: RILDrv_SetCallBarringStatus status %d", request.dwKindOrStatus);
  }
  return QueueSecurity(kFnSetCallBarringStatus, dwOpenData, E_FAIL, &request);
}

HRESULT RILDrv_ChangeCallBarringPassword(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD cbIn) {
  if (!pbIn || cbIn < kBarringNewAt + kPasswordField) return E_INVALIDARG;
  ScopedRequest scoped;
  SecurityRequest& request = scoped.request;
  request.dwFacilityOrType = ReadLE32(pbIn);
  CopyPassword(pbIn + kBarringOldAt, request.szPassword);
  CopyPassword(pbIn + kBarringNewAt, request.szNewPassword);
  // Both passwords are measured here because the executor copies at most four characters; a longer
  // one would otherwise be shortened without notice and set as a different password.
  if (!BarringTypeKnown(request.dwFacilityOrType) || !BarringPasswordFits(request.szPassword) ||
      !BarringPasswordFits(request.szNewPassword)) {
    KWLOG_C(u"RILDrv_ChangeCallBarringPassword: type %d or a password refused", request.dwFacilityOrType);
    return E_INVALIDARG;
  }
  return QueueSecurity(kFnChangeCallBarringPassword, dwOpenData, E_FAIL, &request);
}

// ======== Executors ========

HRESULT CRadio::GetUserIdentity(CResponse* pRsp, const BYTE* /*pData*/, DWORD /*cbData*/) {
  // The wireless technology selects the identity: the ESN on CDMA, the IMSI on GSM. Any other
  // technology, and each failed modem call, ends at the common E_FAIL return at the bottom.
  KWLOG_T(u"CRadio::GetUserIdentity");
  HRESULT hr = E_FAIL;
  const DWORD dwTech = GetWirelessTech();
  if (dwTech == RADIOTECH_CDMA) {
    auto pfn = BridgeFn<PFN_VEKGETESNORLO>(m_ModemApi.mpFnVekGetESNOrlo);
    DWORD dwEsn = 0;
    // A missing function is treated as a failed call with rc 1, so CDMA answers E_FAIL here, while
    // the GSM branch answers E_NOTIMPL.
    const DWORD rc = pfn ? pfn(&dwEsn, kModemTimeoutMs) : 1;
    if (rc == 0) {
      char szEsn[PINLOCK_ESN_ANSWER_SIZE + 1];
      // Eight upper-case hex digits padded with zeros, so 0x1A2B becomes 00001A2B. The buffer is
      // one byte larger than the answer.
      std::snprintf(szEsn, sizeof(szEsn), "%08X", (unsigned)dwEsn);
      if (!pRsp->SetBlob(szEsn, PINLOCK_ESN_ANSWER_SIZE)) return Fail(pRsp, E_OUTOFMEMORY);
      pRsp->MakeOK();
      return S_OK;
    }
    KWLOG_C(u"VekGetESNOrlo() failed(%d)", rc);
  } else if (dwTech == RADIOTECH_GSM) {
    auto pfn = BridgeFn<PFN_VEKGETGSMIMSI>(m_ModemApi.mpFnVekGetGsmIMSI);
    if (!pfn) {
      KWLOG_C(u"mpFnVekGetGsmIMSI is not supported");
      return Fail(pRsp, E_NOTIMPL);
    }
    WCHAR szMsin[PINLOCK_IMSI_ANSWER_SIZE] = {};
    DWORD dwMcc = 0;
    DWORD dwMnc = 0;
    const DWORD rc = pfn(szMsin, PINLOCK_IMSI_ANSWER_SIZE, &dwMcc, &dwMnc, kModemTimeoutMs);
    // Forces an end on the text in case the bridge filled the whole buffer, so the loop below
    // stops inside it.
    szMsin[PINLOCK_IMSI_ANSWER_SIZE - 1] = 0;
    if (rc == 0) {
      char szNarrowMsin[PINLOCK_IMSI_ANSWER_SIZE];
      size_t i = 0;
      // Digits have the same value in both character types, so keeping the low byte loses nothing.
      // The i + 1 bound leaves room for the terminator.
      for (; szMsin[i] && i + 1 < PINLOCK_IMSI_ANSWER_SIZE; ++i) szNarrowMsin[i] = (char)(BYTE)szMsin[i];
      szNarrowMsin[i] = 0;
      char rgbAnswer[PINLOCK_IMSI_ANSWER_SIZE] = {};
      if (FormatImsi(dwMcc, dwMnc, szNarrowMsin, rgbAnswer, sizeof(rgbAnswer)) != 0) {
        // The whole buffer is sent, not just the digits. It starts zero-filled, so the answer has
        // a fixed size and a shorter IMSI is followed by zeros.
        if (!pRsp->SetBlob(rgbAnswer, sizeof(rgbAnswer))) return Fail(pRsp, E_OUTOFMEMORY);
        pRsp->MakeOK();
        return S_OK;
      }
      KWLOG_C(u"CRadio::GetUserIdentity: MCC %d, MNC %d and the MSIN make no IMSI", dwMcc, dwMnc);
    } else {
      KWLOG_C(u"VekGetGsmIMSI failed, rc = %d", rc);
    }
  }
  KWLOG_C(u"CRadio::GetUserIdentity() failed hr = %d", hr);
  return Fail(pRsp, hr);
}

// Asks the card for its lock state and brings the cached lock state and SIM status in line with
// the answer, whether the call succeeds or fails. UnlockPhone relies on that cached state.
HRESULT CRadio::GetPhoneLockedState(CResponse* pRsp, const BYTE* /*pData*/, DWORD /*cbData*/) {
  KWLOG_T(u"CRadio::GetPhoneLockedState");
  auto pfn = BridgeFn<PFN_VEKGETSIMVERIFYORLO>(m_ModemApi.mpFnVekGetSimVerifyOrlo);
  if (!pfn) return Fail(pRsp, E_NOTIMPL);
  DWORD dwState = GetLockedState();
  const DWORD rc = pfn(&dwState, kModemTimeoutMs);
  if (rc != 0) {
    KWLOG_C(u"Failed to get the Locked State from SIM....SIM Card may not be present, rc = %d", rc);
    // An unreadable card is more than a failed request: clients are notified and the cached states
    // are reset, so that an earlier READY does not make UnlockPhone skip the card.
    BroadcastBlobNotification(RIL_NOTIFY_SIMNOTACCESSIBLE, NULL, 0);
    SetLockedState(RIL_LOCKEDSTATE_UNKNOWN);
    SetSimStatus(PINLOCK_SIMSTATUS_NOTREACHABLE);
    return Fail(pRsp, RIL_E_SIMNOTINSERTED);
  }
  SetLockedState(dwState);
  // Only the states in the PUK table give PUKREQUIRED; every other state the card reports is
  // stored as READY in the SIM status, while the exact state stays in the locked state.
  SetSimStatus(IsPukLockedState(dwState) ? PINLOCK_SIMSTATUS_PUKREQUIRED : PINLOCK_SIMSTATUS_READY);
  return AnswerDword(pRsp, dwState);
}

HRESULT CRadio::UnlockPhone(CResponse* pRsp, const BYTE* pData, DWORD cbData) {
  KWLOG_T(u"CRadio::UnlockPhone");
  // With the cached state already READY the request succeeds at once. No code goes to the card,
  // and the given password is not checked.
  if (GetLockedState() == RIL_LOCKEDSTATE_READY) {
    SetLockedState(RIL_LOCKEDSTATE_READY);
    SetSimStatus(PINLOCK_SIMSTATUS_READY);
    pRsp->MakeOK();
    return S_OK;
  }
  const HRESULT hr = ChangeCard<PINLOCK_SIMVERIFY>(
      pRsp, BridgeFn<PFN_VEKSETSIMVERIFYORLO>(m_ModemApi.mpFnVekSetSimVerifyOrlo), u"VekSetSimVerifyOrlo", pData,
      cbData, [](const SecurityRequest& request, PINLOCK_SIMVERIFY* pRecord) {
        // Both copies are sized by the record's fields, so those must not be larger than the
        // 256-character fields of the request.
        std::memcpy(pRecord->szPassword, request.szPassword, sizeof(pRecord->szPassword));
        std::memcpy(pRecord->szNewPassword, request.szNewPassword, sizeof(pRecord->szNewPassword));
      });
  // The cached states change only after the card accepted the code; after a refusal they keep
  // their former values.
  if (SUCCEEDED(hr)) {
    SetLockedState(RIL_LOCKEDSTATE_READY);
    SetSimStatus(PINLOCK_SIMSTATUS_READY);
  }
  return hr;
}

// Does its own call instead of using ChangeCard, because the result has to be taken out of the
// record before it is wiped. A refusal is answered with E_FAIL, not with a +CME ERROR mapping.
HRESULT CRadio::GetLockingStatus(CResponse* pRsp, const BYTE* pData, DWORD cbData) {
  KWLOG_T(u"CRadio::GetLockingStatus");
  auto pfn = BridgeFn<PFN_VEKGETSIMLOCKORLO>(m_ModemApi.mpFnVekGetSimLockOrlo);
  ScopedRequest scoped;
  if (!pfn || !ReadSecurityRequest(pData, cbData, &scoped.request)) return Fail(pRsp, E_NOTIMPL);
  PINLOCK_SIMLOCKSTATE record;
  StartRecord(&record);
  record.dwFacility = scoped.request.dwFacilityOrType;
  std::memcpy(record.szPassword, scoped.request.szPassword, sizeof(record.szPassword));
  const DWORD rc = pfn(&record, kModemTimeoutMs);
  const DWORD dwEnabled = record.dwEnabled;
  Wipe(&record, sizeof(record));
  if (rc != 0) {
    KWLOG_C(u"VekGetSimLockOrlo returned error = %d", rc);
    return Fail(pRsp, E_FAIL);
  }
  const DWORD dwStatus = dwEnabled ? RIL_LOCKINGSTATUS_ENABLED : RIL_LOCKINGSTATUS_DISABLED;
  // Remembers the last status the card reported; a failed query returns earlier and leaves the old
  // value.
  m_dwCachedLockingStatus = dwStatus;
  return AnswerDword(pRsp, dwStatus);
}

HRESULT CRadio::SetLockingStatus(CResponse* pRsp, const BYTE* pData, DWORD cbData) {
  KWLOG_T(u"CRadio::SetLockingStatus");
  return ChangeCard<PINLOCK_SIMLOCK>(
      pRsp, BridgeFn<PFN_VEKSETSIMLOCKORLO>(m_ModemApi.mpFnVekSetSimLockOrlo), u"VekSetSimLockOrlo", pData, cbData,
      [](const SecurityRequest& request, PINLOCK_SIMLOCK* pRecord) {
        // Any status other than DISABLED switches the lock on.
        pRecord->dwEnable = request.dwStatusOrClasses == RIL_LOCKINGSTATUS_DISABLED ? 0 : 1;
        pRecord->dwFacility = request.dwFacilityOrType;
        std::memcpy(pRecord->szPassword, request.szPassword, sizeof(pRecord->szPassword));
      });
}

HRESULT CRadio::ChangeLockingPassword(CResponse* pRsp, const BYTE* pData, DWORD cbData) {
  KWLOG_T(u"CRadio::ChangeLockingPassword");
  return ChangeCard<PINLOCK_SIMPASSWORD>(
      pRsp, BridgeFn<PFN_VEKSETSIMPASSWORDORLO>(m_ModemApi.mpFnVekSetSimPasswordOrlo), u"VekSetSimPasswordOrlo", pData,
      cbData, [](const SecurityRequest& request, PINLOCK_SIMPASSWORD* pRecord) {
        pRecord->dwFacility = request.dwFacilityOrType;
        // Kind and facility together pick the operation: a PIN kind for the SIM facility gives
        // CHANGE_PIN1, for any other facility CHANGE_PIN2.
        pRecord->dwOperation = PasswordOperation(request.dwKindOrStatus, request.dwFacilityOrType);
        std::memcpy(pRecord->szOldPassword, request.szPassword, sizeof(pRecord->szOldPassword));
        std::memcpy(pRecord->szNewPassword, request.szNewPassword, sizeof(pRecord->szNewPassword));
      });
}

HRESULT CRadio::GetCallBarringStatus(CResponse* pRsp, const BYTE* pData, DWORD cbData) {
  KWLOG_T(u"CRadio::GetCallBarringStatus");
  ScopedRequest scoped;
  if (!ReadSecurityRequest(pData, cbData, &scoped.request)) return Fail(pRsp, E_FAIL);
  BYTE bReason = BarringReason(scoped.request.dwFacilityOrType);
  BYTE bClass = (BYTE)(scoped.request.dwStatusOrClasses & kInfoClassBits);
  BYTE bClassOut = 0;
  WORD wCause = 0;
  // Reason and class are passed by address, hence the local copies. With no class asked for, NULL
  // is passed instead of a pointer to 0. The optional outputs that are not needed are NULL too.
  const ULONG rc = m_VekOrloDll.GetCallBarring(&bReason, scoped.request.dwStatusOrClasses ? &bClass : NULL,
                                               &bClassOut, &wCause, NULL, NULL, NULL, NULL);
  if (rc != 0) {
    KWLOG_C(u"QMI return error %d", wCause);
    return Fail(pRsp, E_FAIL);
  }
  // The network answers with classes, and one active class is enough to report the barring as
  // enabled.
  return AnswerDword(pRsp, bClassOut ? RIL_BARRINGSTATUS_ENABLED : RIL_BARRINGSTATUS_DISABLED);
}

HRESULT CRadio::SetCallBarringStatus(CResponse* pRsp, const BYTE* pData, DWORD cbData) {
  KWLOG_T(u"CRadio::SetCallBarringStatus");
  ScopedRequest scoped;
  if (!ReadSecurityRequest(pData, cbData, &scoped.request)) return Fail(pRsp, E_FAIL);
  BYTE bClass = (BYTE)(scoped.request.dwStatusOrClasses & kInfoClassBits);
  CHAR szPassword[PINLOCK_BARRING_PASSWORD_CHARS + 1];
  CopyBarringPassword(scoped.request.szPassword, szPassword);
  voiceSetSUPSServiceReq req;
  std::memset(&req, 0, sizeof(req));
  // 1 switches the barring on and 2 switches it off; a status other than ENABLED ends up as 2.
  req.supsServiceInfo = scoped.request.dwKindOrStatus == RIL_BARRINGSTATUS_ENABLED ? 1 : 2;
  req.reason = BarringReason(scoped.request.dwFacilityOrType);
  req.pServiceClass = scoped.request.dwStatusOrClasses ? &bClass : NULL;
  // The request holds pointers to the local password and class, so both must live until SetSUPS
  // returns. The password is wiped only after that.
  req.pCallBarringPasswd = szPassword;
  WORD wCause = 0;
  const ULONG rc = m_VekOrloDll.SetSUPS(&req, &wCause, NULL, NULL, NULL, NULL);
  Wipe(szPassword, sizeof(szPassword));
  if (rc != 0) {
    KWLOG_C(u"CRadio::SetCallBarringStatus: SetSUPS failed, cause %d", wCause);
    return Fail(pRsp, E_FAIL);
  }
  pRsp->MakeOK();
  return S_OK;
}

HRESULT CRadio::ChangeCallBarringPassword(CResponse* pRsp, const BYTE* pData, DWORD cbData) {
  KWLOG_T(u"CRadio::ChangeCallBarringPassword");
  ScopedRequest scoped;
  if (!ReadSecurityRequest(pData, cbData, &scoped.request)) return Fail(pRsp, E_FAIL);
  callBarringPwd pwd;
  std::memset(&pwd, 0, sizeof(pwd));
  pwd.reason = BarringReason(scoped.request.dwFacilityOrType);
  CopyBarringPassword(scoped.request.szPassword, pwd.oldPasswd);
  CopyBarringPassword(scoped.request.szNewPassword, pwd.newPasswd);
  // The service wants the new password twice. The caller's input has it once, so the repetition is
  // filled from the same field and always matches.
  CopyBarringPassword(scoped.request.szNewPassword, pwd.newPasswdAgain);
  WORD wCause = 0;
  const ULONG rc = m_VekOrloDll.ChangeBarringPwd(&pwd, &wCause, NULL, NULL, NULL, NULL);
  // The structure holds the old password and two copies of the new one, so it is wiped as a whole
  // before the result is examined.
  Wipe(&pwd, sizeof(pwd));
  if (rc != 0) {
    KWLOG_C(u" QMI failed %d!!", wCause);
    return Fail(pRsp, E_FAIL);
  }
  pRsp->MakeOK();
  return S_OK;
}
