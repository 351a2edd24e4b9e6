// The delivery thread of a session: waits for the driver's queue event,
// fetches records with IOCTL function 5 until the queue is empty and hands
// each to the client's callbacks.
#include <cstring>

#include "host/rilproxy.h"
#include "session.h"

namespace host::rilproxy {
namespace {

// A record that the driver keeps asking a larger buffer for is given up
// after this many tries.
constexpr int kMaxFetchTries = 4;
// A buffer grown beyond this is given back after its record.
constexpr size_t kKeepBuffer = 64 * 1024;

DWORD ReadLE32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
         static_cast<DWORD>(p[3]) << 24;
}

void WriteLE32(BYTE* p, DWORD value) {
  p[0] = static_cast<BYTE>(value);
  p[1] = static_cast<BYTE>(value >> 8);
  p[2] = static_cast<BYTE>(value >> 16);
  p[3] = static_cast<BYTE>(value >> 24);
}

}  // namespace

DWORD Session::ThreadProc(LPVOID param) {
  auto* self = static_cast<std::shared_ptr<Session>*>(param);
  (*self)->Run();
  delete self;  // may destroy the session, when it has been deinitialised meanwhile
  return 0;
}

void Session::Run() {
  m_threadId = GetCurrentThreadId();
  AnnouncePresence();
  const HANDLE waits[] = {m_stopEvent, m_clientEvent, m_queueEvent};
  for (;;) {
    const DWORD woken = WaitForMultipleObjects(3, waits, FALSE, INFINITE);
    if (woken == WAIT_OBJECT_0) return;
    if (woken == WAIT_OBJECT_0 + 1) {
      // The driver sets our event when our instance goes; anyone who knows
      // the name can set it too. Give up only when the instance is gone: the
      // client is then not called again, and RIL_GetRadioPresence tells.
      if (InstanceGone()) {
        m_present = false;
        return;
      }
      ProxyLog("woken by the session's event while its driver instance is open; carrying on");
      continue;
    }
    if (woken != WAIT_OBJECT_0 + 2) {
      ProxyLog("wait failed (%u), no more deliveries", static_cast<unsigned>(GetLastError()));
      return;
    }
    if (!Drain()) return;
  }
}

// Whether our driver instance has gone. The event is cleared first, so that
// an instance that goes after the probe sets it again for the next wait.
bool Session::InstanceGone() {
  ResetEvent(m_clientEvent);
  BYTE version[4] = {};
  DWORD returned = 0;
  SetLastError(ERROR_SUCCESS);
  if (DeviceIoControl(m_device, IOCTL_RIL_GETDRIVERVERSION, nullptr, 0, version, sizeof(version), &returned, nullptr))
    return false;
  const DWORD error = GetLastError();
  return error == ERROR_DEVICE_REMOVED || error == ERROR_INVALID_HANDLE;
}

// Takes records until the queue is empty (true) or the session cannot go on (false).
bool Session::Drain() {
  for (;;) {
    if (WaitForSingleObject(m_stopEvent, 0) == WAIT_OBJECT_0) return false;
    Record record;
    switch (FetchOne(&record)) {
      case Fetch::kEmpty:
        return true;
      case Fetch::kRecord:
        m_malformedRun = 0;
        Deliver(record);
        if (m_buffer.size() > kKeepBuffer) {
          m_buffer.assign(kInitialRecordBuffer, 0);
          m_buffer.shrink_to_fit();
        }
        // The driver clears its event with the last record taken: no fetch
        // that would only find the queue empty (the next record sets it again).
        if (WaitForSingleObject(m_queueEvent, 0) != WAIT_OBJECT_0) return true;
        break;
      case Fetch::kMalformed:
        if (++m_malformedRun >= kMaxMalformedRun) {
          ProxyLog("%d malformed records in a row, no more deliveries", m_malformedRun);
          return false;
        }
        break;
      case Fetch::kBroken:
        return false;
      case Fetch::kDriverGone:
        m_present = false;
        return false;
    }
  }
}

Session::Fetch Session::FetchOne(Record* record) {
  for (int attempt = 0; attempt < kMaxFetchTries; ++attempt) {
    const DWORD offered = static_cast<DWORD>(m_buffer.size());
    BYTE* buffer = m_buffer.data();
    std::memset(buffer, 0, RILDRVNOTIFICATION_HEADER);
    WriteLE32(buffer, offered);
    DWORD returned = 0;
    SetLastError(ERROR_SUCCESS);
    if (!DeviceIoControl(m_device, IOCTL_RIL_GETNEXTNOTIFICATION, nullptr, 0, buffer, offered, &returned, nullptr)) {
      const DWORD error = GetLastError();
      if (error == ERROR_DEVICE_REMOVED || error == ERROR_INVALID_HANDLE) return Fetch::kDriverGone;
      return Fetch::kEmpty;
    }
    const DWORD needed = ReadLE32(buffer + 4);
    if (needed > offered) {
      // Too large for our buffer: it stays first in the queue; offer what it needs.
      if (needed > kMaxRecordSize) {
        ProxyLog("the driver offers a record of %u bytes, no more deliveries", static_cast<unsigned>(needed));
        return Fetch::kBroken;
      }
      m_buffer.assign(needed, 0);
      continue;
    }
    // Taken: cbSizeNeeded is the record's size. The byte count covers at
    // least the record; a driver may report its whole buffer instead.
    if (needed < RILDRVNOTIFICATION_HEADER || returned < needed || returned > offered) {
      ProxyLog("malformed record dropped (%u bytes returned, %u in its header)", static_cast<unsigned>(returned),
               static_cast<unsigned>(needed));
      return Fetch::kMalformed;
    }
    record->code = ReadLE32(buffer + 8);
    record->id = ReadLE32(buffer + 12);
    record->size = needed - RILDRVNOTIFICATION_HEADER;
    return Fetch::kRecord;
  }
  ProxyLog("the driver keeps asking for a larger buffer, no more deliveries");
  return Fetch::kBroken;
}

void Session::Deliver(const Record& record) {
  const void* data = record.size != 0 ? m_buffer.data() + RILDRVNOTIFICATION_HEADER : nullptr;
  if (record.id != 0) {
    // An answer: always delivered, whatever the classes.
    m_callbacks.result(record.code, static_cast<HRESULT>(record.id), data, record.size, m_callbacks.param);
    return;
  }
  if (m_callbacks.notify != nullptr && (record.code & RIL_NCLASS_MASK & m_classes.load()) != 0)
    m_callbacks.notify(record.code, data, record.size, m_callbacks.param);
}

// The radio is there for a new session: its driver instance is open.
void Session::AnnouncePresence() {
  if (m_callbacks.notify == nullptr || (m_classes.load() & RIL_NCLASS_RADIOSTATE) == 0) return;
  DWORD presence = RIL_RADIOPRESENCE_PRESENT;
  m_callbacks.notify(RIL_NOTIFY_RADIOPRESENCECHANGED, &presence, sizeof(presence), m_callbacks.param);
}

}  // namespace host::rilproxy
