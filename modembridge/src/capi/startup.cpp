// Start-up and shutdown of the bridge, the client's notification callback,
// subscriptions, suspend and resume, and the device-removal notification.
#include <cstring>

#include "atport.h"
#include "bridgestate.h"
#include "cdmastate.h"
#include "commonkit.h"
#include "veknotify.h"

namespace {

constexpr DWORD kAirServerChangeSize = sizeof(VEK_NOTIFY_STRUCT_AirServerChange);

constexpr DWORD kShutdownWorkerWaitMs = 10000;

DWORD ResumeNotifyThread(LPVOID) {
  g_VekNotify.EnableOnResume();
  return 0;
}

// Once the module is disconnected the bridge lets go of the outside library
// itself, so that no exit-time destructor is left to do it: its callbacks are
// withdrawn first and every worker and every call that may still be in it has
// ended. Workers
// take the library lock, so the wait runs without it. The binding is undone
// under the library lock, but the library is freed after it is left: the
// loader frees it under the loader's lock, and an unload of this module, which
// runs under that lock, takes the library lock (the engine's list reset), so
// freeing it under the library lock would take the two in the other order. A
// next start-up binds the library again.
void ReleaseOutsideLibrary() {
  g_VekOrloDll.DisableCallbacks();
  if (!CVekNotify::WaitForWorkers(kShutdownWorkerWaitMs)) {
    KWLOG_C(u"VekApiShutdown: a worker still runs; the outside library stays bound");
    return;
  }
  // A call through the library that is under way (another thread's query of
  // the module) ends before the library is unbound; it may be waiting for the
  // library lock, so that wait too runs without it. Calls that come later are
  // refused as if the module were absent.
  if (!g_VekOrloDll.StopCalls(CVekOrloDll::kCallsInFlightWaitMs)) {
    KWLOG_C(u"VekApiShutdown: a call through the outside library still runs; it stays bound");
    return;
  }
  HMODULE hLibrary = nullptr;
  {
    CVekSyncBlock block(&g_VekSyncLock);
    hLibrary = g_VekOrloDll.Detach();
  }
  if (hLibrary != nullptr) FreeLibrary(hLibrary);
}

}  // namespace

VEKAPI VEK_RCODE VekApiStartup(void) {
  KWLOG_T(u"VekApiStartup");
  g_VekNotify.ResetLists();
  // A new session may be with another module: nothing read from the last one is kept.
  g_CdmaParamCache.Clear();
  return g_VekOrloDll.Initialize() ? VEK_RCODE_OK : VEK_RCODE_NOT_BOUND;
}

VEKAPI VEK_RCODE VekApiShutdown(void) {
  {
    CVekSyncBlock block(&g_VekSyncLock);
    KWLOG_T(u"VekApiShutdown");
    // The SPC kept by a programming session and the module's network
    // parameters do not outlive the session with the module.
    g_PendingProvisioning.ClearSpc();
    g_CdmaParamCache.Clear();
  }
  // The withdrawal and the disconnect wait for a callback of the module under
  // way, and the session-state, byte-total and activation callbacks take the
  // library lock: both run without it.
  g_VekOrloDll.SetDeviceRemovalCallback(nullptr);
  {
    CVekSyncBlock block(&g_VekSyncLock);
    g_ATPortInstance.Close();
  }
  const VEK_RCODE rc = MapOrloStatus(g_VekOrloDll.Disconnect());
  if (rc == VEK_RCODE_OK) {
    CVekSyncBlock block(&g_VekSyncLock);
    g_dwWirelessTech.store(VEK_WIRELESSTECH_Unknown);
    g_dwPinType = 0;
    g_dwDataSessionId.store(0);
  }
  if (rc == VEK_RCODE_OK) ReleaseOutsideLibrary();
  return rc;
}

VEKAPI VEK_RCODE VekRegisterCallback(PFN_VEK_NOTIFY_CALLBACK pfnCallback, DWORD dwFilterLow, DWORD dwFilterHigh) {
  KWLOG_T(u"VekRegisterCallback");
  if (pfnCallback == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  KWLOG_T(u"handle: 0x%x filter: 0x%8.8x%8.8x", static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(pfnCallback)),
          dwFilterHigh, dwFilterLow);
  g_VekNotify.RegisterCallback(pfnCallback, &g_VekOrloDll);
  g_pfnClientCallback.store(pfnCallback);
  // The emergency list, network time and emergency mode are reported to the
  // client from now on, not only once its subscriptions register them: the
  // client subscribes after its session reports ready, and what the module
  // reports in between would be lost (a handset without messaging would
  // never hear the module's emergency list at all).
  if (g_VekOrloDll.IsInitialized()) CVekNotify::RegisterKeptCallbacks();
  return VEK_RCODE_OK;
}

VEKAPI VEK_RCODE VekDeRegisterCallback(PFN_VEK_NOTIFY_CALLBACK) {
  KWLOG_T(u"VekDeRegisterCallback");
  g_VekNotify.DeRegisterCallback();
  g_pfnClientCallback.store(nullptr);
  return VEK_RCODE_OK;
}

VEKAPI VEK_RCODE VekNotify(DWORD aNotify, DWORD dwParam) {
  KWLOG_T(u"VekNotify aNotify = %d", aNotify);
  if (!g_VekOrloDll.IsInitialized()) return VEK_RCODE_NOT_STARTED_OR_MISSING;
  return g_VekNotify.Add(aNotify, dwParam);
}

VEKAPI VEK_RCODE VekStopNotify(DWORD aNotify, DWORD dwParam) {
  KWLOG_T(u"VekStopNotify aNotify = %d", aNotify);
  if (!g_VekOrloDll.IsInitialized()) return VEK_RCODE_NOT_STARTED_OR_MISSING;
  return g_VekNotify.Remove(aNotify, dwParam);
}

VEKAPI VEK_RCODE VekHandleSuspend(DWORD dwTargetDx) {
  KWLOG_T(u"VekHandleSuspend targetDx = D%d", dwTargetDx);
  if (!g_VekOrloDll.IsInitialized()) {
    KWLOG_C(u"VekHandleSuspend: API not initialized");
    return VEK_RCODE_NOT_STARTED;
  }
  if (dwTargetDx == 2) {
    g_VekNotify.DisableOnSuspend();
  } else {
    KWLOG_W(u"VekHandleSuspend NOOP for targetDx = D%d", dwTargetDx);
  }
  return VEK_RCODE_OK;
}

VEKAPI VEK_RCODE VekHandleResume(DWORD dwTargetDx) {
  KWLOG_T(u"VekHandleResume targetDx = D%d", dwTargetDx);
  if (!g_VekOrloDll.IsInitialized()) {
    KWLOG_C(u"VekHandleResume: API not initialized");
    return VEK_RCODE_NOT_STARTED;
  }
  if (dwTargetDx == 0) {
    CVekNotify::StartWorker(ResumeNotifyThread, nullptr);
  } else {
    KWLOG_W(u"VekHandleResume NOOP for targetDx = D%d", dwTargetDx);
  }
  KWLOG_T(u"About to return from VekHandleResume");
  return VEK_RCODE_OK;
}

extern "C" void DeviceRemovalCallback(ULONG nStatus) {
  CVekNotify::CallbackEntry entry;
  KWLOG_C(u"DeviceRemoval, nStatus = %d", nStatus);
  VekNotifyVariant record;
  std::memset(&record, 0, sizeof(record));
  record.aNotify = VEK_NOTIFY_AirServerChange;
  record.dwSize = kAirServerChangeSize;
  record._AirServerChange.bInsert = 0;  // removed
  DeliverThroughClientCopy(record);
}
