// One RIL request's round trip through the whole driver path - the RIL
// proxy, the IOCTL, the command queue and thread, an executor that answers at
// once (the capability request), the client's notification queue and the
// proxy's delivery thread - against the host layer's bare event handoff
// between two threads, measured in the same run. Read the figures as a ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <windows.h>

#include <host/devmgr.h>
#include <host/registry.h>
#include <ril.h>

#include "roundtrip_baseline.h"

namespace {

const char kDriverKey[] =
    "HandsetRegistry 1\n"
    "[HKEY_LOCAL_MACHINE\\Drivers\\Builtin\\RIL]\n"
    "\"Dll\"=\"radiocore.dll\"\n"
    "\"Prefix\"=\"RIL\"\n"
    "\"Index\"=dword:1\n";

HANDLE g_hAnswered = nullptr;
HRIL g_hRil = nullptr;

void OnResult(DWORD, HRESULT, const void*, DWORD, DWORD_PTR) { SetEvent(g_hAnswered); }
void OnNotify(DWORD, const void*, DWORD, DWORD_PTR) {}

// The driver is started once for every run of the benchmark, as a handset
// starts it once: a driver stopped between runs would leave its verbose
// trace on (a stopping command thread sets it), and every later run would
// time the trace lines.
bool StartDriver(std::string* error) {
  host::registry::Reset();
  if (!host::registry::LoadText(kDriverKey, error)) return false;
  host::devmgr::StartBuiltins();
  g_hAnswered = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (RIL_Initialize(1, OnResult, OnNotify, RIL_NCLASS_ALL, 0, &g_hRil) != S_OK) {
    *error = "RIL_Initialize failed";
    return false;
  }
  return true;
}

void StopDriver() {
  if (g_hRil) RIL_Deinitialize(g_hRil);
  if (g_hAnswered) CloseHandle(g_hAnswered);
  host::devmgr::StopAll();
  host::registry::Reset();
}

void BM_RequestRoundTrip(benchmark::State& state) {
  if (!g_hRil) {
    state.SkipWithError("the driver did not start");
    return;
  }
  std::vector<double> samples;
  samples.reserve(1 << 16);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (RIL_GetDevCaps(g_hRil, 1) <= 0) {
      state.SkipWithError("the request was refused");
      break;
    }
    WaitForSingleObject(g_hAnswered, INFINITE);
    samples.push_back(roundtrip::MicrosecondsSince(start));
  }
  roundtrip::ReportMedian(state, samples);
}
BENCHMARK(BM_RequestRoundTrip)->UseRealTime();

// Baseline: a bare event to another thread and an event back.
void BM_BaselineEventHandoff(benchmark::State& state) { roundtrip::BaselineEventHandoff(state); }
BENCHMARK(BM_BaselineEventHandoff)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::string error;
  if (!StartDriver(&error)) std::fprintf(stderr, "%s\n", error.c_str());
  benchmark::RunSpecifiedBenchmarks();
  StopDriver();
  benchmark::Shutdown();
  return 0;
}
