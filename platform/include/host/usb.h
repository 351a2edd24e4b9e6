// Host control of the USB host stack and its one bus port.
//
// The stack (usbdi.h) carries at most one device at a time on its port. A
// device is an object of the Device interface below: the simulated modem module
// (host/usbmodule.h) or a test's own small device. The bus answers the standard
// requests of the device framework from the device's descriptors (GET_DESCRIPTOR,
// SET/GET_CONFIGURATION, GET_STATUS, SET/CLEAR_FEATURE for endpoint halts and
// remote wake-up, SET_INTERFACE); every class and vendor request goes to the
// device, unless a test scripted the answer.
//
// Tests and scripts can make the next transfers of an endpoint stall, never
// complete (until aborted), end short, end with a given status, or fail to be
// issued; and they read a record of every transfer the drivers issued, control
// requests with their setup packets included.
//
// Start() brings the stack's threads up; the handset launcher calls Boot() at
// boot, which starts the stack and plugs in the device that the registry names
// (HKEY_LOCAL_MACHINE "Software\Halvard Inc\Simulation\Usb": "Device", the
// bare name of the module that carries it, e.g. "OrloApi.dll", whose export
// HrUsbSimulatedDevice returns the device; "Plugged", DWORD, non-zero to plug it
// at boot). Shutdown() unplugs it and stops the stack.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../usbdi.h"

namespace host::usb {

// ---- the device side ----

// A setup packet as values.
struct Setup {
  uint8_t bmRequestType = 0;
  uint8_t bRequest = 0;
  uint16_t wValue = 0;
  uint16_t wIndex = 0;
  uint16_t wLength = 0;

