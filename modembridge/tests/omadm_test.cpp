// OMA-DM sessions and the OMA extension service of a CDMA module against the
// simulated module's session model: the configuration masks, the session-type
// map, start and cancel, the session state as a session runs on the host's
// hand-run clock, network-initiated alerts read and answered, and the OMA
// extension forwarders and their failures.
#include "bridge_test_support.h"
#include "host/clock.h"
#include "host/testing.h"
#include "vekprovision.h"

using namespace bridgetest;

namespace {

using orlo::Out;

// The bridge keeps ids of unanswered alerts in state that outlives a test, so the fixture empties
// it before each one. Without that, the first answer in a later test could send a selection for an
// id that test never raised.
class Omadm : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    // Alert ids that earlier tests left behind are answered away.
    ASSERT_TRUE(orlo::ForceNext("OMADMSendSelection", 0, {}, 2));
    // Up to two answers can go out here, one for a PRL id and one for a device-configuration id,
    // so two successes are forced. A refusal of the first would stop the bridge there and leave
    // both ids pending.
    VEK_STRUCT_OmadmNIAlertResponse response;
    VekSetOMADMNIAlertResponse(0, &response, 8000);
    // With nothing pending the two forced successes go unused and would answer the test's own
    // first selections instead. The call log is emptied as well, so Sent() holds only what the
    // test caused.
    orlo::ClearForced();
    orlo::ClearCalls();
  }
  // The (selection, session id) pairs the bridge sent.
  static std::vector<std::pair<uint64_t, uint64_t>> Sent() {
    std::vector<std::pair<uint64_t, uint64_t>> sent;
    for (const orlo::Call& call : orlo::CallsTo("OMADMSendSelection")) sent.emplace_back(call.args[0], call.args[1]);
    return sent;
  }
  static VEK_STRUCT_OmadmSessionState State() {
    VEK_STRUCT_OmadmSessionState state;
    // The 0xEE fill makes a byte the bridge fails to write stand out when a test compares the
    // whole structure.
    std::memset(&state, 0xEE, sizeof(state));
    // EXPECT is used because a fatal assertion cannot return from a function that yields a value.
    // After a failed call the caller therefore still gets a state, with the fill left in it.
    EXPECT_EQ(VekGetOMADMSessionState(&state, 8000), VEK_RCODE_OK);
    return state;
  }
};

TEST_F(Omadm, ConfigurationReportsEachFeatureInBothMasks) {
  struct Case {
    bool provisioning, prl;
    DWORD mask;
  };
  // Provisioning stands for bits 0x3 and PRL update for bits 0xC, so both features give 0xF and
  // PRL update alone gives 0xC.
  for (const Case& c : {Case{true, true, 0xF}, Case{true, false, 0x3}, Case{false, true, 0xC}, Case{false, false, 0}}) {
    SCOPED_TRACE(c.mask);
    orlo::SetOmadmFeatures(c.provisioning, c.prl);
    VEK_STRUCT_OmadmConfig config;
    std::memset(&config, 0xEE, sizeof(config));
    ASSERT_EQ(VekGetOMADMConfig(&config, 8000), VEK_RCODE_OK);
    // {size 24, capability 1, flags 1 1 0, capability mask, enable mask, HFA attempted 0}, gaps zero.
    const BYTE expected[24] = {24, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, static_cast<BYTE>(c.mask), 0, 0, 0,
                               static_cast<BYTE>(c.mask), 0, 0, 0, 0, 0, 0, 0};
    // Comparing all 24 bytes also covers the gaps between members, which a check member by member
    // would miss.
    EXPECT_EQ(std::memcmp(&config, expected, sizeof(expected)), 0);
  }
  ASSERT_TRUE(orlo::ForceNext("OMADMGetFeatureSettings", 15));
  VEK_STRUCT_OmadmConfig config;
  std::memset(&config, 0xEE, sizeof(config));
  EXPECT_EQ(VekGetOMADMConfig(&config, 8000), VEK_RCODE_ORLO_15);
  // A failed read leaves even the size member alone, unlike VekGetOMADMSessionState, which has
  // written its size by the time it fails.
  EXPECT_EQ(config.dwSize, 0xEEEEEEEEu);
}

