// The cellular network stack stand-in.
#include "host/cellnet.h"

#include <chrono>
#include <cstring>
#include <memory>

namespace host::cellnet {
namespace {

// Turns the RIL's asynchronous packet-data interface into blocking calls. The RIL and the device
// call back on the static functions, which find their Stack through the pointer registered with
// them, copy what they were given into lists under m_lock and, where a method may be waiting,
// signal m_changed. The calling methods wait on that condition for at most this long. Open has to
// succeed before Activate or Deactivate, as both go through m_ril, and Send works once an
// activation has stored the device's response with its function pointers.
constexpr auto kPatience = std::chrono::seconds(60);

// The field must have room for RILNDIS_MAXLENGTH_TEXT characters. Longer text is cut one short of
// that, so the terminator fits.
void SetText(WCHAR* field, const std::u16string& text) {
  const size_t n = text.size() < RILNDIS_MAXLENGTH_TEXT - 1 ? text.size() : RILNDIS_MAXLENGTH_TEXT - 1;
  std::memcpy(field, text.data(), n * sizeof(WCHAR));
  field[n] = 0;
}

}  // namespace

Stack::Stack() = default;

Stack::~Stack() { Close(); }

// A second call keeps the existing handle. The RIL gets this object's address, so the object must
// not move or go away while open.
HRESULT Stack::Open() {
  if (m_ril) return S_OK;
  return RIL_Initialize(1, OnResult, OnNotify, RIL_NCLASS_ALL, reinterpret_cast<DWORD_PTR>(this), &m_ril);
}

// Clearing the handle makes a repeated call harmless, as when the destructor follows an explicit
// Close, and lets Open start again.
void Stack::Close() {
  if (m_ril) RIL_Deinitialize(m_ril);
  m_ril = nullptr;
}

// Despite its type, command carries the id that the request call returned, which Request uses to
// find its answer.
void Stack::OnResult(DWORD code, HRESULT command, const void* data, DWORD size, DWORD_PTR param) {
  Stack* self = reinterpret_cast<Stack*>(param);
  Answer answer;
  answer.code = code;
  if (data && size) answer.data.assign(static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + size);
  std::lock_guard<std::mutex> guard(self->m_lock);
  self->m_answers.emplace_back(command, std::move(answer));
  self->m_changed.notify_all();
}

void Stack::OnNotify(DWORD code, const void* data, DWORD size, DWORD_PTR param) {
  Stack* self = reinterpret_cast<Stack*>(param);
  if (code != RIL_NOTIFY_GPRSCONNECTIONSTATUS || !data || size < sizeof(RILNDISCONTEXTSTATUS)) return;
  RILNDISCONTEXTSTATUS status;
  // Copied into a local, so nothing is assumed about the alignment of data, and a larger block is
  // accepted with its tail ignored.
  std::memcpy(&status, data, sizeof(status));
  std::lock_guard<std::mutex> guard(self->m_lock);
  self->m_statuses.push_back(status);
  self->m_changed.notify_all();
}

void Stack::OnReceive(PVOID context, PRILNDISPACKET packet) {
  Stack* self = static_cast<Stack*>(context);
  std::vector<BYTE> bytes;
  for (DWORD i = 0; i < packet->cBufferCount && i < 1; ++i) {
    bytes.insert(bytes.end(), packet->NDISBuffer[i].pbyBytes,
                 packet->NDISBuffer[i].pbyBytes + packet->NDISBuffer[i].cByteCount);
  }
  PFN_RILNDIS_RECEIVE_PACKET_DONE done = nullptr;
  {
    std::lock_guard<std::mutex> guard(self->m_lock);
    self->m_received.push_back(std::move(bytes));
    // Read under the lock but called after it is released, so a callback that enters this object
    // again can't deadlock on m_lock.
    done = self->m_response.pfnNdisReceivePacketDone;
    self->m_changed.notify_all();
  }
  // The stack is done with the packet once it has copied it.
  if (done) done(packet);
}

void Stack::OnTransmitComplete(PVOID context, PRILNDISPACKET packet) {
  Stack* self = static_cast<Stack*>(context);
  std::lock_guard<std::mutex> guard(self->m_lock);
  // The pointer serves as an identity that Send compares with its own record; the packet isn't
  // read here.
  self->m_completed.push_back(packet);
  self->m_changed.notify_all();
}

void Stack::OnStatus(PVOID context, PRILNDISSTATUS status) {
  Stack* self = static_cast<Stack*>(context);
  std::lock_guard<std::mutex> guard(self->m_lock);
  // No signal is needed, since no method waits on m_flow.
  self->m_flow.push_back(*status);
}

Stack::Answer Stack::Request(const RILNDISGPRSCONTEXT& request) {
  const HRESULT command = RIL_NdisSetGPRSContextActivated(m_ril, &request);
  Answer answer;
  // A positive result is the id of a command under way. Zero or less means no answer will come, so
  // the result itself becomes the code.
  if (command <= 0) {
    answer.code = (DWORD)command;
    return answer;
  }
  std::unique_lock<std::mutex> lock(m_lock);
  // The predicate is checked before the first sleep, so an answer that arrived before the lock was
  // taken is found at once. Answers to other commands stay queued: a caller waiting for 8 steps
  // over the entry for 7. On a time-out the answer is returned as default-constructed.
  m_changed.wait_for(lock, kPatience, [&] {
    for (auto it = m_answers.begin(); it != m_answers.end(); ++it) {
      if (it->first != command) continue;
      answer = it->second;
      // Erasing invalidates the iterator, so the loop must be left right away.
      m_answers.erase(it);
      return true;
    }
    return false;
  });
  return answer;
}

Stack::Answer Stack::Activate(DWORD contextId, const Credentials& credentials) {
  RILNDISGPRSCONTEXT request = {};
  request.cbSize = sizeof(request);
  request.dwContextID = contextId;
  request.fContextActivation = TRUE;
  // The comma joins both actions into one statement under the if; a semicolon there would make
  // SetText unconditional.
  if (!credentials.user.empty()) request.dwParams |= RILNDIS_PARAM_USERNAME, SetText(request.tszUserName, credentials.user);
  if (!credentials.password.empty()) {
    request.dwParams |= RILNDIS_PARAM_PASSWORD;
    SetText(request.tszPassword, credentials.password);
  }
  if (!credentials.dns1.empty()) request.dwParams |= RILNDIS_PARAM_DNS1, SetText(request.tszDNS1, credentials.dns1);
  if (!credentials.dns2.empty()) request.dwParams |= RILNDIS_PARAM_DNS2, SetText(request.tszDNS2, credentials.dns2);
  // Tests presence and not the value, so an authentication type of 0 can still be passed on.
  if (credentials.authentication) {
    request.dwParams |= RILNDIS_PARAM_AUTHTYPE;
    request.dwAuthentication = *credentials.authentication;
  }
  request.pfnNdisReceive = &OnReceive;
  request.pfnNdisTransmit = &OnTransmitComplete;
  request.pfnNdisStatus = &OnStatus;
  request.pCallbackContext = this;
  const Answer answer = Request(request);
  std::memset(request.tszPassword, 0, sizeof(request.tszPassword));
  // A good result with data of another size is still returned to the caller, but leaves m_response
  // as it was.
  if (answer.code == RIL_RESULT_OK && answer.data.size() == sizeof(RILNDISCONTEXTRESPONSE)) {
    std::lock_guard<std::mutex> guard(m_lock);
    std::memcpy(&m_response, answer.data.data(), sizeof(m_response));
    m_haveResponse = true;
  }
  return answer;
}

Stack::Answer Stack::Deactivate(DWORD contextId) {
  RILNDISGPRSCONTEXT request = {};
  request.cbSize = sizeof(request);
  request.dwContextID = contextId;
  request.fContextActivation = FALSE;
  const Answer answer = Request(request);
  // After a failed request the stored response is kept, so Send goes on using it. Success clears
  // the function pointers, and Send then returns false.
  if (answer.code == RIL_RESULT_OK) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_haveResponse = false;
    m_response = {};
  }
  return answer;
}

