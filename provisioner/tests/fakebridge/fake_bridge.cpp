// The 23 functions of the bridge that the activation program calls, answered
// from the script of FakeBridge.
#include "fake_bridge.h"

#include <cstring>

#include <host/module.h>
#include <vekcdma.h>
#include <vekprovision.h>

#define FAKE_API extern "C" HR_MODULE_EXPORT

namespace {

// One instance serves the whole module, so calls, script and callback carry over from one bridge
// call to the next. Its lock guards all three.
FakeBridge g_fake;

// Records the call and returns the script under the lock.
FakeBridgeScript Record(const char* name, DWORD dwArg = 0, std::u16string text = {}) {
  // The script is copied out while the lock is held and the lock is released on return. Callers
  // then read their copy without locking, and may take the lock again themselves, which would
  // deadlock if it were still held here.
  std::lock_guard<std::mutex> guard(g_fake.lock);
  // Logged before the caller looks at its result code, so calls scripted to fail appear in the
  // list too, in call order.
  g_fake.calls.push_back({name, dwArg, std::move(text)});
  return g_fake.script;
}

}  // namespace

// Hands out the live object without locking: code that touches it while bridge calls may run on
// another thread has to hold its lock.
extern "C" HR_MODULE_EXPORT FakeBridge* FakeBridge_Instance() { return &g_fake; }

FAKE_API VEK_RCODE VekApiStartup(void) { return Record("VekApiStartup").rcStartup; }
// The comma operator drops the returned script, so the call is logged and succeeds whatever the
// script says.
FAKE_API VEK_RCODE VekApiShutdown(void) { return Record("VekApiShutdown"), VEK_RCODE_OK; }

FAKE_API VEK_RCODE VekGetAvailAirServers(VEK_STRUCT_AirServerList* pList) {
  const FakeBridgeScript script = Record("VekGetAvailAirServers", pList->dwSize);
  if (script.rcAvailAirServers != VEK_RCODE_OK) return script.rcAvailAirServers;
  // The count is the script's number as it stands, and only the filling below stops at the array's
  // end. With 0 devices the call still succeeds, with an empty list.
  pList->dwCount = script.dwDevices;
  for (DWORD i = 0; i < script.dwDevices && i < VEK_MAX_AIR_SERVERS; ++i) {
    pList->aServers[i].dwSize = sizeof(VEK_STRUCT_AirServer);
    pList->aServers[i].dwDeviceId = VEK_PID_MODULE_A;
  }
  return VEK_RCODE_OK;
}

FAKE_API VEK_RCODE VekSelectAirServer(VEK_STRUCT_AirServer* pServer) {
  return Record("VekSelectAirServer", pServer->dwDeviceId).rcSelect;
}

FAKE_API VEK_RCODE VekGetAirServerInfo(VEK_STRUCT_AirServer stServer, VEK_STRUCT_AirServerInfo* pInfo) {
  const FakeBridgeScript script = Record("VekGetAirServerInfo", stServer.dwDeviceId);
  // The output is written only on success; a scripted failure leaves the caller's value as it was.
  if (script.rcInfo == VEK_RCODE_OK) pInfo->dwWirelessTech = script.dwTechnology;
  return script.rcInfo;
}

FAKE_API VEK_RCODE VekRegisterCallback(PFN_VEK_NOTIFY_CALLBACK pfnCallback, DWORD dwFilterLow, DWORD) {
  const FakeBridgeScript script = Record("VekRegisterCallback", dwFilterLow);
  if (script.rcRegister == VEK_RCODE_OK) {
    // Record has already released the lock, so storing the callback takes it anew. A scripted
    // failure keeps the callback registered before.
    std::lock_guard<std::mutex> guard(g_fake.lock);
    g_fake.callback = pfnCallback;
  }
  return script.rcRegister;
}

FAKE_API VEK_RCODE VekDeRegisterCallback(PFN_VEK_NOTIFY_CALLBACK) {
  Record("VekDeRegisterCallback");
  std::lock_guard<std::mutex> guard(g_fake.lock);
  // Clears whatever callback is stored, without comparing it with the argument.
  g_fake.callback = nullptr;
  return VEK_RCODE_OK;
}

FAKE_API VEK_RCODE VekNotify(DWORD aNotify, DWORD) { return Record("VekNotify", aNotify), VEK_RCODE_OK; }
FAKE_API VEK_RCODE VekStopNotify(DWORD aNotify, DWORD) { return Record("VekStopNotify", aNotify), VEK_RCODE_OK; }

