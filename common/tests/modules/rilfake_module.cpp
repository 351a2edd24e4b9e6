// The scriptable RIL driver of the C API's tests (see rilfake.h).
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#include "host/module.h"
#include "rilfake.h"
#include "ril.h"

namespace {

// The serial is a record's identity within the module. It starts at 1, so 0 is free to mean that
// nothing was queued.
struct Record {
  std::vector<BYTE> bytes;
  DWORD serial = 0;
};

struct Client {
  HANDLE clientEvent = nullptr;  // the proxy's, opened by name
  HANDLE queueEvent = nullptr;   // ours, manual reset, set while records are queued
  std::deque<Record> queue;
  bool named = false;
};

std::mutex g_lock;  // guards everything below
// Shared by two kinds of waiter: an open held at the gate and a request waiting for its record to
// be taken. Each rechecks its own predicate, so changes are announced with notify_all.
std::condition_variable g_changed;
std::vector<Client*> g_clients;
std::vector<rilfake::Request> g_requests;
std::vector<rilfake::Rule> g_rules;
rilfake::Counters g_counters;
// Ids and serials run on across KwRilFake_Reset, so a late record from before a reset does not
// carry the id of a newer request.
DWORD g_nextId = 0;
DWORD g_nameCounter = 0;
DWORD g_serial = 0;
bool g_blockOpen = false;
int g_opensWaiting = 0;

void PutLE32(std::vector<BYTE>* bytes, DWORD value) {
  for (int i = 0; i < 4; ++i) bytes->push_back(static_cast<BYTE>(value >> (8 * i)));
}

DWORD ReadLE32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
         static_cast<DWORD>(p[3]) << 24;
}

// Builds a 16-byte head followed by the data. Four data bytes give 20, 20, code, id and then the
// data. Call with g_lock held, because it advances g_serial; data may be null when size is 0.
Record MakeRecord(DWORD code, DWORD id, const void* data, DWORD size) {
  Record record;
  PutLE32(&record.bytes, 16 + size);
  PutLE32(&record.bytes, 16 + size);
  PutLE32(&record.bytes, code);
  PutLE32(&record.bytes, id);
  const auto* p = static_cast<const BYTE*>(data);
  if (size != 0) record.bytes.insert(record.bytes.end(), p, p + size);
  record.serial = ++g_serial;
  return record;
}

// Call with g_lock held.
DWORD Enqueue(Client* client, Record record) {
  // Until InitNotifications has succeeded, records are dropped. The returned 0 also keeps
  // HandleRequest from waiting for a record that was never queued.
  if (!client->named) return 0;
  const DWORD serial = record.serial;
  client->queue.push_back(std::move(record));
  SetEvent(client->queueEvent);
  return serial;
}

// Looks by serial and not by command id, because notifications all carry id 0 and a scripted
// answer can repeat an id.
bool Queued(const Client* client, DWORD serial) {
  return std::any_of(client->queue.begin(), client->queue.end(), [&](const Record& r) { return r.serial == serial; });
}

// Exchanges event names: the input holds the UTF-16 name of the proxy's event, the output receives
// the terminated name of the queue event. A client that is already named is refused.
BOOL InitNotifications(Client* client, const BYTE* in, DWORD inSize, BYTE* out, DWORD outSize, DWORD* actual) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (client->named || in == nullptr || inSize < 4 || out == nullptr) return FALSE;
  std::u16string name;
  // Stops at the first zero character or at the end of the input, so the terminator is optional
  // and an odd last byte is ignored.
  for (DWORD i = 0; i + 1 < inSize; i += 2) {
    const WCHAR ch = static_cast<WCHAR>(in[i] | in[i + 1] << 8);
    if (ch == 0) break;
    name.push_back(ch);
  }
  client->clientEvent = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
  // The counter gives each client an event of its own. The first name is KwRilFakeQueue_1, 16
  // characters, which needs 34 bytes with its terminator.
  std::u16string queueName = u"KwRilFakeQueue_";
  for (char ch : std::to_string(++g_nameCounter)) queueName.push_back(static_cast<char16_t>(ch));
  client->queueEvent = CreateEventW(nullptr, TRUE, FALSE, queueName.c_str());
  const DWORD bytes = static_cast<DWORD>((queueName.size() + 1) * sizeof(WCHAR));
  if (outSize < bytes) return FALSE;
  std::memcpy(out, queueName.c_str(), bytes);
  if (actual != nullptr) *actual = bytes;
  client->named = true;
  return TRUE;
}

