// Power modes, the byte counter on the host's hand-run clock, and the fixed
// device-state answers of a CDMA module.
#include "bridge_test_support.h"
#include "cdmastate.h"
#include "host/testing.h"

using namespace bridgetest;

namespace {

using orlo::Out;

class CdmaPower : public BridgeTest {};

TEST_F(CdmaPower, SetPowerConvertsTheVekMode) {
  // Vek mode -> outside mode (the operating-mode table {0, 5, 0, 1, 2, 3, 4});
  // PowerReset (2) is the module's reset (4), PowerOff (3) its off mode (5).
  const std::pair<DWORD, uint64_t> cases[] = {{0, 0}, {1, 3}, {2, 4}, {3, 5}, {4, 6}, {5, 1}, {6, 4}, {0xFFFFFFFF, 4}};
  for (const auto& [vek, orloMode] : cases) {
    SCOPED_TRACE(vek);
    // Each mode on a module that is there: a reset takes the module away and
    // ends the bridge's session, which a new start-up brings back.
    orlo::WaitIdle();
    TearDown();
    ASSERT_NO_FATAL_FAILURE(Start(orlo::Technology::Cdma));
    EXPECT_EQ(VekSetPower(vek), VEK_RCODE_OK);
    ASSERT_EQ(CallCount("SetPower"), 1u);
    EXPECT_EQ(orlo::CallsTo("SetPower")[0].args[0], orloMode);
  }
  orlo::WaitIdle();
  TearDown();
  ASSERT_NO_FATAL_FAILURE(Start(orlo::Technology::Cdma));
  ASSERT_TRUE(orlo::ForceNext("SetPower", 15));
  EXPECT_EQ(VekSetPower(0), VEK_RCODE_ORLO_15);
}

TEST_F(CdmaPower, GetPowerConvertsTheOutsideMode) {
  const std::pair<ULONG, DWORD> cases[] = {{0, 0}, {1, 5}, {2, 0}, {3, 1}, {4, 2}, {5, 3}, {6, 4}, {7, 2}, {99, 2}};
  for (const auto& [orloMode, vek] : cases) {
    SCOPED_TRACE(orloMode);
    ASSERT_TRUE(orlo::ForceNext("GetPower", 0, {Out(0, orloMode)}));
    DWORD mode = 0xEE;
    EXPECT_EQ(VekGetPower(&mode), VEK_RCODE_OK);
    EXPECT_EQ(mode, vek);
  }
  // The module's own mode, after the bridge set it.
  ASSERT_EQ(VekSetPower(1), VEK_RCODE_OK);
  DWORD mode = 0xEE;
  EXPECT_EQ(VekGetPower(&mode), VEK_RCODE_OK);
  EXPECT_EQ(mode, 1u);

  orlo::ClearCalls();
  EXPECT_EQ(VekGetPower(nullptr), VEK_RCODE_BAD_ARGUMENT);
  EXPECT_TRUE(orlo::Calls().empty());
  ASSERT_TRUE(orlo::ForceNext("GetPower", 1, {Out(0, ULONG{3})}));
  mode = 0xEE;
  EXPECT_EQ(VekGetPower(&mode), VEK_RCODE_FAILED);
  EXPECT_EQ(mode, 0xEEu);
}

TEST_F(CdmaPower, PowerDownSwitchesTheModuleOffAndAResetBringsItBack) {
  EXPECT_EQ(VekSetPowerDown(), VEK_RCODE_OK);
  EXPECT_EQ(orlo::PowerMode(), orlo::kPowerOff);
  // The reset is the module's reset mode (4): it restarts and comes back
  // online by itself, whatever mode it was left in.
  orlo::ClearCalls();
  EXPECT_EQ(VekResetModem(), VEK_RCODE_OK);
  ASSERT_EQ(CallCount("SetPower"), 1u);
  EXPECT_EQ(orlo::CallsTo("SetPower")[0].args[0], orlo::kPowerReset);
  orlo::WaitIdle();
  EXPECT_TRUE(orlo::IsPresent());
  EXPECT_EQ(orlo::PowerMode(), orlo::kPowerOnline);
}

class CdmaByteCounter : public CdmaPower {
 protected:
  host::testing::ManualClock m_clock;
};

TEST_F(CdmaByteCounter, CountsRateTimesWholeSecondsOfTheSession) {
  struct Case {
    ULONG txRate, rxRate;
    uint64_t sessionMs;
    DWORD transmitted, received;
  };
  const Case cases[] = {
      {1000, 3000, 2500, 2000, 6000},
      {1000, 3000, 999, 0, 0},
      {1000, 3000, 1000, 1000, 3000},
      {0, 7, 60000, 0, 420},
      // Products beyond 32 bits are held at the largest count.
      {0xFFFFFFFF, 1, 2000, 0xFFFFFFFF, 2},
      {5000000, 4294967, 1000000, 0xFFFFFFFF, 4294967000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sessionMs);
    orlo::ConnectionRates rates;
    rates.tx = c.txRate;
    rates.rx = c.rxRate;
    orlo::SetConnectionRates(rates);
    orlo::SetPacketSessionState(2);
    host::clock::Advance(c.sessionMs);
    DWORD transmitted = 0xEE, received = 0xEE;
    EXPECT_EQ(VekGetByteCounter(&transmitted, &received, 8000), VEK_RCODE_OK);
    EXPECT_EQ(transmitted, c.transmitted);
    EXPECT_EQ(received, c.received);
    orlo::SetPacketSessionState(1);
  }
}

TEST_F(CdmaByteCounter, EitherOutputMayBeLeftOut) {
  orlo::ConnectionRates rates;
  rates.tx = 100;
  rates.rx = 200;
  orlo::SetConnectionRates(rates);
  orlo::SetPacketSessionState(2);
  host::clock::Advance(3000);
  orlo::ClearCalls();
  EXPECT_EQ(VekGetByteCounter(nullptr, nullptr, 8000), VEK_RCODE_OK);
  EXPECT_EQ(CallNames(), (std::vector<std::string>{"GetConnectionRate", "GetSessionDuration"}));
  DWORD received = 0;
  EXPECT_EQ(VekGetByteCounter(nullptr, &received, 8000), VEK_RCODE_OK);
  EXPECT_EQ(received, 600u);
}

TEST_F(CdmaByteCounter, TheFirstFailingReadIsReported) {
  DWORD transmitted = 0xEE, received = 0xEE;
  // No session: the module has no duration.
  EXPECT_EQ(VekGetByteCounter(&transmitted, &received, 8000), VEK_RCODE_FAILED);
  orlo::SetPacketSessionState(2);
  orlo::ClearCalls();
  ASSERT_TRUE(orlo::ForceNext("GetConnectionRate", 1025));
  EXPECT_EQ(VekGetByteCounter(&transmitted, &received, 8000), VEK_RCODE_NOT_APPLICABLE);
  EXPECT_EQ(CallNames(), std::vector<std::string>{"GetConnectionRate"});
  EXPECT_EQ(transmitted, 0xEEu);
  EXPECT_EQ(received, 0xEEu);
}

TEST_F(CdmaPower, FixedAnswers) {
  WORD mode = 0xEEEE;
  DWORD support = 0;
  VEK_STRUCT_NdisMode ndis = {};
  EXPECT_EQ(VekPowerSaveExit(), VEK_RCODE_NOT_SUPPORTED);
  EXPECT_EQ(VekGetTechPowersaveMode(&mode, 8000), VEK_RCODE_OK);
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(VekResetByteCounter(), VEK_RCODE_NOT_SUPPORTED);
  EXPECT_EQ(VekSetDormant(8000), VEK_RCODE_OK);
  EXPECT_EQ(VekGetNDISMode(&ndis, 8000), VEK_RCODE_OK);
  EXPECT_EQ(ndis.dwMode, 1u);
  EXPECT_EQ(ndis.dwPreferredMode, 1u);
  EXPECT_EQ(VekSetNDISPrefMode(0, 0), VEK_RCODE_OK);
  EXPECT_EQ(VekGetGeneralFeatureSupport(&support, 8000), VEK_RCODE_OK);
  EXPECT_EQ(support, 2u);
  EXPECT_TRUE(orlo::Calls().empty());
}

}  // namespace
