// One RIL request's round trip through the whole driver path - the RIL
// proxy, the IOCTL, the command queue and thread, an executor that answers at
// once (the capability request), the client's notification queue and the
// proxy's delivery thread - against the host layer's bare event handoff
// between two threads, measured in the same run. Read the figures as a ratio.
#include <benchmark/benchmark.h>

#include <chrono>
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

void OnResult(DWORD, HRESULT, const void*, DWORD, DWORD_PTR) { SetEvent(g_hAnswered); }
void OnNotify(DWORD, const void*, DWORD, DWORD_PTR) {}

void BM_RequestRoundTrip(benchmark::State& state) {
  host::registry::Reset();
  std::string error;
  if (!host::registry::LoadText(kDriverKey, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  host::devmgr::StartBuiltins();
  g_hAnswered = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HRIL hRil = nullptr;
  if (RIL_Initialize(1, OnResult, OnNotify, RIL_NCLASS_ALL, 0, &hRil) != S_OK) {
    state.SkipWithError("RIL_Initialize failed");
  } else {
    std::vector<double> samples;
    samples.reserve(1 << 16);
    for (auto _ : state) {
      const auto start = std::chrono::steady_clock::now();
      if (RIL_GetDevCaps(hRil, 1) <= 0) {
        state.SkipWithError("the request was refused");
        break;
      }
      WaitForSingleObject(g_hAnswered, INFINITE);
      samples.push_back(roundtrip::MicrosecondsSince(start));
    }
    roundtrip::ReportMedian(state, samples);
    RIL_Deinitialize(hRil);
  }
  CloseHandle(g_hAnswered);
  host::devmgr::StopAll();
  host::registry::Reset();
}
BENCHMARK(BM_RequestRoundTrip)->UseRealTime();

// Baseline: a bare event to another thread and an event back.
void BM_BaselineEventHandoff(benchmark::State& state) { roundtrip::BaselineEventHandoff(state); }
BENCHMARK(BM_BaselineEventHandoff)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
