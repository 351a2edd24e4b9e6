// The download driver as the USB host stack loads it, with the simulated
// module in download mode on the bus: the download's order for both
// generations, chunking and zero-length packets, image lookup, refused and
// lost answers, retries and the shutdown event on the hand-run clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/files.h"
#include "host/registry.h"
#include "host/testing.h"
#include "host/usb.h"
#include "host/usbmodule.h"
#include "windows.h"

namespace mod = host::usbmodule;
using host::testing::ManualClock;

namespace {

using Bytes = std::vector<uint8_t>;

// Request codes as the module sees them (0x27: a write header).
constexpr uint8_t H = 0x01, O = 0x25, W = 0x27, D = 0x29, C = 0x2D;

// LoadClients keys name a device by vendor and product id in decimal: 15649 is 0x3D21, 36864 is
// 0x9000 and 36880 is 0x9010. Both products lead to the same DLL, so one driver has to tell the
// generations apart after it is loaded.
const char kClients[] =
    "[HKEY_LOCAL_MACHINE\\Drivers\\USB\\LoadClients\\15649_36864\\Default\\Default\\flashloader]\n"
    "\"Dll\"=\"flashloader.dll\"\n"
    "[HKEY_LOCAL_MACHINE\\Drivers\\USB\\LoadClients\\15649_36880\\Default\\Default\\flashloader]\n"
    "\"Dll\"=\"flashloader.dll\"\n";

// Settings of a case: absent values are left out.
struct Settings {
  // The C++ literal yields two backslashes, which the registry text reads as one: \Firmware. A
  // null pointer leaves the value out.
  const char* location = "\\\\Firmware";  // as written in the registry text
  // Matches the folder 3 that WriteImages fills; a negative number leaves the value out.
  int carrier = 3;
  // 0 is a real setting that allows no restart, so only a negative number can mean absent.
  int retries = -1;
  // Absent and 0 differ: after a failed lookup 0 accepts the device and sets the shutdown event,
  // while without the value the device is declined.
  int failurePrompt = -1;
};

// Builds the whole registry text of a case. The QDL key is opened last, so that the values
// appended below fall under it and not under a LoadClients key. The location is pasted in as it
// stands, so the caller must already have doubled its backslashes.
std::string RegistryText(const Settings& s) {
  std::string text = std::string("HandsetRegistry 1\n") + kClients + "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\QDL]\n";
  if (s.location) text += std::string("\"FirmwareLocation\"=\"") + s.location + "\"\n";
  char line[80];
  if (s.carrier >= 0) {
    // Eight hex digits with leading zeros, as the dword form is written: carrier 3 becomes
    // dword:00000003.
    std::snprintf(line, sizeof(line), "\"CarrierIndex\"=dword:%08x\n", s.carrier);
    text += line;
  }
  if (s.retries >= 0) {
    std::snprintf(line, sizeof(line), "\"MaximumRetries\"=dword:%08x\n", s.retries);
    text += line;
  }
  if (s.failurePrompt >= 0) {
    std::snprintf(line, sizeof(line), "\"FailurePrompt\"=dword:%08x\n", s.failurePrompt);
    text += line;
  }
  return text;
}

// An image whose bytes tell where they came from (and include the escape
// bytes 0x7E and 0x7D, which image data carries unescaped).
Bytes ImageBytes(size_t size, uint8_t salt) {
  Bytes bytes(size);
  // 7 is odd, so 256 bytes in a row run through each byte value once, 0x7D and 0x7E included; a
  // shorter image may miss them. Salt 0x10 gives 0x10, 0x17, 0x1E and so on.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(salt + i * 7);
  return bytes;
}

// The host path below the handset root of a device path (folders need not exist).
std::string HostFile(const std::u16string& path) {
  // Nothing is put between the root and the path, so the path must begin with a backslash.
  // Characters are narrowed one by one, which holds for ASCII names only.
  std::string host = host::files::Root();
  for (char16_t ch : path) host.push_back(ch == u'\\' ? '/' : static_cast<char>(ch));
  return host;
}

// Makes the folders above the file as needed and replaces an image that an earlier case left under
// the same name.
void WriteImage(const std::u16string& path, const Bytes& bytes) {
  const std::string host = HostFile(path);
  std::filesystem::create_directories(std::filesystem::path(host).parent_path());
  std::ofstream out(host, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The first n bytes; n must not exceed the size. It serves for amss.mbn, whose last 8 bytes are
// not sent.
Bytes Head(const Bytes& bytes, size_t n) { return Bytes(bytes.begin(), bytes.begin() + static_cast<long>(n)); }

// Puts the registry, the USB host stack and the simulated module into a known state around each
// test. A case calls Load and WriteImages before Attach, because the driver looks up its images
// and starts the download as soon as it is attached. Finish then gives what the module received.
class FlashloaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::registry::Reset();
    // Images left by an earlier test would otherwise let a lookup succeed that should fail.
    std::filesystem::remove_all(HostFile(u"\\firmware"));
    host::usb::Start();
    host::usb::ResetControls();
    mod::ResetUsb();
    FreshModule();
    // A manual-reset event stays set after a wait, so checking it does not use the signal up. If
    // the name already exists, CreateEventW opens that event in its present state, hence the reset
    // on the next line.
    m_shutdown = CreateEventW(nullptr, TRUE, FALSE, u"VEK_modem_needs_shutdown");
    ResetEvent(m_shutdown);
  }
  void TearDown() override {
    // The module leaves the bus and the stack settles while it still runs, so the driver is told
    // of the removal before the stack stops.
    mod::Remove();
    host::usb::WaitIdle();
    host::usb::Stop();
    CloseHandle(m_shutdown);
    host::registry::Reset();
  }

  // The download mode forgets what it received; it stays on the bus after a
  // close, so that each case takes it off itself.
  static void FreshModule() {
    mod::ResetDownload();
    mod::SetRestartAfterClose(false);
  }
  void Load(const Settings& settings) {
    std::string error;
    // A failed ASSERT leaves only this helper; the test that called it goes on, marked as failed.
    ASSERT_TRUE(host::registry::LoadText(RegistryText(settings), &error)) << error;
  }
  // The three images of carrier 3 in the folder layout.
  void WriteImages(size_t amss, size_t apps, size_t uqcn) {
    // Different salts make the three images differ, so a swapped image shows up in the byte
    // comparison.
    m_amss = ImageBytes(amss, 0x10);
    m_apps = ImageBytes(apps, 0x20);
    m_uqcn = ImageBytes(uqcn, 0x30);
    WriteImage(u"\\firmware\\3\\amss.mbn", m_amss);
    WriteImage(u"\\firmware\\3\\apps.mbn", m_apps);
    WriteImage(u"\\firmware\\3\\uqcn.mbn", m_uqcn);
  }
  // The module enumerates in download mode (first or second generation).
  void Attach(bool secondGen = false) {
    // The product id chooses the generation, and the stack finds the driver by it, so it must be
    // set before the module is attached.
    mod::ConfigureUsb({.productId = secondGen ? mod::kDownloadProductIdSecondGen : mod::kDownloadProductId,
                       .download = true});
    ASSERT_TRUE(mod::Attach());
    // Waits for the stack to handle the attach, not for the download, which runs on afterwards and
    // may still be waiting on the clock.
    ASSERT_TRUE(host::usb::WaitIdle());
  }
  static bool Closed(const mod::DownloadState& s) { return s.closed; }
  // Waits until the download reached the close request.
  mod::DownloadState Finish() {
    // EXPECT and not ASSERT, since ASSERT returns without a value and this method must return the
    // state.
    EXPECT_TRUE(mod::WaitForDownload(Closed)) << "the download did not finish";
    return mod::Download();
  }
  bool ShutdownSignalled() const { return WaitForSingleObject(m_shutdown, 0) == WAIT_OBJECT_0; }
  // Lengths of the bulk OUT transfers the driver made, in order.
  static std::vector<DWORD> OutLengths() {
    // Zero-length transfers are kept as entries of 0, so the test can see them.
    std::vector<DWORD> lengths;
    for (const host::usb::Transfer& t : host::usb::Record())
      if (t.kind == host::usb::TransferKind::Bulk && t.endpoint == mod::kDownloadBulkOut) lengths.push_back(t.length);
    return lengths;
  }

  HANDLE m_shutdown = nullptr;
  Bytes m_amss, m_apps, m_uqcn;
};

// ---- the download ----

TEST_F(FlashloaderTest, AFirstGenerationDownloadSendsEveryImageInOrder) {
  // The clock is in place before the attach, so the driver's pauses and time-outs pass only when a
  // test moves it.
  ManualClock clock;
  Load({});
  WriteImages(1000, 300, 200);
  Attach();
  const mod::DownloadState s = Finish();
  // Each image here fits in one chunk: hello, then an open and a write for amss, apps and uqcn,
  // then done and close.
  EXPECT_EQ(s.commands, (Bytes{H, O, W, O, W, O, W, D, C}));
  EXPECT_EQ(s.helloVersions, (Bytes{5}));
  // amss.mbn of 1000 bytes is announced and sent as 992.
  EXPECT_EQ(s.opens, (std::vector<std::pair<uint8_t, uint32_t>>{{0x05, 992}, {0x06, 300}, {0x0D, 200}}));
  ASSERT_EQ(s.images.size(), 3u);
  EXPECT_EQ(s.images[0], (std::pair<uint8_t, Bytes>{0x05, Head(m_amss, 992)}));
  EXPECT_EQ(s.images[1], (std::pair<uint8_t, Bytes>{0x06, m_apps}));
  EXPECT_EQ(s.images[2], (std::pair<uint8_t, Bytes>{0x0D, m_uqcn}));
  EXPECT_EQ(s.badFrames, 0u);
  EXPECT_FALSE(ShutdownSignalled());
  EXPECT_EQ(host::usb::Owner(), u"flashloader");
  // OpenEventW finds only an event that already exists. The handle is held across the removal, so
  // the event can still be read once the driver has let go of it.
  HANDLE attached = OpenEventW(EVENT_ALL_ACCESS, FALSE, u"VEKQDL_EVENT");
  ASSERT_NE(attached, nullptr);
  EXPECT_EQ(WaitForSingleObject(attached, 0), WAIT_OBJECT_0) << "set while attached";
  mod::Remove();
  ASSERT_TRUE(host::usb::WaitIdle());
  EXPECT_EQ(WaitForSingleObject(attached, 0), WAIT_TIMEOUT) << "cleared at removal";
  CloseHandle(attached);
}

TEST_F(FlashloaderTest, ASecondGenerationDownloadSpeaksVersionSixAndSkipsApps) {
  ManualClock clock;
  Load({});
  WriteImages(1000, 300, 200);
  Attach(true);
  const mod::DownloadState s = Finish();
  EXPECT_EQ(s.helloVersions, (Bytes{6}));
  // apps.mbn is in the folder too, yet only two opens come, for 0x05 and 0x0D: it is skipped by
  // generation and not because it is absent.
  EXPECT_EQ(s.commands, (Bytes{H, O, W, O, W, D, C}));
  EXPECT_EQ(s.opens, (std::vector<std::pair<uint8_t, uint32_t>>{{0x05, 992}, {0x0D, 200}}));
}

TEST_F(FlashloaderTest, OpenStatusesDecideEachImage) {
  struct Case {
    const char* name;
    bool secondGen;
    Bytes answers;     // open answers' statuses, in order (the rest answer 0)
    Bytes commands;    // what the module received
    unsigned retries;  // restarts from the hello
  } cases[] = {
      {"second generation: 7 skips amss", true, {7}, {H, O, O, W, D, C}, 0},
      {"second generation: 7 skips uqcn", true, {0, 7}, {H, O, W, O, D, C}, 0},
      {"first generation: 7 still downloads", false, {7}, {H, O, W, O, W, O, W, D, C}, 0},
      {"second generation: a refused amss starts over", true, {1}, {H, O, H, O, W, O, W, D, C}, 1},
      {"first generation: a refused amss starts over", false, {2}, {H, O, H, O, W, O, W, O, W, D, C}, 1},
      {"first generation: a refused apps starts over", false, {0, 3}, {H, O, W, O, H, O, W, O, W, O, W, D, C}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManualClock clock;
    FreshModule();
    Load({});
    WriteImages(100, 60, 40);
    // Answers are queued before the attach, since the opens may follow at once. With {0, 7} the
    // first open is accepted and its image written, and the second is skipped: H, O, W, O, D, C.
    for (uint8_t status : c.answers) mod::SetDownloadAnswer(O, {0x26, status});
    Attach(c.secondGen);
    // Each refusal leads to a 500 ms pause before the next hello. The clock moves only once the
    // driver is in that wait; left out, the download would stay there and Finish would fail.
    for (unsigned i = 0; i < c.retries; ++i) ASSERT_TRUE(ManualClock::AdvanceWhenWaitingFor(500)) << "the pause";
    EXPECT_EQ(Finish().commands, c.commands);
    EXPECT_FALSE(ShutdownSignalled());
    mod::Remove();
    ASSERT_TRUE(host::usb::WaitIdle());
  }
}

TEST_F(FlashloaderTest, ImageDataGoesOutInChunksWithTheMaxPacketEdgeAvoided) {
  ManualClock clock;
  Load({});
  // amss: 1000 - 8 = 992 in one chunk; apps: 65535 + 512, so the second chunk
  // would be one whole packet and goes as 511 + 1; uqcn: 1024, a multiple of
  // the 512-byte packet, followed by a zero-length transfer.
  WriteImages(1000, 65535 + 512, 1024);
  Attach();
  const mod::DownloadState s = Finish();
  ASSERT_EQ(s.images.size(), 3u);
  // The 66047 bytes left as 65535 + 511 + 1 under a single write header, and the module must still
  // put them together without loss.
  EXPECT_EQ(s.images[1].second, m_apps);
  EXPECT_EQ(s.images[2].second, m_uqcn);
  // hello 40, open 17, header 13, data..., done 5, close 5.
  EXPECT_EQ(OutLengths(), (std::vector<DWORD>{40, 17, 13, 992, 17, 13, 65535, 511, 1, 17, 13, 1024, 0, 5, 5}));
}

// ---- image lookup ----

TEST_F(FlashloaderTest, ImagesAreFoundInTheirLayoutOrTheGenericFallback) {
  struct Case {
    const char* name;
    const char* location;
    bool secondGen;
    std::vector<std::u16string> files;  // amss, (apps,) uqcn as written
  } cases[] = {
      {"folder layout", "\\\\Firmware", false,
       {u"\\firmware\\3\\amss.mbn", u"\\firmware\\3\\apps.mbn", u"\\firmware\\3\\uqcn.mbn"}},
      {"trailing separator", "\\\\Firmware\\\\", false,
       {u"\\firmware\\3\\amss.mbn", u"\\firmware\\3\\apps.mbn", u"\\firmware\\3\\uqcn.mbn"}},
      {"flat layout in \\Windows, any case", "\\\\WINDOWS", false,
       {u"\\windows\\3_amss.mbn", u"\\windows\\3_apps.mbn", u"\\windows\\3_uqcn.mbn"}},
      {"generic images, first generation", "\\\\Firmware", false,
       {u"\\firmware\\UMTS\\amss.mbn", u"\\firmware\\UMTS\\apps.mbn", u"\\firmware\\UMTS\\uqcn.mbn"}},
      {"generic images, second generation", "\\\\Firmware", true,
       {u"\\firmware\\6\\amss.mbn", u"\\firmware\\6\\uqcn.mbn"}},
      {"generic flat images", "\\\\Windows", false,
       {u"\\windows\\UMTS_amss.mbn", u"\\windows\\UMTS_apps.mbn", u"\\windows\\UMTS_uqcn.mbn"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManualClock clock;
    // Both folders are emptied for each case, so a layout written earlier cannot satisfy the
    // lookup. The carrier stays 3, so the generic cases succeed only through the fallback to UMTS
    // or 6.
    std::filesystem::remove_all(HostFile(u"\\firmware"));
    std::filesystem::remove_all(HostFile(u"\\windows"));
    FreshModule();
    Load({.location = c.location});
    std::vector<Bytes> written;
    for (size_t i = 0; i < c.files.size(); ++i) {
      // Sizes 64, 72 and 80 with different salts keep the files apart; amss is more than 8 bytes
      // long, so something is left to send.
      written.push_back(ImageBytes(64 + 8 * i, static_cast<uint8_t>(0x41 + i)));
      WriteImage(c.files[i], written.back());
    }
    Attach(c.secondGen);
    const mod::DownloadState s = Finish();
    ASSERT_EQ(s.images.size(), c.files.size());
    EXPECT_EQ(s.images[0].second, Head(written[0], written[0].size() - 8));
    for (size_t i = 1; i < c.files.size(); ++i) EXPECT_EQ(s.images[i].second, written[i]);
    mod::Remove();
    ASSERT_TRUE(host::usb::WaitIdle());
  }
  // The fixture clears only \firmware, so this folder must be removed here.
  std::filesystem::remove_all(HostFile(u"\\windows"));
}

TEST_F(FlashloaderTest, ABadLookupFailsTheAttach) {
  // Every case ends in the shutdown event (FailurePrompt 0) with nothing sent.
  struct Case {
    const char* name;
    Settings settings;
    // True where carrier 3 has its images in \firmware, so that the setting alone makes the lookup
    // fail.
    bool images;
  } cases[] = {
      {"no firmware location", {.location = nullptr}, true},
      {"no carrier index", {.carrier = -1}, true},
      {"no images at all", {}, false},
      {"a path longer than 128 characters",
       {.location = "\\\\Firmware\\\\aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
       true},
      {"a folder outside the firmware folders", {.location = "\\\\Firmware\\\\..\\\\.."}, true},
      {"a relative folder", {.location = "Firmware"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManualClock clock;
    std::filesystem::remove_all(HostFile(u"\\firmware"));
    FreshModule();
    // The event is manual-reset and would still be set from the case before.
    ResetEvent(m_shutdown);
    Settings settings = c.settings;
    settings.failurePrompt = 0;
    Load(settings);
    if (c.images) WriteImages(100, 60, 40);
    Attach();
    ASSERT_EQ(WaitForSingleObject(m_shutdown, 10000), WAIT_OBJECT_0) << "the module must be switched off";
    EXPECT_TRUE(mod::Download().commands.empty());
    EXPECT_EQ(host::usb::Owner(), u"flashloader") << "FailurePrompt 0 accepts control";
    mod::Remove();
    ASSERT_TRUE(host::usb::WaitIdle());
  }
}

TEST_F(FlashloaderTest, WithFailurePromptAFailedAttachDeclinesTheDevice) {
  ManualClock clock;
  Load({.location = nullptr});
  Attach();
  EXPECT_EQ(host::usb::Owner(), u"");
  EXPECT_FALSE(ShutdownSignalled());
  const auto calls = host::usb::AttachCalls();
  ASSERT_FALSE(calls.empty());
  // The entry point returns TRUE even though the attach failed; the refusal is carried by the
  // accept flag alone.
  EXPECT_TRUE(calls.back().returned);
  EXPECT_FALSE(calls.back().accepted);
}

// ---- errors, retries and the shutdown event ----

TEST_F(FlashloaderTest, ErrorsRetryFromTheHelloUntilTheRetriesAreUsedUp) {
  struct Case {
    const char* name;
    int retries;
    // With MaximumRetries n the driver sends at most n + 1 hellos. For n = 2, two errors leave the
    // third hello to succeed, while three errors use all of them up.
    unsigned errors;  // hellos answered with an error
    bool shutdown;
  } cases[] = {
      {"MaximumRetries 0: the first failure shuts down", 0, 1, true},
      {"two restarts allowed, two errors: done", 2, 2, false},
      {"two restarts allowed, three errors: shut down", 2, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManualClock clock;
    FreshModule();
    ResetEvent(m_shutdown);
    Load({.retries = c.retries});
    WriteImages(100, 60, 40);
    mod::SetDownloadAnswer(H, {0x0D, 0x19}, c.errors);
    Attach();
    // The pause follows the last failure as well, so the clock must be moved once per error even
    // where no restart comes and the event is set instead.
    for (unsigned i = 0; i < c.errors; ++i) ASSERT_TRUE(ManualClock::AdvanceWhenWaitingFor(500)) << i;
    if (c.shutdown) {
      ASSERT_EQ(WaitForSingleObject(m_shutdown, 10000), WAIT_OBJECT_0);
      EXPECT_EQ(mod::Download().helloVersions.size(), c.errors);
    } else {
      EXPECT_EQ(Finish().helloVersions.size(), c.errors + 1);
      EXPECT_FALSE(ShutdownSignalled());
    }
    mod::Remove();
    ASSERT_TRUE(host::usb::WaitIdle());
  }
}

TEST_F(FlashloaderTest, TheRetryCountIsPerAttach) {
  // One restart allowed: each attach may use it.
  for (int attach = 0; attach < 2; ++attach) {
    SCOPED_TRACE(attach);
    ManualClock clock;
    FreshModule();
    Load({.retries = 1});
    WriteImages(100, 60, 40);
    // One error per attach uses up the single restart. If the count carried over, the second
    // attach would have none left and its download would not finish.
    mod::SetDownloadAnswer(H, {0x0D, 0x17});
    Attach();
    ASSERT_TRUE(ManualClock::AdvanceWhenWaitingFor(500));
    EXPECT_EQ(Finish().helloVersions.size(), 2u);
    EXPECT_FALSE(ShutdownSignalled());
    mod::Remove();
    ASSERT_TRUE(host::usb::WaitIdle());
  }
}

TEST_F(FlashloaderTest, ALostAnswerEndsItsWaitAndTheDownloadStartsOver) {
  struct Case {
    const char* name;
    uint8_t lost;
    Bytes commands;
  } cases[] = {
      {"open answer lost", O, {H, O, H, O, W, O, W, O, W, D, C}},
      {"write answer lost", W, {H, O, W, H, O, W, O, W, O, W, D, C}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManualClock clock;
    FreshModule();
    Load({});
    WriteImages(100, 60, 40);
    mod::DropDownloadAnswers(c.lost);
    Attach();
    // Once the request whose answer is lost has come, the driver waits for it.
    ASSERT_TRUE(mod::WaitForDownload([&](const mod::DownloadState& s) {
      return std::find(s.commands.begin(), s.commands.end(), c.lost) != s.commands.end();
    }));
    // Two waits pass in this order: 10000 ms for the lost answer, then the 500 ms pause before the
    // new hello. The restart sends all images again, even those already accepted.
    ASSERT_TRUE(ManualClock::AdvanceWhenWaitingFor(10000)) << "the answer's time-out";
    ASSERT_TRUE(ManualClock::AdvanceWhenWaitingFor(500)) << "the pause";
    EXPECT_EQ(Finish().commands, c.commands);
    mod::Remove();
    ASSERT_TRUE(host::usb::WaitIdle());
  }
}

TEST_F(FlashloaderTest, AFailedDoneAnswerStartsOverWithoutThePause) {
  ManualClock clock;
  Load({});
  WriteImages(100, 60, 40);
  mod::SetDownloadAnswer(D, {0x2A, 0x01, 0x0D, 'b', 'a', 'd', 0});
  Attach();
  // The clock is not moved in this test, so a driver that paused here would not reach the second
  // hello and Finish would fail.
  EXPECT_EQ(Finish().commands, (Bytes{H, O, W, O, W, O, W, D, H, O, W, O, W, O, W, D, C}));
}

TEST_F(FlashloaderTest, AFailedTransmitFailsTheDownload) {
  ManualClock clock;
  Load({.retries = 0});
  WriteImages(100, 60, 40);
  // The OUT pipe stalls on the first request and stays halted.
  host::usb::InjectFault(mod::kDownloadBulkOut, {.kind = host::usb::FaultKind::Stall});
  Attach();
  // The 500 ms pause comes before the driver gives up, even with no restart allowed.
  ASSERT_TRUE(ManualClock::AdvanceWhenWaitingFor(500));
  ASSERT_EQ(WaitForSingleObject(m_shutdown, 10000), WAIT_OBJECT_0) << "the download gave up";
  EXPECT_TRUE(mod::Download().commands.empty());
}

TEST_F(FlashloaderTest, AnExtraAttachLeavesTheRunningDownloadAlone) {
  ManualClock clock;
  Load({});
  WriteImages(100, 60, 40);
  mod::DropDownloadAnswers(O);  // the download waits at the first open
  Attach();
  // Two commands are the hello and the first open, so the driver is now waiting for the dropped
  // answer.
  ASSERT_TRUE(mod::WaitForDownload([](const mod::DownloadState& s) { return s.commands.size() == 2; }));
  // The DLL is already loaded, so this gives the same instance and its state, the running download
  // included.
  HMODULE driver = LoadLibraryW(u"flashloader.dll");
  ASSERT_NE(driver, nullptr);
  auto attach = reinterpret_cast<LPUSB_DEVICE_ATTACH>(GetProcAddressW(driver, u"USBDeviceAttach"));
  ASSERT_NE(attach, nullptr);
  BOOL accept = FALSE;
  // The table holds null pointers and 0x1234 is no handle of the stack, so the extra attach has to
  // return without using either.
  USB_FUNCS funcs = {};
  EXPECT_TRUE(attach(reinterpret_cast<USB_HANDLE>(0x1234), &funcs, nullptr, u"extra", &accept, nullptr, 0));
  EXPECT_TRUE(accept);
  // The running download still hears its time-out and finishes.
  ASSERT_TRUE(ManualClock::AdvanceWhenWaitingFor(10000));
  ASSERT_TRUE(ManualClock::AdvanceWhenWaitingFor(500));
  EXPECT_EQ(Finish().commands, (Bytes{H, O, H, O, W, O, W, O, W, D, C}));
  auto install = reinterpret_cast<LPUSB_INSTALL_DRIVER>(GetProcAddressW(driver, u"USBInstallDriver"));
  ASSERT_NE(install, nullptr);
  // The tests register the driver through the LoadClients keys in Load; this entry point reports
  // FALSE.
  EXPECT_FALSE(install(u"flashloader.dll"));
  FreeLibrary(driver);
}

}  // namespace
