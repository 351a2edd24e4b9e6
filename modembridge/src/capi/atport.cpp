// The AT-command port: open and close with the serial settings, one exchange
// at a time, reply collection with its bounds, and removal of the module's
// "+PACSP" line.
#include <cstring>

#include "atport.h"
#include "bridgestate.h"
#include "commonkit.h"
#include "vekat.h"
#include "vekparse.h"
#include "vekutil.h"

namespace {

constexpr DWORD kReadConstantMs = 5000;
constexpr DWORD kWriteMultiplierMs = 2;
constexpr DWORD kWriteConstantMs = 500;
constexpr DWORD kQueueSize = 2048;
constexpr int kReadAttempts = 4;
constexpr DWORD kRecoveryRestMs = 1000;
constexpr DWORD kUntimed = INFINITE;
constexpr char kRecoveryCommand[] = "\r\nAT\r\n";
constexpr char kAwaited[] = "OK";

// Commands whose echo carries a code or SIM data: their replies stay out of the log.
constexpr const char* kSecretPrefixes[] = {"AT!UNLOCK", "AT$RTN", "AT+CSIM", "AT+CRSM", "AT+CPIN", "AT+CLCK",
                                           "AT+CPWD"};

// The one unsolicited line a reply may carry (which of the two comes first).
constexpr const char* kPacspLines[] = {"+PACSP0\r\n", "+PACSP1\r\n"};
constexpr size_t kPacspLength = 9;

// Whether a whole line of the text, one that starts at the text's start or
// behind a CR or LF and ends in its LF (a module ends every result line in CR
// LF), is `line` (fWhole) or starts with it. A line still without its LF is
// not yet whole: its rest (the number of a "+CME ERROR: ", the "K" of an
// "OK", its line end) comes with a later read.
bool HasWholeLine(LPCSTR szText, LPCSTR szLine, bool fWhole) {
  const size_t length = strlen(szLine);
  for (LPCSTR at = strstr(szText, szLine); at != nullptr; at = strstr(at + 1, szLine)) {
    const bool lineStart = at == szText || at[-1] == '\r' || at[-1] == '\n';
    if (!lineStart) continue;
    LPCSTR end = strchr(at + length, '\n');
    if (end == nullptr) continue;
    if (!fWhole || end == at + length || (end == at + length + 1 && at[length] == '\r')) return true;
  }
  return false;
}

// Whether `line` stands on a whole line of its own in the text.
bool HasLine(LPCSTR szText, LPCSTR szLine) { return HasWholeLine(szText, szLine, true); }

// The final results that fail an exchange, each a whole line of its own:
// "ERROR", "+CME ERROR: n" and "NO CARRIER". "ERROR" inside another line (an
// operator name, an echoed command) is text.
bool HoldsError(LPCSTR szText) {
  return HasLine(szText, "ERROR") || HasWholeLine(szText, "+CME ERROR:", false) || HasLine(szText, "NO CARRIER");
}

// Removes the first "+PACSP0" line, or else the first "+PACSP1" line.
void RemovePacspLine(LPSTR szText, DWORD& rcchText) {
  for (const char* line : kPacspLines) {
    char* at = strstr(szText, line);
    if (at == nullptr) continue;
    if (at == szText) KWLOG_T(u"Notification found at the beginning , removed from the response");
    memmove(at, at + kPacspLength, strlen(at + kPacspLength) + 1);
    rcchText -= static_cast<DWORD>(kPacspLength);
    return;
  }
}

}  // namespace

bool IsSecretAtCommand(LPCSTR szCommand) {
  if (szCommand == nullptr) return false;
  for (const char* prefix : kSecretPrefixes) {
    if (_strnicmp(szCommand, prefix, strlen(prefix)) == 0) return true;
  }
  return false;
}

CVekATPort::CVekATPort() { InitializeCriticalSection(&m_cs); }

CVekATPort::~CVekATPort() {
  Close();
  KW_ASSERT(m_hATPort == INVALID_HANDLE_VALUE);
  DeleteCriticalSection(&m_cs);
}

