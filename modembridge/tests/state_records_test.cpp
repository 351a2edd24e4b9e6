// Signal, service, roaming, power, activation, network-time, emergency-mode,
// OMA-DM and removal records, byte for byte, and the threads and lock each
// record is delivered with.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "bridge_test_support.h"
#include "atport.h"
#include "host/clock.h"
#include "host/testing.h"

using namespace bridgetest;

namespace {

using orlo::Out;

// Subscribes in the given order and stops at the first id that is refused. The assert leaves only
// this helper, so the calling test continues and shows its own failures as well.
void Subscribe(std::initializer_list<DWORD> ids) {
  for (DWORD id : ids) ASSERT_EQ(VekNotify(id, 8000), VEK_RCODE_OK) << id;
}

// The next GetSignalStrengths answers these (strength, radio interface) pairs.
void ForceStrengths(std::vector<std::pair<INT8, ULONG>> entries) {
  // Both arrays are handed over whole, and the count tells how many places are meant; the rest
  // stay zero. There is room for ten pairs, so entries must not hold more.
  INT8 strengths[10] = {};
  ULONG interfaces[10] = {};
  for (size_t i = 0; i < entries.size(); ++i) {
    strengths[i] = entries[i].first;
    interfaces[i] = entries[i].second;
  }
  ASSERT_TRUE(orlo::ForceNext("GetSignalStrengths", 0,
                              {Out(0, static_cast<ULONG>(entries.size())), Out(1, strengths), Out(2, interfaces)}));
}

// The tests go straight to subscribing and reading captured records, so they build on a fixture
// that has a module selected and Capture registered as the client's callback.
class StateRecords : public BridgeTest {};

TEST_F(StateRecords, CdmaStrengthListDecidesTheRecords) {
  Subscribe({VEK_NOTIFY_Rssi, VEK_NOTIFY_Hdr_Rssi, VEK_NOTIFY_Rssi_Ecio});
  // The event is only the trigger. It carries -90, but the records show what GetSignalStrengths
  // then answers: -85 for interface 1 and -70 for interface 2.
  ForceStrengths({{-85, 1}, {-70, 2}});
  orlo::RaiseSignalStrength(-90, 1);
  Settle();
  const std::vector<Received> received = Capture::Take();
  ASSERT_EQ(received.size(), 3u);
  // In CDMA the strengths are reported without their sign, -85 as 85. Golden offsets count from
  // the start of the record, with the payload beginning at 8; in record 1040 the last field ends
  // at byte 16, which is 4 plus the stated size of 12.
  EXPECT_TRUE(SameRecord(received[0].record, Golden(103, 12).U32(8, 85)));
  EXPECT_TRUE(SameRecord(received[1].record, Golden(1039, 8).U32(8, 70)));
  EXPECT_TRUE(SameRecord(received[2].record, Golden(1040, 12).U16(8, 85).U16(10, 0).U16(12, 70).U16(14, 0)));
  // Signal records come from a worker: not from the module's callback thread, nor from the thread
  // that runs the test, and with the library lock held.
  for (const Received& r : received) {
    EXPECT_TRUE(r.lockHeld);
    EXPECT_FALSE(orlo::IsCallbackThread(r.threadId));
    EXPECT_NE(r.threadId, GetCurrentThreadId());
  }
}

TEST_F(StateRecords, OnlyOneXSeenMarksEvdoUnknown) {
  Subscribe({VEK_NOTIFY_Rssi_Ecio});
  ForceStrengths({{-77, 1}});
  orlo::RaiseSignalStrength(-77, 1);
  Settle();
  const std::vector<Received> received = Capture::Take();
  ASSERT_EQ(received.size(), 1u);
  // With interface 2 absent from the list its two fields take the unknown marks, 250 and 50. These
  // are -250 and -50 with the sign dropped, and the global keeps the signed -250.
  EXPECT_TRUE(SameRecord(received[0].record, Golden(1040, 12).U16(8, 77).U16(10, 0).U16(12, 250).U16(14, 50)));
  EXPECT_EQ(g_nHdrRssi.load(), -250);
}

// An empty capability list means no service at all. Both service ids report 0 and the kept signal
// values go back to their starting marks. The signal id is subscribed too but gets no record, so a
// client learns of the loss through the service records only.
TEST_F(StateRecords, DataCapabilitiesWithoutServiceResetTheSignalState) {
  Subscribe({VEK_NOTIFY_Rssi, VEK_NOTIFY_ServiceIndication, VEK_NOTIFY_Hdr_Srv_State});
  ForceStrengths({});
  orlo::SetDataCapabilities({});
  Settle();
  const std::vector<Received> received = Capture::Take();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_TRUE(SameRecord(received[0].record, Golden(1002, 8).U32(8, 0)));
  EXPECT_TRUE(SameRecord(received[1].record, Golden(1042, 8).U16(8, 0)));
  EXPECT_EQ(g_signalStrength.load(), 6);
  EXPECT_EQ(g_radioInterface.load(), 0u);
  EXPECT_EQ(g_n1xRssi.load(), -250);
  EXPECT_EQ(g_n1xEcio.load(), -50);
  EXPECT_EQ(g_DataCapsMask.load(), 0u);
}

// Each capability leads to one record: 6 gives 1002 with 2, 7 gives 1042 with 2, and 8 gives 1042
// with 4. The cases run on one bridge, so going from {6} to {8} also shows that a service dropping
// out brings no zero record while other capabilities remain.
TEST_F(StateRecords, ServiceRecordsFollowTheCapabilityMask) {
  Subscribe({VEK_NOTIFY_ServiceIndication, VEK_NOTIFY_Hdr_Srv_State});
  struct Case {
    std::vector<BYTE> caps;
    std::vector<std::pair<DWORD, DWORD>> records;  // id, value
  };
  const Case cases[] = {
      {{6}, {{1002, 2}}},
      {{8}, {{1042, 4}}},
      {{7}, {{1042, 2}}},
      {{6, 7}, {{1002, 2}, {1042, 2}}},
      {{1, 2}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.caps));
    orlo::SetDataCapabilities(c.caps);
    Settle();
    const std::vector<Received> received = Capture::Take();
    ASSERT_EQ(received.size(), c.records.size());
    for (size_t i = 0; i < received.size(); ++i) {
      const DWORD id = c.records[i].first;
      Golden golden(id, 8);
      // The two records differ in the width of their value: 1002 carries 32 bits, 1042 only 16.
      if (id == 1002) golden.U32(8, c.records[i].second); else golden.U16(8, static_cast<WORD>(c.records[i].second));
      EXPECT_TRUE(SameRecord(received[i].record, golden));
    }
  }
}

