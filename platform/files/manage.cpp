// Whole-file operations: copy, delete, move, attributes, folders.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "files_internal.h"

namespace host::files {
namespace {

// Acts on whole files and folders under the handset root and reports results the OS way, with
// FALSE or an error value plus the last error. A path is first turned into an open parent folder
// descriptor and a host name, and the *at system calls then act on that pair, so the path is not
// walked again. Deleting and moving also consult the table of open handles, under its lock, before
// they touch a file. Copying goes through OpenFile instead, so it works on handles with share
// modes of their own.
BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Resolves a path that must name an existing entry other than the root.
DWORD ResolveExisting(LPCWSTR path, Resolved* r) {
  const DWORD error = Resolve(path, NameRule::Plain, r);
  if (error != ERROR_SUCCESS) return error;
  // Resolve marks the root as existing under the name ".", so it needs its own refusal; otherwise
  // callers would try to delete or rename ".".
  if (r->isRoot) return ERROR_ACCESS_DENIED;
  if (!r->exists) return ERROR_FILE_NOT_FOUND;
  return ERROR_SUCCESS;
}

// Compares device and inode, because an inode number is unique only within one device. A failed
// fstat counts as a different folder, which makes MoveFileW refuse.
bool SameFolder(const Resolved& a, const Resolved& b) {
  struct stat sa, sb;
  return ::fstat(a.parent.Get(), &sa) == 0 && ::fstat(b.parent.Get(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// Renames without replacing an entry that is there (the OS never replaces).
int RenameNoReplace(const Resolved& from, const Resolved& to) {
  if (::renameat2(from.parent.Get(), from.name.c_str(), to.parent.Get(), to.name.c_str(), RENAME_NOREPLACE) == 0) {
    return 0;
  }
  if (errno != EINVAL) return -1;
  // A file system without RENAME_NOREPLACE (or a folder moved into itself).
  struct stat st;
  if (::fstatat(to.parent.Get(), to.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return -1;
  }
  // A folder moved into itself fails here with EINVAL again, and MoveFileW relies on that errno to
  // report access denied.
  return ::renameat(from.parent.Get(), from.name.c_str(), to.parent.Get(), to.name.c_str());
}

BOOL CopyContents(int in, int out) {
  std::vector<BYTE> buffer(64 * 1024);
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(ERROR_READ_FAULT);
    }
    if (n == 0) return TRUE;
    // A write may take fewer bytes than asked. If 65536 bytes were read and the first write takes
    // 40000, the next one starts at offset 40000 with 25536 left.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return Fail(errno == ENOSPC || errno == EDQUOT ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
      }
      done += w;
    }
  }
}

}  // namespace

DWORD AttributesOf(const struct stat& st) {
  // Folders are tested first, so a folder is never reported as read-only, whatever its mode bits
  // say.
  if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  return IsReadOnly(st) ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
}

}  // namespace host::files

using namespace host::files;

extern "C" {

BOOL DeleteFileW(LPCWSTR lpFileName) {
  Resolved r;
  const DWORD error = ResolveExisting(lpFileName, &r);
  if (error != ERROR_SUCCESS) return Fail(error);
  if (S_ISDIR(r.st.st_mode) || IsReadOnly(r.st)) return Fail(ERROR_ACCESS_DENIED);
  // Held until return, so the table cannot change under this lock between the share check and the
  // unlink.
  std::lock_guard<std::mutex> guard(ShareLock());
  if (!DeleteAllowed(IdOf(r.st))) return Fail(ERROR_SHARING_VIOLATION);
  if (::unlinkat(r.parent.Get(), r.name.c_str(), 0) != 0) return Fail(ErrorFromErrno(errno));
  return TRUE;
}

BOOL MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName) {
  Resolved from, to;
  DWORD error = ResolveExisting(lpExistingFileName, &from);
  if (error != ERROR_SUCCESS) return Fail(error);
  error = Resolve(lpNewFileName, NameRule::Plain, &to);
  if (error != ERROR_SUCCESS) return Fail(error);
  if (to.isRoot) return Fail(ERROR_ALREADY_EXISTS);
  if (to.exists) {
    // Only a change of case of the same entry is allowed onto an existing name.
    if (!(IdOf(to.st) == IdOf(from.st)) || to.name != from.name || !SameFolder(from, to)) {
      return Fail(ERROR_ALREADY_EXISTS);
    }
    // Resolve put the name found on disk into to.name, while given holds the caller's spelling.
    // Moving "log.txt" to "LOG.txt" arrives with to.name "log.txt" and leaves this line with
    // "LOG.txt"; if the two spellings are identical there is nothing to rename.
    to.name = host::Narrow(to.given);
    if (to.name == from.name) return TRUE;
  }
  std::lock_guard<std::mutex> guard(ShareLock());
  // Only regular files are checked against open handles; folders go straight to the rename.
  if (S_ISREG(from.st.st_mode) && !DeleteAllowed(IdOf(from.st))) return Fail(ERROR_SHARING_VIOLATION);
  if (RenameNoReplace(from, to) != 0) {
    if (errno == EEXIST || errno == ENOTEMPTY) return Fail(ERROR_ALREADY_EXISTS);
    if (errno == EINVAL) return Fail(ERROR_ACCESS_DENIED);  // a folder into itself
    return Fail(ErrorFromErrno(errno));
  }
  return TRUE;
}

