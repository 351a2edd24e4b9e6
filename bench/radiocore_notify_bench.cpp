// One modem event's road through the driver - the record copied and queued
// by ModemNotifyCallback, the response thread's dispatch, the broadcast into
// a client's notification queue and the client's fetch - against the host
// layer's bare event handoff between two threads, measured in the same run;
// and one modem event broadcast to 16 clients, each fetching on a thread of
// its own, against 16 bare handoffs to 16 threads in the same run. Read the
// figures as ratios.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include <host/registry.h>
#include <ril.h>

#include "radiocore_clients.h"
#include "roundtrip_baseline.h"

using radiocore_bench::Client;
using radiocore_bench::CloseClient;
using radiocore_bench::FetchAll;
using radiocore_bench::OpenClient;
using radiocore_bench::PrivacyRecord;

namespace {

const int kFanOut = 16;

// kFanOut threads, each woken by its own event; the last of a round to be
// done wakes the sender. `take` runs on a thread once it is woken and says
// whether its part of the round is there (a driver client may be woken
// before its record is queued).
class FanOut {
 public:
  explicit FanOut(std::vector<HANDLE> wake, std::function<bool(int)> take)
      : m_wake(std::move(wake)), m_take(std::move(take)) {
    m_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    for (int i = 0; i < kFanOut; ++i) m_threads.emplace_back([this, i] { Run(i); });
  }
  ~FanOut() {
    SetEvent(m_stop);
    for (std::thread& t : m_threads) t.join();
    CloseHandle(m_stop);
    CloseHandle(m_done);
  }
  // Arms a round; WaitRound returns once every thread has taken its part.
  void Arm() { m_remaining = kFanOut; }
  void WaitRound() { WaitForSingleObject(m_done, INFINITE); }

 private:
  void Run(int i) {
    const HANDLE waits[] = {m_stop, m_wake[i]};
    while (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
      if (m_take(i) && m_remaining.fetch_sub(1) == 1) SetEvent(m_done);
    }
  }
  std::vector<HANDLE> m_wake;
  std::function<bool(int)> m_take;
  HANDLE m_stop = nullptr;
  HANDLE m_done = nullptr;
  std::atomic<int> m_remaining{0};
  std::vector<std::thread> m_threads;
};

// Reports the median round and the records handed out per second.
void ReportFanOut(benchmark::State& state, std::vector<double>& samples) {
  roundtrip::ReportMedian(state, samples);
  state.SetItemsProcessed(state.iterations() * kFanOut);
  state.counters["records_per_s"] = benchmark::Counter((double)state.iterations() * kFanOut, benchmark::Counter::kIsRate);
}

void BM_ModemEventToClient(benchmark::State& state) {
  host::registry::Reset();
  const DWORD_PTR device = RIL_Init(u"Drivers\\Active\\01", nullptr);
  Client client;
  if (!device || !OpenClient(device, &client)) {
    state.SkipWithError("the driver did not start");
  } else {
    const VekNotifyVariant record = PrivacyRecord();
    std::vector<BYTE> fetched(1024);
    std::vector<double> samples;
    samples.reserve(1 << 16);
    for (auto _ : state) {
      const auto start = std::chrono::steady_clock::now();
      ModemNotifyCallback(&record);
      WaitForSingleObject(client.queueEvent, INFINITE);
      std::memcpy(fetched.data(), "\x00\x04\x00\x00", 4);
      DWORD count = 0;
      RIL_IOControl(client.open, IOCTL_RIL_GETNEXTNOTIFICATION, nullptr, 0, fetched.data(), (DWORD)fetched.size(),
                    &count);
      samples.push_back(roundtrip::MicrosecondsSince(start));
    }
    roundtrip::ReportMedian(state, samples);
  }
  CloseClient(client);
  if (device) RIL_Deinit(device);
  host::registry::Reset();
}
BENCHMARK(BM_ModemEventToClient)->UseRealTime();

// Baseline: a bare event to another thread and an event back.
void BM_BaselineEventHandoff(benchmark::State& state) { roundtrip::BaselineEventHandoff(state); }
BENCHMARK(BM_BaselineEventHandoff)->UseRealTime();

// One modem event broadcast to 16 clients of the driver; each client's thread
// wakes on its queue's event and fetches its record.
void BM_ModemEventToSixteenClients(benchmark::State& state) {
  host::registry::Reset();
  const DWORD_PTR device = RIL_Init(u"Drivers\\Active\\01", nullptr);
  std::vector<Client> clients(kFanOut);
  bool opened = device != 0;
  for (int i = 0; opened && i < kFanOut; ++i) {
    const std::u16string tag = u"fanout" + std::u16string(1, (char16_t)(u'a' + i));
    opened = OpenClient(device, &clients[i], tag.c_str());
  }
  if (!opened) {
    state.SkipWithError("the driver did not start");
  } else {
    std::vector<HANDLE> wake;
    for (const Client& client : clients) wake.push_back(client.queueEvent);
    std::vector<std::vector<BYTE>> buffers(kFanOut, std::vector<BYTE>(1024));
    FanOut fan(wake, [&](int i) { return FetchAll(clients[i], &buffers[i]) > 0; });
    const VekNotifyVariant record = PrivacyRecord();
    std::vector<double> samples;
    samples.reserve(1 << 16);
    for (auto _ : state) {
      const auto start = std::chrono::steady_clock::now();
      fan.Arm();
      ModemNotifyCallback(&record);
      fan.WaitRound();
      samples.push_back(roundtrip::MicrosecondsSince(start));
    }
    ReportFanOut(state, samples);
  }
  for (const Client& client : clients) CloseClient(client);
  if (device) RIL_Deinit(device);
  host::registry::Reset();
}
BENCHMARK(BM_ModemEventToSixteenClients)->UseRealTime();

// Baseline: 16 bare events, each to a thread of its own, and the last thread
// of the round waking the sender.
void BM_BaselineSixteenHandoffs(benchmark::State& state) {
  std::vector<HANDLE> wake;
  for (int i = 0; i < kFanOut; ++i) wake.push_back(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  std::vector<double> samples;
  samples.reserve(1 << 16);
  {
    FanOut fan(wake, [](int) { return true; });
    for (auto _ : state) {
      const auto start = std::chrono::steady_clock::now();
      fan.Arm();
      for (HANDLE h : wake) SetEvent(h);
      fan.WaitRound();
      samples.push_back(roundtrip::MicrosecondsSince(start));
    }
  }
  ReportFanOut(state, samples);
  for (HANDLE h : wake) CloseHandle(h);
}
BENCHMARK(BM_BaselineSixteenHandoffs)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
