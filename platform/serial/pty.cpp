// Ports whose peer is a pseudo-terminal, for an outside tool to play the far end.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "serial_internal.h"

namespace host::serial {

CPtyPump::CPtyPump(std::shared_ptr<PortState> port, int master, int slave, int wake)
    : m_port(std::move(port)), m_master(master), m_slave(slave), m_wake(wake), m_thread([this] { Run(); }) {}

CPtyPump::~CPtyPump() {
  {
    std::lock_guard<std::mutex> guard(KernelLock());
    m_fStop = true;
  }
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(m_wake, &one, sizeof one);
  m_thread.join();
  ::close(m_master);
  ::close(m_slave);
}

// Moves bytes between the terminal and the port until stopped. Reads and
// writes of the terminal happen without the kernel lock.
void CPtyPump::Run() {
  PortState& p = *m_port;
  BYTE buffer[4096];
  for (;;) {
    bool sending;
    {
      std::lock_guard<std::mutex> guard(KernelLock());
      if (m_fStop) return;
      sending = !p.tx.empty();
    }
    pollfd fds[2] = {{m_master, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0}, {m_wake, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents & POLLIN) {
      uint64_t count;
      [[maybe_unused]] ssize_t n = ::read(m_wake, &count, sizeof count);
    }
    if (fds[0].revents & POLLIN) {
      const ssize_t n = ::read(m_master, buffer, sizeof buffer);
      if (n > 0) {
        std::lock_guard<std::mutex> guard(KernelLock());
        p.Deliver(buffer, static_cast<size_t>(n));
      }
    }
    if (fds[0].revents & POLLOUT) {
      size_t count;
      uint32_t generation;
      {
        std::lock_guard<std::mutex> guard(KernelLock());
        count = std::min(p.tx.size(), sizeof buffer);
        std::copy_n(p.tx.begin(), count, buffer);
        generation = p.txGeneration;
      }
      const ssize_t n = count ? ::write(m_master, buffer, count) : 0;
      if (n > 0) {
        std::lock_guard<std::mutex> guard(KernelLock());
        // Unless PurgeComm emptied the queue meanwhile, the bytes sent leave it.
        if (generation == p.txGeneration && p.tx.size() >= static_cast<size_t>(n)) {
          p.tx.erase(p.tx.begin(), p.tx.begin() + n);
          if (p.tx.empty()) p.TxDrained();
        }
      }
    }
  }
}

std::string CreatePtyPort(const std::u16string& name) {
  if (!devices::IsDeviceName(name)) return {};
  int master = -1, slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return {};
  // Raw bytes both ways: no echo, no line editing, no newline translation.
  termios mode;
  if (::tcgetattr(slave, &mode) == 0) {
    ::cfmakeraw(&mode);
    ::tcsetattr(slave, TCSANOW, &mode);
  }
  char path[PATH_MAX];
  const int wake = ::eventfd(0, EFD_CLOEXEC);
  if (wake < 0 || ::ttyname_r(slave, path, sizeof path) != 0) {
    ::close(master);
    ::close(slave);
    if (wake >= 0) ::close(wake);
    return {};
  }
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  ::fcntl(slave, F_SETFD, FD_CLOEXEC);

  auto state = std::make_shared<PortState>(devices::Canonical(name));
  state->wakeFd = wake;  // closed with the state
  // The pump keeps the terminal's own end open too, so that the outside tool
  // may close and reopen it without the port seeing a hang-up.
  auto pump = std::make_unique<CPtyPump>(state, master, slave, wake);
  if (!AddPort(state, &pump)) return {};  // the pump stops and closes its descriptors
  return path;
}

}  // namespace host::serial
