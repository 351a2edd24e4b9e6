// The floor under every request the driver carries: waking a thread through an
// event, and passing messages through a queue. Each host-layer figure comes with
// a baseline on the standard library doing the same work in the same run.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "windows.h"

namespace {

// Round trip: this thread signals `ping`, the peer wakes and signals `pong`.
void BM_EventPingPong(benchmark::State& state) {
  HANDLE ping = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE pong = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread peer([&] {
    const HANDLE both[] = {stop, ping};
    while (WaitForMultipleObjects(2, both, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) SetEvent(pong);
  });
  for (auto _ : state) {
    SetEvent(ping);
    WaitForSingleObject(pong, INFINITE);
  }
  SetEvent(stop);
  peer.join();
  CloseHandle(ping);
  CloseHandle(pong);
  CloseHandle(stop);
}
BENCHMARK(BM_EventPingPong)->UseRealTime();

// Baseline: the same round trip on std::condition_variable.
void BM_BaselineCondvarPingPong(benchmark::State& state) {
  std::mutex m;
  std::condition_variable cv;
  int turn = 0;  // 0 idle, 1 ping sent, 2 pong sent, -1 stop
  std::thread peer([&] {
    std::unique_lock<std::mutex> lock(m);
    for (;;) {
      cv.wait(lock, [&] { return turn == 1 || turn == -1; });
      if (turn == -1) return;
      turn = 2;
      cv.notify_all();
    }
  });
  for (auto _ : state) {
    std::unique_lock<std::mutex> lock(m);
    turn = 1;
    cv.notify_all();
    cv.wait(lock, [&] { return turn == 2; });
  }
  {
    std::lock_guard<std::mutex> lock(m);
    turn = -1;
  }
  cv.notify_all();
  peer.join();
}
BENCHMARK(BM_BaselineCondvarPingPong)->UseRealTime();

// Throughput: one writer thread, this thread reads; messages of state.range(0) bytes.
void BM_MsgQueueThroughput(benchmark::State& state) {
  const DWORD size = static_cast<DWORD>(state.range(0));
  MSGQUEUEOPTIONS options{sizeof(MSGQUEUEOPTIONS), 0, 64, size, TRUE};
  HANDLE reader = CreateMsgQueue(nullptr, &options);
  options.bReadAccess = FALSE;
  HANDLE writer = OpenMsgQueue(GetCurrentProcess(), reader, &options);
  const int64_t total = state.max_iterations;
  std::thread producer([&] {
    std::vector<BYTE> message(size, 0x5A);
    for (int64_t i = 0; i < total; ++i) WriteMsgQueue(writer, message.data(), size, INFINITE, 0);
  });
  std::vector<BYTE> buffer(size);
  for (auto _ : state) {
    DWORD read = 0, flags = 0;
    ReadMsgQueue(reader, buffer.data(), size, &read, INFINITE, &flags);
  }
  producer.join();
  state.SetBytesProcessed(state.iterations() * size);
  CloseMsgQueue(writer);
  CloseMsgQueue(reader);
}
BENCHMARK(BM_MsgQueueThroughput)->Arg(16)->Arg(512)->UseRealTime();

// Baseline: a bounded deque under a mutex and two condition variables.
void BM_BaselineBoundedQueueThroughput(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  std::mutex m;
  std::condition_variable notEmpty, notFull;
  std::deque<std::vector<BYTE>> queue;
  const int64_t total = state.max_iterations;
  std::thread producer([&] {
    for (int64_t i = 0; i < total; ++i) {
      std::vector<BYTE> message(size, 0x5A);
      std::unique_lock<std::mutex> lock(m);
      notFull.wait(lock, [&] { return queue.size() < 64; });
      queue.push_back(std::move(message));
      notEmpty.notify_one();
    }
  });
  std::vector<BYTE> buffer(size);
  for (auto _ : state) {
    std::unique_lock<std::mutex> lock(m);
    notEmpty.wait(lock, [&] { return !queue.empty(); });
    std::copy(queue.front().begin(), queue.front().end(), buffer.begin());
    queue.pop_front();
    notFull.notify_one();
  }
  producer.join();
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}
BENCHMARK(BM_BaselineBoundedQueueThroughput)->Arg(16)->Arg(512)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
