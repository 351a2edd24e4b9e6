// The modem session: InitializeVEK opens it and readies the modem,
// DeInitializeVEK and CloseVEK take it down again.
#include "session.h"

#include <cstdio>
#include <cstring>

#include <commonkit.h>
#include <ril.h>
#include <vekbridge.h>
#include <winprocess.h>

#include "carrier/carrier.h"
#include "equipment/equipment.h"
#include "network/network.h"
#include "modemapi.h"
#include "radio.h"
#include "radiocaps.h"
#include "rildrv.h"
#include "rilhandle.h"
#include "toolbox_sync.h"
#include "util.h"
#include "rildefs.h"

std::atomic<BOOL> g_IsCriticalPowerCondition(FALSE);

namespace {

#define MAKER_ROOT u"Software\\Halvard Inc"
#define AUDIO_SERVICES_KEY u"Software\\Halvard Inc\\KWOrloQMI\\Services"

// A bound bridge function of the radio, cast to the export's own type.
#define BRIDGE(pRadio, name) BridgeFn<decltype(&name)>((pRadio)->GetModemApi().mpFn##name)

// Bridge functions the start-up binds by name; each takes a trailing
// time-out that the bridge ignores.
typedef DWORD (*PFN_VEKISMODEMREADY)(DWORD dwTimeout);
typedef DWORD (*PFN_VEKSETHOSTSTARTUP)(DWORD dwFlag, DWORD dwTimeout);
typedef DWORD (*PFN_VEKGETCARRIERID)(DWORD* pdwCarrierId, DWORD dwTimeout);
typedef DWORD (*PFN_VEKGETSIMVERIFY)(DWORD* pdwLockedState, DWORD dwTimeout);

const DWORD kCdmaDefaultFeatures = 0x2B200;
const DWORD kGsmDefaultFeatures = 0x202C6C0;
const DWORD kGlobalModeFeature = 0x400000;  // PHGFL_GLOBALMODE
const DWORD kRuimFeature = RIL_FEATURE_SIMCMD;
const DWORD kGsmSecurityFeatures = RIL_FEATURE_LOCKING | RIL_FEATURE_SIMCMD;
const WORD kMaxReadyTries = 60;
const WORD kMaxHostStartTries = 3;
const int kMaxCarrierIdReads = 11;
const int kMaxSimVerifyReads = 5;
const DWORD kSimVerifyPauseMs = 50;
const DWORD kModemReadyTimeoutMs = 4000;
const DWORD kBridgeTimeoutMs = 8000;
const DWORD kNotifyPhonebookReady = 2013;
const DWORD kEqStateUnknown = 0;
// The card cannot be used (no data).
const DWORD kNotifySimNotAccessible = 0x00400001;
// Card lock states of CRadio::GetCardLockState.
const DWORD kCardPinRequired = 1;
const DWORD kCardNoApplication = 2;
const DWORD kCardError = 3;
const DWORD kSimStatusReady = 0;
const DWORD kSimStatusAbsent = 2;

void ShutDown(CRadio* pRadio) {
  if (auto pfn = BRIDGE(pRadio, VekApiShutdown)) pfn();
}

BOOL IsCancelled(CRilHandle* pDevice) {
  const HANDLE hCancel = pDevice->GetCancelEvent();
  return hCancel && WaitForSingleObject(hCancel, 0) == WAIT_OBJECT_0;
}

// A pause between retries that an unloading driver cuts short; FALSE then.
BOOL PauseUnlessCancelled(CRilHandle* pDevice, DWORD dwMs) {
  const HANDLE hCancel = pDevice->GetCancelEvent();
  if (!hCancel) {
    Sleep(dwMs);
    return TRUE;
  }
  return WaitForSingleObject(hCancel, dwMs) == WAIT_TIMEOUT;
}

BOOL IsOrloServer(DWORD dwType) {
  return dwType == VEK_PID_MODULE_A || dwType == VEK_PID_MODULE_B || dwType == VEK_PID_MODULE_C ||
         dwType == VEK_PID_MODULE_D;
}

// Steps 2 to 6: startup, the air server, its technology. FALSE with the
// library shut down on failure.
BOOL OpenAirServer(CRadio* pRadio, BOOL fResetOnRefusal = TRUE) {
  DWORD rc = 1;
  if (auto pfn = BRIDGE(pRadio, VekApiStartup)) rc = pfn();
  if (rc != 0) {
    KWLOG_C(u"Fail VekApiStartup, rc = %d", (int)rc);
    ShutDown(pRadio);
    return FALSE;
  }
  VEK_STRUCT_AirServerList list = {};
  list.dwSize = sizeof(list);
  auto pfnList = BRIDGE(pRadio, VekGetAvailAirServers);
  if (!pfnList || pfnList(&list) != 0) {
    KWLOG_C(u"Unable to Get List of Available AirServers ");
    ShutDown(pRadio);
    return FALSE;
  }
  if (list.dwCount == 0) {
    KWLOG_C(u"VekGetAvailAirServers returns ZERO available Servers");
    ShutDown(pRadio);
    return FALSE;
  }
  // The count comes from outside: never look past the list.
  const DWORD cServers = list.dwCount < VEK_MAX_AIR_SERVERS ? list.dwCount : VEK_MAX_AIR_SERVERS;
  const VEK_STRUCT_AirServer* pServer = NULL;
  for (DWORD i = 0; i < cServers && !pServer; ++i) {
    if (IsOrloServer(list.aServers[i].dwDeviceId)) pServer = &list.aServers[i];
  }
  if (!pServer) {
    KWLOG_C(u"Orlo AirServer is NOT available. ");
    ShutDown(pRadio);
    return FALSE;
  }
  KWLOG_T(u"Yes, ORLO AirServer is available.");
  DWORD dwPreference = 0;
  if (GetRegistryDWORD(HKEY_CURRENT_USER, MAKER_ROOT, u"NetworkPreference", &dwPreference)) {
    KWLOG_T(u"User wants to register on a %d (0 = Auto, 1 = 2G, 2 = 3G) network", (int)dwPreference);
    pRadio->UpdateUserNetworkPreference(dwPreference);
  } else {
    KWLOG_T(u"NetworkPreference registry key does not exist");
  }
  VEK_STRUCT_AirServer server = *pServer;
  auto pfnSelect = BRIDGE(pRadio, VekSelectAirServer);
  if (!pfnSelect || pfnSelect(&server) != 0) {
    KWLOG_C(u"Unable to select AirServer = %d, Shutting down the VEKAPI ", (int)server.dwDeviceId);
    ShutDown(pRadio);
    if (fResetOnRefusal) pRadio->PostResetNotification();
    return FALSE;
  }
  pRadio->SetAirServerType(server.dwDeviceId);
  VEK_STRUCT_AirServerInfo info = {};
  auto pfnInfo = BRIDGE(pRadio, VekGetAirServerInfo);
  if (!pfnInfo || pfnInfo(server, &info) != 0) {
    KWLOG_C(u"Unable to Get Extended AirServer Info, Shutting down the VEKAPI ");
    ShutDown(pRadio);
    return FALSE;
  }
  pRadio->SetWirelessTech(info.dwWirelessTech);
  return TRUE;
}

// Step 8: the audio family, from the services the module's driver published.
void DetectAudioFamily(CRadio* pRadio) {
  WCHAR szVersion[64] = {};
  const struct {
    LPCWSTR pszValue;
    DWORD dwFamily;
    LPCWSTR pszLog;
  } rgFamilies[] = {
      {u"0xF5", 1, u"Module is VekM2M AV compatible, version %d.%d\r\n"},
      {u"0xF1", 2, u"Module is TZ58 AV compatible, version %d.%d\r\n"},
  };
  for (const auto& family : rgFamilies) {
    if (ReadRegString(HKEY_LOCAL_MACHINE, AUDIO_SERVICES_KEY, family.pszValue, szVersion, sizeof(szVersion)) != 0) {
      continue;
    }
    int nMajor = 0;
    int nMinor = 0;
    char szNarrow[64] = {};
    for (size_t i = 0; i + 1 < sizeof(szNarrow) && szVersion[i]; ++i) {
      szNarrow[i] = szVersion[i] < 0x80 ? (char)szVersion[i] : '?';
    }
    std::sscanf(szNarrow, "%d.%d", &nMajor, &nMinor);
    pRadio->SetAudioFamily(family.dwFamily, (DWORD)nMajor, (DWORD)nMinor);
    KWLOG_T(family.pszLog, nMajor, nMinor);
    return;
  }
}

// Reads the platform's phone features, keeps only the global-mode bit on top
// of the default and writes the result back.
DWORD UpdatePhoneFeatures(DWORD dwDefault, LPCWSTR pszTech) {
  DWORD dwRead = 0;
  DWORD dwFeatures = dwDefault;
  if (GetRegistryDWORD(HKEY_CURRENT_USER, u"ControlPanel\\Phone", u"Features", &dwRead)) {
    KWLOG_T(u"DEBUG: Successfully read ControlPanel\\Phone\\Features reg key for %s, 0x%X", pszTech, dwRead);
    dwFeatures |= dwRead & kGlobalModeFeature;
    if (wcscmp(pszTech, u"GSM") == 0) {
      if (dwRead & kGlobalModeFeature) {
        KWLOG_T(u"GSM dwFeatures = dwDefaultFeatures & PHGFL_GLOBALMODE = 0x%x", dwDefault);
      } else {
        KWLOG_T(u"GSM dwFeatures = dwDefaultFeatures = 0x%x", dwDefault);
      }
    }
  } else {
    KWLOG_W(u"Failed to read ControlPanel\\Phone\\Features reg key for %s", pszTech);
  }
  KWLOG_T(u"DEBUG: Setting  ControlPanel\\Phone\\Features reg key for %s to 0x%X", pszTech, dwFeatures);
  if (!SetRegistryDWORD(HKEY_CURRENT_USER, u"ControlPanel\\Phone", u"Features", dwFeatures)) {
    KWLOG_W(u"Failed to update ControlPanel\\Phone\\Features reg key for %s", pszTech);
  }
  return dwFeatures;
}

// Step 10: the phone-feature registry values. FALSE for an unknown technology.
BOOL WriteFeatures(CRadio* pRadio, BOOL fRuim) {
  const DWORD dwTech = pRadio->GetWirelessTech();
  KWLOG_T(u"The current VEK wireless technology is: %d  0-Unkown, 1-CDMA, 2-GSM", (int)dwTech);
  if (dwTech == RADIOTECH_CDMA) {
    pRadio->SetLockedState(1);
    const DWORD dwDefault = kCdmaDefaultFeatures | (fRuim ? kRuimFeature : 0);
    KWLOG_T(u"DEBUG: Default features reg key value for CDMA = 0x%X", dwDefault);
    g_dwDriverFeatures = UpdatePhoneFeatures(dwDefault, u"CDMA");
    if (!SetRegistryDWORD(HKEY_LOCAL_MACHINE, u"Security\\Phone", u"Features", 0)) {
      KWLOG_W(u"Failed to update Security\\Phone\\Features reg key for CDMA");
    } else {
      KWLOG_T(u"dwFeatures = 0x%x; updated registry settings", 0);
    }
  } else if (dwTech == RADIOTECH_GSM) {
    KWLOG_T(u"DEBUG: Default features reg key value for GSM = 0x%X", kGsmDefaultFeatures);
    g_dwDriverFeatures = UpdatePhoneFeatures(kGsmDefaultFeatures, u"GSM") | kGsmSecurityFeatures;
    if (!SetRegistryDWORD(HKEY_LOCAL_MACHINE, u"Security\\Phone", u"Features", kGsmSecurityFeatures)) {
      KWLOG_W(u"Failed to update Security\\Phone\\Features reg key for GSM");
    }
    if (!SetRegistryString(HKEY_CURRENT_USER, MAKER_ROOT, u"CarrierSuffix", u"GSM")) {
      KWLOG_W(u"Failed to update HKCU\\Software\\Halvard Inc\\CarrierSuffix reg key for GSM");
    }
  } else if (dwTech == RADIOTECH_UNKNOWN) {
    KWLOG_C(u"*****This is UNKNOWN Wireless technology*****");
    return FALSE;
  }
  return TRUE;
}

// Step 12: the readiness checks. 0 when the modem is ready.
DWORD WaitModemReady(CRilHandle* pDevice, CRadio* pRadio) {
  const DWORD dwTech = pRadio->GetWirelessTech();
  auto pfnNotify = BRIDGE(pRadio, VekNotify);
  auto pfnReady = BridgeFn<PFN_VEKISMODEMREADY>(pRadio->GetModemApi().mpFnVekIsModemReady);
  auto pfnHostStart = BridgeFn<PFN_VEKSETHOSTSTARTUP>(pRadio->GetModemApi().mpFnVekSetHostStartup);
  if (dwTech == RADIOTECH_CDMA && !pfnReady) {
    // A bridge without the readiness check cannot tell a ready modem.
    KWLOG_C(u"Oops CDMA modem not ready!, mpFnVekIsModemReady is NULL");
    return 5;
  }
  if (dwTech == RADIOTECH_GSM && !pfnHostStart) {
    // The bridge has no readiness check: nothing to wait for.
    KWLOG_W(u"No readiness check in the bridge; the modem is taken as ready");
    return 0;
  }
  DWORD rc = 5;
  WORD wTry = 0;
  do {
    if (IsCancelled(pDevice)) {
      KWLOG_W(u"The driver is stopping: no more readiness checks");
      break;
    }
    if (dwTech == RADIOTECH_CDMA) {
      rc = pfnReady(kModemReadyTimeoutMs);
      if (rc == 0) {
        KWLOG_T(u"Modem is ready --- it is a CDMA VEK modem!.");
        if (pRadio->IsRuim() && (!pfnNotify || pfnNotify(kNotifyPhonebookReady, kBridgeTimeoutMs) != 0)) {
          KWLOG_W(u"VekNotify(VEK_NOTIFY_PhonebookReady) Failed");
        }
      } else {
        KWLOG_W(u"Oops CDMA modem not ready!, rcPowerOp = %d, tryCount = %d", (int)rc, (int)wTry);
      }
    } else if (dwTech == RADIOTECH_GSM) {
      if (!pfnNotify || pfnNotify(kNotifyPhonebookReady, kBridgeTimeoutMs) != 0) {
        KWLOG_W(u"VekNotify(VEK_NOTIFY_PhonebookReady) Failed");
      }
      rc = pfnHostStart(1, kBridgeTimeoutMs);
      if (rc == 0) {
        KWLOG_T(u"Modem is ready --- it is a GSM VEK modem!.");
      } else {
        KWLOG_W(u"Oops GSM modem not ready!, rcPowerOp = %d, tryCount = %d", (int)rc, (int)wTry);
        if (wTry == kMaxHostStartTries) {
          KWLOG_W(u"VekSetHostStartup fails three times. Just carry on.");
          rc = 0;
          break;
        }
      }
    } else {
      KWLOG_C(u"This is a UNKNOWN technology = %d, so no need to talk to the modem, just bail out.", (int)dwTech);
      ShutDown(pRadio);
      break;
    }
  } while (rc != 0 && wTry++ < kMaxReadyTries);
  return rc;
}

// Steps 13 and 14: the carrier id and the firmware carrier index.
BOOL ReadCarrierId(CRilHandle* pDevice, CRadio* pRadio) {
  DWORD dwCarrierId = (DWORD)-1;
  auto pfnCarrier = BridgeFn<PFN_VEKGETCARRIERID>(pRadio->GetModemApi().mpFnVekGetCarrierID);
  if (pRadio->GetWirelessTech() != RADIOTECH_GSM) {
    // An unbound carrier-id read counts as a failed one.
    DWORD rc = 1;
    for (int i = 0; pfnCarrier && i < kMaxCarrierIdReads && rc != 0 && !IsCancelled(pDevice); ++i) {
      rc = pfnCarrier(&dwCarrierId, kBridgeTimeoutMs);
      KWLOG_T(u"CarrierID = %u, rc = %d", dwCarrierId, (int)rc);
    }
    if (rc != 0) {
      KWLOG_C(u"Fail to get CarrierID, rc = %d", (int)rc);
      return FALSE;
    }
  }
  KWLOG_T(u"CarrierID = %u", dwCarrierId);
  pRadio->SetCarrierID(dwCarrierId);
  UpdateCarrierFromModem(pDevice, dwCarrierId);
  WriteFirmwareCarrierIndex(pRadio, dwCarrierId);
  return TRUE;
}

// Steps 2 to 15 but the caching of the on state, which the caller makes once
// the driver listens to the module. TRUE when the session is up and the
// carrier id known; *pfReady when the modem answered ready.
BOOL BringUp(CRilHandle* pDevice, CRadio* pRadio, BOOL* pfReady) {
  if (!pDevice->IsModemInitialized()) {
    if (!OpenAirServer(pRadio)) return FALSE;
    if (pRadio->CheckCurrentRUIM()) KWLOG_T(u"In RUIM mode !!");
    const BOOL fRuim = pRadio->IsRuim();
    DetectAudioFamily(pRadio);
    if (!CheckFirmwareImage(pRadio)) return FALSE;
    if (!WriteFeatures(pRadio, fRuim)) {
      ShutDown(pRadio);
      return FALSE;
    }
    if (CRadioCaps* pCaps = pRadio->GetRadioCaps()) pCaps->SetLockingCaps(pRadio->GetWirelessTech(), fRuim);
    pDevice->SetSessionOpen(TRUE);
    KWLOG_T(u"Registering API callback");
    DWORD rc = 1;
    if (auto pfn = BRIDGE(pRadio, VekRegisterCallback)) rc = pfn(ModemNotifyCallback, (DWORD)-1, (DWORD)-1);
    if (rc != 0) {
      KWLOG_C(u"Reg Callback failed! rc = (%u)", rc);
      return FALSE;
    }
    // A radio the user holds off stays off: the start-up fails instead.
    if (!pRadio->PowerOnUnlessHeldOff()) return FALSE;
  } else if (pRadio->IsRadioHeldOff()) {
    // A start-up on the open session (the module reported full power again)
    // does not bring a radio the user holds off back either: the radio off
    // that set the hold switches the module off once this start-up ends.
    KWLOG_C(u"The radio is held off: the start-up on the open session stops");
    return FALSE;
  }
  InitializeCarrierIndex(pDevice);
  if (WaitModemReady(pDevice, pRadio) != 0) return FALSE;
  const BOOL fCarrier = ReadCarrierId(pDevice, pRadio);
  pRadio->ResyncModemState(TRUE);
  *pfReady = TRUE;
  return fCarrier;
}

void LaunchSimGuard() {
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(u"\\Windows\\simguard.exe", NULL, NULL, NULL, FALSE, 0, NULL, NULL, NULL, &pi)) {
    KWLOG_C(u"Unable to Launch simguard");
    return;
  }
  if (pi.hThread) CloseHandle(pi.hThread);
  if (pi.hProcess) CloseHandle(pi.hProcess);
}

