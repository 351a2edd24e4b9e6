// The call family's entry points from the modem-notification dispatcher.
// This build has no call handlers: the call events are logged and leave the
// driver's state alone.
#include <commonkit.h>

#include "radio.h"

void CRadio::UpdateAndBroadcastOnVEKCallNotification(const VekNotifyVariant* pRecord) {
  KWLOG_T(u"Call event %d: no call handler in this build", pRecord->aNotify);
}

void CRadio::UpdateEVDONetworkType(WORD wType) { m_dwEvDONetworkType = wType; }
