// The switch (SwitchCarrier and its DoFirmwareUpgrade) against the simulated
// modem API library, loaded by name: its result for each state of the QDL
// registry values and of the firmware tree, what reaches the module, and the
// registry values it leaves: the new carrier's after a switch, the previous
// ones after a failed switch.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include <host/clock.h>
#include <host/debug.h>
#include <host/orloapi.h>
#include <host/registry.h>
#include <host/testing.h>
#include <windows.h>

#include "imagepicker.h"
#include "orloapi.h"
#include "qdl_values.h"
#include "upgrade.h"

namespace orlo = host::orloapi;

namespace {

constexpr char16_t kRoot[] = u"\\UpgradeRoot";
const std::u16string kModemId = u"000102030405060708090a0b0c0d0e0f";
const std::u16string kPriId = u"101112131415161718191A1B1C1D1E1F";

void MakeFile(const std::u16string& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  CloseHandle(h);
}

// The QDL values of a switch to {alpha, 3} by its image preference: the
// root, no forced download, and carrier 3's image and build ids.
void SetCarrier3ForPreference() {
  imgptest::SetQdlText(IMGP_ROOT_VALUE, kRoot);
  imgptest::SetQdlDword(IMGP_FORCE_VALUE, 0);
  imgptest::SetQdlText(u"ModemImageID3", kModemId);
  imgptest::SetQdlText(u"ModemBuildID3", u"M1");
  imgptest::SetQdlText(u"PRIImageID3", kPriId);
  imgptest::SetQdlText(u"PRIBuildID3", u"P2");
}

// What one case sets up before the switch to {alpha, 3}.
struct UpgradeCase {
  const char* name;
  bool qdlKey = true;
  bool root = true;
  bool modemImage = true, priImage = true;
  std::optional<DWORD> force = 0;  // nullopt: the value is missing
  bool modemImageId = true, modemBuildId = true, priImageId = true, priBuildId = true;
  std::u16string modemIdText = kModemId;
  std::u16string priIdText = kPriId;
  const char* forceFail = nullptr;  // a module function that answers 1 (the first call of it)
  const char* forceSecondFail = nullptr;  // a module function whose second call answers 1
  DWORD expected = UPGRADE_OK;
  bool written = false;         // FirmwareLocation and CarrierIndex of the new carrier stay
  size_t preferences = 0;       // image preferences the module took (a failure after the new one puts back its own)
  size_t upgrades = 0;          // folders handed to the firmware upgrade
  size_t powerCalls = 0;        // SetPower calls
  bool offlineFails = false;    // the first SetPower answers 1 as well
  bool backOnline = false;      // the last SetPower puts the module online
};

// The values a switch finds, as the radio driver and an earlier switch leave them.
constexpr char16_t kPreviousLocation[] = u"\\OldRoot\\beta";
constexpr DWORD kPreviousIndex = 7;

// The preference of the images the module runs before a switch: one PRI
// image, id 16 bytes of 0xEE, build id "UQSUD1".
std::vector<BYTE> RunningPreference() {
  std::vector<BYTE> list = {1, ORLO_IMAGE_PRI};
  list.insert(list.end(), ORLO_IMAGE_ID_BYTES, 0xEE);
  list.insert(list.end(), {6, 'U', 'Q', 'S', 'U', 'D', '1'});
  return list;
}

const UpgradeCase kCases[] = {
    {.name = "no QDL key", .qdlKey = false, .expected = UPGRADE_NO_QDL_KEY},
    {.name = "no root", .root = false, .expected = UPGRADE_PATH_NOT_FOUND},
    {.name = "no modem image", .modemImage = false, .expected = UPGRADE_PATH_NOT_FOUND},
    {.name = "no PRI image", .priImage = false, .expected = UPGRADE_PATH_NOT_FOUND},
    {.name = "forced", .force = 1, .written = true, .upgrades = 1},
    {.name = "forced when the value is missing", .force = std::nullopt, .written = true, .upgrades = 1},
    {.name = "forced upgrade refused", .force = 1, .forceFail = "UpgradeFirmware2kW", .expected = 1, .upgrades = 0},
    {.name = "forced when the value is missing, refused", .force = std::nullopt, .forceFail = "UpgradeFirmware2kW",
     .expected = 1},
    {.name = "no ModemImageID", .modemImageId = false, .expected = UPGRADE_NO_MODEM_IMAGE_ID},
    {.name = "no ModemBuildID", .modemBuildId = false, .expected = UPGRADE_NO_MODEM_BUILD_ID},
    {.name = "no PRIImageID", .priImageId = false, .expected = UPGRADE_NO_PRI_IMAGE_ID},
    {.name = "no PRIBuildID", .priBuildId = false, .expected = UPGRADE_NO_PRI_BUILD_ID},
    // A preference the module refuses (it holds those images already): the
    // offline-and-reset cycle runs all the same.
    {.name = "preference refused", .forceFail = "SetImagesPreference", .written = true, .powerCalls = 2},
    {.name = "a two-byte id the module does not take", .modemIdText = u"0A0b", .written = true, .powerCalls = 2},
    {.name = "an id that is not hexadecimal", .modemIdText = u"0A0", .expected = UPGRADE_NO_MODEM_IMAGE_ID},
    {.name = "a PRI id that is not hexadecimal", .priIdText = u"10111G", .expected = UPGRADE_NO_PRI_IMAGE_ID},
    {.name = "offline refused", .forceFail = "SetPower", .expected = UPGRADE_OFFLINE_FAILED, .preferences = 2,
     .powerCalls = 1},
    // The module is put back online after the offline step.
    {.name = "reset refused", .forceSecondFail = "SetPower", .expected = UPGRADE_RESET_FAILED, .preferences = 2,
     .powerCalls = 3, .backOnline = true},
    {.name = "preference refused, then offline refused", .forceFail = "SetImagesPreference",
     .expected = UPGRADE_OFFLINE_FAILED, .powerCalls = 1, .offlineFails = true},
    {.name = "preference set, offline and reset", .written = true, .preferences = 1, .powerCalls = 2},
};

class FirmwareUpgrade : public ::testing::Test {
 protected:
  void SetUp() override {
    host::registry::Reset();
    orlo::Reset();
    CreateDirectoryW(kRoot, nullptr);
    CreateDirectoryW((std::u16string(kRoot) + u"\\alpha").c_str(), nullptr);
    CreateDirectoryW((std::u16string(kRoot) + u"\\alpha\\3").c_str(), nullptr);
    ASSERT_TRUE(LoadOrloApi(&m_api));
    ASSERT_EQ(m_api.QCWWANConnect(), 0u);
  }
  void TearDown() override {
    m_api.QCWWANDisconnect();
    UnloadOrloApi(&m_api);
    orlo::WaitIdle();
    orlo::Reset();
    host::registry::Reset();
  }

