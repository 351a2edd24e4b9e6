// The driver's layer over the USB driver interface: pipes, one bulk-out
// transfer with a time-out, control and vendor requests to the module, the
// interrupt threads, and the power management of the bus.
#pragma once

#include "usbmodem.h"

// ---- the control requests of SendInitControlRequests
enum KW_MODEM_REQUEST : DWORD {
  KW_MODEM_INDEX_ZERO = 0,  // defines no request
  KW_MODEM_SET_LINE_CODING = 1,
  KW_MODEM_SET_CONTROL_LINE_STATE = 2,
  KW_MODEM_ENABLE_RING_INDICATION = 3,  // defines no request and is never issued
  KW_MODEM_GET_LINE_CODING = 4,
  KW_MODEM_CLEAR_EP_FEATURE = 5,  // the channel argument is an endpoint address
  KW_MODEM_CLEAR_DEVICE_REMOTE_WAKEUP = 6,
  KW_MODEM_ENABLE_DATA_BUNDLE = 7,
  KW_MODEM_SET_DEVICE_REMOTE_WAKEUP = 8,
};

// How a row's wValue and wIndex are made.
enum class RequestValue : BYTE { Fixed, DtrFromArgument };
enum class RequestIndex : BYTE { Fixed, Channel };

// One row: the request's whole setup packet and data stage.
struct ControlRequestRow {
  DWORD code;
  const char16_t* name;
  bool defined;  // false: no request is sent for the code
  BYTE bmRequestType;
  BYTE bRequest;
  RequestValue valueRule;
  WORD wValue;
  RequestIndex indexRule;
  WORD wLength;
};
// {code, name, defined, bmRequestType, bRequest, wValue rule, wValue, wIndex rule, wLength}
inline constexpr ControlRequestRow kControlRequests[] = {
    {KW_MODEM_INDEX_ZERO, u"index zero", false, 0, 0, RequestValue::Fixed, 0, RequestIndex::Fixed, 0},
    {KW_MODEM_SET_LINE_CODING, u"KW_MODEM_SET_LINE_CODING", true, 0x21, 0x20, RequestValue::Fixed, 0,
     RequestIndex::Channel, 7},
    {KW_MODEM_SET_CONTROL_LINE_STATE, u"KW_MODEM_SET_CONTROL_LINE_STATE", true, 0x21, 0x22,
     RequestValue::DtrFromArgument, 0, RequestIndex::Channel, 0},
    {KW_MODEM_ENABLE_RING_INDICATION, u"KW_MODEM_ENABLE_RING_INDICATION", false, 0, 0, RequestValue::Fixed, 0,
     RequestIndex::Fixed, 0},
    {KW_MODEM_GET_LINE_CODING, u"KW_MODEM_GET_LINE_CODING", true, 0xA1, 0x21, RequestValue::Fixed, 0,
     RequestIndex::Channel, 7},
    {KW_MODEM_CLEAR_EP_FEATURE, u"KW_MODEM_CLEAR_EP_FEATURE", true, 0x02, 0x01, RequestValue::Fixed, 0,
     RequestIndex::Channel, 0},
    {KW_MODEM_CLEAR_DEVICE_REMOTE_WAKEUP, u"KW_MODEM_CLEAR_DEVICE_REMOTE_WAKEUP", true, 0x00, 0x01,
     RequestValue::Fixed, 1, RequestIndex::Fixed, 0},
    {KW_MODEM_ENABLE_DATA_BUNDLE, u"KW_MODEM_ENABLE_DATA_BUNDLE", true, 0xC0, 0x02, RequestValue::Fixed, 1,
     RequestIndex::Fixed, 1},
    {KW_MODEM_SET_DEVICE_REMOTE_WAKEUP, u"KW_MODEM_SET_DEVICE_REMOTE_WAKEUP", true, 0x00, 0x03, RequestValue::Fixed, 1,
     RequestIndex::Fixed, 0},
};
static_assert(sizeof(kControlRequests) / sizeof(kControlRequests[0]) == 9, "codes 0 to 8");
constexpr bool ControlRowsInOrder() {
  for (DWORD i = 0; i < 9; ++i)
    if (kControlRequests[i].code != i) return false;
  return true;
}
static_assert(ControlRowsInOrder(), "the table is indexed by the code");

inline constexpr DWORD kInitRequestAttempts = 8;
inline constexpr DWORD kInitRequestRetryMs = 200;
inline constexpr DWORD kVendorSettleMs = 10;
inline constexpr DWORD kBulkOutTimeoutMs = 10000;
inline constexpr DWORD kResumeWaitMs = 1000;
inline constexpr DWORD kInterruptTransferSize = 64;

// ---- pipes and transfers
USB_PIPE OpenBulkPipe(LPCUSB_ENDPOINT_DESCRIPTOR pEndpoint);
USB_PIPE OpenInterruptPipe(LPCUSB_ENDPOINT_DESCRIPTOR pEndpoint);
BOOL ResetPipe(USB_PIPE hPipe);
// One bulk-out transfer of n bytes; TRUE only when the module took them.
BOOL TransmitBytes(USB_CHANNEL* pChannel, const BYTE* pData, DWORD n);
// A completion routine that sets the event passed as its parameter.
DWORD SetEventOnCompletion(LPVOID hEvent);

// ---- control and vendor requests
BOOL SendInitControlRequests(DWORD dwChannel, DWORD dwCode, DWORD dwValue);
BOOL SendHostToInterfaceCommandSync(const USB_DEVICE_REQUEST* pSetup, BYTE* pBuffer, DWORD dwFlags, DWORD dwSettleMs);
// Device state 1 to 4 from the module's value 0 to 3.
BOOL GetModemDeviceState(DWORD* pdwState);
BOOL VendorDataRequest(const DWORD adwWords[9]);
BOOL VendorWriteRequest();
BOOL GetNmeaMode(BYTE abMode[2]);
BOOL SetNmeaMode(BOOL bStart);

// ---- power management
BOOL EnsurePortResumed(DWORD dwTimeoutMs);
BOOL VEKUSBPowerControl(BOOL bEnable, BOOL bSuspend, BOOL* pbState);
BOOL UsbSetHostSleepPowerState(DWORD dwSleep);
// Records the host's sleep state: the flag and the awake event change together,
// so a thread that saw the host asleep and then waits on the awake event cannot
// miss a wake that came in between (a pulse alone would be lost).
void SetTerminalSuspended(DWORD dwSleep);
// For a device power request to dwDx: sets the host's sleep state, logging a
// failure. What UsbSetHostSleepPowerState returned.
BOOL SetHostSleepForPowerState(DWORD dwSleep, DWORD dwDx);
// The line a device logs when it has handled a power request.
void LogPowerSetHandled(DWORD dwNew, DWORD dwPrev, DWORD dwOpen, BOOL bStatus);
struct COMMPORT_MDD;
BOOL SendSyncGPSCommand(COMMPORT_MDD* pMdd, BOOL bStop);
void SignalPortActivity(BOOL bResumed);
void KickIdleTimer();
void SignalPortSuspend(BOOL bDone);
DWORD ActivityThread(LPVOID pModem);

// ---- interrupt endpoints
void HandleCdcNotification(USB_MODEM* pModem, const BYTE* pNotification, DWORD dwLength);
DWORD InterruptThread(LPVOID pChannel);
DWORD InterruptPlainlinkThread(LPVOID pPlainlink);
