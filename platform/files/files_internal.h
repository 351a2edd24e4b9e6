// Internals of the file system area: the root folder, path resolution, the
// share table and the file object.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/kio.h"
#include "windows.h"

namespace host::files {

// An owned file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : m_fd(fd) {}
  ~Fd() { Reset(); }
  Fd(Fd&& other) noexcept : m_fd(other.Release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      Reset();
      m_fd = other.Release();
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int Get() const { return m_fd; }
  bool Valid() const { return m_fd >= 0; }
  int Release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
  }
  void Reset();

 private:
  int m_fd = -1;
};

// Opens the root folder, creating it (and its parents) when missing.
// Invalid with errno set on failure.
Fd OpenRoot();

// The OS's error for a failed host call's errno.
DWORD ErrorFromErrno(int error);

// ---- paths ----

enum class NameRule { Plain, WildcardsInLast };

// Splits a handset path into its components, refusing what cannot name a
// place inside the root. Returns ERROR_SUCCESS or the OS's error.
DWORD SplitPath(LPCWSTR path, NameRule rule, std::vector<std::u16string>* parts);

// A path resolved down to the folder that holds its last component.
struct Resolved {
  Fd parent;               // the folder that holds the last component
  std::string name;        // host name of the last component: the existing entry's, else as given
  std::u16string given;    // the last component as the caller wrote it
  bool isRoot = false;     // the path names the root itself (parent is the root, name ".")
  bool exists = false;     // an entry matches the last component
  struct stat st {};       // that entry (a regular file or a folder)
};

// Resolves `path`: every folder on the way must exist and be a real folder; the
// last component may be missing. Names match without regard to case (an exact
// match wins). Symbolic links and special files are refused (ERROR_ACCESS_DENIED).
DWORD Resolve(LPCWSTR path, NameRule rule, Resolved* out);

// The host name of the entry of `dirFd` that matches `name` without regard to
// case; false when there is none.
bool FindEntry(int dirFd, const std::u16string& name, std::string* hostName);

// ---- share modes ----

// The lock of the share table. Held across the open, delete and rename calls
// that must see the table and the folder agree. A leaf: nothing else (not the
// kernel lock) is taken while holding it.
std::mutex& ShareLock();

struct FileId {
  dev_t dev;
  ino_t ino;
  bool operator==(const FileId& other) const { return dev == other.dev && ino == other.ino; }
};

// Share lock held for all three.
bool ShareConflict(const FileId& id, DWORD access, DWORD share);
void AddOpen(const FileId& id, DWORD access, DWORD share, const void* owner);
void RemoveOpen(const void* owner);
// Whether the file may be deleted or renamed: no open, or every open shares delete.
bool DeleteAllowed(const FileId& id);

inline FileId IdOf(const struct stat& st) { return FileId{st.st_dev, st.st_ino}; }

// The OS's read-only attribute is the host's owner write bit.
inline bool IsReadOnly(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }
DWORD AttributesOf(const struct stat& st);

// ---- times ----
FILETIME FileTimeOf(const struct timespec& ts);
struct timespec TimespecOf(const FILETIME& ft);
// The handset's clock now, as a host time stamp.
struct timespec HandsetNow();

// ---- the room left on the store (store.cpp) ----
bool StoreLimited();
// Takes room for up to `bytes` more; returns how much it got.
uint64_t TakeStoreRoom(uint64_t bytes);
// Gives back room taken for bytes that were not written after all.
void GiveStoreRoom(uint64_t bytes);

// ---- the file object ----

class CFileObject : public KIoObject {
 public:
  CFileObject(Fd fd, DWORD access);
  ~CFileObject() override;

  BOOL Read(void* buffer, DWORD bytes, DWORD* read) override;
  BOOL Write(const void* buffer, DWORD bytes, DWORD* written) override;
  BOOL Seek(LONGLONG distance, DWORD method, ULONGLONG* position) override;
  BOOL Flush() override;
  BOOL Size(ULONGLONG* size) override;
  void OnLastHandleClosed() override;

  BOOL SetEnd();
  int HostFd() const { return m_fd.Get(); }
  BOOL GetTimes(FILETIME* creation, FILETIME* access, FILETIME* write);
  BOOL SetTimes(const FILETIME* creation, const FILETIME* access, const FILETIME* write);

 private:
  bool CanRead() const { return (m_dwAccess & (GENERIC_READ | GENERIC_ALL)) != 0; }
  bool CanWrite() const { return (m_dwAccess & (GENERIC_WRITE | GENERIC_ALL)) != 0; }

  Fd m_fd;  // closed with the object, after every call in progress has ended
  DWORD m_dwAccess;
  std::mutex m_lock;     // guards m_fWritten; a leaf
  bool m_fWritten = false;  // stamp the handset's time as the write time at close

  friend std::shared_ptr<CFileObject> OpenFile(LPCWSTR, DWORD, DWORD, DWORD, DWORD, bool*);
};

// Opens (or creates) the file at `path` as CreateFileW does, without the device
// table. On success *existed tells whether the file was there before.
std::shared_ptr<CFileObject> OpenFile(LPCWSTR path, DWORD access, DWORD share, DWORD disposition, DWORD flags,
                                      bool* existed);

}  // namespace host::files