  ImagePickerApi m_api;
};

TEST_F(FirmwareUpgrade, ResultByRegistryAndTree) {
  host::testing::ManualClock clock;
  const std::u16string folder = std::u16string(kRoot) + u"\\alpha\\3";
  for (const UpgradeCase& c : kCases) {
    // Values the switch found, and none at all (a first switch).
    for (const bool bPrevious : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (bPrevious ? ", over the previous values" : ", without previous values"));
      // A case's reset restarts the module (on the module's own thread), which
      // ends every connection: the program of the next case connects as a
      // fresh start of it does.
      orlo::WaitIdle();
      m_api.QCWWANDisconnect();
      ASSERT_EQ(m_api.QCWWANConnect(), 0u);
      host::registry::Reset();
      orlo::ClearCalls();
      orlo::ClearForced();
      orlo::SetImagePreferenceList(RunningPreference());
      DeleteFileW((folder + u"\\amss.mbn").c_str());
      DeleteFileW((folder + u"\\uqcn.mbn").c_str());
      if (c.modemImage) MakeFile(folder + u"\\amss.mbn");
      if (c.priImage) MakeFile(folder + u"\\uqcn.mbn");
      if (c.qdlKey) {
        imgptest::SetQdlText(u"Other", u"kept");
        if (bPrevious) {
          imgptest::SetQdlText(IMGP_LOCATION_VALUE, kPreviousLocation);
          imgptest::SetQdlDword(IMGP_CARRIER_INDEX_VALUE, kPreviousIndex);
        }
        if (c.root) imgptest::SetQdlText(IMGP_ROOT_VALUE, kRoot);
        if (c.force) imgptest::SetQdlDword(IMGP_FORCE_VALUE, *c.force);
        if (c.modemImageId) imgptest::SetQdlText(u"ModemImageID3", c.modemIdText);
        if (c.modemBuildId) imgptest::SetQdlText(u"ModemBuildID3", u"M1");
        if (c.priImageId) imgptest::SetQdlText(u"PRIImageID3", c.priIdText);
        if (c.priBuildId) imgptest::SetQdlText(u"PRIBuildID3", u"P2");
      }
      if (c.forceFail) {
        ASSERT_TRUE(orlo::ForceNext(c.forceFail, 1));
      }
      if (c.offlineFails) {
        ASSERT_TRUE(orlo::ForceNext("SetPower", 1));
      }
      if (c.forceSecondFail) {
        ASSERT_TRUE(orlo::ForceNext(c.forceSecondFail, 0));
        ASSERT_TRUE(orlo::ForceNext(c.forceSecondFail, 1));
      }
      const size_t preferencesBefore = orlo::Firmware().preferenceRequests.size();
      const size_t upgradesBefore = orlo::Firmware().upgradePaths.size();

      DWORD result = 0xFFFF;
      std::thread run([&] { result = SwitchCarrier(m_api, CarrierEntry{u"alpha", 3, u"Brindle Global"}); });
      if (c.powerCalls >= 2) {
        // The pause between offline and reset, on the handset's clock.
        ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(1000));
      }
      run.join();

      EXPECT_EQ(result, c.expected);
      std::optional<std::u16string> location;
      std::optional<DWORD> index;
      if (c.written) {
        location = std::u16string(kRoot) + u"\\alpha";
        index = 3;
      } else if (c.qdlKey && bPrevious) {
        location = kPreviousLocation;
        index = kPreviousIndex;
      }
      EXPECT_EQ(imgptest::QdlText(IMGP_LOCATION_VALUE), location);
      EXPECT_EQ(imgptest::QdlDword(IMGP_CARRIER_INDEX_VALUE), index);
      EXPECT_EQ(orlo::Firmware().preferenceRequests.size() - preferencesBefore, c.preferences);
      const std::vector<orlo::Call> power = orlo::CallsTo("SetPower");
      EXPECT_EQ(power.size(), c.powerCalls);
      if (c.backOnline && !power.empty()) {
        EXPECT_EQ(power.back().args, std::vector<uint64_t>{ORLO_POWER_ONLINE});
        EXPECT_EQ(orlo::PowerMode(), orlo::kPowerOnline);
      }
      const std::vector<std::u16string> upgrades = orlo::Firmware().upgradePaths;
      ASSERT_EQ(upgrades.size() - upgradesBefore, c.upgrades);
      if (c.upgrades == 1) {
        EXPECT_EQ(upgrades.back(), folder);
      }
      if (c.qdlKey) {
        EXPECT_EQ(imgptest::QdlText(u"Other"), std::optional<std::u16string>(u"kept"));
      }
    }
  }
}

