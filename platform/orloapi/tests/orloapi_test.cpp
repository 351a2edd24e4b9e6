// The simulated OrloApi module: its model, its callbacks on its own thread,
// delayed events on the host clock, forced answers, the call log and its
// configuration from the registry.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/clock.h"
#include "host/orloapi.h"
#include "host/registry.h"
#include "host/testing.h"
#include "windows.h"

// The module's exports, as the bridge binds them.
#define ORLOAPI_TEST_DECLARE_(Orlo, Member, Params) extern "C" ULONG Orlo Params;
// Uses just the exported name and parameter list; the member, method and log columns belong to
// other expansions of the same lists. C linkage keeps the name unmangled, so the declaration
// matches the module's export.
#define ORLOAPI_TEST_DECLARE_REG_(Method, Orlo, Member, Params, Log) extern "C" ULONG Orlo Params;
// Expanding the shared lists here means a function added to them is declared for these tests
// without a second edit, and a signature cannot drift from the one the bridge binds.
ORLO_BOUND_FUNCTIONS(ORLOAPI_TEST_DECLARE_)
ORLO_REGISTRATION_FUNCTIONS(ORLOAPI_TEST_DECLARE_REG_)

namespace orlo = host::orloapi;

namespace {

// What the callbacks saw, written on the module's thread.
struct Seen {
  // The module's thread takes this inside the callbacks, so a test must not hold it across
  // WaitIdle: a callback stuck on the lock could not finish while the test waits for it. That is
  // why mid-test checks sit in their own braces.
  std::mutex lock;
  std::vector<std::vector<callInfoEntry>> callInfo;  // one list of entries per event
  // Flat across events: an event that ends two calls adds two reasons, and one that ends none adds
  // nothing, so indexes here do not line up with callInfo.
  std::vector<WORD> endReasons;                      // end reason of every entry in state END
  std::vector<std::string> numbers;                  // remote number of every event's first entry
  std::vector<ULONG> power;
  std::vector<ULONG> removals;
  std::vector<std::pair<INT8, ULONG>> signal;
  // Filled by OnCallInfo and OnPower but not by OnRemoval or OnSignal, so its size counts just the
  // events of the first two kinds.
  std::vector<DWORD> threads;
} g_seen;

// The module passes parallel arrays: index i in the reasons belongs to index i in the call
// entries. What the tests need is copied out during the callback, so nothing here relies on the
// module's arrays after it returns.
void OnCallInfo(arrCallInfo* info, arrRemotePartyNum* numbers, arrRemotePartyName*, arrAlertingType*, arrSvcOption*,
                arrCallEndReason* reasons, arrAlphaIDInfo*, arrPeerNumInfo*, arrDiagInfo*, arrPeerNumInfo*,
                arrPeerNumInfo*, arrAlertingPattern*) {
  std::lock_guard guard(g_seen.lock);
  g_seen.threads.push_back(GetCurrentThreadId());
  // Copies numInstances entries rather than the whole fixed array, so the vector's size is the
  // number of calls in the event.
  std::vector<callInfoEntry> entries(info->entries, info->entries + info->numInstances);
  for (BYTE i = 0; i < info->numInstances; ++i) {
    if (info->entries[i].callState == VEK_ORLO_CALL_END) g_seen.endReasons.push_back(reasons->callEndReason[i]);
  }
  // Built from numLen instead of relying on a terminator. Just the first entry's number is kept,
  // so for an event with two calls this is the number of the one listed first.
  g_seen.numbers.emplace_back(numbers->entries[0].remPartyNumber, numbers->entries[0].numLen);
  g_seen.callInfo.push_back(std::move(entries));
}
// Records the thread as well as the mode, which lets a test prove where a power event ran.
void OnPower(ULONG mode) {
  std::lock_guard guard(g_seen.lock);
  g_seen.threads.push_back(GetCurrentThreadId());
  g_seen.power.push_back(mode);
}
void OnRemoval(ULONG status) {
  std::lock_guard guard(g_seen.lock);
  g_seen.removals.push_back(status);
}
void OnSignal(INT8 dBm, ULONG radioInterface) {
  std::lock_guard guard(g_seen.lock);
  g_seen.signal.emplace_back(dBm, radioInterface);
}

// Reduces an event to its states in the module's order, so one comparison checks the number of
// calls, their order and their states together.
std::vector<BYTE> States(const std::vector<callInfoEntry>& entries) {
  std::vector<BYTE> states;
  for (const callInfoEntry& e : entries) states.push_back(e.callState);
  return states;
}

// Gives a test a freshly reset, connected module with the call and power callbacks registered.
// Removal, signal and other callbacks are left to the tests that want them, so their events do not
// show up elsewhere.
class SimulatedModule : public ::testing::Test {
 protected:
  void SetUp() override {
    // The registry goes first because orlo::Reset reads the module's configuration from it; the
    // other way round, values left by an earlier test would shape this one.
    host::registry::Reset();
    orlo::Reset();
    {
      // Cleared after orlo::Reset, which drops pending events and registrations. Clearing earlier
      // would leave room for a late event of the previous module to land in the emptied lists.
      std::lock_guard guard(g_seen.lock);
      g_seen.callInfo.clear();
      g_seen.endReasons.clear();
      g_seen.numbers.clear();
      g_seen.power.clear();
      g_seen.removals.clear();
      g_seen.signal.clear();
      g_seen.threads.clear();
    }
    // Needed before the model answers ordinary calls: without a connection they return
    // kStatusNotConnected. Reset undoes it, so a test that calls Reset itself has to connect
    // again, and register again if it wants events.
    ASSERT_EQ(QCWWANConnect(), 0u);
    ASSERT_EQ(SetCallInfoCallback(OnCallInfo), 0u);
    ASSERT_EQ(SetPowerCallback(OnPower), 0u);
  }
  void TearDown() override {
    orlo::Reset();
    host::registry::Reset();
  }

