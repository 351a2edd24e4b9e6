// Serial ports: the control block, time-outs, comm events and line control.
//
// A port is opened with CreateFileW("COM3:", ...) and read and written with
// ReadFile/WriteFile. Every call below is an I/O control on the handle (the
// IOCTL_SERIAL_* codes), so it works the same on the host layer's ports and on
// stream drivers that act as serial ports.
//
// ReadFile on a port follows COMMTIMEOUTS:
//  - ReadIntervalTimeout MAXDWORD, both total words 0: returns at once with
//    what has arrived (possibly nothing).
//  - ReadIntervalTimeout and ReadTotalTimeoutMultiplier MAXDWORD, constant
//    between 1 and MAXDWORD-1: returns at once when something has arrived,
//    else waits up to the constant for the first byte and returns what is there.
//  - All five words 0: waits until the buffer is full.
//  - Otherwise: returns when the buffer is full, when the total time-out
//    (multiplier * bytes asked + constant, when either is non-zero) passes, or
//    when more than ReadIntervalTimeout ms (when non-zero) pass between two
//    bytes once the first byte has come. A time-out is a success with fewer bytes.
// Write time-outs are kept; writes never wait.
//
// Closing the last handle from another thread ends a ReadFile or WaitCommEvent
// in progress on it: a read returns what it had read, or fails (as the wait
// does) with ERROR_INVALID_HANDLE.
#pragma once

#include <cstddef>

#include "wintypes.h"
#include "winerror.h"

// ---- the control block ----
typedef struct _DCB {
  DWORD DCBlength;  // sizeof(DCB)
  DWORD BaudRate;
  DWORD fBinary : 1;
  DWORD fParity : 1;
  DWORD fOutxCtsFlow : 1;
  DWORD fOutxDsrFlow : 1;
  DWORD fDtrControl : 2;  // DTR_CONTROL_*
  DWORD fDsrSensitivity : 1;
  DWORD fTXContinueOnXoff : 1;
  DWORD fOutX : 1;
  DWORD fInX : 1;
  DWORD fErrorChar : 1;
  DWORD fNull : 1;
  DWORD fRtsControl : 2;  // RTS_CONTROL_*
  DWORD fAbortOnError : 1;
  DWORD fDummy2 : 17;
  WORD wReserved;
  WORD XonLim;
  WORD XoffLim;
  BYTE ByteSize;  // 5 to 8
  BYTE Parity;    // NOPARITY ...
  BYTE StopBits;  // ONESTOPBIT ...
  char XonChar;
  char XoffChar;
  char ErrorChar;
  char EofChar;
  char EvtChar;  // EV_RXFLAG is raised when this byte arrives
  WORD wReserved1;
} DCB, *LPDCB;
static_assert(sizeof(DCB) == 28, "DCB is 28 bytes");
static_assert(offsetof(DCB, wReserved) == 12, "the flags word is 4 bytes");
static_assert(offsetof(DCB, ByteSize) == 18, "ByteSize at 18");
static_assert(offsetof(DCB, EvtChar) == 25, "EvtChar at 25");

#define CBR_110 110u
#define CBR_300 300u
#define CBR_600 600u
#define CBR_1200 1200u
#define CBR_2400 2400u
#define CBR_4800 4800u
#define CBR_9600 9600u
#define CBR_14400 14400u
#define CBR_19200 19200u
#define CBR_38400 38400u
#define CBR_56000 56000u
#define CBR_57600 57600u
#define CBR_115200 115200u
#define CBR_128000 128000u
#define CBR_256000 256000u

#define NOPARITY 0
#define ODDPARITY 1
#define EVENPARITY 2
#define MARKPARITY 3
#define SPACEPARITY 4

#define ONESTOPBIT 0
#define ONE5STOPBITS 1
#define TWOSTOPBITS 2

#define DTR_CONTROL_DISABLE 0x00
#define DTR_CONTROL_ENABLE 0x01
#define DTR_CONTROL_HANDSHAKE 0x02
#define RTS_CONTROL_DISABLE 0x00
#define RTS_CONTROL_ENABLE 0x01
#define RTS_CONTROL_HANDSHAKE 0x02
#define RTS_CONTROL_TOGGLE 0x03

// ---- time-outs ----
typedef struct _COMMTIMEOUTS {
  DWORD ReadIntervalTimeout;
  DWORD ReadTotalTimeoutMultiplier;
  DWORD ReadTotalTimeoutConstant;
  DWORD WriteTotalTimeoutMultiplier;
  DWORD WriteTotalTimeoutConstant;
} COMMTIMEOUTS, *LPCOMMTIMEOUTS;
static_assert(sizeof(COMMTIMEOUTS) == 20, "COMMTIMEOUTS is five words");


