// Packet byte counters: the bytes of the packet session so far (CDMA from its
// rate and duration, GSM from the module's totals), and their reset.
#include <cstring>

#include <commonkit.h>
#include <vekcdma.h>

#include "ioctl_table.h"
#include "radio.h"
#include "response.h"
#include "rildefs.h"
#include "signal/signal.h"

namespace {

// Handed to the bound function as its dwTimeout argument.
const DWORD kTimeoutMs = 8000;
// Transmitted comes first and received second. Both are DWORD pointers, so the compiler would not
// notice if they were swapped.
typedef DWORD (*PFN_VEKGETBYTES)(DWORD* pdwTransmitted, DWORD* pdwReceived, DWORD dwTimeout);

}  // namespace

HRESULT RILDrv_GetPacketByteCount(DWORD_PTR dwOpenData) { return QueueRequest(143, dwOpenData); }
HRESULT RILDrv_ResetPacketByteCount(DWORD_PTR dwOpenData) { return QueueRequest(144, dwOpenData); }

// Chooses the bound module function by technology, calls it through one shared signature and
// repacks the two totals for the client.
HRESULT CRadio::GetPacketByteCount(CResponse* pRsp, const BYTE* /*pData*/, DWORD /*cbData*/) {
  // Both technologies' functions take the same arguments.
  FARPROC pfnBound = NULL;
  const DWORD dwTech = GetWirelessTech();
  if (dwTech == RADIOTECH_CDMA) {
    pfnBound = m_ModemApi.mpFnVekGetByteCounter;
  } else if (dwTech == RADIOTECH_GSM) {
    pfnBound = m_ModemApi.mpFnVekGetTrafficStatistics;
  }
  // A technology that is neither CDMA nor GSM leaves pfnBound NULL, as does a function that was
  // not bound. The call below is then skipped and rc becomes VEK_RCODE_NOT_APPLICABLE.
  auto pfn = BridgeFn<PFN_VEKGETBYTES>(pfnBound);
  DWORD dwTransmitted = 0;
  DWORD dwReceived = 0;
  const DWORD rc = pfn ? pfn(&dwTransmitted, &dwReceived, kTimeoutMs) : (DWORD)VEK_RCODE_NOT_APPLICABLE;
  if (rc != 0) {
    KWLOG_C(u"GetPacketByteCount failed on technology %d, rc = %d", dwTech, rc);
    pRsp->MakeError(E_FAIL);
    return E_FAIL;
  }
  KWLOG_T(u"VekGetByteCounter(%d, %d)", dwTransmitted, dwReceived);
  SIGNALBYTECOUNT count;
  std::memset(&count, 0, sizeof(count));
  count.cbSize = sizeof(count);
  count.dwParams = 3;
  // The client's record is filled by name, received then transmitted, the reverse of the order in
  // which the module function takes them.
  count.dwRxBytes = dwReceived;
  count.dwTxBytes = dwTransmitted;
  if (!pRsp->SetBlob(&count, sizeof(count))) {
    pRsp->MakeError(E_OUTOFMEMORY);
    return E_OUTOFMEMORY;
  }
  pRsp->MakeOK();
  return S_OK;
}

// Unlike the count, the reset does not look at the technology: one function serves whatever the
// module is. If it is not bound, rc becomes VEK_RCODE_NOT_APPLICABLE without a call.
HRESULT CRadio::ResetPacketByteCount(CResponse* pRsp, const BYTE* /*pData*/, DWORD /*cbData*/) {
  auto pfn = BridgeFn<decltype(&VekResetByteCounter)>(m_ModemApi.mpFnVekResetByteCounter);
  const DWORD rc = pfn ? (DWORD)pfn() : (DWORD)VEK_RCODE_NOT_APPLICABLE;
  if (rc != 0) {
    KWLOG_W(u"VekResetByteCounter failed, rc = %d", rc);
    pRsp->MakeError(E_FAIL);
    return E_FAIL;
  }
  pRsp->MakeOK();
  return S_OK;
}
