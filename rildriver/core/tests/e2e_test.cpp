// End to end: the device manager activates radiocore from its registry key and
// clients reach it through CreateFileW("RIL1:") and DeviceIoControl.
#include <gtest/gtest.h>

#include <chrono>

#include <mutex>

#include <condition_variable>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include <windows.h>

#include <commonkit.h>
#include <kw_log_control.h>
#include <host/clock.h>
#include <host/devmgr.h>
#include <host/registry.h>

#include "byteorder.h"
#include "rildefs.h"

namespace {

const char kDriverKey[] =
    "[HKEY_LOCAL_MACHINE\\Drivers\\Builtin\\RIL]\n"
    "\"Dll\"=\"radiocore.dll\"\n"
    "\"Prefix\"=\"RIL\"\n"
    "\"Index\"=dword:1\n";

// The lines of one log file (UTF-16LE, CR LF ends).
std::vector<std::u16string> FileLines(const std::u16string& path) {
  std::vector<std::u16string> lines;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0,
                            NULL);
  if (file == INVALID_HANDLE_VALUE) return lines;
  std::string bytes;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof(buffer), &read, NULL) && read > 0) bytes.append(buffer, read);
  CloseHandle(file);
  std::u16string text;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    text.push_back((char16_t)((unsigned char)bytes[i] | ((unsigned char)bytes[i + 1] << 8)));
  }
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find(u"\r\n", at);
    lines.push_back(text.substr(at, end == std::u16string::npos ? std::u16string::npos : end - at));
    if (end == std::u16string::npos) break;
    at = end + 2;
  }
  return lines;
}

// The shared log's lines so far, those the log moved aside when it last
// rotated ("<name>Old.log") first.
std::vector<std::u16string> LogLines() {
  EXPECT_TRUE(commonkit::logcontrol::FlushLog());
  const std::u16string target = commonkit::logcontrol::LogTarget();
  std::u16string backup = target;
  const size_t dot = backup.find(u".log");
  if (dot != std::u16string::npos) backup.erase(dot);
  backup += u"Old.log";
  std::vector<std::u16string> lines = FileLines(backup);
  for (std::u16string& line : FileLines(target)) lines.push_back(std::move(line));
  return lines;
}

// The lines logged after the last one that ends with `mark`.
std::vector<std::u16string> LinesAfter(const std::u16string& mark) {
  std::vector<std::u16string> lines = LogLines();
  for (size_t i = lines.size(); i > 0; --i) {
    const std::u16string& line = lines[i - 1];
    if (line.size() >= mark.size() && line.compare(line.size() - mark.size(), mark.size(), mark) == 0) {
      return std::vector<std::u16string>(lines.begin() + i, lines.end());
    }
  }
  ADD_FAILURE() << "the log does not hold the test's mark";
  return {};
}

class RadiocoreE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test program logs as every program of the handset does, so the
    // shared log is loaded before the driver and outlives its unloads.
    KWLOG_T(u"radiocore end-to-end test starts");
    host::registry::Reset();
    std::string error;
    ASSERT_TRUE(host::registry::LoadText(std::string("HandsetRegistry 1\n") + kDriverKey, &error)) << error;
  }
  void TearDown() override {
    host::devmgr::StopAll();
    host::registry::Reset();
  }

  static bool PresentEventExists() {
    HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, u"RILDrv_Present");
    if (!event) return false;
    CloseHandle(event);
    return true;
  }

  // A client as the RIL proxy makes one: the device opened, its own event, its queue.
  struct Client {
    HANDLE device = INVALID_HANDLE_VALUE;
    HANDLE ownEvent = NULL;
    std::u16string queueName;
    HANDLE queueEvent = NULL;
  };

  static Client OpenClient(const std::u16string& eventName) {
    Client client;
    client.device = CreateFileW(u"RIL1:", GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
    EXPECT_NE(client.device, INVALID_HANDLE_VALUE);
    client.ownEvent = CreateEventW(NULL, TRUE, FALSE, eventName.c_str());
    std::vector<BYTE> in((eventName.size() + 1) * 2, 0);
    for (size_t i = 0; i < eventName.size(); ++i) WriteLE16(&in[i * 2], (WORD)eventName[i]);
    BYTE out[128] = {};
    DWORD count = 0;
    EXPECT_TRUE(DeviceIoControl(client.device, IOCTL_RIL_INITNOTIFICATIONS, in.data(), (DWORD)in.size(), out,
                                sizeof(out), &count, NULL));
    for (DWORD i = 0; i + 1 < count; i += 2) {
      const char16_t ch = (char16_t)ReadLE16(&out[i]);
      if (!ch) break;
      client.queueName.push_back(ch);
    }
    client.queueEvent = OpenEventW(SYNCHRONIZE, FALSE, client.queueName.c_str());
    EXPECT_NE(client.queueEvent, nullptr);
    return client;
  }

  static void CloseClient(Client& client) {
    if (client.device != INVALID_HANDLE_VALUE) CloseHandle(client.device);
    client.device = INVALID_HANDLE_VALUE;
    if (client.ownEvent) CloseHandle(client.ownEvent);
    if (client.queueEvent) CloseHandle(client.queueEvent);
    client.ownEvent = client.queueEvent = NULL;
  }
};

