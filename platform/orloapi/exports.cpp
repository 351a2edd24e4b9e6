// The exports of the simulated module: every OrloApi function by name, each
// logged and answered through the dispatch (sim.h).
#include "sim.h"

#define ORLOSIM_EXPORT_BOUND_(Orlo, Member, Params) \
  extern "C" ORLOSIM_EXPORT ULONG Orlo(VEK_PARAMS Params) { return orlosim::Dispatch<OrloFn::Orlo>(VEK_ARGS Params); }
#define ORLOSIM_EXPORT_REG_(Method, Orlo, Member, Params, Log) ORLOSIM_EXPORT_BOUND_(Orlo, Member, Params)

ORLO_BOUND_FUNCTIONS(ORLOSIM_EXPORT_BOUND_)
ORLO_REGISTRATION_FUNCTIONS(ORLOSIM_EXPORT_REG_)
