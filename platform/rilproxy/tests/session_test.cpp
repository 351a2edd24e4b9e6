// Opening and closing proxy sessions on the fake RIL driver.
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "rilproxy_test_util.h"

namespace rilproxy_test {
namespace {

using SessionTest = RilProxyTest;

TEST_F(SessionTest, InitializeCreatesTheQueueAndAnnouncesTheRadio) {
  HRIL ril = Open();
  ASSERT_NE(ril, nullptr);
  EXPECT_EQ(host::rilproxy::OpenSessionCount(), 1u);
  EXPECT_EQ(Counters().opens, 1);

  // The proxy named its own event to the driver.
  std::vector<WCHAR> name;
  // The buffer includes its terminator, and building the string from the pointer below stops
  // there, so the size counts characters only.
  m_lastClientEventName(&name);
  ASSERT_FALSE(name.empty());
  const std::u16string clientEvent(name.data());
  EXPECT_EQ(clientEvent.rfind(host::rilproxy::kClientEventPrefix, 0), 0u);
  // Prefix, process, counter and 64 random bits, in hexadecimal.
  ASSERT_EQ(clientEvent.size(), 15u + 8 + 1 + 8 + 1 + 16);
  // With 15 characters of prefix and 8 of process, the first separator is at 15 + 8 = 23. The
  // counter fills 24 to 31, the second separator is at 32, and the random part runs from 33 to 48.
  EXPECT_EQ(clientEvent[23], u'_');
  EXPECT_EQ(clientEvent[32], u'_');

  ASSERT_TRUE(WaitDeliveries(1));
  const Delivery presence = Deliveries().at(0);
  EXPECT_FALSE(presence.result);
  EXPECT_EQ(presence.code, RIL_NOTIFY_RADIOPRESENCECHANGED);
  // The presence arrives as a DWORD of value 1, in little-endian bytes.
  EXPECT_EQ(presence.data, (std::vector<BYTE>{1, 0, 0, 0}));
  EXPECT_EQ(presence.param, reinterpret_cast<DWORD_PTR>(this));
  EXPECT_NE(presence.thread, GetCurrentThreadId());

  // 0xFF is neither presence state, so the check below also shows that the call wrote its output.
  DWORD present = 0xFF;
  EXPECT_EQ(RIL_GetRadioPresence(ril, &present), S_OK);
  EXPECT_EQ(present, RIL_RADIOPRESENCE_PRESENT);
}

// The counter alone would tell the next name; the random part does not.
TEST_F(SessionTest, EachSessionsEventNameHasARandomPartOfItsOwn) {
  std::vector<std::u16string> names;
  for (int i = 0; i < 2; ++i) {
    Open();
    std::vector<WCHAR> name;
    m_lastClientEventName(&name);
    ASSERT_FALSE(name.empty());
    names.emplace_back(name.data());
    Close();
  }
  ASSERT_EQ(names[0].size(), names[1].size());
  // Characters 24 to 31, the counter, are left out of both comparisons, so a difference there
  // can't stand in for a random part that repeats.
  EXPECT_EQ(names[0].substr(0, 23), names[1].substr(0, 23));  // same prefix and process
  EXPECT_NE(names[0].substr(33), names[1].substr(33));
}

// The ring serves as a marker: a presence announcement comes when the session opens, so it would
// have taken index 0 ahead of the ring.
TEST_F(SessionTest, NoPresenceAnnouncementWithoutTheRadioStateClass) {
  Open(RIL_NCLASS_CALLCTRL);
  m_notify(RIL_NOTIFY_RING, nullptr, 0);
  ASSERT_TRUE(WaitDeliveries(1));
  EXPECT_EQ(Deliveries().at(0).code, RIL_NOTIFY_RING);
}

TEST_F(SessionTest, BadArgumentsAreRefusedWithoutOpeningTheDriver) {
  // A non-null starting value shows that a refused call clears the caller's handle and doesn't
  // just leave it alone.
  HRIL ril = reinterpret_cast<HRIL>(0x1234);
  EXPECT_EQ(RIL_Initialize(1, &ResultCallback, &NotifyCallback, kAllClasses, 0, nullptr), E_INVALIDARG);
  EXPECT_EQ(RIL_Initialize(1, nullptr, &NotifyCallback, kAllClasses, 0, &ril), E_INVALIDARG);
  EXPECT_EQ(ril, nullptr);
  ril = reinterpret_cast<HRIL>(0x1234);
  EXPECT_EQ(RIL_Initialize(0, &ResultCallback, &NotifyCallback, kAllClasses, 0, &ril), E_INVALIDARG);
  EXPECT_EQ(ril, nullptr);
  EXPECT_EQ(RIL_Initialize(10, &ResultCallback, &NotifyCallback, kAllClasses, 0, &ril), E_INVALIDARG);
  EXPECT_EQ(Counters().opens, 0);
  EXPECT_EQ(host::rilproxy::OpenSessionCount(), 0u);
}

// Only index 1 is registered, so index 2 is a valid argument that finds no device. The test asks
// for a failure of some kind, not for a particular code.
TEST_F(SessionTest, MissingDeviceFailsTheInitialization) {
  HRIL ril = reinterpret_cast<HRIL>(0x1234);
  const HRESULT hr = RIL_Initialize(2, &ResultCallback, &NotifyCallback, kAllClasses, 0, &ril);
  EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
  EXPECT_EQ(ril, nullptr);
  EXPECT_EQ(host::rilproxy::OpenSessionCount(), 0u);
}

TEST_F(SessionTest, ABadQueueAnswerFailsAndClosesTheDriverAgain) {
  struct Case {
    const char* name;
    int mode;
  };
  const Case cases[] = {
      {"driver refuses the queue", fakeril::kInitFail},
      {"name without terminator", fakeril::kInitUnterminated},
      {"name of no event", fakeril::kInitNoEvent},
      {"more bytes than the buffer", fakeril::kInitOverlong},
  };
  // The counters run on through the loop, so each case has to add exactly one close: the driver
  // was opened, gave its bad answer and was closed again.
  int expectedCloses = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_setInitMode(c.mode);
    HRIL ril = reinterpret_cast<HRIL>(0x1234);
    EXPECT_EQ(RIL_Initialize(1, &ResultCallback, &NotifyCallback, kAllClasses, 0, &ril), E_FAIL);
    EXPECT_EQ(ril, nullptr);
    EXPECT_EQ(Counters().closes, ++expectedCloses);
    EXPECT_EQ(Counters().clients, 0);
    EXPECT_EQ(host::rilproxy::OpenSessionCount(), 0u);
  }
  // A session that failed to start has called neither callback, not even with the radio's
  // presence.
  EXPECT_TRUE(Deliveries().empty());
}

TEST_F(SessionTest, DeinitializeClosesTheDriverAndRetiresTheHandle) {
  HRIL ril = Open();
  ASSERT_TRUE(WaitDeliveries(1));
  Close();
  EXPECT_EQ(Counters().closes, 1);
  EXPECT_EQ(Counters().clients, 0);
  EXPECT_EQ(host::rilproxy::OpenSessionCount(), 0u);

  // The old handle, and one that never was, reach nothing.
  for (HRIL stale : {ril, reinterpret_cast<HRIL>(0x1234), static_cast<HRIL>(nullptr)}) {
    EXPECT_EQ(RIL_Deinitialize(stale), E_INVALIDARG);
    EXPECT_EQ(RIL_Dial(stale, "123", RIL_CALLTYPE_VOICE, 0), E_INVALIDARG);
    EXPECT_EQ(RIL_GetCallList(stale), E_INVALIDARG);
    EXPECT_EQ(RIL_SetEquipmentState(stale, RIL_EQSTATE_FULL), E_INVALIDARG);
    EXPECT_EQ(RIL_EnableNotifications(stale, RIL_NCLASS_ALL), E_INVALIDARG);
    DWORD value = 0;
    EXPECT_EQ(RIL_GetRadioPresence(stale, &value), E_INVALIDARG);
    EXPECT_EQ(RIL_GetDriverVersion(stale, &value), E_INVALIDARG);
  }
  // The refusals came from the proxy itself: none of the calls above got as far as the driver.
  EXPECT_TRUE(Requests().empty());
}

// Holds the proxy's thread inside a result callback while another thread closes the session.
// Open(0) asks for no notification classes, so the answer to the one request is the only delivery
// expected.
TEST_F(SessionTest, DeinitializeWaitsForTheCallbackInProgress) {
  HRIL ril = Open(0);
  std::mutex gate;
  std::condition_variable changed;
  bool entered = false;
  bool released = false;
  std::vector<std::string> order;
  m_onResult = [&](const Delivery&) {
    std::unique_lock<std::mutex> lock(gate);
    entered = true;
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
    order.push_back("callback returned");
  };
  ASSERT_GT(RIL_GetEquipmentState(ril), 0);
  {
    // The closer starts only once the callback is known to be running. The gate can be taken here
    // because the hook's own wait gives it up while it blocks.
    std::unique_lock<std::mutex> lock(gate);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return entered; }));
  }
  std::thread closer([&] {
    EXPECT_EQ(RIL_Deinitialize(ril), S_OK);
    std::lock_guard<std::mutex> lock(gate);
    order.push_back("deinitialize returned");
  });
  {
    std::lock_guard<std::mutex> lock(gate);
    released = true;
    changed.notify_all();
  }
  closer.join();
  // The session was closed through the raw handle, so TearDown must not close it a second time.
  m_ril = nullptr;
  EXPECT_EQ(order, (std::vector<std::string>{"callback returned", "deinitialize returned"}));
  EXPECT_EQ(Counters().closes, 1);
  EXPECT_EQ(host::rilproxy::OpenSessionCount(), 0u);
}

