// The download driver's records: the one device, its channels (one per
// interface), its images and settings, the driver-wide events, and the
// functions the attach, the state machine and the bulk threads share.
//
// No lock: the state word is atomic; the state-change event (auto reset)
// hands each new state to the state machine; a channel's send-request and
// send-complete events hand its out buffer between the state machine and its
// bulk-out thread, so the buffer is never written while a transfer of it is in
// flight. The device record is written by the attach before any thread starts
// and torn down by the removal after every thread ended.
#pragma once

#include <atomic>

#include <windows.h>
#include <winfile.h>
#include <usbdi.h>

#include "qdlframe.h"

// Trace lines: "VEKQDL <operation>:" followed by the message.
#define QDL_TAG(op) u"VEKQDL " op u":"
#define QDLMSG(op, fmt, ...) NKDbgPrintfW(fmt, QDL_TAG(op), ##__VA_ARGS__)

#define QDL_VERSION_TEXT u"2.3.0.248"
#define QDL_SETTINGS_KEY u"Software\\Halvard Inc\\QDL"
#define QDL_SHUTDOWN_EVENT u"VEK_modem_needs_shutdown"
#define QDL_ATTACHED_EVENT u"VEKQDL_EVENT"

// The second-generation module's download-mode product id.
#define QDL_SECOND_GEN_PRODUCT_ID 0x9010u

#define QDL_OUT_BUFFER_BYTES 0xFFFFu
#define QDL_IN_BUFFER_BYTES 4096u
#define QDL_IMAGE_PATH_CHARS 128u
#define QDL_THREAD_EXIT_WAIT_MS 10000u
#define QDL_PREVIOUS_INSTANCE_TRIES 10u
#define QDL_ERROR_PAUSE_MS 500u
// How long the driver waits for the module's answer to a request (or to the
// end of an image) before it counts the answer as lost.
#define QDL_RESPONSE_TIMEOUT_MS 10000u

// Download states.
enum : DWORD {
  STATE_HELLO = 0,
  STATE_OPEN_AMSS = 1,
  STATE_WRITE_AMSS = 2,
  STATE_OPEN_APPS = 3,
  STATE_WRITE_APPS = 4,
  STATE_OPEN_UQCN = 5,
  STATE_WRITE_UQCN = 6,
  STATE_DONE = 7,
  STATE_DONE_FINAL = 8,
};

// Images in the record's order.
enum : DWORD { QDL_IMAGE_AMSS = 0, QDL_IMAGE_APPS = 1, QDL_IMAGE_UQCN = 2, QDL_IMAGE_COUNT = 3 };

struct QDL_IMAGE {
  WCHAR szPath[QDL_IMAGE_PATH_CHARS];
  HANDLE hFile;  // INVALID_HANDLE_VALUE or NULL when not open
  DWORD dwSize;
};

struct QDL_DEVICE;

struct QDL_CHANNEL {
  QDL_CHANNEL* pNext;
  QDL_CHANNEL* pPrev;
  QDL_DEVICE* pDevice;
  UCHAR bInterface;
  USB_ENDPOINT_DESCRIPTOR inEndpoint;   // bLength 0 when the interface has none
  USB_ENDPOINT_DESCRIPTOR outEndpoint;
  USB_PIPE hInPipe;
  USB_PIPE hOutPipe;
  HANDLE hBulkInThread;
  HANDLE hBulkOutThread;
  HANDLE hCloseEvent;
  HANDLE hReadDoneEvent;
  HANDLE hWriteDoneEvent;
  BYTE* m_pBuffer;  // QDL_OUT_BUFFER_BYTES
  DWORD dwBytesToSend;
  HANDLE hSendRequestEvent;
  HANDLE hSendCompleteEvent;
};

struct QDL_DEVICE {
  USB_HANDLE hDevice;
  LPCUSB_FUNCS lpUsbFuncs;
  std::atomic<DWORD> dwState;
  HANDLE hStateChangeEvent;
  HANDLE hStateMachineThread;
  QDL_IMAGE images[QDL_IMAGE_COUNT];
};

struct QDL_SETTINGS {
  DWORD dwMaximumRetries;
  DWORD dwInThreadPriority;
  DWORD dwOutThreadPriority;
  DWORD dwFailurePrompt;
};

// Driver-wide state.
extern QDL_DEVICE g_QdlDevice;
extern QDL_CHANNEL* g_pHeadChannel;
extern QDL_SETTINGS g_QdlSettings;
extern std::atomic<DWORD> g_dwRetryCount;
extern BOOL g_fSecondGen;
extern BOOL g_fFolderLayout;
extern HANDLE g_hModemNeedsShutdown;
extern HANDLE g_hQdlEvent;
extern HANDLE g_hShutdownRequest;
extern HANDLE g_hDeviceCloseEvent;
extern HANDLE g_hRunning;
extern HANDLE g_hAbort;

// Image lookup (qdlimage.cpp): finds and opens the current carrier's images.
BOOL GetOrloFirmware(QDL_DEVICE* pDevice);
void CloseImages(QDL_DEVICE* pDevice);

// The download (qdlstate.cpp).
DWORD StateMachineThread(LPVOID pChannel);
// A frame taken from a bulk IN transfer.
void ParseAndAddToReadQueue(QDL_CHANNEL* pChannel, const BYTE* pb, DWORD cb);
// The error handling: abort the image, pause, then start over or give up.
void HandleErrorResponse(BOOL fAbortAndPause);

// The bulk threads (qdlusb.cpp).
DWORD BulkInThread(LPVOID pChannel);
DWORD BulkOutThread(LPVOID pChannel);
