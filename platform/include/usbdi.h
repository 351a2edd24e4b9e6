// The USB host stack of the handset OS as a client driver sees it.
//
// A client driver is a module in the module folder that exports
//
//   BOOL USBDeviceAttach(USB_HANDLE hDevice, LPCUSB_FUNCS lpUsbFuncs, LPCUSB_INTERFACE lpInterface,
//                        LPCWSTR szUniqueDriverId, LPBOOL fAcceptControl,
//                        LPCUSB_DRIVER_SETTINGS lpDriverSettings, DWORD dwUnused);
//   BOOL USBInstallDriver(LPCWSTR szDriverLibFile);     // optional
//   BOOL USBUnInstallDriver(void);                      // optional
//
// Registration. The stack looks for drivers below HKEY_LOCAL_MACHINE
// "Drivers\USB\LoadClients\<device group>\<class group>\<interface group>\<driver name>",
// each such key holding "Dll" (a bare module name). The groups, most specific
// first, all numbers in decimal:
//   device group     "<vendor>_<product>_<release>", "<vendor>_<product>", "<vendor>", "Default"
//   class group      "<class>_<subclass>_<protocol>", "<class>_<subclass>", "<class>", "Default"
//                    (the device descriptor's class)
//   interface group  the same for an interface's class, or "Default"
// A device is first offered to the drivers of keys whose interface group is
// "Default" (lpInterface NULL); when none takes it, each interface is offered to
// the drivers of keys that name its class. "Default\Default\Default" is never
// used. A driver takes the device by setting *fAcceptControl to TRUE and
// returning TRUE; the settings passed carry the fields of the key that matched,
// USB_NO_INFO for every part the key left as "Default" or did not name.
//
// Threads. USBDeviceAttach and the device notifications run on the stack's hub
// thread; transfer completion routines run on its completion thread and must
// only signal (set an event, count); they never wait for the USB.
//
// After USB_CLOSE_DEVICE has been delivered, the device's pipes and transfers
// are gone (calls on them fail) and the stack frees its reference on the
// driver's module.
#pragma once

#include <cstddef>

#include "wintypes.h"
#include "winerror.h"

// ---- standard descriptors and the setup packet (byte-packed, little-endian) ----
#define USB_DEVICE_DESCRIPTOR_TYPE 0x01
#define USB_CONFIGURATION_DESCRIPTOR_TYPE 0x02
#define USB_STRING_DESCRIPTOR_TYPE 0x03
#define USB_INTERFACE_DESCRIPTOR_TYPE 0x04
#define USB_ENDPOINT_DESCRIPTOR_TYPE 0x05

#pragma pack(push, 1)
typedef struct _USB_DEVICE_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  USHORT bcdUSB;
  UCHAR bDeviceClass;
  UCHAR bDeviceSubClass;
  UCHAR bDeviceProtocol;
  UCHAR bMaxPacketSize0;
  USHORT idVendor;
  USHORT idProduct;
  USHORT bcdDevice;
  UCHAR iManufacturer;
  UCHAR iProduct;
  UCHAR iSerialNumber;
  UCHAR bNumConfigurations;
} USB_DEVICE_DESCRIPTOR, *PUSB_DEVICE_DESCRIPTOR;
typedef const USB_DEVICE_DESCRIPTOR* LPCUSB_DEVICE_DESCRIPTOR;
static_assert(sizeof(USB_DEVICE_DESCRIPTOR) == 18, "device descriptor is 18 bytes");
static_assert(offsetof(USB_DEVICE_DESCRIPTOR, idVendor) == 8, "idVendor at 8");

typedef struct _USB_CONFIGURATION_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  USHORT wTotalLength;
  UCHAR bNumInterfaces;
  UCHAR bConfigurationValue;
  UCHAR iConfiguration;
  UCHAR bmAttributes;
  UCHAR MaxPower;
} USB_CONFIGURATION_DESCRIPTOR, *PUSB_CONFIGURATION_DESCRIPTOR;
typedef const USB_CONFIGURATION_DESCRIPTOR* LPCUSB_CONFIGURATION_DESCRIPTOR;
static_assert(sizeof(USB_CONFIGURATION_DESCRIPTOR) == 9, "configuration descriptor is 9 bytes");
static_assert(offsetof(USB_CONFIGURATION_DESCRIPTOR, bmAttributes) == 7, "bmAttributes at 7");

