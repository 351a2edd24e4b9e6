// The silent modes against the stand-in bridge: the exit code of every mode
// by firmware carrier index and by the notifications the module sends,
// ConnectModem's failures, and the command lines the program refuses.
#include <algorithm>

#include <host/testing.h>

#include "binding.h"
#include "test_support.h"

namespace {

using provtest::Otasp;
using provtest::Session;

// Taken as "do not write the value": the test skips SetCarrierIndex for it, so the program finds
// an empty registry, which is a different case from a stored index of 0.
constexpr DWORD kNoCarrier = 0xFFFFFFFF;  // "CarrierIndex" missing

// One run of the program and what it must show. The defaults describe mode 1 on an activated modem
// with the OTASP carrier, in a run that reaches its wait, so a row names just what differs. The
// rows use designated initializers, which have to follow the order of these fields, so moving a
// field here breaks rows that name it.
struct ExitCase {
  const char* name;
  const char16_t* commandLine = u"1";
  DWORD carrier = FIRMWARE_CARRIER_OTASP;
  std::string model = "QX4100";
  WORD activated = 1;
  // Scripted as the answer to both the originate call and the session start, so a row need not say
  // which of them its carrier leads to.
  VEK_RCODE rcStart = VEK_RCODE_OK;  // the answer of the call that starts the session
  DWORD dwStartFailed = 0;           // VekStartOMADMSession's failure flag
  bool waits = true;                 // the program reaches the 240000 ms wait
  // A record that ends the session has to be the last one: the program then goes on to disconnect,
  // and a further record might find no callback to take it.
  std::vector<VekNotifyVariant> records;  // raised once it waits
  bool timeOut = false;              // then the wait's time passes
  DWORD expected = 0;
  // Null means that no session may start; the test then demands that none of the three start calls
  // was made.
  const char* start = nullptr;       // the call that starts the session
  DWORD startArg = 0;                // its first argument (call type or session type or selector)
  bool reset = false;                // VekModemReset was called
};

// For OMA-DM the second argument of Session decides the exit code once the state is 0. 0x20000010,
// 0x20000013 and 0x20000015 come back unchanged as the exit code, 256 has one of its own, and 1, 7
// and 0x20000016 end in PROV_EXIT_OMADM_FAILED. So the codes are matched singly: 0x20000016
// follows directly on a code that is passed through and is not passed through itself.
const ExitCase kExitCases[] = {
    // ---- Mode 1, OTASP carrier
    {.name = "activation, OTASP ended", .records = {Otasp(9, 1)}, .expected = PROV_EXIT_ACTIVATION_DONE,
     .start = "VekSetCallOriginateCmd", .reset = true},
    {.name = "activation, committed and still running, then ended",
     .records = {Otasp(8, 1), Otasp(9, 1)}, .expected = PROV_EXIT_ACTIVATION_DONE,
     .start = "VekSetCallOriginateCmd", .reset = true},
    {.name = "activation, commit failed", .records = {Otasp(8, 0)}, .expected = PROV_EXIT_ACTIVATION_FAILED,
     .start = "VekSetCallOriginateCmd"},
    {.name = "activation, committed, then no end", .records = {Otasp(8, 1)}, .timeOut = true,
     .expected = PROV_EXIT_TIMEOUT, .start = "VekSetCallOriginateCmd"},
    {.name = "activation, other OTASP states do not end the wait",
     .records = {Otasp(0, 1), Otasp(1, 1), Otasp(4, 1), Otasp(7, 0)}, .timeOut = true,
     .expected = PROV_EXIT_TIMEOUT, .start = "VekSetCallOriginateCmd"},
    {.name = "activation, dial string refused", .rcStart = VEK_RCODE_FAILED, .waits = false,
     .expected = PROV_EXIT_ACTIVATION_FAILED, .start = "VekSetCallOriginateCmd"},
    // ---- Mode 1, OMA-DM carrier
    {.name = "OMA-DM activation succeeded", .carrier = FIRMWARE_CARRIER_OMADM,
     .records = {Session(1, 0, 0), Session(0, 0, 0)}, .expected = PROV_EXIT_ACTIVATION_DONE,
     .start = "VekStartOMADMSession", .startArg = 1},
    {.name = "OMA-DM result code 1", .carrier = FIRMWARE_CARRIER_OMADM, .records = {Session(0, 1, 5)},
     .expected = PROV_EXIT_OMADM_FAILED, .start = "VekStartOMADMSession", .startArg = 1},
    {.name = "OMA-DM result code 256", .carrier = FIRMWARE_CARRIER_OMADM, .records = {Session(0, 256, 1282)},
     .expected = PROV_EXIT_OMADM_FAILED_256, .start = "VekStartOMADMSession", .startArg = 1},
    {.name = "OMA-DM result code 0x20000010", .carrier = FIRMWARE_CARRIER_OMADM,
     .records = {Session(0, 0x20000010, 5)}, .expected = 0x20000010, .start = "VekStartOMADMSession", .startArg = 1},
    {.name = "OMA-DM result code 0x20000013", .carrier = FIRMWARE_CARRIER_OMADM,
     .records = {Session(0, 0x20000013, 5)}, .expected = 0x20000013, .start = "VekStartOMADMSession", .startArg = 1},
    {.name = "OMA-DM result code 0x20000015", .carrier = FIRMWARE_CARRIER_OMADM,
     .records = {Session(0, 0x20000015, 5)}, .expected = 0x20000015, .start = "VekStartOMADMSession", .startArg = 1},
    {.name = "OMA-DM result code 7 keeps the default", .carrier = FIRMWARE_CARRIER_OMADM,
     .records = {Session(0, 7, 5)}, .expected = PROV_EXIT_OMADM_FAILED, .start = "VekStartOMADMSession",
     .startArg = 1},
    {.name = "OMA-DM result code 0x20000016 keeps the default", .carrier = FIRMWARE_CARRIER_OMADM,
     .records = {Session(0, 0x20000016, 5)}, .expected = PROV_EXIT_OMADM_FAILED, .start = "VekStartOMADMSession",
     .startArg = 1},
    {.name = "OMA-DM in progress, then no end", .carrier = FIRMWARE_CARRIER_OMADM,
     .records = {Session(1, 0, 0), Session(1, 0, 0)}, .timeOut = true, .expected = PROV_EXIT_TIMEOUT,
     .start = "VekStartOMADMSession", .startArg = 1},
    {.name = "OMA-DM start refused", .carrier = FIRMWARE_CARRIER_OMADM, .rcStart = VEK_RCODE_OMAEX_FAILED,
     .waits = false, .expected = PROV_EXIT_ACTIVATION_FAILED, .start = "VekStartOMADMSession", .startArg = 1},
    {.name = "OMA-DM start answered 0 with the failure flag", .carrier = FIRMWARE_CARRIER_OMADM,
     .dwStartFailed = 1, .waits = false, .expected = PROV_EXIT_ACTIVATION_FAILED, .start = "VekStartOMADMSession",
     .startArg = 1},
    {.name = "OMA extension activation", .carrier = FIRMWARE_CARRIER_OMADM, .model = "TZ58-A",
     .records = {Session(0, 0, 0)}, .expected = PROV_EXIT_ACTIVATION_DONE, .start = "VekOMAEXSessionStart",
     .startArg = 0},
    // ---- Mode 1, other carriers
    {.name = "carrier 2 does nothing", .carrier = 2, .waits = false, .expected = PROV_EXIT_NOTHING_DONE},
    {.name = "carrier 0 does nothing", .carrier = 0, .waits = false, .expected = PROV_EXIT_NOTHING_DONE},
    {.name = "no carrier index does nothing", .carrier = kNoCarrier, .waits = false,
     .expected = PROV_EXIT_NOTHING_DONE},
    // ---- Mode 2
    {.name = "PRL update on a modem not activated", .commandLine = u"2", .activated = 0, .waits = false,
     .expected = PROV_EXIT_NOT_ACTIVATED},
    {.name = "PRL update by OTASP", .commandLine = u"2", .records = {Otasp(9, 1)}, .expected = PROV_EXIT_PRL_DONE,
     .start = "VekSetCallOriginateCmd", .reset = true},
    {.name = "PRL update by OTASP failed", .commandLine = u"2", .records = {Otasp(8, 0)},
     .expected = PROV_EXIT_PRL_FAILED, .start = "VekSetCallOriginateCmd"},
    {.name = "PRL update by OTASP refused", .commandLine = u"2", .rcStart = VEK_RCODE_FAILED, .waits = false,
     .expected = PROV_EXIT_PRL_FAILED, .start = "VekSetCallOriginateCmd"},
    {.name = "PRL update without end", .commandLine = u"2", .timeOut = true, .expected = PROV_EXIT_TIMEOUT,
     .start = "VekSetCallOriginateCmd"},
    {.name = "PRL update by OMA-DM", .commandLine = u"2", .carrier = FIRMWARE_CARRIER_OMADM,
     .records = {Session(0, 0, 0)}, .expected = PROV_EXIT_PRL_DONE, .start = "VekStartOMADMSession", .startArg = 2},
    {.name = "PRL update by OMA-DM, result code 256", .commandLine = u"2", .carrier = FIRMWARE_CARRIER_OMADM,
     .records = {Session(0, 256, 1283)}, .expected = PROV_EXIT_OMADM_FAILED_256, .start = "VekStartOMADMSession",
     .startArg = 2},
    {.name = "PRL update by OMA-DM refused", .commandLine = u"2", .carrier = FIRMWARE_CARRIER_OMADM,
     .rcStart = VEK_RCODE_FAILED, .waits = false, .expected = PROV_EXIT_PRL_FAILED, .start = "VekStartOMADMSession",
     .startArg = 2},
    {.name = "PRL update by the OMA extension", .commandLine = u"2", .carrier = FIRMWARE_CARRIER_OMADM,
     .model = "TZ58", .records = {Session(0, 0, 0)}, .expected = PROV_EXIT_PRL_DONE,
     .start = "VekOMAEXSessionStart", .startArg = 4},
    {.name = "PRL update, carrier 2", .commandLine = u"2", .carrier = 2, .waits = false,
     .expected = PROV_EXIT_NOTHING_DONE},
    // ---- Mode 3
    {.name = "query, activated", .commandLine = u"3", .waits = false, .expected = PROV_EXIT_ACTIVATED},
    {.name = "query, not activated", .commandLine = u"3", .activated = 0, .waits = false,
     .expected = PROV_EXIT_NOT_ACTIVATED},
    {.name = "query on carrier 2", .commandLine = u"3", .carrier = 2, .waits = false,
     .expected = PROV_EXIT_ACTIVATED},
};

// Gives each test an empty registry, a manual clock and a freshly reset bridge. Members are
// destroyed in reverse order, so the clock, declared first, outlives the bridge module. The tests
// create their ProgramRun as a local, which therefore ends before either of them.
class SilentModes : public ::testing::Test {
 protected:
  void SetUp() override {
    host::registry::Reset();
    // The arrow of m_fake hands out a null pointer when the module or its instance was not found,
    // so a test must not go on past this point.
    ASSERT_TRUE(m_fake.Loaded());
  }
  void TearDown() override { host::registry::Reset(); }

