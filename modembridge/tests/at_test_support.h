// A scripted module on a serial port for the tests of the bridge's AT port:
// it records what the bridge writes and answers each command with chunks that
// the test delivers one read at a time. Time is the host clock, by hand.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "atport.h"
#include "host/clock.h"
#include "host/serial.h"
#include "host/testing.h"

namespace attest {

constexpr DWORD kReadWaitMs = 5000;  // how long a read waits for its first byte

// Names the AT port in "ComPort" (HKEY_LOCAL_MACHINE "Software\\Microsoft\\RIL").
inline void SetComPort(const std::u16string& name) {
  HKEY hKey = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\RIL", 0, nullptr, 0, 0, nullptr, &hKey, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(hKey, u"ComPort", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                           static_cast<DWORD>((name.size() + 1) * sizeof(WCHAR))),
            ERROR_SUCCESS);
  RegCloseKey(hKey);
}

class ScriptedModem {
 public:
  explicit ScriptedModem(const std::u16string& name = u"COM5") : m_peer(host::serial::CreatePort(name)) {
    EXPECT_NE(m_peer, nullptr);
    if (m_peer) m_peer->SetWriteHandler([this](std::string_view bytes) { OnWrite(bytes); });
  }
  ~ScriptedModem() {
    if (m_peer) m_peer->SetWriteHandler(nullptr);
  }
  ScriptedModem(const ScriptedModem&) = delete;
  ScriptedModem& operator=(const ScriptedModem&) = delete;

  // The first chunk of the answer to the next write (sent with the write).
  void AnswerNextWrite(std::string chunk) {
    std::lock_guard guard(m_lock);
    m_answers.push_back(std::move(chunk));
  }
  // Every byte the bridge wrote.
  std::string Written() {
    std::lock_guard guard(m_lock);
    return m_written;
  }
  void ClearWritten() {
    std::lock_guard guard(m_lock);
    m_written.clear();
  }
  // While an exchange runs on another thread: waits until its read waits for
  // bytes, then delivers the chunk (which that read alone receives).
  void Feed(const std::string& chunk) {
    ASSERT_TRUE(host::clock::WaitForDeadline(host::clock::NowMs() + kReadWaitMs));
    // The next read starts after this moment, so its deadline tells it apart.
    host::clock::Advance(1);
    m_peer->Write(chunk);
  }
  // Waits until a read waits, then lets its time pass without a byte.
  void StaySilent() { ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(kReadWaitMs)); }
  host::serial::Peer& Peer() { return *m_peer; }

 private:
  void OnWrite(std::string_view bytes) {
    std::string answer;
    {
      std::lock_guard guard(m_lock);
      m_written.append(bytes);
      if (!m_answers.empty()) {
        answer = std::move(m_answers.front());
        m_answers.pop_front();
      }
    }
    if (!answer.empty()) m_peer->Write(answer);
  }

  std::shared_ptr<host::serial::Peer> m_peer;
  std::mutex m_lock;  // innermost
  std::string m_written;
  std::deque<std::string> m_answers;
};

// One exchange on its own thread.
struct ExchangeResult {
  BOOL ok = FALSE;
  std::string reply;
};
inline std::future<ExchangeResult> StartExchange(CVekATPort& port, std::string command, DWORD timeoutMs = 0) {
  return std::async(std::launch::async, [&port, command, timeoutMs] {
    ExchangeResult result;
    CHAR reply[VEK_AT_BUFFER_SIZE];
    std::memset(reply, 0x5A, sizeof(reply));
    result.ok = timeoutMs == 0 ? port.SendCommand(command.c_str(), reply, sizeof(reply))
                               : port.SendCommandTimed(command.c_str(), reply, sizeof(reply), timeoutMs);
    result.reply = reply;
    return result;
  });
}

}  // namespace attest
