// The RIL-NDIS packet path of the device handle: its event thread.
#include <commonkit.h>

#include "drvthread.h"
#include "rilhandle.h"

BOOL CRilHandle::NdisInit() {
  KWLOG_T(u"CRilHandle::NdisInit");
  m_hNdisThread = CreateDriverThread(NdisEventThreadProc, this, &m_dwNdisThreadID);
  return m_hNdisThread != NULL;
}

void CRilHandle::NdisDeinit() {
  JoinDriverThread(&m_hNdisThread, u"RIL-NDIS event");
  m_dwNdisThreadID = 0;
}

DWORD NdisEventThreadProc(LPVOID pVoid) {
  CRilHandle* pRilDevice = static_cast<CRilHandle*>(pVoid);
  if (pRilDevice->GetCheckpoint()) pRilDevice->GetCheckpoint()->Reached();
  WaitForSingleObject(pRilDevice->GetCancelEvent(), INFINITE);
  return 0;
}
