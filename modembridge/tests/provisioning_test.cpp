// NAM programming and activation of a CDMA module against the simulated
// module: a whole programming session, the commit's cases, the setters'
// module writes, activation, the call commands and the reset; and a log taken
// over every function that handles a secret, which must hold none of them.
#include <cstdio>

#include "bridge_test_support.h"
#include "cdmastate.h"
#include "commonkit.h"
#include "kw_log_control.h"
#include "vekprovision.h"

using namespace bridgetest;

namespace {

using orlo::Out;

constexpr char kModuleSpc[] = "918273";
constexpr DWORD kSpc = 918273;

class Provisioning : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    g_PendingProvisioning.Set(VekPendingProvisioning{});
    SetModuleSpc(kModuleSpc);
  }
  static void SetModuleSpc(const std::string& spc) {
    orlo::Provisioning prov = orlo::ProvisioningState();
    prov.spc = spc;
    orlo::SetProvisioning(prov);
  }
  static std::string KeptSpc() {
    CHAR szSpc[VEK_SPC_SIZE];
    g_PendingProvisioning.CopySpc(szSpc);
    return szSpc;
  }
  static DWORD PendingFlags() { return g_PendingProvisioning.GetChanges().dwChangeFlags; }
  // A pending record as a programming session leaves it, opened with the module's code.
  static void SetPending(DWORD flags) {
    VekPendingProvisioning pending{};
    pending.dwChangeFlags = flags;
    pending.wHomeSid = 1234;
    pending.wHomeNid = 77;
    std::u16string mdn = u"6195550123", min = u"6195550177";
    std::copy(mdn.begin(), mdn.end(), pending.wszMdn);
    std::copy(min.begin(), min.end(), pending.wszMin);
    pending.wAccolc = 7;
    std::memcpy(pending.szSpc, kModuleSpc, sizeof(kModuleSpc));
    g_PendingProvisioning.Set(pending);
  }
  // The air-server change records the client received: removal notices.
  static size_t RemovalNotices(const std::vector<Received>& received) {
    size_t count = 0;
    for (const Received& r : received) {
      if (r.record.aNotify == VEK_NOTIFY_AirServerChange) ++count;
    }
    return count;
  }
};

// Bytes `offset`.. of a record, as text.
template <typename Record>
std::string Digits(const Record& record, size_t offset, size_t count) {
  return std::string(reinterpret_cast<const char*>(&record) + offset, count);
}

