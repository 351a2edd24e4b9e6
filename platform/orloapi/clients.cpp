// The module's clients: one for each loaded instance of the module library
// (each process loads its own), each with its own connection and callbacks.
// Every client hears its events on a delivery thread of its own, in the order
// the module raised them: a callback that does not return holds back only the
// client it belongs to, as with a real module's separate QMI clients.
//
// No client waits for another: an event goes to each client's queue at once,
// and the event thread never waits for a client. A client that keeps up hears
// every event. One that falls behind by more than kKept keeps a bounded queue:
// past the bound the oldest queued state report that a later one of its kind
// replaces goes, as a real module drops indications for a client that does
// not read, but never a one-time event; it hears every one-time event, once
// and in order, and the latest of each state report.
//
// One-time events cannot be dropped, so they are bounded where they are
// raised: each program counts its one-time events that some client has not
// taken yet, whichever of its threads raised them (its callbacks too), and so
// do the raises from outside the module's programs (a test's, a script's)
// together. Once a program has kRaisedPending of them, its calls wait at
// their end, holding no lock of the module, until the clients have taken
// half. The event thread, a client's callback and a raise under the model
// lock never wait (their raises come from the module's own steps, or would
// wait for what they hold): a program's call in one of its callbacks that
// would raise events past the bound is answered busy instead, and changes
// nothing. Nothing of this is kept per thread: a thread's first call needs no
// per-thread destructor, whose registration takes the dynamic linker's lock
// (which a module's unload holds while its destructors call in).
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <optional>
#include <thread>

#include "host/kobject.h"
#include "host/orloapi.h"
#include "host/process.h"
#include "sim.h"

