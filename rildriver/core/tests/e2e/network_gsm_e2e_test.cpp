// End to end on the simulated GSM module through the RIL proxy: the module
// sees its home network "Orlo Net" (310/150, UMTS, serving), a roaming
// partner (310/260, GSM) and a forbidden network (310/410). A program asks
// for the operator list and is answered from the module's scan; it selects
// the partner by hand and hears the registration turn to roaming, is refused
// the forbidden network, and goes back to automatic selection and home.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include "proxy_session.h"

namespace {

namespace orlo = host::orloapi;
using e2e::Heard;
using e2e::WordAt;

const char kGsmHandset[] =
    "HandsetRegistry 1\n"
    "[HKEY_LOCAL_MACHINE\\Drivers\\Builtin\\RIL]\n"
    "\"Dll\"=\"radiocore.dll\"\n"
    "\"Prefix\"=\"RIL\"\n"
    "\"Index\"=dword:1\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\RIL]\n"
    // The operator list waits for the scan ten minutes of host time: however
    // slowly a sanitizer build runs, the scan answers it, not the time-out.
    "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\RIL\\APIInfo\\1]\n"
    "\"Timeout\"=dword:927c0\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\QDL]\n"
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc]\n"
    "\"DeviceID\"=\"USB\\\\VID_3D21&PID_9001\\\\0001\"\n"
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc\\RIL\\PowerControl]\n"
    "\"VekAuxAPIDllName\"=\"noboard.dll\"\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\Simulation\\OrloApi]\n"
    "\"Technology\"=\"GSM\"\n";

// Registration modes and the numeric operator format of the RIL requests.
const DWORD kModeAutomatic = 1;
const DWORD kModeManual = 2;
const DWORD kFormatNumeric = 3;

// A registration change as a program hears it: the status, the system type
// (after the 0 that comes first), the packet registration and, when the
// network changed, the carrier pair.
struct RegistrationChange {
  DWORD regStatus;
  DWORD systemType;
  DWORD packetStatus;
  std::vector<DWORD> carrier;  // {old key, new key}, or {new key}; empty when unchanged
  // The carrier change may have come with the session's own registration,
  // before the change (the bring-up subscribes the module's reports first).
  bool carrierSinceBringUp = false;
};

class NetworkGsmE2ETest : public e2e::HandsetTest {
 protected:
  void SetUp() override {
    LoadHandset(kGsmHandset);
    // The session hears the device-specific notifications too (scan done,
    // carrier changed).
    StartDrivers();
    ASSERT_EQ(m_session.Open(&m_ril, RIL_NCLASS_ALL | RIL_NCLASS_DEVSPECIFIC), S_OK);
    Attach();
    ASSERT_TRUE(m_session.BroughtUp()) << "the bring-up did not finish";
    // The module reports a move through these; what it raises before the
    // bridge registers them is lost.
    const auto giveUp = std::chrono::steady_clock::now() + e2e::ProxySession::kPatience;
    for (orlo::Callback callback : {orlo::Callback::SignalStrength, orlo::Callback::RoamingIndicator}) {
      while (!orlo::IsRegistered(callback)) {
        ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "callback " << (unsigned)callback << " not registered";
        std::this_thread::yield();
      }
    }
  }
  // A registration request with a numeric name; bit 0x10 asks for GSM access.
  HRESULT Select(DWORD mode, const char* numeric = nullptr) {
    RILOPERATORNAMES names;
    std::memset(&names, 0, sizeof(names));
    names.cbSize = sizeof(names);
    if (numeric) {
      names.dwParams = RIL_PARAM_ON_NUMNAME | 0x10;
      std::strncpy(names.szNumName, numeric, sizeof(names.szNumName) - 1);
    }
    return RIL_RegisterOnNetwork(m_ril, mode, &names);
  }
  // The next registration change heard after notification position *from;
  // *from moves past it.
  void ExpectChange(size_t* from, const RegistrationChange& expected) {
    const size_t start = *from;
    const struct {
      DWORD code;
      DWORD value;
    } notices[] = {{RIL_NOTIFY_REGSTATUSCHANGED, expected.regStatus},
                   {RIL_NOTIFY_SYSTEMCHANGED, 0},
                   {RIL_NOTIFY_SYSTEMCHANGED, expected.systemType},
                   {RIL_NOTIFY_GPRSREGSTATUSCHANGED, expected.packetStatus}};
    auto isRegistration = [](const Heard& h) {
      return h.code == RIL_NOTIFY_REGSTATUSCHANGED || h.code == RIL_NOTIFY_SYSTEMCHANGED ||
             h.code == RIL_NOTIFY_GPRSREGSTATUSCHANGED;
    };
    for (const auto& notice : notices) {
      SCOPED_TRACE(notice.code);
      Heard heard;
      ASSERT_TRUE(m_session.NextWhere(from, isRegistration, &heard)) << "no registration change heard";
      EXPECT_EQ(heard.code, notice.code);
      EXPECT_EQ(heard.blob.size(), 4u);
      EXPECT_EQ(WordAt(heard.blob, 0), notice.value);
    }
    if (expected.carrier.empty()) return;
    size_t at = expected.carrierSinceBringUp ? 0 : start;
    Heard carrier;
    ASSERT_TRUE(m_session.Next(RIL_NOTIFY_DEVSPC_CARRIER_CHANGED, &at, &carrier)) << "no carrier change heard";
    if (at > *from) *from = at;
    ASSERT_EQ(carrier.blob.size(), 8u);
    EXPECT_EQ(WordAt(carrier.blob, 4), expected.carrier.back());
    if (expected.carrier.size() == 2) {
      EXPECT_EQ(WordAt(carrier.blob, 0), expected.carrier[0]);
    }
  }
  std::string NumericName() {
    const Heard answer = Ask(RIL_GetCurrentOperator(m_ril, kFormatNumeric));
    EXPECT_EQ(answer.code, RIL_RESULT_OK);
    if (answer.blob.size() != sizeof(RILOPERATORNAMES)) return "<no record>";
    RILOPERATORNAMES names;
    std::memcpy(&names, answer.blob.data(), sizeof(names));
    EXPECT_TRUE(names.dwParams & RIL_PARAM_ON_NUMNAME);
    return std::string(names.szNumName, strnlen(names.szNumName, sizeof(names.szNumName)));
  }
};