TEST_F(StateRecords, RoamingRecordsForEverySubscribedId) {
  Subscribe({VEK_NOTIFY_Hdr_Roam_Status, VEK_NOTIFY_RoamingStatus});
  struct Case {
    ULONG indicator;
    DWORD mapped;
  };
  // The indicators 0 and 1 change places on the way to the client, and 2 and 7 pass through
  // unchanged. The same mapped value goes into both records, as 16 bits in 1041 and as 32 bits in
  // 1003.
  for (const Case& c : {Case{0, 1}, Case{1, 0}, Case{2, 2}, Case{7, 7}}) {
    SCOPED_TRACE(c.indicator);
    orlo::SetRoaming(c.indicator);
    Settle();
    const std::vector<Received> received = Capture::Take();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_TRUE(SameRecord(received[0].record, Golden(1041, 8).U16(8, static_cast<WORD>(c.mapped))));
    EXPECT_TRUE(SameRecord(received[1].record, Golden(1003, 8).U32(8, c.mapped)));
    EXPECT_TRUE(received[0].lockHeld);
  }
  // Without its radio interface an id gets no record.
  orlo::ServingNetwork serving = orlo::Serving();
  // Only the list of interfaces is changed and the rest of the serving state is written back as it
  // was. With interface 2 alone, 1041 is still reported and 1003 is not.
  serving.radioInterfaces = {2};
  orlo::SetServing(serving);
  orlo::SetRoaming(0);
  Settle();
  EXPECT_EQ(Capture::Ids(Capture::Take()), std::vector<DWORD>{1041});
  // A failing serving-network read suppresses the records of the event.
  ASSERT_TRUE(orlo::ForceNext("GetServingNetwork", 1));
  orlo::SetRoaming(0);
  Settle();
  EXPECT_TRUE(Capture::Take().empty());
}

