// The module "ril.dll": the RIL proxy for programs that load it by name and
// bind its functions by ordinal or by name. Each export hands its call to the
// host layer's own function of that ordinal, so a program that binds here and
// one that links the host layer share the same sessions.
#include <cstddef>
#include <tuple>

#include "../exports.h"
#include "host/module.h"
#include "host/rilproxy.h"
#include "ril.h"

namespace {

template <typename F>
struct Signature;
template <typename R, typename... A>
struct Signature<R(A...)> {
  template <std::size_t i>
  using Arg = std::tuple_element_t<i, std::tuple<A...>>;
};

// The host layer's function behind an ordinal, with the type of its declaration.
template <WORD kOrdinal, typename F>
F* Target() {
  return reinterpret_cast<F*>(host::rilproxy::ProcByOrdinal(kOrdinal));
}

}  // namespace

// Argument i of the declared function `fn`.
#define RIL_ARG(fn, i) Signature<decltype(fn)>::Arg<i>
#define RIL_FORWARD_1(n, fn) \
  HRESULT fn(RIL_ARG(fn, 0) a0) { return Target<n, decltype(fn)>()(a0); }
#define RIL_FORWARD_2(n, fn) \
  HRESULT fn(RIL_ARG(fn, 0) a0, RIL_ARG(fn, 1) a1) { return Target<n, decltype(fn)>()(a0, a1); }
#define RIL_FORWARD_3(n, fn)                                                  \
  HRESULT fn(RIL_ARG(fn, 0) a0, RIL_ARG(fn, 1) a1, RIL_ARG(fn, 2) a2) {       \
    return Target<n, decltype(fn)>()(a0, a1, a2);                             \
  }
#define RIL_FORWARD_4(n, fn)                                                                    \
  HRESULT fn(RIL_ARG(fn, 0) a0, RIL_ARG(fn, 1) a1, RIL_ARG(fn, 2) a2, RIL_ARG(fn, 3) a3) {      \
    return Target<n, decltype(fn)>()(a0, a1, a2, a3);                                           \
  }
#define RIL_FORWARD_5(n, fn)                                                                   \
  HRESULT fn(RIL_ARG(fn, 0) a0, RIL_ARG(fn, 1) a1, RIL_ARG(fn, 2) a2, RIL_ARG(fn, 3) a3,       \
             RIL_ARG(fn, 4) a4) {                                                              \
    return Target<n, decltype(fn)>()(a0, a1, a2, a3, a4);                                      \
  }
#define RIL_FORWARD_6(n, fn)                                                                   \
  HRESULT fn(RIL_ARG(fn, 0) a0, RIL_ARG(fn, 1) a1, RIL_ARG(fn, 2) a2, RIL_ARG(fn, 3) a3,       \
             RIL_ARG(fn, 4) a4, RIL_ARG(fn, 5) a5) {                                           \
    return Target<n, decltype(fn)>()(a0, a1, a2, a3, a4, a5);                                  \
  }
#define RIL_EXPORT(n, fn, arguments) HR_MODULE_EXPORT RIL_FORWARD_##arguments(n, fn)
#define RIL_ORDINAL_ENTRY(n, fn, arguments) {n, #fn},

extern "C" {

HR_RIL_PROXY_EXPORTS(RIL_EXPORT)

// The second spelling of ordinal 3, by name only.
HR_MODULE_EXPORT HRESULT RIL_DeInitialize(HRIL hRil) { return Target<3, decltype(RIL_Deinitialize)>()(hRil); }

}  // extern "C"

HR_MODULE_ORDINALS(HR_RIL_PROXY_EXPORTS(RIL_ORDINAL_ENTRY));