BOOL CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists) {
  bool existed = false;
  auto in = OpenFile(lpExistingFileName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING, 0,
                     &existed);
  if (!in) return FALSE;
  struct stat st;
  if (::fstat(in->HostFd(), &st) != 0) return Fail(ErrorFromErrno(errno));
  auto out = OpenFile(lpNewFileName, GENERIC_WRITE, 0, bFailIfExists ? CREATE_NEW : CREATE_ALWAYS, 0, &existed);
  if (!out) return FALSE;
  if (!CopyContents(in->HostFd(), out->HostFd())) {
    // Saved now because closing the target and deleting it can overwrite the last error.
    const DWORD copyError = GetLastError();
    // The target was opened with share mode 0, and DeleteFileW refuses a file while such an open
    // is in the table, so it has to be closed first.
    out.reset();
    DeleteFileW(lpNewFileName);  // no half copy stays behind
    return Fail(copyError);
  }
  // The copy keeps the original's write time and read-only attribute.
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ::futimens(out->HostFd(), times);
  // Clears the write bits only after the contents are written: 0100444 & 07555 gives 0444, which
  // also drops the file type bits. The descriptor that is already open is not affected by the new
  // mode.
  if (IsReadOnly(st)) ::fchmod(out->HostFd(), st.st_mode & 07555);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

DWORD GetFileAttributesW(LPCWSTR lpFileName) {
  Resolved r;
  const DWORD error = Resolve(lpFileName, NameRule::Plain, &r);
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return INVALID_FILE_ATTRIBUTES;
  }
  if (!r.exists) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  // The root is accepted here, unlike in the calls that go through ResolveExisting, and reports as
  // a folder.
  return AttributesOf(r.st);
}

BOOL SetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes) {
  if (dwFileAttributes == INVALID_FILE_ATTRIBUTES) return Fail(ERROR_INVALID_PARAMETER);
  Resolved r;
  const DWORD error = ResolveExisting(lpFileName, &r);
  if (error != ERROR_SUCCESS) return Fail(error);
  if (S_ISDIR(r.st.st_mode)) return TRUE;  // a folder keeps no attributes here
  // Through a descriptor opened without following links, so a link swapped in
  // meanwhile is not followed out of the root.
  Fd fd(::openat(r.parent.Get(), r.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  // The type is checked again on the descriptor, since the entry may have changed after Resolve
  // looked at it.
  if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  mode_t mode = st.st_mode & 07777;
  if (dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
    // Takes write permission from everyone, while clearing the attribute gives it back to the
    // owner only: 0664 becomes 0444 here and 0644 afterwards.
    mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  } else {
    mode |= S_IWUSR;
  }
  if (::fchmod(fd.Get(), mode) != 0) return Fail(ErrorFromErrno(errno));
  return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES) {
  Resolved r;
  const DWORD error = Resolve(lpPathName, NameRule::Plain, &r);
  if (error != ERROR_SUCCESS) return Fail(error);
  if (r.isRoot || r.exists) return Fail(ERROR_ALREADY_EXISTS);
  if (::mkdirat(r.parent.Get(), r.name.c_str(), 0777) != 0) {
    // ErrorFromErrno would turn EEXIST into ERROR_FILE_EXISTS, which is not the code for folders.
    // This path is reached when the entry appears after Resolve.
    return Fail(errno == EEXIST ? ERROR_ALREADY_EXISTS : ErrorFromErrno(errno));
  }
  return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR lpPathName) {
  Resolved r;
  const DWORD error = ResolveExisting(lpPathName, &r);
  if (error != ERROR_SUCCESS) return Fail(error);
  if (!S_ISDIR(r.st.st_mode)) return Fail(ERROR_DIRECTORY);
  if (::unlinkat(r.parent.Get(), r.name.c_str(), AT_REMOVEDIR) != 0) {
    // POSIX lets a system report a folder that is not empty as either ENOTEMPTY or EEXIST.
    return Fail(errno == ENOTEMPTY || errno == EEXIST ? ERROR_DIR_NOT_EMPTY : ErrorFromErrno(errno));
  }
  return TRUE;
}

}  // extern "C"
