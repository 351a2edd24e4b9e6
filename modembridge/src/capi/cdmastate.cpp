// The CDMA network-parameter cache and the pending provisioning record.
#include "cdmastate.h"

#include <cstring>

CCdmaParamCache g_CdmaParamCache;
CVekPendingProvisioning g_PendingProvisioning;

// Touches neither the cache nor its lock; the caller decides whether the values go to Fill or
// RefreshKeepingRoaming.
ULONG ReadCdmaNetworkParams(CdmaNetworkParams* pParams) {
  CdmaNetworkParams read{};
  const ULONG status = g_VekOrloDll.GetCDMANetworkParameters(
      &read.bSlotCycleIndex, &read.bParam2, &read.bHomeSidReg, &read.bForeignSidReg, &read.bForeignNidReg,
      &read.bParam6, &read.bParam7, &read.ulParam8, &read.ulParam9, &read.ulParam10, &read.ulRoaming);
  if (status == 0) *pParams = read;
  return status;
}

bool CCdmaParamCache::IsFilled() const {
  std::lock_guard lock(m_lock);
  return m_fFilled;
}

// Returns a copy, so the lock is not held while the caller works with it. An empty cache yields
// zeros and no error, hence IsFilled.
CdmaNetworkParams CCdmaParamCache::Get() const {
  std::lock_guard lock(m_lock);
  return m_params;
}

void CCdmaParamCache::Fill(const CdmaNetworkParams& params) {
  std::lock_guard lock(m_lock);
  m_params = params;
  m_fFilled = true;
}

void CCdmaParamCache::RefreshKeepingRoaming(const CdmaNetworkParams& params) {
  std::lock_guard lock(m_lock);
  // Saved before the whole record is overwritten: with 2 cached and 0 in params, 2 remains.
  const ULONG ulRoaming = m_params.ulRoaming;
  m_params = params;
  m_params.ulRoaming = ulRoaming;
  m_fFilled = true;
}

// Does not mark the cache as filled, because the other ten values may still not have come from the
// module.
void CCdmaParamCache::SetRoaming(ULONG ulRoaming) {
  std::lock_guard lock(m_lock);
  m_params.ulRoaming = ulRoaming;
}

void CCdmaParamCache::Clear() {
  std::lock_guard lock(m_lock);
  m_params = CdmaNetworkParams{};
  m_fFilled = false;
}

VekPendingProvisioning CVekPendingProvisioning::Get() const {
  std::lock_guard lock(m_lock);
  return m_record;
}

void CVekPendingProvisioning::Set(const VekPendingProvisioning& record) {
  std::lock_guard lock(m_lock);
  m_record = record;
  m_record.szSpc[VEK_SPC_SIZE - 1] = '\0';
}

void CVekPendingProvisioning::ClearChangesAndSpc() {
  std::lock_guard lock(m_lock);
  // The numbers themselves stay in the record; without their flags they no longer count as
  // changes.
  m_record.dwChangeFlags = 0;
  std::memset(m_record.szSpc, 0, sizeof(m_record.szSpc));
}

VekPendingProvisioning CVekPendingProvisioning::GetChanges() const {
  std::lock_guard lock(m_lock);
  VekPendingProvisioning changes = m_record;
  // Wipes only the copy; the record keeps its code.
  VekSecureClear(changes.szSpc, sizeof(changes.szSpc));
  return changes;
}

void CVekPendingProvisioning::SetSpc(const CHAR* pszSpc) {
  std::lock_guard lock(m_lock);
  // Wiping first leaves zeros behind a shorter code, which terminate it: six digits are followed
  // by four zero bytes. A null pointer just empties the text.
  VekSecureClear(m_record.szSpc, sizeof(m_record.szSpc));
  if (pszSpc != nullptr) std::memcpy(m_record.szSpc, pszSpc, strnlen(pszSpc, VEK_SPC_SIZE - 1));
}

void CVekPendingProvisioning::ClearSpc() {
  std::lock_guard lock(m_lock);
  VekSecureClear(m_record.szSpc, sizeof(m_record.szSpc));
}

void CVekPendingProvisioning::CopySpc(CHAR (&szSpc)[VEK_SPC_SIZE]) const {
  std::lock_guard lock(m_lock);
  std::memcpy(szSpc, m_record.szSpc, VEK_SPC_SIZE);
  szSpc[VEK_SPC_SIZE - 1] = '\0';
}
