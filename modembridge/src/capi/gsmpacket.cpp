// GSM/UMTS packet data: the module's default profile, the one data session
// started on it, its state, its IP address and the byte totals. The profile's
// user name and password are never logged, and the password is never read
// back.
#include <cstdio>
#include <cstring>

#include "bridgestate.h"
#include "commonkit.h"
#include "vekgsm.h"

namespace {

constexpr ULONG kProfileTypeDefault = 0;
constexpr ULONG kPdpTypeIPv4 = 0;
constexpr ULONG kSessionConnected = 2;
constexpr DWORD kIPv4Length = 4;
constexpr DWORD kProfileValue = 127;

// Text sizes the module takes and answers (characters, without terminator).
constexpr BYTE kNameChars = 31;
constexpr BYTE kApnChars = 101;
constexpr BYTE kUserChars = 128;
constexpr BYTE kPasswordChars = 128;

// Fills n 16-bit characters with one value.
void FillWide(WCHAR* pszText, DWORD n, WCHAR value) {
  for (DWORD i = 0; i < n; ++i) pszText[i] = value;
}

// An 8-bit working text that is wiped when it goes out of scope.
template <size_t kChars>
class WorkText {
 public:
  // Zeroing the whole array, including the extra byte, makes an unfilled text a valid empty
  // string.
  WorkText() { std::memset(m_sz, 0, sizeof(m_sz)); }
  ~WorkText() {
    // Plain writes to an object about to die could be dropped by the optimizer as dead stores;
    // writing through a volatile pointer keeps them.
    volatile CHAR* p = m_sz;
    for (size_t i = 0; i < sizeof(m_sz); ++i) p[i] = 0;
  }
  // A copy would put the same text in a second place with a lifetime of its own, so copying is
  // ruled out.
  WorkText(const WorkText&) = delete;
  WorkText& operator=(const WorkText&) = delete;

  CHAR* Text() { return m_sz; }
  // The record's wide field, at most kChars characters, unless it is empty.
  void FromWide(const WCHAR* pszField) {
    // An empty field skips the conversion and leaves the zeros from the constructor, so Text()
    // then gives an empty string.
    if (pszField[0] != u'\0') KW_TtoA(m_sz, pszField, kChars);
  }

 private:
  CHAR m_sz[kChars + 1];
};

}  // namespace

