// Inside of the USB host stack: the one bus port, its device, the handles the
// drivers hold, the record, and the stack's two threads.
//
// Lock order: the device lock (serialises every call into the Device) is taken
// before the bus lock; the bus lock is a leaf towards the rest of the host
// layer except the kernel lock (events, thread handles). Neither is held while
// a driver's code runs (attach, notifications, completion routines).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/usb.h"
#include "windows.h"

namespace host::usb::detail {

// The device as described to drivers: the records of usbdi.h, pointing into
// the configuration bytes this object owns.
struct Description {
  Description() = default;
  Description(const Description&) = delete;
  Description& operator=(const Description&) = delete;

  std::vector<uint8_t> deviceBytes;
  std::vector<uint8_t> configBytes;
  USB_DEVICE device{};
  USB_CONFIGURATION config{};
  std::vector<USB_INTERFACE> interfaces;
  std::vector<std::vector<USB_ENDPOINT>> endpoints;  // per interface
};
// Parses the descriptors; false with *why on bytes that do not hold together.
bool Describe(std::vector<uint8_t> deviceBytes, std::vector<uint8_t> configBytes, Description* out, std::string* why);
// The endpoint descriptor of an address in the description, or null.
const USB_ENDPOINT_DESCRIPTOR* FindEndpoint(const Description& d, uint8_t address);

struct TransferState {
  uint64_t id = 0;
  uint64_t gen = 0;        // plug generation of the device
  uint64_t sequence = 0;   // its entry in the record
  TransferKind kind = TransferKind::Control;
  uint8_t endpoint = 0;
  std::optional<Setup> setup;
  std::vector<uint8_t> dataOut;  // control OUT data stage, copied at issue
  DWORD flags = 0;
  DWORD length = 0;
  BYTE* buffer = nullptr;
  LPTRANSFER_NOTIFY_ROUTINE routine = nullptr;
  LPVOID routineParam = nullptr;
  bool complete = false;
  bool stuck = false;       // a Timeout fault: never served
  bool busy = false;        // being served outside the bus lock
  std::optional<DWORD> shortLimit;
  DWORD status = USB_NOT_COMPLETE_ERROR;
  DWORD transferred = 0;
  bool routinePending = false;  // queued on the completion thread, not run yet
};

struct PipeState {
  uint64_t id = 0;
  uint64_t gen = 0;
  USB_ENDPOINT_DESCRIPTOR descriptor{};
};

struct NotifyRoutine {
  LPDEVICE_NOTIFY_ROUTINE routine;
  LPVOID param;
};

class Bus {
 public:
  static Bus& Get();

  // ---- stack control (host/usb.h)
  void Start();
  void Stop();
  bool Plug(std::shared_ptr<Device> device, HMODULE module);
  bool Unplug();
  bool WaitIdle(uint32_t realTimeoutMs);
  bool WaitCompletions(uint32_t realTimeoutMs);
  bool Delivering();
  void HoldDeliveries(bool hold);
  bool WaitDeliveryHeld(uint32_t realTimeoutMs);

  // ---- the USBD entry points (transfer.cpp); each validates its handles
  LPCUSB_DEVICE GetDeviceInfo(USB_HANDLE h);
  bool RegisterNotify(USB_HANDLE h, LPDEVICE_NOTIFY_ROUTINE routine, LPVOID param, bool add);
  USB_TRANSFER IssueControl(USB_HANDLE h, USB_PIPE pipe, LPTRANSFER_NOTIFY_ROUTINE routine, LPVOID param,
                            DWORD flags, const Setup& setup, LPVOID buffer);
  USB_TRANSFER IssueData(USB_PIPE pipe, TransferKind kind, LPTRANSFER_NOTIFY_ROUTINE routine, LPVOID param,
                         DWORD flags, DWORD size, LPVOID buffer);
  bool ResetDefaultPipe(USB_HANDLE h);
  USB_PIPE OpenPipe(USB_HANDLE h, LPCUSB_ENDPOINT_DESCRIPTOR descriptor);
  bool AbortPipe(USB_PIPE pipe, DWORD flags);
  bool ResetPipe(USB_PIPE pipe);
  bool ClosePipe(USB_PIPE pipe);
  bool IsPipeHalted(USB_PIPE pipe, LPBOOL halted);
  bool IsComplete(USB_TRANSFER t);
  bool GetStatus(USB_TRANSFER t, LPDWORD bytes, LPDWORD error);
  bool Abort(USB_TRANSFER t, DWORD flags);
  bool Close(USB_TRANSFER t);
  bool Power(USB_HANDLE h, bool suspend, UCHAR interfaceNumber);

  // ---- device side and controls (controls.cpp)
  bool Send(uint8_t endpoint, std::vector<uint8_t> data);
  size_t Queued(uint8_t endpoint);
  void DropQueued(uint8_t endpoint);
  bool SystemPower(bool suspend);
  bool RemoteWakeup();

  // Guarded by m_lock; controls.cpp reads and writes them under it.
  std::mutex m_lock;
  std::condition_variable m_changed;  // a transfer completed, a routine ran, the hub went idle

  // Port.
  std::shared_ptr<Device> m_device;
  HMODULE m_deviceModule = nullptr;  // held while the device is plugged (PlugConfigured)
  uint64_t m_gen = 0;                // generation of the current (or last) device
  uint64_t m_detachedGen = 0;        // the last generation whose removal the drivers were told of
  bool m_present = false;
  bool m_suspended = false;
  bool m_remoteWakeup = false;
  uint8_t m_configuration = 0;
  std::set<uint8_t> m_halted;
  std::map<uint8_t, std::deque<std::vector<uint8_t>>> m_inQueues;
  std::shared_ptr<Description> m_description;

