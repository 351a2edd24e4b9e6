// GSM/UMTS network selection: the PLMN selection mode with its notifications,
// the network scan on a thread of its own with the entry-by-entry read of its
// result, and the host start-up (packet-domain attach or detach, power off).
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "bridgestate.h"
#include "commonkit.h"
#include "vekgsm.h"
#include "veknotify.h"

namespace {

constexpr BYTE kPlmnListCapacity = 50;
constexpr BYTE kMaxRadioInterfaces = 20;
constexpr BYTE kNetworkNameSize = 50;
constexpr int kShortNameChars = 13;

// Outside values of the network requests.
constexpr ULONG kAttach = 1;
constexpr ULONG kDetach = 2;
constexpr ULONG kRegistrationAutomatic = 1;
constexpr ULONG kRegistrationManual = 2;
constexpr ULONG kTechnologyGsm = 4;
constexpr ULONG kTechnologyUmts = 5;
constexpr ULONG kRadioAccessGsmFamily = 2;
constexpr ULONG kStatusNoEffect = 1026;
constexpr ULONG kPowerOff = ORLO_POWER_MODE_OFF;

// The networks of the last scan and their access technologies, read one
// entry per VekGetPLMNSelection. The two lists are written together by the
// scan thread and emptied by the host start-up.
struct PlmnList {
  BYTE uListSize = 0;
  WORD uReadPos = 0;
  networkScanInfo sNwInfo[kPlmnListCapacity] = {};
};
struct RATInfoList {
  BYTE uListSize = 0;
  WORD uReadPos = 0;
  networkRATInfo sRATInfo[kPlmnListCapacity] = {};
};

// Lock order: innermost. Taken alone; neither the module nor the client
// callback is called while it is held, so a reader never sees a list the
// scan thread is still filling.
std::mutex g_csPlmnList;
PlmnList g_PlmnList;
RATInfoList g_RATInfoList;

// Hands a record that the bridge builds itself to the client, when one is
// registered and has subscribed to its id.
void DeliverIfSubscribed(const VekNotifyVariant& record) {
  if (g_VekNotify.UpdateNotifyList(record.aNotify, CVekNotify::kOpQuery, nullptr, nullptr))
    DeliverThroughClientCopy(record);
}

// A record of one 32-bit value; a one-byte payload is its low byte.
void DeliverValue(DWORD aNotify, DWORD dwValue) {
  VekNotifyVariant record;
  std::memset(&record, 0, sizeof(record));
  record.aNotify = aNotify;
  record.dwSize = sizeof(VEK_NOTIFY_STRUCT_Value);
  record._Value.dwValue = dwValue;
  DeliverIfSubscribed(record);
}

// Whether a manual request that the module answered with "no effect" found
// the module already on the requested network.
bool AlreadyOnNetwork(WORD mcc, WORD mnc) {
  ULONG registration = 0, csDomain = 0, psDomain = 0, radioAccess = 0, roaming = 0;
  BYTE interfaceCount = kMaxRadioInterfaces;
  BYTE interfaces[kMaxRadioInterfaces] = {};
  WORD servingMcc = 0, servingMnc = 0;
  CHAR name[kNetworkNameSize + 1] = {};
  const ULONG status =
      g_VekOrloDll.GetServingNetwork(&registration, &csDomain, &psDomain, &radioAccess, &interfaceCount, interfaces,
                                     &roaming, &servingMcc, &servingMnc, kNetworkNameSize, name);
  if (status != 0) {
    KWLOG_C(u"Orlo API GetServingNetwork failed with error = %d", status);
    return false;
  }
  if (radioAccess == kRadioAccessGsmFamily && servingMcc == mcc && servingMnc == mnc) {
    KWLOG_T(u"Already on the same network");
    return true;
  }
  KWLOG_C(u"Currently registered network is different, MCC=%d, MNC=%d", servingMcc, servingMnc);
  KWLOG_C(u"Orlo API InitiateNetworkRegistration failed with error = 1026");
  return false;
}

// The scan's result as the module gave it; built on the scan thread and
// published into the global lists in one step.
struct ScanResult {
  PlmnList plmn;
  RATInfoList rat;
};

// The scan thread. The parameter carries the device id of the selected air
// server (0 when the list holds none).
DWORD PlmnSearchThread(LPVOID pParam) {
  KWLOG_T(u"Entering PerformNetworkScan thread");
  const DWORD dwDeviceId = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(pParam));
  if (dwDeviceId == 0) {
    KWLOG_C(u"OrloPerformNetworkScan:: There are no AirServers available.");
    KWLOG_T(u"Leaving PerformNetworkScan thread");
    return 0;
  }
  std::unique_ptr<ScanResult> scan(new (std::nothrow) ScanResult());
  if (!scan) {
    KWLOG_C(u"OrloPerformNetworkScan:: no memory for the scan result");
    KWLOG_T(u"Leaving PerformNetworkScan thread");
    return 0;
  }
  PlmnList& plmn = scan->plmn;
  RATInfoList& rat = scan->rat;
  plmn.uListSize = kPlmnListCapacity;
  rat.uListSize = kPlmnListCapacity;

