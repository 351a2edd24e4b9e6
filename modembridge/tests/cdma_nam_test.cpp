// NAM parameters, system preferences, the ERI file and the PRL version on a
// CDMA module, against the simulated module's subscription.
#include <functional>

#include "bridge_test_support.h"
#include "cdmastate.h"

using namespace bridgetest;

namespace {

using orlo::Out;

// The cache and the pending provisioning record are globals that the code under test also reads
// and writes, so the fixture empties both before a test body runs. The helpers change the
// simulated subscription alone; the cache follows later, when VekIsModemReady or
// VekPstGetSystemPref reads the module.
class CdmaNam : public BridgeTest {
 protected:
  void SetUp() override {
    BridgeTest::SetUp();
    g_CdmaParamCache.Clear();
    g_PendingProvisioning.Set(VekPendingProvisioning{});
  }
  // The subscription is fetched, changed and put back whole, so its other parts, such as the home
  // network and the ERI file, keep their values.
  static void SetParameters(const orlo::CdmaNetworkParameters& parameters) {
    orlo::CdmaSubscription cdma = orlo::Cdma();
    cdma.parameters = parameters;
    orlo::SetCdma(cdma);
  }
  static void SetEriFile(size_t size) {
    orlo::CdmaSubscription cdma = orlo::Cdma();
    cdma.eriFile.resize(size);
    // Neighbouring bytes differ and the pattern repeats only after 256 bytes, so a shifted or
    // short copy shows up. Byte 0 is 1, byte 1 is 8, and byte 299 is 2094 cut to 8 bits, which is
    // 46.
    for (size_t i = 0; i < size; ++i) cdma.eriFile[i] = static_cast<BYTE>(i * 7 + 1);
    orlo::SetCdma(cdma);
  }
};

// Parameters with a value of its own in every field.
orlo::CdmaNetworkParameters Distinct() {
  orlo::CdmaNetworkParameters p;
  p.slotCycleIndex = 1;
  p.param2 = 22;
  p.homeSidRegistration = 1;
  p.foreignSidRegistration = 0;
  p.foreignNidRegistration = 1;
  p.param6 = 66;
  p.param7 = 77;
  p.param8 = 888;
  p.param9 = 999;
  p.param10 = 1010;
  // Tests that refuse a change expect to find this 2 again afterwards, in the module and in the
  // cache.
  p.roamingPreference = 2;
  return p;
}

// While the cache is empty (the module restarting, or its read failed) a
// read of it is no answer: the caller is told the value is missing and its
// output is not written.
TEST_F(CdmaNam, TheCacheIsEmptyUntilTheModemIsReadyThenAnswersTheModulesValues) {
  SetParameters(Distinct());
  // None of the expected answers is 0xFFFF, so a variable that still holds it was not written.
  WORD sci = 0xFFFF, home = 0xFFFF, sid = 0xFFFF, nid = 0xFFFF;
  // The lambdas capture the variables by reference, and the value pointer names the same variable,
  // so the loop can look at exactly what its call might have written.
  const struct {
    const char* name;
    std::function<VEK_RCODE()> read;
    const WORD* value;
  } reads[] = {
      {"slot cycle index", [&] { return VekPstGetSci(&sci, 8000); }, &sci},
      {"home SID registration", [&] { return VekPstGetTermHome(0, &home, 8000); }, &home},
      {"foreign SID registration", [&] { return VekPstGetTermSid(0, &sid, 8000); }, &sid},
      {"foreign NID registration", [&] { return VekPstGetTermNid(0, &nid, 8000); }, &nid},
  };
  for (const auto& read : reads) {
    SCOPED_TRACE(read.name);
    EXPECT_EQ(read.read(), VEK_RCODE_NOT_STARTED_OR_MISSING);
    EXPECT_EQ(*read.value, 0xFFFF) << "nothing written";
  }
  EXPECT_FALSE(g_CdmaParamCache.IsFilled());

  // Readiness makes the one module read that fills the cache. A count of exactly one also shows
  // that the four refused getters above did not try a read of their own.
  EXPECT_EQ(VekIsModemReady(4000), VEK_RCODE_OK);
  EXPECT_EQ(CallCount("GetCDMANetworkParameters"), 1u);
  EXPECT_EQ(VekPstGetSci(&sci, 8000), VEK_RCODE_OK);
  EXPECT_EQ(VekPstGetTermHome(0, &home, 8000), VEK_RCODE_OK);
  // NAM 1 is answered from the same cached parameters as NAM 0.
  EXPECT_EQ(VekPstGetTermSid(1, &sid, 8000), VEK_RCODE_OK);
  EXPECT_EQ(VekPstGetTermNid(0, &nid, 8000), VEK_RCODE_OK);
  EXPECT_EQ(sci, 1);
  EXPECT_EQ(home, 1);
  EXPECT_EQ(sid, 0);
  EXPECT_EQ(nid, 1);
  // The getters read the cache, not the module.
  EXPECT_EQ(CallCount("GetCDMANetworkParameters"), 1u);
  // These fields have no getter in this test, so they are checked in the cache itself.
  // VekSetTempModePref later sends such values back to the module, so a wrong one here would end
  // up being written.
  const CdmaNetworkParams cached = g_CdmaParamCache.Get();
  EXPECT_EQ(cached.bParam6, 66);
  EXPECT_EQ(cached.ulParam10, 1010u);
  EXPECT_EQ(cached.ulRoaming, 2u);
}

TEST_F(CdmaNam, ReadinessEmptiesThePendingProvisioningChangesAndCode) {
  VekPendingProvisioning pending{};
  // Two flags are set so that clearing a single bit would not be enough to pass.
  pending.dwChangeFlags = VEK_PROV_MDN_CHANGED | VEK_PROV_ACCOLC_CHANGED;
  pending.wHomeSid = 77;
  pending.wAccolc = 3;
  // Seven bytes are the six digits and the terminating zero.
  std::memcpy(pending.szSpc, "123456", 7);
  g_PendingProvisioning.Set(pending);

  EXPECT_EQ(VekIsModemReady(4000), VEK_RCODE_OK);
  const VekPendingProvisioning after = g_PendingProvisioning.Get();
  EXPECT_EQ(after.dwChangeFlags, 0u);
  EXPECT_STREQ(after.szSpc, "");
  EXPECT_EQ(after.wHomeSid, 77);  // only the flags and the code are cleared
  EXPECT_EQ(after.wAccolc, 3);
}

// A failed read is the module's answer to the readiness check: it is
// reported, and the cache it would have filled holds nothing afterwards.
TEST_F(CdmaNam, AFailedReadIsReportedAndEmptiesTheCache) {
  SetParameters(Distinct());
  // A good read comes first, so that the failures below have a filled cache to empty.
  ASSERT_EQ(VekIsModemReady(4000), VEK_RCODE_OK);
  // The forced status applies to the next call of that function and is then used up, which is why
  // it is set again before the second check and why the last readiness check succeeds. Status 1
  // comes back as VEK_RCODE_FAILED and 1025 as VEK_RCODE_NOT_APPLICABLE.
  ASSERT_TRUE(orlo::ForceNext("GetCDMANetworkParameters", 1));
  EXPECT_EQ(VekIsModemReady(4000), VEK_RCODE_FAILED);
  ASSERT_TRUE(orlo::ForceNext("GetCDMANetworkParameters", 1025));
  EXPECT_EQ(VekIsModemReady(4000), VEK_RCODE_NOT_APPLICABLE);
  EXPECT_FALSE(g_CdmaParamCache.IsFilled());
  WORD sci = 0xFFFF;
  EXPECT_EQ(VekPstGetSci(&sci, 8000), VEK_RCODE_NOT_STARTED_OR_MISSING) << "no answer from an empty cache";
  EXPECT_EQ(sci, 0xFFFF);
  // Nothing is written back from an empty cache.
  EXPECT_EQ(VekSetTempModePref(16, 0, 0, 65535, 255), VEK_RCODE_NOT_STARTED_OR_MISSING);
  EXPECT_EQ(CallCount("SetCDMANetworkParameters"), 0u);
  // The next good read fills it again.
  EXPECT_EQ(VekIsModemReady(4000), VEK_RCODE_OK);
  EXPECT_EQ(VekPstGetSci(&sci, 8000), VEK_RCODE_OK);
  EXPECT_EQ(sci, 1);
}

// The cache belongs to one session with one module: a shutdown and a new
// start-up empty it, so that the values of one module are never written to
// the next, even when the next one's first read fails.
TEST_F(CdmaNam, NoValueOfOneModuleReachesTheNext) {
  SetParameters(Distinct());
  ASSERT_EQ(VekIsModemReady(4000), VEK_RCODE_OK);
  ASSERT_TRUE(g_CdmaParamCache.IsFilled());
  ASSERT_EQ(VekApiShutdown(), VEK_RCODE_OK);
  EXPECT_FALSE(g_CdmaParamCache.IsFilled());
  // An emptied cache hands out a zero here, not the earlier 66. Since zero can also be a genuine
  // value, IsFilled is what tells an answer from no answer.
  EXPECT_EQ(g_CdmaParamCache.Get().bParam6, 0);

  // Another module, whose first read fails.
  Start(orlo::Technology::Cdma);
  // Values 6 to 10 differ from the 66 to 1010 of the first module, so any value carried over would
  // show in the checks after the write.
  SetParameters({.param6 = 6, .param7 = 7, .param8 = 8, .param9 = 9, .param10 = 10, .roamingPreference = 0});
  ASSERT_TRUE(orlo::ForceNext("GetCDMANetworkParameters", 1));
  EXPECT_EQ(VekIsModemReady(4000), VEK_RCODE_FAILED);
  EXPECT_EQ(VekSetTempModePref(16, 0, 0, 0, 1), VEK_RCODE_NOT_STARTED_OR_MISSING);
  EXPECT_EQ(CallCount("SetCDMANetworkParameters"), 0u);
  // Once this module is read, its own values go back to it.
  ASSERT_EQ(VekIsModemReady(4000), VEK_RCODE_OK);
  // The write replaces the roaming preference, 0 becoming 1, and takes params 6 to 10 from the
  // cache that the line above has just filled.
  ASSERT_EQ(VekSetTempModePref(16, 0, 0, 0, 1), VEK_RCODE_OK);
  const orlo::CdmaNetworkParameters now = orlo::Cdma().parameters;
  EXPECT_EQ(now.param6, 6);
  EXPECT_EQ(now.param7, 7);
  EXPECT_EQ(now.param8, 8u);
  EXPECT_EQ(now.param9, 9u);
  EXPECT_EQ(now.param10, 10u);
  EXPECT_EQ(now.roamingPreference, 1u);

  // A start-up of its own empties the cache too.
  ASSERT_TRUE(g_CdmaParamCache.IsFilled());
  // There is no shutdown in between here, so the emptying has to come from the start-up itself.
  ASSERT_EQ(VekApiStartup(), VEK_RCODE_OK);
  EXPECT_FALSE(g_CdmaParamCache.IsFilled());
}

TEST_F(CdmaNam, ReadinessAndTheParameterQueryAskTheModuleForItsTechnology) {
  // A GSM module is not ready as a CDMA modem, whatever was selected.
  orlo::SetTechnology(orlo::Technology::Gsm);
  EXPECT_EQ(VekIsModemReady(4000), VEK_RCODE_NOT_STARTED_OR_MISSING);
  BYTE b[7] = {};
  ULONG u[4] = {};
  EXPECT_EQ(VekGetCDMANetworkParameters(&b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &u[0], &u[1], &u[2], &u[3],
                                        8000),
            VEK_RCODE_NOT_STARTED_OR_MISSING);
  // Both calls are refused on the technology alone, before any parameter read.
  EXPECT_EQ(CallCount("GetCDMANetworkParameters"), 0u);
  // One query for each of the two calls is the least that is allowed; the lower bound leaves room
  // for further queries.
  EXPECT_GE(CallCount("GetFirmwareInfo"), 2u);  // a fresh query each time
}

TEST_F(CdmaNam, TheParameterQueryReportsTheModulesValuesOrItsFailure) {
  SetParameters(Distinct());
  BYTE b[7] = {};
  ULONG u[4] = {};
  auto query = [&] {
    return VekGetCDMANetworkParameters(&b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &u[0], &u[1], &u[2], &u[3],
                                       8000);
  };
  ASSERT_EQ(query(), VEK_RCODE_OK);
  // The bytes come out in the order slot cycle index, param2, home SID, foreign SID, foreign NID,
  // param6, param7. The longs below are param8, param9, param10 and the roaming preference.
  EXPECT_EQ(std::vector<BYTE>(b, b + 7), (std::vector<BYTE>{1, 22, 1, 0, 1, 66, 77}));
  EXPECT_EQ(std::vector<ULONG>(u, u + 4), (std::vector<ULONG>{888, 999, 1010, 2}));

  struct Case {
    ULONG status;
    VEK_RCODE rc;
  };
  // Status 15 has a result code of its own and must not be folded into the general failure.
  for (const Case& c : {Case{1, VEK_RCODE_FAILED}, Case{1025, VEK_RCODE_NOT_APPLICABLE}, Case{15, VEK_RCODE_ORLO_15}}) {
    SCOPED_TRACE(c.status);
    ASSERT_TRUE(orlo::ForceNext("GetCDMANetworkParameters", c.status));
    EXPECT_EQ(query(), c.rc);
  }
}

// The module cannot store them: each is reported as not written (18), so
// that no caller takes it as saved.
TEST_F(CdmaNam, SettingsTheModuleCannotStoreAreReportedNotWrittenAndChangeNothing) {
  EXPECT_EQ(VekPstSetSci(0, 8000), VEK_RCODE_NOT_SUPPORTED);
  EXPECT_EQ(VekPstSetImsiMcc(0, 311, 8000), VEK_RCODE_NOT_SUPPORTED);
  EXPECT_EQ(VekPstSetImsi1112(0, 12, 8000), VEK_RCODE_NOT_SUPPORTED);
  // Unlike the three calls above, this one answers OK, yet it makes no module call either.
  EXPECT_EQ(VekPstSetCurrentNam(1, 8000), VEK_RCODE_OK);
  EXPECT_TRUE(orlo::Calls().empty());
  // The simulated module starts with 310, so the 311 passed above has not reached it.
  EXPECT_EQ(orlo::Cdma().home.mcc, 310);
}

TEST_F(CdmaNam, HomeNetworkAnswersMccDigitsAndSidNidLittleEndian) {
  orlo::CdmaSubscription cdma = orlo::Cdma();
  cdma.home.mcc = 311;
  cdma.home.mnc = 4;
  // The two bytes of each number differ, so their order is visible: 0x1234 must arrive as 0x34,
  // 0x12 and 0xFFFE as 0xFE, 0xFF.
  cdma.home.sid = 0x1234;
  cdma.home.nid = 0xFFFE;
  orlo::SetCdma(cdma);
  WORD mcc = 0, digits = 0;
  EXPECT_EQ(VekPstGetImsiMcc(1, &mcc, 8000), VEK_RCODE_OK);  // NAM 1 is read as NAM 0
  EXPECT_EQ(VekPstGetImsi1112(0, &digits, 8000), VEK_RCODE_OK);
  EXPECT_EQ(mcc, 311);
  EXPECT_EQ(digits, 4);
  // The answer is four bytes long, the SID and then the NID. The last two bytes are a guard and
  // must still be 0xCC.
  BYTE sidNid[6] = {0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC};
  EXPECT_EQ(VekPstGetHomeSidNid(0, sidNid, 8000), VEK_RCODE_OK);
  EXPECT_EQ(std::vector<BYTE>(sidNid, sidNid + 6), (std::vector<BYTE>{0x34, 0x12, 0xFE, 0xFF, 0xCC, 0xCC}));

  ASSERT_TRUE(orlo::ForceNext("GetHomeNetwork", 5));
  // A value other than 311 is put in first, so that a write made despite the failure would be
  // noticed.
  mcc = 7;
  EXPECT_EQ(VekPstGetImsiMcc(0, &mcc, 8000), VEK_RCODE_BUFFER_TOO_SMALL);
  EXPECT_EQ(mcc, 7);
}

TEST_F(CdmaNam, AccolcFillsTheWholeWord) {
  // With every bit set beforehand, a write of the low byte alone would leave 0xFF05 instead of 5.
  WORD accolc = 0xFFFF;
  EXPECT_EQ(VekPstGetAccolc(0, &accolc, 8000), VEK_RCODE_OK);
  EXPECT_EQ(accolc, 5);
  ASSERT_TRUE(orlo::ForceNext("GetACCOLC", 1));
  EXPECT_EQ(VekPstGetAccolc(0, &accolc, 8000), VEK_RCODE_FAILED);
  EXPECT_EQ(accolc, 5);
}

TEST_F(CdmaNam, SystemPreferenceMapsTheRoamingPreference) {
  struct Case {
    ULONG roaming;
    VEK_RCODE rc;
    WORD preference;
  };
  // Roaming values 0 to 3 have a counterpart, and the numbers do not keep their order: 0 gives 3,
  // 1 gives 2, 2 gives 10 and 3 gives 4. For 4 and 7 the caller gets an error and its variable
  // keeps 0xEEEE.
  const Case cases[] = {
      {0, VEK_RCODE_OK, 3}, {1, VEK_RCODE_OK, 2}, {2, VEK_RCODE_OK, 10},
      {3, VEK_RCODE_OK, 4}, {4, VEK_RCODE_UNKNOWN_VALUE, 0xEEEE}, {7, VEK_RCODE_UNKNOWN_VALUE, 0xEEEE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.roaming);
    orlo::CdmaNetworkParameters parameters = Distinct();
    parameters.roamingPreference = c.roaming;
    SetParameters(parameters);
    WORD preference = 0xEEEE;
    // No readiness check has run, so the cache is still empty; this getter asks the module itself,
    // unlike VekPstGetSci and the registration getters.
    EXPECT_EQ(VekPstGetSystemPref(0, &preference, 8000), c.rc);
    EXPECT_EQ(preference, c.preference);
  }
}

TEST_F(CdmaNam, SystemPreferenceRefreshesTheCacheButKeepsItsRoamingPreference) {
  SetParameters(Distinct());  // roaming 2
  ASSERT_EQ(VekIsModemReady(4000), VEK_RCODE_OK);
  orlo::CdmaNetworkParameters changed = Distinct();
  changed.slotCycleIndex = 3;
  changed.param6 = 61;
  // The module now says 1 while the cache still says 2, which is the mismatch the test is about.
  changed.roamingPreference = 1;
  SetParameters(changed);
  WORD preference = 0;
  EXPECT_EQ(VekPstGetSystemPref(0, &preference, 8000), VEK_RCODE_OK);
  // Module value 1 maps to 2; the cached 2 would have given 10. The answer therefore follows the
  // module, and the disagreement is merely logged.
  EXPECT_EQ(preference, 2);
  EXPECT_TRUE(LogHas(u"ASSERTION FAILURE: ===>g_ulRoaming == ulNewRoaming"));
  const CdmaNetworkParams cached = g_CdmaParamCache.Get();
  EXPECT_EQ(cached.bSlotCycleIndex, 3);
  EXPECT_EQ(cached.bParam6, 61);
  // The rest of the entry is refreshed, but the roaming preference stays at the value known before
  // the call.
  EXPECT_EQ(cached.ulRoaming, 2u);

  // A failed read reports the failure and refreshes nothing.
  SetParameters(Distinct());
  ASSERT_TRUE(orlo::ForceNext("GetCDMANetworkParameters", 1025));
  preference = 0xEEEE;
  EXPECT_EQ(VekPstGetSystemPref(0, &preference, 8000), VEK_RCODE_NOT_APPLICABLE);
  EXPECT_EQ(preference, 0xEEEE);
  // The module is back at slot cycle index 1, so a cached 3 shows that the failed read left the
  // entry alone.
  EXPECT_EQ(g_CdmaParamCache.Get().bSlotCycleIndex, 3);
}

TEST_F(CdmaNam, TemporaryModePreferenceSetsTheRoamingPreferenceWithTheReadParameters) {
  struct Case {
    WORD roamPref;
    DWORD bandPref;
    VEK_RCODE rc;
    ULONG written;  // the module's roaming preference afterwards
  };
  // A roaming preference of 1 or 2 is written as it is, whatever the band: 2 with band 9 writes 2.
  // With 255 the band decides: 1 and 2 write 3, while 65535 and 65536 write 0. The remaining pairs
  // are bad arguments and leave the module at its 2; 0 with band 1 is among them because the band
  // counts only beside 255.
  const Case cases[] = {
      {1, 0, VEK_RCODE_OK, 1},         {2, 9, VEK_RCODE_OK, 2},
      {255, 1, VEK_RCODE_OK, 3},       {255, 2, VEK_RCODE_OK, 3},
      {255, 65535, VEK_RCODE_OK, 0},   {255, 65536, VEK_RCODE_OK, 0},
      {255, 3, VEK_RCODE_BAD_ARGUMENT, 2}, {0, 1, VEK_RCODE_BAD_ARGUMENT, 2},
      {3, 65535, VEK_RCODE_BAD_ARGUMENT, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.roamPref << "/" << c.bandPref);
    SetParameters(Distinct());  // roaming 2
    ASSERT_EQ(VekIsModemReady(4000), VEK_RCODE_OK);
    // The module moved on since; what goes back is what was read.
    orlo::CdmaNetworkParameters moved = Distinct();
    moved.param6 = 1;
    moved.param7 = 2;
    moved.param8 = 3;
    moved.param9 = 4;
    moved.param10 = 5;
    SetParameters(moved);
    // Calls made while preparing the case are dropped, so the counts below belong to the one set
    // call.
    orlo::ClearCalls();

    EXPECT_EQ(VekSetTempModePref(16, 0, 0, c.bandPref, c.roamPref), c.rc);
    const orlo::CdmaNetworkParameters now = orlo::Cdma().parameters;
    EXPECT_EQ(now.roamingPreference, c.written);
    if (c.rc == VEK_RCODE_OK) {
      EXPECT_EQ(CallCount("SetCDMANetworkParameters"), 1u);
      EXPECT_EQ(now.param6, 66);
      EXPECT_EQ(now.param7, 77);
      EXPECT_EQ(now.param8, 888u);
      EXPECT_EQ(now.param9, 999u);
      EXPECT_EQ(now.param10, 1010u);
      // After an accepted write the cache takes the new preference too, so it stays in step with
      // the module.
      EXPECT_EQ(g_CdmaParamCache.Get().ulRoaming, c.written);
    } else {
      EXPECT_EQ(CallCount("SetCDMANetworkParameters"), 0u);
      EXPECT_EQ(g_CdmaParamCache.Get().ulRoaming, 2u);
    }
  }
}

TEST_F(CdmaNam, TemporaryModePreferenceRefusesParametersNeverRead) {
  EXPECT_EQ(VekSetTempModePref(16, 0, 0, 0, 1), VEK_RCODE_NOT_STARTED_OR_MISSING);
  EXPECT_EQ(CallCount("SetCDMANetworkParameters"), 0u);
  // The simulated module starts with roaming preference 0, so the requested 1 was not written.
  EXPECT_EQ(orlo::Cdma().parameters.roamingPreference, 0u);
}

TEST_F(CdmaNam, TemporaryModePreferenceOnlyLogsUnexpectedModeTermAndDuration) {
  ASSERT_EQ(VekIsModemReady(4000), VEK_RCODE_OK);
  // Mode 3, term 1 and duration 60 are each logged as unexpected, but the call goes on and still
  // writes roaming preference 1.
  EXPECT_EQ(VekSetTempModePref(3, 1, 60, 0, 1), VEK_RCODE_OK);
  EXPECT_TRUE(LogHas(u"ASSERTION FAILURE: ===>nModePref == CM_MODE_PREF_NO_CHANGE"));
  EXPECT_TRUE(LogHas(u"ASSERTION FAILURE: ===>nModeTerm == CNS_MODE_TERM_PERMANENT"));
  EXPECT_TRUE(LogHas(u"ASSERTION FAILURE: ===>nModeDur == 0"));
  EXPECT_EQ(orlo::Cdma().parameters.roamingPreference, 1u);

  // The module's refusal keeps the cached preference.
  ASSERT_TRUE(orlo::ForceNext("SetCDMANetworkParameters", 1082));
  EXPECT_EQ(VekSetTempModePref(16, 0, 0, 0, 2), VEK_RCODE_FAILED);
  EXPECT_EQ(g_CdmaParamCache.Get().ulRoaming, 1u);
}

TEST_F(CdmaNam, PreferredModeConvertsBothWays) {
  struct GetCase {
    ULONG techPref;
    VEK_RCODE rc;
    WORD mode;
  };
  // The value must match as a whole, not bit by bit: 0x05 and 0x09 are known, but 0x0D, which
  // holds the bits of both, is not.
  const GetCase gets[] = {
      {0x00, VEK_RCODE_OK, 4},  {0x05, VEK_RCODE_OK, 3},  {0x09, VEK_RCODE_OK, 9},
      {0x11, VEK_RCODE_OK, 10}, {0x21, VEK_RCODE_UNKNOWN_VALUE, 0}, {0x0D, VEK_RCODE_UNKNOWN_VALUE, 0},
      {0x02, VEK_RCODE_UNKNOWN_VALUE, 0}, {0x03, VEK_RCODE_UNKNOWN_VALUE, 0},
  };
  for (const GetCase& c : gets) {
    SCOPED_TRACE(c.techPref);
    orlo::CdmaSubscription cdma = orlo::Cdma();
    cdma.techPreference = c.techPref;
    orlo::SetCdma(cdma);
    // An unknown value sets the output to 0 here rather than leaving 0xEEEE in place, unlike
    // VekPstGetSystemPref.
    WORD mode = 0xEEEE;
    EXPECT_EQ(VekPstGetPrefMode(0, &mode, 8000), c.rc);
    EXPECT_EQ(mode, c.mode);
  }

  struct SetCase {
    WORD mode;
    VEK_RCODE rc;
    ULONG techPref;
  };
  // These are the pairs of the table above read backwards, so mode 10 writes 17, which is 0x11.
  // Mode 7 has no counterpart and must leave the 0xAB set below untouched.
  const SetCase sets[] = {{3, VEK_RCODE_OK, 5}, {4, VEK_RCODE_OK, 0}, {9, VEK_RCODE_OK, 9},
                          {10, VEK_RCODE_OK, 17}, {7, VEK_RCODE_NOT_APPLICABLE, 0xAB}};
  for (const SetCase& c : sets) {
    SCOPED_TRACE(c.mode);
    orlo::CdmaSubscription cdma = orlo::Cdma();
    cdma.techPreference = 0xAB;
    // A nonzero duration beforehand proves that an accepted mode really writes 0 and does not just
    // find it there.
    cdma.techDuration = 0xAB;
    orlo::SetCdma(cdma);
    EXPECT_EQ(VekPstSetPrefMode(0, c.mode, 8000), c.rc);
    EXPECT_EQ(orlo::Cdma().techPreference, c.techPref);
    if (c.rc == VEK_RCODE_OK) {
      EXPECT_EQ(orlo::Cdma().techDuration, 0u);
    }
  }
}

TEST_F(CdmaNam, FixedAnswers) {
  WORD value = 0xEEEE, second = 0xEEEE;
  EXPECT_EQ(VekGetHdrHybrPref(&value, 8000), VEK_RCODE_OK);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(VekSetHdrHybrPref(1, 8000), VEK_RCODE_OK);
  // The one accepted setting is the value that the getter above reports; switching it off is
  // refused.
  EXPECT_EQ(VekSetHdrHybrPref(0, 8000), VEK_RCODE_BAD_ARGUMENT);
  EXPECT_EQ(VekGetActiveNam(&value, 8000), VEK_RCODE_OK);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(VekPriGetActivationMask(&value, 8000), VEK_RCODE_OK);
  EXPECT_EQ(value, 0x8004);
  EXPECT_EQ(VekPriGetMDNLength(&value, &second, 8000), VEK_RCODE_OK);
  EXPECT_EQ(value, 10);
  EXPECT_EQ(second, 10);
  EXPECT_EQ(VekPriGetMaxMosmsLen(&value, 8000), VEK_RCODE_OK);
  EXPECT_EQ(value, 160);
  // The answers are constants, so none of these calls may reach the module.
  EXPECT_TRUE(orlo::Calls().empty());
}

TEST_F(CdmaNam, EriInformationAcceptsFilesUpToTheLimit) {
  struct Case {
    size_t size;
    VEK_RCODE rc;
    DWORD reported;
  };
  // The limit of 10240 bytes is itself accepted. One byte more is refused, and the size reported
  // is then the limit, not the real size: a file of 65536 bytes also reports 10240.
  const Case cases[] = {{0, VEK_RCODE_OK, 0},
                        {1, VEK_RCODE_OK, 1},
                        {10240, VEK_RCODE_OK, 10240},
                        {10241, VEK_RCODE_BUFFER_TOO_SMALL, 10240},
                        {65536, VEK_RCODE_BUFFER_TOO_SMALL, 10240}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    SetEriFile(c.size);
    VEK_STRUCT_EFileInfo info = {};
    EXPECT_EQ(VekGetEFileInfo(u"eri_nam1", &info, 8000), c.rc);
    // The structure starts zeroed in each pass, so these values come from the call, and they are
    // filled in even when the file is too large.
    EXPECT_EQ(info.dwSize, 16u);
    EXPECT_EQ(info.dwPresent, 1u);
    EXPECT_EQ(info.dwFileSize, c.reported);
    EXPECT_EQ(info.dwReserved, 0u);
  }
  // The module's own failure is mapped.
  SetEriFile(10);
  ASSERT_TRUE(orlo::ForceNext("GetERIFile", 1));
  VEK_STRUCT_EFileInfo info = {};
  EXPECT_EQ(VekGetEFileInfo(u"eri_nam2", &info, 8000), VEK_RCODE_FAILED);
}

TEST_F(CdmaNam, OnlyTheTwoEriNamesAreServed) {
  // The file is exactly as long as the buffer below, so a served name cannot fail for its size.
  SetEriFile(4);
  struct Case {
    const WCHAR* name;
    VEK_RCODE rc;
  };
  // The name has to match exactly: another case, a trailing space, an empty name and a null
  // pointer are refused like any unknown name.
  const Case cases[] = {{u"eri_nam1", VEK_RCODE_OK},           {u"eri_nam2", VEK_RCODE_OK},
                        {u"eri_nam3", VEK_RCODE_NOT_SUPPORTED}, {u"ERI_NAM1", VEK_RCODE_NOT_SUPPORTED},
                        {u"eri_nam1 ", VEK_RCODE_NOT_SUPPORTED}, {u"", VEK_RCODE_NOT_SUPPORTED},
                        {nullptr, VEK_RCODE_NOT_SUPPORTED}};
  for (const Case& c : cases) {
    // The trace needs a narrow string. The length of a null name cannot be taken, so it is shown
    // as a word instead.
    SCOPED_TRACE(c.name != nullptr ? std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)) : "null");
    VEK_STRUCT_EFileInfo info = {};
    BYTE buffer[4] = {};
    EXPECT_EQ(VekGetEFileInfo(c.name, &info, 8000), c.rc);
    EXPECT_EQ(VekGetEFile(c.name, buffer, sizeof(buffer), 8000), c.rc);
  }
  EXPECT_TRUE(LogHas(u"VekGetEFileInfo doesn't handle pszEFilename = eri_nam3"));
  EXPECT_TRUE(LogHas(u"VekGetEFile doesn't handle pszEFilename = eri_nam3"));
}

