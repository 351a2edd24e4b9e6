// The security family on a started device: the +CME ERROR table, unlocking
// and the locked state with the SIM status they set, the password operations,
// facility locks, identity on CDMA and GSM, and call barring against the
// simulated module's barring settings. The bridge's SIM functions are fakes
// that record what they were given.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <windows.h>

#include <host/orloapi.h>

#include "byteorder.h"
#include "pinlock/pinlock.h"
#include "radio.h"
#include "rctest_util.h"
#include "response.h"

namespace rctest {
namespace {

namespace orlo = host::orloapi;

// Loaded by SetUp ahead of Start, so the value is already in place when the device comes up.
const char kRegistry[] =
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc]\n"
    "\"FeaturesSupported\"=dword:8383\n";

// ---- fakes of the bridge's SIM and identity functions ----
struct Fakes {
  // What the fakes return. Zero is success; any other value makes the fakes that check it withhold
  // their output or report cmeError.
  DWORD rc = 0;
  // Copied into dwError by the three Set fakes, and only when rc is nonzero. Setting it alone
  // changes nothing.
  DWORD cmeError = 0;
  DWORD lockedState = 0;
  DWORD enabled = 0;
  DWORD esn = 0;
  // UTF-16, because FakeGetImsi copies it byte for byte into a WCHAR buffer.
  std::u16string msin;
  DWORD mcc = 0;
  DWORD mnc = 0;
  // One counter for all the fakes together, so a test that checks it has to reset g_fakes before
  // each case.
  int calls = 0;
  PINLOCK_SIMVERIFY verify = {};
  PINLOCK_SIMPASSWORD password = {};
  PINLOCK_SIMLOCK lock = {};
  PINLOCK_SIMLOCKSTATE lockState = {};
  std::vector<std::string> enumTexts;
};
// Global because the fakes are plain functions installed in a pointer table and have no object to
// carry their state. SetUp clears it, and tests that loop over cases mostly assign a fresh Fakes{}
// on each pass so that nothing recorded earlier can satisfy a later check.
Fakes g_fakes;

// Writes the state only on success; after a failure the caller's variable still holds whatever it
// held before.
DWORD FakeGetSimVerify(DWORD* pdwState, DWORD) {
  ++g_fakes.calls;
  if (g_fakes.rc == 0) *pdwState = g_fakes.lockedState;
  return g_fakes.rc;
}
DWORD FakeSetSimVerify(PINLOCK_SIMVERIFY* p, DWORD) {
  ++g_fakes.calls;
  // The copy is taken before dwError is written, so the record shows the struct exactly as the
  // caller handed it over. The other two Set fakes keep the same order.
  g_fakes.verify = *p;
  if (g_fakes.rc != 0) p->dwError = g_fakes.cmeError;
  return g_fakes.rc;
}
DWORD FakeSetSimPassword(PINLOCK_SIMPASSWORD* p, DWORD) {
  ++g_fakes.calls;
  g_fakes.password = *p;
  if (g_fakes.rc != 0) p->dwError = g_fakes.cmeError;
  return g_fakes.rc;
}
DWORD FakeSetSimLock(PINLOCK_SIMLOCK* p, DWORD) {
  ++g_fakes.calls;
  g_fakes.lock = *p;
  if (g_fakes.rc != 0) p->dwError = g_fakes.cmeError;
  return g_fakes.rc;
}
DWORD FakeGetSimLock(PINLOCK_SIMLOCKSTATE* p, DWORD) {
  ++g_fakes.calls;
  // Recorded before the flag is written below. That write touches one byte of dwEnabled and leaves
  // the other three as they came in, so a caller that reads the whole DWORD has to clear it first.
  g_fakes.lockState = *p;
  // The bridge writes the enabled flag as one byte.
  if (g_fakes.rc == 0) reinterpret_cast<BYTE*>(&p->dwEnabled)[0] = (BYTE)g_fakes.enabled;
  return g_fakes.rc;
}
// Fills in the ESN even when rc reports a failure, so the caller has to go by the return code and
// not by the value.
DWORD FakeGetEsn(DWORD* pdwEsn, DWORD) {
  ++g_fakes.calls;
  *pdwEsn = g_fakes.esn;
  return g_fakes.rc;
}
DWORD FakeGetImsi(WCHAR* pszMsin, DWORD cch, DWORD* pdwMcc, DWORD* pdwMnc, DWORD) {
  ++g_fakes.calls;
  if (g_fakes.rc != 0) return g_fakes.rc;
  // The extra one is the terminator: a nine-digit MSIN needs a buffer of ten characters. Too small
  // a buffer returns a nonzero code and writes nothing.
  if (g_fakes.msin.size() + 1 > cch) return 2;
  std::memcpy(pszMsin, g_fakes.msin.c_str(), (g_fakes.msin.size() + 1) * sizeof(WCHAR));
  *pdwMcc = g_fakes.mcc;
  *pdwMnc = g_fakes.mnc;
  return 0;
}

// The table stores every entry as an untyped FARPROC, so this cast drops the signature. The
// compiler cannot notice a fake whose parameters differ from what the caller passes; when a bridge
// signature changes, the fake must be changed by hand.
template <typename Fn>
FARPROC Proc(Fn fn) {
  return reinterpret_cast<FARPROC>(fn);
}

// What an executor answered.
struct Answer {
  DWORD result = 0;
  std::vector<BYTE> blob;
  // Gives 0 unless the result is an error with a payload of exactly four bytes, so comparing it
  // with 0 also works for the cases that succeed.
  DWORD Error() const { return result == RIL_RESULT_ERROR && blob.size() == 4 ? Word(blob, 0) : 0; }
  // The marker value stands for a payload too short to hold a DWORD, so a missing answer is not
  // mistaken for a real 0.
  DWORD Value() const { return blob.size() >= 4 ? Word(blob, 0) : 0xDEADBEEF; }
};

// The three numbers land in shared slots whose meaning depends on the operation. Changing a
// locking password takes facility, nothing, kind; setting a lock takes facility, status, nothing;
// setting call barring takes type, classes, status. Zeroing the struct and copying at most size
// minus one keeps both texts terminated.
SecurityRequest Request(DWORD first, DWORD second, DWORD third, const char* password, const char* newPassword = "") {
  SecurityRequest request = {};
  request.dwFacilityOrType = first;
  request.dwStatusOrClasses = second;
  request.dwKindOrStatus = third;
  std::strncpy(request.szPassword, password, sizeof(request.szPassword) - 1);
  std::strncpy(request.szNewPassword, newPassword, sizeof(request.szNewPassword) - 1);
  return request;
}

class PinLockTest : public CoreTest {
 protected:
  // The order matters: the simulated module is reset and the registry filled before Start, and the
  // client opened after it. The fakes go in once Connect has succeeded, and the final Drain
  // discards what the start-up sent, so each test hears only its own notifications.
  void SetUp() override {
    CoreTest::SetUp();
    orlo::Reset();
    LoadRegistry(kRegistry);
    ASSERT_NE(Start(), 0u);
    m_client = OpenClient();
    Radio()->SetWirelessTech(RADIOTECH_GSM);
    ASSERT_EQ(Radio()->GetVekOrloDll()->Connect(), 0u);
    g_fakes = Fakes{};
    // A reference to the device's own table, not a copy, so these assignments take effect for the
    // executors at once.
    CModemApiTable& api = Api();
    api.mpFnVekGetSimVerifyOrlo = Proc(&FakeGetSimVerify);
    api.mpFnVekSetSimVerifyOrlo = Proc(&FakeSetSimVerify);
    api.mpFnVekSetSimPasswordOrlo = Proc(&FakeSetSimPassword);
    api.mpFnVekSetSimLockOrlo = Proc(&FakeSetSimLock);
    api.mpFnVekGetSimLockOrlo = Proc(&FakeGetSimLock);
    api.mpFnVekGetESNOrlo = Proc(&FakeGetEsn);
    api.mpFnVekGetGsmIMSI = Proc(&FakeGetImsi);
    Drain();
  }
  // The base class takes the device down first; the simulated module is reset only after that.
  void TearDown() override {
    CoreTest::TearDown();
    orlo::Reset();
  }
  CRadio* Radio() { return Device()->GetRadio(); }
  // The radio hands its table out as const. Casting that away lets a test swap an entry, or set it
  // to nullptr to play a function the bridge does not offer.
  CModemApiTable& Api() { return const_cast<CModemApiTable&>(Radio()->GetModemApi()); }
  // Fetches until nothing is left. Call it after the preparations and just before the step under
  // test, or notifications caused by the preparations end up in Heard().
  void Drain() {
    while (Fetch(m_client.open, 8192).ok) {
    }
  }
  // The notifications the client heard: code and first word.
  std::vector<std::pair<DWORD, DWORD>> Heard() {
    std::vector<std::pair<DWORD, DWORD>> heard;
    for (;;) {
      const Fetched f = Fetch(m_client.open, 8192);
      if (!f.ok) break;
      // The code sits at offset 8 and the first word of data at offset 16, so a message needs at
      // least 20 bytes to have one. Shorter messages get 0xFFFFFFFF below as the mark for no data.
      const DWORD code = Word(f.bytes, 8);
      // Left out so that tests can check the exact number and order of the rest, as the failed
      // state query does with its two.
      if (code == RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED) continue;
      heard.push_back({code, f.count >= 20 ? Word(f.bytes, 16) : 0xFFFFFFFF});
    }
    return heard;
  }
  // Calls an executor directly, without going through a RILDrv_ handler, so the handlers' argument
  // checks do not apply. Without a request the executor gets a null pointer and length 0. The
  // executor's own HRESULT is dropped; tests judge by the response alone.
  Answer Run(HRESULT (CRadio::*fn)(CResponse*, const BYTE*, DWORD), const SecurityRequest* request = nullptr) {
    CResponse rsp;
    (Radio()->*fn)(&rsp, reinterpret_cast<const BYTE*>(request), request ? sizeof(*request) : 0);
    Answer answer;
    answer.result = rsp.GetResultCode();
    void* pb = nullptr;
    DWORD cb = 0;
    rsp.GetBlob(pb, cb);
    // Copied out because the response, a local here, is gone once Run returns.
    answer.blob.assign(static_cast<BYTE*>(pb), static_cast<BYTE*>(pb) + cb);
    return answer;
  }

