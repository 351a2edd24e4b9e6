// Hold points of the end-to-end tests: a thread of the handset held where a
// module of the driver process calls a test's hook, until the test lets it go.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <windows.h>

#include "host/module.h"
#include "host/kobject.h"
#include "proxy_session.h"

namespace e2e {

// Holds a thread of the handset at a hold point of a driver module (the
// first to come once armed, or every one that comes until released when armed
// for every thread) until released (bounded in real time only as a guard
// against a hang). Static in the tests that use it: a hold point may still be
// reached while a failed test's handset shuts down.
class ThreadHold {
 public:
  void Arm(bool everyThread = false) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_armed = true;
    m_everyThread = everyThread;
    m_released = false;
    m_held = 0;
  }
  // On a held thread.
  void Reached() {
    std::unique_lock<std::mutex> guard(m_lock);
    if (!m_armed) return;
    if (!m_everyThread) m_armed = false;
    ++m_held;
    m_changed.notify_all();
    m_changed.wait_for(guard, std::chrono::seconds(240), [this] { return m_released; });
  }
  // Until a thread is held.
  bool WaitHeld() {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, ProxySession::kPatience, [this] { return m_held != 0; });
  }
  void Release() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_armed = false;
    m_released = true;
    m_changed.notify_all();
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_armed = false;
  bool m_everyThread = false;
  bool m_released = false;
  int m_held = 0;
};

// A test hook of a module the handset's driver process loaded, set for the
// lifetime of the object (the module held meanwhile).
template <typename Hook>
class ModuleHook {
 public:
  ModuleHook(const char16_t* module, const char16_t* setter, Hook hook)
      : m_module(host::loader::HoldProcessModule(host::HandsetProcessId(), module)) {
    if (m_module) m_set = reinterpret_cast<void (*)(Hook)>(GetProcAddressW(m_module, setter));
    if (m_set) m_set(hook);
  }
  ~ModuleHook() {
    if (m_set) m_set(nullptr);
    if (m_module) host::loader::ReleaseProcessModule(m_module);
  }
  ModuleHook(const ModuleHook&) = delete;
  ModuleHook& operator=(const ModuleHook&) = delete;
  bool IsSet() const { return m_set != nullptr; }

 private:
  HMODULE m_module;
  void (*m_set)(Hook) = nullptr;
};

}  // namespace e2e
