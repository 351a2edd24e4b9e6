// The simulated module under a flood of events: its events held until a
// backlog of n signal reports is queued, then released and drained through to
// a client's callback, in events per second. The 1k backlog is the baseline:
// a queue whose cost does not grow with its backlog drains 10k and 100k at
// about the same rate. Every event is accounted for: heard by the client, or
// dropped for it when its own queue was full (it keeps a bounded one).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>

#include "host/orloapi.h"

extern "C" ULONG QCWWANConnect();
extern "C" ULONG SetSignalStrengthCallback(void (*fn)(INT8, ULONG), BYTE count, INT8* pThresholds);

namespace {

namespace orlo = host::orloapi;

std::atomic<uint64_t> g_heard{0};

void OnSignal(INT8, ULONG) { g_heard.fetch_add(1, std::memory_order_relaxed); }

void BM_DrainBacklog(benchmark::State& state) {
  const auto backlog = static_cast<uint64_t>(state.range(0));
  orlo::Reset();
  if (QCWWANConnect() != 0 || SetSignalStrengthCallback(OnSignal, 0, nullptr) != 0) std::abort();
  for (auto _ : state) {
    state.PauseTiming();
    orlo::HoldEvents(true);
    const uint64_t before = g_heard.load() + orlo::DroppedEvents();
    for (uint64_t i = 0; i < backlog; ++i) orlo::RaiseSignalStrength(i % 2 ? -70 : -80, orlo::kRadioCdma1x);
    state.ResumeTiming();
    orlo::HoldEvents(false);
    orlo::WaitIdle();
    if (g_heard.load() + orlo::DroppedEvents() - before != backlog) state.SkipWithError("an event was lost");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * backlog));
  orlo::Reset();
}
BENCHMARK(BM_DrainBacklog)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
