// USBDeviceNotifications and the teardown of an instance: every thread ended,
// every event, device, registry value and record of the attach gone, and the
// instance event reset so that a new attach may proceed.
#include "miniport.h"
#include "serial.h"
#include "teardown.h"
#include "transport.h"

namespace {

// Step 2: the named events tell the others the module is gone.
void WithdrawNamedEvents() {
  if (gModem.hHardwarePresentEvent != nullptr && gModem.hHardwareAbsentEvent != nullptr) {
    ResetEvent(gModem.hHardwarePresentEvent);
    SetEvent(gModem.hHardwareAbsentEvent);
  }
  CloseEvent(&gModem.hHardwarePresentEvent);
  CloseEvent(&gModem.hHardwareAbsentEvent);
  if (gModem.hAcInsertedEvent != nullptr) ResetEvent(gModem.hAcInsertedEvent);
  CloseEvent(&gModem.hAcInsertedEvent);
  if (gModem.hAcEjectedEvent != nullptr) PulseEvent(gModem.hAcEjectedEvent);
  CloseEvent(&gModem.hAcEjectedEvent);
  if (gModem.hPresenceEvent != nullptr) ResetEvent(gModem.hPresenceEvent);
  CloseEvent(&gModem.hPresenceEvent);
}

// Step 4: the network adapter and the driver's own QMI clients.
void StopPacketServices() {
  if (gModem.bNdisAdapterRegistered) {
    RegDeleteValueAt(HKEY_CURRENT_USER, KW_ROOT_KEY, u"MiniportName");
    NKDbgPrintfW(u"usbmodem Calling NdisDeregisterAdapter\r\n");
    const DWORD dwStatus = DeregisterNdisAdapter();
    if (dwStatus != 0) {
      NKDbgPrintfW(u"usbmodem NdisDeregisterAdapter failed nstatus = %d\r\n", dwStatus);
    } else {
      NKDbgPrintfW(u"usbmodem NdisDeregisterAdapter OK\r\n");
      gModem.bNdisAdapterRegistered = FALSE;
    }
  }
  // Whichever started (the adapter's pair, or the handheld's WDS client).
  StopWdsService();
  StopDmsService();
}

// Steps 5 and 6, and the threads of step 8: every thread of the instance is
// told to end and given its 10 s. One that does not end is left running.
void EndInstanceThreads() {
  EndThreadOrLeave(&gModem.hActivityThread, u"usbmodem hActivityThread exit timeout\r\n", 0);
  EndThreadOrLeave(&gModem.hWakeThread, u"usbmodem wake thread exit timeout\r\n", 0);
  FOR_EACH_CHANNEL(p) {
    SetEvent(p->hStopEvent);
    EndThreadOrLeave(&p->hBulkInThread, u"usbmodem BulkInThread, channel %d exit timeout\r\n", p->bInterfaceNumber);
    EndThreadOrLeave(&p->hBulkOutThread, u"usbmodem BulkOutThread, channel %d exit timeout\r\n", p->bInterfaceNumber);
    EndThreadOrLeave(&p->hInterruptThread, u"usbmodem InterruptThread, channel %d exit timeout\r\n", p->bInterfaceNumber);
  }
  PLAINLINK_CHANNEL& plainlink = gModem.PlainlinkChannel;
  if (plainlink.bInitialized) {
    SetEvent(plainlink.hStopEvent);
    const DWORD n = plainlink.bInterfaceNumber;
    EndThreadOrLeave(&plainlink.hBulkInThread, u"usbmodem BulkInPlainlinkThread, channel %d exit timeout\r\n", n);
    EndThreadOrLeave(&plainlink.hBulkOutThread, u"usbmodem BulkOutPlainlinkThread, channel %d exit timeout\r\n", n);
    EndThreadOrLeave(&plainlink.hInterruptThread, u"usbmodem InterruptThread, channel %d exit timeout\r\n", n);
  }
  QMI_CHANNEL& qmi = gModem.QmiChannel;
  if (qmi.bInitialized) {
    SetEvent(qmi.hStopEvent);
    EndThreadOrLeave(&qmi.hQmiThread, u"usbmodem QmiThread exit timeout\r\n", 0);
  }
}

// Step 6's rest for one channel, once its threads are gone.
void CloseChannelObjects(USB_CHANNEL* p) {
  for (HANDLE* h : {&p->hBulkInStartedEvent, &p->hBulkOutStartedEvent, &p->hInterruptStartedEvent, &p->hStopEvent,
                    &p->hBulkInCompleteEvent, &p->hBulkOutCompleteEvent, &p->hInterruptCompleteEvent, &p->hCommandSentEvent})
    CloseEvent(h);
  for (USB_PIPE* pipe : {&p->hBulkInPipe, &p->hBulkOutPipe, &p->hInterruptPipe}) {
    if (*pipe != nullptr) gModem.lpUSBDIFuncs->lpClosePipe(*pipe);
    *pipe = nullptr;
  }
}

// Steps 6 to 11 after the threads: everything they could reach goes. Put
// off until threads left behind have ended, it still runs beside no attach
// (one waits for it to its end): what it takes down is the instance it was
// started for.
void FinishTeardown(void* pCause) {
  const auto cause = static_cast<TeardownCause>(reinterpret_cast<uintptr_t>(pCause));
  FOR_EACH_CHANNEL(p) { CloseChannelObjects(p); }
  FOR_EACH_CHANNEL(p) {
    if (p->hActivation != nullptr) DeactivateDevice(p->hActivation);
    p->hActivation = nullptr;
  }
  CleanupPlainlinkChannel();  // set up only in the Plainlink configuration
  // The channel was set up whenever QMI was enabled at the start, also when
  // the version query later switched QMI off: it is taken down in both cases.
  CleanupQMIChannel();
  QMI_CHANNEL& qmi = gModem.QmiChannel;
  if (qmi.hActivation != nullptr && !DeactivateDevice(qmi.hActivation)) NKDbgPrintfW(u"usbmodem Deactivate QMI1: failed\r\n");
  qmi.hActivation = nullptr;

  DeleteControlRequestLock();
  DeleteInstanceObjects();
  if (cause == TeardownCause::FailedAttach && gModem.lpUSBDIFuncs != nullptr) {
    gModem.lpUSBDIFuncs->lpUnRegisterNotificationRoutine(gModem.hDevice, USBDeviceNotifications,
                                                         reinterpret_cast<LPVOID>(gModem.notifyContext.load()));
    gModem.lpUSBDIFuncs = nullptr;
  }
  gModem.notifyContext = 0;  // a notice of this device that still comes changes nothing

  gModem.hDevice = nullptr;
  while (USB_CHANNEL* p = NextChannel(nullptr)) {
    UnlinkChannel(p);
    if (LocalFree(p) != nullptr)
      NKDbgPrintfW(u"usbmodem USBDeviceNotifications: Failed to free memory at 0x%x.\r\n",
                   static_cast<DWORD>(reinterpret_cast<uintptr_t>(p)));
  }
  gModem.bQmiEnabled = FALSE;
  SetTerminalSuspended(HOST_SLEEP_NONE);
  ResetEvent(hInstanceEvent);  // a new attach may proceed
  DisplayMemoryStatus();
  if (cause == TeardownCause::Removal)
    NKDbgPrintfW(u"usbmodem: Device Removed @ tc = %d, gMemoryCounter = %d bytes\r\n", GetTickCount(),
                 gMemoryCounter.load());
}

// Whether a notice with this context is about the device of the instance in
// force, and that instance's teardown has not begun.
bool IsNoticeForInstance(LPVOID pContext) {
  const uintptr_t context = reinterpret_cast<uintptr_t>(pContext);
  return context != 0 && context == gModem.notifyContext && !IsDeviceRemoved();
}

}  // namespace