  // Dials and returns the call id the module assigned. A refusal is reported as a test failure but
  // does not stop the test, and id starts at 0, so a caller that depends on the call checks for a
  // nonzero id.
  static BYTE Dial(const char* number) {
    tDialReqParam request{};
    // The request is zeroed and the copy stops one short of the array, so even an overlong number
    // stays terminated; DialCall refuses a number without a terminator.
    strncpy(request.callNumber, number, sizeof(request.callNumber) - 1);
    BYTE callType = 0;
    request.pCallType = &callType;
    BYTE id = 0;
    EXPECT_EQ(DialCall(&request, &id, nullptr, nullptr, nullptr), 0u);
    return id;
  }
};

// The power change is made on the test's thread while its callback runs elsewhere. No call is
// made, so OnPower is the sole source of thread ids and exactly one is expected.
TEST_F(SimulatedModule, CallbacksArriveOnTheModulesOwnThread) {
  EXPECT_EQ(SetPower(orlo::kPowerOffline), 0u);
  orlo::WaitIdle();
  std::lock_guard guard(g_seen.lock);
  ASSERT_EQ(g_seen.power, std::vector<ULONG>{orlo::kPowerOffline});
  ASSERT_EQ(g_seen.threads.size(), 1u);
  EXPECT_NE(g_seen.threads[0], GetCurrentThreadId());
  // Being a different thread is not enough: the module must also recognise the id as its own
  // callback thread.
  EXPECT_TRUE(orlo::IsCallbackThread(g_seen.threads[0]));
}

// Follows one outgoing call through originating, alerting, conversation and end, with one event
// per step. The manual clock puts the test in charge of when the answer falls due.
TEST_F(SimulatedModule, ADialledCallAlertsAndIsAnsweredAfterTheDelayOnTheHostClock) {
  host::testing::ManualClock clock;
  // Taken before dialling. Host time stands still under the manual clock, so this equals the due
  // time the module works out for the answer.
  const uint64_t answerDue = host::clock::NowMs() + orlo::kAnswerDelayMs;
  const BYTE id = Dial("8585550123");
  ASSERT_NE(id, 0);
  orlo::WaitIdle();
  {
    std::lock_guard guard(g_seen.lock);
    // Both early steps come without the clock moving; the conversation is still missing because
    // the answer waits for its delay.
    ASSERT_EQ(g_seen.callInfo.size(), 2u);
    EXPECT_EQ(States(g_seen.callInfo[0]), std::vector<BYTE>{VEK_ORLO_CALL_ORIGINATING});
    EXPECT_EQ(States(g_seen.callInfo[1]), std::vector<BYTE>{VEK_ORLO_CALL_ALERTING});
    EXPECT_EQ(g_seen.callInfo[0][0].callID, id);
    EXPECT_EQ(g_seen.numbers[0], "8585550123");
  }
  // The clock moves only once the module's thread waits for the answer's due
  // time: a move while it turns that time into its wait would end the wait late.
  ASSERT_TRUE(host::clock::WaitForDeadline(answerDue));
  // Stops one millisecond short of the due time to show that the call is not answered early. The
  // last millisecond below tips it over.
  host::clock::Advance(orlo::kAnswerDelayMs - 1);
  orlo::WaitIdle();
  EXPECT_EQ(orlo::ActiveCalls().at(0).state, VEK_ORLO_CALL_ALERTING);
  // Moves the final millisecond once the module's thread is waiting again, for the same reason as
  // the wait before the first move.
  ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(1));
  orlo::WaitIdle();
  {
    std::lock_guard guard(g_seen.lock);
    ASSERT_EQ(g_seen.callInfo.size(), 3u);
    EXPECT_EQ(States(g_seen.callInfo[2]), std::vector<BYTE>{VEK_ORLO_CALL_CONVERSATION});
  }

  BYTE callId = id, cause = 0;
  EXPECT_EQ(EndCall(&callId, &cause), 0u);
  orlo::WaitIdle();
  std::lock_guard guard(g_seen.lock);
  ASSERT_EQ(g_seen.callInfo.size(), 4u);
  EXPECT_EQ(States(g_seen.callInfo[3]), std::vector<BYTE>{VEK_ORLO_CALL_END});
  // A hang-up from this side is reported with reason 2; the far end's hang-up carries whatever
  // reason the test gives it.
  EXPECT_EQ(g_seen.endReasons, std::vector<WORD>{2});
  // The ended call appears in one last event and is then gone from the module's table.
  EXPECT_TRUE(orlo::ActiveCalls().empty());
}

// Two calls overlap here. The first is answered, so the second arrives as waiting instead of
// incoming, and the far end then hangs up the first while the second keeps waiting.
TEST_F(SimulatedModule, IncomingCallsRingWaitAreAnsweredAndHungUpByTheFarEnd) {
  const BYTE first = orlo::IncomingCall("8585550111");
  ASSERT_NE(first, 0);
  BYTE id = first, cause = 0;
  EXPECT_EQ(AnswerCall(&id, &cause), 0u);
  // Must come after the answer: the waiting state expected below depends on a call already being
  // there.
  const BYTE second = orlo::IncomingCall("8585550222");
  ASSERT_NE(second, 0);
  EXPECT_NE(second, first);
  EXPECT_TRUE(orlo::RemoteHangUp(first, 16));
  // The first hang-up removed the call, so repeating it finds nothing, returns false and raises no
  // event. That keeps the count below at four.
  EXPECT_FALSE(orlo::RemoteHangUp(first));
  orlo::WaitIdle();

  std::lock_guard guard(g_seen.lock);
  ASSERT_EQ(g_seen.callInfo.size(), 4u);
  EXPECT_EQ(States(g_seen.callInfo[0]), std::vector<BYTE>{VEK_ORLO_CALL_INCOMING});
  EXPECT_EQ(g_seen.callInfo[0][0].direction, 2);
  EXPECT_EQ(States(g_seen.callInfo[1]), std::vector<BYTE>{VEK_ORLO_CALL_CONVERSATION});
  EXPECT_EQ(States(g_seen.callInfo[2]), (std::vector<BYTE>{VEK_ORLO_CALL_CONVERSATION, VEK_ORLO_CALL_WAITING}));
  // An event lists the whole table, so the ended call is shown beside the untouched waiting one.
  // The next event would no longer carry it.
  EXPECT_EQ(States(g_seen.callInfo[3]), (std::vector<BYTE>{VEK_ORLO_CALL_END, VEK_ORLO_CALL_WAITING}));
  EXPECT_EQ(g_seen.endReasons, std::vector<WORD>{16});
  EXPECT_EQ(g_seen.numbers[0], "8585550111");
}

// Separates two kinds of refusal: a well-formed id that matches no call is not allowed, while a
// null id or a malformed number is a bad argument.
TEST_F(SimulatedModule, AnsweringOrEndingAnUnknownCallIsRefused) {
  BYTE id = 77, cause = 0;
  EXPECT_EQ(AnswerCall(&id, &cause), orlo::kStatusNotAllowed);
  EXPECT_EQ(EndCall(&id, &cause), orlo::kStatusNotAllowed);
  EXPECT_EQ(EndCall(nullptr, &cause), orlo::kStatusBadArgument);
  tDialReqParam unterminated;
  // Fills the array to its last byte, leaving no room for a terminator. The number must be refused
  // instead of being read past its end.
  memset(unterminated.callNumber, '5', sizeof(unterminated.callNumber));
  EXPECT_EQ(DialCall(&unterminated, &id, nullptr, nullptr, nullptr), orlo::kStatusBadArgument);
}

// Reads the table through the polled call rather than the callback. The outputs the test does not
// want are passed as null and the call still succeeds.
TEST_F(SimulatedModule, AllCallsAreListed) {
  host::testing::ManualClock clock;
  // Keeps the dialled call alerting, so its state in the list does not depend on the answer delay.
  orlo::SetAutoAnswer(false);
  const BYTE dialled = Dial("123");
  const BYTE incoming = orlo::IncomingCall("456");
  arrCallInfo info{};
  arrRemotePartyNum numbers{};
  EXPECT_EQ(GetAllCallInfo(&info, &numbers, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr, nullptr, nullptr, nullptr),
            0u);
  ASSERT_EQ(info.numInstances, 2);
  EXPECT_EQ(info.entries[0].callID, dialled);
  EXPECT_EQ(info.entries[0].callState, VEK_ORLO_CALL_ALERTING);
  EXPECT_EQ(info.entries[1].callID, incoming);
  // Waiting rather than incoming, because the dialled call already occupies the line even though
  // nobody has answered it.
  EXPECT_EQ(info.entries[1].callState, VEK_ORLO_CALL_WAITING);
  EXPECT_EQ(std::string(numbers.entries[1].remPartyNumber, numbers.entries[1].numLen), "456");
}