  Client m_client;
};

// ---- tables ----

TEST(PinLockTables, CmeErrorNumbersMapToTheirHResults) {
  // The low byte of the results counts through the listed errors and skips the gaps, so it cannot
  // be computed from the number: 5 gives 06, but 16 gives 0F because 8 and 9 have no entry of
  // their own. Numbers in a gap or beyond 47 fall back to 0x80004005, and 0xFFFFFFFF checks that a
  // huge value does too.
  const struct {
    DWORD cme;
    DWORD hr;
  } cases[] = {
      {0, 0x81000501},  {1, 0x81000502},  {2, 0x81000503},  {3, 0x81000704},  {4, 0x81000705},
      {5, 0x81000106},  {6, 0x81000107},  {7, 0x81000108},  {8, 0x80004005},  {9, 0x80004005},
      {10, 0x81000209}, {11, 0x8100010A}, {12, 0x8100010B}, {13, 0x8100020C}, {14, 0x8100020D},
      {15, 0x8100020E}, {16, 0x8100010F}, {17, 0x81000110}, {18, 0x81000111}, {19, 0x80004005},
      {20, 0x81000912}, {21, 0x81000913}, {22, 0x81000914}, {23, 0x81000915}, {24, 0x81000816},
      {25, 0x81000817}, {26, 0x81000818}, {27, 0x81000819}, {28, 0x80004005}, {29, 0x80004005},
      {30, 0x8100031A}, {31, 0x8100041B}, {32, 0x8100031C}, {33, 0x80004005}, {39, 0x80004005},
      {40, 0x8100011D}, {41, 0x8100011E}, {42, 0x8100011F}, {43, 0x81000120}, {44, 0x81000121},
      {45, 0x81000122}, {46, 0x81000123}, {47, 0x81000124}, {48, 0x80004005}, {100, 0x80004005},
      {101, 0x80004005}, {0xFFFFFFFF, 0x80004005},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cme);
    EXPECT_EQ((DWORD)CmeErrorToHResult(c.cme), c.hr);
  }
}

