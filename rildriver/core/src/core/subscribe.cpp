// The modem notification ids, subscribed and stopped in a fixed order.
#include "subscribe.h"

#include <commonkit.h>

#include "modemapi.h"
#include "radio.h"
#include "radiocaps.h"

namespace {

// Conditions of a subscription row.
enum Cond { kAlways, kGsm, kCdma, kSmsStatus, kSmsSend, kCall };

// One row ties a notification id to the condition that admits it. Two tables of these rows drive
// the code: EnableNotifications gathers bridge functions, technology and feature bits into a
// context, and Subscribe or Unsubscribe walks its table in order, calling the bridge for each row
// that Applies accepts. Ids 602, 1062 and 1063 are handled outside the tables, the last two
// depending on the IOTA flag shared through the context.
struct Row {
  DWORD dwId;
  const char16_t* pszName;
  Cond cond;
};

// Row order is call order. On a GSM radio, for example, 2017 to 2029 are requested and 2269 and
// 2270 are skipped. The names serve only the failure log.
const Row kSubscribe[] = {
    {1002, u"ServiceIndication", kAlways},
    {1003, u"RoamingStatus", kAlways},
    {1036, u"ExcessSPCFailure", kAlways},
    {1033, u"PowerSaveEnter", kAlways},
    {1034, u"PowerSaveExit", kAlways},
    {116, u"Device_Time", kAlways},
    {1, u"AirServerChange", kAlways},
    {2017, u"PlmnAvailable", kGsm},
    {2032, u"GsmSystemStatus", kGsm},
    {2027, u"ServiceIcon", kGsm},
    {2029, u"PktSessionCall", kGsm},
    {2269, u"OMADM_State", kCdma},
    {2270, u"OMADM_NI_Alert", kCdma},
    {500, u"SmsStatus", kSmsStatus},
    {501, u"SmsSendStatus", kSmsSend},
    {1027, u"CallNotificationStatus", kCall},
    {1010, u"CallCallerID", kCall},
    {1011, u"CallExtendedCallerID", kCall},
    {1029, u"CallPrivacy", kCall},
    {1030, u"E911Mode", kCall},
    {103, u"Rssi", kAlways},
    {1004, u"Ecio", kAlways},
    {1039, u"Hdr_Rssi", kAlways},
    {1040, u"Rssi_Ecio", kAlways},
    {1041, u"Hdr_Roam_Status", kAlways},
    {1042, u"Hdr_Srv_State", kAlways},
    {1043, u"Hdr_Hybr_Pref", kAlways},
    {1046, u"Hdr_PowerSave_Enter", kAlways},
    {1047, u"Hdr_PowerSave_Exit", kAlways},
};

// Stop order; the technology rows are stopped whatever the technology.
const Row kStop[] = {
    {103, NULL, kAlways},   {1004, NULL, kAlways},   {1002, NULL, kAlways}, {1003, NULL, kAlways},
    {1036, NULL, kAlways},  {1033, NULL, kAlways},   {1034, NULL, kAlways}, {2032, NULL, kAlways},
    {2027, NULL, kAlways},  {2029, NULL, kAlways},   {2013, NULL, kAlways}, {116, NULL, kAlways},
    {2269, NULL, kAlways},  {2270, NULL, kAlways},   {500, NULL, kSmsStatus}, {501, NULL, kSmsSend},
    {1027, NULL, kCall},    {1010, NULL, kCall},     {1011, NULL, kCall},   {1014, NULL, kCall},
    {1029, NULL, kCall},    {1030, NULL, kCall},     {1039, NULL, kAlways}, {1040, NULL, kAlways},
    {1041, NULL, kAlways},  {1042, NULL, kAlways},   {1043, NULL, kAlways}, {1046, NULL, kAlways},
    {1047, NULL, kAlways},  {2017, NULL, kAlways},
};

BOOL Applies(Cond cond, const SUBSCRIBECONTEXT& ctx) {
  const DWORD f = ctx.dwProductFeatures;
  switch (cond) {
    case kAlways:
      return TRUE;
    case kGsm:
      return ctx.dwWirelessTech == RADIOTECH_GSM;
    case kCdma:
      return ctx.dwWirelessTech == RADIOTECH_CDMA;
    case kSmsStatus:
      // Both bits are required: the status bit without PRODUCT_FEATURE_SMS does not admit the row.
      return (f & PRODUCT_FEATURE_SMS) && (f & PRODUCT_FEATURE_SMSSTATUS);
    case kSmsSend:
      return (f & PRODUCT_FEATURE_SMS) && (f & PRODUCT_FEATURE_SMSSENDSTATUS);
    case kCall:
      // Either bit is enough, so a data-only product still gets the call rows.
      return (f & (PRODUCT_FEATURE_DATASUPPORTED | PRODUCT_FEATURE_VOICESUPPORTED)) != 0;
  }
  return FALSE;
}

void Subscribe(const SUBSCRIBECONTEXT& ctx) {
  KWLOG_T(u"EnableNotifications(true)");
  if (!ctx.pfnNotify) return;
  for (const Row& row : kSubscribe) {
    if (!Applies(row.cond, ctx)) continue;
    // Nonzero means failure. It is logged and the loop goes on, so one refused id does not cost
    // the later ones.
    if (ctx.pfnNotify(row.dwId, SUBSCRIBE_TIMEOUT_MS) != 0) {
      KWLOG_C(u"VekNotify(VEK_NOTIFY_%s) Failed", row.pszName);
    } else if (row.dwId == 103) {
      KWLOG_T(u"VEK_NOTIFY_Rssi enabled");
    }
  }
  if (ctx.pfnNotify(602, SUBSCRIBE_TIMEOUT_MS) != 0) KWLOG_C(u"VekNotify(VEK_NOTIFY_PDSMParamNotifyStatus Failed");
  DWORD dwDisabled = ctx.pdwIOTADisabled ? ctx.pdwIOTADisabled->load() : 0;
  // A missing function counts as a failed query: the stored flag keeps its earlier value and
  // neither 1062 nor 1063 is requested.
  if (!ctx.pfnGetIOTADisable || ctx.pfnGetIOTADisable(&dwDisabled, 0) != 0) {
    KWLOG_W(u"VekGetIOTADisable failed");
    return;
  }
  // Stored before the early return below, because Unsubscribe reads this flag later to decide
  // whether 1062 and 1063 need stopping.
  if (ctx.pdwIOTADisabled) ctx.pdwIOTADisabled->store(dwDisabled);
  if (dwDisabled) return;
  if (ctx.pfnNotify(1062, SUBSCRIBE_TIMEOUT_MS) != 0) KWLOG_W(u"VekNotify VEK_NOTIFY_IOTA_Status failed");
  if (ctx.pfnNotify(1063, SUBSCRIBE_TIMEOUT_MS) != 0) KWLOG_W(u"VekNotify VEK_NOTIFY_IOTA_WAPPush failed");
}

void Unsubscribe(const SUBSCRIBECONTEXT& ctx) {
  KWLOG_T(u"EnableNotifications(false)");
  if (ctx.pfnStopNotify) {
    for (const Row& row : kStop) {
      // The result is ignored here, which is why the stop rows can carry NULL names.
      if (Applies(row.cond, ctx)) ctx.pfnStopNotify(row.dwId, SUBSCRIBE_TIMEOUT_MS);
    }
    if (ctx.pfnStopNotify(602, SUBSCRIBE_TIMEOUT_MS) != 0) {
      KWLOG_C(u"VekStopNotify(VEK_NOTIFY_PDSMParamNotifyStatus) Failed");
    }
    // Without a flag pointer the value counts as 0, so both ids are stopped.
    if (!ctx.pdwIOTADisabled || ctx.pdwIOTADisabled->load() == 0) {
      if (ctx.pfnStopNotify(1062, SUBSCRIBE_TIMEOUT_MS) != 0) KWLOG_W(u"VekStopNotify VEK_NOTIFY_IOTA_Status failed");
      if (ctx.pfnStopNotify(1063, SUBSCRIBE_TIMEOUT_MS) != 0) {
        KWLOG_W(u"VekStopNotify VEK_NOTIFY_IOTA_WAPPush failed");
      }
    }
  }
  // Runs even when there is no stop function, so the caller is blocked for the pause on every
  // disable.
  Sleep(SUBSCRIBE_STOP_PAUSE_MS);
}

}  // namespace

