// End to end on the whole handset of the repository's configuration (the
// radio driver with its board, the module on the USB bus with usbmodem and
// the download driver), its clock moved by hand: the user switches the
// module to another carrier's firmware with imagepicker; the module restarts
// in its download mode, takes the carrier's images and comes back, and with
// no user action it is online, the driver's session is up, the registration
// reads home and a call is placed and hung up. A switch that fails after the
// module took the new preference leaves the module's preference and the
// registry values naming one carrier's images, which the next reset loads,
// and leaves the module online: a call is placed before that reset. No
// folder of the tree is the generic "6", so a download that would fall back
// to it fails instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <host/debug.h>
#include <host/files.h>
#include <host/orloapi.h>
#include <host/orloapi_tools.h>
#include <host/screen.h>
#include <host/usbmodule.h>
#include <host/window.h>
#include <orlotools.h>
#include <windows.h>

#include "imagepicker.h"
#include "imagepicker_ids.h"
#include "qdl_values.h"
#include "whole_handset.h"

namespace orlo = host::orloapi;
namespace mod = host::usbmodule;
namespace screen = host::screen;

namespace {

using Bytes = std::vector<uint8_t>;
using imgptest::QdlDword;
using imgptest::QdlText;

// The firmware tree's root, the switch setting and the image ids of carrier
// indexes 3 and 4. Carrier 4's build ids are longer than carrier 3's, so its
// preference list has another size (a test refuses it alone by its size).
const char kQdl[] =
    "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\QDL]\n"
    "\"FwRootLocation\"=\"\\\\FwTree\"\n"
    "\"ForceFWDownload\"=dword:00000000\n"
    "\"ModemImageID3\"=\"A0A1A2A3A4A5A6A7A8A9AAABACADAEAF\"\n"
    "\"ModemBuildID3\"=\"M3\"\n"
    "\"PRIImageID3\"=\"B0B1B2B3B4B5B6B7B8B9BABBBCBDBEBF\"\n"
    "\"PRIBuildID3\"=\"P3\"\n"
    "\"ModemImageID4\"=\"C0C1C2C3C4C5C6C7C8C9CACBCCCDCECF\"\n"
    "\"ModemBuildID4\"=\"M4.1\"\n"
    "\"PRIImageID4\"=\"D0D1D2D3D4D5D6D7D8D9DADBDCDDDEDF\"\n"
    "\"PRIBuildID4\"=\"P4.1\"\n";

// The preference lists those ids make (worked out by hand): two images; the
// modem image (type 0), its 16 id bytes, build id "M3" or "M4.1"; the PRI
// image (type 1), its 16 id bytes, build id "P3" or "P4.1".
Bytes Carrier3List() {
  Bytes list = {2, 0};
  for (int i = 0; i < 16; ++i) list.push_back(static_cast<uint8_t>(0xA0 + i));
  list.insert(list.end(), {2, 'M', '3', 1});
  for (int i = 0; i < 16; ++i) list.push_back(static_cast<uint8_t>(0xB0 + i));
  list.insert(list.end(), {2, 'P', '3'});
  return list;
}
Bytes Carrier4List() {
  Bytes list = {2, 0};
  for (int i = 0; i < 16; ++i) list.push_back(static_cast<uint8_t>(0xC0 + i));
  list.insert(list.end(), {4, 'M', '4', '.', '1', 1});
  for (int i = 0; i < 16; ++i) list.push_back(static_cast<uint8_t>(0xD0 + i));
  list.insert(list.end(), {4, 'P', '4', '.', '1'});
  return list;
}

void WriteHostFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class ImagePickerOnTheHandset : public e2e::WholeHandsetTest {};

TEST_F(ImagePickerOnTheHandset, ASwitchLeavesTheModuleInServiceOnTheNewCarriersImages) {
  BootHandset(kQdl);
  // The firmware tree in the handset's storage: one carrier, index 3.
  const std::filesystem::path root = std::filesystem::path(host::files::Root()) / "FwTree";
  WriteHostFile(root / "alpha" / "3" / "amss.mbn", Bytes(6000, 0x31));
  WriteHostFile(root / "alpha" / "3" / "uqcn.mbn", Bytes(700, 0x4C));
  const std::string carriers = "alpha,3,Brindle Global;";
  WriteHostFile(root / "carrier.txt", Bytes(carriers.begin(), carriers.end()));
  // The module runs the images of carrier 'D' (its PRI build id says so).
  Bytes running = {1, ORLO_IMAGE_PRI};
  for (int i = 0; i < ORLO_IMAGE_ID_BYTES; ++i) running.push_back(0xEE);
  running.insert(running.end(), {6, 'U', 'Q', 'S', 'U', 'D', '1'});
  orlo::SetImagePreferenceList(running);

  const size_t from = m_session.Count();
  std::u16string line;
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessW(u"\\Windows\\imagepicker.exe", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             nullptr, &info));
  screen::Window page = screen::WaitForWindow(u"Orlo Firmware Carrier Select");
  ASSERT_TRUE(page);
  EXPECT_EQ(page[IDC_IMGP_CURRENT].Text(), u"Brindle");
  ASSERT_TRUE(page[IDC_IMGP_CARRIERS].Pick(u"Brindle Global"));
  ASSERT_TRUE(page[IDC_IMGP_SWITCH].Click());
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 120000), WAIT_OBJECT_0);
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
  const std::vector<host::window::MessageBoxRecord> boxes = host::window::MessageBoxLog();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().text, u"Firmware will update, Application will exit");

  // The module came back in its normal mode with the carrier's images, and
  // into service by itself.
  ExpectInServiceWithoutUserAction(from, true);
  EXPECT_TRUE(mod::Download().closed) << "the download driver loaded the images";
  EXPECT_EQ(mod::Download().images.size(), 2u);
  EXPECT_FALSE(mod::Usb().download);
  EXPECT_FALSE(orlo::ImagesPending());
}

