// The remote-access stand-in: the data call of the radio driver seen as a
// dial-up connection. The driver's call list tells whether the data call is
// connected; a hang-up is the driver's hang-up.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "host/ras.h"
#include "host/rilproxy.h"
#include "ras.h"
#include "ril.h"
#include "windows.h"

namespace host::ras {
namespace {

// Handle values of connections: never 0, never reused.
constexpr uintptr_t kFirstHandle = 0x52410000;

// Lock order: `lock` is innermost; no proxy call is made while it is held.
struct Ras {
  std::mutex lock;
  std::u16string deviceName = kDefaultDeviceName;
  std::u16string entryName = kDefaultEntryName;
  // The connection of the data call that is connected now (0: none known).
  // A new connect of the driver's data call makes it a new connection.
  uintptr_t current = 0;
  uintptr_t lastHandle = kFirstHandle;
  std::shared_ptr<rilproxy::Client> client;
};

Ras& R() {
  static auto* ras = new Ras;  // the session may deliver while statics are destroyed
  return *ras;
}

// The data call connecting again is a new connection: RIL_NOTIFY_CONNECT of
// the data call type.
void OnNotify(DWORD code, const BYTE* data, DWORD size) {
  constexpr size_t kCallTypeEnd = offsetof(RILCONNECTINFO, dwCallType) + sizeof(DWORD);
  if (code != RIL_NOTIFY_CONNECT || size < kCallTypeEnd) return;
  DWORD callType;
  std::memcpy(&callType, data + offsetof(RILCONNECTINFO, dwCallType), sizeof(callType));
  if (callType != RIL_CALLTYPE_DATA) return;
  std::lock_guard<std::mutex> guard(R().lock);
  R().current = 0;
}

std::shared_ptr<rilproxy::Client> ClientOf(Ras& ras) {
  std::lock_guard<std::mutex> guard(ras.lock);
  if (!ras.client) ras.client = std::make_shared<rilproxy::Client>(OnNotify, RIL_NCLASS_CALLCTRL);
  return ras.client;
}

// What the driver's call list says.
struct Calls {
  bool known = true;           // the driver answered (or there is no driver, so no call)
  bool dataConnected = false;  // its data call is connected
  bool otherCalls = false;     // a call other than the data call is up
};

Calls QueryCalls(Ras& ras) {
  Calls calls;
  const std::shared_ptr<rilproxy::Client> client = ClientOf(ras);
  if (FAILED(client->Open())) return calls;
  const rilproxy::Client::Answer answer = client->Call([](HRIL h) { return RIL_GetCallList(h); }, kQueryWaitMs);
  if (FAILED(answer.issued)) return calls;
  calls.known = answer.answered;
  if (!answer.Ok()) return calls;
  for (size_t at = 0; at + sizeof(RILCALLINFO) <= answer.data.size(); at += sizeof(RILCALLINFO)) {
    RILCALLINFO call;
    std::memcpy(&call, answer.data.data() + at, sizeof(call));
    if (call.dwType != RIL_CALLTYPE_DATA) {
      calls.otherCalls = true;
    } else if (call.dwStatus == RIL_CALLSTAT_ACTIVE) {
      calls.dataConnected = true;
    }
  }
  return calls;
}

// The connection that runs now, after asking the driver: its handle, 0 for
// none, nothing when the driver did not answer.
std::optional<uintptr_t> CurrentConnection(Ras& ras, bool* otherCalls = nullptr) {
  const Calls calls = QueryCalls(ras);
  if (!calls.known) return std::nullopt;
  if (otherCalls != nullptr) *otherCalls = calls.otherCalls;
  std::lock_guard<std::mutex> guard(ras.lock);
  if (!calls.dataConnected) {
    ras.current = 0;
  } else if (ras.current == 0) {
    ras.current = ++ras.lastHandle;
  }
  return ras.current;
}

// 0 when the handle names the connection that runs now (after asking the
// driver), else the error the remote-access calls give.
DWORD CheckRunning(Ras& ras, HRASCONN hrasconn, bool* otherCalls = nullptr) {
  const auto handle = reinterpret_cast<uintptr_t>(hrasconn);
  if (handle == 0) return ERROR_INVALID_HANDLE;
  const std::optional<uintptr_t> connection = CurrentConnection(ras, otherCalls);
  if (!connection) return ERROR_GEN_FAILURE;
  return *connection == handle ? 0 : ERROR_INVALID_HANDLE;
}

template <size_t N>
void CopyName(const std::u16string& name, WCHAR (&field)[N]) {
  const size_t n = std::min(name.size(), N - 1);
  std::copy_n(name.begin(), n, field);
  std::fill(field + n, field + N, u'\0');
}

}  // namespace

void SetDeviceName(const std::u16string& name) {
  std::lock_guard<std::mutex> guard(R().lock);
  R().deviceName = name;
}

void SetEntryName(const std::u16string& name) {
  std::lock_guard<std::mutex> guard(R().lock);
  R().entryName = name;
}

void Reset() {
  std::shared_ptr<rilproxy::Client> client;
  {
    std::lock_guard<std::mutex> guard(R().lock);
    client.swap(R().client);
    R().deviceName = kDefaultDeviceName;
    R().entryName = kDefaultEntryName;
    R().current = 0;
  }
  if (client) client->Close();
}

}  // namespace host::ras

