// RIL_IOControl: the permission check, the codes the core serves itself, and
// the request path (codes without a handler are answered E_NOTIMPL).
#include <cstring>

#include <commonkit.h>

#include "byteorder.h"
#include "equipment/equipment.h"
#include "instance.h"
#include "ioctl_table.h"
#include "radio.h"
#include "rildefs.h"
#include "rildrv.h"
#include "rilhandle.h"

namespace {

// The platform's power capabilities record.
const DWORD RIL_POWER_CAPABILITIES_SIZE = 48;

// Functions whose failure is not logged.
BOOL IsQuietFunction(DWORD dwFunction) {
  // In the request table these are GetDataCompression, GetDataSettingB, GetRLPOptions and
  // GetGPRSContextList. Only the closing log line of RIL_IOControl is held back for them; the
  // result is unchanged.
  return dwFunction == 53 || dwFunction == 57 || dwFunction == 59 || dwFunction == 116;
}

// Checks of the input beyond the size rule (the handler reads what they cover).
BOOL PassesInputCheck(const RILREQUEST* pRow, const BYTE* pbIn, DWORD cbIn) {
  // A failure here is reported differently from a broken size rule: HandleRequest lets the call
  // succeed and puts E_INVALIDARG in the output.
  switch (pRow->eCheck) {
    case RIL_CHECK_NONE:
      return TRUE;
    case RIL_CHECK_MININPUT:
      // Needed where the size rule asks only for a pointer. Row 36 uses RIL_RULE_INPUT, so the 260
      // bytes its handler reads are assured here.
      return pbIn && cbIn >= pRow->cbCheck;
    case RIL_CHECK_FLASHADDRESS:
      // Input may be left out entirely or be exactly cbCheck bytes (528 for function 147). A null
      // pointer with a length, or a pointer with length 0, is refused.
      if ((cbIn == 0 && !pbIn) || (pbIn && cbIn == pRow->cbCheck)) return TRUE;
      KWLOG_C(u"(dwLenIn == 0 && (RILADDRESS *)pBufIn == NULL)|| (dwLenIn == sizeof(RILADDRESS))");
      return FALSE;
    case RIL_CHECK_TERMINATEDTEXT:
      // No more is read than the longest text the request carries.
      return pbIn && cbIn > 0 && std::memchr(pbIn, 0, cbIn < pRow->cbCheck ? cbIn : pRow->cbCheck) != NULL;
  }
  return FALSE;
}

// A broken rule makes the whole call fail with nothing in the output, so the client sees FALSE
// rather than an error code in its buffer.
BOOL PassesSizeRule(const RILREQUEST* pRow, const BYTE* pbIn, DWORD cbIn, DWORD cbOut) {
  switch (pRow->eRule) {
    case RIL_RULE_NONE:
      return TRUE;
    case RIL_RULE_OUTPUT_ATLEAST:
      return cbOut >= pRow->cbRule;
    // The length is not looked at, so a non-null pointer with length 0 passes.
    case RIL_RULE_INPUT:
      return pbIn != NULL;
    case RIL_RULE_EXACT:
      return pbIn && cbIn == pRow->cbRule;
    case RIL_RULE_ATLEAST:
      return pbIn && cbIn >= pRow->cbRule;
  }
  return FALSE;
}

// The request codes: TRUE when the code was handled (its result is in *pfRet
// and, on success, in the output), FALSE when step 5 answers E_NOTIMPL.
BOOL HandleRequest(DWORD_PTR dwOpenData, DWORD dwCode, PBYTE pBufIn, DWORD dwLenIn, PBYTE pBufOut, DWORD dwLenOut,
                   DWORD* pdwOutUsed, BOOL* pfRet) {
  // Bits 0, 1 and 12 to 31 are fixed, which leaves bits 2 to 11 for the function number. Function
  // 33 is 33 * 4 = 0x84, so its code is 0x03000084.
  if ((dwCode & 0xFFFFF003u) != 0x03000000u) return FALSE;
  const DWORD dwFunction = RIL_IOCTL_FUNCTION(dwCode);
  const RILREQUEST* pRow = FindRequestRow(dwFunction);
  // A row closed by the current network type or feature bits is answered exactly like an unknown
  // function.
  if (!pRow || !IsRequestRowOpen(pRow)) return FALSE;

  // These functions are settled before the size rule and the input check. RIL_IOControl has
  // already made sure that pBufOut is not null and holds at least 4 bytes.
  switch (dwFunction) {
    case 6:
      // Its handler turns the verbose trace on; the request is not served.
      if (dwLenOut >= pRow->cbRule) RILDrv_GetSerialPortStatistics(dwOpenData, pBufOut);
      return FALSE;
    case 140:
      KWLOG_C(u"RIL GETCURRENTADDRESSID returns NOTIMPL");
      return FALSE;
    case 141:
      KWLOG_C(u"RIL SETCURRENTADDRESSID returns NOTIMPL");
      return FALSE;
    case 167:
      if (dwLenOut < RIL_DRIVER_VERSION_EX_SIZE) {
        KWLOG_C(u"IOCTL_RIL_GETDRIVERVERSIONEX: pRilDriverVersionBuf ptr = 0x%x or output buffer of insuffcient size "
                u"[%lu bytes], fFeatureSupported = %d\r\n",
                (DWORD)(DWORD_PTR)pBufOut, dwLenOut, 1);
        return FALSE;
      }
      // The record is the whole output: no result code goes in front of it, and its first four
      // bytes are its own size.
      BuildDriverVersionEx(pBufOut);
      *pdwOutUsed = RIL_DRIVER_VERSION_EX_SIZE;
      *pfRet = TRUE;
      return TRUE;
    default:
      break;
  }

  // TRUE keeps the caller from writing E_NOTIMPL over the output, while *pfRet keeps the FALSE
  // that RIL_IOControl started with.
  if (!PassesSizeRule(pRow, pBufIn, dwLenIn, dwLenOut)) return TRUE;  // FALSE, nothing written
  HRESULT hr;
  if (!PassesInputCheck(pRow, pBufIn, dwLenIn)) {
    KWLOG_C(u"Function Code %d : input of %u bytes refused", dwFunction, dwLenIn);
    hr = E_INVALIDARG;
  } else if (!pRow->handler.pfnCall) {
    return FALSE;  // not built yet: E_NOTIMPL
  } else {
    // For a request queued through QueueRequest, a non-negative result is the command id, not
    // plain S_OK.
    hr = pRow->handler.pfnCall(dwOpenData, pBufIn, dwLenIn, pBufOut, dwLenOut);
  }
  // A failed hr still makes the call itself succeed, so a client has to read these four bytes to
  // learn the outcome.
  WriteLE32(pBufOut, (DWORD)hr);
  *pdwOutUsed = 4;
  *pfRet = TRUE;
  return TRUE;
}

// The power capabilities record: D0, D2, D3 and D4 supported, wake from D2
// and D3, every power and latency value unknown.
void FillPowerCapabilities(BYTE* pbOut) {
  // Clearing first leaves byte 3 and the last four bytes (44 to 47) at zero, since nothing below
  // writes them.
  std::memset(pbOut, 0, RIL_POWER_CAPABILITIES_SIZE);
  // Bit n stands for state Dn: 0x1D is bits 0, 2, 3 and 4, so D1 is not offered.
  pbOut[0] = 0x1D;  // DeviceDx
  pbOut[1] = 0x0C;  // WakeFromDx
  pbOut[2] = 0;     // InrushDx
  // Ten values fill offsets 4 to 43: five for power, then five for latency.
  for (int i = 0; i < 10; ++i) WriteLE32(pbOut + 4 + 4 * i, 0xFFFFFFFFu);
}

// The requested state arrives in the output buffer, not the input. The return is TRUE on each
// path, so a failure of RILDrv_AuxPowerSet shows only in the log or in what RILDrv_HandleSuspend
// is given.
BOOL HandlePowerSet(DWORD_PTR dwOpenData, PBYTE pBufOut, DWORD dwLenOut, DWORD dwCode, DWORD* pdwOutUsed) {
  if (!pBufOut || dwLenOut < 4) {
    KWLOG_C(u"Fail Handle D%d state, dwLenOut = %d < size of CEDEVICE_POWER_STATE=%d", pBufOut ? (int)pBufOut[0] : -1,
            dwLenOut, 4);
    return TRUE;
  }
  const LONG lNew = (LONG)pBufOut[0];
  // The previous state is taken before anything is handled, because the D2 and D0 cases act on the
  // transition and gLastDeviceDx is replaced at the end.
  const LONG lPrevious = gLastDeviceDx.load();
  const HRESULT hr = RILDrv_AuxPowerSet(dwOpenData, pBufOut, dwCode);
  switch (lNew) {
    case 4:
      RILDrv_HandleSuspend(dwOpenData, hr, 4);
      break;
    case 3:
      KWLOG_T(u"Entering D3: RILDrv_HandleSuspend");
      RILDrv_HandleSuspend(dwOpenData, hr, 3);
      break;
    case 2:
      // D2 suspends only when coming from D0. Coming from D3 or D4 it is a partial wake, so only
      // the resumed event is set; a repeated D2 does neither.
      if (lPrevious == 0) {
        if (FAILED(hr)) KWLOG_C(u"RILDrv_AuxPowerSet! return hr = 0x%x when handling D2 state", (DWORD)hr);
        KWLOG_T(u"Entering D2: RILDrv_HandleSuspend");
        RILDrv_HandleSuspend(dwOpenData, hr, 2);
      } else if (lPrevious == 3 || lPrevious == 4) {
        if (g_hDeviceJustResumedEvent) SetEvent(g_hDeviceJustResumedEvent);
      }
      break;
    case 0:
      if (FAILED(hr)) KWLOG_C(u"RILDrv_AuxPowerSet! return hr = 0x%x when handling D0 state", (DWORD)hr);
      KWLOG_T(u"Entering D0: RILDrv_HandleResume");
      RILDrv_HandleResume(dwOpenData, 0);
      if ((lPrevious == 3 || lPrevious == 4) && g_hDeviceJustResumedEvent) SetEvent(g_hDeviceJustResumedEvent);
      break;
    default:
      break;
  }
  *pdwOutUsed = 4;
  // A value such as 7 falls through the switch and leaves the recorded state alone. D1 is recorded
  // although no case acts on it.
  if (lNew >= 0 && lNew <= 4) gLastDeviceDx = lNew;
  KWLOG_T(u"Handled D%d state. previously D%d, now D%d", lNew, lPrevious, gLastDeviceDx.load());
  return TRUE;
}

// The private codes: always FALSE unless the request succeeded; nothing is
// written to the output, so the output count is 0.
BOOL HandlePrivate(DWORD_PTR dwOpenData, DWORD dwCode, PBYTE pBufIn, DWORD dwLenIn) {
  static const char16_t* const kNames[] = {u"IOCTL_RIL_VEK_ORLO_CARRIER_SWITCH", u"IOCTL_RIL_VEK_SET_GPSONEXTRA",
                                           u"IOCTL_RIL_VEK_SET_GPSDEFAULT", u"IOCTL_RIL_VEK_SET_NMEA_CONFIG"};
  static const DWORD kSizes[] = {4, 4, 16, 8};
  // The difference indexes both arrays directly, so the four codes must be consecutive values in
  // the order of the arrays, and RIL_IOControl must send no other code here.
  const DWORD dwIndex = dwCode - IOCTL_RIL_VEK_ORLO_CARRIER_SWITCH;
  const char16_t* pszName = kNames[dwIndex];
  const char16_t* pszPrefix = dwIndex == 0 ? u"" : pszName;
  const char16_t* pszSep = dwIndex == 0 ? u"" : u": ";
  if (dwIndex == 3) KWLOG_T(u"IOCTL_RIL_VEK_SET_NMEA_CONFIG");
  CRilInstanceHandle* pHandle = reinterpret_cast<CRilInstanceHandle*>(dwOpenData);
  CRilHandle* pRilDevice = pHandle->GetDevice();
  if (!pRilDevice) {
    KWLOG_C(u"%s%spRilDevice is NULL", pszPrefix, pszSep);
    return FALSE;
  }
  CRadio* pRadio = pRilDevice->GetRadio();
  if (!pRadio) {
    KWLOG_C(u"%s%spRadio is NULL", pszPrefix, pszSep);
    return FALSE;
  }
  // The length must match exactly, because the reads below use fixed offsets: the last one of the
  // 16-byte input is at 12 and that of the 8-byte input is at 4.
  if (!pBufIn || dwLenIn != kSizes[dwIndex]) {
    KWLOG_C(u"%s%sWrong params %d", pszPrefix, pszSep, dwLenIn);
    return FALSE;
  }
  HRESULT hr;
  switch (dwCode) {
    case IOCTL_RIL_VEK_ORLO_CARRIER_SWITCH:
      KWLOG_T(u"IOCTL_RIL_VEK_ORLO_CARRIER_SWITCH+");
      hr = pRadio->DoFirmwareUpgrade(pBufIn[0]);
      KWLOG_T(u"IOCTL_RIL_VEK_ORLO_CARRIER_SWITCH-");
      break;
    case IOCTL_RIL_VEK_SET_GPSONEXTRA:
      hr = pRadio->SetGpsOneXtra(pBufIn[0]);
      // Any nonzero hr is logged, even a success code such as S_FALSE, whereas the return value
      // goes by SUCCEEDED.
      if (hr) KWLOG_C(u"IOCTL_RIL_VEK_SET_GPSONEXTRA: pRadio->SetGpsOneXtra failed, hres = %x", (DWORD)hr);
      break;
    case IOCTL_RIL_VEK_SET_GPSDEFAULT:
      // Bytes 5 to 7 are skipped, so that the next value starts on a 4-byte boundary.
      hr = pRadio->SetGpsDefault(ReadLE32(pBufIn), pBufIn[4], ReadLE32(pBufIn + 8), ReadLE32(pBufIn + 12));
      if (hr) KWLOG_C(u"IOCTL_RIL_VEK_SET_GPSDEFAULT: pRadio->SetGpsDefault failed, hres = %x", (DWORD)hr);
      break;
    default:
      // The sentence mask is a value in the input, never an address to follow.
      KWLOG_T(u"call pRadio->SetNMEAConfig");
      hr = pRadio->SetNMEAConfig(pBufIn[0], pBufIn[1], pBufIn[2], ReadLE32(pBufIn + 4));
      if (hr) KWLOG_C(u"IOCTL_RIL_VEK_SET_NMEA_CONFIG: pRadio->SetNMEAConfig failed, hres = %x", (DWORD)hr);
      break;
  }
  return SUCCEEDED(hr);
}

}  // namespace

