// GrowArray: a growable array of fixed-size elements.
#include <cstdint>
#include <cstring>
#include <new>

#include "commonkit.h"
#include "vekparse.h"

namespace {

constexpr uint64_t kMaxArrayBytes = uint64_t{1} << 28;  // far beyond any array of the bridge

}  // namespace

BOOL GrowArray(void** prgrData, UINT cbElement, UINT nUsed, UINT* pnAllocated, UINT nIncrement) {
  if (!KW_ASSERT(prgrData && pnAllocated && (*prgrData || (0 == *pnAllocated)))) return FALSE;
  const uint64_t allocated = uint64_t{*pnAllocated} + nIncrement;
  const uint64_t bytes = allocated * cbElement;
  if (nUsed > *pnAllocated || allocated > UINT32_MAX || bytes > kMaxArrayBytes) return FALSE;

  BYTE* grown = new (std::nothrow) BYTE[bytes > 0 ? bytes : 1];
  if (grown == nullptr) return FALSE;  // the allocated count stays as it was
  if (*prgrData != nullptr) {
    memcpy(grown, *prgrData, size_t{nUsed} * cbElement);
    delete[] static_cast<BYTE*>(*prgrData);
  }
  *prgrData = grown;
  *pnAllocated = static_cast<UINT>(allocated);
  return TRUE;
}
