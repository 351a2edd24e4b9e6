// The tool surface of the simulated module: the functions only the service
// programs call (ORLO_TOOL_OWN_ORDINALS of orlotools.h), logged and answered
// like the bridge's functions, each answered by a ToolHandler.
#pragma once

#include "sim.h"
#include "vekxmacro.h"

namespace orlosim {

enum class ToolFn : unsigned {
#define ORLOSIM_TOOL_ENUM_(Ordinal, Name, Params) Name,
  ORLO_TOOL_OWN_ORDINALS(ORLOSIM_TOOL_ENUM_)
#undef ORLOSIM_TOOL_ENUM_
      Count
};

inline constexpr const char* kToolFnNames[] = {
#define ORLOSIM_TOOL_NAME_(Ordinal, Name, Params) #Name,
    ORLO_TOOL_OWN_ORDINALS(ORLOSIM_TOOL_NAME_)
#undef ORLOSIM_TOOL_NAME_
};
static_assert(sizeof(kToolFnNames) / sizeof(kToolFnNames[0]) == static_cast<unsigned>(ToolFn::Count),
              "one name per tool function");

template <ToolFn F>
struct ToolHandler;
#define ORLOSIM_TOOL_HANDLER_(Ordinal, Name, Params) \
  template <>                                        \
  struct ToolHandler<ToolFn::Name> {                 \
    static ULONG Call(VEK_PARAMS Params);            \
  };
ORLO_TOOL_OWN_ORDINALS(ORLOSIM_TOOL_HANDLER_)
#undef ORLOSIM_TOOL_HANDLER_

// Whether the module takes a call of `fn` now: the registration always, the
// others while the module is present and connected.
ULONG AdmitTool(ToolFn fn);

template <ToolFn F, typename... Args>
ULONG DispatchTool(Args... args) {
  return LogAndAnswer(
      OrloFn::Count, kToolFnNames[static_cast<unsigned>(F)], [] { return AdmitTool(F); },
      [&] { return ToolHandler<F>::Call(args...); }, args...);
}

// The CDMA-only tool functions answer this on a GSM module (ModelLock() held).
inline bool IsCdmaModule(const State& model) { return model.config.technology == Technology::Cdma; }

}  // namespace orlosim