void SubscribeModemNotifications(const SUBSCRIBECONTEXT& ctx, BOOL fEnable) {
  if (fEnable) {
    Subscribe(ctx);
  } else {
    Unsubscribe(ctx);
  }
}

void CRadio::EnableNotifications(BOOL fEnable) {
  SUBSCRIBECONTEXT ctx{};
  ctx.pfnNotify = BridgeFn<PFN_SUBSCRIBE_NOTIFY>(m_ModemApi.mpFnVekNotify);
  ctx.pfnStopNotify = BridgeFn<PFN_SUBSCRIBE_NOTIFY>(m_ModemApi.mpFnVekStopNotify);
  ctx.pfnGetIOTADisable = BridgeFn<PFN_SUBSCRIBE_GETIOTADISABLE>(m_ModemApi.mpFnVekGetIOTADisable);
  ctx.dwWirelessTech = GetWirelessTech();
  // Without capabilities the feature bits are 0, which drops the SMS and call rows but keeps the
  // unconditional and technology ones.
  ctx.dwProductFeatures = m_pRadioCaps ? m_pRadioCaps->GetProductFeatures() : 0;
  // The context lives only for this call; pointing at the member lets the IOTA answer last from an
  // enable to the matching disable.
  ctx.pdwIOTADisabled = &m_dwIOTADisabled;
  SubscribeModemNotifications(ctx, fEnable);
}

// Ignores its argument and only logs; the Hdr ids are subscribed through the main table instead.
void CRadio::EnableTechHDRNotifications(DWORD /*dwArg*/) { KWLOG_C(u"EnableTechHDRNotifications unsupported"); }
