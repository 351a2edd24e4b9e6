// The handset's root folder on the host, and host errors as the OS's.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "files_internal.h"
#include "host/files.h"

namespace host::files {
namespace {

// Keeps the one host folder that stands for the handset's file system and opens it for path
// resolution. The path comes from SetRoot or, if none was set by the first use, from the
// environment or a default, and is stored in absolute form so that later changes of the working
// folder do not move it. The folder itself is made only when it is first opened and found missing.
// Host error numbers are translated here too.
struct RootSetting {
  std::mutex lock;  // a leaf
  std::string path;  // absolute once set or first used
};

RootSetting& Setting() {
  // Never freed, so it stays usable while other static objects are being destroyed at exit.
  static auto* setting = new RootSetting;
  return *setting;
}

std::string Absolute(const std::string& path) {
  std::error_code error;
  auto absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.string();
}

}  // namespace

void Fd::Reset() {
  if (m_fd >= 0) ::close(m_fd);
  // Without this a second Reset could close an unrelated file that had been given the same number.
  m_fd = -1;
}

void SetRoot(const std::string& hostPath) {
  auto& s = Setting();
  std::lock_guard<std::mutex> guard(s.lock);
  s.path = Absolute(hostPath);
}

std::string Root() {
  auto& s = Setting();
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.path.empty()) {
    const char* env = std::getenv("HANDSET_ROOT");
    std::string path = env && *env ? env : "handset-root";
    // "%p" stands for the process id: test processes that run side by side
    // each get a handset of their own (log file, saved registry, ...).
    for (size_t at = path.find("%p"); at != std::string::npos; at = path.find("%p", at)) {
      const std::string pid = std::to_string(::getpid());
      path.replace(at, 2, pid);
      // Skips the inserted digits. With process id 42, "root-%p" becomes "root-42" and the search
      // resumes at 5 + 2 = 7.
      at += pid.size();
    }
    s.path = Absolute(path);
  }
  return s.path;
}

Fd OpenRoot() {
  const std::string root = Root();
  Fd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.Valid() && errno == ENOENT) {
    std::error_code error;
    std::filesystem::create_directories(root, error);
    // A failure to create the folder shows up as this second open failing, so callers must test
    // Valid().
    fd = Fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  return fd;
}

std::string HostPath(const std::u16string& handsetPath) {
  Resolved r;
  if (Resolve(handsetPath.c_str(), NameRule::Plain, &r) != ERROR_SUCCESS) return {};
  char link[64];
  // Asks the kernel for the path of the open parent folder, which gives the names as they are on
  // disk. r must stay alive until the link is read, as it owns the descriptor.
  snprintf(link, sizeof link, "/proc/self/fd/%d", r.parent.Get());
  std::error_code error;
  auto folder = std::filesystem::read_symlink(link, error);
  if (error) return {};
  return r.isRoot ? folder.string() : (folder / r.name).string();
}

DWORD ErrorFromErrno(int error) {
  switch (error) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EEXIST:
      // Callers that need ERROR_ALREADY_EXISTS handle EEXIST before calling this.
      return ERROR_FILE_EXISTS;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ELOOP:
    case EROFS:
    case ETXTBSY:
      return ERROR_ACCESS_DENIED;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case EFBIG:
      return ERROR_DISK_FULL;
    default:
      return ERROR_GEN_FAILURE;
  }
}

}  // namespace host::files