// Switching off ends the ringing call and blocks new ones in both directions: an incoming call
// gets id 0 and a dial is refused.
TEST_F(SimulatedModule, PowerOffEndsEveryCall) {
  orlo::IncomingCall("111");
  EXPECT_EQ(SetPower(orlo::kPowerOff), 0u);
  EXPECT_EQ(orlo::PowerMode(), orlo::kPowerOff);
  EXPECT_TRUE(orlo::ActiveCalls().empty());
  EXPECT_EQ(orlo::IncomingCall("222"), 0);
  BYTE id = 0;
  tDialReqParam request{};
  strcpy(request.callNumber, "333");
  EXPECT_EQ(DialCall(&request, &id, nullptr, nullptr, nullptr), orlo::kStatusNotAllowed);
  // An unknown mode is rejected before it changes anything, which is why a single power event is
  // expected below.
  EXPECT_EQ(SetPower(99), orlo::kStatusBadArgument);
  orlo::WaitIdle();
  std::lock_guard guard(g_seen.lock);
  EXPECT_EQ(g_seen.power, std::vector<ULONG>{orlo::kPowerOff});
  // The two events are the ring and its end. Neither the blocked incoming call nor the refused
  // dial adds one.
  ASSERT_EQ(g_seen.callInfo.size(), 2u);
  EXPECT_EQ(States(g_seen.callInfo[1]), std::vector<BYTE>{VEK_ORLO_CALL_END});
}

// What needs the air interface is refused while the radio is off, as a
// module refuses it: an OTASP activation (and the PRL it brings), OMA-DM
// sessions (activation and PRL update, also through the OMA extension), a
// data session and an SMS; a dial on the data port finds no carrier. Back
// online, each of them goes through.
TEST_F(SimulatedModule, SwitchedOffItRefusesWhatNeedsTheAirInterface) {
  struct Case {
    const char* name;
    // Builds its arguments inside the lambda, so the same case can be run repeatedly in both loops
    // without one run's output becoming the next run's input.
    std::function<ULONG()> call;
  };
  const Case cases[] = {
      {"OTASP activation", [] { CHAR code[] = "*22801"; return ActivateAutomatic(code); }},
      {"OMA-DM activation", [] { return OMADMStartSession(orlo::kOmadmClientConfig); }},
      {"OMA-DM PRL update", [] { return OMADMStartSession(orlo::kOmadmClientPrl); }},
      {"OMA extension session", [] { BYTE type = 0; return VEKOMAEXSessionStart(&type); }},
      {"data session",
       [] {
         ULONG id = 0, reason = 0;
         return StartDataSession2(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, &id, &reason);
       }},
      {"SMS", [] { BYTE pdu[] = {0x00, 0x01, 0x02}; ULONG failure = 0; return SendSMS(0, sizeof(pdu), pdu, 0, &failure); }},
  };
  // Sends a dial through the serial port and returns whatever the module answered, so the refused
  // and accepted runs can compare exact text.
  auto dialOnTheDataPort = [] {
    const HANDLE port = CreateFileW(u"COM7:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(port, INVALID_HANDLE_VALUE);
    // With MAXDWORD as the interval and zero totals, ReadFile returns at once with the bytes
    // already received. An unanswered dial then gives an empty string instead of blocking the
    // test.
    COMMTIMEOUTS timeouts = {MAXDWORD, 0, 0, 0, 0};
    SetCommTimeouts(port, &timeouts);
    DWORD written = 0;
    WriteFile(port, "ATZD#777\r", 9, &written, nullptr);
    // The answer comes from the module's thread; reading before it is idle could find the port
    // still empty, since the read does not wait.
    orlo::WaitIdle();
    char buffer[64] = {};
    DWORD read = 0;
    ReadFile(port, buffer, sizeof(buffer), &read, nullptr);
    CloseHandle(port);
    return std::string(buffer, read);
  };
  for (const ULONG mode : {orlo::kPowerOff, orlo::kPowerLowPower, orlo::kPowerOffline, orlo::kPowerPersistentLowPower}) {
    SCOPED_TRACE(mode);
    // Starts each mode from a module that is online with empty records. Reset also drops the
    // connection, the OMA extension's set-up and the data port, hence the three calls that follow.
    orlo::Reset();
    ASSERT_EQ(QCWWANConnect(), 0u);
    ASSERT_EQ(VEKOMAEXInitApi(), 0u);
    ASSERT_TRUE(orlo::AttachDataPort(u"COM7:"));
    ASSERT_EQ(SetPower(mode), 0u);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(c.call(), orlo::kStatusNotAllowed);
    }
    EXPECT_EQ(dialOnTheDataPort(), "\r\nNO CARRIER\r\n");
    // The statuses alone would not show that nothing happened, so the records are checked too: no
    // activation code, session or message may have been noted, and no data session may be up.
    EXPECT_TRUE(orlo::ProvisioningState().activationCodes.empty());
    EXPECT_TRUE(orlo::Omadm().startedTypes.empty());
    EXPECT_TRUE(orlo::SentMessages().empty());
    EXPECT_FALSE(orlo::DataSessionUp());
  }
  // Online, each goes through.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh module per case keeps one accepted session from affecting whether the next is
    // accepted.
    orlo::Reset();
    ASSERT_EQ(QCWWANConnect(), 0u);
    ASSERT_EQ(VEKOMAEXInitApi(), 0u);
    EXPECT_EQ(c.call(), 0u);
  }
  // The resets in the loop above detached the port, so it is attached again. The module is still
  // online from the last case.
  ASSERT_TRUE(orlo::AttachDataPort(u"COM7:"));
  EXPECT_EQ(dialOnTheDataPort(), "\r\nCONNECT\r\n");
}

// The size given must cover the text and its terminator. "QX4100" has 6 characters, so 6 bytes are
// too few and 7 are enough; a size of 0 is a bad argument rather than a small buffer.
TEST_F(SimulatedModule, IdentityTextsNeedAConnectionAndRoomEnough) {
  CHAR text[64];
  EXPECT_EQ(GetModelID(sizeof(text), text), 0u);
  EXPECT_STREQ(text, "QX4100");
  EXPECT_EQ(GetModelID(6, text), orlo::kStatusBufferTooSmall);
  EXPECT_EQ(GetModelID(7, text), 0u);
  EXPECT_EQ(GetModelID(0, text), orlo::kStatusBadArgument);
  EXPECT_EQ(QCWWANDisconnect(), 0u);
  // The same call with ample room now fails for lack of a connection, which shows that the
  // identity is not served from the earlier answer.
  EXPECT_EQ(GetModelID(sizeof(text), text), orlo::kStatusNotConnected);
  EXPECT_FALSE(orlo::IsConnected());
}

TEST_F(SimulatedModule, PackageInformationRespectsEachCapacity) {
  // In and out values: each holds its buffer's capacity before the call and the length of the text
  // written after it. The texts are therefore built from these lengths and not from a terminator.
  WORD lengths[7] = {20, 85, 85, 15, 85, 20, 3};
  BYTE texts[7][86];
  // A known filler makes a stray write visible. The last buffer has a capacity of 3, so index 3 is
  // the first byte the module must leave alone.
  memset(texts, 0xEE, sizeof(texts));
  ASSERT_EQ(VekGetTpkPkgsInfo(&lengths[0], texts[0], &lengths[1], texts[1], &lengths[2], texts[2], &lengths[3],
                              texts[3], &lengths[4], texts[4], &lengths[5], texts[5], &lengths[6], texts[6]),
            0u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(texts[0]), lengths[0]), "QX4100");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(texts[5]), lengths[5]), "101");
  EXPECT_EQ(lengths[6], 2);
  EXPECT_EQ(texts[6][3], 0xEE);  // nothing written past the capacity
}

