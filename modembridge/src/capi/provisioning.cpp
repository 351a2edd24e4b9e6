// NAM programming and activation of a CDMA module: the programming session
// (unlock with the SPC, the setters that collect changes in the pending
// provisioning record, the commit), automatic activation and its status, the
// call commands the module takes as a data session or an activation, the
// reset to factory defaults, and the fixed answers for the A-key and IOTA.
//
// The SPC, the MDN and the MIN never reach the log; the working copies of the
// SPC are wiped after each module call.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "cdmastate.h"
#include "commonkit.h"
#include "veknotify.h"
#include "vekprovision.h"

namespace {

constexpr DWORD kMaxSpc = 999999;
constexpr BYTE kNamIndexAll = 0xFF;
constexpr size_t kMdnChars = VEK_PROV_MDN_CHARS - 1;  // 15
constexpr size_t kMinChars = VEK_PROV_MIN_CHARS - 1;  // 10
constexpr size_t kMinS2Chars = 3;                     // the MIN's first three digits
constexpr ULONG kStatusNoEffect = 1026;               // outside status the commit tolerates
constexpr WORD kFailedManualActivation = 0x3;         // failure-mask bits of a refused manual activation
constexpr WORD kFailedHomeSidNid = VEK_PROV_SIDNID_CHANGED;  // failure-mask bit of a home SID/NID left pending
constexpr DWORD kCallTypeActivation = 0;
constexpr DWORD kCallTypeData = 257;
constexpr size_t kMaxDialChars = 80;
constexpr BYTE kHomeNameSize = 50;
constexpr ULONG kStatusCallConnected = 1023;
constexpr DWORD kCallStateConnected = 4;
constexpr BYTE kRtnResetFactory = 2;
constexpr DWORD kIotaDisabled = 1;

// Activation state of each outside activation state 0..10; 9 is activated.
constexpr DWORD kActivationStateMap[11] = {65535, 9, 0, 1, 2, 4, 5, 6, 7, 3, 8};
static_assert(sizeof(kActivationStateMap) / sizeof(kActivationStateMap[0]) == 11, "outside states 0 to 10");
constexpr DWORD kActivated = 9;

// The data session the call-originate command started (0 none).
std::atomic<ULONG> g_ulOriginatedSessionId{0};

void LogNam(WORD wNam) {
  if (wNam != 0) KWLOG_W(u"Orlo only handles one Nam. Treated (Nam = %d) as 0", wNam);
}

bool IsDigit(WCHAR ch) { return ch >= u'0' && ch <= u'9'; }

// The removal notice of a commit, on a thread of its own: the module restarts.
DWORD CommitRemovalThread(LPVOID) {
  DeviceRemovalCallback(0);
  return 0;
}

}  // namespace

VEKAPI VEK_RCODE VekPstUnlock(DWORD dwSpc, DWORD) {
  KWLOG_T(u"VekPstUnlock");
  const VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;
  // Six digits at most: a larger number would not fit the code's area.
  if (dwSpc > kMaxSpc) {
    KWLOG_C(u"VekPstUnlock: the code is out of range");
    return VEK_RCODE_BAD_ARGUMENT;
  }
  CHAR szSpc[VEK_SPC_SIZE] = {};
  const int length = std::snprintf(szSpc, sizeof(szSpc), "%06u", static_cast<unsigned>(dwSpc));
  if (length <= 0 || static_cast<size_t>(length) >= sizeof(szSpc)) {
    KWLOG_C(u"Fail to convert SubsidyLock to SPC");
    VekSecureClear(szSpc, sizeof(szSpc));
    return VEK_RCODE_FAILED;
  }
  const VEK_RCODE status = MapOrloStatus(g_VekOrloDll.ValidateSPC(szSpc));
  if (status == VEK_RCODE_OK) {
    g_PendingProvisioning.SetSpc(szSpc);
  } else {
    KWLOG_C(u"ValidateSPC failed, rc = %d", status);
  }
  VekSecureClear(szSpc, sizeof(szSpc));
  return status;
}

