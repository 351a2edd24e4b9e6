// The attach with the handset's own configuration: devices, registry values and
// named events; the refusals; removal; a second attach while the first device
// is held and one during a teardown; and an attach that fails part way.
//
// An attach and a removal run the driver's threads beside the host stack's:
// these tests run on the real clock (a removal waits up to 10 s for each
// thread). A test that needs a wait of the driver to run out holds the clock
// once the thread waits there and moves it by exactly that wait; one that
// follows one thread's waits does so on the hand-run clock.
#include <condition_variable>
#include <functional>
#include <map>
#include <optional>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "held_device.h"
#include "host/devmgr.h"
#include "host/orloapi.h"
#include "qmi.h"
#include "teardown.h"
#include "testclient.h"
#include "usbmodem_test_util.h"

namespace usbmodem_test {
namespace {

using host::usb::Fault;
using host::usb::FaultKind;
namespace module = host::usbmodule;

std::string HandsetConfiguration() {
  std::ifstream file(USBMODEM_HANDSET_CONFIG);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The module with parts of its descriptors changed; its requests go to the
// simulated module.
class VariantDevice : public host::usb::Device {
 public:
  uint16_t vendor = module::kVendorId;
  uint16_t product = module::kDefaultProductId;
  uint8_t deviceClass = 0;
  std::optional<std::vector<host::usb::InterfaceSpec>> interfaces;  // unset: the module's own

  std::vector<uint8_t> DeviceDescriptor() override {
    return host::usb::DeviceDescriptorBytes(vendor, product, 2, deviceClass, 0, 0);
  }
  std::vector<uint8_t> ConfigurationDescriptor() override {
    if (interfaces) return host::usb::ConfigurationBytes(0xA0, 250, *interfaces);
    return module::Device().ConfigurationDescriptor();
  }
  host::usb::ControlReply Control(const host::usb::Setup& setup, const std::vector<uint8_t>& data) override {
    return module::Device().Control(setup, data);
  }
  void Received(uint8_t endpoint, const std::vector<uint8_t>& data) override { module::Device().Received(endpoint, data); }
};

// A table whose device has no description: an attach that gets this far is
// refused for it.
LPCUSB_FUNCS NoDeviceFuncs() {
  static const USB_FUNCS funcs = [] {
    USB_FUNCS f{};
    f.dwCount = sizeof(USB_FUNCS);
    f.lpGetDeviceInfo = [](USB_HANDLE) -> LPCUSB_DEVICE { return nullptr; };
    return f;
  }();
  return &funcs;
}

// Holds the first thread that logs a line containing `text` at that line (the
// debug sink runs on the writing thread) until the test lets it go; later
// lines pass. One object at a time.
class LineHold {
 public:
  explicit LineHold(std::string text) {
    m_state->text = std::move(text);
    host::debug::SetSink([state = m_state](const std::string& line) {
      if (line.find(state->text) == std::string::npos) return;
      std::unique_lock lock(state->lock);
      if (state->held) return;
      state->held = true;
      state->changed.notify_all();
      state->changed.wait(lock, [&] { return state->released; });
    });
  }
  ~LineHold() {
    Release();
    host::debug::SetSink({});
  }
  LineHold(const LineHold&) = delete;
  LineHold& operator=(const LineHold&) = delete;

  // Waits (in real time, bounded as a guard) until a thread is held.
  bool WaitHeld() {
    std::unique_lock lock(m_state->lock);
    return m_state->changed.wait_for(lock, std::chrono::seconds(60), [this] { return m_state->held; });
  }
  void Release() {
    std::lock_guard lock(m_state->lock);
    m_state->released = true;
    m_state->changed.notify_all();
  }

 private:
  struct State {
    std::string text;
    std::mutex lock;
    std::condition_variable changed;
    bool held = false;
    bool released = false;
  };
  const std::shared_ptr<State> m_state = std::make_shared<State>();
};

// Holds threads at the driver's test hold points: the first thread to reach
// each point named (with the argument named, when one is) waits there until
// the test lets it go; later passes go on and are counted. One object at a
// time.
class PointHolds {
 public:
  PointHolds() {
    std::lock_guard lock(s_lock);
    s_this = this;
    SetTestHoldHook(&PointHolds::OnPoint);
  }
  ~PointHolds() {
    ReleaseAll();
    SetTestHoldHook(nullptr);
    std::unique_lock lock(s_lock);
    s_changed.wait(lock, [this] { return m_inside == 0; });
    s_this = nullptr;
  }
  PointHolds(const PointHolds&) = delete;
  PointHolds& operator=(const PointHolds&) = delete;

  void Hold(TestHoldPoint point, std::optional<DWORD> arg = std::nullopt) {
    HoldWhen(point, [arg](DWORD a) { return !arg || *arg == a; });
  }
  // The same, for the first pass whose argument `match` takes; it runs on the
  // thread at the point, under the holds' lock.
  void HoldWhen(TestHoldPoint point, std::function<bool(DWORD)> match) {
    std::lock_guard lock(s_lock);
    m_points[point].match = std::move(match);
    m_points[point].hold = true;
  }
  // Waits (in real time, bounded as a guard) until a thread is held at the point.
  bool WaitHeld(TestHoldPoint point) {
    return WaitFor([&] { return m_points[point].held; });
  }
  // Waits (the same way) until the point has been passed `count` times, or
  // `orElse` holds.
  bool WaitPasses(TestHoldPoint point, unsigned count, const std::function<bool()>& orElse = {}) {
    return WaitFor([&] { return m_points[point].passes >= count || (orElse && orElse()); }, orElse != nullptr);
  }
  void Release(TestHoldPoint point) {
    std::lock_guard lock(s_lock);
    m_points[point].released = true;
    s_changed.notify_all();
  }
  void ReleaseAll() {
    std::lock_guard lock(s_lock);
    for (auto& [point, state] : m_points) state.released = true;
    s_changed.notify_all();
  }

 private:
  struct Point {
    std::function<bool(DWORD)> match;  // unset: every pass
    bool hold = false;
    bool held = false;
    bool released = false;
    unsigned passes = 0;
  };
  bool WaitFor(const std::function<bool()>& condition, bool poll = false) {
    std::unique_lock lock(s_lock);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
      if (std::chrono::steady_clock::now() >= until) return false;
      s_changed.wait_for(lock, poll ? std::chrono::milliseconds(10) : std::chrono::seconds(1));
    }
    return true;
  }
  static void OnPoint(TestHoldPoint point, DWORD arg) {
    std::unique_lock lock(s_lock);
    PointHolds* self = s_this;
    if (self == nullptr) return;
    auto it = self->m_points.find(point);
    if (it == self->m_points.end()) return;
    Point& state = it->second;
    if (state.match && !state.match(arg)) return;
    ++state.passes;
    s_changed.notify_all();
    if (!state.hold || state.held) return;
    state.held = true;
    ++self->m_inside;
    s_changed.wait(lock, [&] { return state.released; });
    --self->m_inside;
    s_changed.notify_all();
  }

  std::map<TestHoldPoint, Point> m_points;  // under s_lock
  int m_inside = 0;                         // under s_lock
  static inline std::mutex s_lock;
  static inline std::condition_variable s_changed;
  static inline PointHolds* s_this = nullptr;
};

class AttachTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::registry::Reset();
    Load();
    m_module = LoadLibraryW(u"usbmodem.dll");
    ASSERT_NE(m_module, nullptr);
    host::usb::ResetControls();
    module::ResetUsb();
    host::usb::Start();
    m_baseline = gMemoryCounter;
  }
  void TearDown() override {
    if (host::usb::IsPlugged()) {
      host::usb::Unplug();
      DriveUntilIdle();
    }
    host::usb::Stop();
    host::usb::ResetControls();
    module::ResetUsb();
    if (m_module != nullptr) FreeLibrary(m_module);
    host::registry::Reset();
    host::orloapi::Insert();
    host::clock::SetReal();
  }
  // The handset's configuration and, after it, sections of the test's own.
  void Load(const std::string& extra = "") {
    std::string error;
    ASSERT_TRUE(host::registry::LoadText(HandsetConfiguration() + "\n" + extra, &error)) << error;
  }
  // Waits for the host stack's pending work (an attach, a removal) to end.
  static void DriveUntilIdle() { ASSERT_TRUE(host::usb::WaitIdle(60000)); }
  // Holds the teardown at its wait for `thread` (a thread the test keeps from
  // ending) so that the wait can be let run out once the teardown is there.
  static void HoldExitWaitFor(PointHolds& holds, HANDLE thread) {
    holds.Hold(TestHoldPoint::ThreadExitWait, GetThreadId(thread));
  }
  // Lets that wait run out: every thread the teardown waited for before it
  // ended on the real clock; the clock is held, moved by the wait's time-out
  // once the teardown waits, and real again for the rest of the teardown.
  static void RunOutExitWait(PointHolds& holds) {
    ASSERT_TRUE(holds.WaitHeld(TestHoldPoint::ThreadExitWait));
    host::clock::SetManual();
    holds.Release(TestHoldPoint::ThreadExitWait);
    const bool waited = host::clock::WaitForDeadline(host::clock::NowMs() + kThreadExitTimeoutMs, 60000);
    if (waited) host::clock::Advance(kThreadExitTimeoutMs);
    host::clock::SetReal();
    ASSERT_TRUE(waited) << "the teardown did not wait for the thread";
  }
  void AttachModule() {
    ASSERT_TRUE(module::Attach());
    DriveUntilIdle();
  }
  void Plug(std::shared_ptr<host::usb::Device> device) {
    m_device = std::move(device);
    ASSERT_TRUE(host::usb::Plug(m_device));
    DriveUntilIdle();
  }
  static std::vector<std::u16string> DeviceNames() {
    std::vector<std::u16string> names;
    for (const auto& d : host::devmgr::ListDevices())
      if (!d.name.empty()) names.push_back(d.name);
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::optional<std::u16string> UserString(LPCWSTR key, LPCWSTR value) {
    WCHAR text[64] = {};
    if (RegReadString(HKEY_CURRENT_USER, key, value, text, sizeof(text)) != ERROR_SUCCESS) return std::nullopt;
    return std::u16string(text);
  }
  static bool NamedEventSet(LPCWSTR name) {
    HANDLE h = OpenEventW(EVENT_ALL_ACCESS, FALSE, name);
    if (h == nullptr) return false;
    const bool set = WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
    CloseHandle(h);
    return set;
  }

  HMODULE m_module = nullptr;
  LONG m_baseline = 0;
  std::shared_ptr<host::usb::Device> m_device;
};

TEST_F(AttachTest, ModuleWithFourInterfacesComesUpWithItsDevicesValuesAndEvents) {
  HANDLE presence = CreateEventW(nullptr, TRUE, FALSE, KW_PRESENCE_EVENT);
  Captured log;
  AttachModule();
  EXPECT_EQ(host::usb::Owner(), u"usbmodem");
  EXPECT_TRUE(IsEventSet(hInstanceEvent));

  // The three serial channels and the QMI device (interface 0 is the
  // Plainlink interface on this handheld: no channel record, no device).
  EXPECT_EQ(DeviceNames(), (std::vector<std::u16string>{u"QMI1:", u"VEK2:", u"VEK3:", u"VEK9:"}));
  std::vector<std::u16string> functions;
  FOR_EACH_CHANNEL(p) { functions.push_back(p->Function); }
  EXPECT_EQ(functions, (std::vector<std::u16string>{u"DM", u"NMEA", u"ATPPP"}));
  EXPECT_EQ(gModem.dwNumOfInterfaces, 4u);
  EXPECT_EQ(gModem.bPowerInterfaceNumber, 0);
  EXPECT_EQ(gModem.Attributes, 0xA0);
  EXPECT_EQ(gModem.DataCapabilities, 0x04);  // the module's MDLM detail: TLP framing
  EXPECT_TRUE(gModem.PlainlinkChannel.bInitialized);
  EXPECT_TRUE(gModem.bQmiEnabled);  // the module answered the version query
  EXPECT_EQ(g_IsTerminalSuspended, HOST_SLEEP_NONE);  // the threads' hold released

  // Registry values for the bridge and the radio driver.
  EXPECT_EQ(UserString(KW_ROOT_KEY, u"DeviceID"), u"VID_3D21&PID_9001");
  DWORD index = 0;
  EXPECT_EQ(RegReadDword(HKEY_CURRENT_USER, KW_CDMADATA_KEY, u"Index", &index), ERROR_SUCCESS);
  EXPECT_EQ(index, 9u);
  EXPECT_EQ(UserString(KW_CDMADATA_KEY, u"FriendlyName"), u"Halvard Orlo USB Modem");

  // Named events: the module present and available.
  EXPECT_EQ(WaitForSingleObject(presence, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(NamedEventSet(u"VekUsbHardwarePresent"));
  EXPECT_FALSE(NamedEventSet(u"VekUsbHardwareAbsent"));

  // DTR set on the AT interface: 21 22 01 00 03 00 00 00.
  bool dtr = false;
  for (const auto& t : host::usb::ControlRecord())
    dtr = dtr || host::usb::SetupBytes(*t.setup) == std::vector<uint8_t>{0x21, 0x22, 0x01, 0x00, 0x03, 0x00, 0x00, 0x00};
  EXPECT_TRUE(dtr);
  EXPECT_EQ(module::ControlLineState(module::kAtInterface), 1);
  EXPECT_EQ(module::HostSleep(), 0);  // the host told awake

  // The presence event is set last: after every device and value.
  const auto& lines = log.Lines();
  auto at = [&](const std::string& text) {
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].find(text) != std::string::npos) return static_cast<int>(i);
    return -1;
  };
  const int set = at("Set device notification event successfully.");
  ASSERT_GE(set, 0);
  for (const char* before : {"ATPPP channel activated.", "DM channel activated.", "NMEA channel activated.",
                             "QMI channel activated.", "Done scanning all 4 USB interfaces"}) {
    SCOPED_TRACE(before);
    EXPECT_GE(at(before), 0);
    EXPECT_LT(at(before), set);
  }
  EXPECT_EQ(at("usbmodem USBDeviceAttach: Done,"), set + 1);
  CloseHandle(presence);
}

TEST_F(AttachTest, RemovalEndsTheThreadsAndTakesEverythingDown) {
  HANDLE presence = CreateEventW(nullptr, TRUE, FALSE, KW_PRESENCE_EVENT);
  AttachModule();
  ASSERT_EQ(WaitForSingleObject(presence, 0), WAIT_OBJECT_0);
  Captured log;
  ASSERT_TRUE(module::Remove());
  DriveUntilIdle();
  EXPECT_EQ(host::usb::Owner(), u"");
  // Threads: the AT channel's and the Plainlink interface's interrupt threads
  // ended, none timed out.
  EXPECT_EQ(log.Count("usbmodem: Interrupt Thread Exit"), 1u);
  EXPECT_EQ(log.Count("usbmodem: InterruptPlainlink Thread Exit"), 1u);
  EXPECT_FALSE(log.Has("exit timeout"));
  // Events, devices, values.
  EXPECT_NE(WaitForSingleObject(presence, 0), WAIT_OBJECT_0);
  EXPECT_FALSE(IsEventSet(hInstanceEvent));
  EXPECT_TRUE(DeviceNames().empty());
  EXPECT_EQ(UserString(KW_ROOT_KEY, u"DeviceID"), std::nullopt);
  EXPECT_EQ(NextChannel(nullptr), nullptr);
  EXPECT_EQ(gModem.hDevice, nullptr);
  // The allocator is back where it was before the attach.
  EXPECT_EQ(gMemoryCounter, m_baseline);
  EXPECT_TRUE(log.Has("gMemoryCounter = " + std::to_string(m_baseline) + " bytes"));

  // The next attach is served as the first.
  AttachModule();
  EXPECT_EQ(WaitForSingleObject(presence, 0), WAIT_OBJECT_0);
  EXPECT_EQ(DeviceNames().size(), 4u);
  CloseHandle(presence);
}

TEST_F(AttachTest, RefusalTable) {
  struct Case {
    const char* name;
    std::function<void(VariantDevice&)> change;
    std::optional<Fault> fault;  // on the default pipe
    const char* line;
  };
  const Case cases[] = {
      {"another vendor", [](VariantDevice& d) { d.vendor = 0x1234; }, std::nullopt,
       "Non-supported Orlo modem detected. Vendor: 1234, Product: 9001."},
      {"a product not served", [](VariantDevice& d) { d.product = 0x9002; }, std::nullopt,
       "Non-supported Orlo modem detected. Vendor: 3d21, Product: 9002."},
      {"device class 3", [](VariantDevice& d) { d.deviceClass = 3; }, std::nullopt, nullptr},
      {"first interface without endpoints",
       [](VariantDevice& d) {
         d.interfaces = std::vector<host::usb::InterfaceSpec>{{0, 0xFF, 0xFF, 0xFF, {}, {}}, {1, 0xFF, 0xFF, 0xFF, {}, {}}};
       },
       std::nullopt, nullptr},
      {"first interface of another class",
       [](VariantDevice& d) {
         d.interfaces = std::vector<host::usb::InterfaceSpec>{
             {0, 0x08, 0x06, 0x50, {}, {{0x81, USB_ENDPOINT_TYPE_BULK, 512}, {0x01, USB_ENDPOINT_TYPE_BULK, 512}}}};
       },
       std::nullopt, nullptr},
      {"configuration descriptor stalls", [](VariantDevice&) {}, Fault{.kind = FaultKind::Stall, .request = 0x06},
       "Error getting descriptor 2, 0. Err=50"},
      {"configuration descriptor fails", [](VariantDevice&) {},
       Fault{.kind = FaultKind::Status, .status = USB_DEVICE_NOT_RESPONDING_ERROR, .request = 0x06},
       "Error getting descriptor 2, 0. Err=31"},
  };
  // usbmodem is offered every device of the table.
  Load("[HKEY_LOCAL_MACHINE\\Drivers\\USB\\LoadClients\\4660_36865\\Default\\Default\\usbmodem]\n\"Dll\"=\"usbmodem.dll\"\n"
       "[HKEY_LOCAL_MACHINE\\Drivers\\USB\\LoadClients\\15649_36866\\Default\\Default\\usbmodem]\n\"Dll\"=\"usbmodem.dll\"\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto device = std::make_shared<VariantDevice>();
    c.change(*device);
    if (c.fault) host::usb::InjectFault(0, *c.fault);
    Captured log;
    Plug(device);
    const auto calls = host::usb::AttachCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_FALSE(calls[0].returned);
    EXPECT_FALSE(calls[0].accepted);
    if (c.line != nullptr) {
      EXPECT_TRUE(log.Has(c.line));
    }
    EXPECT_EQ(gModem.hDevice, nullptr);
    EXPECT_FALSE(IsEventSet(hInstanceEvent));
    EXPECT_EQ(gMemoryCounter, m_baseline);
    host::usb::Unplug();
    DriveUntilIdle();
    host::usb::ClearFaults();
  }
  // A supported module is served after them.
  AttachModule();
  EXPECT_EQ(host::usb::Owner(), u"usbmodem");
  EXPECT_EQ(DeviceNames().size(), 4u);
}

TEST_F(AttachTest, QmiDeviceComesOnlyOnceTheVersionQueryIsAnswered) {
  struct Case {
    const char* name;
    unsigned errors;  // version queries the module refuses
    bool qmi;
    const char* line;
  };
  const Case cases[] = {
      {"answered at the eleventh query", 10, true,
       "usbmodem USBDeviceAttach: Got QMI service versions from the modem after 10 retries."},
      {"eleven refusals", 11, false, "usbmodem USBDeviceAttach: Failed to get QMI version info after 10 retries."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    module::ResetUsb();
    module::SetQmiError(0x00, 0x0021, 0x0003, c.errors);
    Captured log;
    AttachModule();
    size_t queries = 0;
    for (const auto& r : module::QmiRequests()) queries += r.service == 0x00 && r.messageId == 0x0021 ? 1 : 0;
    EXPECT_EQ(queries, 11u);
    EXPECT_TRUE(log.Has(c.line));
    EXPECT_EQ(gModem.bQmiEnabled, c.qmi ? TRUE : FALSE);
    if (c.qmi) {
      EXPECT_EQ(DeviceNames(), (std::vector<std::u16string>{u"QMI1:", u"VEK2:", u"VEK3:", u"VEK9:"}));
    } else {
      EXPECT_EQ(DeviceNames(), (std::vector<std::u16string>{u"VEK2:", u"VEK3:", u"VEK9:"}));
    }
    host::usb::Unplug();
    DriveUntilIdle();
  }
}

TEST_F(AttachTest, SecondAttachWhileTheDeviceIsHeldAcceptsAndChangesNothing) {
  AttachModule();
  Captured log;
  BOOL accept = FALSE;
  const USB_DRIVER_SETTINGS settings = {40, 0x3D21, 0x9001, USB_NO_INFO, USB_NO_INFO, USB_NO_INFO, USB_NO_INFO,
                                        USB_NO_INFO, USB_NO_INFO, USB_NO_INFO};
  EXPECT_TRUE(USBDeviceAttach(gModem.hDevice, gModem.lpUSBDIFuncs, nullptr, u"usbmodem", &accept, &settings, 0));
  EXPECT_TRUE(accept);
  EXPECT_FALSE(log.Has("Done scanning"));
  EXPECT_FALSE(log.Has("previous driver instance"));
  EXPECT_EQ(DeviceNames().size(), 4u);
}

TEST_F(AttachTest, AttachDuringATeardownWaitsOneSecondAtATimeAndGivesUpAfterTen) {
  host::testing::ManualClock clock;  // this test follows the attach's own waits
  // A previous instance still in force without a device held: its teardown runs.
  SetEvent(hInstanceEvent);
  Captured log;
  BOOL accept = FALSE;
  const uint64_t start = host::clock::NowMs();
  EXPECT_FALSE(DriveClock([&] {
    return USBDeviceAttach(nullptr, NoDeviceFuncs(), nullptr, u"usbmodem", &accept, nullptr, 0);
  }));
  EXPECT_EQ(host::clock::NowMs() - start, 10 * 1000u);
  EXPECT_TRUE(log.Has("usbmodem USBDeviceAttach failed because previous driver instance is still loaded"));

  // The teardown ends after three waits: the attach goes on (and, with no
  // device to describe, is refused for that).
  const uint64_t again = host::clock::NowMs();
  EXPECT_FALSE(DriveClock(
      [&] { return USBDeviceAttach(nullptr, NoDeviceFuncs(), nullptr, u"usbmodem", &accept, nullptr, 0); },
      [&](uint64_t moved) {
        if (moved >= 3000) ResetEvent(hInstanceEvent);
        return false;
      }));
  EXPECT_EQ(host::clock::NowMs() - again, 3 * 1000u);
  EXPECT_EQ(log.Count("previous driver instance is still loaded"), 1u);
}

TEST_F(AttachTest, ConfigurationWithOneInterfaceRunsWithoutQmi) {
  auto device = std::make_shared<VariantDevice>();
  device->interfaces = std::vector<host::usb::InterfaceSpec>{
      {0, 0xFF, 0xFF, 0xFF, {}, {{0x82, USB_ENDPOINT_TYPE_BULK, 512}, {0x01, USB_ENDPOINT_TYPE_BULK, 512}}}};
  // The interface is an AT port here.
  RegWriteString(HKEY_LOCAL_MACHINE, KW_DRIVER_KEY u"\\15649_36865\\Default\\Default\\0", u"Function", u"ATPPP",
                 sizeof(u"ATPPP"));
  RegWriteDword(HKEY_CURRENT_USER, KW_DRIVER_KEY, u"UseNdisConfiguration", 1);
  Captured log;
  Plug(device);
  EXPECT_EQ(host::usb::Owner(), u"usbmodem");
  EXPECT_TRUE(log.Has("Qmi channel disabled dwNumInterfaces 1, DisableQMIChannel 0"));
  EXPECT_EQ(DeviceNames(), std::vector<std::u16string>{u"VEK9:"});
  EXPECT_FALSE(log.Has("QMI version"));
  EXPECT_FALSE(log.Has("NDIS"));
  EXPECT_FALSE(gModem.QmiChannel.bInitialized);
}

TEST_F(AttachTest, NetworkAdapterConfigurationMakesInterfaceZeroThePacketChannel) {
  RegWriteDword(HKEY_CURRENT_USER, KW_DRIVER_KEY, u"UseNdisConfiguration", 1);
  AttachModule();
  EXPECT_FALSE(gModem.PlainlinkChannel.bInitialized);
  USB_CHANNEL* pdp = FindChannelByFunction(u"PDP");
  ASSERT_NE(pdp, nullptr);
  EXPECT_EQ(pdp->bInterfaceNumber, 0);
  EXPECT_EQ(pdp->hActivation, nullptr);  // the packet channel has no stream device
  EXPECT_NE(pdp->hBulkOutThread, nullptr);  // the adapter's send thread
  EXPECT_EQ(DeviceNames().size(), 4u);
}

// Nothing stays half set up when the attach gives up at its last step.
TEST_F(AttachTest, AttachThatFailsPartWayTearsDownWhatItBuilt) {
  HANDLE squatter = CreateMutexW(nullptr, FALSE, KW_PRESENCE_EVENT);  // the name taken by another kind of object
  ASSERT_NE(squatter, nullptr);
  Captured log;
  ASSERT_TRUE(module::Attach());
  DriveUntilIdle();
  EXPECT_TRUE(log.Has("usbmodem USBDeviceAttach: Failed to create device notification event."));
  const auto calls = host::usb::AttachCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_FALSE(calls[0].returned);
  EXPECT_FALSE(calls[0].accepted);
  EXPECT_EQ(host::usb::Owner(), u"");
  EXPECT_FALSE(IsEventSet(hInstanceEvent));
  EXPECT_TRUE(DeviceNames().empty());
  EXPECT_EQ(UserString(KW_ROOT_KEY, u"DeviceID"), std::nullopt);
  EXPECT_EQ(NextChannel(nullptr), nullptr);
  EXPECT_EQ(gModem.hDevice, nullptr);
  EXPECT_FALSE(NamedEventSet(u"VekUsbHardwarePresent"));
  EXPECT_EQ(gMemoryCounter, m_baseline);
  EXPECT_FALSE(log.Has("exit timeout"));
  CloseHandle(squatter);

  // The module is served once the name is free.
  host::usb::Unplug();
  DriveUntilIdle();
  AttachModule();
  EXPECT_EQ(host::usb::Owner(), u"usbmodem");
}

// The module leaves the bus while the driver's attach of it is under way
// (held in the module at the AT interface's DTR request): it stays away,
// comes back meanwhile, or comes back and leaves again before its own attach.
// The attach whose module left is refused (without waiting out what it would
// ask of the module), and every thread it started (the QMI thread and the
// Plainlink interface's three) has ended before the next attach begins; the
// module that is back is served. Once the module is off the bus, nothing of
// either attach is in force and no thread of the driver runs.
TEST_F(AttachTest, AnAttachWhoseModuleLeavesMeanwhileEndsItsThreadsBeforeTheNextAttach) {
  const struct {
    const char* name;
    bool back;       // the module comes back while the attach is under way
    bool goneAgain;  // and leaves again before its second attach
  } cases[] = {
      {.name = "gone", .back = false, .goneAgain = false},
      {.name = "back on the bus", .back = true, .goneAgain = false},
      {.name = "back and gone again before its attach", .back = true, .goneAgain = true},
  };
  const char* const kExits[] = {"usbmodem QMIThread exits", "usbmodem: InterruptPlainlink Thread Exit",
                                "usbmodem: BulkInPlainlinkThread Channel #0 Exit",
                                "usbmodem: BulkOutPlainlinkThread Channel #0 Exit"};
  HANDLE presence = CreateEventW(nullptr, TRUE, FALSE, KW_PRESENCE_EVENT);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host::usb::ResetControls();
    Captured log;
    // DTR on the AT interface: 21 22 01 00 03 00 00 00.
    auto device = std::make_shared<HeldRequestDevice>(0x21, 0x22, module::kAtInterface);
    ASSERT_TRUE(host::usb::Plug(device));
    ASSERT_TRUE(device->WaitHeld());
    ASSERT_TRUE(host::usb::Unplug());
    if (c.back) {
      ASSERT_TRUE(host::usb::Plug(device));
    }
    if (c.goneAgain) {
      ASSERT_TRUE(host::usb::Unplug());
    }
    device->Release();
    DriveUntilIdle();

    const auto calls = host::usb::AttachCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_FALSE(calls[0].returned) << "the attach whose module left was not refused";
    EXPECT_FALSE(calls[0].accepted);
    const auto& lines = log.Lines();
    auto index = [&](const std::string& text, size_t nth) {
      for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find(text) != std::string::npos && nth-- == 0) return static_cast<int>(i);
      return -1;
    };
    const int second = index("USBDeviceAttach() called", 1);
    for (const char* exit : kExits) {
      SCOPED_TRACE(exit);
      const int ended = index(exit, 0);
      EXPECT_GE(ended, 0) << "a thread of the attach whose module left runs on";
      if (second >= 0) {
        EXPECT_LT(ended, second) << "the next attach began before the thread ended";
      }
    }
    EXPECT_FALSE(log.Has("Failed to get QMI version info")) << "the attach waited out a module that had left";
    if (!c.back || c.goneAgain) {
      EXPECT_EQ(second, -1);
      EXPECT_EQ(host::usb::Owner(), u"");
      EXPECT_FALSE(IsEventSet(hInstanceEvent));
    } else {
      EXPECT_EQ(host::usb::Owner(), u"usbmodem");
      EXPECT_EQ(WaitForSingleObject(presence, 0), WAIT_OBJECT_0);
      EXPECT_EQ(UserString(KW_ROOT_KEY, u"DeviceID"), u"VID_3D21&PID_9001");
      EXPECT_EQ(DeviceNames(), (std::vector<std::u16string>{u"QMI1:", u"VEK2:", u"VEK3:", u"VEK9:"}));
      EXPECT_EQ(log.Count("Set device notification event successfully."), 1u);
      host::usb::Unplug();
      DriveUntilIdle();
    }

    // Off the bus: every thread of each attach that started it has ended.
    const size_t attaches = c.back && !c.goneAgain ? 2 : 1;
    for (const char* exit : kExits) {
      SCOPED_TRACE(exit);
      EXPECT_EQ(log.Count(exit), attaches);
    }
    EXPECT_FALSE(IsEventSet(hInstanceEvent));
    EXPECT_NE(WaitForSingleObject(presence, 0), WAIT_OBJECT_0);
    EXPECT_EQ(UserString(KW_ROOT_KEY, u"DeviceID"), std::nullopt);
    EXPECT_TRUE(DeviceNames().empty());
    EXPECT_EQ(gModem.hDevice, nullptr);
    EXPECT_EQ(gMemoryCounter, m_baseline);
    EXPECT_FALSE(log.Has("exit timeout"));
  }
  CloseHandle(presence);
}