// A null context gives a null handle, which callers test for. A missing device is only asserted,
// and the handle is returned all the same.
CRilInstanceHandle* ExtractHandle(DWORD_PTR dwOpenData) {
  KWLOG_T(u"ExtractHandle");
  CRilInstanceHandle* pHandle = reinterpret_cast<CRilInstanceHandle*>(dwOpenData);
  if (pHandle) {
    CRilHandle* pRilDevice = pHandle->GetDevice();
    KW_ASSERT(NULL != pRilDevice);
  }
  return pHandle;
}

HRESULT RILDrv_GetNextNotification(DWORD_PTR dwOpenData, BYTE* pbOut, DWORD cbOut, DWORD* pcbWritten) {
  // Cleared before the first check, so the early error returns report 0 bytes.
  if (pcbWritten) *pcbWritten = 0;
  CRilInstanceHandle* pHandle = ExtractHandle(dwOpenData);
  // The header check has to come before the read of the leading size field in the buffer.
  if (!pHandle || !pbOut || cbOut < RILDRVNOTIFICATION_HEADER) return E_INVALIDARG;
  // The size the client offers must be a buffer it really gave.
  const DWORD cbOffered = ReadLE32(pbOut);
  // An offer of 600 in a buffer of 512 is refused. A smaller offer passes, and the queue is still
  // given the full cbOut.
  if (cbOffered > cbOut) {
    KWLOG_C(u"RILDrv_GetNextNotification: cbSize = %u exceeds the output buffer of %u bytes", cbOffered, cbOut);
    return E_INVALIDARG;
  }
  return pHandle->GetNextNotification(pbOut, cbOut, pcbWritten) ? S_OK : E_FAIL;
}

