// Results and notifications reaching the main dialog: the pending call a
// result answers, the script waits they end, and their output lines.
#include "decode.h"
#include "probe_dlg.h"
#include "probe_log.h"
#include "winstr.h"

namespace radioprobe {

// The command id finds the pending call, and the row kept with that call selects the decoding. A
// result without an entry is logged and leaves the script state alone.
void CRadioProbeDlg::OnRilResult(const RilResultRecord& record) {
  RilCallBackEntry* found = nullptr;
  for (RilCallBackEntry& entry : RilCallBackTbl) {
    // The first test keeps a free slot from matching a result whose id equals the free marker.
    if (entry.dwCmdId != kFreeEntry && entry.dwCmdId == static_cast<DWORD>(record.hrCmdID)) {
      found = &entry;
      break;
    }
  }
  if (found == nullptr) {
    WCHAR text[64];
    StringCchPrintfW(text, 64, u"Result Callback not found for %d", record.hrCmdID);
    AddLogLine(text, kTagResult);
    return;
  }
  const int row = static_cast<int>(found->nFunc);
  // The slot is released before anything is logged, as an entry answers one result only.
  found->dwCmdId = kFreeEntry;
  // A result for another row is still logged, but the script goes on waiting.
  if (m_dwScriptState == kScriptWaitResult && m_nWaitingFunc == row) {
    m_dwScriptState = kScriptRunning;
    m_nWaitingFunc = kNoWaitingFunction;
  }
  const char16_t* name = row >= 0 && row < kRilFuncCount ? RilFuncTbl[row].name : u"";
  const DecodedLine line = ResultLine(row, name, record.dwCode, record.lpData, record.cbData);
  AddLogLine(line.line.c_str(), kTagResult);
  if (!line.shortLine.empty()) AddLogLine(line.shortLine.c_str(), kTagError);
}

void CRadioProbeDlg::OnRilNotify(const RilNotifyRecord& record) {
  bool known = false;
  const DecodedLine line = NotifyLine(record.dwCode, record.lpData, record.cbData, &known);
  if (known) {
    // The first wait for this code decides.
    for (const RilWaitEntry& entry : RilWaitList) {
      // Later entries with the same code are not tried, even when this one's value does not match.
      if (entry.dwCode != record.dwCode) continue;
      if (WaitValueMatches(record.dwCode, entry.dwFlag, entry.dwValue, record.lpData, record.cbData) &&
          m_dwScriptState == kScriptWaitNotify) {
        OnWaitSatisfied();
      }
      break;
    }
  }
  // The line is logged whether or not the code is known or awaited.
  AddLogLine(line.line.c_str(), kTagNotify);
  if (!line.shortLine.empty()) AddLogLine(line.shortLine.c_str(), kTagError);
}

}  // namespace radioprobe