typedef struct _USB_INTERFACE_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  UCHAR bInterfaceNumber;
  UCHAR bAlternateSetting;
  UCHAR bNumEndpoints;
  UCHAR bInterfaceClass;
  UCHAR bInterfaceSubClass;
  UCHAR bInterfaceProtocol;
  UCHAR iInterface;
} USB_INTERFACE_DESCRIPTOR, *PUSB_INTERFACE_DESCRIPTOR;
typedef const USB_INTERFACE_DESCRIPTOR* LPCUSB_INTERFACE_DESCRIPTOR;
static_assert(sizeof(USB_INTERFACE_DESCRIPTOR) == 9, "interface descriptor is 9 bytes");

typedef struct _USB_ENDPOINT_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  UCHAR bEndpointAddress;
  UCHAR bmAttributes;
  USHORT wMaxPacketSize;
  UCHAR bInterval;
} USB_ENDPOINT_DESCRIPTOR, *PUSB_ENDPOINT_DESCRIPTOR;
typedef const USB_ENDPOINT_DESCRIPTOR* LPCUSB_ENDPOINT_DESCRIPTOR;
static_assert(sizeof(USB_ENDPOINT_DESCRIPTOR) == 7, "endpoint descriptor is 7 bytes");
static_assert(offsetof(USB_ENDPOINT_DESCRIPTOR, wMaxPacketSize) == 4, "wMaxPacketSize at 4");

// The 8-byte setup packet of a control transfer.
typedef struct _USB_DEVICE_REQUEST {
  UCHAR bmRequestType;
  UCHAR bRequest;
  USHORT wValue;
  USHORT wIndex;
  USHORT wLength;
} USB_DEVICE_REQUEST, *PUSB_DEVICE_REQUEST;
typedef const USB_DEVICE_REQUEST* LPCUSB_DEVICE_REQUEST;
static_assert(sizeof(USB_DEVICE_REQUEST) == 8, "setup packet is 8 bytes");
static_assert(offsetof(USB_DEVICE_REQUEST, wIndex) == 4, "wIndex at 4");
#pragma pack(pop)

// Endpoint addresses and attributes.
#define USB_ENDPOINT_DIRECTION_MASK 0x80
#define USB_ENDPOINT_NUMBER_MASK 0x0F
#define USB_ENDPOINT_DIRECTION_IN(addr) (((addr) & USB_ENDPOINT_DIRECTION_MASK) != 0)
#define USB_ENDPOINT_DIRECTION_OUT(addr) (((addr) & USB_ENDPOINT_DIRECTION_MASK) == 0)
#define USB_ENDPOINT_TYPE_MASK 0x03
#define USB_ENDPOINT_TYPE_CONTROL 0x00
#define USB_ENDPOINT_TYPE_ISOCHRONOUS 0x01
#define USB_ENDPOINT_TYPE_BULK 0x02
#define USB_ENDPOINT_TYPE_INTERRUPT 0x03

// bmRequestType: direction, type and recipient.
#define USB_REQUEST_HOST_TO_DEVICE 0x00
#define USB_REQUEST_DEVICE_TO_HOST 0x80
#define USB_REQUEST_STANDARD 0x00
#define USB_REQUEST_CLASS 0x20
#define USB_REQUEST_VENDOR 0x40
#define USB_REQUEST_TYPE_MASK 0x60
#define USB_REQUEST_FOR_DEVICE 0x00
#define USB_REQUEST_FOR_INTERFACE 0x01
#define USB_REQUEST_FOR_ENDPOINT 0x02
#define USB_REQUEST_RECIPIENT_MASK 0x1F

// Standard requests and features.
#define USB_REQUEST_GET_STATUS 0x00
#define USB_REQUEST_CLEAR_FEATURE 0x01
#define USB_REQUEST_SET_FEATURE 0x03
#define USB_REQUEST_SET_ADDRESS 0x05
#define USB_REQUEST_GET_DESCRIPTOR 0x06
#define USB_REQUEST_SET_DESCRIPTOR 0x07
#define USB_REQUEST_GET_CONFIGURATION 0x08
#define USB_REQUEST_SET_CONFIGURATION 0x09
#define USB_REQUEST_GET_INTERFACE 0x0A
#define USB_REQUEST_SET_INTERFACE 0x0B
#define USB_FEATURE_ENDPOINT_STALL 0x0000
#define USB_FEATURE_REMOTE_WAKEUP 0x0001