  // The driver that holds the device.
  std::u16string m_owner;
  HMODULE m_ownerModule = nullptr;
  std::vector<NotifyRoutine> m_notify;
  std::vector<AttachCall> m_attachCalls;
  bool m_holdRemovals = false;                // removal notices held back (a test control)
  std::vector<NotifyRoutine> m_heldRemovals;  // to be delivered late

  // Handles.
  uint64_t m_nextId = 1;
  std::map<uint64_t, PipeState> m_pipes;
  std::map<uint64_t, TransferState> m_transfers;

  // Controls.
  bool m_selectiveSuspend = true;
  unsigned m_failSuspend = 0;
  unsigned m_failResume = 0;
  std::vector<PowerCall> m_powerCalls;
  std::map<uint8_t, std::deque<Fault>> m_faults;
  struct Script {
    ControlMatch match;
    ControlReply reply;
  };
  std::deque<Script> m_scripts;

  // Record.
  std::deque<Transfer> m_record;
  uint64_t m_recordBase = 0;  // sequence of m_record.front()
  uint64_t m_nextSequence = 0;
  Transfer* RecordEntryLocked(uint64_t sequence);
  // Appends an entry (given its sequence) and keeps the record at its bound.
  void PushRecordLocked(Transfer entry);

  // Serialises calls into the device (before m_lock).
  std::mutex m_deviceLock;

 private:
  Bus() = default;

  // Threads: the hub thread runs attach, removal and notices in order; the
  // completion thread runs transfer completion routines in order.
  struct Work {
    std::function<void()> run;
  };
  static DWORD HubMain(LPVOID self);
  static DWORD CompletionMain(LPVOID self);
  void PostHubLocked(std::function<void()> work);

  bool ValidDeviceLocked(USB_HANDLE h) const;
  PipeState* PipeLocked(USB_PIPE pipe);
  TransferState* TransferLocked(USB_TRANSFER t);
  std::optional<Fault> TakeFaultLocked(uint8_t endpoint, const std::optional<Setup>& setup);
  TransferState& NewTransferLocked(TransferKind kind, uint8_t endpoint, DWORD flags, DWORD length, LPVOID buffer,
                                   LPTRANSFER_NOTIFY_ROUTINE routine, LPVOID param, const std::optional<Setup>& setup);
  void RecordNotIssuedLocked(TransferKind kind, uint8_t endpoint, DWORD flags, DWORD length,
                             const std::optional<Setup>& setup);
  void CompleteLocked(TransferState& t, DWORD status, DWORD transferred, Outcome outcome);
  bool ApplyFaultLocked(TransferState& t, const std::optional<Fault>& fault, bool haltable);
  USB_TRANSFER FinishIssue(std::unique_lock<std::mutex>& lock, uint64_t id);
  // Serves pending control and OUT transfers (calling the device outside the
  // bus lock) and pending IN transfers from the queues, while the device is
  // present and not suspended.
  void ServicePending(std::unique_lock<std::mutex>& lock);
  void ServeInLocked(uint8_t endpoint);
  void ServeInAllLocked();
  ControlReply Answer(const Setup& setup, const std::vector<uint8_t>& dataOut, uint64_t gen);
  ControlReply StandardRequest(Device& device, const Setup& setup, uint64_t gen);

  // Tells the device; after a resume, serves what waited.
  void PowerChanged(const std::shared_ptr<Device>& device, bool suspended);
  void Enumerate(uint64_t gen);
  void OfferToDrivers(uint64_t gen, const std::shared_ptr<Description>& description);
  bool TryDriver(uint64_t gen, const std::u16string& keyPath, const std::u16string& name, LPCUSB_INTERFACE iface,
                 const USB_DRIVER_SETTINGS& settings, const std::shared_ptr<Description>& description);
  void Detach(uint64_t gen);
  void Notify(uint64_t gen, DWORD code);
  void DrainRoutinesLocked(std::unique_lock<std::mutex>& lock, uint64_t gen);

  HANDLE m_hubThread = nullptr;
  HANDLE m_hubWake = nullptr;
  HANDLE m_completionThread = nullptr;
  HANDLE m_completionWake = nullptr;
  DWORD m_hubThreadId = 0;
  DWORD m_completionThreadId = 0;
  bool m_stopping = false;
  bool m_closing = false;  // Stop() runs: no device is plugged
  bool m_hubBusy = false;
  std::deque<Work> m_hubWork;
  bool m_holdDeliveries = false;  // the hub thread stops before its next work (a test control)
  bool m_deliveryHeld = false;    // it stands there
  struct Completion {
    uint64_t transferId;
    LPTRANSFER_NOTIFY_ROUTINE routine;
    LPVOID param;
  };
  std::deque<Completion> m_completions;
  bool m_completionBusy = false;
};

// The tables handed to drivers.
const USB_FUNCS* FunctionTable(bool selectiveSuspend);

inline USB_HANDLE DeviceHandle(uint64_t gen) { return reinterpret_cast<USB_HANDLE>(static_cast<uintptr_t>(gen)); }
inline uint64_t IdOf(const void* handle) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle)); }

}  // namespace host::usb::detail
