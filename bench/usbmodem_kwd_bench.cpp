// One IP packet at a time through the packet device "KWD1": the stack's send
// function wraps it in an Ethernet frame, the bulk-out thread carries it to
// the simulated module, the module echoes it, the bulk-in thread strips the
// frame into a receive packet and hands it to the stack, which returns it.
// Against a baseline of the same copies of the packet's bytes without the
// driver (into the frame area, onto the bus and off it, into the receive
// packet), in the same run. Both report packets per second; read them as a
// ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "host/launcher.h"
#include "host/usb.h"
#include "host/usbmodule.h"
#include "rilndis.h"
#include "windows.h"

namespace {

constexpr size_t kPacketSize = 1400;

struct Stack {
  std::mutex lock;
  std::condition_variable changed;
  uint64_t completed = 0;
  uint64_t received = 0;
  RILNDISFUNCTIONS fn{};
} g_stack;
HANDLE g_device = INVALID_HANDLE_VALUE;
bool g_ready = false;

void OnComplete(PVOID, PRILNDISPACKET) {
  std::lock_guard guard(g_stack.lock);
  ++g_stack.completed;
  g_stack.changed.notify_all();
}
void OnReceive(PVOID, PRILNDISPACKET packet) {
  g_stack.fn.pfnNdisReceivePacketDone(packet);
  std::lock_guard guard(g_stack.lock);
  ++g_stack.received;
  g_stack.changed.notify_all();
}
void OnStatus(PVOID, PRILNDISSTATUS) {}

// A UDP datagram from 10.64.64.2 to 10.64.64.1 (the module echoes it).
std::vector<BYTE> Datagram() {
  std::vector<BYTE> ip(kPacketSize, 0);
  ip[0] = 0x45;
  ip[2] = static_cast<BYTE>(kPacketSize >> 8);
  ip[3] = static_cast<BYTE>(kPacketSize);
  ip[8] = 64;
  ip[9] = 17;
  const BYTE src[4] = {10, 64, 64, 2}, dst[4] = {10, 64, 64, 1};
  memcpy(&ip[12], src, 4);
  memcpy(&ip[16], dst, 4);
  ip[20] = 0x30;
  ip[22] = 0x30;
  ip[25] = 0x39;
  for (size_t i = 28; i < ip.size(); ++i) ip[i] = static_cast<BYTE>(i);
  return ip;
}

bool Boot(std::string* error) {
  std::ifstream file(USBMODEM_HANDSET_CONFIG);
  std::stringstream text;
  text << file.rdbuf();
  text << "\n[HKEY_LOCAL_MACHINE\\Drivers\\Builtin\\RIL]\n\"Flags\"=dword:00000004\n";  // no radio driver
  const std::string root = (std::filesystem::temp_directory_path() / "usbmodem_kwd_bench").string();
  std::filesystem::create_directories(root);
  const std::string config = root + "/kwd-bench.reg";
  std::ofstream(config) << text.str();
  if (!host::launcher::Boot(config, root + "/handset", error)) return false;
  if (!host::usb::WaitIdle() || host::usb::Owner() != u"usbmodem") {
    *error = "usbmodem did not take the module";
    return false;
  }
  g_device = CreateFileW(u"KWD1:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (g_device == INVALID_HANDLE_VALUE) {
    *error = "\"KWD1:\" did not open";
    return false;
  }
  RILNDISCALLBACKS cb{OnComplete, OnReceive, OnStatus, &g_stack};
  DWORD contextId = 1, returned = 0;
  if (!DeviceIoControl(g_device, IOCTL_RILNDIS_SET_CB_FN_PTR, &cb, sizeof(cb), nullptr, 0, &returned, nullptr) ||
      !DeviceIoControl(g_device, IOCTL_RILNDIS_GET_FN_PTR, &contextId, sizeof(contextId), &g_stack.fn,
                       sizeof(g_stack.fn), &returned, nullptr)) {
    *error = "the packet device did not bind";
    return false;
  }
  return true;
}

void Shutdown() {
  if (g_device != INVALID_HANDLE_VALUE) CloseHandle(g_device);
  std::string error;
  host::launcher::Shutdown(&error);
}

void BM_KwdPacketToModuleAndBack(benchmark::State& state) {
  if (!g_ready) {
    state.SkipWithError("the handset did not boot");
    return;
  }
  std::vector<BYTE> ip = Datagram();
  RILNDISPACKET packet{1, sizeof(RILNDISPACKET), 1, {{ip.data(), static_cast<DWORD>(ip.size())}}};
  uint64_t sent = 0;
  for (auto _ : state) {
    ++sent;
    g_stack.fn.pfnNdisSendPacket(&packet);
    std::unique_lock guard(g_stack.lock);
    if (!g_stack.changed.wait_for(guard, std::chrono::seconds(10),
                                  [&] { return g_stack.completed >= sent && g_stack.received >= sent; })) {
      state.SkipWithError("the echo did not come back");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(sent));
}
BENCHMARK(BM_KwdPacketToModuleAndBack)->UseRealTime();

// Baseline: the packet's bytes copied as the path copies them, without the
// driver: into the 1514-byte frame area behind a header, onto the bus, off it,
// and from the frame into a receive packet's buffer.
void BM_BaselineSameCopies(benchmark::State& state) {
  std::vector<BYTE> ip = Datagram();
  BYTE frame[1514];
  BYTE receive[1514];
  uint64_t copied = 0;
  for (auto _ : state) {
    memset(frame, 0, 14);
    memcpy(frame + 14, ip.data(), ip.size());
    std::vector<uint8_t> out(frame, frame + 14 + ip.size());  // the bus takes the transfer
    std::vector<uint8_t> back(out);                           // the module's echo, queued for the host
    memcpy(receive, back.data(), back.size());
    benchmark::DoNotOptimize(receive);
    ++copied;
  }
  state.SetItemsProcessed(static_cast<int64_t>(copied));
}
BENCHMARK(BM_BaselineSameCopies)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::string error;
  g_ready = Boot(&error);
  if (!g_ready) std::fprintf(stderr, "%s\n", error.c_str());
  benchmark::RunSpecifiedBenchmarks();
  Shutdown();
  benchmark::Shutdown();
  return 0;
}
