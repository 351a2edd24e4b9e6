// A stream driver for the device manager's tests: records every call and
// echoes what is written to it.
#include "testdrv.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>

#include "host/module.h"

namespace {

// Guards the log, the count of blocked reads, the queues of the opens, the woken flags and the
// power state.
std::mutex g_lock;
// Signalled for new log lines, for a read that starts to block and for the wake flags. Waiters
// have different conditions, so every signal goes to all of them and each checks its own.
std::condition_variable g_changed;
std::vector<std::string> g_log;
// Number of TST_Read calls waiting right now; it falls again as they wake.
int g_blockedReads = 0;

// State of one activated device. TST_Init allocates it and returns its address as the device
// context, and TST_Deinit deletes it.
struct DeviceState {
  std::string key;
  bool failOpen = false;
  bool blockRead = false;
  bool woken = false;  // PreDeinit ran
  CEDEVICE_POWER_STATE power = D0;
};

// State of one open, owned from TST_Open to TST_Close. It points to its device without owning it,
// so every open must be closed before TST_Deinit runs.
struct OpenState {
  DeviceState* device;
  std::deque<BYTE> data;
  bool woken = false;  // PreClose ran
};

// Takes g_lock, which is not recursive. Code that already holds the lock must append to g_log
// itself, as TST_PreClose does.
void Log(const std::string& line) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_log.push_back(line);
  g_changed.notify_all();
}

DWORD ReadDword(HKEY key, const char16_t* name) {
  DWORD value = 0;
  DWORD size = sizeof(value);
  DWORD type = 0;
  // A missing value and one of another type both give 0, so a flag left out of the driver key is
  // off.
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS) return 0;
  return type == REG_DWORD ? value : 0;
}

std::u16string ReadString(HKEY key, const char16_t* name) {
  WCHAR text[MAX_PATH] = {};
  DWORD size = sizeof(text) - sizeof(WCHAR);
  DWORD type = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS) return u"";
  return text;
}

std::string Hex(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", p);
  return text;
}

OpenState* AsOpen(DWORD_PTR context) { return reinterpret_cast<OpenState*>(context); }
DeviceState* AsDevice(DWORD_PTR context) { return reinterpret_cast<DeviceState*>(context); }

}  // namespace

extern "C" {

// The active key only names the driver key in its "Key" value, so two lookups are needed before
// the flags can be read. A result of 0 means failure.
HR_MODULE_EXPORT DWORD_PTR TST_Init(LPCWSTR pszActiveKey, LPCVOID pvBusContext) {
  HKEY active = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, pszActiveKey, 0, 0, &active) != ERROR_SUCCESS) return 0;
  const std::u16string key = ReadString(active, u"Key");
  RegCloseKey(active);
  HKEY driver = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, 0, &driver) != ERROR_SUCCESS) return 0;
  auto* device = new DeviceState;
  device->key = host::Narrow(key);
  const bool failInit = ReadDword(driver, u"FailInit") != 0;
  device->failOpen = ReadDword(driver, u"FailOpen") != 0;
  device->blockRead = ReadDword(driver, u"BlockRead") != 0;
  RegCloseKey(driver);
  // Logged before the failure check, so a refused Init also leaves its line.
  Log("Init " + device->key + " " + host::Narrow(pszActiveKey) + " " + Hex(pvBusContext));
  if (failInit) {
    delete device;
    // Set after the logging and the cleanup, so neither can replace the error the caller is to
    // see.
    SetLastError(ERROR_NOT_READY);
    return 0;
  }
  return reinterpret_cast<DWORD_PTR>(device);
}

HR_MODULE_EXPORT BOOL TST_Deinit(DWORD_PTR hDeviceContext) {
  DeviceState* device = AsDevice(hDeviceContext);
  Log("Deinit " + device->key);
  delete device;
  return TRUE;
}

HR_MODULE_EXPORT DWORD_PTR TST_Open(DWORD_PTR hDeviceContext, DWORD dwAccess, DWORD dwShareMode) {
  DeviceState* device = AsDevice(hDeviceContext);
  // Logged before the refusal below, so a failed open shows an Open line without a matching Close.
  Log("Open " + device->key + " " + std::to_string(dwAccess) + " " + std::to_string(dwShareMode));
  if (device->failOpen) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return 0;
  }
  return reinterpret_cast<DWORD_PTR>(new OpenState{device, {}, false});
}

