// One modem event's road through the driver - the record copied and queued
// by ModemNotifyCallback, the response thread's dispatch, the broadcast into
// a client's notification queue and the client's fetch - against the host
// layer's bare event handoff between two threads, measured in the same run.
// Read the figures as a ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <windows.h>

#include <host/registry.h>
#include <ril.h>

#include "roundtrip_baseline.h"

#include "instance.h"
#include "radio.h"
#include "rildefs.h"
#include "rildrv.h"

namespace {

// A client of the started device: its open context and the event of its queue.
struct Client {
  DWORD_PTR open = 0;
  HANDLE clientEvent = nullptr;
  HANDLE queueEvent = nullptr;
};

bool OpenClient(DWORD_PTR device, Client* client) {
  client->open = RIL_Open(device, GENERIC_READ | GENERIC_WRITE, 0);
  if (!client->open) return false;
  std::u16string name = RIL_CLIENT_EVENT_PREFIX;
  name += u"bench";
  client->clientEvent = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
  std::vector<BYTE> in((name.size() + 1) * sizeof(char16_t));
  std::memcpy(in.data(), name.c_str(), in.size());
  std::vector<BYTE> out(256);
  DWORD count = 0;
  if (!RIL_IOControl(client->open, IOCTL_RIL_INITNOTIFICATIONS, in.data(), (DWORD)in.size(), out.data(),
                     (DWORD)out.size(), &count)) {
    return false;
  }
  std::u16string queueName;
  for (size_t i = 0; i + 1 < count; i += 2) {
    const char16_t ch = (char16_t)(out[i] | (out[i + 1] << 8));
    if (!ch) break;
    queueName.push_back(ch);
  }
  client->queueEvent = OpenEventW(SYNCHRONIZE, FALSE, queueName.c_str());
  return client->queueEvent != nullptr;
}

void BM_ModemEventToClient(benchmark::State& state) {
  host::registry::Reset();
  const DWORD_PTR device = RIL_Init(u"Drivers\\Active\\01", nullptr);
  Client client;
  if (!device || !OpenClient(device, &client)) {
    state.SkipWithError("the driver did not start");
  } else {
    // A privacy event: one DWORD notification, no modem call on the way.
    VekNotifyVariant record;
    std::memset(&record, 0, sizeof(record));
    record.aNotify = VEK_NOTIFY_CallPrivacy;
    record.dwSize = 8;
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
  if (client.open) RIL_Close(client.open);
  if (client.clientEvent) CloseHandle(client.clientEvent);
  if (client.queueEvent) CloseHandle(client.queueEvent);
  if (device) RIL_Deinit(device);
  host::registry::Reset();
}
BENCHMARK(BM_ModemEventToClient)->UseRealTime();

// Baseline: a bare event to another thread and an event back.
void BM_BaselineEventHandoff(benchmark::State& state) { roundtrip::BaselineEventHandoff(state); }
BENCHMARK(BM_BaselineEventHandoff)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
