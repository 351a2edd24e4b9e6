// Received QMUX frames: each one sized, its header read, routed, its SDU and
// result TLV read - against copying the same frames' bytes into the I/O
// buffer the QMI thread uses. Both report frames per second; read them as a
// ratio.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "qmimsg.h"

namespace {

// A mix the driver sees: CTL replies, WDS replies and indications, DMS
// broadcasts, NAS traffic for an open handle.
std::vector<std::vector<BYTE>> Frames() {
  std::vector<std::vector<BYTE>> frames;
  const BYTE services[] = {QMI_SVC_CTL, QMI_SVC_WDS, QMI_SVC_WDS, QMI_SVC_DMS, QMI_SVC_NAS};
  const BYTE clients[] = {0x00, 0x05, 0xFF, 0xFF, 0x09};
  for (int i = 0; i < 5; ++i) {
    BYTE tlvs[64];
    CQmiTlvWriter writer(tlvs, sizeof(tlvs));
    writer.Add32(kQmiResultTlvType, 0);
    const BYTE value[24] = {0x02};
    writer.Add(0x01, value, static_cast<WORD>(4 + 4 * i));
    BYTE frame[128];
    const bool ctl = services[i] == QMI_SVC_CTL;
    const DWORD header = ctl ? kQmiCtlSduHeaderSize : kQmiSvcSduHeaderSize;
    DWORD at = QmuxWriteHeader(frame, sizeof(frame), kQmuxFlagsFromModule, services[i], clients[i],
                               header + writer.Size());
    at += ctl ? QmiWriteCtlSduHeader(frame + at, sizeof(frame) - at, kQmiCtlFlagResponse, 7, 0x0022,
                                     static_cast<WORD>(writer.Size()))
              : QmiWriteSvcSduHeader(frame + at, sizeof(frame) - at, kQmiSvcFlagResponse, 0x0107, 0x0023,
                                     static_cast<WORD>(writer.Size()));
    std::memcpy(frame + at, tlvs, writer.Size());
    frames.emplace_back(frame, frame + at + writer.Size());
  }
  return frames;
}

void BM_QmuxParseAndRoute(benchmark::State& state) {
  const auto frames = Frames();
  const QMI_OWN_CLIENTS own = {.bDms = TRUE, .bDmsClientId = 3, .bWds = TRUE, .bWdsClientId = 5};
  DWORD routed = 0;
  for (auto _ : state) {
    for (const auto& f : frames) {
      const DWORD size = QmuxFrameSize(f.data(), static_cast<DWORD>(f.size()));
      QMUX_HEADER header;
      const BYTE* sdu;
      DWORD cbSdu;
      if (!QmuxReadFrame(f.data(), size, &header, &sdu, &cbSdu)) continue;
      const QMI_ROUTE route = QmiRouteFrame(header, own);
      QMI_SDU msg;
      const BOOL read =
          header.bService == QMI_SVC_CTL ? QmiReadCtlSdu(sdu, cbSdu, &msg) : QmiReadSvcSdu(sdu, cbSdu, &msg);
      WORD result = 0, error = 0;
      if (read && QmiReadResult(msg.pTlvs, msg.cbTlvs, &result, &error)) routed += route.bHandles + result;
    }
    benchmark::DoNotOptimize(routed);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * frames.size()));
}
BENCHMARK(BM_QmuxParseAndRoute);

void BM_BaselineCopySameBytes(benchmark::State& state) {
  const auto frames = Frames();
  BYTE ioBuffer[2048];
  for (auto _ : state) {
    for (const auto& f : frames) {
      std::memcpy(ioBuffer, f.data(), f.size());
      benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(ioBuffer);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * frames.size()));
}
BENCHMARK(BM_BaselineCopySameBytes);

}  // namespace

BENCHMARK_MAIN();
