// Results and notifications reaching the main dialog: the pending call a
// result answers, the script waits they end, and their output lines.
#include "probe_dlg.h"
#include "probe_log.h"
#include "winstr.h"

namespace radioprobe {

namespace {

std::u16string Format(const char16_t* format, ...) {
  WCHAR text[512];
  va_list args;
  va_start(args, format);
  StringCchVPrintfW(text, 512, format, args);
  va_end(args);
  return text;
}

bool KnownNotification(DWORD code) {
  for (int row = 0; row < kRilNotifyCount; ++row) {
    if (RilNotifyTbl[row].code == code) return true;
  }
  return false;
}

}  // namespace

void CRadioProbeDlg::OnRilResult(const RilResultRecord& record) {
  RilCallBackEntry* found = nullptr;
  for (RilCallBackEntry& entry : RilCallBackTbl) {
    if (entry.dwCmdId != kFreeEntry && entry.dwCmdId == static_cast<DWORD>(record.hrCmdID)) {
      found = &entry;
      break;
    }
  }
  if (found == nullptr) {
    AddLogLine(Format(u"Result Callback not found for %d", record.hrCmdID).c_str(), kTagResult);
    return;
  }
  const int row = static_cast<int>(found->nFunc);
  found->dwCmdId = kFreeEntry;
  if (m_dwScriptState == kScriptWaitResult && m_nWaitingFunc == row) {
    m_dwScriptState = kScriptRunning;
    m_nWaitingFunc = kNoWaitingFunction;
  }
  const std::u16string line =
      row >= 0 && row < kRilFuncCount ? Format(u"%d:%s", record.dwCode, RilFuncTbl[row].name) : std::u16string();
  AddLogLine(line.c_str(), kTagResult);
}

void CRadioProbeDlg::OnRilNotify(const RilNotifyRecord& record) {
  const bool known = KnownNotification(record.dwCode);
  const std::u16string line = known ? Format(u"Notification 0x%X", record.dwCode)
                                    : Format(u"Unknown or unsupported notification rxed: 0x%X", record.dwCode);
  if (known) {
    for (const RilWaitEntry& entry : RilWaitList) {
      if (entry.dwCode != record.dwCode) continue;
      bool satisfied = entry.dwFlag == 0;
      if (!satisfied) {
        // The value a notification carries is its first word.
        const BYTE* data = static_cast<const BYTE*>(record.lpData);
        satisfied = data != nullptr && record.cbData >= 4 &&
                    (static_cast<DWORD>(data[0]) | (static_cast<DWORD>(data[1]) << 8) |
                     (static_cast<DWORD>(data[2]) << 16) | (static_cast<DWORD>(data[3]) << 24)) == entry.dwValue;
      }
      if (satisfied && m_dwScriptState == kScriptWaitNotify) OnWaitSatisfied();
      break;
    }
  }
  AddLogLine(line.c_str(), kTagNotify);
}

}  // namespace radioprobe