// A previous value of another type than the switch writes comes back as it
// was, type and bytes.
TEST_F(FirmwareUpgrade, AFailedSwitchPutsBackValuesOfAnyType) {
  const std::u16string folder = std::u16string(kRoot) + u"\\alpha\\3";
  MakeFile(folder + u"\\amss.mbn");
  MakeFile(folder + u"\\uqcn.mbn");
  imgptest::SetQdlText(IMGP_ROOT_VALUE, kRoot);
  imgptest::SetQdlDword(IMGP_FORCE_VALUE, 1);
  const std::vector<BYTE> location = {'x', 0, 'y'};  // REG_BINARY, three bytes
  const std::vector<BYTE> index = {9, 0};            // a DWORD value of two bytes
  imgptest::SetQdlBytes(IMGP_LOCATION_VALUE, REG_BINARY, location);
  imgptest::SetQdlBytes(IMGP_CARRIER_INDEX_VALUE, REG_DWORD, index);
  ASSERT_TRUE(orlo::ForceNext("UpgradeFirmware2kW", 1));
  EXPECT_EQ(SwitchCarrier(m_api, CarrierEntry{u"alpha", 3, u"Brindle Global"}), 1u);
  EXPECT_EQ(imgptest::QdlBytes(IMGP_LOCATION_VALUE), std::make_optional(std::make_pair(DWORD{REG_BINARY}, location)));
  EXPECT_EQ(imgptest::QdlBytes(IMGP_CARRIER_INDEX_VALUE), std::make_optional(std::make_pair(DWORD{REG_DWORD}, index)));
}

