// The PPP port wrapper ("WMP9:" over "VEK9:") on the attached simulated module:
// its forced line settings, the capture records, the open retries, the DTR
// drop of the data port with its carrier polling, and the reopen after the
// module left the bus and came back.
//
// The host clock runs ten times faster than real time, except where a test
// follows the wrapper's own waits on the hand-run clock.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>

#include "host/devmgr.h"
#include "host/orloapi.h"
#include "host/testing.h"
#include "pppport.h"
#include "usbmodem_test_util.h"

namespace usbmodem_test {
namespace {

namespace module = host::usbmodule;

std::string HandsetConfiguration() {
  std::ifstream file(USBMODEM_HANDSET_CONFIG);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

class PppPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::registry::Reset();
    std::string error;
    ASSERT_TRUE(host::registry::LoadText(HandsetConfiguration(), &error)) << error;
    m_module = LoadLibraryW(u"usbmodem.dll");
    ASSERT_NE(m_module, nullptr);
    host::usb::ResetControls();
    module::ResetUsb();
    host::orloapi::SetDataDialAnswer(host::orloapi::DataDialAnswer::Connect);
    host::usb::Start();
    ASSERT_TRUE(module::Attach());
    ASSERT_TRUE(host::usb::WaitIdle(60000));
  }
  void TearDown() override {
    if (m_port != INVALID_HANDLE_VALUE) CloseHandle(m_port);
    if (m_wrapper != nullptr) DeactivateDevice(m_wrapper);
    if (host::usb::IsPlugged()) {
      host::usb::Unplug();
      host::usb::WaitIdle(60000);
    }
    host::usb::Stop();
    host::usb::ResetControls();
    module::ResetUsb();
    if (m_module != nullptr) FreeLibrary(m_module);
    host::registry::Reset();
    host::orloapi::Insert();
    host::clock::SetReal();
  }
  // The wrapper's driver key with a value changed or added.
  void SetWrapperValue(LPCWSTR name, DWORD value) {
    ASSERT_EQ(RegWriteDword(HKEY_LOCAL_MACHINE, u"Drivers\\Builtin\\WMP9", name, value), ERROR_SUCCESS);
  }
  void Activate() {
    m_wrapper = ActivateDeviceEx(u"Drivers\\Builtin\\WMP9", nullptr, 0, nullptr);
    ASSERT_NE(m_wrapper, nullptr);
  }
  HANDLE OpenWrapper() {
    return CreateFileW(u"WMP9:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  // Reads until `text` came or the reads run out.
  std::string ReadUntil(const std::string& text) {
    std::string reply;
    for (int read = 0; read < 400 && reply.find(text) == std::string::npos; ++read) {
      char buffer[64];
      DWORD got = 0;
      if (!ReadFile(m_port, buffer, sizeof(buffer), &got, nullptr)) break;
      reply.append(buffer, got);
    }
    return reply;
  }
  bool Send(const std::string& text) {
    DWORD written = 0;
    return WriteFile(m_port, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
  }
  // Closes the port, moving the hand-run clock through the close's own
  // waits. The monitor's end is waited for in real time: its guard (10 s) is
  // never run out.
  bool CloseOnTheHandRunClock() {
    uint64_t moved = 0;
    return DriveClock([&] { return CloseHandle(m_port) != FALSE; },
                      [&](uint64_t total) {
                        if (total - moved > 2000) return true;
                        moved = total;
                        return false;
                      });
  }
  static std::vector<BYTE> CaptureFile() {
    std::vector<BYTE> bytes;
    HANDLE file = CreateFileW(u"\\QL_LogPort9.bin", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    BYTE buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got != 0) bytes.insert(bytes.end(), buffer, buffer + got);
    CloseHandle(file);
    return bytes;
  }

  HMODULE m_module = nullptr;
  HANDLE m_wrapper = nullptr;
  HANDLE m_port = INVALID_HANDLE_VALUE;
};

TEST_F(PppPortTest, LineSettingsAreTheWrappersWhateverTheCallerAsks) {
  Activate();
  m_port = OpenWrapper();
  ASSERT_NE(m_port, INVALID_HANDLE_VALUE);
  DCB asked = {};
  asked.DCBlength = sizeof(DCB);
  asked.BaudRate = 9600;
  asked.ByteSize = 7;
  asked.Parity = EVENPARITY;
  asked.StopBits = TWOSTOPBITS;
  asked.fDtrControl = DTR_CONTROL_HANDSHAKE;
  ASSERT_TRUE(SetCommState(m_port, &asked));
  DCB now = {};
  ASSERT_TRUE(GetCommState(m_port, &now));
  EXPECT_EQ(now.BaudRate, 115000u);
  EXPECT_EQ(now.ByteSize, 8);
  EXPECT_EQ(now.Parity, NOPARITY);
  EXPECT_EQ(now.StopBits, ONESTOPBIT);
  DWORD flags = 0;
  std::memcpy(&flags, reinterpret_cast<const BYTE*>(&now) + 8, 4);
  EXPECT_EQ(flags & 0x7FFFu, 0x5011u);  // binary, DTR and RTS enabled, abort on error
}

TEST_F(PppPortTest, CaptureRecordsTheBytesWrittenAndRead) {
  SetWrapperValue(u"QL_Log", 2);
  Activate();
  Captured log;
  m_port = OpenWrapper();
  ASSERT_NE(m_port, INVALID_HANDLE_VALUE);
  // The monitor's first look finds the module present and the port open.
  ASSERT_TRUE(WaitUntil([&] { return log.Has("WMP9 communication readiness = 1"); }));
  DWORD before = 0, ms = 0;
  CaptureTime(&before, &ms);
  ASSERT_TRUE(Send("AT\r"));
  std::vector<BYTE> capture = CaptureFile();
  ASSERT_GE(capture.size(), 18u);
  // The file opens with a reset-time record; the write is the last group:
  // reset time, time step, 0x01, length 3, the bytes.
  EXPECT_EQ(capture[0], 0x07);
  const std::vector<BYTE> tail(capture.end() - 13, capture.end());
  EXPECT_EQ(tail[0], 0x07);
  const DWORD seconds = (DWORD{tail[1]} << 24) | (DWORD{tail[2]} << 16) | (DWORD{tail[3]} << 8) | tail[4];
  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, before + 5);
  EXPECT_EQ(tail[5], 0x06);
  EXPECT_LT(tail[6], 10);
  EXPECT_EQ(std::vector<BYTE>(tail.begin() + 7, tail.end()), (std::vector<BYTE>{0x01, 0x00, 0x03, 'A', 'T', '\r'}));

  EXPECT_EQ(ReadUntil("OK"), "\r\nOK\r\n");
  capture = CaptureFile();
  const std::string all(capture.begin(), capture.end());
  EXPECT_NE(all.find(std::string("\x02\x00\x06\r\nOK\r\n", 9)), std::string::npos);
}

TEST_F(PppPortTest, InnerPortThatCannotBeOpenedFailsAfterThreeAttempts) {
  SetWrapperValue(u"VEKIndex", 7);
  Activate();
  Captured log;
  EXPECT_EQ(OpenWrapper(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(log.Count("WMP9 Open err = "), 3u);
  // No monitor was left behind to reopen a port that nobody opened: none
  // ends with the wrapper.
  ASSERT_TRUE(DeactivateDevice(m_wrapper));
  m_wrapper = nullptr;
  EXPECT_EQ(log.Count("MonitorSystemPowerState exit!"), 0u);
  EXPECT_EQ(log.Count("WMP9 Open err = "), 3u);
}

TEST_F(PppPortTest, ClosingTheDataPortDropsDtrAndWaitsForTheCarrier) {
  Activate();
  m_port = OpenWrapper();
  ASSERT_NE(m_port, INVALID_HANDLE_VALUE);
  // The module is told to keep its calls when DTR drops.
  ASSERT_TRUE(Send("AT&D0\r"));
  ASSERT_EQ(ReadUntil("OK"), "\r\nOK\r\n");
  ASSERT_TRUE(Send("ATD#777\r"));
  ASSERT_NE(ReadUntil("CONNECT").find("CONNECT"), std::string::npos);
  ASSERT_TRUE(WaitUntil([] { return module::InDataCall(); }));
  DWORD status = 0;
  ASSERT_TRUE(WaitUntil([&] { return GetCommModemStatus(m_port, &status) && (status & MS_RLSD_ON) != 0; }));

  // The close on the hand-run clock: the carrier stays, so five checks 700 ms
  // apart, then the close gives up and settles for 2000 ms.
  host::testing::ManualClock clock;
  Captured log;
  const uint64_t start = host::clock::NowMs();
  EXPECT_TRUE(CloseOnTheHandRunClock());
  m_port = INVALID_HANDLE_VALUE;
  EXPECT_EQ(module::ControlLineState(module::kAtInterface) & 1u, 0u);
  EXPECT_EQ(log.Count("WMP9 CLRDTR normally"), 1u);
  EXPECT_EQ(log.Count("Give up!"), 1u);
  std::vector<uint64_t> checks;  // the tick count of each check that found the carrier
  uint64_t dropped = 0;          // the tick count of the DTR request that went out
  for (const std::string& line : log.Lines()) {
    const size_t at = line.find("tc = ");
    if (line.find("Modem still in a data call") != std::string::npos && at != std::string::npos)
      checks.push_back(std::stoull(line.substr(at + 5)));
    const size_t tick = line.find("tickCount = ");
    if (line.find("SendInitControlRequests 0 [0 = CLR, 1 = SET] DTR successfully") != std::string::npos &&
        tick != std::string::npos)
      dropped = std::stoull(line.substr(tick + 12));
  }
  ASSERT_EQ(checks.size(), 6u) << "five checks and the last look";
  for (size_t i = 1; i < checks.size(); ++i) EXPECT_EQ(checks[i] - checks[i - 1], 700u) << i;
  EXPECT_EQ(host::clock::NowMs() - checks.back(), 2000u) << "the settle after the close";
  // The first look comes as soon as DTR is down, not after a poll interval.
  // (Measured from the request: the clock may move while the close waits for
  // the wrapper's monitor thread to end.)
  ASSERT_NE(dropped, 0u);
  EXPECT_LT(checks.front() - dropped, 700u);
  EXPECT_GE(dropped, start);
  EXPECT_TRUE(module::InDataCall());

  // Once the far end hung up, the next close finds the carrier gone: no
  // check waits, only the 2000 ms settle.
  ASSERT_TRUE(module::EndDataCall());
  m_port = DriveClock([&] { return OpenWrapper(); });
  ASSERT_NE(m_port, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(WaitUntil([&] { return GetCommModemStatus(m_port, &status) && (status & MS_RLSD_ON) == 0; }));
  Captured second;
  const uint64_t again = host::clock::NowMs();
  EXPECT_TRUE(CloseOnTheHandRunClock());
  m_port = INVALID_HANDLE_VALUE;
  EXPECT_EQ(second.Count("WMP9 CLRDTR normally"), 1u);
  EXPECT_EQ(second.Count("Modem still in a data call"), 0u);
  EXPECT_LT(host::clock::NowMs() - again, 2000u + 700u);
}

// By default the module hangs up when DTR drops: the close ends the call.
TEST_F(PppPortTest, ClosingTheDataPortEndsTheCall) {
  Activate();
  m_port = OpenWrapper();
  ASSERT_NE(m_port, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(Send("ATD#777\r"));
  ASSERT_NE(ReadUntil("CONNECT").find("CONNECT"), std::string::npos);
  ASSERT_TRUE(WaitUntil([] { return module::InDataCall(); }));
  Captured log;
  EXPECT_TRUE(CloseHandle(m_port));
  m_port = INVALID_HANDLE_VALUE;
  EXPECT_FALSE(module::InDataCall());
  EXPECT_EQ(log.Count("WMP9 CLRDTR normally"), 1u);
  EXPECT_EQ(log.Count("Give up!"), 0u);
}

TEST_F(PppPortTest, PortComesBackAfterTheModuleLeftAndReturned) {
  Activate();
  Captured log;
  m_port = OpenWrapper();
  ASSERT_NE(m_port, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(WaitUntil([&] { return log.Count("WMP9 communication readiness = 1") == 1; }));
  ASSERT_TRUE(module::Remove());
  ASSERT_TRUE(host::usb::WaitIdle(60000));
  // The read fails on the inner port: the monitor is told, finds the module
  // gone and closes the port; then the read fails for good.
  char buffer[8];
  DWORD got = 0;
  EXPECT_FALSE(ReadFile(m_port, buffer, sizeof(buffer), &got, nullptr));
  EXPECT_TRUE(log.Has("WMP9 Call CardRemovedNotify from Readfile"));
  EXPECT_EQ(log.Count("WMP9 Read fail bcos invalid handle"), 1u);
  EXPECT_EQ(log.Count("WMP9 is NOT ready to communicate, isJustResumed = 0"), 1u);
  EXPECT_EQ(log.Count("Pulse EjectCardEvent"), 1u);

  // The removal's close was not the upper layer's: the wrapper reopens.
  ASSERT_TRUE(module::Attach());
  ASSERT_TRUE(host::usb::WaitIdle(60000));
  ASSERT_TRUE(WaitUntil([&] { return log.Count("WMP9 communication readiness = 1") == 2; }));
  ASSERT_TRUE(Send("AT\r"));
  EXPECT_EQ(ReadUntil("OK"), "\r\nOK\r\n");
}

TEST_F(PppPortTest, ResumeWithTheModuleStillPresentReopensThePort) {
  Activate();
  Captured log;
  m_port = OpenWrapper();
  ASSERT_NE(m_port, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(WaitUntil([&] { return log.Count("WMP9 communication readiness = 1") == 1; }));
  // The system resumes: the read waits for the resume to end; the monitor,
  // woken by the wait, sees no removal and fakes removal and arrival.
  host::devmgr::ResumeAll();
  ASSERT_TRUE(Send("AT\r"));
  EXPECT_EQ(ReadUntil("OK"), "\r\nOK\r\n");
  EXPECT_EQ(log.Count("Fake the device removal and arrival"), 1u);
  EXPECT_EQ(log.Count("WMP9 is NOT ready to communicate, isJustResumed = 1"), 1u);
  EXPECT_EQ(log.Count("WMP9 communication readiness = 1"), 2u);
  EXPECT_EQ(log.Count("Pulse EjectCardEvent"), 0u);  // a silent close
}

// The capture across one suspend and resume: the reset-time record of the
// file's creation, the first exchange, then the one gap record (the current
// time plus a day) written by the reopen after the resume, then the exchange
// after it. The monitor's first look, which finds the port open, writes none.
// The wrapper's waits after the attach follow the hand-run clock.
TEST_F(PppPortTest, CaptureMarksTheGapOfAReopenAcrossAResumeOnly) {
  SetWrapperValue(u"QL_Log", 2);
  Activate();
  Captured log;
  m_port = OpenWrapper();
  ASSERT_NE(m_port, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(WaitUntil([&] { return log.Count("WMP9 communication readiness = 1") == 1; }));
  host::testing::ManualClock clock;
  // The write after the resume waits for the resume to end (its polls on the
  // clock) and, after the first second, tells the monitor (a 200 ms pause,
  // then 10 ms), which finds the module still there (its own 200 ms look),
  // closes the port and reopens it. The clock stands still whenever the
  // monitor has work to do that is not a wait on the clock, so the write's
  // polls never run out under it: from the notice until the monitor is in
  // its look, and from the end of the look until the reopen.
  std::optional<uint64_t> noticeAt;  // the clock when the write told the monitor
  auto monitorBusy = [&] {
    if (!noticeAt && log.Has("still set! for CommDevice::Write. Keep waiting")) noticeAt = host::clock::NowMs();
    if (!noticeAt || host::clock::NowMs() < *noticeAt + 210) return false;
    const bool looked = log.Has("Fake the device removal and arrival") || log.Has("DEVICE not really out");
    if (!looked) return !log.Has("CEPowerControl:Device removal") || host::clock::TimedWaiters() < 2;
    return log.Count("WMP9 communication readiness = 1") < 2;
  };
  auto drive = [&](const std::function<bool()>& work) { return DriveShortWaits(work, monitorBusy); };
  // The answer is awaited through the port's comm events, then read.
  ASSERT_TRUE(SetCommMask(m_port, EV_RXCHAR));
  auto receive = [&] {
    std::string reply;
    for (int round = 0; round < 20 && reply.find("OK") == std::string::npos; ++round) {
      DWORD events = 0, got = 0;
      char buffer[64];
      if (!drive([&] { return WaitCommEvent(m_port, &events, nullptr) != FALSE; }) ||
          !drive([&] { return ReadFile(m_port, buffer, sizeof(buffer), &got, nullptr) != FALSE; }))
        break;
      reply.append(buffer, got);
    }
    return reply;
  };
  EXPECT_TRUE(drive([&] { return Send("AT\r"); }));
  EXPECT_EQ(receive(), "\r\nOK\r\n");
  host::devmgr::SuspendAll();
  host::devmgr::ResumeAll();
  ASSERT_TRUE(WaitUntil([&] { return log.Has("Tick count just_resumed_event"); }));
  EXPECT_TRUE(drive([&] { return Send("AT\r"); }));
  EXPECT_EQ(receive(), "\r\nOK\r\n");  // the mask is in force on the reopened port
  EXPECT_EQ(log.Count("WMP9 communication readiness = 1"), 2u);  // the reopen after the resume
  EXPECT_TRUE(CloseOnTheHandRunClock());
  m_port = INVALID_HANDLE_VALUE;

  // The records: 07 and 4 time bytes; 06 and 1; 01 or 02, a 16-bit length
  // and the bytes (big-endian). A data record follows its own 07 and 06; a
  // 07 of its own is the creation's or a gap's, told apart by its time.
  const std::vector<BYTE> capture = CaptureFile();
  std::vector<std::string> records;
  DWORD created = 0;
  for (size_t at = 0; at < capture.size();) {
    const BYTE type = capture[at];
    if (type == 0x07 && at + 5 <= capture.size()) {
      const DWORD seconds = (DWORD{capture[at + 1]} << 24) | (DWORD{capture[at + 2]} << 16) |
                            (DWORD{capture[at + 3]} << 8) | capture[at + 4];
      if (at == 0) created = seconds;
      const bool data = at + 7 < capture.size() && capture[at + 5] == 0x06 &&
                        (capture[at + 7] == 0x01 || capture[at + 7] == 0x02);
      if (!data) records.push_back(at == 0 ? "created" : seconds >= created + 86400 ? "gap" : "time");
      at += 5;
    } else if (type == 0x06 && at + 2 <= capture.size()) {
      at += 2;
    } else if ((type == 0x01 || type == 0x02) && at + 3 <= capture.size()) {
      const size_t length = (size_t{capture[at + 1]} << 8) | capture[at + 2];
      const std::string kind = type == 0x01 ? "sent" : "received";
      if (records.empty() || records.back() != kind || kind == "sent") records.push_back(kind);
      at += 3 + length;
    } else {
      ADD_FAILURE() << "unknown record " << int{type} << " at " << at;
      break;
    }
  }
  EXPECT_EQ(records, (std::vector<std::string>{"created", "sent", "received", "gap", "sent", "received"}));
}

// The wrapper lock and the monitor lock are never held together. A read that
// fails with a removal error tells the monitor (the notice holds the monitor
// lock through a 200 ms pause); the arrival's handling (a silent close and the
// reopen) takes the wrapper lock. On the hand-run clock the notice stays in
// its pause while the reopen runs to its end.
TEST_F(PppPortTest, ReadFailingWithARemovalErrorWhileTheArrivalIsHandled) {
  const char16_t kKey[] = u"Drivers\\Builtin\\WMP9";
  ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, u"Drivers\\Active\\WmpLockOrder", u"Key", kKey, sizeof(kKey)),
            ERROR_SUCCESS);
  auto* device = reinterpret_cast<CommDevice*>(WMP_Init(u"Drivers\\Active\\WmpLockOrder", nullptr));
  ASSERT_NE(device, nullptr);
  Captured log;
  ASSERT_NE(device->Open(GENERIC_READ | GENERIC_WRITE, 0, FALSE), INVALID_HANDLE_VALUE);
  ASSERT_TRUE(WaitUntil([&] { return log.Count("WMP9 communication readiness = 1") == 1; }));
  // The module leaves and comes back before the port is used again: the
  // inner handle is a dead one, and the monitor has not been told.
  ASSERT_TRUE(module::Remove());
  ASSERT_TRUE(host::usb::WaitIdle(60000));
  ASSERT_TRUE(module::Attach());
  ASSERT_TRUE(host::usb::WaitIdle(60000));

  host::clock::SetManual();
  const uint64_t start = host::clock::NowMs();
  std::atomic<DWORD> got{0};
  std::thread reader([&] {
    char buffer[8];
    got = device->Read(buffer, sizeof(buffer));
  });
  ASSERT_TRUE(host::clock::WaitForDeadline(start + 200)) << "the read's notice is in its pause";
  EXPECT_EQ(log.Count("WMP9 Call CardRemovedNotify from Readfile"), 1u);

  std::atomic<bool> handled{false};
  std::thread arrival([&] {
    device->Close(TRUE, FALSE);
    handled = device->ReOpen() != FALSE;
  });
  // The reopen's own short waits run; the notice's pause is not run out.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!handled && std::chrono::steady_clock::now() < giveUp) {
    host::usb::WaitCompletions();
    const uint64_t now = host::clock::NowMs(), next = host::clock::NextDeadline();
    if (next > now && next < start + 200) {
      host::clock::Advance(next - now);
      host::clock::WaitForDeadlineGone(next, 100);
    } else {
      std::this_thread::yield();
    }
  }
  EXPECT_TRUE(handled) << "the reopen waited for the read's notice";
  EXPECT_LT(host::clock::NowMs(), start + 200);

  // The pause ends: the read goes on on the new port, and the monitor handles
  // the removal it was told after the arrival (the module is there: a close
  // and a reopen).
  host::clock::SetReal();
  arrival.join();
  reader.join();
  EXPECT_EQ(got.load(), 0u);
  EXPECT_TRUE(WaitUntil([&] { return log.Count("WMP9 communication readiness = 1") == 2; }));
  EXPECT_EQ(log.Count("DEVICE not really out"), 1u);
  EXPECT_TRUE(WMP_Deinit(reinterpret_cast<DWORD_PTR>(device)));
}

// The upper layer closes while a failing read is still telling the monitor of
// a removal (the notice is in its 200 ms pause): the close lets the notice end
// before the monitor goes, and then closes as usual.
TEST_F(PppPortTest, UpperCloseWhileARemovalNoticeIsGiven) {
  const char16_t kKey[] = u"Drivers\\Builtin\\WMP9";
  ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, u"Drivers\\Active\\WmpNotice", u"Key", kKey, sizeof(kKey)),
            ERROR_SUCCESS);
  auto* device = reinterpret_cast<CommDevice*>(WMP_Init(u"Drivers\\Active\\WmpNotice", nullptr));
  ASSERT_NE(device, nullptr);
  Captured log;
  ASSERT_NE(device->Open(GENERIC_READ | GENERIC_WRITE, 0, FALSE), INVALID_HANDLE_VALUE);
  ASSERT_TRUE(WaitUntil([&] { return log.Count("WMP9 communication readiness = 1") == 1; }));

  host::clock::SetManual();
  const uint64_t start = host::clock::NowMs();
  std::atomic<bool> told{false};
  std::thread notice([&] {
    device->CardRemovedNotify(FALSE);
    told = true;
  });
  ASSERT_TRUE(host::clock::WaitForDeadline(start + 200)) << "the notice is in its pause";
  std::atomic<int> closed{0};
  std::thread closer([&] { closed = device->UpperClose() ? 1 : 2; });
  // The close waits for the notice without a clock wait of its own.
  ASSERT_TRUE(WaitUntil([&] { return log.Count("Upper layer calls WMP_Close") == 1; }));
  host::clock::Advance(200);
  // The rest on the hand-run clock: the notice's last pause, the monitor's
  // end, the DTR drop with its carrier polling, the close's settling pause.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((closed == 0 || !told) && std::chrono::steady_clock::now() < giveUp) {
    if (!host::clock::WaitForTimedWaiters(1, 5) || (closed != 0 && told)) continue;
    host::usb::WaitCompletions();
    const uint64_t now = host::clock::NowMs(), next = host::clock::NextDeadline();
    if (next == UINT64_MAX || next > now + 2000) {
      std::this_thread::yield();
      continue;
    }
    host::clock::Advance(next - now);
    host::clock::WaitForDeadlineGone(next, 100);
  }
  notice.join();
  closer.join();
  EXPECT_EQ(closed, 1);
  EXPECT_TRUE(log.Has("CEPowerControl:MonitorSystemPowerState exit!"));
  EXPECT_TRUE(log.Has("WMP9 closed!"));
  host::clock::SetReal();
  EXPECT_TRUE(WMP_Deinit(reinterpret_cast<DWORD_PTR>(device)));
}

// The monitor's half: its arrival callback runs without the monitor lock, so
// a removal told meanwhile (the notice takes that lock) goes through at once,
// and the monitor handles it after the arrival.
struct MonitorProbe {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::pair<BOOL, BOOL>> calls;  // is-in, is-just-resumed
  bool released = false;

  static BOOL Callback(BOOL bIn, BOOL bJustResumed, void* pContext) {
    auto* probe = static_cast<MonitorProbe*>(pContext);
    std::unique_lock<std::mutex> hold(probe->lock);
    probe->calls.emplace_back(bIn, bJustResumed);
    probe->changed.notify_all();
    // The first arrival is held until the test lets it go.
    probe->changed.wait_for(hold, std::chrono::seconds(10), [&] { return probe->released || probe->calls.size() > 1; });
    return TRUE;
  }
  bool WaitCalls(size_t n) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::seconds(10), [&] { return calls.size() >= n; });
  }
  void Release() {
    std::lock_guard<std::mutex> hold(lock);
    released = true;
    changed.notify_all();
  }
};

TEST(PppPortLockOrderTest, ARemovalToldDuringTheArrivalCallbackTakesTheMonitorLockAtOnce) {
  host::testing::ManualClock clock;
  HANDLE presence = CreateEventW(nullptr, TRUE, FALSE, u"activelow_vekmdmreset_signal");
  ASSERT_NE(presence, nullptr);
  SetEvent(presence);
  HANDLE resumed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  MonitorProbe probe;
  auto* monitor = new CEPowerControl(MonitorProbe::Callback, TRUE, resumed, &probe);
  // The monitor's first look finds the module: its arrival callback is held.
  ASSERT_TRUE(probe.WaitCalls(1));
  std::thread notice([&] { monitor->Notify(); });
  EXPECT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(200)) << "the notice waited for the monitor lock";
  probe.Release();
  notice.join();
  // The removal is handled after the arrival; the module is still there
  // (after a 200 ms look): a close, then the arrival again.
  ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(200));
  ASSERT_TRUE(probe.WaitCalls(3));
  delete monitor;
  EXPECT_EQ(probe.calls, (std::vector<std::pair<BOOL, BOOL>>{{TRUE, FALSE}, {FALSE, FALSE}, {TRUE, FALSE}}));
  ResetEvent(presence);
  CloseHandle(presence);
  CloseHandle(resumed);
}

TEST(PppPortErrorsTest, RemovalErrorsOfTheInnerPort) {
  struct Case {
    DWORD error;
    bool removal;
  };
  const Case cases[] = {{6, true},  {31, true},  {1609, true}, {1617, true},
                        {5, false}, {29, false}, {87, false},  {0, false}};
  for (const Case& c : cases) EXPECT_EQ(IsPortRemovalError(c.error), c.removal) << c.error;
}

}  // namespace
}  // namespace usbmodem_test
