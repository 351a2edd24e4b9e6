#include "serial_test_util.h"

namespace serialtest {

void SerialTest::SetUp() {
  m_peer = host::serial::CreatePort(u"COM3:");
  ASSERT_NE(m_peer, nullptr);
  m_hPort = OpenPort();
  ASSERT_NE(m_hPort, INVALID_HANDLE_VALUE) << GetLastError();
}

void SerialTest::TearDown() {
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
        m_fDone = true;
      }) {}

Async::~Async() { Join(); }

void Async::Join() {
  if (m_thread.joinable()) m_thread.join();
}

}  // namespace serialtest