BOOL RIL_IOControl(DWORD_PTR dwOpenData, DWORD dwCode, PBYTE pBufIn, DWORD dwLenIn, PBYTE pBufOut, DWORD dwLenOut,
                   PDWORD pdwActualOut) {
  KWLOG_T(u"RIL_IOControl");
  const DWORD dwFunction = RIL_IOCTL_FUNCTION(dwCode);
  BOOL fRet = FALSE;
  DWORD dwOutUsed = 0;
  // The locals stand before the first goto, since C++ does not allow a jump past an initialised
  // variable. This one separates the exits: Finish reports a byte count, Done leaves *pdwActualOut
  // untouched.
  BOOL fWriteOutUsed = TRUE;
  BOOL fQuietOutUsed = FALSE;  // a private code: a success writes nothing by design

  if (!KW_ASSERT(dwOpenData != 0)) {
    fWriteOutUsed = FALSE;
    goto Done;
  }
  // Comes before the code is looked at, so it covers the power and private codes as well as the
  // requests.
  if (FAILED(ValidateAPIPermission(u"CDMARADIO", u"IOControl", 2, dwOpenData))) {
    KWLOG_C(u"ValidateAPIPermission failed on IOCTL %d", dwFunction);
    goto Finish;
  }

  // The full code is compared here, ahead of the mask test in HandleRequest.
  switch (dwCode) {
    case IOCTL_RIL_REGISTERWITHCPM: {
      CRilInstanceHandle* pHandle = reinterpret_cast<CRilInstanceHandle*>(dwOpenData);
      CRilHandle* pRilDevice = pHandle->GetDevice();
      KW_ASSERT(NULL != pRilDevice);
      fRet = pRilDevice && pRilDevice->RegisterWithCPM();
      dwOutUsed = 1;
      goto Finish;
    }
    case IOCTL_RIL_INITNOTIFICATIONS: {
      CRilInstanceHandle* pHandle = reinterpret_cast<CRilInstanceHandle*>(dwOpenData);
      if (pBufIn && dwLenIn) fRet = pHandle->CreateNotificationQueue(pBufIn, dwLenIn, pBufOut, dwLenOut, &dwOutUsed);
      // Messages that waited on the module for a client are read now.
      if (fRet && pHandle->GetDevice() && pHandle->GetDevice()->GetRadio()) {
        pHandle->GetDevice()->GetRadio()->OnClientQueueReady();
      }
      goto Finish;
    }
    case IOCTL_RIL_GETNEXTNOTIFICATION:
      if (pBufOut && dwLenOut >= RILDRVNOTIFICATION_HEADER) {
        DWORD cbWritten = 0;
        if (SUCCEEDED(RILDrv_GetNextNotification(dwOpenData, pBufOut, dwLenOut, &cbWritten))) {
          dwOutUsed = cbWritten;
          fRet = TRUE;
        }
      }
      goto Finish;
    case IOCTL_RIL_GETDRIVERVERSION:
      if (pBufOut && dwLenOut >= 4) {
        WriteLE32(pBufOut, RIL_DRIVER_VERSION);
        dwOutUsed = 4;
        fRet = TRUE;
      }
      goto Finish;
    case IOCTL_RIL_GETLASTMODEMERROR:
      if (pBufOut && dwLenOut >= 4) {
        WriteLE32(pBufOut, g_dwLastModemError.load());
        dwOutUsed = 4;
        fRet = TRUE;
      }
      goto Finish;
    case IOCTL_POWER_CAPABILITIES_CODE:
      if (pBufOut && dwLenOut >= RIL_POWER_CAPABILITIES_SIZE) {
        FillPowerCapabilities(pBufOut);
        dwOutUsed = RIL_POWER_CAPABILITIES_SIZE;
        KWLOG_T(u"RIL returns Dx=0x%x for IOCTL_POWER_CAPABILITIES", (DWORD)pBufOut[0]);
      } else {
        KWLOG_C(u"Fail Handle IOCTL_POWER_CAPABILITIES, dwLenOut = %d < size of POWER_CAPABILITIES=%d", dwLenOut,
                RIL_POWER_CAPABILITIES_SIZE);
      }
      // The call succeeds even when the buffer was too small; a count of 0 then tells the caller
      // that nothing was filled in.
      fRet = TRUE;
      goto Finish;
    case IOCTL_POWER_GET_CODE:
      KWLOG_T(u"Receiving IOCTL_POWER_GET");
      if (pBufOut && dwLenOut >= 4) {
        RILDrv_AuxPowerGet(dwOpenData, pBufOut);
        dwOutUsed = 4;
      } else {
        KWLOG_C(u"Fail Handle IOCTL_POWER_GET, dwLenOut = %d < size of CEDEVICE_POWER_STATE=%d", dwLenOut, 4);
      }
      fRet = TRUE;
      goto Finish;
    case IOCTL_POWER_SET_CODE:
      fRet = HandlePowerSet(dwOpenData, pBufOut, dwLenOut, dwCode, &dwOutUsed);
      goto Finish;
    case IOCTL_RIL_VEK_ORLO_CARRIER_SWITCH:
    case IOCTL_RIL_VEK_SET_GPSONEXTRA:
    case IOCTL_RIL_VEK_SET_GPSDEFAULT:
    case IOCTL_RIL_VEK_SET_NMEA_CONFIG:
      fRet = HandlePrivate(dwOpenData, dwCode, pBufIn, dwLenIn);
      // The carrier switch reports its fixed count; the others write nothing.
      if (dwCode == IOCTL_RIL_VEK_ORLO_CARRIER_SWITCH) dwOutUsed = RIL_CARRIER_SWITCH_OUTUSED;
      fQuietOutUsed = TRUE;
      goto Finish;
    case IOCTL_PSL_NOTIFY:
      // The client's process ends: a client thread blocked on its event wakes.
      reinterpret_cast<CRilInstanceHandle*>(dwOpenData)->SignalClientEvent();
      fRet = TRUE;
      goto Finish;
    default:
      break;
  }

  // Request path: the 4-byte result goes to the output.
  if (!pBufOut || dwLenOut < 4) {
    // Without room for the 4-byte result the call fails and the caller's count is not written.
    fWriteOutUsed = FALSE;
    goto Done;
  }
  // An unserved code is still a successful call: the client gets TRUE, a count of 4 and E_NOTIMPL
  // in the buffer.
  if (!HandleRequest(dwOpenData, dwCode, pBufIn, dwLenIn, pBufOut, dwLenOut, &dwOutUsed, &fRet)) {
    KWLOG_W(u"Function Code %d : E_NOTIMPL", dwFunction);
    WriteLE32(pBufOut, (DWORD)E_NOTIMPL);
    dwOutUsed = 4;
    fRet = TRUE;
  }

Finish:
  if (fWriteOutUsed && pdwActualOut) {
    // A reminder for whoever adds a code: a success should set dwOutUsed or be marked as writing
    // nothing.
    if (fRet && dwOutUsed == 0 && !fQuietOutUsed) {
      KWLOG_C(u"!!!!!!! A L O ?????? Forgot to update dwOutUsed as part of the handling for IOCTL = %d. Please fix it "
              u"right away!",
              dwFunction);
    }
    *pdwActualOut = dwOutUsed;
  }
Done:
  if (!fRet && !IsQuietFunction(dwFunction)) KWLOG_C(u"RIL_IOControl! IOCTL = %d", dwFunction);
  return fRet;
}