TEST(PinLockTables, BarringReasonsAndClasses) {
  // Indexed by barring type; 0 means the type has no reason, as for types 0 and 6.
  const BYTE reasons[] = {0, 7, 8, 9, 10, 11, 0, 12, 13, 14};
  for (DWORD type = 0; type < 10; ++type) {
    SCOPED_TRACE(type);
    EXPECT_EQ(BarringReason(type), reasons[type]);
  }
  // The first type past the end of the table also gives 0.
  EXPECT_EQ(BarringReason(10), 0);
  // Bits above 0x80 are dropped, and 0x8 survives only when it is the whole input: 0x8 stays, but
  // 0xC becomes 0x4. That test looks at the value before the high bits go, which is why 0x108 ends
  // up as 0 and not as 0x8.
  const struct {
    DWORD in;
    DWORD out;
  } classes[] = {
      {0x0, 0x0}, {0x1, 0x1}, {0x9, 0x1}, {0x8, 0x8}, {0xC, 0x4}, {0x5, 0x5}, {0xFF, 0xF7}, {0x1FF, 0xF7},
      {0x100, 0x0}, {0x80, 0x80}, {0x108, 0x0},
  };
  for (const auto& c : classes) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(ConvertBarringClasses(c.in), c.out);
  }
}

TEST(PinLockTables, ImsiKeepsTheMncDigits) {
  // The MNC arrives as a number, so its leading zeros are lost and its width has to come from the
  // length of the MSIN. Nine digits leave room for three (3 + 3 + 9 = 15), ten leave room for two
  // (3 + 2 + 10 = 15).
  const struct {
    DWORD mcc, mnc;
    const char* msin;
    const char* imsi;
  } cases[] = {
      {310, 260, "123456789", "310260123456789"},  // three-digit MNC
      {234, 1, "0123456789", "234010123456789"},   // two-digit MNC with its leading zero
      {310, 4, "123456789", "310004123456789"},    // three-digit MNC with two leading zeros
      {1, 1, "0123456789", "001010123456789"},     // test network: the MCC keeps its zeros
      {262, 7, "12345678", "2620712345678"},       // a short IMSI keeps two MNC digits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.imsi);
    char out[256];
    // The length returned does not count the terminator.
    EXPECT_EQ(FormatImsi(c.mcc, c.mnc, c.msin, out, sizeof(out)), std::strlen(c.imsi));
    EXPECT_STREQ(out, c.imsi);
  }
  // Fifteen digits and a terminator do not fit in eight bytes, and the answer is 0. The second
  // call would fit, as 1000, 01 and 1 make seven characters, so there it is the four-digit MCC
  // that is refused.
  char small[8];
  EXPECT_EQ(FormatImsi(310, 260, "123456789", small, sizeof(small)), 0u);
  EXPECT_EQ(FormatImsi(1000, 1, "1", small, sizeof(small)), 0u);
}

