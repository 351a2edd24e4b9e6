// End to end: a carrier switch through private IOCTL 0x8000 on the driver's
// device "RIL1:". With the image values of the carrier under the QDL key, the
// module is given the carrier's image preference and is powered down and
// reset; without "ForceFWDownload" it is pointed at the carrier's folder.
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
    "\"NetworkType\"=dword:2\n"
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc]\n"
    "\"DeviceID\"=\"USB\\\\VID_3D21&PID_9001\\\\0001\"\n"
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc\\RIL\\PowerControl]\n"
    "\"VekAuxAPIDllName\"=\"noboard.dll\"\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\Simulation\\OrloApi]\n"
    "\"Technology\"=\"CDMA\"\n"
    "\"Model\"=\"QX4100\"\n"
    "\"Carrier\"=\"101\"\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\QDL]\n"
    "\"FirmwareLocation\"=\"\\\\Firmware\"\n"
    "\"ModemImageID2\"=\"0123456789abcdefFEDCBA9876543210\"\n"
    "\"ModemBuildID2\"=\"M1\"\n"
    "\"PRIImageID2\"=\"00112233445566778899AABBCCDDEEFF\"\n"
    "\"PRIBuildID2\"=\"P22\"\n";

// The preference list of carrier 2's values, worked out by hand: two images;
// the modem image (type 0), its 16 id bytes, build id "M1"; the PRI image
// (type 1), its 16 id bytes, build id "P22".
const std::vector<BYTE> kCarrier2List = {
    2,
    0,    0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10,
    2,    'M',  '1',
    1,    0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF,
    3,    'P',  '2',  '2'};

DWORD ReadQdl(const WCHAR* name) {
  DWORD value = 0xDEADBEEF;
  DWORD size = sizeof(value);
  HKEY key = NULL;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Halvard Inc\\QDL", 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return value;
  }
  RegQueryValueExW(key, name, NULL, NULL, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return value;
}

class CarrierE2ETest : public e2e::HandsetTest {
 protected:
  void Boot(const std::string& extra) {
    LoadHandset(kHandset + extra);
    StartSession();
  }
  // Private IOCTL 0x8000 on the driver's device, as a tool sends it.
  BOOL SwitchCarrier(BYTE carrier) {
    HANDLE device = CreateFileW(u"RIL1:", GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
    EXPECT_NE(device, INVALID_HANDLE_VALUE);
    if (device == INVALID_HANDLE_VALUE) return FALSE;
    BYTE input[4] = {carrier, 0, 0, 0};
    DWORD count = 0;
    const BOOL ok = DeviceIoControl(device, 0x8000, input, sizeof(input), NULL, 0, &count, NULL);
    CloseHandle(device);
    return ok;
  }
};

TEST_F(CarrierE2ETest, ASwitchSetsTheCarriersImagePreferenceAndResetsTheModule) {
  Boot("\"ForceFWDownload\"=dword:0\n");
  EXPECT_NE(ReadQdl(u"CarrierIndex"), 2u) << "the start-up's firmware carrier index is not the one switched to";
  orlo::ClearCalls();

  EXPECT_TRUE(SwitchCarrier(2));

  EXPECT_EQ(ReadQdl(u"CarrierIndex"), 2u);
  const orlo::FirmwareRecord firmware = orlo::Firmware();
  ASSERT_EQ(firmware.preferenceRequests.size(), 1u);
  EXPECT_EQ(firmware.preferenceRequests[0], kCarrier2List);
  EXPECT_EQ(firmware.imagePreference, kCarrier2List);
  EXPECT_TRUE(firmware.upgradePaths.empty());
  // The preference first, then the power-down (the module's "off" mode, 5)
  // and the reset (its reset mode, 4).
  std::vector<std::string> order;
  std::vector<uint64_t> modes;
  for (const orlo::Call& call : orlo::Calls()) {
    if (call.name == "SetImagesPreference") order.push_back(call.name);
    if (call.name == "SetPower" && !order.empty() && modes.size() < 2) {
      order.push_back(call.name);
      modes.push_back(call.args[0]);
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"SetImagesPreference", "SetPower", "SetPower"}));
  EXPECT_EQ(modes, (std::vector<uint64_t>{5, 4}));
}

TEST_F(CarrierE2ETest, WithoutForceFWDownloadTheModuleFetchesTheCarriersFolder) {
  Boot("");
  EXPECT_TRUE(SwitchCarrier(2));
  EXPECT_EQ(ReadQdl(u"CarrierIndex"), 2u);
  const orlo::FirmwareRecord firmware = orlo::Firmware();
  EXPECT_EQ(firmware.upgradePaths, std::vector<std::u16string>{u"\\Firmware\\2"});
  EXPECT_TRUE(firmware.preferenceRequests.empty());

  // Carrier 4 has no images: nothing changes.
  EXPECT_FALSE(SwitchCarrier(4));
  EXPECT_EQ(ReadQdl(u"CarrierIndex"), 2u);
  EXPECT_EQ(orlo::Firmware().upgradePaths.size(), 1u);
}

}  // namespace
