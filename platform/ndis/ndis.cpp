// The NDIS wrapper stand-in: one miniport adapter at a time, loaded through
// the OS's adapter registration, and the protocol side tests drive.
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "host/ndis.h"
#include "windows.h"

// Runs a miniport driver library in-process against a small NDIS wrapper and keeps a record of
// what the driver reports. NdisRegisterAdapter finds the library through the registry, loads it
// and calls its DriverEntry, which must hand over its handler table through NdisMRegisterMiniport
// before the initialize handler can run. The handler table, adapter context and histories share
// one record under g_lock, and the driver's indications and completions are appended there.
// Functions in host::ndis copy or wait on those histories, or call the driver's handlers directly.
// Each miniport timer has a thread of its own, and sent packets are owned by a separate list until
// they complete.
struct NdisTimerState {
  // Guards armed, quit and due. The callback and its context are set before the thread starts and
  // do not change afterwards.
  CRITICAL_SECTION cs;
  HANDLE hWake = nullptr;  // auto reset
  HANDLE hThread = nullptr;
  PNDIS_TIMER_FUNCTION pfn = nullptr;
  PVOID context = nullptr;
  bool armed = false;
  bool quit = false;
  // A GetTickCount value, meaningful only while armed is set.
  DWORD due = 0;
};

namespace {

// The one adapter and what the protocol side saw. The record's lock is a
// leaf: no miniport handler is called with it held.
struct Wrapper {
  NDIS_MINIPORT_CHARACTERISTICS chars{};
  bool registered = false;
  // Doubles as the "slot taken" mark: NdisRegisterAdapter refuses to start while it is non-null.
  HMODULE module = nullptr;
  std::u16string instance;
  NDIS_HANDLE context = nullptr;  // the miniport's adapter context
  // Set only after the initialize handler has succeeded, so it turns true later than module does.
  bool adapter = false;
  bool shutdownHandler = false;
  std::vector<host::ndis::InitRecord> inits;
  std::vector<host::ndis::Attributes> attributes;
  std::vector<host::ndis::ErrorLogEntry> errors;
  std::vector<NDIS_STATUS> statuses;
  unsigned statusCompletions = 0;
  std::vector<NDIS_STATUS> sendCompletions;
  std::vector<std::vector<uint8_t>> received;
  unsigned receiveCompletions = 0;
  // One-shot request from TransferOnNextIndication; the next receive indication copies the
  // settings below and clears it.
  bool transferNext = false;
  UINT transferOffset = 0, transferCount = 0;
  std::vector<UINT> transferBuffers;
  bool transferNull = false;
  std::vector<host::ndis::TransferRecord> transfers;
};

// Guards g_w. It is not recursive, so a miniport handler that calls back into the wrapper would
// deadlock if it were run with this lock held.
std::mutex g_lock;
// Signalled when a status, a send completion or a received frame is added, the three histories
// that WaitCount callers watch.
std::condition_variable g_changed;
Wrapper g_w;
// The adapter handle the miniport is given (its value only identifies it).
int g_adapterHandleTag;
NDIS_HANDLE AdapterHandle() { return &g_adapterHandleTag; }
int g_wrapperHandleTag;

// A configuration: the registry key of the instance's parameters, and the
// parameters read from it (they live until the close).
struct Config {
  std::u16string key;
  std::vector<std::unique_ptr<NDIS_CONFIGURATION_PARAMETER>> parameters;
  // Held by pointer because StringData.Buffer points into the text: growing the vector must not
  // move the characters, and a short string stores them inside the object itself.
  std::vector<std::unique_ptr<std::u16string>> strings;
};

// Sent packets in flight (the frame's bytes and buffers live until completion).
struct SentPacket {
  // Its address identifies the send: the miniport gets a pointer to this member and the completion
  // is matched against it.
  NDIS_PACKET packet{};
  std::vector<NDIS_BUFFER> buffers;
  std::vector<uint8_t> bytes;
};
// Guards g_sent alone. It is released before g_lock is taken and before the send handler is
// called.
std::mutex g_sentLock;
std::vector<std::unique_ptr<SentPacket>> g_sent;

// Sleeps until the due time or a wake-up, then looks at the state afresh. A wake-up carries no
// message of its own: set, cancel and free change the fields first and then signal hWake.
DWORD WINAPI TimerThread(LPVOID p) {
  auto* t = static_cast<NdisTimerState*>(p);
  for (;;) {
    DWORD wait = INFINITE;
    PNDIS_TIMER_FUNCTION run = nullptr;
    PVOID context = nullptr;
    EnterCriticalSection(&t->cs);
    if (t->quit) {
      LeaveCriticalSection(&t->cs);
      break;
    }
    if (t->armed) {
      // The signed difference survives the tick counter's wrap. With due at 0x10 and the counter
      // at 0xFFFFFFF0, the result is 0x20, so 32 ms are left. This holds for delays below 2^31 ms.
      const LONG left = static_cast<LONG>(t->due - GetTickCount());
      if (left <= 0) {
        // Disarmed before the callback runs, so the timer fires once per NdisMSetTimer and a
        // callback that sets it again is not overwritten.
        t->armed = false;
        run = t->pfn;
        context = t->context;
      } else {
        wait = static_cast<DWORD>(left);
      }
    }
    LeaveCriticalSection(&t->cs);
    if (run != nullptr) {
      // Called outside the critical section, so other threads can set or cancel the timer while
      // the callback runs.
      run(nullptr, context, nullptr, nullptr);
      continue;
    }
    // hWake stays signalled if it was set while the callback ran or just before this wait, so a
    // change made in that gap is not lost.
    WaitForSingleObject(t->hWake, wait);
  }
  return 0;
}

}  // namespace

