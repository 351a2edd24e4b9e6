// A store that is full: while the object lives, no file of this process can
// grow past `bytes` (a write beyond fails as on a full store, ERROR_DISK_FULL).
#pragma once

#include <signal.h>
#include <sys/resource.h>

namespace radioprobe::testing {

class FullStore {
 public:
  explicit FullStore(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &m_saved);
    m_savedSignal = signal(SIGXFSZ, SIG_IGN);  // the write fails instead of ending the process
    rlimit limit = m_saved;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FullStore() {
    setrlimit(RLIMIT_FSIZE, &m_saved);
    signal(SIGXFSZ, m_savedSignal);
  }
  FullStore(const FullStore&) = delete;
  FullStore& operator=(const FullStore&) = delete;

 private:
  rlimit m_saved{};
  sighandler_t m_savedSignal = SIG_DFL;
};

}  // namespace radioprobe::testing
