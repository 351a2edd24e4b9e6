// The fake RIL stream driver of the proxy's tests (see fakeril.h).
#include "fakeril.h"

#include <cstring>
#include <algorithm>
#include <deque>
#include <mutex>
#include <string>

#include "host/module.h"
#include "ril.h"

namespace {

// One open instance of the driver. RIL_Open allocates it and hands its address out as the open
// context; RIL_Close takes it off g_clients, wakes the client, closes both events and frees it, so
// a context must not be used after that.
struct Client {
  HANDLE clientEvent = nullptr;  // the proxy's, opened by name
  HANDLE queueEvent = nullptr;   // ours, manual reset, set while records are queued
  std::u16string queueName;
  std::deque<fakeril::Record> queue;
  // Becomes true only when function 4 succeeds in kInitNormal. Until then Enqueue discards records
  // meant for this instance.
  bool named = false;
  bool dropped = false;  // the driver has let the instance go: every call fails
};

std::mutex g_lock;  // guards everything below
std::vector<Client*> g_clients;
std::vector<fakeril::Request> g_requests;
fakeril::Counters g_counters;
bool g_autoAnswer = true;
bool g_hasNextResult = false;
HRESULT g_nextResult = S_OK;
int g_initMode = fakeril::kInitNormal;
// The last command id given out. FakeRil_Reset leaves it alone, so ids keep rising from 1 and a
// late answer cannot be taken for that of a newer request.
DWORD g_nextId = 0;
DWORD g_nameCounter = 0;
std::vector<WCHAR> g_lastClientEventName;

// Assembles the value byte by byte, so p needs no alignment: 24 00 00 00 gives 36 on any host.
DWORD ReadLE32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
         static_cast<DWORD>(p[3]) << 24;
}

void WriteLE32(BYTE* p, DWORD value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(value >> (8 * i));
}

// Call with g_lock held.
void Enqueue(Client* client, const fakeril::Record& record) {
  if (!client->named) return;
  client->queue.push_back(record);
  SetEvent(client->queueEvent);
}

// Function 4: reads the client's event name from the input, opens that event and writes back the
// name of the queue event. It works once per instance; after a success the `named` flag makes
// further calls fail.
BOOL InitNotifications(Client* client, const BYTE* in, DWORD inSize, BYTE* out, DWORD outSize, DWORD* actual) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (client->named || in == nullptr || inSize < 4 || out == nullptr) return FALSE;
  std::u16string name;
  // Takes UTF-16 units, low byte first, up to the terminator or the end of the input. An odd last
  // byte is ignored.
  for (DWORD i = 0; i + 1 < inSize; i += 2) {
    const WCHAR ch = static_cast<WCHAR>(in[i] | in[i + 1] << 8);
    if (ch == 0) break;
    name.push_back(ch);
  }
  // Kept before the failure mode is looked at, so a test can see the name even when the call is
  // made to fail.
  g_lastClientEventName.assign(name.begin(), name.end());
  g_lastClientEventName.push_back(0);
  if (g_initMode == fakeril::kInitFail) return FALSE;
  client->clientEvent = CreateEventW(nullptr, TRUE, FALSE, name.c_str());

  client->queueName = u"FakeRilQueue_";
  for (char ch : std::to_string(++g_nameCounter)) client->queueName.push_back(static_cast<char16_t>(ch));
  std::u16string handedOut = client->queueName;
  if (g_initMode == fakeril::kInitNoEvent) {
    handedOut += u"_missing";
  } else {
    client->queueEvent = CreateEventW(nullptr, TRUE, FALSE, client->queueName.c_str());
  }
  // Counts the terminator: "FakeRilQueue_1" has 14 characters, so 15 units or 30 bytes.
  DWORD bytes = static_cast<DWORD>((handedOut.size() + 1) * sizeof(WCHAR));
  if (outSize < bytes) return FALSE;
  std::memcpy(out, handedOut.c_str(), bytes);
  // Overwrites both bytes of the final unit, because a zero unit would still end the name.
  if (g_initMode == fakeril::kInitUnterminated) out[bytes - 2] = out[bytes - 1] = 'x';
  // Only the reported count grows; nothing is written beyond the name itself.
  if (g_initMode == fakeril::kInitOverlong) bytes = outSize + 2;
  if (actual != nullptr) *actual = bytes;
  client->named = g_initMode == fakeril::kInitNormal;
  return TRUE;
}

