// The shell stand-in's provisioning call: records the documents, answers
// with the queued results.
#include <deque>
#include <mutex>

#include "aygshell.h"
#include "host/shell.h"
#include "winstr.h"

namespace host::shell {
namespace {

struct ConfigState {
  std::mutex lock;  // leaf
  std::vector<ConfigDocument> documents;
  std::deque<HRESULT> results;
};

ConfigState& State() {
  static auto* state = new ConfigState;
  return *state;
}

}  // namespace

// The swap empties the record under the lock, so a second call returns just what was recorded in
// between.
std::vector<ConfigDocument> TakeConfigDocuments() {
  ConfigState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  std::vector<ConfigDocument> taken;
  taken.swap(state.documents);
  return taken;
}

// Appends behind results still waiting; each valid call takes one from the front.
void QueueConfigResults(const std::vector<HRESULT>& results) {
  ConfigState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.results.insert(state.results.end(), results.begin(), results.end());
}

void ResetConfig() {
  ConfigState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.documents.clear();
  state.results.clear();
}

// Records the document before looking at the queue, so a call answered with a queued failure is
// recorded too. With an empty queue the answer is S_OK. A null argument is refused first, and
// neither records anything nor uses up a result.
HRESULT ProcessConfigXml(LPCWSTR pszXmlIn, DWORD dwFlags, LPWSTR* ppszXmlOut) {
  // Cleared before any check, so the caller finds null on every failure and can pass the pointer
  // to delete[] regardless.
  if (ppszXmlOut != nullptr) *ppszXmlOut = nullptr;
  if (pszXmlIn == nullptr || ppszXmlOut == nullptr) return E_INVALIDARG;
  HRESULT hr = S_OK;
  {
    ConfigState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.documents.push_back(ConfigDocument{pszXmlIn, dwFlags});
    if (!state.results.empty()) {
      hr = state.results.front();
      state.results.pop_front();
    }
  }
  if (SUCCEEDED(hr)) {
    // The result document: the document as applied.
    const size_t cch = wcslen(pszXmlIn) + 1;
    // The caller owns this array and frees it with delete[]. The length includes the terminator,
    // so "<x/>" takes 5 characters and the loop copies the zero as well.
    WCHAR* pszOut = new WCHAR[cch];
    for (size_t i = 0; i < cch; ++i) pszOut[i] = pszXmlIn[i];
    *ppszXmlOut = pszOut;
  }
  return hr;
}

}  // namespace host::shell

extern "C" HRESULT DMProcessConfigXML(LPCWSTR pszWXMLin, DWORD dwFlags, LPWSTR* ppszwXMLout) {
  return host::shell::ProcessConfigXml(pszWXMLin, dwFlags, ppszwXMLout);
}
