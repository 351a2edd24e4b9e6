// The messaging family's entry point from the modem-notification dispatcher.
// This build has no messaging handlers: the events are logged only.
#include <commonkit.h>

#include "radio.h"

void UpdateAndBroadcastOnVEKSMSNotification(CRadio* /*pRadio*/, const VekNotifyVariant* pRecord) {
  KWLOG_T(u"Messaging event %d: no messaging handler in this build", pRecord->aNotify);
}