TEST(PinLockTables, HexHelpers) {
  EXPECT_EQ(HexPairToByte("3F"), 0x3F);
  EXPECT_EQ(HexPairToByte("A0"), 0xA0);
  BYTE out[3] = {};
  // Starts at a value no call here can produce, which shows that the function sets it.
  size_t written = 99;
  // Pairs while a whole pair is left and the output has room.
  EXPECT_EQ(HexStringToBytes("0102F", 5, out, sizeof(out), &written), 1);
  EXPECT_EQ(written, 2u);
  EXPECT_EQ(out[0], 0x01);
  EXPECT_EQ(out[1], 0x02);
  // Four pairs for three bytes: the conversion stops when the output is full and still returns 1.
  // A caller that cares about lost input has to compare the written count.
  EXPECT_EQ(HexStringToBytes("AABBCCDD", 8, out, sizeof(out), &written), 1);
  EXPECT_EQ(written, 3u);
  EXPECT_EQ(out[2], 0xCC);
}

// ---- unlocking and the locked state ----

TEST_F(PinLockTest, UnlockCases) {
  // One unlock attempt: the state and bridge behaviour going in, then the answer, whether the
  // bridge was called, and the state and broadcast coming out.
  struct Case {
    const char* name;
    DWORD lockedBefore;
    const char* password;
    const char* newPassword = "";
    bool bound = true;
    DWORD rc = 0;
    DWORD cme = 0;
    DWORD result;
    DWORD error = 0;
    bool cardAsked;
    DWORD lockedAfter;
    bool simReady;  // SIM status 0 broadcast
  };
  // Designated initializers have to follow the order in which the fields are declared. State 1 is
  // the unlocked one: an unlock from there succeeds without asking the card and still broadcasts
  // SIM status 0. A failed attempt leaves the stored state as it was.
  const Case cases[] = {
      {.name = "already unlocked", .lockedBefore = 1, .password = "1357", .result = RIL_RESULT_OK, .cardAsked = false,
       .lockedAfter = 1, .simReady = true},
      {.name = "PIN accepted", .lockedBefore = 2, .password = "1357", .result = RIL_RESULT_OK, .cardAsked = true,
       .lockedAfter = 1, .simReady = true},
      {.name = "PUK and new PIN accepted", .lockedBefore = 3, .password = "12345678", .newPassword = "2468",
       .result = RIL_RESULT_OK, .cardAsked = true, .lockedAfter = 1, .simReady = true},
      {.name = "wrong PIN", .lockedBefore = 2, .password = "0000", .rc = 5, .cme = 16, .result = RIL_RESULT_ERROR,
       .error = 0x8100010F, .cardAsked = true, .lockedAfter = 2, .simReady = false},
      {.name = "PUK required", .lockedBefore = 2, .password = "0000", .rc = 5, .cme = 12, .result = RIL_RESULT_ERROR,
       .error = 0x8100010B, .cardAsked = true, .lockedAfter = 2, .simReady = false},
      {.name = "unlisted error", .lockedBefore = 2, .password = "0000", .rc = 5, .cme = 9, .result = RIL_RESULT_ERROR,
       .error = 0x80004005, .cardAsked = true, .lockedAfter = 2, .simReady = false},
      {.name = "not bound", .lockedBefore = 2, .password = "1357", .bound = false, .result = RIL_RESULT_ERROR,
       .error = 0x80004001, .cardAsked = false, .lockedAfter = 2, .simReady = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_fakes = Fakes{};
    g_fakes.rc = c.rc;
    g_fakes.cmeError = c.cme;
    // Set on every pass, so a case without the function does not affect one that follows it.
    Api().mpFnVekSetSimVerifyOrlo = c.bound ? Proc(&FakeSetSimVerify) : nullptr;
    Radio()->SetLockedState(c.lockedBefore);
    // Throws away whatever setting the state may have sent, so that a SIM status heard later comes
    // from the unlock.
    Drain();
    const SecurityRequest request = Request(0, 0, 0, c.password, c.newPassword);
    const Answer answer = Run(&CRadio::UnlockPhone, &request);
    EXPECT_EQ(answer.result, c.result);
    EXPECT_EQ(answer.Error(), c.error);
    EXPECT_EQ(g_fakes.calls, c.cardAsked ? 1 : 0);
    if (c.cardAsked) {
      // A literal and not sizeof, so a change in the struct's layout fails here. The sizes in the
      // password and lock tests work the same way.
      EXPECT_EQ(g_fakes.verify.dwSize, 520u);
      EXPECT_STREQ(g_fakes.verify.szPassword, c.password);
      EXPECT_STREQ(g_fakes.verify.szNewPassword, c.newPassword);
    }
    EXPECT_EQ(Radio()->GetLockedState(), c.lockedAfter);
    const auto heard = Heard();
    // Looks for the broadcast at any position, since other notifications may arrive with it.
    const bool simReady = std::find(heard.begin(), heard.end(), std::make_pair(RIL_NOTIFY_SIMSTATUSCHANGED, 0u)) !=
                          heard.end();
    EXPECT_EQ(simReady, c.simReady);
  }
}

TEST_F(PinLockTest, LockedStateSetsTheSimStatus) {
  struct Case {
    DWORD state;
    DWORD simStatus;
  };
  // The PUK states report SIM status 8; PUK2 (8) and the others 0.
  const Case cases[] = {{1, 0}, {2, 0}, {3, 8}, {6, 8}, {7, 0}, {8, 0}, {10, 8}, {11, 0}, {12, 8}, {14, 8}, {16, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    g_fakes.rc = 0;
    g_fakes.lockedState = c.state;
    Drain();
    const Answer answer = Run(&CRadio::GetPhoneLockedState);
    EXPECT_EQ(answer.result, RIL_RESULT_OK);
    // The answer and the stored state carry the raw number, while the broadcast carries the SIM
    // status derived from it: state 3 is answered and stored as 3 but broadcast as 8.
    EXPECT_EQ(answer.Value(), c.state);
    EXPECT_EQ(Radio()->GetLockedState(), c.state);
    const auto heard = Heard();
    ASSERT_FALSE(heard.empty());
    // Only the last notification is compared; others may come before it.
    EXPECT_EQ(heard.back(), std::make_pair(RIL_NOTIFY_SIMSTATUSCHANGED, c.simStatus));
  }
}

TEST_F(PinLockTest, FailedLockedStateQueryReportsTheSimUnreachable) {
  Radio()->SetLockedState(2);
  g_fakes.rc = 5;
  Drain();
  const Answer answer = Run(&CRadio::GetPhoneLockedState);
  // The get function has no field for a card error, so this code does not come from a reported
  // number. It is the same one the table gives for error 10.
  EXPECT_EQ(answer.Error(), 0x81000209u);
  // The earlier state 2 is not kept: after a failed query the stored state is 0.
  EXPECT_EQ(Radio()->GetLockedState(), 0u);
  const auto heard = Heard();
  // Both the number and the order count here: first a notification without data, then SIM status
  // 2.
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].first, 0x00400001u);
  EXPECT_EQ(heard[0].second, 0xFFFFFFFFu);  // no data
  EXPECT_EQ(heard[1], std::make_pair(RIL_NOTIFY_SIMSTATUSCHANGED, 2u));

  // An entry that is not bound answers 0x80004001 (E_NOTIMPL), which keeps it apart from a call
  // that failed.
  Api().mpFnVekGetSimVerifyOrlo = nullptr;
  EXPECT_EQ(Run(&CRadio::GetPhoneLockedState).Error(), 0x80004001u);
}

