// End to end: imagepicker started by its name on the handset, with the USB host
// stack carrying the simulated module and a firmware tree of two carriers.
// Switch without Force Download sets the module's image preference and the QDL
// values; the module restarts in download mode and the download driver loads
// that carrier's images into it, byte for byte. With Force Download the folder
// goes to the modem API's firmware upgrade.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <host/clock.h>
#include <host/devmgr.h>
#include <host/files.h>
#include <host/orloapi.h>
#include <host/registry.h>
#include <host/screen.h>
#include <host/usb.h>
#include <host/usbmodule.h>
#include <host/window.h>
#include <orlotools.h>
#include <windows.h>

#include "imagepicker.h"
#include "imagepicker_ids.h"
#include "qdl_values.h"

namespace orlo = host::orloapi;
namespace mod = host::usbmodule;
namespace screen = host::screen;
using imgptest::QdlDword;
using imgptest::QdlText;

namespace {

using Bytes = std::vector<uint8_t>;

// The tree's root, the firmware switch setting and the image ids of carrier
// index 3, as the handset's configuration would hold them.
const char kAdditions[] =
    "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\QDL]\n"
    "\"FwRootLocation\"=\"\\\\FwTree\"\n"
    "\"ForceFWDownload\"=dword:00000000\n"
    "\"ModemImageID3\"=\"A0A1A2A3A4A5A6A7A8A9AAABACADAEAF\"\n"
    "\"ModemBuildID3\"=\"M3\"\n"
    "\"PRIImageID3\"=\"b0b1b2b3b4b5b6b7b8b9babbbcbdbebf\"\n"
    "\"PRIBuildID3\"=\"P3\"\n";

Bytes ImageBytes(size_t size, uint8_t salt) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(salt ^ (i * 7));
  return bytes;
}

void WriteHostFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class ImagePickerEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    host::registry::Reset();
    orlo::Reset();
    host::window::ResetMessageBoxes();
    std::ifstream config(IMAGEPICKER_HANDSET_CONFIG);
    std::ostringstream text;
    text << config.rdbuf();
    ASSERT_FALSE(text.str().empty()) << "the handset configuration is missing";
    std::string error;
    ASSERT_TRUE(host::registry::LoadText(text.str() + kAdditions, &error)) << error;

    const std::filesystem::path root = std::filesystem::path(host::files::Root()) / "FwTree";
    std::filesystem::remove_all(root);
    m_amss = ImageBytes(70000, 0x31);
    m_uqcn = ImageBytes(900, 0x4C);
    WriteHostFile(root / "alpha" / "3" / "amss.mbn", m_amss);
    WriteHostFile(root / "alpha" / "3" / "uqcn.mbn", m_uqcn);
    WriteHostFile(root / "alpha2" / "6" / "amss.mbn", ImageBytes(5000, 0x01));
    WriteHostFile(root / "alpha2" / "6" / "uqcn.mbn", ImageBytes(500, 0x02));
    const std::string carriers = "alpha2,6,Generic;alpha,3,Brindle Global;";
    WriteHostFile(root / "carrier.txt", Bytes(carriers.begin(), carriers.end()));

    // The module runs the images of carrier 'D' (its PRI build id says so).
    Bytes running = {1, ORLO_IMAGE_PRI};
    for (int i = 0; i < ORLO_IMAGE_ID_BYTES; ++i) running.push_back(0xEE);
    running.insert(running.end(), {6, 'U', 'Q', 'S', 'U', 'D', '1'});
    orlo::SetImagePreferenceList(running);

    host::usb::Start();
    host::usb::ResetControls();
    mod::ResetUsb();
    mod::ResetDownload();
    ASSERT_TRUE(mod::Attach());
    ASSERT_TRUE(host::usb::WaitIdle());
    // Once the drivers have started (on the real clock), the module's
    // restarts pass quickly; the drivers' waits stay far above a loaded
    // machine's delays.
    host::clock::SetScaled(2);
  }
  void TearDown() override {
    // A switch's reset restarts the module on the module's own thread: it
    // leaves the bus and comes back (in download mode, and after the download
    // in its normal mode). Let that finish before the module is removed;
    // otherwise it comes back onto the bus behind the removal, and the next
    // test finds it there and cannot attach it. The module leaves the bus
    // before the remaining devices stop, as at the handset's shutdown: its
    // driver ends its channel threads and tears its own devices down first.
    orlo::WaitIdle();
    mod::Remove();
    host::usb::WaitIdle();
    host::devmgr::StopAll();
    host::usb::Stop();
    mod::ResetUsb();
    mod::ResetDownload();
    orlo::WaitIdle();
    orlo::Reset();
    host::window::ResetMessageBoxes();
    host::registry::Reset();
    host::clock::SetReal();
  }

  static PROCESS_INFORMATION Start() {
    std::u16string line;
    PROCESS_INFORMATION info{};
    EXPECT_TRUE(CreateProcessW(u"\\Windows\\imagepicker.exe", line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, nullptr, &info))
        << GetLastError();
    return info;
  }
  // The program's page with the carrier picked and Switch clicked; the
  // switch's message box is then the last one shown.
  static screen::Window Switch(const char16_t* carrier) {
    screen::Window page = screen::WaitForWindow(u"Orlo Firmware Carrier Select");
    EXPECT_TRUE(page);
    if (page) {
      EXPECT_TRUE(page[IDC_IMGP_CARRIERS].Pick(carrier));
      EXPECT_TRUE(page[IDC_IMGP_SWITCH].Click());
    }
    return page;
  }
  static host::window::MessageBoxRecord LastBox() {
    const std::vector<host::window::MessageBoxRecord> boxes = host::window::MessageBoxLog();
    EXPECT_FALSE(boxes.empty());
    return boxes.empty() ? host::window::MessageBoxRecord{} : boxes.back();
  }
  static DWORD WaitForEnd(const PROCESS_INFORMATION& info) {
    DWORD code = 0xDEAD;
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 120000), WAIT_OBJECT_0);
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    return code;
  }

  // The module is back from a reset (off the bus and on it again, taken by
  // usbmodem) and its QMI service answers: a client of "QMI1:" gets its
  // client id from the module, and the answer to a WDS request.
  static void ExpectBackAndAnsweringQmi() {
    orlo::WaitIdle();  // the module's restart has run
    ASSERT_TRUE(host::usb::WaitIdle());  // and its attach has ended
    ASSERT_TRUE(mod::IsAttached());
    EXPECT_FALSE(mod::Usb().download);
    EXPECT_EQ(orlo::PowerMode(), orlo::kPowerOnline);
    constexpr DWORD kGetClientId = 0x0022343C;
    constexpr DWORD kWdsShare = 0x40000000 | FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE qmi = CreateFileW(u"QMI1:", GENERIC_READ | GENERIC_WRITE, kWdsShare, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(qmi, INVALID_HANDLE_VALUE) << "no QMI device after the reset";
    BYTE id = 0;
    DWORD returned = 0;
    EXPECT_TRUE(DeviceIoControl(qmi, kGetClientId, nullptr, 0, &id, 1, &returned, nullptr));
    DWORD mask = EV_RXCHAR;
    EXPECT_TRUE(DeviceIoControl(qmi, IOCTL_SERIAL_SET_WAIT_MASK, &mask, sizeof(mask), nullptr, 0, &returned, nullptr));
    // WDS request 0x0023 (the channel rates), transaction 0x0102, no TLVs.
    const Bytes request = {0x00, 0x02, 0x01, 0x23, 0x00, 0x00, 0x00};
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(qmi, request.data(), static_cast<DWORD>(request.size()), &written, nullptr));
    DWORD events = 0;
    EXPECT_TRUE(DeviceIoControl(qmi, IOCTL_SERIAL_WAIT_ON_MASK, nullptr, 0, &events, sizeof(events), &returned, nullptr));
    Bytes answer(100);
    DWORD n = 0;
    EXPECT_TRUE(ReadFile(qmi, answer.data(), static_cast<DWORD>(answer.size()), &n, nullptr));
    answer.resize(n);
    // A response (0x02) to transaction 0x0102, message 0x0023.
    ASSERT_GE(answer.size(), 5u);
    EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 5), (Bytes{0x02, 0x02, 0x01, 0x23, 0x00}));
    EXPECT_TRUE(CloseHandle(qmi));
  }

  Bytes m_amss, m_uqcn;
};

