// End to end on a CDMA module: the driver comes up through the bridge's CDMA
// functions (the readiness check that reads the NAM parameters, the carrier
// id, the MDN), and a program reads the module's roaming preference and its
// identity through the RIL proxy, as the simulated module holds them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <windows.h>

#include <commonkit.h>

#include "proxy_session.h"

namespace {

namespace orlo = host::orloapi;

// A module outside the carrier-field family on outside carrier 117.
const char kHandset[] =
    "HandsetRegistry 1\n"
    "[HKEY_LOCAL_MACHINE\\Drivers\\Builtin\\RIL]\n"
    "\"Dll\"=\"radiocore.dll\"\n"
    "\"Prefix\"=\"RIL\"\n"
    "\"Index\"=dword:1\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\RIL]\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\QDL]\n"
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc]\n"
    "\"DeviceID\"=\"USB\\\\VID_3D21&PID_9001\\\\0001\"\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\Simulation\\OrloApi]\n"
    "\"Technology\"=\"CDMA\"\n"
    "\"Model\"=\"ZR2000\"\n"
    "\"Carrier\"=\"117\"\n";

DWORD ReadDword(HKEY root, const WCHAR* path, const WCHAR* name) {
  DWORD value = 0xDEADBEEF;
  DWORD size = sizeof(value);
  HKEY key = NULL;
  if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return value;
  RegQueryValueExW(key, name, NULL, NULL, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return value;
}

size_t CallCount(const char* function) { return orlo::CallsTo(function).size(); }

class CdmaBringUpE2ETest : public e2e::HandsetTest {
 protected:
  void SetUp() override {
    LoadHandset(kHandset);
    // The module's own identity and subscription, set before it attaches.
    orlo::ModuleConfig config = orlo::Config();
    config.esn = "80A1B2C3";
    config.meid = "A1000012345678";
    orlo::Configure(config);
    orlo::CdmaSubscription cdma = orlo::Cdma();
    cdma.parameters.roamingPreference = 2;  // roam on affiliated networks
    cdma.prlVersion = 4321;
    orlo::SetCdma(cdma);
    StartDrivers();
  }
};

TEST_F(CdmaBringUpE2ETest, TheDriverReadsTheModuleThroughTheCdmaFunctions) {
  e2e::ProxySession session;
  HRIL hRil = NULL;
  ASSERT_EQ(session.Open(&hRil), S_OK);
  Attach();
  ASSERT_TRUE(session.Initialised()) << "the session did not come up";
  ASSERT_TRUE(session.BroughtUp()) << "the bring-up did not finish";

  // The bring-up asked the module through the bridge's CDMA functions: the
  // readiness check read the NAM parameters, the carrier id came from the
  // firmware information, the resync read the MDN and its length.
  EXPECT_GE(CallCount("GetCDMANetworkParameters"), 1u);
  EXPECT_GE(CallCount("GetVoiceNumber"), 1u);
  EXPECT_GE(CallCount("GetERIFile"), 1u);
  // Outside carrier 117 is carrier id 30, whose firmware carrier index is 4.
  EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, u"Software\\Halvard Inc\\QDL", u"CarrierIndex"), 4u);
  EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, u"Software\\Halvard Inc", u"MDNLen"), 10u);

  // The roaming mode is the module's roaming preference, read afresh: 2 (roam
  // on affiliated networks) is system preference 10, roaming mode 17; 1 (home
  // only) is system preference 2, roaming mode 1.
  e2e::Heard answer;
  ASSERT_TRUE(session.AnswerTo(RIL_GetRoamingMode(hRil), &answer));
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
  ASSERT_EQ(answer.blob.size(), 4u);
  EXPECT_EQ(answer.blob, (std::vector<BYTE>{17, 0, 0, 0}));
  orlo::CdmaSubscription cdma = orlo::Cdma();
  cdma.parameters.roamingPreference = 1;
  orlo::SetCdma(cdma);
  ASSERT_TRUE(session.AnswerTo(RIL_GetRoamingMode(hRil), &answer));
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
  EXPECT_EQ(answer.blob, (std::vector<BYTE>{1, 0, 0, 0}));

  // The version report carries the module's ESN, MEID and PRL version.
  const BYTE request[12] = {0, 0, 0, 0, DS_GET_VERSION_INFO_CID, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(session.AnswerTo(RIL_DevSpecific(hRil, request, sizeof(request)), &answer));
  EXPECT_EQ(answer.code, RIL_RESULT_OK);
  ASSERT_EQ(answer.blob.size(), sizeof(MODEMVERSIONINFO));
  MODEMVERSIONINFO info;
  std::memcpy(&info, answer.blob.data(), sizeof(info));
  EXPECT_EQ(std::u16string(info.szIdentity), u"80A1B2C3");
  EXPECT_EQ(std::u16string(info.szMeid), u"A1000012345678");
  EXPECT_EQ(info.wPrlVersion, 4321);

  EXPECT_EQ(RIL_Deinitialize(hRil), S_OK);
}

}  // namespace
