// Network time: the time the module read from the network, in UTC.
#include <commonkit.h>
#include <vekcdma.h>

#include "ioctl_table.h"
#include "radio.h"
#include "response.h"
#include "rildefs.h"
#include "signal/signal.h"

namespace {
const DWORD kTimeoutMs = 8000;
}  // namespace

HRESULT RILDrv_GetSystemTime(DWORD_PTR dwOpenData) { return QueueRequest(115, dwOpenData); }

HRESULT CRadio::GetSystemTime(CResponse* pRsp, const BYTE* /*pData*/, DWORD /*cbData*/) {
  // The module writes the fields only when it read the time; none is ever
  // answered unset.
  SYSTEMTIME local = {};
  auto pfn = BridgeFn<decltype(&VekGetSystemTime)>(m_ModemApi.mpFnVekGetSystemTime);
  const DWORD rc = pfn ? (DWORD)pfn(&local.wYear, &local.wMonth, &local.wDay, &local.wDayOfWeek, &local.wHour,
                             &local.wMinute, &local.wSecond, kTimeoutMs)
                       : (DWORD)VEK_RCODE_NOT_APPLICABLE;
  if (rc != 0) {
    KWLOG_W(u"VekGetSystemTime failed, rc = %d", rc);
    pRsp->MakeError(E_FAIL);
    return E_FAIL;
  }
  local.wMilliseconds = 0;
  SYSTEMTIME utc = {};
  if (!LocalToUTCTime(&local, &utc)) {
    KWLOG_W(u"LocalToUTCTime failed for %d-%d-%d %d:%d:%d", local.wYear, local.wMonth, local.wDay, local.wHour,
            local.wMinute, local.wSecond);
    pRsp->MakeError(E_FAIL);
    return E_FAIL;
  }
  if (!pRsp->SetBlob(&utc, sizeof(utc))) {
    pRsp->MakeError(E_OUTOFMEMORY);
    return E_OUTOFMEMORY;
  }
  pRsp->MakeOK();
  return S_OK;
}
