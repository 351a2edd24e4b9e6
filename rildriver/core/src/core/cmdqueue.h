// Queueing a request as a command for the command thread.
#pragma once

#include <windows.h>

class CRilInstanceHandle;

// The most commands one client may have pending (queued, running or parked)
// or answered and not yet read; a request beyond it is refused as a request
// that cannot be queued.
#define RIL_MAX_PENDING_PER_CLIENT 128u

// Creates the command, puts it on the client's pending list and the command
// queue, and stores its id. A time-out of 0 takes the API's own. FALSE when
// the command cannot be made, or when the client has its most commands
// pending or unread; nothing is left behind then.
BOOL QueueCmdWithTimeout(CRilInstanceHandle* pHandle, DWORD dwOptions, DWORD dwAPIID, const void* pData,
                         DWORD* pdwCmdID, DWORD dwTimeout, DWORD cbData);
BOOL QueueCmd(CRilInstanceHandle* pHandle, DWORD dwOptions, DWORD dwAPIID, const void* pData, DWORD* pdwCmdID,
              DWORD cbData);
