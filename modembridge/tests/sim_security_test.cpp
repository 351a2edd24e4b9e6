// The SIM's PINs through the bridge against the simulated module: attempts
// left, the lock byte of each facility, setting a lock, change and unblock of
// PIN1 and PIN2, the locked state, verification, and the +CME ERROR numbers
// the refusals carry. PINs never reach the log.
#include <optional>

#include "gsm_test_support.h"
#include "kw_registry.h"

using namespace bridgetest;

namespace {

using orlo::Out;

// Codes long enough to appear nowhere else in the log.
constexpr char kPin1[] = "47290386";
constexpr char kPuk1[] = "83920174";
constexpr char kPin2[] = "61580293";
constexpr char kPuk2[] = "27364519";

// Starts each test from the same simulated SIM. The table tests that alter codes or locks call
// ResetSim again before every row, because the module keeps what an earlier row did: a PIN changed
// to 1111 would otherwise make it refuse kPin1 in the next row.
class SimSecurity : public GsmBridgeTest {
 protected:
  void SetUp() override {
    GsmBridgeTest::SetUp();
    ResetSim();
  }
  // Both PINs enabled and not entered yet, with all their attempts.
  static void ResetSim() {
    orlo::SimPins pins;
    pins.pin1 = {kPin1, kPuk1, true, false, 3, 10};
    pins.pin2 = {kPin2, kPuk2, true, false, 3, 10};
    orlo::SetPins(pins);
  }
  // The next PIN-status read answers this status and these attempt counts.
  static void ForceStatus(ULONG status, ULONG verifyLeft = 3, ULONG unblockLeft = 10) {
    // Outputs are numbered from 1 because position 0 is the PIN id, an input that PinIdsAskedBy
    // reads back. The forced answer serves one read only; after it the simulated module reports
    // its own state again. ASSERT_TRUE in a helper leaves just the helper, so the test goes on
    // after a failure here.
    ASSERT_TRUE(orlo::ForceNext("DMSUIMGetPINStatus", 0, {Out(1, status), Out(2, verifyLeft), Out(3, unblockLeft)}));
  }
  static std::vector<uint64_t> PinIdsAskedBy(const char* function) {
    std::vector<uint64_t> ids;
    // The PIN id is the first argument, 1 or 2. Comparing the whole list checks two things at
    // once: which PIN was asked about and how often, with an empty list meaning that the module
    // was not asked.
    for (const orlo::Call& call : orlo::CallsTo(function)) ids.push_back(call.args[0]);
    return ids;
  }
};

VEK_STRUCT_SimLock LockRequest(DWORD facility, bool enable, const char* pin) {
  VEK_STRUCT_SimLock lock = {};
  lock.dwSize = sizeof(lock);
  lock.bEnable = enable ? 1 : 0;
  lock.dwFacility = facility;
  // 0xEEEE differs from the error numbers the tests expect to be written, so a row expecting
  // 0xEEEE proves that the bridge left dwError alone, as it does on success.
  lock.dwError = 0xEEEE;
  std::strncpy(lock.szPassword, pin, sizeof(lock.szPassword) - 1);
  return lock;
}

// Fills a change or unblock request. The facility stays VEK_LOCKFACILITY_SIM even for the PIN2
// operations: ChangeAndUnblock sends operation 2 with it and expects the module to be asked about
// PIN2, so it is the operation that picks the PIN.
VEK_STRUCT_SimPassword PasswordRequest(DWORD operation, const char* oldCode, const char* newCode,
                                       DWORD facility = VEK_LOCKFACILITY_SIM) {
  VEK_STRUCT_SimPassword request = {};
  request.dwSize = sizeof(request);
  request.dwFacility = facility;
  request.dwError = 0xEEEE;
  request.dwOperation = operation;
  std::strncpy(request.szOldPassword, oldCode, sizeof(request.szOldPassword) - 1);
  std::strncpy(request.szNewPassword, newCode, sizeof(request.szNewPassword) - 1);
  return request;
}

// With newCode empty the request verifies code as a PIN. With newCode filled the bridge unblocks
// instead: code is then the PUK and newCode the PIN to set, as the rows of
// VerificationAndErrorDetails show.
VEK_STRUCT_SimVerify VerifyRequest(const char* code, const char* newCode = "") {
  VEK_STRUCT_SimVerify request = {};
  request.dwSize = sizeof(request);
  std::strncpy(request.szPassword, code, sizeof(request.szPassword) - 1);
  std::strncpy(request.szNewPassword, newCode, sizeof(request.szNewPassword) - 1);
  request.dwError = 0xEEEE;
  return request;
}

TEST_F(SimSecurity, AttemptsLeftByKind) {
  orlo::SimPins pins = orlo::Pins();
  pins.pin1.verifyLeft = 2;
  pins.pin1.unblockLeft = 7;
  pins.pin2.verifyLeft = 1;
  pins.pin2.unblockLeft = 5;
  orlo::SetPins(pins);
  struct Case {
    DWORD kind;
    VEK_RCODE rc;
    BYTE count;
    std::vector<uint64_t> pinIds;
  };
  const Case cases[] = {
      {0, VEK_RCODE_OK, 2, {1}},  // PIN1
      {1, VEK_RCODE_OK, 1, {2}},  // PIN2
      {2, VEK_RCODE_OK, 7, {1}},  // PUK1: PIN1's unblock attempts
      {3, VEK_RCODE_OK, 5, {2}},  // PUK2
      {4, VEK_RCODE_BAD_ARGUMENT, 0xCC, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    orlo::ClearCalls();
    // The marker shows an untouched byte. Kind 4 is refused with the byte still 0xCC and no module
    // call, so the kind is checked before anything is read.
    BYTE count = 0xCC;
    EXPECT_EQ(VekGetPinStatus(c.kind, &count), c.rc);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(PinIdsAskedBy("DMSUIMGetPINStatus"), c.pinIds);
  }

  // A count the module does not know, and a failed read, leave the byte alone.
  BYTE count = 0xCC;
  ForceStatus(1, 0xFFFFFFFF, 4);
  EXPECT_EQ(VekGetPinStatus(0, &count), VEK_RCODE_UNKNOWN_VALUE);
  EXPECT_EQ(count, 0xCC);
  ForceStatus(1, 3, 0xFFFFFFFF);
  EXPECT_EQ(VekGetPinStatus(0, &count), VEK_RCODE_OK);  // the unknown count is not the one asked
  EXPECT_EQ(count, 3);
  count = 0xCC;
  ASSERT_TRUE(orlo::ForceNext("DMSUIMGetPINStatus", 1));
  EXPECT_EQ(VekGetPinStatus(2, &count), VEK_RCODE_FAILED);
  EXPECT_EQ(count, 0xCC);
}

// A forced status from 0 to 6 is turned into the lock byte: 0 and 3 give 0, while 1, 2, 4 and 5
// give 1, so a blocked PIN (4) still counts as locked. Status 6 maps to neither; the call succeeds
// yet leaves the byte alone.
TEST_F(SimSecurity, LockByteOfEachPinStatus) {
  struct Case {
    ULONG status;
    BYTE enabled;  // 0xCC: left as it was
  };
  const Case cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 0}, {4, 1}, {5, 1}, {6, 0xCC}};
  for (DWORD facility : {DWORD{VEK_LOCKFACILITY_SIM}, DWORD{VEK_LOCKFACILITY_FIXED_DIALING}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "facility " << facility << ", status " << c.status);
      orlo::ClearCalls();
      ForceStatus(c.status);
      VEK_STRUCT_SimLockState state;
      // Filling the whole record with 0xCC, and only then setting the two inputs, makes unwritten
      // bytes visible. A zeroed record would hide them, since 0 is also a real answer.
      std::memset(&state, 0xCC, sizeof(state));
      state.dwSize = sizeof(state);
      state.dwFacility = facility;
      EXPECT_EQ(VekGetSimLockOrlo(&state, 8000), VEK_RCODE_OK);
      EXPECT_EQ(state.bEnabled, c.enabled);
      EXPECT_EQ(state.abEnabledRest[0], 0xCC);  // only the low byte is written
      // "SC" asks about PIN1, "FD" about PIN2.
      EXPECT_EQ(PinIdsAskedBy("DMSUIMGetPINStatus"),
                std::vector<uint64_t>{facility == VEK_LOCKFACILITY_SIM ? 1u : 2u});
    }
  }
}