// Function 5: the caller puts the size it offers into the first DWORD of its buffer. A record that
// fits is copied and removed; one that does not stays queued, and the call still returns TRUE.
// With a 36-byte record and an offer of 16, the caller gets 36 at offset 4 and a count of 8, and
// can ask again with 36.
BOOL NextNotification(Client* client, BYTE* out, DWORD outSize, DWORD* actual) {
  std::lock_guard<std::mutex> guard(g_lock);
  ++g_counters.fetches;
  if (out == nullptr || outSize < 16) return FALSE;
  const DWORD offered = ReadLE32(out);
  if (offered > outSize || client->queue.empty()) return FALSE;
  fakeril::Record& record = client->queue.front();
  DWORD needed = record.needed != 0 ? record.needed : static_cast<DWORD>(record.bytes.size());
  // Follows the offer, so a retry with the larger size is again one byte short and the record
  // never leaves the queue.
  if (record.alwaysTooLarge) needed = offered + 1;
  if (offered < needed) {
    WriteLE32(out + 4, needed);
    if (actual != nullptr) *actual = 8;
    return TRUE;
  }
  // The claimed size may be smaller than the record, so the copy is cut to the offer: 40 bytes
  // with a claim of 16 and an offer of 16 copy 16.
  const DWORD copied = static_cast<DWORD>(std::min<size_t>(record.bytes.size(), offered));
  std::memcpy(out, record.bytes.data(), copied);
  // Must come before pop_front, which destroys the record this reference points to.
  if (actual != nullptr) *actual = record.reported == fakeril::kReportCopied ? copied : record.reported;
  client->queue.pop_front();
  ++g_counters.taken;
  // The event stays set while records remain. Clearing it under g_lock keeps a concurrent Enqueue
  // from having its signal erased.
  if (client->queue.empty()) ResetEvent(client->queueEvent);
  return TRUE;
}

// Serves the codes other than the two notification functions and PSL_NOTIFY. It logs the request,
// refused or not, and writes one DWORD: a fixed answer, the result a test has set, or a fresh
// command id.
BOOL HandleRequest(Client* client, DWORD code, const BYTE* in, DWORD inSize, BYTE* out, DWORD outSize, DWORD* actual) {
  std::lock_guard<std::mutex> guard(g_lock);
  fakeril::Request request;
  request.code = code;
  if (in != nullptr) request.input.assign(in, in + inSize);
  request.outSize = outSize;
  if (out == nullptr || outSize < 4) {
    g_requests.push_back(request);
    return FALSE;
  }
  // The synchronous queries are decided first, so they do not use up a result set by
  // FakeRil_SetNextResult.
  if (code == IOCTL_RIL_GETDRIVERVERSION) {
    request.answer = 0x02001B0Du;
  } else if (code == IOCTL_RIL_GETSERIALPORTSTATISTICS || code == IOCTL_RIL_GETSERIALPORTHANDLE) {
    request.answer = static_cast<DWORD>(E_NOTIMPL);
  } else if (g_hasNextResult) {
    request.answer = static_cast<DWORD>(g_nextResult);
    g_hasNextResult = false;
  } else {
    request.answer = ++g_nextId;
    // The echo goes to the asking instance alone. g_lock is held until the request is logged, so
    // its record cannot be fetched earlier.
    if (g_autoAnswer) Enqueue(client, fakeril::MakeRecord(RIL_RESULT_OK, request.answer, in, in ? inSize : 0));
  }
  WriteLE32(out, request.answer);
  if (actual != nullptr) *actual = 4;
  g_requests.push_back(request);
  return TRUE;
}

}  // namespace

