// What commonkit keeps for each program goes when the program has ended:
// first its RIL client object (whose closing still logs), then its log object.
#include "ModemStat.h"
#include "host/module.h"
#include "kw_log_internal.h"

namespace {

void OnProcessEnd(DWORD dwProcessId) {
  modemstat::DropProcessClient(dwProcessId);
  kwlog::DropProcessLog(dwProcessId);
}

// Registered while the library is loaded (it is never unloaded).
struct CProcessEndHook {
  CProcessEndHook() { host::loader::AddProcessEndHandler(OnProcessEnd); }
  ~CProcessEndHook() { host::loader::RemoveProcessEndHandler(OnProcessEnd); }
} g_processEndHook;

}  // namespace
