// The device-specific notification codes and their payloads.
#include <commonkit.h>
#include <ril.h>

#include "dsnotify/dsnotify.h"

namespace {

// Holds one compile-time table of device-specific notification codes and answers lookups, name
// requests and payload checks from it. The broadcast gate finds a code's row, then has the checker
// match the blob's length against the row's payload rule. Codes without the class bit pass both
// checks before the table is read. Nothing here changes at run time, so the functions share no
// mutable state and need no call order.
#define WIDEN(text) u##text
// The # operator takes the argument before macro expansion, so the name column holds the symbol as
// spelled in the row while the code column gets its value. WIDEN then glues the u prefix onto that
// string literal.
#define ROW(code, rule, size, other, when) {code, WIDEN(#code), rule, size, other, when}

// {code, name, payload rule, size, other size, raised when}
constexpr DSNOTIFYROW kDevSpecificNotifications[] = {
    ROW(RIL_NOTIFY_DEVSPC_MIP_ERROR, DSPAYLOAD_FIXED, 4, 0,
        u"a packet-data call ends on the modem side outside an SMS-started provisioning session"),
    ROW(RIL_NOTIFY_MODEM_DBG_INFO, DSPAYLOAD_FIXED, DSNOTIFY_MODEM_DBG_INFO_BYTES, 0,
        u"each periodic pass while the modem-debug flag is set and the equipment state is 2 or 3"),
    ROW(RIL_NOTIFY_MIN_ACTIVE_STATE, DSPAYLOAD_FIXED, 4, 0, u"the activation state is published"),
    ROW(RIL_NOTIFY_PACKETDATASTATUS_ADV, DSPAYLOAD_FIXED, 4, 0, u"every packet-data state update"),
    ROW(RIL_NOTIFY_PDP_INACT_FAIL_E, DSPAYLOAD_FIXED, 8, 0,
        u"a data dial refused for an unusable Mobile IP profile, on every carrier index but -2"),
    ROW(RIL_NOTIFY_DEVSPC_CARRIER_CHANGED, DSPAYLOAD_FIXED, 8, 0,
        u"the carrier index or the network's MCC or MNC changed"),
    ROW(RIL_NOTIFY_DEVSPC_CALL_LIST, DSPAYLOAD_RECORDS, DSNOTIFY_CALL_RECORD_BYTES, 0, u"each call-list update"),
    ROW(RIL_NOTIFY_DEVSPC_TECHHDRSECTOR, DSPAYLOAD_FIXED, 28, 0, u"modem event 1050"),
    ROW(RIL_NOTIFY_DEVSPC_TECHHDRSTATS, DSPAYLOAD_FIXED, 20, 0, u"modem event 1058"),
    ROW(RIL_NOTIFY_DEVSPC_TECHHDRSESSION, DSPAYLOAD_FIXED, 48, 0, u"modem event 1053"),
    ROW(RIL_NOTIFY_DEVSPC_TECHHDRCHANNEL, DSPAYLOAD_FIXED, 8, 0, u"modem event 1052"),
    ROW(RIL_NOTIFY_DEVSPC_TECHHDRSTATE, DSPAYLOAD_FIXED, 8, 0, u"modem event 1051"),
    ROW(RIL_NOTIFY_DEVSPC_TECHHDRPREV, DSPAYLOAD_FIXED, 8, 0, u"modem event 1049"),
    ROW(RIL_NOTIFY_DEVSPC_TECHHDR26, DSPAYLOAD_FIXED, 8, 0, u"modem event 1021"),
    ROW(RIL_NOTIFY_DEVSPC_TECHHDRANAUTH, DSPAYLOAD_FIXED, 8, 0, u"modem event 1054"),
    ROW(RIL_NOTIFY_DEVSPC_TECHHDRDRCVAL, DSPAYLOAD_FIXED, 8, 0, u"modem event 1055"),
    ROW(RIL_NOTIFY_DEVSPC_TECHHDRDRCCOVER, DSPAYLOAD_FIXED, 8, 0, u"modem event 1056"),
    ROW(RIL_NOTIFY_DEVSPC_TECHHDRRRI, DSPAYLOAD_FIXED, 8, 0, u"modem event 1057"),
    ROW(RIL_NOTIFY_IOTA_STATUS, DSPAYLOAD_FIXED, DSNOTIFY_IOTA_STATUS_BYTES, 0, u"modem IOTA status event 1062"),
    ROW(RIL_NOTIFY_IOTA_WAPPUSH, DSPAYLOAD_FIXED, DSNOTIFY_IOTA_WAPPUSH_BYTES, 0, u"modem WAP-push event 1063"),
    ROW(RIL_NOTIFY_DEVSPC_CALL_BYTE_COUNTER, DSPAYLOAD_FIXED, 20, 0, u"modem call byte-counter event 1006"),
    ROW(RIL_NOTIFY_DEVSPC_POWER_SAVE_MODE, DSPAYLOAD_FIXED, 4, 0,
        u"modem power-save enter and exit (events 1033, 1034, 1046, 1047)"),
    ROW(RIL_NOTIFY_SMS_SEND_STATUS, DSPAYLOAD_EITHER, DSNOTIFY_CDMA_SEND_STATUS_BYTES, DSNOTIFY_GSM_SEND_STATUS_BYTES,
        u"SMS send status from the modem"),
    ROW(RIL_NOTIFY_DEVSPC_WPS_CALL, DSPAYLOAD_FIXED, 0, 0,
        u"the extended caller-id text of a priority call contains \"QUEUED\""),
    ROW(RIL_NOTIFY_DEVSPC_PLMN_SEARCH_DONE, DSPAYLOAD_FIXED, 8, 0, u"end of the operator-list network search"),
    ROW(RIL_NOTIFY_DEVSPC_LOCATION_STATUS, DSPAYLOAD_FIXED, 4, 0, u"once at each modem start-up"),
};
#undef ROW
#undef WIDEN
// A row added or removed must be matched by this count, or the build stops.
static_assert(sizeof(kDevSpecificNotifications) / sizeof(kDevSpecificNotifications[0]) == 26,
              "one row per device-specific code the driver raises");

// Evaluated by the compiler through the static_assert below. The comparison uses >=, so two equal
// codes fail as well as two swapped ones; a duplicate would otherwise stay hidden, because the
// lookup returns the first match.
constexpr bool IsInCodeOrder() {
  for (size_t i = 1; i < sizeof(kDevSpecificNotifications) / sizeof(kDevSpecificNotifications[0]); ++i) {
    if (kDevSpecificNotifications[i - 1].dwCode >= kDevSpecificNotifications[i].dwCode) return false;
  }
  return true;
}
static_assert(IsInCodeOrder(), "the table is kept in code order");

BOOL PayloadFits(const DSNOTIFYROW& row, DWORD cbBlob) {
  switch (row.eRule) {
    case DSPAYLOAD_FIXED:
      return cbBlob == row.cbSize;
    case DSPAYLOAD_RECORDS:
      // An empty list fits, since 0 % 1072 is 0; 2144 bytes are two call records and fit, while
      // 1100 leave 28 over and do not. The test for zero comes first because a modulo by a zero
      // record size is undefined.
      return row.cbSize != 0 && cbBlob % row.cbSize == 0;
    case DSPAYLOAD_EITHER:
      return cbBlob == row.cbSize || cbBlob == row.cbOther;
  }
  // Reached only by a rule value outside the three enumerators, which then matches no payload.
  return FALSE;
}

}  // namespace

