// The simulated module's firmware images and GPS settings: the image
// preference it keeps and answers, the well-formed lists it takes, the
// images it says it lacks, the upgrade folders it records and the GPS
// settings it stores.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/orloapi.h"
#include "host/registry.h"
#include "windows.h"

#define FIRMWARE_TEST_DECLARE_(Orlo, Member, Params) extern "C" ULONG Orlo Params;
ORLO_BOUND_FUNCTIONS(FIRMWARE_TEST_DECLARE_)

namespace orlo = host::orloapi;

namespace {

// Two images: modem image (type 0) with id bytes 0x10..0x1F and build id
// "AB"; PRI image (type 1) with id bytes 0x20..0x2F and build id "C".
std::vector<BYTE> TwoImages(BYTE modemFirst = 0x10) {
  std::vector<BYTE> list = {2, 0};
  for (BYTE i = 0; i < 16; ++i) list.push_back(static_cast<BYTE>(modemFirst + i));
  list.insert(list.end(), {2, 'A', 'B', 1});
  for (BYTE i = 0; i < 16; ++i) list.push_back(static_cast<BYTE>(0x20 + i));
  list.insert(list.end(), {1, 'C'});
  return list;
}

class SimulatedFirmware : public ::testing::Test {
 protected:
  void SetUp() override {
    host::registry::Reset();
    orlo::Reset();
    ASSERT_EQ(QCWWANConnect(), 0u);
  }
  void TearDown() override {
    orlo::Reset();
    host::registry::Reset();
  }
  // SetImagesPreference with room for `room` images; the status, and the
  // image types it said it lacks.
  static ULONG SetPreference(std::vector<BYTE> list, ULONG room, std::vector<BYTE>* lacking) {
    ULONG count = room;
    BYTE toDownload[256] = {};
    const ULONG status = SetImagesPreference(static_cast<ULONG>(list.size()), list.data(), 0, 0xFF, &count, toDownload);
    lacking->clear();
    for (ULONG i = 0; status == 0 && i < count; ++i) lacking->push_back(toDownload[i * 17]);
    return status;
  }
};

TEST_F(SimulatedFirmware, PreferenceIsKeptAndAnswered) {
  ULONG size = 255;
  BYTE buffer[255] = {};
  ASSERT_EQ(GetImagesPreference(&size, buffer), 0u);
  EXPECT_EQ(size, 0u) << "a fresh module has no preference";

  std::vector<BYTE> lacking;
  ASSERT_EQ(SetPreference(TwoImages(), 2, &lacking), 0u);
  EXPECT_EQ(lacking, (std::vector<BYTE>{0, 1}));
  size = 255;
  ASSERT_EQ(GetImagesPreference(&size, buffer), 0u);
  EXPECT_EQ(std::vector<BYTE>(buffer, buffer + size), TwoImages());

  // Only the modem image differs: only it is lacking; with room for none, none is listed.
  ASSERT_EQ(SetPreference(TwoImages(0x90), 2, &lacking), 0u);
  EXPECT_EQ(lacking, std::vector<BYTE>{0});
  ASSERT_EQ(SetPreference(TwoImages(0x10), 0, &lacking), 0u);
  EXPECT_TRUE(lacking.empty());
  EXPECT_EQ(orlo::Firmware().preferenceRequests.size(), 3u);

  // A buffer too small for the list.
  size = 10;
  EXPECT_EQ(GetImagesPreference(&size, buffer), orlo::kStatusBufferTooSmall);
}

TEST_F(SimulatedFirmware, MalformedListsAreRefused) {
  std::vector<BYTE> lacking;
  ASSERT_EQ(SetPreference(TwoImages(), 2, &lacking), 0u);
  std::vector<BYTE> extra = TwoImages();
  extra.push_back(0);
  std::vector<BYTE> shortBuild = TwoImages();
  shortBuild.pop_back();
  std::vector<BYTE> badType = TwoImages();
  badType[1] = 7;
  std::vector<BYTE> moreImages = TwoImages();
  moreImages[0] = 3;
  const struct {
    const char* name;
    std::vector<BYTE> list;
  } cases[] = {{"a byte after the last image", extra},
               {"a build id cut short", shortBuild},
               {"an unknown image type", badType},
               {"a count beyond the images", moreImages},
               {"nothing", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SetPreference(c.list, 2, &lacking), orlo::kStatusBadArgument);
    EXPECT_EQ(orlo::Firmware().imagePreference, TwoImages()) << "the preference stays";
  }
  EXPECT_EQ(orlo::Firmware().preferenceRequests.size(), 1u);
}

TEST_F(SimulatedFirmware, UpgradeFoldersAndGpsSettingsAreKept) {
  std::u16string path = u"\\Firmware\\2";
  EXPECT_EQ(UpgradeFirmware2kW(reinterpret_cast<WORD*>(path.data())), 0u);
  EXPECT_EQ(UpgradeFirmware2kW(nullptr), orlo::kStatusBadArgument);
  EXPECT_EQ(orlo::Firmware().upgradePaths, std::vector<std::u16string>{u"\\Firmware\\2"});

  EXPECT_EQ(SetPDSDefaults(2, 1, 30, 250), 0u);
  ULONG operation = 0, interval = 0, accuracy = 0;
  BYTE timeout = 0;
  ASSERT_EQ(GetPDSDefaults(&operation, &timeout, &interval, &accuracy), 0u);
  EXPECT_EQ(operation, 2u);
  EXPECT_EQ(timeout, 1);
  EXPECT_EQ(interval, 30u);
  EXPECT_EQ(accuracy, 250u);

  WORD mask = 0x1F;
  EXPECT_EQ(SetNMEAConfig(1, 3, 1, &mask), 0u);
  EXPECT_EQ(SetNMEAConfig(1, 3, 1, nullptr), orlo::kStatusBadArgument);
  BYTE config = 0, port = 0, reporting = 0;
  WORD readMask = 0;
  ASSERT_EQ(GetNMEAConfig(&config, &port, &reporting, &readMask), 0u);
  EXPECT_EQ(config, 1);
  EXPECT_EQ(port, 3);
  EXPECT_EQ(reporting, 1);
  EXPECT_EQ(readMask, 0x1F);

  EXPECT_EQ(SetXTRAEmbeddedClient(1, 1), 0u);
  EXPECT_EQ(orlo::Gps().xtraEnable, 1);
  EXPECT_EQ(orlo::Gps().xtraSecond, 1);
}

}  // namespace