// Step 18: the lock state of the card.
void UpdateSimLockState(CRilHandle* pDevice, CRadio* pRadio) {
  const DWORD dwTech = pRadio->GetWirelessTech();
  if (dwTech == RADIOTECH_CDMA && pRadio->IsRuim()) {
    const DWORD dwLock = pRadio->GetCardLockState();
    if (dwLock == kCardNoApplication || dwLock == kCardError) {
      pRadio->BroadcastBlobNotification(kNotifySimNotAccessible, NULL, 0);
      pRadio->SetLockedState(0);
      pRadio->SetSimStatus(kSimStatusAbsent);
      return;
    }
    if (dwLock == kCardPinRequired) LaunchSimGuard();
    pDevice->UpdateReadyState(RIL_READYSTATE_SIM, FALSE);
    pRadio->SetLockedState(1);
    pRadio->SetSimStatus(kSimStatusReady);
    return;
  }
  if (dwTech != RADIOTECH_GSM) return;
  auto pfnVerify = BridgeFn<PFN_VEKGETSIMVERIFY>(pRadio->GetModemApi().mpFnVekGetSimVerifyOrlo);
  DWORD rc = 1;
  DWORD dwLockedState = 0;
  if (pfnVerify) {
    for (int i = 0; i < kMaxSimVerifyReads; ++i) {
      rc = pfnVerify(&dwLockedState, kBridgeTimeoutMs);
      if (rc == 0) break;
      KWLOG_W(u"InitializeVEK: mpFnVekGetSimVerifyOrlo failed rcode = %d, retry %d, sleeping for 50ms", (int)rc, i);
      if (!PauseUnlessCancelled(pDevice, kSimVerifyPauseMs)) break;
    }
  } else {
    KWLOG_C(u"ERROR!!! mpFnVekGetSimVerifyOrlo is NULL");
  }
  if (pfnVerify && rc == 0) {
    if (g_dwDriverFeatures.load() & kRuimFeature) pDevice->UpdateReadyState(RIL_READYSTATE_SIM, FALSE);
    pRadio->SetLockedState(dwLockedState);
    pDevice->BroadcastDWORDBlobNotification(RIL_NOTIFY_LOCKEDSTATECHANGED, (DWORD)-1);
    return;
  }
  if (pfnVerify) {
    KWLOG_C(u"Failed to get the Locked State from SIM....SIM Card may not be present, rcode = %d", (int)rc);
  }
  pRadio->BroadcastBlobNotification(kNotifySimNotAccessible, NULL, 0);
  pRadio->SetLockedState(0);
  pRadio->SetSimStatus(kSimStatusAbsent);
}

}  // namespace