HR_MODULE_EXPORT BOOL TST_Close(DWORD_PTR hOpenContext) {
  OpenState* open = AsOpen(hOpenContext);
  // The line uses the key and the address of the open, so it must be written before the delete.
  Log("Close " + open->device->key + " " + Hex(open));
  delete open;
  return TRUE;
}

HR_MODULE_EXPORT DWORD TST_Read(DWORD_PTR hOpenContext, LPVOID pBuffer, DWORD cbBuffer) {
  OpenState* open = AsOpen(hOpenContext);
  if (open->device->blockRead) {
    std::unique_lock<std::mutex> lock(g_lock);
    ++g_blockedReads;
    g_changed.notify_all();
    // The wait gives up g_lock while it sleeps, which lets TST_PreClose and TST_PreDeinit set
    // their flags. The condition is checked before the first sleep, so a wake that came earlier is
    // not missed.
    g_changed.wait(lock, [&] { return open->woken || open->device->woken; });
    --g_blockedReads;
    // Added while the lock is still held and before the read returns. A caller that waits for the
    // read before it closes the context therefore gets ReadEnd ahead of Close.
    g_log.push_back("ReadEnd " + open->device->key);
    SetLastError(ERROR_OPERATION_ABORTED);
    return 0xFFFFFFFFu;
  }
  DWORD n = 0;
  auto* out = static_cast<BYTE*>(pBuffer);
  std::lock_guard<std::mutex> guard(g_lock);
  // Stops at the buffer size or at the end of the queue, whichever comes first. An empty queue
  // gives 0 bytes, which is a success and not an error.
  while (n < cbBuffer && !open->data.empty()) {
    out[n++] = open->data.front();
    open->data.pop_front();
  }
  return n;
}

HR_MODULE_EXPORT DWORD TST_Write(DWORD_PTR hOpenContext, LPCVOID pBuffer, DWORD cbBuffer) {
  OpenState* open = AsOpen(hOpenContext);
  const auto* in = static_cast<const BYTE*>(pBuffer);
  std::lock_guard<std::mutex> guard(g_lock);
  open->data.insert(open->data.end(), in, in + cbBuffer);
  return cbBuffer;
}

HR_MODULE_EXPORT DWORD TST_Seek(DWORD_PTR hOpenContext, LONG lDistance, DWORD dwMoveMethod) {
  Log("Seek " + AsOpen(hOpenContext)->device->key + " " + std::to_string(lDistance) + " " +
      std::to_string(dwMoveMethod));
  if (lDistance < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return 0xFFFFFFFFu;
  }
  // The result is the distance itself. The move method is only logged, and the queue of written
  // data is not touched.
  return static_cast<DWORD>(lDistance);
}

