/*
 * Fills the table of RIL function pointers from a loaded proxy module, expanding one lookup for
 * each name in the function list.
 */
#include "rilapi.h"

#include "winloader.h"

namespace radioprobe {

bool BindRilApi(HMODULE proxy, RilApi* api, const char16_t** missing) {
  *missing = nullptr;
#define RADIOPROBE_RIL_BIND(fn)                                                    \
  api->fn = reinterpret_cast<decltype(&::fn)>(GetProcAddressW(proxy, u"" #fn)); \
  if (api->fn == nullptr && *missing == nullptr) *missing = u"" #fn;
  // A failed lookup does not stop the rest, so the first absent name is kept while later members
  // are still bound.
  RADIOPROBE_RIL_FUNCTIONS(RADIOPROBE_RIL_BIND)
#undef RADIOPROBE_RIL_BIND
  return *missing == nullptr;
}

}  // namespace radioprobe
