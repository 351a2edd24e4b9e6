// The process-wide state of the bridge's C functions: the binding object, the
// notification engine, the library lock and the values kept between calls.
//
// Values that a callback thread and a caller's thread both touch without the
// library lock are atomics, so that each read sees one whole value.
#pragma once

#include <atomic>

#include "vekbridge.h"
#include "vekorlodll.h"
#include "vekstatus.h"

class CVekNotify;

// The library lock: one re-entrant critical section.
// Lock order: outermost lock of modembridge. It may be taken while nothing
// else of modembridge is held; OrloApi's query functions are called with it
// held (the simulated module takes only its own inner locks), but never a
// withdrawal of a callback or the disconnect: those wait for a callback under
// way, and the bridge's callbacks take this lock.
class CVekSyncLock {
 public:
  CVekSyncLock();
  virtual ~CVekSyncLock();
  CVekSyncLock(const CVekSyncLock&) = delete;
  CVekSyncLock& operator=(const CVekSyncLock&) = delete;

  BOOL Lock();
  BOOL Unlock();
  // Whether the calling thread holds the lock (for checks and tests).
  bool IsHeldByCurrentThread() const;
  // The critical section itself, for tests that count the threads waiting for it.
  LPCRITICAL_SECTION Section() { return &m_cs; }

 private:
  CRITICAL_SECTION m_cs;
  std::atomic<DWORD> m_dwOwner{0};
  LONG m_lDepth = 0;  // owner's recursion depth, touched only by the owner
};

// Scope guard of the library lock.
class CVekSyncBlock {
 public:
  explicit CVekSyncBlock(CVekSyncLock* pLock) : m_pLock(pLock) { m_pLock->Lock(); }
  ~CVekSyncBlock() { m_pLock->Unlock(); }
  CVekSyncBlock(const CVekSyncBlock&) = delete;
  CVekSyncBlock& operator=(const CVekSyncBlock&) = delete;

 private:
  CVekSyncLock* m_pLock;
};

// ---- Global objects, built in this order at load and destroyed in reverse.
extern CVekSyncLock g_VekSyncLock;
extern CVekOrloDll g_VekOrloDll;
extern CVekNotify g_VekNotify;

// ---- Bridge state (all start at zero).
#define VEK_REVISION_SIZE 85
extern std::atomic<DWORD> g_dwWirelessTech;   // VEK_TYPE_WirelessTech of the selected module
extern BYTE g_bRuimConfigured;                // the RTRE configuration read at selection is 1
extern DWORD g_dwPinType;                     // 0 none, 1 PIN1, 2 PIN2
extern std::atomic<DWORD> g_dwDataSessionId;  // active packet data session, 0 none
extern std::atomic<DWORD> g_bCmeNumeric;      // "+CME ERROR: " replies carry numbers
extern std::atomic<DWORD> g_dwPlmnMode;       // PLMN selection mode (GSM network selection)
extern CHAR g_szAppRevision[VEK_REVISION_SIZE];
extern CHAR g_szBootRevision[VEK_REVISION_SIZE];
extern CHAR g_szPriRevision[VEK_REVISION_SIZE];
extern VEK_STRUCT_AirServerList g_stAirServerList;
// The C functions' own copy of the client callback.
extern std::atomic<PFN_VEK_NOTIFY_CALLBACK> g_pfnClientCallback;

// The frame's checks of a GSM/UMTS function: 10 before start-up, `notGsm`
// when the selected module is not GSM/UMTS, else 0.
VEK_RCODE CheckStartedGsm(VEK_RCODE notGsm);
// The answer of the GSM functions that no module implements: the frame's
// checks (17 when not GSM), then 1.
VEK_RCODE GsmNotImplemented();

// Whether a device id is one of the four modules the bridge drives.
bool IsAcceptedDeviceId(DWORD dwDeviceId);

// Hands the record to the C functions' copy of the client callback, when set.
void DeliverThroughClientCopy(const VekNotifyVariant& record);

// The device-removal callback that VekSelectAirServer installs.
extern "C" void DeviceRemovalCallback(ULONG nStatus);

// Builds the GSM system status record and the packet-attached flag.
VEK_RCODE FillGsmSystemStatus(VEK_STRUCT_GsmSystemStatus* pStatus, DWORD* pdwAttached);
