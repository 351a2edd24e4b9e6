// The request codes of RIL_IOControl as data: gate, size rule and handler of
// every function number that has a row. The dispatcher and the tests read it.
#pragma once

#include <cstddef>

#include <windows.h>

// Input and output size rules of a row. "Input" means a non-NULL input buffer.
enum RILSIZERULE : BYTE {
  RIL_RULE_NONE,             // nothing beyond the 4-byte output of every request
  RIL_RULE_OUTPUT_ATLEAST,   // an output of at least cbRule bytes
  RIL_RULE_INPUT,            // an input of any size
  RIL_RULE_EXACT,            // an input of exactly cbRule bytes
  RIL_RULE_ATLEAST,          // an input of at least cbRule bytes
};

// Checks of the input that the handler would otherwise read past; a failure is
// answered E_INVALIDARG as the request's result.
enum RILINPUTCHECK : BYTE {
  RIL_CHECK_NONE,
  RIL_CHECK_MININPUT,        // at least cbCheck bytes
  RIL_CHECK_FLASHADDRESS,    // no input at all, or exactly cbCheck bytes
  RIL_CHECK_TERMINATEDTEXT,  // a narrow text terminated within the input
};

// A request handler: the client's open context, its input and output. The
// result (a command id or a failure HRESULT) goes to the first 4 bytes of the
// output. The input has passed the row's size rule and check.
typedef HRESULT (*PFN_RILIOCTL_HANDLER)(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD cbIn, BYTE* pbOut, DWORD cbOut);

typedef struct _RILIOCTLROW {
  WORD wFunction;
  BYTE bNetworkType;  // the row exists only for this g_dwNetworkType; 0 always
  DWORD dwFeature;    // the row exists only while this driver feature bit is set; 0 always
  RILSIZERULE eRule;
  DWORD cbRule;
  RILINPUTCHECK eCheck;
  DWORD cbCheck;
  PFN_RILIOCTL_HANDLER pfnHandler;  // NULL while the handler is not built: answered E_NOTIMPL
} RILIOCTLROW;

// The row of a request function number (its gate not yet applied), or NULL.
const RILIOCTLROW* FindRequestRow(DWORD dwFunction);
// Whether the row's gate is open now.
BOOL IsRequestRowOpen(const RILIOCTLROW* pRow);
// The whole table, in function order.
const RILIOCTLROW* RequestRows(size_t* pcRows);

// The private codes (no gate; answered FALSE on failure).
#define IOCTL_RIL_VEK_ORLO_CARRIER_SWITCH 0x8000u
#define IOCTL_RIL_VEK_SET_GPSONEXTRA 0x8001u
#define IOCTL_RIL_VEK_SET_GPSDEFAULT 0x8002u
#define IOCTL_RIL_VEK_SET_NMEA_CONFIG 0x8003u

// Power codes and the process-exit notice.
#define IOCTL_POWER_CAPABILITIES_CODE 0x00321000u
#define IOCTL_POWER_GET_CODE 0x00321004u
#define IOCTL_POWER_SET_CODE 0x00321008u

// The driver version record of function 167.
#define RIL_DRIVER_VERSION_EX_SIZE 4220u
// Fills the 4220-byte record.
void BuildDriverVersionEx(BYTE* pbRecord);

// Private requests to RILDrv_DevSpecific (functions 160 and 161).
#define RIL_DEVSPECIFIC_PRIVATE_160 0x8000u
#define RIL_DEVSPECIFIC_PRIVATE_161 0x8001u
