// End to end on a GSM module: SIM commands from a program through the RIL
// proxy, the driver and the bridge's AT port to the simulated module's SIM.
// The longest command the AT line can carry reaches the module; one byte more
// is refused at once, and nothing goes on the port.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

#include "proxy_session.h"

namespace {

namespace orlo = host::orloapi;

const char kHandset[] =
    "HandsetRegistry 1\n"
    "[HKEY_LOCAL_MACHINE\\Drivers\\Builtin\\RIL]\n"
    "\"Dll\"=\"radiocore.dll\"\n"
    "\"Prefix\"=\"RIL\"\n"
    "\"Index\"=dword:1\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\RIL]\n"
    "\"ComPort\"=\"COM7\"\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\QDL]\n"
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc]\n"
    "\"DeviceID\"=\"USB\\\\VID_3D21&PID_9001\\\\0001\"\n"
    "\"FeaturesSupported\"=dword:8383\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\Simulation\\OrloApi]\n"
    "\"Technology\"=\"GSM\"\n";

class SimCommandE2ETest : public e2e::HandsetTest {
 protected:
  void SetUp() override {
    LoadHandset(kHandset);
    StartSession();
    ASSERT_EQ(orlo::AtModel().cmee, 1u) << "the bridge did not open the AT port";
  }
  // The command lines the module received that start with the prefix.
  static std::vector<std::string> Sent(const std::string& prefix) {
    std::vector<std::string> lines;
    for (const std::string& line : orlo::AtCommands()) {
      if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line);
    }
    return lines;
  }
};

TEST_F(SimCommandE2ETest, TheLongestApduReachesTheModuleAndALongerOneIsRefused) {
  // UPDATE BINARY of the selected file with as many bytes as the line carries.
  std::vector<BYTE> apdu(1015, 0x11);
  apdu[0] = 0xA0;
  apdu[1] = 0xD6;
  apdu[2] = apdu[3] = 0x00;
  apdu[4] = 0xFF;
  orlo::ClearAtCommands();
  // The command is answered (the module's echo of so long a line leaves the
  // bridge no room for the answer itself, which it reports as an error).
  Ask(RIL_SendSimCmd(m_ril, apdu.data(), (DWORD)apdu.size()));
  const std::vector<std::string> sent = Sent("AT+CSIM=");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].compare(0, 18, "AT+CSIM=2030,\"A0D6"), 0) << sent[0].substr(0, 40);

  orlo::ClearAtCommands();
  apdu.push_back(0x11);
  EXPECT_EQ(RIL_SendSimCmd(m_ril, apdu.data(), (DWORD)apdu.size()), E_INVALIDARG);
  EXPECT_TRUE(Sent("AT+CSIM=").empty());
}

TEST_F(SimCommandE2ETest, TheMostRestrictedDataReachTheModuleAndMoreAreRefused) {
  // UPDATE BINARY of the ICCID file: file id and P1 to P3 with the data.
  const RILSIMCMDPARAMETERS params = {sizeof(RILSIMCMDPARAMETERS), 0xF, 0x2FE2, 0, 0, 10};
  std::vector<BYTE> data(990, 0x22);
  orlo::ClearAtCommands();
  const e2e::Heard answer =
      Ask(RIL_SendRestrictedSimCmd(m_ril, 4, &params, data.data(), (DWORD)data.size()));
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
  EXPECT_GE(e2e::WordAt(answer.blob, 0), 16u) << "a SIM response with the status words";
  const std::vector<std::string> sent = Sent("AT+CRSM=");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].compare(0, 27, "AT+CRSM=214,12258,0,0,10,\"2"), 0) << sent[0].substr(0, 40);
  EXPECT_EQ(sent[0].size(), 25u + 2 + 2 * 990);

  orlo::ClearAtCommands();
  data.push_back(0x22);
  EXPECT_EQ(RIL_SendRestrictedSimCmd(m_ril, 4, &params, data.data(), (DWORD)data.size()), E_INVALIDARG);
  EXPECT_TRUE(Sent("AT+CRSM=").empty());
}

}  // namespace
