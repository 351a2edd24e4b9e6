// Opening and closing a RIL proxy session, and the table of open sessions.
#include "session.h"

#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <string>

#include "host/rilproxy.h"

namespace host::rilproxy {
namespace {

HRESULT FailureFromLastError() {
  const DWORD error = GetLastError();
  return error != ERROR_SUCCESS ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

void AppendHex(std::u16string* text, DWORD value) {
  static const char16_t kDigits[] = u"0123456789ABCDEF";
  for (int shift = 28; shift >= 0; shift -= 4) text->push_back(kDigits[(value >> shift) & 0xF]);
}

// 64 bits that another program cannot guess.
uint64_t RandomWord() {
  static std::mutex lock;
  static std::random_device source;
  std::lock_guard<std::mutex> guard(lock);
  return static_cast<uint64_t>(source()) << 32 | source();
}

// "RILClientEvent_<process>_<counter>_<random>": unique within the handset,
// and not to be guessed by another client, which could otherwise name our
// event as its own or set it.
std::u16string NewClientEventName() {
  static std::atomic<DWORD> counter{0};
  std::u16string name = kClientEventPrefix;
  AppendHex(&name, GetCurrentProcessId());
  name.push_back(u'_');
  AppendHex(&name, counter.fetch_add(1) + 1);
  name.push_back(u'_');
  const uint64_t random = RandomWord();
  AppendHex(&name, static_cast<DWORD>(random >> 32));
  AppendHex(&name, static_cast<DWORD>(random));
  return name;
}

// The queue event's name as the driver wrote it: whole wide characters, the
// last of them the terminator and the first not.
bool ValidQueueName(const WCHAR* name, DWORD bytes, DWORD capacityBytes) {
  if (bytes > capacityBytes || bytes % sizeof(WCHAR) != 0 || bytes < 2 * sizeof(WCHAR)) return false;
  const DWORD units = bytes / sizeof(WCHAR);
  if (name[units - 1] != 0 || name[0] == 0) return false;
  for (DWORD i = 0; i + 1 < units; ++i)
    if (name[i] == 0) return false;
  return true;
}

struct SessionTable {
  std::mutex lock;  // innermost; nothing else is taken or called while it is held
  std::map<uintptr_t, std::shared_ptr<Session>> sessions;
  uintptr_t lastKey = 0x52490000;  // handle values start here and are never reused
};

// Never destroyed: sessions still open at exit belong to threads that may run.
SessionTable& Table() {
  static SessionTable* table = new SessionTable;
  return *table;
}

}  // namespace

void ProxyLog(const char* format, ...) {
  char text[256] = "RIL proxy: ";
  const size_t prefix = std::char_traits<char>::length(text);
  va_list args;
  va_start(args, format);
  std::vsnprintf(text + prefix, sizeof(text) - prefix, format, args);
  va_end(args);
  OutputDebugStringA(text);
}

Session::Session(const Callbacks& callbacks, DWORD classes)
    : m_callbacks(callbacks), m_processId(GetCurrentProcessId()), m_classes(classes) {}

Session::~Session() {
  if (m_thread != nullptr) CloseHandle(m_thread);
  if (m_stopEvent != nullptr) CloseHandle(m_stopEvent);
  if (m_queueEvent != nullptr) CloseHandle(m_queueEvent);
  if (m_device != INVALID_HANDLE_VALUE) CloseHandle(m_device);
  if (m_clientEvent != nullptr) CloseHandle(m_clientEvent);
}

HRESULT Session::Open(DWORD index, const Callbacks& callbacks, DWORD classes, std::shared_ptr<Session>* session) {
  std::shared_ptr<Session> opened(new Session(callbacks, classes));
  HRESULT hr = opened->Connect(index);
  if (SUCCEEDED(hr)) hr = opened->StartThread();
  if (FAILED(hr)) return hr;
  *session = std::move(opened);
  return S_OK;
}

HRESULT Session::Connect(DWORD index) {
  const WCHAR deviceName[] = {u'R', u'I', u'L', static_cast<WCHAR>(u'0' + index), u':', 0};
  SetLastError(ERROR_SUCCESS);
  m_device = CreateFileW(deviceName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (m_device == INVALID_HANDLE_VALUE) {
    const HRESULT hr = FailureFromLastError();
    ProxyLog("cannot open RIL%u:, error 0x%08X", index, static_cast<unsigned>(hr));
    return hr;
  }

  // Our own event, which the driver opens by name and sets when our instance
  // goes away. A name someone else made is not ours: take the next.
  std::u16string clientName;
  for (int attempt = 0; attempt < 16 && m_clientEvent == nullptr; ++attempt) {
    clientName = NewClientEventName();
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, clientName.c_str());
    if (event == nullptr) return FailureFromLastError();
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
      CloseHandle(event);
      continue;
    }
    m_clientEvent = event;
  }
  if (m_clientEvent == nullptr) return E_FAIL;

