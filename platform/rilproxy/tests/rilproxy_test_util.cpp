/*
 * Prepares a fake radio driver for each test and gathers what the proxy delivers from it. SetUp
 * loads the driver module, binds its controls, registers it and activates it as a device; TearDown
 * takes this apart in reverse. Both session callbacks turn their arguments into a Delivery and
 * append it to one list under m_lock, from which tests wait and read. The callbacks are static and
 * find the running test through s_active, so that pointer has to be set before a session opens and
 * outlive the last callback.
 */
#include "rilproxy_test_util.h"

#include <chrono>
#include <thread>

#include "host/devmgr.h"
#include "host/registry.h"
#include "windows.h"

namespace rilproxy_test {
namespace {

// T is the function pointer type of the control. A name the module doesn't export gives null,
// which SetUp checks for all controls at once.
template <typename T>
T Bind(HMODULE module, const char16_t* name) {
  return reinterpret_cast<T>(GetProcAddressW(module, name));
}

// An upper limit only: a wait ends as soon as its condition holds, so the full ten seconds are
// spent only when a test is failing.
constexpr auto kPatience = std::chrono::seconds(10);

}  // namespace

// Sessions are opened with parameters such as 0 or 7 as well as the fixture's address, so dwParam
// can't serve as the way back to the test.
RilProxyTest* RilProxyTest::s_active = nullptr;

void RilProxyTest::SetUp() {
  s_active = this;
  host::registry::Reset();
  m_module = LoadLibraryW(fakeril::kModule);
  ASSERT_NE(m_module, nullptr) << "FakeRil module missing, error " << GetLastError();
  m_getRequests = Bind<fakeril::GetRequestsProc>(m_module, u"FakeRil_GetRequests");
  m_reset = Bind<fakeril::ResetProc>(m_module, u"FakeRil_Reset");
  m_queueRecord = Bind<fakeril::QueueRecordProc>(m_module, u"FakeRil_QueueRecord");
  m_notify = Bind<fakeril::NotifyProc>(m_module, u"FakeRil_Notify");
  m_answer = Bind<fakeril::AnswerProc>(m_module, u"FakeRil_Answer");
  m_setAutoAnswer = Bind<fakeril::SetAutoAnswerProc>(m_module, u"FakeRil_SetAutoAnswer");
  m_setNextResult = Bind<fakeril::SetNextResultProc>(m_module, u"FakeRil_SetNextResult");
  m_setInitMode = Bind<fakeril::SetInitModeProc>(m_module, u"FakeRil_SetInitMode");
  m_queued = Bind<fakeril::QueuedProc>(m_module, u"FakeRil_Queued");
  m_dropClients = Bind<fakeril::DropClientsProc>(m_module, u"FakeRil_DropClients");
  m_getCounters = Bind<fakeril::GetCountersProc>(m_module, u"FakeRil_GetCounters");
  m_lastClientEventName = Bind<fakeril::LastClientEventNameProc>(m_module, u"FakeRil_LastClientEventName");
  // A failed assertion leaves SetUp and skips the test body, but TearDown still runs, which is why
  // it checks m_ril and m_module for null.
  ASSERT_TRUE(m_getRequests && m_reset && m_queueRecord && m_notify && m_answer && m_setAutoAnswer &&
              m_setNextResult && m_setInitMode && m_queued && m_dropClients && m_getCounters &&
              m_lastClientEventName);
  m_reset();

  std::string error;
  ASSERT_TRUE(host::registry::LoadText(
      "HandsetRegistry 1\n"
      "[HKEY_LOCAL_MACHINE\\Drivers\\Builtin\\RIL]\n"
      "\"Dll\"=\"FakeRil.dll\"\n"
      "\"Prefix\"=\"RIL\"\n"
      "\"Index\"=dword:1\n",
      &error))
      << error;
  // Index 1 in the key above makes this the device that RIL_Initialize(1, ...) opens.
  m_device = ActivateDeviceEx(u"Drivers\\Builtin\\RIL", nullptr, 0, nullptr);
  ASSERT_NE(m_device, nullptr) << "activation failed, error " << GetLastError();
}

void RilProxyTest::TearDown() {
  // The session goes before the device it uses, and the module only after the devices have
  // stopped. s_active is cleared last because the callbacks use it without a null check.
  if (m_ril != nullptr) RIL_Deinitialize(m_ril);
  m_ril = nullptr;
  host::devmgr::StopAll();
  if (m_module != nullptr) FreeLibrary(m_module);
  host::registry::Reset();
  s_active = nullptr;
}

HRIL RilProxyTest::Open(DWORD classes) {
  HRIL ril = nullptr;
  const HRESULT hr = RIL_Initialize(1, &ResultCallback, &NotifyCallback, classes, reinterpret_cast<DWORD_PTR>(this),
                                    &ril);
  EXPECT_EQ(hr, S_OK);
  EXPECT_NE(ril, nullptr);
  m_ril = ril;
  return ril;
}

void RilProxyTest::Close() {
  ASSERT_NE(m_ril, nullptr);
  EXPECT_EQ(RIL_Deinitialize(m_ril), S_OK);
  m_ril = nullptr;
}

void RilProxyTest::Record(Delivery delivery) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_deliveries.push_back(std::move(delivery));
  m_changed.notify_all();
}

