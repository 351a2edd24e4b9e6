// End to end: the handset boots from its configuration with the simulated
// module on the USB bus; usbmodem, loaded by the host stack, brings the
// module's devices up and signals its presence; the module leaves the bus and
// comes back, twice, and the handset shuts down.
//
// The radio driver is left out of this boot (its own end-to-end tests run it),
// so that what runs here is the host stack, the module and usbmodem alone.
// The host clock runs ten times faster than real time; nothing here waits for
// a time-out.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "host/clock.h"
#include "host/debug.h"
#include "host/devmgr.h"
#include "host/files.h"
#include "host/launcher.h"
#include "host/orloapi.h"
#include "host/usb.h"
#include "host/usbmodule.h"
#include "windows.h"

namespace {

const char16_t kPresence[] = u"activelow_vekmdmreset_signal";

class UsbModemE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::clock::SetScaled(10);
    std::ifstream file(USBMODEM_HANDSET_CONFIG);
    std::stringstream text;
    text << file.rdbuf();
    // The radio driver is not started by this boot.
    text << "\n[HKEY_LOCAL_MACHINE\\Drivers\\Builtin\\RIL]\n\"Flags\"=dword:00000004\n";
    // A folder of the test's own: tests of this program may run side by side.
    const std::string root =
        host::files::Root() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    m_config = root + "/usbmodem-e2e.reg";
    std::filesystem::create_directories(root);
    std::ofstream(m_config) << text.str();
    host::debug::StartCapture();
    host::debug::TakeCaptured();  // what an earlier test's shutdown left
    std::string error;
    ASSERT_TRUE(host::launcher::Boot(m_config, root + "/handset", &error)) << error;
    m_presence = CreateEventW(nullptr, TRUE, FALSE, kPresence);
  }
  void TearDown() override {
    std::string error;
    EXPECT_TRUE(host::launcher::Shutdown(&error)) << error;
    host::debug::StopCapture();
    CloseHandle(m_presence);
    host::orloapi::Insert();
    host::clock::SetReal();
  }

  static std::vector<std::u16string> Devices() {
    std::vector<std::u16string> names;
    for (const auto& d : host::devmgr::ListDevices())
      if (!d.name.empty()) names.push_back(d.name);
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::u16string DeviceId() {
    HKEY key = nullptr;
    WCHAR text[64] = {};
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Halvard Inc", 0, KEY_READ, &key) == ERROR_SUCCESS) {
      DWORD size = sizeof(text) - sizeof(WCHAR);
      RegQueryValueExW(key, u"DeviceID", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
      RegCloseKey(key);
    }
    return text;
  }
  // Lines logged since the last call that contain `text`.
  size_t Logged(const std::string& text) {
    for (std::string& line : host::debug::TakeCaptured()) m_lines.push_back(std::move(line));
    size_t n = 0;
    for (const std::string& line : m_lines) n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
  }
  bool Present() const { return WaitForSingleObject(m_presence, 0) == WAIT_OBJECT_0; }

  void ExpectAttached() {
    ASSERT_TRUE(host::usb::WaitIdle());
    EXPECT_EQ(host::usb::Owner(), u"usbmodem");
    EXPECT_TRUE(Present());
    EXPECT_EQ(Devices(), (std::vector<std::u16string>{u"QMI1:", u"VEK2:", u"VEK3:", u"VEK9:", u"WMP9:"}));
    EXPECT_EQ(DeviceId(), u"VID_3D21&PID_9001");
  }
  void ExpectRemoved() {
    ASSERT_TRUE(host::usb::WaitIdle());
    EXPECT_EQ(host::usb::Owner(), u"");
    EXPECT_FALSE(Present());
    EXPECT_EQ(Devices(), std::vector<std::u16string>{u"WMP9:"});  // the dial-up port stays, closed
    EXPECT_EQ(DeviceId(), u"");
  }

  std::string m_config;
  HANDLE m_presence = nullptr;
  std::vector<std::string> m_lines;
};

TEST_F(UsbModemE2eTest, ModuleAttachesLeavesAndComesBackWithoutLeftovers) {
  ExpectAttached();
  EXPECT_EQ(Logged("usbmodem USBDeviceAttach: Set device notification event successfully."), 1u);
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(host::usbmodule::Remove());
    ExpectRemoved();
    EXPECT_FALSE(host::orloapi::IsPresent());  // the module is gone for the OrloApi path too
    // Every block of the driver was given back, and no thread had to be waited out.
    EXPECT_EQ(Logged("gMemoryCounter = 0 bytes"), static_cast<size_t>(round));
    EXPECT_EQ(Logged("exit timeout"), 0u);

    ASSERT_TRUE(host::usbmodule::Attach());
    ExpectAttached();
    EXPECT_TRUE(host::orloapi::IsPresent());
    EXPECT_EQ(Logged("Set device notification event successfully."), static_cast<size_t>(round + 1));
  }
}