TEST_F(Omadm, SettingTheConfigurationNeedsBothMasksToAgree) {
  // A feature is switched on when both of its bits are set in both masks, and off when both are
  // clear in both. Anything else is confused and leaves that feature alone. For 0x8/0x8 the PRL
  // pair 0xC is half set, so no PRL call is made, while the provisioning pair 0x3 is clear in both
  // masks and is switched off.
  struct Case {
    DWORD capability, enable;
    std::vector<std::pair<std::string, uint64_t>> calls;  // in order, with their argument
    bool provisioningAfter, prlAfter;                    // from both features on
  };
  const Case cases[] = {
      {0xF, 0xF, {{"OMADMSetPRLUpdateFeature", 1}, {"OMADMSetProvisioningFeature", 1}}, true, true},
      {0x0, 0x0, {{"OMADMSetPRLUpdateFeature", 0}, {"OMADMSetProvisioningFeature", 0}}, false, false},
      {0xF, 0x3, {{"OMADMSetProvisioningFeature", 1}}, true, true},  // PRL update confused: left
      {0xC, 0xC, {{"OMADMSetPRLUpdateFeature", 1}, {"OMADMSetProvisioningFeature", 0}}, false, true},
      {0x3, 0x0, {{"OMADMSetPRLUpdateFeature", 0}}, true, false},  // device configuration confused
      {0x5, 0x5, {}, true, true},                                  // both confused
      {0x8, 0x8, {{"OMADMSetProvisioningFeature", 0}}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.capability << "/" << c.enable);
    // Both features start on, so a feature that was skipped still reads true afterwards and one
    // that was switched off reads false.
    orlo::SetOmadmFeatures(true, true);
    orlo::ClearCalls();
    VEK_STRUCT_OmadmConfig config = {};
    config.dwFeatureCapabilityMask = c.capability;
    config.dwFeatureEnableMask = c.enable;
    // A confused pair is no error to the caller: 0x5/0x5 makes no module call at all and still
    // returns OK.
    EXPECT_EQ(VekSetOMADMConfig(&config, 0, 8000), VEK_RCODE_OK);
    std::vector<std::pair<std::string, uint64_t>> calls;
    // Every module call is collected, not just the two setters, so an extra call or provisioning
    // sent before PRL update fails the comparison.
    for (const orlo::Call& call : orlo::Calls()) calls.emplace_back(call.name, call.args[0]);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(orlo::Omadm().provisioningEnabled, c.provisioningAfter);
    EXPECT_EQ(orlo::Omadm().prlUpdateEnabled, c.prlAfter);
  }
  EXPECT_TRUE(LogHas(u"Cannot handle confused PRLUpdate setting, dwFeatureCapabilityMask = 0xf, dwFeatureEnableMask = 0x3"));
  // A refused PRL update ends it there.
  orlo::ClearCalls();
  ASSERT_TRUE(orlo::ForceNext("OMADMSetPRLUpdateFeature", 1));
  // Both masks are 0xF, so without a refusal this request would make both calls, PRL update first.
  VEK_STRUCT_OmadmConfig config = {24, 0, 0, 0, 0, 0xF, 0xF, 0};
  EXPECT_EQ(VekSetOMADMConfig(&config, 0, 8000), VEK_RCODE_FAILED);
  EXPECT_EQ(CallNames(), std::vector<std::string>{"OMADMSetPRLUpdateFeature"});
  // The last call made decides.
  ASSERT_TRUE(orlo::ForceNext("OMADMSetProvisioningFeature", 15));
  // The PRL update is not forced this time and succeeds, so the 15 comes from the provisioning
  // call that follows it.
  EXPECT_EQ(VekSetOMADMConfig(&config, 0, 8000), VEK_RCODE_ORLO_15);
}