TEST_F(RadiocoreE2ETest, TheDeviceManagerLoadsTheDriverAndTwoClientsTalkToIt) {
  EXPECT_FALSE(PresentEventExists());
  // The log may hold earlier runs, and may rotate while the driver loads.
  const std::u16string mark = u"radiocore end-to-end test: the device manager starts the driver";
  KWLOG_C(u"%s", mark.c_str());
  const auto started = host::devmgr::StartBuiltins();
  ASSERT_EQ(started.size(), 1u);
  ASSERT_NE(started[0].handle, nullptr) << "activation failed, error " << started[0].error;

  HANDLE present = OpenEventW(SYNCHRONIZE, FALSE, u"RILDrv_Present");
  ASSERT_NE(present, nullptr);
  EXPECT_EQ(WaitForSingleObject(present, 0), WAIT_OBJECT_0);

  // The load line: the driver's version resource with its build stamp.
  const std::u16string head = u"Product Name: radiocore Product Version: 2.0.6925.0 DateTime: ";
  const std::u16string tail = u" Module Name and Path : \\Windows\\radiocore.dll";
  bool loadLine = false;
  for (const std::u16string& line : LinesAfter(mark)) {
    const size_t at = line.find(head);
    if (at == std::u16string::npos || line.size() < tail.size()) continue;
    if (line.compare(line.size() - tail.size(), tail.size(), tail) != 0) continue;
    // "<month> <day> <year> <h>:<m>:<s>": four fields, two colons.
    const std::u16string stamp = line.substr(at + head.size(), line.size() - tail.size() - at - head.size());
    EXPECT_EQ(std::count(stamp.begin(), stamp.end(), u' '), 3) << std::string(stamp.begin(), stamp.end());
    EXPECT_EQ(std::count(stamp.begin(), stamp.end(), u':'), 2) << std::string(stamp.begin(), stamp.end());
    loadLine = true;
  }
  EXPECT_TRUE(loadLine) << "the driver logs its version when it is loaded";

  Client a = OpenClient(u"RILClientEvent_e2e_a");
  Client b = OpenClient(u"RILClientEvent_e2e_b");
  EXPECT_EQ(a.queueName.rfind(u"CUnboundedQueue_", 0), 0u);
  EXPECT_EQ(b.queueName.rfind(u"CUnboundedQueue_", 0), 0u);
  EXPECT_NE(a.queueName, b.queueName);

  // What the core answers itself.
  BYTE out[64] = {};
  DWORD count = 0;
  ASSERT_TRUE(DeviceIoControl(a.device, IOCTL_RIL_GETDRIVERVERSION, NULL, 0, out, 4, &count, NULL));
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(ReadLE32(out), RIL_DRIVER_VERSION);
  // A function the driver does not serve is answered E_NOTIMPL in the output.
  ASSERT_TRUE(DeviceIoControl(a.device, RIL_IOCTL_CODE(16), NULL, 0, out, 4, &count, NULL));
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(ReadLE32(out), (DWORD)E_NOTIMPL);
  // Nothing queued yet.
  WriteLE32(out, sizeof(out));
  EXPECT_FALSE(DeviceIoControl(b.device, IOCTL_RIL_GETNEXTNOTIFICATION, NULL, 0, out, sizeof(out), &count, NULL));
  // The watchdog.
  EXPECT_TRUE(DeviceIoControl(a.device, IOCTL_RIL_REGISTERWITHCPM, NULL, 0, NULL, 0, &count, NULL));

  // The module shows up: the bring-up ends and every client hears of the ready state.
  HANDLE modem = CreateEventW(NULL, TRUE, FALSE, u"activelow_vekmdmreset_signal");
  SetEvent(modem);
  for (Client* client : {&a, &b}) {
    bool heard = false;
    while (!heard && WaitForSingleObject(client->queueEvent, 10000) == WAIT_OBJECT_0) {
      WriteLE32(out, sizeof(out));
      ASSERT_TRUE(
          DeviceIoControl(client->device, IOCTL_RIL_GETNEXTNOTIFICATION, NULL, 0, out, sizeof(out), &count, NULL));
      if (ReadLE32(out + 8) != RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED) continue;
      heard = true;
      EXPECT_EQ(count, 36u);
      EXPECT_EQ(ReadLE32(out + 16), 20u);
    }
    EXPECT_TRUE(heard);
  }
  CloseHandle(modem);

  // Closing a client wakes whoever waits on its own event.
  HANDLE aEvent = a.ownEvent;
  a.ownEvent = NULL;
  CloseClient(a);
  EXPECT_EQ(WaitForSingleObject(aEvent, 0), WAIT_OBJECT_0);
  CloseHandle(aEvent);

  ASSERT_TRUE(DeactivateDevice(started[0].handle));
  EXPECT_EQ(WaitForSingleObject(present, 0), WAIT_TIMEOUT);
  CloseHandle(present);
  EXPECT_FALSE(PresentEventExists());
  CloseClient(b);
}

