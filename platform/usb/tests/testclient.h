// A client driver for the USB stack's tests ("UsbTestClient.dll"): it takes
// the device when told to, registers for the device notices and keeps what the
// stack handed it, so that a test can issue transfers as a driver would.
#pragma once

#include <string>
#include <vector>

#include "usbdi.h"

#define USBTEST_API __attribute__((visibility("default")))

namespace usbtest {

struct Attach {
  bool interfaceLevel;
  UCHAR interfaceNumber;
  USB_DRIVER_SETTINGS settings;
  std::u16string id;
};

// Whether USBDeviceAttach takes the device (default yes).
USBTEST_API void SetAccept(bool accept);
USBTEST_API std::vector<Attach> Attaches();
// The device handle and table of the last attach that took the device (NULL
// once USB_CLOSE_DEVICE arrived).
USBTEST_API USB_HANDLE Device();
USBTEST_API LPCUSB_FUNCS Funcs();
// The notice codes received, in order.
USBTEST_API std::vector<DWORD> Notices();
// While held, the notice routine waits before it records a notice, so that a
// test can act between the removal and the driver's learning of it.
USBTEST_API void HoldNotices(bool hold);
// While held, USBDeviceAttach waits once it has recorded the attach, before it
// registers for the notices, so that a test can remove the device meanwhile.
USBTEST_API void HoldAttach(bool hold);
USBTEST_API void Reset();

}  // namespace usbtest