// ---- passwords and facility locks ----

TEST_F(PinLockTest, ChangePasswordOperations) {
  // Only facility 4 is told apart, and the other values tried all take the PIN2 side: kind 2 with
  // facility 9 gives operation 4. The facility itself still goes to the bridge unchanged.
  const struct {
    DWORD kind, facility, operation;
  } cases[] = {
      {1, 4, 1},  // PIN, SIM: change PIN1
      {1, 5, 2},  // PIN, PIN2: change PIN2
      {1, 6, 2},  // PIN, another facility: change PIN2
      {2, 4, 3},  // PUK, SIM: unblock PIN1
      {2, 5, 4},  // PUK, PIN2: unblock PIN2
      {2, 9, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " facility " << c.facility);
    g_fakes = Fakes{};
    const SecurityRequest request = Request(c.facility, 0, c.kind, "1111", "2222");
    EXPECT_EQ(Run(&CRadio::ChangeLockingPassword, &request).result, RIL_RESULT_OK);
    EXPECT_EQ(g_fakes.password.dwSize, 528u);
    EXPECT_EQ(g_fakes.password.dwOperation, c.operation);
    EXPECT_EQ(g_fakes.password.dwFacility, c.facility);
    EXPECT_STREQ(g_fakes.password.szOldPassword, "1111");
    EXPECT_STREQ(g_fakes.password.szNewPassword, "2222");
  }
  g_fakes = Fakes{};
  g_fakes.rc = 5;
  // Error 16 comes back through the table as 0x8100010F, just as it does for a wrong PIN when
  // unlocking.
  g_fakes.cmeError = 16;
  const SecurityRequest request = Request(4, 0, 1, "9999", "2222");
  EXPECT_EQ(Run(&CRadio::ChangeLockingPassword, &request).Error(), 0x8100010Fu);
  Api().mpFnVekSetSimPasswordOrlo = nullptr;
  EXPECT_EQ(Run(&CRadio::ChangeLockingPassword, &request).Error(), 0x80004001u);
}