// Facilities other than the SIM lock and fixed dialling are refused the same way for reading and
// setting: the state byte keeps its 0xCC, the lock request gets error 4, and the module is not
// called. The request carries the right PIN1, so the refusal can come only from the facility.
TEST_F(SimSecurity, FacilitiesWithoutALockAreRefused) {
  for (DWORD facility : {1u, 2u, 3u, 5u, 7u, 10u, 0u, 11u}) {
    SCOPED_TRACE(facility);
    orlo::ClearCalls();
    VEK_STRUCT_SimLockState state = {};
    state.dwFacility = facility;
    state.bEnabled = 0xCC;
    EXPECT_EQ(VekGetSimLockOrlo(&state, 8000), VEK_RCODE_NOT_SUPPORTED);
    EXPECT_EQ(state.bEnabled, 0xCC);
    VEK_STRUCT_SimLock lock = LockRequest(facility, true, kPin1);
    EXPECT_EQ(VekSetSimLockOrlo(&lock, 8000), VEK_RCODE_NOT_SUPPORTED);
    EXPECT_EQ(lock.dwError, 4u);  // operation not supported
    EXPECT_TRUE(orlo::Calls().empty());
  }
  // PIN1 was not toggled.
  EXPECT_TRUE(orlo::Pins().pin1.enabled);
  EXPECT_TRUE(orlo::Pins().pin2.enabled);
}

