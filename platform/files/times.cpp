// File times: host time stamps as the OS's FILETIME (100 ns since 1601), the
// handset's clock for new and written files, and GetFileTime/SetFileTime.
#include "files_internal.h"
#include "host/clock.h"

namespace host::files {
namespace {

// 369 years with 89 leap days are 134774 days, times 86400 seconds.
constexpr int64_t kSecondsFrom1601To1970 = 11644473600LL;
constexpr int64_t kTicksPerSecond = 10000000LL;

}  // namespace

FILETIME FileTimeOf(const struct timespec& ts) {
  // The epoch shift comes first, so times from 1601 to 1970 stay positive; 1970 itself gives
  // 116444736000000000. Anything finer than 100 ns is dropped.
  int64_t ticks = (static_cast<int64_t>(ts.tv_sec) + kSecondsFrom1601To1970) * kTicksPerSecond + ts.tv_nsec / 100;
  // A time before 1601 would turn into a huge unsigned value in the cast below, so it becomes 0.
  if (ticks < 0) ticks = 0;
  const auto value = static_cast<uint64_t>(ticks);
  return FILETIME{static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

struct timespec TimespecOf(const FILETIME& ft) {
  // The high half is widened before the shift; a 32-bit value cannot be shifted by 32.
  const uint64_t ticks = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  struct timespec ts;
  // The quotient turns signed before the subtraction, so a time before 1970 gives negative seconds
  // while tv_nsec stays within 0 to 999999900.
  ts.tv_sec = static_cast<time_t>(static_cast<int64_t>(ticks / kTicksPerSecond) - kSecondsFrom1601To1970);
  ts.tv_nsec = static_cast<long>((ticks % kTicksPerSecond) * 100);
  return ts;
}

struct timespec HandsetNow() {
  const uint64_t ms = host::clock::SystemTimeNowMs();
  struct timespec ts;
  // The clock's milliseconds count from 1601, hence the same shift as in TimespecOf.
  ts.tv_sec = static_cast<time_t>(static_cast<int64_t>(ms / 1000) - kSecondsFrom1601To1970);
  ts.tv_nsec = static_cast<long>((ms % 1000) * 1000000);
  return ts;
}

}  // namespace host::files

using host::files::CFileObject;

namespace {

// Only an object of another kind gets its error set here; when the lookup itself finds nothing,
// the last error is left as LookupHandle left it.
std::shared_ptr<CFileObject> FileOf(HANDLE handle) {
  auto object = host::LookupHandle(handle);
  if (!object) return nullptr;
  auto file = std::dynamic_pointer_cast<CFileObject>(object);
  if (!file) SetLastError(ERROR_INVALID_HANDLE);
  return file;
}

}  // namespace

extern "C" {

BOOL GetFileTime(HANDLE hFile, LPFILETIME lpCreationTime, LPFILETIME lpLastAccessTime, LPFILETIME lpLastWriteTime) {
  auto file = FileOf(hFile);
  return file ? file->GetTimes(lpCreationTime, lpLastAccessTime, lpLastWriteTime) : FALSE;
}

BOOL SetFileTime(HANDLE hFile, const FILETIME* lpCreationTime, const FILETIME* lpLastAccessTime,
                 const FILETIME* lpLastWriteTime) {
  auto file = FileOf(hFile);
  return file ? file->SetTimes(lpCreationTime, lpLastAccessTime, lpLastWriteTime) : FALSE;
}

}  // extern "C"
