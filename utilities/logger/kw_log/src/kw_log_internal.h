// Private parts of the logging facility: the per-program log object, the one
// writer, the registry settings and the table that finds a program's object.
//
// One handset process runs every program on threads of its own, each with its
// own process id. A program's log object is made the first time the program
// logs (or calls InitLog): that is when it reads its settings, once. All
// programs share the named mutex, the named queue and the one writer thread,
// which the first program that created the mutex starts.
#pragma once

#include <atomic>
#include <cstdarg>
#include <memory>
#include <mutex>

#include <windows.h>

#include "kw_log.h"

namespace kwlog {

// Names and limits shared by every program.
inline constexpr WCHAR kMutexName[] = u"KW QLLog Writing Mutex";
inline constexpr WCHAR kQueueName[] = u"KW Log Msg Queue Name";
inline constexpr DWORD kQueueMessages = 20;
inline constexpr DWORD kQueueMessageBytes = 2048;
inline constexpr size_t kLineChars = 2048;                                   // formatting buffers
inline constexpr size_t kMessageChars = kQueueMessageBytes / sizeof(WCHAR);  // one queued line
inline constexpr DWORD kBaudRate = 115200;
// How long shutdown waits for the writer thread to end.
inline constexpr DWORD kStopWaitMs = 250;
inline constexpr DWORD kDefaultLevel = KW_LOG_VERSION | KW_LOG_CRITICAL;
inline constexpr DWORD kCompMaskAll = KW_COMP_ALL;

// Registry: HKEY_CURRENT_USER "Software\Halvard Inc\QL_Log".
inline constexpr WCHAR kSettingsKey[] = u"QL_Log";
inline constexpr WCHAR kValueLogFile[] = u"Default Log File";
inline constexpr WCHAR kValueFileSize[] = u"Size -   Log File Size";
inline constexpr WCHAR kValueLogLevel[] = u"Filter - Status LogLevel";
inline constexpr WCHAR kValueCompLevel[] = u"Filter - Status CompLevel";
inline constexpr WCHAR kValueRetailDebug[] = u"Retail Debug Enable";
inline constexpr WCHAR kValueDisplayMem[] = u"Display Mem";
inline constexpr WCHAR kDefaultLogFile[] = u"QL_Log.log";
inline constexpr DWORD kDefaultFileSize = 0x40000;
inline constexpr DWORD kDefaultLogLevel = 14;
inline constexpr DWORD kDefaultCompLevel = 0xFFFFFFFF;

struct Settings {
  WCHAR szLogFile[MAX_PATH];  // as configured (validated by the writer)
  DWORD dwMaxFileSize;
  DWORD dwLogLevel;
  BOOL bRetailDebug;
  BOOL bDisplayMem;
};

// Reads the settings, writing every missing value back with its default.
void ReadSettings(Settings& settings);
// "Filter - Status CompLevel", written back when missing.
DWORD ReadCompFilter();

// Where the writer sends the lines: a serial port for a device name holding
// "COM" ("COM1:"), else a file below the handset root. A name that could leave
// the root (a "..", a drive, a '/') is refused: false.
bool ResolveLogTarget(LPCWSTR pszConfigured, WCHAR (&szPath)[MAX_PATH], bool& bSerial);

// Component bit of a module from the component table (0x1 for a NULL module
// whose name is not in the table, else 0).
DWORD ComponentBit(HINSTANCE hModule);

// Memory column "UP %0X AB %0X"; empty when not asked for.
void FormatMemoryColumn(WCHAR* pszOut, size_t cchOut);

}  // namespace kwlog

namespace kwlog {

// The calling program's log object (made on first use), or NULL after the
// facility has been shut down.
KW_Log* CurrentLog();
// A program has ended: its log object goes (closed now, freed once no thread
// that logged for it holds it).
void DropProcessLog(DWORD dwProcessId);

// Counters of queued and written lines, for flushing in tests and the benchmark.
void NoteLineQueued();
void NoteLinesDropped(DWORD dwCount);
// Dropped lines not yet reported in the log (and forgets them).
DWORD TakeDroppedLines();
// While held (by a test), the writer reads no line from the queue, as a writer
// the machine gives no time.
void HoldWriter(bool bHold);

// Stores the calling thread's source place for its next line.
void StoreFileLine(LPCWSTR pszFile, int nLine);

// The writer: one per handset, started by the program that created the mutex.
class CLogWriter {
 public:
  // Opens the target and the queue's read end and starts the thread.
  static std::unique_ptr<CLogWriter> Start(LPCWSTR pszConfiguredName, DWORD dwMaxFileSize);
  ~CLogWriter();
  // Sends the stop message; the thread writes what is queued and ends. false
  // when it has not ended within kStopWaitMs: it is abandoned, and the caller
  // must keep the object alive without destroying it (the thread uses it).
  bool Stop();
  uint64_t LinesHandled() const { return m_linesHandled.load(std::memory_order_acquire); }
  const WCHAR* Path() const { return m_szPath; }
  bool IsSerial() const { return m_bSerial; }

