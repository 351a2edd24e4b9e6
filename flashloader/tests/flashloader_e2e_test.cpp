// End to end: the handset boots from its configuration with the USB host
// stack running; a program switches the radio on; the board powers the module,
// which comes onto the bus in download mode; the USB stack loads flashloader,
// which downloads the carrier's images from the firmware tree; the module
// holds them byte for byte, restarts in its normal mode and the session comes
// up.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include <windows.h>

#include <host/clock.h>
#include <host/devmgr.h>
#include <host/files.h>
#include <host/oemaux.h>
#include <host/orloapi.h>
#include <host/registry.h>
#include <host/usb.h>
#include <host/usbmodule.h>
#include <ril.h>

namespace {

namespace mod = host::usbmodule;
using Bytes = std::vector<uint8_t>;

// The firmware the carrier tool chose: carrier index 2 under \Firmware; the
// USB layer's record of the module for the bridge; the board's line goes off
// first at power-off.
const char kAdditions[] =
    "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\QDL]\n"
    "\"FirmwareLocation\"=\"\\\\Firmware\"\n"
    "\"CarrierIndex\"=dword:00000002\n"
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc]\n"
    "\"DeviceID\"=\"USB\\\\VID_3D21&PID_9001\\\\0001\"\n"
    "[HKEY_CURRENT_USER\\Software\\Halvard Inc\\RIL\\PowerControl]\n"
    "\"ModemPowerOffSmartly\"=dword:00000001\n";

struct Heard {
  std::mutex mutex;
  std::condition_variable changed;
  bool ready = false;
};

void OnResult(DWORD, HRESULT, const void*, DWORD, DWORD_PTR) {}

void OnNotify(DWORD dwCode, const void* lpData, DWORD cbData, DWORD_PTR dwParam) {
  if (dwCode != RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED || cbData < sizeof(RILEQUIPMENTSTATE)) return;
  RILEQUIPMENTSTATE state;
  std::memcpy(&state, lpData, sizeof(state));
  Heard* heard = reinterpret_cast<Heard*>(dwParam);
  {
    std::lock_guard<std::mutex> lock(heard->mutex);
    if (state.dwReadyState & RIL_READYSTATE_INITIALIZED) heard->ready = true;
  }
  heard->changed.notify_all();
}

Bytes ImageBytes(size_t size, uint8_t salt) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(salt ^ (i * 13));
  return bytes;
}

void WriteImage(const std::string& name, const Bytes& bytes) {
  const std::filesystem::path folder = std::filesystem::path(host::files::Root()) / "Firmware" / "2";
  std::filesystem::create_directories(folder);
  std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class FlashE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::registry::Reset();
    host::orloapi::Reset();
    host::oemaux::Reset();
    std::ifstream config(FLASHLOADER_HANDSET_CONFIG);
    std::ostringstream text;
    text << config.rdbuf();
    ASSERT_FALSE(text.str().empty()) << "the handset configuration is missing";
    std::string error;
    ASSERT_TRUE(host::registry::LoadText(text.str() + kAdditions, &error)) << error;
    host::usb::Start();
    host::usb::ResetControls();
    mod::ResetUsb();
    mod::ResetDownload();
    m_presence = CreateEventW(NULL, TRUE, FALSE, u"activelow_vekmdmreset_signal");
    host::devmgr::StartBuiltins();
    // Time runs twice as fast once the drivers have started (on the real
    // clock): the module's boot passes quickly, while the driver's 10 s
    // answer time-out stays far above a loaded machine's delays.
    host::clock::SetScaled(2);
  }
  void TearDown() override {
    // The module leaves the bus first, as at the handset's shutdown.
    mod::Remove();
    host::usb::WaitIdle();
    host::devmgr::StopAll();
    host::usb::Stop();
    if (m_presence) CloseHandle(m_presence);
    host::orloapi::Reset();
    host::registry::Reset();
    host::clock::SetReal();
  }
  HANDLE m_presence = NULL;
};

TEST_F(FlashE2ETest, ACarriersImagesAreDownloadedIntoTheModuleInDownloadMode) {
  const Bytes amss = ImageBytes(70000, 0x11);  // more than one 65535-byte chunk
  const Bytes apps = ImageBytes(4096, 0x22);   // a multiple of the 512-byte packet
  const Bytes uqcn = ImageBytes(777, 0x7E);
  WriteImage("amss.mbn", amss);
  WriteImage("apps.mbn", apps);
  WriteImage("uqcn.mbn", uqcn);
  // The module will start in its download mode.
  mod::ConfigureUsb({.productId = mod::kDownloadProductId, .download = true});

  Heard heard;
  HRIL hRil = NULL;
  ASSERT_EQ(RIL_Initialize(1, OnResult, OnNotify, RIL_NCLASS_ALL, reinterpret_cast<DWORD_PTR>(&heard), &hRil), S_OK);
  ASSERT_GT(RIL_SetEquipmentState(hRil, RIL_EQSTATE_FULL), 0);

  ASSERT_TRUE(mod::WaitForDownload([](const mod::DownloadState& s) { return s.closed; }, 60000))
      << "the download did not finish";
  const mod::DownloadState s = mod::Download();
  EXPECT_EQ(s.helloVersions, (Bytes{5}));
  ASSERT_EQ(s.images.size(), 3u);
  EXPECT_EQ(s.images[0], (std::pair<uint8_t, Bytes>{0x05, Bytes(amss.begin(), amss.end() - 8)}));
  EXPECT_EQ(s.images[1], (std::pair<uint8_t, Bytes>{0x06, apps}));
  EXPECT_EQ(s.images[2], (std::pair<uint8_t, Bytes>{0x0D, uqcn}));
  EXPECT_EQ(s.badFrames, 0u);

  // The module restarts in its normal mode; the USB layer's presence signal
  // (set here for it) ends the board's wait and the session comes up.
  host::orloapi::WaitIdle();
  ASSERT_TRUE(host::usb::WaitIdle());
  EXPECT_EQ(mod::Usb().productId, mod::kDefaultProductId);
  EXPECT_FALSE(mod::Usb().download);
  SetEvent(m_presence);
  std::unique_lock<std::mutex> lock(heard.mutex);
  EXPECT_TRUE(heard.changed.wait_for(lock, std::chrono::seconds(60), [&] { return heard.ready; }))
      << "the session did not come up";
  lock.unlock();
  EXPECT_EQ(RIL_Deinitialize(hRil), S_OK);
}

}  // namespace
