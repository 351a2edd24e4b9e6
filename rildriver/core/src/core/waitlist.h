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

#include <vector>

#include <windows.h>

class CCommand;
class CRadio;
class CRilHandle;

// The error of a parked command whose time is up.
#define WAITLIST_TIMEOUT_ERROR 0x81000057u
// Time-out of the modem's call-state query made for a timed-out hang-up.
#define WAITLIST_CALLSTATE_TIMEOUT_MS 8000u
// The modem's call connection state when no call is up.
#define WAITLIST_CALLSTATE_IDLE 0u
// Call type of a data dial (first word of the dial's data).
#define WAITLIST_DIALTYPE_DATA 2u

// Hooks filled by the call and network subsystems. NULL: no data port to
// close (FALSE) / the operators of the radio's PLMN scan list.
// Closes the dial-up data port with a DTR drop; TRUE when it was closed.
typedef BOOL (*PFN_WAITLIST_CLOSEDATAPORT)(CRadio* pRadio);
// The operator records (96 bytes each) collected during the last scan; called
// under CRadio's network lock.
typedef void (*PFN_WAITLIST_GETOPERATORS)(CRadio* pRadio, std::vector<BYTE>* pRecords);
// The modem's call connection state (state out, time-out): VEK_RCODE, 0 on
// success. NULL: the bridge's bound VekGetCallConnectionState is used.
typedef DWORD (*PFN_WAITLIST_GETCALLSTATE)(DWORD* pdwState, DWORD dwTimeout);
extern PFN_WAITLIST_CLOSEDATAPORT g_pfnWaitListCloseDataPort;
extern PFN_WAITLIST_GETCALLSTATE g_pfnWaitListGetCallState;
extern PFN_WAITLIST_GETOPERATORS g_pfnWaitListGetOperators;

// Answers a command the caller took off the list (RemoveFromWaitingList);
// when the answer cannot be delivered the command is parked again at the
// front and FALSE returned. The caller frees it after TRUE.
BOOL AnswerDetachedCommand(CRilHandle* pDevice, CCommand* pCmd, DWORD dwResult, const void* pBlob, DWORD cbBlob);

// Answers at most one timed-out parked command (the response thread, after
// every wake-up).
void CheckDelayedRspCmdTimeout(CRilHandle* pDevice);