TEST_F(ImagePickerEndToEnd, SwitchSetsThePreferenceAndTheDownloadDriverLoadsTheImages) {
  const PROCESS_INFORMATION info = Start();
  screen::Window page = screen::WaitForWindow(u"Orlo Firmware Carrier Select");
  ASSERT_TRUE(page);
  EXPECT_EQ(page[IDC_IMGP_CURRENT].Text(), u"Brindle");
  EXPECT_EQ(page[IDC_IMGP_NUMBER].Text(), u"8585550100");
  EXPECT_EQ(page[IDC_IMGP_TECHNOLOGY].Text(), u"CDMA");
  EXPECT_EQ(page[IDC_IMGP_ROOT].Text(), u"\\FwTree");
  EXPECT_FALSE(page[IDC_IMGP_FORCE].Checked());
  std::vector<std::u16string> names = page[IDC_IMGP_CARRIERS].Items();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Brindle Global", u"Generic"}));

  ASSERT_TRUE(page[IDC_IMGP_CARRIERS].Pick(u"Brindle Global"));
  ASSERT_TRUE(page[IDC_IMGP_SWITCH].Click());
  EXPECT_EQ(WaitForEnd(info), 0u);
  const std::vector<host::window::MessageBoxRecord> boxes = host::window::MessageBoxLog();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().text, u"Firmware will update, Application will exit");
  EXPECT_EQ(boxes.back().caption, u"Note");

  EXPECT_EQ(QdlText(IMGP_LOCATION_VALUE), std::optional<std::u16string>(u"\\FwTree\\alpha"));
  EXPECT_EQ(QdlDword(IMGP_CARRIER_INDEX_VALUE), std::optional<DWORD>(3));
  // count 2; modem image A0..AF "M3"; PRI image B0..BF "P3"
  Bytes preference = {2, ORLO_IMAGE_MODEM};
  for (int i = 0; i < 16; ++i) preference.push_back(static_cast<uint8_t>(0xA0 + i));
  preference.insert(preference.end(), {2, 'M', '3', ORLO_IMAGE_PRI});
  for (int i = 0; i < 16; ++i) preference.push_back(static_cast<uint8_t>(0xB0 + i));
  preference.insert(preference.end(), {2, 'P', '3'});
  ASSERT_FALSE(orlo::Firmware().preferenceRequests.empty());
  EXPECT_EQ(orlo::Firmware().preferenceRequests.back(), preference);

  // The reset brings the module back in download mode; the download driver
  // takes the images of \FwTree\alpha\3.
  ASSERT_TRUE(mod::WaitForDownload([](const mod::DownloadState& s) { return s.closed; }, 60000))
      << "the download did not finish";
  const mod::DownloadState download = mod::Download();
  ASSERT_EQ(download.images.size(), 2u);
  EXPECT_EQ(download.images[0], (std::pair<uint8_t, Bytes>{0x05, Bytes(m_amss.begin(), m_amss.end() - 8)}));
  EXPECT_EQ(download.images[1], (std::pair<uint8_t, Bytes>{0x0D, m_uqcn}));
  EXPECT_EQ(download.badFrames, 0u);
}

TEST_F(ImagePickerEndToEnd, ForceDownloadHandsTheFolderToTheFirmwareUpgrade) {
  const PROCESS_INFORMATION info = Start();
  screen::Window page = screen::WaitForWindow(u"Orlo Firmware Carrier Select");
  ASSERT_TRUE(page);
  ASSERT_TRUE(page[IDC_IMGP_FORCE].Click());
  EXPECT_EQ(QdlDword(IMGP_FORCE_VALUE), std::optional<DWORD>(1));
  ASSERT_TRUE(page[IDC_IMGP_CARRIERS].Pick(u"Brindle Global"));
  ASSERT_TRUE(page[IDC_IMGP_SWITCH].Click());
  EXPECT_EQ(WaitForEnd(info), 0u);
  EXPECT_EQ(orlo::Firmware().upgradePaths, std::vector<std::u16string>{u"\\FwTree\\alpha\\3"});
  EXPECT_TRUE(orlo::CallsTo("SetImagesPreference").empty());
  EXPECT_EQ(QdlDword(IMGP_CARRIER_INDEX_VALUE), std::optional<DWORD>(3));
}

TEST_F(ImagePickerEndToEnd, APreferenceTheModuleRefusesStillTakesItOfflineAndResetsIt) {
  // The module already holds the carrier's images and refuses the
  // preference: the switch goes on with the offline-and-reset cycle.
  ASSERT_TRUE(orlo::ForceNext("SetImagesPreference", orlo::kStatusGeneralFailure));
  const PROCESS_INFORMATION info = Start();
  screen::Window page = screen::WaitForWindow(u"Orlo Firmware Carrier Select");
  ASSERT_TRUE(page);
  ASSERT_TRUE(page[IDC_IMGP_CARRIERS].Pick(u"Brindle Global"));
  ASSERT_TRUE(page[IDC_IMGP_SWITCH].Click());
  EXPECT_EQ(WaitForEnd(info), 0u);
  const std::vector<host::window::MessageBoxRecord> boxes = host::window::MessageBoxLog();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().text, u"Firmware will update, Application will exit");
  EXPECT_EQ(boxes.back().caption, u"Note");
  EXPECT_EQ(QdlText(IMGP_LOCATION_VALUE), std::optional<std::u16string>(u"\\FwTree\\alpha"));
  EXPECT_EQ(QdlDword(IMGP_CARRIER_INDEX_VALUE), std::optional<DWORD>(3));
  const std::vector<orlo::Call> power = orlo::CallsTo("SetPower");
  ASSERT_EQ(power.size(), 2u);
  EXPECT_EQ(power[0].args[0], orlo::kPowerOffline);
  EXPECT_EQ(power[1].args[0], orlo::kPowerReset);
  // The module comes back in its normal mode, reachable over QMI.
  ExpectBackAndAnsweringQmi();
}

