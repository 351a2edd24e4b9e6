// The forwarding methods of CVekOrloDll that call one OrloApi function with
// their own arguments, generated from VEK_FORWARDERS and
// ORLO_REGISTRATION_FUNCTIONS. CUSTOM rows are in special.cpp.
#include <type_traits>

#include "forward.h"
#include "orlomembers.h"

// Body of one generated method. The scope object lives until the method returns, so it spans the
// library call. When the scope does not admit the call, a null pointer goes to Forward, which then
// returns 1 and takes the same Unbound log path as an empty member. The static_assert demands
// identical parameter types, because the call alone would also compile with implicit conversions.
// VEK_TRAILING_ARGS has to supply its own leading comma, since none is written before it.
#define VEK_FORWARDER_BODY_(Method, Orlo, Params, Kind)                                                          \
  ULONG CVekOrloDll::Method(VEK_PARAMS Params) {                                                                \
    using Member = OrloMember<OrloFn::Orlo>;                                                                    \
    static_assert(std::is_same_v<Member::Fn, ULONG(*) Params>, #Method " must take the parameters of " #Orlo); \
    CCallScope call(this);                                                                                      \
    return vekforward::Forward<vekforward::Log##Kind>(u"" #Method, Member::kName,                                \
                                                     call.Admitted() ? this->*Member::kPointer : nullptr        \
                                                         VEK_TRAILING_ARGS Params);                             \
  }
// One wrapper for each log kind that may stand in a VEK_FORWARDERS row; a further kind needs its
// Log struct in forward.h and a wrapper here.
#define VEK_FORWARDER_NONE_(Method, Orlo, Params) VEK_FORWARDER_BODY_(Method, Orlo, Params, NONE)
#define VEK_FORWARDER_CALL_(Method, Orlo, Params) VEK_FORWARDER_BODY_(Method, Orlo, Params, CALL)
#define VEK_FORWARDER_FAILED_(Method, Orlo, Params) VEK_FORWARDER_BODY_(Method, Orlo, Params, FAILED)
#define VEK_FORWARDER_FAILED_U_(Method, Orlo, Params) VEK_FORWARDER_BODY_(Method, Orlo, Params, FAILED_U)
#define VEK_FORWARDER_OUTSIDE_FAILED_(Method, Orlo, Params) VEK_FORWARDER_BODY_(Method, Orlo, Params, OUTSIDE_FAILED)
#define VEK_FORWARDER_UNBOUND_(Method, Orlo, Params) VEK_FORWARDER_BODY_(Method, Orlo, Params, UNBOUND)
// Expands to nothing, so CUSTOM rows define no method here, yet they still count in the total
// checked at the end.
#define VEK_FORWARDER_CUSTOM_(Method, Orlo, Params)
#define VEK_FORWARDER_(Method, Orlo, Params, Kind) VEK_FORWARDER_##Kind##_(Method, Orlo, Params)

VEK_FORWARDERS(VEK_FORWARDER_)

#define VEK_REGISTRATION_(Method, Orlo, Member, Params, Kind)                                                  \
  ULONG CVekOrloDll::Method(VEK_PARAMS Params) {                                                              \
    return vekforward::Forward<vekforward::Log##Kind>(u"" #Method, u"" #Member, Member VEK_TRAILING_ARGS Params); \
  }
ORLO_REGISTRATION_FUNCTIONS(VEK_REGISTRATION_)

// Every bound function is reached by exactly one forwarder, except the eight
// basic-audio functions and StartDataSession2, which special methods call.
#define VEK_COUNT_ROW_(...) +1
static_assert(0 VEK_FORWARDERS(VEK_COUNT_ROW_) == kOrloBoundFunctionCount - 9, "190 forwarding methods");