HR_MODULE_EXPORT BOOL TST_IOControl(DWORD_PTR hOpenContext, DWORD dwCode, PBYTE pBufIn, DWORD dwLenIn, PBYTE pBufOut,
                                    DWORD dwLenOut, PDWORD pdwActualOut) {
  OpenState* open = AsOpen(hOpenContext);
  DeviceState* device = open->device;
  char code[16];
  std::snprintf(code, sizeof code, "%08X", dwCode);
  Log("IOControl " + device->key + " " + code + " " + std::to_string(dwLenIn) + " " + std::to_string(dwLenOut));
  switch (dwCode) {
    case testdrv::kIoctlReverse:
      if (pBufIn == nullptr || pBufOut == nullptr || dwLenOut < dwLenIn) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
      }
      // For an input of 1 2 3 the first output byte is in[2], which is 3, and the last is in[0].
      // Beyond a single byte the buffers must not overlap, since input would be overwritten before
      // it is read.
      for (DWORD i = 0; i < dwLenIn; ++i) pBufOut[i] = pBufIn[dwLenIn - 1 - i];
      if (pdwActualOut != nullptr) *pdwActualOut = dwLenIn;
      return TRUE;
    case testdrv::kIoctlHasActual:
      if (pBufOut == nullptr || dwLenOut < 1) return FALSE;
      pBufOut[0] = pdwActualOut != nullptr ? 1 : 0;
      if (pdwActualOut != nullptr) *pdwActualOut = 1;
      return TRUE;
    case IOCTL_POWER_CAPABILITIES: {
      if (pBufOut == nullptr || dwLenOut < sizeof(POWER_CAPABILITIES)) return FALSE;
      POWER_CAPABILITIES caps{};
      // One bit for each supported state: D0, D3 and D4 give 1 + 8 + 16 = 0x19.
      caps.DeviceDx = static_cast<UCHAR>(DX_MASK(D0) | DX_MASK(D3) | DX_MASK(D4));
      caps.WakeFromDx = static_cast<UCHAR>(DX_MASK(D3));
      std::memcpy(pBufOut, &caps, sizeof(caps));
      if (pdwActualOut != nullptr) *pdwActualOut = sizeof(caps);
      return TRUE;
    }
    case IOCTL_POWER_SET:
    case IOCTL_POWER_GET: {
      if (pBufOut == nullptr || dwLenOut < sizeof(CEDEVICE_POWER_STATE)) return FALSE;
      std::lock_guard<std::mutex> guard(g_lock);
      // The requested state arrives in the output buffer, not the input. A set stores it first,
      // and then both codes copy the stored state back to the caller.
      if (dwCode == IOCTL_POWER_SET) std::memcpy(&device->power, pBufOut, sizeof(device->power));
      std::memcpy(pBufOut, &device->power, sizeof(device->power));
      if (pdwActualOut != nullptr) *pdwActualOut = sizeof(device->power);
      return TRUE;
    }
    case IOCTL_PSL_NOTIFY: {
      if (pBufIn == nullptr || dwLenIn < sizeof(DEVICE_PSL_NOTIFY)) return FALSE;
      DEVICE_PSL_NOTIFY notice;
      // Copied into a local structure because the input is a plain byte pointer that promises no
      // alignment.
      std::memcpy(&notice, pBufIn, sizeof(notice));
      Log("PSL " + device->key + " " + std::to_string(notice.dwSize) + " " + std::to_string(notice.dwFlags) + " " +
          std::to_string(reinterpret_cast<uintptr_t>(notice.hProc)));
      return TRUE;
    }
    default:
      SetLastError(ERROR_NOT_SUPPORTED);
      return FALSE;
  }
}

HR_MODULE_EXPORT void TST_PowerUp(DWORD_PTR hDeviceContext) { Log("PowerUp " + AsDevice(hDeviceContext)->key); }

HR_MODULE_EXPORT void TST_PowerDown(DWORD_PTR hDeviceContext) { Log("PowerDown " + AsDevice(hDeviceContext)->key); }

// Sets the flag under g_lock, so a reader cannot check its condition, miss the signal and then
// sleep. Readers on other opens wake too, but find their own flags unset and go on waiting.
HR_MODULE_EXPORT void TST_PreClose(DWORD_PTR hOpenContext) {
  OpenState* open = AsOpen(hOpenContext);
  std::lock_guard<std::mutex> guard(g_lock);
  g_log.push_back("PreClose " + open->device->key);
  open->woken = true;
  g_changed.notify_all();
}

HR_MODULE_EXPORT void TST_PreDeinit(DWORD_PTR hDeviceContext) {
  DeviceState* device = AsDevice(hDeviceContext);
  std::lock_guard<std::mutex> guard(g_lock);
  g_log.push_back("PreDeinit " + device->key);
  // Every blocked read checks this flag through its open, so setting it once releases the readers
  // of all opens of the device.
  device->woken = true;
  g_changed.notify_all();
}

HR_MODULE_EXPORT void TestDrv_GetLog(std::vector<std::string>* out) {
  std::lock_guard<std::mutex> guard(g_lock);
  *out = g_log;
}

HR_MODULE_EXPORT void TestDrv_ClearLog() {
  std::lock_guard<std::mutex> guard(g_lock);
  g_log.clear();
}

HR_MODULE_EXPORT bool TestDrv_WaitBlockedReads(int count) {
  std::unique_lock<std::mutex> lock(g_lock);
  // The condition is checked before waiting, so reads that are already blocked satisfy it at once.
  return g_changed.wait_for(lock, std::chrono::seconds(10), [&] { return g_blockedReads >= count; });
}

}  // extern "C"