void InitializeCarrierIndex(CRilHandle* pDevice) {
  WCHAR szSuffix[21] = {};
  int nIndex = 0;
  if (!GetRegistryString(HKEY_CURRENT_USER, MAKER_ROOT, u"CarrierSuffix", szSuffix, 21)) {
    KWLOG_W(u"Carrier?, lResult = 0x%x", (DWORD)GetLastError());
  } else {
    const struct {
      LPCWSTR pszSuffix;
      int nIndex;
    } rgCarriers[] = {{u"PLR", 1}, {u"BDL", 2}, {u"RUIM", 3}, {u"KW", 0}, {u"GSM", -2}};
    BOOL fKnown = FALSE;
    for (const auto& carrier : rgCarriers) {
      if (_wcsicmp(szSuffix, carrier.pszSuffix) == 0) {
        nIndex = carrier.nIndex;
        fKnown = TRUE;
        break;
      }
    }
    if (!fKnown) KWLOG_W(u"InitializeCarrierIndex:unknown carrier.");
    KWLOG_T(u"Carrier Suffix = %s, Carrier Index = %d", szSuffix, nIndex);
  }
  // Both the index and the one before it take the value.
  pDevice->SetCarrierIndex(nIndex);
  pDevice->SetCarrierIndex(nIndex);
}

