// The window manager's state: handles, window lookup, per-thread queues and
// their end with the thread, and small text helpers.
#include "wm_state.h"

#include <algorithm>

#include "host/kobject.h"

namespace host::wm {
namespace {

// Window and object handles are multiples of 4 from here on, so that a handle
// with its lowest bit set (SetForegroundWindow) is told apart.
constexpr uintptr_t kHandleBase = 0x00020000;

// Ends the calling thread's queue when the thread ends.
struct QueueGuard {
  // Empty until CurrentQueue runs on this thread; a thread that never needed a queue has nothing
  // to end.
  std::shared_ptr<ThreadQueue> queue;
  ~QueueGuard() {
    if (!queue) return;
    // Runs before the lock is taken below, while the queue is still registered.
    DropThreadWindows(queue->threadId);
    HANDLE wake = nullptr;
    {
      std::lock_guard<std::mutex> guard(S().lock);
      // Others may still hold the queue through a shared_ptr; with `alive` false, WakeLocked no
      // longer touches its event.
      queue->alive = false;
      queue->waiting = false;
      S().changed.notify_all();
      // Senders waiting on this thread get a failure instead of waiting forever.
      for (auto& sent : queue->inbound) {
        sent->done = true;
        sent->failed = true;
        if (sent->senderWake != nullptr) SetEvent(sent->senderWake);
      }
      queue->inbound.clear();
      queue->posted.clear();
      queue->timers.clear();
      S().queues.erase(queue->threadId);
      // Taken out under the lock so that nobody can set the event afterwards, then closed once the
      // lock is released.
      wake = queue->wake;
      queue->wake = nullptr;
    }
    if (wake != nullptr) CloseHandle(wake);
  }
};

thread_local QueueGuard t_queue;

}  // namespace

State& S() {
  // Never destroyed: detached threads may use windows while the process exits.
  static State* state = new State;
  return *state;
}

// nextHandle starts at 1, so the first handle is 0x20004 and the second 0x20008.
uintptr_t NewHandleLocked() { return kHandleBase + 4 * S().nextHandle++; }

std::shared_ptr<Window> FindLocked(HWND hwnd) {
  auto& windows = S().windows;
  auto it = windows.find(reinterpret_cast<uintptr_t>(hwnd));
  // The shared_ptr keeps the record alive even if the window leaves the map meanwhile, but its
  // fields may still be used only under the lock.
  return it == windows.end() ? nullptr : it->second;
}

std::shared_ptr<Window> FindOrFailLocked(HWND hwnd) {
  auto window = FindLocked(hwnd);
  if (!window) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return window;
}

std::shared_ptr<Window> Find(HWND hwnd) {
  std::lock_guard<std::mutex> guard(S().lock);
  return FindOrFailLocked(hwnd);
}

std::shared_ptr<ThreadQueue> CurrentQueue() {
  // Needs no lock, since t_queue belongs to the calling thread alone.
  if (t_queue.queue) return t_queue.queue;
  auto queue = std::make_shared<ThreadQueue>();
  queue->threadId = GetCurrentThreadId();
  queue->processId = GetCurrentProcessId();
  queue->wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  {
    std::lock_guard<std::mutex> guard(S().lock);
    S().queues[queue->threadId] = queue;
  }
  // From here on the guard ends the queue when the thread exits.
  t_queue.queue = queue;
  return queue;
}

std::shared_ptr<ThreadQueue> QueueOfLocked(DWORD threadId) {
  auto it = S().queues.find(threadId);
  return it == S().queues.end() ? nullptr : it->second;
}

void WakeLocked(ThreadQueue& queue) {
  // Cleared here rather than by the woken thread, so that those notified through `changed` don't
  // still take it for waiting.
  queue.waiting = false;
  if (queue.alive && queue.wake != nullptr) SetEvent(queue.wake);
  S().changed.notify_all();
}

void MarkDirtyLocked(Window& window) {
  // The mark stays even when the thread has no queue to wake.
  window.dirty = true;
  if (auto queue = QueueOfLocked(window.threadId)) WakeLocked(*queue);
}

POINT ClientOriginLocked(const Window& window) {
  // Adds up the offsets to the screen: a child at (10, 20) in a top-level window at (0, 26) gives
  // (10, 46). A parent that is gone ends the walk with the sum so far.
  POINT origin{window.rect.left, window.rect.top};
  HWND parent = window.parent;
  while (parent != nullptr) {
    auto p = FindLocked(parent);
    if (!p) break;
    origin.x += p->rect.left;
    origin.y += p->rect.top;
    parent = p->parent;
  }
  return origin;
}

bool VisibleLocked(const Window& window) {
  if (!(window.style & WS_VISIBLE)) return false;
  HWND parent = window.parent;
  while (parent != nullptr) {
    auto p = FindLocked(parent);
    // Unlike in ClientOriginLocked, a missing parent decides the result: the window counts as
    // hidden.
    if (!p || !(p->style & WS_VISIBLE)) return false;
    parent = p->parent;
  }
  return true;
}

std::shared_ptr<Window> TopLevelOfLocked(const std::shared_ptr<Window>& window) {
  auto current = window;
  while (current && current->parent != nullptr) {
    auto p = FindLocked(current->parent);
    // With a parent missing, the highest window still found is the answer. A null argument gives
    // null.
    if (!p) break;
    current = p;
  }
  return current;
}

void SetControl(HWND hwnd, std::unique_ptr<ControlState> state) {
  std::lock_guard<std::mutex> guard(S().lock);
  auto window = FindLocked(hwnd);
  // Any earlier control state is destroyed by this assignment, under the lock. If the window is
  // gone, the new state is dropped on return.
  if (window) window->control = std::move(state);
}

std::u16string TextOf(LPCWSTR text) {
  // An ordinal is a number in a pointer's place and must not be read as text.
  if (text == nullptr || IsOrdinal(text)) return {};
  return std::u16string(text);
}

std::u16string Fold(std::u16string_view text) {
  std::u16string out(text);
  for (auto& c : out)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + (u'a' - u'A'));
  return out;
}

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
    // 0x1F600, written as F0 9F 98 80. The extra ++i skips the second half.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // Half a pair has no valid UTF-8 form, so U+FFFD replaces it.
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

int CopyOut(const std::u16string& text, LPWSTR buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  // One place is kept for the NUL: "Window" with size 5 copies "Wind" and returns 4. Size 1 writes
  // just the NUL and returns 0.
  const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
  std::copy_n(text.data(), n, buffer);
  buffer[n] = u'\0';
  return static_cast<int>(n);
}

}  // namespace host::wm
