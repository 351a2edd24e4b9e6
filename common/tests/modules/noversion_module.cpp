// A module without a version resource, for the version tests.
#include "host/module.h"

extern "C" HR_MODULE_EXPORT int KwNoVersionAnswer() { return 7; }