BOOL InitializeVEK(CRilHandle* pDevice) {
  // The bring-up holds the modem session (the device's main lock), as the
  // tear-downs do: a radio off or a removal that comes while it runs waits
  // for it, instead of shutting the bridge down and releasing the module's
  // library under the bring-up's calls.
  CScopedLock session(pDevice->GetMainLock());
  KWLOG_T(u"InitializeVEK ...");
  CRadio* pRadio = pDevice->GetRadio();
  BOOL fReady = FALSE;
  BOOL fResult = pRadio && BringUp(pDevice, pRadio, &fReady);
  // The module's events are subscribed before the bring-up is reported (the
  // on state, then the ready state): a message or a call that comes as the
  // clients hear of it reaches them (the module drops an event nobody has
  // subscribed to). A call the module raised before is read from it.
  if (fResult && pDevice->IsModemInitialized()) {
    EnableSessionNotifications(pDevice);
    pRadio->ReadModuleCalls();
  }
  // A radio off that came during the start-up wins over it.
  if (fReady && !pRadio->CacheRadioOnUnlessHeldOff()) fResult = FALSE;
  KWLOG_C(u"InitializeVEK result = %d", fResult);
  g_IsCriticalPowerCondition = FALSE;
  // Publishes the outcome; on success CRadio broadcasts the ready state.
  pDevice->FinishInit(fResult);
  if (!fResult) {
    DeInitializeVEK(pDevice, FALSE);
    return FALSE;
  }
  if (!pDevice->IsModemInitialized()) {
    KWLOG_W(u"NOOP since VEK is closed, eqState remains = %d", (int)pRadio->GetEquipmentState());
    return TRUE;
  }
  UpdateSimLockState(pDevice, pRadio);
  // Automatic registration with the user's network preference; nothing is answered.
  OperatorRequest request;
  std::memset(&request, 0, sizeof(request));
  request.dwValue = NETWORK_REGMODE_AUTOMATIC;
  pRadio->RegisterOnNetwork(NULL, reinterpret_cast<const BYTE*>(&request), sizeof(request));
  pRadio->NotifyActivationState();
  CheckWaitingMessages(pDevice);
  pRadio->GetGpsLock();
  pDevice->BroadcastDWORDBlobNotification(RIL_NOTIFY_DEVSPC_LOCATION_STATUS, pRadio->GetLocationStatus());
  pRadio->ReadCurrentPrivacyStatus();
  pDevice->BroadcastDWORDBlobNotification(RIL_NOTIFY_PRIVACYCHANGED, pRadio->GetPrivacyStatus());
  return TRUE;
}