TEST_F(Omadm, SessionTypesMapToTheModulesAndTheRestAreRefused) {
  // The bridge counts its session types from 1 and the module from 0, so 1 is sent as 0 and 2 as
  // 1. Other values are turned down before the module is called.
  struct Case {
    DWORD type;
    VEK_RCODE rc;
    int started;  // outside type started, -1 none
  };
  for (const Case& c : {Case{0, VEK_RCODE_BAD_ARGUMENT, -1}, Case{1, VEK_RCODE_OK, 0}, Case{2, VEK_RCODE_OK, 1},
                        Case{3, VEK_RCODE_BAD_ARGUMENT, -1}, Case{4, VEK_RCODE_BAD_ARGUMENT, -1},
                        Case{0xFFFFFFFF, VEK_RCODE_BAD_ARGUMENT, -1}}) {
    SCOPED_TRACE(c.type);
    orlo::ClearCalls();
    // Without the forced answer the session started for type 1 would still be running when type 2
    // is tried, and the module would refuse the second start.
    ASSERT_TRUE(orlo::ForceNext("OMADMStartSession", 0));  // the module's session model stays idle
    const VEK_STRUCT_OmadmSessionStart request = {8, c.type};
    // A value that is neither 0 nor 1 tells a flag that was written from one that was left alone.
    DWORD failed = 0xEE;
    EXPECT_EQ(VekStartOMADMSession(&request, &failed, 8000), c.rc);
    if (c.started < 0) {
      EXPECT_EQ(CallCount("OMADMStartSession"), 0u);
      EXPECT_EQ(failed, 0xEEu);  // left as it was
    } else {
      ASSERT_EQ(CallCount("OMADMStartSession"), 1u);
      EXPECT_EQ(orlo::CallsTo("OMADMStartSession")[0].args[0], static_cast<uint64_t>(c.started));
      EXPECT_EQ(failed, 0u);
    }
    // A refused type never reaches the module, so its forced success is still waiting. Left in
    // place after the last case, it would let the PRL start below succeed although the feature is
    // off.
    orlo::ClearForced();
  }
  // The module refuses a feature it may not run: 1100 and the failure flag.
  orlo::SetOmadmFeatures(true, false);
  const VEK_STRUCT_OmadmSessionStart prl = {8, VEK_OMADM_SESSION_PRL};
  DWORD failed = 0;
  EXPECT_EQ(VekStartOMADMSession(&prl, &failed, 8000), VEK_RCODE_OMAEX_FAILED);
  EXPECT_EQ(failed, 1u);
  // The module's own status survives only in the log, because the caller gets the general 1100.
  EXPECT_TRUE(LogHas(u"OMADMStartSession failed with uStatus = 1082"));
  EXPECT_EQ(VekStartOMADMSession(nullptr, &failed, 8000), VEK_RCODE_BAD_ARGUMENT);
}