TEST_F(PinLockTest, FacilityLocks) {
  // Reading: enabled 2, disabled 1, a failure E_FAIL whatever the card said.
  for (DWORD enabled : {1u, 0u}) {
    g_fakes = Fakes{};
    g_fakes.enabled = enabled;
    const SecurityRequest request = Request(4, 0, 0, "1234");
    const Answer answer = Run(&CRadio::GetLockingStatus, &request);
    EXPECT_EQ(answer.Value(), enabled ? 2u : 1u);
    EXPECT_EQ(g_fakes.lockState.dwSize, 268u);
    EXPECT_EQ(g_fakes.lockState.dwFacility, 4u);
    EXPECT_STREQ(g_fakes.lockState.szPassword, "1234");
  }
  g_fakes.rc = 5;
  g_fakes.cmeError = 16;
  const SecurityRequest read = Request(4, 0, 0, "1234");
  EXPECT_EQ(Run(&CRadio::GetLockingStatus, &read).Error(), 0x80004005u);

  // Setting: status 1 disables, any other enables; refusals through the table.
  const struct {
    // The status uses the same numbers that reading answers with, 1 for off and 2 for on, while
    // the bridge is given 0 or 1.
    DWORD status, enable;
  } sets[] = {{1, 0}, {2, 1}, {7, 1}};
  for (const auto& s : sets) {
    g_fakes = Fakes{};
    const SecurityRequest request = Request(6, s.status, 0, "5678");
    EXPECT_EQ(Run(&CRadio::SetLockingStatus, &request).result, RIL_RESULT_OK);
    EXPECT_EQ(g_fakes.lock.dwSize, 272u);
    EXPECT_EQ(g_fakes.lock.dwEnable, s.enable);
    EXPECT_EQ(g_fakes.lock.dwFacility, 6u);
    EXPECT_STREQ(g_fakes.lock.szPassword, "5678");
  }
  g_fakes.rc = 5;
  // Error 17 becomes 0x81000110 through the table, whereas the failed read above stays at the
  // general 0x80004005.
  g_fakes.cmeError = 17;
  const SecurityRequest set = Request(6, 2, 0, "5678");
  EXPECT_EQ(Run(&CRadio::SetLockingStatus, &set).Error(), 0x81000110u);
}

// ---- identity ----

TEST_F(PinLockTest, IdentityForCdmaAndGsm) {
  Radio()->SetWirelessTech(RADIOTECH_CDMA);
  g_fakes.esn = 0x0A1B2C3D;
  Answer answer = Run(&CRadio::GetUserIdentity);
  EXPECT_EQ(answer.result, RIL_RESULT_OK);
  // Compares the whole payload, so it has to be exactly eight uppercase hex digits, leading zero
  // included, with no terminator.
  EXPECT_EQ(std::string(answer.blob.begin(), answer.blob.end()), "0A1B2C3D");
  // The fake still writes the ESN here, so the error can only come from the return code.
  g_fakes.rc = 5;
  EXPECT_EQ(Run(&CRadio::GetUserIdentity).Error(), 0x80004005u);

  Radio()->SetWirelessTech(RADIOTECH_GSM);
  const struct {
    DWORD mcc, mnc;
    const char16_t* msin;
    const char* imsi;
  } cases[] = {
      {310, 260, u"123456789", "310260123456789"},
      {234, 15, u"0123456789", "234150123456789"},
      {240, 7, u"0987654321", "240070987654321"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.imsi);
    g_fakes = Fakes{};
    g_fakes.mcc = c.mcc;
    g_fakes.mnc = c.mnc;
    g_fakes.msin = c.msin;
    answer = Run(&CRadio::GetUserIdentity);
    ASSERT_EQ(answer.result, RIL_RESULT_OK);
    // Unlike the ESN, the IMSI is answered as a fixed block of 256 bytes whatever its length, and
    // its last byte has to be zero.
    ASSERT_EQ(answer.blob.size(), 256u);
    EXPECT_STREQ(reinterpret_cast<const char*>(answer.blob.data()), c.imsi);
    EXPECT_EQ(answer.blob[255], 0);
  }
  g_fakes.rc = 5;
  EXPECT_EQ(Run(&CRadio::GetUserIdentity).Error(), 0x80004005u);
  Api().mpFnVekGetGsmIMSI = nullptr;
  EXPECT_EQ(Run(&CRadio::GetUserIdentity).Error(), 0x80004001u);
  // With neither technology set the answer is E_FAIL, although the IMSI entry is still null from
  // the step before and would have given 0x80004001.
  Radio()->SetWirelessTech(0);
  EXPECT_EQ(Run(&CRadio::GetUserIdentity).Error(), 0x80004005u);
}

// ---- call barring against the module's settings ----

