// The USB stack's test client driver.
#include "testclient.h"

#include <condition_variable>
#include <mutex>

#include "windows.h"

namespace usbtest {
namespace {

// Guards the globals below. Both holds share g_released, so releasing uses notify_all: a single
// wake-up could go to a waiter whose own flag is still set.
std::mutex g_lock;
bool g_accept = true;
std::vector<Attach> g_attaches;
USB_HANDLE g_device = nullptr;
LPCUSB_FUNCS g_funcs = nullptr;
std::vector<DWORD> g_notices;
bool g_hold = false;
bool g_holdAttach = false;
std::condition_variable g_released;

// The wait gives up g_lock while it sleeps, so HoldNotices can get in and Device() still returns
// the old handle. A close notice clears handle and table together under the lock.
BOOL Notify(LPVOID, DWORD code, LPDWORD*, LPDWORD*, LPDWORD*, LPDWORD*) {
  std::unique_lock lock(g_lock);
  g_released.wait(lock, [] { return !g_hold; });
  g_notices.push_back(code);
  if (code == USB_CLOSE_DEVICE) {
    g_device = nullptr;
    g_funcs = nullptr;
  }
  return TRUE;
}

}  // namespace

void SetAccept(bool accept) {
  std::lock_guard lock(g_lock);
  g_accept = accept;
}

std::vector<Attach> Attaches() {
  std::lock_guard lock(g_lock);
  return g_attaches;
}

USB_HANDLE Device() {
  std::lock_guard lock(g_lock);
  return g_device;
}

LPCUSB_FUNCS Funcs() {
  std::lock_guard lock(g_lock);
  return g_funcs;
}

std::vector<DWORD> Notices() {
  std::lock_guard lock(g_lock);
  return g_notices;
}

void HoldNotices(bool hold) {
  std::lock_guard lock(g_lock);
  g_hold = hold;
  g_released.notify_all();
}

void HoldAttach(bool hold) {
  std::lock_guard lock(g_lock);
  g_holdAttach = hold;
  g_released.notify_all();
}

void Reset() {
  std::lock_guard lock(g_lock);
  g_hold = false;
  g_holdAttach = false;
  g_released.notify_all();
  g_accept = true;
  g_attaches.clear();
  g_notices.clear();
  g_device = nullptr;
  g_funcs = nullptr;
}

}  // namespace usbtest

extern "C" USBTEST_API BOOL USBDeviceAttach(USB_HANDLE hDevice, LPCUSB_FUNCS lpUsbFuncs, LPCUSB_INTERFACE lpInterface,
                                            LPCWSTR szUniqueDriverId, LPBOOL fAcceptControl,
                                            LPCUSB_DRIVER_SETTINGS lpDriverSettings, DWORD) {
  using namespace usbtest;
  std::unique_lock lock(g_lock);
  // Recorded before the hold and before the accept check, so a refused attach is listed too. A
  // null lpInterface gives interfaceLevel false and number 0.
  g_attaches.push_back({lpInterface != nullptr, lpInterface != nullptr ? lpInterface->Descriptor.bInterfaceNumber : UCHAR(0),
                        *lpDriverSettings, szUniqueDriverId});
  g_released.wait(lock, [] { return !g_holdAttach; });
  *fAcceptControl = FALSE;
  // Read after the hold, so a SetAccept made while the attach waits still decides it. Handle and
  // table are published once registration has succeeded; on a refusal both keep their earlier
  // values.
  if (!g_accept) return FALSE;
  if (!lpUsbFuncs->lpRegisterNotificationRoutine(hDevice, Notify, nullptr)) return FALSE;
  g_device = hDevice;
  g_funcs = lpUsbFuncs;
  *fAcceptControl = TRUE;
  return TRUE;
}
