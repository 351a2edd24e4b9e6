// The simulated module's SIM, network selection and packet data, called as
// the bridge calls them: PIN attempts and blocking, the PUK, protection;
// the scan and manual or automatic registration; the profile and the session.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/orloapi.h"
#include "host/registry.h"

// The bound-function list applies the macro it is given to each of its entries, so this one turns
// an entry into an extern "C" declaration and drops the Member name. The registration list passes
// two more arguments, Method and Log, and so needs a macro of its own. The tests then call the
// module through the same list of signatures instead of prototypes copied by hand.
#define GSM_MODEL_TEST_DECLARE_(Orlo, Member, Params) extern "C" ULONG Orlo Params;
#define GSM_MODEL_TEST_DECLARE_REG_(Method, Orlo, Member, Params, Log) extern "C" ULONG Orlo Params;
ORLO_BOUND_FUNCTIONS(GSM_MODEL_TEST_DECLARE_)
ORLO_REGISTRATION_FUNCTIONS(GSM_MODEL_TEST_DECLARE_REG_)

namespace orlo = host::orloapi;

namespace {

// The module's state is global, so each test starts from a reset module that is set to GSM and
// connected. The helpers wrap the PIN calls whose attempt counters a test often does not need.
class GsmModel : public ::testing::Test {
 protected:
  void SetUp() override {
    host::registry::Reset();
    orlo::Reset();
    orlo::SetTechnology(orlo::Technology::Gsm);
    ASSERT_EQ(QCWWANConnect(), 0u);
  }
  void TearDown() override { orlo::Reset(); }