  // IOCTL function 4: the driver creates our queue and names its event.
  WCHAR queueName[MAX_PATH] = {};
  DWORD returned = 0;
  const DWORD nameBytes = static_cast<DWORD>((clientName.size() + 1) * sizeof(WCHAR));
  if (!DeviceIoControl(m_device, IOCTL_RIL_INITNOTIFICATIONS, const_cast<char16_t*>(clientName.c_str()), nameBytes,
                       queueName, sizeof(queueName), &returned, nullptr)) {
    ProxyLog("the driver refused the notification queue, error %u", static_cast<unsigned>(GetLastError()));
    return E_FAIL;
  }
  if (!ValidQueueName(queueName, returned, sizeof(queueName))) {
    ProxyLog("the driver named its queue event badly (%u bytes)", static_cast<unsigned>(returned));
    return E_FAIL;
  }
  m_queueEvent = OpenEventW(EVENT_ALL_ACCESS, FALSE, queueName);
  if (m_queueEvent == nullptr) {
    ProxyLog("the driver's queue event does not exist");
    return E_FAIL;
  }
  m_stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (m_stopEvent == nullptr) return FailureFromLastError();
  m_buffer.assign(kInitialRecordBuffer, 0);
  m_present = true;
  return S_OK;
}

HRESULT Session::StartThread() {
  // The thread holds its own reference, so that a session deinitialised from
  // one of its callbacks lives until the thread has left.
  auto* self = new std::shared_ptr<Session>(shared_from_this());
  m_thread = CreateThread(nullptr, 0, &Session::ThreadProc, self, 0, nullptr);
  if (m_thread == nullptr) {
    delete self;
    return FailureFromLastError();
  }
  return S_OK;
}

void Session::Stop() {
  SetEvent(m_stopEvent);
  if (m_threadId.load() == GetCurrentThreadId()) return;  // a callback of this session: the thread leaves on return
  WaitForSingleObject(m_thread, INFINITE);
}

HRIL AddSession(std::shared_ptr<Session> session) {
  SessionTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  const uintptr_t key = ++table.lastKey;
  table.sessions.emplace(key, std::move(session));
  return reinterpret_cast<HRIL>(key);
}

std::shared_ptr<Session> FindSession(HRIL hRil) {
  SessionTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  auto it = table.sessions.find(reinterpret_cast<uintptr_t>(hRil));
  return it != table.sessions.end() ? it->second : nullptr;
}

std::shared_ptr<Session> RemoveSession(HRIL hRil) {
  SessionTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  auto it = table.sessions.find(reinterpret_cast<uintptr_t>(hRil));
  if (it == table.sessions.end()) return nullptr;
  std::shared_ptr<Session> session = std::move(it->second);
  table.sessions.erase(it);
  return session;
}

std::vector<std::shared_ptr<Session>> RemoveProcessSessions(DWORD processId) {
  SessionTable& table = Table();
  std::vector<std::shared_ptr<Session>> removed;
  std::lock_guard<std::mutex> guard(table.lock);
  for (auto it = table.sessions.begin(); it != table.sessions.end();) {
    if (it->second->ProcessId() == processId) {
      removed.push_back(std::move(it->second));
      it = table.sessions.erase(it);
    } else {
      ++it;
    }
  }
  return removed;
}

size_t CloseProcessSessions(DWORD processId) {
  std::vector<std::shared_ptr<Session>> sessions = RemoveProcessSessions(processId);
  for (const std::shared_ptr<Session>& session : sessions) session->Stop();
  return sessions.size();
}

size_t OpenSessionCount() {
  SessionTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  return table.sessions.size();
}

}  // namespace host::rilproxy
