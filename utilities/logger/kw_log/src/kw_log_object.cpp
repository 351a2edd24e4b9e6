// The per-program log object: initialisation, filters, formatting of one line
// and sending it through the shared queue.
#include "kw_log_internal.h"

namespace {

// Source place of the next line. Kept per thread, so that two threads of a
// program that log at the same moment never swap their places.
thread_local WCHAR t_szFile[MAX_PATH];
thread_local int t_nLine;

// Sending: a few waits for room (1 s in all, enough for a writer that is busy
// syncing the file), then the line is dropped and counted. After a drop, a
// single try without waiting until a line goes through again, so a writer that
// has gone away costs one line a second's wait, not every log call.
constexpr DWORD kSendTimeoutsMs[] = {10, 40, 100, 350, 500};

void FormatTime(WCHAR* pszOut, size_t cchOut) {
  SYSTEMTIME st;
  GetLocalTime(&st);
  StringCchPrintfW(pszOut, cchOut, u"%02d:%02d:%02d, %02d.%02d.%02d", st.wHour, st.wMinute, st.wSecond, st.wDay,
                   st.wMonth, st.wYear);
}

void FormatLevels(DWORD dwLevel, WCHAR* pszOut, size_t cchOut) {
  struct LevelName {
    DWORD dwBit;
    const WCHAR* pszName;
  };
  static constexpr LevelName kNames[] = {
      {KW_LOG_VERSION, u"VERSION"}, {KW_LOG_CRITICAL, u"CRITICAL"}, {KW_LOG_WARNING, u"WARNING"}, {KW_LOG_TRACE, u"TRACE"}};
  pszOut[0] = u'\0';
  for (const LevelName& name : kNames) {
    if ((dwLevel & name.dwBit) == 0) continue;
    if (pszOut[0] != u'\0') StringCchCatW(pszOut, cchOut, u"/");
    StringCchCatW(pszOut, cchOut, name.pszName);
  }
  if (pszOut[0] == u'\0') StringCchCopyW(pszOut, cchOut, u" ");
}

// Builds the whole line; a line cut to its buffer still ends with CR LF.
size_t BuildLine(WCHAR* pszLine, size_t cchLine, DWORD dwLevel, bool bDisplayMem, LPCWSTR pszMessage) {
  WCHAR szMem[64] = u"";
  if (bDisplayMem) kwlog::FormatMemoryColumn(szMem, 64);
  WCHAR szTime[64];
  FormatTime(szTime, 64);
  WCHAR szLevels[64];
  FormatLevels(dwLevel, szLevels, 64);
  const HRESULT hr = StringCchPrintfW(pszLine, cchLine, u"%s\t%s\t%s\t%d\t%8s\t%s\r\n", szTime, szMem, t_szFile,
                                      t_nLine, szLevels, pszMessage);
  size_t cch = wcslen(pszLine);
  if (hr == STRSAFE_E_INSUFFICIENT_BUFFER && cch >= 2) {
    pszLine[cch - 2] = u'\r';
    pszLine[cch - 1] = u'\n';
  }
  return cch;
}

}  // namespace

namespace kwlog {

void StoreFileLine(LPCWSTR pszFile, int nLine) {
  if (pszFile == nullptr || StringCchCopyW(t_szFile, MAX_PATH, pszFile) == STRSAFE_E_INVALID_PARAMETER)
    t_szFile[0] = u'\0';
  t_nLine = nLine;
}

}  // namespace kwlog

KW_Log::KW_Log()
    : m_dwDefaultLevel(0),
      m_dwLevelMask(KW_LOG_VERSION),
      m_dwCompMask(0),
      m_szLogFile{},
      m_dwMaxFileSize(0),
      m_dwBaudRate(0),
      m_bDisplayMem(FALSE),
      m_bInitLogCalled(false),
      m_bMutexCreator(FALSE),
      m_hMutex(nullptr),
      m_hMsgQueue(nullptr),
      m_bRetailDebug(FALSE),
      m_bStalled(false) {}

