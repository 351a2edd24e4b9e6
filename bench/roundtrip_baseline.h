// What the driver's round-trip benchmarks share: the median of the samples as
// a counter, and the baseline they are read against - a bare event to another
// thread and an event back, through the host layer.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include <windows.h>

namespace roundtrip {

inline void ReportMedian(benchmark::State& state, std::vector<double>& samples) {
  if (samples.empty()) return;
  std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
  state.counters["median_us"] = samples[samples.size() / 2];
  state.SetItemsProcessed(state.iterations());
}

// Microseconds since `start`.
inline double MicrosecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

inline void BaselineEventHandoff(benchmark::State& state) {
  HANDLE hPing = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE hAck = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE hCancel = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread consumer([&] {
    const HANDLE rgWait[] = {hPing, hCancel};
    while (WaitForMultipleObjects(2, rgWait, FALSE, INFINITE) == WAIT_OBJECT_0) SetEvent(hAck);
  });
  std::vector<double> samples;
  samples.reserve(1 << 16);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    SetEvent(hPing);
    WaitForSingleObject(hAck, INFINITE);
    samples.push_back(MicrosecondsSince(start));
  }
  ReportMedian(state, samples);
  SetEvent(hCancel);
  consumer.join();
  CloseHandle(hPing);
  CloseHandle(hAck);
  CloseHandle(hCancel);
}

}  // namespace roundtrip