using namespace host::ras;

extern "C" {

DWORD RasEnumConnections(LPRASCONN lprasconn, LPDWORD lpcb, LPDWORD lpcConnections) {
  if (lprasconn == nullptr || lpcb == nullptr || lpcConnections == nullptr) return ERROR_INVALID_PARAMETER;
  if (lprasconn->dwSize != sizeof(RASCONN)) return ERROR_INVALID_SIZE;
  Ras& ras = R();
  const std::optional<uintptr_t> connection = CurrentConnection(ras);
  if (!connection) return ERROR_GEN_FAILURE;
  const DWORD count = *connection != 0 ? 1 : 0;
  const DWORD needed = count * static_cast<DWORD>(sizeof(RASCONN));
  *lpcConnections = count;
  if (*lpcb < needed) {
    *lpcb = needed;
    return ERROR_BUFFER_TOO_SMALL;
  }
  *lpcb = needed;
  if (count != 0) {
    RASCONN entry{};
    entry.dwSize = sizeof(RASCONN);
    entry.hrasconn = reinterpret_cast<HRASCONN>(*connection);
    {
      std::lock_guard<std::mutex> guard(ras.lock);
      CopyName(ras.entryName, entry.szEntryName);
    }
    *lprasconn = entry;
  }
  return 0;
}

DWORD RasGetConnectStatus(HRASCONN hrasconn, LPRASCONNSTATUS lprasconnstatus) {
  if (lprasconnstatus == nullptr) return ERROR_INVALID_PARAMETER;
  if (lprasconnstatus->dwSize != sizeof(RASCONNSTATUS)) return ERROR_INVALID_SIZE;
  Ras& ras = R();
  if (const DWORD error = CheckRunning(ras, hrasconn)) return error;
  RASCONNSTATUS status{};
  status.dwSize = sizeof(RASCONNSTATUS);
  status.rasconnstate = RASCS_Connected;
  CopyName(RASDT_Modem, status.szDeviceType);
  {
    std::lock_guard<std::mutex> guard(ras.lock);
    CopyName(ras.deviceName, status.szDeviceName);
  }
  *lprasconnstatus = status;
  return 0;
}

DWORD RasHangUp(HRASCONN hrasconn) {
  Ras& ras = R();
  bool otherCalls = false;
  if (const DWORD error = CheckRunning(ras, hrasconn, &otherCalls)) return error;
  // The driver's hang-up ends its voice calls and leaves the data call up
  // while one runs: the connection cannot be hung up alone then.
  if (otherCalls) return ERROR_BUSY;
  const host::rilproxy::Client::Answer answer =
      ClientOf(ras)->Call([](HRIL h) { return RIL_Hangup(h); }, kHangUpWaitMs);
  if (!answer.Ok()) return ERROR_GEN_FAILURE;
  // Hung up only once the driver no longer has the data call.
  const std::optional<uintptr_t> connection = CurrentConnection(ras);
  return connection && *connection != reinterpret_cast<uintptr_t>(hrasconn) ? 0 : ERROR_GEN_FAILURE;
}

}  // extern "C"