TEST_F(RadiocoreE2ETest, AStartUpForcedToFailLeavesNoNamedObjectBehind) {
  // Another object holds the name of the modem-presence event: the driver cannot start.
  HANDLE squatter = CreateMutexW(NULL, FALSE, u"activelow_vekmdmreset_signal");
  ASSERT_NE(squatter, nullptr);
  const auto failed = host::devmgr::StartBuiltins();
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].handle, nullptr);
  EXPECT_FALSE(PresentEventExists());
  EXPECT_TRUE(host::devmgr::ListDevices().empty());
  EXPECT_EQ(CreateFileW(u"RIL1:", GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL), INVALID_HANDLE_VALUE);
  CloseHandle(squatter);

  const auto started = host::devmgr::StartBuiltins();
  ASSERT_EQ(started.size(), 1u);
  ASSERT_NE(started[0].handle, nullptr);
  EXPECT_TRUE(PresentEventExists());
}

// What one RIL proxy session heard from the driver.
// The ready states of the equipment-state notifications one session heard.
struct Heard {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<DWORD> readyStates;

  // The states heard up to and including the first initialised one; waits
  // (bounded in real time) for it.
  std::vector<DWORD> UntilInitialised() {
    std::unique_lock<std::mutex> lock(mutex);
    std::vector<DWORD> prefix;
    changed.wait_for(lock, std::chrono::seconds(20), [&] {
      for (size_t i = 0; i < readyStates.size(); ++i) {
        if (readyStates[i] & RIL_READYSTATE_INITIALIZED) {
          prefix.assign(readyStates.begin(), readyStates.begin() + i + 1);
          return true;
        }
      }
      return false;
    });
    return prefix;
  }
};

void OnResult(DWORD, HRESULT, const void*, DWORD, DWORD_PTR) {}

void OnNotify(DWORD dwCode, const void* lpData, DWORD cbData, DWORD_PTR dwParam) {
  Heard* heard = reinterpret_cast<Heard*>(dwParam);
  if (dwCode != RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED || cbData != sizeof(RILEQUIPMENTSTATE)) return;
  {
    std::lock_guard<std::mutex> lock(heard->mutex);
    heard->readyStates.push_back(ReadLE32(static_cast<const BYTE*>(lpData) + 16));
  }
  heard->changed.notify_all();
}

TEST_F(RadiocoreE2ETest, RilProxySessionsHearTheDriversNotifications) {
  // The simulated module is the one the USB layer names; the driver's waits
  // run ten times faster than real time.
  HKEY key = NULL;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Halvard Inc", 0, NULL, 0, 0, NULL, &key, NULL),
            ERROR_SUCCESS);
  const std::u16string deviceId = u"USB\\VID_3D21&PID_9001\\0001";
  ASSERT_EQ(RegSetValueExW(key, u"DeviceID", 0, REG_SZ, reinterpret_cast<const BYTE*>(deviceId.c_str()),
                           (DWORD)((deviceId.size() + 1) * sizeof(char16_t))),
            ERROR_SUCCESS);
  RegCloseKey(key);
  struct RealClockAtEnd {
    ~RealClockAtEnd() { host::clock::SetReal(); }
  } realClockAtEnd;
  // The driver starts on the real clock (its start-up gives its own threads
  // 10 s of handset time to start), and runs fast once it has started.
  const auto started = host::devmgr::StartBuiltins();
  host::clock::SetScaled(10);
  ASSERT_EQ(started.size(), 1u);
  ASSERT_NE(started[0].handle, nullptr);

  Heard first;
  Heard second;
  HRIL hFirst = NULL;
  HRIL hSecond = NULL;
  ASSERT_EQ(RIL_Initialize(1, OnResult, OnNotify, RIL_NCLASS_ALL, reinterpret_cast<DWORD_PTR>(&first), &hFirst), S_OK);
  ASSERT_EQ(RIL_Initialize(1, OnResult, OnNotify, RIL_NCLASS_ALL, reinterpret_cast<DWORD_PTR>(&second), &hSecond),
            S_OK);

  // The module shows up; the bring-up ends and both sessions hear the same
  // equipment states, in the same order, up to the initialised one.
  HANDLE modem = CreateEventW(NULL, TRUE, FALSE, u"activelow_vekmdmreset_signal");
  SetEvent(modem);
  const std::vector<DWORD> heardFirst = first.UntilInitialised();
  const std::vector<DWORD> heardSecond = second.UntilInitialised();
  EXPECT_FALSE(heardFirst.empty()) << "the first session never heard the initialised state";
  EXPECT_EQ(heardFirst, heardSecond);

  EXPECT_EQ(RIL_Deinitialize(hFirst), S_OK);
  EXPECT_EQ(RIL_Deinitialize(hSecond), S_OK);
  CloseHandle(modem);
}

}  // namespace