  // Counts exact name matches in a snapshot of the calls so far. The tests ask after ExitCode()
  // has returned, when the program's thread makes no more calls that the snapshot could miss.
  size_t Count(const std::string& name) {
    const std::vector<std::string> names = m_fake->CallNames();
    return static_cast<size_t>(std::count(names.begin(), names.end(), name));
  }

  host::testing::ManualClock m_clock;
  provtest::FakeBridgeModule m_fake;
};

// Plays the rows one after another, each with its own program run: set the registry and the
// script, start the program, feed it records once it waits, then compare the exit code and the
// recorded calls.
TEST_F(SilentModes, ExitCodeByModeCarrierAndNotifications) {
  for (const ExitCase& c : kExitCases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once for the whole table. Without this reset the row with kNoCarrier, which
    // writes nothing, would read the index left by the row before it.
    host::registry::Reset();
    m_fake->Reset();
    if (c.carrier != kNoCarrier) provtest::SetCarrierIndex(c.carrier);
    {
      // The program's thread and the test share the bridge, so the script is changed under its
      // lock. The block releases the lock before the program starts.
      std::lock_guard<std::mutex> guard(m_fake->lock);
      m_fake->script.model = c.model;
      m_fake->script.wActivated = c.activated;
      m_fake->script.rcOriginate = c.rcStart;
      m_fake->script.rcStartSession = c.rcStart;
      m_fake->script.dwStartFailed = c.dwStartFailed;
    }
    // The constructor starts the thread at once, so the registry and the script must be complete
    // by now. The future comes from std::async, so leaving the scope, even through a failed
    // ASSERT, waits until the program has ended.
    provtest::ProgramRun run(c.commandLine);
    if (c.waits) {
      // Lines the two threads up: records are raised only after the program has reached its
      // session wait, not while it is still connecting or starting the session.
      ASSERT_TRUE(host::clock::WaitForDeadline(host::clock::NowMs() + PROV_SESSION_WAIT_MS));
      for (const VekNotifyVariant& record : c.records) ASSERT_TRUE(m_fake->Raise(record));
      // One step by the whole wait reaches the deadline, so a timeout row covers the 240000 ms
      // without spending four minutes of real time.
      if (c.timeOut) host::clock::Advance(PROV_SESSION_WAIT_MS);
    }
    // ExitCode() takes the value out of the future, which works once, so a run is asked a single
    // time.
    EXPECT_EQ(run.ExitCode(), c.expected);
    // The rows that expect a reset are exactly those that raise Otasp(9, 1). A failed commit, a
    // timeout or an OMA-DM session must leave the modem without one.
    EXPECT_EQ(Count("VekModemReset"), c.reset ? 1u : 0u);
    if (c.start != nullptr) {
      const std::vector<FakeBridgeCall> calls = m_fake->Calls();
      // Finds the first call of that name. Its argument tells the uses apart: VekStartOMADMSession
      // gets 1 for activation and 2 for a PRL update, VekOMAEXSessionStart 0 and 4.
      auto start = std::find_if(calls.begin(), calls.end(), [&](const FakeBridgeCall& call) { return call.name == c.start; });
      ASSERT_NE(start, calls.end());
      EXPECT_EQ(start->dwArg, c.startArg);
      if (start->name == "VekSetCallOriginateCmd") {
        // Holds for mode 2 as well: the PRL update by OTASP dials the same activation code, and
        // only the exit code differs.
        EXPECT_EQ(start->text, PROV_OTASP_ACTIVATION_CODE);
      }
    } else {
      EXPECT_EQ(Count("VekSetCallOriginateCmd") + Count("VekStartOMADMSession") + Count("VekOMAEXSessionStart"), 0u);
    }
    // The modem is always disconnected before the program ends.
    EXPECT_EQ(Count("VekApiShutdown"), 1u);
  }
}

// Pins the whole call sequence of a mode 3 run with its arguments, so an added, dropped or moved
// bridge call fails here. The subscriptions come after the callback is registered and the modem is
// ready, and they are withdrawn before the callback is. VekOMAEXShutdown is expected even though
// this run has no VekOMAEXInit.
TEST_F(SilentModes, ConnectsSubscribesAndDisconnectsInOrder) {
  provtest::SetCarrierIndex(FIRMWARE_CARRIER_OTASP);
  provtest::ProgramRun run(u"3");
  EXPECT_EQ(run.ExitCode(), PROV_EXIT_ACTIVATED);
  const std::vector<FakeBridgeCall> calls = m_fake->Calls();
  const std::vector<std::pair<std::string, DWORD>> expected = {
      {"VekApiStartup", 0},        {"VekGetAvailAirServers", 1008},  {"VekSelectAirServer", VEK_PID_MODULE_A},
      {"VekGetAirServerInfo", VEK_PID_MODULE_A}, {"VekRegisterCallback", 0xFFFFFFFF}, {"VekIsModemReady", 3000},
      {"VekGetModelID", 100},      {"VekNotify", 1032},              {"VekNotify", 2268},
      {"VekNotify", 2269},         {"VekGetActivationStatus", 3000}, {"VekStopNotify", 1032},
      {"VekStopNotify", 2268},     {"VekStopNotify", 2269},          {"VekOMAEXShutdown", 0},
      {"VekDeRegisterCallback", 0}, {"VekApiShutdown", 0},
  };
  // Has to stop the test on a mismatch, because the loop indexes both lists by the length of the
  // first.
  ASSERT_EQ(calls.size(), expected.size());
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(calls[i].name, expected[i].first);
    EXPECT_EQ(calls[i].dwArg, expected[i].second);
  }
}