// A host stack that does not take the driver's notification routine for the
// device (it no longer holds the device for the driver): the driver would
// never hear of its removal, so the attach is refused and nothing it started
// stays running or in force.
TEST_F(AttachTest, AnAttachWhoseNotificationRoutineIsRefusedIsRefused) {
  // The module is held by the stack's test client; usbmodem is handed the
  // device by the test, with a table whose registration fails.
  Load(TestClientKey());
  ASSERT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Drivers\\USB\\LoadClients\\15649_36865\\Default\\Default\\usbmodem"),
            ERROR_SUCCESS);
  usbtest::Reset();
  AttachModule();
  ASSERT_NE(usbtest::Device(), nullptr);
  static USB_FUNCS refusing;
  refusing = *usbtest::Funcs();
  refusing.lpRegisterNotificationRoutine = [](USB_HANDLE, LPDEVICE_NOTIFY_ROUTINE, LPVOID) -> BOOL {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  };
  HANDLE presence = CreateEventW(nullptr, TRUE, FALSE, KW_PRESENCE_EVENT);
  Captured log;
  BOOL accept = TRUE;
  const USB_DRIVER_SETTINGS settings = {40, 0x3D21, 0x9001, USB_NO_INFO, USB_NO_INFO, USB_NO_INFO, USB_NO_INFO,
                                        USB_NO_INFO, USB_NO_INFO, USB_NO_INFO};
  EXPECT_FALSE(USBDeviceAttach(usbtest::Device(), &refusing, nullptr, u"usbmodem", &accept, &settings, 0));
  EXPECT_FALSE(accept);
  EXPECT_TRUE(log.Has("usbmodem USBDeviceAttach: Failed to register for the device's notifications, error 6."));
  for (const char* exit : {"usbmodem QMIThread exits", "usbmodem: InterruptPlainlink Thread Exit",
                           "usbmodem: BulkInPlainlinkThread Channel #0 Exit",
                           "usbmodem: BulkOutPlainlinkThread Channel #0 Exit"}) {
    SCOPED_TRACE(exit);
    EXPECT_EQ(log.Count(exit), 1u);
  }
  EXPECT_FALSE(IsEventSet(hInstanceEvent));
  EXPECT_EQ(gModem.hDevice, nullptr);
  EXPECT_NE(WaitForSingleObject(presence, 0), WAIT_OBJECT_0);
  EXPECT_EQ(UserString(KW_ROOT_KEY, u"DeviceID"), std::nullopt);
  EXPECT_TRUE(DeviceNames().empty());
  EXPECT_EQ(gMemoryCounter, m_baseline);
  CloseHandle(presence);
}

