// One RIL proxy session: the open driver instance, its notification queue
// and the thread that delivers answers and notifications to the client.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "ril.h"

namespace host::rilproxy {

class Session : public std::enable_shared_from_this<Session> {
 public:
  struct Callbacks {
    RILRESULTCALLBACK result = nullptr;
    RILNOTIFYCALLBACK notify = nullptr;
    DWORD_PTR param = 0;
  };

  // Opens "RIL<index>:", creates the driver-side notification queue and
  // starts the delivery thread. S_OK with the new session in *session.
  static HRESULT Open(DWORD index, const Callbacks& callbacks, DWORD classes, std::shared_ptr<Session>* session);

  // Closes the driver instance and every handle; the thread has ended by now.
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Stops the delivery thread and waits for it, unless the caller is that
  // thread (a callback deinitialising its own session).
  void Stop();

  HANDLE Device() const { return m_device; }
  DWORD ProcessId() const { return m_processId; }
  bool RadioPresent() const { return m_present.load(); }
  void EnableClasses(DWORD classes) { m_classes.fetch_or(classes); }
  void DisableClasses(DWORD classes) { m_classes.fetch_and(~classes); }

 private:
  enum class Fetch { kRecord, kEmpty, kMalformed, kBroken, kDriverGone };
  struct Record {
    DWORD code = 0;
    DWORD id = 0;
    DWORD size = 0;  // data bytes after the 16-byte header in m_buffer
  };

  Session(const Callbacks& callbacks, DWORD classes);
  HRESULT Connect(DWORD index);
  HRESULT StartThread();

  // The delivery thread (delivery.cpp).
  static DWORD ThreadProc(LPVOID param);
  void Run();
  bool Drain();
  Fetch FetchOne(Record* record);
  void Deliver(const Record& record);
  bool InstanceGone();
  void AnnouncePresence();

  const Callbacks m_callbacks;
  const DWORD m_processId;  // the process that opened the session
  std::atomic<DWORD> m_classes;
  std::atomic<bool> m_present{false};
  std::atomic<DWORD> m_threadId{0};

  HANDLE m_device = INVALID_HANDLE_VALUE;
  HANDLE m_clientEvent = nullptr;  // ours; the driver sets it when our instance goes (others may too)
  HANDLE m_queueEvent = nullptr;   // the driver's; set while records are queued
  HANDLE m_stopEvent = nullptr;
  HANDLE m_thread = nullptr;

  std::vector<BYTE> m_buffer;  // the thread's buffer for IOCTL function 5
  int m_malformedRun = 0;      // malformed records since the last good one (thread only)
};

// The table of open sessions: the handle a client holds is a key into it, so
// a wrong or closed handle is refused rather than followed. Its lock is
// innermost: nothing is called while it is held.
HRIL AddSession(std::shared_ptr<Session> session);
std::shared_ptr<Session> FindSession(HRIL hRil);
std::shared_ptr<Session> RemoveSession(HRIL hRil);
std::vector<std::shared_ptr<Session>> RemoveProcessSessions(DWORD processId);

// Debug-output line of the proxy (never with request or record contents).
void ProxyLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace host::rilproxy