// bmAttributes of a configuration.
#define USB_CONFIG_SELF_POWERED 0x40
#define USB_CONFIG_REMOTE_WAKEUP 0x20

// ---- the device as the stack describes it to a driver ----
// Each record starts with its own size in dwCount. The description stays valid
// until the device's USB_CLOSE_DEVICE notification has returned.
typedef struct _USB_ENDPOINT {
  DWORD dwCount;
  USB_ENDPOINT_DESCRIPTOR Descriptor;
  LPCVOID lpvExtended;  // class-specific descriptors that follow the endpoint, or NULL
} USB_ENDPOINT, *PUSB_ENDPOINT;
typedef const USB_ENDPOINT* LPCUSB_ENDPOINT;

typedef struct _USB_INTERFACE {
  DWORD dwCount;
  USB_INTERFACE_DESCRIPTOR Descriptor;
  LPCVOID lpvExtended;  // class-specific descriptors that follow the interface, or NULL
  LPCUSB_ENDPOINT lpEndpoints;  // Descriptor.bNumEndpoints entries
} USB_INTERFACE, *PUSB_INTERFACE;
typedef const USB_INTERFACE* LPCUSB_INTERFACE;

typedef struct _USB_CONFIGURATION {
  DWORD dwCount;
  USB_CONFIGURATION_DESCRIPTOR Descriptor;
  LPCVOID lpvExtended;  // class-specific descriptors before the first interface, or NULL
  DWORD dwNumInterfaces;  // entries of lpInterfaces
  LPCUSB_INTERFACE lpInterfaces;
} USB_CONFIGURATION, *PUSB_CONFIGURATION;
typedef const USB_CONFIGURATION* LPCUSB_CONFIGURATION;

typedef struct _USB_DEVICE {
  DWORD dwCount;
  USB_DEVICE_DESCRIPTOR Descriptor;
  LPCUSB_CONFIGURATION lpConfigs;  // Descriptor.bNumConfigurations entries
  LPCUSB_CONFIGURATION lpActiveConfig;
} USB_DEVICE, *PUSB_DEVICE;
typedef const USB_DEVICE* LPCUSB_DEVICE;

// What matched when the stack chose the driver (USB_NO_INFO: not part of the match).
#define USB_NO_INFO 0xFFFFFFFFu
typedef struct _USB_DRIVER_SETTINGS {
  DWORD dwCount;
  DWORD dwVendorId;
  DWORD dwProductId;
  DWORD dwReleaseNumber;
  DWORD dwDeviceClass;
  DWORD dwDeviceSubClass;
  DWORD dwDeviceProtocol;
  DWORD dwInterfaceClass;
  DWORD dwInterfaceSubClass;
  DWORD dwInterfaceProtocol;
} USB_DRIVER_SETTINGS, *PUSB_DRIVER_SETTINGS;
typedef const USB_DRIVER_SETTINGS* LPCUSB_DRIVER_SETTINGS;
static_assert(sizeof(USB_DRIVER_SETTINGS) == 40, "driver settings are ten words");

// ---- handles ----
typedef struct UsbDeviceHandle_* USB_HANDLE;
typedef struct UsbPipeHandle_* USB_PIPE;
typedef struct UsbTransferHandle_* USB_TRANSFER;

// Transfer completion routine: runs once the transfer is complete (done, failed
// or aborted), on the stack's completion thread.
typedef DWORD (*LPTRANSFER_NOTIFY_ROUTINE)(LPVOID lpvNotifyParameter);

// Device notification routine, registered by the driver.
typedef BOOL (*LPDEVICE_NOTIFY_ROUTINE)(LPVOID lpvNotifyParameter, DWORD dwCode, LPDWORD* dwInfo1, LPDWORD* dwInfo2,
                                        LPDWORD* dwInfo3, LPDWORD* dwInfo4);
