// The "QMI1:" stream device: one QMI client of one service per open handle.
// An open obtains a client id from the module; a write is one service SDU
// that goes out behind its QMUX header; every SDU the module sends to the
// client (or broadcasts for its service) is queued for the handle. Enough of a
// serial port is emulated (wait masks, comm-event waits, comm status) for a
// client to wait for incoming SDUs; the device takes part in the power states.
//
// One client cannot crowd out the others: a handle keeps at most a few
// frames in the shared send ring, and clients' frames never fill the room the
// driver keeps there for its own transactions (every other client's open
// needs one). A control-service handle releases only the client ids it holds.
//
// Locks: the list lock (after the QMI services lock, which the QMI thread
// holds while it offers a frame here) guards the open list, the open count,
// the wait masks, the pending events and the client ids a control-service
// handle holds; a handle's own lock guards its operations in progress. The
// channel's client read and write locks are leaves taken alone.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "commevents.h"
#include "qmimsg.h"
#include "qmitrans.h"
#include "serial.h"
#include "transport.h"
#include "usbmodem.h"

struct QMI_OPEN_INFO;

struct QMI_DEVICE {
  HANDLE hOpenEvent;  // manual: set while a handle is open
  std::atomic<DWORD> dwUnionMask;
  COMMPROP CommProp;
  DCB Dcb;
  COMMTIMEOUTS Timeouts;
  BYTE StatusFlags[12];  // the emulated comm status
  CRITICAL_SECTION csEvent;
  DWORD dwModemStatus;
  CRITICAL_SECTION csList;
  QMI_OPEN_INFO* pOpenHead;
  std::atomic<DWORD> dwOpenCount;
  HANDLE hReceiveEvent;  // manual; never set on this device
  BOOL bPowerManaged;
  DWORD dwInitTick;
  QMI_CHANNEL* pChannel;
};

struct QMI_OPEN_INFO {
  QMI_DEVICE* pDevice;
  QMI_OPEN_INFO* Next;
  QMI_OPEN_INFO* Prev;
  DWORD dwAccess;
  DWORD dwShareMode;
  CRITICAL_SECTION csHandle;
  std::atomic<LONG> lBusy;  // operations in progress
  HANDLE hWaitEvent;        // auto: wakes the comm-event wait
  std::atomic<DWORD> dwWaitMask;
  std::atomic<DWORD> dwPendingEvents;
  std::atomic<DWORD> dwAbort;
  CCircularBuffer Queue;    // the client's SDUs, back to back
  std::atomic<BOOL> bQueueReady;
  DWORD dwService;
  BYTE bClientId;
  std::atomic<DWORD> dwQueuedFrames;  // its frames still in the send ring
  // A control-service handle: the client ids it holds (service << 8 | id),
  // its own and those its requests obtained; under the list lock.
  std::vector<WORD> HeldIds;
};

