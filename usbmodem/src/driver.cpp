// The module's load and unload, its global records, the channel list and the
// small helpers of the attach that other parts use.
#include <mutex>
#include <vector>

#include "serial.h"
#include "usbmodem.h"

USB_MODEM gModem;
HANDLE hInstanceEvent = nullptr;
HMODULE ghModule = nullptr;
std::atomic<DWORD> gDevicePwrState{0};
std::atomic<DWORD> g_IsTerminalSuspended{HOST_SLEEP_NONE};
std::atomic<BOOL> gNmeaStarted{FALSE};
DWORD actualOpennedPortCnt = 0;

extern "C" BOOL DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID) {
  if (dwReason == DLL_PROCESS_ATTACH) {
    InitHexDumpLock();
    hInstanceEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ghModule = reinterpret_cast<HMODULE>(hInstance);
    InitChannelList();
  } else if (dwReason == DLL_PROCESS_DETACH) {
    if (hInstanceEvent != nullptr) CloseHandle(hInstanceEvent);
    hInstanceEvent = nullptr;
    DeleteHexDumpLock();
    NKDbgPrintfW(u"-Halvard CE Driver: DllExit, gMemoryCounter = %d\r\n", gMemoryCounter.load());
  }
  return TRUE;
}

extern "C" BOOL USBInstallDriver(LPCWSTR szDriverLibFile) {
  // The driver's registration with the host stack is part of the platform image.
  NKDbgPrintfW(u"USBInstallDriver is called for driver %s\r\n", szDriverLibFile != nullptr ? szDriverLibFile : u"");
  return FALSE;
}

// ---- the channel list (circular, the sentinel in gModem)

void InitChannelList() {
  gModem.ChannelList.Next = &gModem.ChannelList;
  gModem.ChannelList.Prev = &gModem.ChannelList;
}

void AppendChannel(USB_CHANNEL* pChannel) {
  USB_CHANNEL* pHead = &gModem.ChannelList;
  pChannel->Next = pHead;
  pChannel->Prev = pHead->Prev;
  pHead->Prev->Next = pChannel;
  pHead->Prev = pChannel;
}

void UnlinkChannel(USB_CHANNEL* pChannel) {
  pChannel->Prev->Next = pChannel->Next;
  pChannel->Next->Prev = pChannel->Prev;
  pChannel->Next = pChannel->Prev = nullptr;
}

USB_CHANNEL* NextChannel(USB_CHANNEL* pChannel) {
  USB_CHANNEL* pHead = &gModem.ChannelList;
  if (pHead->Next == nullptr) return nullptr;  // never set up
  USB_CHANNEL* pNext = pChannel == nullptr ? pHead->Next : pChannel->Next;
  return pNext == pHead ? nullptr : pNext;
}

USB_CHANNEL* FindChannelByFunction(LPCWSTR pszFunction) {
  FOR_EACH_CHANNEL(p) {
    if (_wcsicmp(p->Function, pszFunction) == 0) return p;
  }
  return nullptr;
}

USB_CHANNEL* FindChannelByInterface(DWORD dwInterfaceNumber) {
  FOR_EACH_CHANNEL(p) {
    if (p->bInterfaceNumber == dwInterfaceNumber) return p;
  }
  return nullptr;
}

// ---- the attach's own objects

void CreateInstanceObjects() {
  if (!gModem.bLocksCreated) {
    InitializeCriticalSection(&gModem.csPower);
    InitializeCriticalSection(&gModem.csOpenCount);
    gModem.bLocksCreated = TRUE;
  }
  gModem.hDeviceCloseEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  gModem.hResumeRequestEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  gModem.hUSBSuspendEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  gModem.hActivityEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  gModem.hHostSleepPulseEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  gModem.hHostAwakeEvent = CreateEventW(nullptr, TRUE, g_IsTerminalSuspended == HOST_SLEEP_NONE, nullptr);
  gModem.hDeviceResumedEvent = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  gModem.hArpReplyEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  gModem.hDhcpDiscoverEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  gModem.hDhcpRequestEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  gModem.bStackPowerEvents = FALSE;
  gModem.bDeviceClosed = FALSE;
}

