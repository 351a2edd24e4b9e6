// Fixture of the RIL client C API's tests: the scriptable fake RIL driver
// activated as "RIL1:" through the device manager, the real RIL proxy between
// it and the C API, the host clock run by hand, and a recorder of every
// registered message the C API posts.
#pragma once

#include <future>
#include <string>
#include <vector>

#include "commonkit_test_support.h"
#include "host/clock.h"
#include "host/testing.h"
#include "kw_ril_control.h"
#include "ril.h"
#include "rilfake.h"

namespace riltest {

// Little-endian byte builder for expected requests and scripted answers.
class Bytes {
 public:
  Bytes& Dword(DWORD value) {
    for (int i = 0; i < 4; ++i) m_bytes.push_back(static_cast<BYTE>(value >> (8 * i)));
    return *this;
  }
  Bytes& Word(WORD value) {
    m_bytes.push_back(static_cast<BYTE>(value));
    m_bytes.push_back(static_cast<BYTE>(value >> 8));
    return *this;
  }
  // Narrow text in a zero-filled field of `field` bytes.
  Bytes& Text(const char* text, size_t field) {
    const size_t at = m_bytes.size();
    m_bytes.resize(at + field, 0);
    for (size_t i = 0; text[i] != 0; ++i) m_bytes[at + i] = static_cast<BYTE>(text[i]);
    return *this;
  }
  // Wide text and its terminator, little-endian.
  Bytes& Wide(const char16_t* text) {
    for (size_t i = 0;; ++i) {
      Word(text[i]);
      if (text[i] == 0) break;
    }
    return *this;
  }
  Bytes& Raw(const void* data, size_t size) {
    const auto* p = static_cast<const BYTE*>(data);
    m_bytes.insert(m_bytes.end(), p, p + size);
    return *this;
  }
  Bytes& Zeros(size_t size) {
    m_bytes.resize(m_bytes.size() + size, 0);
    return *this;
  }
  const std::vector<BYTE>& Get() const { return m_bytes; }
  operator std::vector<BYTE>() const { return m_bytes; }

 private:
  std::vector<BYTE> m_bytes;
};

// A DEVSPECIFICDATA record: head, command id, payload, spare byte.
inline std::vector<BYTE> DsRecord(DWORD cid, DWORD head, const std::vector<BYTE>& payload) {
  return Bytes().Dword(head).Dword(cid).Raw(payload.data(), payload.size()).Zeros(1);
}
// The bare form.
inline std::vector<BYTE> DsBare(DWORD cid) { return Bytes().Dword(cid); }

// The 20-byte equipment-state record.
inline std::vector<BYTE> EquipmentState(DWORD state, DWORD support, DWORD mask = 7) {
  return Bytes().Dword(20).Dword(mask).Dword(support).Dword(state).Dword(0);
}

// Call records of 1072 bytes carrying {type, status}.
struct Call {
  DWORD type;
  DWORD status;
};
std::vector<BYTE> CallList(const std::vector<Call>& calls);

// One registered message as the C API posted it.
struct Posted {
  std::u16string name;
  UINT msg = 0;
  WPARAM wParam = 0;
};

std::string Narrow(const std::u16string& text);

class RilClientTest : public kwtest::CommonkitTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // ---- the fake driver ----
  void AddRule(const rilfake::Rule& rule);
  void Answer(DWORD code, const std::vector<BYTE>& data, DWORD ioctl, DWORD cid = rilfake::kAnyCid, int uses = -1);
  void Refuse(DWORD ioctl, HRESULT hr, DWORD cid = rilfake::kAnyCid);
  void NoAnswer(DWORD ioctl, DWORD cid = rilfake::kAnyCid);
  // Answers the open's reads: radio on, registered, no call, no packet data.
  void ScriptRadioOn();
  std::vector<rilfake::Request> Requests() const;
  void ClearRequests();
  void Notify(DWORD code, const std::vector<BYTE>& data);
  // Answers a request by its command id.
  void AnswerId(DWORD id, DWORD result, const std::vector<BYTE>& data = {});
  rilfake::Counters Counters() const;

  // Opens the session through a first call; the requests are cleared.
  void OpenSession();

  // ---- the posts ----
  std::vector<Posted> Posts();
  // Waits (real time, at most 10 s) until `count` posts have been seen.
  bool WaitPosts(size_t count);
  // Sends a notification, then a marker notification, and returns what the
  // first one posted (everything before the marker's message).
  std::vector<Posted> NotifyAndCollect(DWORD code, const std::vector<BYTE>& data);

  // Runs `call` on another thread (the caller advances the clock).
  template <typename F>
  auto Async(F call) {
    return std::async(std::launch::async, call);
  }
  // Waits for a call that must not need the clock any further (real time, at
  // most 10 s). A call still waiting then is let go by running the clock far
  // ahead, so that a failing test ends instead of hanging.
  template <typename T>
  static bool Done(std::future<T>& f) {
    if (f.wait_for(std::chrono::seconds(10)) == std::future_status::ready) return true;
    for (int i = 0; i < 100 && f.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready; ++i)
      host::clock::Advance(24ull * 3600 * 1000);
    return false;
  }

  host::testing::ManualClock m_clock;

 private:
  static void Observe(LPCWSTR name, UINT msg, WPARAM wParam, LPARAM lParam, void* context);

  HMODULE m_module = nullptr;
  HANDLE m_device = nullptr;
  rilfake::ResetProc m_reset = nullptr;
  rilfake::AddRuleProc m_addRule = nullptr;
  rilfake::GetRequestsProc m_getRequests = nullptr;
  rilfake::ClearRequestsProc m_clearRequests = nullptr;
  rilfake::NotifyProc m_notify = nullptr;
  rilfake::AnswerProc m_answer = nullptr;
  rilfake::GetCountersProc m_getCounters = nullptr;

 protected:
  rilfake::BlockOpenProc m_blockOpen = nullptr;
  rilfake::OpensWaitingProc m_opensWaiting = nullptr;

 private:
  std::mutex m_postLock;
  std::condition_variable m_postChanged;
  std::vector<Posted> m_posts;
};

}  // namespace riltest
