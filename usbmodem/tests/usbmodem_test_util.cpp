/*
 * Builds by hand the state an attach leaves behind, so that tests can call the driver's transport
 * directly, and gives them real-time waits and a way to stop a driver thread at a chosen wait.
 * SetUp loads the driver, attaches the simulated module to the test client, fills gModem from it
 * and adds one channel per interface; TearDown undoes this, channels first. A hold works through a
 * hook that runs on the waiting thread: the hook parks it there, and Release or the destructor
 * wakes it, with their shared flags under one lock.
 */
#include "usbmodem_test_util.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "host/orloapi.h"
#include "testclient.h"

namespace usbmodem_test {

// The condition is looked at before the deadline, so one that already holds succeeds whatever
// `realMs` is.
bool WaitUntil(const std::function<bool()>& condition, int realMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// The wait runs on DriveClock's worker, which leaves this thread free to move the clock; waiting
// here directly would hang on a thread that sleeps on that clock.
void JoinDrivingClock(HANDLE thread) {
  DriveClock([&] { return WaitForSingleObject(thread, INFINITE); });
  CloseHandle(thread);
}

namespace {

// The hold in force and the state of each hold, under one lock: a thread in
// the hook never reads a hold that has gone (its destructor waits for it).
std::mutex g_holdLock;
// Signals both ways: the release to the held thread, and its leaving to the destructor. Each
// waiter checks its own flag.
std::condition_variable g_holdChanged;
SleepingWaitHold* g_hold = nullptr;

}  // namespace

SleepingWaitHold::SleepingWaitHold(std::vector<HANDLE> named) : m_named(std::move(named)) {
  {
    std::lock_guard<std::mutex> lock(g_holdLock);
    g_hold = this;
  }
  // Installed after g_hold is set, so the first wait that reaches the hook already finds the hold.
  host::testing::SetWaitEntryHook(&OnWait);
}

SleepingWaitHold::~SleepingWaitHold() {
  // The hook goes first, to keep new waits out. A thread already in it but still short of the lock
  // then finds g_hold null and returns; the held one is released and waited for, since it still
  // uses this object's members.
  host::testing::SetWaitEntryHook(nullptr);
  std::unique_lock<std::mutex> lock(g_holdLock);
  m_released = true;
  g_hold = nullptr;
  g_holdChanged.notify_all();
  g_holdChanged.wait(lock, [this] { return !m_inside; });
}

bool SleepingWaitHold::WaitHeld() {
  return WaitUntil([this] {
    std::lock_guard<std::mutex> lock(g_holdLock);
    return m_held;
  });
}

void SleepingWaitHold::Release() {
  std::lock_guard<std::mutex> lock(g_holdLock);
  m_released = true;
  g_holdChanged.notify_all();
}

void SleepingWaitHold::OnWait(DWORD count, const HANDLE* handles) {
  std::unique_lock<std::mutex> lock(g_holdLock);
  SleepingWaitHold* self = g_hold;
  // m_held stays true after the release, so one object stops one thread once.
  if (self == nullptr || self->m_held) return;
  for (HANDLE h : self->m_named)
    if (std::find(handles, handles + count, h) == handles + count) return;
  self->m_held = self->m_inside = true;
  // Waiting gives up the lock, so Release and other threads' waits can get on; if Release came
  // first, the thread passes at once.
  g_holdChanged.wait(lock, [self] { return self->m_released; });
  self->m_inside = false;
  g_holdChanged.notify_all();
}

const std::vector<std::string>& Captured::Lines() {
  // What is taken is kept here, so a search for a second text still sees the lines taken for the
  // first.
  for (std::string& line : host::debug::TakeCaptured()) m_lines.push_back(std::move(line));
  return m_lines;
}

size_t Captured::Count(const std::string& text) {
  size_t n = 0;
  for (const std::string& line : Lines())
    if (line.find(text) != std::string::npos) ++n;
  return n;
}

std::string TestClientKey() {
  // 0x3D21 = 15649, 0x9001 = 36865.
  return "[HKEY_LOCAL_MACHINE\\Drivers\\USB\\LoadClients\\15649_36865\\Default\\Default\\UsbTestClient]\n"
         "\"Dll\"=\"UsbTestClient.dll\"\n";
}

void TransportTest::LoadRegistry(const std::string& text) {
  std::string error;
  ASSERT_TRUE(host::registry::LoadText("HandsetRegistry 1\n" + text, &error)) << error;
}

void TransportTest::SetUp() {
  host::registry::Reset();
  // The key must be there before the bus starts: the stack finds the client to load for the
  // module's vendor and product through it.
  LoadRegistry(TestClientKey());
  m_module = LoadLibraryW(u"usbmodem.dll");
  ASSERT_NE(m_module, nullptr);
  host::usb::ResetControls();
  host::usbmodule::ResetUsb();
  usbtest::Reset();
  host::usb::Start();
  ASSERT_TRUE(host::usbmodule::Attach());
  ASSERT_TRUE(host::usb::WaitIdle());
  ASSERT_NE(usbtest::Device(), nullptr);

  gModem.hDevice = usbtest::Device();
  gModem.lpUSBDIFuncs = usbtest::Funcs();
  gModem.bPowerInterfaceNumber = 0;
  CreateInstanceObjects();
  CreateControlRequestLock();
  gdwIdleTimeout = 0;
  gdwResumeDetectInterval = 500;
  SetTerminalSuspended(HOST_SLEEP_NONE);
  gDevicePwrState = 0;
  gNmeaStarted = FALSE;

  LPCUSB_DEVICE info = gModem.lpUSBDIFuncs->lpGetDeviceInfo(gModem.hDevice);
  ASSERT_NE(info, nullptr);
  gModem.dwNumOfInterfaces = info->lpActiveConfig->dwNumInterfaces;
  for (DWORD i = 0; i < info->lpActiveConfig->dwNumInterfaces; ++i) {
    LPCUSB_INTERFACE iface = &info->lpActiveConfig->lpInterfaces[i];
    // LPTR zeroes the memory, so a pipe the interface lacks stays null.
    auto* channel = static_cast<USB_CHANNEL*>(LocalAlloc(LPTR, sizeof(USB_CHANNEL)));
    channel->Owner = &gModem;
    channel->bInterfaceNumber = iface->Descriptor.bInterfaceNumber;
    for (DWORD e = 0; e < iface->Descriptor.bNumEndpoints; ++e) {
      LPCUSB_ENDPOINT_DESCRIPTOR d = &iface->lpEndpoints[e].Descriptor;
      const bool in = USB_ENDPOINT_DIRECTION_IN(d->bEndpointAddress);
      if ((d->bmAttributes & USB_ENDPOINT_TYPE_MASK) == USB_ENDPOINT_TYPE_INTERRUPT) {
        channel->pInterruptEndpoint = d;
        channel->hInterruptPipe = OpenInterruptPipe(d);
      } else if (in) {
        channel->pBulkInEndpoint = d;
        channel->hBulkInPipe = OpenBulkPipe(d);
      } else {
        channel->pBulkOutEndpoint = d;
        channel->hBulkOutPipe = OpenBulkPipe(d);
      }
    }
    for (HANDLE* h : {&channel->hStopEvent, &channel->hBulkInCompleteEvent, &channel->hBulkOutCompleteEvent,
                      &channel->hInterruptCompleteEvent, &channel->hInterruptStartedEvent, &channel->hCommandSentEvent})
      *h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    AppendChannel(channel);
    m_channels.push_back(channel);
  }
  // Drops what attaching put in the record, so a test counts its own transfers alone.
  host::usb::ClearRecord();
}

void TransportTest::TearDown() {
  for (USB_CHANNEL* channel : m_channels) {
    for (HANDLE* h : {&channel->hStopEvent, &channel->hBulkInCompleteEvent, &channel->hBulkOutCompleteEvent,
                      &channel->hInterruptCompleteEvent, &channel->hInterruptStartedEvent, &channel->hCommandSentEvent})
      CloseEvent(h);
    // Out of the list before the memory goes, or a lookup by interface could meet a freed channel.
    UnlinkChannel(channel);
    LocalFree(channel);
  }
  m_channels.clear();
  host::usbmodule::Remove();
  host::usb::Stop();
  DeleteControlRequestLock();
  DeleteInstanceObjects();
  gModem.hDevice = nullptr;
  gModem.lpUSBDIFuncs = nullptr;
  gdwIdleTimeout = 0;
  SetTerminalSuspended(HOST_SLEEP_NONE);
  gNmeaStarted = FALSE;
  host::usb::ResetControls();
  host::usbmodule::ResetUsb();
  // GoogleTest runs TearDown even when an ASSERT ended SetUp early, so the driver may not have
  // been loaded.
  if (m_module != nullptr) FreeLibrary(m_module);
  host::registry::Reset();
  host::orloapi::Insert();
}

USB_CHANNEL* TransportTest::Channel(BYTE interfaceNumber) { return FindChannelByInterface(interfaceNumber); }

std::vector<std::vector<uint8_t>> TransportTest::SetupPackets() {
  std::vector<std::vector<uint8_t>> packets;
  for (const auto& t : host::usb::ControlRecord()) packets.push_back(host::usb::SetupBytes(*t.setup));
  return packets;
}

}  // namespace usbmodem_test