void DeleteInstanceObjects() {
  if (gModem.bLocksCreated) {
    DeleteCriticalSection(&gModem.csPower);
    DeleteCriticalSection(&gModem.csOpenCount);
    gModem.bLocksCreated = FALSE;
  }
  HANDLE* const events[] = {&gModem.hDeviceCloseEvent, &gModem.hResumeRequestEvent, &gModem.hUSBSuspendEvent,
                            &gModem.hActivityEvent,     &gModem.hHostSleepPulseEvent, &gModem.hHostAwakeEvent,
                            &gModem.hDeviceResumedEvent, &gModem.hArpReplyEvent,    &gModem.hDhcpDiscoverEvent,
                            &gModem.hDhcpRequestEvent};
  // Closed, then forgotten: a look between the two finds a closed handle,
  // which is why whether the module is gone is never read from one.
  for (HANDLE* h : events)
    if (*h != nullptr) CloseHandle(*h);
  TestHold(TestHoldPoint::InstanceObjectsDeleted, 0);
  for (HANDLE* h : events) *h = nullptr;
}

// ---- helpers

BOOL IsEventSet(HANDLE hEvent) { return hEvent != nullptr && WaitForSingleObject(hEvent, 0) == WAIT_OBJECT_0; }

BOOL IsDeviceRemoved() {
  if (gModem.bDeviceClosed) return TRUE;  // the teardown may be closing the event
  return gModem.hDeviceCloseEvent == nullptr || IsEventSet(gModem.hDeviceCloseEvent);
}

BOOL IsDeviceGone() {
  if (IsDeviceRemoved()) return TRUE;
  const LPCUSB_FUNCS usbd = gModem.lpUSBDIFuncs;
  return usbd != nullptr && gModem.hDevice != nullptr && usbd->lpGetDeviceInfo(gModem.hDevice) == nullptr;
}

HANDLE GetInstanceEvent() { return hInstanceEvent; }

BOOL IsAnyChannelBusy() {
  if (gModem.QmiChannel.bInitialized && IsQmiChannelBusy()) return TRUE;
  FOR_EACH_CHANNEL(p) {
    if (IsEventSet(p->hBulkInCompleteEvent) || IsEventSet(p->hInterruptCompleteEvent)) return TRUE;
    if (p->pCommportMdd != nullptr && HasUnsentData(p->pCommportMdd)) return TRUE;
    // Packets queued on the packet device record are the packet path's to report.
  }
  return FALSE;
}

void SetPdpPacketRecord(void* pRecord) {
  FOR_EACH_CHANNEL(p) {
    if (_wcsicmp(p->Function, u"PDP") == 0) {
      p->pPdpAdapter = pRecord;
      break;
    }
  }
  gModem.QmiChannel.pPdpAdapter = pRecord;
}

void EndThread(HANDLE* phThread, LPCWSTR pszTimeoutLine, DWORD dwArg) {
  if (*phThread == nullptr) return;
  if (WaitForSingleObject(*phThread, kThreadExitTimeoutMs) == WAIT_TIMEOUT) {
    NKDbgPrintfW(pszTimeoutLine, dwArg);
    WaitForSingleObject(*phThread, INFINITE);
  }
  CloseHandle(*phThread);
  *phThread = nullptr;
}