// The host stack tells of the module's removal only after the module is back
// on the bus: the attach of the module that is back takes the instance of
// the one that left down first and sets the module up; the late removal then
// changes nothing (the presence event, "DeviceID", the devices, the QMI
// clients' device all stay), and the module's own removal still takes it down.
TEST_F(AttachTest, ARemovalReportedAfterTheModuleIsBackLeavesItAttached) {
  HANDLE presence = CreateEventW(nullptr, TRUE, FALSE, KW_PRESENCE_EVENT);
  AttachModule();
  host::usb::HoldRemovalNotices(true);
  Captured log;
  ASSERT_TRUE(module::Remove());
  DriveUntilIdle();
  AttachModule();
  host::usb::HoldRemovalNotices(false);
  EXPECT_EQ(host::usb::Owner(), u"usbmodem");
  EXPECT_EQ(log.Count("Set device notification event successfully."), 1u) << "the module that is back was not set up";
  EXPECT_EQ(log.Count("!!! Device removed !!!"), 1u);

  EXPECT_EQ(host::usb::DeliverHeldRemovalNotices(), 1u);
  EXPECT_EQ(WaitForSingleObject(presence, 0), WAIT_OBJECT_0);
  EXPECT_EQ(UserString(KW_ROOT_KEY, u"DeviceID"), u"VID_3D21&PID_9001");
  EXPECT_EQ(DeviceNames(), (std::vector<std::u16string>{u"QMI1:", u"VEK2:", u"VEK3:", u"VEK9:"}));
  EXPECT_TRUE(IsEventSet(hInstanceEvent));
  EXPECT_EQ(log.Count("!!! Device removed !!!"), 1u);
  // A client of the module's DMS service gets its client id from the module.
  constexpr DWORD kDmsShare = 0x20000000 | FILE_SHARE_READ | FILE_SHARE_WRITE;
  HANDLE qmi = CreateFileW(u"QMI1:", GENERIC_READ | GENERIC_WRITE, kDmsShare, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(qmi, INVALID_HANDLE_VALUE);
  BYTE id = 0;
  DWORD returned = 0;
  EXPECT_TRUE(DeviceIoControl(qmi, IOCTL_QMI_GET_CLIENT_ID, nullptr, 0, &id, 1, &returned, nullptr));
  const auto ids = module::QmiClients(0x02);
  EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end());
  EXPECT_TRUE(CloseHandle(qmi));

  ASSERT_TRUE(module::Remove());
  DriveUntilIdle();
  EXPECT_EQ(host::usb::Owner(), u"");
  EXPECT_NE(WaitForSingleObject(presence, 0), WAIT_OBJECT_0);
  EXPECT_EQ(UserString(KW_ROOT_KEY, u"DeviceID"), std::nullopt);
  EXPECT_TRUE(DeviceNames().empty());
  EXPECT_FALSE(IsEventSet(hInstanceEvent));
  CloseHandle(presence);
}

