// The registered window messages handsetkit knows: the arbitration set shared
// with linkwarden and the other service tools, the device notifications that
// commonkit re-broadcasts, and RIL_CREATE_MAIN_LIST. They are registered when
// the module loads, before WinMain runs, so one name gives one number in every
// program of the handset.
#include "handsetkit.h"

const linkwarden::RegisteredMessageSet g_messages(linkwarden::kProgramHandsetKit);

void BroadcastMessage(linkwarden::ERegisteredMessage eMessage) { g_messages.Broadcast(eMessage); }
