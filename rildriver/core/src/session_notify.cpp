// The subscriptions a start-up switches on.
#include "radio.h"
#include "rilhandle.h"
#include "session.h"

void EnableSessionNotifications(CRilHandle* pDevice) {
  if (CRadio* pRadio = pDevice->GetRadio()) pRadio->EnableNotifications(TRUE);
}