// Reads everything into locals first and fills the caller's record only after the module has
// answered with status 0. The two DNS addresses are fetched because the call delivers them, but
// they are not passed on.
VEKAPI VEK_RCODE VekGetGsmProfileBasic(VEK_STRUCT_GsmProfileBasic* pProfile, DWORD) {
  KWLOG_T(u"VekGetGsmProfileBasic");
  if (const VEK_RCODE rc = CheckStartedGsm(VEK_RCODE_NOT_STARTED_OR_MISSING); rc != VEK_RCODE_OK) return rc;
  if (pProfile == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  ULONG pdpType = 0, address = 0, primaryDns = 0, secondaryDns = 0, authentication = 0;
  CHAR szName[kNameChars + 1] = {};
  CHAR szApn[kApnChars + 1] = {};
  // The user name is held in a WorkText so that it is wiped on both the error return and the
  // normal one; the profile name and access point name use plain arrays.
  WorkText<kUserChars> user;
  const ULONG status =
      g_VekOrloDll.GetDefaultProfile(kProfileTypeDefault, &pdpType, &address, &primaryDns, &secondaryDns,
                                     &authentication, kNameChars, szName, kApnChars, szApn, kUserChars, user.Text());
  if (status != 0) {
    KWLOG_C(u"Orlo API GetDefaultProfile Failed with ORLO error = %lu", status);
    return MapOrloStatus(status);
  }

  pProfile->dwSize = sizeof(VEK_STRUCT_GsmProfileBasic);
  pProfile->bContextId = 1;
  pProfile->bSecondId = 1;
  pProfile->dwPdpType = pdpType;
  pProfile->bDataCompression = 0;
  pProfile->bHeaderCompression = 0;
  // An address of 0 is taken to mean that none is fixed. Otherwise the most significant byte goes
  // first: 0x0A000001 becomes 10, 0, 0, 1.
  if (address != 0) {
    pProfile->bDynamicAddress = 0;
    pProfile->dwAddressLength = kIPv4Length;
    pProfile->abAddress[0] = static_cast<BYTE>(address >> 24);
    pProfile->abAddress[1] = static_cast<BYTE>(address >> 16);
    pProfile->abAddress[2] = static_cast<BYTE>(address >> 8);
    pProfile->abAddress[3] = static_cast<BYTE>(address);
  } else {
    // In this case abAddress keeps its old contents; a length of 0 tells the reader to ignore it.
    pProfile->bDynamicAddress = 1;
    pProfile->dwAddressLength = 0;
  }
  // Each text and its terminator fit the record's field.
  KW_AtoT(pProfile->wszApn, szApn, VEK_PROFILE_APN_CHARS - 1);
  pProfile->dwReserved3 = 0;
  pProfile->dwAuthentication = authentication;
  KW_AtoT(pProfile->wszUserName, user.Text(), VEK_PROFILE_USER_CHARS - 1);
  // The call above delivers no password, so the whole field is cleared. Anything the caller had
  // left there would otherwise look like the stored one.
  FillWide(pProfile->wszPassword, VEK_PROFILE_PASSWORD_CHARS, u'\0');
  KW_AtoT(pProfile->wszProfileName, szName, VEK_PROFILE_NAME_CHARS - 1);
  pProfile->adwValue[0] = kProfileValue;
  pProfile->adwValue[1] = kProfileValue;
  std::memset(pProfile->abReserved5, 0, sizeof(pProfile->abReserved5));
  pProfile->dwReserved6 = 0;
  pProfile->bReserved7 = 0;
  pProfile->dwReserved9 = 0;
  return VEK_RCODE_OK;
}

// Turns the record's wide texts into 8-bit ones, wipes the password in the record and then hands
// the profile to the module. All returns after the conversion run the WorkText destructors, so the
// working copies are wiped on the error path as well.
VEKAPI VEK_RCODE VekSetGsmProfileBasic(VEK_STRUCT_GsmProfileBasic stProfile, DWORD) {
  KWLOG_T(u"VekSetGsmProfileBasic");
  if (!g_VekOrloDll.IsInitialized()) return VEK_RCODE_NOT_STARTED;
  WorkText<kNameChars> name;
  WorkText<kApnChars> apn;
  WorkText<kUserChars> user;
  WorkText<kPasswordChars> password;
  // The four conversions have to come before the password field is cleared, since password is
  // filled from it. The clearing in turn comes before the address check, so that the early return
  // there leaves no password in the record.
  name.FromWide(stProfile.wszProfileName);
  apn.FromWide(stProfile.wszApn);
  user.FromWide(stProfile.wszUserName);
  password.FromWide(stProfile.wszPassword);
  // The record passed by value is a copy: its password goes with it.
  FillWide(stProfile.wszPassword, VEK_PROFILE_PASSWORD_CHARS, u'\0');

  ULONG address = 0;
  const bool fixedAddress = stProfile.bDynamicAddress == 0;
  if (fixedAddress) {
    // The length matters only for a fixed address; with a dynamic one neither dwAddressLength nor
    // abAddress is looked at.
    if (stProfile.dwAddressLength != kIPv4Length) {
      KWLOG_C(u"PDP IP Address length should be 4 bytes only");
      return VEK_RCODE_BAD_ARGUMENT;
    }
    // The reverse of the split in VekGetGsmProfileBasic: 10, 0, 0, 1 becomes 0x0A000001. The casts
    // come before the shifts so that a first byte of 128 or more is not shifted into the sign bit
    // of an int.
    address = (static_cast<ULONG>(stProfile.abAddress[0]) << 24) | (static_cast<ULONG>(stProfile.abAddress[1]) << 16) |
              (static_cast<ULONG>(stProfile.abAddress[2]) << 8) | stProfile.abAddress[3];
  }
  // The type sent is the IPv4 constant; the record's dwPdpType is not read.
  ULONG pdpType = kPdpTypeIPv4;
  ULONG authentication = stProfile.dwAuthentication;
  // A dynamic address is passed as a null pointer, not as the value 0, and both DNS addresses are
  // null as well. Empty texts, by contrast, go as empty strings.
  const ULONG status =
      g_VekOrloDll.SetDefaultProfile(kProfileTypeDefault, &pdpType, fixedAddress ? &address : nullptr, nullptr, nullptr,
                                     &authentication, name.Text(), apn.Text(), user.Text(), password.Text());
  if (status != 0) KWLOG_C(u"Orlo API SetDefaultProfile Failed with ORLO error = %lu", status);
  return MapOrloStatus(status);
}

VEKAPI VEK_RCODE VekGetGsmProfileSummary(VEK_STRUCT_GsmProfileSummary* pSummary, DWORD) {
  KWLOG_T(u"VekGetGsmProfileSummary");
  if (!g_VekOrloDll.IsInitialized()) return VEK_RCODE_NOT_STARTED;
  if (pSummary == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  pSummary->dwSize = sizeof(VEK_STRUCT_GsmProfileSummary);
  // The flags are fixed at 1 and not asked from the module, so the answer is the same whatever the
  // profile holds.
  for (DWORD& flag : pSummary->adwFlags) flag = 1;
  return VEK_RCODE_OK;
}

// Starts or stops the one session whose id is kept in g_dwDataSessionId, where 0 stands for no
// session. The profile number in the first parameter is not used.
VEKAPI VEK_RCODE VekActivateProfile(DWORD, BYTE bActivate, DWORD) {
  KWLOG_T(u"VekActivateProfile activate = %d", bActivate);
  if (!g_VekOrloDll.IsInitialized()) return VEK_RCODE_NOT_STARTED;
  DWORD sessionId = g_dwDataSessionId.load();
  if (bActivate != 0) {
    // A second activation does not start another session: the running one stays and the caller
    // gets VEK_RCODE_NO_EFFECT.
    if (sessionId != 0) {
      KWLOG_W(u"Data session already active, DataSessionId = %d", sessionId);
      return VEK_RCODE_NO_EFFECT;
    }
    // No access point name, user name or password: the default profile's.
    ULONG newSessionId = 0, failureReason = 0;
    const ULONG status = g_VekOrloDll.StartDataSession(nullptr, nullptr, nullptr, &newSessionId, &failureReason);
    if (status != 0) {
      KWLOG_C(u"Orlo API StartDataSession Failed with ORLO error = %lu and Failure reason = %lu", status,
              failureReason);
    } else {
      // Stored only on success, so after a failed start the id is still 0 and the caller may try
      // again.
      g_dwDataSessionId.store(newSessionId);
    }
    return MapOrloStatus(status);
  }

  // Deactivating with no session is a success, so a caller may repeat it without harm.
  if (sessionId == 0) {
    KWLOG_T(u"Data session NOT active, DatsSessionId == 0");
    return VEK_RCODE_OK;
  }
  // After a failed stop the id is kept and a later call can try again. After a good one it is
  // cleared only if it is still the id that was stopped: if session 7 was stopped and the global
  // already holds 9, the 9 stays.
  const ULONG status = g_VekOrloDll.StopDataSession(sessionId);
  if (status != 0) {
    KWLOG_C(u"Orlo API StopDataSession Failed with ORLO error = %lu", status);
  } else {
    // The session's end may have been reported (and the id cleared) already.
    g_dwDataSessionId.compare_exchange_strong(sessionId, 0);
  }
  return MapOrloStatus(status);
}

VEKAPI VEK_RCODE VekGetPktSessionStatusEx(VEK_STRUCT_PktSessionStatus* pStatus, DWORD) {
  KWLOG_T(u"VekGetPktSessionStatusEx");
  if (const VEK_RCODE rc = CheckStartedGsm(VEK_RCODE_NOT_STARTED_OR_MISSING); rc != VEK_RCODE_OK) return rc;
  if (pStatus == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  ULONG state = 0;
  const VEK_RCODE rc = MapOrloStatus(g_VekOrloDll.GetSessionState(&state));
  if (rc == VEK_RCODE_OK) {
    pStatus->dwValid = 1;
    // Only state 2 counts as active; every other state the module reports gives 0. On a failed
    // read the record is not touched.
    pStatus->bActive = state == kSessionConnected ? 1 : 0;
    pStatus->bReserved = 0;
  }
  return rc;
}

VEKAPI VEK_RCODE VekGetIPAddress(WCHAR* pszAddress, DWORD dwSize, DWORD) {
  KWLOG_T(u"VekGetIPAddress");
  if (const VEK_RCODE rc = CheckStartedGsm(VEK_RCODE_NOT_STARTED_OR_MISSING); rc != VEK_RCODE_OK) return rc;
  if (pszAddress == nullptr || dwSize == 0) return VEK_RCODE_BUFFER_TOO_SMALL;
  ULONG address = 0;
  const VEK_RCODE rc = MapOrloStatus(g_VekOrloDll.GetIPAddress(&address));
  if (rc != VEK_RCODE_OK) return rc;
  // Dotted decimal, the first octet in the address's most significant byte.
  CHAR szText[16] = {};
  const int length = std::snprintf(szText, sizeof(szText), "%u.%u.%u.%u", (address >> 24) & 0xFF,
                                   (address >> 16) & 0xFF, (address >> 8) & 0xFF, address & 0xFF);
  // Done before the size check, so that a caller whose buffer is too small finds an empty text and
  // not old contents.
  pszAddress[0] = u'\0';
  if (length <= 0 || static_cast<DWORD>(length) >= dwSize) {
    // A cut address would name another host: the caller hears of it instead.
    KWLOG_C(u"VekGetIPAddress: the address needs %d characters and a terminator, the buffer holds %d", length, dwSize);
    return VEK_RCODE_BUFFER_TOO_SMALL;
  }
  KW_AtoT(pszAddress, szText, static_cast<DWORD>(length));
  return VEK_RCODE_OK;
}

VEKAPI VEK_RCODE VekGetTrafficStatistics(DWORD* pdwTransmitted, DWORD* pdwReceived, DWORD) {
  KWLOG_T(u"VekGetTrafficStatistics");
  if (const VEK_RCODE rc = CheckStartedGsm(VEK_RCODE_NOT_STARTED_OR_MISSING); rc != VEK_RCODE_OK) return rc;
  // Both totals come from one call, so a caller who wants just one of them must still supply both
  // pointers.
  if (pdwTransmitted == nullptr || pdwReceived == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  // The totals come from the module: the AT port plays no part.
  const ULONG status = g_VekOrloDll.GetByteTotals(pdwTransmitted, pdwReceived);
  if (status != 0) KWLOG_C(u"Orlo API GetByteTotals returned error = %d\n", status);
  return MapOrloStatus(status);
}

// ---- Not implemented on any module.

VEKAPI VEK_RCODE VekGetProfile(DWORD_PTR, DWORD_PTR, DWORD_PTR) { return GsmNotImplemented(); }

// The arguments are ignored, but the code still depends on the state: VEK_RCODE_NOT_STARTED before
// the start, VEK_RCODE_NOT_STARTED_OR_MISSING when the technology is not GSM, and
// VEK_RCODE_NOT_APPLICABLE on a started GSM module. The neighbouring functions answer in the same
// way.
VEKAPI VEK_RCODE VekSetProfile(DWORD_PTR, DWORD_PTR, DWORD_PTR) { return GsmNotImplemented(); }

VEKAPI VEK_RCODE VekGetProfileSummary(DWORD_PTR, DWORD_PTR) { return GsmNotImplemented(); }

VEKAPI VEK_RCODE VekGetPktSessionStatus(DWORD_PTR, DWORD_PTR) { return GsmNotImplemented(); }
