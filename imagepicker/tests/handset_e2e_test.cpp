// End to end on the whole handset of the repository's configuration (the
// radio driver with its board, the module on the USB bus with usbmodem and
// the download driver), its clock moved by hand: the user switches the
// module to another carrier's firmware with imagepicker; the module restarts
// in its download mode, takes the carrier's images and comes back, and with
// no user action it is online, the driver's session is up, the registration
// reads home and a call is placed and hung up.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <host/files.h>
#include <host/orloapi.h>
#include <host/orloapi_tools.h>
#include <host/screen.h>
#include <host/usbmodule.h>
#include <host/window.h>
#include <orlotools.h>
#include <windows.h>

#include "imagepicker_ids.h"
#include "whole_handset.h"

namespace orlo = host::orloapi;
namespace mod = host::usbmodule;
namespace screen = host::screen;

namespace {

using Bytes = std::vector<uint8_t>;

// The firmware tree's root, the switch setting and the image ids of carrier
// index 3.
const char kQdl[] =
    "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\QDL]\n"
    "\"FwRootLocation\"=\"\\\\FwTree\"\n"
    "\"ForceFWDownload\"=dword:00000000\n"
    "\"ModemImageID3\"=\"A0A1A2A3A4A5A6A7A8A9AAABACADAEAF\"\n"
    "\"ModemBuildID3\"=\"M3\"\n"
    "\"PRIImageID3\"=\"B0B1B2B3B4B5B6B7B8B9BABBBCBDBEBF\"\n"
    "\"PRIBuildID3\"=\"P3\"\n";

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

}  // namespace
