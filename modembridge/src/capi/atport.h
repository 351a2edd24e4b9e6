// The AT-command port of the module (g_ATPortInstance): a serial channel on
// which the bridge writes one command and collects its reply.
//
// An exchange ends at its final result ("OK", "ERROR", "+CME ERROR: n",
// "NO CARRIER", each a whole line of its own with its line end), after four failed reads (a read
// that returns no bytes counts as failed), when the reply text (2047
// characters) is full, which fails it, or, in the timed form, after its
// time-out. A command longer than its buffer is
// refused unsent. The commands themselves are never logged, and the replies to
// commands that carry a code (unlock, RTN, PINs, SIM access) are not either.
#pragma once

#include <atomic>

#include <windows.h>

// A command with its terminating CR fits in this buffer, and so does a reply
// with its terminator.
#define VEK_AT_BUFFER_SIZE 2048
#define VEK_AT_MAX_TEXT (VEK_AT_BUFFER_SIZE - 1)
// The AT functions format their commands into buffers of this size.
#define VEK_AT_COMMAND_SIZE 260

class CVekATPort {
 public:
  CVekATPort();
  ~CVekATPort();  // closes the port
  CVekATPort(const CVekATPort&) = delete;
  CVekATPort& operator=(const CVekATPort&) = delete;

  // Opens the device (":" appended unless the name ends in one) with the given
  // settings, the port time-outs (a read waits up to 5 s for its first byte)
  // and 2048-byte queues. 0; 353 when the device cannot be opened; 354 when the
  // settings cannot be applied or the queues purged (the port is closed again).
  DWORD Open(LPCWSTR pszPortName, DWORD dwBaudRate, char chParity, BYTE bDataBits, BYTE bStopBits, BOOL fDtr,
             BOOL fRts, BOOL fXonXoff, BOOL fCtsHandshake, BOOL fDsrHandshake);
  // Opens with the settings every caller uses: 115200 8N1, DTR and RTS on,
  // CTS handshake, no XON/XOFF or DSR handshake.
  DWORD OpenDefault(LPCWSTR pszPortName);
  // Restores the settings found at open time and closes the device; always 0.
  DWORD Close();
  BOOL IsOpen() const { return m_bOpen.load() != 0; }

  // Writes the command (a CR is added when it holds none) and collects the
  // reply into szReply (cchReply bytes, terminated). TRUE when the reply ends
  // in "OK" and holds no error.
  BOOL SendCommand(LPCSTR szCommand, LPSTR szReply, DWORD cchReply);
  // The same with an overall time-out; when it passes, "\r\nAT\r\n" is written,
  // the port rests for 1000 ms and both queues are purged.
  BOOL SendCommandTimed(LPCSTR szCommand, LPSTR szReply, DWORD cchReply, DWORD dwTimeoutMs);

  // Holds the port for a sequence of exchanges of one caller (re-entrant).
  void Acquire() { EnterCriticalSection(&m_cs); }
  void Release() { LeaveCriticalSection(&m_cs); }

 private:
  BOOL Exchange(LPCSTR szCommand, LPSTR szReply, DWORD cchReply, DWORD dwTimeoutMs);
  // Port lock held.
  BOOL CollectReply(LPSTR szText, DWORD& rcchText, DWORD dwTimeoutMs);
  void PurgeQueues();

  // The port lock: taken by every exchange, Open and Close. It may be taken
  // with the library lock held (shutdown closes the port); nothing of the
  // bridge is taken while it is held.
  CRITICAL_SECTION m_cs;
  HANDLE m_hATPort = INVALID_HANDLE_VALUE;  // port lock held
  WCHAR m_szPortName[VEK_AT_COMMAND_SIZE] = {};
  DCB m_dcbActive = {};
  DCB m_dcbSaved = {};
  std::atomic<DWORD> m_bOpen{0};
};

// Holds the port for the lifetime of the object.
class CVekATPortHold {
 public:
  explicit CVekATPortHold(CVekATPort& port) : m_port(port) { m_port.Acquire(); }
  ~CVekATPortHold() { m_port.Release(); }
  CVekATPortHold(const CVekATPortHold&) = delete;
  CVekATPortHold& operator=(const CVekATPortHold&) = delete;

 private:
  CVekATPort& m_port;
};

extern CVekATPort g_ATPortInstance;

// Whether the replies to this command are kept out of the log (its echo
// carries a code or SIM data).
bool IsSecretAtCommand(LPCSTR szCommand);

// The "+CME ERROR: " number of a refused exchange when the module reports
// numeric errors (g_bCmeNumeric), logged under the caller's name; 100
// (VEK_CME_UNKNOWN) when the number cannot be read or the module does not
// report numbers.
DWORD AtErrorDetail(LPCWSTR pszCaller, LPCSTR szCommand, LPCSTR szReply);