  bool In() const { return (bmRequestType & USB_REQUEST_DEVICE_TO_HOST) != 0; }
  bool operator==(const Setup&) const = default;
};
// The 8 bytes as they travel on the bus.
std::vector<uint8_t> SetupBytes(const Setup& setup);

// A device's answer to a control request: a stall, or an acknowledgement with
// the data stage of an IN request (the bus sends at most wLength bytes).
struct ControlReply {
  bool stall = false;
  std::vector<uint8_t> data;
};

class Device {
 public:
  virtual ~Device() = default;
  // Read when the device is plugged: the 18-byte device descriptor and the
  // whole configuration (configuration, interface, class-specific and endpoint
  // descriptors, wTotalLength bytes). One configuration.
  virtual std::vector<uint8_t> DeviceDescriptor() = 0;
  virtual std::vector<uint8_t> ConfigurationDescriptor() = 0;
  // A string descriptor (empty: the request stalls).
  virtual std::vector<uint8_t> StringDescriptor(uint8_t /*index*/, uint16_t /*language*/) { return {}; }
  // A class or vendor request. `dataOut` is the data stage of an OUT request.
  virtual ControlReply Control(const Setup& setup, const std::vector<uint8_t>& dataOut) = 0;
  // The bytes of one OUT transfer on a bulk or interrupt endpoint.
  virtual void Received(uint8_t endpoint, const std::vector<uint8_t>& data) = 0;
  // The port's events: plugged in, left the bus, suspended or resumed.
  virtual void Plugged() {}
  virtual void Unplugged() {}
  virtual void PowerChanged(bool /*suspended*/) {}
};

// Builders of descriptor bytes for devices.
std::vector<uint8_t> DeviceDescriptorBytes(uint16_t vendor, uint16_t product, uint16_t release, uint8_t deviceClass,
                                           uint8_t subClass, uint8_t protocol, uint8_t maxPacket0 = 64);
struct EndpointSpec {
  uint8_t address;     // with USB_ENDPOINT_DIRECTION_MASK for IN
  uint8_t type;        // USB_ENDPOINT_TYPE_BULK or USB_ENDPOINT_TYPE_INTERRUPT
  uint16_t maxPacket;
  uint8_t interval = 0;
};
struct InterfaceSpec {
  uint8_t number;
  uint8_t interfaceClass, subClass, protocol;
  std::vector<uint8_t> classSpecific;  // descriptors placed after the interface descriptor
  std::vector<EndpointSpec> endpoints;
};
// The configuration descriptor (value 1) with its interfaces and endpoints.
std::vector<uint8_t> ConfigurationBytes(uint8_t attributes, uint8_t maxPower, const std::vector<InterfaceSpec>& interfaces);

// Called by the plugged device (from any thread): queues one piece of data for
// an IN endpoint. Each piece ends with a short packet, so one IN transfer takes
// at most one piece; a transfer smaller than the piece takes its first bytes
// and the rest waits for the next transfer. False when nothing is plugged or
// the device has no such IN endpoint.
bool Send(uint8_t endpoint, std::vector<uint8_t> data);
// Bytes still queued for an IN endpoint (not yet taken by a transfer).
size_t Queued(uint8_t endpoint);
// Drops what is queued for an IN endpoint.
void DropQueued(uint8_t endpoint);

// ---- the stack ----

// Starts the stack's threads (idempotent).
void Start();
// Unplugs the device (if any, with its removal delivered) and stops the threads.
void Stop();
// Start() and the device the registry names, plugged when "Plugged" says so.
// False (with *error) when the named module or its device cannot be had.
bool Boot(std::string* error = nullptr);
// Unplugs and stops, releasing the module Boot loaded.
void Shutdown();

// Puts a device on the port: the stack enumerates it on its hub thread and
// offers it to the registered drivers. False when a device is already plugged
// or the stack is not started. The device must stay alive until it has been
// unplugged (Unplug returned, or its Unplugged() ran).
bool Plug(std::shared_ptr<Device> device);
// Plugs the device that HKLM "Software\Halvard Inc\Simulation\Usb" "Device"
// names, loading its module. False (with *error) when it cannot.
bool PlugConfigured(std::string* error = nullptr);
// The device leaves the bus: its pending transfers end with
// USB_DEVICE_GONE_ERROR, issue calls fail, the driver that holds it gets
// USB_CLOSE_DEVICE on the hub thread and is released. Returns once the
// removal is queued; WaitIdle() waits for it to be delivered.
bool Unplug();
bool IsPlugged();

// Waits (in real time, at most realTimeoutMs) until the hub thread has nothing
// left to do: the last plug's attach or the last removal has been delivered.
bool WaitIdle(uint32_t realTimeoutMs = 30000);
// Waits (in real time, at most realTimeoutMs) until every transfer completion
// routine that is due has run. Tests that move a manual clock call it first,
// so that a completion that has already happened is not taken for a time-out.
bool WaitCompletions(uint32_t realTimeoutMs = 30000);
// Whether the hub thread is delivering a plug, a removal or a port event in
// real time: it has one to deliver and is not blocked in a wait of the host
// layer (a driver's pause on the clock, or a wait on another thread). A test
// that moves a manual clock stands meanwhile, so that a slow machine does not
// make the device's coming or going late in handset time.
bool Delivering();
// Deliveries held back: while held, the hub thread stops before its next
// plug, removal or port event, at work (not blocked in a wait), as a loaded
// machine keeps it from running. WaitDeliveryHeld waits, in real time, until
// it stands there.
void HoldDeliveries(bool hold);
bool WaitDeliveryHeld(uint32_t realTimeoutMs = 30000);

// Removal notices held back: while held, a removal is delivered (the driver
// released, its transfers and pipes gone) without telling the driver's
// notification routines, which keep what they were registered with; the
// held notices reach them when the test delivers them (on the calling
// thread), as a stack that reports a removal late, after the next device has
// come. Deliver returns how many notices it gave.
void HoldRemovalNotices(bool hold);
size_t DeliverHeldRemovalNotices();

// The driver that took the device (its registry key name, e.g. "usbmodem"),
// empty while none holds it.
std::u16string Owner();
// The attach calls of the last plug, in order: which driver was asked and what it answered.
struct AttachCall {
  std::u16string driver;   // key name
  std::u16string dll;
  bool interfaceLevel = false;
  uint8_t interfaceNumber = 0;
  USB_DRIVER_SETTINGS settings{};
  bool returned = false;   // what USBDeviceAttach returned
  bool accepted = false;   // *fAcceptControl afterwards
};
std::vector<AttachCall> AttachCalls();

// Whether the table given to drivers offers selective suspend and resume
// (default: yes). Read at each attach.
void SetSelectiveSuspend(bool offered);
// The next `times` suspend (or resume) calls of a driver fail.
void FailSuspend(unsigned times = 1);
void FailResume(unsigned times = 1);
bool IsSuspended();
// Every suspend and resume call of a driver, in order.
struct PowerCall {
  bool suspend;
  uint8_t interfaceNumber;
  bool succeeded;
};
std::vector<PowerCall> PowerCalls();
// System suspend and resume: the stack suspends (resumes) the device itself and
// tells the driver with USB_SUSPENDED_DEVICE (USB_RESUMED_DEVICE).
bool SystemSuspend();
bool SystemResume();
// The device signals resume while suspended: allowed only once the driver
// enabled remote wake-up (SET_FEATURE); the stack resumes the bus and tells the
// driver with USB_RESUMED_DEVICE. False when not suspended or not enabled.
bool RemoteWakeup();
bool RemoteWakeupEnabled();
// Whether an endpoint is halted (stalled and not yet cleared).
bool IsHalted(uint8_t endpoint);

// ---- faults and scripted answers ----

enum class FaultKind {
  Stall,      // completes with USB_STALL_ERROR; a bulk or interrupt endpoint stays halted
  Timeout,    // never completes; only an abort, a close or the removal ends it
  Short,      // moves at most `bytes` bytes (IN: the rest of the device's piece is lost)
  Status,     // completes at once with `status` and no bytes
  NotIssued,  // the issue call fails (NULL) with `error` as the last error
};
struct Fault {
  FaultKind kind = FaultKind::Stall;
  DWORD bytes = 0;
  DWORD status = USB_DEVICE_NOT_RESPONDING_ERROR;
  DWORD error = ERROR_GEN_FAILURE;
  // Control transfers only: the fault waits for a request with this bRequest
  // (and this bmRequestType when given); others pass.
  std::optional<uint8_t> request;
  std::optional<uint8_t> requestType;
};
// The next `times` transfers on the endpoint (its address with the direction
// bit; 0 for control transfers on the default pipe) meet the fault. Faults of
// one endpoint are used in the order they were given.
void InjectFault(uint8_t endpoint, const Fault& fault, unsigned times = 1);
void ClearFaults();

// The next `times` control requests that match are answered with `reply`
// without asking the device.
struct ControlMatch {
  uint8_t bmRequestType = 0;
  uint8_t bRequest = 0;
  std::optional<uint16_t> wValue;
  std::optional<uint16_t> wIndex;
};
void ScriptControl(const ControlMatch& match, const ControlReply& reply, unsigned times = 1);
void ClearScripts();

// ---- the record ----

enum class TransferKind { Control, Bulk, Interrupt };
enum class Outcome {
  Pending,    // issued, not complete yet
  Completed,  // ended with `status` (an error status included)
  Aborted,    // ended by an abort or a close
  Gone,       // ended by the device's removal
  NotIssued,  // the issue call failed
};
struct Transfer {
  uint64_t sequence = 0;
  TransferKind kind = TransferKind::Control;
  uint8_t endpoint = 0;        // 0 for the default pipe
  std::optional<Setup> setup;  // control transfers
  DWORD flags = 0;
  DWORD length = 0;            // the buffer size asked for
  std::vector<uint8_t> data;   // OUT: the bytes the device took; IN: the bytes delivered
  Outcome outcome = Outcome::Pending;
  DWORD status = USB_NOT_COMPLETE_ERROR;
  bool in() const { return (endpoint & USB_ENDPOINT_DIRECTION_MASK) != 0 || (setup && setup->In()); }
};
// Every transfer issued since the last ClearRecord, oldest first (the record
// keeps the newest 4096).
std::vector<Transfer> Record();
// The control transfers alone.
std::vector<Transfer> ControlRecord();
void ClearRecord();

// Back to a fresh bus: faults, scripts, power calls, record and settings
// cleared (the device and the stack's threads are not touched).
void ResetControls();

}  // namespace host::usb
