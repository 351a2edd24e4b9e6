// The request table: one row per RIL request function that the driver knows,
// with the request's whole road - IOCTL function, gate, size rule and input
// check, RILDrv_ handler, API id, command options, CRadio executor and name.
// RIL_IOControl, CRadio::ExecuteCommand, the handlers and the tests read it.
#pragma once

#include <cstddef>

#include <windows.h>

#include "byteorder.h"

class CRadio;
class CResponse;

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
  RIL_CHECK_TERMINATEDTEXT,  // a narrow text terminated within the input and its first cbCheck bytes
};

// A request handler as the dispatcher calls it: the client's open context, its
// input and output. The result (a command id or a failure HRESULT) goes to the
// first 4 bytes of the output. The input has passed the row's size rule and check.
typedef HRESULT (*PFN_RILIOCTL_HANDLER)(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD cbIn, BYTE* pbOut, DWORD cbOut);
// One executor: the response to fill and the command's data copy (NULL and 0
// for executors that take no data).
typedef HRESULT (CRadio::*PFN_RADIO_EXECUTOR)(CResponse* pRsp, const BYTE* pData, DWORD cbData);

// ---- calling a RILDrv_ handler from a row ----
// RIL_HANDLER(RILDrv_X) hands the dispatcher's input to the handler as its
// parameters say: (open) nothing; (open, DWORD...) the first one to three
// words of the input; (open, const BYTE*) the input; (open, const BYTE*,
// DWORD) the input and its size; (open, DWORD, const BYTE*) the first word and
// the input from byte 4; (open, const BYTE*, DWORD, BYTE*, DWORD) everything,
// for a handler that splits its record itself. kMinInput is the input the
// call reads, which the table checks against the row's size rule.
template <auto pfn>
struct RilHandlerCall;
template <HRESULT (*pfn)(DWORD_PTR)>
struct RilHandlerCall<pfn> {
  static constexpr DWORD kMinInput = 0;
  static HRESULT Call(DWORD_PTR dwOpenData, const BYTE*, DWORD, BYTE*, DWORD) { return pfn(dwOpenData); }
};
template <HRESULT (*pfn)(DWORD_PTR, DWORD)>
struct RilHandlerCall<pfn> {
  static constexpr DWORD kMinInput = 4;
  static HRESULT Call(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD, BYTE*, DWORD) {
    return pfn(dwOpenData, ReadLE32(pbIn));
  }
};
template <HRESULT (*pfn)(DWORD_PTR, DWORD, DWORD)>
struct RilHandlerCall<pfn> {
  static constexpr DWORD kMinInput = 8;
  static HRESULT Call(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD, BYTE*, DWORD) {
    return pfn(dwOpenData, ReadLE32(pbIn), ReadLE32(pbIn + 4));
  }
};
template <HRESULT (*pfn)(DWORD_PTR, DWORD, DWORD, DWORD)>
struct RilHandlerCall<pfn> {
  static constexpr DWORD kMinInput = 12;
  static HRESULT Call(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD, BYTE*, DWORD) {
    return pfn(dwOpenData, ReadLE32(pbIn), ReadLE32(pbIn + 4), ReadLE32(pbIn + 8));
  }
};
template <HRESULT (*pfn)(DWORD_PTR, const BYTE*)>
struct RilHandlerCall<pfn> {
  static constexpr DWORD kMinInput = 0;
  static HRESULT Call(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD, BYTE*, DWORD) { return pfn(dwOpenData, pbIn); }
};
template <HRESULT (*pfn)(DWORD_PTR, const BYTE*, DWORD)>
struct RilHandlerCall<pfn> {
  static constexpr DWORD kMinInput = 0;
  static HRESULT Call(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD cbIn, BYTE*, DWORD) {
    return pfn(dwOpenData, pbIn, cbIn);
  }
};
template <HRESULT (*pfn)(DWORD_PTR, DWORD, const BYTE*)>
struct RilHandlerCall<pfn> {
  static constexpr DWORD kMinInput = 4;
  static HRESULT Call(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD, BYTE*, DWORD) {
    return pfn(dwOpenData, ReadLE32(pbIn), pbIn + 4);
  }
};
template <HRESULT (*pfn)(DWORD_PTR, const BYTE*, DWORD, BYTE*, DWORD)>
struct RilHandlerCall<pfn> {
  static constexpr DWORD kMinInput = 0;
  static HRESULT Call(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD cbIn, BYTE* pbOut, DWORD cbOut) {
    return pfn(dwOpenData, pbIn, cbIn, pbOut, cbOut);
  }
};

struct RILHANDLERREF {
  PFN_RILIOCTL_HANDLER pfnCall;  // NULL: no handler (answered E_NOTIMPL)
  DWORD cbMinInput;
};
#define RIL_HANDLER(fn) (RILHANDLERREF{&RilHandlerCall<&fn>::Call, RilHandlerCall<&fn>::kMinInput})
#define RIL_NOHANDLER (RILHANDLERREF{NULL, 0})

// The API id of a request that queues no command.
#define RIL_APIID_NONE 0xFFFFFFFFu

typedef struct _RILREQUEST {
  WORD wFunction;        // IOCTL code 0x03000000 + 4 x function
  BYTE bNetworkType;     // gate: the row exists only for this g_dwNetworkType; 0 always
  DWORD dwFeature;       // gate: the row exists only while this driver feature bit is set; 0 always
  RILSIZERULE eRule;
  DWORD cbRule;
  RILINPUTCHECK eCheck;
  DWORD cbCheck;
  RILHANDLERREF handler;
  DWORD dwAPIID;         // the command it queues; RIL_APIID_NONE when it queues none
  DWORD dwOptions;       // its options (a handler may add some by the request's content)
  DWORD dwTimeout;       // ms; 0 takes the API's own time-out
  PFN_RADIO_EXECUTOR pfnExecutor;  // NULL: the command is answered E_NOTIMPL
  const char16_t* pszName;         // the RIL API name, for logs and the run command
} RILREQUEST;

// The row of a request function number (its gate not yet applied), or NULL.
const RILREQUEST* FindRequestRow(DWORD dwFunction);
// Whether the row's gate is open now.
BOOL IsRequestRowOpen(const RILREQUEST* pRow);
// The whole table, in function order.
const RILREQUEST* RequestRows(size_t* pcRows);
// The executor of an API id (the rows that queue it name it); NULL when none.
PFN_RADIO_EXECUTOR RequestExecutor(DWORD dwAPIID);
// The name of a request function / of the request that queues an API id;
// "Unknown" when there is none.
const char16_t* RequestName(DWORD dwFunction);
const char16_t* ApiName(DWORD dwAPIID);

// The body of a handler that only queues its command: logs "RILDrv_<name>",
// finds the client (none: E_FAIL), queues the row's API id with the row's
// options plus dwExtraOptions, its time-out and the data, and returns the
// command id (E_FAIL when it cannot be queued).
HRESULT QueueRequest(DWORD dwFunction, DWORD_PTR dwOpenData, const void* pData = NULL, DWORD cbData = 0,
                     DWORD dwExtraOptions = 0);

// The private codes (no gate; answered FALSE on failure).
#define IOCTL_RIL_VEK_ORLO_CARRIER_SWITCH 0x8000u
#define IOCTL_RIL_VEK_SET_GPSONEXTRA 0x8001u
#define IOCTL_RIL_VEK_SET_GPSDEFAULT 0x8002u
#define IOCTL_RIL_VEK_SET_NMEA_CONFIG 0x8003u
// The output count that the carrier switch reports.
#define RIL_CARRIER_SWITCH_OUTUSED 12345678u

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
