// The module's event thread: runs posted work (the module's own steps, and the
// hand-off of each event to its clients' deliveries) in due order. Due times
// are on the host clock, so delayed events follow a manual clock in tests. The
// queue is a heap on (due time, sequence): a backlog drains at a cost that does
// not grow with its size.
#include <algorithm>
#include <condition_variable>

#include "host/clock.h"
#include "host/kobject.h"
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
    std::unique_lock lock(m_lock);
    if (!StartLocked()) return;
    // A storm of raises from outside the module (a test's or a script's loop)
    // waits while the backlog is long, so it does not grow without bound while
    // the clients take their events. The module's own raises never wait: on
    // its event thread, in a callback (the event thread may be waiting for
    // that client), in an export (its caller may hold what a callback needs)
    // or under the model lock (the backlog's work may need it).
    if (m_items.size() >= kBacklog && !m_held && GetCurrentThreadId() != m_threadId && RaiserMayWait()) {
      ++m_roomWaiters;
      m_room.wait(lock, [&] { return m_held || m_stop || m_items.size() <= kBacklog / 2; });
      --m_roomWaiters;
    }
    m_items.push_back(Item{host::clock::NowMs() + delayMs, m_nextSequence++, std::move(work)});
    std::push_heap(m_items.begin(), m_items.end(), Later);
    ++Activity();
    SetEvent(m_hWake);
  }

  // Drops what is not run yet and waits for the work under way.
  void DropPending() {
    std::unique_lock lock(m_lock);
    m_items.clear();
    m_room.notify_all();
    if (GetCurrentThreadId() == m_threadId) return;
    m_idle.wait(lock, [&] { return !m_running; });
  }

  void WaitIdle() {
    std::unique_lock lock(m_lock);
    if (GetCurrentThreadId() == m_threadId) return;
    m_idle.wait(lock, [&] { return IdleLocked(); });
  }

  bool Idle() {
    std::lock_guard guard(m_lock);
    return IdleLocked();
  }

  // While held nothing runs: events queue up in their order until released.
  void Hold(bool hold) {
    std::lock_guard guard(m_lock);
    m_held = hold;
    if (m_hWake != nullptr) SetEvent(m_hWake);
    m_idle.notify_all();
    m_room.notify_all();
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

  // The heap's order: the item due last (and posted last among equals) sinks.
  static bool Later(const Item& a, const Item& b) { return a.due != b.due ? a.due > b.due : a.sequence > b.sequence; }

  // Nothing runs, and nothing due waits (a held queue waits for its release).
  bool IdleLocked() const {
    return !m_running && (m_held || m_items.empty() || m_items.front().due > host::clock::NowMs());
  }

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

  void Run() {
    std::unique_lock lock(m_lock);
    while (!m_stop) {
      const uint64_t now = host::clock::NowMs();
      if (!m_held && !m_items.empty() && m_items.front().due <= now) {
        std::pop_heap(m_items.begin(), m_items.end(), Later);
        std::function<void()> work = std::move(m_items.back().work);
        m_items.pop_back();
        if (m_roomWaiters > 0 && m_items.size() <= kBacklog / 2) m_room.notify_all();
        m_running = true;
        lock.unlock();
        work();
        lock.lock();
        m_running = false;
        m_idle.notify_all();
        continue;
      }
      // Sleep to the next item's due time itself: a time-out counted from a
      // second reading of the clock would put it off by however far the clock
      // moved in between, and a manual clock might never get there.
      const uint64_t until = !m_held && !m_items.empty() ? m_items.front().due : UINT64_MAX;
      m_idle.notify_all();
      lock.unlock();
      host::WaitForSingleObjectUntil(m_hWake, until);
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
      m_room.notify_all();
      SetEvent(m_hWake);
      hThread = m_hThread;
    }
    WaitForSingleObject(hThread, INFINITE);
    CloseHandle(hThread);
    CloseHandle(m_hWake);
    m_hThread = nullptr;
    m_hWake = nullptr;
  }

  // The backlog at which a raise from outside the module waits, until it is
  // half that again.
  static constexpr size_t kBacklog = 65536;

  // Lock order: taken after the model lock; never held while work runs.
  std::mutex m_lock;
  std::condition_variable m_idle;
  std::condition_variable m_room;  // the backlog shrank to half kBacklog
  unsigned m_roomWaiters = 0;
  std::vector<Item> m_items;  // a heap ordered by Later: front() is due first
  uint64_t m_nextSequence = 0;
  bool m_running = false;
  bool m_held = false;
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

std::atomic<uint64_t>& Activity() {
  static std::atomic<uint64_t> activity{0};
  return activity;
}

void Post(std::function<void()> work, uint64_t delayMs) { Events().Post(std::move(work), delayMs); }

void DropPending() {
  Events().DropPending();
  DropQueuedDeliveries();
}

}  // namespace orlosim

namespace host::orloapi {

void WaitIdle() {
  orlosim::EventThread& events = orlosim::Events();
  if (GetCurrentThreadId() == events.ThreadId()) return;
  // A delivery may raise more events, and an event more deliveries: idle is
  // when both sides are idle and nothing was posted or queued meanwhile.
  for (;;) {
    const uint64_t before = orlosim::Activity().load();
    events.WaitIdle();
    orlosim::WaitClientsIdle();
    if (events.Idle() && orlosim::ClientsIdle() && orlosim::Activity().load() == before) return;
  }
}

void HoldEvents(bool hold) { orlosim::Events().Hold(hold); }

bool IsCallbackThread(DWORD threadId) {
  return threadId != 0 && (threadId == orlosim::Events().ThreadId() || orlosim::IsDeliveryThread(threadId));
}

uint64_t DroppedEvents() { return orlosim::DroppedDeliveries(); }

}  // namespace host::orloapi