TEST_F(Provisioning, AProgrammingSessionCommitsThroughAManualActivationAndTheModuleGoesAway) {
  const DWORD testThread = GetCurrentThreadId();
  ASSERT_EQ(VekIsModemReady(4000), VEK_RCODE_OK);
  ASSERT_EQ(VekPstUnlock(kSpc, 8000), VEK_RCODE_OK);
  EXPECT_EQ(KeptSpc(), "918273");

  ASSERT_EQ(VekSetMobileDirNum(0, u"6195550123", 8000), VEK_RCODE_OK);
  EXPECT_EQ(orlo::Config().mdn, "6195550123");  // written at once

  ASSERT_EQ(VekSetIMSI(0, u"6195550177", 8000), VEK_RCODE_OK);
  // Both IMSI records go back with the MIN's first three digits at bytes 12..14
  // and the other seven at bytes 5..11; the rest as the module gave it.
  const std::vector<orlo::Call> writes = orlo::CallsTo("Set3Gpp2SubscriptionInfo");
  ASSERT_EQ(writes.size(), 2u);
  const auto minImsi = writes[1].Input<MinBasedImsi>(1);
  const auto trueImsi = writes[1].Input<TrueImsi>(2);
  ASSERT_TRUE(minImsi && trueImsi);
  EXPECT_EQ(Digits(*minImsi, 12, 3), "619");
  EXPECT_EQ(Digits(*minImsi, 5, 7), "5550177");
  EXPECT_EQ(Digits(*trueImsi, 12, 3), "619");
  EXPECT_EQ(Digits(*trueImsi, 5, 7), "5550177");
  EXPECT_EQ(Digits(*minImsi, 0, 5), "31000");  // MCC 310, IMSI digits 11-12 "00"
  EXPECT_EQ(Digits(*trueImsi, 0, 5), "31000");
  EXPECT_EQ(writes[1].Input<BYTE>(0), BYTE{0xFF});  // every NAM
  EXPECT_EQ(orlo::Config().min, "6195550177");

  // The module's own home NID (65535): the only NID a commit can leave as given.
  ASSERT_EQ(VekPstSetHomeSidNid(0, (65535u << 16) | 1234u, 8000), VEK_RCODE_OK);
  ASSERT_EQ(VekPstSetAccolc(0, 7, 8000), VEK_RCODE_OK);
  EXPECT_EQ(orlo::Cdma().accolc, 7);
  const VekPendingProvisioning pending = g_PendingProvisioning.GetChanges();
  EXPECT_EQ(pending.dwChangeFlags, 0x159u);
  EXPECT_EQ(pending.wHomeSid, 1234);
  EXPECT_EQ(pending.wHomeNid, 65535);
  EXPECT_EQ(pending.wAccolc, 7);
  EXPECT_STREQ(pending.szSpc, "");  // the changes never carry the code

  orlo::ClearCalls();
  WORD commit = 0xEE, mask = 0xEE;
  ASSERT_EQ(VekPstLock(1, 0, &commit, &mask, 8000), VEK_RCODE_OK);
  EXPECT_EQ(commit, 1);
  EXPECT_EQ(mask, 0);
  // The ACCOLC again, then one manual activation with the collected values.
  EXPECT_EQ(CallNames(), (std::vector<std::string>{"SetACCOLC", "ActivateManual"}));
  EXPECT_EQ(orlo::CallsTo("SetACCOLC")[0].args[1], 7u);
  const orlo::Provisioning module = orlo::ProvisioningState();
  ASSERT_EQ(module.manualActivations.size(), 1u);
  const orlo::ManualActivation& activation = module.manualActivations[0];
  EXPECT_EQ(activation.spc, "918273");
  EXPECT_EQ(activation.homeSid, 1234);
  EXPECT_EQ(activation.mdn, "6195550123");
  EXPECT_EQ(activation.min, "6195550177");
  EXPECT_EQ(activation.prlSize, 0u);
  EXPECT_FALSE(activation.prlGiven);
  EXPECT_FALSE(activation.mnHaKeyGiven);
  EXPECT_FALSE(activation.mnAaaKeyGiven);
  EXPECT_EQ(module.activationState, orlo::kActivationDone);
  EXPECT_EQ(orlo::Cdma().home.sid, 1234);
  EXPECT_EQ(PendingFlags(), 0u);

  // The client hears, from a thread of the bridge's own, that the module went away.
  Settle();
  const std::vector<Received> received = Capture::Take();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_TRUE(SameRecord(received[0].record, Golden(VEK_NOTIFY_AirServerChange, 32).U8(28, 0)));
  EXPECT_NE(received[0].threadId, testThread);
  EXPECT_FALSE(received[0].lockHeld);

  // The module restarts and is ready again: the code is gone, so a write that
  // needs it is made with an empty code, which the module refuses.
  ASSERT_EQ(VekIsModemReady(4000), VEK_RCODE_OK);
  EXPECT_EQ(KeptSpc(), "");
  EXPECT_EQ(VekPstSetAccolc(0, 3, 8000), VEK_RCODE_FAILED);
}

