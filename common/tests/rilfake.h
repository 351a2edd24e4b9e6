// "KwRilFake.dll" (prefix RIL): a scriptable RIL stream driver for the tests
// of the RIL client C API. It serves the notification queue (IOCTL functions
// 4 and 5) as the RIL driver does, records every request it is given, and
// answers each as the test scripted it: an answer with a result code and
// data, no answer at all, a refusal, an answer that is fetched before the
// request returns, or a stale answer. Tests reach its controls through
// GetProcAddressW.
#pragma once

#include <cstddef>
#include <vector>

#include "windows.h"

namespace rilfake {

inline constexpr char16_t kModule[] = u"KwRilFake.dll";
inline constexpr DWORD kAnyCid = 0xFFFFFFFFu;

enum Action : int {
  kAnswer = 0,          // queue the answer (result code, data)
  kNoAnswer = 1,        // accept the request and never answer it
  kRefuse = 2,          // fail the request with `refuse` instead of a command id
  kAnswerAtOnce = 3,    // queue the answer and return only once it has been fetched
  kStaleOnly = 4,       // queue an answer under another command id only
  kAnswerThenStale = 5, // queue the answer, then a stale one (result `staleResult`)
};

// A script rule: the latest rule that matches a request decides.
struct Rule {
  DWORD code = 0;             // the IOCTL
  DWORD cid = kAnyCid;        // for IOCTL_RIL_DEVSPECIFIC: the command id
  Action action = kAnswer;
  DWORD result = 1;           // RIL_RESULT_OK
  std::vector<BYTE> data;
  HRESULT refuse = static_cast<HRESULT>(0x80004005);
  DWORD staleResult = 1;
  int uses = -1;              // how many requests it serves (-1: all)
};

// One request as the driver received it.
struct Request {
  DWORD code = 0;
  std::vector<BYTE> input;
  DWORD id = 0;  // the command id returned (0 when refused)
};

struct Counters {
  int opens = 0;
  int closes = 0;
  int clients = 0;
};

using ResetProc = void (*)();
using AddRuleProc = void (*)(const Rule* rule);
using GetRequestsProc = void (*)(std::vector<Request>* out);
using ClearRequestsProc = void (*)();
using NotifyProc = void (*)(DWORD code, const void* data, DWORD size);
using AnswerProc = void (*)(DWORD code, DWORD id, const void* data, DWORD size);
using BlockOpenProc = void (*)(BOOL block);  // RIL_Open waits while blocked
using OpensWaitingProc = int (*)();          // RIL_Open calls waiting now
using GetCountersProc = void (*)(Counters* out);

// The command id of a device-specific request's bytes (bare or record form).
inline DWORD CidOf(const std::vector<BYTE>& input) {
  const size_t at = input.size() == 4 ? 0 : 4;
  if (input.size() < at + 4) return kAnyCid;
  return static_cast<DWORD>(input[at]) | static_cast<DWORD>(input[at + 1]) << 8 |
         static_cast<DWORD>(input[at + 2]) << 16 | static_cast<DWORD>(input[at + 3]) << 24;
}

}  // namespace rilfake