// The count is a total since the test began, not a number of new arrivals, so a later wait has to
// ask for a higher one.
bool RilProxyTest::WaitDeliveries(size_t count) {
  std::unique_lock<std::mutex> lock(m_lock);
  return m_changed.wait_for(lock, kPatience, [&] { return m_deliveries.size() >= count; });
}

std::vector<Delivery> RilProxyTest::Deliveries() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_deliveries;
}

std::vector<Delivery> RilProxyTest::Traffic() {
  std::vector<Delivery> traffic;
  for (const Delivery& d : Deliveries())
    if (d.result || d.code != RIL_NOTIFY_RADIOPRESENCECHANGED) traffic.push_back(d);
  return traffic;
}

bool RilProxyTest::WaitCounters(const std::function<bool(const fakeril::Counters&)>& done) {
  return WaitUntil([&] { return done(Counters()); });
}

// Polls, because the states tested here don't signal m_changed. The condition is tried before the
// clock, so one that already holds succeeds at once.
bool RilProxyTest::WaitUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

fakeril::Counters RilProxyTest::Counters() const {
  fakeril::Counters counters;
  m_getCounters(&counters);
  return counters;
}

std::vector<fakeril::Request> RilProxyTest::Requests() const {
  std::vector<fakeril::Request> requests;
  m_getRequests(&requests);
  return requests;
}

void RilProxyTest::ResultCallback(DWORD dwCode, HRESULT hrCmdID, const void* lpData, DWORD cbData, DWORD_PTR dwParam) {
  RilProxyTest* self = s_active;
  Delivery d;
  d.result = true;
  d.code = dwCode;
  d.id = hrCmdID;
  d.dataNull = lpData == nullptr;
  if (lpData != nullptr) d.data.assign(static_cast<const BYTE*>(lpData), static_cast<const BYTE*>(lpData) + cbData);
  d.size = cbData;
  d.param = dwParam;
  d.thread = GetCurrentThreadId();
  // The hook runs without m_lock held, so it may block or call the proxy. Recording comes after
  // it, so once a result is in the list its hook has finished.
  if (self->m_onResult) self->m_onResult(d);
  self->Record(std::move(d));
}

void RilProxyTest::NotifyCallback(DWORD dwCode, const void* lpData, DWORD cbData, DWORD_PTR dwParam) {
  RilProxyTest* self = s_active;
  Delivery d;
  d.code = dwCode;
  d.dataNull = lpData == nullptr;
  if (lpData != nullptr) d.data.assign(static_cast<const BYTE*>(lpData), static_cast<const BYTE*>(lpData) + cbData);
  d.size = cbData;
  d.param = dwParam;
  d.thread = GetCurrentThreadId();
  self->Record(std::move(d));
}

}  // namespace rilproxy_test