// ConnectModem's failures, in mode 3 (which needs nothing after connecting).
// Once the bridge has started, a failure takes the callback back (when it was
// registered) and shuts the bridge down: nothing else follows.
struct ConnectCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture anything; each changes
  // one answer of a freshly reset script.
  void (*script)(FakeBridgeScript&);
  DWORD expected;
  std::vector<std::string> tail;  // the last calls, from the one that failed
};

// The rows follow the order in which the program makes the calls, each breaking one step further
// on. Two devices are refused just as none is, while a GSM module is reported with an exit code of
// its own.
const ConnectCase kConnectCases[] = {
    {"start-up fails", [](FakeBridgeScript& s) { s.rcStartup = VEK_RCODE_NOT_BOUND; }, PROV_EXIT_NO_MODEM,
     {"VekApiStartup"}},
    {"no list of devices", [](FakeBridgeScript& s) { s.rcAvailAirServers = VEK_RCODE_FAILED; }, PROV_EXIT_NO_MODEM,
     {"VekGetAvailAirServers", "VekApiShutdown"}},
    {"no device", [](FakeBridgeScript& s) { s.dwDevices = 0; }, PROV_EXIT_NO_MODEM,
     {"VekGetAvailAirServers", "VekApiShutdown"}},
    {"two devices", [](FakeBridgeScript& s) { s.dwDevices = 2; }, PROV_EXIT_NO_MODEM,
     {"VekGetAvailAirServers", "VekApiShutdown"}},
    {"device not selected", [](FakeBridgeScript& s) { s.rcSelect = VEK_RCODE_BAD_ARGUMENT; }, PROV_EXIT_NO_MODEM,
     {"VekSelectAirServer", "VekApiShutdown"}},
    {"no device information", [](FakeBridgeScript& s) { s.rcInfo = VEK_RCODE_NOT_STARTED; }, PROV_EXIT_NO_MODEM,
     {"VekGetAirServerInfo", "VekApiShutdown"}},
    {"GSM module", [](FakeBridgeScript& s) { s.dwTechnology = VEK_WIRELESSTECH_Gsm; }, PROV_EXIT_GSM,
     {"VekGetAirServerInfo", "VekApiShutdown"}},
    {"callback refused", [](FakeBridgeScript& s) { s.rcRegister = VEK_RCODE_BAD_ARGUMENT; }, PROV_EXIT_NO_MODEM,
     {"VekRegisterCallback", "VekApiShutdown"}},
};