namespace orlosim {

// One event for one client: the registration it goes to and the call that
// hands it over. The registration is read when the call runs, so one
// withdrawn meanwhile is not called.
struct Delivery {
  size_t slot;             // a Callback, or kStateSlot
  bool evenDisconnected;   // heard whatever the client's connection
  uint64_t disconnects;    // the client's disconnects when it was raised
  uint64_t stateKind;      // 0: a one-time event; else the state it reports
  std::shared_ptr<const std::function<void(void (*)())>> call;
  std::shared_ptr<Raiser> raiser;  // a one-time event's raiser, when it counts them
};
constexpr size_t kStateSlot = static_cast<size_t>(Callback::Count);

constexpr size_t kKept = host::orloapi::kEventsKeptPerClient;
// The one-time events a thread may have pending before it waits, and the
// number it waits for them to come down to.
constexpr uint64_t kRaisedPending = host::orloapi::kRaisedEventsPending;
constexpr uint64_t kRaisedResume = kRaisedPending / 2;

struct Queued {
  Delivery item;
  uint64_t sequence;  // its place in the client's queue
};
using Queue = std::list<Queued>;

// The state reports of one kind queued for a client, oldest first.
struct KindQueue {
  uint64_t kind;
  std::deque<Queue::iterator> queued;
};
// Kinds seen beyond this many, the ones with nothing queued go.
constexpr size_t kKindsKept = 64;

// The call of a client's callback under way: its registration was read, and
// the callback may run until the call returns.
struct InCall {
  uint64_t number;         // the client's how-manyth call
  size_t slot;
  void (*fn)();
  bool evenDisconnected;
  uint64_t disconnects;    // the client's disconnects when its event was raised
};

// A client's queue and the thread that delivers it. Guarded by the client lock.
struct ClientDelivery {
  std::condition_variable wake;
  Queue queue;   // at most kKept, past which only one-time events and the latest state reports
  std::vector<KindQueue> kinds;  // a few; kept while empty, so a steady stream allocates nothing for them
  uint64_t nextSequence = 0;
  bool dropping = false;        // events were dropped since the queue was last empty
  bool delivering = false;
  std::optional<InCall> inCall;  // set from the registration's read to the callback's return
  uint64_t calls = 0;
  bool stop = false;
  bool done = false;   // the thread has left its loop
  DWORD threadId = 0;
  std::thread thread;
};

namespace {

struct Clients {
  // Lock order: innermost; never held while a callback runs, the model lock
  // is taken or the debug log is written. A withdrawal of a callback and a
  // disconnect wait on `idle` for the call of it under way holding this lock
  // only (let go while waiting), never the model lock: nothing a callback
  // takes is held by the waiter.
  std::mutex lock;
  std::condition_variable idle;  // a delivery ended, a queue emptied, a thread left, a call returned
  size_t callWaiters = 0;        // withdrawals waiting for a call to return
  std::condition_variable callWaiting;  // a withdrawal began to wait for a call
  std::condition_variable room;  // a waiting raiser's pending events went down
  std::condition_variable raisers;  // a raiser began to wait
  size_t waitingRaisers = 0;
  std::vector<Client*> open;     // each also held in `all`
  // Every client until its instance let it go and no delivery holds it any
  // more. A close under way holds a reference of its own, so a client its
  // instance frees meanwhile outlives that close.
  std::vector<std::shared_ptr<Client>> all;
  uint64_t dropped = 0;  // events dropped for clients that did not take them
};

Clients& C() {
  static auto* clients = new Clients;  // callbacks may run while the process exits
  return *clients;
}

// The test's hook run before each delivery (host::orloapi::OnDelivery).
struct DeliveryHook {
  std::mutex lock;
  std::atomic<bool> set{false};
  std::function<void(DWORD, Callback)> hook;
};
DeliveryHook& Hook() {
  static auto* hook = new DeliveryHook;
  return *hook;
}

Client* NewClient(DWORD processId) {
  Clients& clients = C();
  std::lock_guard guard(clients.lock);
  clients.all.push_back(std::make_shared<Client>());
  Client* client = clients.all.back().get();
  client->processId = processId;
  clients.open.push_back(client);
  return client;
}

Client& DefaultClient() {
  static Client* client = NewClient(host::HandsetProcessId());
  return *client;
}

void FreeLocked(Clients& clients, Client* client) {
  std::erase_if(clients.all, [client](const std::shared_ptr<Client>& c) { return c.get() == client; });
}

// A reference to a client its instance has not let go yet (null once it has).
std::shared_ptr<Client> HoldLocked(const Clients& clients, Client* client) {
  for (const auto& held : clients.all)
    if (held.get() == client) return held;
  return nullptr;
}

thread_local Client* t_caller = nullptr;
// The delivery this thread runs (null outside a client's delivery thread).
thread_local ClientDelivery* t_delivery = nullptr;

bool OnOwnThread(const Client& client) { return client.delivery && t_delivery == client.delivery.get(); }

// The registration an event goes to: none once the client closed, or when it
// has disconnected since the event was raised. An event raised while it was
// connected still reaches it after the module dropped the connection (a
// reset, a removal): the module had sent it.
void (*PickLocked(const Client& client, const Delivery& item))() {
  if (client.closed) return nullptr;
  if (item.slot == kStateSlot) return reinterpret_cast<void (*)()>(client.stateCallback);
  if (!item.evenDisconnected && client.disconnects != item.disconnects) return nullptr;
  return client.callbacks[item.slot];
}

// Whether an event raised now is for the client: a module reports to a client
// only while it is connected.
bool ForClientLocked(const Client& client, size_t slot, bool evenDisconnected) {
  if (client.closed) return false;
  if (slot == kStateSlot) return client.stateCallback != nullptr;
  return (evenDisconnected || client.connections > 0) && client.callbacks[slot] != nullptr;
}

KindQueue& KindLocked(ClientDelivery& delivery, uint64_t kind) {
  for (KindQueue& queued : delivery.kinds)
    if (queued.kind == kind) return queued;
  if (delivery.kinds.size() >= kKindsKept) {
    std::erase_if(delivery.kinds, [](const KindQueue& queued) { return queued.queued.empty(); });
  }
  delivery.kinds.push_back(KindQueue{kind, {}});
  return delivery.kinds.back();
}

// The event is out of the client's queue (taken, or dropped with the queue):
// its raiser has one less pending, and goes on once down to kRaisedResume.
void TakenLocked(Clients& clients, const Delivery& item) {
  if (!item.raiser) return;
  const uint64_t left = item.raiser->pending.fetch_sub(1, std::memory_order_relaxed) - 1;
  if (item.raiser->waiters > 0 && left <= kRaisedResume) clients.room.notify_all();
}

void PushLocked(ClientDelivery& delivery, Delivery item) {
  const uint64_t kind = item.stateKind;
  delivery.queue.push_back(Queued{std::move(item), delivery.nextSequence++});
  if (kind != 0) KindLocked(delivery, kind).queued.push_back(std::prev(delivery.queue.end()));
}

// The oldest queued event: also the oldest report of its kind.
Delivery PopLocked(Clients& clients, ClientDelivery& delivery) {
  Delivery item = std::move(delivery.queue.front().item);
  delivery.queue.pop_front();
  if (item.stateKind != 0) KindLocked(delivery, item.stateKind).queued.pop_front();
  TakenLocked(clients, item);
  return item;
}

void ClearLocked(Clients& clients, ClientDelivery& delivery) {
  for (const Queued& queued : delivery.queue) TakenLocked(clients, queued.item);
  delivery.queue.clear();
  delivery.kinds.clear();
}

// Drops the oldest queued state report that a later one of its kind replaces
// (one queued, or the incoming event's kind). False when there is none: what
// is queued is one-time events and the latest report of each kind.
bool DropReplacedLocked(ClientDelivery& delivery, uint64_t incomingKind) {
  KindQueue* oldest = nullptr;
  for (KindQueue& kind : delivery.kinds) {
    const auto& queued = kind.queued;
    if (queued.empty() || (queued.size() < 2 && kind.kind != incomingKind)) continue;
    if (oldest == nullptr || queued.front()->sequence < oldest->queued.front()->sequence) oldest = &kind;
  }
  if (oldest == nullptr) return false;
  delivery.queue.erase(oldest->queued.front());
  oldest->queued.pop_front();
  return true;
}

void DeliveryLoop(Client* client, std::shared_ptr<ClientDelivery> delivery) {
  Clients& clients = C();
  std::unique_lock lock(clients.lock);
  delivery->threadId = GetCurrentThreadId();
  while (true) {
    delivery->wake.wait(lock, [&] { return delivery->stop || !delivery->queue.empty(); });
    if (delivery->stop) break;
    Delivery item = PopLocked(clients, *delivery);
    if (PickLocked(*client, item)) {
      delivery->delivering = true;
      lock.unlock();
      {
        host::ProcessScope process(client->processId);
        t_delivery = delivery.get();
        DeliveryHook& hook = Hook();
        if (hook.set.load(std::memory_order_acquire)) {
          std::function<void(DWORD, Callback)> run;
          {
            std::lock_guard guard(hook.lock);
            run = hook.hook;
          }
          if (run) run(client->processId, static_cast<Callback>(item.slot));
        }
        // The registration is read once more right before the call: one
        // withdrawn meanwhile is not called, and a withdrawal from here on
        // waits until the call has returned (WaitForCallLocked).
        void (*fn)() = nullptr;
        {
          std::lock_guard guard(clients.lock);
          fn = PickLocked(*client, item);
          if (fn) delivery->inCall = InCall{++delivery->calls, item.slot, fn, item.evenDisconnected, item.disconnects};
        }
        if (fn) (*item.call)(fn);
        t_delivery = nullptr;
      }
      item = Delivery{};  // what it holds goes outside the lock
      lock.lock();
      delivery->delivering = false;
      if (delivery->inCall) {
        delivery->inCall.reset();
        if (clients.callWaiters > 0) clients.idle.notify_all();
      }
    }
    if (delivery->queue.empty()) {
      delivery->dropping = false;  // a burst of drops ends once the client caught up
      clients.idle.notify_all();
    }
  }
  delivery->done = true;
  clients.idle.notify_all();
  // Let go by its instance during its own callback: it goes with its thread.
  if (client->freed) {
    delivery->thread.detach();
    FreeLocked(clients, client);
  }
}

// Queues the event for the client, at once: past the bound, the oldest state
// report that a later one replaces makes room, and a one-time event is queued
// whatever the queue holds. Returns true when this starts a burst of drops,
// which the caller logs.
bool QueueLocked(Clients& clients, Client& client, Delivery item) {
  if (!client.delivery) {
    auto delivery = std::make_shared<ClientDelivery>();
    try {
      delivery->thread = std::thread(DeliveryLoop, &client, delivery);
    } catch (const std::system_error&) {
      return false;  // no thread: the event is lost, as a module short of resources drops it
    }
    client.delivery = std::move(delivery);
  }
  ClientDelivery& delivery = *client.delivery;
  if (delivery.stop) return false;
  bool burst = false;
  if (delivery.queue.size() >= kKept && DropReplacedLocked(delivery, item.stateKind)) {
    ++clients.dropped;
    burst = !delivery.dropping;
    delivery.dropping = true;
  }
  if (item.raiser) item.raiser->pending.fetch_add(1, std::memory_order_relaxed);
  // Its thread waits only for an empty queue.
  const bool wakes = delivery.queue.empty();
  PushLocked(delivery, std::move(item));
  ++Activity();
  if (wakes) delivery.wake.notify_one();
  return burst;
}

// Waits until the client's call under way, if `ended` says the change the
// caller just made withdrew it, has returned. A call that reads the
// registration after the change is not waited for (it reads the new one), nor
// is a call on this thread: a withdrawal from inside the callback returns at
// once (that call is the caller's own). Never called under the model lock.
// Whoever withdraws a callback, disconnects or closes a client (these waits,
// and StopDeliveriesLocked's) holds no lock of its own that the callback may
// take: the callback would wait for the lock, and the withdrawal for the
// callback, for good.
template <typename Ended>
void WaitForCallLocked(std::unique_lock<std::mutex>& lock, Clients& clients, const Client& client, Ended ended) {
  const std::shared_ptr<ClientDelivery> delivery = client.delivery;
  if (!delivery || t_delivery == delivery.get()) return;
  if (!delivery->inCall || !ended(*delivery->inCall)) return;
  const uint64_t number = delivery->inCall->number;
  ++clients.callWaiters;
  clients.callWaiting.notify_all();
  clients.idle.wait(lock, [&] { return !delivery->inCall || delivery->inCall->number != number; });
  --clients.callWaiters;
}

// Ends the client's deliveries: what is queued is dropped, and unless this is
// its own thread, the delivery under way is waited for and the thread joined.
// Returns false when called on its own thread (it stops after this delivery).
bool StopDeliveriesLocked(std::unique_lock<std::mutex>& lock, Clients& clients, Client& client) {
  if (!client.delivery) return true;
  ClientDelivery& delivery = *client.delivery;
  delivery.stop = true;
  ClearLocked(clients, delivery);
  delivery.wake.notify_one();
  if (t_delivery == &delivery) return false;
  clients.idle.wait(lock, [&] { return delivery.done; });
  if (delivery.thread.joinable()) delivery.thread.join();
  return true;
}

// Closes the client: its connection given back, its callbacks gone, nothing
// queued for it delivered, and a delivery under way waited for (unless this is
// one of its own). Closing a closed client only waits. The caller holds a
// reference, so the client outlives the wait whoever frees it meanwhile.
void Close(const std::shared_ptr<Client>& client) {
  Clients& clients = C();
  {
    // One step under the model lock, which a connect reads the mark under: a
    // connect (from the client's own callback, say) comes before it, and its
    // connection is given back here, or after it, and is refused.
    std::lock_guard modelLock(ModelLock());
    State& model = Model();
    std::lock_guard guard(clients.lock);
    model.connections -= std::min(model.connections, client->connections.load());
    model.connected = model.connections > 0;
    client->connections = 0;
    client->closed = true;
    client->callbacks.fill(nullptr);
    client->stateCallback = nullptr;
    std::erase(clients.open, client.get());
  }
  std::unique_lock lock(clients.lock);
  StopDeliveriesLocked(lock, clients, *client);
}

// Runs `call` for each open client whose registration for `slot` is set, on
// that client's delivery thread, in the client's process. The event goes to
// every client's queue in one step, without waiting for any; a one-time event
// counts for the thread that raised it (RaiserOfWork) until each client took it.
void QueueForEach(size_t slot, bool evenDisconnected, uint64_t stateKind, std::function<void(void (*)())> call) {
  Clients& clients = C();
  std::shared_ptr<const std::function<void(void (*)())>> shared;
  std::vector<DWORD> dropping;  // processes of clients whose burst of drops begins
  const std::shared_ptr<Raiser> noRaiser;
  const std::shared_ptr<Raiser>& raiser = stateKind == 0 ? RaiserOfWork() : noRaiser;
  {
    std::lock_guard guard(clients.lock);
    for (Client* client : clients.open) {
      if (!ForClientLocked(*client, slot, evenDisconnected)) continue;
      if (!shared) shared = std::make_shared<const std::function<void(void (*)())>>(std::move(call));
      if (QueueLocked(clients, *client,
                      Delivery{slot, evenDisconnected, client->disconnects.load(), stateKind, shared, raiser}))
        dropping.push_back(client->processId);
    }
  }
  for (DWORD processId : dropping) {
    WCHAR line[160];
    StringCchPrintfW(line, std::size(line),
                     u"OrloApi: a client of process %x does not take its events; its oldest are dropped\r\n",
                     processId);
    OutputDebugStringW(line);
  }
}

bool ClientsIdleLocked(const Clients& clients) {
  for (const auto& client : clients.all) {
    const ClientDelivery* delivery = client->delivery.get();
    if (delivery == nullptr || delivery == t_delivery) continue;  // a callback waiting for the others
    if (delivery->delivering || (!delivery->queue.empty() && !delivery->stop)) return false;
  }
  return true;
}

// Closes every client of an ended process before its modules go: nothing the
// module raises reaches its code any more, and every callback of it still
// running has returned, also one whose client was closed (or whose library
// was let go) from inside it. A callback of the ending thread's own is not
// waited for: it ends the process itself and returns after.
void CloseClientsOfProcess(DWORD processId) {
  std::vector<std::shared_ptr<Client>> ending;
  bool waits = false;
  {
    Clients& clients = C();
    std::lock_guard guard(clients.lock);
    for (const auto& client : clients.all) {
      if (client->processId != processId) continue;
      ending.push_back(client);
      waits = waits || (client->delivery && client->delivery->delivering && !OnOwnThread(*client));
    }
  }
  if (waits) {
    WCHAR line[120];
    StringCchPrintfW(line, std::size(line), u"OrloApi: process %x ends; waiting for its callback under way\r\n",
                     processId);
    OutputDebugStringW(line);
  }
  for (const auto& client : ending) Close(client);
}

// Whether the process has a client that its end closes: a callback of it may
// be under way, and the close waits for that.
bool ProcessHasClients(DWORD processId) {
  Clients& clients = C();
  std::lock_guard guard(clients.lock);
  return std::any_of(clients.all.begin(), clients.all.end(),
                     [processId](const std::shared_ptr<Client>& client) { return client->processId == processId; });
}

[[maybe_unused]] const bool g_closesAtProcessEnd = [] {
  host::process::AddProgramEndingHandler(&CloseClientsOfProcess);
  host::process::AddProgramCallInCheck(&ProcessHasClients);
  return true;
}();

}  // namespace

Client& Caller() { return t_caller != nullptr ? *t_caller : DefaultClient(); }

bool CallerConnectedLocked() { return Caller().connections > 0; }

bool ConnectCallerLocked(State& model) {
  Client& caller = Caller();
  // A closed client (an ended process's, an unloaded instance's) connects no
  // more: the mark is set under the model lock with its connections given back.
  if (caller.closed) return false;
  ++caller.connections;
  ++model.connections;
  model.connected = true;
  return true;
}

void DisconnectCallerLocked(State& model) {
  Client& caller = Caller();
  if (caller.connections == 0) return;
  if (--caller.connections == 0) ++caller.disconnects;
  if (model.connections > 0) --model.connections;
  model.connected = model.connections > 0;
}

void DropConnectionsLocked(State& model) {
  Clients& clients = C();
  std::lock_guard guard(clients.lock);
  for (const auto& client : clients.all) client->connections = 0;
  model.connections = 0;
  model.connected = false;
}

void SetRegistered(Callback callback, void (*fn)()) {
  Client& caller = Caller();
  Clients& clients = C();
  const size_t slot = static_cast<size_t>(callback);
  std::unique_lock lock(clients.lock);
  if (caller.closed) return;
  caller.callbacks[slot] = fn;
  // The callback it replaced may be under way: once this returns it runs no more.
  WaitForCallLocked(lock, clients, caller, [&](const InCall& call) { return call.slot == slot && call.fn != fn; });
}

void (*Registered(Callback callback))() {
  Clients& clients = C();
  std::lock_guard guard(clients.lock);
  for (Client* client : clients.open)
    if (auto fn = client->callbacks[static_cast<size_t>(callback)]) return fn;
  return nullptr;
}

void ClearRegistrations() {
  Clients& clients = C();
  {
    std::lock_guard guard(clients.lock);
    for (Client* client : clients.open) {
      client->callbacks.fill(nullptr);
      client->stateCallback = nullptr;
    }
  }
  ClearRegistrationSettings();
}

void DeliverEach(Callback callback, std::function<void(void (*)())> call, uint64_t stateKind) {
  // A module ends a client's indications with its connection; the removal,
  // which ends every connection, still reaches each client.
  QueueForEach(static_cast<size_t>(callback), callback == Callback::DeviceRemoval, stateKind, std::move(call));
}

void SetStateCallback(tFNDeviceStateChange fn) {
  Client& caller = Caller();
  Clients& clients = C();
  std::unique_lock lock(clients.lock);
  if (caller.closed) return;
  caller.stateCallback = fn;
  WaitForCallLocked(lock, clients, caller, [&](const InCall& call) {
    return call.slot == kStateSlot && call.fn != reinterpret_cast<void (*)()>(fn);
  });
}

void WaitForCallsDisconnectEnded() {
  Client& caller = Caller();
  Clients& clients = C();
  std::unique_lock lock(clients.lock);
  WaitForCallLocked(lock, clients, caller, [&](const InCall& call) {
    return call.slot != kStateSlot && !call.evenDisconnected && call.disconnects != caller.disconnects;
  });
}

bool AnyStateCallback() {
  Clients& clients = C();
  std::lock_guard guard(clients.lock);
  for (Client* client : clients.open)
    if (client->stateCallback != nullptr) return true;
  return false;
}

void DeliverStateChange(DWORD state) {
  QueueForEach(kStateSlot, true, 0,
               [state](void (*fn)()) { reinterpret_cast<tFNDeviceStateChange>(fn)(state); });
}

void DropQueuedDeliveries() {
  Clients& clients = C();
  std::unique_lock lock(clients.lock);
  for (const auto& client : clients.all)
    if (client->delivery) ClearLocked(clients, *client->delivery);
  clients.idle.notify_all();
  clients.idle.wait(lock, [&] { return ClientsIdleLocked(clients); });
}

void WaitClientsIdle() {
  Clients& clients = C();
  std::unique_lock lock(clients.lock);
  clients.idle.wait(lock, [&] { return ClientsIdleLocked(clients); });
}

bool ClientsIdle() {
  Clients& clients = C();
  std::lock_guard guard(clients.lock);
  return ClientsIdleLocked(clients);
}

uint64_t DroppedDeliveries() {
  Clients& clients = C();
  std::lock_guard guard(clients.lock);
  return clients.dropped;
}

bool RaiserMayWait() { return t_delivery == nullptr && t_caller == nullptr && !ModelMutex::HeldHere(); }

std::shared_ptr<Raiser> RaiserOfThisThread() {
  if (t_caller != nullptr) return t_caller->raiser;  // a program's call, from whichever of its threads
  if (t_delivery != nullptr) return nullptr;          // a callback's own raise: never waits
  return DefaultClient().raiser;
}

namespace {

// Waits while the raiser has kRaisedPending one-time events not taken, until
// the clients took half of them.
void WaitForRoomOf(Raiser& raiser) {
  if (raiser.pending.load(std::memory_order_relaxed) < kRaisedPending) return;
  Clients& clients = C();
  std::unique_lock lock(clients.lock);
  if (raiser.pending.load(std::memory_order_relaxed) < kRaisedPending) return;
  ++raiser.waiters;
  ++clients.waitingRaisers;
  clients.raisers.notify_all();
  clients.room.wait(lock, [&] { return raiser.pending.load(std::memory_order_relaxed) <= kRaisedResume; });
  --clients.waitingRaisers;
  --raiser.waiters;
}

}  // namespace

void WaitForRaisedRoom() {
  if (const std::shared_ptr<Raiser> raiser = RaiserOfThisThread()) WaitForRoomOf(*raiser);
}

void AfterCall(Client& client) {
  // A callback's call, or one made under the model lock (by the module itself),
  // never waits: what it would wait for may need what it holds.
  if (t_delivery != nullptr || ModelMutex::HeldHere()) return;
  WaitForBacklogRoom();
  WaitForRoomOf(*client.raiser);
}

void AfterRaiseUnderModelLock() {
  if (!RaiserMayWait()) return;
  WaitForBacklogRoom();
  WaitForRaisedRoom();
}

bool CallbackPastItsBound() {
  if (t_delivery == nullptr || t_caller == nullptr) return false;
  return t_caller->raiser->pending.load(std::memory_order_relaxed) >= kRaisedPending || BacklogPastHalf();
}

bool IsDeliveryThread(DWORD threadId) {
  Clients& clients = C();
  std::lock_guard guard(clients.lock);
  return std::any_of(clients.all.begin(), clients.all.end(), [threadId](const std::shared_ptr<Client>& client) {
    return client->delivery && client->delivery->threadId == threadId && !client->delivery->done;
  });
}

}  // namespace orlosim

