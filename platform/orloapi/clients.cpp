// The module's clients: one for each loaded instance of the module library
// (each process loads its own), each with its own connection and callbacks.
// Every client hears its events on a delivery thread of its own, in the order
// the module raised them: a callback that does not return holds back only the
// client it belongs to, as with a real module's separate QMI clients. A client
// that does not take its events keeps a bounded queue: past the bound its
// oldest events go, as a real module drops indications for a client that does
// not read.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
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
  std::shared_ptr<const std::function<void(void (*)())>> call;
};
constexpr size_t kStateSlot = static_cast<size_t>(Callback::Count);

// A client's queue and the thread that delivers it. Guarded by the client lock.
struct ClientDelivery {
  std::condition_variable wake;
  std::deque<Delivery> queue;   // at most kEventsKeptPerClient
  bool dropping = false;        // events were dropped since the queue was last empty
  bool delivering = false;
  bool stop = false;
  bool done = false;   // the thread has left its loop
  DWORD threadId = 0;
  std::thread thread;
};

namespace {

struct Clients {
  // Lock order: innermost; never held while a callback runs, the model lock
  // is taken or the debug log is written.
  std::mutex lock;
  std::condition_variable idle;  // a delivery ended, a queue emptied, a thread left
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

void DeliveryLoop(Client* client, std::shared_ptr<ClientDelivery> delivery) {
  Clients& clients = C();
  std::unique_lock lock(clients.lock);
  delivery->threadId = GetCurrentThreadId();
  while (true) {
    delivery->wake.wait(lock, [&] { return delivery->stop || !delivery->queue.empty(); });
    if (delivery->stop) break;
    Delivery item = std::move(delivery->queue.front());
    delivery->queue.pop_front();
    if (auto fn = PickLocked(*client, item)) {
      delivery->delivering = true;
      lock.unlock();
      {
        host::ProcessScope process(client->processId);
        t_delivery = delivery.get();
        (*item.call)(fn);
        t_delivery = nullptr;
      }
      lock.lock();
      delivery->delivering = false;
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

// Queues the event for the client. Returns true when this starts a burst of
// drops (the client's queue was full), which the caller logs.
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
  if (delivery.queue.size() >= host::orloapi::kEventsKeptPerClient) {
    delivery.queue.pop_front();
    ++clients.dropped;
    burst = !delivery.dropping;
    delivery.dropping = true;
  }
  delivery.queue.push_back(std::move(item));
  ++Activity();
  delivery.wake.notify_one();
  return burst;
}

// Ends the client's deliveries: what is queued is dropped, and unless this is
// its own thread, the delivery under way is waited for and the thread joined.
// Returns false when called on its own thread (it stops after this delivery).
bool StopDeliveriesLocked(std::unique_lock<std::mutex>& lock, Clients& clients, Client& client) {
  if (!client.delivery) return true;
  ClientDelivery& delivery = *client.delivery;
  delivery.stop = true;
  delivery.queue.clear();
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
  {
    std::lock_guard lock(ModelLock());
    State& model = Model();
    model.connections -= std::min(model.connections, client->connections.load());
    model.connected = model.connections > 0;
    client->connections = 0;
  }
  Clients& clients = C();
  std::unique_lock lock(clients.lock);
  client->closed = true;
  client->callbacks.fill(nullptr);
  client->stateCallback = nullptr;
  std::erase(clients.open, client.get());
  StopDeliveriesLocked(lock, clients, *client);
}

// Runs `call` for each open client whose registration for `slot` is set, on
// that client's delivery thread, in the client's process.
void QueueForEach(size_t slot, bool evenDisconnected, std::function<void(void (*)())> call) {
  Clients& clients = C();
  std::shared_ptr<const std::function<void(void (*)())>> shared;
  std::vector<DWORD> dropping;  // processes of clients whose burst of drops begins
  {
    std::lock_guard guard(clients.lock);
    for (Client* client : clients.open) {
      if (!ForClientLocked(*client, slot, evenDisconnected)) continue;
      if (!shared) shared = std::make_shared<const std::function<void(void (*)())>>(std::move(call));
      if (QueueLocked(clients, *client, Delivery{slot, evenDisconnected, client->disconnects.load(), shared}))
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

void ConnectCallerLocked(State& model) {
  Client& caller = Caller();
  if (caller.closed) return;  // an ended process's instance connects no more
  ++caller.connections;
  ++model.connections;
  model.connected = true;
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
  std::lock_guard guard(clients.lock);
  if (caller.closed) return;
  caller.callbacks[static_cast<size_t>(callback)] = fn;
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

void DeliverEach(Callback callback, std::function<void(void (*)())> call) {
  // A module ends a client's indications with its connection; the removal,
  // which ends every connection, still reaches each client.
  QueueForEach(static_cast<size_t>(callback), callback == Callback::DeviceRemoval, std::move(call));
}

void SetStateCallback(tFNDeviceStateChange fn) {
  Client& caller = Caller();
  Clients& clients = C();
  std::lock_guard guard(clients.lock);
  if (caller.closed) return;
  caller.stateCallback = fn;
}

bool AnyStateCallback() {
  Clients& clients = C();
  std::lock_guard guard(clients.lock);
  for (Client* client : clients.open)
    if (client->stateCallback != nullptr) return true;
  return false;
}

void DeliverStateChange(DWORD state) {
  QueueForEach(kStateSlot, true,
               [state](void (*fn)()) { reinterpret_cast<tFNDeviceStateChange>(fn)(state); });
}

void DropQueuedDeliveries() {
  Clients& clients = C();
  std::unique_lock lock(clients.lock);
  for (const auto& client : clients.all)
    if (client->delivery) client->delivery->queue.clear();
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

bool IsDeliveryThread(DWORD threadId) {
  Clients& clients = C();
  std::lock_guard guard(clients.lock);
  return std::any_of(clients.all.begin(), clients.all.end(), [threadId](const std::shared_ptr<Client>& client) {
    return client->delivery && client->delivery->threadId == threadId && !client->delivery->done;
  });
}

}  // namespace orlosim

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

extern "C" ORLOSIM_EXPORT void OrloSimLeave(Client* previous) { orlosim::t_caller = previous; }
