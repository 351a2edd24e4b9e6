// The room left on the handset's store, for tests: unlimited unless a test
// sets how many bytes files may still grow by (host/files.h).
#include <atomic>
#include <mutex>

#include "files_internal.h"
#include "host/files.h"

namespace host::files {
namespace {

struct Store {
  std::atomic<bool> limited{false};
  std::mutex lock;  // a leaf; guards freeBytes
  uint64_t freeBytes = 0;
};

Store& S() {
  static auto* store = new Store;
  return *store;
}

}  // namespace

void SetStoreFreeBytes(uint64_t bytes) {
  Store& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  s.freeBytes = bytes;
  s.limited = bytes != kUnlimitedStore;
}

bool StoreLimited() { return S().limited.load(); }

uint64_t TakeStoreRoom(uint64_t bytes) {
  Store& s = S();
  if (!s.limited.load()) return bytes;
  std::lock_guard<std::mutex> guard(s.lock);
  const uint64_t taken = bytes < s.freeBytes ? bytes : s.freeBytes;
  s.freeBytes -= taken;
  return taken;
}

void GiveStoreRoom(uint64_t bytes) {
  Store& s = S();
  if (!s.limited.load()) return;
  std::lock_guard<std::mutex> guard(s.lock);
  s.freeBytes += bytes;
}

}  // namespace host::files