TEST_F(ImagePickerEndToEnd, AFailedSwitchLeavesTheDialogOpen) {
  // The module does not go offline: the error is shown and the dialog stays.
  ASSERT_TRUE(orlo::ForceNext("SetPower", orlo::kStatusGeneralFailure));
  const PROCESS_INFORMATION info = Start();
  screen::Window page = Switch(u"Brindle Global");
  ASSERT_TRUE(page);
  const host::window::MessageBoxRecord box = LastBox();
  EXPECT_EQ(box.caption, u"Error");
  EXPECT_EQ(box.text, u"Failed to put the modem to offline mode");
  EXPECT_EQ(orlo::CallsTo("SetPower").size(), 1u);
  EXPECT_TRUE(page.Visible());
  ASSERT_TRUE(page[IDCANCEL].Click());
  EXPECT_EQ(WaitForEnd(info), 0u);
}

// A switch that fails at any step after the carrier's values were written
// puts back the values it found: the module keeps its images, so the download
// driver and the activation program must go on reading the module's own.
TEST_F(ImagePickerEndToEnd, AFailedSwitchPutsBackTheValuesItFound) {
  struct Case {
    const char* name;
    bool force = false;                      // Force Download ticked
    const char16_t* missingFile = nullptr;   // an image file of \FwTree\alpha\3 taken away
    const char16_t* missingValue = nullptr;  // a QDL value taken away
    std::vector<std::pair<const char*, ULONG>> refused;  // module functions whose next call fails, and how
    bool resetFails = false;                 // the second SetPower (the reset) answers a failure
    const char16_t* text;                    // the error shown
  };
  const Case cases[] = {
      {.name = "the PRI image is missing", .missingFile = u"uqcn.mbn", .text = u"Filename/Path Not Found"},
      {.name = "the forced upgrade is refused",
       .force = true,
       .refused = {{"UpgradeFirmware2kW", orlo::kStatusModuleBusy}},
       .text = u"Unknown Error"},
      {.name = "no PRIBuildID", .missingValue = u"PRIBuildID3",
       .text = u"Cannot perform a carrier switch. Previous carrier PRIBuildID not found"},
      {.name = "a refused preference, then the offline step fails",
       .refused = {{"SetImagesPreference", orlo::kStatusGeneralFailure}, {"SetPower", orlo::kStatusGeneralFailure}},
       .text = u"Failed to put the modem to offline mode"},
      {.name = "the reset fails", .resetFails = true, .text = u"Failed to reset the modem"},
  };
  const std::filesystem::path folder = std::filesystem::path(host::files::Root()) / "FwTree" / "alpha" / "3";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::window::ResetMessageBoxes();
    orlo::ClearForced();
    // What an earlier switch left: the values the failed switch must keep.
    imgptest::SetQdlText(IMGP_LOCATION_VALUE, u"\\FwTree\\alpha2");
    imgptest::SetQdlDword(IMGP_CARRIER_INDEX_VALUE, 6);
    imgptest::SetQdlDword(IMGP_FORCE_VALUE, c.force ? 1 : 0);
    WriteHostFile(folder / "amss.mbn", m_amss);
    WriteHostFile(folder / "uqcn.mbn", m_uqcn);
    if (c.missingFile) std::filesystem::remove(folder / std::filesystem::path(c.missingFile));
    const std::optional<std::u16string> missingValue =
        c.missingValue ? QdlText(c.missingValue) : std::optional<std::u16string>();
    if (c.missingValue) {
      HKEY hKey = nullptr;
      ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, IMGP_QDL_KEY, 0, 0, &hKey), ERROR_SUCCESS);
      RegDeleteValueW(hKey, c.missingValue);
      RegCloseKey(hKey);
    }
    for (const auto& [function, status] : c.refused) ASSERT_TRUE(orlo::ForceNext(function, status));
    if (c.resetFails) {
      ASSERT_TRUE(orlo::ForceNext("SetPower", orlo::kStatusOk));
      ASSERT_TRUE(orlo::ForceNext("SetPower", orlo::kStatusGeneralFailure));
    }

    const PROCESS_INFORMATION info = Start();
    screen::Window page = Switch(u"Brindle Global");
    ASSERT_TRUE(page);
    const host::window::MessageBoxRecord box = LastBox();
    EXPECT_EQ(box.caption, u"Error");
    EXPECT_EQ(box.text, c.text);
    EXPECT_EQ(QdlText(IMGP_LOCATION_VALUE), std::optional<std::u16string>(u"\\FwTree\\alpha2"));
    EXPECT_EQ(QdlDword(IMGP_CARRIER_INDEX_VALUE), std::optional<DWORD>(6));
    ASSERT_TRUE(page[IDCANCEL].Click());
    EXPECT_EQ(WaitForEnd(info), 0u);
    if (missingValue) imgptest::SetQdlText(c.missingValue, *missingValue);
  }
}

