// The SIM's PINs: attempts left, the PIN locks, change and unblock of PIN1
// and PIN2, the locked state and verification. A refusal comes back twice: as
// the mapped status and as a +CME ERROR number in the record. No PIN, PUK or
// password is ever logged.
#include <cstring>

#include "bridgestate.h"
#include "commonkit.h"
#include "vekgsm.h"

namespace {

// These ids go to the module as they are and are also what g_dwPinType holds.
constexpr ULONG kPin1 = 1;
constexpr ULONG kPin2 = 2;
// Without a test for this value, the cast to a byte in VekGetPinStatus would report it as 255
// attempts.
constexpr ULONG kUnknownAttempts = 0xFFFFFFFF;

// PIN statuses of the module.
constexpr ULONG kPinNotInitialised = 0;
constexpr ULONG kPinEnabledNotVerified = 1;
constexpr ULONG kPinEnabledVerified = 2;
constexpr ULONG kPinDisabled = 3;
constexpr ULONG kPinBlocked = 4;
// The lock query counts this state as enabled, while the locked-state query has no case for it and
// answers unknown.
constexpr ULONG kPinPermanentlyBlocked = 5;

// Outside refusals and the +CME ERROR numbers they become.
constexpr ULONG kStatusIncorrectPin = 1012;
// This is the one status whose +CME ERROR number depends on the PIN.
constexpr ULONG kStatusPinBlocked = 1035;
constexpr ULONG kStatusNotAllowed = 1082;
constexpr DWORD kCmeOperationNotAllowed = 3;
constexpr DWORD kCmeOperationNotSupported = 4;
constexpr DWORD kCmeSimPukRequired = 12;
constexpr DWORD kCmeIncorrectPassword = 16;
constexpr DWORD kCmeSimPuk2Required = 18;
constexpr DWORD kCmeUnknown = 100;

// The change, unblock and verification refusals.
DWORD CmeErrorOf(ULONG status, ULONG pinId) {
  switch (status) {
    case kStatusIncorrectPin:
      return kCmeIncorrectPassword;
    case kStatusPinBlocked:
      // Status 1035 becomes 12 for PIN1 and 18 for PIN2; an id other than PIN1 takes the PUK2
      // branch.
      return pinId == kPin1 ? kCmeSimPukRequired : kCmeSimPuk2Required;
    case kStatusNotAllowed:
      return kCmeOperationNotAllowed;
    default:
      return kCmeUnknown;
  }
}

// The lock setting's refusals: a wrong code or a blocked PIN, else unknown.
DWORD LockCmeErrorOf(ULONG status, ULONG pinId) {
  // Status 1082 shows the difference from CmeErrorOf: it becomes 100 here and 3 there.
  return status == kStatusIncorrectPin || status == kStatusPinBlocked ? CmeErrorOf(status, pinId) : kCmeUnknown;
}

// The PIN behind a lock facility: PIN1 for the SIM lock, PIN2 for fixed
// dialling; 0 for a facility the module has no lock for.
ULONG PinOfFacility(DWORD dwFacility) {
  switch (dwFacility) {
    case VEK_LOCKFACILITY_SIM:
      return kPin1;
    case VEK_LOCKFACILITY_FIXED_DIALING:
      return kPin2;
    default:
      // No PIN has the id 0, so the lock functions test for it and refuse before they call the
      // module.
      return 0;
  }
}

// A code from a caller's record, always terminated inside its own copy.
class CodeCopy {
 public:
  // Taking the array by reference fixes its size at compile time, so the copy below cannot be
  // handed a shorter buffer.
  explicit CodeCopy(const CHAR (&szCode)[VEK_SIM_PASSWORD_SIZE]) {
    std::memcpy(m_szCode, szCode, VEK_SIM_PASSWORD_SIZE);
    // A code that fills all VEK_SIM_PASSWORD_SIZE characters has no terminator in the record; the
    // extra element supplies it.
    m_szCode[VEK_SIM_PASSWORD_SIZE] = '\0';
  }
  // Wiping in the destructor covers every way out of the calling function, early returns included.
  ~CodeCopy() { SecureZero(); }
  CodeCopy(const CodeCopy&) = delete;
  CodeCopy& operator=(const CodeCopy&) = delete;

  // The pointer is good only while the CodeCopy lives; afterwards the text is wiped.
  CHAR* Text() { return m_szCode; }
  bool Empty() const { return m_szCode[0] == '\0'; }

