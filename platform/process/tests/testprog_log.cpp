// The record of the test program's starts: a library every instance of the
// program links, so that the tests read one record whichever process ran.
#include <mutex>

#include "testprog.h"

namespace testprog {
namespace {

std::mutex g_lock;
std::vector<Run> g_runs;
HANDLE g_handle = nullptr;
std::vector<std::string> g_notes;
unsigned g_signals = 0;

}  // namespace

void Record(const Run& run) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_runs.push_back(run);
}

std::vector<Run> Runs() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_runs;
}

void ClearRuns() {
  std::lock_guard<std::mutex> guard(g_lock);
  g_runs.clear();
}

void KeepHandle(HANDLE handle) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_handle = handle;
}

HANDLE TakeHandle() {
  std::lock_guard<std::mutex> guard(g_lock);
  HANDLE handle = g_handle;
  g_handle = nullptr;
  return handle;
}

void Note(const std::string& what) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (what == "signal") {
    ++g_signals;
    return;
  }
  g_notes.push_back(what);
}

std::vector<std::string> Notes() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_notes;
}

void ClearNotes() {
  std::lock_guard<std::mutex> guard(g_lock);
  g_notes.clear();
  g_signals = 0;
}

unsigned SignalReports() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_signals;
}

}  // namespace testprog