// A removal whose thread does not end within its 10 s (the Plainlink
// interface's send thread held at the entry of its wait) leaves the rest of
// its teardown to when that thread has ended. The module comes back
// meanwhile: its attach waits for that teardown, past its ten waits of a
// second (each run out on the held clock), and the module is served once the
// thread has ended.
TEST_F(AttachTest, AnAttachWaitsForATeardownWhoseThreadOutlivesItsTimeOut) {
  HANDLE presence = CreateEventW(nullptr, TRUE, FALSE, KW_PRESENCE_EVENT);
  AttachModule();
  {
    // The send thread answers the module's ARP request and comes back to its wait.
    SleepingWaitHold hold({gModem.hArpReplyEvent, gModem.PlainlinkChannel.hStopEvent});
    ASSERT_TRUE(module::SendArpRequest({10, 64, 64, 1}, {10, 64, 64, 2}));
    ASSERT_TRUE(hold.WaitHeld());
    Captured log;
    PointHolds holds;
    HoldExitWaitFor(holds, gModem.PlainlinkChannel.hBulkOutThread);
    ASSERT_TRUE(module::Remove());
    RunOutExitWait(holds);
    DriveUntilIdle();
    EXPECT_TRUE(log.Has("usbmodem BulkOutPlainlinkThread, channel 0 exit timeout"));
    EXPECT_TRUE(IsEventSet(hInstanceEvent));
    holds.Hold(TestHoldPoint::AttachWait, 0);
    ASSERT_TRUE(module::Attach());
    ASSERT_TRUE(holds.WaitHeld(TestHoldPoint::AttachWait));
    {
      host::testing::ManualClock clock;
      holds.Release(TestHoldPoint::AttachWait);
      for (int wait = 0; wait < 10; ++wait) {
        SCOPED_TRACE(wait);
        ASSERT_TRUE(host::clock::WaitForPauseUntil(host::clock::NowMs() + 1000, 60000))
            << "the attach did not wait a second";
        EXPECT_FALSE(log.Has("previous driver instance is still loaded"));
        host::clock::Advance(1000);
      }
      EXPECT_TRUE(WaitUntil([&] { return log.Has("previous driver instance is still loaded"); }, 60000));
    }
    EXPECT_FALSE(log.Has("USBDeviceAttach failed because previous driver instance is still loaded"));
    hold.Release();
    DriveUntilIdle();
    EXPECT_EQ(host::usb::Owner(), u"usbmodem");
    EXPECT_EQ(WaitForSingleObject(presence, 0), WAIT_OBJECT_0);
    EXPECT_EQ(log.Count("Set device notification event successfully."), 1u);
    EXPECT_EQ(log.Count("usbmodem: BulkOutPlainlinkThread Channel #0 Exit"), 1u);
  }
  CloseHandle(presence);
}

