// The bridge's functions on the module's AT-command port: caller identity
// services, call release, NV enumeration, side tone, reset, RTN reset and the
// provisioning check; and the error details of refused AT commands.
#pragma once

#include <windows.h>

#include "vekrcode.h"

// ---- Error details: the "+CME ERROR: " numbers of 3GPP TS 27.007 that the
// bridge reports beside a failed result.
#define VEK_CME_PHONE_FAILURE 0
#define VEK_CME_OPERATION_NOT_ALLOWED 3
#define VEK_CME_OPERATION_NOT_SUPPORTED 4
#define VEK_CME_SIM_NOT_INSERTED 10
#define VEK_CME_SIM_PIN_REQUIRED 11
#define VEK_CME_SIM_PUK_REQUIRED 12
#define VEK_CME_SIM_FAILURE 13
#define VEK_CME_SIM_BUSY 14
#define VEK_CME_INCORRECT_PASSWORD 16
#define VEK_CME_SIM_PIN2_REQUIRED 17
#define VEK_CME_SIM_PUK2_REQUIRED 18
#define VEK_CME_MEMORY_FULL 20
#define VEK_CME_INVALID_INDEX 21
#define VEK_CME_NOT_FOUND 22
#define VEK_CME_TEXT_TOO_LONG 24
#define VEK_CME_INVALID_CHARACTERS 25
#define VEK_CME_NO_NETWORK_SERVICE 30
#define VEK_CME_NETWORK_TIMEOUT 31
#define VEK_CME_UNKNOWN 100
