// Which pointer member of CVekOrloDll holds which OrloApi function, as a type
// map generated from the binding list, with the member's name for log lines.
#pragma once

#include "vekorlodll.h"

template <OrloFn F>
struct OrloMember;

#define VEK_ORLO_MEMBER_(Orlo, Member, Params)                 \
  template <>                                                  \
  struct OrloMember<OrloFn::Orlo> {                            \
    using Fn = ULONG(*) Params;                                \
    static constexpr Fn CVekOrloDll::*kPointer = &CVekOrloDll::Member; \
    static constexpr LPCWSTR kName = u"" #Member;              \
  };
ORLO_BOUND_FUNCTIONS(VEK_ORLO_MEMBER_)
#undef VEK_ORLO_MEMBER_

// Index of a function's name in OrloApiProcNames.
constexpr unsigned OrloProcIndex(OrloFn fn) { return 1 + static_cast<unsigned>(fn); }
