// The readiness wait of the stream opens and the emulated serial defaults.
#include <cstring>

#include "helpers.h"

BOOL IsWelcomeLinkPresent() {
  // Any failure to read the attributes counts as the link being absent.
  return GetFileAttributesW(u"\\Windows\\StartUp\\Welcome.lnk") != INVALID_FILE_ATTRIBUTES;
}

void WaitForSystemReadiness(LPCWSTR pszCaller, LPCWSTR pszDeviceName) {
  const DWORD now = GetTickCount();
  // Past the limit, or without the link, the open goes ahead at once.
  if (now >= kSystemReadyTickCount || !IsWelcomeLinkPresent()) return;
  NKDbgPrintfW(u"%s, %s port waiting for system readiness. tc =%d\r\n", pszCaller, pszDeviceName, now);
  // What remains of the first minute when the sleep begins, never more.
  const DWORD start = GetTickCount();
  // The clock is read again after logging; if the limit has passed meanwhile, the unsigned
  // subtraction would wrap to a huge sleep.
  if (start < kSystemReadyTickCount) Sleep(kSystemReadyTickCount - start);
}

void InitDefaultDcb(DCB* pDcb) {
  // Fields not set below stay zero, fRtsControl among them, so neither DTR nor RTS starts under
  // handshake control.
  std::memset(pDcb, 0, sizeof(*pDcb));
  pDcb->DCBlength = sizeof(DCB);
  pDcb->BaudRate = 115200;
  pDcb->fBinary = 1;
  pDcb->fDtrControl = DTR_CONTROL_ENABLE;
  pDcb->ByteSize = 8;
  pDcb->Parity = NOPARITY;
  pDcb->StopBits = ONESTOPBIT;
  pDcb->XonChar = 0x11;
  pDcb->XoffChar = 0x13;
}

void InitDefaultCommProp(COMMPROP* pProp) {
  std::memset(pProp, 0, sizeof(*pProp));
  pProp->wPacketLength = 0xFFFF;
  pProp->wPacketVersion = 0xFFFF;
  pProp->dwServiceMask = SP_SERIALCOMM;
  pProp->dwMaxTxQueue = 16;
  pProp->dwMaxRxQueue = 16;
  // A capability bit, not a rate in bits per second.
  pProp->dwMaxBaud = 0x00020000;  // 115200
  pProp->dwProvSubType = PST_RS232;
  pProp->dwProvCapabilities = 0x1FF;
  pProp->dwSettableParams = 0x7F;
  pProp->dwSettableBaud = 0x1007FFFB;
  pProp->wSettableData = 0x000F;
  pProp->wSettableStopParity = 0x1F05;
}
