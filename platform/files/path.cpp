// Handset paths: splitting, case-insensitive lookup and resolution below the
// root, component by component, without following any symbolic link.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "files_internal.h"

namespace host::files {
namespace {

constexpr size_t kMaxHostName = 255;  // bytes in one host name

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }
bool IsWildcard(char16_t c) { return c == u'*' || c == u'?'; }

// The OS refuses these in a name; '*' and '?' only in a search pattern.
bool IsForbidden(char16_t c) {
  return c < 0x20 || c == u'<' || c == u'>' || c == u'"' || c == u'|';
}

DWORD CheckComponent(const std::u16string& part, bool last, NameRule rule) {
  if (part == u"." || part == u"..") return ERROR_ACCESS_DENIED;  // no way up or around
  for (char16_t c : part) {
    if (c == u':') return last ? ERROR_INVALID_NAME : ERROR_PATH_NOT_FOUND;  // drives, streams
    if (IsForbidden(c)) return ERROR_INVALID_NAME;
    if (IsWildcard(c) && !(last && rule == NameRule::WildcardsInLast)) return ERROR_INVALID_NAME;
  }
  const std::string host = Narrow(part);
  if (Widen(host) != part) return ERROR_INVALID_NAME;  // an unpaired surrogate
  if (host.size() > kMaxHostName) return ERROR_FILENAME_EXCED_RANGE;
  return ERROR_SUCCESS;
}

bool HasWildcard(const std::u16string& part) {
  for (char16_t c : part) {
    if (IsWildcard(c)) return true;
  }
  return false;
}

}  // namespace

DWORD SplitPath(LPCWSTR path, NameRule rule, std::vector<std::u16string>* parts) {
  parts->clear();
  if (!path) return ERROR_INVALID_PARAMETER;
  size_t length = 0;
  while (path[length] != 0) {
    if (++length >= MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
  }
  if (length == 0) return ERROR_PATH_NOT_FOUND;
  std::u16string current;
  for (size_t i = 0; i <= length; ++i) {
    const char16_t c = path[i];
    if (c == 0 || IsSeparator(c)) {
      if (!current.empty()) parts->push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  for (size_t i = 0; i < parts->size(); ++i) {
    const DWORD error = CheckComponent((*parts)[i], i + 1 == parts->size(), rule);
    if (error != ERROR_SUCCESS) {
      parts->clear();
      return error;
    }
  }
  return ERROR_SUCCESS;
}

bool FindEntry(int dirFd, const std::u16string& name, std::string* hostName) {
  const std::string exact = Narrow(name);
  struct stat st;
  if (::fstatat(dirFd, exact.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    *hostName = exact;
    return true;
  }
  const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return false;
  DIR* dir = ::fdopendir(listFd);
  if (!dir) {
    ::close(listFd);
    return false;
  }
  bool found = false;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string candidate = entry->d_name;
    if (candidate == "." || candidate == "..") continue;
    if (!EqualsNoCase(Widen(candidate), name)) continue;
    // Two names that differ only in case: take the first in byte order, so the
    // choice does not depend on the folder's order.
    if (!found || candidate < *hostName) *hostName = candidate;
    found = true;
  }
  ::closedir(dir);
  return found;
}

DWORD Resolve(LPCWSTR path, NameRule rule, Resolved* out) {
  std::vector<std::u16string> parts;
  const DWORD error = SplitPath(path, rule, &parts);
  if (error != ERROR_SUCCESS) return error;
  Fd dir = OpenRoot();
  if (!dir.Valid()) return ERROR_PATH_NOT_FOUND;
  if (parts.empty()) {
    out->isRoot = true;
    out->exists = true;
    out->name.assign(1, '.');  // assign, not = ".": GCC 12 warns falsely on that under sanitizers
    out->given.clear();
    ::fstat(dir.Get(), &out->st);
    out->parent = std::move(dir);
    return ERROR_SUCCESS;
  }
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    std::string host;
    if (!FindEntry(dir.Get(), parts[i], &host)) return ERROR_PATH_NOT_FOUND;
    Fd next(::openat(dir.Get(), host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.Valid()) {
      const int openError = errno;
      struct stat st;
      if (::fstatat(dir.Get(), host.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        return ERROR_ACCESS_DENIED;
      }
      return openError == EACCES ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND;
    }
    dir = std::move(next);
  }
  out->isRoot = false;
  out->given = parts.back();
  out->exists = false;
  out->name = Narrow(out->given);
  if (!(rule == NameRule::WildcardsInLast && HasWildcard(out->given))) {
    std::string host;
    if (FindEntry(dir.Get(), out->given, &host) &&
        ::fstatat(dir.Get(), host.c_str(), &out->st, AT_SYMLINK_NOFOLLOW) == 0) {
      // Links and special files are not part of the handset's file system.
      if (!S_ISREG(out->st.st_mode) && !S_ISDIR(out->st.st_mode)) return ERROR_ACCESS_DENIED;
      out->name = host;
      out->exists = true;
    }
  }
  out->parent = std::move(dir);
  return ERROR_SUCCESS;
}

}  // namespace host::files