TEST_F(PinLockTest, CallBarringAgainstTheModule) {
  // Bar all outgoing voice calls (type 1 -> reason 7) with the network's password.
  SecurityRequest set = Request(RIL_BARRTYPE_ALLOUTGOING, 1, RIL_BARRINGSTATUS_ENABLED, "0000");
  // The module keeps its settings through the whole test, so the order of the steps matters: what
  // is barred here is queried next and lifted further down.
  EXPECT_EQ(Run(&CRadio::SetCallBarringStatus, &set).result, RIL_RESULT_OK);
  EXPECT_EQ(orlo::Sups().barring[7], 1);

  SecurityRequest get = Request(RIL_BARRTYPE_ALLOUTGOING, 1, 0, "");
  EXPECT_EQ(Run(&CRadio::GetCallBarringStatus, &get).Value(), RIL_BARRINGSTATUS_ENABLED);
  // Argument 0 is the reason (type 1 gives 7) and argument 1 the class, both passed by pointer.
  EXPECT_EQ(orlo::CallsTo("GetCallBarring").back().Input<BYTE>(0).value_or(0), 7);
  EXPECT_EQ(orlo::CallsTo("GetCallBarring").back().Input<BYTE>(1).value_or(0), 1);
  get = Request(RIL_BARRTYPE_ALLOUTGOING, 4, 0, "");
  // Only class 1 was barred, so the same reason queried for class 4 is off.
  EXPECT_EQ(Run(&CRadio::GetCallBarringStatus, &get).Value(), RIL_BARRINGSTATUS_DISABLED);
  // Classes 0: no class goes to the module.
  get = Request(RIL_BARRTYPE_ALLOUTGOINGBARRING, 0, 0, "");
  EXPECT_EQ(Run(&CRadio::GetCallBarringStatus, &get).Value(), RIL_BARRINGSTATUS_ENABLED);
  // The raw argument is 0, a null pointer, and not a pointer to a class of 0.
  EXPECT_EQ(orlo::CallsTo("GetCallBarring").back().args[1], 0u);

  // A wrong password and a failed query answer E_FAIL.
  set = Request(RIL_BARRTYPE_ALLINCOMING, 0, RIL_BARRINGSTATUS_ENABLED, "9999");
  EXPECT_EQ(Run(&CRadio::SetCallBarringStatus, &set).Error(), 0x80004005u);
  // The refused request must leave no entry at all for reason 10. On a standard map, indexing with
  // [] would create the entry it is looking for.
  EXPECT_EQ(orlo::Sups().barring.count(10), 0u);
  // Makes just the next query fail with 1 and puts 30 in output 3. That 30 does not show in the
  // answer, which is the general failure.
  orlo::ForceNext("GetCallBarring", 1, {orlo::Out(3, WORD{30})});
  EXPECT_EQ(Run(&CRadio::GetCallBarringStatus, &get).Error(), 0x80004005u);

  // Any status but 2 deactivates.
  set = Request(RIL_BARRTYPE_ALLOUTGOING, 1, 5, "0000");
  EXPECT_EQ(Run(&CRadio::SetCallBarringStatus, &set).result, RIL_RESULT_OK);
  EXPECT_EQ(orlo::Sups().barring[7], 0);

  // The password changes with its confirmation; the old one must match.
  SecurityRequest change = Request(RIL_BARRTYPE_ALLBARRING, 0, 0, "0000", "4321");
  EXPECT_EQ(Run(&CRadio::ChangeCallBarringPassword, &change).result, RIL_RESULT_OK);
  EXPECT_EQ(orlo::Sups().barringPassword, "4321");
  const auto pwd = orlo::CallsTo("SetCallBarringPassword").back().Input<callBarringPwd>(0);
  ASSERT_TRUE(pwd.has_value());
  EXPECT_EQ(pwd->reason, 12);
  // The password is 4321 by now, so 0000 no longer matches; the change is refused and the stored
  // password stays.
  change = Request(RIL_BARRTYPE_ALLBARRING, 0, 0, "0000", "5555");
  EXPECT_EQ(Run(&CRadio::ChangeCallBarringPassword, &change).Error(), 0x80004005u);
  EXPECT_EQ(orlo::Sups().barringPassword, "4321");
}

// ---- handlers ----

