// What the module library's exports call (module.cpp): every OrloApi function
// and every tool function, logged and answered through the dispatch (sim.h)
// for the client of the instance that calls.
#include "sim.h"
#include "tools.h"

#define ORLOSIM_EXPORT_BOUND_(Orlo, Member, Params)                 \
  extern "C" ORLOSIM_EXPORT ULONG OrloSim_##Orlo(VEK_PARAMS Params) { \
    return orlosim::Dispatch<OrloFn::Orlo>(VEK_ARGS Params);         \
  }
#define ORLOSIM_EXPORT_REG_(Method, Orlo, Member, Params, Log) ORLOSIM_EXPORT_BOUND_(Orlo, Member, Params)
ORLO_BOUND_FUNCTIONS(ORLOSIM_EXPORT_BOUND_)
ORLO_REGISTRATION_FUNCTIONS(ORLOSIM_EXPORT_REG_)

#define ORLOSIM_TOOL_EXPORT_(Ordinal, Name, Params)                     \
  extern "C" ORLOSIM_EXPORT ULONG OrloSimTool_##Name(VEK_PARAMS Params) { \
    return orlosim::DispatchTool<orlosim::ToolFn::Name>(VEK_ARGS Params); \
  }
ORLO_TOOL_OWN_ORDINALS(ORLOSIM_TOOL_EXPORT_)