 private:
  CLogWriter() = default;
  static DWORD ThreadProc(LPVOID pParam);
  static DWORD SyncThreadProc(LPVOID pParam);
  void Run();
  void RunSync();
  // True once a line (or the stop message) waits, looking for a short while.
  bool LingerForLines() const;
  bool OpenTarget();
  void ConfigurePort();
  void AddLine(const WCHAR* pszText, size_t cchText);
  void WritePending();
  bool Rotate();
  void SyncTarget();
  void SyncTargetLocked();

  // Lines of one drain of the queue, gathered for a single write.
  static constexpr size_t kPendingChars = 16 * kMessageChars;

  WCHAR m_szPath[MAX_PATH] = {};
  bool m_bSerial = false;
  DWORD m_dwMaxFileSize = 0;
  // Set and closed by the writer thread only, under m_fileLock; the sync
  // thread uses it under m_fileLock. The writer reads it without the lock.
  HANDLE m_hFile = INVALID_HANDLE_VALUE;
  // Held while the file is synced, closed, moved or opened; a leaf lock.
  std::mutex m_fileLock;
  uint64_t m_cbFile = 0;         // size of the file as written
  DWORD m_dwRotations = 0;       // rotation counter
  bool m_bRotationBroken = false;  // the file could not be copied away: no more rotations
  WCHAR m_szPending[kPendingChars];
  size_t m_cchPending = 0;
  uint64_t m_linesPending = 0;   // lines in m_szPending
  std::atomic<uint64_t> m_linesWritten{0};  // lines handed to the target
  uint64_t m_linesSynced = 0;                // of them, made durable; under m_fileLock
  std::atomic<uint64_t> m_lastSyncMs{0};     // real time of the last sync
  HANDLE m_hReadQueue = nullptr;
  HANDLE m_hStopQueue = nullptr;  // write end for the stop message
  // The queue is shared by name: a stop message a writer reads may be another
  // writer's (one that was left blocked on its target). Each writer ends only
  // for its own stop, and a writer left to itself reads nothing more.
  std::atomic<bool> m_bStopAsked{false};
  std::atomic<bool> m_bAbandoned{false};
  HANDLE m_hThread = nullptr;
  // A log file is synced on a thread of its own, so that the writer goes on
  // reading the queue while a sync takes its time.
  HANDLE m_hSyncThread = nullptr;
  HANDLE m_hSyncWanted = nullptr;  // auto-reset: lines wait to be synced
  HANDLE m_hSyncStop = nullptr;    // manual-reset: the sync thread ends
  std::atomic<uint64_t> m_linesHandled{0};
};

}  // namespace kwlog

// The per-program log object.
class KW_Log {
 public:
  KW_Log();
  ~KW_Log();
  KW_Log(const KW_Log&) = delete;
  KW_Log& operator=(const KW_Log&) = delete;

  // Initialisation: settings, mutex, queue. When this object creates the
  // writing mutex, it starts the writer into `writer`. Returns whether it did.
  bool Initialise(std::unique_ptr<kwlog::CLogWriter>& writer);
  void BindModule(HINSTANCE hModule);
  void SendV(DWORD dwLevel, LPCWSTR pszFormat, va_list args);
  // A message that is not a format (assertion texts, dump rows).
  void SendText(DWORD dwLevel, LPCWSTR pszText);
  DWORD DefaultLevel() const { return m_dwDefaultLevel; }
  // Closes the queue end and the mutex: nothing is sent afterwards.
  void Close();

  LPCWSTR LogFile() const { return m_szLogFile; }
  DWORD MaxFileSize() const { return m_dwMaxFileSize; }
  std::mutex& DumpLock() { return m_dumpLock; }

 private:
  bool Passes(DWORD dwLevel);
  // Echoes and sends a line that ComposeLine built (it may be cut in place).
  void SendLine(DWORD dwLevel, WCHAR* pszLine, size_t cchLine);
  bool Enqueue(const WCHAR* pszLine, size_t cchLine);

  // Fields of the log object, in the facility's order.
  DWORD m_dwDefaultLevel;
  DWORD m_dwLevelMask;
  std::atomic<DWORD> m_dwCompMask;
  WCHAR m_szLogFile[MAX_PATH];
  DWORD m_dwMaxFileSize;
  DWORD m_dwBaudRate;
  BOOL m_bDisplayMem;
  std::atomic<bool> m_bInitLogCalled;
  BOOL m_bMutexCreator;
  HANDLE m_hMutex;
  std::atomic<HANDLE> m_hMsgQueue;  // write end; NULL while logging is off
  BOOL m_bRetailDebug;

  std::atomic<bool> m_bStalled;  // the last line could not be queued
  std::mutex m_dumpLock;         // keeps one program's dump rows together; leaf
};

