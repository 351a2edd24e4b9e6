// The per-program log object: initialisation, filters, formatting of one line
// and sending it through the shared queue.
#include "kw_log_internal.h"

namespace {

// Source place of the next line. Kept per thread, so that two threads of a
// program that log at the same moment never swap their places.
thread_local WCHAR t_szFile[MAX_PATH];
thread_local int t_nLine;

// Sending: each try waits up to kSendTryMs for room in the queue; a try that
// finds none is followed by a pause of kSendPauseMs and the next try, and
// after kSendTries the line is dropped and counted (about 5 s in all, on the
// handset clock). After a drop, a single try without waiting until a line goes
// through again, so a writer that has gone away costs one line that wait, not
// every log call.
constexpr DWORD kSendTries = 10;
constexpr DWORD kSendTryMs = 10;
constexpr DWORD kSendPauseMs = 500;

// Level names for every combination of the four level bits: "VERSION",
// "CRITICAL", "WARNING", "TRACE" for the bits 8, 4, 2, 1 in that order, joined
// by "/"; a single blank when none is set.
struct LevelNameTable {
  WCHAR szNames[KW_LOG_LEVELS + 1][32];
};

constexpr LevelNameTable MakeLevelNames() {
  struct LevelName {
    DWORD dwBit;
    const WCHAR* pszName;
  };
  constexpr LevelName kNames[] = {
      {KW_LOG_VERSION, u"VERSION"}, {KW_LOG_CRITICAL, u"CRITICAL"}, {KW_LOG_WARNING, u"WARNING"}, {KW_LOG_TRACE, u"TRACE"}};
  LevelNameTable table{};
  for (DWORD dwLevel = 0; dwLevel <= KW_LOG_LEVELS; ++dwLevel) {
    WCHAR* pszOut = table.szNames[dwLevel];
    size_t cch = 0;
    for (const LevelName& name : kNames) {
      if ((dwLevel & name.dwBit) == 0) continue;
      if (cch != 0) pszOut[cch++] = u'/';
      for (const WCHAR* pch = name.pszName; *pch != u'\0'; ++pch) pszOut[cch++] = *pch;
    }
    if (cch == 0) pszOut[cch++] = u' ';
  }
  return table;
}

constexpr LevelNameTable kLevelNames = MakeLevelNames();
static_assert(kLevelNames.szNames[KW_LOG_LEVELS][30] == u'\0', "the longest level names fit");

// Builds a whole line into pszLine (kLineChars): the columns, then the message
// formatted straight into its place (once; pArgs NULL: pszFormat is the text
// itself), then CR LF. A line cut to its buffer still ends with CR LF. Returns
// the line's length, 0 when the message is empty (no line).
size_t ComposeLine(WCHAR* pszLine, DWORD dwLevel, bool bDisplayMem, LPCWSTR pszFormat, va_list* pArgs) {
  WCHAR szMem[64] = u"";
  if (bDisplayMem) kwlog::FormatMemoryColumn(szMem, 64);
  SYSTEMTIME st;
  GetLocalTime(&st);
  StringCchPrintfW(pszLine, kwlog::kLineChars, u"%02d:%02d:%02d, %02d.%02d.%02d\t%s\t%s\t%d\t%8s\t", st.wHour,
                   st.wMinute, st.wSecond, st.wDay, st.wMonth, st.wYear, szMem, t_szFile, t_nLine,
                   kLevelNames.szNames[dwLevel & KW_LOG_LEVELS]);
  const size_t cchColumns = wcslen(pszLine);
  // Room for the message and its terminator, keeping two characters for CR LF.
  WCHAR* pszMessage = pszLine + cchColumns;
  const size_t cchRoom = kwlog::kLineChars - 2 - cchColumns;
  if (pArgs != nullptr) {
    StringCchVPrintfW(pszMessage, cchRoom, pszFormat, *pArgs);
  } else {
    StringCchCopyW(pszMessage, cchRoom, pszFormat);
  }
  if (pszMessage[0] == u'\0') return 0;  // an empty message makes no line
  size_t cch = cchColumns + wcslen(pszMessage);
  pszLine[cch++] = u'\r';
  pszLine[cch++] = u'\n';
  pszLine[cch] = u'\0';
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
  WCHAR szLine[kwlog::kLineChars];
  va_list argsCopy;
  va_copy(argsCopy, args);
  const size_t cchLine = ComposeLine(szLine, dwLevel, m_bDisplayMem != FALSE, pszFormat, &argsCopy);
  va_end(argsCopy);
  if (cchLine != 0) SendLine(dwLevel, szLine, cchLine);
}

void KW_Log::SendText(DWORD dwLevel, LPCWSTR pszText) {
  if ((dwLevel & KW_LOG_LEVELS) == 0) dwLevel |= (m_dwDefaultLevel & KW_LOG_LEVELS);
  if (!m_bRetailDebug && !Passes(dwLevel)) return;
  if (pszText == nullptr) return;
  WCHAR szLine[kwlog::kLineChars];
  const size_t cchLine = ComposeLine(szLine, dwLevel, m_bDisplayMem != FALSE, pszText, nullptr);
  if (cchLine != 0) SendLine(dwLevel, szLine, cchLine);
}

void KW_Log::SendLine(DWORD dwLevel, WCHAR* pszLine, size_t cchLine) {
  // The echo comes before the filters: lines the log drops are echoed too.
  if (m_bRetailDebug) OutputDebugStringW(pszLine);
  if (!Passes(dwLevel)) return;

  // One queue message holds 1024 characters: a longer line is cut to fit
  // (never inside a surrogate pair) and keeps its CR LF.
  if (cchLine > kwlog::kMessageChars) {
    size_t cchKeep = kwlog::kMessageChars - 2;
    if (pszLine[cchKeep - 1] >= 0xD800 && pszLine[cchKeep - 1] <= 0xDBFF) --cchKeep;
    pszLine[cchKeep] = u'\r';
    pszLine[cchKeep + 1] = u'\n';
    pszLine[cchKeep + 2] = u'\0';
    cchLine = cchKeep + 2;
  }
  if (!Enqueue(pszLine, cchLine)) return;

  // Tell the log how many lines were lost while the queue stayed full.
  const DWORD dwDropped = kwlog::TakeDroppedLines();
  if (dwDropped != 0) {
    WCHAR szNote[128];
    StringCchPrintfW(szNote, 128, u"!!!Log queue full: %u lines dropped", dwDropped);
    cchLine = ComposeLine(pszLine, KW_LOG_CRITICAL, m_bDisplayMem != FALSE, szNote, nullptr);
    if (!Enqueue(pszLine, cchLine)) kwlog::NoteLinesDropped(dwDropped);
  }
}

bool KW_Log::Enqueue(const WCHAR* pszLine, size_t cchLine) {
  HANDLE hQueue = m_hMsgQueue.load(std::memory_order_acquire);
  if (hQueue == nullptr) return false;
  const DWORD cb = static_cast<DWORD>(cchLine * sizeof(WCHAR));
  const bool bStalled = m_bStalled.load(std::memory_order_relaxed);
  const DWORD dwTries = bStalled ? 1 : kSendTries;
  const DWORD dwTryMs = bStalled ? 0 : kSendTryMs;
  for (DWORD dwTry = 1; dwTry <= dwTries; ++dwTry) {
    if (WriteMsgQueue(hQueue, const_cast<WCHAR*>(pszLine), cb, dwTryMs, 0)) {
      m_bStalled.store(false, std::memory_order_relaxed);
      kwlog::NoteLineQueued();
      return true;
    }
    const DWORD dwError = GetLastError();
    if (dwError != ERROR_TIMEOUT) break;  // only a full queue is worth another try
    if (dwTry < dwTries) Sleep(kSendPauseMs);
  }
  m_bStalled.store(true, std::memory_order_relaxed);
  kwlog::NoteLinesDropped(1);
  return false;
}