// The host stack's notices about a device held before (its suspend, its
// resume, its removal) that come after the module is back on the bus, named
// with what that attach registered: once the attach of the module that is
// back is done, or while it is still setting the module up (held in the module
// at the AT interface's DTR request, before it registers for its own notices).
// None of them touches that attach (no suspend or resume taken as its own, its
// instance in force, the module present), and the module's own notices still
// reach it.
TEST_F(AttachTest, ANoticeAboutTheDeviceHeldBeforeLeavesTheModuleThatIsBackAlone) {
  const struct {
    const char* name;
    DWORD code;
  } cases[] = {{"suspended", USB_SUSPENDED_DEVICE}, {"resumed", USB_RESUMED_DEVICE}, {"removed", USB_CLOSE_DEVICE}};
  HANDLE presence = CreateEventW(nullptr, TRUE, FALSE, KW_PRESENCE_EVENT);
  for (const bool duringTheAttach : {false, true}) {
    SCOPED_TRACE(duringTheAttach ? "while the attach sets the module up" : "after the attach");
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      AttachModule();
      const auto before = reinterpret_cast<LPVOID>(gModem.notifyContext.load());
      ASSERT_TRUE(module::Remove());
      DriveUntilIdle();
      Captured log;
      auto notice = [&] { USBDeviceNotifications(before, c.code, nullptr, nullptr, nullptr, nullptr); };
      if (!duringTheAttach) {
        AttachModule();
        notice();
      } else {
        // DTR on the AT interface: 21 22 01 00 03 00 00 00.
        auto device = std::make_shared<HeldRequestDevice>(0x21, 0x22, module::kAtInterface);
        ASSERT_TRUE(host::usb::Plug(device));
        ASSERT_TRUE(device->WaitHeld());
        // A removal notice waits for the attach under way to end.
        std::thread late;
        if (c.code == USB_CLOSE_DEVICE) {
          late = std::thread(notice);
        } else {
          notice();
        }
        device->Release();
        DriveUntilIdle();
        if (late.joinable()) late.join();
      }
      ASSERT_EQ(host::usb::Owner(), u"usbmodem");
      EXPECT_FALSE(gModem.bStackPowerEvents) << "a notice of the device held before was taken as the module's";
      EXPECT_FALSE(IsEventSet(gModem.hUSBSuspendEvent));
      EXPECT_FALSE(IsEventSet(gModem.hResumeRequestEvent));
      EXPECT_TRUE(IsEventSet(gModem.hDeviceResumedEvent));
      EXPECT_TRUE(IsEventSet(hInstanceEvent));
      EXPECT_FALSE(log.Has("!!! Device removed !!!"));
      EXPECT_EQ(WaitForSingleObject(presence, 0), WAIT_OBJECT_0);
      EXPECT_EQ(UserString(KW_ROOT_KEY, u"DeviceID"), u"VID_3D21&PID_9001");
      EXPECT_EQ(DeviceNames(), (std::vector<std::u16string>{u"QMI1:", u"VEK2:", u"VEK3:", u"VEK9:"}));

      ASSERT_TRUE(host::usb::Unplug());
      DriveUntilIdle();
      EXPECT_EQ(log.Count("!!! Device removed !!!"), 1u);
      EXPECT_FALSE(IsEventSet(hInstanceEvent));
      EXPECT_NE(WaitForSingleObject(presence, 0), WAIT_OBJECT_0);
    }
  }
  CloseHandle(presence);
}

