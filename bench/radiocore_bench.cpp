// Put-to-get latency of the driver's CSignaledQueue across threads (the road of
// every command to the command thread and of every modem notification to the
// response thread), against the host layer's bare event handoff as baseline.
//
// Both measure one round trip: this thread hands something to a consumer
// thread, which takes it and answers on an auto-reset event. The baseline
// hands over only an event; the queue adds Put, the consumer's wait on the
// queue's event and Get. Read the figures as a ratio.
#include <benchmark/benchmark.h>

#include <thread>

#include "toolbox.h"

namespace {

int g_item;

// The consumer waits as the driver's threads do: the queue's event or cancel.
void BM_SignaledQueueHandoff(benchmark::State& state) {
  CSignaledQueue<int*> queue;
  HANDLE hAck = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE hCancel = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread consumer([&] {
    const HANDLE rgWait[] = {queue.GetEvent(), hCancel};
    while (WaitForMultipleObjects(2, rgWait, FALSE, INFINITE) == WAIT_OBJECT_0) {
      if (queue.Get()) SetEvent(hAck);
    }
  });
  for (auto _ : state) {
    queue.Put(&g_item);
    WaitForSingleObject(hAck, INFINITE);
  }
  SetEvent(hCancel);
  consumer.join();
  CloseHandle(hAck);
  CloseHandle(hCancel);
}
BENCHMARK(BM_SignaledQueueHandoff)->UseRealTime();

// Baseline: the same round trip with a bare auto-reset event in place of the queue.
void BM_BaselineEventHandoff(benchmark::State& state) {
  HANDLE hPing = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE hAck = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE hCancel = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread consumer([&] {
    const HANDLE rgWait[] = {hPing, hCancel};
    while (WaitForMultipleObjects(2, rgWait, FALSE, INFINITE) == WAIT_OBJECT_0) SetEvent(hAck);
  });
  for (auto _ : state) {
    SetEvent(hPing);
    WaitForSingleObject(hAck, INFINITE);
  }
  SetEvent(hCancel);
  consumer.join();
  CloseHandle(hPing);
  CloseHandle(hAck);
  CloseHandle(hCancel);
}
BENCHMARK(BM_BaselineEventHandoff)->UseRealTime();

// Bursts: state.range(0) items put at once, the consumer takes one per wake-up
// (the manual-reset event stays set while items remain) and answers after the last.
void BM_SignaledQueueBurst(benchmark::State& state) {
  const int nBurst = static_cast<int>(state.range(0));
  CSignaledQueue<int*> queue;
  HANDLE hAck = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE hCancel = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread consumer([&] {
    const HANDLE rgWait[] = {queue.GetEvent(), hCancel};
    int nTaken = 0;
    while (WaitForMultipleObjects(2, rgWait, FALSE, INFINITE) == WAIT_OBJECT_0) {
      if (queue.Get() && ++nTaken == nBurst) {
        nTaken = 0;
        SetEvent(hAck);
      }
    }
  });
  for (auto _ : state) {
    for (int i = 0; i < nBurst; ++i) queue.Put(&g_item);
    WaitForSingleObject(hAck, INFINITE);
  }
  state.SetItemsProcessed(state.iterations() * nBurst);
  SetEvent(hCancel);
  consumer.join();
  CloseHandle(hAck);
  CloseHandle(hCancel);
}
BENCHMARK(BM_SignaledQueueBurst)->Arg(16)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