extern "C" {

// Zero from a stream driver's Init means failure, so the value must be nonzero; nothing here reads
// it back.
HR_MODULE_EXPORT DWORD_PTR RIL_Init(LPCWSTR, LPCVOID) { return 0x52494C; }

HR_MODULE_EXPORT BOOL RIL_Deinit(DWORD_PTR) { return TRUE; }

HR_MODULE_EXPORT DWORD_PTR RIL_Open(DWORD_PTR, DWORD, DWORD) {
  auto* client = new Client;
  std::lock_guard<std::mutex> guard(g_lock);
  g_clients.push_back(client);
  ++g_counters.opens;
  ++g_counters.clients;
  return reinterpret_cast<DWORD_PTR>(client);
}

HR_MODULE_EXPORT BOOL RIL_Close(DWORD_PTR hOpenContext) {
  auto* client = reinterpret_cast<Client*>(hOpenContext);
  {
    std::lock_guard<std::mutex> guard(g_lock);
    std::erase(g_clients, client);
    ++g_counters.closes;
    --g_counters.clients;
  }
  // As the driver does when an instance goes: wake its client.
  if (client->clientEvent != nullptr) {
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
  {
    // Released before the dispatch below, because the handlers lock g_lock again and std::mutex is
    // not recursive.
    std::lock_guard<std::mutex> guard(g_lock);
    if (client->dropped) {
      SetLastError(ERROR_DEVICE_REMOVED);
      return FALSE;
    }
  }
  switch (dwCode) {
    case IOCTL_RIL_INITNOTIFICATIONS:
      return InitNotifications(client, pBufIn, dwLenIn, pBufOut, dwLenOut, pdwActualOut);
    case IOCTL_RIL_GETNEXTNOTIFICATION:
      return NextNotification(client, pBufOut, dwLenOut, pdwActualOut);
    case IOCTL_PSL_NOTIFY: {
      std::lock_guard<std::mutex> guard(g_lock);
      if (client->clientEvent != nullptr) SetEvent(client->clientEvent);
      return TRUE;
    }
    default:
      return HandleRequest(client, dwCode, pBufIn, dwLenIn, pBufOut, dwLenOut, pdwActualOut);
  }
}

HR_MODULE_EXPORT void RIL_PowerUp(DWORD_PTR) {}
HR_MODULE_EXPORT void RIL_PowerDown(DWORD_PTR) {}

// ---- controls ----

HR_MODULE_EXPORT void FakeRil_GetRequests(std::vector<fakeril::Request>* out) {
  std::lock_guard<std::mutex> guard(g_lock);
  *out = g_requests;
}

// Clears the log, counters and switches but leaves open instances and their queued records in
// place.
HR_MODULE_EXPORT void FakeRil_Reset() {
  std::lock_guard<std::mutex> guard(g_lock);
  g_requests.clear();
  g_counters = fakeril::Counters{};
  // Recounted rather than zeroed: with one instance open, its later RIL_Close would otherwise
  // bring the count to -1.
  g_counters.clients = static_cast<int>(g_clients.size());
  g_autoAnswer = true;
  g_hasNextResult = false;
  g_initMode = fakeril::kInitNormal;
  g_lastClientEventName.clear();
}

HR_MODULE_EXPORT void FakeRil_QueueRecord(const fakeril::Record* record) {
  std::lock_guard<std::mutex> guard(g_lock);
  for (Client* client : g_clients) Enqueue(client, *record);
}

HR_MODULE_EXPORT void FakeRil_Notify(DWORD code, const void* data, DWORD size) {
  // Takes no lock here, since FakeRil_QueueRecord does. Id 0 marks a notification, as command ids
  // start at 1.
  const fakeril::Record record = fakeril::MakeRecord(code, 0, data, size);
  FakeRil_QueueRecord(&record);
}

HR_MODULE_EXPORT void FakeRil_Answer(DWORD code, DWORD id, const void* data, DWORD size) {
  const fakeril::Record record = fakeril::MakeRecord(code, id, data, size);
  FakeRil_QueueRecord(&record);
}

HR_MODULE_EXPORT void FakeRil_SetAutoAnswer(BOOL on) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_autoAnswer = on != FALSE;
}

HR_MODULE_EXPORT void FakeRil_SetNextResult(HRESULT hr) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_hasNextResult = true;
  g_nextResult = hr;
}

HR_MODULE_EXPORT void FakeRil_SetInitMode(int mode) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_initMode = mode;
}

HR_MODULE_EXPORT size_t FakeRil_Queued() {
  std::lock_guard<std::mutex> guard(g_lock);
  size_t count = 0;
  // Counts per instance: one record queued to two named clients adds 2.
  for (const Client* client : g_clients) count += client->queue.size();
  return count;
}

HR_MODULE_EXPORT void FakeRil_DropClients() {
  std::lock_guard<std::mutex> guard(g_lock);
  for (Client* client : g_clients) {
    // The instance stays in g_clients until its RIL_Close; only its IOCTLs fail from now on.
    client->dropped = true;
    if (client->clientEvent != nullptr) SetEvent(client->clientEvent);
  }
}

HR_MODULE_EXPORT void FakeRil_GetCounters(fakeril::Counters* out) {
  std::lock_guard<std::mutex> guard(g_lock);
  *out = g_counters;
}

HR_MODULE_EXPORT void FakeRil_LastClientEventName(std::vector<WCHAR>* out) {
  std::lock_guard<std::mutex> guard(g_lock);
  *out = g_lastClientEventName;
}

}  // extern "C"