// Walks through removal and return. While the module is away, its calls and even a new connection
// answer kStatusNoDevice, and the status given to Remove reaches the callback unchanged.
TEST_F(SimulatedModule, RemovalRaisesItsCallbackAndRefusesCallsUntilInserted) {
  ASSERT_EQ(VekSetDeviceRemovalCallback(OnRemoval), 0u);
  orlo::Remove(7);
  orlo::WaitIdle();
  {
    std::lock_guard guard(g_seen.lock);
    EXPECT_EQ(g_seen.removals, std::vector<ULONG>{7});
  }
  EXPECT_FALSE(orlo::IsPresent());
  CHAR text[64];
  EXPECT_EQ(GetModelID(sizeof(text), text), orlo::kStatusNoDevice);
  EXPECT_EQ(QCWWANConnect(), orlo::kStatusNoDevice);
  EXPECT_EQ(SetNewSMSCallback(nullptr), 0u);  // registrations are still taken
  orlo::Insert();
  // Insert brings the module back, and the client connects to it again before asking for anything.
  EXPECT_EQ(QCWWANConnect(), 0u);
  EXPECT_EQ(GetModelID(sizeof(text), text), 0u);
}

// Forced answers queue up per function and are used before the model. Here two answers of 0 with
// mode 4 come first, then one of 15, and the fourth call falls through to the model, which reports
// online.
TEST_F(SimulatedModule, ForcedAnswersComeFirstInOrderThenTheModelAnswers) {
  ULONG mode = 0;
  EXPECT_FALSE(orlo::ForceNext("NoSuchFunction", 1));
  // The list names what to write through which argument, here 4 through argument 0, and the final
  // 2 is how many calls get this answer.
  ASSERT_TRUE(orlo::ForceNext("GetPower", 0, {orlo::Out(0, ULONG{4})}, 2));
  ASSERT_TRUE(orlo::ForceNext("GetPower", 15));
  EXPECT_EQ(GetPower(&mode), 0u);
  EXPECT_EQ(mode, 4u);
  // Cleared so that the 4 read next can come just from the second use of the forced answer, not
  // from the first.
  mode = 0;
  EXPECT_EQ(GetPower(&mode), 0u);
  EXPECT_EQ(mode, 4u);
  EXPECT_EQ(GetPower(&mode), 15u);
  EXPECT_EQ(GetPower(&mode), 0u);
  EXPECT_EQ(mode, orlo::kPowerOnline);

  // A forced answer is given even while not connected, and changes nothing.
  EXPECT_EQ(QCWWANDisconnect(), 0u);
  ASSERT_TRUE(orlo::ForceNext("SetPower", 0));
  EXPECT_EQ(SetPower(orlo::kPowerOff), 0u);
  EXPECT_EQ(orlo::PowerMode(), orlo::kPowerOnline);
}

// An answer tied to a first argument waits in the queue until a call with that value comes. Other
// calls pass it by and reach the model, so a single step of a sequence can be made to fail.
TEST_F(SimulatedModule, AnAnswerForcedForOneFirstArgumentLeavesTheOtherCallsToTheModel) {
  EXPECT_FALSE(orlo::ForceNextWith("NoSuchFunction", 1, 1));
  // The reset is refused; the offline step before it and the online step
  // after it reach the module.
  ASSERT_TRUE(orlo::ForceNextWith("SetPower", orlo::kPowerReset, orlo::kStatusGeneralFailure));
  EXPECT_EQ(SetPower(orlo::kPowerOffline), 0u);
  EXPECT_EQ(orlo::PowerMode(), orlo::kPowerOffline);
  EXPECT_EQ(SetPower(orlo::kPowerReset), orlo::kStatusGeneralFailure);
  // The refused reset never reached the model, so the mode set by the offline step is still in
  // place.
  EXPECT_EQ(orlo::PowerMode(), orlo::kPowerOffline);
  EXPECT_EQ(SetPower(orlo::kPowerOnline), 0u);
  EXPECT_EQ(orlo::PowerMode(), orlo::kPowerOnline);

  // Plain and argument-bound answers of one function keep their order.
  ASSERT_TRUE(orlo::ForceNextWith("SetPower", orlo::kPowerOffline, 15));
  ASSERT_TRUE(orlo::ForceNext("SetPower", 16));
  // Online does not match the first queued answer, so this call takes the plain one behind it and
  // gets 16. The offline call then finds its own answer still waiting and gets 15.
  EXPECT_EQ(SetPower(orlo::kPowerOnline), 16u);
  EXPECT_EQ(SetPower(orlo::kPowerOffline), 15u);
  // Both calls were answered from the queue, so neither changed the mode.
  EXPECT_EQ(orlo::PowerMode(), orlo::kPowerOnline);
}

TEST_F(SimulatedModule, TheCallLogKeepsArgumentsInputsStatusAndThread) {
  // The fixture's own connect and registrations are in the log; dropping them makes index 0 the
  // first call made here.
  orlo::ClearCalls();
  // A recognisable starting value: the log has to show what the pointer held when the call came
  // in.
  ULONG mode = 0x11;
  ASSERT_TRUE(orlo::ForceNext("GetPower", 15));
  GetPower(&mode);
  SetPower(orlo::kPowerOffline);
  const std::vector<orlo::Call> calls = orlo::Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].name, "GetPower");
  EXPECT_EQ(calls[0].function, OrloFn::GetPower);
  // A pointer argument is logged as its address bits; the value behind it is kept separately and
  // read with Input.
  EXPECT_EQ(calls[0].args, std::vector<uint64_t>{orlo::ArgBits(&mode)});
  EXPECT_EQ(calls[0].Input<ULONG>(0), 0x11u);
  EXPECT_EQ(calls[0].status, 15u);
  EXPECT_EQ(calls[0].threadId, GetCurrentThreadId());
  EXPECT_EQ(calls[1].args, std::vector<uint64_t>{orlo::kPowerOffline});
  // SetPower takes its argument by value, so there is no pointed-to input to return. The value
  // itself is in args.
  EXPECT_FALSE(calls[1].Input<ULONG>(0).has_value());
  EXPECT_EQ(orlo::CallsTo("SetPower").size(), 1u);
  EXPECT_EQ(orlo::LastCall()->name, "SetPower");
}

// The count goes in as room in the arrays and comes out as entries written. CDMA reports two radio
// interfaces and GSM one.
TEST_F(SimulatedModule, SignalStrengthsFollowTheTechnology) {
  ASSERT_EQ(SetSignalStrengthCallback(OnSignal, 0, nullptr), 0u);
  orlo::SetSignal(-90);
  ULONG count = 10, interfaces[10];
  INT8 strengths[10];
  ASSERT_EQ(GetSignalStrengths(&count, strengths, interfaces), 0u);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(strengths[0], -90);
  EXPECT_EQ(interfaces[0], orlo::kRadioCdma1x);
  EXPECT_EQ(interfaces[1], orlo::kRadioEvdo);
  // With room for one of two entries the call succeeds and shortens the list, unlike
  // GetServingNetwork, which refuses when it is given no room.
  count = 1;
  ASSERT_EQ(GetSignalStrengths(&count, strengths, interfaces), 0u);
  EXPECT_EQ(count, 1u);

  orlo::SetTechnology(orlo::Technology::Gsm);
  count = 10;
  ASSERT_EQ(GetSignalStrengths(&count, strengths, interfaces), 0u);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(interfaces[0], orlo::kRadioUmts);
  orlo::WaitIdle();
  std::lock_guard guard(g_seen.lock);
  // One signal change gives one event, for the first interface, and switching the technology adds
  // none.
  EXPECT_EQ(g_seen.signal, (std::vector<std::pair<INT8, ULONG>>{{-90, orlo::kRadioCdma1x}}));
}