// Waiting for the callback in progress would deadlock here, since the call is made from that very
// callback. It has to return S_OK first and leave the closing of the driver instance for later,
// which is why the close counter is waited for and not read once.
TEST_F(SessionTest, ACallbackMayDeinitializeItsOwnSession) {
  HRIL ril = Open(0);
  HRESULT fromCallback = E_UNEXPECTED;
  m_onResult = [&](const Delivery&) { fromCallback = RIL_Deinitialize(ril); };
  ASSERT_GT(RIL_GetEquipmentState(ril), 0);
  // The hook stores its HRESULT before the delivery is recorded under the lock, so fromCallback
  // may be read once this wait succeeds.
  ASSERT_TRUE(WaitDeliveries(1));
  m_ril = nullptr;
  EXPECT_EQ(fromCallback, S_OK);
  // The thread leaves after the callback and the driver instance closes.
  EXPECT_TRUE(WaitCounters([](const fakeril::Counters& c) { return c.closes == 1; }));
  EXPECT_EQ(host::rilproxy::OpenSessionCount(), 0u);
  EXPECT_EQ(RIL_GetEquipmentState(ril), E_INVALIDARG);
}

// Success is required as well as the state, so a retired handle, which answers E_INVALIDARG,
// doesn't count as a radio that has gone.
bool RadioGone(HRIL ril) {
  DWORD present = 0xFF;
  return RIL_GetRadioPresence(ril, &present) == S_OK && present == RIL_RADIOPRESENCE_NOTPRESENT;
}