// The module runs carrier 4's images (FirmwareLocation \FwTree\beta,
// CarrierIndex 4); the user switches it to carrier 3, and a step after the
// module took carrier 3's preference fails. The user is told, and with no
// user action the module is online and a call is placed (when the module took
// the offline step and refused the reset, it was put back online, and the
// radio driver brought it up again: the values the switch left are read once
// that bring-up is over); then the radio driver resets the module (as a
// service screen's save does). The module comes back in its download mode,
// and the download driver loads the images of the carrier FirmwareLocation
// and CarrierIndex name, which the module's preference names too; the module
// then comes back in service. Neither carrier's folder is the generic "6" and,
// but in one row, the module's own carrier (id 5) has no folder of its
// firmware carrier index (1) in the tree: a download that looks anywhere else
// finds nothing. In that row alpha holds index 1's folder beside index 3's,
// as a carrier's folder holds one folder per index: the bring-up still leaves
// CarrierIndex at the index the module's preference names.
TEST_F(ImagePickerOnTheHandset, AFailedSwitchLeavesTheModuleInServiceAndTheNextResetTheImagesTheRegistryNames) {
  struct Case {
    const char* name;
    bool resetFails = false;      // the reset fails (the offline step passed); otherwise the offline step fails
    bool offlineTaken = false;    // the module took the offline step (else it only answered it)
    bool previousUnread = false;  // the module does not answer its preference when Switch reads it
    bool noPrevious = false;      // the module holds no preference before the switch
    bool putBackRefused = false;  // the module refuses the previous preference when it is given back
    bool runningIndexFolder = false;  // alpha also holds a folder of the running carrier's index (1)
    const char16_t* text;         // the error shown
    bool carrier3 = false;        // the values and the preference stay carrier 3's; otherwise they are carrier 4's
    const char* log;              // the line that says which was done
    const char* onlineLog = nullptr;  // the line that says the module was put back online
  };
  const Case cases[] = {
      {.name = "the offline step fails",
       .text = u"Failed to put the modem to offline mode",
       .log = "previous image preference put back"},
      {.name = "the reset fails",
       .resetFails = true,
       .text = u"Failed to reset the modem",
       .log = "previous image preference put back"},
      {.name = "the module goes offline and refuses the reset",
       .resetFails = true,
       .offlineTaken = true,
       .text = u"Failed to reset the modem",
       .log = "previous image preference put back",
       .onlineLog = "Modem put back online"},
      {.name = "the offline step fails, the previous preference unread",
       .previousUnread = true,
       .text = u"Failed to put the modem to offline mode",
       .carrier3 = true,
       .log = "left at the image preference the module holds"},
      {.name = "the reset fails on a module that held no preference",
       .resetFails = true,
       .noPrevious = true,
       .text = u"Failed to reset the modem",
       .carrier3 = true,
       .log = "left at the image preference the module holds"},
      {.name = "the module goes offline and refuses the reset, the previous preference unread",
       .resetFails = true,
       .offlineTaken = true,
       .previousUnread = true,
       .text = u"Failed to reset the modem",
       .carrier3 = true,
       .log = "left at the image preference the module holds",
       .onlineLog = "Modem put back online"},
      {.name = "the module goes offline and refuses the reset and the previous preference",
       .resetFails = true,
       .offlineTaken = true,
       .putBackRefused = true,
       .text = u"Failed to reset the modem",
       .carrier3 = true,
       .log = "left at the image preference the module holds",
       .onlineLog = "Modem put back online"},
      {.name = "the module goes offline and refuses the reset and the previous preference, alpha holding index 1 too",
       .resetFails = true,
       .offlineTaken = true,
       .putBackRefused = true,
       .runningIndexFolder = true,
       .text = u"Failed to reset the modem",
       .carrier3 = true,
       .log = "left at the image preference the module holds",
       .onlineLog = "Modem put back online"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BootHandset(kQdl);
    const std::filesystem::path root = std::filesystem::path(host::files::Root()) / "FwTree";
    const Bytes amss3(6000, 0x31), uqcn3(700, 0x4C), amss4(5000, 0x01), uqcn4(500, 0x02);
    WriteHostFile(root / "alpha" / "3" / "amss.mbn", amss3);
    WriteHostFile(root / "alpha" / "3" / "uqcn.mbn", uqcn3);
    WriteHostFile(root / "beta" / "4" / "amss.mbn", amss4);
    WriteHostFile(root / "beta" / "4" / "uqcn.mbn", uqcn4);
    if (c.runningIndexFolder) {
      // The images of the module's running carrier (id 5, index 1) in the
      // chosen carrier's folder, as a carrier folder holds one folder per
      // index: they are not the ones the module's preference names.
      WriteHostFile(root / "alpha" / "1" / "amss.mbn", Bytes(4000, 0x11));
      WriteHostFile(root / "alpha" / "1" / "uqcn.mbn", Bytes(400, 0x12));
    }
    const std::string carriers = "beta,4,Ostrel Home;alpha,3,Brindle Global;";
    WriteHostFile(root / "carrier.txt", Bytes(carriers.begin(), carriers.end()));
    imgptest::SetQdlText(IMGP_LOCATION_VALUE, u"\\FwTree\\beta");
    imgptest::SetQdlDword(IMGP_CARRIER_INDEX_VALUE, 4);
    orlo::SetImagePreferenceList(c.noPrevious ? Bytes{} : Carrier4List());

    std::u16string line;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(u"\\Windows\\imagepicker.exe", line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, nullptr, &info));
    screen::Window page = screen::WaitForWindow(u"Orlo Firmware Carrier Select");
    ASSERT_TRUE(page);
    if (c.previousUnread) {
      ASSERT_TRUE(orlo::ForceNext("GetImagesPreference", orlo::kStatusGeneralFailure));
    }
    if (c.putBackRefused) {
      // The put-back alone: its list is carrier 4's, of another size than
      // carrier 3's (the first argument is the list's size).
      ASSERT_TRUE(orlo::ForceNextWith("SetImagesPreference", Carrier4List().size(), orlo::kStatusGeneralFailure));
    }
    if (c.offlineTaken) {
      ASSERT_TRUE(orlo::ForceNextWith("SetPower", orlo::kPowerReset, orlo::kStatusGeneralFailure));
    } else {
      if (c.resetFails) {
        ASSERT_TRUE(orlo::ForceNext("SetPower", orlo::kStatusOk));
      }
      ASSERT_TRUE(orlo::ForceNext("SetPower", orlo::kStatusGeneralFailure));
    }
    size_t heard = m_session.Count();
    host::debug::StartCapture();
    ASSERT_TRUE(page[IDC_IMGP_CARRIERS].Pick(u"Brindle Global"));
    ASSERT_TRUE(page[IDC_IMGP_SWITCH].Click());
    std::vector<std::string> lines = host::debug::TakeCaptured();
    host::debug::StopCapture();
    const std::vector<host::window::MessageBoxRecord> boxes = host::window::MessageBoxLog();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().caption, u"Error");
    EXPECT_EQ(boxes.back().text, c.text);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.find(c.log) != std::string::npos; }))
        << c.log;
    if (c.onlineLog) {
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                              [&](const std::string& l) { return l.find(c.onlineLog) != std::string::npos; }))
          << c.onlineLog;
      // The module came back online: the driver's bring-up ran again, to its
      // last report.
      ASSERT_TRUE(m_session.Next(RIL_NOTIFY_PRIVACYCHANGED, &heard)) << "the driver did not bring the module up again";
    }
    const Bytes list = c.carrier3 ? Carrier3List() : Carrier4List();
    const std::u16string location = c.carrier3 ? u"\\FwTree\\alpha" : u"\\FwTree\\beta";
    EXPECT_EQ(QdlText(IMGP_LOCATION_VALUE), std::optional<std::u16string>(location));
    EXPECT_EQ(QdlDword(IMGP_CARRIER_INDEX_VALUE), std::optional<DWORD>(c.carrier3 ? 3 : 4));
    EXPECT_EQ(orlo::Firmware().imagePreference, list);
    ASSERT_TRUE(page[IDCANCEL].Click());
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 120000), WAIT_OBJECT_0);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    // The handset is in service as the switch found it: a call is placed.
    ExpectInServiceWithoutUserAction(m_session.Count(), false);

    // The driver resets the module; in its download mode it is given the
    // images of the registry's carrier, the last 8 bytes of amss.mbn left out.
    const size_t from = m_session.Count();
    EXPECT_EQ(Ask(RIL_SetEquipmentState(m_ril, RIL_EQSTATE_UNKNOWN)).code, static_cast<DWORD>(RIL_RESULT_OK));
    ASSERT_TRUE(mod::WaitForDownload([](const mod::DownloadState& s) { return s.closed; }, 60000))
        << "the download did not finish; module power mode " << orlo::PowerMode();
    const Bytes& amss = c.carrier3 ? amss3 : amss4;
    const Bytes& uqcn = c.carrier3 ? uqcn3 : uqcn4;
    const mod::DownloadState download = mod::Download();
    ASSERT_EQ(download.images.size(), 2u);
    EXPECT_EQ(download.images[0], (std::pair<uint8_t, Bytes>{0x05, Bytes(amss.begin(), amss.end() - 8)}));
    EXPECT_EQ(download.images[1], (std::pair<uint8_t, Bytes>{0x0D, uqcn}));
    EXPECT_EQ(orlo::Firmware().imagePreference, list) << "the images went in under another carrier's ids";
    ExpectInServiceWithoutUserAction(from, true);
    TearDown();
  }
}

}  // namespace
