// The programs' log objects, the one writer, and the facility's life: made
// when a program first logs, stopped when the handset process ends.
#include <chrono>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

#include "kw_log_control.h"
#include "kw_log_internal.h"

namespace kwlog {
namespace {

struct CLogTable {
  // Lock order: taken before the kernel's locks (it creates kernel objects and
  // starts the writer under it); no log object's dump lock is held with it.
  std::mutex lock;
  // By process id. A thread that logs holds its program's object too (its
  // cache), so an object dropped here lives until its last user has moved on.
  std::vector<std::pair<DWORD, std::shared_ptr<KW_Log>>> logs;
  std::unique_ptr<CLogWriter> writer;
  // Writers abandoned at a stop (their thread did not end in time): kept,
  // never destroyed, since their thread may still use them.
  std::vector<std::unique_ptr<CLogWriter>> abandoned;
  bool bShutDown = false;
  bool bExitHookSet = false;
};

// Never destroyed: threads may still log while the process ends.
CLogTable& Table() {
  static CLogTable* table = new CLogTable;
  return *table;
}

// Bumped whenever log objects are dropped, so that cached pointers are not used.
std::atomic<unsigned> g_generation{1};

struct CachedLog {
  unsigned generation = 0;
  DWORD processId = 0;
  std::shared_ptr<KW_Log> log;
};
thread_local CachedLog t_cache;

// Lines queued and dropped, for flushing and for the dropped-lines note.
std::atomic<uint64_t> g_linesQueued{0};
std::atomic<DWORD> g_linesDropped{0};
std::atomic<uint64_t> g_linesDroppedTotal{0};

// Stops the writer after it has written what is queued, closes the log and
// every program's queue end. Table lock held.
void StopAll(CLogTable& table, bool bDropObjects) {
  // A writer that does not end in time is abandoned with its object.
  if (table.writer && !table.writer->Stop()) table.abandoned.push_back(std::move(table.writer));
  table.writer.reset();
  for (auto& entry : table.logs) entry.second->Close();
  // Log objects stay allocated at shutdown: a thread that still holds one
  // finds its queue closed and sends nothing.
  if (bDropObjects) table.logs.clear();
  g_generation.fetch_add(1, std::memory_order_acq_rel);
}

void ShutdownAtExit() {
  CLogTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  table.bShutDown = true;
  StopAll(table, false);
}


}  // namespace

// A program has ended: its log object goes (closed now, freed once no thread
// that logged for it holds it).
void DropProcessLog(DWORD dwProcessId) {
  std::shared_ptr<KW_Log> ended;
  {
    CLogTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    for (auto it = table.logs.begin(); it != table.logs.end(); ++it) {
      if (it->first != dwProcessId) continue;
      ended = std::move(it->second);
      table.logs.erase(it);
      g_generation.fetch_add(1, std::memory_order_acq_rel);
      break;
    }
  }
  if (ended) ended->Close();
}

KW_Log* CurrentLog() {
  const DWORD dwProcessId = GetCurrentProcessId();
  const unsigned generation = g_generation.load(std::memory_order_acquire);
  if (t_cache.generation == generation && t_cache.processId == dwProcessId) return t_cache.log.get();

  CLogTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  std::shared_ptr<KW_Log> pLog;
  if (!table.bShutDown) {
    for (auto& entry : table.logs) {
      if (entry.first == dwProcessId) pLog = entry.second;
    }
    if (pLog == nullptr) {
      // The program's first log call: it reads its settings now, once.
      pLog = std::make_shared<KW_Log>();
      pLog->Initialise(table.writer);
      table.logs.emplace_back(dwProcessId, pLog);
      if (!table.bExitHookSet) {
        // Registered after the host layer is up, so it runs before the host
        // layer's own objects go away at exit.
        table.bExitHookSet = true;
        std::atexit(ShutdownAtExit);
      }
    }
  }
  t_cache.generation = g_generation.load(std::memory_order_acquire);
  t_cache.processId = dwProcessId;
  t_cache.log = std::move(pLog);
  return t_cache.log.get();
}

void NoteLineQueued() { g_linesQueued.fetch_add(1, std::memory_order_acq_rel); }

void NoteLinesDropped(DWORD dwCount) {
  g_linesDropped.fetch_add(dwCount, std::memory_order_acq_rel);
  g_linesDroppedTotal.fetch_add(dwCount, std::memory_order_acq_rel);
}

DWORD TakeDroppedLines() {
  if (g_linesDropped.load(std::memory_order_relaxed) == 0) return 0;
  return g_linesDropped.exchange(0, std::memory_order_acq_rel);
}

}  // namespace kwlog

namespace commonkit::logcontrol {

void ResetLog() {
  kwlog::CLogTable& table = kwlog::Table();
  std::lock_guard<std::mutex> guard(table.lock);
  kwlog::StopAll(table, true);
  table.bShutDown = false;
  kwlog::g_linesQueued.store(0);
  kwlog::g_linesDropped.store(0);
  kwlog::g_linesDroppedTotal.store(0);
}

bool FlushLog(DWORD dwRealTimeoutMs) {
  // Real time on purpose: the writer never waits on the handset clock.
  const uint64_t target = kwlog::g_linesQueued.load(std::memory_order_acquire);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(dwRealTimeoutMs);
  for (;;) {
    {
      kwlog::CLogTable& table = kwlog::Table();
      std::lock_guard<std::mutex> guard(table.lock);
      if (!table.writer) return target == 0;
      if (table.writer->LinesHandled() >= target) return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

uint64_t DroppedLines() { return kwlog::g_linesDroppedTotal.load(std::memory_order_acquire); }

void HoldWriter(bool hold) { kwlog::HoldWriter(hold); }

std::u16string LogTarget() {
  kwlog::CLogTable& table = kwlog::Table();
  std::lock_guard<std::mutex> guard(table.lock);
  return table.writer ? std::u16string(table.writer->Path()) : std::u16string();
}

}  // namespace commonkit::logcontrol