TEST_F(SessionTest, TheDriverDroppingTheInstanceEndsDeliveries) {
  HRIL ril = Open();
  ASSERT_TRUE(WaitDeliveries(1));
  m_dropClients();  // the instance goes and the driver sets the session's event
  ASSERT_TRUE(WaitUntil([&] { return RadioGone(ril); }));
  // The client is not called again, and nothing more is fetched.
  m_notify(RIL_NOTIFY_RING, nullptr, 0);
  // Closing before counting leaves no session that could still add a delivery. The one counted is
  // the presence announcement, which didn't come from the driver's queue, so taken stays at 0.
  Close();
  EXPECT_EQ(Deliveries().size(), 1u);
  EXPECT_EQ(Counters().taken, 0);
  EXPECT_EQ(Counters().closes, 1);
}

// Another program that learnt the session's event name sets the event: the
// session looks at its instance, finds it open and carries on.
TEST_F(SessionTest, AWakeUpThatItsInstanceDidNotCauseKeepsTheSession) {
  HRIL ril = Open();
  ASSERT_TRUE(WaitDeliveries(1));
  std::vector<WCHAR> name;
  m_lastClientEventName(&name);
  ASSERT_FALSE(name.empty());
  // Opens the session's own event by name, so that setting it wakes the session just as the driver
  // would.
  HANDLE stolen = OpenEventW(EVENT_ALL_ACCESS, FALSE, name.data());
  ASSERT_NE(stolen, nullptr);

  // The test never asks for the driver version itself, so each such request is the session
  // checking its instance after a wake-up.
  const auto probes = [&] {
    int count = 0;
    for (const fakeril::Request& r : Requests()) count += r.code == IOCTL_RIL_GETDRIVERVERSION;
    return count;
  };
  // The second round shows that surviving one stray wake-up doesn't use up the session's ability
  // to survive another.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(SetEvent(stolen));
    ASSERT_TRUE(WaitUntil([&] { return probes() == round; }));
    EXPECT_EQ(WaitForSingleObject(stolen, 0), static_cast<DWORD>(WAIT_TIMEOUT));  // cleared for the next wait
    m_notify(RIL_NOTIFY_RING, nullptr, 0);
    // The presence announcement is the first delivery and each round adds one ring, so round 2
    // waits for three.
    ASSERT_TRUE(WaitDeliveries(1 + round));
    EXPECT_EQ(Deliveries().back().code, RIL_NOTIFY_RING);
    EXPECT_FALSE(RadioGone(ril));
  }
  CloseHandle(stolen);

  // The instance really going still ends the session.
  m_dropClients();
  ASSERT_TRUE(WaitUntil([&] { return RadioGone(ril); }));
  Close();
}

