// The kernel object behind a file handle: a host file descriptor with the
// handle's access, and opening files with the OS's dispositions.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files_internal.h"

namespace host::files {
namespace {

// GENERIC_ALL counts as both reading and writing. An access value with none of these bits answers
// false to both questions: such a file still opens, read-only on the host, but the handle can
// neither read nor write.
bool Writes(DWORD access) { return (access & (GENERIC_WRITE | GENERIC_ALL)) != 0; }
bool Reads(DWORD access) { return (access & (GENERIC_READ | GENERIC_ALL)) != 0; }

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

std::shared_ptr<CFileObject> FailOpen(DWORD error) {
  SetLastError(error);
  return nullptr;
}

// UTIME_OMIT leaves the access time as it is. The result is not checked, so a failed stamp goes
// unreported.
void StampWriteTime(int fd) {
  const struct timespec times[2] = {{0, UTIME_OMIT}, HandsetNow()};
  ::futimens(fd, times);
}

}  // namespace

// Takes over the descriptor but makes no entry in the share table. OpenFile adds that entry, under
// the share lock, once it has found no conflict.
CFileObject::CFileObject(Fd fd, DWORD access) : KIoObject(KType::File), m_fd(std::move(fd)), m_dwAccess(access) {}

// Covers objects that never had a handle, such as one dropped when OpenFile fails. After
// OnLastHandleClosed, or a share conflict, there is no entry left to remove, so RemoveOpen has to
// accept an unknown owner. The descriptor closes after this body, with the members.
CFileObject::~CFileObject() {
  std::lock_guard<std::mutex> guard(ShareLock());
  RemoveOpen(this);
}

void CFileObject::OnLastHandleClosed() {
  bool written;
  {
    // Taking and clearing the flag in its own scope releases m_lock before the share lock is
    // taken; both are leaf locks and must not nest.
    std::lock_guard<std::mutex> guard(m_lock);
    written = m_fWritten;
    m_fWritten = false;
  }
  if (written) StampWriteTime(m_fd.Get());
  // The file counts as closed for share modes now; the descriptor itself goes
  // with the object, once calls still running on other threads have returned.
  std::lock_guard<std::mutex> guard(ShareLock());
  RemoveOpen(this);
}

// Loops over short host reads, so a successful call returns fewer bytes than asked only at end of
// file. A zero-byte read succeeds at once.
BOOL CFileObject::Read(void* buffer, DWORD bytes, DWORD* read) {
  if (!CanRead()) return Fail(ERROR_ACCESS_DENIED);
  auto* out = static_cast<BYTE*>(buffer);
  DWORD done = 0;
  while (done < bytes) {
    const ssize_t n = ::read(m_fd.Get(), out + done, bytes - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      *read = done;
      return Fail(ERROR_READ_FAULT);
    }
    if (n == 0) break;  // end of file: success with what was read
    done += static_cast<DWORD>(n);
  }
  *read = done;
  return TRUE;
}

BOOL CFileObject::Write(const void* buffer, DWORD bytes, DWORD* written) {
  if (!CanWrite()) return Fail(ERROR_ACCESS_DENIED);
  // On a store with a limit, only what still fits is written.
  DWORD fits = bytes;
  if (StoreLimited() && bytes > 0) {
    struct stat st;
    const off_t position = ::lseek(m_fd.Get(), 0, SEEK_CUR);
    if (position < 0 || ::fstat(m_fd.Get(), &st) != 0) return Fail(ErrorFromErrno(errno));
    const uint64_t end = static_cast<uint64_t>(position) + bytes;
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    // With size 100, position 90 and 30 bytes, the end is 120 and the growth 20. If only 5 bytes
    // of room are granted, the shortfall is 15 and 15 bytes fit: 10 over old data and 5 new.
    const uint64_t growth = end > size ? end - size : 0;  // a gap before the bytes counts too
    const uint64_t room = TakeStoreRoom(growth);
    const uint64_t shortfall = growth - room;
    // Possible with a gap: size 100, position 150 and 30 bytes need 80. With 40 granted, the
    // shortfall of 40 exceeds the 30 bytes, so not even the first one fits.
    if (shortfall >= bytes) {
      GiveStoreRoom(room);  // nothing is written, the file does not grow
      fits = 0;
    } else {
      fits = bytes - static_cast<DWORD>(shortfall);
    }
  }
  const auto* in = static_cast<const BYTE*>(buffer);
  DWORD done = 0;
  while (done < fits) {
    const ssize_t n = ::write(m_fd.Get(), in + done, fits - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      *written = done;
      return Fail(errno == ENOSPC || errno == EDQUOT || errno == EFBIG ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
    }
    done += static_cast<DWORD>(n);
  }
  *written = done;
  // A call that put no bytes down must not change the write time at close.
  if (done > 0) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_fWritten = true;
  }
  // The part that fitted stays in the file and is counted in *written, although the call fails.
  if (fits < bytes) return Fail(ERROR_DISK_FULL);
  return TRUE;
}

// Works out the absolute target first and moves only once it is valid, so a refused seek leaves
// the position alone. A target past the end is accepted and does not grow the file by itself.
BOOL CFileObject::Seek(LONGLONG distance, DWORD method, ULONGLONG* position) {
  LONGLONG base;
  switch (method) {
    case FILE_BEGIN:
      base = 0;
      break;
    case FILE_CURRENT:
      base = ::lseek(m_fd.Get(), 0, SEEK_CUR);
      break;
    case FILE_END: {
      struct stat st;
      // A failed fstat becomes -1, so the check after the switch reports it together with a failed
      // lseek.
      base = ::fstat(m_fd.Get(), &st) == 0 ? st.st_size : -1;
      break;
    }
    default:
      return Fail(ERROR_INVALID_PARAMETER);
  }
  if (base < 0) return Fail(ErrorFromErrno(errno));
  LONGLONG target;
  if (__builtin_add_overflow(base, distance, &target)) return Fail(ERROR_INVALID_PARAMETER);
  if (target < 0) return Fail(ERROR_NEGATIVE_SEEK);
  if (::lseek(m_fd.Get(), target, SEEK_SET) < 0) return Fail(ErrorFromErrno(errno));
  *position = static_cast<ULONGLONG>(target);
  return TRUE;
}

BOOL CFileObject::Flush() {
  if (!CanWrite()) return Fail(ERROR_ACCESS_DENIED);
  if (::fsync(m_fd.Get()) != 0) return Fail(ERROR_WRITE_FAULT);
  return TRUE;
}

BOOL CFileObject::Size(ULONGLONG* size) {
  struct stat st;
  if (::fstat(m_fd.Get(), &st) != 0) return Fail(ErrorFromErrno(errno));
  *size = static_cast<ULONGLONG>(st.st_size);
  return TRUE;
}

// Cuts or extends the file to the current position, which itself does not move.
BOOL CFileObject::SetEnd() {
  if (!CanWrite()) return Fail(ERROR_ACCESS_DENIED);
  const off_t position = ::lseek(m_fd.Get(), 0, SEEK_CUR);
  if (position < 0) return Fail(ErrorFromErrno(errno));
  // On a store with a limit, an extension past the room left fails whole.
  uint64_t growth = 0;
  if (StoreLimited()) {
    struct stat st;
    if (::fstat(m_fd.Get(), &st) != 0) return Fail(ErrorFromErrno(errno));
    if (position > st.st_size) growth = static_cast<uint64_t>(position - st.st_size);
    const uint64_t room = TakeStoreRoom(growth);
    if (room < growth) {
      GiveStoreRoom(room);
      return Fail(ERROR_DISK_FULL);
    }
  }
  if (::ftruncate(m_fd.Get(), position) != 0) {
    // Saved first, because GiveStoreRoom may change errno. On a store without a limit, growth is
    // still 0 here.
    const int error = errno;
    GiveStoreRoom(growth);
    return Fail(error == EFBIG || error == ENOSPC ? ERROR_DISK_FULL : ErrorFromErrno(error));
  }
  std::lock_guard<std::mutex> guard(m_lock);
  m_fWritten = true;
  return TRUE;
}

BOOL CFileObject::GetTimes(FILETIME* creation, FILETIME* access, FILETIME* write) {
  struct stat st;
  if (::fstat(m_fd.Get(), &st) != 0) return Fail(ErrorFromErrno(errno));
  // The host keeps no creation time that can be set: the write time stands for it.
  if (creation) *creation = FileTimeOf(st.st_mtim);
  if (access) *access = FileTimeOf(st.st_atim);
  if (write) *write = FileTimeOf(st.st_mtim);
  return TRUE;
}

// The creation time is ignored, and a call that passes only that one succeeds without changing
// anything.
BOOL CFileObject::SetTimes(const FILETIME*, const FILETIME* access, const FILETIME* write) {
  if (!CanWrite()) return Fail(ERROR_ACCESS_DENIED);
  struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
  if (access) times[0] = TimespecOf(*access);
  if (write) times[1] = TimespecOf(*write);
  if (::futimens(m_fd.Get(), times) != 0) return Fail(ErrorFromErrno(errno));
  if (write) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Otherwise closing would replace the caller's time with the current one. A later Write sets
    // the flag again.
    m_fWritten = false;  // the time set stays
  }
  return TRUE;
}

