// The module's callback thread: runs posted work (callback deliveries) in due
// order. Due times are on the host clock, so delayed events follow a manual
// clock in tests.
#include <algorithm>
#include <condition_variable>

#include "host/clock.h"
#include "sim.h"

namespace orlosim {
namespace {

class EventThread {
 public:
  EventThread() = default;
  EventThread(const EventThread&) = delete;
  EventThread& operator=(const EventThread&) = delete;
  ~EventThread() { Stop(); }

  void Post(std::function<void()> work, uint64_t delayMs) {
    std::lock_guard guard(m_lock);
    m_items.push_back(Item{host::clock::NowMs() + delayMs, m_nextSequence++, std::move(work)});
    if (!StartLocked()) {
      m_items.pop_back();
      return;
    }
    SetEvent(m_hWake);
  }

  // Drops what is not delivered yet and waits for a delivery under way.
  void DropPending() {
    std::unique_lock lock(m_lock);
    m_items.clear();
    if (GetCurrentThreadId() == m_threadId) return;
    m_idle.wait(lock, [&] { return !m_delivering; });
  }

  void WaitIdle() {
    std::unique_lock lock(m_lock);
    if (GetCurrentThreadId() == m_threadId) return;
    m_idle.wait(lock, [&] { return !m_delivering && !HasDueLocked(host::clock::NowMs()); });
  }

  DWORD ThreadId() {
    std::lock_guard guard(m_lock);
    return m_threadId;
  }

 private:
  struct Item {
    uint64_t due;
    uint64_t sequence;
    std::function<void()> work;
  };

  bool StartLocked() {
    if (m_hThread != nullptr) return true;
    m_hWake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (m_hWake == nullptr) return false;
    m_hThread = CreateThread(nullptr, 0, &EventThread::ThreadMain, this, 0, &m_threadId);
    if (m_hThread == nullptr) {
      CloseHandle(m_hWake);
      m_hWake = nullptr;
      return false;
    }
    return true;
  }

  static DWORD ThreadMain(LPVOID self) {
    static_cast<EventThread*>(self)->Run();
    return 0;
  }

  std::vector<Item>::iterator EarliestLocked() {
    return std::min_element(m_items.begin(), m_items.end(), [](const Item& a, const Item& b) {
      return a.due != b.due ? a.due < b.due : a.sequence < b.sequence;
    });
  }

  bool HasDueLocked(uint64_t now) {
    return std::any_of(m_items.begin(), m_items.end(), [&](const Item& item) { return item.due <= now; });
  }

  void Run() {
    std::unique_lock lock(m_lock);
    while (!m_stop) {
      const uint64_t now = host::clock::NowMs();
      auto earliest = EarliestLocked();
      if (earliest != m_items.end() && earliest->due <= now) {
        std::function<void()> work = std::move(earliest->work);
        m_items.erase(earliest);
        m_delivering = true;
        lock.unlock();
        work();
        lock.lock();
        m_delivering = false;
        m_idle.notify_all();
        continue;
      }
      DWORD timeout = INFINITE;
      if (earliest != m_items.end()) timeout = static_cast<DWORD>(std::min<uint64_t>(earliest->due - now, 0xFFFFFFFEu));
      m_idle.notify_all();
      lock.unlock();
      WaitForSingleObject(m_hWake, timeout);
      lock.lock();
    }
  }

  void Stop() {
    HANDLE hThread = nullptr;
    {
      std::lock_guard guard(m_lock);
      if (m_hThread == nullptr) return;
      m_stop = true;
      m_items.clear();
      SetEvent(m_hWake);
      hThread = m_hThread;
    }
    WaitForSingleObject(hThread, INFINITE);
    CloseHandle(hThread);
    CloseHandle(m_hWake);
    m_hThread = nullptr;
    m_hWake = nullptr;
  }

  // Lock order: taken after the model lock; never held while work runs.
  std::mutex m_lock;
  std::condition_variable m_idle;
  std::vector<Item> m_items;
  uint64_t m_nextSequence = 0;
  bool m_delivering = false;
  bool m_stop = false;
  HANDLE m_hThread = nullptr;
  HANDLE m_hWake = nullptr;
  DWORD m_threadId = 0;
};

EventThread& Events() {
  static EventThread events;
  return events;
}

}  // namespace

void Post(std::function<void()> work, uint64_t delayMs) { Events().Post(std::move(work), delayMs); }

void DropPending() { Events().DropPending(); }

}  // namespace orlosim

namespace host::orloapi {

void WaitIdle() { orlosim::Events().WaitIdle(); }

DWORD CallbackThreadId() { return orlosim::Events().ThreadId(); }

}  // namespace host::orloapi
