// Program starts and ends beside the running driver, as a handset that runs
// for months starts its programs thousands of times. Each benchmark starts
// and ends one program 1000 times and reports what the handset kept per start:
// resident memory, descriptors and mapped objects. The example program, which
// loads nothing, is the baseline: its figures are the host's own noise.
//
//   build/bin/process_starts_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <windows.h>

#include <host/devmgr.h>
#include <host/screen.h>

#include "arbitrator.h"
#include "handset_boot.h"

namespace {

namespace screen = host::screen;

constexpr int kStarts = 1000;
// Starts before the measurement: enough for what keeps a fixed size to reach
// it (the simulated module's log of the newest calls, the allocator's pools).
constexpr int kWarmUp = 300;

// What the handset holds now.
struct Holdings {
  double residentBytes = 0;
  double heapBytes = 0;  // what the allocator has handed out and not had back
  double descriptors = 0;
  double mappings = 0;
};

Holdings Measure() {
  Holdings now;
  long pages = 0, resident = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  now.residentBytes = static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
  now.heapBytes = static_cast<double>(mallinfo2().uordblks);
  if (DIR* fds = opendir("/proc/self/fd")) {
    while (const dirent* entry = readdir(fds)) now.descriptors += entry->d_name[0] != '.';
    closedir(fds);
  }
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) ++now.mappings;
  return now;
}

bool g_ready = false;

// Starts the program and returns once it has ended; false when it did not
// start or end.
bool Run(const char16_t* program, const char16_t* arguments, const std::function<bool()>& use = nullptr) {
  std::u16string line = arguments;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info)) return false;
  const bool used = !use || use();
  const bool ended = WaitForSingleObject(info.hProcess, 60000) == WAIT_OBJECT_0;
  CloseHandle(info.hProcess);
  CloseHandle(info.hThread);
  return used && ended;
}

// One start and end of each program, as a user or the system makes it.
bool ExampleStart() { return Run(u"ExampleProg.exe", u"0"); }
bool ProvisionerQuery() { return Run(u"provisioner.exe", u"3"); }
bool RadioProbeOpenedAndClosed() {
  return Run(u"radioprobe.exe", u"", [] {
    screen::Window dialog = screen::WaitForWindow(u"RadioProbe");
    return dialog && dialog.PressOk();
  });
}
bool HandsetKitOpenedAndLeft() {
  static hktest::FakeArbitrator* arbitrator = new hktest::FakeArbitrator(hktest::FakeArbitrator::Answer::Grant);
  (void)arbitrator;
  return Run(u"handsetkit.exe", u"##MAPLE", [] {
    constexpr UINT kCmdExit = 303;
    screen::Window main = screen::WaitForWindow(u"HandsetKit");
    return main && main.Command(kCmdExit);
  });
}

void BM_ProgramStarts(benchmark::State& state, bool (*startAndEnd)()) {
  if (!g_ready) {
    state.SkipWithError("the handset did not boot");
    return;
  }
  for (int i = 0; i < kWarmUp; ++i) {
    if (!startAndEnd()) {
      state.SkipWithError("the program did not start or end");
      return;
    }
  }
  const Holdings before = Measure();
  for (auto _ : state) {
    if (!startAndEnd()) {
      state.SkipWithError("the program did not start or end");
      return;
    }
  }
  // Let the last ends finish their releases (the thread that ends a process
  // unloads its modules as it leaves).
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const Holdings after = Measure();
  const double starts = static_cast<double>(state.iterations());
  state.counters["resident_bytes_per_start"] = (after.residentBytes - before.residentBytes) / starts;
  state.counters["heap_bytes_per_start"] = (after.heapBytes - before.heapBytes) / starts;
  state.counters["descriptors_per_start"] = (after.descriptors - before.descriptors) / starts;
  state.counters["mappings_per_start"] = (after.mappings - before.mappings) / starts;
  state.counters["resident_kb_after"] = after.residentBytes / 1024;
}
BENCHMARK_CAPTURE(BM_ProgramStarts, example_baseline, ExampleStart)->Iterations(kStarts)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ProgramStarts, provisioner, ProvisionerQuery)->Iterations(kStarts)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ProgramStarts, radioprobe, RadioProbeOpenedAndClosed)
    ->Iterations(kStarts)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ProgramStarts, handsetkit, HandsetKitOpenedAndLeft)
    ->Iterations(kStarts)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string error;
  g_ready = benchhandset::Boot(&error);
  if (!g_ready) std::fprintf(stderr, "process_starts_bench: %s\n", error.c_str());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  host::devmgr::StopAll();
  host::clock::SetReal();
  // Programs' threads may still end; leave without running destructors under them.
  std::fflush(stdout);
  std::_Exit(0);
}
