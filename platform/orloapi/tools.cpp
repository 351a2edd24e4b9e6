// The functions only the tools call, each logged and answered through
// DispatchTool (the module library's exports call them); the state-change
// callback of ordinal 151, each client's own.
#include "tools.h"

namespace orlosim {

bool IsToolFunction(std::string_view name) {
  for (const char* tool : kToolFnNames) {
    if (name == tool) return true;
  }
  return false;
}

ULONG AdmitTool(ToolFn fn) {
  if (fn == ToolFn::SetDeviceStateCallback) return kStatusOk;
  std::lock_guard lock(ModelLock());
  const State& model = Model();
  if (!model.present) return kStatusNoDevice;
  if (!CallerConnectedLocked()) return kStatusNotConnected;
  return kStatusOk;
}

// ---- The state-change callback.

ULONG ToolHandler<ToolFn::SetDeviceStateCallback>::Call(tFNDeviceStateChange fn) {
  SetStateCallback(fn);
  return kStatusOk;
}

void PostDeviceStateChange(DWORD state) {
  Post([state] { DeliverStateChange(state); });
}

}  // namespace orlosim

namespace host::orloapi {

void RaiseDeviceStateChange(DWORD state) { orlosim::PostDeviceStateChange(state); }

bool IsDeviceStateCallbackRegistered() { return orlosim::AnyStateCallback(); }

}  // namespace host::orloapi
