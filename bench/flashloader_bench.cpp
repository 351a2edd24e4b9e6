// Download throughput: the images of one carrier downloaded into the simulated
// module in download mode - the USB host stack loads the download driver,
// which frames its requests, streams the images in 65535-byte chunks through
// its bulk threads and waits for each answer - against the same requests
// framed and the same image bytes chunked through one buffer, without the USB
// path. Both report bytes per second; read them as a ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <windows.h>

#include <host/files.h>
#include <host/registry.h>
#include <host/usb.h>
#include <host/usbmodule.h>

#include "qdlframe.h"

namespace {

namespace mod = host::usbmodule;

// amss.mbn (8 trailer bytes not sent), apps.mbn and uqcn.mbn.
constexpr size_t kAmss = (1u << 20) + 8, kApps = 256u << 10, kUqcn = 64u << 10;
constexpr size_t kSent = kAmss - 8 + kApps + kUqcn;

const char kRegistry[] =
    "HandsetRegistry 1\n"
    "[HKEY_LOCAL_MACHINE\\Drivers\\USB\\LoadClients\\15649_36864\\Default\\Default\\flashloader]\n"
    "\"Dll\"=\"flashloader.dll\"\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Halvard Inc\\QDL]\n"
    "\"FirmwareLocation\"=\"\\\\Firmware\"\n"
    "\"CarrierIndex\"=dword:00000001\n";

std::vector<BYTE> Image(size_t size, BYTE salt) {
  std::vector<BYTE> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<BYTE>(salt + i * 31);
  return bytes;
}

bool WriteImages() {
  const std::filesystem::path folder = std::filesystem::path(host::files::Root()) / "Firmware" / "1";
  std::filesystem::create_directories(folder);
  const std::pair<const char*, std::vector<BYTE>> images[] = {
      {"amss.mbn", Image(kAmss, 1)}, {"apps.mbn", Image(kApps, 2)}, {"uqcn.mbn", Image(kUqcn, 3)}};
  for (const auto& [name, bytes] : images) {
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) return false;
  }
  return true;
}

void BM_DownloadThroughUsb(benchmark::State& state) {
  host::registry::Reset();
  std::string error;
  if (!host::registry::LoadText(kRegistry, &error) || !WriteImages()) {
    state.SkipWithError("set-up failed");
    return;
  }
  host::usb::Start();
  mod::ResetUsb();
  for (auto _ : state) {
    mod::ResetDownload();
    mod::SetRestartAfterClose(false);
    mod::ConfigureUsb({.productId = mod::kDownloadProductId, .download = true});
    if (!mod::Attach() || !mod::WaitForDownload([](const mod::DownloadState& s) { return s.closed; }, 60000)) {
      state.SkipWithError("the download did not finish");
      break;
    }
    state.PauseTiming();
    mod::Remove();
    host::usb::WaitIdle();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSent));
  host::usb::Stop();
  host::registry::Reset();
}
BENCHMARK(BM_DownloadThroughUsb)->UseRealTime()->Unit(benchmark::kMillisecond);

// Baseline: every request framed into the out buffer and every image byte
// copied through it in the driver's chunks, with nothing sent.
void BM_BaselineFramingOnly(benchmark::State& state) {
  const std::vector<BYTE> images[] = {Image(kAmss - 8, 1), Image(kApps, 2), Image(kUqcn, 3)};
  const BYTE types[] = {qdl::kImageAmss, qdl::kImageApps, qdl::kImageUqcn};
  std::vector<BYTE> out(0xFFFF);
  BYTE payload[qdl::kHelloPayload];
  size_t framed = 0;
  for (auto _ : state) {
    framed += qdl::Frame(payload, qdl::BuildHello(payload, sizeof(payload), qdl::kVersionFirstGen), out.data(),
                         out.size());
    for (int i = 0; i < 3; ++i) {
      const DWORD length = static_cast<DWORD>(images[i].size());
      framed += qdl::Frame(payload, qdl::BuildOpen(payload, sizeof(payload), types[i], length), out.data(), out.size());
      framed += qdl::BuildWriteHeader(out.data(), out.size(), length);
      for (size_t at = 0; at < length;) {
        const size_t chunk = std::min<size_t>(length - at, out.size());
        std::memcpy(out.data(), images[i].data() + at, chunk);
        at += chunk;
      }
    }
    framed += qdl::Frame(payload, qdl::BuildBare(payload, sizeof(payload), qdl::kCmdDone), out.data(), out.size());
    framed += qdl::Frame(payload, qdl::BuildBare(payload, sizeof(payload), qdl::kCmdClose), out.data(), out.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(framed);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSent));
}
BENCHMARK(BM_BaselineFramingOnly)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
