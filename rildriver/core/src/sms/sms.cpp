// The messaging family's entry point from the modem-notification dispatcher
// (response thread; once on the initialisation thread at bring-up).
#include <commonkit.h>

#include "radio.h"
#include "rildefs.h"
#include "sms/sms.h"

void UpdateAndBroadcastOnVEKSMSNotification(CRadio* pRadio, const VekNotifyVariant* pRecord) {
  if (!pRadio || !pRecord) return;
  switch (pRecord->aNotify) {
    case VEK_NOTIFY_SmsStatus: {
      // New messages: the reader takes them off the module on its own thread.
      const DWORD dwTech = pRadio->GetWirelessTech();
      if (dwTech == RADIOTECH_CDMA || dwTech == RADIOTECH_GSM) pRadio->RequestSmsRead();
      break;
    }
    case VEK_NOTIFY_SmsSendStatus:
      pRadio->HandleSmsSendStatus(pRecord);
      break;
    case VEK_NOTIFY_SmsCB:
      pRadio->HandleCellBroadcastPage(pRecord);
      break;
    case VEK_NOTIFY_VoiceMessage:
      pRadio->HandleVoiceMessage(pRecord);
      break;
    default:
      KWLOG_W(u"Messaging event %d is not a messaging notification", pRecord->aNotify);
      break;
  }
}
