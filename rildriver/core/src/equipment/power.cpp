// The device's power states as the power IOCTLs hand them to the driver: the
// suspended flag that the command thread reads, and the state reported back.
// The modem's own part (its suspend and resume requests) is added with the
// power requests of the device-specific family.
#include <commonkit.h>

#include "byteorder.h"
#include "equipment/equipment.h"
#include "instance.h"
#include "rildrv.h"
#include "rilhandle.h"

std::atomic<LONG> gLastDeviceDx(0);

namespace {

CRilHandle* DeviceOf(DWORD_PTR dwOpenData) {
  CRilInstanceHandle* pHandle = ExtractHandle(dwOpenData);
  return pHandle ? pHandle->GetDevice() : NULL;
}

}  // namespace

HRESULT RILDrv_AuxPowerGet(DWORD_PTR dwOpenData, BYTE* pbOut) {
  if (!DeviceOf(dwOpenData) || !pbOut) return E_INVALIDARG;
  WriteLE32(pbOut, (DWORD)gLastDeviceDx.load());
  return S_OK;
}

HRESULT RILDrv_AuxPowerSet(DWORD_PTR dwOpenData, const BYTE* pbOut, DWORD /*dwCode*/) {
  if (!DeviceOf(dwOpenData) || !pbOut) return E_INVALIDARG;
  return pbOut[0] <= 4 ? S_OK : E_INVALIDARG;
}

HRESULT RILDrv_HandleSuspend(DWORD_PTR dwOpenData, HRESULT /*hrPowerSet*/, DWORD dwDx) {
  CRilHandle* pDevice = DeviceOf(dwOpenData);
  if (!pDevice) return E_INVALIDARG;
  KWLOG_T(u"RILDrv_HandleSuspend: D%d", dwDx);
  pDevice->SetSuspendFlag(TRUE);
  return S_OK;
}

HRESULT RILDrv_HandleResume(DWORD_PTR dwOpenData, DWORD /*dwReserved*/) {
  CRilHandle* pDevice = DeviceOf(dwOpenData);
  if (!pDevice) return E_INVALIDARG;
  KWLOG_T(u"RILDrv_HandleResume");
  pDevice->SetSuspendFlag(FALSE);
  return S_OK;
}