TEST_F(Omadm, SessionStateFollowsTheModule) {
  struct Case {
    const char* name;
    ULONG state, type, reason;
    WORD time;
    DWORD nState, nType, group, result, idle;
  };
  // Module types 0 and 1 become nType 1 and 2 in group 1, while 5 and 4 become 1 and 2 in group 3;
  // 7 gives 0 for both. State 9 counts as done only in a PRL update, where the download is the
  // goal. nModuleIdle is set only in the row with module state 0, so an nState of 0 does not by
  // itself mean that the module is idle.
  const Case cases[] = {
      {"idle", 0, 0, 0, 5, 0, 1, 1, 0, 1},
      {"connecting, device configuration", 4, 0, 0, 6, 1, 1, 1, 0, 0},
      {"retrying", 3, 1, 0, 7, 1, 2, 1, 0, 0},
      {"PRL downloaded in a PRL update: done", 9, 1, 0, 8, 0, 2, 1, 0, 0},
      {"state 9 in device configuration runs", 9, 0, 0, 9, 1, 1, 1, 0, 0},
      {"failed with reason 4", 2, 1, 4, 10, 0, 2, 1, 1284, 0},
      {"failed without a reason", 2, 1, 0, 11, 0, 2, 1, 0, 0},
      {"failed, network-initiated PRL update completed", 2, 4, 5, 12, 0, 2, 3, 258, 0},
      {"update complete", 1, 5, 3, 13, 0, 1, 3, 0, 0},
      {"type out of range", 5, 7, 0, 14, 1, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The times differ from row to row, so a value left over from the previous case cannot pass.
    ASSERT_TRUE(orlo::ForceNext("OMADMGetSessionInfo", 0,
                                {Out(0, c.state), Out(1, c.type), Out(2, c.reason), Out(5, c.time)}));
    const VEK_STRUCT_OmadmSessionState state = State();
    // The 16-bit time is compared as a full DWORD, so the two bytes after it must be zero too.
    const DWORD expected[8] = {32, c.nState, c.time, c.nType, c.group, 0, c.result, c.idle};
    EXPECT_EQ(std::memcmp(&state, expected, sizeof(expected)), 0)
        << state.nState << " " << state.nType << " " << state.nTypeGroup << " " << state.nLastSessionResult;
  }
  ASSERT_TRUE(orlo::ForceNext("OMADMGetSessionInfo", 1));
  VEK_STRUCT_OmadmSessionState state;
  std::memset(&state, 0xEE, sizeof(state));
  EXPECT_EQ(VekGetOMADMSessionState(&state, 8000), VEK_RCODE_FAILED);
  EXPECT_EQ(state.dwSize, 32u);
  // The size is filled in before the module is asked, but a failure must not leave a made-up state
  // behind it.
  EXPECT_EQ(state.nState, 0xEEEEEEEEu);
}

TEST_F(Omadm, AClientSessionRunsOnTheModulesClockAndCanBeCancelled) {
  host::testing::ManualClock clock;
  // The loop below counts state notifications, so they have to be switched on before the session
  // starts.
  ASSERT_EQ(VekNotify(VEK_NOTIFY_OMADM_State, 8000), VEK_RCODE_OK);
  // The last field of a step is its delay after the step before it. The script stays in place for
  // the device-configuration session further down.
  orlo::SetOmadmSteps({{orlo::kOmadmConnecting},
                       {orlo::kOmadmAuthenticated, 0, 500},
                       {orlo::kOmadmPrlDownloaded, 0, 500},
                       {orlo::kOmadmComplete, 0, 500}});
  const VEK_STRUCT_OmadmSessionStart prl = {8, VEK_OMADM_SESSION_PRL};
  DWORD failed = 0xEE;
  ASSERT_EQ(VekStartOMADMSession(&prl, &failed, 8000), VEK_RCODE_OK);
  EXPECT_EQ(failed, 0u);
  // nState of each step: running while connecting and authenticated, done at
  // the PRL download and at completion.
  const std::pair<uint64_t, DWORD> steps[] = {{0, 1}, {500, 1}, {500, 0}, {500, 0}};
  for (const auto& [advance, nState] : steps) {
    host::clock::Advance(advance);
    // Settle stands between moving the clock and reading, so that the notification of the step has
    // arrived when Capture is looked at.
    Settle();
    EXPECT_EQ(State().nState, nState);
    // Taking the records also empties the capture, which is why each round can expect exactly one.
    const std::vector<Received> received = Capture::Take();
    ASSERT_EQ(received.size(), 1u);  // one state notification for each step
    EXPECT_EQ(received[0].record.aNotify, static_cast<DWORD>(VEK_NOTIFY_OMADM_State));
    EXPECT_EQ(received[0].record._OMADMState.nState, nState);
  }
  // The PRL download already gave nState 0, but only completion makes the module idle.
  EXPECT_EQ(State().nModuleIdle, 1u);
  EXPECT_EQ(orlo::Omadm().startedTypes, std::vector<ULONG>{orlo::kOmadmClientPrl});

  // A device-configuration session cancelled after its first step plays no more.
  const VEK_STRUCT_OmadmSessionStart dc = {8, VEK_OMADM_SESSION_DC};
  ASSERT_EQ(VekStartOMADMSession(&dc, &failed, 8000), VEK_RCODE_OK);
  // The first step has no delay, so the connecting notification arrives without the clock being
  // moved.
  Settle();
  // A second session while one runs is refused by the module.
  EXPECT_EQ(VekStartOMADMSession(&dc, &failed, 8000), VEK_RCODE_OMAEX_FAILED);
  // The refusal sets the flag but leaves the running session alone, so there is still something to
  // cancel below.
  EXPECT_EQ(failed, 1u);
  VEK_STRUCT_OmadmSessionCancel cancel;
  std::memset(&cancel, 0xEE, sizeof(cancel));
  ASSERT_EQ(VekCancelOMADMSession(&cancel, 8000), VEK_RCODE_OK);
  const BYTE cancelled[12] = {12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(&cancel, cancelled, sizeof(cancelled)), 0);
  // The three remaining steps would need 3 x 500 = 1500, so by 2000 a step that survived the
  // cancel would have shown up as an extra notification.
  host::clock::Advance(2000);
  Settle();
  const std::vector<Received> received = Capture::Take();
  ASSERT_EQ(received.size(), 2u);  // connecting, then the cancel's completion
  EXPECT_EQ(received[1].record._OMADMState.nModuleIdle, 1u);
  EXPECT_EQ(orlo::Omadm().state, orlo::kOmadmComplete);
}

TEST_F(Omadm, CancelWithoutASessionReportsIt) {
  VEK_STRUCT_OmadmSessionCancel cancel;
  std::memset(&cancel, 0xEE, sizeof(cancel));
  // Status 1065 is not passed on as an error: the call succeeds and bNoSession becomes 1.
  EXPECT_EQ(VekCancelOMADMSession(&cancel, 8000), VEK_RCODE_OK);  // the module answers 1065
  const BYTE none[12] = {12, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(&cancel, none, sizeof(none)), 0);
  ASSERT_TRUE(orlo::ForceNext("OMADMCancelSession", 15));
  EXPECT_EQ(VekCancelOMADMSession(&cancel, 8000), VEK_RCODE_ORLO_15);
  // The structure still holds 1 from the call before, so this shows that a real failure clears the
  // flag instead of leaving the old answer.
  EXPECT_EQ(cancel.bNoSession, 0u);
  EXPECT_TRUE(LogHas(u"OMADMCancelSession failed, uStatus = 15"));
  EXPECT_EQ(VekCancelOMADMSession(nullptr, 8000), VEK_RCODE_BAD_ARGUMENT);
}

TEST_F(Omadm, AlertsAreReadAndAnsweredOnce) {
  struct Case {
    const char* name;
    std::vector<std::pair<ULONG, WORD>> alerts;  // raised and read in order
    WORD selection;
    std::vector<std::pair<uint64_t, uint64_t>> sent;
    DWORD responseState;
    std::vector<ULONG> started;  // sessions the module started
  };
  // The selection goes to the module unchanged, 3 as well as 1. Response state 0 means an accepted
  // alert was sent; 2 covers both a decline and having nothing to answer, so it cannot tell those
  // two apart.
  const Case cases[] = {
      {"PRL update accepted", {{orlo::kOmadmNetworkPrl, 21}}, 1, {{1, 21}}, 0, {orlo::kOmadmNetworkPrl}},
      {"PRL update declined", {{orlo::kOmadmNetworkPrl, 22}}, 0, {{0, 22}}, 2, {}},
      {"device configuration accepted", {{orlo::kOmadmNetworkConfig, 9}}, 3, {{3, 9}}, 0, {orlo::kOmadmNetworkConfig}},
      {"no alert: nothing is sent", {}, 1, {}, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [type, id] : c.alerts) {
      orlo::NetworkInitiatedAlert(type, id);
      VEK_STRUCT_OmadmNIAlert alert;
      // Reading the alert is what gives the bridge the id it later answers with.
      ASSERT_EQ(VekGetOMADMNIAlert(&alert, 8000), VEK_RCODE_OK);
      EXPECT_EQ(alert.nAlertState, 2u);
    }
    // The module's list of started sessions keeps growing from case to case, so only the entries
    // after this point belong to the current one.
    const size_t startedBefore = orlo::Omadm().startedTypes.size();
    orlo::ClearCalls();
    VEK_STRUCT_OmadmNIAlertResponse response;
    std::memset(&response, 0xEE, sizeof(response));
    EXPECT_EQ(VekSetOMADMNIAlertResponse(c.selection, &response, 8000), VEK_RCODE_OK);
    EXPECT_EQ(Sent(), c.sent);
    const BYTE expected[12] = {12, 0, 0, 0, static_cast<BYTE>(c.responseState), 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&response, expected, sizeof(expected)), 0);
    const std::vector<ULONG> started = orlo::Omadm().startedTypes;
    EXPECT_EQ(std::vector<ULONG>(started.begin() + static_cast<ptrdiff_t>(startedBefore), started.end()), c.started);
    // Answered once: both copies of the id are gone.
    orlo::ClearCalls();
    EXPECT_EQ(VekSetOMADMNIAlertResponse(c.selection, &response, 8000), VEK_RCODE_OK);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(response.nResponseState, 2u);
    VEK_STRUCT_OmadmSessionCancel cancel;
    // An accepted alert leaves a session running, which would get in the way of the next case. The
    // result is not checked because the declined and empty cases have nothing to cancel.
    VekCancelOMADMSession(&cancel, 8000);
  }
}