// ---- status ----
typedef struct _COMSTAT {
  DWORD fCtsHold : 1;
  DWORD fDsrHold : 1;
  DWORD fRlsdHold : 1;
  DWORD fXoffHold : 1;
  DWORD fXoffSent : 1;
  DWORD fEof : 1;
  DWORD fTxim : 1;
  DWORD fReserved : 25;
  DWORD cbInQue;   // bytes received and not yet read
  DWORD cbOutQue;  // bytes written and not yet sent
} COMSTAT, *LPCOMSTAT;
static_assert(sizeof(COMSTAT) == 12, "COMSTAT is 12 bytes");

// What IOCTL_SERIAL_GET_COMMSTATUS returns.
typedef struct _SERIAL_DEV_STATUS {
  DWORD Errors;  // CE_* bits
  COMSTAT ComStat;
} SERIAL_DEV_STATUS, *PSERIAL_DEV_STATUS;
static_assert(sizeof(SERIAL_DEV_STATUS) == 16, "SERIAL_DEV_STATUS is 16 bytes");

#define CE_RXOVER 0x0001u
#define CE_OVERRUN 0x0002u
#define CE_RXPARITY 0x0004u
#define CE_FRAME 0x0008u
#define CE_BREAK 0x0010u
#define CE_TXFULL 0x0100u
#define CE_PTO 0x0200u
#define CE_IOE 0x0400u
#define CE_DNS 0x0800u
#define CE_OOP 0x1000u
#define CE_MODE 0x8000u

// Modem status bits (GetCommModemStatus).
#define MS_CTS_ON 0x0010u
#define MS_DSR_ON 0x0020u
#define MS_RING_ON 0x0040u
#define MS_RLSD_ON 0x0080u

// ---- comm events ----
#define EV_RXCHAR 0x0001u
#define EV_RXFLAG 0x0002u
#define EV_TXEMPTY 0x0004u
#define EV_CTS 0x0008u
#define EV_DSR 0x0010u
#define EV_RLSD 0x0020u
#define EV_BREAK 0x0040u
#define EV_ERR 0x0080u
#define EV_RING 0x0100u
#define EV_PERR 0x0200u
#define EV_RX80FULL 0x0400u
#define EV_EVENT1 0x0800u
#define EV_EVENT2 0x1000u
#define EV_POWER 0x2000u

// ---- PurgeComm ----
#define PURGE_TXABORT 0x0001u
#define PURGE_RXABORT 0x0002u
#define PURGE_TXCLEAR 0x0004u
#define PURGE_RXCLEAR 0x0008u

// ---- EscapeCommFunction ----
#define SETXOFF 1u
#define SETXON 2u
#define SETRTS 3u
#define CLRRTS 4u
#define SETDTR 5u
#define CLRDTR 6u
#define SETBREAK 8u
#define CLRBREAK 9u
#define SETIR 10u
#define CLRIR 11u

// ---- properties ----
typedef struct _COMMPROP {
  WORD wPacketLength;
  WORD wPacketVersion;
  DWORD dwServiceMask;
  DWORD dwReserved1;
  DWORD dwMaxTxQueue;
  DWORD dwMaxRxQueue;
  DWORD dwMaxBaud;
  DWORD dwProvSubType;
  DWORD dwProvCapabilities;
  DWORD dwSettableParams;
  DWORD dwSettableBaud;
  WORD wSettableData;
  WORD wSettableStopParity;
  DWORD dwCurrentTxQueue;
  DWORD dwCurrentRxQueue;
  DWORD dwProvSpec1;
  DWORD dwProvSpec2;
  WCHAR wcProvChar[1];
} COMMPROP, *LPCOMMPROP;
static_assert(sizeof(COMMPROP) == 64, "COMMPROP is 64 bytes");
static_assert(offsetof(COMMPROP, wSettableData) == 40, "wSettableData at 40");
static_assert(offsetof(COMMPROP, wcProvChar) == 60, "wcProvChar at 60");

#define SP_SERIALCOMM 0x00000001u
#define PST_RS232 0x00000001u
#define PST_MODEM 0x00000006u
#define BAUD_USER 0x10000000u
#define PCF_DTRDSR 0x0001u
#define PCF_RTSCTS 0x0002u
#define PCF_RLSD 0x0004u
#define PCF_PARITY_CHECK 0x0008u
#define PCF_XONXOFF 0x0010u
#define PCF_SETXCHAR 0x0020u
#define PCF_TOTALTIMEOUTS 0x0040u
#define PCF_INTTIMEOUTS 0x0080u
#define PCF_SPECIALCHARS 0x0100u
#define SP_PARITY 0x0001u
#define SP_BAUD 0x0002u
#define SP_DATABITS 0x0004u
#define SP_STOPBITS 0x0008u
#define SP_HANDSHAKING 0x0010u
#define SP_PARITY_CHECK 0x0020u
#define SP_RLSD 0x0040u
#define DATABITS_5 0x0001u
#define DATABITS_6 0x0002u
#define DATABITS_7 0x0004u
#define DATABITS_8 0x0008u
#define STOPBITS_10 0x0001u
#define STOPBITS_15 0x0002u
#define STOPBITS_20 0x0004u
#define PARITY_NONE 0x0100u
#define PARITY_ODD 0x0200u
#define PARITY_EVEN 0x0400u
#define PARITY_MARK 0x0800u
#define PARITY_SPACE 0x1000u

