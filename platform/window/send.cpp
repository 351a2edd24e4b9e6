// Sent messages: direct calls on the window's own thread, and delivery on the
// owner's thread for a window of another thread while the sender waits.
#include <cstring>

#include "host/clock.h"
#include "host/kobject.h"
#include "wm_state.h"

using namespace host::wm;

namespace host::wm {
namespace {

// WM_COPYDATA to another thread carries a copy of the record and its block;
// the receiver's lParam points to the copy. Null when there is nothing to copy.
std::shared_ptr<void> CopyDataFor(UINT msg, LPARAM lParam) {
  if (msg != WM_COPYDATA || lParam == 0) return nullptr;
  const auto* source = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
  // One block holds the record and then its bytes, so a single owner frees both. With a 24-byte
  // record and cbData 10 the block is 34 bytes.
  const size_t size = sizeof(COPYDATASTRUCT) + (source->lpData != nullptr ? source->cbData : 0);
  std::shared_ptr<uint8_t[]> copy(new uint8_t[size]);
  auto* record = reinterpret_cast<COPYDATASTRUCT*>(copy.get());
  *record = *source;
  if (source->lpData != nullptr && source->cbData != 0) {
    std::memcpy(copy.get() + sizeof(COPYDATASTRUCT), source->lpData, source->cbData);
    // The copied record still points at the sender's bytes; it must point into the block, or the
    // receiver would depend on memory the sender may free after a time-out.
    record->lpData = copy.get() + sizeof(COPYDATASTRUCT);
  } else {
    // A null pointer must not travel with a length, nor an empty block with a pointer into the
    // sender's memory.
    record->lpData = nullptr;
    record->cbData = 0;
  }
  return copy;
}

// Sends to one window; false (with the last error set) when the message was
// not delivered or the time-out passed. `payload`, when given, is what lParam
// points to: the message record keeps it until the receiver has returned.
bool SendOne(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, DWORD timeoutMs, LRESULT* result,
             std::shared_ptr<void> payload = nullptr) {
  *result = 0;
  auto self = CurrentQueue();
  std::shared_ptr<SentMessage> record;
  WNDPROC proc = nullptr;
  {
    std::lock_guard<std::mutex> guard(S().lock);
    auto window = FindOrFailLocked(hwnd);
    if (!window) return false;
    // The procedure is only looked up here and called after the lock is released, because it may
    // call functions that take the same mutex. A thread id of 0 also means a direct call on the
    // current thread.
    if (window->threadId == self->threadId || window->threadId == 0) {
      proc = window->proc;
    } else {
      auto target = QueueOfLocked(window->threadId);
      // Without a live queue nobody would ever answer, and an INFINITE sender would wait for good.
      if (!target || !target->alive) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
      }
      record = std::make_shared<SentMessage>();
      record->hwnd = hwnd;
      record->msg = msg;
      record->wParam = wParam;
      record->lParam = lParam;
      // Copied only on the way to another thread; a receiver on the same thread gets the caller's
      // own pointer.
      if (!payload) payload = CopyDataFor(msg, lParam);
      if (payload && msg == WM_COPYDATA) record->lParam = reinterpret_cast<LPARAM>(payload.get());
      // Ownership moves to the record. The receiver holds the record while its procedure runs, so
      // the data outlives a sender that has given up.
      record->payload = std::move(payload);
      record->senderThread = self->threadId;
      record->senderWake = self->wake;
      target->inbound.push_back(record);
      WakeLocked(*target);
    }
  }
  if (!record) {
    *result = proc != nullptr ? proc(hwnd, msg, wParam, lParam) : 0;
    return true;
  }
  // The sender only waits for the answer from here on: the data the message
  // carries belongs to the record, which the receiver holds while it runs.
  const uint64_t deadline = timeoutMs == INFINITE ? UINT64_MAX : host::clock::NowMs() + timeoutMs;
  // The deadline is fixed once, so wake-ups do not stretch it: a start at 1000 with a time-out of
  // 4000 ends at 5000 however often the loop runs. UINT64_MAX stands for no time-out.
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(S().lock);
      if (record->done) {
        if (record->failed) {
          SetLastError(ERROR_INVALID_WINDOW_HANDLE);
          return false;
        }
        *result = record->result;
        return true;
      }
    }
    // While waiting, this thread still answers what others send to it.
    if (!(flags & SMTO_BLOCK) && HandleIncomingSends(*self)) continue;
    if (deadline != UINT64_MAX) {
      const uint64_t now = host::clock::NowMs();
      if (now >= deadline) {
        // The answer may have come since the check at the top of the loop, so it is looked for
        // once more under the lock before giving up.
        std::lock_guard<std::mutex> guard(S().lock);
        if (record->done && !record->failed) {
          *result = record->result;
          return true;
        }
        // Not delivered yet: take it back. Being handled: nobody waits for it now.
        record->senderWake = nullptr;
        // If the record is no longer in the queue, the receiver has already taken it. Its
        // procedure runs to the end, and the late result is stored without waking anyone.
        auto window = FindLocked(hwnd);
        if (window) {
          if (auto target = QueueOfLocked(window->threadId)) {
            auto& inbound = target->inbound;
            for (auto it = inbound.begin(); it != inbound.end(); ++it) {
              if (*it == record) {
                inbound.erase(it);
                break;
              }
            }
          }
        }
        SetLastError(ERROR_TIMEOUT);
        return false;
      }
    }
    // One event serves each send this thread waits for as well as its replies, so a wake-up proves
    // nothing about this record and the loop checks again.
    host::WaitForSingleObjectUntil(self->wake, deadline);
  }
}