// Without a forced answer the simulated module judges the PIN itself. A forced one tests how a
// module code becomes the error number: 1035 becomes 12 (SIM PUK) for PIN1 but 18 (SIM PUK2) for
// PIN2, and 1082 becomes 100 here although the change and unblock path reports 3 for it.
TEST_F(SimSecurity, SettingALock) {
  struct Case {
    const char* name;
    DWORD facility;
    bool enable;
    const char* pin;
    std::optional<ULONG> forced;  // the module's answer, when forced
    VEK_RCODE rc;
    DWORD error;  // 0xEEEE: not written
    bool pin1Enabled, pin2Enabled;
  };
  const Case cases[] = {
      {"SIM lock off", VEK_LOCKFACILITY_SIM, false, kPin1, std::nullopt, VEK_RCODE_OK, 0xEEEE, false, true},
      {"fixed dialling off", VEK_LOCKFACILITY_FIXED_DIALING, false, kPin2, std::nullopt, VEK_RCODE_OK, 0xEEEE, true,
       false},
      {"SIM lock, wrong PIN", VEK_LOCKFACILITY_SIM, false, "0000", std::nullopt, VEK_RCODE_FAILED, 16, true, true},
      {"SIM lock, PIN1 blocked", VEK_LOCKFACILITY_SIM, true, kPin1, 1035, VEK_RCODE_FAILED, 12, true, true},
      {"fixed dialling, PIN2 blocked", VEK_LOCKFACILITY_FIXED_DIALING, true, kPin2, 1035, VEK_RCODE_FAILED, 18, true,
       true},
      {"not allowed: unknown to the lock setting", VEK_LOCKFACILITY_SIM, true, kPin1, 1082, VEK_RCODE_FAILED, 100,
       true, true},
      {"no effect", VEK_LOCKFACILITY_SIM, true, kPin1, 1026, VEK_RCODE_NO_EFFECT, 100, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetSim();
    orlo::ClearCalls();
    if (c.forced) {
      ASSERT_TRUE(orlo::ForceNext("DMSUIMSetPINProtection", *c.forced));
    }
    VEK_STRUCT_SimLock lock = LockRequest(c.facility, c.enable, c.pin);
    EXPECT_EQ(VekSetSimLockOrlo(&lock, 8000), c.rc);
    EXPECT_EQ(lock.dwError, c.error);
    EXPECT_EQ(orlo::Pins().pin1.enabled, c.pin1Enabled);
    EXPECT_EQ(orlo::Pins().pin2.enabled, c.pin2Enabled);
    const std::vector<orlo::Call> calls = orlo::CallsTo("DMSUIMSetPINProtection");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args[0], c.facility == VEK_LOCKFACILITY_SIM ? 1u : 2u);
    EXPECT_EQ(calls[0].args[1], c.enable ? 1u : 0u);
  }
}

