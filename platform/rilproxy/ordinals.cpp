// The RIL proxy's ordinal table: the ordinals by which the system's programs
// know the proxy's functions.
#include <cstddef>

#include "exports.h"
#include "host/rilproxy.h"

namespace host::rilproxy {
namespace {

#define RIL_ORDINAL(n, fn, arguments) {n, #fn, reinterpret_cast<FARPROC>(&fn)},

const OrdinalEntry kOrdinals[] = {HR_RIL_PROXY_EXPORTS(RIL_ORDINAL)};

#undef RIL_ORDINAL

static_assert(sizeof(kOrdinals) / sizeof(kOrdinals[0]) == kRilProxyExportCount, "one entry per exported function");

}  // namespace

FARPROC ProcByOrdinal(WORD ordinal) {
  for (const OrdinalEntry& entry : kOrdinals)
    if (entry.ordinal == ordinal) return entry.proc;
  return nullptr;
}

const OrdinalEntry* Ordinals(size_t* count) {
  *count = sizeof(kOrdinals) / sizeof(kOrdinals[0]);
  return kOrdinals;
}

}  // namespace host::rilproxy