KW_Log::~KW_Log() { Close(); }

bool KW_Log::Initialise(std::unique_ptr<kwlog::CLogWriter>& writer) {
  kwlog::Settings settings;
  kwlog::ReadSettings(settings);
  m_dwLevelMask = KW_LOG_VERSION | (settings.dwLogLevel & (KW_LOG_TRACE | KW_LOG_WARNING | KW_LOG_CRITICAL));
  m_bDisplayMem = settings.bDisplayMem;
  StringCchCopyW(m_szLogFile, MAX_PATH, settings.szLogFile);
  m_dwMaxFileSize = settings.dwMaxFileSize;
  m_bRetailDebug = settings.bRetailDebug;
  if (m_dwMaxFileSize == 0) return false;  // logging is off in this program

  m_hMutex = CreateMutexW(nullptr, FALSE, kwlog::kMutexName);
  m_bMutexCreator = (m_hMutex != nullptr && GetLastError() != ERROR_ALREADY_EXISTS);
  if (m_hMutex != nullptr) {
    const DWORD dwWait = WaitForSingleObject(m_hMutex, 50);
    if (dwWait == WAIT_OBJECT_0 || dwWait == WAIT_ABANDONED) {
      // The creator opens the log while it holds the mutex, so that no other
      // program sends before the writer is there.
      if (m_bMutexCreator && !writer) writer = kwlog::CLogWriter::Start(m_szLogFile, m_dwMaxFileSize);
      ReleaseMutex(m_hMutex);
    } else {
      Sleep(10);
    }
  }

  MSGQUEUEOPTIONS options = {};
  options.dwSize = sizeof(options);
  options.dwFlags = MSGQUEUE_ALLOW_BROKEN;
  options.dwMaxMessages = kwlog::kQueueMessages;
  options.cbMaxMessage = kwlog::kQueueMessageBytes;
  options.bReadAccess = FALSE;
  m_hMsgQueue.store(CreateMsgQueue(kwlog::kQueueName, &options), std::memory_order_release);

  m_dwBaudRate = kwlog::kBaudRate;
  m_dwDefaultLevel = kwlog::kDefaultLevel;
  return m_bMutexCreator != FALSE;
}

void KW_Log::Close() {
  HANDLE hQueue = m_hMsgQueue.exchange(nullptr, std::memory_order_acq_rel);
  if (hQueue != nullptr) CloseMsgQueue(hQueue);
  if (m_hMutex != nullptr) CloseHandle(m_hMutex);
  m_hMutex = nullptr;
}

void KW_Log::BindModule(HINSTANCE hModule) {
  m_bInitLogCalled.store(true, std::memory_order_release);
  const DWORD dwBit = kwlog::ComponentBit(hModule);
  const DWORD dwFilter = kwlog::ReadCompFilter();
  if ((dwFilter & dwBit) != 0) m_dwCompMask.fetch_or(dwBit, std::memory_order_acq_rel);
}

// Whether a line of this level passes the level and component filters and
// has a queue to go to.
bool KW_Log::Passes(DWORD dwLevel) {
  if ((dwLevel & m_dwLevelMask) == 0) return false;
  // Until a module of the program calls InitLog, every component may log.
  // (The mask is not overwritten, so modules that call InitLog later still
  // have their filter applied.)
  const DWORD dwCompMask = m_bInitLogCalled.load(std::memory_order_acquire)
                               ? m_dwCompMask.load(std::memory_order_acquire)
                               : kwlog::kCompMaskAll;
  if ((dwCompMask & kwlog::kCompMaskAll) == 0) return false;
  return m_hMsgQueue.load(std::memory_order_acquire) != nullptr;
}

