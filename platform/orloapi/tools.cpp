// The tool surface's exports and the module's ordinal table: every ordinal the
// service programs import, by the export it names; the functions only the
// tools call, each logged and answered through DispatchTool; the state-change
// callback of ordinal 151.
#include <type_traits>

#include "host/module.h"
#include "tools.h"

// ---- The ordinal table the loader serves GetProcAddressW(MAKEINTRESOURCE(n)) from.
#define ORLOSIM_ORDINAL_ENTRY_(Ordinal, Name, Params) {Ordinal, #Name},
HR_MODULE_ORDINALS(ORLO_TOOL_ORDINALS(ORLOSIM_ORDINAL_ENTRY_));
#undef ORLOSIM_ORDINAL_ENTRY_

// An ordinal that names a bridge function is that very export: one signature.
#define ORLOSIM_SAME_TYPE_(Ordinal, Name, Params)                                               \
  static_assert(std::is_same_v<ULONG Params, orlosim::OrloFnType<OrloFn::Name>::Type>,         \
                "ordinal " #Ordinal " has the signature of the bridge's " #Name);
ORLO_TOOL_SHARED_ORDINALS(ORLOSIM_SAME_TYPE_)
#undef ORLOSIM_SAME_TYPE_
#define ORLOSIM_SAME_BYNAME_TYPE_(Name, Params)                                                  \
  static_assert(std::is_same_v<ULONG Params, orlosim::OrloFnType<OrloFn::Name>::Type>,         \
                #Name " is bound by name with the bridge's signature");
ORLO_BY_NAME_FUNCTIONS(ORLOSIM_SAME_BYNAME_TYPE_)
#undef ORLOSIM_SAME_BYNAME_TYPE_

// ---- The exports.
#define ORLOSIM_TOOL_EXPORT_(Ordinal, Name, Params)                  \
  extern "C" ORLOSIM_EXPORT ULONG Name(VEK_PARAMS Params) {          \
    return orlosim::DispatchTool<orlosim::ToolFn::Name>(VEK_ARGS Params); \
  }
ORLO_TOOL_OWN_ORDINALS(ORLOSIM_TOOL_EXPORT_)
#undef ORLOSIM_TOOL_EXPORT_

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
  if (!model.connected) return kStatusNotConnected;
  return kStatusOk;
}

// ---- The state-change callback.

ULONG ToolHandler<ToolFn::SetDeviceStateCallback>::Call(tFNDeviceStateChange fn) {
  std::lock_guard lock(ModelLock());
  Model().tools.stateCallback = fn;
  return kStatusOk;
}

void PostDeviceStateChange(DWORD state) {
  Post([state] {
    tFNDeviceStateChange fn = nullptr;
    {
      std::lock_guard lock(ModelLock());
      fn = Model().tools.stateCallback;
    }
    if (fn != nullptr) fn(state);
  });
}

}  // namespace orlosim

namespace host::orloapi {

void RaiseDeviceStateChange(DWORD state) { orlosim::PostDeviceStateChange(state); }

bool IsDeviceStateCallbackRegistered() {
  std::lock_guard lock(orlosim::ModelLock());
  return orlosim::Model().tools.stateCallback != nullptr;
}

}  // namespace host::orloapi