#define USB_CLOSE_DEVICE 1      // the device has left the bus
#define USB_SUSPENDED_DEVICE 2  // the stack suspended the device (system suspend)
#define USB_RESUMED_DEVICE 3    // the stack resumed it (system resume, remote wake-up)

// ---- transfer flags ----
#define USB_OUT_TRANSFER 0x00000000u
#define USB_IN_TRANSFER 0x00000080u
#define USB_NO_WAIT 0x00000100u            // return at once; without it and without a routine the call waits
#define USB_SHORT_TRANSFER_OK 0x00000200u  // an IN transfer may end with fewer bytes than asked

// ---- transfer statuses (lpGetTransferStatus) ----
// 1 to 13 are the bus's own conditions; the rest are the stack's.
#define USB_NO_ERROR 0x00u
#define USB_CRC_ERROR 0x01u
#define USB_BIT_STUFFING_ERROR 0x02u
#define USB_DATA_TOGGLE_MISMATCH_ERROR 0x03u
#define USB_STALL_ERROR 0x04u
#define USB_DEVICE_NOT_RESPONDING_ERROR 0x05u
#define USB_PID_CHECK_FAILURE_ERROR 0x06u
#define USB_UNEXPECTED_PID_ERROR 0x07u
#define USB_DATA_OVERRUN_ERROR 0x08u
#define USB_DATA_UNDERRUN_ERROR 0x09u
#define USB_BUFFER_OVERRUN_ERROR 0x0Cu
#define USB_BUFFER_UNDERRUN_ERROR 0x0Du
#define USB_NOT_COMPLETE_ERROR 0x100u   // asked before the transfer completed
#define USB_CANCELED_ERROR 0x101u       // aborted by the driver
#define USB_DEVICE_GONE_ERROR 0x102u    // the device left the bus while the transfer was pending
#define USB_CLIENT_BUFFER_ERROR 0x103u  // no buffer for a non-empty transfer
// A condition reported by the bus itself (as opposed to the stack's own).
#define USB_IS_BUS_ERROR(status) ((status) >= USB_CRC_ERROR && (status) <= USB_BUFFER_UNDERRUN_ERROR)

