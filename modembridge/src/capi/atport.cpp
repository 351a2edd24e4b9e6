// The AT-command port as air-server selection sees it. The port class with its
// command exchange is not part of this build yet: opening reports failure, so
// selection goes on as with a port that cannot be opened.
#include "atport.h"

bool VekAtPortOpen(LPCWSTR) { return false; }

bool VekAtPortSendCommand(const CHAR*) { return false; }

void VekAtPortClose() {}
