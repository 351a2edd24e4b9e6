// The packet data counters of the simulated module: the connection rates and
// the duration of the current packet session on the host clock.
#include "host/clock.h"
#include "sim.h"

namespace orlosim {

ULONG Handler<OrloFn::GetConnectionRate>::Call(ULONG* pTx, ULONG* pRx, ULONG* pMaxTx, ULONG* pMaxRx) {
  if (pTx == nullptr || pRx == nullptr || pMaxTx == nullptr || pMaxRx == nullptr) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  const ConnectionRates& rates = Model().rates;
  *pTx = rates.tx;
  *pRx = rates.rx;
  *pMaxTx = rates.maxTx;
  *pMaxRx = rates.maxRx;
  return kStatusOk;
}

ULONG Handler<OrloFn::GetSessionDuration>::Call(ULONGLONG* pDurationMs) {
  if (pDurationMs == nullptr) return kStatusBadArgument;
  std::lock_guard lock(ModelLock());
  const State& model = Model();
  if (model.sessionState != kSessionConnected) return kStatusNotAllowed;  // no call, no duration
  *pDurationMs = host::clock::NowMs() - model.sessionStartMs;
  return kStatusOk;
}

}  // namespace orlosim

namespace host::orloapi {

void SetConnectionRates(const ConnectionRates& rates) {
  std::lock_guard lock(orlosim::ModelLock());
  orlosim::Model().rates = rates;
}

}  // namespace host::orloapi