// The AT and dial-up data port: a command line written to "VEK9:" reaches the
// module's AT interface and its answer comes back on the port.
TEST_F(UsbModemE2eTest, AtCommandOnTheDataPortIsAnsweredOk) {
  ExpectAttached();
  HANDLE port = CreateFileW(u"VEK9:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(port, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(port, "AT\r", 3, &written, nullptr));
  EXPECT_EQ(written, 3u);
  std::string reply;
  for (int read = 0; read < 400 && reply.find("OK") == std::string::npos; ++read) {
    char buffer[64];
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(port, buffer, sizeof(buffer), &got, nullptr));
    reply.append(buffer, got);
  }
  EXPECT_EQ(reply, "\r\nOK\r\n");
  EXPECT_EQ(host::usbmodule::AtCommands(), std::vector<std::string>{"AT"});

  // The module leaves with the port open: the handle fails, and nothing of the
  // driver is left behind once it is closed.
  ASSERT_TRUE(host::usbmodule::Remove());
  ExpectRemoved();
  char buffer[8];
  DWORD got = 0;
  EXPECT_FALSE(ReadFile(port, buffer, sizeof(buffer), &got, nullptr));
  EXPECT_TRUE(CloseHandle(port));
  EXPECT_EQ(Logged("gMemoryCounter = 0 bytes"), 1u);
  EXPECT_EQ(Logged("exit timeout"), 0u);
}

// A dial-up data call over the dial-up stack's port: "WMP9:" dials on the
// module's AT interface, PPP bytes go both ways, and the capture file records
// them.
TEST_F(UsbModemE2eTest, DataCallOverTheDialUpPortIsCaptured) {
  ExpectAttached();
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Drivers\\Builtin\\WMP9", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  const DWORD log = 2;
  ASSERT_EQ(RegSetValueExW(key, u"QL_Log", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&log), sizeof(log)), ERROR_SUCCESS);
  RegCloseKey(key);
  HANDLE port = CreateFileW(u"WMP9:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(port, INVALID_HANDLE_VALUE);
  auto send = [&](const std::string& bytes) {
    DWORD written = 0;
    return WriteFile(port, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size();
  };
  auto readUntil = [&](const std::string& text) {
    std::string reply;
    for (int read = 0; read < 400 && reply.find(text) == std::string::npos; ++read) {
      char buffer[64];
      DWORD got = 0;
      if (!ReadFile(port, buffer, sizeof(buffer), &got, nullptr)) break;
      reply.append(buffer, got);
    }
    return reply;
  };
  ASSERT_TRUE(send("ATD#777\r"));
  EXPECT_EQ(readUntil("CONNECT"), "\r\nCONNECT\r\n");
  // An LCP configure-request out, one in.
  const std::string out("\x7E\xFF\x7D\x23\xC0\x21\x7D\x21\x7D\x21\x7D\x20\x7D\x24\x7E", 15);
  const std::string in("\x7E\xFF\x7D\x23\xC0\x21\x7D\x21\x7D\x22\x7D\x20\x7D\x24\x7E", 15);
  ASSERT_TRUE(send(out));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (host::usbmodule::AtDataReceived().size() < out.size() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  EXPECT_EQ(host::usbmodule::AtDataReceived(), std::vector<uint8_t>(out.begin(), out.end()));
  ASSERT_TRUE(host::usbmodule::SendAtData(std::vector<uint8_t>(in.begin(), in.end())));
  EXPECT_EQ(readUntil(std::string("\x7D\x24\x7E", 3)), in);
  EXPECT_TRUE(CloseHandle(port));

  // The capture holds both directions, each after its time records.
  std::vector<char> capture;
  HANDLE file = CreateFileW(u"\\QL_LogPort9.bin", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got != 0) capture.insert(capture.end(), buffer, buffer + got);
  CloseHandle(file);
  const std::string all(capture.begin(), capture.end());
  EXPECT_NE(all.find(std::string("\x01\x00\x0F", 3) + out), std::string::npos);
  EXPECT_NE(all.find(std::string("\x02\x00\x0F", 3) + in), std::string::npos);
}

}  // namespace
