// Helpers shared by the serial port tests: a port with its peer, an open
// handle, and calls run on a thread of their own so that a test can watch
// them block and end.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "host/serial.h"
#include "host/testing.h"
#include "windows.h"

namespace serialtest {

// Every test gets "COM3:" with a peer, and a handle opened for reading and writing.
class SerialTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  HANDLE OpenPort(DWORD access = GENERIC_READ | GENERIC_WRITE);
  void SetTimeouts(DWORD interval, DWORD multiplier, DWORD constant);
  // Writes all of `text` through the handle.
  void Send(const std::string& text);
  // One ReadFile of up to `max` bytes; the result and the bytes.
  struct ReadResult {
    BOOL ok = FALSE;
    DWORD error = 0;
    std::string bytes;
  };
  ReadResult ReadNow(DWORD max);

  std::shared_ptr<host::serial::Peer> m_peer;
  HANDLE m_hPort = INVALID_HANDLE_VALUE;
};

// Runs one call on its own thread; Done() tells whether it has returned.
class Async {
 public:
  explicit Async(std::function<void()> call);
  ~Async();  // joins
  Async(const Async&) = delete;
  Async& operator=(const Async&) = delete;
  bool Done() const { return m_fDone.load(); }
  // Waits for the call to return, at most kJoinBoundMs of real time. A call
  // still blocked then fails the test and is ended by removing "COM3:" (a
  // read or wait on a removed port returns), so a test fails instead of
  // hanging. Returns whether the call had returned within the bound.
  bool Join();

  static constexpr uint32_t kJoinBoundMs = 20000;

 private:
  std::atomic<bool> m_fDone{false};
  std::mutex m_lock;
  std::condition_variable m_done;
  std::thread m_thread;
};

}  // namespace serialtest
