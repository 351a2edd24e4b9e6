/*
 * Gives the serial port tests their fixture and a runner for blocking calls. SetUp creates the
 * port and its peer before opening the handle, since the open needs the port, and TearDown goes
 * the other way round. Async starts its call in the constructor and joins in the destructor, so
 * whatever the call captures must be declared before the Async object.
 */
#include "serial_test_util.h"

namespace serialtest {

void SerialTest::SetUp() {
  m_peer = host::serial::CreatePort(u"COM3:");
  ASSERT_NE(m_peer, nullptr);
  m_hPort = OpenPort();
  ASSERT_NE(m_hPort, INVALID_HANDLE_VALUE) << GetLastError();
}

void SerialTest::TearDown() {
  // TearDown also runs after a failed assertion in SetUp, when there may be no handle to close.
  if (m_hPort != INVALID_HANDLE_VALUE) CloseHandle(m_hPort);
  m_peer.reset();  // removes the port
}

HANDLE SerialTest::OpenPort(DWORD access) {
  return CreateFileW(u"COM3:", access, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

void SerialTest::SetTimeouts(DWORD interval, DWORD multiplier, DWORD constant) {
  COMMTIMEOUTS timeouts{interval, multiplier, constant, 0, 0};
  ASSERT_TRUE(SetCommTimeouts(m_hPort, &timeouts)) << GetLastError();
}

void SerialTest::Send(const std::string& text) {
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(m_hPort, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
  ASSERT_EQ(written, text.size());
}

SerialTest::ReadResult SerialTest::ReadNow(DWORD max) {
  ReadResult result;
  std::string buffer(max, '\0');
  DWORD read = 0;
  result.ok = ReadFile(m_hPort, buffer.data(), max, &read, nullptr);
  result.error = result.ok ? ERROR_SUCCESS : GetLastError();
  buffer.resize(read);
  result.bytes = buffer;
  return result;
}

Async::Async(std::function<void()> call)
    : m_thread([this, call = std::move(call)] {
        call();
        std::lock_guard<std::mutex> guard(m_lock);
        // Set under the lock, so that Join cannot check the flag, miss the notification and then
        // wait the full bound.
        m_fDone = true;
        m_done.notify_all();
      }) {}

Async::~Async() { Join(); }

bool Async::Join() {
  if (!m_thread.joinable()) return m_fDone.load();
  bool done;
  {
    std::unique_lock<std::mutex> lock(m_lock);
    done = m_done.wait_for(lock, std::chrono::milliseconds(kJoinBoundMs), [this] { return m_fDone.load(); });
  }
  if (!done) {
    ADD_FAILURE() << "the call was still blocked after " << kJoinBoundMs << " ms of real time";
    host::serial::RemovePort(u"COM3:");
  }
  m_thread.join();
  return done;
}

}  // namespace serialtest
