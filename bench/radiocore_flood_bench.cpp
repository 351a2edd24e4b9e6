// One client's request while another client floods the driver: the victim's
// round trip (RIL proxy, IOCTL, command queue and thread, answer) measured
// while a second proxy session fires 40,000 requests as fast as it can,
// against the same request with no flood, in the same run. The flooder's
// backlog is bounded per client, so the victim waits behind that bound and
// not behind the whole flood. Read the two medians as a ratio.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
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

constexpr int kFloodRequests = 40000;
// The victim asks once the flooder has sent this many: its backlog is full by then.
constexpr int kVictimAfter = 2000;

constexpr DWORD_PTR kVictim = 1;
constexpr DWORD_PTR kFlooder = 2;

HANDLE g_hVictimAnswered = nullptr;
std::atomic<long> g_floodAnswers{0};

void OnResult(DWORD, HRESULT, const void*, DWORD, DWORD_PTR dwParam) {
  if (dwParam == kVictim) {
    SetEvent(g_hVictimAnswered);
  } else {
    ++g_floodAnswers;
  }
}
void OnNotify(DWORD, const void*, DWORD, DWORD_PTR) {}

// The handset with the driver and two proxy sessions.
class Handset {
 public:
  Handset() {
    host::registry::Reset();
    std::string error;
    if (!host::registry::LoadText(kDriverKey, &error)) {
      m_error = error;
      return;
    }
    host::devmgr::StartBuiltins();
    g_hVictimAnswered = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (RIL_Initialize(1, OnResult, OnNotify, RIL_NCLASS_ALL, kVictim, &m_victim) != S_OK ||
        RIL_Initialize(1, OnResult, OnNotify, RIL_NCLASS_ALL, kFlooder, &m_flooder) != S_OK) {
      m_error = "RIL_Initialize failed";
    }
  }
  ~Handset() {
    if (m_victim) RIL_Deinitialize(m_victim);
    if (m_flooder) RIL_Deinitialize(m_flooder);
    CloseHandle(g_hVictimAnswered);
    host::devmgr::StopAll();
    host::registry::Reset();
  }
  const std::string& Error() const { return m_error; }

  // The victim's round trip in microseconds, or a negative value when refused.
  double VictimRequest() {
    const auto start = std::chrono::steady_clock::now();
    if (RIL_GetDevCaps(m_victim, 1) <= 0) return -1;
    WaitForSingleObject(g_hVictimAnswered, INFINITE);
    return roundtrip::MicrosecondsSince(start);
  }

  HRIL m_victim = nullptr;
  HRIL m_flooder = nullptr;

 private:
  std::string m_error;
};

void BM_RequestWithoutFlood(benchmark::State& state) {
  Handset handset;
  if (!handset.Error().empty()) {
    state.SkipWithError(handset.Error().c_str());
    return;
  }
  std::vector<double> samples;
  for (auto _ : state) {
    const double us = handset.VictimRequest();
    if (us < 0) {
      state.SkipWithError("the request was refused");
      break;
    }
    samples.push_back(us);
  }
  roundtrip::ReportMedian(state, samples);
}
BENCHMARK(BM_RequestWithoutFlood)->UseRealTime()->Iterations(2000);

void BM_RequestDuringFlood(benchmark::State& state) {
  Handset handset;
  if (!handset.Error().empty()) {
    state.SkipWithError(handset.Error().c_str());
    return;
  }
  std::vector<double> samples;
  long accepted = 0;
  long refused = 0;
  for (auto _ : state) {
    g_floodAnswers = 0;
    std::atomic<int> sent{0};
    std::atomic<long> taken{0};
    std::thread flooder([&] {
      for (int i = 0; i < kFloodRequests; ++i) {
        if (RIL_GetDevCaps(handset.m_flooder, 1) > 0) ++taken;
        ++sent;
      }
    });
    while (sent.load() < kVictimAfter) std::this_thread::yield();
    const double us = handset.VictimRequest();
    flooder.join();
    // Every request the flooder got in is answered before the next round.
    while (g_floodAnswers.load() < taken.load()) std::this_thread::yield();
    if (us < 0) {
      state.SkipWithError("the victim's request was refused");
      break;
    }
    samples.push_back(us);
    accepted += taken.load();
    refused += kFloodRequests - taken.load();
  }
  roundtrip::ReportMedian(state, samples);
  if (state.iterations() > 0) {
    state.counters["flood_taken"] = static_cast<double>(accepted) / static_cast<double>(state.iterations());
    state.counters["flood_refused"] = static_cast<double>(refused) / static_cast<double>(state.iterations());
  }
}
BENCHMARK(BM_RequestDuringFlood)->UseRealTime()->Iterations(30);

}  // namespace

BENCHMARK_MAIN();
