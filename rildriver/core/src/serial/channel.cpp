// Channel and ChannelLinker. Every diagnostic goes to the debug output.
#include "serial/channel.h"

#include <cstdio>
#include <cstring>

#include <winserial.h>

#include "drvthread.h"

// Drives serial ports, either one alone or two bridged so that bytes arriving on one are written
// to the other. A Channel opens and sets up its port, then hands each received chunk to a
// callback, from its own receive thread or from the thread that calls ReadData. ChannelLinker
// opens two channels without receive threads, crosses their callbacks and runs one forwarding
// thread per port. The callbacks carry no context, so they find the linker through this pointer,
// set before the threads start. Stopping keeps one order: stop flag, cancelled wait, join, closed
// handle.
std::atomic<ChannelLinker*> g_pChannelLinker{nullptr};

namespace {

constexpr DWORD kErrorInvalidHandleState = 1609;

// Stops at cchMax, so a character array filled to its end without a terminator can be measured
// too.
size_t WideLength(const WCHAR* psz, size_t cchMax) {
  size_t n = 0;
  while (n < cchMax && psz[n]) ++n;
  return n;
}

// Free bytes of the object store, for the receive trace.
DWORD GetFreeStoreSize() {
  STORE_INFORMATION info = {};
  return GetStoreInformation(&info) ? info.dwFreeSize : 0;
}

// A read or wait failure that ends the port for good.
bool IsFatalPortError(DWORD dwError) {
  // Any other error counts as passing: ReadData answers TRUE for it and the loops wait again.
  return dwError == ERROR_INVALID_HANDLE || dwError == ERROR_GEN_FAILURE || dwError == kErrorInvalidHandleState;
}

}  // namespace

// ---- Channel ----

Channel::Channel(LPCWSTR pszDevice, DWORD dwBaudRate) : m_nPort(0), m_dwBaudRate(dwBaudRate) {
  std::memset(m_szDevice, 0, sizeof(m_szDevice));
  std::memset(m_szTrace, 0, sizeof(m_szTrace));
  if (pszDevice) {
    // A longer name is cut to CHANNEL_NAME_CHARS - 1 characters; the zero fill above supplies the
    // terminator. A NULL name leaves the array empty, and GetDeviceName then builds the name from
    // port number 0.
    const size_t n = WideLength(pszDevice, CHANNEL_NAME_CHARS - 1);
    std::memcpy(m_szDevice, pszDevice, n * sizeof(WCHAR));
  }
  InitializeCriticalSection(&m_csTrace);
}

Channel::Channel(int nPort, DWORD dwBaudRate) : m_nPort(nPort), m_dwBaudRate(dwBaudRate) {
  std::memset(m_szDevice, 0, sizeof(m_szDevice));
  std::memset(m_szTrace, 0, sizeof(m_szTrace));
  InitializeCriticalSection(&m_csTrace);
}

Channel::~Channel() {
  Close();
  DeleteCriticalSection(&m_csTrace);
}

// Builds the name CreateFileW needs, ending in a colon: port 5 gives "COM5:", a stored "COM7"
// gives "COM7:", and a name that already holds a colon is kept. A short buffer gets a cut but
// terminated name, so 4 characters receive "COM".
void Channel::GetDeviceName(WCHAR* pszName, size_t cchName) const {
  if (!pszName || cchName == 0) return;
  WCHAR szName[CHANNEL_NAME_CHARS + 1] = {};
  const size_t n = WideLength(m_szDevice, CHANNEL_NAME_CHARS);
  if (n == 0) {
    char sz[32];
    snprintf(sz, sizeof(sz), "COM%d:", m_nPort);
    for (size_t i = 0; sz[i] && i < CHANNEL_NAME_CHARS; ++i) szName[i] = (WCHAR)sz[i];
  } else {
    std::memcpy(szName, m_szDevice, n * sizeof(WCHAR));
    bool fColon = false;
    for (size_t i = 0; i < n; ++i) fColon = fColon || m_szDevice[i] == u':';
    if (!fColon) szName[n] = u':';
  }
  const size_t cch = WideLength(szName, CHANNEL_NAME_CHARS);
  const size_t cCopy = cch < cchName - 1 ? cch : cchName - 1;
  std::memcpy(pszName, szName, cCopy * sizeof(WCHAR));
  pszName[cCopy] = 0;
}