// Operations 1 and 3 act on PIN1, 2 and 4 on PIN2. A request that reaches the module moves
// g_dwPinType to that PIN even when the module then refuses it, as with the blocked PIN2. Empty
// codes are turned away earlier: operation 2 with an empty new code leaves the value at 1 and
// dwError unwritten, whereas operation 5 writes error 100 without a module call.
TEST_F(SimSecurity, ChangeAndUnblock) {
  struct Case {
    const char* name;
    DWORD operation;
    const char* oldCode;
    const char* newCode;
    std::optional<ULONG> forced;
    VEK_RCODE rc;
    DWORD error;
    DWORD pinType;        // g_dwPinType afterwards (starts at 1)
    const char* function;  // the module function called, or null
    std::string pin1, pin2;  // the codes afterwards
  };
  const Case cases[] = {
      {"change PIN1", 1, kPin1, "1111", std::nullopt, VEK_RCODE_OK, 0xEEEE, 1, "DMSUIMChangePIN", "1111", kPin2},
      {"change PIN2", 2, kPin2, "2222", std::nullopt, VEK_RCODE_OK, 0xEEEE, 2, "DMSUIMChangePIN", kPin1, "2222"},
      {"unblock PIN1 with PUK1", 3, kPuk1, "3333", std::nullopt, VEK_RCODE_OK, 0xEEEE, 1, "DMSUIMUnblockPIN", "3333",
       kPin2},
      {"unblock PIN2 with PUK2", 4, kPuk2, "4444", std::nullopt, VEK_RCODE_OK, 0xEEEE, 2, "DMSUIMUnblockPIN", kPin1,
       "4444"},
      {"change PIN1, wrong PIN", 1, "9999", "1111", std::nullopt, VEK_RCODE_FAILED, 16, 1, "DMSUIMChangePIN", kPin1,
       kPin2},
      {"change PIN2, PIN2 blocked", 2, kPin2, "2222", 1035, VEK_RCODE_FAILED, 18, 2, "DMSUIMChangePIN", kPin1, kPin2},
      {"unblock PIN1, not allowed", 3, kPuk1, "3333", 1082, VEK_RCODE_FAILED, 3, 1, "DMSUIMUnblockPIN", kPin1, kPin2},
      {"unblock PIN2, other failure", 4, kPuk2, "4444", 1, VEK_RCODE_FAILED, 100, 2, "DMSUIMUnblockPIN", kPin1, kPin2},
      {"empty old code", 1, "", "1111", std::nullopt, VEK_RCODE_BAD_ARGUMENT, 0xEEEE, 1, nullptr, kPin1, kPin2},
      {"empty new code", 2, kPin2, "", std::nullopt, VEK_RCODE_BAD_ARGUMENT, 0xEEEE, 1, nullptr, kPin1, kPin2},
      {"operation 5", 5, kPin1, "1111", std::nullopt, VEK_RCODE_FAILED, 100, 1, nullptr, kPin1, kPin2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetSim();
    g_dwPinType = 1;
    orlo::ClearCalls();
    if (c.forced) {
      ASSERT_TRUE(orlo::ForceNext(c.function, *c.forced));
    }
    VEK_STRUCT_SimPassword request = PasswordRequest(c.operation, c.oldCode, c.newCode);
    EXPECT_EQ(VekSetSimPasswordOrlo(&request, 8000), c.rc);
    EXPECT_EQ(request.dwError, c.error);
    EXPECT_EQ(g_dwPinType, c.pinType);
    EXPECT_EQ(orlo::Calls().size(), c.function ? 1u : 0u);
    if (c.function) {
      const std::vector<orlo::Call> calls = orlo::CallsTo(c.function);
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].args[0], c.pinType);
    }
    // The codes tell whether the module really did the work. In the forced rows the right code is
    // sent, yet both PINs keep their values, since the forced answer takes the place of the
    // module's action.
    EXPECT_EQ(orlo::Pins().pin1.code, c.pin1);
    EXPECT_EQ(orlo::Pins().pin2.code, c.pin2);
  }
}

