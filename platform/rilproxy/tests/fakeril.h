// "FakeRil.dll" (prefix RIL): a small RIL stream driver for the proxy's
// tests. It serves IOCTL functions 4 (notification queue) and 5 (next
// record) as the RIL driver does, answers every request with a command id and
// echoes its input back as the answer's data, and lets a test put any record,
// well-formed or not, in front of the clients. Tests reach its controls
// through GetProcAddressW.
#pragma once

#include <cstddef>
#include <vector>

#include "windows.h"

namespace fakeril {

inline constexpr char16_t kModule[] = u"FakeRil.dll";

// One request as the driver received it.
struct Request {
  DWORD code = 0;
  std::vector<BYTE> input;
  DWORD outSize = 0;
  DWORD answer = 0;  // what the driver wrote as the request's result
};

inline constexpr DWORD kReportCopied = 0xFFFFFFFFu;

// One record in a client's queue, as IOCTL function 5 hands it out.
struct Record {
  std::vector<BYTE> bytes;         // copied to the caller (header included), at most its offer
  DWORD needed = 0;                // cbSizeNeeded the driver claims (0: bytes.size())
  DWORD reported = kReportCopied;  // byte count reported (kReportCopied: what was copied)
  bool alwaysTooLarge = false;     // claims one byte more than every offer
};

// How function 4 answers.
enum InitMode : int {
  kInitNormal = 0,
  kInitFail = 1,          // FALSE
  kInitUnterminated = 2,  // a name without its terminator
  kInitNoEvent = 3,       // a name no event carries
  kInitOverlong = 4,      // reports more bytes than the caller's buffer
};

struct Counters {
  int opens = 0;
  int closes = 0;
  int fetches = 0;  // function 5 calls
  int taken = 0;    // records handed out
  int clients = 0;  // open instances now
};

using GetRequestsProc = void (*)(std::vector<Request>* out);
using ResetProc = void (*)();
using QueueRecordProc = void (*)(const Record* record);  // to every client with a queue
using NotifyProc = void (*)(DWORD code, const void* data, DWORD size);
using AnswerProc = void (*)(DWORD code, DWORD id, const void* data, DWORD size);
using SetAutoAnswerProc = void (*)(BOOL on);
using SetNextResultProc = void (*)(HRESULT hr);  // the next request's result instead of a command id
using SetInitModeProc = void (*)(int mode);
using QueuedProc = size_t (*)();
using DropClientsProc = void (*)();  // instances gone: their events set, every call fails
using GetCountersProc = void (*)(Counters* out);
using LastClientEventNameProc = void (*)(std::vector<WCHAR>* out);

// Helpers for building records in tests.
inline void PutLE32(std::vector<BYTE>* bytes, DWORD value) {
  for (int i = 0; i < 4; ++i) bytes->push_back(static_cast<BYTE>(value >> (8 * i)));
}

inline Record MakeRecord(DWORD code, DWORD id, const void* data, DWORD size) {
  Record record;
  PutLE32(&record.bytes, 16 + size);
  PutLE32(&record.bytes, 16 + size);
  PutLE32(&record.bytes, code);
  PutLE32(&record.bytes, id);
  const auto* p = static_cast<const BYTE*>(data);
  if (size != 0) record.bytes.insert(record.bytes.end(), p, p + size);
  return record;
}

}  // namespace fakeril
