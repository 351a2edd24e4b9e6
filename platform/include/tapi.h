// The cellular core's assisted-telephony call: a program asks the phone
// application to place a voice call to a dial string (feature codes included).
// The request is handed over and the call is the phone application's; the
// handset's stand-in records each request (host/shell.h).
#pragma once

#include "wintypes.h"

#define TAPIERR_NOREQUESTRECIPIENT (-2L)
#define TAPIERR_REQUESTQUEUEFULL (-3L)
#define TAPIERR_INVALDESTADDRESS (-4L)

extern "C" {

// 0 when the request was handed over; TAPIERR_INVALDESTADDRESS for a NULL or
// empty dial string. The application name, called party and comment may be NULL.
LONG tapiRequestMakeCall(LPCWSTR lpszDestAddress, LPCWSTR lpszAppName, LPCWSTR lpszCalledParty,
                         LPCWSTR lpszComment);

}  // extern "C"