// VekGetSimVerifyOrlo takes no PIN number; g_dwPinType decides which PIN is asked about and which
// column applies. Status 1 gives 2 for PIN1 and 7 for PIN2, status 4 gives 3 and 8. Statuses 5 and
// 9 still return OK with state 0, although the lock byte above treats 5 as locked.
TEST_F(SimSecurity, LockedStateOfEachPinStatus) {
  struct Case {
    ULONG status;
    DWORD pin1State, pin2State;
  };
  // 1 ready, 2 SIM PIN, 3 SIM PUK, 7 SIM PIN2, 8 SIM PUK2, 0 unknown.
  const Case cases[] = {{0, 1, 1}, {1, 2, 7}, {2, 1, 1}, {3, 1, 1}, {4, 3, 8}, {5, 0, 0}, {9, 0, 0}};
  for (DWORD pinType : {1u, 2u}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "PIN" << pinType << ", status " << c.status);
      g_dwPinType = pinType;
      orlo::ClearCalls();
      ForceStatus(c.status);
      DWORD state = 0xCC;
      EXPECT_EQ(VekGetSimVerifyOrlo(&state, 8000), VEK_RCODE_OK);
      EXPECT_EQ(state, pinType == 1 ? c.pin1State : c.pin2State);
      EXPECT_EQ(PinIdsAskedBy("DMSUIMGetPINStatus"), std::vector<uint64_t>{pinType});
    }
  }
  DWORD state = 0xCC;
  ASSERT_TRUE(orlo::ForceNext("DMSUIMGetPINStatus", 1));
  EXPECT_EQ(VekGetSimVerifyOrlo(&state, 8000), VEK_RCODE_FAILED);
  EXPECT_EQ(state, 0xCCu);
}

// An operation on PIN2 leaves the bridge on PIN2: the locked state and the
// verification that follow act on it.
TEST_F(SimSecurity, Pin2ThenLockedState) {
  // The test depends on its order, since each step works on the PIN choice and the attempts left
  // by the one before: unblock PIN2, use up its attempts, then move back with a PIN1 operation.
  g_dwPinType = 1;
  VEK_STRUCT_SimPassword unblock = PasswordRequest(VEK_SIMPWD_UNBLOCK_PIN2, kPuk2, "5555");
  ASSERT_EQ(VekSetSimPasswordOrlo(&unblock, 8000), VEK_RCODE_OK);
  EXPECT_EQ(g_dwPinType, 2u);

  ForceStatus(4);  // blocked
  DWORD state = 0;
  EXPECT_EQ(VekGetSimVerifyOrlo(&state, 8000), VEK_RCODE_OK);
  EXPECT_EQ(state, 8u);  // SIM PUK2

  // The module's own PIN2 state: verified after the unblock.
  EXPECT_EQ(VekGetSimVerifyOrlo(&state, 8000), VEK_RCODE_OK);
  EXPECT_EQ(state, 1u);
  // Three wrong PIN2 entries block it; the locked state then asks for PUK2.
  for (int i = 0; i < 3; ++i) {
    VEK_STRUCT_SimVerify wrong = VerifyRequest("0000");
    // Each wrong entry reports 16, including the third, which uses the last attempt. Error 18
    // shows up only on the next try.
    EXPECT_EQ(VekSetSimVerifyOrlo(&wrong, 8000), VEK_RCODE_FAILED);
    EXPECT_EQ(wrong.dwError, 16u);
  }
  EXPECT_EQ(VekGetSimVerifyOrlo(&state, 8000), VEK_RCODE_OK);
  EXPECT_EQ(state, 8u);
  // 5555 is the right PIN2, set by the unblock above, so this refusal comes from the block and not
  // from the code.
  VEK_STRUCT_SimVerify blocked = VerifyRequest("5555");
  EXPECT_EQ(VekSetSimVerifyOrlo(&blocked, 8000), VEK_RCODE_FAILED);
  EXPECT_EQ(blocked.dwError, 18u);  // SIM PUK2 required

  // An operation on PIN1 brings the bridge back to PIN1.
  VEK_STRUCT_SimPassword change = PasswordRequest(VEK_SIMPWD_CHANGE_PIN1, kPin1, "6666");
  ASSERT_EQ(VekSetSimPasswordOrlo(&change, 8000), VEK_RCODE_OK);
  EXPECT_EQ(g_dwPinType, 1u);
  EXPECT_EQ(VekGetSimVerifyOrlo(&state, 8000), VEK_RCODE_OK);
  EXPECT_EQ(state, 1u);
}