namespace {

// The threads that outlived their time-out, while they may still run.
std::mutex g_leftBehindLock;
std::vector<HANDLE> g_leftBehind;
bool g_bPinned = false;  // under the lock
unsigned g_deferredWork = 0;  // under the lock: work waiting for threads left behind, or running

// Under the lock: the handles of threads that have ended since are closed.
void ForgetEndedLocked() {
  for (auto it = g_leftBehind.begin(); it != g_leftBehind.end();) {
    if (WaitForSingleObject(*it, 0) == WAIT_OBJECT_0) {
      CloseHandle(*it);
      it = g_leftBehind.erase(it);
    } else {
      ++it;
    }
  }
}

// A reference of the driver's own that is never given back: code of the
// driver still runs on threads the removal could not end.
void PinDriverLocked() {
  if (g_bPinned) return;
  WCHAR szPath[MAX_PATH];
  const DWORD n = GetModuleFileNameW(reinterpret_cast<HMODULE>(ghModule), szPath, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  const WCHAR* pszName = szPath;
  for (const WCHAR* p = szPath; *p != 0; ++p)
    if (*p == u'\\') pszName = p + 1;
  g_bPinned = LoadLibraryW(pszName) != nullptr;
}

struct DEFERRED_WORK {
  void (*pfn)(void*);
  void* pContext;
  std::vector<HANDLE> threads;  // copies of the handles, the work's own
};

DWORD RunAfterThreads(LPVOID pParam) {
  auto* pWork = static_cast<DEFERRED_WORK*>(pParam);
  for (HANDLE h : pWork->threads) {
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
  }
  pWork->pfn(pWork->pContext);
  delete pWork;
  std::lock_guard lock(g_leftBehindLock);
  ForgetEndedLocked();
  --g_deferredWork;
  return 0;
}

}  // namespace

BOOL EndThreadOrLeave(HANDLE* phThread, LPCWSTR pszTimeoutLine, DWORD dwArg) {
  if (*phThread == nullptr) return TRUE;
  TestHold(TestHoldPoint::ThreadExitWait, GetThreadId(*phThread));
  if (WaitForSingleObject(*phThread, kThreadExitTimeoutMs) != WAIT_TIMEOUT) {
    CloseHandle(*phThread);
    *phThread = nullptr;
    return TRUE;
  }
  NKDbgPrintfW(pszTimeoutLine, dwArg);
  std::lock_guard lock(g_leftBehindLock);
  ForgetEndedLocked();
  g_leftBehind.push_back(*phThread);
  *phThread = nullptr;
  return FALSE;
}

BOOL ThreadsLeftBehind() {
  std::lock_guard lock(g_leftBehindLock);
  ForgetEndedLocked();
  return !g_leftBehind.empty();
}

BOOL DeferredWorkPending() {
  std::lock_guard lock(g_leftBehindLock);
  return g_deferredWork != 0;
}

BOOL AfterThreadsLeftBehind(void (*pfn)(void*), void* pContext) {
  auto* pWork = new DEFERRED_WORK{pfn, pContext, {}};
  {
    std::lock_guard lock(g_leftBehindLock);
    ForgetEndedLocked();
    for (HANDLE h : g_leftBehind) {
      HANDLE hCopy = nullptr;
      if (DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &hCopy, SYNCHRONIZE, FALSE, 0))
        pWork->threads.push_back(hCopy);
    }
    if (!pWork->threads.empty()) {
      PinDriverLocked();
      ++g_deferredWork;
    }
  }
  if (pWork->threads.empty()) {
    delete pWork;
    pfn(pContext);
    return TRUE;
  }
  HANDLE hRunner = CreateThread(nullptr, 0, RunAfterThreads, pWork, 0, nullptr);
  if (hRunner == nullptr) {
    RunAfterThreads(pWork);  // no thread to wait on: this one waits
    return TRUE;
  }
  CloseHandle(hRunner);
  return FALSE;
}

namespace {
std::atomic<TestHoldHook> g_pfnTestHoldHook{nullptr};
}  // namespace

void SetTestHoldHook(TestHoldHook pfnHook) { g_pfnTestHoldHook.store(pfnHook); }

void TestHold(TestHoldPoint point, DWORD dwArg) {
  if (TestHoldHook pfnHook = g_pfnTestHoldHook.load()) pfnHook(point, dwArg);
}

void CloseEvent(HANDLE* phEvent) {
  if (*phEvent != nullptr) CloseHandle(*phEvent);
  *phEvent = nullptr;
}