TEST_F(StateRecords, PowerRecordsForEverySubscribedId) {
  // The selection subscribes the power id on the client's behalf. It is withdrawn here and
  // subscribed again between the two others, and the records below come in that same order.
  ASSERT_EQ(VekStopNotify(VEK_NOTIFY_Power, 0), VEK_RCODE_OK);
  Subscribe({VEK_NOTIFY_Reset, VEK_NOTIFY_Power, VEK_NOTIFY_PowerSave});
  orlo::RaisePower(orlo::kPowerReset);
  Settle();
  std::vector<Received> received = Capture::Take();
  ASSERT_EQ(received.size(), 3u);
  // Record 105 belongs to the reset only and has no payload, so the switching off below yields two
  // records instead of three. The last byte of the trio, in 2018, is 0 for the reset and 1 for
  // off.
  EXPECT_TRUE(SameRecord(received[0].record, Golden(105, 4)));
  EXPECT_TRUE(SameRecord(received[1].record, Golden(5, 12).U32(8, VEK_POWER_RESET).U32(12, 1)));
  EXPECT_TRUE(SameRecord(received[2].record, Golden(2018, 8).U8(8, 0)));

  orlo::RaisePower(orlo::kPowerOff);
  Settle();
  received = Capture::Take();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_TRUE(SameRecord(received[0].record, Golden(5, 12).U32(8, VEK_POWER_OFF).U32(12, 1)));
  EXPECT_TRUE(SameRecord(received[1].record, Golden(2018, 8).U8(8, 1)));
}

