// End to end on a CDMA module through the RIL proxy: the module holds a
// roaming-indicator (ERI) file; the driver reads it at start-up, registers,
// and when the module moves to a network whose roaming indicator the file
// names, a program hears the registration turn to roaming and reads the
// file's text as the operator's name.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <windows.h>

#include <commonkit.h>

#include "proxy_session.h"

namespace {

namespace orlo = host::orloapi;

const char kNetworkHandset[] =
    "HandsetRegistry 1\n"
    "[HKEY_LOCAL_MACHINE\\Drivers\\Builtin\\RIL]\n"
    "\"Dll\"=\"radiocore.dll\"\n"
    "\"Prefix\"=\"RIL\"\n"
    "\"Index\"=dword:1\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\RIL]\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\QDL]\n"
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc]\n"
    "\"CarrierSuffix\"=\"PLR\"\n"
    "\"DeviceID\"=\"USB\\\\VID_3D21&PID_9001\\\\0001\"\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\Simulation\\OrloApi]\n"
    "\"Technology\"=\"CDMA\"\n";

// The roaming-indicator file, written out byte by byte: version 3, two
// indicators, three empty call prompts; indicator 64 "Partner Roaming" with
// icon index 1 (roaming), indicator 65 "Home Partner" with icon index 0.
std::vector<BYTE> EriFile() {
  std::vector<BYTE> file = {0x00, 0x03, 2 << 2, 0x00};
  for (BYTE id = 0; id < 3; ++id) {
    const BYTE prompt[] = {0x00, (BYTE)(id << 4), 0x02, 0x00};
    file.insert(file.end(), prompt, prompt + 4);
  }
  auto indicator = [&](BYTE id, BYTE icon, const std::string& text) {
    const BYTE head[] = {id, (BYTE)(icon << 4), 0x02, (BYTE)text.size()};
    file.insert(file.end(), head, head + 4);
    file.insert(file.end(), text.begin(), text.end());
  };
  indicator(64, 1, "Partner Roaming");
  indicator(65, 0, "Home Partner");
  return file;  // no CRC: the file ends with its records
}

DWORD FirstWord(const std::vector<BYTE>& blob) {
  DWORD value = 0xDEADBEEF;
  if (blob.size() >= 4) std::memcpy(&value, blob.data(), 4);
  return value;
}

// A registration-status notification of the value.
auto RegStatusOf(DWORD status) {
  return [status](const e2e::Heard& heard) {
    return heard.code == RIL_NOTIFY_REGSTATUSCHANGED && e2e::WordAt(heard.blob, 0) == status;
  };
}

constexpr ULONG kPartnerRoaming = 64, kHomePartner = 65;

class NetworkE2ETest : public e2e::HandsetTest {
 protected:
  void SetUp() override {
    LoadHandset(kNetworkHandset);
    orlo::CdmaSubscription cdma = orlo::Cdma();
    cdma.eriFile = EriFile();
    orlo::SetCdma(cdma);
    StartSession();
  }
  std::string LongName() {
    const e2e::Heard answer = Ask(RIL_GetCurrentOperator(m_ril, 1));
    EXPECT_EQ(answer.code, RIL_RESULT_OK);
    if (answer.blob.size() != sizeof(RILOPERATORNAMES)) return "<no record>";
    RILOPERATORNAMES names;
    std::memcpy(&names, answer.blob.data(), sizeof(names));
    return std::string(names.szLongName, strnlen(names.szLongName, sizeof(names.szLongName)));
  }
  DWORD RegistrationStatus() { return FirstWord(Ask(RIL_GetRegistrationStatus(m_ril)).blob); }

  // The module moves to the network of roaming indicator `indicator`; true
  // once the driver reports `status` and names the operator `name`. The
  // bring-up's own signal reports reach the driver from the bridge's worker
  // threads, each whenever it runs; a service report that comes after a move
  // ends the indicator (the driver shows the banner again). Such a move is
  // made again, from the roaming partner when the status to reach is home
  // (only a change to home is reported).
  bool MovesTo(ULONG indicator, DWORD status, const std::string& name) {
    for (int round = 0; round < 5; ++round) {
      size_t at = m_session.Count();
      if (status != 5 && RegistrationStatus() != 5) {
        orlo::SetRoaming(kPartnerRoaming);
        if (!m_session.NextWhere(&at, RegStatusOf(5))) return false;
      }
      orlo::SetRoaming(indicator);
      if (!m_session.NextWhere(&at, RegStatusOf(status))) return false;
      if (RegistrationStatus() == status && LongName() == name) return true;
    }
    return false;
  }
};

TEST_F(NetworkE2ETest, AMoveToARoamingNetworkShowsTheRoamingIndicatorOfTheEriFile) {
  // Registered at home after the start-up's registration.
  e2e::Heard answer = Ask(RIL_GetRegistrationStatus(m_ril));
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
  EXPECT_EQ(FirstWord(answer.blob), 2u) << "home";
  // The start-up's registration searched and then found home (the module's
  // own early service reports may come before it, in either state).
  size_t at = 0;
  ASSERT_TRUE(m_session.NextWhere(&at, RegStatusOf(3))) << "no search heard";
  EXPECT_TRUE(m_session.NextWhere(&at, RegStatusOf(2))) << "no home registration after the search";

  // The module moves to the partner network, whose roaming indicator 64 the
  // file calls "Partner Roaming" with a roaming icon.
  EXPECT_TRUE(MovesTo(kPartnerRoaming, 5, "Partner Roaming"));

  // Indicator 65 has a home icon: the name is the file's, the status home.
  EXPECT_TRUE(MovesTo(kHomePartner, 2, "Home Partner"));
}

// On CDMA the operator list is answered at once with one record naming the
// modem's carrier: carrier field "101" is carrier 5. No scan follows, so
// nothing is left waiting for one.
TEST_F(NetworkE2ETest, TheOperatorListOnCdmaIsTheCarrierRecord) {
  const e2e::Heard answer = AskShortOfItsTimeOut(APIID_GETOPERATORLIST, [this] { return RIL_GetOperatorList(m_ril); });
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
  ASSERT_EQ(answer.blob.size(), 96u);
  RILOPERATORINFO info;
  std::memcpy(&info, answer.blob.data(), sizeof(info));
  EXPECT_EQ(info.cbSize, 96u);
  EXPECT_EQ(info.dwParams, 1u) << "the index only";
  EXPECT_EQ(info.dwIndex, 5u);
}

TEST_F(NetworkE2ETest, RoamingModeSetByCarrierOnCdma) {
  e2e::Heard answer;
  // Roaming mode 1 is taken by the module; mode 4 is refused.
  answer = Ask(RIL_SetRoamingMode(m_ril, 1));
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
  answer = Ask(RIL_SetRoamingMode(m_ril, 4));
  EXPECT_EQ(answer.code, RIL_RESULT_ERROR);
  EXPECT_EQ(FirstWord(answer.blob), 0x8100084Fu);
}

}  // namespace
