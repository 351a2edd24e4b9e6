// The driver's records: the global modem record `gModem`, one USB_CHANNEL per
// USB interface, and the driver-wide state and settings every part shares.
//
// Lock order (each lock may be taken while holding the ones above it):
//   0. the attach lock (AttachLock, teardown.h): a whole attach, or the
//      teardown that a removal notice runs
//   1. the power lock (gModem.csPower): the idle machinery, bus suspend and
//      resume, the activity signals; recursive, as every critical section
//   2. the control-request lock (QMI_CHANNEL::csControlRequest): one control
//      request at a time on the default pipe
//   2a. the QMI services lock (QMI_CHANNEL::csServices), then the QMI_ device's
//      list lock, then a transaction object's pending-list lock before its
//      free-list lock (qmitrans.h)
//   3. a serial channel's locks, in their own order (serial.h): the handle
//      lock, the modem-status lock, the channel lock
//   4. the open-count lock (gModem.csOpenCount): actualOpennedPortCnt
//   5. the QMI response lock, the ring locks, the allocator lock, the hex-dump
//      lock, the serial open-handle table's lock, a serial channel's settings
//      lock: leaves
// The USB host stack's own locks are never held when the driver runs.
#pragma once

#include <atomic>

#include "helpers.h"
#include "plainlink.h"
#include "qmi.h"
#include "usbdi.h"
#include "windows.h"

#define USBMODEM_VERSION u"2.3.0.248"
#define KW_ROOT_KEY u"Software\\Halvard Inc"
#define KW_DRIVER_KEY KW_ROOT_KEY u"\\USB"
#define KW_DEVICE_KEY_PREFIX KW_ROOT_KEY u"\\KWOrlo"
#define KW_CDMADATA_KEY KW_ROOT_KEY u"\\RIL\\CDMAData"
#define KW_PRESENCE_EVENT u"activelow_vekmdmreset_signal"

// The module maker's vendor id and the product ids of its modules in normal
// (non-download) mode that this driver serves.
#define KW_VENDOR_ID 0x3D21
inline constexpr WORD kAcceptedProductIds[] = {0x9001, 0x9011, 0x68C0, 0x9041, 0x9021};
static_assert(sizeof(kAcceptedProductIds) / sizeof(kAcceptedProductIds[0]) == 5, "five product ids");

#define KW_FUNCTION_CHARS 16  // USB_CHANNEL::Function (the registry read takes 16 bytes)
#define KW_MAX_KEY_CHARS 128  // the module setting path

struct COMMPORT_MDD;  // the serial channel record (serial.h)

// One USB interface (all but the Plainlink interface); LocalAlloc'd zero-filled.
struct USB_CHANNEL {
  USB_CHANNEL* Next;
  USB_CHANNEL* Prev;
  struct USB_MODEM* Owner;
  WCHAR Function[KW_FUNCTION_CHARS];
  COMMPORT_MDD* pCommportMdd;  // the VEK_ record, NULL for "PDP" and "UNSUPPORTED"
  void* pPdpAdapter;           // the network adapter's record on the "PDP" channel
  // The endpoints' descriptors, null when absent: they point at the copies
  // below, made at attach, never into the host stack's description of the
  // device, which goes with the device while a thread may still run.
  LPCUSB_ENDPOINT_DESCRIPTOR pInterruptEndpoint;
  LPCUSB_ENDPOINT_DESCRIPTOR pBulkInEndpoint;
  LPCUSB_ENDPOINT_DESCRIPTOR pBulkOutEndpoint;
  USB_ENDPOINT_DESCRIPTOR InterruptEndpoint;
  USB_ENDPOINT_DESCRIPTOR BulkInEndpoint;
  USB_ENDPOINT_DESCRIPTOR BulkOutEndpoint;
  BYTE bBulkInAddress;
  BYTE bBulkOutAddress;
  BYTE bInterruptAddress;
  BYTE bInterfaceNumber;
  BOOL bSetControlLineState;
  USB_PIPE hBulkInPipe;
  USB_PIPE hBulkOutPipe;
  USB_PIPE hInterruptPipe;
  HANDLE hBulkInThread;
  HANDLE hBulkOutThread;
  HANDLE hInterruptThread;
  HANDLE hBulkInStartedEvent;
  HANDLE hBulkOutStartedEvent;
  HANDLE hInterruptStartedEvent;
  HANDLE hActivation;  // of the channel's stream device
  HANDLE hStopEvent;
  HANDLE hBulkInCompleteEvent;
  HANDLE hBulkOutCompleteEvent;
  HANDLE hInterruptCompleteEvent;
  // Set with hBulkOutCompleteEvent by every bulk-out completion; only the GPS
  // command path resets and waits on it, so it never clears the event the
  // bulk-out thread is waiting on.
  HANDLE hCommandSentEvent;
};