TEST_F(Provisioning, TheCommitsCases) {
  constexpr DWORD kAll = VEK_PROV_MDN_CHANGED | VEK_PROV_MIN_CHANGED | VEK_PROV_SIDNID_CHANGED |
                         VEK_PROV_ACCOLC_CHANGED;  // 0x159
  struct Case {
    const char* name;
    DWORD flags;
    std::vector<std::pair<std::string, ULONG>> forced;  // module answers, in order
    VEK_RCODE rc;
    WORD commit;
    WORD mask;
    size_t accolcWrites;
    size_t activations;
    size_t removals;
    DWORD flagsAfter;
  };
  const Case cases[] = {
      {.name = "nothing pending", .flags = 0, .rc = VEK_RCODE_FAILED, .flagsAfter = 0},
      {.name = "ACCOLC only", .flags = 0x40, .rc = VEK_RCODE_OK, .commit = 1, .accolcWrites = 1, .removals = 1},
      {.name = "MDN and MIN without SID/NID", .flags = 0x19, .rc = VEK_RCODE_OK, .commit = 1, .removals = 1,
       .flagsAfter = 0x19},
      // The home SID/NID reaches the module only with the manual activation:
      // alone it gives no commit, no restart and stays pending.
      {.name = "home SID/NID only: nothing committed", .flags = 0x100, .rc = VEK_RCODE_FAILED,
       .flagsAfter = 0x100},
      // Without the activation the home SID/NID is not committed, and the
      // failure mask says so (its bit, 0x100) while the rest is committed.
      {.name = "MDN and SID/NID without MIN", .flags = 0x101, .rc = VEK_RCODE_OK, .commit = 1, .mask = 0x100,
       .removals = 1, .flagsAfter = 0x101},
      {.name = "SID/NID and ACCOLC: the ACCOLC committed, the SID/NID reported pending", .flags = 0x140,
       .rc = VEK_RCODE_OK, .commit = 1, .mask = 0x100, .accolcWrites = 1, .removals = 1, .flagsAfter = 0x100},
      {.name = "SID/NID and ACCOLC, the ACCOLC refused", .flags = 0x140, .forced = {{"SetACCOLC", 1}},
       .rc = VEK_RCODE_FAILED, .accolcWrites = 1, .flagsAfter = 0x140},
      {.name = "everything", .flags = kAll, .rc = VEK_RCODE_OK, .commit = 1, .accolcWrites = 1, .activations = 1,
       .removals = 1},
      {.name = "ACCOLC answers 1026: the commit goes on", .flags = kAll, .forced = {{"SetACCOLC", 1026}},
       .rc = VEK_RCODE_OK, .commit = 1, .accolcWrites = 1, .activations = 1, .removals = 1, .flagsAfter = 0x40},
      {.name = "ACCOLC only, 1026", .flags = 0x40, .forced = {{"SetACCOLC", 1026}}, .rc = VEK_RCODE_NO_EFFECT,
       .commit = 1, .accolcWrites = 1, .removals = 1, .flagsAfter = 0x40},
      {.name = "activation answers 1026", .flags = kAll, .forced = {{"ActivateManual", 1026}},
       .rc = VEK_RCODE_NO_EFFECT, .commit = 1, .mask = 3, .accolcWrites = 1, .activations = 1, .removals = 1,
       .flagsAfter = 0x119},
      {.name = "ACCOLC refused", .flags = kAll, .forced = {{"SetACCOLC", 1}}, .rc = VEK_RCODE_FAILED,
       .accolcWrites = 1, .flagsAfter = kAll},
      {.name = "ACCOLC refused with 15", .flags = 0x40, .forced = {{"SetACCOLC", 15}}, .rc = VEK_RCODE_ORLO_15,
       .accolcWrites = 1, .flagsAfter = 0x40},
      {.name = "activation refused", .flags = kAll, .forced = {{"ActivateManual", 1012}}, .rc = VEK_RCODE_FAILED,
       .mask = 3, .accolcWrites = 1, .activations = 1, .flagsAfter = 0x119},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetPending(c.flags);
    orlo::ClearForced();
    for (const auto& [function, status] : c.forced) ASSERT_TRUE(orlo::ForceNext(function, status));
    orlo::ClearCalls();
    WORD commit = 0xEE, mask = 0xEE;
    EXPECT_EQ(VekPstLock(1, 0, &commit, &mask, 8000), c.rc);
    EXPECT_EQ(commit, c.commit);
    EXPECT_EQ(mask, c.mask);
    EXPECT_EQ(CallCount("SetACCOLC"), c.accolcWrites);
    EXPECT_EQ(CallCount("ActivateManual"), c.activations);
    EXPECT_EQ(PendingFlags(), c.flagsAfter);
    Settle();
    EXPECT_EQ(RemovalNotices(Capture::Take()), c.removals);
  }
  orlo::ClearForced();
  EXPECT_EQ(VekPstLock(1, 0, nullptr, nullptr, 8000), VEK_RCODE_BAD_ARGUMENT);
}

