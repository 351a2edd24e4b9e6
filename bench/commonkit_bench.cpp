// Log throughput: lines sent with LogC through the queue "KW Log Msg Queue
// Name" and written to the log file by the one writer, until the writer has
// handled the last of them. Baseline in the same run: the same lines, formatted
// the same way, written by the calling thread straight to a file, synced on the
// writer's rule (after a write, when the last sync is 50 ms old; no queue, no
// writer thread).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "commonkit.h"
#include "host/files.h"
#include "host/registry.h"
#include "kw_log_control.h"
#include "windows.h"

namespace {

constexpr int kBatch = 1000;  // lines per timed batch
constexpr auto kSyncInterval = std::chrono::milliseconds(50);

std::string BenchRoot() { return "/tmp/commonkit-bench-" + std::to_string(::getpid()); }

void PrepareHandset() {
  static bool prepared = false;
  if (prepared) return;
  prepared = true;
  host::files::SetRoot(BenchRoot());
}

void FreshLog() {
  PrepareHandset();
  commonkit::logcontrol::ResetLog();
  host::registry::Reset();
  DeleteFileW(u"\\QL_Log.log");
  DeleteFileW(u"\\QL_LogOld.log");
  // Large enough that the run measures writing, not rotating.
  KWAI_SetRegValue(HKEY_CURRENT_USER, u"QL_Log", u"Size -   Log File Size", 0x40000000u);
}

void BM_LogLinesThroughQueue(benchmark::State& state) {
  FreshLog();
  int line = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kBatch; ++i, ++line) {
      LogStoreFileLine(u"commonkit_bench.cpp", line);
      LogC(u"benchmark line %d: signal %d dBm, state %s", line, -(line % 110), u"registered");
    }
    if (!commonkit::logcontrol::FlushLog(60000)) state.SkipWithError("the writer did not catch up");
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.counters["dropped"] = static_cast<double>(commonkit::logcontrol::DroppedLines());
  commonkit::logcontrol::ResetLog();
}
BENCHMARK(BM_LogLinesThroughQueue)->UseManualTime()->Unit(benchmark::kMillisecond);

// Baseline: the same line, formatted as the log formats it, written directly.
void BM_BaselineDirectFileWrite(benchmark::State& state) {
  PrepareHandset();
  DeleteFileW(u"\\Baseline.log");
  HANDLE hFile = CreateFileW(u"\\Baseline.log", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (hFile == INVALID_HANDLE_VALUE) {
    state.SkipWithError("cannot open the baseline file");
    return;
  }
  int line = 0;
  auto lastSync = std::chrono::steady_clock::time_point();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kBatch; ++i, ++line) {
      WCHAR message[2048];
      StringCchPrintfW(message, 2048, u"benchmark line %d: signal %d dBm, state %s", line, -(line % 110),
                       u"registered");
      SYSTEMTIME st;
      GetLocalTime(&st);
      WCHAR time[64];
      StringCchPrintfW(time, 64, u"%02d:%02d:%02d, %02d.%02d.%02d", st.wHour, st.wMinute, st.wSecond, st.wDay,
                       st.wMonth, st.wYear);
      WCHAR text[2048];
      StringCchPrintfW(text, 2048, u"%s\t%s\t%s\t%d\t%8s\t%s\r\n", time, u"", u"commonkit_bench.cpp", line,
                       u"CRITICAL", message);
      DWORD written = 0;
      WriteFile(hFile, text, static_cast<DWORD>(wcslen(text) * sizeof(WCHAR)), &written, nullptr);
      if (std::chrono::steady_clock::now() - lastSync >= kSyncInterval) {
        FlushFileBuffers(hFile);
        lastSync = std::chrono::steady_clock::now();
      }
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  CloseHandle(hFile);
  DeleteFileW(u"\\Baseline.log");
}
BENCHMARK(BM_BaselineDirectFileWrite)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  commonkit::logcontrol::ResetLog();
  std::error_code error;
  std::filesystem::remove_all(BenchRoot(), error);
  return 0;
}
