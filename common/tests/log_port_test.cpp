// The logging facility's serial form: a log name holding "COM" sends the
// lines to that port at 115200 baud, and a port is never rotated.
#include "commonkit_test_support.h"
#include "host/serial.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

using kwtest::CommonkitTest;
using kwtest::SetLogValue;

// A port whose writes block until released: the log's writer stays in its
// first write to it.
class BlockingPort {
 public:
  explicit BlockingPort(const char16_t* name) : m_peer(host::serial::CreatePort(name)) {
    m_release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (m_peer) {
      m_peer->SetWriteHandler([this](std::string_view) {
        m_entered = true;
        WaitForSingleObject(m_release, INFINITE);
      });
    }
  }
  ~BlockingPort() {
    Release();
    if (m_peer) m_peer->SetWriteHandler(nullptr);
    CloseHandle(m_release);
  }
  bool Made() const { return m_peer != nullptr; }
  // Whether a write reached the port within 20 s.
  bool WaitEntered() const {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!m_entered.load()) {
      if (std::chrono::steady_clock::now() >= giveUp) return false;
      std::this_thread::yield();
    }
    return true;
  }
  void Release() { SetEvent(m_release); }
  std::string TakeWritten() { return m_peer->TakeWritten(); }

 private:
  std::shared_ptr<host::serial::Peer> m_peer;
  HANDLE m_release = nullptr;
  std::atomic<bool> m_entered{false};
};

class LogPortTest : public CommonkitTest {};

TEST_F(LogPortTest, SerialPortNameSendsLinesToThePort) {
  auto peer = host::serial::CreatePort(u"COM7:");
  ASSERT_NE(peer, nullptr);
  SetLogValue(u"Default Log File", u"COM7:");
  SetLogValue(u"Size -   Log File Size", 100);  // a port is never rotated
  for (int i = 0; i < 5; ++i) LogC(u"to the port %d", i);
  ASSERT_TRUE(commonkit::logcontrol::FlushLog());
  EXPECT_EQ(commonkit::logcontrol::LogTarget(), u"COM7:");

  const DCB dcb = peer->Dcb();
  EXPECT_EQ(dcb.BaudRate, 115200u);
  EXPECT_EQ(dcb.ByteSize, 8);
  EXPECT_EQ(dcb.Parity, NOPARITY);
  EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
  EXPECT_EQ(dcb.fBinary, 1u);
  EXPECT_EQ(dcb.fOutxCtsFlow, 0u);
  EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_ENABLE));
  EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_ENABLE));
  EXPECT_EQ(dcb.fAbortOnError, 1u);
  EXPECT_TRUE(peer->Dtr());
  const COMMTIMEOUTS timeouts = peer->Timeouts();
  EXPECT_EQ(timeouts.ReadIntervalTimeout, 15u);
  EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, 1000u);
  EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 0u);
  EXPECT_EQ(timeouts.WriteTotalTimeoutMultiplier, 0u);
  EXPECT_EQ(timeouts.WriteTotalTimeoutConstant, 0u);

  const std::u16string written = kwtest::FromUtf16Le(peer->TakeWritten());
  for (int i = 0; i < 5; ++i) {
    const std::u16string expected = u"\tto the port " + host::Widen(std::to_string(i)) + u"\r\n";
    EXPECT_NE(written.find(expected), std::u16string::npos) << i;
  }
  EXPECT_EQ(written.find(u"!!!Log full"), std::u16string::npos);
  commonkit::logcontrol::ResetLog();
}

// A port that takes no more bytes holds its writer in the write: shutdown
// waits its 250 ms for the writer and goes on without it.
TEST_F(LogPortTest, AWriterBlockedOnItsPortDoesNotHoldUpShutdown) {
  BlockingPort port(u"COM8:");
  ASSERT_TRUE(port.Made());
  SetLogValue(u"Default Log File", u"COM8:");
  LogC(u"a line the port never takes");
  ASSERT_TRUE(port.WaitEntered()) << "the writer never wrote";
  auto done = std::async(std::launch::async, [] { commonkit::logcontrol::ResetLog(); });
  EXPECT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "shutdown waits for the writer";
  // The port takes its bytes again: the abandoned writer finishes on its own.
  port.Release();
  done.wait();
}

// The queue is shared by name, so the stop message of a writer left blocked
// on its port waits in it for whichever writer reads next. The next writer
// must not take it for its own stop, and the blocked writer, once its port
// takes bytes again, must end without reading the lines that are not its own.
TEST_F(LogPortTest, TheStopOfAWriterLeftBlockedStopsNoOtherWriter) {
  BlockingPort port(u"COM9:");
  ASSERT_TRUE(port.Made());
  SetLogValue(u"Default Log File", u"COM9:");
  LogC(u"a line the port never takes");
  ASSERT_TRUE(port.WaitEntered()) << "the writer never wrote";
  commonkit::logcontrol::ResetLog();  // leaves the blocked writer to itself

  SetLogValue(u"Default Log File", u"\\QL_Log.log");
  LogC(u"first line of the next writer");
  EXPECT_TRUE(commonkit::logcontrol::FlushLog()) << "the next writer stopped on the other's stop message";
  port.Release();
  for (int i = 0; i < 50; ++i) LogC(u"next writer line %d", i);
  EXPECT_TRUE(commonkit::logcontrol::FlushLog());
  commonkit::logcontrol::ResetLog();

  int found = 0;
  for (const std::u16string& line : kwtest::ReadLogLines(u"\\QL_Log.log")) {
    if (line.find(u"first line of the next writer") != std::u16string::npos ||
        line.find(u"next writer line ") != std::u16string::npos) {
      ++found;
    }
  }
  EXPECT_EQ(found, 51) << "lines went to the writer left to itself";
  const std::u16string toPort = kwtest::FromUtf16Le(port.TakeWritten());
  EXPECT_EQ(toPort.find(u"next writer"), std::u16string::npos);
}

}  // namespace
