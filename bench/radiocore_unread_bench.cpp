// A client that never reads its answers beside one that does: the reader's
// request answered and one modem event delivered to it, while the other
// client sits on 100,000 unread answers (as it could before unread answers
// counted toward its bound) and every event lands on that long queue too,
// against the same with the other client holding none, in the same run. A
// queue that puts and takes in constant time keeps the two medians equal;
// read them as a ratio (`held` says how many answers the other client held).
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include <windows.h>

#include <host/registry.h>
#include <ril.h>

#include "radiocore_clients.h"
#include "roundtrip_baseline.h"

using radiocore_bench::Client;
using radiocore_bench::CloseClient;
using radiocore_bench::OpenClient;
using radiocore_bench::PrivacyRecord;

namespace {

// The reader's request: the capability record, answered at once without the modem.
DWORD AskCapabilities(const Client& client) {
  BYTE in[4] = {1, 0, 0, 0};
  BYTE out[4] = {};
  DWORD count = 0;
  if (!RIL_IOControl(client.open, RIL_IOCTL_CODE(106), in, sizeof(in), out, sizeof(out), &count)) return 0;
  const LONG result = (LONG)(out[0] | (out[1] << 8) | (out[2] << 16) | ((DWORD)out[3] << 24));
  return result > 0 ? (DWORD)result : 0;
}

// Waits until the client has fetched the answer to `id` and one notification.
bool TakeAnswerAndEvent(const Client& client, DWORD id, std::vector<BYTE>* buffer) {
  bool answered = false;
  bool notified = false;
  while (!answered || !notified) {
    if (WaitForSingleObject(client.queueEvent, 10000) != WAIT_OBJECT_0) return false;
    for (;;) {
      std::memcpy(buffer->data(), "\x00\x04\x00\x00", 4);
      DWORD written = 0;
      if (!RIL_IOControl(client.open, IOCTL_RIL_GETNEXTNOTIFICATION, nullptr, 0, buffer->data(),
                         (DWORD)buffer->size(), &written)) {
        break;
      }
      const BYTE* b = buffer->data();
      const DWORD recordId = b[12] | (b[13] << 8) | (b[14] << 16) | ((DWORD)b[15] << 24);
      if (recordId == 0) notified = true;
      if (recordId == id) answered = true;
    }
  }
  return true;
}

void BM_AnswerBesideUnread(benchmark::State& state) {
  const DWORD held = (DWORD)state.range(0);
  host::registry::Reset();
  const DWORD_PTR device = RIL_Init(u"Drivers\\Active\\01", nullptr);
  Client reader;
  Client silent;
  if (!device || !OpenClient(device, &reader, u"reader") || !OpenClient(device, &silent, u"silent")) {
    state.SkipWithError("the driver did not start");
  } else {
    // The silent client's unread answers, queued as the command thread queues them.
    CRilInstanceHandle* pSilent = reinterpret_cast<CRilInstanceHandle*>(silent.open);
    const DWORD dwResult = 0;
    for (DWORD i = 1; i <= held; ++i) pSilent->Notify(RIL_RESULT_OK, 0x40000000u + i, &dwResult, sizeof(dwResult));
    const VekNotifyVariant record = PrivacyRecord();
    std::vector<BYTE> fetched(1024);
    std::vector<double> samples;
    samples.reserve(1 << 16);
    for (auto _ : state) {
      const auto start = std::chrono::steady_clock::now();
      ModemNotifyCallback(&record);
      const DWORD id = AskCapabilities(reader);
      if (!id || !TakeAnswerAndEvent(reader, id, &fetched)) {
        state.SkipWithError("the reader was not answered");
        break;
      }
      samples.push_back(roundtrip::MicrosecondsSince(start));
    }
    roundtrip::ReportMedian(state, samples);
    state.counters["held"] = held;
  }
  CloseClient(reader);
  CloseClient(silent);
  if (device) RIL_Deinit(device);
  host::registry::Reset();
}
BENCHMARK(BM_AnswerBesideUnread)->Arg(0)->Arg(100000)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