// The module library's SetImagesPreference behind a stand-in that refuses
// every call after the first: the module takes the new carrier's preference
// and refuses its previous one back.
PFN_ORLO_BYNAME_SetImagesPreference g_pfnModuleSetPreference = nullptr;
int g_preferenceCalls = 0;
ULONG RefusingThePutBack(ULONG size, BYTE* list, ULONG force, BYTE index, ULONG* count, BYTE* types) {
  if (g_preferenceCalls++ > 0) return orlo::kStatusGeneralFailure;
  return g_pfnModuleSetPreference(size, list, force, index, count, types);
}

// A step after the module took the new carrier's preference fails, and the
// module refuses its previous preference back: it holds the new carrier's,
// whose images its next reset loads, so FirmwareLocation and CarrierIndex
// stay the new carrier's, and the log says so.
TEST_F(FirmwareUpgrade, APreferenceTheModuleRefusesBackLeavesTheNewCarriersValues) {
  host::testing::ManualClock clock;
  const std::u16string folder = std::u16string(kRoot) + u"\\alpha\\3";
  MakeFile(folder + u"\\amss.mbn");
  MakeFile(folder + u"\\uqcn.mbn");
  // count 2; modem image: type 0, 00..0F, build "M1"; PRI: type 1, 10..1F, build "P2"
  std::vector<BYTE> carrier3 = {2, 0};
  for (BYTE b = 0x00; b <= 0x0F; ++b) carrier3.push_back(b);
  carrier3.insert(carrier3.end(), {2, 'M', '1', 1});
  for (BYTE b = 0x10; b <= 0x1F; ++b) carrier3.push_back(b);
  carrier3.insert(carrier3.end(), {2, 'P', '2'});
  struct Case {
    const char* name;
    bool resetFails;  // otherwise the offline step fails
    DWORD expected;
  };
  const Case cases[] = {
      {"the offline step fails", false, UPGRADE_OFFLINE_FAILED},
      {"the reset fails", true, UPGRADE_RESET_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::registry::Reset();
    orlo::ClearForced();
    orlo::SetImagePreferenceList(RunningPreference());
    SetCarrier3ForPreference();
    imgptest::SetQdlText(IMGP_LOCATION_VALUE, kPreviousLocation);
    imgptest::SetQdlDword(IMGP_CARRIER_INDEX_VALUE, kPreviousIndex);
    if (c.resetFails) {
      ASSERT_TRUE(orlo::ForceNext("SetPower", orlo::kStatusOk));
    }
    ASSERT_TRUE(orlo::ForceNext("SetPower", orlo::kStatusGeneralFailure));
    ImagePickerApi api = m_api;
    g_pfnModuleSetPreference = m_api.SetImagesPreference;
    g_preferenceCalls = 0;
    api.SetImagesPreference = RefusingThePutBack;

    host::debug::StartCapture();
    DWORD result = 0xFFFF;
    std::thread run([&] { result = SwitchCarrier(api, CarrierEntry{u"alpha", 3, u"Brindle Global"}); });
    if (c.resetFails) {
      ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(1000));
    }
    run.join();
    const std::vector<std::string> lines = host::debug::TakeCaptured();
    host::debug::StopCapture();

    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(g_preferenceCalls, 2) << "the previous preference was offered back";
    EXPECT_EQ(orlo::Firmware().imagePreference, carrier3);
    EXPECT_EQ(imgptest::QdlText(IMGP_LOCATION_VALUE), std::optional<std::u16string>(std::u16string(kRoot) + u"\\alpha"));
    EXPECT_EQ(imgptest::QdlDword(IMGP_CARRIER_INDEX_VALUE), std::optional<DWORD>(3));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
      return line.find("FirmwareLocation and CarrierIndex left at the image preference the module holds") !=
             std::string::npos;
    }));
  }
}

TEST_F(FirmwareUpgrade, ARootEndingInASeparatorGivesThePathsOfTheRootWithout) {
  const std::u16string folder = std::u16string(kRoot) + u"\\alpha\\3";
  MakeFile(folder + u"\\amss.mbn");
  MakeFile(folder + u"\\uqcn.mbn");
  for (const std::u16string& typed : {std::u16string(kRoot) + u"\\", std::u16string(kRoot) + u"\\\\"}) {
    SCOPED_TRACE(std::string(typed.begin(), typed.end()));
    host::registry::Reset();
    orlo::ClearCalls();
    imgptest::SetQdlText(IMGP_ROOT_VALUE, typed);
    imgptest::SetQdlDword(IMGP_FORCE_VALUE, 1);
    const size_t before = orlo::Firmware().upgradePaths.size();
    EXPECT_EQ(SwitchCarrier(m_api, CarrierEntry{u"alpha", 3, u"Brindle Global"}), static_cast<DWORD>(UPGRADE_OK));
    ASSERT_EQ(orlo::Firmware().upgradePaths.size(), before + 1);
    EXPECT_EQ(orlo::Firmware().upgradePaths.back(), folder);
    EXPECT_EQ(imgptest::QdlText(IMGP_LOCATION_VALUE), std::optional<std::u16string>(std::u16string(kRoot) + u"\\alpha"));
  }
}

