// The NDIS wrapper stand-in as tests and scripts see it: the one adapter it
// holds (loaded by NdisRegisterAdapter, ndis.h), and the protocol side that
// queries and sets OIDs, sends frames and records what the miniport indicates.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "../ndis.h"

namespace host::ndis {

// Whether an adapter is initialised, and how its initialisation went.
bool HasAdapter();
struct InitRecord {
  NDIS_STATUS status = 0;
  NDIS_STATUS openError = 0;
  UINT selectedMedium = 0;
};
std::vector<InitRecord> Initializations();
// The attribute calls (hang check seconds, flags, interface type), in order.
struct Attributes {
  UINT hangSeconds;
  ULONG flags;
  int interfaceType;
};
std::vector<Attributes> AttributeCalls();
// The error-log entries: code and values.
struct ErrorLogEntry {
  ULONG code;
  std::vector<ULONG> values;
};
std::vector<ErrorLogEntry> ErrorLog();
// Status indications (NDIS_STATUS_MEDIA_CONNECT ...) and completions, in order.
std::vector<NDIS_STATUS> Statuses();
unsigned StatusCompletions();
// Waits (in real time, at most realTimeoutMs) until at least `count` status
// indications were made.
bool WaitForStatuses(size_t count, uint32_t realTimeoutMs = 30000);

// ---- the protocol side (the adapter must exist)
NDIS_STATUS Query(NDIS_OID oid, void* buffer, ULONG length, ULONG* written, ULONG* needed);
NDIS_STATUS Set(NDIS_OID oid, void* buffer, ULONG length, ULONG* read, ULONG* needed);
// Sends a frame split into buffers of the given sizes (the rest in the last;
// none: one buffer); a null-address buffer where `nullBuffer` says. The
// immediate result of the send handler; a pending send's completion is
// recorded in SendCompletions.
NDIS_STATUS Send(const std::vector<uint8_t>& frame, const std::vector<size_t>& split = {}, int nullBuffer = -1);
std::vector<NDIS_STATUS> SendCompletions();
bool WaitForSendCompletions(size_t count, uint32_t realTimeoutMs = 30000);
// Frames indicated (header and data; data past the lookahead fetched with the
// transfer-data handler), in order.
std::vector<std::vector<uint8_t>> Received();
bool WaitForReceived(size_t count, uint32_t realTimeoutMs = 30000);
unsigned ReceiveCompletions();
// Calls the transfer-data handler for the frame being indicated, from within
// the next indication: offset and count, into `buffers` buffers of the sizes
// given; the status, bytes and data are recorded for the test.
struct TransferRecord {
  NDIS_STATUS status = 0;
  UINT transferred = 0;
  std::vector<uint8_t> data;
};
void TransferOnNextIndication(UINT offset, UINT count, std::vector<UINT> bufferSizes, bool nullBuffer = false);
std::vector<TransferRecord> Transfers();
// The miniport's reset and hang check.
NDIS_STATUS Reset(BOOLEAN* addressingReset);
BOOLEAN CheckForHang();
// Whether a shutdown handler is registered now.
bool ShutdownHandlerRegistered();
// Forgets the records (the adapter stays).
void ClearRecords();

}  // namespace host::ndis