TEST_F(Omadm, BothPendingAlertsAreAnsweredPrlFirstWithTheLargerId) {
  // Both reads are forced, so the simulated module holds no alert of its own. Reading the PRL
  // alert second must not drop the device-configuration id kept from the first read.
  ASSERT_TRUE(orlo::ForceNext("OMADMGetPendingNIA", 0, {Out(0, ULONG{orlo::kOmadmNetworkConfig}), Out(1, WORD{9})}));
  VEK_STRUCT_OmadmNIAlert alert;
  ASSERT_EQ(VekGetOMADMNIAlert(&alert, 8000), VEK_RCODE_OK);
  EXPECT_EQ(alert.nType, 1u);
  ASSERT_TRUE(orlo::ForceNext("OMADMGetPendingNIA", 0, {Out(0, ULONG{orlo::kOmadmNetworkPrl}), Out(1, WORD{21})}));
  ASSERT_EQ(VekGetOMADMNIAlert(&alert, 8000), VEK_RCODE_OK);
  EXPECT_EQ(alert.nType, 2u);
  // Each type now has two ids, one from the read and one from the callback, and the larger is
  // sent: 30 out of 21 and 30 for PRL, 9 out of 9 and 4 for device configuration.
  g_VekNotify.SetSessionIdType2(30);  // the engine's alert callback kept a later PRL id
  g_VekNotify.SetSessionIdType1(4);   // and an earlier device-configuration one

  // The module refuses the first answer: nothing is cleared and the DC id is not tried.
  ASSERT_TRUE(orlo::ForceNext("OMADMSendSelection", 1));
  VEK_STRUCT_OmadmNIAlertResponse response;
  EXPECT_EQ(VekSetOMADMNIAlertResponse(1, &response, 8000), VEK_RCODE_FAILED);
  // Response state 1 marks a selection that the module refused.
  EXPECT_EQ(response.nResponseState, 1u);
  EXPECT_EQ(Sent(), (std::vector<std::pair<uint64_t, uint64_t>>{{1, 30}}));
  EXPECT_TRUE(LogHas(u"OMADMSendSelection failed with uStatus = 1"));

  orlo::ClearCalls();
  ASSERT_TRUE(orlo::ForceNext("OMADMSendSelection", 0, {}, 2));
  EXPECT_EQ(VekSetOMADMNIAlertResponse(1, &response, 8000), VEK_RCODE_OK);
  // The same request sends 30 again, which shows that the refusal kept the ids, and then goes on
  // to 9.
  EXPECT_EQ(Sent(), (std::vector<std::pair<uint64_t, uint64_t>>{{1, 30}, {1, 9}}));
  EXPECT_EQ(response.nResponseState, 0u);
  // The ids held by g_VekNotify have to go too, or the next answer would send them a second time.
  EXPECT_EQ(g_VekNotify.GetSessionIdType1(), 0);
  EXPECT_EQ(g_VekNotify.GetSessionIdType2(), 0);
  EXPECT_EQ(VekSetOMADMNIAlertResponse(1, nullptr, 8000), VEK_RCODE_BAD_ARGUMENT);
}

