// The waiting-command list: commands the command thread parked until a modem
// notification tells their outcome, answered by PreBroadcast and by the
// response thread's time-out sweep.
//
// Locking: the device's waiting-list lock is held only to choose and detach
// entries; no other lock is taken under it. A detached command is owned by
// the walk and answered after the lock is released, under CRadio's call or
// network lock and then the global lock (SendResponse). So the call lock, the
// network lock and the global lock always come before the waiting-list lock.
#pragma once

#include <windows.h>

class CCommand;
class CRadio;
class CRilHandle;

// The error of a parked command whose time is up.
#define WAITLIST_TIMEOUT_ERROR 0x81000057u
// Time-out of the modem's call-state query made for a timed-out hang-up.
#define WAITLIST_CALLSTATE_TIMEOUT_MS 8000u
// Call type of a data dial (first word of the dial's data).
#define WAITLIST_DIALTYPE_DATA 2u

// The modem's call connection state (state out, time-out): VEK_RCODE, 0 on success.
typedef DWORD (*PFN_WAITLIST_GETCALLSTATE)(DWORD* pdwState, DWORD dwTimeout);

// What a parked command is, taken while it is on the list (the command itself
// may be answered and freed by another path as soon as the lock is released).
struct PARKEDCOMMAND {
  DWORD dwCmdID;
  DWORD dwAPIID;
  DWORD dwStartTick;
  DWORD dwTimeout;
  BOOL fDial;
  DWORD dwDialType;  // a dial's call type (WAITLIST_DIALTYPE_DATA a data call)
};
// Under the waiting-list lock.
PARKEDCOMMAND DescribeParkedCommand(const CCommand* pCmd);

// Answers at most one timed-out parked command (the response thread, after
// every wake-up).
void CheckDelayedRspCmdTimeout(CRilHandle* pDevice);