// Each row sends one request and then reads the locked state. Forced answers leave the module's
// PIN as it was, so the forced PIN1 block ends in state 2 (SIM PIN) rather than 3 (SIM PUK), and
// the forced PIN2 block in 7 rather than 8.
TEST_F(SimSecurity, VerificationAndErrorDetails) {
  struct Case {
    const char* name;
    DWORD pinType;
    const char* code;
    const char* newCode;
    std::optional<ULONG> forced;
    const char* function;
    VEK_RCODE rc;
    DWORD error;
    DWORD lockedAfter;
  };
  const Case cases[] = {
      {"PIN1 right", 1, kPin1, "", std::nullopt, "DMSUIMVerifyPIN", VEK_RCODE_OK, 0xEEEE, 1},
      {"PIN1 wrong", 1, "0000", "", std::nullopt, "DMSUIMVerifyPIN", VEK_RCODE_FAILED, 16, 2},
      {"PIN1 blocked", 1, kPin1, "", 1035, "DMSUIMVerifyPIN", VEK_RCODE_FAILED, 12, 2},
      {"PIN2 blocked", 2, kPin2, "", 1035, "DMSUIMVerifyPIN", VEK_RCODE_FAILED, 18, 7},
      {"not allowed", 1, kPin1, "", 1082, "DMSUIMVerifyPIN", VEK_RCODE_FAILED, 3, 2},
      {"other failure", 1, kPin1, "", 1, "DMSUIMVerifyPIN", VEK_RCODE_FAILED, 100, 2},
      {"a new PIN unblocks with the PUK", 1, kPuk1, "7777", std::nullopt, "DMSUIMUnblockPIN", VEK_RCODE_OK, 0xEEEE, 1},
      {"unblock with a wrong PUK", 1, "11111111", "7777", std::nullopt, "DMSUIMUnblockPIN", VEK_RCODE_FAILED, 16, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetSim();
    g_dwPinType = c.pinType;
    orlo::ClearCalls();
    if (c.forced) {
      ASSERT_TRUE(orlo::ForceNext(c.function, *c.forced));
    }
    VEK_STRUCT_SimVerify request = VerifyRequest(c.code, c.newCode);
    EXPECT_EQ(VekSetSimVerifyOrlo(&request, 8000), c.rc);
    EXPECT_EQ(request.dwError, c.error);
    // The calls are inspected before the state is read, because that read is a module call of its
    // own and would make two.
    ASSERT_EQ(orlo::Calls().size(), 1u);
    EXPECT_EQ(orlo::Calls()[0].name, c.function);
    EXPECT_EQ(orlo::Calls()[0].args[0], c.pinType);
    DWORD state = 0;
    EXPECT_EQ(VekGetSimVerifyOrlo(&state, 8000), VEK_RCODE_OK);
    EXPECT_EQ(state, c.lockedAfter);
  }
}

// Sends all four codes through the three setting functions: verify, unblock through verify, lock,
// and password. Return codes are ignored, as only the log matters. The new PINs equal the old
// ones, so the codes searched for are the same throughout.
TEST_F(SimSecurity, CodesNeverReachTheLog) {
  // Every level is written, trace lines included.
  ASSERT_EQ(KWAI_SetRegValue(HKEY_CURRENT_USER, u"QL_Log", u"Filter - Status LogLevel", DWORD{15}), 0);
  commonkit::logcontrol::ResetLog();
  g_dwPinType = 1;
  VEK_STRUCT_SimVerify verify = VerifyRequest(kPin1);
  VekSetSimVerifyOrlo(&verify, 8000);
  VEK_STRUCT_SimVerify unblock = VerifyRequest(kPuk1, kPin1);
  VekSetSimVerifyOrlo(&unblock, 8000);
  VEK_STRUCT_SimLock lock = LockRequest(VEK_LOCKFACILITY_FIXED_DIALING, false, kPin2);
  VekSetSimLockOrlo(&lock, 8000);
  VEK_STRUCT_SimPassword change = PasswordRequest(VEK_SIMPWD_UNBLOCK_PIN2, kPuk2, kPin2);
  VekSetSimPasswordOrlo(&change, 8000);
  for (const char* code : {kPin1, kPuk1, kPin2, kPuk2}) {
    SCOPED_TRACE(code);
    EXPECT_FALSE(LogContains(std::u16string(code, code + std::strlen(code))));
  }
  // Proves that the log was being captured; without a line known to be present, an empty log would
  // pass the checks above.
  EXPECT_TRUE(LogContains(u"VekSetSimVerifyOrlo: Pin Num = 1, Orlo return code = 0"));
}

TEST_F(SimSecurity, TechnologyChecks) {
  // A CDMA module with its R-UIM: the lock functions serve it, the attempts
  // read does not.
  Start(orlo::Technology::Cdma);
  g_dwPinType = 1;
  DWORD state = 0;
  EXPECT_EQ(VekGetSimVerifyOrlo(&state, 8000), VEK_RCODE_OK);
  BYTE count = 0;
  EXPECT_EQ(VekGetPinStatus(0, &count), VEK_RCODE_NOT_STARTED_OR_MISSING);
  // A null request gets the technology answer, so that check comes before the request is looked
  // at.
  EXPECT_EQ(VekSetSimPassword(nullptr, 8000), VEK_RCODE_NOT_STARTED_OR_MISSING);

  // Technology not known yet.
  g_dwWirelessTech.store(VEK_WIRELESSTECH_Unknown);
  VEK_STRUCT_SimLockState lockState = {};
  VEK_STRUCT_SimLock lock = LockRequest(VEK_LOCKFACILITY_SIM, true, kPin1);
  VEK_STRUCT_SimPassword password = PasswordRequest(1, kPin1, "1111");
  VEK_STRUCT_SimVerify verify = VerifyRequest(kPin1);
  orlo::ClearCalls();
  EXPECT_EQ(VekGetPinStatus(0, &count), VEK_RCODE_NOT_STARTED_OR_MISSING);
  EXPECT_EQ(VekGetSimLockOrlo(&lockState, 8000), VEK_RCODE_NOT_STARTED_OR_MISSING);
  EXPECT_EQ(VekSetSimLockOrlo(&lock, 8000), VEK_RCODE_NOT_STARTED_OR_MISSING);
  EXPECT_EQ(VekSetSimPasswordOrlo(&password, 8000), VEK_RCODE_NOT_STARTED_OR_MISSING);
  EXPECT_EQ(VekGetSimVerifyOrlo(&state, 8000), VEK_RCODE_NOT_STARTED_OR_MISSING);
  EXPECT_EQ(VekSetSimVerifyOrlo(&verify, 8000), VEK_RCODE_NOT_STARTED_OR_MISSING);
  EXPECT_TRUE(orlo::Calls().empty());

  // The stubs on a GSM module: not implemented, and the module is not asked.
  Start(orlo::Technology::Gsm);
  EXPECT_EQ(VekGetSimLock(&lockState, 8000), VEK_RCODE_NOT_APPLICABLE);
  EXPECT_EQ(VekSetSimLock(&lock, 8000), VEK_RCODE_NOT_APPLICABLE);
  EXPECT_EQ(VekSetSimPassword(&password, 8000), VEK_RCODE_NOT_APPLICABLE);
  EXPECT_TRUE(orlo::Calls().empty());
}

}  // namespace
