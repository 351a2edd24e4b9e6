// The RIL proxy's packet request: the cellular packet stack's context request.
#include "request.h"
#include "rilndis.h"

using namespace host::rilproxy;

extern "C" {

HRESULT RIL_NdisSetGPRSContextActivated(HRIL hRil, const RILNDISGPRSCONTEXT* lpGprsContext) {
  return Request().Record(lpGprsContext, sizeof(RILNDISGPRSCONTEXT)).Issue(hRil, IOCTL_RIL_NDISSETGPRSCONTEXTACTIVATED);
}

}  // extern "C"