// ---- packets and buffers

void NdisQueryPacket(PNDIS_PACKET packet, PUINT physical, PUINT count, PNDIS_BUFFER* first, PUINT total) {
  // Totals come from walking the buffer chain on each call; buffers of 14 and 46 bytes give a
  // count of 2 and a length of 60. Each output pointer may be null.
  UINT n = 0, length = 0;
  for (PNDIS_BUFFER b = packet->Head; b != nullptr; b = b->Next) {
    ++n;
    length += b->Length;
  }
  if (physical != nullptr) *physical = n;
  if (count != nullptr) *count = n;
  if (first != nullptr) *first = packet->Head;
  if (total != nullptr) *total = length;
}

void NdisQueryBuffer(PNDIS_BUFFER buffer, PVOID* address, PUINT length) {
  if (address != nullptr) *address = buffer->VirtualAddress;
  if (length != nullptr) *length = buffer->Length;
}

void NdisGetNextBuffer(PNDIS_BUFFER current, PNDIS_BUFFER* next) { *next = current != nullptr ? current->Next : nullptr; }

// ---- locks, events, timers, memory

void NdisAllocateSpinLock(PNDIS_SPIN_LOCK l) { InitializeCriticalSection(&l->cs); }
void NdisFreeSpinLock(PNDIS_SPIN_LOCK l) { DeleteCriticalSection(&l->cs); }
void NdisAcquireSpinLock(PNDIS_SPIN_LOCK l) { EnterCriticalSection(&l->cs); }
void NdisReleaseSpinLock(PNDIS_SPIN_LOCK l) { LeaveCriticalSection(&l->cs); }

