// How long the driver waits, in handset time, for the module's report that
// answers a command: the bounds themselves, and one row per command whose
// answer comes from such a report. A parked command (operator list, dial,
// hang-up, message send) waits for its report until its command's time-out,
// which its request gives or else the API's ("Timeout" under APIInfo\<API id>,
// else "TimeoutAPIDefault"); a phonebook read waits for the module's records in
// its executor. The driver takes its values from here, and so do the
// end-to-end tests that move the clock while such a command waits: they stop
// short of that very command's bound.
#pragma once

#include <windows.h>

#include "rildefs.h"

#define RIL_REGISTRY_KEY u"Software\\Microsoft\\RIL"
#define RIL_APIINFO_KEY u"Software\\Microsoft\\RIL\\APIInfo\\"
#define RIL_TIMEOUT_API_DEFAULT_VALUE u"TimeoutAPIDefault"
#define RIL_APIINFO_TIMEOUT_VALUE u"Timeout"
// "TimeoutAPIDefault" when the registry has none.
#define RIL_TIMEOUT_API_DEFAULT_MS 10000u
// The message send's own time-out, queued with it.
#define SMS_SEND_TIMEOUT_MS 20000u
// How long a phonebook read waits for the module's records.
#define PHONEBOOK_READ_TIMEOUT_MS 6000u

// What bounds the wait for the module's answer to a command.
enum RILANSWERBOUND {
  RIL_ANSWERBOUND_API,       // parked until the API's time-out (registry, or the default)
  RIL_ANSWERBOUND_COMMAND,   // parked until the time-out its request queues it with (dwMs)
  RIL_ANSWERBOUND_EXECUTOR,  // its executor waits dwMs for the module's report
};

typedef struct {
  DWORD dwAPIID;
  RILANSWERBOUND eBound;
  DWORD dwMs;  // for RIL_ANSWERBOUND_COMMAND and RIL_ANSWERBOUND_EXECUTOR
} RILANSWERWAIT;

// {API id, bound, ms}
inline constexpr RILANSWERWAIT g_rgAnswerWaits[] = {
    {APIID_GETOPERATORLIST, RIL_ANSWERBOUND_API, 0},                // until the module's scan report
    {APIID_DIAL, RIL_ANSWERBOUND_API, 0},                           // until the call connects or ends
    {APIID_HANGUP, RIL_ANSWERBOUND_API, 0},                         // until the call's end
    {APIID_SENDMSG, RIL_ANSWERBOUND_COMMAND, SMS_SEND_TIMEOUT_MS},  // until the send's status
    {APIID_DEVSPECIFIC, RIL_ANSWERBOUND_API, 0},                    // its dial (action 53), as a dial
    {APIID_READPHONEBOOKENTRIES, RIL_ANSWERBOUND_EXECUTOR, PHONEBOOK_READ_TIMEOUT_MS},  // the records
};
static_assert(sizeof(g_rgAnswerWaits) / sizeof(g_rgAnswerWaits[0]) == 6, "one row per command answered on a report");

// The row of an API id; NULL for a command answered without waiting for a report.
inline constexpr const RILANSWERWAIT* FindAnswerWait(DWORD dwAPIID) {
  for (const RILANSWERWAIT& wait : g_rgAnswerWaits) {
    if (wait.dwAPIID == dwAPIID) return &wait;
  }
  return nullptr;
}