// Returns 0 on failure, never INVALID_HANDLE_VALUE, so callers can test the result with "!".
// Without a callback no receive thread starts, and the caller has to run ReadData itself, as
// ChannelLinker does.
HANDLE Channel::Open(PFN_CHANNEL_DATA pfnCallback) {
  WCHAR szName[CHANNEL_NAME_CHARS + 1];
  GetDeviceName(szName, CHANNEL_NAME_CHARS + 1);
  // Share mode 0 makes the open exclusive: it fails while another handle holds the port.
  const HANDLE hPort = CreateFileW(szName, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
  if (hPort == INVALID_HANDLE_VALUE || hPort == NULL) {
    m_fError = TRUE;
    return 0;
  }
  m_hPort = hPort;
  ConfigurePort();
  if (pfnCallback) {
    // The callback is in place before the thread can read.
    m_pfnCallback = pfnCallback;
    m_fStopRecv = FALSE;
    m_hRecvThread = CreateDriverThread(RecvThread, this, NULL);
  }
  return hPort;
}

void Channel::ConfigurePort() {
  const HANDLE hPort = m_hPort.load();
  DCB dcb = {};
  dcb.DCBlength = sizeof(DCB);
  dcb.BaudRate = m_dwBaudRate;
  dcb.fBinary = 1;
  dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
  dcb.fAbortOnError = 1;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.EofChar = (char)CHANNEL_FRAME_CHAR;
  dcb.EvtChar = (char)CHANNEL_FRAME_CHAR;
  SetCommState(hPort, &dcb);
  EscapeCommFunction(hPort, SETDTR);
  // MAXDWORD with two zeros makes ReadFile return at once with the bytes already received,
  // possibly none. ReadData relies on this to drain the port without blocking; its waiting is done
  // in WaitCommEvent.
  COMMTIMEOUTS timeouts = {MAXDWORD, 0, 0, CHANNEL_WRITE_MULTIPLIER, CHANNEL_WRITE_CONSTANT_MS};
  if (!SetCommTimeouts(hPort, &timeouts)) {
    NKDbgPrintfW(u"SetCommTimeouts() Data port error = %d!\r\n", GetLastError());
  }
  SetCommMask(hPort, EV_RXCHAR);
  // Drops bytes left in the queues from before the set-up, so that the first read starts with
  // fresh data.
  PurgeComm(hPort, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
}

// Changing the event mask ends a pending WaitCommEvent with no event set. ReadData then returns
// FALSE without raising the error flag, and the reading loop gets to check its stop flag.
void Channel::CancelWait() {
  const HANDLE hPort = m_hPort.load();
  if (hPort != INVALID_HANDLE_VALUE && hPort != NULL) SetCommMask(hPort, 0);
}

// Must not be called from the data callback on the receive thread, which would then wait for
// itself. A second call, such as the destructor's after an explicit Close, finds nothing left to
// do.
void Channel::Close() {
  if (m_hRecvThread) {
    // The thread sees the cancel once its wait has ended; it is joined, never killed.
    m_fStopRecv = TRUE;
    CancelWait();
    WaitForSingleObject(m_hRecvThread, INFINITE);
    CloseHandle(m_hRecvThread);
    m_hRecvThread = NULL;
    m_pfnCallback = nullptr;
  }
  // The exchange marks the channel closed and gives the handle to one caller only, so it cannot be
  // closed twice.
  const HANDLE hPort = m_hPort.exchange(INVALID_HANDLE_VALUE);
  if (hPort != INVALID_HANDLE_VALUE && hPort != NULL) {
    EscapeCommFunction(hPort, CLRDTR);
    CloseHandle(hPort);
  }
}

BOOL Channel::IsOpen() const {
  const HANDLE hPort = m_hPort.load();
  return hPort != NULL && hPort != INVALID_HANDLE_VALUE;
}

// All or nothing: if a 100-byte send fails after 40 bytes, the result is 0, not 40.
DWORD Channel::SendData(DWORD cbData, const BYTE* pbData) { return WriteData(cbData, pbData) ? cbData : 0; }

BOOL Channel::WriteData(DWORD cbData, const BYTE* pbData) {
  const HANDLE hPort = m_hPort.load();
  if (hPort == NULL || hPort == INVALID_HANDLE_VALUE) {
    m_fError = TRUE;
    return FALSE;
  }
  DWORD cbDone = 0;
  while (cbDone < cbData) {
    DWORD cbWritten = 0;
    // A write that times out can succeed with fewer bytes, so the rest is sent again from where it
    // stopped: 60 of 100 written leaves 40 to send from offset 60.
    if (!WriteFile(hPort, pbData + cbDone, cbData - cbDone, &cbWritten, NULL)) {
      m_fError = TRUE;
      return FALSE;
    }
    cbDone += cbWritten;
  }
  TraceRawData(CHANNEL_TRACE_HOST2MODEM, cbData, pbData);
  return TRUE;
}

// Waits for one receive event, then drains the port. TRUE means carry on, also after a passing
// error. FALSE means either a wait that ended without received data or a fatal error; only the
// latter sets the error flag, so callers check HasError to tell them apart.
BOOL Channel::ReadData(DWORD cbBuffer, BYTE* pbBuffer) {
  const HANDLE hPort = m_hPort.load();
  DWORD dwEvents = 0;
  if (!WaitCommEvent(hPort, &dwEvents, NULL)) {
    const DWORD dwError = GetLastError();
    if (IsFatalPortError(dwError)) {
      NKDbgPrintfW(u"WaitCommEvent returns winError = 0x%x\r\n", dwError);
      m_fError = TRUE;
      return FALSE;
    }
    return TRUE;
  }
  if (!(dwEvents & EV_RXCHAR)) {
    NKDbgPrintfW(u"WaitComEvent returns TRUE with commEvent = 0x%x, bytesRead = %d\r\n", dwEvents, 0);
    return FALSE;
  }
  for (;;) {
    DWORD cbRead = 0;
    if (!ReadFile(hPort, pbBuffer, cbBuffer, &cbRead, NULL)) {
      const DWORD dwError = GetLastError();
      if (IsFatalPortError(dwError)) {
        NKDbgPrintfW(u"ReadFile returns winError = 0x%x\r\n", dwError);
        m_fError = TRUE;
        return FALSE;
      }
      return TRUE;
    }
    // No bytes means the queue is empty; the next call waits for a new event.
    if (cbRead == 0) return TRUE;
    // The next ReadFile overwrites the buffer, so the callback's pointer holds this data only
    // during the call.
    if (const PFN_CHANNEL_DATA pfn = m_pfnCallback.load()) pfn(cbRead, pbBuffer);
    NKDbgPrintfW(u"%d bytes written to WriteRxdDataTo. AB = 0x%x\r\n", cbRead, GetFreeStoreSize());
    TraceRawData(CHANNEL_TRACE_MODEM2HOST, cbRead, pbBuffer);
  }
}

DWORD WINAPI Channel::RecvThread(LPVOID pParam) {
  Channel* pChannel = static_cast<Channel*>(pParam);
  if (!pChannel) {
    NKDbgPrintfW(u"Fail to run RecvThread, pChannelObj = NULL\r\n");
    return 0;
  }
  pChannel->RunRecvLoop();
  return 0;
}

void Channel::RunRecvLoop() {
  BYTE* pbBuffer = new (std::nothrow) BYTE[CHANNEL_RECV_BUFFER];
  if (!pbBuffer) return;
  while (!m_fStopRecv.load()) {
    // A cancelled wait comes back as FALSE on an open port without an error, so the loop goes
    // round and the stop flag decides.
    if (ReadData(CHANNEL_RECV_BUFFER, pbBuffer)) continue;
    if (!IsOpen() || HasError()) break;
  }
  delete[] pbBuffer;
}

BOOL Channel::DeviceIoControl(DWORD dwCode, LPVOID pIn, DWORD cbIn, LPVOID pOut, DWORD cbOut, LPDWORD pcbReturned,
                              LPOVERLAPPED pOverlapped) {
  // The system call needs somewhere to store the returned size when there is an output buffer, so
  // the request is refused before it reaches the driver.
  if (cbOut != 0 && !pcbReturned) {
    NKDbgPrintfW(u"DeviceIOCtrl nOutBufSize = %d but no argument for the returned byteReturned\r\n", cbOut);
    return FALSE;
  }
  // The leading "::" picks the system function; without it this method would be the one found.
  return ::DeviceIoControl(m_hPort.load(), dwCode, pIn, cbIn, pOut, cbOut, pcbReturned, pOverlapped);
}

void Channel::TraceRawData(DWORD dwDirection, DWORD cbData, const BYTE* pbData) {
  WCHAR szName[CHANNEL_NAME_CHARS + 1];
  GetDeviceName(szName, CHANNEL_NAME_CHARS + 1);
  if (dwDirection == CHANNEL_TRACE_MODEM2HOST) {
    NKDbgPrintfW(u"\r\n\t\t<<<< Raw Modem2Host PortName: %s, Len : %d Data: \r\n", szName, cbData);
  } else if (dwDirection == CHANNEL_TRACE_HOST2MODEM) {
    NKDbgPrintfW(u"\r\n    >>>> Raw Host2Modem PortName: %s, Len : %d Data: \r\n", szName, cbData);
  } else {
    NKDbgPrintfW(u"Bad Trace Msg Type %d ", dwDirection);
    return;
  }
  // Sending and receiving threads share m_szTrace, so the lock covers both filling and printing
  // it.
  EnterCriticalSection(&m_csTrace);
  size_t n = 0;
  for (DWORD i = 0; i < cbData; ++i) {
    // Each byte takes three characters, so a line needs 48 plus the terminator. With 20 bytes, the
    // first 16 are printed when i reaches 16, and the last 4 leave 12 characters for the print
    // after the loop.
    if (i != 0 && i % 16 == 0) {
      m_szTrace[n] = 0;
      NKDbgPrintfW(u"%s", m_szTrace);
      NKDbgPrintfW(u"\r\n %s ==>    ", szName);
      n = 0;
    }
    static const char kHex[] = "0123456789abcdef";
    m_szTrace[n++] = (WCHAR)kHex[pbData[i] >> 4];
    m_szTrace[n++] = (WCHAR)kHex[pbData[i] & 0xF];
    m_szTrace[n++] = u' ';
  }
  m_szTrace[n] = 0;
  if (n) NKDbgPrintfW(u"%s", m_szTrace);
  LeaveCriticalSection(&m_csTrace);
}

// ---- ChannelLinker ----

ChannelLinker::ChannelLinker(LPCWSTR pszEM, DWORD dwEMBaud, LPCWSTR pszEX, DWORD dwEXBaud)
    : m_dwEMBaud(dwEMBaud), m_dwEXBaud(dwEXBaud) {
  std::memset(m_rgbEMBuffer, 0, sizeof(m_rgbEMBuffer));
  std::memset(m_rgbEXBuffer, 0, sizeof(m_rgbEXBuffer));
  NKDbgPrintfW(u"Open the EM and EX port\r\n");
  m_pEM = new (std::nothrow) Channel(pszEM, m_dwEMBaud);
  // Opened without a callback, so the channel starts no receive thread that would compete with the
  // forwarding thread for its data.
  if (m_pEM) m_hEMOpen = m_pEM->Open(NULL);
  if (!m_hEMOpen) {
    NKDbgPrintfW(u"Fail to open EM port\r\n");
    delete m_pEM;
    m_pEM = nullptr;
    return;
  }
  m_pEX = new (std::nothrow) Channel(pszEX, m_dwEXBaud);
  if (m_pEX) m_hEXOpen = m_pEX->Open(NULL);
  if (!m_hEXOpen) {
    NKDbgPrintfW(u"Fail to open EX port\r\n");
    delete m_pEX;
    m_pEX = nullptr;
    // The link needs both ports, so the EM channel already open is given up too. With both
    // pointers null and no threads started, the destructor has no channel to close.
    delete m_pEM;
    m_pEM = nullptr;
    return;
  }
  g_pChannelLinker = this;
  // What the EX port receives goes out on EM, and the reverse. Both callbacks are set before
  // either thread reads, so no chunk arrives without a receiver.
  m_pEX->SetCallback(&ChannelLinker::WriteToEM);
  m_pEM->SetCallback(&ChannelLinker::WriteToEX);
  StartEXThread();
  StartEMThread();
}

DWORD ChannelLinker::WriteToEM(DWORD cbData, const BYTE* pbData) {
  ChannelLinker* pLinker = g_pChannelLinker.load();
  return (pLinker && pLinker->m_pEM) ? pLinker->m_pEM->SendData(cbData, pbData) : 0;
}

DWORD ChannelLinker::WriteToEX(DWORD cbData, const BYTE* pbData) {
  ChannelLinker* pLinker = g_pChannelLinker.load();
  return (pLinker && pLinker->m_pEX) ? pLinker->m_pEX->SendData(cbData, pbData) : 0;
}

// Runs EMThread, which reads the EM port, and keeps its handle in m_hEMThread; StartEMThread does
// the same for the EX port.
BOOL ChannelLinker::StartEXThread() {
  m_hEMThread = CreateThread(NULL, 0, EMThread, this, 0, NULL);
  if (!m_hEMThread) MessageBoxW(NULL, u"Error creating EXThread", u"Critical", MB_OK | MB_ICONHAND);
  return m_hEMThread != NULL;
}

BOOL ChannelLinker::StartEMThread() {
  m_hEXThread = CreateThread(NULL, 0, EXThread, this, 0, NULL);
  if (!m_hEXThread) MessageBoxW(NULL, u"Error creating EMThread", u"Critical", MB_OK | MB_ICONHAND);
  return m_hEXThread != NULL;
}

DWORD WINAPI ChannelLinker::EMThread(LPVOID pParam) {
  ChannelLinker* pLinker = static_cast<ChannelLinker*>(pParam);
  pLinker->ForwardLoop(pLinker->m_pEM, pLinker->m_rgbEMBuffer);
  return 0;
}

DWORD WINAPI ChannelLinker::EXThread(LPVOID pParam) {
  ChannelLinker* pLinker = static_cast<ChannelLinker*>(pParam);
  pLinker->ForwardLoop(pLinker->m_pEX, pLinker->m_rgbEXBuffer);
  return 0;
}

// Both threads run this at once, each with its own channel and buffer. The size passed is that of
// the EM buffer in both cases, so the EX buffer must be at least as large.
void ChannelLinker::ForwardLoop(Channel* pChannel, BYTE* pbBuffer) {
  while (!m_fStop.load()) {
    if (!pChannel->ReadData(sizeof(m_rgbEMBuffer), pbBuffer) && pChannel->HasError()) break;
  }
}

// A handle that was never set is skipped. The wait has no time limit, so the stop flag and the
// cancelled wait must come first.
void ChannelLinker::StopThread(HANDLE* phThread, LPCWSTR) {
  if (!*phThread) return;
  // The thread was told to stop and its wait cancelled: it is joined, never killed.
  WaitForSingleObject(*phThread, INFINITE);
  CloseHandle(*phThread);
  *phThread = NULL;
}

ChannelLinker::~ChannelLinker() {
  // Set before the waits are cancelled, so that a thread woken by the cancel finds it.
  m_fStop = TRUE;
  // The forwarding threads wait on the channels' events: their waits end first,
  // so that no thread reads a channel being closed.
  if (m_pEM) m_pEM->CancelWait();
  if (m_pEX) m_pEX->CancelWait();
  // The message boxes are modal: the destructor goes on only after each is dismissed.
  MessageBoxW(NULL, u"About to wait for EMThread Terminated", u"~ChannelLinker", MB_OK);
  StopThread(&m_hEMThread, u"Wait for EMThread timeout");
  MessageBoxW(NULL, u"About to wait for EXThread Terminated", u"~ChannelLinker", MB_OK);
  // Both threads must be gone before either channel closes, because each one reads its own port
  // and writes to the other.
  StopThread(&m_hEXThread, u"Wait for EXThread timeout");
  MessageBoxW(NULL, u"About to close EM channel", u"~ChannelLinker", MB_OK);
  if (m_pEM && m_pEM->IsOpen()) m_pEM->Close();
  MessageBoxW(NULL, u"About to close EX channel", u"~ChannelLinker", MB_OK);
  if (m_pEX && m_pEX->IsOpen()) m_pEX->Close();
  MessageBoxW(NULL, u"Delete EMPort", u"~ChannelLinker", MB_OK);
  delete m_pEM;
  m_pEM = nullptr;
  MessageBoxW(NULL, u"Delete EXPort", u"~ChannelLinker", MB_OK);
  delete m_pEX;
  m_pEX = nullptr;
  NKDbgPrintfW(u"EM and EX port closed!\r\n");
  ChannelLinker* pSelf = this;
  // Clears the pointer only if it still names this linker, so one that failed to open, or was
  // followed by another, leaves the active one in place. The local copy is needed because a failed
  // exchange overwrites it.
  g_pChannelLinker.compare_exchange_strong(pSelf, nullptr);
}
