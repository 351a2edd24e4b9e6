// Equipment information and the power IOCTLs: the texts a client reads, the
// board's verdict on each device power change, suspend (commands refused, the
// modem told) and resume (the call states read again, or the radio switched
// off and on after a critical power condition).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "equipment/radio_fixture.h"

namespace rctest {
namespace {

// The board's verdicts on a device power change.
const DWORD kVerdictNone = 0;
const DWORD kVerdictCritical = 1;
const DWORD kVerdictForcedDown = 2;
const DWORD kVerdictForcedUp = 3;

// A narrow text field of the 520-byte equipment information.
std::string FieldAt(const std::vector<BYTE>& blob, size_t at) {
  std::string text;
  for (size_t i = at; i < at + 128 && i < blob.size() && blob[i]; ++i) text.push_back((char)blob[i]);
  return text;
}

class EquipmentTest : public RadioTest {
 protected:
  // The requests the driver queued for itself (the resume's) that have not
  // ended yet: they stay on its own instance's list until they end.
  DWORD OwnRequestsPending() const { return Device()->GetOwnInstance()->GetCmdList()->GetCount(); }
  // A resume, with the driver's own requests held from ending until the
  // resume has returned (they end under the global lock): how many it queued.
  DWORD ResumeQueuing() {
    CScopedLock hold(&g_csRilGlobal);
    SetPower(0);
    return OwnRequestsPending();
  }
  // Waits until the driver's own requests have ended (at most 10 s of real
  // time: one that never ends fails the test instead of hanging it).
  bool OwnRequestsEnd() const {
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (OwnRequestsPending() != 0) {
      if (std::chrono::steady_clock::now() > bound) return false;
      std::this_thread::yield();
    }
    return true;
  }
};

// ---- equipment information ----

TEST_F(EquipmentTest, EquipmentInformationTexts) {
  const struct {
    const char* name;
    DWORD tech;
    DWORD hardwareRc = 0;
    std::u16string firmware = u"ORL-QX4100-1.2.3 [2009-05-12]";
    DWORD prlRc = 0;
    DWORD esnRc = 0;
    DWORD mask;
    const char* model = "Orlo Wireless:QX4100:2";
    const char* revision;
    const char* serial;
  } cases[] = {
      {.name = "CDMA: the PRL after the revision, the ESN in hexadecimal",
       .tech = 1, .mask = 0xF, .revision = "ORL-QX4100-1.2.3 :20515", .serial = "80A1B2C3"},
      {.name = "CDMA, no bracket", .tech = 1, .firmware = u"ORL-QX4100-1.2.4", .mask = 0xF,
       .revision = "ORL-QX4100-1.2.4:20515", .serial = "80A1B2C3"},
      {.name = "CDMA, the PRL cannot be read", .tech = 1, .prlRc = 5, .mask = 0xF, .revision = "ORL-QX4100-1.2.3 ",
       .serial = "80A1B2C3"},
      {.name = "CDMA, no model, no ESN", .tech = 1, .hardwareRc = 5, .esnRc = 5, .mask = 0x5, .model = "",
       .revision = "ORL-QX4100-1.2.3 :20515", .serial = ""},
      {.name = "GSM: the IMEI", .tech = 2, .mask = 0xF, .revision = "ORL-QX4100-1.2.3 ", .serial = "351234567890123"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartDevice(c.tech);
    BringUp();
    {
      std::lock_guard<std::mutex> guard(BridgeLock());
      Bridge().hardwareRc = c.hardwareRc;
      Bridge().firmware = c.firmware;
      Bridge().prlRc = c.prlRc;
      Bridge().esnRc = c.esnRc;
    }
    const HRESULT id = Request(83);
    ASSERT_GT(id, 0);
    const Record answer = AnswerOf((DWORD)id);
    EXPECT_EQ(answer.code, RIL_RESULT_OK);
    ASSERT_EQ(answer.blob.size(), 520u);
    EXPECT_EQ(Word(answer.blob, 0), 520u);
    EXPECT_EQ(Word(answer.blob, 4), c.mask);
    EXPECT_EQ(FieldAt(answer.blob, 8), "Halvard");
    EXPECT_EQ(FieldAt(answer.blob, 136), c.model);
    EXPECT_EQ(FieldAt(answer.blob, 264), c.revision);
    EXPECT_EQ(FieldAt(answer.blob, 392), c.serial);
    Stop();
  }
}

TEST_F(EquipmentTest, AFailedImeiFailsTheRequest) {
  StartDevice(2);
  BringUp();
  {
    std::lock_guard<std::mutex> guard(BridgeLock());
    Bridge().imeiRc = 5;
  }
  const Record answer = AnswerOf((DWORD)Request(83));
  EXPECT_EQ(answer.code, RIL_RESULT_ERROR);
  EXPECT_EQ(ErrorOf(answer), E_FAIL);
}

// ---- the power IOCTLs ----

// Suspend and resume with the board's verdict "no change": the board is
// asked with the previous and new state and the cached equipment state, the
// modem hears both, commands wait meanwhile and the call states are read
// again on resume (a request of the driver's own, which ends although no
// client waits for it).
TEST_F(EquipmentTest, SuspendAndResumeThroughThePowerIoctls) {
  StartDevice(1);
  BringUp();
  SetPower(3);
  EXPECT_TRUE(Device()->IsSuspended());
  EXPECT_EQ(GetPower(), 3u);
  EXPECT_EQ(BoardChanges(), (std::vector<DWORD>{0, 3, 2}));
  EXPECT_EQ(BridgeCalls(), (std::vector<std::string>{"HandleSuspend(3)"}));
  EXPECT_FALSE(g_IsCriticalPowerCondition.load());

  // A request that is not always allowed is refused while suspended.
  const HRESULT refused = Request(103);
  ASSERT_GT(refused, 0);
  const Record refusal = AnswerOf((DWORD)refused);
  EXPECT_EQ(refusal.code, RIL_RESULT_ERROR);
  EXPECT_EQ(ErrorOf(refusal), RIL_E_CMDCANTBEACTIONED);

  ClearBridgeCalls();
  ASSERT_NE(Device()->GetOwnInstance(), nullptr);
  EXPECT_EQ(ResumeQueuing(), 1u) << "the call-state read";
  EXPECT_FALSE(Device()->IsSuspended());
  EXPECT_EQ(GetPower(), 0u);
  EXPECT_EQ(BoardChanges(), (std::vector<DWORD>{0, 3, 2, 3, 0, 2}));
  EXPECT_EQ(BridgeCalls(), (std::vector<std::string>{"HandleResume(0)"}));
  // The call-state read the resume queued runs and ends.
  EXPECT_TRUE(OwnRequestsEnd()) << "the call-state read did not end";
  // Nothing of it is answered to the client.
  Drain();
  EXPECT_TRUE(m_answers.empty());
  // The radio kept its state.
  EXPECT_EQ(m_radio->GetEquipmentState(), 2u);
  EXPECT_TRUE(Heard(RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED).empty());
}

// D2 after D0 suspends too; D2 after D3 does not suspend again.
TEST_F(EquipmentTest, TwoSuspendsOnlyFromOn) {
  StartDevice(1);
  BringUp();
  SetPower(2);
  EXPECT_TRUE(Device()->IsSuspended());
  EXPECT_EQ(BridgeCalls(), (std::vector<std::string>{"HandleSuspend(2)"}));
  SetPower(3);
  SetPower(2);
  EXPECT_EQ(BridgeCalls(), (std::vector<std::string>{"HandleSuspend(2)", "HandleSuspend(3)"}));
  EXPECT_EQ(GetPower(), 2u);
}

// The board's verdicts on a suspend: what the driver does with each.
TEST_F(EquipmentTest, TheBoardsVerdictOnSuspend) {
  const struct {
    const char* name;
    DWORD verdict;
    bool modemTold;
    bool critical;
    DWORD cached;
  } cases[] = {
      {"no change", kVerdictNone, true, false, 2},
      {"critical power: the board forced the modem off", kVerdictCritical, false, true, 2},
      {"forced power-down: the radio is off", kVerdictForcedDown, true, false, 1},
      {"forced power-up: the board does it", kVerdictForcedUp, true, false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartDevice(1);
    BringUp();
    m_boardQueueVerdict(c.verdict);
    SetPower(3);
    EXPECT_TRUE(Device()->IsSuspended());
    EXPECT_EQ(g_IsCriticalPowerCondition.load(), c.critical ? TRUE : FALSE);
    EXPECT_EQ(BridgeCalls(), c.modemTold ? std::vector<std::string>{"HandleSuspend(3)"} : std::vector<std::string>{});
    EXPECT_EQ(m_radio->GetEquipmentState(), c.cached);
    EXPECT_EQ(Heard(RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED).size(), c.cached == 2 ? 0u : 1u);
    Stop();
    ResetGlobals();
  }
}

// Resume after a critical power condition switches the radio off and on
// again through two equipment-state requests of the driver's own; with the
// cached state 0 only the switch-on is queued, with state 1 nothing. Both
// succeed: the radio is not held off, and the driver has not marked the
// module switched off.
TEST_F(EquipmentTest, ResumeAfterACriticalPowerCondition) {
  const struct {
    const char* name;
    DWORD cached;
    std::vector<DWORD> boardOps;
    DWORD requests;
  } cases[] = {
      // Off: PRE_OFF, then the critical condition forces the modem off; on: switch on.
      {"radio on", 2, {4, 3, 1}, 2},
      {"state unknown", 0, {1}, 1},
      {"radio off", 1, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartDevice(1);
    BringUp();
    m_radio->SetEquipmentCacheState(c.cached);
    m_boardQueueVerdict(kVerdictCritical);
    SetPower(4);
    EXPECT_TRUE(g_IsCriticalPowerCondition.load());
    EXPECT_TRUE(BridgeCalls().empty()) << "the modem is not told of a suspend it was forced off for";
    m_boardReset();
    ASSERT_NE(Device()->GetOwnInstance(), nullptr);
    EXPECT_EQ(ResumeQueuing(), c.requests);
    EXPECT_EQ(BridgeCalls(), (std::vector<std::string>{"HandleResume(0)"}));
    EXPECT_TRUE(OwnRequestsEnd()) << "the radio off and on did not end";
    EXPECT_EQ(BoardOps(), c.boardOps);
    EXPECT_FALSE(m_radio->IsRadioHeldOff());
    EXPECT_FALSE(g_fModemPoweredOff.load());
    // Nothing of them is answered to the client.
    Drain();
    EXPECT_TRUE(m_answers.empty());
    // The switch-on is left for the bring-up to cache; the switch-off is cached.
    EXPECT_EQ(m_radio->GetEquipmentState(), c.cached == 2 ? 1u : c.cached);
    Stop();
    ResetGlobals();
  }
}

// Without the board's device-power hook the power set still suspends and
// resumes; the get reports the last state.
TEST_F(EquipmentTest, WithoutABoardThePowerIoctlsStillSuspend) {
  StartDevice(1, false);
  BringUp();
  SetPower(3);
  EXPECT_TRUE(Device()->IsSuspended());
  EXPECT_EQ(BridgeCalls(), (std::vector<std::string>{"HandleSuspend(3)"}));
  EXPECT_EQ(GetPower(), 3u);
  SetPower(0);
  EXPECT_FALSE(Device()->IsSuspended());
}

}  // namespace
}  // namespace rctest
