// CreateFileW, and the I/O calls that reach every handle that carries I/O
// (files, devices, serial ports) through its KIoObject.
#include "files_internal.h"

namespace {

using host::KIoObject;

// The I/O object behind a handle; null with ERROR_INVALID_HANDLE for a bad
// handle or one that carries no I/O (an event, a thread, a search).
std::shared_ptr<KIoObject> IoOf(HANDLE handle) {
  auto object = host::LookupHandle(handle);
  if (!object) return nullptr;
  auto io = std::dynamic_pointer_cast<KIoObject>(object);
  if (!io) SetLastError(ERROR_INVALID_HANDLE);
  return io;
}

}  // namespace

extern "C" {

HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES,
                   DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE) {
  if (!lpFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const std::u16string name(lpFileName);
  if (host::devices::IsDeviceName(name)) {
    auto device = host::devices::Open(name, dwDesiredAccess, dwShareMode);
    if (!device) return INVALID_HANDLE_VALUE;  // the table or the device set the error
    HANDLE handle = host::InsertHandle(device);
    SetLastError(ERROR_SUCCESS);
    return handle;
  }
  bool existed = false;
  auto file = host::files::OpenFile(lpFileName, dwDesiredAccess, dwShareMode, dwCreationDisposition,
                                    dwFlagsAndAttributes, &existed);
  if (!file) return INVALID_HANDLE_VALUE;
  HANDLE handle = host::InsertHandle(file);
  const bool reportExisting =
      existed && (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS);
  SetLastError(reportExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead, LPOVERLAPPED) {
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
  auto io = IoOf(hFile);
  if (!io) return FALSE;
  if (!lpBuffer && nNumberOfBytesToRead != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD read = 0;
  const BOOL ok = io->Read(lpBuffer, nNumberOfBytesToRead, &read);
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = read > nNumberOfBytesToRead ? nNumberOfBytesToRead : read;
  return ok;
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPOVERLAPPED) {
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = 0;
  auto io = IoOf(hFile);
  if (!io) return FALSE;
  if (!lpBuffer && nNumberOfBytesToWrite != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD written = 0;
  const BOOL ok = io->Write(lpBuffer, nNumberOfBytesToWrite, &written);
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = written > nNumberOfBytesToWrite ? nNumberOfBytesToWrite : written;
  return ok;
}

DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod) {
  auto io = IoOf(hFile);
  if (!io) return INVALID_SET_FILE_POINTER;
  // With a high word the distance is 64 bits: high word, then the low word unsigned.
  const LONGLONG distance =
      lpDistanceToMoveHigh
          ? static_cast<LONGLONG>((static_cast<ULONGLONG>(static_cast<DWORD>(*lpDistanceToMoveHigh)) << 32) |
                                  static_cast<DWORD>(lDistanceToMove))
          : static_cast<LONGLONG>(lDistanceToMove);
  ULONGLONG position = 0;
  if (!io->Seek(distance, dwMoveMethod, &position)) return INVALID_SET_FILE_POINTER;
  if (!lpDistanceToMoveHigh && position > 0xFFFFFFFFull) {
    SetLastError(ERROR_INVALID_PARAMETER);  // the position does not fit the one word asked for
    return INVALID_SET_FILE_POINTER;
  }
  if (lpDistanceToMoveHigh) *lpDistanceToMoveHigh = static_cast<LONG>(static_cast<DWORD>(position >> 32));
  // A low word of 0xFFFFFFFF is a valid answer with a high word: the last error tells.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(position);
}

BOOL SetEndOfFile(HANDLE hFile) {
  auto io = IoOf(hFile);
  if (!io) return FALSE;
  auto file = std::dynamic_pointer_cast<host::files::CFileObject>(io);
  if (!file) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  return file->SetEnd();
}

DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
  auto io = IoOf(hFile);
  if (!io) return INVALID_FILE_SIZE;
  ULONGLONG size = 0;
  if (!io->Size(&size)) return INVALID_FILE_SIZE;
  if (lpFileSizeHigh) *lpFileSizeHigh = static_cast<DWORD>(size >> 32);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size);
}

BOOL FlushFileBuffers(HANDLE hFile) {
  auto io = IoOf(hFile);
  if (!io) return FALSE;
  return io->Flush();
}

}  // extern "C"