DWORD CVekATPort::Open(LPCWSTR pszPortName, DWORD dwBaudRate, char chParity, BYTE bDataBits, BYTE bStopBits,
                       BOOL fDtr, BOOL fRts, BOOL fXonXoff, BOOL fCtsHandshake, BOOL fDsrHandshake) {
  CVekATPortHold hold(*this);
  Close();  // a handle still held would be lost
  SafeCopyW(m_szPortName, pszPortName, ARRAYSIZE(m_szPortName));
  WCHAR szDevice[VEK_AT_COMMAND_SIZE + 1];
  SafeCopyW(szDevice, m_szPortName, ARRAYSIZE(szDevice));
  const size_t length = wcslen(szDevice);
  if (length == 0 || szDevice[length - 1] != u':') SafeCatW(szDevice, u":", ARRAYSIZE(szDevice));
  KWLOG_T(u"Final PortName =  %s ", szDevice);

  HANDLE hPort = CreateFileW(szDevice, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (hPort == INVALID_HANDLE_VALUE) {
    KWLOG_C(u"CreateFile() on %s failed, errno %d", szDevice, GetLastError());
    return VEK_RCODE_ATPORT_OPEN_FAILED;
  }
  m_hATPort = hPort;
  m_dcbSaved.DCBlength = sizeof(DCB);
  GetCommState(hPort, &m_dcbSaved);
  m_dcbActive.DCBlength = sizeof(DCB);
  GetCommState(hPort, &m_dcbActive);

  COMMTIMEOUTS timeouts = {MAXDWORD, MAXDWORD, kReadConstantMs, kWriteMultiplierMs, kWriteConstantMs};
  if (!SetCommTimeouts(hPort, &timeouts)) KWLOG_C(u"SetCommTimeouts() failed, errno %d", GetLastError());
  if (!SetupComm(hPort, kQueueSize, kQueueSize)) KWLOG_C(u"SetupComm() failed, errno %d", GetLastError());

  m_dcbActive.BaudRate = dwBaudRate;
  switch (chParity >= 'a' && chParity <= 'z' ? chParity - 'a' + 'A' : chParity) {
    case 'E':
      m_dcbActive.Parity = EVENPARITY;
      m_dcbActive.fParity = TRUE;
      break;
    case 'M':
      m_dcbActive.Parity = MARKPARITY;
      m_dcbActive.fParity = TRUE;
      break;
    case 'N':
      m_dcbActive.Parity = NOPARITY;
      m_dcbActive.fParity = FALSE;
      break;
    case 'O':
      m_dcbActive.Parity = ODDPARITY;
      m_dcbActive.fParity = TRUE;
      break;
    case 'S':
      m_dcbActive.Parity = SPACEPARITY;
      m_dcbActive.fParity = TRUE;
      break;
    default:
      KW_ASSERT(chParity == 'N');
      break;
  }
  if (KW_ASSERT(bDataBits >= 5 && bDataBits <= 8)) m_dcbActive.ByteSize = bDataBits;
  if (KW_ASSERT(bStopBits == 1 || bStopBits == 2)) m_dcbActive.StopBits = bStopBits == 1 ? ONESTOPBIT : TWOSTOPBITS;
  m_dcbActive.fDtrControl = fDtr ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
  m_dcbActive.fRtsControl = fRts ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
  m_dcbActive.fOutX = fXonXoff ? TRUE : FALSE;
  m_dcbActive.fInX = fXonXoff ? TRUE : FALSE;
  // The handshakes come after the plain line settings, which they override.
  if (fCtsHandshake) {
    m_dcbActive.fRtsControl = RTS_CONTROL_HANDSHAKE;
    m_dcbActive.fOutxCtsFlow = TRUE;
  } else {
    m_dcbActive.fOutxCtsFlow = FALSE;
  }
  if (fDsrHandshake) {
    m_dcbActive.fDtrControl = DTR_CONTROL_HANDSHAKE;
    m_dcbActive.fOutxDsrFlow = TRUE;
  } else {
    m_dcbActive.fOutxDsrFlow = FALSE;
  }

  if (!SetCommState(hPort, &m_dcbActive)) {
    KWLOG_C(u"SetCommState failed, Win Error = %d", GetLastError());
    Close();
    return VEK_RCODE_ATPORT_NOT_OPEN;
  }
  if (!PurgeComm(hPort, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR)) {
    KWLOG_C(u"PurgeComm() failed, errno %d", GetLastError());
    Close();
    return VEK_RCODE_ATPORT_NOT_OPEN;
  }
  m_bOpen.store(1);
  return VEK_RCODE_OK;
}

DWORD CVekATPort::OpenDefault(LPCWSTR pszPortName) {
  return Open(pszPortName, CBR_115200, 'N', 8, 1, TRUE, TRUE, FALSE, TRUE, FALSE);
}

DWORD CVekATPort::Close() {
  CVekATPortHold hold(*this);
  if (m_hATPort == INVALID_HANDLE_VALUE) return 0;
  if (!SetCommState(m_hATPort, &m_dcbSaved)) KWLOG_C(u"SetCommState failed, Win Error = %d", GetLastError());
  CloseHandle(m_hATPort);
  m_hATPort = INVALID_HANDLE_VALUE;
  m_bOpen.store(0);
  return 0;
}

BOOL CVekATPort::SendCommand(LPCSTR szCommand, LPSTR szReply, DWORD cchReply) {
  return Exchange(szCommand, szReply, cchReply, kUntimed);
}

BOOL CVekATPort::SendCommandTimed(LPCSTR szCommand, LPSTR szReply, DWORD cchReply, DWORD dwTimeoutMs) {
  return Exchange(szCommand, szReply, cchReply, dwTimeoutMs);
}

void CVekATPort::PurgeQueues() {
  if (!PurgeComm(m_hATPort, PURGE_TXCLEAR | PURGE_RXCLEAR)) KWLOG_C(u"PurgeComm() failed, errno %d", GetLastError());
}

BOOL CVekATPort::Exchange(LPCSTR szCommand, LPSTR szReply, DWORD cchReply, DWORD dwTimeoutMs) {
  CVekATPortHold hold(*this);
  if (szReply != nullptr && cchReply > 0) szReply[0] = '\0';
  if (!IsOpen()) {
    KWLOG_C(u"AT Port not INIT");
    return FALSE;
  }
  if (szCommand == nullptr || szReply == nullptr || cchReply == 0) return FALSE;

  // The command with its CR must fit the command buffer, or it is not sent.
  const size_t length = strnlen(szCommand, VEK_AT_BUFFER_SIZE);
  const bool hasCr = memchr(szCommand, '\r', length) != nullptr;
  if (length + (hasCr ? 0 : 1) > VEK_AT_MAX_TEXT) {
    KWLOG_C(u"AT command longer than %d characters, not sent", VEK_AT_MAX_TEXT);
    return FALSE;
  }
  CHAR szCmd[VEK_AT_BUFFER_SIZE];
  SafeCopyA(szCmd, szCommand, sizeof(szCmd));
  if (!hasCr) SafeCatA(szCmd, "\r", sizeof(szCmd));

  PurgeQueues();
  DWORD written = 0;
  if (!WriteFile(m_hATPort, szCmd, static_cast<DWORD>(strlen(szCmd)), &written, nullptr)) {
    KWLOG_C(u"WriteFile failed, Win Error = %d", GetLastError());
    return FALSE;
  }

  CHAR szText[VEK_AT_BUFFER_SIZE];
  DWORD cchText = 0;
  const BOOL result = CollectReply(szText, cchText, dwTimeoutMs);
  RemovePacspLine(szText, cchText);
  SafeCopyA(szReply, szText, cchReply);
  if (!IsSecretAtCommand(szCmd)) {
    CLocalPrintableA printable(reinterpret_cast<const BYTE*>(szText), cchText, TRUE);
    KWLOG_T(u"AT RSP  string = %S", printable.Get() != nullptr ? printable.Get() : "");
  }
  return result;
}

BOOL CVekATPort::CollectReply(LPSTR szText, DWORD& rcchText, DWORD dwTimeoutMs) {
  szText[0] = '\0';
  rcchText = 0;
  int failures = 0;
  const DWORD start = GetTickCount();
  for (;;) {
    CHAR buffer[VEK_AT_BUFFER_SIZE] = {};
    DWORD read = 0;
    const BOOL ok = ReadFile(m_hATPort, buffer, sizeof(buffer), &read, nullptr);
    if (!ok || read == 0) {
      // A read that fails, or that brings nothing within its time-out, counts
      // against the exchange: a silent module cannot hold it forever.
      const DWORD error = ok ? 0 : GetLastError();
      if (++failures < kReadAttempts) {
        if (ok) {
          KWLOG_W(u"Readfile got no reply - retry attempt(%d)", failures - 1);
        } else {
          KWLOG_W(u"Readfile - retry attempt(%d)", failures - 1);
        }
      } else {
        KWLOG_C(u"ReadFile failed, Win Error = %d", error);
        return FALSE;
      }
    }
    const DWORD room = VEK_AT_MAX_TEXT - rcchText;
    const DWORD taken = read < room ? read : room;
    memcpy(szText + rcchText, buffer, taken);
    rcchText += taken;
    szText[rcchText] = '\0';

    if (HoldsError(szText)) return FALSE;  // an error wins over "OK"
    if (HasLine(szText, kAwaited)) return TRUE;
    if (taken < read || rcchText == VEK_AT_MAX_TEXT) {
      KWLOG_C(u"AT reply fills its %d characters without a final result", VEK_AT_MAX_TEXT);
      PurgeQueues();
      return FALSE;
    }
    if (dwTimeoutMs != kUntimed && GetTickCount() - start > dwTimeoutMs) {
      KWLOG_C(u"atcmd timedout!");
      DWORD written = 0;
      WriteFile(m_hATPort, kRecoveryCommand, sizeof(kRecoveryCommand) - 1, &written, nullptr);
      Sleep(kRecoveryRestMs);
      PurgeQueues();
      return FALSE;
    }
  }
}

DWORD AtErrorDetail(LPCWSTR pszCaller, LPCSTR szCommand, LPCSTR szReply) {
  if (!g_bCmeNumeric) {
    KWLOG_C(u"CME Error values from modem are not in NUMERIC format, Cannot parse error value");
    return VEK_CME_UNKNOWN;
  }
  UINT error = 0;
  if (!ExtractErrorCode(szCommand, szReply, error)) {
    KWLOG_C(u"%s: Failed to extract CME Error", pszCaller);
    return VEK_CME_UNKNOWN;
  }
  KWLOG_C(u"%s::Extracted CME Error code = %lu", pszCaller, error);
  return error;
}
