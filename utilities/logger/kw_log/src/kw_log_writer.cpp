// The writer: reads the shared queue and appends each line to the log file,
// rotating it at its size, or sends it to the serial log port.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <thread>

#include "kw_log_internal.h"

namespace kwlog {
namespace {

constexpr WCHAR kRotationPrefix[] = u"!!!Log full: count = %d @ %s\r\n";

// Making written lines durable (a sync of the file on the host) costs far more
// than writing them, and a writer that syncs after every drain falls behind
// its senders until the queue is full and they wait. Each drain's lines are
// written in one write once the queue has stayed empty for a moment (see
// kLinger), and at the latest 1 ms after the first of them came; the file is synced after a write when the last sync
// is at least this old (a flood is synced about 20 times a second), before a
// rotation and when the writer stops. Lines written sooner after a sync wait
// for the next of these in the host's file cache, which writes them out by
// itself within its own flush interval. A log file's periodic sync runs on a
// thread of its own, so that the queue is read on while it lasts (a sync can
// take milliseconds, in which the senders would fill the 20 messages); the
// syncs before a rotation and at the end are the writer's own.
constexpr uint64_t kSyncIntervalMs = 50;

// Lines seldom come alone: many threads log at once (a notification every
// client fetches, a burst of traces). Before the writer sleeps on the empty
// queue it looks for more lines for this long, so that each line of a burst
// does not cost its sender a wake-up of the writer.
constexpr auto kLinger = std::chrono::microseconds(50);
// The same look for more lines gathers a burst into one write, holding its
// first line back at most this long.
constexpr auto kGatherAtMost = std::chrono::milliseconds(1);

// A test's hold on the writer (HoldWriter); none in the handset.
struct WriterHold {
  std::mutex lock;
  std::condition_variable changed;
  std::atomic<bool> held{false};  // set under `lock`; read without it on each line
};
WriterHold& Hold() {
  static WriterHold hold;
  return hold;
}
void WaitWhileHeld() {
  WriterHold& hold = Hold();
  if (!hold.held.load(std::memory_order_acquire)) return;
  std::unique_lock<std::mutex> guard(hold.lock);
  hold.changed.wait(guard, [&] { return !hold.held; });
}

// Real time: the writer never reads or waits on the handset clock.
uint64_t RealMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

HANDLE OpenLogTarget(LPCWSTR pszPath) {
  return CreateFileW(pszPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Backup name: the first ".log" of the name and all after it become "Old.log".
// A name without ".log" gets "Old.log" appended, so it never names the file itself.
bool BackupName(const WCHAR* pszPath, WCHAR (&szBackup)[MAX_PATH]) {
  if (StringCchCopyW(szBackup, MAX_PATH, pszPath) != S_OK) return false;
  WCHAR* pszLog = wcsstr(szBackup, u".log");
  if (pszLog != nullptr) *pszLog = u'\0';
  return StringCchCatW(szBackup, MAX_PATH, u"Old.log") == S_OK;
}

}  // namespace

void HoldWriter(bool bHold) {
  WriterHold& hold = Hold();
  std::lock_guard<std::mutex> guard(hold.lock);
  hold.held = bHold;
  hold.changed.notify_all();
}

std::unique_ptr<CLogWriter> CLogWriter::Start(LPCWSTR pszConfiguredName, DWORD dwMaxFileSize) {
  std::unique_ptr<CLogWriter> writer(new CLogWriter);
  writer->m_dwMaxFileSize = dwMaxFileSize;
  // A name that would leave the handset root falls back to the default file.
  if (!ResolveLogTarget(pszConfiguredName, writer->m_szPath, writer->m_bSerial))
    ResolveLogTarget(kDefaultLogFile, writer->m_szPath, writer->m_bSerial);
  writer->OpenTarget();

  MSGQUEUEOPTIONS options = {};
  options.dwSize = sizeof(options);
  options.dwFlags = MSGQUEUE_ALLOW_BROKEN;
  options.dwMaxMessages = kQueueMessages;
  options.cbMaxMessage = kQueueMessageBytes;
  options.bReadAccess = TRUE;
  writer->m_hReadQueue = CreateMsgQueue(kQueueName, &options);
  options.bReadAccess = FALSE;
  writer->m_hStopQueue = CreateMsgQueue(kQueueName, &options);
  if (writer->m_hReadQueue == nullptr) return writer;  // lines stay queued; nothing reads them

  if (!writer->m_bSerial) {
    writer->m_hSyncWanted = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    writer->m_hSyncStop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (writer->m_hSyncWanted != nullptr && writer->m_hSyncStop != nullptr)
      writer->m_hSyncThread = CreateThread(nullptr, 0, SyncThreadProc, writer.get(), 0, nullptr);
  }
  writer->m_hThread = CreateThread(nullptr, 0, ThreadProc, writer.get(), 0, nullptr);
  return writer;
}

CLogWriter::~CLogWriter() {
  Stop();
  if (m_hReadQueue != nullptr) CloseMsgQueue(m_hReadQueue);
  if (m_hStopQueue != nullptr) CloseMsgQueue(m_hStopQueue);
  m_hReadQueue = m_hStopQueue = nullptr;
}

bool CLogWriter::OpenTarget() {
  m_hFile = OpenLogTarget(m_szPath);
  if (m_hFile == INVALID_HANDLE_VALUE) return false;
  if (m_bSerial) {
    ConfigurePort();
  } else {
    DWORD dwHigh = 0;
    const DWORD dwLow = GetFileSize(m_hFile, &dwHigh);
    m_cbFile = (dwLow == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS)
                   ? 0
                   : ((static_cast<uint64_t>(dwHigh) << 32) | dwLow);
    SetFilePointer(m_hFile, 0, nullptr, FILE_END);
  }
  return true;
}

void CLogWriter::ConfigurePort() {
  DCB dcb = {};
  dcb.DCBlength = sizeof(dcb);
  GetCommState(m_hFile, &dcb);
  dcb.DCBlength = sizeof(dcb);
  dcb.BaudRate = kBaudRate;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fBinary = 1;
  dcb.fParity = 0;
  dcb.fOutxCtsFlow = 0;
  dcb.fOutxDsrFlow = 0;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fDsrSensitivity = 0;
  dcb.fTXContinueOnXoff = 0;
  dcb.fOutX = 0;
  dcb.fInX = 0;
  dcb.fErrorChar = 0;
  dcb.fNull = 0;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fAbortOnError = 1;
  dcb.XonChar = dcb.XoffChar = dcb.ErrorChar = dcb.EofChar = dcb.EvtChar = 0;
  SetCommState(m_hFile, &dcb);

  COMMTIMEOUTS timeouts = {};
  timeouts.ReadIntervalTimeout = 15;
  timeouts.ReadTotalTimeoutMultiplier = 1000;
  timeouts.ReadTotalTimeoutConstant = 0;
  timeouts.WriteTotalTimeoutMultiplier = 0;
  timeouts.WriteTotalTimeoutConstant = 0;
  SetCommTimeouts(m_hFile, &timeouts);
  SetCommMask(m_hFile, 0);
  PurgeComm(m_hFile, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
}

bool CLogWriter::Stop() {
  if (m_hThread != nullptr) {
    // The stop message goes ahead of the queued lines; the thread writes
    // those that are queued and then ends.
    m_bStopAsked.store(true, std::memory_order_release);
    WriteMsgQueue(m_hStopQueue, const_cast<WCHAR*>(u"\0"), sizeof(WCHAR), 500, MSGQUEUE_MSGALERT);
    if (WaitForSingleObject(m_hThread, kStopWaitMs) != WAIT_OBJECT_0) {
      // Its lines from now on belong to the next writer.
      m_bAbandoned.store(true, std::memory_order_release);
      // Not ended in time (a port that takes no more bytes): the thread is
      // left to itself with this object, its target and its queue, so that
      // shutdown goes on; it ends on its own if its write ever returns. The
      // sync thread, which it may still ask for a sync, stays with it.
      CloseHandle(m_hThread);
      m_hThread = nullptr;
      return false;
    }
    CloseHandle(m_hThread);
    m_hThread = nullptr;
  }
  if (m_hSyncThread != nullptr) {
    // The writer has ended (its last sync is done): a sync under way ends first.
    SetEvent(m_hSyncStop);
    WaitForSingleObject(m_hSyncThread, INFINITE);
    CloseHandle(m_hSyncThread);
    m_hSyncThread = nullptr;
  }
  if (m_hSyncWanted != nullptr) CloseHandle(m_hSyncWanted);
  if (m_hSyncStop != nullptr) CloseHandle(m_hSyncStop);
  m_hSyncWanted = m_hSyncStop = nullptr;
  if (m_hFile != INVALID_HANDLE_VALUE) CloseHandle(m_hFile);
  m_hFile = INVALID_HANDLE_VALUE;
  return true;
}

DWORD CLogWriter::ThreadProc(LPVOID pParam) {
  static_cast<CLogWriter*>(pParam)->Run();
  return 0;
}

DWORD CLogWriter::SyncThreadProc(LPVOID pParam) {
  static_cast<CLogWriter*>(pParam)->RunSync();
  return 0;
}

void CLogWriter::RunSync() {
  const HANDLE waits[] = {m_hSyncStop, m_hSyncWanted};
  while (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) SyncTarget();
}

void CLogWriter::Run() {
  WCHAR szMessage[kMessageChars];
  bool bStopping = false;
  while (!bStopping) {
    if (!LingerForLines() && WaitForSingleObject(m_hReadQueue, INFINITE) != WAIT_OBJECT_0) break;
    // Read what is there without waiting; the queue's handle tells when more comes.
    std::chrono::steady_clock::time_point firstPending;
    while (!m_bAbandoned.load(std::memory_order_acquire)) {
      WaitWhileHeld();
      DWORD cbRead = 0;
      DWORD dwFlags = 0;
      if (!ReadMsgQueue(m_hReadQueue, szMessage, sizeof(szMessage), &cbRead, 0, &dwFlags)) {
        if (m_linesPending != 0 && std::chrono::steady_clock::now() - firstPending < kGatherAtMost &&
            LingerForLines())
          continue;
        break;
      }
      if (m_linesPending == 0) firstPending = std::chrono::steady_clock::now();
      if (dwFlags & MSGQUEUE_MSGALERT) {
        // Our stop: finish what is queued, then end. Another writer's is left
        // to that writer's own flag.
        if (m_bStopAsked.load(std::memory_order_acquire)) bStopping = true;
        continue;
      }
      AddLine(szMessage, cbRead / sizeof(WCHAR));
    }
    // The queue stayed empty: the lines read go to the target in one write.
    WritePending();
    if (m_bAbandoned.load(std::memory_order_acquire)) return;
  }
  WritePending();
  SyncTarget();
}

bool CLogWriter::LingerForLines() const {
  const auto until = std::chrono::steady_clock::now() + kLinger;
  MSGQUEUEINFO info = {};
  info.dwSize = sizeof(info);
  do {
    if (GetMsgQueueInfo(m_hReadQueue, &info) && info.dwCurrentMessages != 0) return true;
    std::this_thread::yield();
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

void CLogWriter::SyncTarget() {
  std::lock_guard<std::mutex> guard(m_fileLock);
  SyncTargetLocked();
}

// m_fileLock held. Lines written while the sync runs may be synced with it;
// they are synced again at the next turn, which costs little.
void CLogWriter::SyncTargetLocked() {
  const uint64_t linesWritten = m_linesWritten.load(std::memory_order_acquire);
  if (linesWritten == m_linesSynced || m_hFile == INVALID_HANDLE_VALUE) return;
  FlushFileBuffers(m_hFile);
  m_linesSynced = linesWritten;
  m_lastSyncMs.store(RealMs(), std::memory_order_release);
}

void CLogWriter::WritePending() {
  if (m_linesPending == 0) return;
  if (m_hFile != INVALID_HANDLE_VALUE) {
    DWORD cbWritten = 0;
    if (WriteFile(m_hFile, m_szPending, static_cast<DWORD>(m_cchPending * sizeof(WCHAR)), &cbWritten, nullptr))
      m_cbFile += cbWritten;
    // Only what came in on the port is thrown away: clearing the transmit side
    // right after the write would cut off the lines being sent.
    if (m_bSerial) PurgeComm(m_hFile, PURGE_RXABORT | PURGE_RXCLEAR);
    m_linesWritten.fetch_add(m_linesPending, std::memory_order_acq_rel);
  }
  m_cchPending = 0;
  m_linesHandled.fetch_add(m_linesPending, std::memory_order_acq_rel);
  m_linesPending = 0;
  if (RealMs() - m_lastSyncMs.load(std::memory_order_acquire) < kSyncIntervalMs) return;
  if (m_hSyncThread != nullptr) {
    SetEvent(m_hSyncWanted);
  } else {
    SyncTarget();  // a port, or no sync thread
  }
}

bool CLogWriter::Rotate() {
  WCHAR szBackup[MAX_PATH];
  if (!BackupName(m_szPath, szBackup)) return false;
  std::lock_guard<std::mutex> guard(m_fileLock);
  SyncTargetLocked();
  CloseHandle(m_hFile);
  m_hFile = INVALID_HANDLE_VALUE;
  // Copying the full file to the backup name and deleting it comes to moving
  // it there, which costs nothing however large the file; the copy is the way
  // when the move is refused.
  DeleteFileW(szBackup);
  if (MoveFileW(m_szPath, szBackup)) return OpenTarget();
  if (!CopyFileW(m_szPath, szBackup, FALSE)) {
    // The old lines cannot be kept aside: go on appending to the same file
    // and stop rotating rather than lose them.
    m_bRotationBroken = true;
    OpenTarget();
    return false;
  }
  if (!DeleteFileW(m_szPath)) {
    // The copy holds the old lines: start the file again from empty.
    m_hFile = CreateFileW(m_szPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    m_cbFile = 0;
    return m_hFile != INVALID_HANDLE_VALUE;
  }
  return OpenTarget();
}

void CLogWriter::AddLine(const WCHAR* pszText, size_t cchText) {
  // A log that could not be opened is tried again for each line; the lines
  // are lost while it stays closed. (Nothing is pending then: a failed open
  // follows a write of what was.)
  if (m_hFile == INVALID_HANDLE_VALUE) {
    std::lock_guard<std::mutex> guard(m_fileLock);
    if (!OpenTarget()) {
      m_linesHandled.fetch_add(1, std::memory_order_acq_rel);
      return;
    }
  }
  WCHAR szRotated[kMessageChars + 64];
  if (!m_bSerial && !m_bRotationBroken && m_dwMaxFileSize != 0 &&
      m_cbFile + m_cchPending * sizeof(WCHAR) >= m_dwMaxFileSize) {
    // The lines gathered so far belong to the full file.
    WritePending();
    if (m_cbFile >= m_dwMaxFileSize && Rotate()) {
      ++m_dwRotations;
      // The first line of the new file carries the prefix (and an empty line).
      WCHAR szLine[kMessageChars + 1];
      memcpy(szLine, pszText, cchText * sizeof(WCHAR));
      szLine[cchText] = u'\0';
      StringCchPrintfW(szRotated, kMessageChars + 64, kRotationPrefix, static_cast<int>(m_dwRotations), szLine);
      pszText = szRotated;
      cchText = wcslen(szRotated);
    }
    if (m_hFile == INVALID_HANDLE_VALUE) {
      m_linesHandled.fetch_add(1, std::memory_order_acq_rel);
      return;
    }
  }
  if (cchText > kPendingChars - m_cchPending) WritePending();
  memcpy(m_szPending + m_cchPending, pszText, cchText * sizeof(WCHAR));
  m_cchPending += cchText;
  ++m_linesPending;
}

}  // namespace kwlog
