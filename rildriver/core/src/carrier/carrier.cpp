// The carrier firmware switch (private IOCTL 0x8000). Its modem work is not
// built yet: it answers E_NOTIMPL.
#include <commonkit.h>

#include "radio.h"

HRESULT CRadio::DoFirmwareUpgrade(BYTE bCarrier) {
  KWLOG_T(u"CRadio::DoFirmwareUpgrade(%d): not built", (int)bCarrier);
  return E_NOTIMPL;
}
