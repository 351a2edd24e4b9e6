// What the driver core adds to the platform's radio interface (ril.h, which
// holds the IOCTL codes, the notification record, result, error and
// notification codes): the driver's version constant, command options, the API
// ids the core itself looks at, and the ready-state mask.
#pragma once

#include <windows.h>

#include <ril.h>

// The driver's version constant (function 137).
#define RIL_DRIVER_VERSION 0x02001B0Du

// An answer whose result the executor has not set yet.
#define RIL_RESULT_NOTSET 0u

// Every ready-state bit the driver publishes.
#define RIL_READYSTATE_ALL 0x1Fu

// ---- command options (bits of CCommand) ----
#define CMDOPT_NONE 0x0000u
#define CMDOPT_NOOP 0x0004u
#define CMDOPT_DELAYEDRESPONSE 0x0008u
#define CMDOPT_MSGSEND 0x0010u
#define CMDOPT_ALWAYSALLOWED 0x0020u
#define CMDOPT_EQSTATE2 0x0040u
#define CMDOPT_REQUIRESONLINE 0x0200u

// ---- API ids the core itself looks at ----
#define APIID_GETOPERATORLIST 1u
#define APIID_DIAL 25u
#define APIID_HANGUP 27u
#define APIID_GETLINESTATUS 33u
#define APIID_GETAUDIODEVICES 36u
#define APIID_SENDMSG 60u
#define APIID_GETEQUIPMENTSTATE 73u
#define APIID_SETEQUIPMENTSTATE 74u
#define APIID_DEVSPECIFIC 93u
#define APIID_GETDEVCAPS 94u
// API ids run from 0 to APIID_TOTAL - 1.
#define APIID_TOTAL 151u

// Device-specific action that places a call.
#define DEVSPECIFIC_ACTION_DIAL 53u