TEST_F(CdmaNam, EriFileIsBoundedByTheCallersBuffer) {
  SetEriFile(300);
  // Twenty bytes more than the file needs serve as a guard against writes past the size that is
  // passed in.
  std::vector<BYTE> buffer(320, 0xCC);
  EXPECT_EQ(VekGetEFile(u"eri_nam1", buffer.data(), 300, 8000), VEK_RCODE_OK);
  EXPECT_EQ(buffer[0], 1);
  EXPECT_EQ(buffer[299], static_cast<BYTE>(299 * 7 + 1));
  EXPECT_EQ(buffer[300], 0xCC);

  std::fill(buffer.begin(), buffer.end(), 0xCC);
  EXPECT_EQ(VekGetEFile(u"eri_nam1", buffer.data(), 299, 8000), VEK_RCODE_BUFFER_TOO_SMALL);
  // The buffer is one byte too short for the file. From index 299 to the end there are 320 - 299 =
  // 21 bytes, and none may change; what lies before them is left open.
  EXPECT_EQ(std::count(buffer.begin() + 299, buffer.end(), 0xCC), 21);

  // A module that claims success with more than the buffer holds is refused too.
  const ULONG claimed = 400;
  // The forced call reports status 0 but sets its first output, the size, to 400 although the
  // buffer holds 300. The bridge must compare the two itself rather than rely on the status.
  ASSERT_TRUE(orlo::ForceNext("GetERIFile", 0, {Out(0, claimed)}));
  EXPECT_EQ(VekGetEFile(u"eri_nam1", buffer.data(), 300, 8000), VEK_RCODE_BUFFER_TOO_SMALL);
}

TEST_F(CdmaNam, PrlVersion) {
  WORD version = 0;
  EXPECT_EQ(VekGetPRLVersion(&version, 8000), VEK_RCODE_OK);
  EXPECT_EQ(version, 20515);
  // The module fails and still hands back a version. That value must not reach the caller, who
  // keeps 20515 from the good read.
  ASSERT_TRUE(orlo::ForceNext("GetPRLVersion", 5, {Out(0, WORD{0x4321})}));
  EXPECT_EQ(VekGetPRLVersion(&version, 8000), VEK_RCODE_BUFFER_TOO_SMALL);
  EXPECT_EQ(version, 20515);
}

}  // namespace
