// Queueing a request as a command for the command thread.
#pragma once

#include <windows.h>

class CRilInstanceHandle;

// Creates the command, puts it on the client's pending list and the command
// queue, and stores its id. A time-out of 0 takes the API's own. FALSE when
// the command cannot be made; nothing is left behind then.
BOOL QueueCmdWithTimeout(CRilInstanceHandle* pHandle, DWORD dwOptions, DWORD dwAPIID, const void* pData,
                         DWORD* pdwCmdID, DWORD dwTimeout, DWORD cbData);
BOOL QueueCmd(CRilInstanceHandle* pHandle, DWORD dwOptions, DWORD dwAPIID, const void* pData, DWORD* pdwCmdID,
              DWORD cbData);
