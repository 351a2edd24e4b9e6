// Test modules whose object the dynamic linker keeps loaded once it is closed:
// "LoaderNodelete" is linked -z nodelete; "LoaderUnique" is compiled with
// gcc's "unique" symbols, which the static inside the inline function below
// then is (as g++ makes it by default).
#include "host/module.h"

inline int& StaysLoadedGlobal() {
  static int s_value = 0;
  return s_value;
}

extern "C" HR_MODULE_EXPORT int* StaysLoadedValue() { return &StaysLoadedGlobal(); }