namespace {

constexpr DWORD kQueueSize = 2048;
constexpr DWORD kClientIdAttempts = 6;
constexpr DWORD kD2SettleMs = 1000;
constexpr WORD kErrorInvalidServiceType = 0x001F;
constexpr WORD kErrorClientIdsExhausted = 0x0005;
constexpr DWORD kMaxClientSdu = kQmiIoBufferSize - kQmuxHeaderSize;
// Frames one handle may have waiting in the send ring; a write beyond them
// finds the ring full for itself alone.
constexpr DWORD kClientQueuedFrames = 4;
// Bytes of the send ring clients' frames may take together.
constexpr DWORD kClientRingShare = kQmiSendRingSize - kQmiDriverRingReserve;

// What an I/O control needs of the caller's buffers (87 otherwise).
struct QmiRule {
  DWORD code;
  DWORD minIn;
  DWORD minOut;
};
constexpr QmiRule kQmiRules[] = {
    {IOCTL_SERIAL_GET_WAIT_MASK, 0, 4},   {IOCTL_SERIAL_SET_WAIT_MASK, 4, 0}, {IOCTL_SERIAL_WAIT_ON_MASK, 0, 4},
    {IOCTL_SERIAL_GET_COMMSTATUS, 0, 16}, {IOCTL_SERIAL_GET_MODEMSTATUS, 0, 4}, {IOCTL_SERIAL_PURGE, 4, 0},
    {IOCTL_VEK_GET_DEVICE_STATE, 0, 4},   {IOCTL_VEK_VENDOR_READ, 36, 0},
};

BOOL BuffersFit(DWORD dwCode, const BYTE* pIn, DWORD dwInSize, const BYTE* pOut, DWORD dwOutSize) {
  for (const QmiRule& r : kQmiRules) {
    if (r.code != dwCode) continue;
    if ((r.minIn == 0 || (pIn != nullptr && dwInSize >= r.minIn)) &&
        (r.minOut == 0 || (pOut != nullptr && dwOutSize >= r.minOut)))
      return TRUE;
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

DWORD ReadWord(const BYTE* p) {
  DWORD v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}
void WriteWord(BYTE* p, DWORD v) { std::memcpy(p, &v, sizeof(v)); }
void SetReturned(DWORD* pdwReturned, DWORD n) {
  if (pdwReturned != nullptr) *pdwReturned = n;
}

// A call on a handle: the record's checks, then its operation count.
BOOL DeviceUsable(QMI_OPEN_INFO* pOpen) {
  if (IsDeviceRemoved() || pOpen == nullptr || pOpen->pDevice == nullptr || pOpen->pDevice->pChannel == nullptr ||
      pOpen->pDevice->dwOpenCount == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

class Operation {
 public:
  explicit Operation(QMI_OPEN_INFO* pOpen) : m_pOpen(pOpen) { ++m_pOpen->lBusy; }
  ~Operation() { --m_pOpen->lBusy; }
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

 private:
  QMI_OPEN_INFO* m_pOpen;
};

void RecomputeUnionMaskLocked(QMI_DEVICE* pDevice) { pDevice->dwUnionMask = commevents::UnionOfMasks(pDevice->pOpenHead); }

void SetQmiWaitMask(QMI_OPEN_INFO* pOpen, DWORD dwMask) {
  commevents::SetWaitMask(pOpen->pDevice, &pOpen->pDevice->csList, pOpen, dwMask);
}

BOOL WaitQmiCommEvent(QMI_OPEN_INFO* pOpen, DWORD* pdwEvents) {
  QMI_DEVICE* pDevice = pOpen->pDevice;
  return commevents::WaitOnMask(
      pOpen, [pDevice] { return !IsDeviceRemoved() && pDevice->dwOpenCount != 0; }, [] { return true; }, false,
      pdwEvents);
}

WORD HeldKey(BYTE bService, BYTE bClientId) { return static_cast<WORD>((bService << 8) | bClientId); }

// Under the list lock: a control-service handle's successful client id
// request adds the id it obtained to those it holds.
void NoteObtainedClientId(QMI_OPEN_INFO* pOpen, const BYTE* pSdu, DWORD cbSdu) {
  BYTE bService = 0, bClientId = 0;
  if (pOpen->dwService != QMI_SVC_CTL || !QmiReadCtlGrant(pSdu, cbSdu, &bService, &bClientId)) return;
  const WORD key = HeldKey(bService, bClientId);
  if (std::find(pOpen->HeldIds.begin(), pOpen->HeldIds.end(), key) == pOpen->HeldIds.end())
    pOpen->HeldIds.push_back(key);
}

// A control-service SDU the handle may send: anything but a client id
// release, and a release only of an id the handle holds (which it then no
// longer holds; *pdwReleased names it, 0xFFFF when the SDU is no release).
BOOL MaySendCtlSdu(QMI_OPEN_INFO* pOpen, const BYTE* pSdu, DWORD cbSdu, DWORD* pdwReleased) {
  *pdwReleased = 0xFFFF;
  BYTE bService = 0, bClientId = 0;
  switch (QmiReadCtlRelease(pSdu, cbSdu, &bService, &bClientId)) {
    case QMI_CTL_NOT_A_RELEASE:
      return TRUE;
    case QMI_CTL_RELEASE_MALFORMED:
      NKDbgPrintfW(u"QMI_Write: malformed client id release from client %d refused.\r\n", pOpen->bClientId);
      return FALSE;
    case QMI_CTL_RELEASE_OF:
      break;
  }
  const WORD key = HeldKey(bService, bClientId);
  Hold lock(&pOpen->pDevice->csList);
  auto it = std::find(pOpen->HeldIds.begin(), pOpen->HeldIds.end(), key);
  if (it == pOpen->HeldIds.end()) {
    NKDbgPrintfW(u"QMI_Write: release of client id %d of service %d refused: client %d does not hold it.\r\n",
                 bClientId, bService, pOpen->bClientId);
    return FALSE;
  }
  pOpen->HeldIds.erase(it);
  *pdwReleased = key;
  return TRUE;
}

// A release that could not be queued leaves the id with the handle.
void KeepHeldId(QMI_OPEN_INFO* pOpen, DWORD dwKey) {
  if (dwKey == 0xFFFF) return;
  Hold lock(&pOpen->pDevice->csList);
  pOpen->HeldIds.push_back(static_cast<WORD>(dwKey));
}

void ProcessClientMsg(QMI_OPEN_INFO* pOpen, const BYTE* pSdu, DWORD cbSdu) {
  NoteObtainedClientId(pOpen, pSdu, cbSdu);
  if (!pOpen->bQueueReady || !pOpen->Queue.Write(pSdu, cbSdu)) {
    NKDbgPrintfW(u"KW Orlo - ProcessClientMsg: Failed to write msg to client %d queue.\r\n", pOpen->bClientId);
    return;
  }
  Hold lock(&pOpen->pDevice->csEvent);
  commevents::RaiseOnDevice(pOpen->pDevice, &pOpen->pDevice->csList, EV_RXCHAR);
}

BOOL PowerCapabilities(QMI_DEVICE* pDevice, BYTE* pOut, DWORD dwOutSize, DWORD* pdwReturned) {
  if (pOut == nullptr || dwOutSize < sizeof(POWER_CAPABILITIES)) return TRUE;  // no error, nothing changes
  if (pdwReturned != nullptr) {
    pDevice->bPowerManaged = TRUE;
    POWER_CAPABILITIES caps = {};
    caps.DeviceDx = 0x0D;    // D0, D2, D3
    caps.WakeFromDx = 0x0C;  // D2, D3
    for (DWORD& w : caps.Power) w = 0xFFFFFFFF;
    for (DWORD& w : caps.Latency) w = 0xFFFFFFFF;
    std::memcpy(pOut, &caps, sizeof(caps));
    *pdwReturned = sizeof(caps);
  }
  {
    Hold lock(&gModem.csPower);
    gDevicePwrState = 0;
  }
  NKDbgPrintfW(u"usbmodem returns Dx=0x%x for IOCTL_POWER_CAPABILITIES\r\n", pOut[0]);
  return TRUE;
}

BOOL PowerSet(BYTE* pOut, DWORD dwOutSize, DWORD* pdwReturned) {
  if (pOut == nullptr || dwOutSize < sizeof(DWORD)) {
    NKDbgPrintfW(u"IOCTL_POWER_SET failed bcos %d < %d\r\n", pOut == nullptr ? 0 : dwOutSize, 4);
    return TRUE;
  }
  const DWORD dwNew = ReadWord(pOut);
  const DWORD dwPrev = gDevicePwrState;
  const DWORD dwOpen = OpenPortCount();
  const bool bFiltering = gQmiFilteringSupport != 0;
  BOOL bStatus = TRUE;
  if (dwNew != dwPrev) {
    if (dwNew == 3) {
      SetHostSleepForPowerState(HOST_SLEEP_TOTALLY, dwNew);
      Hold lock(&gModem.csPower);
      SignalPortSuspend(TRUE);
      SignalPortSuspend(FALSE);
    } else if (dwNew == 2) {
      if (bFiltering) {
        // Only the all-call-status indication of VOICE may still come.
        const WORD wAllCallStatus = 0x002E;
        WORD wError = 0;
        ConfigPowerSaveSetting(1, QMI_SVC_VOICE, 1, &wAllCallStatus, &wError);
        SetPowerSaveMode(1);
        Sleep(kD2SettleMs);
      }
      if (dwPrev == 0 && dwOpen > 1) {
        if (gdwSavePowerInD2 != 0) SetHostSleepForPowerState(HOST_SLEEP_TOTALLY, dwNew);
        if (gdwIdleTimeout != 0) {
          Hold lock(&gModem.csPower);
          VEKUSBPowerControl(TRUE, TRUE, nullptr);
          SignalPortSuspend(TRUE);
          SignalPortSuspend(FALSE);
        }
      }
    } else if (dwNew == 0 && dwOpen > 1) {
      bStatus = SetHostSleepForPowerState(HOST_SLEEP_NONE, dwNew);
      if (bFiltering) SetPowerSaveMode(0);
    } else {
      if (bFiltering) SetPowerSaveMode(0);
      NKDbgPrintfW(u"Unhandled D%d state\r\n", dwNew);
    }
    gDevicePwrState = dwNew;
  }
  SetReturned(pdwReturned, sizeof(DWORD));
  LogPowerSetHandled(dwNew, dwPrev, dwOpen, bStatus);
  return TRUE;
}

BOOL Control(QMI_OPEN_INFO* pOpen, DWORD dwCode, BYTE* pIn, DWORD dwInSize, BYTE* pOut, DWORD dwOutSize,
             DWORD* pdwReturned) {
  QMI_DEVICE* pDevice = pOpen->pDevice;
  if (dwCode == IOCTL_QMI_GET_CLIENT_ID) {
    if (pOut == nullptr || dwOutSize == 0 || pdwReturned == nullptr) return FALSE;  // no error code
    pOut[0] = pOpen->bClientId;
    *pdwReturned = 1;
    return TRUE;
  }
  if (!BuffersFit(dwCode, pIn, dwInSize, pOut, dwOutSize)) {
    if (dwCode == IOCTL_SERIAL_WAIT_ON_MASK) NKDbgPrintfW(u" Invalid parameter\r\n");
    return FALSE;
  }
  BOOL bHandled = FALSE;
  const BOOL bResult = HandleSerialSettings(&pDevice->CommProp, &pDevice->Dcb, &pDevice->Timeouts, dwCode, pIn,
                                            dwInSize, pOut, dwOutSize, pdwReturned, &bHandled);
  if (bHandled) return bResult;
  const BOOL bMaskResult =
      commevents::MaskControl(pOpen, dwCode, pIn, pOut, pdwReturned, &SetQmiWaitMask, &WaitQmiCommEvent, &bHandled);
  if (bHandled) return bMaskResult;
  const bool bRtsHandshake = pDevice->Dcb.fRtsControl == RTS_CONTROL_HANDSHAKE;
  switch (dwCode) {
    case IOCTL_SERIAL_SET_DTR:
      NKDbgPrintfW(u" IOCTL_SERIAL_SET_DTR while DTR_CONTROL_HANDSHAKE disabled\r\n");
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    case IOCTL_SERIAL_CLR_DTR:
      NKDbgPrintfW(u" IOCTL_SERIAL_CLR_DTR with DTR_CONTROL_HANDSHAKE disabled\r\n");
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    case IOCTL_SERIAL_SET_RTS:
    case IOCTL_SERIAL_CLR_RTS: {
      const char16_t* name = dwCode == IOCTL_SERIAL_SET_RTS ? u"IOCTL_SERIAL_SET_RTS" : u"IOCTL_SERIAL_CLR_RTS";
      if (bRtsHandshake) {
        NKDbgPrintfW(u"%s %s with RTS_CONTROL_HANDSHAKE\r\n", pDevice->pChannel->Name, name);
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      NKDbgPrintfW(u"%s %s\r\n", pDevice->pChannel->Name, name);
      return TRUE;
    }
    case IOCTL_SERIAL_GET_COMMSTATUS: {
      // No device-wide receive queue: the input count is 0; the output count
      // is what waits in the QMI send ring.
      SERIAL_DEV_STATUS status = {};
      DWORD dwFlags = 0;
      std::memcpy(&dwFlags, pDevice->StatusFlags, sizeof(dwFlags));
      std::memcpy(&status.ComStat, &dwFlags, sizeof(dwFlags));
      status.ComStat.cbInQue = 0;
      status.ComStat.cbOutQue = pDevice->pChannel->SendRing.GetCount();
      std::memcpy(pOut, &status, sizeof(status));
      SetReturned(pdwReturned, sizeof(status));
      return TRUE;
    }
    case IOCTL_SERIAL_GET_MODEMSTATUS:
      WriteWord(pOut, pDevice->dwModemStatus);
      SetReturned(pdwReturned, 4);
      return TRUE;
    case IOCTL_SERIAL_PURGE:
      return TRUE;  // the handles' queues are kept
    case IOCTL_POWER_CAPABILITIES:
      return PowerCapabilities(pDevice, pOut, dwOutSize, pdwReturned);
    case IOCTL_POWER_GET:
      if (pOut != nullptr && dwOutSize >= sizeof(DWORD)) {
        WriteWord(pOut, gDevicePwrState);
        SetReturned(pdwReturned, sizeof(DWORD));
      }
      return TRUE;
    case IOCTL_POWER_SET:
      return PowerSet(pOut, dwOutSize, pdwReturned);
    case IOCTL_VEK_GET_DEVICE_STATE: {
      DWORD dwState = 0;
      if (!GetModemDeviceState(&dwState)) return FALSE;
      WriteWord(pOut, dwState);
      SetReturned(pdwReturned, 4);
      return TRUE;
    }
    case IOCTL_VEK_VENDOR_READ: {
      DWORD words[9];
      std::memcpy(words, pIn, sizeof(words));
      return VendorDataRequest(words);
    }
    case IOCTL_VEK_VENDOR_WRITE:
      return VendorWriteRequest();
    default:
      return TRUE;
  }
}

// Takes the handle out of the device and frees it (the list lock is not held).
void FreeOpen(QMI_OPEN_INFO* pOpen) {
  QMI_DEVICE* pDevice = pOpen->pDevice;
  {
    Hold lock(&pDevice->csList);
    if (pOpen->Prev != nullptr) {
      pOpen->Prev->Next = pOpen->Next;
    } else {
      pDevice->pOpenHead = pOpen->Next;
    }
    if (pOpen->Next != nullptr) pOpen->Next->Prev = pOpen->Prev;
    if (--pDevice->dwOpenCount == 0) ResetEvent(pDevice->hOpenEvent);
    RecomputeUnionMaskLocked(pDevice);
  }
  {
    Hold lock(&gModem.csOpenCount);
    if (actualOpennedPortCnt > 0) --actualOpennedPortCnt;
  }
  // No frame reaches the handle any more; once no call runs on it, its queue goes.
  commevents::EndPendingCalls(pOpen);
  pOpen->bQueueReady = FALSE;
  pOpen->Queue.Close();
  CloseHandle(pOpen->hWaitEvent);
  DeleteCriticalSection(&pOpen->csHandle);
  pOpen->~QMI_OPEN_INFO();
  VEKFreeMemory(pOpen);
}

}  // namespace

void QmiOfferToHandles(QMI_DEVICE* pDevice, const QMUX_HEADER& header, const BYTE* pSdu, DWORD cbSdu) {
  Hold lock(&pDevice->csList);
  for (QMI_OPEN_INFO* p = pDevice->pOpenHead; p != nullptr; p = p->Next)
    if (QmiHandleTakesFrame(p->dwService, p->bClientId, header)) ProcessClientMsg(p, pSdu, cbSdu);
}

void QmiClientFrameTaken(QMI_DEVICE* pDevice, BYTE bService, BYTE bClientId) {
  Hold lock(&pDevice->csList);
  for (QMI_OPEN_INFO* p = pDevice->pOpenHead; p != nullptr; p = p->Next) {
    if (p->dwService != bService || p->bClientId != bClientId) continue;
    // A frame of a closed handle whose id came back to a new one counts for nobody.
    DWORD dwFrames = p->dwQueuedFrames;
    while (dwFrames > 0 && !p->dwQueuedFrames.compare_exchange_weak(dwFrames, dwFrames - 1)) {
    }
    return;
  }
}

extern "C" DWORD_PTR QMI_Init(LPCWSTR, LPCVOID pvBusContext) {
  auto* pChannel = static_cast<QMI_CHANNEL*>(const_cast<void*>(pvBusContext));
  if (pChannel == nullptr) return 0;
  void* pMemory = VEKCreateMemory(sizeof(QMI_DEVICE));
  if (pMemory == nullptr) {
    NKDbgPrintfW(u"Error allocating memory for pMdd for %s channel, QMI_Init failed\r\n", pChannel->Name);
    return 0;
  }
  auto* pDevice = new (pMemory) QMI_DEVICE{};
  InitDefaultCommProp(&pDevice->CommProp);
  InitDefaultDcb(&pDevice->Dcb);
  pDevice->hOpenEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  pDevice->hReceiveEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (pDevice->hOpenEvent == nullptr || pDevice->hReceiveEvent == nullptr) {
    NKDbgPrintfW(u"Failed to create events for pMdd for %s channel, QMI_Init failed.\r\n", pChannel->Name);
    CloseEvent(&pDevice->hOpenEvent);
    CloseEvent(&pDevice->hReceiveEvent);
    pDevice->~QMI_DEVICE();
    VEKFreeMemory(pDevice);
    return 0;
  }
  InitializeCriticalSection(&pDevice->csEvent);
  InitializeCriticalSection(&pDevice->csList);
  pDevice->pChannel = pChannel;
  pDevice->dwInitTick = GetTickCount();
  {
    Hold lock(&pChannel->csServices);
    pChannel->pQmiDevice = pDevice;
  }
  return reinterpret_cast<DWORD_PTR>(pDevice);
}

extern "C" BOOL QMI_Deinit(DWORD_PTR hDeviceContext) {
  auto* pDevice = reinterpret_cast<QMI_DEVICE*>(hDeviceContext);
  if (pDevice == nullptr) return FALSE;
  QMI_CHANNEL* pChannel = pDevice->pChannel;
  if (pChannel != nullptr && pChannel->bInitialized) {
    // The QMI thread stops offering frames to the device first.
    Hold lock(&pChannel->csServices);
    pChannel->pQmiDevice = nullptr;
  } else if (pChannel != nullptr) {
    pChannel->pQmiDevice = nullptr;  // the channel and its thread are gone already
  }
  // Handles left open (a close whose release failed, or a removal) go now.
  for (;;) {
    QMI_OPEN_INFO* pOpen = nullptr;
    {
      Hold lock(&pDevice->csList);
      pOpen = pDevice->pOpenHead;
    }
    if (pOpen == nullptr) break;
    FreeOpen(pOpen);
  }
  CloseEvent(&pDevice->hOpenEvent);
  CloseEvent(&pDevice->hReceiveEvent);
  DeleteCriticalSection(&pDevice->csEvent);
  DeleteCriticalSection(&pDevice->csList);
  pDevice->~QMI_DEVICE();
  VEKFreeMemory(pDevice);
  return TRUE;
}

extern "C" DWORD_PTR QMI_Open(DWORD_PTR hDeviceContext, DWORD dwAccess, DWORD dwShareMode) {
  auto* pDevice = reinterpret_cast<QMI_DEVICE*>(hDeviceContext);
  if (!IsEventSet(hInstanceEvent) || pDevice == nullptr) return 0;
  if (IsDeviceRemoved()) {
    NKDbgPrintfW(u"QMI_Open: Failed to open port as device is removed.\r\n");
    return 0;
  }
  BYTE bService = 0;
  if (!QmiServiceFromShareMode(dwShareMode, &bService)) {
    NKDbgPrintfW(u"QMI_Open: Unrecognized QMI service type: %d.\r\n", dwShareMode & ~3u);
    return 0;
  }
  const QMI_SERVICE_VERSION& v = pDevice->pChannel->Versions[bService];
  if (v.wMajor == 0 && v.wMinor == 0 && v.wAddendumMajor == 0 && v.wAddendumMinor == 0) {
    NKDbgPrintfW(u"KW Orlo: QMI service type %d is not supported.\r\n", bService);
    return 0;
  }
  BYTE bClientId = 0;
  WORD wError = 0;
  DWORD dwTry = 0;
  for (;; ++dwTry) {
    if (GetClientID(bService, &bClientId, &wError)) break;
    if (IsDeviceRemoved()) {
      NKDbgPrintfW(u"QMI_Open: Device removed when getting client ID for service %d.\r\n", bService);
      return 0;
    }
    if (wError == kErrorInvalidServiceType || wError == kErrorClientIdsExhausted || dwTry + 1 >= kClientIdAttempts) {
      NKDbgPrintfW(u"QMI_Open: Failed to get client ID for service %d, error code: 0x%x.\r\n", bService, wError);
      return 0;
    }
  }
  NKDbgPrintfW(u"QMI_Open: got clientID %d after %d retries. ServiceType %d.\r\n", bClientId, dwTry, bService);
  if (bService == QMI_SVC_CTL && bClientId == kQmiDriverCtlClientId) {
    // Its frames would be taken for the driver's own.
    NKDbgPrintfW(u"QMI_Open: control client id %d is the driver's own; open refused.\r\n", bClientId);
    return 0;
  }
  if (OpenPortCount() == 0 && gdwIdleTimeout != 0) {
    SignalPortActivity(FALSE);
    if (VEKUSBPowerControl(TRUE, FALSE, nullptr)) SignalPortActivity(TRUE);
  }
  void* pMemory = VEKCreateMemory(sizeof(QMI_OPEN_INFO));
  if (pMemory == nullptr) {
    NKDbgPrintfW(u"Error allocating memory for QMI_OPEN_INFO, QMI_Open failed\r\n");
    if (!IsDeviceRemoved()) ReleaseClientID(bService, bClientId);
    return 0;
  }
  auto* pOpen = new (pMemory) QMI_OPEN_INFO{};
  pOpen->pDevice = pDevice;
  pOpen->dwAccess = dwAccess;
  pOpen->dwShareMode = dwShareMode;
  pOpen->dwService = bService;
  pOpen->bClientId = bClientId;
  if (bService == QMI_SVC_CTL) pOpen->HeldIds.push_back(HeldKey(bService, bClientId));
  InitializeCriticalSection(&pOpen->csHandle);
  pOpen->hWaitEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  {
    Hold lock(&pDevice->csList);
    pOpen->Next = pDevice->pOpenHead;
    if (pOpen->Next != nullptr) pOpen->Next->Prev = pOpen;
    pDevice->pOpenHead = pOpen;
    if (pDevice->dwOpenCount == 0) {
      ResetEvent(pDevice->hReceiveEvent);
      SetEvent(pDevice->hOpenEvent);
    }
    ++pDevice->dwOpenCount;
  }
  {
    Hold lock(&gModem.csOpenCount);
    ++actualOpennedPortCnt;
  }
  if ((dwAccess & (GENERIC_READ | GENERIC_WRITE)) != 0) WaitForSystemReadiness(u"QMI_Open", pDevice->pChannel->Name);
  // SDUs for the client are kept from here on.
  if (pOpen->Queue.Init(kQueueSize, FALSE)) pOpen->bQueueReady = TRUE;
  return reinterpret_cast<DWORD_PTR>(pOpen);
}

extern "C" void QMI_PreClose(DWORD_PTR hOpenContext) {
  auto* pOpen = reinterpret_cast<QMI_OPEN_INFO*>(hOpenContext);
  if (pOpen == nullptr) return;
  Hold lock(&pOpen->csHandle);
  pOpen->dwAbort = 1;  // a pending comm-event wait ends
  SetEvent(pOpen->hWaitEvent);
}

extern "C" BOOL QMI_Close(DWORD_PTR hOpenContext) {
  auto* pOpen = reinterpret_cast<QMI_OPEN_INFO*>(hOpenContext);
  if (pOpen == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    NKDbgPrintfW(u"QMI_Close: Invalid open handle.\r\n");
    return FALSE;
  }
  QMI_DEVICE* pDevice = pOpen->pDevice;
  if (pDevice == nullptr) return TRUE;
  // A failed release is reported, but the handle still leaves the routing:
  // no SDU may reach a freed queue.
  BOOL bReleased = TRUE;
  if (pOpen->dwService != 0 && !IsDeviceRemoved()) bReleased = ReleaseClientID(static_cast<BYTE>(pOpen->dwService), pOpen->bClientId);
  {
    Hold lock(&pDevice->csList);
    if (pDevice->dwOpenCount == 0) {
      NKDbgPrintfW(u"QMI_Close: Invalid open count.\r\n");
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
  }
  FreeOpen(pOpen);
  if (!bReleased) SetLastError(ERROR_GEN_FAILURE);
  return bReleased;
}

extern "C" DWORD QMI_Read(DWORD_PTR hOpenContext, LPVOID pBuffer, DWORD dwCount) {
  auto* pOpen = reinterpret_cast<QMI_OPEN_INFO*>(hOpenContext);
  if (IsDeviceRemoved()) {
    NKDbgPrintfW(u"QMI_Read: Trying to read when device is removed. Return -1 bytes.\r\n");
    SetLastError(ERROR_INVALID_HANDLE);
    return static_cast<DWORD>(-1);
  }
  if (!DeviceUsable(pOpen)) return static_cast<DWORD>(-1);
  Operation operation(pOpen);
  QMI_DEVICE* pDevice = pOpen->pDevice;
  if (WaitForSingleObject(pDevice->hReceiveEvent, kReadWaitMs) == WAIT_OBJECT_0) ResetEvent(pDevice->hReceiveEvent);
  DWORD dwRead = 0;
  Hold lock(&pDevice->pChannel->csClientRead);
  if (pOpen->bQueueReady && pOpen->Queue.HasData() && pBuffer != nullptr &&
      !pOpen->Queue.Read(static_cast<BYTE*>(pBuffer), dwCount, &dwRead))
    NKDbgPrintfW(u"%s Failed to read the QMI data.\r\n", u"usbmodem QMI_Read:");
  return dwRead;
}

extern "C" DWORD QMI_Write(DWORD_PTR hOpenContext, LPCVOID pBuffer, DWORD dwCount) {
  auto* pOpen = reinterpret_cast<QMI_OPEN_INFO*>(hOpenContext);
  if (IsDeviceRemoved()) {
    SetLastError(ERROR_INVALID_HANDLE);
    NKDbgPrintfW(u"QMI_Write: Trying to write when device is removed. Return -1 bytes.\r\n");
    return static_cast<DWORD>(-1);
  }
  if (!DeviceUsable(pOpen)) return static_cast<DWORD>(-1);
  QMI_CHANNEL* pChannel = pOpen->pDevice->pChannel;
  if (g_IsTerminalSuspended) {
    SetLastError(ERROR_WRITE_FAULT);
    NKDbgPrintfW(u"QMI_Write %s not allowed while gDevicePwrState = D%d, g_IsTerminalSuspended = %d\r\n", pChannel->Name,
                 static_cast<DWORD>(gDevicePwrState), static_cast<DWORD>(g_IsTerminalSuspended));
    return static_cast<DWORD>(-1);
  }
  // An SDU that is not one whole message (shorter than its own header, a
  // message length other than the bytes behind the header, TLVs that do not
  // fill the message exactly), one that is not a request (a response's or an
  // indication's flags), one the QMI thread could never send (or one above 16
  // bits), and a control-service release of a client id the handle does not
  // hold are refused whole, nothing queued.
  const BOOL bCtl = pOpen->dwService == QMI_SVC_CTL;
  const BYTE* pSdu = static_cast<const BYTE*>(pBuffer);
  Operation operation(pOpen);
  DWORD dwReleased = 0xFFFF;
  const BOOL bWhole = pSdu != nullptr && dwCount <= kMaxClientSdu && QmiSduIsWhole(pSdu, dwCount, bCtl);
  if (pSdu != nullptr && dwCount <= kMaxClientSdu && !bWhole) {
    NKDbgPrintfW(u"QMI_Write: SDU of %d bytes from client %d whose message and TLV lengths do not match refused.\r\n",
                 dwCount, pOpen->bClientId);
  }
  const BOOL bRequest = bWhole && QmiSduIsRequest(pSdu, dwCount, bCtl);
  if (bWhole && !bRequest) {
    NKDbgPrintfW(u"QMI_Write: SDU of %d bytes from client %d with control flags 0x%02x, not a request, refused.\r\n",
                 dwCount, pOpen->bClientId, pSdu[0]);
  }
  if (!bRequest || (bCtl && !MaySendCtlSdu(pOpen, pSdu, dwCount, &dwReleased))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return static_cast<DWORD>(-1);
  }
  DWORD dwQueued = 0;
  {
    Hold lock(&pChannel->csClientWrite);
    // The handle's share: a few frames, within the clients' part of the ring.
    if (pOpen->dwQueuedFrames < kClientQueuedFrames &&
        pChannel->SendRing.GetCount() + kQmuxHeaderSize + dwCount <= kClientRingShare) {
      ++pOpen->dwQueuedFrames;  // before the QMI thread can take the frame
      dwQueued = QmiWriteClientFrame(pChannel, pSdu, dwCount, pOpen->bClientId, static_cast<BYTE>(pOpen->dwService));
      if (dwQueued == 0) --pOpen->dwQueuedFrames;
    }
  }
  if (dwQueued == 0) {  // the send ring is full, for this client
    KeepHeldId(pOpen, dwReleased);
    return 0;
  }
  KickIdleTimer();
  return dwQueued;
}

extern "C" BOOL QMI_IOControl(DWORD_PTR hOpenContext, DWORD dwCode, PBYTE pIn, DWORD dwInSize, PBYTE pOut,
                              DWORD dwOutSize, PDWORD pdwReturned) {
  auto* pOpen = reinterpret_cast<QMI_OPEN_INFO*>(hOpenContext);
  if (!DeviceUsable(pOpen)) return FALSE;
  if (dwCode == IOCTL_PSL_NOTIFY) return TRUE;
  Operation operation(pOpen);
  return Control(pOpen, dwCode, pIn, dwInSize, pOut, dwOutSize, pdwReturned);
}

extern "C" DWORD QMI_Seek(DWORD_PTR, LONG, DWORD) { return static_cast<DWORD>(-1); }