// The host stack tells of the removal of the module attached before (held by
// the bus until the module is off it) just as the module comes back: the
// removal has found the instance its own and begun its teardown (held at its
// first line) when the attach of the module that is back starts. That attach
// waits for the removal to end, and then sets the module up on its own: the
// instance of the module that left is taken down once, and the module that is
// back stays attached, listed and present.
TEST_F(AttachTest, AnAttachWaitsForTheRemovalOfTheDeviceHeldBeforeThatIsUnderWay) {
  HANDLE presence = CreateEventW(nullptr, TRUE, FALSE, KW_PRESENCE_EVENT);
  AttachModule();
  host::usb::HoldRemovalNotices(true);
  ASSERT_TRUE(host::usb::Unplug());
  DriveUntilIdle();
  host::usb::HoldRemovalNotices(false);
  ASSERT_TRUE(IsEventSet(hInstanceEvent)) << "the removal reached the driver at once";
  Captured log;
  {
    LineHold removal("usbmodem: !!! Device removed !!!");
    std::thread late([] { host::usb::DeliverHeldRemovalNotices(); });
    const bool held = removal.WaitHeld();
    EXPECT_TRUE(held) << "the removal did not reach the driver's teardown";
    const bool plugged = held && module::Attach();
    EXPECT_TRUE(!held || plugged);
    // The attach queues for the removal, or (were nothing to hold it) runs
    // to its end.
    EXPECT_TRUE(!plugged || WaitUntil(
                                [&] {
                                  return host::testing::CriticalSectionWaiters(AttachLock()) > 0 ||
                                         !host::usb::AttachCalls().empty();
                                },
                                60000));
    removal.Release();
    late.join();
  }
  DriveUntilIdle();

  const auto calls = host::usb::AttachCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls.back().returned && calls.back().accepted) << "the attach of the module that is back was not served";
  EXPECT_EQ(log.Count("!!! Device removed !!!"), 1u) << "the instance of the module that left was taken down twice";
  EXPECT_EQ(log.Count("Set device notification event successfully."), 1u);
  EXPECT_EQ(host::usb::Owner(), u"usbmodem");
  EXPECT_TRUE(IsEventSet(hInstanceEvent));
  EXPECT_FALSE(IsDeviceRemoved());
  EXPECT_EQ(WaitForSingleObject(presence, 0), WAIT_OBJECT_0) << "the module is not present";
  EXPECT_EQ(UserString(KW_ROOT_KEY, u"DeviceID"), u"VID_3D21&PID_9001") << "the module is not listed";
  EXPECT_EQ(DeviceNames(), (std::vector<std::u16string>{u"QMI1:", u"VEK2:", u"VEK3:", u"VEK9:"}));

  ASSERT_TRUE(host::usb::Unplug());
  DriveUntilIdle();
  EXPECT_EQ(log.Count("!!! Device removed !!!"), 2u);
  EXPECT_FALSE(IsEventSet(hInstanceEvent));
  EXPECT_NE(WaitForSingleObject(presence, 0), WAIT_OBJECT_0);
  EXPECT_EQ(UserString(KW_ROOT_KEY, u"DeviceID"), std::nullopt);
  EXPECT_TRUE(DeviceNames().empty());
  EXPECT_EQ(gMemoryCounter, m_baseline);
  CloseHandle(presence);
}

