// The handset OS's cellular network stack, as a stand-in: it asks the RIL
// driver for a packet-data context through the RIL proxy, takes the packet
// device's entry points from the answer and passes IP packets through them;
// the device calls the stack's receive, transmit-complete and status
// callbacks. Every wait is bounded in real time (a guard, not a time-out the
// system relies on).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "../ril.h"
#include "../rilndis.h"

namespace host::cellnet {

class Stack {
 public:
  struct Credentials {
    std::u16string user;
    std::u16string password;
    std::u16string dns1;  // dotted decimal; empty: none
    std::u16string dns2;
    std::optional<DWORD> authentication;
  };
  // The answer to a request: the result code and its data.
  struct Answer {
    DWORD code = 0;  // RIL_RESULT_OK or RIL_RESULT_ERROR; 0 when none came
    std::vector<BYTE> data;
  };

  Stack();
  ~Stack();
  Stack(const Stack&) = delete;
  Stack& operator=(const Stack&) = delete;

  // Opens its RIL proxy session ("RIL1:"). S_OK or the proxy's failure.
  HRESULT Open();
  void Close();

  // Asks for the context and waits for the answer. A successful activation
  // keeps the device's entry points for Send and the received packets' return.
  // The request's own failure HRESULT comes back as the code with no data.
  Answer Activate(DWORD contextId, const Credentials& credentials = {});
  Answer Deactivate(DWORD contextId);
  // The context's answer record after a successful activation.
  bool Response(RILNDISCONTEXTRESPONSE* response) const;

  // Sends one IP packet through the device's send entry point (one buffer)
  // and waits until the device reports it complete.
  bool Send(const std::vector<BYTE>& packet, DWORD contextId);
  // Waits for the next received IP packet; it is handed back to the device
  // through its receive-done entry point once copied.
  std::optional<std::vector<BYTE>> Receive();
  // The context-status notifications heard so far {reason, context id, activated}.
  std::vector<RILNDISCONTEXTSTATUS> Statuses();
  // Waits until at least `count` context-status notifications have been heard.
  bool WaitForStatuses(size_t count);
  // Flow-control records heard so far.
  std::vector<RILNDISSTATUS> FlowControl();

 private:
  static void OnResult(DWORD code, HRESULT command, const void* data, DWORD size, DWORD_PTR param);
  static void OnNotify(DWORD code, const void* data, DWORD size, DWORD_PTR param);
  static void OnReceive(PVOID context, PRILNDISPACKET packet);
  static void OnTransmitComplete(PVOID context, PRILNDISPACKET packet);
  static void OnStatus(PVOID context, PRILNDISSTATUS status);
  Answer Request(const RILNDISGPRSCONTEXT& request);

  HRIL m_ril = nullptr;
  mutable std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<std::pair<HRESULT, Answer>> m_answers;
  std::vector<RILNDISCONTEXTSTATUS> m_statuses;
  std::vector<RILNDISSTATUS> m_flow;
  std::vector<std::vector<BYTE>> m_received;
  std::vector<PRILNDISPACKET> m_completed;
  bool m_haveResponse = false;
  RILNDISCONTEXTRESPONSE m_response = {};
};

}  // namespace host::cellnet
