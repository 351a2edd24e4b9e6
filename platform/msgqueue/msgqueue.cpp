// Point-to-point message queues. One Queue holds the messages; each handle is
// a read end or a write end of it. A read end is signalled while messages
// wait; a write end while there is room.
//
// A queue in steady use (the shared log's, a driver's) allocates nothing per
// message. Its messages have a lock of their own, so that a call that neither
// waits nor changes what a waiter waits for (a write to a queue that holds
// messages and has room, a read from a queue that was not full) stays off the
// kernel lock; only the waiters whose state a call changes are woken.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "host/kobject.h"
#include "windows.h"

namespace host {
namespace {

class QueueEnd;

// Messages in their order (an alert first): a ring of buffers that keep their
// capacity when a message leaves, so that the next one is copied in place.
class MessageRing {
 public:
  size_t size() const { return m_count; }
  bool empty() const { return m_count == 0; }
  std::vector<BYTE>& front() { return m_slots[m_head]; }
  // The slot of a new last (first) message; it holds an old buffer.
  std::vector<BYTE>& push_back() {
    Grow();
    std::vector<BYTE>& slot = m_slots[(m_head + m_count) % m_slots.size()];
    ++m_count;
    return slot;
  }
  std::vector<BYTE>& push_front() {
    Grow();
    m_head = (m_head + m_slots.size() - 1) % m_slots.size();
    ++m_count;
    return m_slots[m_head];
  }
  void pop_front() {
    m_head = (m_head + 1) % m_slots.size();
    --m_count;
    // A ring that a burst grew past its steady size gives its buffers back
    // once the burst is read.
    if (m_count == 0 && m_slots.size() > kKeptSlots) {
      m_slots = std::vector<std::vector<BYTE>>();
      m_head = 0;
    }
  }

 private:
  void Grow() {
    if (m_count < m_slots.size()) return;
    std::vector<std::vector<BYTE>> slots(std::max<size_t>(8, m_slots.size() * 2));
    for (size_t i = 0; i < m_count; ++i) slots[i] = std::move(m_slots[(m_head + i) % m_slots.size()]);
    m_slots = std::move(slots);
    m_head = 0;
  }
  static constexpr size_t kKeptSlots = 64;
  std::vector<std::vector<BYTE>> m_slots;
  size_t m_head = 0;
  size_t m_count = 0;
};

// Lock order: the kernel lock, then a queue's lock. The queue's lock guards
// its messages; the counts that waits test (messages, ends) are also kept in
// atomics, so that a wait's test under the kernel lock needs no queue lock.
struct Queue {
  DWORD flags;
  DWORD maxMessages;  // 0: no limit
  DWORD maxMessageSize;
  std::mutex lock;
  MessageRing messages;       // guarded by `lock`
  bool alertPending = false;  // messages.front() is an alert message; `lock`
  DWORD highWater = 0;        // `lock`
  std::atomic<size_t> count{0};  // messages.size(), changed under `lock`
  std::atomic<WORD> readers{0};  // changed under the kernel lock and `lock`
  std::atomic<WORD> writers{0};
  std::vector<QueueEnd*> ends;  // every open end, to wake their waiters; kernel lock
  std::condition_variable changed;
  std::atomic<DWORD> blocked{0};  // calls waiting on `changed`; changed under the kernel lock

  bool Full() const { return maxMessages != 0 && count.load() >= maxMessages; }
  bool Broken(bool forReader) const {
    if (flags & MSGQUEUE_ALLOW_BROKEN) return false;
    return forReader ? writers.load() == 0 : readers.load() == 0;
  }
  // Wakes what waits on the queue: every end (an end came or went).
  void Changed();
  // A message came (a queue that was empty wakes its read ends) or left (a
  // queue that was full wakes its write ends). Kernel lock held.
  void MessageCame(bool wasEmpty);
  void MessageLeft(bool wasFull);
  // Waits (kernel lock held) until ready() or the deadline; false once it passed.
  // A writer's wait for room is a wait on the reader while there is one.
  template <class Pred>
  bool WaitUntil(std::unique_lock<std::mutex>& lock, uint64_t deadline, bool forRoom, Pred ready) {
    ++blocked;
    bool ok = true;
    while (!ready()) {
      if (detail::DeadlinePassed(deadline)) {
        ok = false;
        break;
      }
      detail::BlockUntil(lock, changed, deadline,
                         forRoom && readers.load() != 0 ? detail::TimedWaitKind::kRoom
                                                        : detail::TimedWaitKind::kObjects);
    }
    --blocked;
    return ok;
  }