TEST_F(StateRecords, ActivationStates) {
  Subscribe({VEK_NOTIFY_OTASPState});
  struct Case {
    ULONG state;
    bool record;
    DWORD eState;
    DWORD nSuccess;
  };
  // Several module states share an eState: both 10 and 0 give 8, and only nSuccess tells them
  // apart, 1 for state 10 and 0 for state 0. State 11 has no counterpart and must produce no
  // record.
  const Case cases[] = {{10, true, 8, 1}, {0, true, 8, 0}, {1, true, 9, 1}, {9, true, 3, 1}, {11, false, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    orlo::RaiseActivationStatus(c.state);
    Settle();
    const std::vector<Received> received = Capture::Take();
    ASSERT_EQ(received.size(), c.record ? 1u : 0u);
    if (c.record) {
      EXPECT_TRUE(SameRecord(received[0].record, Golden(1032, 12).U32(8, c.eState).U32(12, c.nSuccess)));
    }
  }
}

// Subscribing and withdrawing a signal id must not take the network-time and emergency-mode
// callbacks with it, since these belong to the client's registration and not to any subscription.
TEST_F(StateRecords, NetworkTimeStaysAfterTheSignalIdsAreWithdrawn) {
  Subscribe({VEK_NOTIFY_Rssi});
  ASSERT_EQ(VekStopNotify(VEK_NOTIFY_Rssi, 8000), VEK_RCODE_OK);
  SYSTEMTIME time = {2009, 6, 3, 17, 22, 45, 9, 0};
  orlo::RaiseNetworkTime(time, 0xF8, 1);
  orlo::RaiseSystemSelectionPref(1);
  Settle();
  const std::vector<Received> received = Capture::Take();
  ASSERT_EQ(received.size(), 2u);
  // The record has its own field order, with the day of the month before the weekday, so 6, 3, 17
  // from SYSTEMTIME becomes 6, 17, 3. The byte 0xF8 is widened without a sign and arrives as 248.
  EXPECT_TRUE(SameRecord(received[0].record, Golden(116, 40)
                                                 .U32(8, 2009).U32(12, 6).U32(16, 17).U32(20, 3).U32(24, 22)
                                                 .U32(28, 45).U32(32, 9).U32(36, 0xF8).U32(40, 1)));
  EXPECT_TRUE(SameRecord(received[1].record, Golden(1030, 8).U32(8, 1)));
}

// Both ids are accepted by VekNotify, so a client gets no error; it just never receives a record
// for them.
TEST_F(StateRecords, RFInformationIsNeverReported) {
  Subscribe({VEK_NOTIFY_RFInfo, VEK_NOTIFY_RFInfo2});
  orlo::RaiseRFInfo(1, 1, 283);
  Settle();
  EXPECT_TRUE(Capture::Take().empty());
}

TEST_F(StateRecords, OmadmAlertKeepsItsSessionIdAndIsDelivered) {
  Subscribe({VEK_NOTIFY_OMADM_NI_Alert});
  struct Case {
    ULONG type;
    WORD id;
    bool queryFails;
    WORD type1, type2;  // session ids kept afterwards
    DWORD nType;        // of the record
  };
  // The kept ids build up from case to case, so the order of the table matters. Type 4 stores its
  // id 7 as the second kind, type 2 stores nothing, and type 5 stores its id 3 as the first kind.
  // In the last case the query fails: although it offers type 1 and id 12, both stored ids stay
  // and no record is sent.
  const Case cases[] = {
      {4, 7, false, 0, 7, 2},
      {2, 9, false, 0, 7, 0},
      {5, 3, false, 3, 7, 1},
      {1, 12, true, 3, 7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    ASSERT_TRUE(orlo::ForceNext("OMADMGetPendingNIA", c.queryFails ? 1 : 0, {Out(0, c.type), Out(1, c.id)}));
    orlo::RaiseOMADMAlert(c.type, c.id);
    Settle();
    const std::vector<Received> received = Capture::Take();
    EXPECT_EQ(g_VekNotify.GetSessionIdType1(), c.type1);
    EXPECT_EQ(g_VekNotify.GetSessionIdType2(), c.type2);
    if (c.queryFails) {
      EXPECT_TRUE(received.empty());
    } else {
      ASSERT_EQ(received.size(), 1u);
      EXPECT_TRUE(SameRecord(received[0].record, Golden(2270, 20).U32(8, 2).U32(20, c.nType)));
      EXPECT_TRUE(received[0].lockHeld);
    }
  }
}

TEST_F(StateRecords, OmadmSessionState) {
  Subscribe({VEK_NOTIFY_OMADM_State});
  // The event only announces a change; the record is filled from this query. The session id 42,
  // given as output 5, is found at offset 12 of the record.
  ASSERT_TRUE(orlo::ForceNext("OMADMGetSessionInfo", 0,
                              {Out(0, ULONG{3}), Out(1, ULONG{1}), Out(2, ULONG{0}), Out(5, WORD{42})}));
  orlo::RaiseOMADMState(3, 0);
  Settle();
  std::vector<Received> received = Capture::Take();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_TRUE(SameRecord(received[0].record, Golden(2269, 32).U32(8, 1).U32(12, 42).U32(16, 2).U32(20, 1)));

  // A failing query delivers nothing.
  ASSERT_TRUE(orlo::ForceNext("OMADMGetSessionInfo", 1));
  orlo::RaiseOMADMState(3, 0);
  Settle();
  EXPECT_TRUE(Capture::Take().empty());
}

// One event leads to at most one record. If the first part is present it wins and 2283 is sent,
// even with the second part there too; the second part alone gives 2284, and an event with neither
// gives nothing. That makes two records for three events.
TEST_F(StateRecords, OmaExtensionEvents) {
  Subscribe({VEK_NOTIFY_OMADM_State});
  FUMOInfo fumo = {};
  fumo.sessionState = 3;
  fumo.progress = 40;
  std::memcpy(fumo.packageName, "update.bin", 10);
  // A byte far into the text, here and in oma.text below, makes a copy that stops at the end of
  // the string show up as a difference.
  fumo.description[4083] = 'z';
  OMAInfo oma = {};
  oma.sessionType = 2;
  oma.textLen = 4;
  std::memcpy(oma.text, "Done", 4);
  oma.text[1023] = 'e';
  orlo::RaiseOMAEXEvent(fumo, oma);
  orlo::RaiseOMAEXEvent(std::nullopt, oma);
  orlo::RaiseOMAEXEvent(std::nullopt, std::nullopt);
  Settle();
  const std::vector<Received> received = Capture::Take();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_TRUE(SameRecord(received[0].record, Golden(2283, 5128).Bytes(8, &fumo, sizeof(fumo))));
  EXPECT_TRUE(SameRecord(received[1].record, Golden(2284, 1034).Bytes(8, &oma, sizeof(oma))));
}

// A client callback that keeps the OMA extension's record until released.
struct HeldCallback {
  // The bridge calls a plain function that is given the record and no context, so the state shared
  // with the test has to be static.
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  static std::condition_variable& Changed() {
    static std::condition_variable changed;
    return changed;
  }
  static bool& Inside() {
    static bool inside = false;
    return inside;
  }
  static bool& Released() {
    static bool released = false;
    return released;
  }
  static void OnRecord(const VekNotifyVariant*) {
    std::unique_lock lock(Lock());
    Inside() = true;
    Changed().notify_all();
    // The wait gives up the lock while it sleeps, so the test can look at Inside and set Released.
    // It returns only when Released is true, whatever woke it.
    Changed().wait(lock, [] { return Released(); });
  }
};

TEST_F(StateRecords, ShutdownReturnsOnlyOnceACallbackUnderWayHasLeftTheModule) {
  Subscribe({VEK_NOTIFY_OMADM_State});
  ASSERT_EQ(VekRegisterCallback(&HeldCallback::OnRecord, 0xFFFFFFFF, 0xFFFFFFFF), VEK_RCODE_OK);
  orlo::RaiseOMAEXEvent(std::nullopt, OMAInfo{});
  {
    std::unique_lock lock(HeldCallback::Lock());
    ASSERT_TRUE(HeldCallback::Changed().wait_for(lock, std::chrono::seconds(30), [] { return HeldCallback::Inside(); }));
  }
  // The callback is withdrawn while the module's thread is still in it: the
  // withdrawal waits for it, as the client may unload the bridge as soon as
  // the shutdown returns.
  std::atomic<bool> shutDown{false};
  // The shutdown is expected to block, so it needs a thread of its own; on the test's thread
  // nobody would be left to release the callback.
  std::thread shutdown([&] {
    VekApiShutdown();
    shutDown = true;
  });
  // Without this wait the check that follows would mean little: shutDown would also be false if
  // the new thread had not yet run at all.
  ASSERT_TRUE(orlo::WaitForWaitingWithdrawal());
  EXPECT_FALSE(shutDown.load());
  {
    // The flag is changed under the lock. Otherwise the callback could test it, miss the change
    // and the notification, and then sleep for good.
    std::lock_guard lock(HeldCallback::Lock());
    HeldCallback::Released() = true;
  }
  HeldCallback::Changed().notify_all();
  shutdown.join();
  EXPECT_TRUE(shutDown.load());
}

// The client's callback held on the module's removal record until let go;
// the ids of the other records it hears are kept.
struct RemovalHold {
  std::mutex lock;
  std::condition_variable changed;
  bool inside = false;
  bool released = false;
  std::vector<DWORD> heard;

  static RemovalHold& Get() {
    static RemovalHold hold;
    return hold;
  }
  static void Reset() {
    RemovalHold& hold = Get();
    std::lock_guard guard(hold.lock);
    hold.inside = false;
    hold.released = false;
    hold.heard.clear();
  }
  static void OnRecord(const VekNotifyVariant* pRecord) {
    RemovalHold& hold = Get();
    std::unique_lock guard(hold.lock);
    if (pRecord->aNotify == VEK_NOTIFY_AirServerChange) {
      hold.inside = true;
      hold.changed.notify_all();
      hold.changed.wait(guard, [&] { return hold.released; });
      return;
    }
    hold.heard.push_back(pRecord->aNotify);
    hold.changed.notify_all();
  }
  static void Release() {
    RemovalHold& hold = Get();
    {
      std::lock_guard guard(hold.lock);
      hold.released = true;
    }
    hold.changed.notify_all();
  }
  // Takes the lock itself, so it must not be called by a thread that already holds it: std::mutex
  // cannot be locked twice by the same thread.
  static bool Heard(DWORD aNotify) {
    RemovalHold& hold = Get();
    std::lock_guard guard(hold.lock);
    return std::find(hold.heard.begin(), hold.heard.end(), aNotify) != hold.heard.end();
  }
};

// Waits, in real time and only as a guard, until `ready` holds.
template <typename Ready>
bool Eventually(Ready ready) {
  // The steady clock measures real elapsed time and does not jump when the system time is set. The
  // limit only turns a hang into a failure; a test that passes does not wait for it.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::yield();
  }
  return true;
}

// A report the module has handed to the bridge's callback while the client
// shuts the bridge down: the callback (or the worker it starts) takes the
// library lock to deliver it, and the shutdown's disconnect waits for the
// callback to return. The shutdown returns, whichever of the two comes first.
TEST_F(StateRecords, ShutdownReturnsWithAReportUnderWayThatTakesTheLibraryLock) {
  // The first three kinds of report are delivered on the module's own thread, the last one by a
  // worker, so both ways of meeting the library lock are covered.
  struct Case {
    const char* name;
    std::vector<DWORD> subscribe;
    std::function<void()> raise;
    DWORD id;  // the record the client hears
  };
  const Case cases[] = {
      {"session state", {VEK_NOTIFY_PktSessionCall}, [] { orlo::SetPacketSessionState(2); }, VEK_NOTIFY_PktSessionCall},
      {"byte totals", {VEK_NOTIFY_ByteTotals}, [] { orlo::RaiseByteTotals(1, 2); }, VEK_NOTIFY_ByteTotals},
      {"activation status", {VEK_NOTIFY_OTASPState}, [] { orlo::RaiseActivationStatus(2); }, VEK_NOTIFY_OTASPState},
      {"power, on a worker", {VEK_NOTIFY_Power}, [] { orlo::RaisePower(0); }, VEK_NOTIFY_Power},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The round before has shut the bridge down, so each one needs a complete new start. The
    // callback is registered after it, as RemovalHold has to take the place of the one used by the
    // other tests.
    Start(orlo::Technology::Cdma);
    RemovalHold::Reset();
    for (DWORD id : c.subscribe) ASSERT_EQ(VekNotify(id, 8000), VEK_RCODE_OK) << id;
    ASSERT_EQ(VekRegisterCallback(&RemovalHold::OnRecord, 0xFFFFFFFF, 0xFFFFFFFF), VEK_RCODE_OK);
    // The client's callback is held on an earlier record; the report waits
    // behind it on the module's thread for this client.
    orlo::RaiseDeviceRemoval(0);
    {
      RemovalHold& hold = RemovalHold::Get();
      std::unique_lock lock(hold.lock);
      // The report may be raised only when the removal record is certainly being held; otherwise
      // it could be delivered before the shutdown begins.
      ASSERT_TRUE(hold.changed.wait_for(lock, std::chrono::seconds(60), [&] { return hold.inside; }));
    }
    c.raise();
    // The AT port is held, so that the shutdown, once the removal's call has
    // returned, stays short of its disconnect until the report is in the
    // bridge's callback.
    auto portHold = std::make_unique<CVekATPortHold>(g_ATPortInstance);
    std::atomic<bool> shutDown{false};
    std::thread shutdown([&] {
      VekApiShutdown();
      shutDown = true;
    });
    // First the shutdown must be waiting for the held callback, then the callback is let go. In
    // the opposite order the report could be over before the shutdown had started.
    ASSERT_TRUE(orlo::WaitForWaitingWithdrawal());
    RemovalHold::Release();
    // The report is in the bridge: waiting for the library lock, or delivered.
    ASSERT_TRUE(Eventually([&] {
      return RemovalHold::Heard(c.id) || host::testing::CriticalSectionWaiters(g_VekSyncLock.Section()) > 0;
    }));
    portHold.reset();
    if (!Eventually([&] { return shutDown.load(); })) {
      // The shutdown and the callback wait for each other: nothing can end this test.
      ADD_FAILURE() << c.name << ": the shutdown never returned";
      // A join would hang, and leaving the test would destroy a thread that is still joinable,
      // which ends the program. _Exit skips the usual flushing, so the failure text is written out
      // first.
      std::fflush(stdout);
      std::_Exit(1);
    }
    shutdown.join();
    // A worker may outlive the shutdown for a moment. Both waits make sure that nothing from this
    // round is still running when the next one resets the shared state.
    orlo::WaitIdle();
    ASSERT_TRUE(CVekNotify::WaitForWorkers());
  }
}

TEST_F(StateRecords, GsmSignalAndSystemStatus) {
  Start(orlo::Technology::Gsm);
  Subscribe({VEK_NOTIFY_Rssi, VEK_NOTIFY_Hdr_Rssi, VEK_NOTIFY_GsmSystemStatus, VEK_NOTIFY_ServiceIcon});
  orlo::SetSignal(-83);
  Settle();
  const std::vector<Received> received = Capture::Take();
  // Four ids are subscribed but three records come: 1039 has no part in GSM.
  ASSERT_EQ(Capture::Ids(received), (std::vector<DWORD>{103, 2032, 2027}));
  // In GSM the strength keeps its sign, so -83 is stored as a 32-bit two's complement number,
  // where the CDMA record would hold 83. The second value, -50, is signed as well.
  EXPECT_TRUE(SameRecord(received[0].record, Golden(103, 12).U32(8, static_cast<DWORD>(-83)).U32(12, static_cast<DWORD>(-50))));
  Golden status(2032, 144);
  // The fields at 12 and 20 are expected through the bridge's own conversion functions. This test
  // therefore checks that they are put in the right place, not that the conversion itself is
  // right.
  status.U32(8, 1)                                          // online
      .U32(12, ConvertOrlo2VekGSMServiceStatus(1))          // registered
      .U32(20, ConvertOrlo2VekDomainAttach(1, 1))
      .U32(24, 6)                                           // UMTS, no data bearer
      .U32(28, 9)                                           // band of the UMTS RF record
      .U8(32, 0)                                            // home
      .Wide(40, u"UKN")
      .Wide(48, u"Orlo Net")
      .U32(112, 310)
      .U32(116, 150)
      .U32(132, 10700)
      .U32(140, 1);                                         // three-digit MNC
  EXPECT_TRUE(SameRecord(received[1].record, status));
  EXPECT_TRUE(SameRecord(received[2].record, Golden(2027, 20).U8(12, 1).U32(16, 3).U8(20, 1).U8(21, 0)));
}

TEST_F(StateRecords, RemovalRecordReachesTheClientCopy) {
  orlo::Remove(3);
  Settle();
  std::vector<Received> received = Capture::Take();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_TRUE(SameRecord(received[0].record, Golden(1, 32)));
  // The removal is delivered directly on the module's callback thread and without the library
  // lock, unlike the signal and power records, which go through a worker with the lock held.
  EXPECT_TRUE(orlo::IsCallbackThread(received[0].threadId));
  EXPECT_FALSE(received[0].lockHeld);

  // Without a registered callback nothing is delivered and nothing fails.
  orlo::Insert();
  VekDeRegisterCallback(0);
  orlo::RaiseDeviceRemoval(0);
  Settle();
  EXPECT_TRUE(Capture::Take().empty());
}

// Which records are delivered with the library lock held, and on which thread.
TEST_F(StateRecords, DeliveryThreadsAndLock) {
  // The kind of thread on which the client's callback is expected to run: the module's own
  // callback thread or one started by the bridge.
  enum class On { Module, Worker };
  struct Case {
    const char* name;
    std::vector<DWORD> subscribe;
    std::function<void()> raise;
    // The id of the first record, which need not be the one subscribed: 1027 brings in call
    // information as 1009 and USSD as 2281, and 500 brings in 2020 and 2015. Power and removal
    // need no subscription here at all.
    DWORD id;
    On thread;
    bool lockHeld;
  };
  USSInfo ussd = {};
  ussd.ussLen = 1;
  const Case cases[] = {
      {"call information", {1027}, [] { orlo::IncomingCall("123"); }, 1009, On::Module, false},
      {"USSD", {1027}, [&] { orlo::RaiseUSSD(0, ussd); }, 2281, On::Module, false},
      {"session state", {2029}, [] { orlo::SetPacketSessionState(2); }, 2029, On::Module, true},
      {"byte totals", {1006}, [] { orlo::RaiseByteTotals(1, 2); }, 1006, On::Module, true},
      {"activation", {1032}, [] { orlo::RaiseActivationStatus(2); }, 1032, On::Module, true},
      {"signal", {103}, [] { orlo::SetSignal(-60); }, 103, On::Worker, true},
      {"roaming", {1003}, [] { orlo::SetRoaming(0); }, 1003, On::Worker, true},
      {"power", {}, [] { orlo::RaisePower(0); }, 5, On::Worker, true},
      {"network time", {103}, [] { orlo::RaiseNetworkTime(SYSTEMTIME{2009, 1, 1, 1, 0, 0, 0, 0}, 0, 0); }, 116,
       On::Module, false},
      {"emergency mode", {103}, [] { orlo::RaiseSystemSelectionPref(0); }, 1030, On::Module, false},
      {"voice mail", {500}, [] { orlo::RaiseMsgWaiting({{0, 1, 2}}); }, 2020, On::Module, false},
      {"emergency list", {500}, [] { orlo::RaiseEmergencyList({emergencyNumberEntry{}}); }, 2015, On::Module, false},
      {"removal", {}, [] { orlo::RaiseDeviceRemoval(0); }, 1, On::Module, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (DWORD id : c.subscribe) ASSERT_EQ(VekNotify(id, 8000), VEK_RCODE_OK);
    Capture::Take();
    c.raise();
    Settle();
    const std::vector<Received> received = Capture::Take();
    ASSERT_FALSE(received.empty());
    // Only the first record is examined, as a single event may cause several. The assert above
    // keeps the index valid.
    EXPECT_EQ(received[0].record.aNotify, c.id);
    EXPECT_EQ(received[0].lockHeld, c.lockHeld);
    EXPECT_NE(received[0].threadId, GetCurrentThreadId());
    if (c.thread == On::Module) {
      EXPECT_TRUE(orlo::IsCallbackThread(received[0].threadId));
    } else {
      EXPECT_FALSE(orlo::IsCallbackThread(received[0].threadId));
    }
    // All cases run on the same bridge. Withdrawing the ids keeps a later event from being
    // answered for a subscription of an earlier case, which could put another record first.
    for (DWORD id : c.subscribe) ASSERT_EQ(VekStopNotify(id, 8000), VEK_RCODE_OK);
  }
}

}  // namespace
