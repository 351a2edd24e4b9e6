// State shared by the CDMA families of the bridge's C functions: their frame,
// the cache of the module's CDMA network parameters and the pending
// provisioning record of a NAM programming session.
#pragma once

#include <cstring>
#include <mutex>

#include "bridgestate.h"
#include "vekcdma.h"

// Overwrites a working copy of a secret with zeros; the writes are kept even
// when the memory is not read again.
inline void VekSecureClear(void* pMemory, size_t cbMemory) {
  volatile BYTE* pb = static_cast<volatile BYTE*>(pMemory);
  while (cbMemory-- > 0) *pb++ = 0;
}

// The frame of the CDMA functions: 17 before start-up, 1 when the selected
// module is not CDMA, else 0.
inline VEK_RCODE CdmaFrame() {
  if (!g_VekOrloDll.IsInitialized()) return VEK_RCODE_NOT_STARTED_OR_MISSING;
  if (g_dwWirelessTech.load() != VEK_WIRELESSTECH_Cdma) return VEK_RCODE_NOT_APPLICABLE;
  return VEK_RCODE_OK;
}

// The eleven values of GetCDMANetworkParameters, in its order.
struct CdmaNetworkParams {
  BYTE bSlotCycleIndex;
  BYTE bParam2;
  BYTE bHomeSidReg;     // home-SID registration flag
  BYTE bForeignSidReg;  // foreign-SID registration flag
  BYTE bForeignNidReg;  // foreign-NID registration flag
  BYTE bParam6;         // six to ten: only written back (SetCDMANetworkParameters)
  BYTE bParam7;
  ULONG ulParam8;
  ULONG ulParam9;
  ULONG ulParam10;
  ULONG ulRoaming;  // roaming preference
};

// Reads the eleven values from the module into a local record; `*pParams` is
// written only on success. The outside status.
ULONG ReadCdmaNetworkParams(CdmaNetworkParams* pParams);

// The cache of the module's CDMA network parameters (one per process). It is
// empty until a good read fills it: values never read from the module are
// never written back to it.
// Lock order: a leaf. Nothing else is taken while it is held, and no module
// call is made under it.
class CCdmaParamCache {
 public:
  // Whether parameters six to ten came from the module.
  bool IsFilled() const;
  CdmaNetworkParams Get() const;
  // All eleven values, roaming preference included.
  void Fill(const CdmaNetworkParams& params);
  // The first ten values; the cached roaming preference is kept.
  void RefreshKeepingRoaming(const CdmaNetworkParams& params);
  void SetRoaming(ULONG ulRoaming);
  // Back to empty: at start-up and shutdown, and when a readiness read fails.
  void Clear();

 private:
  mutable std::mutex m_lock;
  CdmaNetworkParams m_params{};
  bool m_fFilled = false;
};
extern CCdmaParamCache g_CdmaParamCache;

// The pending provisioning record: the changes a NAM programming session has
// collected and the service programming code (SPC) it was opened with. The
// SPC never reaches a log.
#define VEK_PROV_MDN_CHANGED 0x1u
#define VEK_PROV_MIN_CHANGED 0x18u  // 0x8 and 0x10, set together
#define VEK_PROV_ACCOLC_CHANGED 0x40u
#define VEK_PROV_SIDNID_CHANGED 0x100u
#define VEK_SPC_SIZE 10  // six digits and a terminator in a 10-byte area
#define VEK_PROV_MDN_CHARS 16
#define VEK_PROV_MIN_CHARS 11
struct VekPendingProvisioning {
  DWORD dwChangeFlags;
  WORD wHomeSid;
  WORD wHomeNid;
  WCHAR wszMdn[VEK_PROV_MDN_CHARS];  // up to 15 characters and a terminator
  WCHAR wszMin[VEK_PROV_MIN_CHARS];  // up to 10 characters and a terminator
  WORD wAccolc;
  CHAR szSpc[VEK_SPC_SIZE];  // empty until an unlock succeeds
};

// Lock order: a leaf, like the parameter cache (the two are never held together).
class CVekPendingProvisioning {
 public:
  VekPendingProvisioning Get() const;
  void Set(const VekPendingProvisioning& record);
  // Clears the change flags and empties the SPC text (the module restarted).
  void ClearChangesAndSpc();
  // The SPC text, terminated.
  void CopySpc(CHAR (&szSpc)[VEK_SPC_SIZE]) const;
  // The record with an empty SPC text: the changes without the code.
  VekPendingProvisioning GetChanges() const;
  // Changes the record under its lock; the SPC text is not the caller's to change.
  template <typename Fn>
  void Update(Fn fn) {
    std::lock_guard lock(m_lock);
    CHAR szSpc[VEK_SPC_SIZE];
    std::memcpy(szSpc, m_record.szSpc, VEK_SPC_SIZE);
    fn(m_record);
    std::memcpy(m_record.szSpc, szSpc, VEK_SPC_SIZE);
    VekSecureClear(szSpc, sizeof(szSpc));
  }
  // Keeps a code (cut to the area, terminated) / empties it.
  void SetSpc(const CHAR* pszSpc);
  void ClearSpc();

 private:
  mutable std::mutex m_lock;
  VekPendingProvisioning m_record{};
};
extern CVekPendingProvisioning g_PendingProvisioning;

// A working copy of the kept SPC for the module calls that take it; wiped
// when it goes out of scope.
class CSpcCopy {
 public:
  CSpcCopy() { g_PendingProvisioning.CopySpc(m_szSpc); }
  ~CSpcCopy() { VekSecureClear(m_szSpc, sizeof(m_szSpc)); }
  CSpcCopy(const CSpcCopy&) = delete;
  CSpcCopy& operator=(const CSpcCopy&) = delete;
  CHAR* Text() { return m_szSpc; }

 private:
  CHAR m_szSpc[VEK_SPC_SIZE];
};
