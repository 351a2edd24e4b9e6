// Channel: the driver's wrapper around one stream device or serial port -
// opened by name (a colon appended when it has none) or as "COM<n>:",
// configured as a serial line, written in whole buffers, read by a receive
// thread that hands every chunk to a callback, with device IOCTLs passed
// through and raw traffic dumped to the debug output.
//
// ChannelLinker joins two channels (EM and EX): the bytes received on either
// are written to the other. Nothing in the driver creates one.
#pragma once

#include <atomic>

#include <windows.h>

// A receive callback: the byte count and the bytes; returns the count taken.
typedef DWORD (*PFN_CHANNEL_DATA)(DWORD cbData, const BYTE* pbData);

#define CHANNEL_NAME_CHARS 100u        // 99 characters and the terminator
#define CHANNEL_TRACE_CHARS 200u
#define CHANNEL_RECV_BUFFER 10240u
#define CHANNEL_DCB_FLAGS 0x6001u      // binary, RTS handshake, abort on error
#define CHANNEL_FRAME_CHAR 0x7E
#define CHANNEL_WRITE_MULTIPLIER 2u
#define CHANNEL_WRITE_CONSTANT_MS 500u
// Raw traffic directions of TraceRawData.
#define CHANNEL_TRACE_MODEM2HOST 0u
#define CHANNEL_TRACE_HOST2MODEM 1u

class Channel {
 public:
  Channel(LPCWSTR pszDevice, DWORD dwBaudRate);
  Channel(int nPort, DWORD dwBaudRate);
  virtual ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Opens and configures the device; with a callback, starts the receive
  // thread that hands it every chunk. The handle, or 0 (the error flag set).
  HANDLE Open(PFN_CHANNEL_DATA pfnCallback);
  // Serial settings, DTR up, time-outs, EV_RXCHAR, both directions purged.
  void ConfigurePort();
  // Stops the receive thread (a cancel that ends its wait, then a join),
  // drops DTR and closes the handle. Safe to call again.
  void Close();
  BOOL IsOpen() const;
  // The callback that ReadData hands chunks to (a linker sets it after the open).
  void SetCallback(PFN_CHANNEL_DATA pfnCallback) { m_pfnCallback = pfnCallback; }
  // Ends a wait for a port event in progress (or the next one) with no event.
  void CancelWait();
  BOOL HasError() const { return m_fError.load(); }

  // The count written, or 0 when the write failed.
  DWORD SendData(DWORD cbData, const BYTE* pbData);
  BOOL WriteData(DWORD cbData, const BYTE* pbData);
  // One wait for a port event and the reads it allows; FALSE to stop.
  BOOL ReadData(DWORD cbBuffer, BYTE* pbBuffer);
  BOOL DeviceIoControl(DWORD dwCode, LPVOID pIn, DWORD cbIn, LPVOID pOut, DWORD cbOut, LPDWORD pcbReturned,
                       LPOVERLAPPED pOverlapped);
  void TraceRawData(DWORD dwDirection, DWORD cbData, const BYTE* pbData);

  // The name the channel opens ("KWD1:", "COM3:").
  void GetDeviceName(WCHAR* pszName, size_t cchName) const;
  HANDLE GetHandle() const { return m_hPort.load(); }
  // Whether a receive thread runs (tests).
  BOOL HasRecvThread() const { return m_hRecvThread != NULL; }

 private:
  static DWORD WINAPI RecvThread(LPVOID pParam);
  void RunRecvLoop();

  std::atomic<PFN_CHANNEL_DATA> m_pfnCallback{nullptr};
  int m_nPort;
  WCHAR m_szDevice[CHANNEL_NAME_CHARS];
  DWORD m_dwBaudRate;
  std::atomic<BOOL> m_fError{FALSE};       // set by a failed open, read or write; never cleared
  std::atomic<HANDLE> m_hPort{INVALID_HANDLE_VALUE};
  std::atomic<BOOL> m_fStopRecv{FALSE};    // the receive thread's cancel
  WCHAR m_szTrace[CHANNEL_TRACE_CHARS];    // used by TraceRawData under m_csTrace
  CRITICAL_SECTION m_csTrace;              // taken alone
  HANDLE m_hRecvThread = NULL;             // owned by the thread that opens and closes the channel
};

class ChannelLinker {
 public:
  ChannelLinker(LPCWSTR pszEM, DWORD dwEMBaud, LPCWSTR pszEX, DWORD dwEXBaud);
  virtual ~ChannelLinker();
  ChannelLinker(const ChannelLinker&) = delete;
  ChannelLinker& operator=(const ChannelLinker&) = delete;

  // The bytes received on EX go to EM and the reverse; 0 without a current linker.
  static DWORD WriteToEM(DWORD cbData, const BYTE* pbData);
  static DWORD WriteToEX(DWORD cbData, const BYTE* pbData);

  BOOL IsLinked() const { return m_hEMThread != NULL && m_hEXThread != NULL; }
  Channel* EM() const { return m_pEM; }
  Channel* EX() const { return m_pEX; }

 private:
  BOOL StartEXThread();  // starts EMThread, which reads EM
  BOOL StartEMThread();  // starts EXThread, which reads EX
  static DWORD WINAPI EMThread(LPVOID pParam);
  static DWORD WINAPI EXThread(LPVOID pParam);
  void ForwardLoop(Channel* pChannel, BYTE* pbBuffer);
  void StopThread(HANDLE* phThread, LPCWSTR pszTimeout);

  Channel* m_pEM = nullptr;
  Channel* m_pEX = nullptr;
  HANDLE m_hEMOpen = NULL;
  HANDLE m_hEXOpen = NULL;
  DWORD m_dwEMBaud;
  DWORD m_dwEXBaud;
  BYTE m_rgbEMBuffer[2048];
  BYTE m_rgbEXBuffer[2048];
  HANDLE m_hEMThread = NULL;
  HANDLE m_hEXThread = NULL;
  std::atomic<BOOL> m_fStop{FALSE};
};

// The current linker that the forwarding callbacks use.
extern std::atomic<ChannelLinker*> g_pChannelLinker;
