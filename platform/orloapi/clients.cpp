// The module's clients: one for each loaded instance of the module library
// (each process loads its own), each with its own connection and callbacks.
#include <algorithm>
#include <condition_variable>
#include <memory>

#include "host/kobject.h"
#include "sim.h"

namespace orlosim {
namespace {

struct Clients {
  // Lock order: innermost; never held while a callback runs or the model lock
  // is taken.
  std::mutex lock;
  std::condition_variable idle;
  std::vector<Client*> open;
  // Every client until it is closed and no delivery holds it any more.
  std::vector<std::unique_ptr<Client>> all;
};

Clients& C() {
  static auto* clients = new Clients;  // callbacks may run while the process exits
  return *clients;
}

Client* NewClient(DWORD processId) {
  Clients& clients = C();
  std::lock_guard guard(clients.lock);
  clients.all.push_back(std::make_unique<Client>());
  Client* client = clients.all.back().get();
  client->processId = processId;
  clients.open.push_back(client);
  return client;
}

Client& DefaultClient() {
  static Client* client = NewClient(host::HandsetProcessId());
  return *client;
}

// Frees a closed client (the client lock held).
void FreeLocked(Clients& clients, Client* client) {
  std::erase_if(clients.all, [client](const std::unique_ptr<Client>& c) { return c.get() == client; });
}

thread_local Client* t_caller = nullptr;

}  // namespace

Client& Caller() { return t_caller != nullptr ? *t_caller : DefaultClient(); }

bool CallerConnectedLocked() { return Caller().connections > 0; }

void ConnectCallerLocked(State& model) {
  ++Caller().connections;
  ++model.connections;
  model.connected = true;
}

void DisconnectCallerLocked(State& model) {
  Client& caller = Caller();
  if (caller.connections == 0) return;
  --caller.connections;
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

namespace {

// Runs `call` for each open client whose `pick` is set, in that client's process.
template <typename Pick, typename Call>
void ForEachClient(Pick pick, Call call) {
  Clients& clients = C();
  std::vector<Client*> targets;
  {
    std::lock_guard guard(clients.lock);
    for (Client* client : clients.open) {
      if (pick(*client) == nullptr) continue;
      ++client->delivering;
      targets.push_back(client);
    }
  }
  for (Client* client : targets) {
    decltype(pick(*client)) fn = nullptr;
    {
      std::lock_guard guard(clients.lock);
      if (!client->closed) fn = pick(*client);
    }
    if (fn != nullptr) {
      host::ProcessScope process(client->processId);
      call(fn);
    }
    std::lock_guard guard(clients.lock);
    --client->delivering;
    // A client closed by one of its own callbacks goes with its last delivery.
    if (client->freeWhenIdle && client->delivering == 0) FreeLocked(clients, client);
    clients.idle.notify_all();
  }
}

}  // namespace

void DeliverEach(Callback callback, const std::function<void(void (*)())>& call) {
  // A module ends a client's indications with its connection; the removal,
  // which ends every connection, still reaches each client.
  const bool toEveryClient = callback == Callback::DeviceRemoval;
  ForEachClient(
      [callback, toEveryClient](const Client& client) {
        return toEveryClient || client.connections > 0 ? client.callbacks[static_cast<size_t>(callback)] : nullptr;
      },
      call);
}

void SetStateCallback(tFNDeviceStateChange fn) {
  Client& caller = Caller();
  Clients& clients = C();
  std::lock_guard guard(clients.lock);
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
  ForEachClient([](const Client& client) { return client.stateCallback; },
                [state](tFNDeviceStateChange fn) { fn(state); });
}

}  // namespace orlosim

// ---- What an instance of the module library calls (module.cpp).

using orlosim::Client;

extern "C" ORLOSIM_EXPORT Client* OrloSimOpenClient() { return orlosim::NewClient(host::CurrentProcessId()); }

// Ends the client: its connection is given back, its callbacks are gone, and
// once no delivery to it is under way (unless this is one) nothing reaches it.
extern "C" ORLOSIM_EXPORT void OrloSimCloseClient(Client* client) {
  if (client == nullptr) return;
  {
    std::lock_guard lock(orlosim::ModelLock());
    orlosim::State& model = orlosim::Model();
    model.connections -= std::min(model.connections, client->connections.load());
    model.connected = model.connections > 0;
    client->connections = 0;
  }
  const bool onCallbackThread = GetCurrentThreadId() == host::orloapi::CallbackThreadId();
  orlosim::Clients& clients = orlosim::C();
  std::unique_lock lock(clients.lock);
  client->closed = true;
  client->callbacks.fill(nullptr);
  client->stateCallback = nullptr;
  std::erase(clients.open, client);
  if (onCallbackThread && client->delivering != 0) {
    // Closed from its own callback: it goes once that delivery has returned.
    client->freeWhenIdle = true;
    return;
  }
  clients.idle.wait(lock, [&] { return client->delivering == 0; });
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
