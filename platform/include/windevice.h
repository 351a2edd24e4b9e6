// The device manager of the handset OS: stream drivers activated from registry
// keys, DeviceIoControl, and the I/O control codes and power records that
// drivers and the power manager exchange.
//
// A stream driver is a module in the module folder that exports, for its
// three-letter prefix PFX (the key's "Prefix" value):
//
//   DWORD_PTR PFX_Init(LPCWSTR pszActiveKey, LPCVOID pvBusContext);  // device context, 0 = failure
//   BOOL      PFX_Deinit(DWORD_PTR hDeviceContext);
//   DWORD_PTR PFX_Open(DWORD_PTR hDeviceContext, DWORD dwAccess, DWORD dwShareMode);  // open context, 0 = failure
//   BOOL      PFX_Close(DWORD_PTR hOpenContext);
//   DWORD     PFX_Read(DWORD_PTR hOpenContext, LPVOID pBuffer, DWORD cbBuffer);        // 0xFFFFFFFF = error
//   DWORD     PFX_Write(DWORD_PTR hOpenContext, LPCVOID pBuffer, DWORD cbBuffer);      // 0xFFFFFFFF = error
//   DWORD     PFX_Seek(DWORD_PTR hOpenContext, LONG lDistance, DWORD dwMoveMethod);    // 0xFFFFFFFF = error
//   BOOL      PFX_IOControl(DWORD_PTR hOpenContext, DWORD dwCode, PBYTE pBufIn, DWORD dwLenIn,
//                           PBYTE pBufOut, DWORD dwLenOut, PDWORD pdwActualOut);
//   void      PFX_PowerUp(DWORD_PTR hDeviceContext);
//   void      PFX_PowerDown(DWORD_PTR hDeviceContext);
//   void      PFX_PreClose(DWORD_PTR hOpenContext);     // optional
//   void      PFX_PreDeinit(DWORD_PTR hDeviceContext);  // optional
//
// Init and Deinit are required; a missing Open makes the device impossible to
// open, a missing Read/Write/Seek/IOControl fails that call. With
// DEVFLAGS_NAKEDENTRIES the names carry no prefix ("Init", "Open", ...).
//
// Contexts are DWORD_PTR, not DWORD: the build is 64-bit and drivers hand their
// record pointers to the device manager as contexts. The seek distance is a
// 32-bit LONG (the OS's `long`); declare it LONG, not `long`.
//
// PFX_Init receives the path of the device's active key below
// HKEY_LOCAL_MACHINE ("Drivers\Active\NN"), as the OS passes it. That key holds
// "Key" (the driver key the device was activated from), "Name" ("PFXn:"),
// "Hnd" (the activation handle as a DWORD), and the values given to
// ActivateDeviceEx (or "ClientInfo" from ActivateDevice).
#pragma once

#include <cstddef>

#include "wintypes.h"
#include "winerror.h"

// ---- I/O control codes ----
#define CTL_CODE(DeviceType, Function, Method, Access) \
  ((DWORD)(((DWORD)(DeviceType) << 16) | ((DWORD)(Access) << 14) | ((DWORD)(Function) << 2) | (DWORD)(Method)))
#define DEVICE_TYPE_FROM_CTL_CODE(code) (((DWORD)(code) & 0xFFFF0000u) >> 16)
#define METHOD_FROM_CTL_CODE(code) ((DWORD)((code) & 3u))

#define METHOD_BUFFERED 0
#define METHOD_IN_DIRECT 1
#define METHOD_OUT_DIRECT 2
#define METHOD_NEITHER 3

#define FILE_ANY_ACCESS 0
#define FILE_READ_ACCESS 0x0001
#define FILE_WRITE_ACCESS 0x0002

#define FILE_DEVICE_BEEP 0x00000001
#define FILE_DEVICE_CD_ROM 0x00000002
#define FILE_DEVICE_CONTROLLER 0x00000004
#define FILE_DEVICE_DISK 0x00000007
#define FILE_DEVICE_FILE_SYSTEM 0x00000009
#define FILE_DEVICE_KEYBOARD 0x0000000b
#define FILE_DEVICE_MOUSE 0x0000000f
#define FILE_DEVICE_NETWORK 0x00000012
#define FILE_DEVICE_NULL 0x00000015
#define FILE_DEVICE_PARALLEL_PORT 0x00000016
#define FILE_DEVICE_PRINTER 0x00000018
#define FILE_DEVICE_SERIAL_PORT 0x0000001b
#define FILE_DEVICE_SCREEN 0x0000001c
#define FILE_DEVICE_SOUND 0x0000001d
#define FILE_DEVICE_UNKNOWN 0x00000022
#define FILE_DEVICE_MODEM 0x0000002b
#define FILE_DEVICE_BATTERY 0x00000029
#define FILE_DEVICE_BUS_EXTENDER 0x0000002a
#define FILE_DEVICE_POWER 0x00000032
#define FILE_DEVICE_HAL 0x00000101
#define FILE_DEVICE_CONSOLE 0x00000102
#define FILE_DEVICE_PSL 0x00000103
#define FILE_DEVICE_SERVICE 0x00000104

