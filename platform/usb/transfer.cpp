// The function table drivers call: device information, pipes, transfers and
// their completion, and the device framework's standard requests.
#include <algorithm>
#include <cstring>

#include "bus.h"

namespace host::usb::detail {

// ---- handles

bool Bus::ValidDeviceLocked(USB_HANDLE h) const { return h != nullptr && IdOf(h) == m_gen && m_present; }

// Returns null for a handle that isn't in the map, which is also how a closed pipe shows up. The
// pointer may belong to a pipe opened on an earlier device, so callers that need a live one
// compare its gen with m_gen as well. Pipe and transfer ids come from the same counter, so one
// kind of handle is never found in the other's map.
PipeState* Bus::PipeLocked(USB_PIPE pipe) {
  auto it = m_pipes.find(IdOf(pipe));
  return it == m_pipes.end() ? nullptr : &it->second;
}

TransferState* Bus::TransferLocked(USB_TRANSFER t) {
  auto it = m_transfers.find(IdOf(t));
  return it == m_transfers.end() ? nullptr : &it->second;
}

// ---- transfers

TransferState& Bus::NewTransferLocked(TransferKind kind, uint8_t endpoint, DWORD flags, DWORD length, LPVOID buffer,
                                      LPTRANSFER_NOTIFY_ROUTINE routine, LPVOID param,
                                      const std::optional<Setup>& setup) {
  // Drawing the sequence and pushing the record must happen under one hold of m_lock:
  // RecordEntryLocked finds an entry by its distance from the first one, so the record has to stay
  // in sequence order without gaps.
  const uint64_t id = m_nextId++;
  TransferState& t = m_transfers[id];
  t.id = id;
  // Ties the transfer to the device present now. ServeInLocked and ServicePending skip transfers
  // of another generation, so a request left over from an unplugged device never reaches its
  // successor.
  t.gen = m_gen;
  t.kind = kind;
  t.endpoint = endpoint;
  t.setup = setup;
  t.flags = flags;
  t.length = length;
  t.buffer = static_cast<BYTE*>(buffer);
  t.routine = routine;
  t.routineParam = param;
  t.sequence = m_nextSequence++;

  PushRecordLocked({.sequence = t.sequence, .kind = kind, .endpoint = endpoint, .setup = setup, .flags = flags,
                    .length = length});
  return t;
}

// Logs an attempt that was refused before a transfer existed. It still uses up a sequence number,
// which keeps the record free of gaps.
void Bus::RecordNotIssuedLocked(TransferKind kind, uint8_t endpoint, DWORD flags, DWORD length,
                                const std::optional<Setup>& setup) {
  PushRecordLocked({.sequence = m_nextSequence++, .kind = kind, .endpoint = endpoint, .setup = setup, .flags = flags,
                    .length = length, .outcome = Outcome::NotIssued});
}

void Bus::PushRecordLocked(Transfer entry) {
  m_record.push_back(std::move(entry));
  // Keeps the newest 4096 entries. m_recordBase moves by one for each entry dropped, so it stays
  // the sequence number of the front entry.
  while (m_record.size() > 4096) {
    m_record.pop_front();
    ++m_recordBase;
  }
}

// Turns a sequence number into an index. With m_recordBase at 904 and 4096 entries, sequence 1000
// is at index 96, while 903 (dropped) and 5000 (not yet made) give null. A long-pending transfer
// can outlive its entry, so callers must check for null.
Transfer* Bus::RecordEntryLocked(uint64_t sequence) {
  if (sequence < m_recordBase || sequence - m_recordBase >= m_record.size()) return nullptr;
  return &m_record[sequence - m_recordBase];
}

// The single place where a transfer ends. The first result wins: aborting or closing a transfer
// that already finished leaves its status, byte count and record alone, and doesn't queue its
// routine a second time.
void Bus::CompleteLocked(TransferState& t, DWORD status, DWORD transferred, Outcome outcome) {
  if (t.complete) return;
  t.complete = true;
  t.status = status;
  t.transferred = transferred;
  if (Transfer* entry = RecordEntryLocked(t.sequence)) {
    entry->outcome = outcome;
    entry->status = status;
    // Control transfers have endpoint 0, so their direction comes from the setup packet. Only IN
    // data is copied to the record here; ServicePending records OUT data itself.
    const bool in = (t.endpoint & USB_ENDPOINT_DIRECTION_MASK) != 0 || (t.setup && t.setup->In());
    if (in && t.buffer != nullptr) entry->data.assign(t.buffer, t.buffer + transferred);
  }
  if (t.routine != nullptr) {
    // The routine is queued, not called, because m_lock is held here. The queue entry carries its
    // own copy of the id, routine and parameter, so it doesn't point into the transfer.
    // routinePending is what Abort and AbortPipe wait on.
    t.routinePending = true;
    m_completions.push_back({t.id, t.routine, t.routineParam});
  }
  m_changed.notify_all();
}

// Takes the first scripted fault for the endpoint that fits and removes it, so each one acts once.
// For control requests, a fault that names a request or request type is passed over unless it
// matches, and stays queued for a later request; one that names neither fits any. Data transfers
// take the front fault without looking at those fields.
std::optional<Fault> Bus::TakeFaultLocked(uint8_t endpoint, const std::optional<Setup>& setup) {
  auto it = m_faults.find(endpoint);
  if (it == m_faults.end()) return std::nullopt;
  for (auto f = it->second.begin(); f != it->second.end(); ++f) {
    if (setup) {
      if (f->request && *f->request != setup->bRequest) continue;
      if (f->requestType && *f->requestType != setup->bmRequestType) continue;
    }
    Fault fault = *f;
    it->second.erase(f);
    return fault;
  }
  return std::nullopt;
}

// Applies a fault that decides the transfer's fate at issue time; true when
// the transfer is settled (completed, or never to be served).
bool Bus::ApplyFaultLocked(TransferState& t, const std::optional<Fault>& fault, bool haltable) {
  if (!fault) return false;
  switch (fault->kind) {
    case FaultKind::Stall:
      // Only data endpoints are halted, so later transfers on them stall too. IssueControl passes
      // false: a stalled control request ends by itself and leaves the next one unaffected.
      if (haltable) m_halted.insert(t.endpoint);
      CompleteLocked(t, USB_STALL_ERROR, 0, Outcome::Completed);
      return true;
    case FaultKind::Status:
      CompleteLocked(t, fault->status, 0, Outcome::Completed);
      return true;
    case FaultKind::Timeout:
      // A stuck transfer is skipped by both serving loops, so it stays incomplete until something
      // such as Abort, AbortPipe or Close ends it. A caller that issued it without a routine or
      // USB_NO_WAIT blocks for that long.
      t.stuck = true;
      return true;
    case FaultKind::Short:
      // Not settled yet: the limit is applied when the transfer is served, where the byte count is
      // known.
      t.shortLimit = fault->bytes;
      return false;
    case FaultKind::NotIssued:
      return false;  // handled before the transfer exists
  }
  return false;
}

// Serves whatever can be served on the caller's own thread, so even an asynchronous transfer may
// be complete before its handle is returned. ServicePending lets go of the lock while it calls the
// device, hence the new lookup by id; null means the transfer was removed in that time.
USB_TRANSFER Bus::FinishIssue(std::unique_lock<std::mutex>& lock, uint64_t id) {
  ServicePending(lock);
  auto it = m_transfers.find(id);
  if (it == m_transfers.end()) return nullptr;
  TransferState& t = it->second;
  // No routine and no USB_NO_WAIT: the call waits for the end of the transfer.
  if (t.routine == nullptr && (t.flags & USB_NO_WAIT) == 0) {
    // Looks the id up on each wake-up instead of using t, since another thread may close the
    // transfer during the wait and leave the reference dangling.
    m_changed.wait(lock, [&] {
      auto found = m_transfers.find(id);
      return found == m_transfers.end() || found->second.complete;
    });
  }
  return reinterpret_cast<USB_TRANSFER>(static_cast<uintptr_t>(id));
}

// Two ways in: a null pipe means the default pipe of device h, otherwise the pipe must be of
// control type and h is ignored. Checks run before the fault is taken, so a call refused for bad
// arguments doesn't use one up. On a null return the reason is in SetLastError, except when the
// transfer disappeared inside FinishIssue.
USB_TRANSFER Bus::IssueControl(USB_HANDLE h, USB_PIPE pipe, LPTRANSFER_NOTIFY_ROUTINE routine, LPVOID param,
                               DWORD flags, const Setup& setup, LPVOID buffer) {
  std::unique_lock lock(m_lock);
  if (pipe != nullptr) {
    PipeState* p = PipeLocked(pipe);
    if (p == nullptr || (p->descriptor.bmAttributes & USB_ENDPOINT_TYPE_MASK) != USB_ENDPOINT_TYPE_CONTROL) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    if (p->gen != m_gen || !m_present) {
      SetLastError(ERROR_DEVICE_REMOVED);
      return nullptr;
    }
  } else if (!ValidDeviceLocked(h)) {
    SetLastError(h != nullptr && IdOf(h) != m_gen ? ERROR_INVALID_HANDLE : ERROR_DEVICE_REMOVED);
    return nullptr;
  }
  if (setup.wLength > 0 && buffer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::optional<Fault> fault = TakeFaultLocked(0, setup);
  if (fault && fault->kind == FaultKind::NotIssued) {
    RecordNotIssuedLocked(TransferKind::Control, 0, flags, setup.wLength, setup);
    SetLastError(fault->error);
    return nullptr;
  }
  TransferState& t = NewTransferLocked(TransferKind::Control, 0, flags, setup.wLength, buffer, routine, param, setup);
  // OUT data is copied at issue time, so the device sees the bytes as they were then. IssueData
  // makes no such copy: its OUT buffer is read when the transfer is served and must stay valid
  // until completion.
  if (!setup.In() && setup.wLength > 0) t.dataOut.assign(t.buffer, t.buffer + setup.wLength);
  ApplyFaultLocked(t, fault, false);
  return FinishIssue(lock, t.id);
}

// Issues a bulk or interrupt transfer. The direction comes from the pipe's endpoint address, not
// from the flags. A null buffer is accepted only with size 0.
USB_TRANSFER Bus::IssueData(USB_PIPE pipe, TransferKind kind, LPTRANSFER_NOTIFY_ROUTINE routine, LPVOID param,
                            DWORD flags, DWORD size, LPVOID buffer) {
  std::unique_lock lock(m_lock);
  PipeState* p = PipeLocked(pipe);
  const uint8_t wanted = kind == TransferKind::Bulk ? USB_ENDPOINT_TYPE_BULK : USB_ENDPOINT_TYPE_INTERRUPT;
  if (p == nullptr || (p->descriptor.bmAttributes & USB_ENDPOINT_TYPE_MASK) != wanted) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (p->gen != m_gen || !m_present) {
    SetLastError(ERROR_DEVICE_REMOVED);
    return nullptr;
  }
  if (size > 0 && buffer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const uint8_t endpoint = p->descriptor.bEndpointAddress;
  const std::optional<Fault> fault = TakeFaultLocked(endpoint, std::nullopt);
  if (fault && fault->kind == FaultKind::NotIssued) {
    RecordNotIssuedLocked(kind, endpoint, flags, size, std::nullopt);
    SetLastError(fault->error);
    return nullptr;
  }
  TransferState& t = NewTransferLocked(kind, endpoint, flags, size, buffer, routine, param, std::nullopt);
  // A fault that settles the transfer takes precedence over the halt: with a Timeout fault the
  // transfer hangs even on a halted pipe. With no fault or a Short one, the halt decides.
  if (!ApplyFaultLocked(t, fault, true) && m_halted.count(endpoint) != 0)
    CompleteLocked(t, USB_STALL_ERROR, 0, Outcome::Completed);  // a halted pipe stalls until it is reset
  return FinishIssue(lock, t.id);
}

// ---- serving transfers

void Bus::ServeInLocked(uint8_t endpoint) {
  // Nothing is lost when serving is impossible: the queued data and the waiting transfers stay
  // where they are until a later call finds the device present, awake and the endpoint not halted.
  if (!m_present || m_suspended || m_halted.count(endpoint) != 0) return;
  auto queue = m_inQueues.find(endpoint);
  if (queue == m_inQueues.end()) return;
  // Pairs queued pieces with waiting transfers, one piece at most per transfer, until either runs
  // out. A 100-byte piece read with 64-byte transfers gives 64 bytes to the first and the
  // remaining 36 to the second; two small pieces are never merged into one transfer.
  while (!queue->second.empty()) {
    TransferState* next = nullptr;
    for (auto& [id, t] : m_transfers) {
      if (t.gen == m_gen && !t.complete && !t.stuck && !t.busy && t.endpoint == endpoint &&
          t.kind != TransferKind::Control) {
        next = &t;
        break;  // the map is ordered by id: the oldest first
      }
    }
    if (next == nullptr) return;
    std::vector<uint8_t>& piece = queue->second.front();
    DWORD n = std::min<DWORD>(static_cast<DWORD>(piece.size()), next->length);
    bool dropRest = false;
    if (next->shortLimit && *next->shortLimit < n) {
      n = *next->shortLimit;
      // An injected short read loses the tail, as opposed to a caller's small buffer, which leaves
      // it for the next transfer. With a limit of 4, a 10-byte piece delivers 4 bytes and the
      // other 6 are dropped.
      dropRest = true;
    }
    if (n > 0) std::memcpy(next->buffer, piece.data(), n);
    const bool fits = n >= piece.size() || dropRest;
    if (fits) {
      queue->second.pop_front();
    } else {
      piece.erase(piece.begin(), piece.begin() + n);
    }
    // A short read still delivers its bytes; only the status differs. 36 bytes into a 64-byte
    // buffer is an underrun unless the caller passed USB_SHORT_TRANSFER_OK.
    const DWORD status =
        n < next->length && (next->flags & USB_SHORT_TRANSFER_OK) == 0 ? USB_DATA_UNDERRUN_ERROR : USB_NO_ERROR;
    CompleteLocked(*next, status, n, Outcome::Completed);
  }
}

void Bus::ServeInAllLocked() {
  for (auto& [endpoint, queue] : m_inQueues)
    if (!queue.empty()) ServeInLocked(endpoint);
}

// Serves all that can be served now, with the device called outside m_lock. Enter with the lock
// held; it is held again on return but may have been released in between, so references and
// iterators obtained earlier must be looked up anew. Several threads may run this at once, and the
// busy flag keeps them from serving the same transfer twice.
void Bus::ServicePending(std::unique_lock<std::mutex>& lock) {
  for (;;) {
    // Checked on every round, because the device can leave or be suspended while the lock is
    // released.
    if (!m_present || m_suspended) return;
    ServeInAllLocked();
    // The oldest control or OUT transfer still waiting for the device; an
    // endpoint whose older transfer is being served keeps its order.
    TransferState* next = nullptr;
    std::set<unsigned> serving;
    for (auto& [id, t] : m_transfers) {
      const bool out = t.kind == TransferKind::Control || (t.endpoint & USB_ENDPOINT_DIRECTION_MASK) == 0;
      if (t.gen != m_gen || t.complete || t.stuck || !out) continue;
      // Control transfers share one lane. 0x100 lies above every 8-bit endpoint address, so it
      // can't clash with an OUT endpoint's lane.
      const unsigned lane = t.kind == TransferKind::Control ? 0x100u : t.endpoint;
      if (t.busy) {
        // Another thread is in the device with this transfer. Blocking its lane stops a younger
        // transfer on the same endpoint from overtaking it, while other endpoints go on being
        // served.
        serving.insert(lane);
      } else if (serving.count(lane) == 0) {
        next = &t;
        break;
      }
    }
    if (next == nullptr) return;
    TransferState& t = *next;
    t.busy = true;
    const uint64_t id = t.id;
    const uint64_t gen = t.gen;
    // Holds a reference so that the device object outlives the call below even if the bus drops it
    // while the lock is released.
    std::shared_ptr<Device> device = m_device;

    if (t.kind == TransferKind::Control) {
      // Copies for use while the lock is released; afterwards the transfer is found again by id
      // rather than through t.
      const Setup setup = *t.setup;
      const std::vector<uint8_t> dataOut = t.dataOut;
      lock.unlock();
      const ControlReply reply = Answer(setup, dataOut, gen);
      lock.lock();
      auto it = m_transfers.find(id);
      if (it == m_transfers.end()) continue;
      TransferState& done = it->second;
      done.busy = false;
      if (done.complete) continue;  // aborted meanwhile
      if (reply.stall) {
        CompleteLocked(done, USB_STALL_ERROR, 0, Outcome::Completed);
      } else if (setup.In()) {
        // The device may answer with more than was asked for. An 18-byte descriptor requested with
        // wLength 8 gives 8 bytes and no underrun, and the caller's buffer is never written beyond
        // wLength.
        DWORD n = std::min<DWORD>(static_cast<DWORD>(reply.data.size()), setup.wLength);
        if (done.shortLimit) n = std::min(n, *done.shortLimit);
        if (n > 0) std::memcpy(done.buffer, reply.data.data(), n);
        const DWORD status =
            n < setup.wLength && (done.flags & USB_SHORT_TRANSFER_OK) == 0 ? USB_DATA_UNDERRUN_ERROR : USB_NO_ERROR;
        CompleteLocked(done, status, n, Outcome::Completed);
      } else {
        DWORD n = setup.wLength;
        if (done.shortLimit) n = std::min(n, *done.shortLimit);
        // The record keeps the whole data stage even when a Short fault lowers the count reported
        // to the caller.
        if (Transfer* entry = RecordEntryLocked(done.sequence)) entry->data = dataOut;
        CompleteLocked(done, USB_NO_ERROR, n, Outcome::Completed);
      }
    } else {
      DWORD n = t.length;
      // A Short fault cuts what the device receives as well as the reported count: 100 bytes with
      // a limit of 30 arrive as 30, and the transfer ends with USB_NO_ERROR and 30 transferred.
      if (t.shortLimit) n = std::min(n, *t.shortLimit);
      std::vector<uint8_t> data(t.buffer, t.buffer + n);
      const uint8_t endpoint = t.endpoint;
      lock.unlock();
      {
        std::lock_guard deviceLock(m_deviceLock);
        if (device) device->Received(endpoint, data);
      }
      lock.lock();
      auto it = m_transfers.find(id);
      if (it == m_transfers.end()) continue;
      TransferState& done = it->second;
      done.busy = false;
      // Recorded even if the transfer was aborted during the call, since the device did get these
      // bytes.
      if (Transfer* entry = RecordEntryLocked(done.sequence)) entry->data = data;
      if (!done.complete) CompleteLocked(done, USB_NO_ERROR, n, Outcome::Completed);
    }
  }
}

// A control request: a scripted answer first, then the device framework's
// standard requests, then the device.
ControlReply Bus::Answer(const Setup& setup, const std::vector<uint8_t>& dataOut, uint64_t gen) {
  std::shared_ptr<Device> device;
  {
    std::lock_guard lock(m_lock);
    // The first script that fits is used once and removed. Unset wValue or wIndex match anything.
    // Scripts come before the presence check, so one can also replace the answer to a standard
    // request.
    for (auto it = m_scripts.begin(); it != m_scripts.end(); ++it) {
      const ControlMatch& m = it->match;
      if (m.bmRequestType != setup.bmRequestType || m.bRequest != setup.bRequest) continue;
      if (m.wValue && *m.wValue != setup.wValue) continue;
      if (m.wIndex && *m.wIndex != setup.wIndex) continue;
      ControlReply reply = it->reply;
      m_scripts.erase(it);
      return reply;
    }
    // A request from an earlier generation stalls here instead of reaching a device plugged in
    // since.
    if (gen != m_gen || !m_present) return {true, {}};
    device = m_device;
  }
  std::lock_guard deviceLock(m_deviceLock);
  if ((setup.bmRequestType & USB_REQUEST_TYPE_MASK) == USB_REQUEST_STANDARD)
    return StandardRequest(*device, setup, gen);
  return device->Control(setup, dataOut);
}

// The device framework: what every device answers the same way. Called with
// the device lock held.
ControlReply Bus::StandardRequest(Device& device, const Setup& setup, uint64_t gen) {
  const ControlReply stall{true, {}};
  const ControlReply ack{false, {}};
  const uint8_t recipient = setup.bmRequestType & USB_REQUEST_RECIPIENT_MASK;
  // Held for the whole request, so device.StringDescriptor below runs under both locks and must
  // not call back into a Bus method that takes m_lock.
  std::lock_guard lock(m_lock);
  if (gen != m_gen || !m_present || !m_description) return stall;
  const Description& d = *m_description;
  auto endpointKnown = [&](uint16_t address) {
    return FindEndpoint(d, static_cast<uint8_t>(address)) != nullptr;
  };

  switch (setup.bRequest) {
    case USB_REQUEST_GET_DESCRIPTOR: {
      if (!setup.In()) return stall;
      // wValue holds the descriptor type in its high byte and the index in its low byte: 0x0302
      // asks for string 2. Replies are returned whole, and ServicePending cuts them to wLength.
      const uint8_t type = setup.wValue >> 8;
      const uint8_t index = setup.wValue & 0xFF;
      if (type == USB_DEVICE_DESCRIPTOR_TYPE) return {false, d.deviceBytes};
      if (type == USB_CONFIGURATION_DESCRIPTOR_TYPE && index == 0) return {false, d.configBytes};
      if (type == USB_STRING_DESCRIPTOR_TYPE) {
        std::vector<uint8_t> text = device.StringDescriptor(index, setup.wIndex);
        if (text.empty()) return stall;
        return {false, std::move(text)};
      }
      return stall;
    }
    case USB_REQUEST_SET_CONFIGURATION:
      // Value 0 is the unconfigured state; otherwise only the one configuration described is
      // accepted.
      if (setup.wValue != 0 && setup.wValue != d.config.Descriptor.bConfigurationValue) return stall;
      m_configuration = static_cast<uint8_t>(setup.wValue);
      return ack;
    case USB_REQUEST_GET_CONFIGURATION:
      return {false, {m_configuration}};
    case USB_REQUEST_SET_INTERFACE:
      // Only alternate setting 0 is accepted, which is why GET_INTERFACE can answer a fixed 0.
      return setup.wValue == 0 ? ack : stall;
    case USB_REQUEST_GET_INTERFACE:
      return {false, {0}};
    case USB_REQUEST_SET_ADDRESS:
      return ack;
    case USB_REQUEST_GET_STATUS: {
      if (recipient == USB_REQUEST_FOR_DEVICE) {
        // Status is two bytes, low byte first: bit 0 is self powered, bit 1 remote wake-up
        // enabled. With bmAttributes 0xA0 the answer is 00 00, and 02 00 once SET_FEATURE has
        // turned wake-up on.
        uint8_t bits = (d.config.Descriptor.bmAttributes & USB_CONFIG_SELF_POWERED) ? 1 : 0;
        if (m_remoteWakeup) bits |= 2;
        return {false, {bits, 0}};
      }
      if (recipient == USB_REQUEST_FOR_ENDPOINT) {
        if (!endpointKnown(setup.wIndex)) return stall;
        return {false, {static_cast<uint8_t>(m_halted.count(static_cast<uint8_t>(setup.wIndex)) ? 1 : 0), 0}};
      }
      return {false, {0, 0}};
    }
    case USB_REQUEST_CLEAR_FEATURE:
    case USB_REQUEST_SET_FEATURE: {
      const bool set = setup.bRequest == USB_REQUEST_SET_FEATURE;
      if (recipient == USB_REQUEST_FOR_DEVICE && setup.wValue == USB_FEATURE_REMOTE_WAKEUP) {
        // Enabling wake-up needs the capability bit in the configuration; clearing it is accepted
        // either way.
        if (set && (d.config.Descriptor.bmAttributes & USB_CONFIG_REMOTE_WAKEUP) == 0) return stall;
        m_remoteWakeup = set;
        return ack;
      }
      if (recipient == USB_REQUEST_FOR_ENDPOINT && setup.wValue == USB_FEATURE_ENDPOINT_STALL) {
        if (!endpointKnown(setup.wIndex)) return stall;
        const uint8_t address = static_cast<uint8_t>(setup.wIndex);
        if (set) {
          m_halted.insert(address);
        } else {
          m_halted.erase(address);
          // Data queued while the endpoint was halted can go out now to the transfers still
          // waiting for it.
          ServeInLocked(address);
        }
        return ack;
      }
      return stall;
    }
    default:
      return stall;
  }
}

// ---- pipes

USB_PIPE Bus::OpenPipe(USB_HANDLE h, LPCUSB_ENDPOINT_DESCRIPTOR descriptor) {
  std::lock_guard lock(m_lock);
  if (!ValidDeviceLocked(h)) {
    SetLastError(m_present ? ERROR_INVALID_HANDLE : ERROR_DEVICE_REMOVED);
    return nullptr;
  }
  if (descriptor == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const uint8_t type = descriptor->bmAttributes & USB_ENDPOINT_TYPE_MASK;
  // A control pipe isn't looked up among the described endpoints. Any other descriptor must name
  // an endpoint the device has, so a made-up address fails here and not at the first transfer.
  if (type != USB_ENDPOINT_TYPE_CONTROL && (!m_description || !FindEndpoint(*m_description, descriptor->bEndpointAddress))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Each call makes a new handle, even for an endpoint that is already open. Such pipes share the
  // halt, which is kept by endpoint address.
  const uint64_t id = m_nextId++;
  PipeState& p = m_pipes[id];
  p.id = id;
  p.gen = m_gen;
  p.descriptor = *descriptor;
  return reinterpret_cast<USB_PIPE>(static_cast<uintptr_t>(id));
}

// Cancels every incomplete transfer on the pipe's endpoint, including those issued through another
// handle to it. It goes by the pipe's own generation, so it also works after the device has left.
// Unless USB_NO_WAIT is given, it returns only when the routines of the transfers it cancelled are
// no longer pending.
bool Bus::AbortPipe(USB_PIPE pipe, DWORD flags) {
  std::unique_lock lock(m_lock);
  PipeState* p = PipeLocked(pipe);
  if (p == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  const uint8_t endpoint = p->descriptor.bEndpointAddress;
  const bool control = (p->descriptor.bmAttributes & USB_ENDPOINT_TYPE_MASK) == USB_ENDPOINT_TYPE_CONTROL;
  const uint64_t gen = p->gen;
  std::vector<uint64_t> aborted;
  for (auto& [id, t] : m_transfers) {
    if (t.gen != gen || t.complete) continue;
    // For a control pipe this takes in all control transfers, also those issued through the device
    // handle, as they share endpoint 0.
    if (control ? t.kind != TransferKind::Control : (t.kind == TransferKind::Control || t.endpoint != endpoint)) continue;
    CompleteLocked(t, USB_CANCELED_ERROR, t.transferred, Outcome::Aborted);
    aborted.push_back(id);
  }
  // The completion thread must not wait here: a routine that aborts would be waiting for queued
  // routines that can't run until it returns.
  if ((flags & USB_NO_WAIT) == 0 && GetCurrentThreadId() != m_completionThreadId) {
    m_changed.wait(lock, [&] {
      for (uint64_t id : aborted) {
        auto it = m_transfers.find(id);
        if (it != m_transfers.end() && it->second.routinePending) return false;
      }
      return true;
    });
  }
  return true;
}

bool Bus::ResetPipe(USB_PIPE pipe) {
  std::unique_lock lock(m_lock);
  PipeState* p = PipeLocked(pipe);
  if (p == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (p->gen != m_gen || !m_present) {
    SetLastError(ERROR_DEVICE_REMOVED);
    return false;
  }
  // Clears the halt on both sides (the stack sends CLEAR_FEATURE itself).
  const uint8_t endpoint = p->descriptor.bEndpointAddress;
  m_halted.erase(endpoint);
  ServeInLocked(endpoint);
  return true;
}

// Only checks the handle. There is no halt to clear, because serving a control transfer never
// consults m_halted.
bool Bus::ResetDefaultPipe(USB_HANDLE h) {
  std::lock_guard lock(m_lock);
  if (!ValidDeviceLocked(h)) {
    SetLastError(m_present ? ERROR_INVALID_HANDLE : ERROR_DEVICE_REMOVED);
    return false;
  }
  return true;
}

bool Bus::ClosePipe(USB_PIPE pipe) {
  // Waits for the cancelled transfers' routines before the handle goes. AbortPipe takes m_lock
  // itself, so the lock can only be taken after it.
  if (!AbortPipe(pipe, 0)) return false;
  std::lock_guard lock(m_lock);
  m_pipes.erase(IdOf(pipe));
  return true;
}

bool Bus::IsPipeHalted(USB_PIPE pipe, LPBOOL halted) {
  std::lock_guard lock(m_lock);
  PipeState* p = PipeLocked(pipe);
  if (p == nullptr || halted == nullptr) {
    SetLastError(p == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    return false;
  }
  *halted = m_halted.count(p->descriptor.bEndpointAddress) != 0;
  return true;
}

// ---- transfer queries and ends

bool Bus::IsComplete(USB_TRANSFER h) {
  std::lock_guard lock(m_lock);
  TransferState* t = TransferLocked(h);
  if (t == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return t->complete;
}

// Succeeds for a transfer that is still running too; callers must look at *error, which is
// USB_NOT_COMPLETE_ERROR until the end. Either output may be null.
bool Bus::GetStatus(USB_TRANSFER h, LPDWORD bytes, LPDWORD error) {
  std::lock_guard lock(m_lock);
  TransferState* t = TransferLocked(h);
  if (t == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (bytes != nullptr) *bytes = t->transferred;
  if (error != nullptr) *error = t->complete ? t->status : USB_NOT_COMPLETE_ERROR;
  return true;
}

bool Bus::Abort(USB_TRANSFER h, DWORD flags) {
  std::unique_lock lock(m_lock);
  TransferState* t = TransferLocked(h);
  if (t == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  // Kept by value because Close on another thread may erase the transfer during the wait.
  const uint64_t id = t->id;
  CompleteLocked(*t, USB_CANCELED_ERROR, t->transferred, Outcome::Aborted);
  if ((flags & USB_NO_WAIT) == 0 && GetCurrentThreadId() != m_completionThreadId) {
    m_changed.wait(lock, [&] {
      auto it = m_transfers.find(id);
      return it == m_transfers.end() || !it->second.routinePending;
    });
  }
  return true;
}

// Cancels the transfer if it is still running, then frees it, after which the handle is no longer
// found. It waits for busy but, unlike Abort, not for a pending routine. A device must not close a
// transfer from inside the call that is serving it, as busy is cleared only after that call
// returns.
bool Bus::Close(USB_TRANSFER h) {
  std::unique_lock lock(m_lock);
  TransferState* t = TransferLocked(h);
  if (t == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  CompleteLocked(*t, USB_CANCELED_ERROR, t->transferred, Outcome::Aborted);
  // A transfer being served outside the lock is freed once that ends.
  const uint64_t id = t->id;
  m_changed.wait(lock, [&] {
    auto it = m_transfers.find(id);
    return it == m_transfers.end() || !it->second.busy;
  });
  m_transfers.erase(id);
  // Waiters in FinishIssue, Abort and AbortPipe treat a missing id as finished, so they have to be
  // woken to notice the removal.
  m_changed.notify_all();
  return true;
}

// ---- device

LPCUSB_DEVICE Bus::GetDeviceInfo(USB_HANDLE h) {
  std::lock_guard lock(m_lock);
  if (!ValidDeviceLocked(h) || !m_description) {
    SetLastError(m_present ? ERROR_INVALID_HANDLE : ERROR_DEVICE_REMOVED);
    return nullptr;
  }
  // Points into the bus's own description: the caller must not free it or use it once that
  // description is gone.
  return &m_description->device;
}

bool Bus::RegisterNotify(USB_HANDLE h, LPDEVICE_NOTIFY_ROUTINE routine, LPVOID param, bool add) {
  std::lock_guard lock(m_lock);
  // A device that left while its driver was still attaching is detached once
  // the attach returns: a routine registered meanwhile is kept, so that the
  // driver hears USB_CLOSE_DEVICE and stops what it started.
  const bool closeToCome = h != nullptr && IdOf(h) == m_gen && !m_present && m_detachedGen != m_gen;
  if (!(ValidDeviceLocked(h) || closeToCome) || routine == nullptr) {
    SetLastError(routine == nullptr ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return false;
  }
  auto same = [&](const NotifyRoutine& r) { return r.routine == routine && r.param == param; };
  if (add) {
    // Registering the same routine and parameter twice succeeds but keeps one entry, so one
    // unregistration removes it.
    if (std::find_if(m_notify.begin(), m_notify.end(), same) == m_notify.end()) m_notify.push_back({routine, param});
    return true;
  }
  auto it = std::find_if(m_notify.begin(), m_notify.end(), same);
  if (it == m_notify.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  m_notify.erase(it);
  return true;
}

// ---- the table

namespace {

Bus& B() { return Bus::Get(); }

DWORD UsbdVersion() { return USBD_VERSION; }
LPCUSB_DEVICE GetDeviceInfo(USB_HANDLE h) { return B().GetDeviceInfo(h); }
BOOL RegisterNotification(USB_HANDLE h, LPDEVICE_NOTIFY_ROUTINE r, LPVOID p) { return B().RegisterNotify(h, r, p, true); }
BOOL UnRegisterNotification(USB_HANDLE h, LPDEVICE_NOTIFY_ROUTINE r, LPVOID p) {
  return B().RegisterNotify(h, r, p, false);
}
USB_TRANSFER GetDescriptor(USB_HANDLE h, LPTRANSFER_NOTIFY_ROUTINE r, LPVOID p, DWORD flags, UCHAR type, UCHAR index,
                           WORD language, WORD length, LPVOID buffer) {
  Setup setup{USB_REQUEST_DEVICE_TO_HOST | USB_REQUEST_STANDARD | USB_REQUEST_FOR_DEVICE, USB_REQUEST_GET_DESCRIPTOR,
              static_cast<uint16_t>((type << 8) | index), language, length};
  return B().IssueControl(h, nullptr, r, p, flags | USB_IN_TRANSFER, setup, buffer);
}
// Copies the bytes out because the header arrives as an untyped pointer, with no promise about its
// alignment.
Setup SetupOf(const void* header) {
  USB_DEVICE_REQUEST request;
  std::memcpy(&request, header, sizeof(request));
  return {request.bmRequestType, request.bRequest, request.wValue, request.wIndex, request.wLength};
}
USB_TRANSFER IssueVendorTransfer(USB_HANDLE h, LPTRANSFER_NOTIFY_ROUTINE r, LPVOID p, DWORD flags,
                                 LPCUSB_DEVICE_REQUEST request, LPVOID buffer, ULONG) {
  if (request == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return B().IssueControl(h, nullptr, r, p, flags, SetupOf(request), buffer);
}
BOOL ResetDefaultPipe(USB_HANDLE h) { return B().ResetDefaultPipe(h); }
USB_PIPE OpenPipe(USB_HANDLE h, LPCUSB_ENDPOINT_DESCRIPTOR d) { return B().OpenPipe(h, d); }
BOOL AbortPipeTransfers(USB_PIPE pipe, DWORD flags) { return B().AbortPipe(pipe, flags); }
BOOL ResetPipe(USB_PIPE pipe) { return B().ResetPipe(pipe); }
BOOL ClosePipe(USB_PIPE pipe) { return B().ClosePipe(pipe); }
BOOL IsPipeHalted(USB_PIPE pipe, LPBOOL halted) { return B().IsPipeHalted(pipe, halted); }
USB_TRANSFER IssueControlTransfer(USB_PIPE pipe, LPTRANSFER_NOTIFY_ROUTINE r, LPVOID p, DWORD flags, LPCVOID header,
                                  DWORD size, LPVOID buffer, ULONG) {
  // IssueControl sizes the buffer by wLength alone, so a differing size is refused here. A null
  // pipe is refused as well, since IssueControl would take it to mean the default pipe.
  if (header == nullptr || pipe == nullptr || SetupOf(header).wLength != size) {
    SetLastError(pipe == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return B().IssueControl(nullptr, pipe, r, p, flags, SetupOf(header), buffer);
}
USB_TRANSFER IssueBulkTransfer(USB_PIPE pipe, LPTRANSFER_NOTIFY_ROUTINE r, LPVOID p, DWORD flags, DWORD size,
                               LPVOID buffer, ULONG) {
  return B().IssueData(pipe, TransferKind::Bulk, r, p, flags, size, buffer);
}
USB_TRANSFER IssueInterruptTransfer(USB_PIPE pipe, LPTRANSFER_NOTIFY_ROUTINE r, LPVOID p, DWORD flags, DWORD size,
                                    LPVOID buffer, ULONG) {
  return B().IssueData(pipe, TransferKind::Interrupt, r, p, flags, size, buffer);
}
BOOL IsTransferComplete(USB_TRANSFER t) { return B().IsComplete(t); }
BOOL GetTransferStatus(USB_TRANSFER t, LPDWORD bytes, LPDWORD error) { return B().GetStatus(t, bytes, error); }
BOOL AbortTransfer(USB_TRANSFER t, DWORD flags) { return B().Abort(t, flags); }
BOOL CloseTransfer(USB_TRANSFER t) { return B().Close(t); }
BOOL SuspendDevice(USB_HANDLE h, UCHAR iface) { return B().Power(h, true, iface); }
BOOL ResumeDevice(USB_HANDLE h, UCHAR iface) { return B().Power(h, false, iface); }

// Filled by position: the entries must stay in the order of the USB_FUNCS members, in both tables.
constexpr USB_FUNCS kFuncs = {
    sizeof(USB_FUNCS), UsbdVersion, GetDeviceInfo, RegisterNotification, UnRegisterNotification, GetDescriptor,
    IssueVendorTransfer, ResetDefaultPipe, OpenPipe, AbortPipeTransfers, ResetPipe, ClosePipe, IsPipeHalted,
    IssueControlTransfer, IssueBulkTransfer, IssueInterruptTransfer, IsTransferComplete, GetTransferStatus,
    AbortTransfer, CloseTransfer, SuspendDevice, ResumeDevice};

constexpr USB_FUNCS kFuncsWithoutSuspend = {
    sizeof(USB_FUNCS), UsbdVersion, GetDeviceInfo, RegisterNotification, UnRegisterNotification, GetDescriptor,
    IssueVendorTransfer, ResetDefaultPipe, OpenPipe, AbortPipeTransfers, ResetPipe, ClosePipe, IsPipeHalted,
    IssueControlTransfer, IssueBulkTransfer, IssueInterruptTransfer, IsTransferComplete, GetTransferStatus,
    AbortTransfer, CloseTransfer, nullptr, nullptr};

}  // namespace

// Without selective suspend the last two entries are null, so a driver has to test them before
// calling. Both tables are constants and stay valid for the life of the program.
const USB_FUNCS* FunctionTable(bool selectiveSuspend) { return selectiveSuspend ? &kFuncs : &kFuncsWithoutSuspend; }

}  // namespace host::usb::detail