VEKAPI VEK_RCODE VekSetMobileDirNum(WORD wNam, const WCHAR* pszMdn, DWORD) {
  LogNam(wNam);
  const VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;
  if (pszMdn == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  WCHAR wszMdn[VEK_PROV_MDN_CHARS] = {};
  const size_t length = wcsnlen(pszMdn, kMdnChars);
  std::memcpy(wszMdn, pszMdn, length * sizeof(WCHAR));
  g_PendingProvisioning.Update([&](VekPendingProvisioning& record) {
    std::memcpy(record.wszMdn, wszMdn, sizeof(record.wszMdn));
    record.dwChangeFlags |= VEK_PROV_MDN_CHANGED;
  });

  CHAR szMdn[VEK_PROV_MDN_CHARS] = {};
  KW_TtoA(szMdn, wszMdn, kMdnChars);
  BYTE bNam = kNamIndexAll;
  BYTE bLength = static_cast<BYTE>(strnlen(szMdn, kMdnChars));
  const ULONG status =
      g_VekOrloDll.Set3Gpp2SubscriptionInfo(&bNam, nullptr, nullptr, &bLength, reinterpret_cast<BYTE*>(szMdn));
  if (status != 0) KWLOG_C(u"Set3Gpp2SubscriptionInfo failed, ret = %d", status);
  return MapOrloStatus(status);
}

VEKAPI VEK_RCODE VekSetIMSI(WORD wNam, const WCHAR* pszMin, DWORD) {
  LogNam(wNam);
  const VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;
  // Ten decimal digits go into the module's records; anything else is refused.
  if (pszMin == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  for (size_t i = 0; i < kMinChars; ++i) {
    if (!IsDigit(pszMin[i])) {
      KWLOG_C(u"VekSetIMSI: the MIN is not ten digits");
      return VEK_RCODE_BAD_ARGUMENT;
    }
  }
  g_PendingProvisioning.Update([&](VekPendingProvisioning& record) {
    std::memset(record.wszMin, 0, sizeof(record.wszMin));
    std::memcpy(record.wszMin, pszMin, kMinChars * sizeof(WCHAR));
    record.dwChangeFlags |= VEK_PROV_MIN_CHANGED;
  });

  BYTE bNam = kNamIndexAll;
  MinBasedImsi minImsi = {};
  TrueImsi trueImsi = {};
  ULONG status = g_VekOrloDll.Get3Gpp2SubscriptionInfo(&bNam, &minImsi, &trueImsi, nullptr, nullptr);
  if (status != 0) {
    KWLOG_C(u"Get3Gpp2SubscriptionInfo failed, ret = %d", status);
    return MapOrloStatus(status);
  }
  // The first three digits at bytes 12..14, the other seven at bytes 5..11, in both records.
  for (size_t i = 0; i < kMinS2Chars; ++i) {
    minImsi.imsiS2[i] = trueImsi.imsiS2[i] = static_cast<CHAR>(pszMin[i]);
  }
  for (size_t i = 0; i < kMinChars - kMinS2Chars; ++i) {
    minImsi.imsiS1[i] = trueImsi.imsiS1[i] = static_cast<CHAR>(pszMin[kMinS2Chars + i]);
  }
  status = g_VekOrloDll.Set3Gpp2SubscriptionInfo(&bNam, &minImsi, &trueImsi, nullptr, nullptr);
  if (status != 0) KWLOG_C(u"Set3Gpp2SubscriptionInfo failed, ret = %d", status);
  return MapOrloStatus(status);
}

VEKAPI VEK_RCODE VekPstSetHomeSidNid(WORD wNam, DWORD dwSidNid, DWORD) {
  LogNam(wNam);
  const VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;
  const WORD wSid = static_cast<WORD>(dwSidNid & 0xFFFF);
  const WORD wNid = static_cast<WORD>(dwSidNid >> 16);
  // The commit's manual activation carries the home SID only: no call of the
  // module writes the home NID. A pair whose NID is not the module's own
  // could never be committed as given, so none of it is kept and the caller
  // hears that it was not written.
  WORD wMcc = 0, wMnc = 0, wModuleSid = 0, wModuleNid = 0;
  CHAR szName[kHomeNameSize] = {};
  const VEK_RCODE read =
      MapOrloStatus(g_VekOrloDll.GetHomeNetwork(&wMcc, &wMnc, kHomeNameSize, szName, &wModuleSid, &wModuleNid));
  if (read != VEK_RCODE_OK) {
    KWLOG_C(u"VekPstSetHomeSidNid: the module's home NID cannot be read, rc = %d; nothing kept", read);
    return read;
  }
  if (wNid != wModuleNid) {
    KWLOG_C(u"VekPstSetHomeSidNid: the module cannot store the home NID (%u, it holds %u); nothing kept", wNid,
            wModuleNid);
    return VEK_RCODE_NOT_SUPPORTED;
  }
  g_PendingProvisioning.Update([&](VekPendingProvisioning& record) {
    record.wHomeSid = wSid;
    record.wHomeNid = wNid;
    record.dwChangeFlags |= VEK_PROV_SIDNID_CHANGED;
  });
  return VEK_RCODE_OK;
}

VEKAPI VEK_RCODE VekPstSetAccolc(WORD wNam, WORD wAccolc, DWORD) {
  LogNam(wNam);
  const VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;
  const BYTE bAccolc = static_cast<BYTE>(wAccolc & 0xFF);
  ULONG status = 0;
  {
    CSpcCopy spc;
    status = g_VekOrloDll.SetACCOLC(spc.Text(), bAccolc);
  }
  if (status != 0) KWLOG_C(u"SetACCOLC failed, ret = %d", status);
  // Kept for the commit whatever the write answered.
  g_PendingProvisioning.Update([&](VekPendingProvisioning& record) {
    record.wAccolc = wAccolc;
    record.dwChangeFlags |= VEK_PROV_ACCOLC_CHANGED;
  });
  return MapOrloStatus(status);
}

VEKAPI VEK_RCODE VekPstLock(DWORD, DWORD, WORD* pwCommitResult, WORD* pwFailureMask, DWORD) {
  KWLOG_T(u"VekPstLock");
  if (pwCommitResult == nullptr || pwFailureMask == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  *pwCommitResult = 0;
  *pwFailureMask = 0;
  const VekPendingProvisioning pending = g_PendingProvisioning.GetChanges();
  if (pending.dwChangeFlags == 0) {
    KWLOG_C(u"No provisionning data to be commited. Return VEK_RCODE_FAILED");
    return VEK_RCODE_FAILED;
  }
  VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;

  // The home SID/NID reaches the module only with a manual activation; the
  // other changes were written when they were set or are written now, and
  // the restart that follows the commit puts them into effect. With only the
  // home SID/NID pending nothing would reach the module: nothing is committed
  // and the module does not restart.
  constexpr DWORD kActivationFlags = VEK_PROV_MIN_CHANGED | VEK_PROV_MDN_CHANGED | VEK_PROV_SIDNID_CHANGED;
  const bool fAccolc = (pending.dwChangeFlags & VEK_PROV_ACCOLC_CHANGED) != 0;
  const bool fActivation = (pending.dwChangeFlags & kActivationFlags) == kActivationFlags;
  if ((pending.dwChangeFlags & ~VEK_PROV_SIDNID_CHANGED) == 0) {
    KWLOG_C(u"VekPstLock: only the home SID/NID is pending, which no commit writes without the MDN and MIN; "
            u"nothing committed");
    return VEK_RCODE_FAILED;
  }

  if (fAccolc) {
    ULONG status = 0;
    {
      CSpcCopy spc;
      status = g_VekOrloDll.SetACCOLC(spc.Text(), static_cast<BYTE>(pending.wAccolc & 0xFF));
    }
    rc = MapOrloStatus(status);
    if (status != 0) {
      KWLOG_C(u"VekSetSecureCommitUpdate: failed at ACCOLC, status =%d", status);
      if (status != kStatusNoEffect) return rc;
    } else {
      g_PendingProvisioning.Update(
          [](VekPendingProvisioning& record) { record.dwChangeFlags &= ~VEK_PROV_ACCOLC_CHANGED; });
    }
  }

  // A home SID/NID that no manual activation carries stays pending: the
  // commit says so in its failure mask (the SID/NID bit), whatever else it
  // commits.
  if ((pending.dwChangeFlags & VEK_PROV_SIDNID_CHANGED) != 0 && !fActivation) {
    KWLOG_C(u"VekPstLock: the home SID/NID is not committed without the MDN and MIN; it stays pending");
    *pwFailureMask |= kFailedHomeSidNid;
  }

  if (fActivation) {
    CHAR szMdn[VEK_PROV_MDN_CHARS] = {};
    CHAR szMin[VEK_PROV_MIN_CHARS] = {};
    KW_TtoA(szMdn, pending.wszMdn, kMdnChars);
    KW_TtoA(szMin, pending.wszMin, kMinChars);
    ULONG status = 0;
    {
      CSpcCopy spc;
      status = g_VekOrloDll.ActivateManual(spc.Text(), pending.wHomeSid, szMdn, szMin, 0, nullptr, nullptr, nullptr);
    }
    rc = MapOrloStatus(status);
    if (status != 0) {
      KWLOG_C(u"VekSetSecureCommitUpdate: failed at ActivateManual");
      // The MDN and MIN reached the module when they were set; only the
      // home SID of the activation is missing.
      KWLOG_C(u"VekPstLock: the MDN and MIN written when they were set stay in the module; the home SID was not "
              u"written");
      *pwFailureMask |= kFailedManualActivation;
      if (status != kStatusNoEffect) return rc;
    } else {
      g_PendingProvisioning.Update([&](VekPendingProvisioning& record) { record.dwChangeFlags &= ~kActivationFlags; });
    }
  }

  *pwCommitResult = 1;
  // The module restarts with the new values: the client hears that it went away.
  if (!CVekNotify::StartWorker(CommitRemovalThread, nullptr)) {
    KWLOG_C(u"VekPstLock: no thread for the removal notification");
  }
  return rc;
}

VEKAPI VEK_RCODE VekActivateAutomatic(CHAR* pszActivationCode) {
  KWLOG_T(u"VekActivateAutomatic");
  if (!g_VekOrloDll.IsInitialized()) {
    KWLOG_C(u"API not initialzed");
    return VEK_RCODE_NOT_STARTED;
  }
  if (pszActivationCode == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  const VEK_RCODE rc = MapOrloStatus(g_VekOrloDll.ActivateAutomatic(pszActivationCode));
  if (rc != VEK_RCODE_OK) KWLOG_C(u"VekActivateAutomatic returning: %d", rc);
  return rc;
}

VEKAPI VEK_RCODE VekGetActivationStatus(WORD* pwStatus, DWORD) {
  VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;
  if (pwStatus == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  ULONG state = 0;
  rc = MapOrloStatus(g_VekOrloDll.GetActivationState(&state));
  if (rc != VEK_RCODE_OK) return rc;
  const bool activated = state < sizeof(kActivationStateMap) / sizeof(kActivationStateMap[0]) &&
                         kActivationStateMap[state] == kActivated;
  *pwStatus = activated ? 1 : 0;
  KWLOG_T(u"Activation state = %d, activated = %d", state, *pwStatus);
  return VEK_RCODE_OK;
}

VEKAPI VEK_RCODE VekSetCallOriginateCmd(DWORD dwCallType, const WCHAR* pszNumber, DWORD) {
  KWLOG_W(u"VekSetCallOriginateCmd not officially supported. Trying VekStartDataSession instead");
  const VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;
  if (dwCallType == kCallTypeData) {
    CHAR szEmpty1[1] = {}, szEmpty2[1] = {}, szEmpty3[1] = {};
    ULONG ulSessionId = 0, ulFailureReason = 0;
    const VEK_RCODE started = VekStartDataSession(szEmpty1, szEmpty2, szEmpty3, &ulSessionId, &ulFailureReason);
    if (started == VEK_RCODE_OK) g_ulOriginatedSessionId.store(ulSessionId);
    return started;
  }
  if (dwCallType == kCallTypeActivation) {
    // The number is the activation code; one longer than a dial string is refused, not cut.
    if (pszNumber == nullptr || wcsnlen(pszNumber, kMaxDialChars + 1) > kMaxDialChars) return VEK_RCODE_BAD_ARGUMENT;
    CHAR szCode[kMaxDialChars + 1] = {};
    KW_TtoA(szCode, pszNumber, kMaxDialChars);
    return VekActivateAutomatic(szCode);
  }
  KWLOG_C(u"VekSetCallOriginateCmd unhandle callType = %d, callNumber = %s", dwCallType,
          pszNumber != nullptr ? pszNumber : u"");
  return VEK_RCODE_BAD_ARGUMENT;
}

VEKAPI VEK_RCODE VekSetCallDisconnectCmd(void) {
  KWLOG_W(u"VekSetCallDisconnectCmd not officially supported. Trying VekStopDataSession instead");
  const VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;
  const ULONG ulSessionId = g_ulOriginatedSessionId.load();
  if (ulSessionId == 0) return VEK_RCODE_NO_SESSION;
  const VEK_RCODE stopped = VekStopDataSession(ulSessionId);
  if (stopped == VEK_RCODE_OK) g_ulOriginatedSessionId.store(0);
  return stopped;
}

VEKAPI VEK_RCODE VekGetCallConnectionState(DWORD* pdwState, DWORD) {
  const VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;
  if (pdwState == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  ULONG ulError = 0;
  const ULONG status = g_VekOrloDll.GetLastMobileIPError(&ulError);
  *pdwState = status == kStatusCallConnected ? kCallStateConnected : 0;
  KWLOG_T(u"VekGetCallConnectionState returns uStatus = %d, uError = %d", status, ulError);
  return MapOrloStatus(status) == VEK_RCODE_ORLO_15 ? VEK_RCODE_ORLO_15 : VEK_RCODE_OK;
}

VEKAPI VEK_RCODE VekRtnReset(DWORD dwResetType, DWORD) {
  const VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;
  const BYTE bType = static_cast<BYTE>(dwResetType & 0xFF);
  if (bType != kRtnResetFactory) {
    KWLOG_C(u"RTN reset type = %d not supported by Orlo", bType);
    return VEK_RCODE_NOT_SUPPORTED;
  }
  CSpcCopy spc;
  return MapOrloStatus(g_VekOrloDll.ResetToFactoryDefaults(spc.Text()));
}

VEKAPI VEK_RCODE VekSetAKey(const WCHAR*, DWORD) {
  const VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;
  KWLOG_W(u"VekSetAKey not supported by Orlo");
  return VEK_RCODE_NOT_SUPPORTED;
}

VEKAPI VEK_RCODE VekGetIOTADisable(DWORD* pdwDisabled, DWORD) {
  const VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;
  if (pdwDisabled == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  *pdwDisabled = kIotaDisabled;
  return VEK_RCODE_OK;
}