// ---- power management of devices ----
#define IOCTL_POWER_CAPABILITIES CTL_CODE(FILE_DEVICE_POWER, 0x400, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_POWER_GET CTL_CODE(FILE_DEVICE_POWER, 0x401, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_POWER_SET CTL_CODE(FILE_DEVICE_POWER, 0x402, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_POWER_QUERY CTL_CODE(FILE_DEVICE_POWER, 0x403, METHOD_BUFFERED, FILE_ANY_ACCESS)
static_assert(IOCTL_POWER_CAPABILITIES == 0x00321000u, "power capabilities code");
static_assert(IOCTL_POWER_GET == 0x00321004u, "power get code");
static_assert(IOCTL_POWER_SET == 0x00321008u, "power set code");
static_assert(IOCTL_POWER_QUERY == 0x0032100Cu, "power query code");

// Device power states, D0 (full on) to D4 (off).
typedef enum _CEDEVICE_POWER_STATE {
  PwrDeviceUnspecified = -1,
  D0 = 0,
  D1 = 1,
  D2 = 2,
  D3 = 3,
  D4 = 4,
  PwrDeviceMaximum = 5
} CEDEVICE_POWER_STATE, *PCEDEVICE_POWER_STATE;
static_assert(sizeof(CEDEVICE_POWER_STATE) == 4, "a device power state is 32 bits");

#define DX_MASK(d) (0x01u << (d))
#define VALID_DX(d) ((d) > PwrDeviceUnspecified && (d) < PwrDeviceMaximum)

// What a driver answers to IOCTL_POWER_CAPABILITIES: masks of DX_MASK bits,
// then per state the power drawn (mW) and the latency to D0 (ms).
typedef struct _POWER_CAPABILITIES {
  UCHAR DeviceDx;
  UCHAR WakeFromDx;
  UCHAR InrushDx;
  DWORD Power[5];
  DWORD Latency[5];
  DWORD Flags;
} POWER_CAPABILITIES, *PPOWER_CAPABILITIES;
static_assert(sizeof(POWER_CAPABILITIES) == 48, "POWER_CAPABILITIES is 48 bytes");
static_assert(offsetof(POWER_CAPABILITIES, Power) == 4, "power table at 4");
static_assert(offsetof(POWER_CAPABILITIES, Latency) == 24, "latency table at 24");
static_assert(offsetof(POWER_CAPABILITIES, Flags) == 44, "flags at 44");

#define POWER_CAP_PARENT 0x00000001

// ---- process notices to drivers ----
// Sent to every handle a process holds open on a device when that process ends.
#define IOCTL_PSL_NOTIFY CTL_CODE(FILE_DEVICE_PSL, 255, METHOD_NEITHER, FILE_ANY_ACCESS)
static_assert(IOCTL_PSL_NOTIFY == 0x010303FFu, "process notice code");

#define DLL_PROCESS_EXITING 4

// The input of IOCTL_PSL_NOTIFY. dwSize is sizeof(DEVICE_PSL_NOTIFY), 24 in
// this 64-bit build (the handles are native).
typedef struct _DEVICE_PSL_NOTIFY {
  DWORD dwSize;
  DWORD dwFlags;  // DLL_PROCESS_EXITING
  HANDLE hProc;   // the process id as a handle value
  HANDLE hThread;
} DEVICE_PSL_NOTIFY, *PDEVICE_PSL_NOTIFY;
static_assert(sizeof(DEVICE_PSL_NOTIFY) == 24, "DEVICE_PSL_NOTIFY carries native handles");
static_assert(offsetof(DEVICE_PSL_NOTIFY, hProc) == 8, "process at 8");

// ---- activation ----
// Values of a driver key's "Flags".
#define DEVFLAGS_NONE 0x00000000
#define DEVFLAGS_UNLOAD 0x00000001         // accepted, not acted on
#define DEVFLAGS_LOADLIBRARY 0x00000002    // accepted; modules are always loaded the same way
#define DEVFLAGS_NOLOAD 0x00000004         // the builtin start skips the key
#define DEVFLAGS_NAKEDENTRIES 0x00000008   // entry points carry no prefix
#define DEVFLAGS_BOOTPHASE_1 0x00001000    // accepted, not acted on