  ULONG status = 0;
  if (dwDeviceId == VEK_PID_MODULE_A) {
    status = g_VekOrloDll.PerformNetworkScan(&plmn.uListSize, reinterpret_cast<BYTE*>(plmn.sNwInfo));
    if (status != 0) {
      KWLOG_C(u"PerformNetworkScan failed, error = %d, Network info size = %d", status, plmn.uListSize);
      plmn.uListSize = 0;
    }
    rat.uListSize = 0;
  } else {
    status = g_VekOrloDll.PerformNetworkRATScan(&plmn.uListSize, reinterpret_cast<BYTE*>(plmn.sNwInfo), &rat.uListSize,
                                                reinterpret_cast<BYTE*>(rat.sRATInfo));
    if (status != 0) {
      KWLOG_C(u"PerformNetworkRATScan failed, error = %d", status);
      plmn.uListSize = 0;
      rat.uListSize = 0;
    }
  }
  // Counts come from the module: never more than the lists hold.
  if (plmn.uListSize > kPlmnListCapacity) plmn.uListSize = kPlmnListCapacity;
  if (rat.uListSize > kPlmnListCapacity) rat.uListSize = kPlmnListCapacity;
  for (BYTE i = 0; i < plmn.uListSize; ++i) plmn.sNwInfo[i].description[VEK_ORLO_NETWORK_DESCRIPTION_SIZE - 1] = '\0';
  if (status == 0 && dwDeviceId != VEK_PID_MODULE_A) {
    KWLOG_T(u"PerformNetworkRATScan: networks = %d, access technologies = %d", plmn.uListSize, rat.uListSize);
    for (BYTE i = 0; i < plmn.uListSize; ++i) {
      KWLOG_T(u"PLMN %d: MCC = %d, MNC = %d, RAT = %d", i, plmn.sNwInfo[i].mcc, plmn.sNwInfo[i].mnc,
              i < rat.uListSize ? rat.sRATInfo[i].rat : 0);
    }
  }

  const bool found = MapOrloStatus(status) == VEK_RCODE_OK && plmn.uListSize > 0;
  if (MapOrloStatus(status) == VEK_RCODE_OK && plmn.uListSize == 0) {
    KWLOG_C(u"ORLO API PerformNetworkScan/PerformNetworkRATScan return OK, but number of PLMN available is zero");
  }
  {
    std::lock_guard guard(g_csPlmnList);
    g_PlmnList = plmn;
    g_RATInfoList = rat;
    g_PlmnList.uReadPos = 0;
    g_RATInfoList.uReadPos = 0;
  }
  DeliverValue(VEK_NOTIFY_PlmnAvailable, found ? 1 : 0);
  KWLOG_T(u"Leaving PerformNetworkScan thread");
  return 0;
}

// The access technology reported for a RAT of the scan: 1 GSM, 7 UTRAN, else 0.
DWORD AccessTechnologyOf(ULONG rat) {
  static constexpr DWORD kAccessTechnology[] = {0, 0, 1, 7};
  return rat < sizeof(kAccessTechnology) / sizeof(kAccessTechnology[0]) ? kAccessTechnology[rat] : 0;
}

}  // namespace