TEST_F(SilentModes, ConnectModemFailures) {
  for (const ConnectCase& c : kConnectCases) {
    SCOPED_TRACE(c.name);
    m_fake->Reset();
    {
      std::lock_guard<std::mutex> guard(m_fake->lock);
      c.script(m_fake->script);
    }
    provtest::SetCarrierIndex(FIRMWARE_CARRIER_OTASP);
    provtest::ProgramRun run(u"3");
    EXPECT_EQ(run.ExitCode(), c.expected);
    const std::vector<std::string> names = m_fake->CallNames();
    // Guards the next line, where stepping back further than the list is long would be undefined.
    ASSERT_GE(names.size(), c.tail.size());
    EXPECT_EQ(std::vector<std::string>(names.end() - static_cast<std::ptrdiff_t>(c.tail.size()), names.end()), c.tail);
    // A tail of one entry means that start-up itself failed, and a bridge that never started is
    // not shut down. The other rows have two entries and expect exactly one shutdown.
    EXPECT_EQ(Count("VekApiShutdown"), c.tail.size() > 1 ? 1u : 0u);
    EXPECT_EQ(Count("VekGetActivationStatus"), 0u);
  }
}

// The program asks five times and waits 1000 ms after each refusal, the fifth included, so five
// clock steps are needed before it gives up. The model is not asked for after that.
TEST_F(SilentModes, ModemNotReadyFiveTimesFails) {
  {
    std::lock_guard<std::mutex> guard(m_fake->lock);
    m_fake->script.nNotReadyAnswers = 5;
  }
  provtest::ProgramRun run(u"3");
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(1000)) << i;
  EXPECT_EQ(run.ExitCode(), PROV_EXIT_NO_MODEM);
  EXPECT_EQ(Count("VekIsModemReady"), 5u);
  EXPECT_EQ(Count("VekGetModelID"), 0u);
  // The callback registered before the readiness checks is taken back and
  // the bridge shut down: a later module event reaches nothing of the program.
  const std::vector<std::string> names = m_fake->CallNames();
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(names.end() - 2, names.end()),
            (std::vector<std::string>{"VekDeRegisterCallback", "VekApiShutdown"}));
  EXPECT_FALSE(m_fake->Raise(provtest::Record(VEK_NOTIFY_Power, {3})));
}