BOOL DeInitializeVEK(CRilHandle* pDevice, BOOL fResetting) {
  // A tear-down that is running already is waited for, so that the caller
  // finds the session closed when this returns.
  CScopedLockAfterTry lock(pDevice->GetMainLock(), u"Already had an DeInitializeVek running. Just rely on that thread!");
  KWLOG_T(u"DeInitializeVEK ...");
  CRadio* pRadio = pDevice->GetRadio();
  const BOOL fDM = pRadio && pRadio->IsDMMode();
  if (pRadio && !fDM) {
    pRadio->ResyncModemState(FALSE);
    if (fResetting) {
      pRadio->SetEquipmentCacheState(kEqStateUnknown);
      KWLOG_T(u"Modem is resetting");
    }
    if (!g_fModemPoweredOff.load()) {
      pRadio->BroadcastEquipmentState(RIL_PARAM_EQUIPMENTSTATE_ALL, g_dwReadyState.load());
      KWLOG_T(u"Just generate equipment state notifications now..");
    }
  }
  if (pDevice->IsModemInitialized()) {
    if (!fDM) {
      const DWORD dwWait = WaitForSingleObject(pDevice->GetMdmLowResetEvent(), 0);
      if (dwWait == WAIT_TIMEOUT) {
        KWLOG_T(u"m_hMdmLowResetEvent already in Reset state");
      } else if (dwWait != WAIT_OBJECT_0) {
        KWLOG_C(u"Unexpected waitedObj = %d, GetLastError = 0x%x", dwWait, GetLastError());
      }
    }
    CloseVEK(pDevice);
    if (pRadio) pRadio->SetWirelessTech(RADIOTECH_UNKNOWN);
  }
  return TRUE;
}