// ---- the function table handed to USBDeviceAttach ----
// Calls on a handle that is not (or no longer) valid fail with
// ERROR_INVALID_HANDLE; an issue call on a device that has left the bus fails
// with ERROR_DEVICE_REMOVED. An issue call returns NULL when the transfer could
// not be issued. A table may lack the suspend and resume entries (NULL) when
// the bus offers no selective suspend.
typedef struct _USB_FUNCS {
  DWORD dwCount;  // sizeof(USB_FUNCS)
  DWORD (*lpGetUSBDVersion)(void);
  LPCUSB_DEVICE (*lpGetDeviceInfo)(USB_HANDLE hDevice);
  BOOL (*lpRegisterNotificationRoutine)(USB_HANDLE hDevice, LPDEVICE_NOTIFY_ROUTINE lpNotifyRoutine,
                                        LPVOID lpvNotifyParameter);
  BOOL (*lpUnRegisterNotificationRoutine)(USB_HANDLE hDevice, LPDEVICE_NOTIFY_ROUTINE lpNotifyRoutine,
                                          LPVOID lpvNotifyParameter);
  // GET_DESCRIPTOR on the default pipe (USB_IN_TRANSFER is implied).
  USB_TRANSFER (*lpGetDescriptor)(USB_HANDLE hDevice, LPTRANSFER_NOTIFY_ROUTINE lpStartAddress, LPVOID lpvNotifyParameter,
                                  DWORD dwFlags, UCHAR bType, UCHAR bIndex, WORD wLanguage, WORD wLength,
                                  LPVOID lpvBuffer);
  // Any class or vendor request on the default pipe; the data stage runs in the
  // direction the setup packet's bmRequestType gives, wLength bytes.
  USB_TRANSFER (*lpIssueVendorTransfer)(USB_HANDLE hDevice, LPTRANSFER_NOTIFY_ROUTINE lpStartAddress,
                                        LPVOID lpvNotifyParameter, DWORD dwFlags, LPCUSB_DEVICE_REQUEST lpControlHeader,
                                        LPVOID lpvBuffer, ULONG uBufferPhysicalAddress);
  BOOL (*lpResetDefaultPipe)(USB_HANDLE hDevice);
  USB_PIPE (*lpOpenPipe)(USB_HANDLE hDevice, LPCUSB_ENDPOINT_DESCRIPTOR lpEndpointDescriptor);
  BOOL (*lpAbortPipeTransfers)(USB_PIPE hPipe, DWORD dwFlags);
  BOOL (*lpResetPipe)(USB_PIPE hPipe);
  BOOL (*lpClosePipe)(USB_PIPE hPipe);
  BOOL (*lpIsPipeHalted)(USB_PIPE hPipe, LPBOOL lpbHalted);
  // A control transfer on a control pipe opened with lpOpenPipe; dwBufferSize
  // must equal the setup packet's wLength.
  USB_TRANSFER (*lpIssueControlTransfer)(USB_PIPE hPipe, LPTRANSFER_NOTIFY_ROUTINE lpStartAddress,
                                         LPVOID lpvNotifyParameter, DWORD dwFlags, LPCVOID lpvControlHeader,
                                         DWORD dwBufferSize, LPVOID lpvBuffer, ULONG uBufferPhysicalAddress);
  USB_TRANSFER (*lpIssueBulkTransfer)(USB_PIPE hPipe, LPTRANSFER_NOTIFY_ROUTINE lpStartAddress,
                                      LPVOID lpvNotifyParameter, DWORD dwFlags, DWORD dwBufferSize, LPVOID lpvBuffer,
                                      ULONG uBufferPhysicalAddress);
  USB_TRANSFER (*lpIssueInterruptTransfer)(USB_PIPE hPipe, LPTRANSFER_NOTIFY_ROUTINE lpStartAddress,
                                           LPVOID lpvNotifyParameter, DWORD dwFlags, DWORD dwBufferSize,
                                           LPVOID lpvBuffer, ULONG uBufferPhysicalAddress);
  BOOL (*lpIsTransferComplete)(USB_TRANSFER hTransfer);
  // FALSE for a bad handle; otherwise the bytes moved so far and the status
  // (USB_NOT_COMPLETE_ERROR while the transfer is still pending).
  BOOL (*lpGetTransferStatus)(USB_TRANSFER hTransfer, LPDWORD lpdwBytesTransferred, LPDWORD lpdwError);
  // Ends a pending transfer with USB_CANCELED_ERROR; TRUE also when it had
  // already completed. USB_NO_WAIT: return without waiting for its routine.
  BOOL (*lpAbortTransfer)(USB_TRANSFER hTransfer, DWORD dwFlags);
  // Frees the transfer, aborting it first when it is pending.
  BOOL (*lpCloseTransfer)(USB_TRANSFER hTransfer);
  // Selective suspend and resume of the device (the interface names which
  // function asks); FALSE when the bus cannot.
  BOOL (*lpSuspendDevice)(USB_HANDLE hDevice, UCHAR bInterfaceNumber);
  BOOL (*lpResumeDevice)(USB_HANDLE hDevice, UCHAR bInterfaceNumber);
} USB_FUNCS, *PUSB_FUNCS;
typedef const USB_FUNCS* LPCUSB_FUNCS;

// ---- the driver's exports ----
typedef BOOL (*LPUSB_DEVICE_ATTACH)(USB_HANDLE hDevice, LPCUSB_FUNCS lpUsbFuncs, LPCUSB_INTERFACE lpInterface,
                                    LPCWSTR szUniqueDriverId, LPBOOL fAcceptControl,
                                    LPCUSB_DRIVER_SETTINGS lpDriverSettings, DWORD dwUnused);
typedef BOOL (*LPUSB_INSTALL_DRIVER)(LPCWSTR szDriverLibFile);
typedef BOOL (*LPUSB_UNINSTALL_DRIVER)(void);
#define USB_DEVICE_ATTACH_PROC u"USBDeviceAttach"
#define USB_INSTALL_DRIVER_PROC u"USBInstallDriver"
#define USB_UNINSTALL_DRIVER_PROC u"USBUnInstallDriver"

#define USBD_VERSION 0x00010002u
