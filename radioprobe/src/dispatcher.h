// The RIL dispatcher's data: the parameters each row takes, the pending
// asynchronous calls, and the records the proxy callbacks hand the dialog.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

#include "ril.h"
#include "windows.h"

namespace radioprobe {

// ---- parameters ----
enum class ParamKind : BYTE {
  Number,  // 32-bit signed decimal
  Text8,   // each character's low 8 bits, NUL-terminated
  Text16,  // UTF-16, NUL-terminated
};

// One parameter: its prompt label, kind, byte slot in the parameter record
// and (for a text) its field size in bytes, terminator included.
struct ParamSlot {
  const char16_t* label;
  ParamKind kind;
  WORD offset;
  WORD size;
};

// The parameters of one row, in the order they are asked or read, and the
// text logged when a script token cannot be read (with the parameter's
// number for its %d).
struct ParamList {
  const ParamSlot* slots;
  int count;
  const char16_t* tokenError;
  bool promptInScript;  // asked with the prompt also while a script runs
};

inline constexpr size_t kParamRecordBytes = 516;
// The row's parameters (count 0 for a row that takes none).
const ParamList& ParamsOfRow(int row);

// ---- pending asynchronous calls ----
struct RilCallBackEntry {
  DWORD nFunc;      // row of RilFuncTbl
  DWORD dwCmdId;    // what the proxy call returned; kFreeEntry: free
};
inline constexpr DWORD kFreeEntry = 0xFFFFFFFFu;
inline constexpr int kRilCallBackEntries = 60;

// ---- script waits ----
struct RilWaitEntry {
  DWORD dwCode;   // notification code; kFreeEntry: free
  DWORD dwFlag;   // 0: any occurrence
  DWORD dwValue;
};
inline constexpr int kRilWaitEntries = 3;

// ---- what the callbacks hand the dialog ----
struct RilResultRecord {
  DWORD dwCode;
  HRESULT hrCmdID;
  const void* lpData;
  DWORD cbData;
  DWORD_PTR dwParam;
};
struct RilNotifyRecord {
  DWORD dwCode;
  const void* lpData;
  DWORD cbData;
  DWORD_PTR dwParam;
};

// The callbacks registered with RIL_Initialize. On the dialog's own thread
// they send the record at once; from the proxy's threads they hand the
// dialog a copy of the record and its data and wake it, so that the proxy's
// thread never waits for the dialog (which may itself be waiting for the
// proxy, in RIL_Deinitialize).
void RilResultCallback(DWORD dwCode, HRESULT hrCmdID, const void* lpData, DWORD cbData, DWORD_PTR dwParam);
void RilNotifyCallback(DWORD dwCode, const void* lpData, DWORD cbData, DWORD_PTR dwParam);

// The window the callbacks deliver to, and the copies waiting for it.
class CRilInbox {
 public:
  struct Item {
    bool result;
    DWORD dwCode;
    HRESULT hrCmdID;
    std::vector<BYTE> data;
    bool hasData;
    DWORD cbData;
    DWORD_PTR dwParam;
  };

  static CRilInbox& Instance();
  // The main window opens the inbox when it starts and closes it when it is
  // destroyed; copies that still wait are dropped then.
  void Open(HWND hwnd);
  void Close(HWND hwnd);
  HWND Window();
  // Queues a copy and wakes the window; false when no window takes it.
  bool Post(Item item);
  // Takes the oldest copy; false when none waits.
  bool Take(Item* item);

 private:
  std::mutex m_lock;  // innermost
  HWND m_hwnd = nullptr;
  std::deque<Item> m_items;
};

// Posted to the main window when a copy waits in the inbox.
inline constexpr UINT UM_RILINBOX = WM_APP + 0x46;

}  // namespace radioprobe
