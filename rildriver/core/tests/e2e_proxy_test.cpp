// End to end: a program opens the driver through the RIL proxy, sends a
// request the core answers and one whose answer is not built yet, and gets
// both answers through its result callback with the right command ids.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include <windows.h>

#include <host/devmgr.h>
#include <host/registry.h>
#include <ril.h>

namespace {

const char kDriverKey[] =
    "[HKEY_LOCAL_MACHINE\\Drivers\\Builtin\\RIL]\n"
    "\"Dll\"=\"radiocore.dll\"\n"
    "\"Prefix\"=\"RIL\"\n"
    "\"Index\"=dword:1\n";

struct Answer {
  DWORD code;
  HRESULT id;
  std::vector<BYTE> data;
};

// What the program's callbacks received.
struct Inbox {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<Answer> answers;

  // Waits (bounded, in real time) until an answer with the id is in.
  bool WaitFor(HRESULT id, Answer* out) {
    std::unique_lock<std::mutex> lock(mutex);
    const bool found = arrived.wait_for(lock, std::chrono::seconds(10), [&] {
      for (const Answer& a : answers) {
        if (a.id == id) return true;
      }
      return false;
    });
    if (!found) return false;
    for (const Answer& a : answers) {
      if (a.id == id) *out = a;
    }
    return true;
  }
};

void OnResult(DWORD dwCode, HRESULT hrCmdID, const void* lpData, DWORD cbData, DWORD_PTR dwParam) {
  Inbox* inbox = reinterpret_cast<Inbox*>(dwParam);
  Answer answer{dwCode, hrCmdID, {}};
  if (lpData && cbData) answer.data.assign(static_cast<const BYTE*>(lpData), static_cast<const BYTE*>(lpData) + cbData);
  {
    std::lock_guard<std::mutex> lock(inbox->mutex);
    inbox->answers.push_back(answer);
  }
  inbox->arrived.notify_all();
}

void OnNotify(DWORD, const void*, DWORD, DWORD_PTR) {}

class RadiocoreProxyE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::registry::Reset();
    std::string error;
    ASSERT_TRUE(host::registry::LoadText(std::string("HandsetRegistry 1\n") + kDriverKey, &error)) << error;
    host::devmgr::StartBuiltins();
  }
  void TearDown() override {
    host::devmgr::StopAll();
    host::registry::Reset();
  }
};

TEST_F(RadiocoreProxyE2ETest, AnsweredAndNotYetServedRequestsReachTheProgram) {
  Inbox inbox;
  HRIL hRil = NULL;
  ASSERT_EQ(RIL_Initialize(1, OnResult, OnNotify, RIL_NCLASS_ALL, reinterpret_cast<DWORD_PTR>(&inbox), &hRil), S_OK);
  ASSERT_NE(hRil, nullptr);

  // Answered by the core's capability executor (it runs before the modem is up).
  const HRESULT capsId = RIL_GetDevCaps(hRil, 1);
  ASSERT_GT(capsId, 0);
  // A valid type without an answer: the executor answers E_NOTIMPL.
  const HRESULT notServedId = RIL_GetDevCaps(hRil, 2);
  ASSERT_GT(notServedId, 0);
  EXPECT_NE(notServedId, capsId);
  // A request the driver does not serve: refused at once, no command.
  EXPECT_EQ(RIL_GetCurrentAddressId(hRil), E_NOTIMPL);
  // A bad capability type: refused at once.
  EXPECT_EQ(RIL_GetDevCaps(hRil, 0), E_INVALIDARG);

  Answer caps{};
  ASSERT_TRUE(inbox.WaitFor(capsId, &caps));
  EXPECT_EQ(caps.code, RIL_RESULT_OK);
  ASSERT_EQ(caps.data.size(), 16u);
  DWORD words[4];
  std::memcpy(words, caps.data.data(), 16);
  EXPECT_EQ(words[0], 16u);
  EXPECT_EQ(words[1], 3u);

  Answer notServed{};
  ASSERT_TRUE(inbox.WaitFor(notServedId, &notServed));
  EXPECT_EQ(notServed.code, RIL_RESULT_ERROR);
  ASSERT_EQ(notServed.data.size(), 4u);
  HRESULT hr;
  std::memcpy(&hr, notServed.data.data(), 4);
  EXPECT_EQ(hr, E_NOTIMPL);

  EXPECT_EQ(RIL_Deinitialize(hRil), S_OK);
}

}  // namespace
