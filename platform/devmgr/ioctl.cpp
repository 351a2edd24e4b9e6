// DeviceIoControl on any handle that carries I/O.
#include "host/kio.h"
#include "windows.h"

// lpBytesReturned goes through as given, NULL included: drivers write the
// returned size only when the caller asked for it.
extern "C" BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuf, DWORD nInBufSize,
                                LPVOID lpOutBuf, DWORD nOutBufSize, LPDWORD lpBytesReturned, LPOVERLAPPED) {
  auto object = std::dynamic_pointer_cast<host::KIoObject>(host::LookupHandle(hDevice));
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if ((lpInBuf == nullptr && nInBufSize != 0) || (lpOutBuf == nullptr && nOutBufSize != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return object->IoControl(dwIoControlCode, lpInBuf, nInBufSize, lpOutBuf, nOutBufSize, lpBytesReturned);
}
