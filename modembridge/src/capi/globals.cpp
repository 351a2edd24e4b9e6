// The bridge's global objects and state. They are defined in one place so that
// their order is fixed: the library lock is built first and destroyed last,
// because the engine's destructor still takes it.
#include "atport.h"
#include "bridgestate.h"
#include "veknotify.h"

CVekSyncLock g_VekSyncLock;
CVekOrloDll g_VekOrloDll;
CVekATPort g_ATPortInstance;
CVekNotify g_VekNotify;

std::atomic<DWORD> g_dwWirelessTech{VEK_WIRELESSTECH_Unknown};
BYTE g_bRuimConfigured = 0;
DWORD g_dwPinType = 0;
std::atomic<DWORD> g_dwDataSessionId{0};
std::atomic<DWORD> g_bCmeNumeric{0};
std::atomic<DWORD> g_dwPlmnMode{0};
CHAR g_szAppRevision[VEK_REVISION_SIZE] = {};
CHAR g_szBootRevision[VEK_REVISION_SIZE] = {};
CHAR g_szPriRevision[VEK_REVISION_SIZE] = {};
VEK_STRUCT_AirServerList g_stAirServerList = {};
std::atomic<PFN_VEK_NOTIFY_CALLBACK> g_pfnClientCallback{nullptr};

bool IsAcceptedDeviceId(DWORD dwDeviceId) {
  switch (dwDeviceId) {
    case VEK_PID_MODULE_A:
    case VEK_PID_MODULE_B:
    case VEK_PID_MODULE_C:
    case VEK_PID_MODULE_D:
      return true;
    default:
      return false;
  }
}

void DeliverThroughClientCopy(const VekNotifyVariant& record) {
  if (PFN_VEK_NOTIFY_CALLBACK pfn = g_pfnClientCallback.load()) pfn(&record);
}

VEK_RCODE CheckStartedGsm(VEK_RCODE notGsm) {
  if (!g_VekOrloDll.IsInitialized()) return VEK_RCODE_NOT_STARTED;
  if (g_dwWirelessTech.load() != VEK_WIRELESSTECH_Gsm) return notGsm;
  return VEK_RCODE_OK;
}

VEK_RCODE GsmNotImplemented() {
  if (const VEK_RCODE rc = CheckStartedGsm(VEK_RCODE_NOT_STARTED_OR_MISSING); rc != VEK_RCODE_OK) return rc;
  return VEK_RCODE_NOT_APPLICABLE;
}