 private:
  void SecureZero() {
    // Plain writes to an array about to disappear could be optimised away; volatile keeps them.
    volatile CHAR* p = m_szCode;
    for (size_t i = 0; i < sizeof(m_szCode); ++i) p[i] = 0;
  }
  CHAR m_szCode[VEK_SIM_PASSWORD_SIZE + 1];
};

// The lock, password and verification functions serve any module whose
// technology is known (a CDMA module may carry an R-UIM).
VEK_RCODE CheckTechnologyKnown() {
  // The two refusals differ: an uninitialised library gives VEK_RCODE_NOT_STARTED, an unknown
  // technology VEK_RCODE_NOT_STARTED_OR_MISSING. A successful VekApiShutdown sets the technology
  // back to unknown.
  if (!g_VekOrloDll.IsInitialized()) return VEK_RCODE_NOT_STARTED;
  if (g_dwWirelessTech.load() == VEK_WIRELESSTECH_Unknown) return VEK_RCODE_NOT_STARTED_OR_MISSING;
  return VEK_RCODE_OK;
}

}  // namespace

// One query returns both counters of a PIN, and the kind picks the PIN and then the counter.
// VEK_PINSTATUS_PUK2 asks about PIN 2 and takes unblockLeft.
VEKAPI VEK_RCODE VekGetPinStatus(DWORD dwKind, BYTE* pbCount) {
  KWLOG_T(u"VekGetPinStatus kind = %d", dwKind);
  // Unlike the other queries here, this one goes through the GSM check instead of
  // CheckTechnologyKnown.
  if (const VEK_RCODE rc = CheckStartedGsm(VEK_RCODE_NOT_STARTED_OR_MISSING); rc != VEK_RCODE_OK) return rc;
  if (dwKind > VEK_PINSTATUS_PUK2 || pbCount == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  const ULONG pinId = dwKind == VEK_PINSTATUS_PIN1 || dwKind == VEK_PINSTATUS_PUK1 ? kPin1 : kPin2;
  ULONG status = 0, verifyLeft = 0, unblockLeft = 0;
  const ULONG orloStatus = g_VekOrloDll.DMSUIMGetPINStatus(pinId, &status, &verifyLeft, &unblockLeft);
  if (orloStatus != 0) {
    KWLOG_C(u"VekGetPinStatus failed with error code rc = %d", orloStatus);
    return MapOrloStatus(orloStatus);
  }
  const ULONG attempts = dwKind == VEK_PINSTATUS_PIN1 || dwKind == VEK_PINSTATUS_PIN2 ? verifyLeft : unblockLeft;
  // The caller's byte is left unwritten when the module does not know the count.
  if (attempts == kUnknownAttempts) return VEK_RCODE_UNKNOWN_VALUE;
  *pbCount = static_cast<BYTE>(attempts);
  return VEK_RCODE_OK;
}

VEKAPI VEK_RCODE VekGetSimLockOrlo(VEK_STRUCT_SimLockState* pState, DWORD) {
  KWLOG_T(u"VekGetSimLockOrlo");
  if (const VEK_RCODE rc = CheckTechnologyKnown(); rc != VEK_RCODE_OK) return rc;
  if (pState == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  // The record is both input and output: the caller fills in dwFacility, and only bEnabled is
  // written back.
  const ULONG pinId = PinOfFacility(pState->dwFacility);
  if (pinId == 0) {
    KWLOG_C(u"VekGetSimLockOrlo: lock facility %d is not supported", pState->dwFacility);
    return VEK_RCODE_NOT_SUPPORTED;
  }
  ULONG status = 0, verifyLeft = 0, unblockLeft = 0;
  const ULONG orloStatus = g_VekOrloDll.DMSUIMGetPINStatus(pinId, &status, &verifyLeft, &unblockLeft);
  if (orloStatus != 0) {
    KWLOG_C(u"VekGetSimLockOrlo failed with error code rc = %d", orloStatus);
    return MapOrloStatus(orloStatus);
  }
  // The question is whether the PIN's protection is switched on, not whether the SIM is usable
  // now. A verified PIN and a blocked one therefore both count as enabled.
  switch (status) {
    case kPinEnabledNotVerified:
    case kPinEnabledVerified:
    case kPinBlocked:
    case kPinPermanentlyBlocked:
      pState->bEnabled = 1;
      break;
    case kPinNotInitialised:
    case kPinDisabled:
      pState->bEnabled = 0;
      break;
    default:
      break;  // a status the module does not define leaves the byte as it is
  }
  return VEK_RCODE_OK;
}

VEKAPI VEK_RCODE VekSetSimLockOrlo(VEK_STRUCT_SimLock* pLock, DWORD) {
  KWLOG_T(u"VekSetSimLockOrlo");
  if (const VEK_RCODE rc = CheckTechnologyKnown(); rc != VEK_RCODE_OK) return rc;
  if (pLock == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  const ULONG pinId = PinOfFacility(pLock->dwFacility);
  if (pinId == 0) {
    KWLOG_C(u"VekSetSimLockOrlo: lock facility %d is not supported", pLock->dwFacility);
    // The module is not asked in this case, so the error number is set here by hand.
    pLock->dwError = kCmeOperationNotSupported;
    return VEK_RCODE_NOT_SUPPORTED;
  }
  // The copy is made only after the facility is accepted and is wiped on return.
  CodeCopy pin(pLock->szPassword);
  ULONG verifyLeft = 0, unblockLeft = 0;
  const ULONG orloStatus =
      g_VekOrloDll.DMSUIMSetPINProtection(pinId, pLock->bEnable != 0 ? 1 : 0, pin.Text(), &verifyLeft, &unblockLeft);
  if (orloStatus != 0) {
    KWLOG_C(u"VekSetSimLockOrlo failed with error code rc = %d", orloStatus);
    // dwError is written only on a refusal. After success it still holds what the caller left
    // there, so the return code has to be checked first.
    pLock->dwError = LockCmeErrorOf(orloStatus, pinId);
  }
  return MapOrloStatus(orloStatus);
}

// The operation selects both the PIN and the call. For an unblock, szOldPassword carries the PUK
// and szNewPassword the new PIN.
VEKAPI VEK_RCODE VekSetSimPasswordOrlo(VEK_STRUCT_SimPassword* pPassword, DWORD) {
  KWLOG_T(u"VekSetSimPasswordOrlo");
  if (const VEK_RCODE rc = CheckTechnologyKnown(); rc != VEK_RCODE_OK) return rc;
  if (pPassword == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  // The facility is only asserted; dwOperation alone decides which PIN is used.
  KW_ASSERT(pPassword->dwFacility >= 1 && pPassword->dwFacility < VEK_NUM_LOCKFACILITIES);
  CodeCopy oldCode(pPassword->szOldPassword);
  CodeCopy newCode(pPassword->szNewPassword);
  // This return comes before g_dwPinType changes, so an incomplete request does not redirect later
  // verification calls.
  if (oldCode.Empty() || newCode.Empty()) return VEK_RCODE_BAD_ARGUMENT;

  const DWORD operation = pPassword->dwOperation;
  // The choice outlives this call: VekGetSimVerifyOrlo and VekSetSimVerifyOrlo take no PIN id and
  // use g_dwPinType. It stays changed even if the module then refuses the operation.
  if (operation == VEK_SIMPWD_CHANGE_PIN1 || operation == VEK_SIMPWD_UNBLOCK_PIN1) {
    g_dwPinType = kPin1;
    KWLOG_T(u"VekSetSimPasswordOrlo: PIN TYPE changed to %ld", g_dwPinType);
  } else if (operation == VEK_SIMPWD_CHANGE_PIN2 || operation == VEK_SIMPWD_UNBLOCK_PIN2) {
    g_dwPinType = kPin2;
    KWLOG_T(u"VekSetSimPasswordOrlo: PIN TYPE changed to %ld", g_dwPinType);
  }

  ULONG verifyLeft = 0, unblockLeft = 0;
  ULONG orloStatus = 0;
  switch (operation) {
    case VEK_SIMPWD_CHANGE_PIN1:
    case VEK_SIMPWD_CHANGE_PIN2:
      orloStatus = g_VekOrloDll.DMSUIMChangePIN(g_dwPinType, oldCode.Text(), newCode.Text(), &verifyLeft, &unblockLeft);
      break;
    case VEK_SIMPWD_UNBLOCK_PIN1:
    case VEK_SIMPWD_UNBLOCK_PIN2:
      orloStatus =
          g_VekOrloDll.DMSUIMUnblockPIN(g_dwPinType, oldCode.Text(), newCode.Text(), &verifyLeft, &unblockLeft);
      break;
    // An unknown operation matched neither branch above, so g_dwPinType keeps its earlier value
    // and the module is not called.
    default:
      KWLOG_C(u"VekSetSimPasswordOrlo: unknown operation %d", operation);
      pPassword->dwError = kCmeUnknown;
      return VEK_RCODE_FAILED;
  }
  if (orloStatus != 0) {
    KWLOG_C(u"VekSetSimPasswordOrlo failed with error code rc = %d", orloStatus);
    pPassword->dwError = CmeErrorOf(orloStatus, g_dwPinType);
  }
  return MapOrloStatus(orloStatus);
}

// Reports on the PIN last chosen through VekSetSimPasswordOrlo, by turning the module's PIN status
// into a locked state.
VEKAPI VEK_RCODE VekGetSimVerifyOrlo(DWORD* pdwLockedState, DWORD) {
  KWLOG_T(u"VekGetSimVerifyOrlo");
  if (const VEK_RCODE rc = CheckTechnologyKnown(); rc != VEK_RCODE_OK) return rc;
  if (pdwLockedState == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  // Reading the shared value once makes the query, the log line and the mapping below speak of the
  // same PIN, even if another call changes it meanwhile.
  const ULONG pinId = g_dwPinType;
  ULONG status = 0, verifyLeft = 0, unblockLeft = 0;
  const ULONG orloStatus = g_VekOrloDll.DMSUIMGetPINStatus(pinId, &status, &verifyLeft, &unblockLeft);
  if (orloStatus != 0) {
    KWLOG_C(u"VekGetPinStatus failed with error code rc = %d", orloStatus);
    return MapOrloStatus(orloStatus);
  }
  KWLOG_T(u"VekGetSimVerifyOrlo: Pin Num = %ld, PinStatus = %ld, Pin Retry = %ld, Unblock Retry = %ld", pinId, status,
          verifyLeft, unblockLeft);
  switch (status) {
    // No code is awaited in these states: the PIN is not set up, already verified or switched off.
    case kPinNotInitialised:
    case kPinEnabledVerified:
    case kPinDisabled:
      *pdwLockedState = VEK_LOCKEDSTATE_READY;
      break;
    case kPinEnabledNotVerified:
      *pdwLockedState = pinId == kPin1 ? VEK_LOCKEDSTATE_SIM_PIN : VEK_LOCKEDSTATE_SIM_PIN2;
      break;
    // A blocked PIN needs its PUK, so status 4 gives the SIM PUK state for PIN1 and the PUK2 state
    // otherwise.
    case kPinBlocked:
      *pdwLockedState = pinId == kPin1 ? VEK_LOCKEDSTATE_SIM_PUK : VEK_LOCKEDSTATE_SIM_PUK2;
      break;
    // A permanently blocked PIN (5) ends here along with undefined values, since entering a PUK
    // would no longer help.
    default:
      *pdwLockedState = VEK_LOCKEDSTATE_UNKNOWN;
      break;
  }
  return VEK_RCODE_OK;
}

// Serves both answers to a locked SIM: a PIN when one is awaited, or a PUK with a new PIN when the
// PIN is blocked.
VEKAPI VEK_RCODE VekSetSimVerifyOrlo(VEK_STRUCT_SimVerify* pVerify, DWORD) {
  KWLOG_T(u"VekSetSimVerifyOrlo");
  if (const VEK_RCODE rc = CheckTechnologyKnown(); rc != VEK_RCODE_OK) return rc;
  if (pVerify == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  const ULONG pinId = g_dwPinType;
  CodeCopy code(pVerify->szPassword);
  CodeCopy newCode(pVerify->szNewPassword);
  ULONG verifyLeft = 0, unblockLeft = 0;
  // The new password decides the call. With "1234" and an empty new password, 1234 is verified as
  // the PIN; with a new password present, the first code is sent as the PUK.
  const ULONG orloStatus =
      newCode.Empty() ? g_VekOrloDll.DMSUIMVerifyPIN(pinId, code.Text(), &verifyLeft, &unblockLeft)
                      : g_VekOrloDll.DMSUIMUnblockPIN(pinId, code.Text(), newCode.Text(), &verifyLeft, &unblockLeft);
  // Only the PIN's number, the return code and the counters are logged; keep both codes out of
  // this line.
  KWLOG_T(u"VekSetSimVerifyOrlo: Pin Num = %ld, Orlo return code = %ld, Pin Retry = %ld, Unblock Retry = %ld", pinId,
          orloStatus, verifyLeft, unblockLeft);
  if (orloStatus != 0) {
    KWLOG_C(u"VekSetSimVerifyOrlo failed with error code rc = %d", orloStatus);
    // pinId is the same copy that went to the module, so a blocked PIN is reported with the
    // matching PUK number.
    pVerify->dwError = CmeErrorOf(orloStatus, pinId);
  }
  return MapOrloStatus(orloStatus);
}

// ---- Not implemented: the same answer as the packet-data stubs.

VEKAPI VEK_RCODE VekGetSimLock(void*, DWORD) { return GsmNotImplemented(); }

// The arguments are ignored, null pointers included; VekSetSimLockOrlo is the function that
// changes a lock.
VEKAPI VEK_RCODE VekSetSimLock(void*, DWORD) { return GsmNotImplemented(); }

VEKAPI VEK_RCODE VekSetSimPassword(void*, DWORD) { return GsmNotImplemented(); }