std::shared_ptr<CFileObject> OpenFile(LPCWSTR path, DWORD access, DWORD share, DWORD disposition, DWORD flags,
                                      bool* existed) {
  *existed = false;
  // The range check relies on the five dispositions being consecutive values.
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) return FailOpen(ERROR_INVALID_PARAMETER);
  if (disposition == TRUNCATE_EXISTING && !Writes(access)) return FailOpen(ERROR_INVALID_PARAMETER);
  Resolved r;
  const DWORD error = Resolve(path, NameRule::Plain, &r);
  if (error != ERROR_SUCCESS) return FailOpen(error);
  if (r.isRoot) return FailOpen(ERROR_ACCESS_DENIED);

  const bool truncates = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
  // O_TRUNC is left out on purpose: the contents may go only after the share check, so that a
  // refused open leaves the file intact.
  int mode = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;  // no wait on a special file that slipped in
  if (flags & FILE_FLAG_WRITE_THROUGH) mode |= O_DSYNC;
  // Truncation needs a writable descriptor even for a handle that only reads;
  // the handle's own access is checked on every call.
  if (Writes(access) || truncates) {
    // GENERIC_READ with CREATE_ALWAYS gives O_RDWR, as does reading and writing together;
    // GENERIC_WRITE alone gives O_WRONLY.
    mode |= Reads(access) || !Writes(access) ? O_RDWR : O_WRONLY;
  } else {
    mode |= O_RDONLY;
  }

  Fd fd;
  bool created = false;
  // Another process or thread may create or delete the file between the lookup and the open. Each
  // lost race flips r.exists and tries the other branch, at most three rounds in all.
  for (int attempt = 0; attempt < 3 && !fd.Valid(); ++attempt) {
    if (r.exists) {
      if (S_ISDIR(r.st.st_mode)) return FailOpen(ERROR_ACCESS_DENIED);
      if (disposition == CREATE_NEW) return FailOpen(ERROR_FILE_EXISTS);
      if ((Writes(access) || truncates) && IsReadOnly(r.st)) return FailOpen(ERROR_ACCESS_DENIED);
      fd = Fd(::openat(r.parent.Get(), r.name.c_str(), mode));
      if (!fd.Valid() && errno == ENOENT) {  // gone meanwhile: look again
        r.exists = false;
        continue;
      }
      if (!fd.Valid()) return FailOpen(errno == ELOOP ? ERROR_ACCESS_DENIED : ErrorFromErrno(errno));
      *existed = true;
    } else {
      if (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING) return FailOpen(ERROR_FILE_NOT_FOUND);
      const mode_t perms = (flags & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
      // O_EXCL makes sure that `created` is set only for a file made by this call. The read-only
      // permissions do not hinder this descriptor, only later opens.
      fd = Fd(::openat(r.parent.Get(), r.name.c_str(), mode | O_CREAT | O_EXCL, perms));
      if (!fd.Valid() && errno == EEXIST) {  // made meanwhile: take it as existing
        if (::fstatat(r.parent.Get(), r.name.c_str(), &r.st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(r.st.st_mode) && !S_ISDIR(r.st.st_mode)) return FailOpen(ERROR_ACCESS_DENIED);
        r.exists = true;
        continue;
      }
      if (!fd.Valid()) return FailOpen(ErrorFromErrno(errno));
      created = true;
    }
  }
  if (!fd.Valid()) return FailOpen(ERROR_ACCESS_DENIED);

  struct stat st;
  // Asks the descriptor, not r.st, since the name may have come to mean another file since the
  // lookup. The share table is keyed by this identity.
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return FailOpen(ERROR_ACCESS_DENIED);
  ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);

  auto file = std::make_shared<CFileObject>(std::move(fd), access);
  bool conflict;
  {
    // Check and entry happen under one hold of the lock; otherwise two conflicting opens could
    // both pass.
    std::lock_guard<std::mutex> guard(ShareLock());
    conflict = ShareConflict(IdOf(st), access, share);
    if (!conflict) AddOpen(IdOf(st), access, share, file.get());
  }
  if (conflict) return FailOpen(ERROR_SHARING_VIOLATION);  // the object goes without the lock held

  // An already empty file is not truncated and so keeps its write time.
  if (*existed && truncates && st.st_size != 0) {
    if (::ftruncate(file->m_fd.Get(), 0) != 0) return FailOpen(ErrorFromErrno(errno));
    std::lock_guard<std::mutex> guard(file->m_lock);
    file->m_fWritten = true;
  }
  // Replaces the host clock's times with the handset's. m_fWritten stays false, so a new file
  // closed without a write keeps its creation stamp.
  if (created) {
    const struct timespec now = HandsetNow();
    const struct timespec times[2] = {now, now};
    ::futimens(file->m_fd.Get(), times);
  }
  return file;
}

}  // namespace host::files
