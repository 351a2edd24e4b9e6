// Remote access (dial-up networking) of the handset OS: the connections that
// run and hanging one up.
//
// The host's remote access is a stand-in over the radio driver's dial-up data
// call: a connection exists while the driver reports its data call connected
// (the modem said CONNECT on the dial-up port and the port is handed to the
// network stack), and hanging it up ends the call through the driver. The
// device name and the entry name of that connection are host settings
// (host/ras.h).
#pragma once

#include <cstddef>

#include "wintypes.h"
#include "winerror.h"

#define RAS_MaxEntryName 20
#define RAS_MaxDeviceType 16
#define RAS_MaxDeviceName 128

// Errors of the remote-access functions (besides ERROR_INVALID_HANDLE,
// ERROR_INVALID_PARAMETER and ERROR_GEN_FAILURE).
#define ERROR_BUFFER_TOO_SMALL 603L
#define ERROR_INVALID_SIZE 632L

// The device type of a modem connection.
#define RASDT_Modem u"modem"

HR_DECLARE_HANDLE(HRASCONN);

typedef struct tagRASCONNW {
  DWORD dwSize;  // sizeof(RASCONNW), set by the caller in the first entry
  HRASCONN hrasconn;
  WCHAR szEntryName[RAS_MaxEntryName + 1];
} RASCONNW, *LPRASCONNW;
static_assert(offsetof(RASCONNW, hrasconn) == sizeof(void*), "the handle follows the size, aligned");
static_assert(offsetof(RASCONNW, szEntryName) == 2 * sizeof(void*), "entry name after the handle");
typedef RASCONNW RASCONN;
typedef LPRASCONNW LPRASCONN;

typedef enum tagRASCONNSTATE {
  RASCS_Connected = 0x2000,
  RASCS_Disconnected = 0x2001,
} RASCONNSTATE;

typedef struct tagRASCONNSTATUSW {
  DWORD dwSize;  // sizeof(RASCONNSTATUSW), set by the caller
  RASCONNSTATE rasconnstate;
  DWORD dwError;
  WCHAR szDeviceType[RAS_MaxDeviceType + 1];
  WCHAR szDeviceName[RAS_MaxDeviceName + 1];
} RASCONNSTATUSW, *LPRASCONNSTATUSW;
static_assert(sizeof(RASCONNSTATUSW) == 304, "RASCONNSTATUS is 304 bytes");
static_assert(offsetof(RASCONNSTATUSW, szDeviceType) == 12, "device type at 12");
static_assert(offsetof(RASCONNSTATUSW, szDeviceName) == 46, "device name at 46");
typedef RASCONNSTATUSW RASCONNSTATUS;
typedef LPRASCONNSTATUSW LPRASCONNSTATUS;

extern "C" {

// The connections that run, in lprasconn (room for *lpcb bytes; the first
// entry's dwSize must be sizeof(RASCONN)). 0 with *lpcConnections entries
// written and *lpcb the bytes they take; ERROR_BUFFER_TOO_SMALL with *lpcb the
// bytes needed and *lpcConnections the count; ERROR_INVALID_SIZE for another
// dwSize; ERROR_INVALID_PARAMETER for a missing pointer; ERROR_GEN_FAILURE
// when the radio driver did not answer.
DWORD RasEnumConnections(LPRASCONN lprasconn, LPDWORD lpcb, LPDWORD lpcConnections);
// 0 with the connection's state, device type and device name while it runs;
// ERROR_INVALID_HANDLE once it has ended (or for a handle that names none);
// ERROR_INVALID_SIZE for another dwSize.
DWORD RasGetConnectStatus(HRASCONN hrasconn, LPRASCONNSTATUS lprasconnstatus);
// Ends the connection through the radio driver and returns once the driver has
// ended the call: 0, ERROR_INVALID_HANDLE for a connection that has ended,
// ERROR_BUSY while another call (a voice call) is up, which the driver's
// hang-up would end instead of the data call, or ERROR_GEN_FAILURE when the
// driver refused, did not answer or still has the data call (the connection
// then stays).
DWORD RasHangUp(HRASCONN hrasconn);

}  // extern "C"

#define RasEnumConnectionsW RasEnumConnections
#define RasGetConnectStatusW RasGetConnectStatus
#define RasHangUpW RasHangUp
