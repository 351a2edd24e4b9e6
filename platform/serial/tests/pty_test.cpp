// A port whose peer is a pseudo-terminal, played here as an outside tool would.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "serial_test_util.h"

namespace serialtest {
namespace {

// Reads from the terminal until `count` bytes came; the real-time bound only
// keeps a broken build from hanging.
std::string ReadTerminal(int fd, size_t count) {
  std::string bytes;
  while (bytes.size() < count) {
    pollfd pfd{fd, POLLIN, 0};
    if (::poll(&pfd, 1, 10000) <= 0) break;
    char buffer[64];
    const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, count - bytes.size()));
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return bytes;
}

TEST(PtyPortTest, OutsideToolPlaysTheModem) {
  const std::string path = host::serial::CreatePtyPort(u"COM8:");
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(host::serial::CreatePtyPort(u"com8"), "");  // taken
  const int tool = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(tool, 0);

  HANDLE port = CreateFileW(u"COM8:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(port, INVALID_HANDLE_VALUE);
  COMMTIMEOUTS timeouts{0, 0, 0, 0, 0};  // wait until the whole answer is there
  ASSERT_TRUE(SetCommTimeouts(port, &timeouts));
  DWORD count = 0;
  ASSERT_TRUE(WriteFile(port, "AT\r", 3, &count, nullptr));
  EXPECT_EQ(ReadTerminal(tool, 3), "AT\r");
  ASSERT_EQ(::write(tool, "\r\nOK\r\n", 6), 6);
  char reply[6];
  ASSERT_TRUE(ReadFile(port, reply, sizeof reply, &count, nullptr));
  EXPECT_EQ(std::string(reply, count), "\r\nOK\r\n");

  // The tool may hang up and come back.
  ::close(tool);
  const int again = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(again, 0);
  ASSERT_TRUE(WriteFile(port, "ATI\r", 4, &count, nullptr));
  EXPECT_EQ(ReadTerminal(again, 4), "ATI\r");
  ::close(again);

  EXPECT_TRUE(host::serial::RemovePort(u"COM8:"));
  EXPECT_FALSE(WriteFile(port, "x", 1, &count, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
  CloseHandle(port);
}

}  // namespace
}  // namespace serialtest