CRITICAL_SECTION* AttachLock() {
  // Made at its first use and kept as long as the module.
  static struct Lock {
    Lock() { InitializeCriticalSection(&cs); }
    ~Lock() { DeleteCriticalSection(&cs); }
    CRITICAL_SECTION cs;
  } lock;
  return &lock.cs;
}

void TearDownInstance(TeardownCause cause) {
  if (cause == TeardownCause::Removal) {
    NKDbgPrintfW(u"usbmodem: !!! Device removed !!! \r\n");
    NKDbgPrintfW(u"Signal driver that device has been removed.\r\n");
  }
  gModem.bDeviceClosed = TRUE;
  SetEvent(gModem.hDeviceCloseEvent);
  if (cause == TeardownCause::Removal) NKDbgPrintfW(u"Signal API that device has been removed.\r\n");
  WithdrawNamedEvents();
  RegDeleteValueAt(HKEY_CURRENT_USER, KW_ROOT_KEY, u"DeviceID");
  StopPacketServices();
  // A thread that outlived its time-out does not hold the removal up: the
  // rest is done once it has ended, and until then the instance stays in
  // force (an attach waits for it, as for any teardown), so that nothing the
  // thread may still reach is freed or reused under it.
  EndInstanceThreads();
  if (ThreadsLeftBehind()) SetEvent(hInstanceEvent);
  AfterThreadsLeftBehind(FinishTeardown, reinterpret_cast<void*>(static_cast<uintptr_t>(cause)));
}

extern "C" BOOL USBDeviceNotifications(LPVOID lpvNotifyParameter, DWORD dwCode, LPDWORD*, LPDWORD*, LPDWORD*,
                                       LPDWORD*) {
  switch (dwCode) {
    case USB_CLOSE_DEVICE: {
      // A removal that comes after the module is back (the notice of a device
      // held before) never takes the new attach down. The look and the
      // teardown are one step for an attach: one that starts meanwhile waits
      // for the teardown to end, rather than finding the instance still in
      // force and taking it down a second time, and then setting the module
      // up for this teardown to take down as it goes on.
      Hold lock(AttachLock());
      if (!IsNoticeForInstance(lpvNotifyParameter)) {
        NKDbgPrintfW(u"usbmodem USBDeviceNotifications: removal of a device no longer held, ignored\r\n");
        return TRUE;
      }
      TearDownInstance(TeardownCause::Removal);
      return TRUE;
    }
    case USB_SUSPENDED_DEVICE:
      if (!IsNoticeForInstance(lpvNotifyParameter)) return FALSE;
      gModem.bStackPowerEvents = TRUE;
      SetEvent(gModem.hUSBSuspendEvent);
      return FALSE;
    case USB_RESUMED_DEVICE:
      if (!IsNoticeForInstance(lpvNotifyParameter)) return FALSE;
      gModem.bStackPowerEvents = TRUE;
      SetEvent(gModem.hResumeRequestEvent);
      return FALSE;
    default:
      NKDbgPrintfW(u"usbmodem Unhandled USB notification dwCode = %d\r\n", dwCode);
      return FALSE;
  }
}
