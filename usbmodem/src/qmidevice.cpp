// The "QMI1:" device record's life, activated at attach on the QMI channel.
// Its opens, reads, writes and I/O controls (one QMI client per open) are
// added here with the QMI device itself; until then it cannot be opened.
#include <new>

#include "usbmodem.h"

struct QMI_DEVICE {
  QMI_CHANNEL* pChannel;
  DWORD dwInitTick;
};

extern "C" DWORD_PTR QMI_Init(LPCWSTR, LPCVOID pvBusContext) {
  auto* pChannel = static_cast<QMI_CHANNEL*>(const_cast<void*>(pvBusContext));
  if (pChannel == nullptr) return 0;
  void* pMemory = VEKCreateMemory(sizeof(QMI_DEVICE));
  if (pMemory == nullptr) {
    NKDbgPrintfW(u"Error allocating memory for pMdd for %s channel, QMI_Init failed\r\n", pChannel->Name);
    return 0;
  }
  auto* pDevice = new (pMemory) QMI_DEVICE{pChannel, GetTickCount()};
  pChannel->pQmiDevice = pDevice;
  return reinterpret_cast<DWORD_PTR>(pDevice);
}

extern "C" BOOL QMI_Deinit(DWORD_PTR hDeviceContext) {
  auto* pDevice = reinterpret_cast<QMI_DEVICE*>(hDeviceContext);
  if (pDevice == nullptr) return FALSE;
  if (pDevice->pChannel != nullptr) pDevice->pChannel->pQmiDevice = nullptr;
  pDevice->~QMI_DEVICE();
  VEKFreeMemory(pDevice);
  return TRUE;
}

void QmiOfferToHandles(QMI_DEVICE*, const QMUX_HEADER&, const BYTE*, DWORD) {}
