// Which modem events the bridge delivers: the notification ids subscribed
// (VekNotify) after a modem start-up and stopped (VekStopNotify) on shutdown.
#pragma once

#include <atomic>

#include <windows.h>

// Time-out passed with every subscription call, in ms.
#define SUBSCRIBE_TIMEOUT_MS 8000u
// Pause after the last unsubscription, in ms.
#define SUBSCRIBE_STOP_PAUSE_MS 500u

// The bridge functions and CRadio state the subscriptions use.
typedef DWORD (*PFN_SUBSCRIBE_NOTIFY)(DWORD dwId, DWORD dwTimeout);
typedef DWORD (*PFN_SUBSCRIBE_GETIOTADISABLE)(DWORD* pdwDisabled, DWORD dwReserved);
struct SUBSCRIBECONTEXT {
  PFN_SUBSCRIBE_NOTIFY pfnNotify;      // VekNotify; NULL: nothing is subscribed
  PFN_SUBSCRIBE_NOTIFY pfnStopNotify;  // VekStopNotify; NULL: nothing is stopped
  PFN_SUBSCRIBE_GETIOTADISABLE pfnGetIOTADisable;
  DWORD dwWirelessTech;     // RADIOTECH_*
  DWORD dwProductFeatures;  // the capabilities' product feature bits
  std::atomic<DWORD>* pdwIOTADisabled;  // the IOTA step writes it; a tear-down clears it
};

// Subscribes (TRUE) or stops (FALSE) the modem notifications in the fixed order.
void SubscribeModemNotifications(const SUBSCRIBECONTEXT& ctx, BOOL fEnable);