// The module leaves the bus while the attach of the network adapter
// configuration asks it for the driver's DMS client id (the request held in
// the module): the attach stops there, without asking again, and is refused;
// nothing of it stays in force.
TEST_F(AttachTest, AnAttachWhoseModuleLeavesWhileItAsksForAClientIdStopsThere) {
  RegWriteDword(HKEY_CURRENT_USER, KW_DRIVER_KEY, u"UseNdisConfiguration", 1);
  Captured log;
  // SEND_ENCAPSULATED_COMMAND (21 00) on the QMI interface carrying a QMUX
  // message of the control service (type 0 at byte 4) numbered 0x0022 (get
  // client id, bytes 8 and 9).
  auto device = std::make_shared<HeldRequestDevice>(0x21, 0x00, module::kQmiInterface,
                                                    [](const std::vector<uint8_t>& data) {
                                                      return data.size() >= 10 && data[0] == 0x01 && data[4] == 0x00 &&
                                                             data[8] == 0x22 && data[9] == 0x00;
                                                    });
  ASSERT_TRUE(host::usb::Plug(device));
  ASSERT_TRUE(device->WaitHeld());
  ASSERT_TRUE(host::usb::Unplug());
  device->Release();
  DriveUntilIdle();

  const auto calls = host::usb::AttachCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_FALSE(calls[0].returned) << "the attach whose module left was not refused";
  EXPECT_TRUE(log.Has("StartDmsService: Device removed when getting client ID."));
  EXPECT_FALSE(log.Has("GetClientID(DMS) failed")) << "the attach asked a module that had left again";
  EXPECT_EQ(host::usb::Owner(), u"");
  EXPECT_FALSE(IsEventSet(hInstanceEvent));
  EXPECT_EQ(gModem.hDevice, nullptr);
  EXPECT_TRUE(DeviceNames().empty());
  EXPECT_EQ(UserString(KW_ROOT_KEY, u"DeviceID"), std::nullopt);
  EXPECT_EQ(gMemoryCounter, m_baseline);
}


// The module leaves the bus and comes back four times while the driver's
// attach of it is held in the module (at the AT interface's DTR request, or at
// the client id of the driver's own WDS client); the removal of the module
// attached before reaches the driver at once, or is held by the bus and given
// while that attach is held, or once everything is over. The WDS request may
// stay held until the refused attach's QMI thread (which sends it) has
// outlived its time-out, so that the rest of that attach's teardown waits for
// the thread (its wait held until the thread waits there, then let run out on
// the held clock). Whatever the order, the module on the bus in the end is
// attached, its DeviceID listed and its presence set.
TEST_F(AttachTest, TheModuleOnTheBusAfterAFlickerIsAttachedListedAndPresent) {
  enum class Notice { AtOnce, DuringTheHeldAttach, AtTheEnd };
  // SEND_ENCAPSULATED_COMMAND (21 00) on the QMI interface asking a client id for WDS (1).
  const HeldRequestDevice::Match wdsClientId = [](const std::vector<uint8_t>& data) {
    return IsClientIdRequest(data, 0x01);
  };
  const struct {
    const char* name;
    uint8_t request;
    uint8_t index;
    bool wds;
    Notice notice;
    bool leftBehind = false;  // released once the refused attach has left its QMI thread behind
  } cases[] = {
      {"DTR, removal at once", 0x22, module::kAtInterface, false, Notice::AtOnce},
      {"DTR, removal during the held attach", 0x22, module::kAtInterface, false, Notice::DuringTheHeldAttach},
      {"DTR, removal at the end", 0x22, module::kAtInterface, false, Notice::AtTheEnd},
      {"WDS client id, removal at once", 0x00, module::kQmiInterface, true, Notice::AtOnce},
      {"WDS client id, removal during the held attach", 0x00, module::kQmiInterface, true,
       Notice::DuringTheHeldAttach},
      {"WDS client id, removal at the end", 0x00, module::kQmiInterface, true, Notice::AtTheEnd},
      {"WDS client id past the QMI thread's time-out", 0x00, module::kQmiInterface, true, Notice::AtTheEnd, true},
  };
  HANDLE presence = CreateEventW(nullptr, TRUE, FALSE, KW_PRESENCE_EVENT);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AttachModule();
    ASSERT_EQ(host::usb::Owner(), u"usbmodem");
    Captured log;
    host::usb::HoldRemovalNotices(c.notice != Notice::AtOnce);
    auto device = std::make_shared<HeldRequestDevice>(0x21, c.request, c.index,
                                                      c.wds ? wdsClientId : HeldRequestDevice::Match{});
    // Held: the refused attach's wait for its QMI thread, the one whose
    // request the module holds (the instance taken down before, in the same
    // attach, ends its own QMI thread while nothing is held yet).
    std::optional<PointHolds> holds;
    if (c.leftBehind) {
      holds.emplace();
      holds->HoldWhen(TestHoldPoint::ThreadExitWait, [device](DWORD thread) {
        return device->Holding() && thread == GetThreadId(gModem.QmiChannel.hQmiThread);
      });
    }
    ASSERT_TRUE(host::usb::Unplug());
    ASSERT_TRUE(host::usb::Plug(device));
    ASSERT_TRUE(device->WaitHeld());
    std::thread late;
    if (c.notice == Notice::DuringTheHeldAttach) late = std::thread([] { host::usb::DeliverHeldRemovalNotices(); });
    for (int i = 0; i < 4; ++i) {
      EXPECT_TRUE(host::usb::Unplug());
      EXPECT_TRUE(host::usb::Plug(device));
    }
    if (c.leftBehind) {
      RunOutExitWait(*holds);
      ASSERT_TRUE(WaitUntil([&] { return log.Has("usbmodem QmiThread exit timeout"); }, 60000));
    }
    device->Release();
    DriveUntilIdle();
    if (late.joinable()) late.join();
    host::usb::HoldRemovalNotices(false);
    if (c.notice == Notice::AtTheEnd) host::usb::DeliverHeldRemovalNotices();
    DriveUntilIdle();

    const auto calls = host::usb::AttachCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_TRUE(calls.back().returned && calls.back().accepted) << "the last attach of the bus was not served";
    EXPECT_EQ(host::usb::Owner(), u"usbmodem");
    EXPECT_TRUE(IsEventSet(hInstanceEvent));
    EXPECT_FALSE(IsDeviceRemoved());
    EXPECT_EQ(WaitForSingleObject(presence, 0), WAIT_OBJECT_0) << "the module is not present";
    EXPECT_EQ(UserString(KW_ROOT_KEY, u"DeviceID"), u"VID_3D21&PID_9001") << "the module is not listed";
    EXPECT_EQ(DeviceNames(), (std::vector<std::u16string>{u"QMI1:", u"VEK2:", u"VEK3:", u"VEK9:"}));

    ASSERT_TRUE(host::usb::Unplug());
    DriveUntilIdle();
    EXPECT_FALSE(IsEventSet(hInstanceEvent));
    EXPECT_NE(WaitForSingleObject(presence, 0), WAIT_OBJECT_0);
    EXPECT_EQ(UserString(KW_ROOT_KEY, u"DeviceID"), std::nullopt);
    EXPECT_EQ(gMemoryCounter, m_baseline);
  }
  CloseHandle(presence);
}

