// The module's event thread: runs posted work (the module's own steps, and the
// hand-off of each event to its clients' deliveries) in due order. Due times
// are on the host clock, so delayed events follow a manual clock in tests.
// Work due at once waits in a queue in the order posted, work for later in a
// heap on (due time, sequence), and the thread takes whichever comes first: a
// backlog drains at a cost that does not grow with its size.
#include <algorithm>
#include <condition_variable>
#include <deque>

#include "host/clock.h"
#include "host/kobject.h"
#include "sim.h"

namespace orlosim {
namespace {

// On the event thread, the raiser of the work it runs now (held by the work's
// item). A plain pointer: no per-thread destructor.
thread_local const std::shared_ptr<Raiser>* t_workRaiser = nullptr;

class EventThread {
 public:
  EventThread() = default;
  EventThread(const EventThread&) = delete;
  EventThread& operator=(const EventThread&) = delete;
  ~EventThread() { Stop(); }

  void Post(std::function<void()> work, uint64_t delayMs) {
    // A storm of raises from outside the module (a test's or a script's loop)
    // waits while the backlog is long, or while the clients have not taken
    // too many of its one-time events, so that neither grows without bound.
    // A program's raises wait likewise once its call has been answered
    // (AfterCall), or are refused in its callbacks past the bound
    // (CallbackPastItsBound). The module's own raises never wait here: on its
    // event thread, in a callback, in an export (the export's end waits) or
    // under the model lock (the backlog's work may need it).
    const bool mayWait = RaiserMayWait();
    if (mayWait) WaitForRaisedRoom();
    std::unique_lock lock(m_lock);
    if (!StartLocked()) return;
    const bool onEventThread = GetCurrentThreadId() == m_threadId;
    if (mayWait && !onEventThread) WaitForRoomLocked(lock);
    Item item{host::clock::NowMs() + delayMs, m_nextSequence++, std::move(work),
              onEventThread ? nullptr : RaiserOfThisThread()};
    if (delayMs == 0) {
      m_now.push_back(std::move(item));
    } else {
      m_later.push_back(std::move(item));
      std::push_heap(m_later.begin(), m_later.end(), Later);
    }
    m_backlog.store(SizeLocked(), std::memory_order_relaxed);
    ++Activity();
    SetEvent(m_hWake);
  }

  // Waits while the backlog is long (not on the event thread itself).
  void WaitForRoom() {
    if (m_backlog.load(std::memory_order_relaxed) < kBacklog) return;
    std::unique_lock lock(m_lock);
    if (GetCurrentThreadId() == m_threadId) return;
    WaitForRoomLocked(lock);
  }

  bool BacklogPastHalf() const { return m_backlog.load(std::memory_order_relaxed) >= kBacklog / 2; }

  // Drops what is not run yet and waits for the work under way.
  void DropPending() {
    std::unique_lock lock(m_lock);
    ClearLocked();
    if (GetCurrentThreadId() == m_threadId) return;
    ++m_dropWaiters;
    m_idle.wait(lock, [&] { return !m_running; });
    --m_dropWaiters;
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
    std::shared_ptr<Raiser> raiser;  // the thread that posted it, when its raises count
  };

  void WaitForRoomLocked(std::unique_lock<std::mutex>& lock) {
    if (SizeLocked() < kBacklog || m_held) return;
    ++m_roomWaiters;
    m_room.wait(lock, [&] { return m_held || m_stop || SizeLocked() <= kBacklog / 2; });
    --m_roomWaiters;
  }

  // The heap's order: the item due last (and posted last among equals) sinks.
  static bool Later(const Item& a, const Item& b) { return a.due != b.due ? a.due > b.due : a.sequence > b.sequence; }

  size_t SizeLocked() const { return m_now.size() + m_later.size(); }

  // The item to run next (null when there is none): the first of each
  // queue's, the earlier of the two.
  const Item* NextLocked() const {
    if (m_now.empty()) return m_later.empty() ? nullptr : &m_later.front();
    if (m_later.empty() || Later(m_later.front(), m_now.front())) return &m_now.front();
    return &m_later.front();
  }

  // Takes the item NextLocked names out of its queue.
  Item TakeNextLocked() {
    if (!m_now.empty() && (m_later.empty() || Later(m_later.front(), m_now.front()))) {
      Item item = std::move(m_now.front());
      m_now.pop_front();
      return item;
    }
    std::pop_heap(m_later.begin(), m_later.end(), Later);
    Item item = std::move(m_later.back());
    m_later.pop_back();
    return item;
  }

  void ClearLocked() {
    m_now.clear();
    m_later.clear();
    m_backlog.store(0, std::memory_order_relaxed);
    m_room.notify_all();
  }

  // Nothing runs, and nothing due waits (a held queue waits for its release).
  bool IdleLocked() const {
    const Item* next = NextLocked();
    return !m_running && (m_held || next == nullptr || next->due > host::clock::NowMs());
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
      const Item* next = m_held ? nullptr : NextLocked();
      if (next != nullptr && next->due <= now) {
        Item item = TakeNextLocked();
        m_backlog.store(SizeLocked(), std::memory_order_relaxed);
        if (m_roomWaiters > 0 && SizeLocked() <= kBacklog / 2) m_room.notify_all();
        m_running = true;
        lock.unlock();
        t_workRaiser = &item.raiser;
        item.work();
        t_workRaiser = nullptr;
        item = Item{};
        lock.lock();
        m_running = false;
        // Told only when it matters: a backlog is not a wake-up for each item.
        if (m_dropWaiters > 0 || IdleLocked()) m_idle.notify_all();
        continue;
      }
      // Sleep to the next item's due time itself: a time-out counted from a
      // second reading of the clock would put it off by however far the clock
      // moved in between, and a manual clock might never get there.
      const uint64_t until = next != nullptr ? next->due : UINT64_MAX;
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
      ClearLocked();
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
  std::deque<Item> m_now;      // posted to run at once, in the order posted
  std::vector<Item> m_later;   // posted for later: a heap ordered by Later, front() due first
  std::atomic<size_t> m_backlog{0};  // SizeLocked(), read without the lock
  unsigned m_dropWaiters = 0;  // DropPending calls waiting for the work under way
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

void WaitForBacklogRoom() { Events().WaitForRoom(); }

bool BacklogPastHalf() { return Events().BacklogPastHalf(); }

const std::shared_ptr<Raiser>& RaiserOfWork() {
  static const std::shared_ptr<Raiser>* const none = new std::shared_ptr<Raiser>;
  return t_workRaiser != nullptr ? *t_workRaiser : *none;
}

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
