/*
 * Runs a hidden window on its own thread, which records each arbitration message it receives and
 * answers HANDSETKIT_BEGIN with the currently chosen answer. The test's thread and the window's
 * thread share the answer, the record and the thread id under m_lock, and m_changed signals both
 * startup and each new message.
 */
#include "arbitrator.h"

#include <chrono>

namespace hktest {
namespace {

constexpr char16_t kClass[] = u"HandsetKitTestArbitrator";

}  // namespace

FakeArbitrator::FakeArbitrator(Answer answer) : m_answer(answer) {
  // Held until the wait releases it, so the new thread cannot publish its id before then. The
  // constructor returns only once the window exists, so a broadcast sent right afterwards can
  // reach it.
  std::unique_lock<std::mutex> lock(m_lock);
  m_thread = std::thread([this] { Run(); });
  m_changed.wait(lock, [this] { return m_threadId != 0; });
}

FakeArbitrator::~FakeArbitrator() {
  PostThreadMessageW(m_threadId, WM_QUIT, 0, 0);
  m_thread.join();
}

void FakeArbitrator::SetAnswer(Answer answer) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_answer = answer;
}

void FakeArbitrator::Post(linkwarden::ERegisteredMessage message, WPARAM wParam) {
  m_messages.Broadcast(message, wParam);
}

std::vector<linkwarden::ERegisteredMessage> FakeArbitrator::Heard() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_heard;
}

size_t FakeArbitrator::Count(linkwarden::ERegisteredMessage message) {
  std::lock_guard<std::mutex> lock(m_lock);
  size_t count = 0;
  for (auto heard : m_heard) count += heard == message ? 1 : 0;
  return count;
}

bool FakeArbitrator::WaitFor(linkwarden::ERegisteredMessage message, size_t count) {
  std::unique_lock<std::mutex> lock(m_lock);
  // Counts from construction, since the record is never cleared: after one HANDSETKIT_BEGIN,
  // waiting for the next one needs a count of 2.
  return m_changed.wait_for(lock, std::chrono::seconds(20), [&] {
    size_t seen = 0;
    for (auto heard : m_heard) seen += heard == message ? 1 : 0;
    return seen >= count;
  });
}

LRESULT CALLBACK FakeArbitrator::Proc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<FakeArbitrator*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA));
  // Null for messages that arrive while CreateWindowExW is still running, before Run stores the
  // pointer.
  if (self != nullptr) {
    const int member = self->m_messages.Find(uMsg);
    if (member >= 0) {
      self->OnMessage(static_cast<linkwarden::ERegisteredMessage>(member));
      return 0;
    }
  }
  return DefWindowProcW(hWnd, uMsg, wParam, lParam);
}

void FakeArbitrator::OnMessage(linkwarden::ERegisteredMessage message) {
  Answer answer;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_heard.push_back(message);
    answer = m_answer;
  }
  // Waiters wake before the answer is posted, so WaitFor can return while the reply is still to
  // come.
  m_changed.notify_all();
  if (message != linkwarden::HANDSETKIT_BEGIN) return;
  switch (answer) {
    case Answer::Grant:
      Post(linkwarden::HANDSETKIT_BEGIN_ACK);
      break;
    case Answer::Refuse:
      Post(linkwarden::HANDSETKIT_BEGIN_NACK);
      break;
    case Answer::Exit:
      Post(linkwarden::HANDSETKIT_EXIT, linkwarden::kRcWizardRunning);
      break;
    case Answer::Silent:
      break;
  }
}

void FakeArbitrator::Run() {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = kClass;
  RegisterClassW(&wc);
  HWND hWnd = CreateWindowExW(0, kClass, u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_hWnd = hWnd;
    m_threadId = GetCurrentThreadId();
  }
  m_changed.notify_all();
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  // A window can only be destroyed by the thread that created it, so this happens here and not in
  // the destructor.
  DestroyWindow(hWnd);
}

}  // namespace hktest