TEST_F(FirmwareUpgrade, ForceDownloadIsReadAsAFourByteDword) {
  // A value of another size or type is taken as missing: the download is forced.
  const std::u16string folder = std::u16string(kRoot) + u"\\alpha\\3";
  MakeFile(folder + u"\\amss.mbn");
  MakeFile(folder + u"\\uqcn.mbn");
  struct Case {
    const char* name;
    DWORD type;
    std::vector<BYTE> bytes;
  };
  const Case cases[] = {
      {"one byte 0", REG_DWORD, {0}},
      {"eight bytes 0", REG_DWORD, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"a binary value of four bytes 0", REG_BINARY, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::registry::Reset();
    imgptest::SetQdlText(IMGP_ROOT_VALUE, kRoot);
    imgptest::SetQdlBytes(IMGP_FORCE_VALUE, c.type, c.bytes);
    const size_t before = orlo::Firmware().upgradePaths.size();
    EXPECT_EQ(DoFirmwareUpgrade(m_api, CarrierEntry{u"alpha", 3, u"Brindle Global"}), static_cast<DWORD>(UPGRADE_OK));
    EXPECT_EQ(orlo::Firmware().upgradePaths.size(), before + 1);
  }
}

TEST_F(FirmwareUpgrade, ThePreferenceListReachesTheModuleByteForByte) {
  host::testing::ManualClock clock;
  const std::u16string folder = std::u16string(kRoot) + u"\\alpha\\3";
  MakeFile(folder + u"\\amss.mbn");
  MakeFile(folder + u"\\uqcn.mbn");
  SetCarrier3ForPreference();
  DWORD result = 0xFFFF;
  std::thread run([&] { result = DoFirmwareUpgrade(m_api, CarrierEntry{u"alpha", 3, u"Brindle Global"}); });
  ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(1000));
  run.join();
  EXPECT_EQ(result, UPGRADE_OK);
  // count 2; modem image: type 0, 00..0F, build "M1"; PRI: type 1, 10..1F, build "P2"
  std::vector<BYTE> expected = {2, 0};
  for (BYTE b = 0x00; b <= 0x0F; ++b) expected.push_back(b);
  expected.insert(expected.end(), {2, 'M', '1', 1});
  for (BYTE b = 0x10; b <= 0x1F; ++b) expected.push_back(b);
  expected.insert(expected.end(), {2, 'P', '2'});
  ASSERT_EQ(orlo::Firmware().preferenceRequests.size(), 1u);
  EXPECT_EQ(orlo::Firmware().preferenceRequests[0], expected);
  const std::vector<orlo::Call> power = orlo::CallsTo("SetPower");
  ASSERT_EQ(power.size(), 2u);
  EXPECT_EQ(power[0].args[0], 3u);
  EXPECT_EQ(power[1].args[0], 4u);
  const std::vector<orlo::Call> preference = orlo::CallsTo("SetImagesPreference");
  ASSERT_EQ(preference.size(), 1u);
  EXPECT_EQ(preference[0].args[2], 0u);  // no forced download
  EXPECT_EQ(preference[0].args[3], 3u);  // the firmware carrier index
}

TEST(ImagePickerApiBinding, AllEightOrNone) {
  ImagePickerApi api;
  ASSERT_TRUE(LoadOrloApi(&api));
  EXPECT_NE(api.GetImagesPreference, nullptr);
  UnloadOrloApi(&api);
  EXPECT_EQ(api.hModule, nullptr);
  EXPECT_EQ(api.QCWWANConnect, nullptr);
  // A library without the firmware functions (the bridge) binds nothing.
  EXPECT_FALSE(LoadOrloApi(&api, u"modembridge.dll"));
  EXPECT_EQ(api.hModule, nullptr);
  EXPECT_EQ(api.QCWWANConnect, nullptr);
  EXPECT_FALSE(LoadOrloApi(&api, u"nosuchlibrary.dll"));
}

}  // namespace