// Registration also stores its settings, and they last as long as the registration does.
TEST_F(SimulatedModule, SignalThresholdsAndByteIntervalAreKept) {
  INT8 thresholds[] = {-105, -95, -85, -75, -65};
  ASSERT_EQ(SetSignalStrengthCallback(OnSignal, 5, thresholds), 0u);
  EXPECT_EQ(orlo::SignalThresholds(), std::vector<INT8>(thresholds, thresholds + 5));
  // A count of 2 with no array is refused: there would be nothing to read the thresholds from.
  EXPECT_EQ(SetSignalStrengthCallback(OnSignal, 2, nullptr), orlo::kStatusBadArgument);
  ASSERT_EQ(SetByteTotalsCallback([](ULONGLONG, ULONGLONG) {}, 5), 0u);
  EXPECT_EQ(orlo::ByteTotalsInterval(), 5);
  // A null callback unregisters, and the thresholds go with it, so a later registration does not
  // inherit them.
  ASSERT_EQ(SetSignalStrengthCallback(nullptr, 0, nullptr), 0u);
  EXPECT_FALSE(orlo::IsRegistered(orlo::Callback::SignalStrength));
  EXPECT_TRUE(orlo::SignalThresholds().empty());
}

// Values in the registry replace the defaults one by one: model and technology are set here, and
// the carrier, left out, keeps its default.
TEST_F(SimulatedModule, ConfigurationComesFromTheRegistry) {
  HKEY hKey = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Halvard Inc\\Simulation\\OrloApi", 0, nullptr, 0, 0,
                            nullptr, &hKey, nullptr),
            ERROR_SUCCESS);
  const auto setText = [&](const WCHAR* name, std::u16string value) {
    ASSERT_EQ(RegSetValueExW(hKey, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR))),
              ERROR_SUCCESS);
  };
  setText(u"Model", u"TZ5800");
  setText(u"Technology", u"GSM");
  RegCloseKey(hKey);
  // The configuration is picked up by Reset, so the values must be written before it. Reset also
  // drops the fixture's connection.
  orlo::Reset();
  ASSERT_EQ(QCWWANConnect(), 0u);

  const orlo::ModuleConfig config = orlo::Config();
  EXPECT_EQ(config.model, "TZ5800");
  EXPECT_EQ(config.technology, orlo::Technology::Gsm);
  EXPECT_EQ(config.carrier, "12");
  ULONG id = 0, technology = 0, carrier = 0, region = 0, gps = 0;
  ASSERT_EQ(GetFirmwareInfo(&id, &technology, &carrier, &region, &gps), 0u);
  // The polled call gives numbers where the configuration has names and text: GSM comes out as 3
  // and the carrier text "12" as 12.
  EXPECT_EQ(technology, 3u);
  EXPECT_EQ(carrier, 12u);
}

// Reset is called while an answer is still pending, which the manual clock guarantees because time
// has not moved since the dial.
TEST_F(SimulatedModule, ResetDropsPendingEventsAndRegistrations) {
  host::testing::ManualClock clock;
  Dial("555");
  orlo::WaitIdle();
  orlo::Reset();
  EXPECT_FALSE(orlo::IsRegistered(orlo::Callback::CallInfo));
  EXPECT_TRUE(orlo::ActiveCalls().empty());
  EXPECT_TRUE(orlo::Calls().empty());
  EXPECT_FALSE(orlo::IsConnected());
  // Goes well past the moment the answer was due. Had Reset left the event in place, it would fire
  // now and make a third entry below.
  host::clock::Advance(orlo::kAnswerDelayMs * 2);
  orlo::WaitIdle();
  std::lock_guard guard(g_seen.lock);
  EXPECT_EQ(g_seen.callInfo.size(), 2u);
}

// Compares three polled views of the same radio state, so a technology change has to reach all of
// them consistently.
TEST_F(SimulatedModule, ServingNetworkAndDataServiceFollowTheTechnology) {
  struct Case {
    orlo::Technology technology;
    std::vector<BYTE> interfaces;
    std::vector<BYTE> caps;
  };
  const Case cases[] = {{orlo::Technology::Cdma, {1, 2}, {6, 7}}, {orlo::Technology::Gsm, {5}, {4, 5}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.technology));
    orlo::SetTechnology(c.technology);
    // Roaming starts at 9 so that the 1 expected below must have been written by the call.
    ULONG registration = 0, cs = 0, ps = 0, ran = 0, roaming = 9;
    BYTE count = 10, interfaces[10] = {};
    WORD mcc = 0, mnc = 0;
    CHAR name[50] = {};
    ASSERT_EQ(GetServingNetwork(&registration, &cs, &ps, &ran, &count, interfaces, &roaming, &mcc, &mnc, 50, name), 0u);
    EXPECT_EQ(std::vector<BYTE>(interfaces, interfaces + count), c.interfaces);
    EXPECT_EQ(registration, 1u);
    EXPECT_EQ(roaming, 1u);
    EXPECT_STREQ(name, "Orlo Net");
    BYTE capsCount = 20, caps[20] = {};
    ASSERT_EQ(GetServingNetworkCapabilities(&capsCount, caps), 0u);
    EXPECT_EQ(std::vector<BYTE>(caps, caps + capsCount), c.caps);
    BYTE rfCount = 20;
    rfInfoElement rf[20] = {};
    // The function takes raw bytes, but the count is in elements: 20 describes the array's length
    // in records, not its size in bytes.
    ASSERT_EQ(GetRFInfo(&rfCount, reinterpret_cast<BYTE*>(rf)), 0u);
    EXPECT_EQ(rfCount, c.interfaces.size());
    EXPECT_EQ(rf[0].radioInterface, c.interfaces[0]);
    // Too little room is refused rather than overrun.
    count = 0;
    EXPECT_EQ(GetServingNetwork(&registration, &cs, &ps, &ran, &count, interfaces, &roaming, &mcc, &mnc, 50, name),
              orlo::kStatusBufferTooSmall);
  }
  // No data session was started, so the state is 1 and asking for its bearer fails.
  ULONG state = 0, bearer = 0;
  EXPECT_EQ(GetSessionState(&state), 0u);
  EXPECT_EQ(state, 1u);
  EXPECT_NE(GetDataBearerTechnology(&bearer), 0u);
}

TEST_F(SimulatedModule, RoamingAndSessionControlsRaiseTheirCallbacks) {
  // Static because a lambda that becomes a plain callback pointer cannot capture locals. They
  // outlive the test, so they are cleared for a repeated run, and they are read after WaitIdle,
  // once the module's thread has delivered its events.
  static std::vector<ULONG> s_roaming, s_session;
  s_roaming.clear();
  s_session.clear();
  ASSERT_EQ(SetRoamingIndicatorCallback([](ULONG roaming) { s_roaming.push_back(roaming); }), 0u);
  ASSERT_EQ(SetSessionStateCallback([](ULONG state, ULONG) { s_session.push_back(state); }), 0u);
  orlo::SetRoaming(0);
  orlo::SetPacketSessionState(2);
  orlo::WaitIdle();
  EXPECT_EQ(s_roaming, std::vector<ULONG>{0});
  EXPECT_EQ(s_session, std::vector<ULONG>{2});
  // The control must change the model as well as raise the event, or a later poll would contradict
  // the callback.
  EXPECT_EQ(orlo::Serving().roaming, 0u);
  ULONG state = 0;
  EXPECT_EQ(GetSessionState(&state), 0u);
  EXPECT_EQ(state, 2u);
}

}  // namespace

namespace {

// Each call's id and state, in the module's order.
std::vector<std::pair<BYTE, BYTE>> Table() {
  // Taken from the model directly and not from events, so it is current as soon as a command
  // returns, without waiting for the module's thread.
  std::vector<std::pair<BYTE, BYTE>> table;
  for (const orlo::CallState& call : orlo::ActiveCalls()) table.emplace_back(call.id, call.state);
  return table;
}

}  // namespace