TEST_F(NetworkGsmE2ETest, TheOperatorListIsAnsweredFromTheModulesScan) {
  const size_t before = m_session.Count();
  const Heard answer = AskShortOfItsTimeOut(APIID_GETOPERATORLIST, [this] { return RIL_GetOperatorList(m_ril); });
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
  ASSERT_EQ(answer.blob.size(), 3 * sizeof(RILOPERATORINFO));
  RILOPERATORINFO info[3];
  std::memcpy(info, answer.blob.data(), sizeof(info));
  // Status 2 for the network in use, 1 for the others; the numeric name is
  // the MCC and the MNC; the short name is the module's description cut to
  // 13 characters; three-digit MNCs are not looked up for a long name.
  const struct {
    DWORD status;
    const char* numeric;
    const char* shortName;
  } expected[] = {
      {2, "310150", "Orlo Net"},
      {1, "310260", "Test PLMN 310"},
      {1, "310410", "Test PLMN 310"},
  };
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(expected[i].numeric);
    EXPECT_EQ(info[i].cbSize, 96u);
    EXPECT_EQ(info[i].dwParams, RIL_PARAM_OI_STATUS | RIL_PARAM_OI_NAMES);
    EXPECT_EQ(info[i].dwStatus, expected[i].status);
    EXPECT_EQ(info[i].ronNames.cbSize, 80u);
    EXPECT_EQ(info[i].ronNames.dwParams & 0xF, RIL_PARAM_ON_SHORTNAME | RIL_PARAM_ON_NUMNAME);
    EXPECT_STREQ(info[i].ronNames.szNumName, expected[i].numeric);
    EXPECT_STREQ(info[i].ronNames.szShortName, expected[i].shortName);
    EXPECT_STREQ(info[i].ronNames.szLongName, "");
  }
  // The scan's notification reached the program too: {1, S_OK}.
  size_t from = before;
  Heard done;
  ASSERT_TRUE(m_session.Next(RIL_NOTIFY_DEVSPC_PLMN_SEARCH_DONE, &from, &done));
  ASSERT_EQ(done.blob.size(), 8u);
  EXPECT_EQ(WordAt(done.blob, 0), 1u);
  EXPECT_EQ(WordAt(done.blob, 4), 0u);
}

TEST_F(NetworkGsmE2ETest, AManualSelectionMovesTheRegistrationAndAutomaticBringsItHome) {
  // The bring-up registers automatically; the module answers on its own time,
  // after the bring-up's last broadcast or before it: the home registration
  // and the carrier first taken (310150). A change is counted only after it.
  size_t from = 0;
  ExpectChange(&from, {2, 512, 2, {310150}});
  // The module reports its signal as it does once it serves: the driver reads
  // the serving system again, still home on UMTS (mode 6: 512).
  from = m_session.Count();
  orlo::SetSignal(-70);
  ExpectChange(&from, {2, 512, 2, {}});
  EXPECT_EQ(WordAt(Ask(RIL_GetRegistrationStatus(m_ril)).blob, 0), 2u);
  EXPECT_EQ(NumericName(), "310150");

  // By hand onto the roaming partner over GSM: roaming (5) on a GSM system
  // (mode 2: 32), packet service roaming as well; the carrier changes from
  // 310150 to 310260.
  EXPECT_EQ(Ask(Select(kModeManual, "310260")).code, RIL_RESULT_OK);
  ExpectChange(&from, {5, 32, 5, {310150, 310260}});
  EXPECT_EQ(orlo::RegistrationMode(), orlo::kRegistrationManual);
  EXPECT_EQ(orlo::Serving().mnc, 260);
  EXPECT_EQ(WordAt(Ask(RIL_GetRegistrationStatus(m_ril)).blob, 0), 5u);
  EXPECT_EQ(NumericName(), "310260");

  // The forbidden network is refused; the registration follows the module,
  // still roaming on the partner.
  const Heard refused = Ask(Select(kModeManual, "310410"));
  EXPECT_EQ(refused.code, RIL_RESULT_ERROR);
  EXPECT_EQ(WordAt(refused.blob, 0), (DWORD)E_FAIL);
  ExpectChange(&from, {5, 32, 5, {}});
  EXPECT_EQ(orlo::Serving().mnc, 260);

  // Automatic again: home over UMTS (mode 6: 512), the carrier back to 310150.
  EXPECT_EQ(Ask(Select(kModeAutomatic)).code, RIL_RESULT_OK);
  ExpectChange(&from, {2, 512, 2, {310260, 310150}});
  EXPECT_EQ(orlo::RegistrationMode(), orlo::kRegistrationAutomatic);
  EXPECT_EQ(WordAt(Ask(RIL_GetRegistrationStatus(m_ril)).blob, 0), 2u);
  EXPECT_EQ(NumericName(), "310150");
}

}  // namespace