bool host::orloapi::WaitForWaitingRaiser(uint32_t realTimeoutMs) {
  orlosim::Clients& clients = orlosim::C();
  std::unique_lock lock(clients.lock);
  return clients.raisers.wait_for(lock, std::chrono::milliseconds(realTimeoutMs),
                                  [&] { return clients.waitingRaisers > 0; });
}

bool host::orloapi::WaitForWaitingWithdrawal(uint32_t realTimeoutMs) {
  orlosim::Clients& clients = orlosim::C();
  std::unique_lock lock(clients.lock);
  return clients.callWaiting.wait_for(lock, std::chrono::milliseconds(realTimeoutMs),
                                      [&] { return clients.callWaiters > 0; });
}

void host::orloapi::OnDelivery(std::function<void(DWORD processId, Callback callback)> hook) {
  orlosim::DeliveryHook& hooks = orlosim::Hook();
  std::lock_guard guard(hooks.lock);
  hooks.hook = std::move(hook);
  hooks.set.store(static_cast<bool>(hooks.hook), std::memory_order_release);
}

// ---- What an instance of the module library calls (module.cpp).

using orlosim::Client;

extern "C" ORLOSIM_EXPORT Client* OrloSimOpenClient() { return orlosim::NewClient(host::CurrentProcessId()); }