// Takes a snapshot of the handles, so that the sends run without the lock and procedures may
// create or destroy windows meanwhile. A window gone by its turn simply fails its own send.
std::vector<HWND> BroadcastTargets() {
  std::lock_guard<std::mutex> guard(S().lock);
  std::vector<HWND> targets;
  for (HWND hwnd : S().topLevel) {
    auto window = FindLocked(hwnd);
    if (window && !window->messageOnly) targets.push_back(hwnd);
  }
  return targets;
}

}  // namespace

bool SendWithPayload(HWND hwnd, UINT msg, WPARAM wParam, std::shared_ptr<void> payload, UINT flags,
                     DWORD timeoutMs, LRESULT* result) {
  // The address is read before the pointer is moved away. An empty payload gives lParam 0.
  const auto lParam = reinterpret_cast<LPARAM>(payload.get());
  return SendOne(hwnd, msg, wParam, lParam, flags, timeoutMs, result, std::move(payload));
}

// Runs the procedure on the calling thread without checking the owner; the caller decides that
// this is the right thread.
LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc = nullptr;
  {
    std::lock_guard<std::mutex> guard(S().lock);
    auto window = FindOrFailLocked(hwnd);
    if (!window) return 0;
    proc = window->proc;
  }
  return proc != nullptr ? proc(hwnd, msg, wParam, lParam) : 0;
}

// Empties the queue of sent messages, including those that arrive while it runs, and tells whether
// it took any. It must run on the queue's own thread, since procedures are called from here.
bool HandleIncomingSends(ThreadQueue& queue) {
  bool any = false;
  for (;;) {
    std::shared_ptr<SentMessage> record;
    WNDPROC proc = nullptr;
    bool valid = false;
    {
      std::lock_guard<std::mutex> guard(S().lock);
      if (queue.inbound.empty()) break;
      record = queue.inbound.front();
      queue.inbound.pop_front();
      auto window = FindLocked(record->hwnd);
      // The window may have been destroyed since the message was queued. Its sender then gets a
      // failure, whereas a window with a null procedure counts as answered with 0.
      valid = window && window->threadId == queue.threadId;
      if (valid) proc = window->proc;
    }
    any = true;
    LRESULT result = 0;
    if (valid && proc != nullptr) {
      // The procedure may itself send and, while waiting, come back in here. Saving the outer
      // record keeps InSendMessage and ReplyMessage on the innermost message and restores the
      // outer one afterwards.
      auto previous = queue.current;
      queue.current = record;
      ++queue.sendDepth;
      result = proc(record->hwnd, record->msg, record->wParam, record->lParam);
      --queue.sendDepth;
      queue.current = previous;
    }
    std::lock_guard<std::mutex> guard(S().lock);
    // ReplyMessage may have answered already; that answer stands and the procedure's return value
    // is dropped.
    if (!record->done) {
      record->done = true;
      record->failed = !valid;
      record->result = result;
      if (record->senderWake != nullptr) SetEvent(record->senderWake);
    }
  }
  return any;
}

}  // namespace host::wm

LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (hWnd == HWND_BROADCAST) {
    for (HWND target : BroadcastTargets()) SendOne(target, Msg, wParam, lParam, SMTO_NORMAL, INFINITE, &result);
    return 0;
  }
  SendOne(hWnd, Msg, wParam, lParam, SMTO_NORMAL, INFINITE, &result);
  return result;
}

LRESULT SendMessageTimeoutW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT fuFlags, UINT uTimeout,
                            PDWORD_PTR lpdwResult) {
  LRESULT result = 0;
  if (hWnd == HWND_BROADCAST) {
    // The time-out counts for each window separately: three that do not answer within 4000 ms can
    // take 12000 ms.
    for (HWND target : BroadcastTargets()) SendOne(target, Msg, wParam, lParam, fuFlags, uTimeout, &result);
    if (lpdwResult != nullptr) *lpdwResult = 0;
    return TRUE;
  }
  const bool ok = SendOne(hWnd, Msg, wParam, lParam, fuFlags, uTimeout, &result);
  if (lpdwResult != nullptr) *lpdwResult = ok ? static_cast<DWORD_PTR>(result) : 0;
  return ok ? TRUE : FALSE;
}

BOOL SendNotifyMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  std::vector<HWND> targets;
  if (hWnd == HWND_BROADCAST) {
    targets = BroadcastTargets();
  } else {
    targets.push_back(hWnd);
  }
  const DWORD self = GetCurrentThreadId();
  for (HWND target : targets) {
    bool direct = false;
    {
      std::lock_guard<std::mutex> guard(S().lock);
      auto window = FindOrFailLocked(target);
      if (!window) {
        // A single target that does not exist is an error; in a broadcast, a window that vanished
        // after the snapshot is skipped.
        if (hWnd != HWND_BROADCAST) return FALSE;
        continue;
      }
      if (window->threadId == self || window->threadId == 0) {
        direct = true;
      } else if (auto queue = QueueOfLocked(window->threadId); queue && queue->alive) {
        // The record gets no sender's event, as nobody waits for the result.
        auto record = std::make_shared<SentMessage>();
        record->hwnd = target;
        record->msg = Msg;
        record->wParam = wParam;
        record->lParam = lParam;
        queue->inbound.push_back(record);
        WakeLocked(*queue);
      }
    }
    if (direct) CallProc(target, Msg, wParam, lParam);
  }
  return TRUE;
}

BOOL InSendMessage(void) { return CurrentQueue()->current != nullptr; }

DWORD InSendMessageEx(LPVOID) { return CurrentQueue()->current != nullptr ? ISMEX_SEND : ISMEX_NOSEND; }

BOOL ReplyMessage(LRESULT lResult) {
  auto queue = CurrentQueue();
  if (!queue->current) return FALSE;
  std::lock_guard<std::mutex> guard(S().lock);
  auto& record = queue->current;
  // Only the first reply counts. It lets the sender go on while the procedure is still running.
  if (record->done) return FALSE;
  record->done = true;
  record->result = lResult;
  if (record->senderWake != nullptr) SetEvent(record->senderWake);
  return TRUE;
}

LRESULT CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (lpPrevWndFunc == nullptr) return 0;
  return lpPrevWndFunc(hWnd, Msg, wParam, lParam);
}

namespace host::window {

LRESULT SendMessageTimeoutWithCopy(HWND hwnd, UINT msg, WPARAM wParam, const void* data, size_t size, UINT flags,
                                   UINT timeoutMs, PDWORD_PTR result) {
  std::shared_ptr<uint8_t[]> copy;
  // The copy is made for a window of the same thread too, so the receiver sees the same kind of
  // memory either way. Null data or size 0 arrives as lParam 0.
  if (data != nullptr && size != 0) {
    copy.reset(new uint8_t[size]);
    std::memcpy(copy.get(), data, size);
  }
  LRESULT answer = 0;
  const bool ok = SendWithPayload(hwnd, msg, wParam, copy, flags, timeoutMs, &answer);
  if (result != nullptr) *result = ok ? static_cast<DWORD_PTR>(answer) : 0;
  return ok ? TRUE : FALSE;
}

}  // namespace host::window