VEKAPI VEK_RCODE VekGetPLMNMode(DWORD* pdwMode, DWORD) {
  KWLOG_T(u"VekGetPLMNMode");
  if (const VEK_RCODE rc = CheckStartedGsm(VEK_RCODE_NOT_APPLICABLE); rc != VEK_RCODE_OK) return rc;
  if (pdwMode == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  *pdwMode = g_dwPlmnMode.load();
  return VEK_RCODE_OK;
}

VEKAPI VEK_RCODE VekSetPLMNMode(VEK_STRUCT_PlmnSelection stSelection, DWORD) {
  KWLOG_T(u"VekSetPLMNMode mode = %d, MCC = %d, MNC = %d", stSelection.dwMode, stSelection.dwMCC, stSelection.dwMNC);
  if (const VEK_RCODE rc = CheckStartedGsm(VEK_RCODE_NOT_APPLICABLE); rc != VEK_RCODE_OK) return rc;
  const DWORD mode = stSelection.dwMode;
  if (mode == VEK_PLMNMODE_DETACH) {
    const ULONG status = g_VekOrloDll.InitiateDomainAttach(kDetach);
    if (status != 0) KWLOG_C(u"InitiateDomainAttach failed with Orlo error = %d", status);
    return MapOrloStatus(status);
  }

  ULONG type = 0, technology = 0;
  switch (mode) {
    case VEK_PLMNMODE_AUTOMATIC:
      type = kRegistrationAutomatic;
      technology = kTechnologyGsm;
      break;
    case VEK_PLMNMODE_MANUAL_UMTS:
      type = kRegistrationManual;
      technology = kTechnologyUmts;
      break;
    case VEK_PLMNMODE_MANUAL_GSM:
      type = kRegistrationManual;
      technology = kTechnologyGsm;
      break;
    default:
      return VEK_RCODE_BAD_ARGUMENT;
  }
  const WORD mcc = static_cast<WORD>(stSelection.dwMCC);
  const WORD mnc = static_cast<WORD>(stSelection.dwMNC);
  ULONG status = g_VekOrloDll.InitiateNetworkRegistration(type, mcc, mnc, technology);
  if (status == kStatusNoEffect && (mode == VEK_PLMNMODE_AUTOMATIC || AlreadyOnNetwork(mcc, mnc))) status = 0;

  const VEK_RCODE rc = MapOrloStatus(status);
  if (rc != VEK_RCODE_OK) {
    KWLOG_C(u"VekSetPLMNMode failed Orlo error = %d", status);
    return rc;
  }
  g_dwPlmnMode.store(mode);
  DeliverValue(VEK_NOTIFY_NetworkSelection, 0);
  if (mode != VEK_PLMNMODE_AUTOMATIC) DeliverValue(VEK_NOTIFY_NetworkScan, 1);
  return VEK_RCODE_OK;
}

VEKAPI VEK_RCODE VekStartPLMNSearch(DWORD) {
  KWLOG_T(u"VekStartPLMNSearch");
  if (const VEK_RCODE rc = CheckStartedGsm(VEK_RCODE_NOT_APPLICABLE); rc != VEK_RCODE_OK) return rc;
  // The scan runs against the air server selected now.
  const DWORD dwDeviceId = g_stAirServerList.dwCount > 0 ? g_stAirServerList.aServers[0].dwDeviceId : 0;
  if (!CVekNotify::StartWorker(PlmnSearchThread, reinterpret_cast<LPVOID>(static_cast<ULONG_PTR>(dwDeviceId)))) {
    KWLOG_C(u"Create thread failed forVekStartPLMNSearch ");
    return VEK_RCODE_NOT_BOUND;
  }
  return VEK_RCODE_OK;
}

VEKAPI VEK_RCODE VekGetPLMNSelection(VEK_STRUCT_PlmnSelection* pSelection, DWORD) {
  if (const VEK_RCODE rc = CheckStartedGsm(VEK_RCODE_NOT_APPLICABLE); rc != VEK_RCODE_OK) return rc;
  if (pSelection == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  const bool reportTechnology =
      g_stAirServerList.dwCount > 0 && g_stAirServerList.aServers[0].dwDeviceId == VEK_PID_MODULE_B;

  std::lock_guard guard(g_csPlmnList);
  if (g_PlmnList.uListSize == 0) return VEK_RCODE_FAILED;
  if (g_PlmnList.uReadPos >= g_PlmnList.uListSize) return VEK_RCODE_NO_EFFECT;
  const WORD n = g_PlmnList.uReadPos;
  const networkScanInfo& entry = g_PlmnList.sNwInfo[n];
  pSelection->dwSize = sizeof(VEK_STRUCT_PlmnSelection);
  pSelection->dwMode = 1;
  pSelection->wszLongName[0] = u'\0';
  KW_AtoT(pSelection->wszShortName, entry.description, kShortNameChars);
  pSelection->dwMCC = entry.mcc;
  pSelection->dwMNC = entry.mnc;
  pSelection->dwAccessTech =
      reportTechnology && n < g_RATInfoList.uListSize ? AccessTechnologyOf(g_RATInfoList.sRATInfo[n].rat) : 0;
  pSelection->bInUse = entry.inUse == 1 ? 1 : 0;
  pSelection->bForbidden = entry.forbidden == 1 ? 1 : 0;
  pSelection->bHome = entry.roaming == 1 ? 1 : 0;
  pSelection->bPreferred = entry.preferred == 1 ? 1 : 0;
  pSelection->bReserved = 0;
  pSelection->bMore = n + 1 < g_PlmnList.uListSize ? 1 : 0;
  ++g_PlmnList.uReadPos;
  ++g_RATInfoList.uReadPos;
  return VEK_RCODE_OK;
}

VEKAPI VEK_RCODE VekSetHostStartup(BYTE bStart, DWORD) {
  KWLOG_T(u"VekSetHostStartup start = %d", bStart);
  const ULONG attachStatus = g_VekOrloDll.InitiateDomainAttach(bStart == 1 ? kAttach : kDetach);
  g_dwPlmnMode.store(VEK_PLMNMODE_AUTOMATIC);
  {
    std::lock_guard guard(g_csPlmnList);
    g_PlmnList.uListSize = 0;
  }
  if (attachStatus != 0) {
    // A module that did not attach is not started: the caller hears of it.
    if (bStart == 1) {
      KWLOG_C(u"VekSetHostStartup: InitiateDomainAttach returns uStatus = %d", attachStatus);
      return MapOrloStatus(attachStatus);
    }
    KWLOG_W(u"Sorry, couldn't help. InitiateDomainAttach returns uStatus = %d. Ignore it", attachStatus);
  }
  if (bStart != 0) return VEK_RCODE_OK;

  const ULONG powerStatus = g_VekOrloDll.SetPower(kPowerOff);
  if (powerStatus != 0) KWLOG_C(u"VekSetHostStartup->SetPower(OrloPowerMode_Off) returns uStatus = %d", powerStatus);
  return MapOrloStatus(powerStatus);
}