// The row count is optional: pcRows may be NULL. The table has static storage, so the caller must
// not free it and may keep the pointer.
const DSNOTIFYROW* GetDevSpecificNotificationTable(size_t* pcRows) {
  if (pcRows) *pcRows = sizeof(kDevSpecificNotifications) / sizeof(kDevSpecificNotifications[0]);
  return kDevSpecificNotifications;
}

const DSNOTIFYROW* FindDevSpecificNotification(DWORD dwCode) {
  // Iterates by reference because the address of the row is returned; with a copy, the pointer
  // would dangle after the return.
  for (const DSNOTIFYROW& row : kDevSpecificNotifications) {
    if (row.dwCode == dwCode) return &row;
  }
  return NULL;
}

LPCWSTR DevSpecificNotificationName(DWORD dwCode) {
  const DSNOTIFYROW* pRow = FindDevSpecificNotification(dwCode);
  // The result is never NULL, so it can go straight into a %s of the log.
  return pRow ? pRow->pszName : u"unknown device-specific notification";
}

BOOL CheckDevSpecificNotification(DWORD dwCode, const void* pBlob, DWORD cbBlob) {
  if ((dwCode & DSNOTIFY_CLASS_BIT) == 0) return TRUE;
  const DSNOTIFYROW* pRow = FindDevSpecificNotification(dwCode);
  if (!pRow) return FALSE;
  // A NULL blob is accepted only with a length of 0, and the row's rule still decides then:
  // RIL_NOTIFY_DEVSPC_WPS_CALL (0 bytes) passes, a fixed 4-byte code does not.
  if (cbBlob != 0 && !pBlob) return FALSE;
  return PayloadFits(*pRow, cbBlob);
}

BOOL MayBroadcastDevSpecific(DWORD dwCode, const void* pBlob, DWORD cbBlob) {
  // This test must precede the lookup: codes without the class bit have no row here and would be
  // dropped as unknown.
  if ((dwCode & DSNOTIFY_CLASS_BIT) == 0) return TRUE;
  const DSNOTIFYROW* pRow = FindDevSpecificNotification(dwCode);
  if (!pRow) {
    KWLOG_C(u"Device-specific notification 0x%x is not one the driver raises: dropped", dwCode);
    return FALSE;
  }
  // The row is known to exist by now, so FALSE here means either a length that breaks the rule or
  // a NULL blob with a nonzero length. Both are only logged.
  if (!CheckDevSpecificNotification(dwCode, pBlob, cbBlob)) {
    KWLOG_C(u"%s: a payload of %d bytes does not match its record", pRow->pszName, (int)cbBlob);
  }
  return TRUE;
}