// Manual reset and initially clear: once set, it releases every waiter until NdisResetEvent.
void NdisInitializeEvent(PNDIS_EVENT e) { e->hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
void NdisFreeEvent(PNDIS_EVENT e) {
  if (e->hEvent != nullptr) CloseHandle(e->hEvent);
  e->hEvent = nullptr;
}
void NdisSetEvent(PNDIS_EVENT e) { SetEvent(e->hEvent); }
void NdisResetEvent(PNDIS_EVENT e) { ResetEvent(e->hEvent); }
BOOLEAN NdisWaitEvent(PNDIS_EVENT e, UINT ms) {
  // Zero means wait without limit here, not poll.
  return WaitForSingleObject(e->hEvent, ms == 0 ? INFINITE : ms) == WAIT_OBJECT_0;
}

void NdisMInitializeTimer(PNDIS_MINIPORT_TIMER timer, NDIS_HANDLE, PNDIS_TIMER_FUNCTION pfn, PVOID context) {
  auto* t = new NdisTimerState;
  InitializeCriticalSection(&t->cs);
  t->hWake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  t->pfn = pfn;
  t->context = context;
  // Started last, because the thread reads the lock, event and callback at once. It finds the
  // timer unarmed and sleeps.
  t->hThread = CreateThread(nullptr, 0, TimerThread, t, 0, nullptr);
  timer->State = t;
}

void NdisMSetTimer(PNDIS_MINIPORT_TIMER timer, UINT ms) {
  NdisTimerState* t = timer->State;
  EnterCriticalSection(&t->cs);
  t->armed = true;
  t->due = GetTickCount() + ms;
  LeaveCriticalSection(&t->cs);
  // Wakes the thread even if it was already waiting for a later due time, so that it works out the
  // wait again.
  SetEvent(t->hWake);
}

void NdisMCancelTimer(PNDIS_MINIPORT_TIMER timer, BOOLEAN* cancelled) {
  NdisTimerState* t = timer->State;
  EnterCriticalSection(&t->cs);
  // Tells whether the cancel came in time. Once the thread has cleared armed to run the callback,
  // this is false and that callback still goes ahead.
  const bool was = t->armed;
  t->armed = false;
  LeaveCriticalSection(&t->cs);
  SetEvent(t->hWake);
  if (cancelled != nullptr) *cancelled = was ? 1 : 0;
}

void NdisMFreeTimer(PNDIS_MINIPORT_TIMER timer) {
  NdisTimerState* t = timer->State;
  // State is null after a free, so freeing the same timer again does nothing.
  if (t == nullptr) return;
  EnterCriticalSection(&t->cs);
  t->quit = true;
  LeaveCriticalSection(&t->cs);
  SetEvent(t->hWake);
  // The thread uses t until it returns, so it must end before anything is released. A callback in
  // progress is waited for, which means that a timer must not be freed from its own callback.
  WaitForSingleObject(t->hThread, INFINITE);
  CloseHandle(t->hThread);
  CloseHandle(t->hWake);
  DeleteCriticalSection(&t->cs);
  delete t;
  timer->State = nullptr;
}

void NdisMSleep(ULONG us) { Sleep(us / 1000); }

NDIS_STATUS NdisAllocateMemoryWithTag(PVOID* address, UINT length, ULONG) {
  *address = ::operator new(length, std::nothrow);
  // The allocation is the non-throwing kind, so running out of memory arrives here as null and
  // becomes a status.
  return *address != nullptr ? NDIS_STATUS_SUCCESS : NDIS_STATUS_RESOURCES;
}
void NdisFreeMemory(PVOID address, UINT, UINT) { ::operator delete(address); }
void NdisZeroMemory(PVOID d, ULONG n) { memset(d, 0, n); }
void NdisMoveMemory(PVOID d, const void* s, ULONG n) { memmove(d, s, n); }

// ---- configuration

void NdisOpenConfiguration(PNDIS_STATUS status, PNDIS_HANDLE handle, NDIS_HANDLE context) {
  // The context is the registry path of the instance's parameters, the same string that
  // NdisRegisterAdapter passes to the initialize handler.
  if (context == nullptr) {
    *status = NDIS_STATUS_FAILURE;
    *handle = nullptr;
    return;
  }
  auto* config = new Config;
  config->key = static_cast<const char16_t*>(context);
  *handle = config;
  *status = NDIS_STATUS_SUCCESS;
}

void NdisReadConfiguration(PNDIS_STATUS status, PNDIS_CONFIGURATION_PARAMETER* value, NDIS_HANDLE handle,
                           PNDIS_STRING keyword, NDIS_PARAMETER_TYPE type) {
  *status = NDIS_STATUS_FAILURE;
  *value = nullptr;
  auto* config = static_cast<Config*>(handle);
  if (config == nullptr || keyword == nullptr || keyword->Buffer == nullptr) return;
  // Length counts bytes and the buffer need not end in a null: a Length of 10 gives a name of 5
  // characters.
  const std::u16string name(keyword->Buffer, keyword->Length / sizeof(WCHAR));
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, config->key.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  BYTE data[512] = {};
  // Keeps one zeroed WCHAR out of reach of the query, so text stored without a terminator still
  // ends inside the buffer. At most 510 bytes are read, and a longer value makes the query, and so
  // this call, fail.
  DWORD size = sizeof(data) - sizeof(WCHAR), regType = 0;
  const LONG rc = RegQueryValueExW(key, name.c_str(), nullptr, &regType, data, &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return;
  auto parameter = std::make_unique<NDIS_CONFIGURATION_PARAMETER>();
  parameter->ParameterType = type;
  // The stored type has to match the requested one; asking for an integer where the registry holds
  // text fails and leaves the value null.
  if (type == NdisParameterString && regType == REG_SZ) {
    auto text = std::make_unique<std::u16string>(reinterpret_cast<const char16_t*>(data));
    // Lengths are in bytes, and only MaximumLength counts the terminator: "auto" gives 8 and 10.
    parameter->ParameterData.StringData.Length = static_cast<USHORT>(text->size() * sizeof(WCHAR));
    parameter->ParameterData.StringData.MaximumLength = static_cast<USHORT>((text->size() + 1) * sizeof(WCHAR));
    parameter->ParameterData.StringData.Buffer = text->data();
    config->strings.push_back(std::move(text));
  } else if (type == NdisParameterInteger && regType == REG_DWORD) {
    memcpy(&parameter->ParameterData.IntegerData, data, sizeof(ULONG));
  } else {
    return;
  }
  *value = parameter.get();
  // Moving the unique_ptr leaves the parameter where it is, so the pointer just handed out stays
  // valid until the configuration is closed.
  config->parameters.push_back(std::move(parameter));
  *status = NDIS_STATUS_SUCCESS;
}

// Frees the parameters and their text too, so a driver must copy what it wants to keep before
// closing.
void NdisCloseConfiguration(NDIS_HANDLE handle) { delete static_cast<Config*>(handle); }

void NdisInitUnicodeString(PNDIS_STRING d, const WCHAR* s) {
  const size_t n = s != nullptr ? wcslen(s) : 0;
  // Borrows the caller's characters without copying, so they must outlive the descriptor. A null
  // source gives a Length of 0.
  d->Buffer = const_cast<WCHAR*>(s);
  d->Length = static_cast<USHORT>(n * sizeof(WCHAR));
  d->MaximumLength = static_cast<USHORT>((n + 1) * sizeof(WCHAR));
}

void NdisWriteErrorLogEntry(NDIS_HANDLE, ULONG code, ULONG count, ...) {
  host::ndis::ErrorLogEntry entry{code, {}};
  va_list args;
  va_start(args, count);
  // Each extra argument is read as a ULONG, so callers must pass exactly count values of that
  // width.
  for (ULONG i = 0; i < count; ++i) entry.values.push_back(va_arg(args, ULONG));
  va_end(args);
  std::lock_guard guard(g_lock);
  g_w.errors.push_back(std::move(entry));
}

// ---- registration

void NdisMInitializeWrapper(PNDIS_HANDLE wrapper, PVOID, PVOID, PVOID) { *wrapper = &g_wrapperHandleTag; }

NDIS_STATUS NdisMRegisterMiniport(NDIS_HANDLE wrapper, PNDIS_MINIPORT_CHARACTERISTICS chars, UINT length) {
  // The length may exceed the structure but not fall short of it, as the whole table is copied
  // below. Of the handlers, only the initialize handler is required here.
  if (wrapper != &g_wrapperHandleTag || chars == nullptr || length < sizeof(NDIS_MINIPORT_CHARACTERISTICS) ||
      chars->MajorNdisVersion != 5 || chars->InitializeHandler == nullptr)
    return NDIS_STATUS_FAILURE;
  std::lock_guard guard(g_lock);
  g_w.chars = *chars;
  g_w.registered = true;
  return NDIS_STATUS_SUCCESS;
}

void NdisTerminateWrapper(NDIS_HANDLE, PVOID) {
  std::lock_guard guard(g_lock);
  // The handler table itself stays in place; clearing the flag is what keeps NdisRegisterAdapter
  // from using it.
  g_w.registered = false;
}

void NdisMSetAttributesEx(NDIS_HANDLE, NDIS_HANDLE context, UINT hang, ULONG flags, NDIS_INTERFACE_TYPE type) {
  std::lock_guard guard(g_lock);
  // This is the value handed to the miniport's other handlers from now on, so the miniport must
  // call this before they can work on its adapter.
  g_w.context = context;
  g_w.attributes.push_back({hang, flags, static_cast<int>(type)});
}

void NdisMRegisterAdapterShutdownHandler(NDIS_HANDLE, PVOID, ADAPTER_SHUTDOWN_HANDLER) {
  std::lock_guard guard(g_lock);
  g_w.shutdownHandler = true;
}

void NdisMDeregisterAdapterShutdownHandler(NDIS_HANDLE) {
  std::lock_guard guard(g_lock);
  g_w.shutdownHandler = false;
}

// ---- indications

void NdisMIndicateStatus(NDIS_HANDLE, NDIS_STATUS status, PVOID, UINT) {
  std::lock_guard guard(g_lock);
  g_w.statuses.push_back(status);
  g_changed.notify_all();
}

void NdisMIndicateStatusComplete(NDIS_HANDLE) {
  std::lock_guard guard(g_lock);
  // No wait function watches this count, so nobody is notified.
  ++g_w.statusCompletions;
}

void NdisMEthIndicateReceive(NDIS_HANDLE, NDIS_HANDLE receiveContext, PVOID header, UINT headerSize, PVOID lookahead,
                             UINT lookaheadSize, UINT packetSize) {
  // Starts the recorded frame with the header followed by the lookahead. Both are copied because
  // they belong to the caller.
  std::vector<uint8_t> frame(static_cast<uint8_t*>(header), static_cast<uint8_t*>(header) + headerSize);
  frame.insert(frame.end(), static_cast<uint8_t*>(lookahead), static_cast<uint8_t*>(lookahead) + lookaheadSize);
  bool transfer = false;
  UINT offset = 0, count = 0;
  std::vector<UINT> sizes;
  bool nullBuffer = false;
  W_TRANSFER_DATA_HANDLER pfn = nullptr;
  NDIS_HANDLE context = nullptr;
  {
    // Takes everything needed in one go and drops the lock, since the transfer handler called
    // below may call back into the wrapper.
    std::lock_guard guard(g_lock);
    transfer = g_w.transferNext;
    g_w.transferNext = false;
    offset = g_w.transferOffset;
    count = g_w.transferCount;
    sizes = g_w.transferBuffers;
    nullBuffer = g_w.transferNull;
    pfn = g_w.chars.TransferDataHandler;
    context = g_w.context;
  }
  // Data past the lookahead comes through the transfer-data handler.
  if (!transfer && lookaheadSize < packetSize && pfn != nullptr) {
    transfer = true;
    // With a lookahead of 100 and a packet size of 300, this asks for 200 bytes from offset 100
    // into a single buffer. A test's own request takes precedence over this default.
    offset = lookaheadSize;
    count = packetSize - lookaheadSize;
    sizes = {count};
  }
  host::ndis::TransferRecord record;
  if (transfer && pfn != nullptr) {
    std::vector<std::vector<uint8_t>> storage;
    // Sized up front, because each entry stores the address of the next one and a reallocation
    // would break the chain.
    std::vector<NDIS_BUFFER> buffers(sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i) {
      // Growing the outer vector moves the inner ones without moving their bytes, so addresses
      // already stored in the chain stay good.
      storage.emplace_back(sizes[i]);
      buffers[i] = {i + 1 < sizes.size() ? &buffers[i + 1] : nullptr, nullBuffer ? nullptr : storage[i].data(),
                    sizes[i]};
    }
    NDIS_PACKET packet{};
    packet.Head = buffers.empty() ? nullptr : &buffers[0];
    record.status = pfn(&packet, &record.transferred, context, receiveContext, offset, count);
    // Gathers only as many bytes as the handler reported: with buffers of 60 and 60 and 100
    // transferred, it takes 60 and then 40.
    for (size_t i = 0; i < storage.size() && record.data.size() < record.transferred; ++i)
      record.data.insert(record.data.end(), storage[i].begin(),
                         storage[i].begin() + std::min<size_t>(storage[i].size(), record.transferred - record.data.size()));
    // Only a transfer that starts where the lookahead ended completes the frame. One from another
    // offset is kept in its record alone, as its bytes would not follow on.
    if (lookaheadSize < packetSize && offset == lookaheadSize) frame.insert(frame.end(), record.data.begin(), record.data.end());
  }
  std::lock_guard guard(g_lock);
  // Added under the same lock as the frame, so a test woken by WaitForReceived also finds the
  // transfer. A requested transfer is recorded even if the miniport has no transfer handler.
  if (transfer) g_w.transfers.push_back(record);
  g_w.received.push_back(std::move(frame));
  g_changed.notify_all();
}

void NdisMEthIndicateReceiveComplete(NDIS_HANDLE) {
  std::lock_guard guard(g_lock);
  ++g_w.receiveCompletions;
}

void NdisMSendComplete(NDIS_HANDLE, PNDIS_PACKET packet, NDIS_STATUS status) {
  {
    std::lock_guard sent(g_sentLock);
    for (auto it = g_sent.begin(); it != g_sent.end(); ++it) {
      if (&(*it)->packet == packet) {
        // Destroys the packet with its buffers and bytes, so the miniport must not touch them
        // after this call.
        g_sent.erase(it);
        break;
      }
    }
  }
  std::lock_guard guard(g_lock);
  // Recorded after the packet is released and for unknown packets too; a test that sees the
  // completion knows that the packet has left the list.
  g_w.sendCompletions.push_back(status);
  g_changed.notify_all();
}

// ---- the OS's adapter registration

void NdisRegisterAdapter(PNDIS_STATUS status, const WCHAR* adapterName, const WCHAR* instanceName) {
  *status = NDIS_STATUS_FAILURE;
  {
    std::lock_guard guard(g_lock);
    if (g_w.module != nullptr) return;  // one adapter at a time
  }
  const std::u16string adapterKey = std::u16string(u"Comm\\") + adapterName;
  HKEY key = nullptr;
  WCHAR image[64] = {};
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, adapterKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  // Leaves the last zeroed WCHAR untouched, so the name is terminated even if the registry value
  // is not.
  DWORD size = sizeof(image) - sizeof(WCHAR);
  const LONG rc = RegQueryValueExW(key, u"ImageName", nullptr, nullptr, reinterpret_cast<BYTE*>(image), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return;
  HMODULE module = LoadLibraryW(image);
  if (module == nullptr) return;
  auto entry = reinterpret_cast<NDIS_DRIVER_ENTRY>(GetProcAddressW(module, u"DriverEntry"));
  const std::u16string instance = instanceName;
  // For an instance named "NET1" this is Comm\NET1\Parms, the path the miniport later gives to
  // NdisOpenConfiguration.
  const std::u16string parms = u"Comm\\" + instance + u"\\Parms";
  // DriverEntry runs without g_lock because it calls back into NdisMRegisterMiniport, which takes
  // it.
  if (entry == nullptr || entry(nullptr, const_cast<char16_t*>(parms.c_str())) != NDIS_STATUS_SUCCESS) {
    FreeLibrary(module);
    return;
  }
  W_INITIALIZE_HANDLER init = nullptr;
  {
    std::lock_guard guard(g_lock);
    // A DriverEntry that reports success without registering a miniport leaves this null, and the
    // load then ends as a failed initialization.
    init = g_w.registered ? g_w.chars.InitializeHandler : nullptr;
    g_w.module = module;
    g_w.instance = instance;
  }
  NDIS_MEDIUM media[2] = {NdisMediumWan, NdisMedium802_3};
  host::ndis::InitRecord record;
  // Also run unlocked: during initialization the miniport sets its attributes and may log errors,
  // and both take g_lock.
  record.status = init != nullptr ? init(&record.openError, &record.selectedMedium, media, 2, AdapterHandle(),
                                         const_cast<char16_t*>(parms.c_str()))
                                  : NDIS_STATUS_FAILURE;
  std::lock_guard guard(g_lock);
  // Failed attempts are recorded too, with their status and open error, so tests can look at them.
  g_w.inits.push_back(record);
  if (record.status != NDIS_STATUS_SUCCESS) {
    // Frees the slot so that another registration can be tried.
    g_w.module = nullptr;
    FreeLibrary(module);
    return;
  }
  g_w.adapter = true;
  *status = NDIS_STATUS_SUCCESS;
}

void NdisDeregisterAdapter(PNDIS_STATUS status, const WCHAR* instanceName) {
  W_HALT_HANDLER halt = nullptr;
  NDIS_HANDLE context = nullptr;
  HMODULE module = nullptr;
  {
    std::lock_guard guard(g_lock);
    // The name must match exactly, and an adapter whose initialization failed does not count as
    // present.
    if (!g_w.adapter || g_w.instance != std::u16string(instanceName)) {
      *status = NDIS_STATUS_FAILURE;
      return;
    }
    halt = g_w.chars.HaltHandler;
    context = g_w.context;
    module = g_w.module;
    // Cleared under the same lock as the check, so a second call for the same instance fails
    // instead of halting twice. The module mark stays until the halt handler is done, which keeps
    // a new adapter out meanwhile.
    g_w.adapter = false;
  }
  if (halt != nullptr) halt(context);
  {
    std::lock_guard guard(g_lock);
    g_w.module = nullptr;
    g_w.registered = false;
  }
  // Last, because the halt handler's code lives in this library.
  FreeLibrary(module);
  *status = NDIS_STATUS_SUCCESS;
}

// ---- the protocol side

namespace host::ndis {
namespace {

template <typename T>
T Read(T Wrapper::*field) {
  // Returns a copy made under the lock, so callers can go through it while the miniport keeps
  // adding entries.
  std::lock_guard guard(g_lock);
  return g_w.*field;
}

bool WaitCount(const std::function<size_t()>& count, size_t n, uint32_t realTimeoutMs) {
  std::unique_lock guard(g_lock);
  // The predicate runs with g_lock held, so count must read g_w directly; going through Read would
  // lock twice. It is checked before waiting, so a count already reached returns true at once, and
  // a timeout returns the last check.
  return g_changed.wait_for(guard, std::chrono::milliseconds(realTimeoutMs), [&] { return count() >= n; });
}

}  // namespace

bool HasAdapter() { return Read(&Wrapper::adapter); }
std::vector<InitRecord> Initializations() { return Read(&Wrapper::inits); }
std::vector<Attributes> AttributeCalls() { return Read(&Wrapper::attributes); }
std::vector<ErrorLogEntry> ErrorLog() { return Read(&Wrapper::errors); }
std::vector<NDIS_STATUS> Statuses() { return Read(&Wrapper::statuses); }
unsigned StatusCompletions() { return Read(&Wrapper::statusCompletions); }
bool WaitForStatuses(size_t count, uint32_t ms) {
  // The count is a total since the last ClearRecords, not the number of new entries after this
  // call.
  return WaitCount([] { return g_w.statuses.size(); }, count, ms);
}
std::vector<NDIS_STATUS> SendCompletions() { return Read(&Wrapper::sendCompletions); }
bool WaitForSendCompletions(size_t count, uint32_t ms) {
  return WaitCount([] { return g_w.sendCompletions.size(); }, count, ms);
}
std::vector<std::vector<uint8_t>> Received() { return Read(&Wrapper::received); }
bool WaitForReceived(size_t count, uint32_t ms) {
  return WaitCount([] { return g_w.received.size(); }, count, ms);
}
unsigned ReceiveCompletions() { return Read(&Wrapper::receiveCompletions); }
std::vector<TransferRecord> Transfers() { return Read(&Wrapper::transfers); }
bool ShutdownHandlerRegistered() { return Read(&Wrapper::shutdownHandler); }

void TransferOnNextIndication(UINT offset, UINT count, std::vector<UINT> sizes, bool nullBuffer) {
  std::lock_guard guard(g_lock);
  // A second request before the next indication replaces the first. The sizes describe the buffer
  // chain and need not add up to count, which lets a test offer too little or too much room.
  g_w.transferNext = true;
  g_w.transferOffset = offset;
  g_w.transferCount = count;
  g_w.transferBuffers = std::move(sizes);
  g_w.transferNull = nullBuffer;
}

NDIS_STATUS Query(NDIS_OID oid, void* buffer, ULONG length, ULONG* written, ULONG* needed) {
  // The table is copied out so that the handler runs without g_lock. A miniport must be loaded and
  // provide the handler; the same goes for the other calls below that drive it.
  const auto chars = Read(&Wrapper::chars);
  return chars.QueryInformationHandler(Read(&Wrapper::context), oid, buffer, length, written, needed);
}

NDIS_STATUS Set(NDIS_OID oid, void* buffer, ULONG length, ULONG* read, ULONG* needed) {
  const auto chars = Read(&Wrapper::chars);
  return chars.SetInformationHandler(Read(&Wrapper::context), oid, buffer, length, read, needed);
}

NDIS_STATUS Send(const std::vector<uint8_t>& frame, const std::vector<size_t>& split, int nullBuffer) {
  auto sent = std::make_unique<SentPacket>();
  sent->bytes = frame;
  std::vector<size_t> sizes = split;
  size_t used = 0;
  for (size_t s : sizes) used += s;
  // Whatever the split leaves over becomes a last buffer: 100 bytes split as 14 and 40 give 14, 40
  // and 46. An empty split gives one buffer for the whole frame, so there is at least one even for
  // an empty frame. The split must not add up to more than the frame.
  if (sizes.empty() || used < frame.size()) sizes.push_back(frame.size() - used);
  sent->buffers.resize(sizes.size());
  size_t at = 0;
  for (size_t i = 0; i < sizes.size(); ++i) {
    // The buffer whose index equals nullBuffer keeps its length but has no address, as if it could
    // not be mapped; a negative index picks none.
    sent->buffers[i] = {i + 1 < sizes.size() ? &sent->buffers[i + 1] : nullptr,
                        static_cast<int>(i) == nullBuffer ? nullptr : sent->bytes.data() + at,
                        static_cast<UINT>(sizes[i])};
    at += sizes[i];
  }
  sent->packet.Head = &sent->buffers[0];
  // Taken before ownership moves to the list; the packet itself stays at this address.
  PNDIS_PACKET packet = &sent->packet;
  {
    std::lock_guard guard(g_sentLock);
    // Listed before the handler is called, because the miniport may complete the packet from
    // another thread before the handler returns.
    g_sent.push_back(std::move(sent));
  }
  const auto chars = Read(&Wrapper::chars);
  const NDIS_STATUS status = chars.SendHandler(Read(&Wrapper::context), packet, 0);
  // Pending leaves the packet to NdisMSendComplete. With any other status the send is over and the
  // packet is released here; if it is no longer listed, the search finds nothing.
  if (status != NDIS_STATUS_PENDING) {
    std::lock_guard guard(g_sentLock);
    for (auto it = g_sent.begin(); it != g_sent.end(); ++it) {
      if (&(*it)->packet == packet) {
        g_sent.erase(it);
        break;
      }
    }
  }
  return status;
}

NDIS_STATUS Reset(BOOLEAN* addressingReset) {
  const auto chars = Read(&Wrapper::chars);
  return chars.ResetHandler(addressingReset, Read(&Wrapper::context));
}

BOOLEAN CheckForHang() {
  const auto chars = Read(&Wrapper::chars);
  return chars.CheckForHangHandler(Read(&Wrapper::context));
}

void ClearRecords() {
  std::lock_guard guard(g_lock);
  // Clears only the histories. The loaded miniport, its context, the shutdown handler flag and a
  // pending transfer request stay, and the wait functions count from zero again.
  g_w.inits.clear();
  g_w.attributes.clear();
  g_w.errors.clear();
  g_w.statuses.clear();
  g_w.statusCompletions = 0;
  g_w.sendCompletions.clear();
  g_w.received.clear();
  g_w.receiveCompletions = 0;
  g_w.transfers.clear();
}

}  // namespace host::ndis