TEST_F(Provisioning, UnlockFormatsSixDigitsAndKeepsOnlyACodeTheModuleAccepts) {
  struct Case {
    DWORD spc;
    std::string moduleSpc;
    VEK_RCODE rc;
    size_t validations;
    std::string kept;
  };
  const Case cases[] = {
      {918273, "918273", VEK_RCODE_OK, 1, "918273"},
      {42, "000042", VEK_RCODE_OK, 1, "000042"},
      {0, "000000", VEK_RCODE_OK, 1, "000000"},
      {999999, "999999", VEK_RCODE_OK, 1, "999999"},
      {918274, "918273", VEK_RCODE_FAILED, 1, "111111"},   // refused: the earlier code stays
      {1000000, "000000", VEK_RCODE_BAD_ARGUMENT, 0, "111111"},  // seven digits do not fit the code
      {0xFFFFFFFF, "000000", VEK_RCODE_BAD_ARGUMENT, 0, "111111"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spc);
    g_PendingProvisioning.SetSpc("111111");
    SetModuleSpc(c.moduleSpc);
    orlo::ClearCalls();
    EXPECT_EQ(VekPstUnlock(c.spc, 8000), c.rc);
    EXPECT_EQ(CallCount("ValidateSPC"), c.validations);
    EXPECT_EQ(KeptSpc(), c.kept);
  }
}