// A removal whose thread does not end within its 10 s (the Plainlink
// interface's send thread held at the entry of its wait) puts the rest of its
// teardown off until that thread has ended; the module comes back meanwhile
// and its attach is held at its wait for that teardown. The thread is let go
// and the put-off teardown runs up to where it has closed the instance's
// objects (held there); then either that teardown ends before the attach
// looks again ("teardown over"), or the attach looks again while it is still
// under way ("teardown under way"), or the teardown is held at its last line,
// the instance already let go ("teardown at its last line"). In every case the
// removal is taken once, nothing is taken for a device that left unreported,
// the module that is back is attached once with its instance in force, listed
// and present; and once it is unplugged no device stays listed and the
// driver's memory is back where it was.
TEST_F(AttachTest, AnAttachDuringATeardownPutOffForAThreadLeftBehindSetsTheModuleUpOnceAfterIt) {
  enum class Row { Over, UnderWay, AtItsLastLine };
  const struct {
    const char* name;
    Row row;
  } rows[] = {{"teardown over", Row::Over},
              {"teardown under way", Row::UnderWay},
              {"teardown at its last line", Row::AtItsLastLine}};
  HANDLE presence = CreateEventW(nullptr, TRUE, FALSE, KW_PRESENCE_EVENT);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    AttachModule();
    ASSERT_EQ(host::usb::Owner(), u"usbmodem");
    Captured log;
    {
      PointHolds holds;
      holds.Hold(TestHoldPoint::AttachWait);
      if (r.row != Row::AtItsLastLine) holds.Hold(TestHoldPoint::InstanceObjectsDeleted);
      std::optional<LineHold> lastLine;
      if (r.row == Row::AtItsLastLine) lastLine.emplace("usbmodem: Device Removed @");
      {
        // The send thread answers the module's ARP request and comes back to its wait.
        SleepingWaitHold thread({gModem.hArpReplyEvent, gModem.PlainlinkChannel.hStopEvent});
        ASSERT_TRUE(module::SendArpRequest({10, 64, 64, 1}, {10, 64, 64, 2}));
        ASSERT_TRUE(thread.WaitHeld());
        HoldExitWaitFor(holds, gModem.PlainlinkChannel.hBulkOutThread);
        ASSERT_TRUE(module::Remove());
        RunOutExitWait(holds);
        DriveUntilIdle();
        ASSERT_TRUE(log.Has("usbmodem BulkOutPlainlinkThread, channel 0 exit timeout"));
        ASSERT_TRUE(IsEventSet(hInstanceEvent)) << "the teardown was not put off";
        ASSERT_TRUE(module::Attach());
        ASSERT_TRUE(holds.WaitHeld(TestHoldPoint::AttachWait));
        thread.Release();
      }
      const auto attachDone = [] { return !host::usb::AttachCalls().empty(); };
      switch (r.row) {
        case Row::Over:
          ASSERT_TRUE(holds.WaitHeld(TestHoldPoint::InstanceObjectsDeleted));
          holds.Release(TestHoldPoint::InstanceObjectsDeleted);
          ASSERT_TRUE(WaitUntil([&] { return log.Has("usbmodem: Device Removed @"); }, 60000));
          holds.Release(TestHoldPoint::AttachWait);
          break;
        case Row::UnderWay:
          ASSERT_TRUE(holds.WaitHeld(TestHoldPoint::InstanceObjectsDeleted));
          holds.Release(TestHoldPoint::AttachWait);
          // The attach looks again (and waits on), or goes on to its end.
          EXPECT_TRUE(holds.WaitPasses(TestHoldPoint::AttachWait, 2, attachDone));
          holds.Release(TestHoldPoint::InstanceObjectsDeleted);
          break;
        case Row::AtItsLastLine:
          ASSERT_TRUE(lastLine->WaitHeld());
          holds.Release(TestHoldPoint::AttachWait);
          EXPECT_TRUE(holds.WaitPasses(TestHoldPoint::AttachWait, 2, attachDone));
          EXPECT_FALSE(log.Has("Done scanning")) << "the attach set the module up while the teardown was under way";
          lastLine->Release();
          break;
      }
      DriveUntilIdle();
    }

    const auto calls = host::usb::AttachCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls.back().returned && calls.back().accepted) << "the attach of the module that is back was not served";
    EXPECT_EQ(log.Count("!!! Device removed !!!"), 1u) << "the instance of the module that left was taken down twice";
    EXPECT_FALSE(log.Has("left unreported"));
    EXPECT_EQ(log.Count("Set device notification event successfully."), 1u);
    EXPECT_EQ(host::usb::Owner(), u"usbmodem");
    EXPECT_TRUE(IsEventSet(hInstanceEvent)) << "no instance in force";
    EXPECT_FALSE(IsDeviceRemoved());
    EXPECT_EQ(WaitForSingleObject(presence, 0), WAIT_OBJECT_0) << "the module is not present";
    EXPECT_EQ(UserString(KW_ROOT_KEY, u"DeviceID"), u"VID_3D21&PID_9001") << "the module is not listed";
    EXPECT_EQ(DeviceNames(), (std::vector<std::u16string>{u"QMI1:", u"VEK2:", u"VEK3:", u"VEK9:"}));
    // The removal's lines all come before the module that is back is set up.
    std::vector<std::string> order;
    for (const std::string& line : log.Lines())
      if (line.find("usbmodem: Device Removed @") != std::string::npos || line.find("Done scanning") != std::string::npos)
        order.push_back(line.find("Done scanning") != std::string::npos ? "attach" : "removal");
    EXPECT_EQ(order, (std::vector<std::string>{"removal", "attach"}));

    ASSERT_TRUE(host::usb::Unplug());
    DriveUntilIdle();
    EXPECT_EQ(log.Count("!!! Device removed !!!"), 2u);
    EXPECT_FALSE(IsEventSet(hInstanceEvent));
    EXPECT_NE(WaitForSingleObject(presence, 0), WAIT_OBJECT_0);
    EXPECT_EQ(UserString(KW_ROOT_KEY, u"DeviceID"), std::nullopt);
    EXPECT_TRUE(DeviceNames().empty()) << "devices stay listed";
    EXPECT_EQ(gMemoryCounter, m_baseline) << "the driver's memory is not back where it was";
  }
  CloseHandle(presence);
}

// A serial channel's bulk-out thread that starts only after the removal's
// wait for it has ended (the thread held at its start while the module is
// attached and then removed): the thread is left behind, the rest of the
// teardown waits for it, and when it runs it reads nothing the removal freed
// (the host stack frees the device's descriptors once the removal is over);
// it ends, and the teardown then finishes with the driver's memory back
// where it was.
TEST_F(AttachTest, ABulkOutThreadStartedAfterTheRemovalsWaitReadsNothingFreed) {
  PointHolds holds;
  holds.Hold(TestHoldPoint::BulkOutThreadStart, module::kAtInterface);
  AttachModule();
  ASSERT_EQ(host::usb::Owner(), u"usbmodem");
  ASSERT_TRUE(holds.WaitHeld(TestHoldPoint::BulkOutThreadStart));
  Captured log;
  HoldExitWaitFor(holds, FindChannelByInterface(module::kAtInterface)->hBulkOutThread);
  ASSERT_TRUE(module::Remove());
  RunOutExitWait(holds);
  DriveUntilIdle();
  EXPECT_TRUE(log.Has("usbmodem BulkOutThread, channel 3 exit timeout"));
  EXPECT_TRUE(IsEventSet(hInstanceEvent)) << "the teardown was not put off";
  holds.Release(TestHoldPoint::BulkOutThreadStart);
  EXPECT_TRUE(WaitUntil([&] { return log.Has("usbmodem: Device Removed @"); }, 60000));
  EXPECT_EQ(log.Count("usbmodem: BulkOutThread Channel #3 Exit"), 1u);
  EXPECT_FALSE(IsEventSet(hInstanceEvent));
  EXPECT_TRUE(DeviceNames().empty());
  EXPECT_EQ(gMemoryCounter, m_baseline);
}

}  // namespace
}  // namespace usbmodem_test