// Supplementary call control from one starting table: an active call (1), a
// held call (2) and a waiting call (3), each command's table afterwards.
TEST_F(SimulatedModule, ManageCallsHoldsRetrievesJoinsAndReleasesCalls) {
  constexpr BYTE kActive = VEK_ORLO_CALL_CONVERSATION, kHeld = VEK_ORLO_CALL_HOLD, kWaiting = VEK_ORLO_CALL_WAITING;
  struct Case {
    const char* name;
    bool withHeld;     // the table holds the held call
    bool withWaiting;  // and the waiting call
    BYTE type;
    // Empty means a null pointer is passed, for the commands that act on a whole group; the others
    // name one call.
    std::optional<BYTE> callId;
    ULONG status;
    std::vector<std::pair<BYTE, BYTE>> table;  // by call id 1 (active), 2 (held), 3 (waiting)
    // In event order, one per ended call. A local release gives 2, so the transfer, which ends
    // both calls, expects two of them.
    std::vector<WORD> endReasons;
    bool multiParty = false;  // calls 1 and 2 are in a conference
  };
  // A waiting call takes precedence over a held one. For type 3 with all three present, call 1 is
  // held, call 3 becomes active and call 2 stays held; without the waiting call, the same type
  // swaps 1 and 2.
  const Case cases[] = {
      {"release held", true, true, 1, {}, 0, {{1, kActive}, {3, kWaiting}}, {2}},
      {"release held, none held: the waiting call is rejected", false, true, 1, {}, 0, {{1, kActive}}, {2}},
      {"release active, accept the waiting call", true, true, 2, {}, 0, {{2, kHeld}, {3, kActive}}, {2}},
      {"release active, retrieve the held call", true, false, 2, {}, 0, {{2, kActive}}, {2}},
      {"hold active, accept the waiting call", true, true, 3, {}, 0, {{1, kHeld}, {2, kHeld}, {3, kActive}}, {}},
      {"hold active, retrieve the held call (swap)", true, false, 3, {}, 0, {{1, kHeld}, {2, kActive}}, {}},
      {"hold all but the held call", true, false, 4, 2, 0, {{1, kHeld}, {2, kActive}}, {}},
      {"hold all but an unknown call", true, false, 4, 9, orlo::kStatusNotAllowed, {{1, kActive}, {2, kHeld}}, {}},
      {"join a conference", true, false, 5, {}, 0, {{1, kActive}, {2, kActive}}, {}, true},
      {"join with one call", false, false, 5, {}, orlo::kStatusNotAllowed, {{1, kActive}}, {}},
      {"transfer", true, false, 6, {}, 0, {}, {2, 2}},
      {"release the held call by id", true, false, 9, 2, 0, {{1, kActive}}, {2}},
      {"release an unknown call", true, false, 9, 9, orlo::kStatusNotAllowed, {{1, kActive}, {2, kHeld}}, {}},
      {"unknown type", true, false, 7, {}, orlo::kStatusBadArgument, {{1, kActive}, {2, kHeld}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Restarts the call ids at 1, which the expected tables rely on.
    orlo::Reset();
    ASSERT_EQ(QCWWANConnect(), 0u);
    ASSERT_EQ(SetCallInfoCallback(OnCallInfo), 0u);
    // Call 1 answered, then call 2 answered while 1 goes on hold, swapped back.
    BYTE id = orlo::IncomingCall("111"), cause = 0;
    ASSERT_EQ(id, 1);
    ASSERT_EQ(AnswerCall(&id, &cause), 0u);
    if (c.withHeld) {
      BYTE second = orlo::IncomingCall("222");
      ASSERT_EQ(second, 2);
      // Type 3 is used twice. First call 1 goes on hold and the waiting call 2 becomes active;
      // then, with nothing waiting, the two swap, leaving 1 active and 2 held.
      BYTE type = 3;
      WORD failure = 0;
      ASSERT_EQ(ManageCalls(&type, nullptr, &failure), 0u) << "hold 1, accept 2";
      ASSERT_EQ(ManageCalls(&type, nullptr, &failure), 0u) << "swap back";
      ASSERT_EQ(Table(), (std::vector<std::pair<BYTE, BYTE>>{{1, kActive}, {2, kHeld}}));
    }
    if (c.withWaiting) {
      // Without a held call the id 2 is still free, so the waiting call gets it; otherwise it is
      // 3.
      ASSERT_EQ(orlo::IncomingCall("333"), c.withHeld ? 3 : 2);
    }
    orlo::WaitIdle();
    {
      // Cleared after the wait, so that what follows belongs to the command under test. Clearing
      // before it would let events of the set-up slip in afterwards.
      std::lock_guard guard(g_seen.lock);
      g_seen.callInfo.clear();
      g_seen.endReasons.clear();
    }
    BYTE type = c.type;
    BYTE callId = c.callId.value_or(0);
    WORD failure = 0xFFFF;
    EXPECT_EQ(ManageCalls(&type, c.callId ? &callId : nullptr, &failure), c.status);
    EXPECT_EQ(Table(), c.table);
    orlo::WaitIdle();
    std::lock_guard guard(g_seen.lock);
    EXPECT_EQ(g_seen.endReasons, c.endReasons);
    // This also catches a refused command that raises an event although the table is unchanged.
    EXPECT_EQ(g_seen.callInfo.empty(), c.status != 0) << "a change is reported, a refusal is not";
    for (const orlo::CallState& call : orlo::ActiveCalls()) EXPECT_EQ(call.multiParty, c.multiParty);
    // The conference flag has to reach the client too, so the last event is checked in addition to
    // the model.
    if (c.multiParty && !g_seen.callInfo.empty()) {
      for (const callInfoEntry& e : g_seen.callInfo.back()) EXPECT_EQ(e.isMultiParty, 1);
    }
  }
}

// The manual clock is never advanced, so a delay of 0 is the one way the call can reach
// conversation here.
TEST_F(SimulatedModule, TheAnswerDelayIsChosen) {
  host::testing::ManualClock clock;
  orlo::SetAnswerDelay(0);
  Dial("8585550123");
  orlo::WaitIdle();
  ASSERT_EQ(orlo::ActiveCalls().size(), 1u);
  EXPECT_EQ(orlo::ActiveCalls()[0].state, VEK_ORLO_CALL_CONVERSATION) << "answered without the clock moving";
}

// The dial-up data port answers a dial as chosen and anything else "OK".
TEST_F(SimulatedModule, TheDataPortAnswersADialAsTheTestChooses) {
  struct Case {
    const char* name;
    orlo::DataDialAnswer answer;
    std::string written;
    std::string heard;
  };
  const Case cases[] = {
      {"connect", orlo::DataDialAnswer::Connect, "ATZD#777\r", "\r\nCONNECT\r\n"},
      {"no carrier", orlo::DataDialAnswer::NoCarrier, "ATZD#777\r", "\r\nNO CARRIER\r\n"},
      {"silence", orlo::DataDialAnswer::Silence, "ATZD#777\r", ""},
      {"another command, in two writes", orlo::DataDialAnswer::Silence, "AT\r", "\r\nOK\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orlo::Reset();
    // There is no QCWWANConnect after the reset: the data port answers without an OrloApi session.
    ASSERT_TRUE(orlo::AttachDataPort(u"COM7:"));
    orlo::SetDataDialAnswer(c.answer);
    const HANDLE port = CreateFileW(u"COM7:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    COMMTIMEOUTS timeouts = {MAXDWORD, 0, 0, 0, 0};
    ASSERT_TRUE(SetCommTimeouts(port, &timeouts));
    DWORD written = 0;
    // Splitting the command shows that the port gathers bytes until the carriage return.
    // "ATZD#777" and its return are 9 bytes, sent as "ATZD" then "#777" with the return; the short
    // command is sent as "A", then the rest.
    const size_t half = c.written.size() / 2;
    ASSERT_TRUE(WriteFile(port, c.written.data(), static_cast<DWORD>(half), &written, nullptr));
    ASSERT_TRUE(WriteFile(port, c.written.data() + half, static_cast<DWORD>(c.written.size() - half), &written,
                          nullptr));
    orlo::WaitIdle();
    char buffer[64] = {};
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(port, buffer, sizeof(buffer), &read, nullptr));
    EXPECT_EQ(std::string(buffer, read), c.heard);
    // One logged command in spite of two writes, without its carriage return. The silent dial is
    // logged as well, so silence does not mean the module missed it.
    EXPECT_EQ(orlo::DataPortCommands(), std::vector<std::string>{c.written.substr(0, c.written.size() - 1)});
    CloseHandle(port);
  }
  orlo::Reset();
  EXPECT_EQ(CreateFileW(u"COM7:", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE)
      << "Reset detaches the port";
  EXPECT_TRUE(orlo::DataPortCommands().empty());
}

// The profile record is one for both families; settings are kept per mode.
TEST_F(SimulatedModule, AudioSettingsAreKeptPerModeAndProfilesOutsideTheModesAreRefused) {
  BYTE profile = 3, speakerMute = 1, micMute = 0, generator = 2, volume = 5;
  EXPECT_EQ(AudioSetProfile(&profile, &speakerMute, &micMute, &generator, &volume), 0u);
  BYTE m2m[7] = {};
  // Written through one family and read through the other: generator 2 comes back at index 0,
  // profile 3 at index 1 and volume 5 at index 5.
  EXPECT_EQ(VekM2MAV_AudioGetProfile(&m2m[0], &m2m[1], &m2m[2], &m2m[3], &m2m[4], &m2m[5], &m2m[6]), 0u);
  EXPECT_EQ((std::vector<BYTE>(m2m, m2m + 7)), (std::vector<BYTE>{2, 3, 1, 0, 0, 5, 0}));
  BYTE bad = 6;
  EXPECT_EQ(AudioSetProfile(&bad, &speakerMute, &micMute, &generator, &volume), orlo::kStatusBadArgument);
  EXPECT_EQ(VekM2MAV_AudioSetProfile(&bad, &speakerMute, &micMute, &generator, &volume, nullptr),
            orlo::kStatusBadArgument);
  // The two refusals left the profile chosen earlier in place.
  EXPECT_EQ(orlo::Audio().profile, 3);

  // The basic family's path settings go to the profile given.
  BYTE echo = 7;
  WORD mic = 0x1234, txStages = 1, txSize = 5;
  ULONG txTable[5] = {1, 2, 3, 4, 5};
  // Null arguments leave their settings alone, which is why the receive filter is still empty
  // further down although the transmit filter was given.
  EXPECT_EQ(AudioSetAudioPath(&profile, &echo, nullptr, &mic, nullptr, nullptr, &txStages, txTable, &txSize, nullptr,
                              nullptr, nullptr, nullptr, nullptr, nullptr),
            0u);
  BYTE level = 2;
  WORD gain = 0x4000, reserved = 0;
  EXPECT_EQ(AudioSetVolTLBConfig(profile, generator, &level, 13, &gain, &reserved), 0u);
  BYTE byteValue = 0;
  WORD wordValue = 0;
  // Settings are read back by position: byte 0 is the echo setting and word 2 the microphone gain.
  EXPECT_EQ(AudioGetPathByte(3, 0, &byteValue), 0u);
  EXPECT_EQ(byteValue, 7);
  EXPECT_EQ(AudioGetPathWord(3, 2, &wordValue), 0u);
  EXPECT_EQ(wordValue, 0x1234);
  // The M2M family's settings by mode.
  BYTE mode = 1, on = 1, index = 4;
  WORD sideTone = 0x55, db = 0x66;
  EXPECT_EQ(VekM2MAV_AudioSetAVNS(&mode, &on), 0u);
  EXPECT_EQ(VekM2MAV_AudioSetSTG(&mode, &sideTone), 0u);
  EXPECT_EQ(VekM2MAV_AudioSetVolDB(&mode, &generator, &index, &db), 0u);
  // Reuses level, which is 2, for generator 2, hence the pair {2, 2} in the volume map below.
  EXPECT_EQ(VekM2MAV_AudioSetVolume(&mode, &generator, &level), 0u);
  EXPECT_EQ(VekM2MAV_AudioSetTxVolume(&bad, &sideTone), orlo::kStatusBadArgument);
  BYTE tone = 14;
  WORD duration = 150;
  EXPECT_EQ(AudioPlayAudioTone(generator, &tone), 0u);
  EXPECT_EQ(VekM2MAV_AudioPlayTone(&generator, &tone, &duration), 0u);

  // A copy of the state, kept in a local so that the references into its modes stay valid for the
  // checks.
  const orlo::AudioState audio = orlo::Audio();
  const orlo::AudioModeSettings& three = audio.modes.at(3);
  EXPECT_EQ(three.echoCancel, 7);
  EXPECT_EQ(three.txGain, 0x1234);
  EXPECT_EQ(three.txFilterStages, 1);
  EXPECT_EQ(three.txFilter, (std::vector<ULONG>{1, 2, 3, 4, 5}));
  EXPECT_TRUE(three.rxFilter.empty());
  EXPECT_EQ(three.rxGainLevels, (std::map<BYTE, WORD>{{2, 0x4000}}));
  const orlo::AudioModeSettings& one = audio.modes.at(1);
  EXPECT_EQ(one.noiseSuppression, 1);
  EXPECT_EQ(one.sideToneGain, 0x55);
  EXPECT_EQ(one.volume, (std::map<BYTE, BYTE>{{2, 2}}));
  EXPECT_EQ((one.volumeDb.at({2, 4})), 0x66);
  // Both families' tone calls append to one shared list, in call order.
  EXPECT_EQ(audio.tones, (std::vector<BYTE>{14, 14}));
}

// ---- phonebooks, the serving cell and critical power ----

namespace {

// Kept apart from g_seen because just the phonebook tests fill it. The same locking rule holds:
// release it before WaitIdle.
struct SeenBooks {
  std::mutex lock;
  std::vector<std::vector<WORD>> batches;  // record ids of each callback
  std::vector<std::string> numbers;
} g_books;

// Keeps the batches apart but the numbers flat, so a test can check how records were grouped as
// well as what they held.
void OnPhonebookRecords(BYTE, WORD, arrPBInfo* info) {
  std::lock_guard guard(g_books.lock);
  std::vector<WORD> ids;
  for (BYTE i = 0; i < info->numberOfRecords; ++i) {
    ids.push_back(info->records[i].recordID);
    g_books.numbers.emplace_back(reinterpret_cast<const char*>(info->records[i].number), info->records[i].numLen);
  }
  g_books.batches.push_back(ids);
}

class SimulatedModuleBooks : public SimulatedModule {
 protected:
  // The base goes first: it resets the module, so no earlier delivery can arrive after the lists
  // are emptied.
  void SetUp() override {
    SimulatedModule::SetUp();
    std::lock_guard guard(g_books.lock);
    g_books.batches.clear();
    g_books.numbers.clear();
  }
};

}  // namespace

TEST_F(SimulatedModuleBooks, APhonebookReadIsAnnouncedAndDeliveredInTens) {
  ASSERT_EQ(SetPhonebookRecordReadCallback(OnPhonebookRecords), 0u);
  orlo::Phonebook book;
  book.type = 1;
  book.capacity = 30;
  // Ids run from 1 to 12 and the number ends in the id's last digit, so record 2 has 5550102.
  for (WORD id = 1; id <= 12; ++id) book.records.push_back(orlo::PhonebookRecord{id, 0x81, 1, "555010" + std::to_string(id % 10), {}});
  orlo::PutPhonebook(book);

  BYTE session = 6;
  WORD type = 1, used = 0, total = 0;
  BYTE maxNumber = 0, maxName = 0;
  ASSERT_EQ(GetPhonebookCapabilities(&session, &type, &used, &total, &maxNumber, &maxName), 0u);
  EXPECT_EQ(used, 12);
  EXPECT_EQ(total, 30);

  // Asks past the end on purpose. The range is cut to the records that exist, 2 to 12, which makes
  // 11: a batch of ten (2 to 11) and one with just 12.
  WORD first = 2, last = 20, count = 0;
  ASSERT_EQ(ReadPhonebookRecords(&session, &type, &first, &last, &count), 0u);
  EXPECT_EQ(count, 11);
  orlo::WaitIdle();
  {
    std::lock_guard guard(g_books.lock);
    ASSERT_EQ(g_books.batches.size(), 2u);
    EXPECT_EQ(g_books.batches[0].size(), 10u);
    EXPECT_EQ(g_books.batches[0][0], 2);
    EXPECT_EQ(g_books.batches[1], std::vector<WORD>{12});
    EXPECT_EQ(g_books.numbers[0], "5550102");
  }
  // Held: announced, not delivered.
  orlo::HoldPhonebookRecords(true);
  // The call still succeeds and gives the count, which lets a test put a client in the state of
  // waiting for records that do not come.
  ASSERT_EQ(ReadPhonebookRecords(&session, &type, &first, &last, &count), 0u);
  orlo::WaitIdle();
  EXPECT_EQ(count, 11);
  std::lock_guard guard(g_books.lock);
  EXPECT_EQ(g_books.batches.size(), 2u);
}

// Relies on the empty fixed-dialling book a reset module has. An id of 0 asks the module to choose
// and is overwritten with its choice, while another id names the record to write.
TEST_F(SimulatedModuleBooks, PhonebookWritesAndDeletes) {
  BYTE session = 6;
  WORD type = 2;  // fixed dialling: 5 records
  BYTE numberType = 0x81, plan = 1, numberLength = 3, nameLength = 2;
  BYTE number[] = {'1', '1', '2'};
  BYTE name[] = {'E', 0};
  WORD id = 0;  // the first free record
  ASSERT_EQ(WritePhonebookRecord(&session, &type, &id, &numberType, &plan, &numberLength, number, &nameLength, name), 0u);
  EXPECT_EQ(id, 1);
  id = 5;
  ASSERT_EQ(WritePhonebookRecord(&session, &type, &id, &numberType, &plan, &numberLength, number, &nameLength, name), 0u);
  id = 6;
  EXPECT_EQ(WritePhonebookRecord(&session, &type, &id, &numberType, &plan, &numberLength, number, &nameLength, name),
            orlo::kStatusBadArgument)
      << "past the book's capacity";
  for (const orlo::Phonebook& book : orlo::Phonebooks()) {
    if (book.type != 2) continue;
    // Two records, ids 1 and 5: the refused write left nothing behind, and the gap between them is
    // not filled.
    ASSERT_EQ(book.records.size(), 2u);
    EXPECT_EQ(book.records[1].recordId, 5);
    EXPECT_EQ(book.records[1].number, "112");
    // The name is kept as raw bytes of the given length, so its zero byte survives instead of
    // ending the text.
    EXPECT_EQ(book.records[1].name, (std::vector<BYTE>{'E', 0}));
  }
  id = 5;
  EXPECT_EQ(DeletePhonebookRecord(&session, &type, &id), 0u);
  // The first delete removed the record, so the second has nothing to act on and is refused.
  EXPECT_EQ(DeletePhonebookRecord(&session, &type, &id), orlo::kStatusBadArgument);
  type = 77;
  WORD used = 0, total = 0;
  BYTE maxNumber = 0, maxName = 0;
  EXPECT_EQ(GetPhonebookCapabilities(&session, &type, &used, &total, &maxNumber, &maxName), orlo::kStatusBadArgument)
      << "no such book";
}

TEST_F(SimulatedModule, TheServingCellOfEachTechnology) {
  geranCellInfo geran{};
  umtsCellInfo umts{};
  cdmaCellInfo cdma{};
  // Starts away from 0 so that the 0 expected below proves the module wrote it.
  ULONG umtsCellId = 7;
  // A CDMA module reports its CDMA cell in its home system.
  ASSERT_EQ(GetCellLocationInfo(&geran, &umts, &cdma, &umtsCellId), 0u);
  EXPECT_EQ(cdma.sid, orlo::Cdma().home.sid);
  EXPECT_NE(cdma.baseID, 0);
  EXPECT_EQ(umtsCellId, 0u);
  orlo::CellLocation cell;
  cell.geran.cellID = 99;
  cell.umtsCellId = 0x1234;
  // Replaces what the module reports, even for families other than its own technology: the module
  // is still CDMA when the GERAN and UMTS values come back.
  orlo::SetCell(cell);
  ASSERT_EQ(GetCellLocationInfo(&geran, &umts, &cdma, &umtsCellId), 0u);
  EXPECT_EQ(geran.cellID, 99u);
  EXPECT_EQ(umtsCellId, 0x1234u);
  EXPECT_EQ(GetCellLocationInfo(nullptr, &umts, &cdma, &umtsCellId), orlo::kStatusBadArgument);
}

TEST_F(SimulatedModule, ACriticalPowerConditionKeepsTheRadioDown) {
  ASSERT_EQ(orlo::PowerMode(), orlo::kPowerOnline);
  // Setting the condition lowers the mode by itself and raises the power event, without a SetPower
  // from the client.
  orlo::SetCriticalPower(true);
  orlo::WaitIdle();
  EXPECT_TRUE(orlo::IsCriticalPower());
  EXPECT_EQ(orlo::PowerMode(), orlo::kPowerLowPower);
  {
    std::lock_guard guard(g_seen.lock);
    EXPECT_EQ(g_seen.power, std::vector<ULONG>{orlo::kPowerLowPower}) << "the module said so";
  }
  EXPECT_EQ(SetPower(orlo::kPowerOnline), orlo::kStatusNotAllowed);
  EXPECT_EQ(SetPower(orlo::kPowerOff), 0u) << "down is allowed";
  // Off the bus and back: the module boots, in low power while the condition holds.
  orlo::Remove();
  orlo::Insert();
  // The mode was off before the removal, so low power here comes from the boot and the condition,
  // not from a remembered setting.
  EXPECT_EQ(orlo::PowerMode(), orlo::kPowerLowPower);
  // Cleared before the next removal, so that this boot runs without the condition and ends up
  // online.
  orlo::SetCriticalPower(false);
  orlo::Remove();
  orlo::Insert();
  EXPECT_EQ(orlo::PowerMode(), orlo::kPowerOnline);
  // The removals ended the fixture's connection, and SetPower needs one to show that online is
  // accepted again.
  ASSERT_EQ(QCWWANConnect(), 0u);
  EXPECT_EQ(SetPower(orlo::kPowerOnline), 0u);
}
