// The forwarding shape shared by the generated methods of CVekOrloDll, and the
// log lines some of them write (see the log kinds in orlofunctions.h).
#pragma once

#include "commonkit.h"
#include "vekorlodll.h"

namespace vekforward {

// NONE: no line.
struct LogNONE {
  static void Before(LPCWSTR, LPCWSTR) {}
  static void Unbound(LPCWSTR, LPCWSTR) {}
  static void After(LPCWSTR, LPCWSTR, ULONG, bool, ULONG_PTR) {}
};

// CALL: the method's name before anything else.
struct LogCALL : LogNONE {
  static void Before(LPCWSTR method, LPCWSTR) { KWLOG_C(u"%s", method); }
};

// FAILED: "<method> returns status = %d" for any non-zero status.
struct LogFAILED : LogNONE {
  static void After(LPCWSTR method, LPCWSTR, ULONG status, bool, ULONG_PTR) {
    if (status != 0) KWLOG_C(u"%s returns status = %d", method, status);
  }
};

// FAILED_U: "<method> returns uStatus = %d" for any non-zero status.
struct LogFAILED_U : LogNONE {
  static void After(LPCWSTR method, LPCWSTR, ULONG status, bool, ULONG_PTR) {
    if (status != 0) KWLOG_C(u"%s returns uStatus = %d", method, status);
  }
};

// OUTSIDE_FAILED: like FAILED, but only for a status the library returned.
struct LogOUTSIDE_FAILED : LogNONE {
  static void After(LPCWSTR method, LPCWSTR, ULONG status, bool called, ULONG_PTR) {
    if (called && status != 0) KWLOG_C(u"%s returns status = %d", method, status);
  }
};

// UNBOUND: "<member> = NULL" when the member is empty.
struct LogUNBOUND : LogNONE {
  static void Unbound(LPCWSTR, LPCWSTR member) { KWLOG_C(u"%s = NULL", member); }
};

// SESSION: "Calling <member> = 0x%x return status = %d" for a non-zero status.
struct LogSESSION : LogNONE {
  static void After(LPCWSTR, LPCWSTR member, ULONG status, bool, ULONG_PTR value) {
    if (status != 0) KWLOG_C(u"Calling %s = 0x%x return status = %d", member, static_cast<DWORD>(value), status);
  }
};

// ALWAYS: "<method> %d" after every call.
struct LogALWAYS : LogNONE {
  static void After(LPCWSTR method, LPCWSTR, ULONG status, bool, ULONG_PTR) {
    KWLOG_C(u"%s %d", method, status);
  }
};

// NULLMEMBER: "<member> is NULL!" when the member is empty.
struct LogNULLMEMBER : LogNONE {
  static void Unbound(LPCWSTR, LPCWSTR member) { KWLOG_C(u"%s is NULL!", member); }
};

// Calls fn with the arguments unchanged and returns its status, or 1 without
// calling anything when fn is empty.
template <typename Log, typename Fn, typename... Args>
ULONG Forward(LPCWSTR method, LPCWSTR member, Fn fn, Args... args) {
  Log::Before(method, member);
  const bool called = fn != nullptr;
  ULONG status = 1;
  if (called) {
    status = fn(args...);
  } else {
    Log::Unbound(method, member);
  }
  Log::After(method, member, status, called, reinterpret_cast<ULONG_PTR>(fn));
  return status;
}

}  // namespace vekforward
