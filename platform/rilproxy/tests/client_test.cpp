// The stand-ins' RIL client: a request and its answer, an answer that does
// not come within the wait (and arrives late), a refused request, the
// notifications, and a driver that is not there.
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include "host/devmgr.h"
#include "host/kobject.h"
#include "host/testing.h"
#include "rilproxy_test_util.h"
#include "windows.h"

namespace rilproxy_test {
namespace {

using ClientTest = RilProxyTest;
using host::rilproxy::Client;

std::vector<BYTE> WordBytes(DWORD value) {
  std::vector<BYTE> bytes;
  fakeril::PutLE32(&bytes, value);
  return bytes;
}

TEST_F(ClientTest, ARequestIsAnsweredWithItsOwnAnswer) {
  Client client;
  // The client is not opened first: the first Call opens the session and the later ones reuse it.
  // Each mode differs, so an answer matched to the wrong request would show in its data.
  for (DWORD mode : {1u, 2u, 3u}) {
    SCOPED_TRACE(mode);
    const Client::Answer answer = client.Call([&](HRIL h) { return RIL_SetRoamingMode(h, mode); }, 5000);
    EXPECT_GT(answer.issued, 0);
    ASSERT_TRUE(answer.answered);
    EXPECT_TRUE(answer.Ok());
    EXPECT_EQ(answer.data, WordBytes(mode));  // the fake driver echoes the input
  }
  EXPECT_TRUE(client.IsOpen());
  EXPECT_EQ(Counters().opens, 1) << "one session for every request";
  client.Close();
  EXPECT_FALSE(client.IsOpen());
  // The device handle closes only with the last reference to the session, so the count is waited
  // for rather than read at once.
  EXPECT_TRUE(WaitCounters([](const fakeril::Counters& c) { return c.closes == 1; }));
}

TEST_F(ClientTest, AnAnswerLateForItsWaitIsNotTakenForTheNextRequest) {
  host::testing::ManualClock clock;
  // Without automatic answers the first request stays pending until the test answers it by hand.
  m_setAutoAnswer(FALSE);
  Client client;
  ASSERT_EQ(client.Open(), S_OK);
  // Call blocks for its answer, so it runs on another thread while this one moves the clock past
  // the 8000 wait.
  auto late = std::async(std::launch::async, [&] { return client.Call([](HRIL h) { return RIL_GetCostInfo(h); }, 8000); });
  ASSERT_TRUE(host::testing::ManualClock::AdvanceWhenWaitingFor(8000));
  const Client::Answer timedOut = late.get();
  EXPECT_GT(timedOut.issued, 0);
  EXPECT_FALSE(timedOut.answered);

  // The late answer arrives; the next request still gets its own.
  const BYTE stale[] = {0xEE};
  // This carries the first request's id and the byte EE. Were it taken for the next request's
  // answer, the comparison with 01 00 00 00 below would fail.
  m_answer(RIL_RESULT_OK, static_cast<DWORD>(timedOut.issued), stale, sizeof(stale));
  m_setAutoAnswer(TRUE);
  const Client::Answer next = client.Call([](HRIL h) { return RIL_SetAudioMuting(h, TRUE); }, 8000);
  ASSERT_TRUE(next.answered);
  EXPECT_EQ(next.data, WordBytes(1));
}

TEST_F(ClientTest, ARefusedRequestIsNotWaitedFor) {
  host::testing::ManualClock clock;  // a wait would never end
  Client client;
  m_setNextResult(E_NOTIMPL);
  const Client::Answer answer = client.Call([](HRIL h) { return RIL_GetCostInfo(h); }, 8000);
  // The failure HRESULT comes back in place of a command id, so there is no id for which an answer
  // could arrive.
  EXPECT_EQ(answer.issued, E_NOTIMPL);
  EXPECT_FALSE(answer.answered);
}

TEST_F(ClientTest, NotificationsReachTheHandler) {
  std::mutex lock;
  std::vector<std::pair<DWORD, std::vector<BYTE>>> heard;
  // The handler runs on another thread and uses `lock` and `heard`; both are declared before the
  // client so that they outlive it.
  Client client([&](DWORD code, const BYTE* data, DWORD size) {
    std::lock_guard<std::mutex> guard(lock);
    heard.push_back({code, std::vector<BYTE>(data, data + size)});
  });
  ASSERT_EQ(client.Open(), S_OK);
  const BYTE status[] = {2, 0, 0, 0};
  m_notify(RIL_NOTIFY_REGSTATUSCHANGED, status, sizeof(status));
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> guard(lock);
    // Other notifications may be heard too, so the code is searched for rather than expected at a
    // fixed position.
    for (const auto& h : heard)
      if (h.first == RIL_NOTIFY_REGSTATUSCHANGED) return true;
    return false;
  }));
  std::lock_guard<std::mutex> guard(lock);
  for (const auto& h : heard) {
    if (h.first == RIL_NOTIFY_REGSTATUSCHANGED) {
      EXPECT_EQ(h.second, std::vector<BYTE>(status, status + 4));
    }
  }
}

TEST_F(ClientTest, TheSessionIsTheHandsetsNotTheCallingPrograms) {
  constexpr DWORD kProgram = 0x7770;
  Client client;
  // The process id is changed for a thread of its own, which leaves the test's thread as it was.
  std::thread([&] {
    host::SetCurrentProcessIdForThread(kProgram);
    EXPECT_EQ(client.Open(), S_OK);
    EXPECT_EQ(GetCurrentProcessId(), kProgram) << "the caller keeps its own process";
  }).join();
  // The program ends: its sessions close, the client's stays.
  EXPECT_EQ(host::rilproxy::CloseProcessSessions(kProgram), 0u);
  EXPECT_TRUE(client.Call([](HRIL h) { return RIL_GetCostInfo(h); }, 5000).Ok());
}

TEST_F(ClientTest, WithoutTheDriverNothingIsIssued) {
  host::devmgr::StopAll();
  Client client;
  EXPECT_TRUE(FAILED(client.Open()));
  // Set only inside the lambda, so it shows whether Call ran the request at all. The lambda would
  // return S_OK, so a failure in answer.issued must come from the client.
  bool issued = false;
  const Client::Answer answer = client.Call([&](HRIL) {
    issued = true;
    return S_OK;
  }, 8000);
  EXPECT_FALSE(issued);
  EXPECT_TRUE(FAILED(answer.issued));
  EXPECT_FALSE(answer.answered);
}

}  // namespace
}  // namespace rilproxy_test
