// Channel and ChannelLinker over stand-in serial ports and a stand-in stream
// device: the names opened, the serial settings, the receive thread and its
// stop, writes, the IOCTL pass-through and the linker's forwarding.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <host/kio.h>
#include <host/serial.h>
#include <host/window.h>
#include <winserial.h>

#include "serial/channel.h"

namespace {

// A stream device that records the I/O controls it receives and answers TRUE.
struct IoctlRecorder {
  // Guards both codes and opens, since a device call may come from a thread other than the test's.
  std::mutex lock;
  std::vector<DWORD> codes;
  size_t opens = 0;
};

// Made anew for each open, while all of them write into the one shared recorder that the test
// reads.
class RecordingDevice : public host::KIoObject {
 public:
  explicit RecordingDevice(std::shared_ptr<IoctlRecorder> recorder)
      : host::KIoObject(host::KType::Device), m_recorder(std::move(recorder)) {}
  BOOL IoControl(DWORD code, void*, DWORD, void*, DWORD, DWORD* returned) override {
    // The count pointer is optional; where given, it is set to 0 because no output is produced.
    if (returned) *returned = 0;
    std::lock_guard<std::mutex> guard(m_recorder->lock);
    m_recorder->codes.push_back(code);
    return TRUE;
  }

 private:
  std::shared_ptr<IoctlRecorder> m_recorder;
};

// The registered factory holds a reference to the recorder, so the recorder outlives the test's
// own pointer if need be. The name stays registered until the test unregisters it.
std::shared_ptr<IoctlRecorder> RegisterRecorder(const std::u16string& name) {
  auto recorder = std::make_shared<IoctlRecorder>();
  host::devices::Register(name, [recorder](DWORD, DWORD) -> std::shared_ptr<host::KIoObject> {
    {
      std::lock_guard<std::mutex> guard(recorder->lock);
      ++recorder->opens;
    }
    return std::make_shared<RecordingDevice>(recorder);
  });
  return recorder;
}

std::u16string NameOf(const Channel& channel) {
  WCHAR sz[128];
  channel.GetDeviceName(sz, 128);
  return std::u16string(sz);
}

// What the receive callback got (the callback is a plain function).
std::mutex g_receivedLock;
// Signalled by the callback after each chunk, so a waiting test wakes as soon as data arrives
// instead of polling.
std::condition_variable g_receivedChanged;
std::string g_received;
// Runs on the channel's receive thread, hence the lock. Chunks are appended, so a message split
// over several calls still ends up whole, and returning cb reports all of it as taken.
DWORD Received(DWORD cb, const BYTE* pb) {
  std::lock_guard<std::mutex> guard(g_receivedLock);
  g_received.append(reinterpret_cast<const char*>(pb), cb);
  g_receivedChanged.notify_all();
  return cb;
}
// Swaps the text out under the lock, which also empties the buffer for the next check.
std::string TakeReceived() {
  std::lock_guard<std::mutex> guard(g_receivedLock);
  std::string s;
  s.swap(g_received);
  return s;
}
// Waits until the callback has seen `count` bytes (a real-time guard of 10 s).
bool WaitReceived(size_t count) {
  std::unique_lock<std::mutex> lock(g_receivedLock);
  // The predicate is tested before waiting, so bytes that arrived earlier count. It asks for at
  // least count bytes because a chunk may carry more.
  return g_receivedChanged.wait_for(lock, std::chrono::seconds(10), [&] { return g_received.size() >= count; });
}

class ChannelTest : public ::testing::Test {
 protected:
  // Received bytes and logged message boxes live outside the fixture, so leftovers of an earlier
  // test are dropped here.
  void SetUp() override {
    TakeReceived();
    host::window::ResetMessageBoxes();
  }
};

TEST_F(ChannelTest, TheNameOpenedGetsItsColon) {
  const struct {
    const char* name;
    std::u16string device;
    int port;
    std::u16string opened;
  } cases[] = {
      {"a name without a colon", u"KWD1", 0, u"KWD1:"},
      {"a name with its colon", u"COM3:", 0, u"COM3:"},
      {"a port number", u"", 5, u"COM5:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Channel channel = c.device.empty() ? Channel(c.port, 115200) : Channel(c.device.c_str(), 115200);
    EXPECT_EQ(NameOf(channel), c.opened);
  }
  // "KWD1" reaches the device registered as "KWD1:".
  auto recorder = RegisterRecorder(u"KWD9:");
  // Opened without the colon although registered with it; the single open counted by the recorder
  // shows that the completed name was used.
  Channel channel(u"KWD9", 115200);
  EXPECT_NE(channel.Open(NULL), (HANDLE)0);
  EXPECT_TRUE(channel.IsOpen());
  // No callback was passed to Open, so there is nobody to hand data to and no receive thread is
  // started.
  EXPECT_FALSE(channel.HasRecvThread());
  EXPECT_EQ(recorder->opens, 1u);
  channel.Close();
  EXPECT_FALSE(channel.IsOpen());
  host::devices::Unregister(u"KWD9:");
}

TEST_F(ChannelTest, AFailedOpenSetsTheErrorFlag) {
  Channel channel(u"NOPE7", 115200);
  // A failed open gives a zero handle, not INVALID_HANDLE_VALUE.
  EXPECT_EQ(channel.Open(NULL), (HANDLE)0);
  EXPECT_TRUE(channel.HasError());
  EXPECT_FALSE(channel.IsOpen());
}

TEST_F(ChannelTest, TheLineIsConfiguredAsTheModemExpects) {
  auto peer = host::serial::CreatePort(u"COM41:");
  ASSERT_TRUE(peer);
  Channel channel(u"COM41", 115200);
  ASSERT_NE(channel.Open(NULL), (HANDLE)0);
  const DCB dcb = peer->Dcb();
  EXPECT_EQ(dcb.BaudRate, 115200u);
  EXPECT_EQ(dcb.fBinary, 1u);
  EXPECT_EQ(dcb.fParity, 0u);
  EXPECT_EQ(dcb.fOutxCtsFlow, 0u);
  EXPECT_EQ(dcb.fOutxDsrFlow, 0u);
  EXPECT_EQ(dcb.fDtrControl, 0u);
  EXPECT_EQ(dcb.fOutX, 0u);
  EXPECT_EQ(dcb.fInX, 0u);
  EXPECT_EQ(dcb.fRtsControl, (DWORD)RTS_CONTROL_HANDSHAKE);
  EXPECT_EQ(dcb.fAbortOnError, 1u);
  DWORD flags = 0;
  // The flag bits follow DCBlength and BaudRate, 4 bytes each, hence offset 8. Bit 0 is binary,
  // RTS handshake is 2 in bits 12 and 13 (0x2000) and abort on error is bit 14 (0x4000), together
  // 0x6001. Comparing the whole word also catches flags not checked one by one above.
  std::memcpy(&flags, reinterpret_cast<const BYTE*>(&dcb) + 8, 4);
  EXPECT_EQ(flags, 0x6001u) << "binary, RTS handshake, abort on error";
  EXPECT_EQ(dcb.ByteSize, 8);
  EXPECT_EQ(dcb.Parity, NOPARITY);
  EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
  EXPECT_EQ((BYTE)dcb.EofChar, 0x7E);
  EXPECT_EQ((BYTE)dcb.EvtChar, 0x7E);
  const COMMTIMEOUTS t = peer->Timeouts();
  // MAXDWORD with both read totals at 0 makes a read return at once with whatever has arrived,
  // even nothing.
  EXPECT_EQ(t.ReadIntervalTimeout, MAXDWORD);
  EXPECT_EQ(t.ReadTotalTimeoutMultiplier, 0u);
  EXPECT_EQ(t.ReadTotalTimeoutConstant, 0u);
  // A write may take 2 ms per byte plus 500 ms, so 100 bytes get 700 ms.
  EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 2u);
  EXPECT_EQ(t.WriteTotalTimeoutConstant, 500u);
  // DTR is up although fDtrControl is 0, so it is raised separately from the line settings.
  EXPECT_TRUE(peer->Dtr());
  channel.Close();
  EXPECT_FALSE(peer->Dtr()) << "the close drops DTR";
  EXPECT_EQ(peer->OpenHandles(), 0u);
}

TEST_F(ChannelTest, TheReceiveThreadHandsChunksToTheCallbackAndStopsOnClose) {
  auto peer = host::serial::CreatePort(u"COM42:");
  ASSERT_TRUE(peer);
  Channel channel(u"COM42", 115200);
  ASSERT_NE(channel.Open(&Received), (HANDLE)0);
  EXPECT_TRUE(channel.HasRecvThread());
  // Lets the receive thread reach its wait first, so the write below has to wake it rather than
  // find it still starting.
  ASSERT_TRUE(peer->WaitForBlockedCalls(1));
  peer->Write("~hello~");
  ASSERT_TRUE(WaitReceived(7));
  EXPECT_EQ(TakeReceived(), "~hello~");
  // The thread waits for the next event; the close cancels that wait and joins it.
  ASSERT_TRUE(peer->WaitForBlockedCalls(1));
  channel.Close();
  EXPECT_FALSE(channel.HasRecvThread());
  EXPECT_FALSE(channel.IsOpen());
  // Neither a blocked call nor an open handle is left, so the thread has really ended by the time
  // Close returns.
  EXPECT_EQ(peer->BlockedCalls(), 0u);
  EXPECT_EQ(peer->OpenHandles(), 0u);
  EXPECT_FALSE(channel.HasError()) << "a stop is not an error";
  // A second close does nothing.
  channel.Close();
}

TEST_F(ChannelTest, WritesGoOutWholeAndAWriteToAClosedChannelFails) {
  auto peer = host::serial::CreatePort(u"COM43:");
  ASSERT_TRUE(peer);
  Channel channel(u"COM43", 115200);
  ASSERT_NE(channel.Open(&Received), (HANDLE)0);
  const BYTE bytes[] = {'A', 'T', '\r'};
  EXPECT_EQ(channel.SendData(3, bytes), 3u);
  EXPECT_EQ(peer->TakeWritten(), "AT\r");
  channel.Close();
  // After the close a write reports 0 bytes sent and raises the error flag, instead of reaching
  // the port.
  EXPECT_EQ(channel.SendData(3, bytes), 0u);
  EXPECT_TRUE(channel.HasError());
  // The receive loop of a channel whose port is gone ends by itself.
  auto peer2 = host::serial::CreatePort(u"COM44:");
  ASSERT_TRUE(peer2);
  Channel second(u"COM44", 115200);
  ASSERT_NE(second.Open(&Received), (HANDLE)0);
  // The thread must already be waiting when the port goes away, so that it is this wait that
  // fails.
  ASSERT_TRUE(peer2->WaitForBlockedCalls(1));
  peer2->Remove();
  // The close joins the receive thread, so the error flag it set is final when read below.
  second.Close();
  EXPECT_TRUE(second.HasError()) << "the removed port failed the wait";
}

TEST_F(ChannelTest, AnOutputWithoutItsCountIsRefusedBeforeTheDevice) {
  auto recorder = RegisterRecorder(u"KWD8:");
  Channel channel(u"KWD8", 115200);
  ASSERT_NE(channel.Open(NULL), (HANDLE)0);
  size_t before = 0;
  {
    // The open may already have sent I/O controls, so the checks count from here. The lock is
    // released before the calls below, as the device takes the same lock to record them.
    std::lock_guard<std::mutex> guard(recorder->lock);
    before = recorder->codes.size();
  }
  BYTE out[8] = {};
  // An output buffer without a place for its count returns FALSE and leaves no code at the
  // recorder. Without an output buffer, as in the last of the three calls, the count may be
  // missing.
  EXPECT_FALSE(channel.DeviceIoControl(0x001B00A0, nullptr, 0, out, sizeof(out), nullptr, nullptr));
  DWORD returned = 0;
  EXPECT_TRUE(channel.DeviceIoControl(0x001B00A0, nullptr, 0, out, sizeof(out), &returned, nullptr));
  EXPECT_TRUE(channel.DeviceIoControl(0x001B00A4, nullptr, 0, nullptr, 0, nullptr, nullptr));
  {
    std::lock_guard<std::mutex> guard(recorder->lock);
    // Three calls were made and two were recorded: the refused one never reached the device.
    ASSERT_EQ(recorder->codes.size(), before + 2);
    EXPECT_EQ(recorder->codes[before], 0x001B00A0u);
    EXPECT_EQ(recorder->codes[before + 1], 0x001B00A4u);
  }
  channel.Close();
  host::devices::Unregister(u"KWD8:");
}

TEST_F(ChannelTest, TheLinkerForwardsBothWaysAndJoinsItsThreads) {
  auto em = host::serial::CreatePort(u"COM45:");
  auto ex = host::serial::CreatePort(u"COM46:");
  ASSERT_TRUE(em && ex);
  {
    // Different speeds for the two ports would expose a mix-up between them. The enclosing block
    // ends the linker's life before the handles and message boxes are checked.
    ChannelLinker linker(u"COM45", 115200, u"COM46", 57600);
    ASSERT_TRUE(linker.IsLinked());
    EXPECT_EQ(g_pChannelLinker.load(), &linker);
    EXPECT_EQ(em->Dcb().BaudRate, 115200u);
    EXPECT_EQ(ex->Dcb().BaudRate, 57600u);
    // Both receive threads must be waiting before data is sent either way.
    ASSERT_TRUE(em->WaitForBlockedCalls(1));
    ASSERT_TRUE(ex->WaitForBlockedCalls(1));
    em->Write("from EM");
    // What arrives at the EM port leaves through the EX port, and the reverse below; each read
    // waits up to 10 s.
    EXPECT_EQ(ex->ReadUntil("EM", 10000).value_or(""), "from EM");
    ex->Write("from EX");
    EXPECT_EQ(em->ReadUntil("EX", 10000).value_or(""), "from EX");
  }
  EXPECT_EQ(g_pChannelLinker.load(), nullptr);
  EXPECT_EQ(em->OpenHandles(), 0u);
  EXPECT_EQ(ex->OpenHandles(), 0u);
  std::vector<std::u16string> texts;
  for (const auto& box : host::window::MessageBoxLog()) {
    EXPECT_EQ(box.caption, u"~ChannelLinker");
    texts.push_back(box.text);
  }
  // The order matters: both threads are waited for before either channel is closed, and the ports
  // are deleted last, so no thread can forward into a closed channel.
  EXPECT_EQ(texts, (std::vector<std::u16string>{u"About to wait for EMThread Terminated",
                                                u"About to wait for EXThread Terminated", u"About to close EM channel",
                                                u"About to close EX channel", u"Delete EMPort", u"Delete EXPort"}));
  EXPECT_EQ(ChannelLinker::WriteToEM(1, reinterpret_cast<const BYTE*>("x")), 0u) << "no current linker";
}

TEST_F(ChannelTest, ALinkerWhoseEXPortCannotOpenHoldsNoChannel) {
  auto em = host::serial::CreatePort(u"COM47:");
  ASSERT_TRUE(em);
  // Only COM47 exists, so EM can open and EX cannot. The linker then has to give back the EM
  // handle as well, which the zero handle count below confirms.
  ChannelLinker linker(u"COM47", 115200, u"COM48", 115200);
  EXPECT_FALSE(linker.IsLinked());
  EXPECT_EQ(linker.EM(), nullptr);
  EXPECT_EQ(linker.EX(), nullptr);
  EXPECT_EQ(em->OpenHandles(), 0u);
  EXPECT_EQ(g_pChannelLinker.load(), nullptr);
}

}  // namespace
