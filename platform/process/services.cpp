// The API permission check and the state publication that drivers use.
#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <mutex>

#include "host/process.h"
#include "process_internal.h"

namespace host::process {
namespace {

// One kept permission check. The names are cut to a fixed length, so that
// keeping a check never allocates.
struct KeptCheck {
  // One element longer than the kept length, so a name cut at the limit still has room for its
  // terminating zero.
  char16_t group[kPermissionNameKept + 1] = {};
  char16_t api[kPermissionNameKept + 1] = {};
  DWORD access = 0;
  DWORD_PTR context = 0;
  bool granted = false;
};

// Copies up to the limit or the name's end, whichever comes first; `name` must not be null. A
// shorter name leaves the slot's older characters behind its zero, so readers must stop there.
void KeepName(char16_t (&field)[kPermissionNameKept + 1], LPCWSTR name) {
  size_t i = 0;
  for (; i < kPermissionNameKept && name[i] != 0; ++i) field[i] = name[i];
  field[i] = 0;
}

struct Services {
  std::mutex lock;  // a leaf
  bool permissionRefused = false;
  // The last kPermissionHistory checks as a ring; checkCount counts them all.
  std::array<KeptCheck, kPermissionHistory> checks;
  // Also picks the next slot, as checkCount % kPermissionHistory, so it may only be reset together
  // with the ring's meaning.
  unsigned long long checkCount = 0;
  unsigned long long refusedCount = 0;
  bool publisherUnavailable = false;
  std::map<DWORD, DWORD> states;
  std::vector<StatePublication> publications;
};

Services& V() {
  // Never destroyed, so calls during static destruction still find it.
  static auto* services = new Services;
  return *services;
}

// Holds nothing but its reference count: all publishers write to the shared records, which outlive
// them.
class Publisher final : public IStatePublisher {
 public:
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    // Kept in a local because the members are gone after the delete.
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }
  HRESULT SetState(DWORD dwStateId, DWORD dwFlags, DWORD dwValue, DWORD dwMask) override {
    auto& v = V();
    std::lock_guard<std::mutex> guard(v.lock);
    // An id not seen before starts as 0, so bits outside the first mask read as 0.
    DWORD& word = v.states[dwStateId];
    // Only masked bits change: word 0xF0 with value 0x0F and mask 0x03 becomes 0xF3.
    word = (word & ~dwMask) | (dwValue & dwMask);
    v.publications.push_back({dwStateId, dwFlags, dwValue, dwMask});
    return S_OK;
  }

 private:
  ~Publisher() = default;
  std::atomic<ULONG> m_refs{1};
};

}  // namespace

void SetPermissionRefused(bool refused) {
  auto& v = V();
  std::lock_guard<std::mutex> guard(v.lock);
  v.permissionRefused = refused;
}

std::vector<PermissionCheck> PermissionChecks() {
  auto& v = V();
  std::lock_guard<std::mutex> guard(v.lock);
  const size_t kept = static_cast<size_t>(std::min<unsigned long long>(v.checkCount, kPermissionHistory));
  std::vector<PermissionCheck> checks;
  checks.reserve(kept);
  for (size_t i = 0; i < kept; ++i) {
    // Oldest first. With a history of 4 and 6 checks made, kept is 4 and the slots read are 2, 3,
    // 0, 1.
    const KeptCheck& k = v.checks[(v.checkCount - kept + i) % kPermissionHistory];
    checks.push_back({k.group, k.api, k.access, k.context, k.granted});
  }
  return checks;
}

unsigned long long PermissionCheckCount() {
  auto& v = V();
  std::lock_guard<std::mutex> guard(v.lock);
  return v.checkCount;
}

unsigned long long PermissionRefusedCount() {
  auto& v = V();
  std::lock_guard<std::mutex> guard(v.lock);
  return v.refusedCount;
}

void SetStatePublisherUnavailable(bool unavailable) {
  auto& v = V();
  std::lock_guard<std::mutex> guard(v.lock);
  v.publisherUnavailable = unavailable;
}

// On false `value` is left untouched; a null `value` just asks whether the state was published.
bool PublishedState(DWORD stateId, DWORD* value) {
  auto& v = V();
  std::lock_guard<std::mutex> guard(v.lock);
  auto it = v.states.find(stateId);
  if (it == v.states.end()) return false;
  if (value != nullptr) *value = it->second;
  return true;
}

std::vector<StatePublication> StatePublications() {
  auto& v = V();
  std::lock_guard<std::mutex> guard(v.lock);
  return v.publications;
}

void ResetServices() {
  auto& v = V();
  std::lock_guard<std::mutex> guard(v.lock);
  v.permissionRefused = false;
  // This alone empties the ring: PermissionChecks reads no slot beyond the count, so the old
  // entries can stay.
  v.checkCount = 0;
  v.refusedCount = 0;
  v.publisherUnavailable = false;
  v.states.clear();
  v.publications.clear();
}

}  // namespace host::process

using namespace host::process;

extern "C" {

// A null name is rejected before anything is recorded; a refused check is kept and counted like a
// granted one.
HRESULT ValidateAPIPermission(LPCWSTR pszGroupName, LPCWSTR pszApiName, DWORD dwAccess, DWORD_PTR dwContext) {
  if (pszGroupName == nullptr || pszApiName == nullptr) return E_INVALIDARG;
  auto& v = V();
  std::lock_guard<std::mutex> guard(v.lock);
  const bool granted = !v.permissionRefused;
  KeptCheck& kept = v.checks[v.checkCount % kPermissionHistory];
  KeepName(kept.group, pszGroupName);
  KeepName(kept.api, pszApiName);
  kept.access = dwAccess;
  kept.context = dwContext;
  kept.granted = granted;
  ++v.checkCount;
  if (!granted) ++v.refusedCount;
  return granted ? S_OK : E_ACCESSDENIED;
}

// The caller receives the publisher's first reference and must release it. Unavailability stops
// new publishers, while those already handed out keep working.
HRESULT GetStatePublisher(IStatePublisher** ppPublisher) {
  if (ppPublisher == nullptr) return E_POINTER;
  *ppPublisher = nullptr;
  {
    auto& v = V();
    std::lock_guard<std::mutex> guard(v.lock);
    if (v.publisherUnavailable) return E_FAIL;
  }
  *ppPublisher = new Publisher;
  return S_OK;
}

}  // extern "C"
