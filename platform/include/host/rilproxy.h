// Host side of the RIL proxy: the names it gives the driver, its limits, the
// proxy's ordinal table, and what tests may look at.
//
// The proxy's functions (ril.h) are ordinary exports of the host layer with C
// linkage; programs link them by name. The ordinals below are those the
// system's programs know the proxy by, for code that binds by ordinal.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "../ril.h"
#include "../winloader.h"

namespace host::rilproxy {

// Prefix of the session's own event, whose name the proxy hands the driver
// with IOCTL function 4 (the driver signals it when the session's instance
// goes away).
inline constexpr char16_t kClientEventPrefix[] = u"RILClientEvent_";

// The proxy's first buffer for IOCTL function 5, and the largest record it
// will take from the driver. A driver that claims more than that is no longer
// read: the session keeps its requests but delivers nothing further.
inline constexpr DWORD kInitialRecordBuffer = 1024;
inline constexpr DWORD kMaxRecordSize = 1u << 20;
// A run of this many malformed records in a row ends the deliveries too.
inline constexpr int kMaxMalformedRun = 16;

// One entry of the proxy's ordinal table.
struct OrdinalEntry {
  WORD ordinal;
  const char* name;
  FARPROC proc;
};

// The proxy's function with that ordinal, or NULL.
FARPROC ProcByOrdinal(WORD ordinal);
// The whole table, in ordinal order.
const OrdinalEntry* Ordinals(size_t* count);

// The device-specific commands the programs sent through RIL_DevSpecific, for
// tests that check how often a program asks for one: the command id (the
// bare form's word or the record's second word) and the sending process,
// never the payload. The latest kDevSpecificKept are kept, oldest first.
struct DevSpecificCommand {
  DWORD processId = 0;
  DWORD command = 0;
};
inline constexpr size_t kDevSpecificKept = 256;
std::vector<DevSpecificCommand> DevSpecificCommands();
void ResetDevSpecificCommands();

// Sessions opened with RIL_Initialize and not yet deinitialised.
size_t OpenSessionCount();

// Deinitialises every session the process opened and waits for their threads,
// so that no callback runs into a program that has ended. The process area
// calls it when a program ends, before the device manager's process-exit
// notice and before the program's module is released. Returns the number of
// sessions closed.
size_t CloseProcessSessions(DWORD processId);

// A RIL proxy session of the host layer's own stand-ins (RAS, the SMS router):
// it opens "RIL1:" on first use as the handset's own session (a program whose
// call opened it may end; the session stays), waits on the host clock for the
// answers of its requests and hands notifications to a handler on the proxy's
// delivery thread. The handler runs with no lock of the client held and must not call
// the client; it copies what it keeps.
class Client {
 public:
  using NotifyHandler = std::function<void(DWORD code, const BYTE* data, DWORD size)>;

  struct Answer {
    HRESULT issued = E_FAIL;  // what the request function returned: a command id or its failure
    bool answered = false;    // the answer arrived within the wait
    DWORD code = 0;           // RIL_RESULT_*
    std::vector<BYTE> data;
    bool Ok() const { return answered && code == RIL_RESULT_OK; }
  };

  explicit Client(NotifyHandler notify = nullptr, DWORD classes = RIL_NCLASS_ALL);
  ~Client();  // closes the session
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Opens the session unless it is open: S_OK or RIL_Initialize's failure.
  HRESULT Open();
  // Deinitialises the session; a request that still waits gets no answer.
  void Close();
  bool IsOpen();

  // Opens the session when needed, issues one request (`issue` gets the
  // session's handle) and waits up to waitMs of the host clock for its answer.
  Answer Call(const std::function<HRESULT(HRIL)>& issue, DWORD waitMs);

 private:
  struct Waiter;
  struct Heard {
    DWORD code = 0;
    std::vector<BYTE> data;
  };
  static void OnResult(DWORD dwCode, HRESULT hrCmdID, const void* lpData, DWORD cbData, DWORD_PTR dwParam);
  static void OnNotify(DWORD dwCode, const void* lpData, DWORD cbData, DWORD_PTR dwParam);
  HRIL Handle();

  const NotifyHandler m_notify;
  const DWORD m_classes;
  // Lock order: m_sessionLock, then the proxy (its delivery thread never takes
  // it); m_answerLock is innermost.
  std::mutex m_sessionLock;
  HRIL m_ril = nullptr;  // guarded by m_sessionLock
  std::mutex m_answerLock;
  std::map<HRESULT, std::shared_ptr<Waiter>> m_waiters;  // requests whose caller waits
  std::map<HRESULT, Heard> m_early;                      // answers that came before their caller waited
  std::set<HRESULT> m_abandoned;                         // requests whose caller gave up
};

}  // namespace host::rilproxy
