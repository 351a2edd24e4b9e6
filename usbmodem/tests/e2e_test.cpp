// End to end: the handset boots from its configuration with the simulated
// module on the USB bus; usbmodem, loaded by the host stack, brings the
// module's devices up and signals its presence; the module leaves the bus and
// comes back, twice, and the handset shuts down.
//
// The radio driver is left out of this boot (its own end-to-end tests run it),
// so that what runs here is the host stack, the module and usbmodem alone;
// only the dial-up data call boots with it.
// The host clock runs ten times faster than real time; nothing here waits for
// a time-out.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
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
#include "held_device.h"
#include "ril.h"
#include "windows.h"

namespace {

const char16_t kPresence[] = u"activelow_vekmdmreset_signal";

class UsbModemE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ifstream file(USBMODEM_HANDSET_CONFIG);
    std::stringstream text;
    text << file.rdbuf();
    // The radio driver is not started by this boot, unless a test asks for it.
    if (!m_withRadioDriver) text << "\n[HKEY_LOCAL_MACHINE\\Drivers\\Builtin\\RIL]\n\"Flags\"=dword:00000004\n";
    text << "\n" << m_additions;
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
    m_releasesBefore = host::usbmodule::QmiReleases().size();
  }
  void TearDown() override {
    if (!m_shutDown) {
      std::string error;
      EXPECT_TRUE(host::launcher::Shutdown(&error)) << error;
    }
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
  // The client id releases the module recorded since this test began (the
  // module's record outlives a test when several run in one process).
  std::vector<std::pair<uint8_t, uint8_t>> ReleasesOfThisTest() const {
    const auto all = host::usbmodule::QmiReleases();
    const size_t from = std::min(m_releasesBefore, all.size());
    return std::vector<std::pair<uint8_t, uint8_t>>(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
  }

  void ExpectAttached() {
    ASSERT_TRUE(host::usb::WaitIdle());
    EXPECT_EQ(host::usb::Owner(), u"usbmodem");
    EXPECT_TRUE(Present());
    EXPECT_EQ(Devices(), (std::vector<std::u16string>{u"KWD1:", u"QMI1:", u"VEK2:", u"VEK3:", u"VEK9:", u"WMP9:"}));
    EXPECT_EQ(DeviceId(), u"VID_3D21&PID_9001");
  }
  void ExpectRemoved() {
    ASSERT_TRUE(host::usb::WaitIdle());
    EXPECT_EQ(host::usb::Owner(), u"");
    EXPECT_FALSE(Present());
    EXPECT_EQ(Devices(), (std::vector<std::u16string>{u"KWD1:", u"WMP9:"}));  // the packet device and the dial-up port stay, closed
    EXPECT_EQ(DeviceId(), u"");
  }

  // "\QL_LogPort9.bin" as it stands.
  static std::string Capture() {
    std::string bytes;
    HANDLE file = CreateFileW(u"\\QL_LogPort9.bin", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got != 0) bytes.append(buffer, got);
    CloseHandle(file);
    return bytes;
  }

  static bool Send(HANDLE port, const std::string& bytes) {
    DWORD written = 0;
    return WriteFile(port, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size();
  }
  static std::string ReadUntil(HANDLE port, const std::string& text) {
    std::string reply;
    for (int read = 0; read < 400 && reply.find(text) == std::string::npos; ++read) {
      char buffer[64];
      DWORD got = 0;
      if (!ReadFile(port, buffer, sizeof(buffer), &got, nullptr)) break;
      reply.append(buffer, got);
    }
    return reply;
  }

  // An LCP configure-request out, one in.
  const std::string m_lcpOut{"\x7E\xFF\x7D\x23\xC0\x21\x7D\x21\x7D\x21\x7D\x20\x7D\x24\x7E", 15};
  const std::string m_lcpIn{"\x7E\xFF\x7D\x23\xC0\x21\x7D\x21\x7D\x22\x7D\x20\x7D\x24\x7E", 15};

  // On a port in a data call: the module receives the request, and the host the answer.
  void ExchangeLcp(HANDLE port) {
    ASSERT_TRUE(Send(port, m_lcpOut));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (host::usbmodule::AtDataReceived().size() < m_lcpOut.size() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    EXPECT_EQ(host::usbmodule::AtDataReceived(), std::vector<uint8_t>(m_lcpOut.begin(), m_lcpOut.end()));
    ASSERT_TRUE(host::usbmodule::SendAtData(std::vector<uint8_t>(m_lcpIn.begin(), m_lcpIn.end())));
    EXPECT_EQ(ReadUntil(port, std::string("\x7D\x24\x7E", 3)), m_lcpIn);
  }
  // The capture holds both directions, each after its time records: direction
  // (1 sent, 2 received), 16-bit big-endian length, the bytes.
  void ExpectLcpCaptured() {
    const std::string all = Capture();
    EXPECT_NE(all.find(std::string("\x01\x00\x0F", 3) + m_lcpOut), std::string::npos);
    EXPECT_NE(all.find(std::string("\x02\x00\x0F", 3) + m_lcpIn), std::string::npos);
  }

  bool m_shutDown = false;  // the test shut the handset down itself
  bool m_withRadioDriver = false;
  std::string m_additions;  // registry text appended to the configuration
  std::string m_config;
  HANDLE m_presence = nullptr;
  size_t m_releasesBefore = 0;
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

// The module leaves the bus while the driver's attach of it is under way (held
// in the module at the AT interface's DTR request) and comes back meanwhile:
// the module that is back is attached, and when the handset shuts down (the
// driver's module unloaded once its last device is gone) every thread that
// either attach started has ended before the driver's module goes.
TEST_F(UsbModemE2eTest, AModuleBackDuringItsAttachIsServedAndNoThreadOutlivesTheDriver) {
  ExpectAttached();
  ASSERT_TRUE(host::usbmodule::Remove());
  ExpectRemoved();
  auto device = std::make_shared<usbmodem_test::HeldRequestDevice>(0x21, 0x22, host::usbmodule::kAtInterface);
  ASSERT_TRUE(host::usb::Plug(device));
  ASSERT_TRUE(device->WaitHeld());
  ASSERT_TRUE(host::usb::Unplug());
  ASSERT_TRUE(host::usb::Plug(device));
  device->Release();
  ExpectAttached();

  std::string error;
  ASSERT_TRUE(host::launcher::Shutdown(&error)) << error;
  m_shutDown = true;
  ASSERT_EQ(Logged("DllExit"), 1u) << "the driver's module was not unloaded";
  // Three attaches set the Plainlink interface up (the boot's, the one whose
  // module left, the last one): each of their threads wrote its last line
  // before the driver's module went.
  EXPECT_EQ(Logged("+InitializePlainlinkChannel"), 3u);
  for (const char* exit : {"usbmodem QMIThread exits", "usbmodem: InterruptPlainlink Thread Exit",
                           "usbmodem: BulkInPlainlinkThread Channel #0 Exit",
                           "usbmodem: BulkOutPlainlinkThread Channel #0 Exit"}) {
    SCOPED_TRACE(exit);
    size_t ended = 0;
    for (const std::string& line : m_lines) {
      if (line.find("DllExit") != std::string::npos) break;
      if (line.find(exit) != std::string::npos) ++ended;
    }
    EXPECT_EQ(ended, 3u);
  }
}

// The module flickers while the driver's attach of it asks for its WDS client
// id (the request held in the module): taken off the bus and put back four
// times while it is held there, with the bus holding back the removal of
// the module attached before until the flicker is over. The module that is on
// the bus in the end is attached, listed and present, with its devices.
TEST_F(UsbModemE2eTest, TheModuleOnTheBusAfterAFlickerDuringAnAttachIsAttached) {
  ExpectAttached();
  host::usb::HoldRemovalNotices(true);
  ASSERT_TRUE(host::usbmodule::Remove());
  // SEND_ENCAPSULATED_COMMAND (21 00) on the QMI interface asking a client id for WDS (1).
  auto device = std::make_shared<usbmodem_test::HeldRequestDevice>(
      0x21, 0x00, host::usbmodule::kQmiInterface,
      [](const std::vector<uint8_t>& data) { return usbmodem_test::IsClientIdRequest(data, 0x01); });
  ASSERT_TRUE(host::usb::Plug(device));
  ASSERT_TRUE(device->WaitHeld());
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(host::usbmodule::Remove());
    ASSERT_TRUE(host::usbmodule::Attach());
  }
  device->Release();
  ASSERT_TRUE(host::usb::WaitIdle());
  host::usb::HoldRemovalNotices(false);
  host::usb::DeliverHeldRemovalNotices();
  ExpectAttached();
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

// A client of the module's WDS service, as the modem API library is one: it
// opens "QMI1:" with the WDS bit in its share mode, learns its client id,
// waits for received data with EV_RXCHAR, writes one request SDU and reads the
// module's answer; its close gives the client id back to the module.
TEST_F(UsbModemE2eTest, QmiClientExchangesAnSduWithTheModule) {
  ExpectAttached();
  constexpr DWORD kGetClientId = 0x0022343C;
  constexpr DWORD kWdsShare = 0x40000000 | FILE_SHARE_READ | FILE_SHARE_WRITE;
  HANDLE qmi = CreateFileW(u"QMI1:", GENERIC_READ | GENERIC_WRITE, kWdsShare, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(qmi, INVALID_HANDLE_VALUE);
  BYTE id = 0;
  DWORD returned = 0;
  ASSERT_TRUE(DeviceIoControl(qmi, kGetClientId, nullptr, 0, &id, 1, &returned, nullptr));
  EXPECT_EQ(returned, 1u);
  auto holds = [](uint8_t clientId) {
    const auto ids = host::usbmodule::QmiClients(0x01);
    return std::find(ids.begin(), ids.end(), clientId) != ids.end();
  };
  EXPECT_TRUE(holds(id));

  DWORD mask = EV_RXCHAR;
  ASSERT_TRUE(DeviceIoControl(qmi, IOCTL_SERIAL_SET_WAIT_MASK, &mask, sizeof(mask), nullptr, 0, &returned, nullptr));
  // WDS request 0x0023 (the channel rates), transaction 0x0102, no TLVs.
  const std::vector<uint8_t> request = {0x00, 0x02, 0x01, 0x23, 0x00, 0x00, 0x00};
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(qmi, request.data(), static_cast<DWORD>(request.size()), &written, nullptr));
  // The driver takes the SDU and its 6-byte QMUX header; the file layer reports
  // no more than the bytes the caller gave.
  EXPECT_EQ(written, 7u);
  DWORD events = 0;
  ASSERT_TRUE(DeviceIoControl(qmi, IOCTL_SERIAL_WAIT_ON_MASK, nullptr, 0, &events, sizeof(events), &returned, nullptr));
  EXPECT_EQ(events, static_cast<DWORD>(EV_RXCHAR));

  // The module took it from this client: service WDS, the handle's id.
  const auto requests = host::usbmodule::QmiRequests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().service, 0x01);
  EXPECT_EQ(requests.back().clientId, id);
  EXPECT_EQ(requests.back().transactionId, 0x0102);
  EXPECT_EQ(requests.back().messageId, 0x0023);
  // Its answer: response, transaction 0x0102, message 0x0023, 26 TLV bytes:
  // success, then TLV 01 with the rates 153600, 2457600, 153600 and 3100000.
  const std::vector<uint8_t> answer = {0x02, 0x02, 0x01, 0x23, 0x00, 0x1A, 0x00,                    //
                                       0x02, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00,                    //
                                       0x01, 0x10, 0x00, 0x00, 0x58, 0x02, 0x00, 0x00, 0x80, 0x25,  //
                                       0x00, 0x00, 0x58, 0x02, 0x00, 0x60, 0x4D, 0x2F, 0x00};
  std::vector<uint8_t> got(100);
  DWORD n = 0;
  ASSERT_TRUE(ReadFile(qmi, got.data(), static_cast<DWORD>(got.size()), &n, nullptr));
  got.resize(n);
  EXPECT_EQ(got, answer);

  EXPECT_TRUE(CloseHandle(qmi));
  EXPECT_EQ(ReleasesOfThisTest(), (std::vector<std::pair<uint8_t, uint8_t>>{{0x01, id}}));
  EXPECT_FALSE(holds(id));
}

// Two clients of "QMI1:" keep out of each other's way: through the control
// service one cannot release the other's client id, and an SDU shorter than
// its header goes nowhere; the control client's own request is answered to it
// alone, and the WDS client keeps its id until its own close gives it back.
TEST_F(UsbModemE2eTest, QmiClientsCannotReleaseEachOthersIdsNorSendHalfAnSdu) {
  ExpectAttached();
  constexpr DWORD kGetClientId = 0x0022343C;
  auto open = [](DWORD service) {
    return CreateFileW(u"QMI1:", GENERIC_READ | GENERIC_WRITE, service | FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
  };
  HANDLE wds = open(0x40000000), ctl = open(0x80000000);
  ASSERT_NE(wds, INVALID_HANDLE_VALUE);
  ASSERT_NE(ctl, INVALID_HANDLE_VALUE);
  BYTE id = 0;
  DWORD returned = 0;
  ASSERT_TRUE(DeviceIoControl(wds, kGetClientId, nullptr, 0, &id, 1, &returned, nullptr));
  auto holds = [](uint8_t clientId) {
    const auto ids = host::usbmodule::QmiClients(0x01);
    return std::find(ids.begin(), ids.end(), clientId) != ids.end();
  };
  ASSERT_TRUE(holds(id));

  const size_t before = host::usbmodule::QmiRequests().size();
  // CTL 0x0023 (release), transaction 5, TLV 01 {WDS, the WDS client's id}.
  const std::vector<uint8_t> release = {0x00, 0x05, 0x23, 0x00, 0x05, 0x00, 0x01, 0x02, 0x00, 0x01, id};
  DWORD written = 0;
  SetLastError(0);
  EXPECT_FALSE(WriteFile(ctl, release.data(), static_cast<DWORD>(release.size()), &written, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // Three bytes of a WDS request.
  const std::vector<uint8_t> part = {0x00, 0x02, 0x01};
  SetLastError(0);
  EXPECT_FALSE(WriteFile(wds, part.data(), static_cast<DWORD>(part.size()), &written, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(host::usbmodule::QmiRequests().size(), before);
  EXPECT_TRUE(holds(id));
  EXPECT_EQ(Logged("QMI_Write: release of client id " + std::to_string(id) + " of service 1 refused"), 1u);

  // The control client's version request (0x0021, TLV 01 = 0xFF, transaction
  // 6) is answered to it: response, transaction 6, message 0x0021.
  DWORD mask = EV_RXCHAR;
  ASSERT_TRUE(DeviceIoControl(ctl, IOCTL_SERIAL_SET_WAIT_MASK, &mask, sizeof(mask), nullptr, 0, &returned, nullptr));
  const std::vector<uint8_t> versions = {0x00, 0x06, 0x21, 0x00, 0x04, 0x00, 0x01, 0x01, 0x00, 0xFF};
  ASSERT_TRUE(WriteFile(ctl, versions.data(), static_cast<DWORD>(versions.size()), &written, nullptr));
  DWORD events = 0;
  ASSERT_TRUE(DeviceIoControl(ctl, IOCTL_SERIAL_WAIT_ON_MASK, nullptr, 0, &events, sizeof(events), &returned, nullptr));
  std::vector<uint8_t> got(2048);
  DWORD n = 0;
  ASSERT_TRUE(ReadFile(ctl, got.data(), static_cast<DWORD>(got.size()), &n, nullptr));
  ASSERT_GE(n, 4u);
  EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 4), (std::vector<uint8_t>{0x01, 0x06, 0x21, 0x00}));

  EXPECT_TRUE(CloseHandle(ctl));
  EXPECT_TRUE(CloseHandle(wds));
  EXPECT_EQ(ReleasesOfThisTest(), (std::vector<std::pair<uint8_t, uint8_t>>{{0x01, id}}));
}

// A QMUX frame as the protocol lays it out, read here on its own terms and
// not with the driver's readers: interface type 0x01; a 16-bit little-endian
// length counting every byte after the interface type; control flags 0x00
// from the host; service type; client id; then one SDU. A CTL SDU (service 0)
// holds flags, an 8-bit transaction id, a 16-bit message id and message
// length; any other service's SDU the same with a 16-bit transaction id. The
// message length counts the TLVs behind it, each a type, a 16-bit length and
// that many value bytes, back to back to the message's last byte. An empty
// text: the frame parses; otherwise what is wrong with it.
std::string QmuxFrameFault(const std::vector<uint8_t>& frame) {
  auto le16 = [&](size_t at) { return static_cast<size_t>(frame[at] | frame[at + 1] << 8); };
  if (frame.size() < 6) return "shorter than the QMUX header";
  if (frame[0] != 0x01) return "interface type is not 1";
  if (le16(1) != frame.size() - 1) return "QMUX length is not the frame's bytes after the interface type";
  if (frame[3] != 0x00) return "control flags are not those of the host";
  const bool ctl = frame[4] == 0x00;
  const size_t sdu = 6;
  const size_t header = ctl ? 6 : 7;
  if (frame.size() - sdu < header) return "SDU shorter than its header";
  if (frame[sdu] != 0x00) return "SDU flags are not those of a request";
  const size_t messageLength = le16(sdu + header - 2);
  size_t at = sdu + header;
  if (messageLength != frame.size() - at) return "message length is not the bytes after the SDU header";
  while (at < frame.size()) {
    if (frame.size() - at < 3) return "a TLV header cut by the message's end";
    const size_t length = le16(at + 1);
    if (length > frame.size() - at - 3) return "a TLV runs past the message";
    at += 3 + length;
  }
  return "";
}

// Every frame the driver sends in a boot and in a few client transactions is
// a well-formed QMUX frame with a QMI message whose TLVs fill it exactly; the
// clients' writes that are not (a message length that disagrees with the
// bytes, a TLV past the message, a stray byte) never reach the module.
TEST_F(UsbModemE2eTest, EveryFrameSentToTheModuleParsesAsAQmuxFrame) {
  ExpectAttached();
  auto open = [](DWORD service) {
    return CreateFileW(u"QMI1:", GENERIC_READ | GENERIC_WRITE, service | FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
  };
  HANDLE wds = open(0x40000000), dms = open(0x20000000), ctl = open(0x80000000);
  ASSERT_NE(wds, INVALID_HANDLE_VALUE);
  ASSERT_NE(dms, INVALID_HANDLE_VALUE);
  ASSERT_NE(ctl, INVALID_HANDLE_VALUE);
  auto requests = [] {
    size_t n = 0;
    for (const auto& r : host::usbmodule::QmiRequests()) n += r.service != 0 ? 1 : 0;
    return n;
  };
  const size_t before = requests();
  auto write = [](HANDLE handle, const std::vector<uint8_t>& sdu) {
    DWORD written = 0;
    return WriteFile(handle, sdu.data(), static_cast<DWORD>(sdu.size()), &written, nullptr) != FALSE;
  };
  // Whole messages: WDS 0x0023 (channel rates), WDS 0x0001 (event report,
  // TLV 10 = 1, TLV 11 = period 5 and mask 0x3F), DMS 0x0024 (number), CTL
  // 0x0021 (versions, TLV 01 = 0xFF).
  const std::vector<std::vector<uint8_t>> goodWds = {
      {0x00, 0x01, 0x00, 0x23, 0x00, 0x00, 0x00},
      {0x00, 0x02, 0x00, 0x01, 0x00, 0x0C, 0x00, 0x10, 0x01, 0x00, 0x01, 0x11, 0x05, 0x00, 0x05, 0x3F, 0x00, 0x00,
       0x00}};
  for (const auto& sdu : goodWds) EXPECT_TRUE(write(wds, sdu));
  EXPECT_TRUE(write(dms, {0x00, 0x03, 0x00, 0x24, 0x00, 0x00, 0x00}));
  EXPECT_TRUE(write(ctl, {0x00, 0x04, 0x21, 0x00, 0x04, 0x00, 0x01, 0x01, 0x00, 0xFF}));
  // Not whole: each refused.
  const std::vector<std::vector<uint8_t>> bad = {
      {0x00, 0x05, 0x00, 0x23, 0x00, 0x04, 0x00},
      {0x00, 0x06, 0x00, 0x23, 0x00, 0x00, 0x00, 0x10},
      {0x00, 0x07, 0x00, 0x01, 0x00, 0x04, 0x00, 0x10, 0x02, 0x00, 0x01}};
  for (const auto& sdu : bad) {
    SetLastError(0);
    EXPECT_FALSE(write(wds, sdu));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  SetLastError(0);
  EXPECT_FALSE(write(ctl, {0x00, 0x08, 0x21, 0x00, 0x04, 0x00, 0x01, 0x01, 0x00, 0xFF, 0x00}));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // The four whole ones reached the module.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (requests() < before + 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_GE(requests(), before + 3) << "the WDS and DMS clients' three whole requests";

  for (HANDLE h : {wds, dms, ctl}) EXPECT_TRUE(CloseHandle(h));
  ASSERT_TRUE(host::usb::WaitIdle());
  const auto frames = host::usbmodule::EncapsulatedCommands();
  EXPECT_GE(frames.size(), 10u) << "the boot's and the clients' frames";
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "frame " << i << " of " << frames.size());
    EXPECT_EQ(QmuxFrameFault(frames[i]), "");
  }
  // None of the refused SDUs is among them.
  for (const auto& sdu : bad) {
    for (const auto& frame : frames) {
      if (frame.size() < 6) continue;
      EXPECT_NE(std::vector<uint8_t>(frame.begin() + 6, frame.end()), sdu);
    }
  }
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
  auto send = [&](const std::string& bytes) { return Send(port, bytes); };
  auto readUntil = [&](const std::string& text) { return ReadUntil(port, text); };
  ASSERT_TRUE(send("ATD#777\r"));
  EXPECT_EQ(readUntil("CONNECT"), "\r\nCONNECT\r\n");
  ExchangeLcp(port);
  EXPECT_TRUE(CloseHandle(port));
  ExpectLcpCaptured();
}

// The radio driver's data call: a program dials through the RIL proxy; the
// driver dials on the module's AT port ("VEK9:", named by its configuration)
// and, on CONNECT, closes the port without dropping DTR; the dial-up stack
// then runs PPP on "WMP9:", which records it, and its close drops DTR, which
// hangs the call up.
class DialUpE2eTest : public UsbModemE2eTest {
 protected:
  DialUpE2eTest() {
    m_withRadioDriver = true;
    m_additions = "[HKEY_LOCAL_MACHINE\\Drivers\\Builtin\\WMP9]\n\"QL_Log\"=dword:00000002\n";
  }
  void SetUp() override {
    UsbModemE2eTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(RIL_Initialize(1, OnResult, OnNotify, RIL_NCLASS_ALL, reinterpret_cast<DWORD_PTR>(this), &m_ril), S_OK);
  }
  void TearDown() override {
    if (m_ril) {
      EXPECT_EQ(RIL_Deinitialize(m_ril), S_OK);
    }
    UsbModemE2eTest::TearDown();
  }

  static void OnResult(DWORD code, HRESULT command, const void*, DWORD, DWORD_PTR param) {
    auto* self = reinterpret_cast<DialUpE2eTest*>(param);
    {
      std::lock_guard<std::mutex> lock(self->m_mutex);
      self->m_answers.emplace_back(command, code);
    }
    self->m_changed.notify_all();
  }
  static void OnNotify(DWORD code, const void*, DWORD, DWORD_PTR param) {
    auto* self = reinterpret_cast<DialUpE2eTest*>(param);
    {
      std::lock_guard<std::mutex> lock(self->m_mutex);
      self->m_notifications.push_back(code);
      // The privacy state is the driver's start-up's last report.
      if (code == RIL_NOTIFY_PRIVACYCHANGED) self->m_up = true;
    }
    self->m_changed.notify_all();
  }
  // Bounded in real time; the drivers' own waits run on the scaled host clock.
  template <typename Pred>
  bool WaitFor(Pred pred) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(60), pred);
  }
  bool AnswerTo(HRESULT command, DWORD* code) {
    return command > 0 && WaitFor([&] {
             for (const auto& [id, result] : m_answers) {
               if (id == command) {
                 *code = result;
                 return true;
               }
             }
             return false;
           });
  }

  HRIL m_ril = NULL;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_up = false;
  std::vector<std::pair<HRESULT, DWORD>> m_answers;
  std::vector<DWORD> m_notifications;
};

TEST_F(DialUpE2eTest, TheRadioDriversDataCallRunsPppOverTheDialUpPort) {
  ASSERT_TRUE(host::usb::WaitIdle());
  ASSERT_TRUE(WaitFor([&] { return m_up; })) << "the modem session did not come up";

  DWORD code = 0;
  ASSERT_TRUE(AnswerTo(RIL_Dial(m_ril, "#777", RIL_CALLTYPE_DATA, RIL_DIALOPT_NONE), &code));
  EXPECT_EQ(code, RIL_RESULT_OK);
  ASSERT_FALSE(host::usbmodule::AtCommands().empty());
  EXPECT_EQ(host::usbmodule::AtCommands().back(), "ATZD#777");
  // The dial was answered once the driver had handed the port over: the call
  // is up, DTR still on.
  EXPECT_TRUE(host::usbmodule::InDataCall());
  EXPECT_EQ(host::usbmodule::ControlLineState(host::usbmodule::kAtInterface) & 1, 1);
  // The program hears the service negotiated, then the connect.
  EXPECT_TRUE(WaitFor([&] {
    const auto negotiated = std::find(m_notifications.begin(), m_notifications.end(), RIL_NOTIFY_DATASVCNEGOTIATED);
    return std::find(negotiated, m_notifications.end(), RIL_NOTIFY_CONNECT) != m_notifications.end();
  }));

  // The dial-up stack's session: LCP each way on "WMP9:", recorded.
  HANDLE port = CreateFileW(u"WMP9:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(port, INVALID_HANDLE_VALUE);
  ExchangeLcp(port);
  EXPECT_TRUE(CloseHandle(port));
  ExpectLcpCaptured();
  EXPECT_FALSE(host::usbmodule::InDataCall()) << "the port's close dropped DTR, which ended the call";
  EXPECT_EQ(host::usbmodule::ControlLineState(host::usbmodule::kAtInterface) & 1, 0);
}

}  // namespace
