// Share modes between the handles of this process that have one file open.
#include <algorithm>

#include "files_internal.h"

namespace host::files {
namespace {

// Records each open with its access and share mode, and answers whether a new open or a deletion
// may go ahead. The functions do not lock the table themselves: the caller holds ShareLock()
// across the question and the action that depends on it.
struct OpenEntry {
  FileId id;
  DWORD access;
  DWORD share;
  const void* owner;
};

struct ShareTable {
  std::mutex lock;
  std::vector<OpenEntry> opens;  // guarded by lock
};

ShareTable& Table() {
  static auto* table = new ShareTable;
  return *table;
}

bool Reads(DWORD access) { return (access & (GENERIC_READ | GENERIC_ALL)) != 0; }
bool Writes(DWORD access) { return (access & (GENERIC_WRITE | GENERIC_ALL)) != 0; }

}  // namespace

std::mutex& ShareLock() { return Table().lock; }

bool ShareConflict(const FileId& id, DWORD access, DWORD share) {
  const bool reads = Reads(access), writes = Writes(access);
  // An open that neither reads nor writes (attributes, times) never conflicts.
  if (!reads && !writes) return false;
  for (const OpenEntry& open : Table().opens) {
    if (!(open.id == id)) continue;
    const bool openReads = Reads(open.access), openWrites = Writes(open.access);
    if (!openReads && !openWrites) continue;
    // The test runs both ways. A writer sharing reads admits a reader's access, but if that reader
    // shares only reads, the writer's own access fails the last check.
    if (reads && !(open.share & FILE_SHARE_READ)) return true;
    if (writes && !(open.share & FILE_SHARE_WRITE)) return true;
    if (openReads && !(share & FILE_SHARE_READ)) return true;
    if (openWrites && !(share & FILE_SHARE_WRITE)) return true;
  }
  return false;
}

void AddOpen(const FileId& id, DWORD access, DWORD share, const void* owner) {
  Table().opens.push_back(OpenEntry{id, access, share, owner});
}

void RemoveOpen(const void* owner) {
  auto& opens = Table().opens;
  // The owner pointer is the key, so it must be the one given to AddOpen.
  opens.erase(std::remove_if(opens.begin(), opens.end(), [&](const OpenEntry& e) { return e.owner == owner; }),
              opens.end());
}

bool DeleteAllowed(const FileId& id) {
  for (const OpenEntry& open : Table().opens) {
    // Unlike ShareConflict, this also counts opens that neither read nor write.
    if (open.id == id && !(open.share & FILE_SHARE_DELETE)) return false;
  }
  return true;
}

}  // namespace host::files