FAKE_API VEK_RCODE VekIsModemReady(DWORD dwTimeout) {
  Record("VekIsModemReady", dwTimeout);
  std::lock_guard<std::mutex> guard(g_fake.lock);
  // Works on the shared script, not on Record's copy, because the countdown must last between
  // calls: with 2, two calls fail and the third succeeds. The timeout is only logged, never waited
  // for.
  if (g_fake.script.nNotReadyAnswers > 0) {
    --g_fake.script.nNotReadyAnswers;
    return VEK_RCODE_FAILED;
  }
  return VEK_RCODE_OK;
}

FAKE_API VEK_RCODE VekGetModelID(DWORD dwSize, BYTE* pBuffer) {
  const FakeBridgeScript script = Record("VekGetModelID", dwSize);
  if (script.rcModel != VEK_RCODE_OK) return script.rcModel;
  std::memset(pBuffer, 0, dwSize);
  // Copies at most dwSize - 1 bytes, so the zeroing above leaves a terminator: "TZ58" into 4 bytes
  // gives "TZ5" and a zero.
  std::memcpy(pBuffer, script.model.data(), script.model.size() < dwSize ? script.model.size() : dwSize - 1);
  return VEK_RCODE_OK;
}

FAKE_API VEK_RCODE VekGetActivationStatus(WORD* pwStatus, DWORD dwTimeout) {
  const FakeBridgeScript script = Record("VekGetActivationStatus", dwTimeout);
  if (script.rcActivationStatus == VEK_RCODE_OK) *pwStatus = script.wActivated;
  return script.rcActivationStatus;
}

FAKE_API VEK_RCODE VekSetCallOriginateCmd(DWORD dwCallType, const WCHAR* pszNumber, DWORD) {
  // A null number is logged as empty text, since a string cannot be built from a null pointer.
  return Record("VekSetCallOriginateCmd", dwCallType, pszNumber != nullptr ? pszNumber : u"").rcOriginate;
}

FAKE_API VEK_RCODE VekModemReset(void) { return Record("VekModemReset").rcReset; }

FAKE_API VEK_RCODE VekStartOMADMSession(const VEK_STRUCT_OmadmSessionStart* pRequest, DWORD* pdwFailed, DWORD) {
  // The failure value is handed out whatever the return code, so a script can combine a successful
  // call with a refused session.
  const FakeBridgeScript script = Record("VekStartOMADMSession", pRequest->nSessionType);
  *pdwFailed = script.dwStartFailed;
  return script.rcStartSession;
}

FAKE_API VEK_RCODE VekCancelOMADMSession(VEK_STRUCT_OmadmSessionCancel* pCancel, DWORD) {
  return Record("VekCancelOMADMSession", pCancel->dwSize).rcCancel;
}

// The OMAEX functions share one result code, so a script fails or passes them together.
FAKE_API VEK_RCODE VekOMAEXInit(void) { return Record("VekOMAEXInit").rcOmaEx; }
FAKE_API VEK_RCODE VekOMAEXShutdown(void) { return Record("VekOMAEXShutdown").rcOmaEx; }
FAKE_API VEK_RCODE VekSetOMAEXEventReport(void) { return Record("VekSetOMAEXEventReport").rcOmaEx; }
FAKE_API VEK_RCODE VekOMAEXSessionCancel(void) { return Record("VekOMAEXSessionCancel").rcOmaEx; }
FAKE_API VEK_RCODE VekOMAEXSessionStart(BYTE* pbSessionType) {
  return Record("VekOMAEXSessionStart", *pbSessionType).rcOmaEx;
}
FAKE_API VEK_RCODE VekOMAEXSelection(BYTE* pbSelection) { return Record("VekOMAEXSelection", *pbSelection).rcOmaEx; }
FAKE_API VEK_RCODE VekOMAEXGetSessionInfo(omaSessionInfo* pInfo) {
  const FakeBridgeScript script = Record("VekOMAEXGetSessionInfo");
  if (script.rcOmaEx != VEK_RCODE_OK) return script.rcOmaEx;
  BYTE* pBytes = reinterpret_cast<BYTE*>(pInfo);
  // Both values go in low byte first at fixed offsets: a limit of 0x0102 puts 0x02 in byte 4 and
  // 0x01 in byte 5. The other bytes keep what the caller had there.
  pBytes[4] = static_cast<BYTE>(script.wRetryLimit);
  pBytes[5] = static_cast<BYTE>(script.wRetryLimit >> 8);
  pBytes[8] = static_cast<BYTE>(script.wRetry);
  pBytes[9] = static_cast<BYTE>(script.wRetry >> 8);
  return VEK_RCODE_OK;
}
