// The rules of the RIL client's call-state machine (UpdateCallTypeAndStatus):
// one row per kind of call (data or voice-like), its state (connected when
// its status is not 0) and the group of the call type held before.
#pragma once

#include <windows.h>

namespace linkwarden {

// Groups of the held call type: voice-like 1, 5, 7, 8, 9; packet data 2, 10;
// combined 256, 512, 768; other everything else (0 included).
enum class ECallGroup { Voice, Data, Combined, Other };
ECallGroup CallGroupOf(DWORD dwCallType);

// The event a row sends: none, call type (1), call end (2), or call end
// unless the call list holds both calls (then none).
enum class ECallEventRule { None, CallType, CallEnd, EndUnlessBoth };
// What becomes of the held call type: unchanged, the call's own type, the
// combined type, or the call's own type unless the list holds both calls
// (then unchanged; otherwise the other call's status is cleared as well).
enum class ECallTypeRule { Unchanged, Single, Combined, SingleUnlessBoth };

struct CCallStateRow {
  bool bData;
  bool bConnected;
  ECallGroup eOld;
  ECallEventRule eEvent;
  ECallTypeRule eNew;
  LPCWSTR pszLog;         // logged when the row applies (null: nothing)
  LPCWSTR pszLogNotBoth;  // instead, when the list holds one call (%d: its count)
};

inline constexpr int kCallStateRows = 16;
extern const CCallStateRow g_rgCallStateTable[kCallStateRows];
const CCallStateRow* FindCallStateRow(bool bData, bool bConnected, ECallGroup eOld);

// The combined type of a voice-like call with packet data: 512 when either
// type is 5, else 256 when either is 1 or 9, else 768 when either is 7 or 8,
// else `dwUnchanged`.
DWORD CombinedCallType(DWORD dwOldType, DWORD dwType, DWORD dwUnchanged);

}  // namespace linkwarden
