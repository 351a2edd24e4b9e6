// A small shared object with a name of its own (DT_SONAME), for the soname
// tests: a process's copy of it must answer to no link-time dependency.
#include "host/module.h"

extern "C" HR_MODULE_EXPORT int NamedValue() { return 7; }
