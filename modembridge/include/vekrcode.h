// VEK_RCODE: the status code of every C function of modembridge.
#pragma once

#include <windows.h>

typedef enum {
  VEK_RCODE_OK = 0,
  VEK_RCODE_NOT_APPLICABLE = 1,       // not valid for the selected technology; mapped outside status 1025
  VEK_RCODE_BUFFER_TOO_SMALL = 2,     // output missing or too small; mapped outside status 5
  VEK_RCODE_BAD_ARGUMENT = 4,         // NULL pointer, size 0, device id not accepted
  VEK_RCODE_FAILED = 5,               // general failure; every outside status without an entry of its own
  VEK_RCODE_UNKNOWN_VALUE = 6,        // a value the module does not know or the bridge cannot convert
  VEK_RCODE_ORLO_15 = 7,              // mapped outside status 15
  VEK_RCODE_NOT_BOUND = 9,            // start-up could not bind the outside library
  VEK_RCODE_NOT_STARTED = 10,         // called before start-up
  VEK_RCODE_NOT_STARTED_OR_MISSING = 17,  // called before start-up (some families), or a cached value is missing
  VEK_RCODE_NOT_SUPPORTED = 18,       // not supported in the present state
  VEK_RCODE_NO_SESSION = 19,          // no data session to stop
  VEK_RCODE_ATPORT_OPEN_FAILED = 353,  // the AT port device could not be opened
  VEK_RCODE_ATPORT_NOT_OPEN = 354,    // the AT port is not open
  VEK_RCODE_NO_EFFECT = 600,          // mapped outside status 1026
  VEK_RCODE_OMAEX_FAILED = 1100,      // an OMA extension call failed
} VEK_RCODE;
static_assert(sizeof(VEK_RCODE) == 4, "VEK_RCODE is a 32-bit enumeration");