// The one module: every device state of the driver lives here.
struct USB_MODEM {
  USB_HANDLE hDevice;  // zero while no module is attached
  LPCUSB_FUNCS lpUSBDIFuncs;
  BYTE bPowerInterfaceNumber;
  HANDLE hPresenceEvent;    // "activelow_vekmdmreset_signal"
  HANDLE hAcInsertedEvent;  // "AC_INSERTED"
  HANDLE hAcEjectedEvent;   // "AC_EJECTED"
  HANDLE hHardwarePresentEvent;  // "VekUsbHardwarePresent"
  HANDLE hHardwareAbsentEvent;   // "VekUsbHardwareAbsent"
  QMI_CHANNEL QmiChannel;
  std::atomic<BOOL> bQmiEnabled;
  PLAINLINK_CHANNEL PlainlinkChannel;
  USB_CHANNEL ChannelList;  // sentinel of the circular list (only Next and Prev are used)
  DWORD dwNumOfInterfaces;
  BOOL bNdisAdapterRegistered;
  BYTE Attributes;
  BYTE ControlCapabilities;
  BYTE DataCapabilities;

  // Internal events (created at attach, closed at removal).
  HANDLE hDeviceCloseEvent;     // manual: the module is gone
  // Set with hDeviceCloseEvent by the teardown, before anything of the
  // instance is closed, and cleared when the next attach makes its objects:
  // whether the module is gone is read here, never from a handle the teardown
  // may be closing.
  std::atomic<BOOL> bDeviceClosed;
  HANDLE hResumeRequestEvent;   // manual: activity wants the bus resumed
  HANDLE hUSBSuspendEvent;      // manual: the bus is (being) selectively suspended
  HANDLE hActivityEvent;        // auto: restarts the idle time-out
  HANDLE hHostSleepPulseEvent;  // manual, pulsed: host sleep changes, idle attempts
  HANDLE hHostAwakeEvent;       // manual: set while the host is awake (g_IsTerminalSuspended clear)
  HANDLE hDeviceResumedEvent;   // manual, initially set: the bus is resumed
  HANDLE hArpReplyEvent;
  HANDLE hDhcpDiscoverEvent;
  HANDLE hDhcpRequestEvent;
  std::atomic<BOOL> bStackPowerEvents;  // the host stack reported a suspend or resume

  HANDLE hActivityThread;
  HANDLE hWakeThread;  // the short thread that asks the system back to on (ActivityThread)

  // Created at attach, deleted at removal (order in the header comment).
  CRITICAL_SECTION csPower;
  CRITICAL_SECTION csOpenCount;
  BOOL bLocksCreated;

  // The context the host stack hands USBDeviceNotifications for the device
  // this instance holds: a number of the attach's own, never 0 and never
  // used twice while the driver is loaded. A notice that names another (one
  // about a device held before, come late) changes nothing. 0 while no
  // attach is in force.
  std::atomic<uintptr_t> notifyContext;
};

extern USB_MODEM gModem;

// ---- driver-wide state (one instance each)
extern HANDLE hInstanceEvent;  // manual, created at load: an attach is in force
extern HMODULE ghModule;

// Settings read at attach (settings.cpp).
extern DWORD gUseNdisConfiguration;
extern BOOL gbMobilePlatform;
extern DWORD gQmiFilteringSupport;
extern DWORD gQmiFilterCnt;  // at most kMaxQmiFilters
inline constexpr DWORD kMaxQmiFilters = 15;
extern DWORD gQmiFilterTable[kMaxQmiFilters];
extern DWORD gdwIdleTimeout;          // ms; 0: the idle machinery is off
extern DWORD gdwSavePowerInD2;
extern DWORD gdwDefaultTransferSize;
extern DWORD gdwResumeDetectInterval;  // ms
extern DWORD gdwEnableDataBundle;
extern DWORD gdwDeviceRemoteWakeup;

// Shared words of the power state.
extern std::atomic<DWORD> gDevicePwrState;         // 0 to 4: D0 to D4
extern std::atomic<DWORD> g_IsTerminalSuspended;   // host sleep: 0 none, 1 totally; written by SetTerminalSuspended
extern std::atomic<BOOL> gNmeaStarted;
extern DWORD actualOpennedPortCnt;                 // under gModem.csOpenCount