// The limit from the other side: four refusals cost four waits, and the fifth answer lets the run
// continue without a further one.
TEST_F(SilentModes, ModemReadyAtTheFifthTry) {
  {
    std::lock_guard<std::mutex> guard(m_fake->lock);
    m_fake->script.nNotReadyAnswers = 4;
  }
  provtest::ProgramRun run(u"3");
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(1000)) << i;
  EXPECT_EQ(run.ExitCode(), PROV_EXIT_ACTIVATED);
  EXPECT_EQ(Count("VekIsModemReady"), 5u);
}

// The extension is used when the model contains "TZ58" anywhere, as in "XTZ58B"; "TZ5" is too
// short to match. In the last case the script holds a matching model but reading it fails, which
// leaves the extension off without failing the connection.
TEST_F(SilentModes, ModelDecidesTheOmaExtension) {
  struct {
    const char* model;
    VEK_RCODE rcModel;
    bool omaEx;
  } const cases[] = {{"TZ58", VEK_RCODE_OK, true}, {"XTZ58B", VEK_RCODE_OK, true}, {"TZ5", VEK_RCODE_OK, false},
                     {"TZ58", VEK_RCODE_FAILED, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.model) + (c.rcModel != VEK_RCODE_OK ? ", model not read" : ""));
    m_fake->Reset();
    {
      std::lock_guard<std::mutex> guard(m_fake->lock);
      m_fake->script.model = c.model;
      m_fake->script.rcModel = c.rcModel;
    }
    provtest::ProgramRun run(u"3");
    EXPECT_EQ(run.ExitCode(), PROV_EXIT_ACTIVATED);
    EXPECT_EQ(Count("VekOMAEXInit"), c.omaEx ? 1u : 0u);
    EXPECT_EQ(Count("VekSetOMAEXEventReport"), c.omaEx ? 1u : 0u);
  }
}