BOOL CloseVEK(CRilHandle* pDevice) {
  // As for DeInitializeVEK: a close that is running is waited for. The
  // bridge's shutdown waits, under the main lock, for the module's callbacks
  // and the bridge's workers under way: the driver's callbacks they call
  // (ModemNotifyCallback, the held-off watch's) take no lock but their own
  // leaves, never the main lock.
  CScopedLockAfterTry lock(pDevice->GetMainLock(), u"CloseVEK NOOP since DeInitializeVek is running");
  pDevice->ClearInited();
  CRadio* pRadio = pDevice->GetRadio();
  if (pDevice->IsModemInitialized() && pRadio) {
    if (auto pfn = BRIDGE(pRadio, VekDeRegisterCallback)) pfn(ModemNotifyCallback);
    DWORD rc = 0;
    if (auto pfn = BRIDGE(pRadio, VekApiShutdown)) rc = pfn();
    if (rc == 0) pDevice->SetSessionOpen(FALSE);
  } else if (!pRadio) {
    pDevice->SetSessionOpen(FALSE);
  }
  if (!(pRadio && pRadio->IsDMMode()) && !RequestInitThread(pDevice)) {
    TBD_Assert(false, u"ASSERTION FAILURE: ===>hDummy != NULL", KW_FILE, __LINE__);
  }
  return !pDevice->IsModemInitialized();
}