#define HOST_SLEEP_NONE 0
#define HOST_SLEEP_TOTALLY 1

// ---- the channel list
void InitChannelList();
void AppendChannel(USB_CHANNEL* pChannel);
void UnlinkChannel(USB_CHANNEL* pChannel);
// The first channel, or the one after pChannel; NULL at the end.
USB_CHANNEL* NextChannel(USB_CHANNEL* pChannel);
#define FOR_EACH_CHANNEL(p) for (USB_CHANNEL* p = NextChannel(nullptr); p != nullptr; p = NextChannel(p))
USB_CHANNEL* FindChannelByFunction(LPCWSTR pszFunction);  // any letter case
USB_CHANNEL* FindChannelByInterface(DWORD dwInterfaceNumber);

// ---- what an attach makes and a removal takes down: the three locks (the
// control-request lock comes with the QMI channel) and the internal events
void CreateInstanceObjects();
void DeleteInstanceObjects();

// ---- helpers of the attach
BOOL IsAnyChannelBusy();
HANDLE GetInstanceEvent();
void SetPdpPacketRecord(void* pRecord);
// TRUE when the module is gone (its teardown has begun, or no attach made
// the close event).
BOOL IsDeviceRemoved();
// IsDeviceRemoved, or the host stack no longer describes the device held: it
// has left and its removal is still to reach the driver (an attach under way
// is told nothing before it returns).
BOOL IsDeviceGone();
BOOL IsEventSet(HANDLE hEvent);
// Waits up to 10 s for a thread to end. One that does not is logged with the
// line (and its argument) and then waited for to its end: a thread is never
// cut off while it may hold a lock or use what the removal frees. Closes the
// handle and clears it.
inline constexpr DWORD kThreadExitTimeoutMs = 10000;
void EndThread(HANDLE* phThread, LPCWSTR pszTimeoutLine, DWORD dwArg);
// The same wait, but a thread that does not end within it is logged and left
// running (never cut off: it may hold a lock): its handle joins the threads
// left behind, the caller's is cleared, and the result is FALSE. Whatever such
// a thread may still reach is freed only through AfterThreadsLeftBehind.
BOOL EndThreadOrLeave(HANDLE* phThread, LPCWSTR pszTimeoutLine, DWORD dwArg);
// Whether a thread left behind still runs.
BOOL ThreadsLeftBehind();
// Whether work that AfterThreadsLeftBehind put off has not finished yet.
BOOL DeferredWorkPending();
// Runs pfn(pContext) at once when no thread left behind still runs, else on a
// thread of its own once every one that runs now has ended; the driver then
// stays loaded for good, so that no code of it goes from under those threads.
// TRUE when it ran at once.
BOOL AfterThreadsLeftBehind(void (*pfn)(void*), void* pContext);
// Closes an event (when there is one) and clears the handle.
void CloseEvent(HANDLE* phEvent);

// ---- test hold points (none in the handset): a test's hook runs on the
// thread that reaches the point, with the point's argument, and may hold it
// there to force an interleaving.
enum class TestHoldPoint {
  AttachWait,              // the attach finds an instance in force or a teardown pending (the wait's number)
  InstanceObjectsDeleted,  // the teardown has closed the instance's locks and events, before it forgets them
  BulkOutThreadStart,      // a serial channel's bulk-out thread starts (its interface number)
  ThreadExitWait,          // a teardown is about to wait for a thread of the instance to end (its thread id)
};
using TestHoldHook = void (*)(TestHoldPoint point, DWORD dwArg);
void SetTestHoldHook(TestHoldHook pfnHook);  // null: none
void TestHold(TestHoldPoint point, DWORD dwArg);

// ---- entry points
extern "C" {
BOOL USBInstallDriver(LPCWSTR szDriverLibFile);
BOOL USBDeviceAttach(USB_HANDLE hDevice, LPCUSB_FUNCS lpUsbFuncs, LPCUSB_INTERFACE lpInterface,
                     LPCWSTR szUniqueDriverId, LPBOOL fAcceptControl, LPCUSB_DRIVER_SETTINGS lpDriverSettings,
                     DWORD dwUnused);
BOOL USBDeviceNotifications(LPVOID lpvNotifyParameter, DWORD dwCode, LPDWORD* dwInfo1, LPDWORD* dwInfo2,
                            LPDWORD* dwInfo3, LPDWORD* dwInfo4);
}