  // Reads the PIN state back from the module and hands out the attempts left only where the caller
  // gives a pointer. The check is an EXPECT because a gtest ASSERT cannot be used in a function
  // that returns a value.
  static ULONG PinStatus(ULONG pinId, ULONG* pVerifyLeft = nullptr, ULONG* pUnblockLeft = nullptr) {
    ULONG status = 99, verifyLeft = 0, unblockLeft = 0;
    EXPECT_EQ(DMSUIMGetPINStatus(pinId, &status, &verifyLeft, &unblockLeft), 0u);
    if (pVerifyLeft) *pVerifyLeft = verifyLeft;
    if (pUnblockLeft) *pUnblockLeft = unblockLeft;
    return status;
  }
  // Gives only the status; the counters the call writes are dropped, and the steps below read them
  // back through PinStatus instead.
  static ULONG Verify(ULONG pinId, const char* code) {
    ULONG verifyLeft = 0, unblockLeft = 0;
    return DMSUIMVerifyPIN(pinId, const_cast<CHAR*>(code), &verifyLeft, &unblockLeft);
  }
};

TEST_F(GsmModel, PinLifecycle) {
  // Protection off at first: the PIN is disabled and needs no entry.
  EXPECT_EQ(PinStatus(1), orlo::kPinDisabled);
  ULONG v = 0, u = 0;
  // Turning protection on with the right code also counts as entering it: the PIN is verified at
  // once, without a Verify call.
  EXPECT_EQ(DMSUIMSetPINProtection(1, 1, const_cast<CHAR*>("1234"), &v, &u), 0u);
  EXPECT_EQ(PinStatus(1), orlo::kPinEnabledVerified);
  // As after a restart: enabled, not entered.
  orlo::SimPins pins = orlo::Pins();
  // Only this flag changes in the copy that is written back, so the code "1234", the protection
  // and the attempts left stay as they were.
  pins.pin1.verified = false;
  orlo::SetPins(pins);
  EXPECT_EQ(PinStatus(1), orlo::kPinEnabledNotVerified);

  // The last two fields are what PinStatus must answer after the attempt. Each row starts from the
  // state the row before it left, so rows cannot be reordered or dropped on their own.
  struct Step {
    const char* name;
    std::string code;
    ULONG status;
    ULONG pinStatus;
    ULONG verifyLeft;
  };
  // The attempts left run 2, 1, back to 3, then 2, 1, 0. Wrong codes after a right one leave the
  // PIN verified until the third blocks it. Once it is blocked, the block is answered before the
  // code is looked at: the right code and one of nine digits get the same status.
  const Step steps[] = {
      {"wrong", "0000", orlo::kStatusIncorrectPin, orlo::kPinEnabledNotVerified, 2},
      {"wrong again", "1111", orlo::kStatusIncorrectPin, orlo::kPinEnabledNotVerified, 1},
      {"right: attempts back to three", "1234", 0, orlo::kPinEnabledVerified, 3},
      {"wrong", "0000", orlo::kStatusIncorrectPin, orlo::kPinEnabledVerified, 2},
      {"wrong", "0000", orlo::kStatusIncorrectPin, orlo::kPinEnabledVerified, 1},
      {"third wrong: blocked", "0000", orlo::kStatusIncorrectPin, orlo::kPinBlocked, 0},
      {"right, but blocked", "1234", orlo::kStatusPinBlocked, orlo::kPinBlocked, 0},
      {"longer than a PIN", "123412341", orlo::kStatusPinBlocked, orlo::kPinBlocked, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(Verify(1, s.code.c_str()), s.status);
    EXPECT_EQ(PinStatus(1, &v), s.pinStatus);
    EXPECT_EQ(v, s.verifyLeft);
  }
  // PIN2 is untouched by all of it.
  EXPECT_EQ(PinStatus(2, &v), orlo::kPinDisabled);
  EXPECT_EQ(v, orlo::kPinAttempts);

  // The PUK sets a new PIN; wrong PUKs use up their own attempts.
  EXPECT_EQ(DMSUIMUnblockPIN(1, const_cast<CHAR*>("00000000"), const_cast<CHAR*>("5678"), &v, &u),
            orlo::kStatusIncorrectPin);
  // A wrong PUK costs one unblock attempt, and the new PIN sent with it is not taken: the calls
  // below still have to unblock the PIN.
  EXPECT_EQ(u, orlo::kPukAttempts - 1);
  EXPECT_EQ(DMSUIMUnblockPIN(1, const_cast<CHAR*>("12345678"), const_cast<CHAR*>("56"), &v, &u),
            orlo::kStatusBadArgument);  // a new PIN of two digits
  // Unblocking fills both counters again and leaves the PIN verified with its new code, so no
  // Verify call has to follow.
  EXPECT_EQ(DMSUIMUnblockPIN(1, const_cast<CHAR*>("12345678"), const_cast<CHAR*>("5678"), &v, &u), 0u);
  EXPECT_EQ(v, orlo::kPinAttempts);
  EXPECT_EQ(u, orlo::kPukAttempts);
  EXPECT_EQ(PinStatus(1), orlo::kPinEnabledVerified);
  EXPECT_EQ(orlo::Pins().pin1.code, "5678");

  // Ten wrong PUKs block it for good.
  pins = orlo::Pins();
  // Uses up the PIN's attempts directly instead of through three wrong entries. The PUK attempts
  // are full again after the unblock above, which the count of the loop below relies on.
  pins.pin1.verifyLeft = 0;
  orlo::SetPins(pins);
  for (ULONG i = 0; i < orlo::kPukAttempts; ++i)
    DMSUIMUnblockPIN(1, const_cast<CHAR*>("00000000"), const_cast<CHAR*>("5678"), &v, &u);
  EXPECT_EQ(PinStatus(1), orlo::kPinPermanentlyBlocked);
  // Even the right PUK is now refused, and with a status that differs from the one for a wrong
  // PUK.
  EXPECT_EQ(DMSUIMUnblockPIN(1, const_cast<CHAR*>("12345678"), const_cast<CHAR*>("5678"), &v, &u),
            orlo::kStatusNotAllowed);
}

// Works on PIN2, whose protection is off: its code can still be changed, but not verified.
TEST_F(GsmModel, PinChangeAndRefusals) {
  ULONG v = 0, u = 0;
  EXPECT_EQ(DMSUIMChangePIN(2, const_cast<CHAR*>("5678"), const_cast<CHAR*>("24680"), &v, &u), 0u);
  EXPECT_EQ(orlo::Pins().pin2.code, "24680");
  // The first change replaced "5678", so giving it again as the old code is a wrong entry and
  // costs one of the verify attempts.
  EXPECT_EQ(DMSUIMChangePIN(2, const_cast<CHAR*>("5678"), const_cast<CHAR*>("1357"), &v, &u),
            orlo::kStatusIncorrectPin);
  EXPECT_EQ(v, orlo::kPinAttempts - 1);
  // Verifying a PIN whose protection is off is not allowed.
  EXPECT_EQ(Verify(2, "24680"), orlo::kStatusNotAllowed);
  // PIN ids other than 1 and 2.
  ULONG status = 0;
  EXPECT_EQ(DMSUIMGetPINStatus(0, &status, &v, &u), orlo::kStatusBadArgument);
  EXPECT_EQ(DMSUIMGetPINStatus(3, &status, &v, &u), orlo::kStatusBadArgument);
}

TEST_F(GsmModel, ScanAndRegistration) {
  // Each count goes in as the number of entries its array can hold and comes back as the number
  // filled in.
  BYTE count = 50;
  networkScanInfo networks[50] = {};
  BYTE ratCount = 50;
  networkRATInfo rats[50] = {};
  ASSERT_EQ(PerformNetworkRATScan(&count, reinterpret_cast<BYTE*>(networks), &ratCount, reinterpret_cast<BYTE*>(rats)),
            0u);
  // These stop the test on another count, since the entries up to index 2 are read below.
  ASSERT_EQ(count, 3);
  ASSERT_EQ(ratCount, 3);
  // The home network, in use; then a GSM network and a forbidden one.
  EXPECT_EQ(networks[0].mcc, 310);
  EXPECT_EQ(networks[0].mnc, 150);
  EXPECT_STREQ(networks[0].description, "Orlo Net");
  EXPECT_EQ(networks[0].inUse, 1u);
  // The indicator is 1 at home and 0 when roaming.
  EXPECT_EQ(networks[0].roaming, 1u);
  EXPECT_EQ(networks[1].inUse, 0u);
  EXPECT_EQ(rats[1].rat, orlo::kRatGsm);
  EXPECT_EQ(networks[2].forbidden, 1u);

  struct Step {
    const char* name;
    ULONG type;
    WORD mnc;
    ULONG technology;
    ULONG status;
    WORD servingMnc;
    std::vector<BYTE> interfaces;
  };
  // Type 1 is automatic and type 2 manual; interface 4 is GSM and 5 is UMTS. Rows build on each
  // other: a refused request keeps the network and interface of the row before. A manual request
  // has no effect only if both match, so 260 over UMTS after 260 over GSM is a move. Automatic
  // rows pass network 0 and technology 4, yet end at home, 150 on interface 5.
  const Step steps[] = {
      {"automatic while automatic", 1, 0, 4, orlo::kStatusNoEffect, 150, {5}},
      {"manual GSM on 310/260", 2, 260, 4, 0, 260, {4}},
      {"the same again", 2, 260, 4, orlo::kStatusNoEffect, 260, {4}},
      {"the same over UMTS", 2, 260, 5, 0, 260, {5}},
      {"forbidden network", 2, 410, 5, orlo::kStatusNotAllowed, 260, {5}},
      {"unknown network", 2, 999, 5, orlo::kStatusGeneralFailure, 260, {5}},
      {"back to automatic: home", 1, 0, 4, 0, 150, {5}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(InitiateNetworkRegistration(s.type, 310, s.mnc, s.technology), s.status);
    EXPECT_EQ(orlo::Serving().mnc, s.servingMnc);
    std::vector<BYTE> interfaces = orlo::Serving().radioInterfaces;
    if (interfaces.empty()) interfaces = {5};  // the technology's own
    EXPECT_EQ(interfaces, s.interfaces);
  }

  // Action 2 detaches the packet domain and action 1 attaches it again.
  EXPECT_EQ(InitiateDomainAttach(2), 0u);
  EXPECT_EQ(orlo::Serving().psDomain, 0u);
  EXPECT_EQ(InitiateDomainAttach(1), 0u);
  EXPECT_EQ(orlo::Serving().psDomain, 1u);

  // A CDMA module neither scans nor selects.
  orlo::SetTechnology(orlo::Technology::Cdma);
  // The scan above left 3 here, so the room is set anew.
  count = 50;
  EXPECT_EQ(PerformNetworkScan(&count, reinterpret_cast<BYTE*>(networks)), orlo::kStatusWrongTechnology);
  EXPECT_EQ(InitiateNetworkRegistration(1, 0, 0, 4), orlo::kStatusWrongTechnology);
}

// A move to another network is reported as a module reports a system change:
// the new network's roaming indicator, then a signal report on its radio
// interface. A request that moves nothing reports nothing.
TEST_F(GsmModel, AMoveReportsTheNewNetwork) {
  struct Heard {
    char what;  // 'r' roaming indicator, 's' signal
    ULONG value;
  };
  // Static because the callbacks are plain function pointers: their lambdas can capture nothing,
  // and so cannot reach an ordinary local. It outlives the test, hence the clear before use.
  static std::vector<Heard> s_heard;
  s_heard.clear();
  ASSERT_EQ(SetRoamingIndicatorCallback([](ULONG roaming) { s_heard.push_back({'r', roaming}); }), 0u);
  ASSERT_EQ(SetSignalStrengthCallback([](INT8, ULONG radioInterface) { s_heard.push_back({'s', radioInterface}); }, 0,
                                      nullptr),
            0u);
  struct Step {
    const char* name;
    ULONG type;
    WORD mnc;
    ULONG technology;
    std::vector<Heard> heard;
  };
  const Step steps[] = {
      // Roaming 0 (roaming) on the GSM interface 4.
      {"manual GSM on the roaming partner 310/260", 2, 260, 4, {{'r', 0}, {'s', 4}}},
      {"the same again: no effect", 2, 260, 4, {}},
      {"forbidden network: refused", 2, 410, 5, {}},
      // Home (roaming 1) on the UMTS interface 5.
      {"back to automatic: home", 1, 0, 4, {{'r', 1}, {'s', 5}}},
      {"automatic again: no effect", 1, 0, 4, {}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    s_heard.clear();
    // The status is not checked here; ScanAndRegistration covers it, and this test looks only at
    // what is reported.
    InitiateNetworkRegistration(s.type, 310, s.mnc, s.technology);
    // The reports come from the module's event thread. Without this wait the list could be read
    // too early, or while a callback still adds to it.
    orlo::WaitIdle();
    ASSERT_EQ(s_heard.size(), s.heard.size());
    for (size_t i = 0; i < s.heard.size(); ++i) {
      EXPECT_EQ(s_heard[i].what, s.heard[i].what) << i;
      EXPECT_EQ(s_heard[i].value, s.heard[i].value) << i;
    }
  }
}

TEST_F(GsmModel, ProfileAndSession) {
  // The 9s show that the call really writes its answers, as the address expected is 0. The lengths
  // passed are each one below the array's size, which leaves room for the closing zero.
  ULONG pdp = 9, address = 9, dns1 = 9, dns2 = 9, auth = 9;
  char name[32] = {}, apn[102] = {}, user[129] = {};
  ASSERT_EQ(GetDefaultProfile(0, &pdp, &address, &dns1, &dns2, &auth, 31, name, 101, apn, 128, user), 0u);
  EXPECT_EQ(address, 0u);
  EXPECT_STREQ(apn, "internet");

  ULONG newAddress = 0x0A000001, newAuth = 3;
  ASSERT_EQ(SetDefaultProfile(0, nullptr, &newAddress, nullptr, nullptr, &newAuth, const_cast<CHAR*>("n"),
                              const_cast<CHAR*>("apn"), const_cast<CHAR*>("u"), const_cast<CHAR*>("p")),
            0u);
  EXPECT_EQ(orlo::DataProfile().address, 0x0A000001u);
  EXPECT_EQ(orlo::DataProfile().password, "p");
  // One character more than the 31 that the profile name was read with above.
  const std::string longName(32, 'x');
  EXPECT_EQ(SetDefaultProfile(0, nullptr, nullptr, nullptr, nullptr, nullptr, const_cast<CHAR*>(longName.c_str()),
                              nullptr, nullptr, nullptr),
            orlo::kStatusBadArgument);
  EXPECT_EQ(orlo::DataProfile().address, 0x0A000001u);  // a refused write changes nothing

  ULONG sessionId = 0, reason = 0, ip = 0;
  EXPECT_EQ(GetIPAddress(&ip), orlo::kStatusNotAllowed);
  ULONG config[5] = {};
  EXPECT_EQ(GetIPConfiguration(&config[0], &config[1], &config[2], &config[3], &config[4]), orlo::kStatusNotAllowed)
      << "no session, no configuration";
  // With every setting null the session runs on the stored default profile, which is why the
  // address below is the one just written.
  ASSERT_EQ(StartDataSession2(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, &sessionId, &reason),
            0u);
  EXPECT_NE(sessionId, 0u);
  EXPECT_EQ(orlo::DataSessionId(), sessionId);
  EXPECT_EQ(GetIPAddress(&ip), 0u);
  EXPECT_EQ(ip, 0x0A000001u);  // the profile's fixed address
  ULONG again = 0;
  EXPECT_EQ(StartDataSession2(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, &again, &reason),
            orlo::kStatusNoEffect);
  // A wrong id is refused and the session stays up, as the next stop succeeds. Once no session is
  // left, the same id gets another status.
  EXPECT_EQ(StopDataSession(sessionId + 1), orlo::kStatusBadArgument);
  EXPECT_EQ(StopDataSession(sessionId), 0u);
  EXPECT_EQ(orlo::DataSessionId(), 0u);
  EXPECT_EQ(StopDataSession(sessionId), orlo::kStatusNotAllowed);

  // A dynamic address: the session's 10.20.30.40/24, gateway 10.20.30.1 and
  // the profile's name servers; each as the bytes go on the wire.
  orlo::PacketProfile profile = orlo::DataProfile();
  profile.address = 0;
  profile.primaryDns = 0x08080808;
  profile.secondaryDns = 0x08080404;
  orlo::SetDataProfile(profile);
  ASSERT_EQ(StartDataSession2(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, &sessionId, &reason),
            0u);
  ASSERT_EQ(GetIPConfiguration(&config[0], &config[1], &config[2], &config[3], &config[4]), 0u);
  // Looks at the value's bytes in memory order, so the checks hold whatever the processor's byte
  // order.
  auto wire = [](ULONG v) {
    const BYTE* b = reinterpret_cast<const BYTE*>(&v);
    return std::vector<BYTE>(b, b + 4);
  };
  EXPECT_EQ(wire(config[0]), (std::vector<BYTE>{10, 20, 30, 40}));
  EXPECT_EQ(wire(config[1]), (std::vector<BYTE>{255, 255, 255, 0}));
  EXPECT_EQ(wire(config[2]), (std::vector<BYTE>{10, 20, 30, 1}));
  EXPECT_EQ(wire(config[3]), (std::vector<BYTE>{8, 8, 8, 8}));
  EXPECT_EQ(wire(config[4]), (std::vector<BYTE>{8, 8, 4, 4}));
  // Without name servers in the profile the gateway serves names.
  profile.primaryDns = profile.secondaryDns = 0;
  // The session is still up: the name servers are taken from the profile when the configuration is
  // asked for, not kept from the session's start. Only the primary falls back to the gateway; the
  // secondary stays 0.
  orlo::SetDataProfile(profile);
  ASSERT_EQ(GetIPConfiguration(&config[0], &config[1], &config[2], &config[3], &config[4]), 0u);
  EXPECT_EQ(wire(config[3]), (std::vector<BYTE>{10, 20, 30, 1}));
  EXPECT_EQ(wire(config[4]), (std::vector<BYTE>{0, 0, 0, 0}));
  EXPECT_EQ(StopDataSession(sessionId), 0u);

  // The session is over by now, yet the totals are still answered, sent bytes first.
  orlo::SetByteTotals(10, 20);
  ULONG tx = 0, rx = 0;
  EXPECT_EQ(GetByteTotals(&tx, &rx), 0u);
  EXPECT_EQ(tx, 10u);
  EXPECT_EQ(rx, 20u);
}

}  // namespace