BOOL OpenOwnModuleSession(CRilHandle* pDevice) {
  CRadio* pRadio = pDevice->GetRadio();
  if (!pRadio || pDevice->IsModemInitialized()) return FALSE;
  // The held-off watch's session, while open, serves as the driver's own.
  if (pRadio->HasHeldWatchSession()) return TRUE;
  KWLOG_T(u"Opening a session of the driver's own to reach the modem");
  // A module that refuses its selection is not reset from here: the caller
  // only wants to switch it.
  if (OpenAirServer(pRadio, FALSE)) return TRUE;
  pRadio->SetWirelessTech(RADIOTECH_UNKNOWN);
  return FALSE;
}

BOOL IsModuleListed() {
  // Its USB driver writes the listing once it has taken the module, and
  // withdraws it as the module leaves.
  WCHAR szDeviceId[32] = {};
  return GetRegistryString(HKEY_CURRENT_USER, MAKER_ROOT, u"DeviceID", szDeviceId, 32);
}

BOOL ListenOnOwnModuleSession(CRilHandle* pDevice, PFN_VEK_NOTIFY_CALLBACK pfnCallback) {
  CRadio* pRadio = pDevice->GetRadio();
  DWORD rc = 1;
  if (auto pfn = pRadio ? BRIDGE(pRadio, VekRegisterCallback) : nullptr) rc = pfn(pfnCallback, (DWORD)-1, (DWORD)-1);
  return rc == 0;
}

