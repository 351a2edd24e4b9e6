// Fixture of the RIL proxy's tests: the fake RIL driver activated as "RIL1:"
// through the device manager, its controls, and callbacks that collect what
// the proxy delivers.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "fakeril.h"
#include "host/rilproxy.h"
#include "ril.h"

namespace rilproxy_test {

// One delivery to a callback.
struct Delivery {
  bool result = false;  // the result callback (else the notification callback)
  DWORD code = 0;
  HRESULT id = 0;  // results only
  bool dataNull = true;
  std::vector<BYTE> data;
  DWORD size = 0;
  DWORD_PTR param = 0;
  DWORD thread = 0;  // the thread the callback ran on
};

// Little-endian byte builder for expected request inputs.
class Bytes {
 public:
  Bytes& Dword(DWORD value) {
    fakeril::PutLE32(&m_bytes, value);
    return *this;
  }
  Bytes& Text(const char* text, size_t field) {
    const size_t at = m_bytes.size();
    m_bytes.resize(at + field, 0);
    for (size_t i = 0; text[i] != 0; ++i) m_bytes[at + i] = static_cast<BYTE>(text[i]);
    return *this;
  }
  Bytes& Raw(const void* data, size_t size) {
    const auto* p = static_cast<const BYTE*>(data);
    m_bytes.insert(m_bytes.end(), p, p + size);
    return *this;
  }
  Bytes& Zeros(size_t size) {
    m_bytes.resize(m_bytes.size() + size, 0);
    return *this;
  }
  const std::vector<BYTE>& Get() const { return m_bytes; }

 private:
  std::vector<BYTE> m_bytes;
};

class RilProxyTest : public ::testing::Test {
 protected:
  static constexpr DWORD kAllClasses = RIL_NCLASS_ALL | RIL_NCLASS_DEVSPECIFIC;

  void SetUp() override;
  void TearDown() override;

  // RIL_Initialize on "RIL1:" with the collecting callbacks; fails the test otherwise.
  HRIL Open(DWORD classes = kAllClasses);
  // RIL_Deinitialize of the session Open made.
  void Close();

  // Waits (real time, at most 10 s) until `count` deliveries have arrived.
  bool WaitDeliveries(size_t count);
  std::vector<Delivery> Deliveries();
  // Deliveries other than the radio-presence announcements.
  std::vector<Delivery> Traffic();
  // Waits until the fake driver's counters satisfy `done` (at most 10 s).
  bool WaitCounters(const std::function<bool(const fakeril::Counters&)>& done);
  // Waits until `done` holds (at most 10 s).
  static bool WaitUntil(const std::function<bool()>& done);

  fakeril::Counters Counters() const;
  std::vector<fakeril::Request> Requests() const;

  // Runs inside the result callback before it records (on the proxy's thread).
  std::function<void(const Delivery&)> m_onResult;

  HRIL m_ril = nullptr;
  HANDLE m_device = nullptr;

  // The fake driver's controls.
  fakeril::GetRequestsProc m_getRequests = nullptr;
  fakeril::ResetProc m_reset = nullptr;
  fakeril::QueueRecordProc m_queueRecord = nullptr;
  fakeril::NotifyProc m_notify = nullptr;
  fakeril::AnswerProc m_answer = nullptr;
  fakeril::SetAutoAnswerProc m_setAutoAnswer = nullptr;
  fakeril::SetNextResultProc m_setNextResult = nullptr;
  fakeril::SetInitModeProc m_setInitMode = nullptr;
  fakeril::QueuedProc m_queued = nullptr;
  fakeril::DropClientsProc m_dropClients = nullptr;
  fakeril::GetCountersProc m_getCounters = nullptr;
  fakeril::LastClientEventNameProc m_lastClientEventName = nullptr;

  // The callbacks record into the running test, whatever parameter a session carries.
  static void ResultCallback(DWORD dwCode, HRESULT hrCmdID, const void* lpData, DWORD cbData, DWORD_PTR dwParam);
  static void NotifyCallback(DWORD dwCode, const void* lpData, DWORD cbData, DWORD_PTR dwParam);

 private:
  void Record(Delivery delivery);

  static RilProxyTest* s_active;

  HMODULE m_module = nullptr;
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<Delivery> m_deliveries;
};

}  // namespace rilproxy_test