void KW_Log::SendV(DWORD dwLevel, LPCWSTR pszFormat, va_list args) {
  if ((dwLevel & KW_LOG_LEVELS) == 0) dwLevel |= (m_dwDefaultLevel & KW_LOG_LEVELS);
  // Nothing to do for a line that is neither echoed nor sent.
  if (!m_bRetailDebug && !Passes(dwLevel)) return;
  if (pszFormat == nullptr) return;
  WCHAR szMessage[kwlog::kLineChars];
  StringCchVPrintfW(szMessage, kwlog::kLineChars, pszFormat, args);
  SendLine(dwLevel, szMessage);
}

void KW_Log::SendText(DWORD dwLevel, LPCWSTR pszText) {
  if ((dwLevel & KW_LOG_LEVELS) == 0) dwLevel |= (m_dwDefaultLevel & KW_LOG_LEVELS);
  if (!m_bRetailDebug && !Passes(dwLevel)) return;
  if (pszText == nullptr) return;
  SendLine(dwLevel, pszText);
}

void KW_Log::SendLine(DWORD dwLevel, LPCWSTR pszMessage) {
  if (pszMessage[0] == u'\0') return;  // an empty message makes no line
  WCHAR szLine[kwlog::kLineChars];
  size_t cchLine = BuildLine(szLine, kwlog::kLineChars, dwLevel, m_bDisplayMem != FALSE, pszMessage);

  // The echo comes before the filters: lines the log drops are echoed too.
  if (m_bRetailDebug) OutputDebugStringW(szLine);
  if (!Passes(dwLevel)) return;

  // One queue message holds 1024 characters: a longer line is cut to fit
  // (never inside a surrogate pair) and keeps its CR LF.
  if (cchLine > kwlog::kMessageChars) {
    size_t cchKeep = kwlog::kMessageChars - 2;
    if (szLine[cchKeep - 1] >= 0xD800 && szLine[cchKeep - 1] <= 0xDBFF) --cchKeep;
    szLine[cchKeep] = u'\r';
    szLine[cchKeep + 1] = u'\n';
    szLine[cchKeep + 2] = u'\0';
    cchLine = cchKeep + 2;
  }
  if (!Enqueue(szLine, cchLine)) return;

  // Tell the log how many lines were lost while the queue stayed full.
  const DWORD dwDropped = kwlog::TakeDroppedLines();
  if (dwDropped != 0) {
    WCHAR szNote[128];
    StringCchPrintfW(szNote, 128, u"!!!Log queue full: %u lines dropped", dwDropped);
    cchLine = BuildLine(szLine, kwlog::kLineChars, KW_LOG_CRITICAL, m_bDisplayMem != FALSE, szNote);
    if (!Enqueue(szLine, cchLine)) kwlog::NoteLinesDropped(dwDropped);
  }
}

bool KW_Log::Enqueue(const WCHAR* pszLine, size_t cchLine) {
  HANDLE hQueue = m_hMsgQueue.load(std::memory_order_acquire);
  if (hQueue == nullptr) return false;
  const DWORD cb = static_cast<DWORD>(cchLine * sizeof(WCHAR));
  const bool bStalled = m_bStalled.load(std::memory_order_relaxed);
  const size_t nAttempts = bStalled ? 1 : sizeof(kSendTimeoutsMs) / sizeof(kSendTimeoutsMs[0]);
  for (size_t i = 0; i < nAttempts; ++i) {
    const DWORD dwTimeout = bStalled ? 0 : kSendTimeoutsMs[i];
    if (WriteMsgQueue(hQueue, const_cast<WCHAR*>(pszLine), cb, dwTimeout, 0)) {
      m_bStalled.store(false, std::memory_order_relaxed);
      kwlog::NoteLineQueued();
      return true;
    }
    const DWORD dwError = GetLastError();
    if (dwError != ERROR_TIMEOUT) break;  // only a full queue is worth another try
  }
  m_bStalled.store(true, std::memory_order_relaxed);
  kwlog::NoteLinesDropped(1);
  return false;
}
