// Toolhelp snapshots of the processes that run.
#include <algorithm>

#include "host/kobject.h"
#include "host/process.h"
#include "process_internal.h"

namespace host::process {
namespace {

// The entries are filled in before the handle is given out and do not change afterwards; a walk
// moves only m_next.
class Snapshot : public KObject {
 public:
  Snapshot() : KObject(KType::Other) {}
  std::vector<PROCESSENTRY32W> m_entries;
  size_t m_next = 0;  // guarded by m_lock
  std::mutex m_lock;
};

PROCESSENTRY32W EntryOf(const RunningProcess& running) {
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  entry.cntUsage = 1;
  entry.th32ProcessID = running.processId;
  entry.cntThreads = 1;
  entry.th32ParentProcessID = running.parentProcessId;
  entry.pcPriClassBase = THREAD_PRIORITY_NORMAL;
  // A longer name is cut to leave room for the terminator: with MAX_PATH at 260, a name of 300
  // units keeps 259 and the terminator goes to index 259.
  const size_t n = std::min(running.exeName.size(), static_cast<size_t>(MAX_PATH - 1));
  std::copy_n(running.exeName.begin(), n, entry.szExeFile);
  entry.szExeFile[n] = u'\0';
  return entry;
}

BOOL Walk(HANDLE hSnapshot, LPPROCESSENTRY32W lppe, bool first) {
  // The cast turns away handles of other object kinds, and the shared pointer keeps the snapshot
  // alive during the walk even if its handle is closed meanwhile.
  auto snapshot = std::dynamic_pointer_cast<Snapshot>(LookupHandle(hSnapshot));
  if (!snapshot) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The copy below writes a whole PROCESSENTRY32W, dwSize included, so a caller that declares less
  // room is refused.
  if (lppe == nullptr || lppe->dwSize < sizeof(PROCESSENTRY32W)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(snapshot->m_lock);
  if (first) snapshot->m_next = 0;
  // At the end m_next stays put, so further Next calls fail alike until a First rewinds; an empty
  // snapshot fails at once.
  if (snapshot->m_next >= snapshot->m_entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  *lppe = snapshot->m_entries[snapshot->m_next++];
  return TRUE;
}

}  // namespace
}  // namespace host::process

using namespace host::process;

extern "C" {

HANDLE CreateToolhelp32Snapshot(DWORD dwFlags, DWORD) {
  auto snapshot = std::make_shared<Snapshot>();
  // Without this flag the caller still gets a handle, but to a snapshot with no entries.
  if (dwFlags & TH32CS_SNAPPROCESS) {
    for (const RunningProcess& running : Running()) snapshot->m_entries.push_back(EntryOf(running));
  }
  return host::InsertHandle(snapshot);
}

BOOL CloseToolhelp32Snapshot(HANDLE hSnapshot) {
  if (!std::dynamic_pointer_cast<Snapshot>(host::LookupHandle(hSnapshot))) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return CloseHandle(hSnapshot);
}

BOOL Process32FirstW(HANDLE hSnapshot, LPPROCESSENTRY32W lppe) { return Walk(hSnapshot, lppe, true); }
BOOL Process32NextW(HANDLE hSnapshot, LPPROCESSENTRY32W lppe) { return Walk(hSnapshot, lppe, false); }
BOOL Process32First(HANDLE hSnapshot, LPPROCESSENTRY32W lppe) { return Walk(hSnapshot, lppe, true); }
BOOL Process32Next(HANDLE hSnapshot, LPPROCESSENTRY32W lppe) { return Walk(hSnapshot, lppe, false); }

}  // extern "C"