TEST_F(Provisioning, SettersKeepTheirValuesAndReportTheirOwnModuleWrites) {
  // A number of 20 characters: the first 15 are kept and written.
  EXPECT_EQ(VekSetMobileDirNum(3, u"12345678901234567890", 8000), VEK_RCODE_OK);
  EXPECT_EQ(std::u16string(g_PendingProvisioning.GetChanges().wszMdn), u"123456789012345");
  EXPECT_EQ(orlo::Config().mdn, "123456789012345");
  EXPECT_TRUE(LogHas(u"Orlo only handles one Nam. Treated (Nam = 3) as 0"));

  struct Case {
    const char* name;
    std::function<VEK_RCODE()> call;
    std::string forcedFunction;
    ULONG status;
    VEK_RCODE rc;
    DWORD flags;  // kept whatever the write answered
    size_t writes;
  };
  const Case cases[] = {
      {"MDN write refused", [] { return VekSetMobileDirNum(0, u"6195550123", 8000); }, "Set3Gpp2SubscriptionInfo", 1,
       VEK_RCODE_FAILED, VEK_PROV_MDN_CHANGED, 1},
      {"IMSI read refused", [] { return VekSetIMSI(0, u"6195550177", 8000); }, "Get3Gpp2SubscriptionInfo", 5,
       VEK_RCODE_BUFFER_TOO_SMALL, VEK_PROV_MIN_CHANGED, 0},
      {"IMSI write refused", [] { return VekSetIMSI(0, u"6195550177", 8000); }, "Set3Gpp2SubscriptionInfo", 15,
       VEK_RCODE_ORLO_15, VEK_PROV_MIN_CHANGED, 1},
      {"ACCOLC write answers 1026", [] { return VekPstSetAccolc(0, 9, 8000); }, "SetACCOLC", 1026,
       VEK_RCODE_NO_EFFECT, VEK_PROV_ACCOLC_CHANGED, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_PendingProvisioning.Set(VekPendingProvisioning{});
    ASSERT_TRUE(orlo::ForceNext(c.forcedFunction, c.status));
    orlo::ClearCalls();
    EXPECT_EQ(c.call(), c.rc);
    EXPECT_EQ(PendingFlags(), c.flags);
    EXPECT_EQ(CallCount("Set3Gpp2SubscriptionInfo") + CallCount("SetACCOLC"), c.writes);
  }

  // Home SID/NID are kept only; nothing is written until the commit, whose
  // manual activation carries the SID alone. A NID other than the module's
  // (65535) could never be written: the pair is refused as not written and
  // nothing of it is kept; so is a pair whose NID cannot be checked.
  struct SidNidCase {
    const char* name;
    DWORD sidNid;
    ULONG readStatus;
    VEK_RCODE rc;
    DWORD flags;
  };
  const SidNidCase sidNidCases[] = {
      {"the module's NID", 0xFFFF0001, 0, VEK_RCODE_OK, VEK_PROV_SIDNID_CHANGED},
      {"another NID", 0x00070001, 0, VEK_RCODE_NOT_SUPPORTED, 0},
      {"NID 0", 0x00000001, 0, VEK_RCODE_NOT_SUPPORTED, 0},
      {"the home network unreadable", 0xFFFF0001, 1, VEK_RCODE_FAILED, 0},
  };
  for (const SidNidCase& c : sidNidCases) {
    SCOPED_TRACE(c.name);
    g_PendingProvisioning.Set(VekPendingProvisioning{});
    orlo::ClearForced();
    if (c.readStatus != 0) {
      ASSERT_TRUE(orlo::ForceNext("GetHomeNetwork", c.readStatus));
    }
    orlo::ClearCalls();
    EXPECT_EQ(VekPstSetHomeSidNid(0, c.sidNid, 8000), c.rc);
    EXPECT_EQ(CallNames(), std::vector<std::string>{"GetHomeNetwork"}) << "a read, no write";
    EXPECT_EQ(PendingFlags(), c.flags);
    if (c.flags != 0) {
      EXPECT_EQ(g_PendingProvisioning.GetChanges().wHomeSid, 1);
      EXPECT_EQ(g_PendingProvisioning.GetChanges().wHomeNid, 0xFFFF);
    }
  }
  orlo::ClearForced();
}

TEST_F(Provisioning, AMinThatIsNotTenDigitsIsRefusedUnwritten) {
  const char16_t* refused[] = {nullptr, u"", u"619555017", u"61955501x7", u"+195550177"};
  for (const char16_t* min : refused) {
    SCOPED_TRACE(min != nullptr ? std::string(min, min + std::char_traits<char16_t>::length(min)) : "null");
    orlo::ClearCalls();
    EXPECT_EQ(VekSetIMSI(0, min, 8000), VEK_RCODE_BAD_ARGUMENT);
    EXPECT_TRUE(orlo::Calls().empty());
    EXPECT_EQ(PendingFlags(), 0u);
  }
  EXPECT_EQ(VekSetMobileDirNum(0, nullptr, 8000), VEK_RCODE_BAD_ARGUMENT);
}

TEST_F(Provisioning, ActivationStatusIsOneOnlyForTheActivatedState) {
  const std::pair<ULONG, WORD> cases[] = {{0, 0}, {1, 1}, {2, 0}, {3, 0}, {9, 0}, {10, 0}, {11, 0}, {0xFFFFFFFF, 0}};
  for (const auto& [state, status] : cases) {
    SCOPED_TRACE(state);
    ASSERT_TRUE(orlo::ForceNext("GetActivationState", 0, {Out(0, state)}));
    WORD activated = 0xEE;
    EXPECT_EQ(VekGetActivationStatus(&activated, 8000), VEK_RCODE_OK);
    EXPECT_EQ(activated, status);
  }
  ASSERT_TRUE(orlo::ForceNext("GetActivationState", 1, {Out(0, ULONG{1})}));
  WORD activated = 0xEE;
  EXPECT_EQ(VekGetActivationStatus(&activated, 8000), VEK_RCODE_FAILED);
  EXPECT_EQ(activated, 0xEE);
  EXPECT_EQ(VekGetActivationStatus(nullptr, 8000), VEK_RCODE_BAD_ARGUMENT);
}

TEST_F(Provisioning, CallOriginateRunsAnActivationOrADataSessionThatDisconnectStops) {
  // Call type 0: the number is the activation code; the module's outcome comes back.
  orlo::Provisioning prov = orlo::ProvisioningState();
  prov.activationState = orlo::kActivationNone;
  prov.automaticActivationState = orlo::kActivationDone;
  orlo::SetProvisioning(prov);
  EXPECT_EQ(VekSetCallOriginateCmd(0, u"*22899", 8000), VEK_RCODE_OK);
  EXPECT_EQ(orlo::ProvisioningState().activationCodes, (std::vector<std::string>{"*22899"}));
  WORD activated = 0;
  EXPECT_EQ(VekGetActivationStatus(&activated, 8000), VEK_RCODE_OK);
  EXPECT_EQ(activated, 1);
  prov = orlo::ProvisioningState();
  prov.automaticActivationStatus = orlo::kStatusNotAllowed;
  orlo::SetProvisioning(prov);
  EXPECT_EQ(VekSetCallOriginateCmd(0, u"*22899", 8000), VEK_RCODE_FAILED);
  EXPECT_EQ(VekActivateAutomatic(nullptr), VEK_RCODE_BAD_ARGUMENT);
  // A number longer than a dial string is refused, not cut.
  orlo::ClearCalls();
  EXPECT_EQ(VekSetCallOriginateCmd(0, std::u16string(81, u'1').c_str(), 8000), VEK_RCODE_BAD_ARGUMENT);
  EXPECT_TRUE(orlo::Calls().empty());

  // Call type 257: a data session with three empty texts; its id is kept for the disconnect.
  EXPECT_EQ(VekSetCallOriginateCmd(257, nullptr, 8000), VEK_RCODE_OK);
  const orlo::Call start = orlo::CallsTo("StartDataSession2").back();
  for (size_t text : {5u, 8u, 9u}) EXPECT_NE(start.args[text], 0u);
  const ULONG session = orlo::DataSessionId();
  ASSERT_NE(session, 0u);
  orlo::ClearCalls();
  EXPECT_EQ(VekSetCallDisconnectCmd(), VEK_RCODE_OK);
  ASSERT_EQ(CallCount("StopDataSession"), 1u);
  EXPECT_EQ(orlo::CallsTo("StopDataSession")[0].args[0], session);
  EXPECT_EQ(orlo::DataSessionId(), 0u);
  EXPECT_EQ(VekSetCallDisconnectCmd(), VEK_RCODE_NO_SESSION);
  EXPECT_EQ(CallCount("StopDataSession"), 1u);

  // A stop the module refuses keeps the id for the next try.
  ASSERT_EQ(VekSetCallOriginateCmd(257, nullptr, 8000), VEK_RCODE_OK);
  ASSERT_TRUE(orlo::ForceNext("StopDataSession", 1));
  EXPECT_EQ(VekSetCallDisconnectCmd(), VEK_RCODE_FAILED);
  EXPECT_EQ(VekSetCallDisconnectCmd(), VEK_RCODE_OK);

  // Any other call type.
  orlo::ClearCalls();
  EXPECT_EQ(VekSetCallOriginateCmd(3, u"123", 8000), VEK_RCODE_BAD_ARGUMENT);
  EXPECT_TRUE(orlo::Calls().empty());
  EXPECT_TRUE(LogHas(u"VekSetCallOriginateCmd unhandle callType = 3, callNumber = 123"));
}

TEST_F(Provisioning, CallConnectionStateFollowsTheLastMobileIpErrorStatus) {
  struct Case {
    ULONG status;
    DWORD state;
    VEK_RCODE rc;
  };
  for (const Case& c : {Case{0, 0, VEK_RCODE_OK}, Case{1023, 4, VEK_RCODE_OK}, Case{15, 0, VEK_RCODE_ORLO_15},
                        Case{1, 0, VEK_RCODE_OK}, Case{5, 0, VEK_RCODE_OK}}) {
    SCOPED_TRACE(c.status);
    ASSERT_TRUE(orlo::ForceNext("GetLastMobileIPError", c.status));
    DWORD state = 0xEE;
    EXPECT_EQ(VekGetCallConnectionState(&state, 8000), c.rc);
    EXPECT_EQ(state, c.state);
  }
}

TEST_F(Provisioning, ResetToFactoryDefaultsTakesTheKeptCodeAndOnlyTypeTwo) {
  orlo::ClearCalls();
  EXPECT_EQ(VekRtnReset(1, 8000), VEK_RCODE_NOT_SUPPORTED);
  EXPECT_TRUE(orlo::Calls().empty());
  // Without an unlock the code is empty and the module refuses.
  EXPECT_EQ(VekRtnReset(2, 8000), VEK_RCODE_FAILED);
  ASSERT_EQ(VekPstUnlock(kSpc, 8000), VEK_RCODE_OK);
  EXPECT_EQ(VekRtnReset(0x102, 8000), VEK_RCODE_OK);  // the low byte decides
  EXPECT_EQ(orlo::ProvisioningState().factoryResets, 1u);
  EXPECT_EQ(orlo::Config().mdn, "0000000000");
}

TEST_F(Provisioning, FixedAnswersForTheAKeyAndIota) {
  orlo::ClearCalls();
  EXPECT_EQ(VekSetAKey(u"12345678901234567890", 8000), VEK_RCODE_NOT_SUPPORTED);
  DWORD disabled = 0;
  EXPECT_EQ(VekGetIOTADisable(&disabled, 8000), VEK_RCODE_OK);
  EXPECT_EQ(disabled, 1u);
  EXPECT_EQ(VekGetIOTADisable(nullptr, 8000), VEK_RCODE_BAD_ARGUMENT);
  EXPECT_TRUE(orlo::Calls().empty());
}

TEST_F(Provisioning, ShutdownForgetsTheKeptCode) {
  ASSERT_EQ(VekPstUnlock(kSpc, 8000), VEK_RCODE_OK);
  EXPECT_EQ(KeptSpc(), "918273");
  ASSERT_EQ(VekApiShutdown(), VEK_RCODE_OK);
  EXPECT_EQ(KeptSpc(), "");
}

TEST_F(Provisioning, OnAGsmModuleEveryFunctionIsNotApplicable) {
  Settle();
  VekDeRegisterCallback(0);
  VekApiShutdown();
  Start(orlo::Technology::Gsm);
  SetPending(0x40);
  WORD w[2] = {};
  DWORD d = 0;
  VEK_STRUCT_MipEnabledProfiles enabled = {};
  VEK_STRUCT_OmadmConfig config = {};
  VEK_STRUCT_OmadmSessionCancel cancel = {};
  BYTE b = 0;
  const std::pair<const char*, std::function<VEK_RCODE()>> cases[] = {
      {"VekPstUnlock", [] { return VekPstUnlock(kSpc, 8000); }},
      {"VekSetMobileDirNum", [] { return VekSetMobileDirNum(0, u"6195550123", 8000); }},
      {"VekSetIMSI", [] { return VekSetIMSI(0, u"6195550177", 8000); }},
      {"VekPstSetHomeSidNid", [] { return VekPstSetHomeSidNid(0, 1, 8000); }},
      {"VekPstSetAccolc", [] { return VekPstSetAccolc(0, 1, 8000); }},
      {"VekPstLock", [&] { return VekPstLock(1, 0, &w[0], &w[1], 8000); }},
      {"VekGetActivationStatus", [&] { return VekGetActivationStatus(&w[0], 8000); }},
      {"VekSetCallOriginateCmd", [] { return VekSetCallOriginateCmd(257, nullptr, 8000); }},
      {"VekSetCallDisconnectCmd", [] { return VekSetCallDisconnectCmd(); }},
      {"VekRtnReset", [] { return VekRtnReset(2, 8000); }},
      {"VekPstSetDsMipGenUser", [] { return VekPstSetDsMipGenUser(0, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0); }},
      {"VekPstGetDsMipEnableProf", [&] { return VekPstGetDsMipEnableProf(&enabled, 8000); }},
      {"VekPstSetHdrPassword", [] { return VekPstSetHdrPassword(u"secret", 8000); }},
      {"VekGetOMADMConfig", [&] { return VekGetOMADMConfig(&config, 8000); }},
      {"VekCancelOMADMSession", [&] { return VekCancelOMADMSession(&cancel, 8000); }},
      {"VekOMAEXSelection", [&] { return VekOMAEXSelection(&b); }},
      {"VekGetIOTADisable", [&] { return VekGetIOTADisable(&d, 8000); }},
  };
  orlo::ClearCalls();
  for (const auto& [name, call] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call(), VEK_RCODE_NOT_APPLICABLE);
  }
  EXPECT_TRUE(orlo::Calls().empty());
  // No technology check: the module itself refuses an activation on GSM.
  CHAR code[] = "*22899";
  EXPECT_EQ(VekActivateAutomatic(code), VEK_RCODE_NOT_APPLICABLE);
  EXPECT_EQ(CallCount("ActivateAutomatic"), 1u);
}