void StopListeningOnOwnModuleSession(CRilHandle* pDevice, PFN_VEK_NOTIFY_CALLBACK pfnCallback) {
  CRadio* pRadio = pDevice->GetRadio();
  if (auto pfn = pRadio ? BRIDGE(pRadio, VekDeRegisterCallback) : nullptr) pfn(pfnCallback);
}

void CloseOwnModuleSession(CRilHandle* pDevice) {
  CRadio* pRadio = pDevice->GetRadio();
  if (!pRadio || pRadio->HasHeldWatchSession()) return;
  ShutDown(pRadio);
  pRadio->SetWirelessTech(RADIOTECH_UNKNOWN);
}

void EndModemSession(CRilHandle* pDevice) {
  // The radio's own short-lived threads end first: they use the session.
  if (CRadio* pRadio = pDevice->GetRadio()) {
    pRadio->StopDataThreads();
    pRadio->StopUssdThreads();
  }
  CScopedLock lock(pDevice->GetMainLock());
  pDevice->ClearInited();
  CRadio* pRadio = pDevice->GetRadio();
  if (!pDevice->IsModemInitialized() || !pRadio) return;
  if (auto pfn = BRIDGE(pRadio, VekDeRegisterCallback)) pfn(ModemNotifyCallback);
  if (auto pfn = BRIDGE(pRadio, VekApiShutdown)) pfn();
  pDevice->SetSessionOpen(FALSE);
}