// One registry value that ActivateDeviceEx adds to the device's active key.
typedef struct _REGINI {
  LPCWSTR lpszVal;
  LPBYTE pData;
  DWORD dwLen;
  DWORD dwType;
} REGINI, *LPREGINI;
typedef const REGINI* LPCREGINI;

// What GetDeviceInformationByDeviceHandle reports.
typedef struct _DEVMGR_DEVICE_INFORMATION {
  DWORD dwSize;                 // sizeof(DEVMGR_DEVICE_INFORMATION)
  HANDLE hDevice;               // the activation handle
  HANDLE hParentDevice;         // always NULL here
  WCHAR szLegacyName[6];        // "PFXn:" (empty for a device without a prefix)
  WCHAR szDeviceKey[MAX_PATH];  // the driver key
  WCHAR szDeviceName[MAX_PATH]; // "PFXn:"
  WCHAR szBusName[MAX_PATH];    // empty
} DEVMGR_DEVICE_INFORMATION, *PDEVMGR_DEVICE_INFORMATION;

// Entry points of a stream driver, as the device manager calls them.
typedef DWORD_PTR (*PFN_DRIVER_INIT)(LPCWSTR pszActiveKey, LPCVOID pvBusContext);
typedef BOOL (*PFN_DRIVER_DEINIT)(DWORD_PTR hDeviceContext);
typedef DWORD_PTR (*PFN_DRIVER_OPEN)(DWORD_PTR hDeviceContext, DWORD dwAccess, DWORD dwShareMode);
typedef BOOL (*PFN_DRIVER_CLOSE)(DWORD_PTR hOpenContext);
typedef DWORD (*PFN_DRIVER_READ)(DWORD_PTR hOpenContext, LPVOID pBuffer, DWORD cbBuffer);
typedef DWORD (*PFN_DRIVER_WRITE)(DWORD_PTR hOpenContext, LPCVOID pBuffer, DWORD cbBuffer);
typedef DWORD (*PFN_DRIVER_SEEK)(DWORD_PTR hOpenContext, LONG lDistance, DWORD dwMoveMethod);
typedef BOOL (*PFN_DRIVER_IOCONTROL)(DWORD_PTR hOpenContext, DWORD dwCode, PBYTE pBufIn, DWORD dwLenIn, PBYTE pBufOut,
                                     DWORD dwLenOut, PDWORD pdwActualOut);
typedef void (*PFN_DRIVER_POWER)(DWORD_PTR hDeviceContext);
typedef void (*PFN_DRIVER_PRECLOSE)(DWORD_PTR hOpenContext);
typedef void (*PFN_DRIVER_PREDEINIT)(DWORD_PTR hDeviceContext);

extern "C" {

// Activates the driver whose key is lpszDevKey (below HKEY_LOCAL_MACHINE): reads
// "Dll" (a bare module name), "Prefix" (three characters), "Index" (when absent,
// the first free index from 1), "Flags"; loads the module, binds its entry
// points, creates the active key, calls PFX_Init with it and pvParam, and names
// the device "PFXn:" for CreateFileW. Returns the activation handle, or NULL with
// the last error (the module's or the driver's error, ERROR_ALREADY_EXISTS for a
// name in use, ERROR_INVALID_PARAMETER for a bad key). A failed activation
// leaves no device, no name and no active key behind, and frees the module.
HANDLE ActivateDeviceEx(LPCWSTR lpszDevKey, LPCREGINI lpRegEnts, DWORD cRegEnts, LPVOID pvParam);
// The same, with dwClientInfo stored as "ClientInfo" in the active key.
HANDLE ActivateDevice(LPCWSTR lpszDevKey, DWORD dwClientInfo);
// Refuses new opens, lets the driver wake its callers (PreClose, PreDeinit),
// waits for calls in progress, closes every handle still open (PFX_Close), then
// PFX_Deinit; removes the name and the active key and frees the module. A handle
// that stays open afterwards fails every call with ERROR_DEVICE_REMOVED.
BOOL DeactivateDevice(HANDLE hDevice);

BOOL GetDeviceInformationByDeviceHandle(HANDLE hDevice, PDEVMGR_DEVICE_INFORMATION pdi);

// An I/O control on any handle that carries I/O (device, file, serial port).
// lpBytesReturned may be NULL; lpOverlapped is ignored.
BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuf, DWORD nInBufSize, LPVOID lpOutBuf,
                     DWORD nOutBufSize, LPDWORD lpBytesReturned, LPOVERLAPPED lpOverlapped);

}  // extern "C"