// ---- the I/O controls behind the calls (device type 0x1B, buffered, any access) ----
#define IOCTL_SERIAL_SET_BREAK_ON 0x001B0004u
#define IOCTL_SERIAL_SET_BREAK_OFF 0x001B0008u
#define IOCTL_SERIAL_SET_DTR 0x001B000Cu
#define IOCTL_SERIAL_CLR_DTR 0x001B0010u
#define IOCTL_SERIAL_SET_RTS 0x001B0014u
#define IOCTL_SERIAL_CLR_RTS 0x001B0018u
#define IOCTL_SERIAL_SET_XOFF 0x001B001Cu
#define IOCTL_SERIAL_SET_XON 0x001B0020u
#define IOCTL_SERIAL_GET_WAIT_MASK 0x001B0024u      // out: DWORD
#define IOCTL_SERIAL_SET_WAIT_MASK 0x001B0028u      // in: DWORD
#define IOCTL_SERIAL_WAIT_ON_MASK 0x001B002Cu       // out: DWORD
#define IOCTL_SERIAL_GET_COMMSTATUS 0x001B0030u     // out: SERIAL_DEV_STATUS
#define IOCTL_SERIAL_GET_MODEMSTATUS 0x001B0034u    // out: DWORD
#define IOCTL_SERIAL_GET_PROPERTIES 0x001B0038u     // out: COMMPROP
#define IOCTL_SERIAL_SET_TIMEOUTS 0x001B003Cu       // in: COMMTIMEOUTS
#define IOCTL_SERIAL_GET_TIMEOUTS 0x001B0040u       // out: COMMTIMEOUTS
#define IOCTL_SERIAL_PURGE 0x001B0044u              // in: DWORD
#define IOCTL_SERIAL_SET_QUEUE_SIZE 0x001B0048u     // in: SERIAL_QUEUE_SIZES
#define IOCTL_SERIAL_IMMEDIATE_CHAR 0x001B004Cu     // in: UCHAR
#define IOCTL_SERIAL_GET_DCB 0x001B0050u            // out: DCB
#define IOCTL_SERIAL_SET_DCB 0x001B0054u            // in: DCB
#define IOCTL_SERIAL_ENABLE_IR 0x001B0058u
#define IOCTL_SERIAL_DISABLE_IR 0x001B005Cu

typedef struct _SERIAL_QUEUE_SIZES {
  DWORD InSize;
  DWORD OutSize;
} SERIAL_QUEUE_SIZES, *PSERIAL_QUEUE_SIZES;
static_assert(sizeof(SERIAL_QUEUE_SIZES) == 8, "SERIAL_QUEUE_SIZES is 8 bytes");

extern "C" {

BOOL GetCommState(HANDLE hFile, LPDCB lpDCB);
// Refuses a baud rate of 0, ByteSize outside 5..8, Parity above SPACEPARITY or
// StopBits above TWOSTOPBITS (ERROR_INVALID_PARAMETER). DTR and RTS follow
// fDtrControl and fRtsControl (ENABLE raises the line, DISABLE drops it).
BOOL SetCommState(HANDLE hFile, LPDCB lpDCB);
BOOL GetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts);
BOOL SetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts);
BOOL GetCommProperties(HANDLE hFile, LPCOMMPROP lpCommProp);

// The handle's event mask. Setting it ends a WaitCommEvent in progress on the
// handle (TRUE with no events) and forgets events not yet reported.
BOOL SetCommMask(HANDLE hFile, DWORD dwEvtMask);
BOOL GetCommMask(HANDLE hFile, LPDWORD lpEvtMask);
// Waits for one of the masked events and reports those that happened. A mask
// of 0 fails with ERROR_INVALID_PARAMETER. EV_RXCHAR is reported while received
// bytes wait to be read. lpOverlapped must be NULL.
BOOL WaitCommEvent(HANDLE hFile, LPDWORD lpEvtMask, LPOVERLAPPED lpOverlapped);

// PURGE_RXABORT and PURGE_TXABORT end reads and writes in progress (a read
// returns what it has); PURGE_RXCLEAR and PURGE_TXCLEAR empty the queues.
BOOL PurgeComm(HANDLE hFile, DWORD dwFlags);
BOOL EscapeCommFunction(HANDLE hFile, DWORD dwFunc);
BOOL SetCommBreak(HANDLE hFile);
BOOL ClearCommBreak(HANDLE hFile);
BOOL GetCommModemStatus(HANDLE hFile, LPDWORD lpModemStat);
BOOL ClearCommError(HANDLE hFile, LPDWORD lpErrors, LPCOMSTAT lpStat);
BOOL SetupComm(HANDLE hFile, DWORD dwInQueue, DWORD dwOutQueue);
BOOL TransmitCommChar(HANDLE hFile, char cChar);

}  // extern "C"
