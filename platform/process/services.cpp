// The API permission check and the state publication that drivers use.
#include <atomic>
#include <map>
#include <mutex>

#include "host/process.h"
#include "process_internal.h"

namespace host::process {
namespace {

struct Services {
  std::mutex lock;  // a leaf
  bool permissionRefused = false;
  std::vector<PermissionCheck> checks;
  bool publisherUnavailable = false;
  std::map<DWORD, DWORD> states;
  std::vector<StatePublication> publications;
};

Services& V() {
  static auto* services = new Services;
  return *services;
}

class Publisher final : public IStatePublisher {
 public:
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }
  HRESULT SetState(DWORD dwStateId, DWORD dwFlags, DWORD dwValue, DWORD dwMask) override {
    auto& v = V();
    std::lock_guard<std::mutex> guard(v.lock);
    DWORD& word = v.states[dwStateId];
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
  return v.checks;
}

void SetStatePublisherUnavailable(bool unavailable) {
  auto& v = V();
  std::lock_guard<std::mutex> guard(v.lock);
  v.publisherUnavailable = unavailable;
}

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
  v.checks.clear();
  v.publisherUnavailable = false;
  v.states.clear();
  v.publications.clear();
}

}  // namespace host::process

using namespace host::process;

extern "C" {

HRESULT ValidateAPIPermission(LPCWSTR pszGroupName, LPCWSTR pszApiName, DWORD dwAccess, DWORD_PTR dwContext) {
  if (pszGroupName == nullptr || pszApiName == nullptr) return E_INVALIDARG;
  auto& v = V();
  std::lock_guard<std::mutex> guard(v.lock);
  const bool granted = !v.permissionRefused;
  v.checks.push_back({pszGroupName, pszApiName, dwAccess, dwContext, granted});
  return granted ? S_OK : E_ACCESSDENIED;
}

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