 private:
  void WakeEnds(bool readEnds);
};

class QueueEnd : public KObject {
 public:
  QueueEnd(std::shared_ptr<Queue> queue, bool reader)
      : KObject(KType::MsgQueue), m_queue(std::move(queue)), m_reader(reader) {}
  bool IsWaitable() const override { return true; }
  bool IsSignaledFor(DWORD) const override { return m_reader ? m_queue->count.load() != 0 : !m_queue->Full(); }
  void OnLastHandleClosed() override {
    std::lock_guard<std::mutex> guard(KernelLock());
    auto& ends = m_queue->ends;
    for (auto it = ends.begin(); it != ends.end(); ++it) {
      if (*it == this) {
        ends.erase(it);
        break;
      }
    }
    {
      std::lock_guard<std::mutex> queueGuard(m_queue->lock);
      if (m_reader) {
        --m_queue->readers;
      } else {
        --m_queue->writers;
      }
    }
    m_queue->Changed();
  }
  std::shared_ptr<Queue> m_queue;
  bool m_reader;
};

void Queue::Changed() {
  changed.notify_all();
  for (QueueEnd* end : ends) end->StateChanged();
}

void Queue::WakeEnds(bool readEnds) {
  if (blocked != 0) changed.notify_all();
  for (QueueEnd* end : ends) {
    if (end->m_reader == readEnds) end->StateChanged();
  }
}

void Queue::MessageCame(bool wasEmpty) {
  if (wasEmpty) {
    WakeEnds(true);
  } else if (blocked != 0) {
    changed.notify_all();
  }
}

void Queue::MessageLeft(bool wasFull) {
  if (wasFull) {
    WakeEnds(false);
  } else if (blocked != 0) {
    changed.notify_all();
  }
}

// Opens a new end of `queue`; kernel lock held.
std::shared_ptr<QueueEnd> NewEnd(const std::shared_ptr<Queue>& queue, bool reader) {
  auto end = std::make_shared<QueueEnd>(queue, reader);
  queue->ends.push_back(end.get());
  std::lock_guard<std::mutex> queueGuard(queue->lock);
  if (reader) {
    ++queue->readers;
  } else {
    ++queue->writers;
  }
  return end;
}

struct NamedQueues {
  std::vector<std::pair<std::u16string, std::weak_ptr<Queue>>> entries;  // guarded by the kernel lock
};

NamedQueues& Names() {
  static auto* names = new NamedQueues;
  return *names;
}

std::shared_ptr<Queue> FindQueue(const std::u16string& name) {
  auto& entries = Names().entries;
  for (auto it = entries.begin(); it != entries.end();) {
    auto queue = it->second.lock();
    if (!queue) {
      it = entries.erase(it);
      continue;
    }
    if (it->first == name) return queue;
    ++it;
  }
  return nullptr;
}

enum class PutResult { Done, Full, Broken };

// Adds the message unless the queue is full (an alert always goes in) or has
// no read end left; *wasEmpty: it is the only message now.
PutResult TryPut(Queue& q, const BYTE* data, DWORD cbData, bool alert, bool* wasEmpty) {
  std::lock_guard<std::mutex> guard(q.lock);
  if (q.Broken(false)) return PutResult::Broken;
  if (!alert) {
    if (q.Full()) return PutResult::Full;
    q.messages.push_back().assign(data, data + cbData);
  } else if (q.alertPending) {
    // One alert at a time, read before every other message; it takes no room.
    q.messages.front().assign(data, data + cbData);
  } else {
    q.messages.push_front().assign(data, data + cbData);
    q.alertPending = true;
  }
  q.count.store(q.messages.size());
  if (q.messages.size() > q.highWater) q.highWater = static_cast<DWORD>(q.messages.size());
  *wasEmpty = q.messages.size() == 1;
  return PutResult::Done;
}

enum class TakeResult { Done, Empty, Broken, TooSmall };

// Takes the first message into the buffer; a message larger than the buffer
// stays first and *cbRead tells its size. *wasFull: the queue was full before.
TakeResult TryTake(Queue& q, void* buffer, DWORD cbBuffer, DWORD* cbRead, DWORD* flags, bool* wasFull) {
  std::lock_guard<std::mutex> guard(q.lock);
  if (q.messages.empty()) return q.Broken(true) ? TakeResult::Broken : TakeResult::Empty;
  auto& message = q.messages.front();
  *cbRead = static_cast<DWORD>(message.size());
  if (message.size() > cbBuffer) return TakeResult::TooSmall;
  std::memcpy(buffer, message.data(), message.size());
  if (flags) *flags = q.alertPending ? MSGQUEUE_MSGALERT : 0;
  *wasFull = q.Full();
  q.alertPending = false;
  q.messages.pop_front();
  q.count.store(q.messages.size());
  return TakeResult::Done;
}

// Waits until `ready` may have turned true; false, with ERROR_TIMEOUT set,
// once the time-out has passed. The deadline is set at the first wait.
template <class Pred>
bool WaitForQueue(Queue& q, DWORD timeoutMs, uint64_t* deadline, bool forRoom, Pred ready) {
  if (timeoutMs == 0) {
    SetLastError(ERROR_TIMEOUT);
    return false;
  }
  KernelStateGuard guard;
  if (*deadline == 0) *deadline = detail::DeadlineFor(timeoutMs);
  if (!q.WaitUntil(guard.Lock(), *deadline, forRoom, ready)) {
    SetLastError(ERROR_TIMEOUT);
    return false;
  }
  return true;
}

bool ValidOptions(const MSGQUEUEOPTIONS* options) {
  return options && options->dwSize == sizeof(MSGQUEUEOPTIONS);
}

}  // namespace
}  // namespace host

