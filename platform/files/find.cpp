// FindFirstFileW/FindNextFileW/FindClose: a search is a kernel object holding
// the entries of one folder that matched the pattern when the search began.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "files_internal.h"

namespace host::files {
namespace {

// Whether `name` matches `pattern` ('*' any run, '?' one character), without
// regard to case. "*.*" matches every name, with or without a dot.
bool WildcardMatch(std::u16string_view pattern, std::u16string_view name) {
  if (pattern == u"*.*") pattern = u"*";
  size_t p = 0, n = 0;
  size_t starP = std::u16string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == u'*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && (pattern[p] == u'?' || towlower(pattern[p]) == towlower(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::u16string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

struct FoundEntry {
  std::string hostName;
  std::u16string name;
  struct stat st;
};

class CFindObject : public KObject {
 public:
  explicit CFindObject(std::vector<FoundEntry> entries) : KObject(KType::FindFile), m_entries(std::move(entries)) {}

  // Fills `data` with the next entry; false when there is none.
  bool Next(WIN32_FIND_DATAW* data) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_next >= m_entries.size()) return false;
    Fill(m_entries[m_next++], data);
    return true;
  }

 private:
  static void Fill(const FoundEntry& entry, WIN32_FIND_DATAW* data) {
    std::memset(data, 0, sizeof *data);
    data->dwFileAttributes = AttributesOf(entry.st);
    data->ftCreationTime = FileTimeOf(entry.st.st_mtim);
    data->ftLastAccessTime = FileTimeOf(entry.st.st_atim);
    data->ftLastWriteTime = FileTimeOf(entry.st.st_mtim);
    if (S_ISREG(entry.st.st_mode)) {
      const auto size = static_cast<uint64_t>(entry.st.st_size);
      data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
      data->nFileSizeLow = static_cast<DWORD>(size);
    }
    data->dwOID = static_cast<DWORD>(entry.st.st_ino);
    // Entries with names of MAX_PATH characters or more were left out of the search.
    std::copy(entry.name.begin(), entry.name.end(), data->cFileName);
    data->cFileName[entry.name.size()] = 0;
  }

  std::mutex m_lock;  // a leaf
  std::vector<FoundEntry> m_entries;
  size_t m_next = 0;
};

// The entries of `dirFd` whose names match `pattern`, in byte order of their names.
std::vector<FoundEntry> List(int dirFd, const std::u16string& pattern) {
  std::vector<FoundEntry> found;
  const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return found;
  DIR* dir = ::fdopendir(listFd);
  if (!dir) {
    ::close(listFd);
    return found;
  }
  while (const dirent* entry = ::readdir(dir)) {
    FoundEntry item;
    item.hostName = entry->d_name;
    if (item.hostName == "." || item.hostName == "..") continue;
    item.name = Widen(item.hostName);
    if (item.name.size() >= MAX_PATH || !WildcardMatch(pattern, item.name)) continue;
    if (::fstatat(dirFd, item.hostName.c_str(), &item.st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // Links and special files are not part of the handset's file system.
    if (!S_ISREG(item.st.st_mode) && !S_ISDIR(item.st.st_mode)) continue;
    found.push_back(std::move(item));
  }
  ::closedir(dir);
  std::sort(found.begin(), found.end(),
            [](const FoundEntry& a, const FoundEntry& b) { return a.hostName < b.hostName; });
  return found;
}

}  // namespace
}  // namespace host::files

using namespace host::files;

extern "C" {

HANDLE FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData) {
  if (!lpFindFileData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  Resolved r;
  const DWORD error = Resolve(lpFileName, NameRule::WildcardsInLast, &r);
  if (error != ERROR_SUCCESS || r.isRoot) {
    SetLastError(error != ERROR_SUCCESS ? error : ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto search = std::make_shared<CFindObject>(List(r.parent.Get(), r.given));
  if (!search->Next(lpFindFileData)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE handle = host::InsertHandle(search);
  SetLastError(ERROR_SUCCESS);
  return handle;
}

BOOL FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData) {
  auto search = host::LookupHandleAs<CFindObject>(hFindFile, host::KType::FindFile);
  if (!search) return FALSE;
  if (!lpFindFileData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!search->Next(lpFindFileData)) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  return TRUE;
}

BOOL FindClose(HANDLE hFindFile) {
  if (!host::LookupHandleAs<CFindObject>(hFindFile, host::KType::FindFile)) return FALSE;
  return CloseHandle(hFindFile);
}

}  // extern "C"