// Ends the client (if its process's end did not already) and lets it go: once
// no delivery to it is under way (unless this is one) nothing reaches it.
// Another close of it (its process's end) may run at the same time.
extern "C" ORLOSIM_EXPORT void OrloSimCloseClient(Client* client) {
  if (client == nullptr) return;
  orlosim::Clients& clients = orlosim::C();
  std::shared_ptr<Client> held;
  {
    std::lock_guard lock(clients.lock);
    held = orlosim::HoldLocked(clients, client);
  }
  if (!held) return;
  orlosim::Close(held);
  std::lock_guard lock(clients.lock);
  if (orlosim::OnOwnThread(*held) && !held->delivery->done) {
    // Let go from its own callback: it goes once that delivery has returned,
    // and its process's end waits for that.
    held->freed = true;
    return;
  }
  orlosim::FreeLocked(clients, client);
}

// What an instance calls through once its client is closed: a client with no
// connection and no callbacks, which is never freed.
extern "C" ORLOSIM_EXPORT Client* OrloSimClosedClient() {
  static Client* closed = [] {
    auto* client = new Client;
    client->closed = true;
    return client;
  }();
  return closed;
}

// The export scope: calls made through an instance are its client's.
extern "C" ORLOSIM_EXPORT Client* OrloSimEnter(Client* client) {
  Client* previous = orlosim::t_caller;
  orlosim::t_caller = client;
  return previous;
}

// Leaving the outermost export, the calling program waits while what it raised
// keeps the module past its bound (the module answered: it holds no lock).
extern "C" ORLOSIM_EXPORT void OrloSimLeave(Client* previous) {
  Client* leaving = orlosim::t_caller;
  orlosim::t_caller = previous;
  if (previous == nullptr && leaving != nullptr) orlosim::AfterCall(*leaving);
}