TEST_F(ImagePickerEndToEnd, ARootTypedWithASeparatorAtItsEndIsTheSameRoot) {
  const PROCESS_INFORMATION info = Start();
  screen::Window page = screen::WaitForWindow(u"Orlo Firmware Carrier Select");
  ASSERT_TRUE(page);
  ASSERT_TRUE(page[IDC_IMGP_FORCE].Click());
  ASSERT_TRUE(page[IDC_IMGP_ROOT].Replace(u"\\FwTree\\"));
  EXPECT_EQ(QdlText(IMGP_ROOT_VALUE), std::optional<std::u16string>(u"\\FwTree\\"));
  ASSERT_TRUE(page[IDC_IMGP_CARRIERS].Pick(u"Brindle Global"));
  ASSERT_TRUE(page[IDC_IMGP_SWITCH].Click());
  EXPECT_EQ(WaitForEnd(info), 0u);
  EXPECT_EQ(orlo::Firmware().upgradePaths, std::vector<std::u16string>{u"\\FwTree\\alpha\\3"});
  EXPECT_EQ(QdlText(IMGP_LOCATION_VALUE), std::optional<std::u16string>(u"\\FwTree\\alpha"));
}

TEST_F(ImagePickerEndToEnd, ForceDownloadShowsWhatSwitchWillDo) {
  // A value that is not a four-byte DWORD forces the download when Switch
  // reads it: the box shows it ticked, and the value is left as it is.
  struct Case {
    const char* name;
    std::vector<BYTE> bytes;
  };
  const Case cases[] = {
      {"one byte 0", {0}},
      {"eight bytes 0", {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orlo::ClearCalls();
    imgptest::SetQdlBytes(IMGP_FORCE_VALUE, REG_DWORD, c.bytes);
    const size_t before = orlo::Firmware().upgradePaths.size();
    const PROCESS_INFORMATION info = Start();
    screen::Window page = screen::WaitForWindow(u"Orlo Firmware Carrier Select");
    ASSERT_TRUE(page);
    EXPECT_TRUE(page[IDC_IMGP_FORCE].Checked());
    EXPECT_EQ(imgptest::QdlBytes(IMGP_FORCE_VALUE), std::make_optional(std::make_pair(DWORD{REG_DWORD}, c.bytes)));
    ASSERT_TRUE(page[IDC_IMGP_CARRIERS].Pick(u"Brindle Global"));
    ASSERT_TRUE(page[IDC_IMGP_SWITCH].Click());
    EXPECT_EQ(WaitForEnd(info), 0u);
    EXPECT_EQ(orlo::Firmware().upgradePaths.size(), before + 1) << "the download was forced";
    EXPECT_TRUE(orlo::CallsTo("SetImagesPreference").empty());
  }
  // A missing value is written 0 at start and shown unticked.
  HKEY hKey = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, IMGP_QDL_KEY, 0, 0, &hKey), ERROR_SUCCESS);
  RegDeleteValueW(hKey, IMGP_FORCE_VALUE);
  RegCloseKey(hKey);
  const PROCESS_INFORMATION info = Start();
  screen::Window page = screen::WaitForWindow(u"Orlo Firmware Carrier Select");
  ASSERT_TRUE(page);
  EXPECT_FALSE(page[IDC_IMGP_FORCE].Checked());
  EXPECT_EQ(QdlDword(IMGP_FORCE_VALUE), std::optional<DWORD>(0));
  ASSERT_TRUE(page[IDCANCEL].Click());
  EXPECT_EQ(WaitForEnd(info), 0u);
}

}  // namespace