TEST_F(PinLockTest, HandlersRefuseWhatTheTablesCannotServe) {
  // Builds a handler's input: little-endian words from offset 0, then zeros up to the size.
  auto bytes = [](std::initializer_list<DWORD> words, size_t size) {
    std::vector<BYTE> b(size, 0);
    size_t off = 0;
    for (DWORD w : words) {
      WriteLE32(b.data() + off, w);
      off += 4;
    }
    return b;
  };
  // Takes the buffer by value and returns it, so calls can be nested to place two texts. No
  // terminator is copied; the zero fill behind the text provides it.
  auto withText = [](std::vector<BYTE> b, size_t at, const char* text) {
    std::memcpy(b.data() + at, text, std::strlen(text));
    return b;
  };
  // Barring: type, classes, {flag, password}, status.
  struct Case {
    const char* name;
    DWORD type;
    DWORD classes;
    const char* password;
    bool queued;
  };
  // Classes 0 is accepted and means all classes, while 0x100 is refused because nothing is left of
  // it once the unknown bits go. 0x101 passes because it still has bit 0x1.
  const Case barring[] = {
      {"type 0", 0, 1, "", false},
      {"type 10", 10, 1, "", false},
      {"classes without a class bit", 1, 0x100, "", false},
      {"password of five", 1, 1, "12345", false},
      {"type 9, all classes, four-digit password", 9, 0, "1234", true},
      {"classes with other bits kept", 1, 0x101, "", true},
  };
  for (const Case& c : barring) {
    SCOPED_TRACE(c.name);
    // Type at 0, classes at 4, flag at 8, password from 12 to 267, status at 268. A query
    // therefore takes 268 bytes, and setting takes the same buffer with the status, 272.
    std::vector<BYTE> in = bytes({c.type, c.classes, c.password[0] ? 1u : 0u}, 272);
    in = withText(in, 12, c.password);
    WriteLE32(in.data() + 268, RIL_BARRINGSTATUS_ENABLED);
    const HRESULT hrGet = RILDrv_GetCallBarringStatus(m_client.open, in.data(), 268);
    const HRESULT hrSet = RILDrv_SetCallBarringStatus(m_client.open, in.data(), 272);
    // A queued request answers with a positive number. A plain success test would also let 0 pass.
    EXPECT_EQ(hrGet > 0, c.queued) << std::hex << hrGet;
    EXPECT_EQ(hrSet > 0, c.queued) << std::hex << hrSet;
    if (!c.queued) {
      EXPECT_EQ(hrGet, E_INVALIDARG);
      EXPECT_EQ(hrSet, E_INVALIDARG);
    }
  }
  // Change barring password: type, old 256, new 256.
  std::vector<BYTE> change = withText(withText(bytes({1}, 516), 4, "1234"), 260, "56789");
  // The new password has five digits. The next call has a proper one but type 0, and the third
  // differs from it only in the type.
  EXPECT_EQ(RILDrv_ChangeCallBarringPassword(m_client.open, change.data(), 516), E_INVALIDARG);
  change = withText(withText(bytes({0}, 516), 4, "1234"), 260, "5678");
  EXPECT_EQ(RILDrv_ChangeCallBarringPassword(m_client.open, change.data(), 516), E_INVALIDARG);
  change = withText(withText(bytes({1}, 516), 4, "1234"), 260, "5678");
  EXPECT_GT(RILDrv_ChangeCallBarringPassword(m_client.open, change.data(), 516), 0);

  // Unlock: a password is required; a missing client is E_INVALIDARG.
  std::vector<BYTE> unlock = bytes({}, 516);
  EXPECT_EQ(RILDrv_UnlockPhone(m_client.open, unlock.data(), 516), E_INVALIDARG);
  unlock = withText(unlock, 0, "1357");
  // The password is valid by now, so the refusal can only be due to the missing client.
  EXPECT_EQ(RILDrv_UnlockPhone(0, unlock.data(), 516), E_INVALIDARG);
  EXPECT_GT(RILDrv_UnlockPhone(m_client.open, unlock.data(), 516), 0);
  // Change locking password: kinds 1 and 2 only; a bad facility only logs.
  std::vector<BYTE> pwd = withText(withText(bytes({4, 3}, 520), 8, "1111"), 264, "2222");
  // The words are facility and kind, followed by the two passwords at 8 and 264 (8 + 256). Kind 3
  // is refused.
  EXPECT_EQ(RILDrv_ChangeLockingPassword(m_client.open, pwd.data(), 520), E_INVALIDARG);
  pwd = withText(withText(bytes({11, 2}, 520), 8, "1111"), 264, "2222");
  EXPECT_GT(RILDrv_ChangeLockingPassword(m_client.open, pwd.data(), 520), 0);
  // A missing client: E_INVALIDARG for the locked state and lock status, E_FAIL for the others.
  EXPECT_EQ(RILDrv_GetPhoneLockedState(0), E_INVALIDARG);
  // Setting takes one DWORD more than reading, so the same buffer is passed as 268 bytes to one
  // and 264 to the other.
  std::vector<BYTE> lock = bytes({4}, 268);
  EXPECT_EQ(RILDrv_GetLockingStatus(0, lock.data(), 264), E_INVALIDARG);
  EXPECT_EQ(RILDrv_SetLockingStatus(0, lock.data(), 268), E_INVALIDARG);
  EXPECT_EQ(RILDrv_GetUserIdentity(0), E_FAIL);
}

TEST_F(PinLockTest, SecretsNeverReachTheLog) {
  LogEveryLevel();
  // With the bridge failing, the executors go down their error paths, where they log.
  g_fakes.rc = 5;
  g_fakes.cmeError = 16;
  // In state 1 the unlock would return before reaching the bridge, and its error would not be
  // logged.
  Radio()->SetLockedState(2);
  const SecurityRequest unlock = Request(0, 0, 0, "86429753", "97531864");
  Run(&CRadio::UnlockPhone, &unlock);
  const SecurityRequest change = Request(4, 0, 1, "86429753", "97531864");
  Run(&CRadio::ChangeLockingPassword, &change);
  const SecurityRequest lock = Request(4, 2, 0, "86429753");
  Run(&CRadio::SetLockingStatus, &lock);
  Run(&CRadio::GetLockingStatus, &lock);
  std::vector<BYTE> in(516, 0);
  std::memcpy(in.data(), "86429753", 8);
  RILDrv_UnlockPhone(m_client.open, in.data(), 516);
  const SecurityRequest barring = Request(1, 1, 2, "8642");
  Run(&CRadio::SetCallBarringStatus, &barring);
  // Without this check the zero counts below would also pass if the log were empty or could not be
  // read.
  EXPECT_GE(CountLogLines(u"VekSetSimVerifyOrlo returned error"), 1u);  // the log is read
  EXPECT_EQ(CountLogLines(u"86429753"), 0u);
  EXPECT_EQ(CountLogLines(u"97531864"), 0u);
  // These four digits also begin the first password, so a log line that shows only its start would
  // count as well.
  EXPECT_EQ(CountLogLines(u"8642"), 0u);
}

}  // namespace
}  // namespace rctest
