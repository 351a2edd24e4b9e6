// The serial devices' I/O controls: the emulated serial controls, the device
// power states, and the driver's own controls of the bus and the module.
#include <cstring>

#include "commevents.h"
#include "serial.h"
#include "transport.h"
#include "usbmodem.h"

namespace {

// What a serial control needs of the caller's buffers.
struct SerialRule {
  // Compared for equality by RuleOf. A control code that has no row here has no buffer requirement
  // at all.
  DWORD code;
  DWORD minIn;   // input bytes needed (0: none)
  DWORD minOut;  // output bytes needed (0: none)
};
// Controls that return data also need the byte-count pointer.
constexpr SerialRule kSerialRules[] = {
    {IOCTL_SERIAL_GET_WAIT_MASK, 0, 4},   {IOCTL_SERIAL_SET_WAIT_MASK, 4, 0},
    {IOCTL_SERIAL_WAIT_ON_MASK, 0, 4},    {IOCTL_SERIAL_GET_COMMSTATUS, 0, 16},
    {IOCTL_SERIAL_GET_MODEMSTATUS, 0, 4}, {IOCTL_SERIAL_GET_PROPERTIES, 0, 64},
    {IOCTL_SERIAL_SET_TIMEOUTS, 20, 0},   {IOCTL_SERIAL_GET_TIMEOUTS, 0, 20},
    {IOCTL_SERIAL_PURGE, 4, 0},           {IOCTL_SERIAL_SET_QUEUE_SIZE, 8, 0},
    {IOCTL_SERIAL_IMMEDIATE_CHAR, 1, 0},  {IOCTL_SERIAL_GET_DCB, 0, 28},
    {IOCTL_SERIAL_SET_DCB, 28, 0},
};

// A linear search; nullptr means the table sets no demand for this code, which BuffersFit reads as
// a fit rather than as an unknown control.
const SerialRule* RuleOf(DWORD dwCode) {
  for (const SerialRule& r : kSerialRules)
    if (r.code == dwCode) return &r;
  return nullptr;
}

// FALSE (with ERROR_INVALID_PARAMETER) when the buffers do not meet the rule.
BOOL BuffersFit(DWORD dwCode, const BYTE* pIn, DWORD dwInSize, const BYTE* pOut, DWORD dwOutSize,
                const DWORD* pdwReturned) {
  const SerialRule* r = RuleOf(dwCode);
  if (r == nullptr) return TRUE;
  // The sizes are minimums, so a larger buffer passes: IOCTL_SERIAL_SET_DCB is accepted with 28 or
  // 40 bytes and refused with 27. With minIn 0 the input pointer is not looked at and may be null.
  const bool inOk = r->minIn == 0 || (pIn != nullptr && dwInSize >= r->minIn);
  // Requiring pdwReturned here is what lets the serial handlers below store the byte count without
  // testing the pointer again.
  const bool outOk = r->minOut == 0 || (pOut != nullptr && dwOutSize >= r->minOut && pdwReturned != nullptr);
  if (inOk && outOk) return TRUE;
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

// Copied bytewise because a caller's buffer need not be aligned for a DWORD. The caller must have
// checked that four bytes are there.
DWORD ReadWord(const BYTE* p) {
  DWORD v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

void WriteWord(BYTE* p, DWORD v) { std::memcpy(p, &v, sizeof(v)); }

// For the power and driver controls the byte count is optional, so a null pointer is passed over
// instead of being refused.
void SetReturned(DWORD* pdwReturned, DWORD n) {
  if (pdwReturned != nullptr) *pdwReturned = n;
}

// fDtrControl and fRtsControl as fields of the control block's flag word.
constexpr DWORD kDtrHandshake = DTR_CONTROL_HANDSHAKE;
constexpr DWORD kRtsHandshake = RTS_CONTROL_HANDSHAKE;

// The control block's flow-control field, read under the settings lock.
DWORD DtrControl(COMMPORT_MDD* pMdd) {
  // The lock covers just this read and is released on return, so SetDtr does not hold the settings
  // while it sends its request to the module.
  Hold settings(&pMdd->csSettings);
  return pMdd->Dcb.fDtrControl;
}

DWORD RtsControl(COMMPORT_MDD* pMdd) {
  Hold settings(&pMdd->csSettings);
  return pMdd->Dcb.fRtsControl;
}

// DTR cannot be set by hand while the control block gives it to handshaking; that case fails
// before anything is sent. Without bControlLine the call still succeeds, but no request goes out.
BOOL SetDtr(COMMPORT_MDD* pMdd, BOOL bOn) {
  if (DtrControl(pMdd) == kDtrHandshake) {
    NKDbgPrintfW(bOn ? u" IOCTL_SERIAL_SET_DTR while DTR_CONTROL_HANDSHAKE disabled\r\n"
                     : u" IOCTL_SERIAL_CLR_DTR with DTR_CONTROL_HANDSHAKE disabled\r\n");
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (pMdd->bControlLine)
    SendInitControlRequests(pMdd->pChannel->bInterfaceNumber, KW_MODEM_SET_CONTROL_LINE_STATE, bOn ? 1 : 0);
  return TRUE;
}

// Only the handshake rule is enforced and the call logged: unlike SetDtr, this sends no request to
// the module and stores no RTS state.
BOOL SetRts(COMMPORT_MDD* pMdd, BOOL bOn) {
  LPCWSTR pszFunction = pMdd->pChannel->Function;
  if (RtsControl(pMdd) == kRtsHandshake) {
    NKDbgPrintfW(bOn ? u"%s IOCTL_SERIAL_SET_RTS with RTS_CONTROL_HANDSHAKE\r\n"
                     : u"%s IOCTL_SERIAL_CLR_RTS with RTS_CONTROL_HANDSHAKE\r\n",
                 pszFunction);
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  NKDbgPrintfW(bOn ? u"%s IOCTL_SERIAL_SET_RTS\r\n" : u"%s IOCTL_SERIAL_CLR_RTS\r\n", pszFunction);
  return TRUE;
}

// ---- device power states

BOOL PowerCapabilities(COMMPORT_MDD* pMdd, BYTE* pOut, DWORD dwOutSize, DWORD* pdwReturned) {
  if (pOut == nullptr || dwOutSize < sizeof(POWER_CAPABILITIES)) return TRUE;  // no error, nothing changes
  // Without a byte-count pointer the structure is not filled in, yet the state reset and the log
  // line below still happen.
  if (pdwReturned != nullptr) {
    POWER_CAPABILITIES caps = {};
    // One bit stands for each state: 0x0D is binary 1101, so bits 0, 2 and 3 are set and D1 is not
    // offered.
    caps.DeviceDx = 0x0D;   // D0, D2, D3
    caps.WakeFromDx = 0x0C;  // D2, D3
    caps.InrushDx = 0;
    for (DWORD& w : caps.Power) w = 0xFFFFFFFF;
    for (DWORD& w : caps.Latency) w = 0xFFFFFFFF;
    caps.Flags = 0;
    std::memcpy(pOut, &caps, sizeof(caps));
    *pdwReturned = sizeof(caps);
    pMdd->bCapabilitiesQueried = TRUE;
  }
  {
    // The query also puts the recorded state back to D0, so the next PowerSet compares its request
    // with 0, whatever was set before.
    Hold lock(&gModem.csPower);
    gDevicePwrState = 0;
  }
  NKDbgPrintfW(u"VekComp returns Dx=0x%x for IOCTL_POWER_CAPABILITIES\r\n", pOut[0]);
  return TRUE;
}

void ConfigurePowerSaveFilters() {
  // Both limits apply, so the loop stays inside the table even if the count were larger than the
  // array.
  for (DWORD i = 0; i < gQmiFilterCnt && i < kMaxQmiFilters; ++i) {
    const DWORD w = gQmiFilterTable[i];
    // Each table word packs the service in bits 8 to 15 and the message in bits 0 to 7: 0x0322
    // gives service 3, message 0x22. Higher bits are dropped.
    const BYTE bService = static_cast<BYTE>(w >> 8);
    const WORD wMessage = static_cast<WORD>(w & 0xFF);
    WORD wError = 0;
    ConfigPowerSaveSetting(1, bService, 1, &wMessage, &wError);
  }
  SetPowerSaveMode(1);
  // The one-second pause runs on the thread that asked for D2, before PowerSet goes on to host
  // sleep and bus suspend. csPower is not held here, so others can take it meanwhile.
  Sleep(1000);
}

// Every path returns TRUE, including a missing or short buffer; what went wrong shows up in the
// log alone.
BOOL PowerSet(BYTE* pOut, DWORD dwOutSize, DWORD* pdwReturned) {
  if (pOut == nullptr || dwOutSize < sizeof(DWORD)) {
    NKDbgPrintfW(u"IOCTL_POWER_SET failed bcos %d < %d\r\n", pOut == nullptr ? 0 : dwOutSize, 4);
    return TRUE;
  }
  // The requested state comes in through the output buffer, not the input one, and is left there
  // unchanged.
  const DWORD dwNew = ReadWord(pOut);
  const DWORD dwPrev = gDevicePwrState;
  const DWORD dwOpen = OpenPortCount();
  BOOL bStatus = TRUE;
  // Asking for the state already in force skips all the work below but still reports the byte
  // count and logs the call.
  if (dwNew != dwPrev) {
    const bool bFiltering = gQmiFilteringSupport != 0;
    if (dwNew == 3) {
      SetHostSleepForPowerState(HOST_SLEEP_TOTALLY, dwNew);
      // The lock is taken after the host sleep call, so that csPower covers only the suspend
      // signal.
      Hold lock(&gModem.csPower);
      SignalPortSuspend(FALSE);
    } else if (dwNew == 2) {
      if (bFiltering) ConfigurePowerSaveFilters();
      // Host sleep and bus suspend are for a drop straight from D0, with an open count other than
      // 1. Going from D3 to D2 therefore only configures the filters.
      if (dwPrev == 0 && dwOpen != 1) {
        if (gdwSavePowerInD2 != 0) SetHostSleepForPowerState(HOST_SLEEP_TOTALLY, dwNew);
        // The bus is released only when an idle time-out is configured; 0 means idle suspend is
        // off. This test is independent of gdwSavePowerInD2, so either step can happen without the
        // other.
        if (gdwIdleTimeout != 0) {
          Hold lock(&gModem.csPower);
          VEKUSBPowerControl(TRUE, TRUE, nullptr);
          SignalPortSuspend(FALSE);
        }
      }
    } else if (dwNew == 0 && dwOpen != 1) {
      bStatus = SetHostSleepForPowerState(HOST_SLEEP_NONE, dwNew);
      if (bFiltering) SetPowerSaveMode(0);
    } else {
      // Reached by D1, D4 and other values, and also by D0 while the open count is exactly 1.
      // Power save mode is still switched off, but host sleep is left alone.
      if (bFiltering) SetPowerSaveMode(0);
      NKDbgPrintfW(u"Unhandled D%d state\r\n", dwNew);
    }
  }
  // Recorded whichever branch ran, so the next request is compared with the state last asked for.
  // bStatus affects only the log entry.
  gDevicePwrState = dwNew;
  SetReturned(pdwReturned, sizeof(DWORD));
  LogPowerSetHandled(dwNew, dwPrev, dwOpen, bStatus);
  return TRUE;
}

// A control passes through up to three stages: the stored settings, the event mask controls, then
// the switch below. The first stage that sets bHandled decides the result.
BOOL SerialControl(VEK_OPEN_INFO* pOpen, DWORD dwCode, const BYTE* pIn, DWORD dwInSize, BYTE* pOut, DWORD dwOutSize,
                   DWORD* pdwReturned) {
  COMMPORT_MDD* pMdd = pOpen->pMdd;
  // Tested ahead of the general check only so that a bad wait call leaves its own log line; the
  // error code is the same.
  if (dwCode == IOCTL_SERIAL_WAIT_ON_MASK && !BuffersFit(dwCode, pIn, dwInSize, pOut, dwOutSize, pdwReturned)) {
    NKDbgPrintfW(u" Invalid parameter\r\n");
    return FALSE;
  }
  if (!BuffersFit(dwCode, pIn, dwInSize, pOut, dwOutSize, pdwReturned)) return FALSE;
  BOOL bHandled = FALSE;
  BOOL bResult = FALSE;
  {
    // Held while the settings are copied, so a reader never sees a half-replaced control block.
    // The block ends before MaskControl, which is given WaitCommEvent, so the settings are not
    // locked during that call.
    Hold settings(&pMdd->csSettings);
    bResult = HandleSerialSettings(&pMdd->CommProp, &pMdd->Dcb, &pMdd->Timeouts, dwCode, pIn, dwInSize, pOut, dwOutSize,
                                   pdwReturned, &bHandled);
  }
  // A FALSE result with bHandled set is a final refusal and must not fall through to the later
  // stages.
  if (bHandled) return bResult;
  bResult = commevents::MaskControl(pOpen, dwCode, pIn, pOut, pdwReturned, &SetWaitMask, &WaitCommEvent, &bHandled);
  if (bHandled) return bResult;
  switch (dwCode) {
    case IOCTL_SERIAL_SET_DTR:
    case IOCTL_SERIAL_CLR_DTR:
      return SetDtr(pMdd, dwCode == IOCTL_SERIAL_SET_DTR);
    case IOCTL_SERIAL_SET_RTS:
    case IOCTL_SERIAL_CLR_RTS:
      return SetRts(pMdd, dwCode == IOCTL_SERIAL_SET_RTS);
    case IOCTL_SERIAL_GET_COMMSTATUS: {
      SERIAL_DEV_STATUS status = {};
      DWORD dwFlags = 0;
      // The stored flag bytes become the first DWORD of ComStat, its bit fields; the two queue
      // counts then come from the rings as they stand at this moment.
      std::memcpy(&dwFlags, pMdd->StatusFlags, sizeof(dwFlags));
      std::memcpy(&status.ComStat, &dwFlags, sizeof(dwFlags));
      status.ComStat.cbInQue = pMdd->ReceiveRing.GetCount();
      status.ComStat.cbOutQue = pMdd->TransmitRing.GetCount();
      std::memcpy(pOut, &status, sizeof(status));
      *pdwReturned = sizeof(status);
      return TRUE;
    }
    case IOCTL_SERIAL_GET_MODEMSTATUS: {
      DWORD dwStatus = 0;
      {
        // The value is copied out under the lock and written to the caller's buffer after it is
        // released.
        Hold lock(&pMdd->csModemStatus);
        dwStatus = pMdd->dwModemStatus;
      }
      WriteWord(pOut, dwStatus);
      *pdwReturned = 4;
      return TRUE;
    }
    case IOCTL_SERIAL_PURGE: {
      const DWORD dwFlags = ReadWord(pIn);
      // Both rings are read with no destination, up to the full ring size. Only the two clear bits
      // are acted on, each by itself; other purge flags have no effect.
      if ((dwFlags & PURGE_RXCLEAR) != 0) pMdd->ReceiveRing.Read(nullptr, kSerialRingSize, nullptr);
      if ((dwFlags & PURGE_TXCLEAR) != 0) pMdd->TransmitRing.Read(nullptr, kSerialRingSize, nullptr);
      return TRUE;
    }
    // A code in the serial range that no stage knows succeeds without doing anything.
    default:
      return TRUE;
  }
}

}  // namespace

// Takes no lock itself: SerialControl holds csSettings around the call, and another caller has to
// protect the three structures likewise.
BOOL HandleSerialSettings(COMMPROP* pProp, DCB* pDcb, COMMTIMEOUTS* pTimeouts, DWORD dwCode, const BYTE* pIn,
                          DWORD dwInSize, BYTE* pOut, DWORD dwOutSize, DWORD* pdwReturned, BOOL* pbHandled) {
  *pbHandled = TRUE;
  // pbHandled is already TRUE here, so a buffer that is too small ends the control instead of
  // sending it on to the next stage.
  if (!BuffersFit(dwCode, pIn, dwInSize, pOut, dwOutSize, pdwReturned)) return FALSE;
  switch (dwCode) {
    // These are accepted without any effect. The queue sizes, for instance, are required to be
    // present but are never read.
    case IOCTL_SERIAL_SET_BREAK_ON:
    case IOCTL_SERIAL_SET_BREAK_OFF:
    case IOCTL_SERIAL_SET_XOFF:
    case IOCTL_SERIAL_SET_XON:
    case IOCTL_SERIAL_SET_QUEUE_SIZE:
    case IOCTL_SERIAL_IMMEDIATE_CHAR:  // the character is not sent
    case IOCTL_SERIAL_DISABLE_IR:
      return TRUE;
    case IOCTL_SERIAL_GET_PROPERTIES:
      std::memcpy(pOut, pProp, sizeof(COMMPROP));
      *pdwReturned = sizeof(COMMPROP);
      return TRUE;
    case IOCTL_SERIAL_SET_TIMEOUTS:
      std::memcpy(pTimeouts, pIn, sizeof(COMMTIMEOUTS));
      return TRUE;
    case IOCTL_SERIAL_GET_TIMEOUTS:
      std::memcpy(pOut, pTimeouts, sizeof(COMMTIMEOUTS));
      *pdwReturned = sizeof(COMMTIMEOUTS);
      return TRUE;
    case IOCTL_SERIAL_GET_DCB:
      std::memcpy(pOut, pDcb, sizeof(DCB));
      *pdwReturned = sizeof(DCB);
      return TRUE;
    case IOCTL_SERIAL_SET_DCB:
      // The whole block is replaced, so new fDtrControl and fRtsControl values govern the very
      // next DTR or RTS control.
      std::memcpy(pDcb, pIn, sizeof(DCB));
      return TRUE;
    case IOCTL_SERIAL_ENABLE_IR:
      return FALSE;  // no error code
    default:
      *pbHandled = FALSE;
      return FALSE;
  }
}

// Between BeginHandleCall and EndHandleCall there must be no return: each case sets bResult and
// breaks, so that every call begun is also ended.
extern "C" BOOL VEK_IOControl(DWORD_PTR hOpenContext, DWORD dwCode, PBYTE pIn, DWORD dwInSize, PBYTE pOut,
                              DWORD dwOutSize, PDWORD pdwReturned) {
  auto* pOpen = reinterpret_cast<VEK_OPEN_INFO*>(hOpenContext);
  // Handled before BeginHandleCall, so a process exit notice is not counted as a call on the
  // handle.
  if (dwCode == IOCTL_PSL_NOTIFY) {
    HandleProcessExit(pOpen, pIn, dwInSize);
    return TRUE;
  }
  if (!BeginHandleCall(pOpen)) return FALSE;
  COMMPORT_MDD* pMdd = pOpen->pMdd;
  BOOL bResult = TRUE;
  // The low byte is masked off: 0x001B0000 to 0x001B00FF go to SerialControl, while 0x001B0100
  // goes to the switch.
  if ((dwCode & 0xFFFFFF00u) == 0x001B0000u) {
    bResult = SerialControl(pOpen, dwCode, pIn, dwInSize, pOut, dwOutSize, pdwReturned);
  } else {
    switch (dwCode) {
      case IOCTL_POWER_CAPABILITIES:
        bResult = PowerCapabilities(pMdd, pOut, dwOutSize, pdwReturned);
        break;
      case IOCTL_POWER_GET:
        if (pOut == nullptr || dwOutSize < sizeof(DWORD)) {
          SetLastError(ERROR_INVALID_PARAMETER);
          bResult = FALSE;
        } else {
          WriteWord(pOut, gDevicePwrState);
          SetReturned(pdwReturned, sizeof(DWORD));
        }
        break;
      case IOCTL_POWER_SET:
        bResult = PowerSet(pOut, dwOutSize, pdwReturned);
        break;
      case IOCTL_VEK_IDLE_SUSPEND_CONTROL:
        SignalPortSuspend(FALSE);  // the bus may suspend
        bResult = FALSE;
        break;
      case IOCTL_VEK_ENSURE_BUS_RESUMED:
        EnsurePortResumed(kResumeWaitMs);
        bResult = FALSE;
        break;
      case IOCTL_VEK_GET_SUSPEND_STATE: {
        if (pOut == nullptr || dwOutSize < sizeof(DWORD)) {
          SetLastError(ERROR_INVALID_PARAMETER);
          bResult = FALSE;
          break;
        }
        // The query (enable FALSE) changes nothing and reports failure.
        BOOL bState = FALSE;
        bResult = VEKUSBPowerControl(FALSE, FALSE, &bState);
        // Written whatever bResult says, because the state is in the buffer even though the call
        // reports failure.
        WriteWord(pOut, static_cast<DWORD>(bState));
        SetReturned(pdwReturned, sizeof(DWORD));
        break;
      }
      case IOCTL_VEK_GET_DEVICE_STATE: {
        DWORD dwState = 0;
        bResult = GetModemDeviceState(&dwState);
        // A missing or short buffer is no error here; the state is fetched but not delivered, and
        // the result is still that of the query.
        if (bResult && pOut != nullptr && dwOutSize >= sizeof(DWORD)) {
          WriteWord(pOut, dwState);
          SetReturned(pdwReturned, sizeof(DWORD));
        }
        break;
      }
      case IOCTL_VEK_VENDOR_READ: {
        DWORD adwWords[9] = {};
        // Nine DWORDs, 36 bytes, are the least accepted; extra input is ignored. The local copy
        // also gives the words proper alignment.
        if (pIn == nullptr || dwInSize < sizeof(adwWords)) {
          SetLastError(ERROR_INVALID_PARAMETER);
          bResult = FALSE;
          break;
        }
        std::memcpy(adwWords, pIn, sizeof(adwWords));
        bResult = VendorDataRequest(adwWords);
        break;
      }
      case IOCTL_VEK_VENDOR_WRITE:
        bResult = VendorWriteRequest();
        break;
      // Unknown codes keep the initial TRUE and so succeed without effect.
      default:
        break;
    }
  }
  EndHandleCall(pOpen);
  return bResult;
}