// No carrier index is set here, yet the answer is PROV_EXIT_NO_MODEM and not
// PROV_EXIT_NOTHING_DONE: the failed connection decides first.
TEST_F(SilentModes, ABridgeThatIsMissingFailsTheConnection) {
  provtest::ProgramRun run(u"1", u"nosuchbridge.dll");
  EXPECT_EQ(run.ExitCode(), PROV_EXIT_NO_MODEM);
}

// The number is read leniently: leading space and a sign are accepted, reading stops at the first
// other character ("1abc" gives 1), too large a value is held at INT_MAX, and text without digits
// or a null pointer gives 0.
TEST_F(SilentModes, CommandLines) {
  struct {
    const char16_t* commandLine;
    int mode;
  } const cases[] = {{u"", 0}, {u"x", 0}, {u"0", 0}, {u"7", 7}, {u" 2", 2}, {u"1abc", 1}, {u"-1", -1},
                     {u"+3", 3}, {u"99999999999", INT_MAX}, {u"-", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.commandLine, c.commandLine + std::char_traits<char16_t>::length(c.commandLine)));
    EXPECT_EQ(ParseMode(c.commandLine), c.mode);
  }
  EXPECT_EQ(ParseMode(nullptr), 0);
}

TEST_F(SilentModes, AnUnknownModeIsRefusedWithoutTouchingTheModem) {
  for (const char16_t* commandLine : {u"7", u"4", u"-1"}) {
    m_fake->Reset();
    provtest::ProgramRun run(commandLine);
    EXPECT_EQ(run.ExitCode(), PROV_EXIT_BAD_ARGUMENT);
    // Not even VekApiStartup may be recorded, so the mode has to be checked before connecting.
    EXPECT_TRUE(m_fake->Calls().empty());
  }
}

TEST(Binding, ResolvesEveryBoundNameOrLeavesItEmpty) {
  provtest::FakeBridgeModule fake;
  {
    CVekBinding binding(FAKE_BRIDGE_MODULE);
    EXPECT_TRUE(binding.IsLoaded());
    // The exact number of names the binding resolves; it has to change together with the list of
    // bound functions.
    EXPECT_EQ(binding.BoundCount(), 184u);
  }
  CVekBinding missing(u"nosuchbridge.dll");
  EXPECT_FALSE(missing.IsLoaded());
  EXPECT_EQ(missing.BoundCount(), 0u);
  // A call without the module fails as a failed call does, and is kept.
  EXPECT_EQ(VEK_CALL(missing, VekApiStartup), VEK_RCODE_FAILED);
  EXPECT_EQ(missing.LastResult(), static_cast<DWORD>(VEK_RCODE_FAILED));
}

}  // namespace