// Hands out the oldest record. The caller states its buffer size in the first four bytes of out,
// and a stated size above outSize is refused.
BOOL NextNotification(Client* client, BYTE* out, DWORD outSize, DWORD* actual) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (out == nullptr || outSize < 16) return FALSE;
  const DWORD offered = ReadLE32(out);
  if (offered > outSize || client->queue.empty()) return FALSE;
  Record& record = client->queue.front();
  const DWORD needed = static_cast<DWORD>(record.bytes.size());
  // Too little room still returns TRUE, but only the needed size is written, at offset 4, and the
  // record stays queued for a retry. A 20-byte record offered 16 bytes puts 20 there and reports 8
  // bytes.
  if (offered < needed) {
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<BYTE>(needed >> (8 * i));
    if (actual != nullptr) *actual = 8;
    return TRUE;
  }
  std::memcpy(out, record.bytes.data(), needed);
  if (actual != nullptr) *actual = needed;
  client->queue.pop_front();
  // The event is manual reset, so it must stay set while further records wait and be cleared only
  // with the last one.
  if (client->queue.empty()) ResetEvent(client->queueEvent);
  // Wakes a HandleRequest that is waiting for this record to leave the queue.
  g_changed.notify_all();
  return TRUE;
}

// The latest matching rule, or NULL. Call with g_lock held.
rilfake::Rule* FindRule(DWORD code, const std::vector<BYTE>& input) {
  // Only IOCTL_RIL_DEVSPECIFIC input carries a command id. For other codes, a rule with a specific
  // cid does not match.
  const DWORD cid = code == IOCTL_RIL_DEVSPECIFIC ? rilfake::CidOf(input) : rilfake::kAnyCid;
  // Searching from the back lets a later rule override an earlier one. Once its uses reach 0 it is
  // skipped and the earlier rule applies again.
  for (auto it = g_rules.rbegin(); it != g_rules.rend(); ++it) {
    if (it->code != code || it->uses == 0) continue;
    if (it->cid != rilfake::kAnyCid && it->cid != cid) continue;
    return &*it;
  }
  return nullptr;
}

// Logs the request and writes four bytes to out: a new command id, or the refusal code. The answer
// itself travels separately, as a queued record with the same id.
BOOL HandleRequest(Client* client, DWORD code, const BYTE* in, DWORD inSize, BYTE* out, DWORD outSize,
                   DWORD* actual) {
  std::unique_lock<std::mutex> lock(g_lock);
  rilfake::Request request;
  request.code = code;
  if (in != nullptr) request.input.assign(in, in + inSize);
  if (out == nullptr || outSize < 4) {
    g_requests.push_back(request);
    return FALSE;
  }
  rilfake::Rule rule;  // no rule: answered OK without data
  if (rilfake::Rule* found = FindRule(code, request.input)) {
    // A negative count is left alone and so never runs out.
    if (found->uses > 0) --found->uses;
    rule = *found;
  }
  DWORD result;
  DWORD waitFor = 0;
  if (rule.action == rilfake::kRefuse) {
    // A refusal uses up no command id, and the logged request keeps its default id.
    result = static_cast<DWORD>(rule.refuse);
  } else {
    result = ++g_nextId;
    request.id = result;
    const auto* data = rule.data.empty() ? nullptr : rule.data.data();
    const DWORD size = static_cast<DWORD>(rule.data.size());
    switch (rule.action) {
      case rilfake::kAnswer:
        Enqueue(client, MakeRecord(rule.result, result, data, size));
        break;
      case rilfake::kAnswerAtOnce:
        waitFor = Enqueue(client, MakeRecord(rule.result, result, data, size));
        break;
      case rilfake::kStaleOnly:
        // The offset yields an id other than this request's: request 5 gets a record for 100005.
        Enqueue(client, MakeRecord(rule.staleResult, result + 100000, data, size));
        break;
      case rilfake::kAnswerThenStale:
        Enqueue(client, MakeRecord(rule.result, result, data, size));
        Enqueue(client, MakeRecord(rule.staleResult, result + 100000, nullptr, 0));
        break;
      // The caller gets its id but no record; KwRilFake_Answer can still supply one later under
      // that id.
      default:
        break;
    }
  }
  for (int i = 0; i < 4; ++i) out[i] = static_cast<BYTE>(result >> (8 * i));
  if (actual != nullptr) *actual = 4;
  // Logged before the wait below, so a test can see the request while it is still pending.
  g_requests.push_back(request);
  // Waiting releases g_lock, without which NextNotification could not take the record. After 10
  // seconds the request returns TRUE anyway.
  if (waitFor != 0) {
    // The proxy's thread takes the answer before this request returns.
    g_changed.wait_for(lock, std::chrono::seconds(10), [&] { return !Queued(client, waitFor); });
  }
  return TRUE;
}

}  // namespace