// When it returns false, *response is left untouched.
bool Stack::Response(RILNDISCONTEXTRESPONSE* response) const {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_haveResponse) return false;
  *response = m_response;
  return true;
}

bool Stack::Send(const std::vector<BYTE>& packet, DWORD contextId) {
  PFN_RILNDIS_SEND_PACKET send = nullptr;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // The call is made without the lock because the device may report completion from inside it,
    // and OnTransmitComplete takes m_lock.
    send = m_response.pfnNdisSendPacket;
  }
  if (!send) return false;
  // The packet and its bytes stay the stack's until the device reports them complete.
  auto bytes = std::make_unique<std::vector<BYTE>>(packet);
  auto record = std::make_unique<RILNDISPACKET>();
  *record = {contextId, sizeof(RILNDISPACKET), 1, {{bytes->data(), (DWORD)bytes->size()}}};
  PRILNDISPACKET sent = record.get();
  send(sent);
  std::unique_lock<std::mutex> lock(m_lock);
  // A completion reported during send() is already listed and ends the wait at once.
  const bool done = m_changed.wait_for(lock, kPatience, [&] {
    for (PRILNDISPACKET p : m_completed) {
      if (p == sent) return true;
    }
    return false;
  });
  if (!done) {
    // Still the device's: it is leaked rather than freed under it.
    (void)record.release();
    (void)bytes.release();
    return false;
  }
  // The entry must go before the record is freed: a later record may get the same address, and a
  // leftover entry would report it complete too early.
  for (auto it = m_completed.begin(); it != m_completed.end(); ++it) {
    if (*it == sent) {
      m_completed.erase(it);
      break;
    }
  }
  return true;
}

// Hands out packets in order of arrival. A packet of no bytes is a value, distinct from the
// nullopt of a time-out.
std::optional<std::vector<BYTE>> Stack::Receive() {
  std::unique_lock<std::mutex> lock(m_lock);
  if (!m_changed.wait_for(lock, kPatience, [&] { return !m_received.empty(); })) return std::nullopt;
  std::vector<BYTE> packet = std::move(m_received.front());
  m_received.erase(m_received.begin());
  return packet;
}

std::vector<RILNDISCONTEXTSTATUS> Stack::Statuses() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_statuses;
}

// The count covers statuses recorded before the call as well: with two already there, waiting for
// the next one takes a count of 3.
bool Stack::WaitForStatuses(size_t count) {
  std::unique_lock<std::mutex> lock(m_lock);
  return m_changed.wait_for(lock, kPatience, [&] { return m_statuses.size() >= count; });
}

std::vector<RILNDISSTATUS> Stack::FlowControl() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_flow;
}

}  // namespace host::cellnet