TEST_F(Omadm, OmaExtensionForwardersReportEveryRefusalAs1100) {
  BYTE b[6] = {1, 2, 3, 4, 5, 6};
  BYTE out[6] = {};
  omaSessionInfo info = {};
  struct Case {
    const char* name;
    const char* function;
    std::function<VEK_RCODE()> call;
  };
  // The lambdas hold references to b, out and info, so the table must not outlive them.
  const Case cases[] = {
      {"event report", "VEKOMAEXSetEventReport", [] { return VekSetOMAEXEventReport(); }},
      {"selection", "VEKOMAEXSelection", [&] { return VekOMAEXSelection(&b[0]); }},
      {"set settings", "VEKOMAEXSetSettings", [&] { return VekOMAEXSetSettings(&b[0], &b[1], &b[2], &b[3], &b[4], &b[5]); }},
      {"get settings", "VEKOMAEXGetSettings",
       [&] { return VekOMAEXGetSettings(&out[0], &out[1], &out[2], &out[3], &out[4], &out[5]); }},
      {"session information", "VEKOMAEXSessionGetInfo", [&] { return VekOMAEXGetSessionInfo(&info); }},
      {"session cancel", "VEKOMAEXSessionCancel", [] { return VekOMAEXSessionCancel(); }},
      {"shutdown", "VEKOMAEXShutdownApi", [] { return VekOMAEXShutdown(); }},
  };
  // Before the service is initialised the module refuses each call (1082), and a
  // forced status of 5 (which the map gives 2) is also 1100.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), VEK_RCODE_OMAEX_FAILED);
    ASSERT_TRUE(orlo::ForceNext(c.function, 5));
    EXPECT_EQ(c.call(), VEK_RCODE_OMAEX_FAILED);
  }
  ASSERT_EQ(VekOMAEXInit(), VEK_RCODE_OK);
  ASSERT_EQ(VekSetOMAEXEventReport(), VEK_RCODE_OK);
  ASSERT_EQ(VekOMAEXSetSettings(&b[0], &b[1], &b[2], &b[3], &b[4], &b[5]), VEK_RCODE_OK);
  ASSERT_EQ(VekOMAEXGetSettings(&out[0], &out[1], &out[2], &out[3], &out[4], &out[5]), VEK_RCODE_OK);
  // Six different values make a swapped or dropped setting visible, since each must come back in
  // its own place.
  EXPECT_EQ(std::vector<BYTE>(out, out + 6), std::vector<BYTE>(b, b + 6));
  ASSERT_EQ(VekOMAEXSelection(&b[2]), VEK_RCODE_OK);
  EXPECT_EQ(orlo::OmaEx().selections, std::vector<BYTE>{3});
  EXPECT_TRUE(orlo::OmaEx().eventReport);
  // A session started through the extension service runs on the module's session model.
  BYTE type = orlo::kOmadmClientConfig;
  // The extension service takes the module's own type number by pointer, without the mapping that
  // VekStartOMADMSession applies.
  ASSERT_EQ(VekOMAEXSessionStart(&type), VEK_RCODE_OK);
  ASSERT_EQ(VekOMAEXGetSessionInfo(&info), VEK_RCODE_OK);
  EXPECT_EQ(info.sessionType, orlo::kOmadmClientConfig);
  EXPECT_EQ(VekOMAEXSessionCancel(), VEK_RCODE_OK);
  EXPECT_EQ(VekOMAEXSessionCancel(), VEK_RCODE_OMAEX_FAILED);  // no session any more
  EXPECT_EQ(VekOMAEXShutdown(), VEK_RCODE_OK);
  EXPECT_FALSE(orlo::OmaEx().initialised);
  ASSERT_TRUE(orlo::ForceNext("VEKOMAEXInitApi", 1));
  EXPECT_EQ(VekOMAEXInit(), VEK_RCODE_OMAEX_FAILED);
}

}  // namespace
