// Test modules whose object the dynamic linker may keep loaded once it is
// closed: "LoaderNodelete" is linked -z nodelete; "LoaderUnique" (and
// "LoaderUniqueSysv") is compiled with gcc's "unique" symbols, which the
// static inside the inline function below then is (as g++ makes it by
// default): the dynamic linker keeps the file's own instance, not a copy.
#include "host/module.h"

inline int& StaysLoadedGlobal() {
  static int s_value = 0;
  return s_value;
}

extern "C" HR_MODULE_EXPORT int* StaysLoadedValue() { return &StaysLoadedGlobal(); }