// Every function that handles a secret, on its good and its failure paths,
// with every log level on: the log holds none of the secrets.
TEST_F(Provisioning, TheLogHoldsNoSecret) {
  Settle();
  ASSERT_EQ(KWAI_SetRegValue(HKEY_CURRENT_USER, u"QL_Log", u"Filter - Status LogLevel", DWORD{KW_LOG_LEVELS}), 0);
  commonkit::logcontrol::ResetLog();
  // A fresh log: only this scenario's lines.
  for (const char16_t* file : {u"\\QL_Log.log", u"\\QL_LogOld.log"}) std::remove(host::files::HostPath(file).c_str());
  const std::u16string secrets[] = {u"918273", u"6195550123", u"6195550177", u"A7kq93Zx", u"Bm41pQ8w",
                                    u"Hd3Pass9", u"31415926535897932384", u"918274"};

  // The programming session, with a refused code first and failing writes.
  ASSERT_EQ(VekIsModemReady(4000), VEK_RCODE_OK);
  EXPECT_EQ(VekPstUnlock(918274, 8000), VEK_RCODE_FAILED);
  ASSERT_EQ(VekPstUnlock(kSpc, 8000), VEK_RCODE_OK);
  ASSERT_TRUE(orlo::ForceNext("Set3Gpp2SubscriptionInfo", 1));
  EXPECT_EQ(VekSetMobileDirNum(2, u"6195550123", 8000), VEK_RCODE_FAILED);
  EXPECT_EQ(VekSetMobileDirNum(2, u"6195550123", 8000), VEK_RCODE_OK);
  EXPECT_EQ(VekSetIMSI(2, u"6195550177", 8000), VEK_RCODE_OK);
  EXPECT_EQ(VekPstSetHomeSidNid(2, 0xFFFF0000 | 1234, 8000), VEK_RCODE_OK);
  EXPECT_EQ(VekPstSetAccolc(2, 99, 8000), VEK_RCODE_FAILED);  // the module takes 0..15
  EXPECT_EQ(VekPstSetAccolc(2, 7, 8000), VEK_RCODE_OK);
  ASSERT_TRUE(orlo::ForceNext("ActivateManual", 1012));
  WORD commit = 0, mask = 0;
  EXPECT_EQ(VekPstLock(1, 2, &commit, &mask, 8000), VEK_RCODE_FAILED);
  EXPECT_EQ(VekPstLock(1, 2, &commit, &mask, 8000), VEK_RCODE_OK);
  EXPECT_EQ(VekRtnReset(2, 8000), VEK_RCODE_OK);
  EXPECT_EQ(VekSetAKey(u"31415926535897932384", 8000), VEK_RCODE_NOT_SUPPORTED);

  // Mobile IP secrets, accepted and refused (longer than the module takes).
  EXPECT_EQ(VekPstSetDsMipSsUserProf(1, 8, u"A7kq93Zx", 8, u"Bm41pQ8w"), VEK_RCODE_OK);
  const std::u16string tooLong = u"A7kq93ZxA7kq93ZxA7kq93Zx";
  EXPECT_EQ(VekPstSetDsMipSsUserProf(1, static_cast<WORD>(tooLong.size()), tooLong.c_str(), 0, nullptr),
            VEK_RCODE_FAILED);
  CHAR mnHa[] = "A7kq93Zx";
  EXPECT_EQ(VekSetMobileIPProfile(2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, mnHa,
                                  nullptr),
            VEK_RCODE_OK);
  ASSERT_TRUE(orlo::ForceNext("SetMobileIPProfile", 1));
  EXPECT_EQ(VekSetMobileIPProfile(2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, mnHa,
                                  nullptr),
            VEK_RCODE_FAILED);
  EXPECT_EQ(orlo::ProvisioningState().profiles[1].mnAaaSecret, "Bm41pQ8w");

  // The HDR password.
  EXPECT_EQ(VekPstSetHdrPassword(u"Hd3Pass9", 8000), VEK_RCODE_NOT_SUPPORTED);
  EXPECT_EQ(VekPstSetHdrUserId(u"Hd3Pass9", 8000), VEK_RCODE_NOT_SUPPORTED);
  Settle();

  const std::u16string log = logtest::LogTextWithOldCopy();
  EXPECT_NE(log.find(u"VekPstUnlock"), std::u16string::npos);  // trace lines were written
  for (const std::u16string& secret : secrets) {
    SCOPED_TRACE(std::string(secret.begin(), secret.end()));
    EXPECT_EQ(log.find(secret), std::u16string::npos);
  }
  KWAI_SetRegValue(HKEY_CURRENT_USER, u"QL_Log", u"Filter - Status LogLevel", DWORD{14});
  commonkit::logcontrol::ResetLog();
}

}  // namespace
