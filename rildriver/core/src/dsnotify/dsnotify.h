// The device-specific notification codes the driver raises (class bit
// 0x80000000), each with the payload it carries, in one table that the
// broadcast path and the names in the log read.
#pragma once

#include <cstddef>

#include <windows.h>

#define DSNOTIFY_CLASS_BIT 0x80000000u

// How a code's payload is sized.
enum DSPAYLOADRULE : DWORD {
  DSPAYLOAD_FIXED = 1,    // exactly cbSize bytes (0: no payload)
  DSPAYLOAD_RECORDS = 2,  // any number (none included) of cbSize-byte records
  DSPAYLOAD_EITHER = 3,   // cbSize or cbOther bytes
};

typedef struct {
  DWORD dwCode;
  LPCWSTR pszName;
  DSPAYLOADRULE eRule;
  DWORD cbSize;
  DWORD cbOther;
  LPCWSTR pszRaisedWhen;
} DSNOTIFYROW;

// Bytes of the fixed payloads.
#define DSNOTIFY_MODEM_DBG_INFO_BYTES 220u
#define DSNOTIFY_CALL_RECORD_BYTES 1072u
#define DSNOTIFY_IOTA_STATUS_BYTES 12u
#define DSNOTIFY_IOTA_WAPPUSH_BYTES 132u
#define DSNOTIFY_CDMA_SEND_STATUS_BYTES 16u
#define DSNOTIFY_GSM_SEND_STATUS_BYTES 44u

// The table, in code order, and its row count.
const DSNOTIFYROW* GetDevSpecificNotificationTable(size_t* pcRows);
// The row of a code; NULL for a code the driver never raises.
const DSNOTIFYROW* FindDevSpecificNotification(DWORD dwCode);
// The code's name for the log ("unknown device-specific notification" for
// a code outside the table).
LPCWSTR DevSpecificNotificationName(DWORD dwCode);
// TRUE for a code outside the device-specific class, and for one of the
// table with a payload of its size; FALSE for a device-specific code the
// driver never raises or a payload of another size.
BOOL CheckDevSpecificNotification(DWORD dwCode, const void* pBlob, DWORD cbBlob);
// The broadcast's gate: FALSE (logged) for a device-specific code the driver
// never raises, which is then not broadcast; a payload that does not match
// its code's record is logged as a fault and still broadcast (the waiting
// commands and the clients read it within its size).
BOOL MayBroadcastDevSpecific(DWORD dwCode, const void* pBlob, DWORD cbBlob);
