// The RIL proxy client of the host layer's stand-ins: requests answered
// within a wait on the host clock, notifications to a handler.
#include "host/kobject.h"
#include "host/rilproxy.h"
#include "windows.h"

namespace host::rilproxy {

// Turns the proxy's callbacks into calls that wait for their answer. Call opens the session when
// needed, issues a request and waits on a Waiter, which OnResult fills from the delivery thread,
// matching by command id. m_answerLock guards the waiters, the early answers and the abandoned
// ids; m_sessionLock guards the handle and is taken first where both are held.
struct Client::Waiter {
  HANDLE event = nullptr;  // set when the answer is in
  bool answered = false;
  Heard heard;
};

Client::Client(NotifyHandler notify, DWORD classes) : m_notify(std::move(notify)), m_classes(classes) {}

Client::~Client() { Close(); }

HRESULT Client::Open() {
  std::lock_guard<std::mutex> guard(m_sessionLock);
  if (m_ril != nullptr) return S_OK;
  // The session is the handset's, not the program's whose call opens it: it
  // outlives that program, and its delivery thread runs as the handset's.
  const DWORD caller = CurrentProcessId();
  // The identity is switched only around RIL_Initialize and put back before the result is checked,
  // so a failed open restores it too.
  SetCurrentProcessIdForThread(HandsetProcessId());
  HRIL ril = nullptr;
  const HRESULT hr = RIL_Initialize(1, OnResult, OnNotify, m_classes, reinterpret_cast<DWORD_PTR>(this), &ril);
  SetCurrentProcessIdForThread(caller);
  if (FAILED(hr)) return hr;
  m_ril = ril;
  return S_OK;
}

void Client::Close() {
  std::lock_guard<std::mutex> guard(m_sessionLock);
  if (m_ril == nullptr) return;
  // Waits for the delivery thread: no callback reaches this client afterwards.
  RIL_Deinitialize(m_ril);
  m_ril = nullptr;
  std::lock_guard<std::mutex> answers(m_answerLock);
  m_early.clear();
  m_abandoned.clear();
}

bool Client::IsOpen() {
  std::lock_guard<std::mutex> guard(m_sessionLock);
  return m_ril != nullptr;
}

HRIL Client::Handle() {
  if (FAILED(Open())) return nullptr;
  std::lock_guard<std::mutex> guard(m_sessionLock);
  return m_ril;
}

Client::Answer Client::Call(const std::function<HRESULT(HRIL)>& issue, DWORD waitMs) {
  Answer answer;
  HRIL ril = Handle();
  if (ril == nullptr) return answer;
  answer.issued = issue(ril);
  if (FAILED(answer.issued)) return answer;

  auto waiter = std::make_shared<Waiter>();
  {
    std::lock_guard<std::mutex> guard(m_answerLock);
    // The answer can arrive between issue returning and this lock; OnResult has then parked it
    // under its id, and there is nothing to wait for.
    auto early = m_early.find(answer.issued);
    if (early != m_early.end()) {
      answer.answered = true;
      answer.code = early->second.code;
      answer.data = std::move(early->second.data);
      m_early.erase(early);
      return answer;
    }
    waiter->event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (waiter->event == nullptr) {
      // Without an event nobody will collect the answer, so its id is marked for OnResult to drop.
      m_abandoned.insert(answer.issued);
      return answer;
    }
    m_waiters[answer.issued] = waiter;
  }
  // The wait's result is not needed: the flag read under the lock decides, so an answer landing
  // just after the timeout still counts.
  WaitForSingleObject(waiter->event, waitMs);
  {
    std::lock_guard<std::mutex> guard(m_answerLock);
    if (waiter->answered) {
      answer.answered = true;
      answer.code = waiter->heard.code;
      answer.data = std::move(waiter->heard.data);
    } else {
      m_waiters.erase(answer.issued);
      m_abandoned.insert(answer.issued);
    }
  }
  // By now the waiter is out of the map, taken out by OnResult or by the timeout, so no later
  // SetEvent can hit the closed handle.
  CloseHandle(waiter->event);
  return answer;
}

void Client::OnResult(DWORD dwCode, HRESULT hrCmdID, const void* lpData, DWORD cbData, DWORD_PTR dwParam) {
  auto* self = reinterpret_cast<Client*>(dwParam);
  Heard heard;
  heard.code = dwCode;
  if (lpData != nullptr && cbData != 0) {
    const auto* bytes = static_cast<const BYTE*>(lpData);
    heard.data.assign(bytes, bytes + cbData);
  }
  std::lock_guard<std::mutex> guard(self->m_answerLock);
  auto it = self->m_waiters.find(hrCmdID);
  if (it != self->m_waiters.end()) {
    it->second->heard = std::move(heard);
    it->second->answered = true;
    SetEvent(it->second->event);
    self->m_waiters.erase(it);
  } else if (self->m_abandoned.erase(hrCmdID) == 0) {
    self->m_early[hrCmdID] = std::move(heard);
  }
}

void Client::OnNotify(DWORD dwCode, const void* lpData, DWORD cbData, DWORD_PTR dwParam) {
  auto* self = reinterpret_cast<Client*>(dwParam);
  if (self->m_notify) self->m_notify(dwCode, static_cast<const BYTE*>(lpData), lpData != nullptr ? cbData : 0);
}

}  // namespace host::rilproxy