using namespace host;

extern "C" {

HANDLE CreateMsgQueue(LPCWSTR lpszName, LPMSGQUEUEOPTIONS lpOptions) {
  if (!ValidOptions(lpOptions) || lpOptions->cbMaxMessage == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::shared_ptr<QueueEnd> end;
  bool existed = false;
  {
    std::lock_guard<std::mutex> guard(KernelLock());
    std::shared_ptr<Queue> queue;
    if (lpszName && *lpszName) queue = FindQueue(lpszName);
    existed = queue != nullptr;
    if (!queue) {
      queue = std::make_shared<Queue>();
      queue->flags = lpOptions->dwFlags;
      queue->maxMessages = lpOptions->dwMaxMessages;
      queue->maxMessageSize = lpOptions->cbMaxMessage;
      if (lpszName && *lpszName) Names().entries.emplace_back(lpszName, queue);
    }
    end = NewEnd(queue, lpOptions->bReadAccess != FALSE);
    queue->Changed();
  }
  HANDLE handle = InsertHandle(end);
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

HANDLE OpenMsgQueue(HANDLE, HANDLE hMsgQ, LPMSGQUEUEOPTIONS lpOptions) {
  if (!ValidOptions(lpOptions)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto source = LookupHandleAs<QueueEnd>(hMsgQ, KType::MsgQueue);
  if (!source) return nullptr;
  std::shared_ptr<QueueEnd> end;
  {
    std::lock_guard<std::mutex> guard(KernelLock());
    end = NewEnd(source->m_queue, lpOptions->bReadAccess != FALSE);
    source->m_queue->Changed();
  }
  return InsertHandle(end);
}

BOOL WriteMsgQueue(HANDLE hMsgQ, LPVOID lpBuffer, DWORD cbDataSize, DWORD dwTimeout, DWORD dwFlags) {
  auto end = LookupHandleAs<QueueEnd>(hMsgQ, KType::MsgQueue);
  if (!end) return FALSE;
  if (end->m_reader) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if ((!lpBuffer && cbDataSize) || cbDataSize == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Queue& q = *end->m_queue;
  if (cbDataSize > q.maxMessageSize) {  // fixed when the queue was made
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  const BYTE* data = static_cast<const BYTE*>(lpBuffer);
  const bool alert = (dwFlags & MSGQUEUE_MSGALERT) != 0;
  uint64_t deadline = 0;  // set when the queue is first found full
  for (;;) {
    bool wasEmpty = false;
    switch (TryPut(q, data, cbDataSize, alert, &wasEmpty)) {
      case PutResult::Broken:
        SetLastError(ERROR_PIPE_NOT_CONNECTED);
        return FALSE;
      case PutResult::Done:
        // A wait tests the queue's counts under the kernel lock, so it either
        // saw this message or is woken here.
        if (wasEmpty || q.blocked.load() != 0) {
          KernelStateGuard guard;
          q.MessageCame(wasEmpty);
        }
        return TRUE;
      case PutResult::Full:
        break;
    }
    const auto ready = [&] { return !q.Full() || q.Broken(false); };
    if (!WaitForQueue(q, dwTimeout, &deadline, /*forRoom=*/true, ready)) return FALSE;
  }
}

BOOL ReadMsgQueue(HANDLE hMsgQ, LPVOID lpBuffer, DWORD cbBufferSize, LPDWORD lpNumberOfBytesRead, DWORD dwTimeout,
                  DWORD* pdwFlags) {
  auto end = LookupHandleAs<QueueEnd>(hMsgQ, KType::MsgQueue);
  if (!end) return FALSE;
  if (!end->m_reader) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (!lpBuffer || !lpNumberOfBytesRead) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Queue& q = *end->m_queue;
  uint64_t deadline = 0;  // set when the queue is first found empty
  for (;;) {
    bool wasFull = false;
    switch (TryTake(q, lpBuffer, cbBufferSize, lpNumberOfBytesRead, pdwFlags, &wasFull)) {
      case TakeResult::Done:
        if (wasFull || q.blocked.load() != 0) {
          KernelStateGuard guard;
          q.MessageLeft(wasFull);
        }
        return TRUE;
      case TakeResult::TooSmall:
        // The message stays queued; the caller learns the size it needs.
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
      case TakeResult::Broken:
        SetLastError(ERROR_PIPE_NOT_CONNECTED);
        return FALSE;
      case TakeResult::Empty:
        break;
    }
    const auto ready = [&] { return q.count.load() != 0 || q.Broken(true); };
    if (!WaitForQueue(q, dwTimeout, &deadline, /*forRoom=*/false, ready)) return FALSE;
  }
}

BOOL GetMsgQueueInfo(HANDLE hMsgQ, LPMSGQUEUEINFO lpInfo) {
  auto end = LookupHandleAs<QueueEnd>(hMsgQ, KType::MsgQueue);
  if (!end) return FALSE;
  if (!lpInfo || lpInfo->dwSize != sizeof(MSGQUEUEINFO)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Queue& q = *end->m_queue;
  std::lock_guard<std::mutex> guard(q.lock);
  lpInfo->dwFlags = q.flags;
  lpInfo->dwMaxMessages = q.maxMessages;
  lpInfo->cbMaxMessage = q.maxMessageSize;
  lpInfo->dwCurrentMessages = static_cast<DWORD>(q.messages.size());
  lpInfo->dwMaxQueueMessages = q.highWater;
  lpInfo->wNumReaders = q.readers;
  lpInfo->wNumWriters = q.writers;
  return TRUE;
}

BOOL CloseMsgQueue(HANDLE hMsgQ) {
  if (!LookupHandleAs<QueueEnd>(hMsgQ, KType::MsgQueue)) return FALSE;
  return CloseHandle(hMsgQ);
}

}  // extern "C"
