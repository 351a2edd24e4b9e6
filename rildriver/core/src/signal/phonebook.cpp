// The phonebook's entry point from the modem-notification dispatcher. This
// build has no phonebook handler: the entry is logged only.
#include <commonkit.h>

#include "radio.h"

void HandleVEK_NOTIFY_PhonebookEntry(CRadio* /*pRadio*/, const VekNotifyVariant* /*pRecord*/) {
  KWLOG_T(u"Phonebook entry: no phonebook handler in this build");
}
