// Building and handing out notification records: the common frame of the
// engine's callbacks and workers.
#pragma once

#include <cstring>

#include "bridgestate.h"
#include "commonkit.h"
#include "veknotify.h"

namespace veknotify {

// Zeroes the whole record and sets its id and its member's size word.
inline void InitRecord(VekNotifyVariant& record, DWORD aNotify, DWORD dwSize) {
  std::memset(&record, 0, sizeof(record));
  record.aNotify = aNotify;
  record.dwSize = dwSize;
}

// Hands the record to the engine's client callback slot; dropped when empty.
inline void DeliverToEngineSlot(const VekNotifyVariant& record) {
  if (PFN_VEK_NOTIFY_CALLBACK pfn = CVekNotify::GetClientCallback()) pfn(&record);
}

// Runs a worker under the library lock when the engine's client callback slot
// and the binding object are set; otherwise does nothing.
template <typename Fn>
void RunLockedWorker(Fn worker) {
  CVekSyncBlock block(&g_VekSyncLock);
  CVekNotify* pThis = CVekNotify::GetInstance();
  if (pThis == nullptr || CVekNotify::GetClientCallback() == nullptr || CVekNotify::GetOrloDll() == nullptr) return;
  worker(pThis);
}

// Logged when a worker finds no subscriptions at all.
inline void LogEmptyList() { KWLOG_C(u"CallbackList of notification is empty. Suppress the notification"); }

// Copies at most `room` bytes, never more than `available`.
inline size_t BoundedCopy(void* dst, size_t room, const void* src, size_t wanted, size_t available) {
  size_t count = wanted < room ? wanted : room;
  if (count > available) count = available;
  if (count > 0 && src != nullptr) std::memcpy(dst, src, count);
  return src != nullptr ? count : 0;
}

}  // namespace veknotify