TEST_F(SessionTest, DeactivatingTheDriverEndsDeliveriesAndFailsRequests) {
  HRIL ril = Open();
  ASSERT_TRUE(WaitDeliveries(1));
  ASSERT_TRUE(DeactivateDevice(m_device));
  ASSERT_TRUE(WaitUntil([&] { return RadioGone(ril); }));
  // The handle is still valid after the device has gone: requests fail with the removal error, not
  // E_INVALIDARG, and Close still succeeds.
  EXPECT_EQ(RIL_Hangup(ril), HRESULT_FROM_WIN32(ERROR_DEVICE_REMOVED));
  Close();
  EXPECT_EQ(Deliveries().size(), 1u);
}

TEST_F(SessionTest, TheSessionsOfAnEndingProcessAreClosed) {
  HRIL ril = Open();
  ASSERT_TRUE(WaitDeliveries(1));
  // A different process id matches no session, so nothing is closed and the count returned is 0.
  EXPECT_EQ(host::rilproxy::CloseProcessSessions(GetCurrentProcessId() + 0x10), 0u);
  EXPECT_EQ(host::rilproxy::OpenSessionCount(), 1u);
  EXPECT_EQ(host::rilproxy::CloseProcessSessions(GetCurrentProcessId()), 1u);
  // Closed and joined: the driver instance is gone and the handle retired.
  EXPECT_EQ(host::rilproxy::OpenSessionCount(), 0u);
  EXPECT_EQ(Counters().closes, 1);
  EXPECT_EQ(RIL_Deinitialize(ril), E_INVALIDARG);
  m_ril = nullptr;
}

TEST_F(SessionTest, SessionsAreIndependent) {
  // Neither session asks for the radio state class, so no presence announcements upset the totals
  // below: two rings, then the answer as the third delivery, at index 2.
  HRIL first = Open(RIL_NCLASS_CALLCTRL);
  HRIL second = nullptr;
  ASSERT_EQ(RIL_Initialize(1, &ResultCallback, &NotifyCallback, RIL_NCLASS_CALLCTRL, 7, &second), S_OK);
  ASSERT_NE(second, first);
  EXPECT_EQ(host::rilproxy::OpenSessionCount(), 2u);

  // A notification reaches both; an answer only the session that asked.
  m_notify(RIL_NOTIFY_RING, nullptr, 0);
  ASSERT_TRUE(WaitDeliveries(2));
  const HRESULT id = RIL_Answer(second);
  ASSERT_GT(id, 0);
  ASSERT_TRUE(WaitDeliveries(3));
  std::vector<Delivery> all = Deliveries();
  int rings = 0;
  for (const Delivery& d : all) rings += !d.result && d.code == RIL_NOTIFY_RING;
  EXPECT_EQ(rings, 2);
  const Delivery answer = all.at(2);
  EXPECT_TRUE(answer.result);
  EXPECT_EQ(answer.id, id);
  // The 7 given to RIL_Initialize comes back, which tells the second session's answer from one for
  // the first, whose parameter is the fixture's address.
  EXPECT_EQ(answer.param, 7u);

  // Open keeps only the first handle in m_ril, so the second session is closed here and the first
  // is left to TearDown. One close and a request still accepted show that the first was not
  // touched.
  ASSERT_EQ(RIL_Deinitialize(second), S_OK);
  EXPECT_EQ(Counters().closes, 1);
  EXPECT_GT(RIL_Answer(first), 0);
}

}  // namespace
}  // namespace rilproxy_test
