// The device handle's part of the RIL-NDIS packet path: its state and event
// thread, and the request handler of IOCTL function 159.
#include <cstring>
#include <new>

#include <commonkit.h>

#include "drvthread.h"
#include "instance.h"
#include "ndis/ndis.h"
#include "rildrv.h"
#include "rilhandle.h"

// Creates the packet-path object and its thread for one device handle, and passes client requests
// on to them. NdisInit must come first, because the thread enters Run through m_pNdis; if only the
// thread fails to start, the object stays until NdisDeinit deletes it. The IOCTL handler checks a
// request, then sends it through the device to SetContextActivated.
BOOL CRilHandle::NdisInit() {
  KWLOG_T(u"CRilHandle::NdisInit");
  m_pNdis = new (std::nothrow) CRilNdis(this);
  if (!m_pNdis || !m_pNdis->IsReady()) {
    delete m_pNdis;
    m_pNdis = nullptr;
    return FALSE;
  }
  m_hNdisThread = CreateDriverThread(NdisEventThreadProc, this, &m_dwNdisThreadID);
  return m_hNdisThread != NULL;
}

void CRilHandle::NdisDeinit() {
  // The join comes before the delete because the thread is running inside Run, a method of that
  // object.
  JoinDriverThread(&m_hNdisThread, u"RIL-NDIS event");
  m_dwNdisThreadID = 0;
  delete m_pNdis;
  m_pNdis = nullptr;
}

HRESULT CRilHandle::NdisSetGPRSContextActivated(CRilInstanceHandle* pInstance, const RILNDISGPRSCONTEXT* pRequest) {
  // Without the object an activation request fails, while the close-all and forget calls below
  // simply do nothing.
  if (!m_pNdis) return E_FAIL;
  return m_pNdis->SetContextActivated(pInstance, pRequest);
}

void CRilHandle::NdisCloseAllContexts(BOOL fSessionEnded) {
  if (m_pNdis) m_pNdis->RequestCloseAll(fSessionEnded);
}

void CRilHandle::NdisForgetInstance(CRilInstanceHandle* pInstance) {
  if (m_pNdis) m_pNdis->ForgetInstance(pInstance);
}

DWORD CRilHandle::NdisEventThread() { return m_pNdis ? m_pNdis->Run(m_hCancelEvent) : 0; }

DWORD NdisEventThreadProc(LPVOID pVoid) {
  CRilHandle* pRilDevice = static_cast<CRilHandle*>(pVoid);
  if (pRilDevice->GetCheckpoint()) pRilDevice->GetCheckpoint()->Reached();
  return pRilDevice->NdisEventThread();
}

HRESULT RILDrv_NdisSetGPRSContextActivated(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD cbIn) {
  KWLOG_T(u"RILDrv_NdisSetGPRSContextActivated");
  CRilInstanceHandle* pInstance = ExtractHandle(dwOpenData);
  if (!pInstance || !pbIn || cbIn != sizeof(RILNDISGPRSCONTEXT)) return E_INVALIDARG;
  RILNDISGPRSCONTEXT request;
  // The size field is checked on this private copy, so the bytes checked are the bytes used, and
  // pbIn needs no particular alignment.
  std::memcpy(&request, pbIn, sizeof(request));
  if (request.cbSize != sizeof(RILNDISGPRSCONTEXT)) return E_INVALIDARG;
  CRilHandle* pDevice = pInstance->GetDevice();
  if (!pDevice) return E_INVALIDARG;
  const HRESULT hr = pDevice->NdisSetGPRSContextActivated(pInstance, &request);
  // The credentials do not outlive the call.
  volatile BYTE* pb = reinterpret_cast<volatile BYTE*>(&request);
  // Writing through a volatile pointer keeps the compiler from dropping stores to a local that is
  // never read again.
  for (size_t i = 0; i < sizeof(request); ++i) pb[i] = 0;
  return hr;
}
