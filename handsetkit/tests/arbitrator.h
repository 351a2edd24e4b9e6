// A small stand-in for the session arbitrator in handsetkit's unit tests: a
// hidden top-level window on a thread of its own that hears the arbitration
// messages handsetkit broadcasts and answers HANDSETKIT_BEGIN as the test
// asks (grant, refuse, order to leave, or stay silent).
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "linkwarden/messages.h"
#include "windows.h"

namespace hktest {

class FakeArbitrator {
 public:
  enum class Answer { Grant, Refuse, Exit, Silent };

  explicit FakeArbitrator(Answer answer = Answer::Grant);
  ~FakeArbitrator();
  FakeArbitrator(const FakeArbitrator&) = delete;
  FakeArbitrator& operator=(const FakeArbitrator&) = delete;

  void SetAnswer(Answer answer);
  // Posts a message of the set as linkwarden would (wParam as given).
  void Post(linkwarden::ERegisteredMessage message, WPARAM wParam = 0);

  // The arbitration messages heard so far, in order (other programs' too).
  std::vector<linkwarden::ERegisteredMessage> Heard();
  size_t Count(linkwarden::ERegisteredMessage message);
  // Waits (real time, at most 20 s) until `count` of the message were heard.
  bool WaitFor(linkwarden::ERegisteredMessage message, size_t count = 1);

 private:
  static LRESULT CALLBACK Proc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
  void Run();
  void OnMessage(linkwarden::ERegisteredMessage message);

  const linkwarden::RegisteredMessageSet m_messages{linkwarden::kProgramLinkwarden};
  std::mutex m_lock;
  std::condition_variable m_changed;
  Answer m_answer;
  std::vector<linkwarden::ERegisteredMessage> m_heard;
  HWND m_hWnd = nullptr;
  DWORD m_threadId = 0;
  std::thread m_thread;
};

}  // namespace hktest
