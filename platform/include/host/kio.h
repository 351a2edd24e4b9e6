// Kernel objects that carry I/O (files, stream devices, serial ports), and the
// table of device names ("COM3:", "RIL1:") that CreateFileW opens.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/kobject.h"

namespace host {

// ReadFile, WriteFile, SetFilePointer, DeviceIoControl, FlushFileBuffers and
// GetFileSize reach these. Each fails by default with ERROR_INVALID_FUNCTION
// (or ERROR_NOT_SUPPORTED), as the OS does for an object that lacks the call.
// They run without the kernel lock and may block.
class KIoObject : public KObject {
 public:
  using KObject::KObject;
  virtual BOOL Read(void* buffer, DWORD bytes, DWORD* read);
  virtual BOOL Write(const void* buffer, DWORD bytes, DWORD* written);
  // Returns the new position, or false with the last error set.
  virtual BOOL Seek(LONGLONG distance, DWORD method, ULONGLONG* position);
  virtual BOOL IoControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned);
  virtual BOOL Flush();
  virtual BOOL Size(ULONGLONG* size);
};

// A factory opens one instance of a named device for CreateFileW.
// It returns null with the last error set when the open fails.
using DeviceOpener = std::function<std::shared_ptr<KIoObject>(DWORD access, DWORD share)>;

namespace devices {

// Device names are compared without regard to case, with the trailing colon
// ("COM3:" and "com3:" are one device; "KWD1" is looked up as "KWD1:").
std::u16string Canonical(const std::u16string& name);
// Whether CreateFileW should treat `path` as a device name: a name with no path
// separator that ends in a colon, or a prefix of 3 letters and a digit.
bool IsDeviceName(const std::u16string& path);

// Adds a device name; false if the name is taken.
bool Register(const std::u16string& name, DeviceOpener opener);
void Unregister(const std::u16string& name);
// Opens the named device: null with ERROR_DEV_NOT_EXIST (or the opener's error).
std::shared_ptr<KIoObject> Open(const std::u16string& name, DWORD access, DWORD share);
std::vector<std::u16string> Names();

}  // namespace devices
}  // namespace host