extern "C" {

HR_MODULE_EXPORT DWORD_PTR RIL_Init(LPCWSTR, LPCVOID) { return 0x4B5752; }

HR_MODULE_EXPORT BOOL RIL_Deinit(DWORD_PTR) { return TRUE; }

// The client joins g_clients only after the gate opens, so notifications sent while it is held do
// not reach it.
HR_MODULE_EXPORT DWORD_PTR RIL_Open(DWORD_PTR, DWORD, DWORD) {
  auto* client = new Client;
  std::unique_lock<std::mutex> lock(g_lock);
  ++g_opensWaiting;
  g_changed.notify_all();
  g_changed.wait(lock, [] { return !g_blockOpen; });
  --g_opensWaiting;
  g_clients.push_back(client);
  ++g_counters.opens;
  ++g_counters.clients;
  return reinterpret_cast<DWORD_PTR>(client);
}

HR_MODULE_EXPORT BOOL RIL_Close(DWORD_PTR hOpenContext) {
  auto* client = reinterpret_cast<Client*>(hOpenContext);
  {
    std::lock_guard<std::mutex> guard(g_lock);
    // Leaves the list under the lock before it is deleted, so KwRilFake_Notify and
    // KwRilFake_Answer can no longer find it.
    std::erase(g_clients, client);
    ++g_counters.closes;
    --g_counters.clients;
  }
  if (client->clientEvent != nullptr) {
    // Wakes a thread still waiting on the proxy's event before this handle to it goes.
    SetEvent(client->clientEvent);
    CloseHandle(client->clientEvent);
  }
  if (client->queueEvent != nullptr) CloseHandle(client->queueEvent);
  delete client;
  return TRUE;
}

HR_MODULE_EXPORT BOOL RIL_IOControl(DWORD_PTR hOpenContext, DWORD dwCode, PBYTE pBufIn, DWORD dwLenIn, PBYTE pBufOut,
                                    DWORD dwLenOut, PDWORD pdwActualOut) {
  auto* client = reinterpret_cast<Client*>(hOpenContext);
  switch (dwCode) {
    case IOCTL_RIL_INITNOTIFICATIONS:
      return InitNotifications(client, pBufIn, dwLenIn, pBufOut, dwLenOut, pdwActualOut);
    case IOCTL_RIL_GETNEXTNOTIFICATION:
      return NextNotification(client, pBufOut, dwLenOut, pdwActualOut);
    case IOCTL_PSL_NOTIFY:
      return TRUE;
    default:
      return HandleRequest(client, dwCode, pBufIn, dwLenIn, pBufOut, dwLenOut, pdwActualOut);
  }
}

HR_MODULE_EXPORT void RIL_PowerUp(DWORD_PTR) {}
HR_MODULE_EXPORT void RIL_PowerDown(DWORD_PTR) {}

// ---- controls ----

HR_MODULE_EXPORT void KwRilFake_Reset() {
  std::lock_guard<std::mutex> guard(g_lock);
  g_requests.clear();
  g_rules.clear();
  g_counters = rilfake::Counters{};
  // Open clients survive a reset, so their count is taken from the list; otherwise their later
  // closes would drive it below zero.
  g_counters.clients = static_cast<int>(g_clients.size());
  // Also lets go any open still held at the gate.
  g_blockOpen = false;
  g_changed.notify_all();
}

HR_MODULE_EXPORT void KwRilFake_AddRule(const rilfake::Rule* rule) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_rules.push_back(*rule);
}

HR_MODULE_EXPORT void KwRilFake_GetRequests(std::vector<rilfake::Request>* out) {
  std::lock_guard<std::mutex> guard(g_lock);
  *out = g_requests;
}

HR_MODULE_EXPORT void KwRilFake_ClearRequests() {
  std::lock_guard<std::mutex> guard(g_lock);
  g_requests.clear();
}

HR_MODULE_EXPORT void KwRilFake_Notify(DWORD code, const void* data, DWORD size) {
  std::lock_guard<std::mutex> guard(g_lock);
  // Id 0 belongs to no early request, since ids start at 1. Each client gets its own record with
  // its own serial.
  for (Client* client : g_clients) Enqueue(client, MakeRecord(code, 0, data, size));
}

HR_MODULE_EXPORT void KwRilFake_Answer(DWORD code, DWORD id, const void* data, DWORD size) {
  std::lock_guard<std::mutex> guard(g_lock);
  // Goes to every open client, whichever of them made the request.
  for (Client* client : g_clients) Enqueue(client, MakeRecord(code, id, data, size));
}

HR_MODULE_EXPORT void KwRilFake_BlockOpen(BOOL block) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_blockOpen = block != FALSE;
  g_changed.notify_all();
}

HR_MODULE_EXPORT int KwRilFake_OpensWaiting() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_opensWaiting;
}

HR_MODULE_EXPORT void KwRilFake_GetCounters(rilfake::Counters* out) {
  std::lock_guard<std::mutex> guard(g_lock);
  *out = g_counters;
}

}  // extern "C"
