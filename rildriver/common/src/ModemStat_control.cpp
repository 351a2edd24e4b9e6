// Host-side control of the C API (kw_ril_control.h).
#include "ModemStat.h"
#include "kw_ril_control.h"

namespace commonkit::rilcontrol {

void ResetClients() {
  for (const auto& pClient : modemstat::ModemStat::All()) pClient->ResetForHost();
}

void SetPostObserver(PostObserver pfnObserver, void* pContext) {
  modemstat::ModemStat::SetPostObserver(pfnObserver, pContext);
}

// Reaches the client through a CApiCall, as the exported requests do; the status is null because
// no request is sent whose outcome could be reported.
bool HasSession() {
  modemstat::CApiCall call(nullptr);
  return call.Client().HasSession();
}

}  // namespace commonkit::rilcontrol
