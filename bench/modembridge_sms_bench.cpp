// Message decoding: a mixed corpus of received messages (CDMA deliveries with
// 7-bit and Unicode text, call-back numbers and time stamps; GSM deliver PDUs
// with 7-bit, 8-bit and UCS2 text, with and without user-data headers)
// decoded into the bridge's incoming records, in messages per second.
// Baseline in the same run: the same bytes copied into a record of the same
// size, message by message.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "host/files.h"
#include "smscodec.h"

namespace {

struct Message {
  bool bCdma;
  std::vector<BYTE> bytes;
};

std::vector<BYTE> Hex(const char* text) {
  std::vector<BYTE> bytes;
  for (const char* p = text; p[0] && p[1];) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    bytes.push_back(static_cast<BYTE>(std::stoi(std::string(p, 2), nullptr, 16)));
    p += 2;
  }
  return bytes;
}

// A CDMA deliver from 8585550100 with `count` characters of text in the
// encoding, a call-back number and a time stamp.
std::vector<BYTE> CdmaDeliver(DWORD encoding, const std::vector<BYTE>& body) {
  BYTE userData[300];
  DWORD cbUserData = sizeof(userData);
  if (EncodeUserDataHdr(userData, &cbUserData, encoding, body.data(), static_cast<DWORD>(body.size())) != VEK_RCODE_OK)
    std::abort();
  std::vector<BYTE> bearer = Hex("00 03 11 23 40");
  bearer.insert(bearer.end(), userData, userData + cbUserData);
  const std::vector<BYTE> rest = Hex("03 06 09 12 31 23 59 58 08 01 80 0E 05 03 AA AD 55 50");
  bearer.insert(bearer.end(), rest.begin(), rest.end());
  std::vector<BYTE> message = Hex("00 00 02 10 02 02 07 02 A1 61 55 68 6A 80 06 01 14 08");
  message.push_back(static_cast<BYTE>(bearer.size()));
  message.insert(message.end(), bearer.begin(), bearer.end());
  return message;
}

// A GSM deliver with `cbData` octets of user data behind an optional header.
std::vector<BYTE> GsmDeliver(BYTE dcs, BYTE udl, const char* header, const std::vector<BYTE>& data) {
  std::vector<BYTE> pdu = Hex("07 91 21 43 65 87 09 F1");
  pdu.push_back(header[0] ? 0x44 : 0x04);
  const std::vector<BYTE> oa = Hex("0B 91 21 43 65 87 09 F1 00");
  pdu.insert(pdu.end(), oa.begin(), oa.end());
  pdu.push_back(dcs);
  const std::vector<BYTE> scts = Hex("90 30 21 41 35 00 00");
  pdu.insert(pdu.end(), scts.begin(), scts.end());
  pdu.push_back(udl);
  const std::vector<BYTE> udh = Hex(header);
  pdu.insert(pdu.end(), udh.begin(), udh.end());
  pdu.insert(pdu.end(), data.begin(), data.end());
  return pdu;
}

const std::vector<Message>& Corpus() {
  static const std::vector<Message> corpus = [] {
    std::mt19937 random(11);
    auto bytes = [&](size_t n, BYTE mask) {
      std::vector<BYTE> b(n);
      for (BYTE& x : b) x = static_cast<BYTE>(random()) & mask;
      return b;
    };
    std::vector<Message> messages;
    for (int round = 0; round < 8; ++round) {
      messages.push_back({true, CdmaDeliver(VEK_CDMA_ENCODING_ASCII7, bytes(160, 0x7F))});
      messages.push_back({true, CdmaDeliver(VEK_CDMA_ENCODING_ASCII7, bytes(20 + round, 0x7F))});
      messages.push_back({true, CdmaDeliver(VEK_CDMA_ENCODING_UNICODE, bytes(140, 0xFF))});
      messages.push_back({false, GsmDeliver(0x00, 160, "", bytes(140, 0xFF))});
      messages.push_back({false, GsmDeliver(0x00, 160, "05 00 03 2A 02 01", bytes(134, 0xFF))});
      messages.push_back({false, GsmDeliver(0x00, 30, "", bytes(27, 0xFF))});
      messages.push_back({false, GsmDeliver(0x08, 140, "", bytes(140, 0xFF))});
      messages.push_back({false, GsmDeliver(0x04, 140, "05 00 03 2A 02 02", bytes(134, 0xFF))});
    }
    return messages;
  }();
  return corpus;
}

void PrepareHandset() {
  static bool prepared = false;
  if (prepared) return;
  prepared = true;
  host::files::SetRoot("/tmp/modembridge-sms-bench-" + std::to_string(::getpid()));
}

void BM_DecodeMixedCorpus(benchmark::State& state) {
  PrepareHandset();
  const std::vector<Message>& corpus = Corpus();
  VEK_STRUCT_CdmaSmsIn cdma;
  VEK_STRUCT_GsmSmsIn gsm;
  for (auto _ : state) {
    for (const Message& m : corpus) {
      if (m.bCdma) {
        std::memset(&cdma, 0, sizeof(cdma));
        if (DecodeCompleteMTSms(m.bytes.data(), static_cast<DWORD>(m.bytes.size()), &cdma) != VEK_RCODE_OK)
          state.SkipWithError("a CDMA message did not decode");
        std::free(cdma.pSMSBody);
      } else {
        std::memset(&gsm, 0, sizeof(gsm));
        if (DecodeCompletePDU(m.bytes.data(), static_cast<DWORD>(m.bytes.size()), &gsm) != VEK_RCODE_OK)
          state.SkipWithError("a GSM PDU did not decode");
      }
      benchmark::DoNotOptimize(&cdma);
      benchmark::DoNotOptimize(&gsm);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(corpus.size()));
}
BENCHMARK(BM_DecodeMixedCorpus);

// Baseline: each message's bytes copied into a zeroed record of the size its
// decode fills.
void BM_CopySameBytesBaseline(benchmark::State& state) {
  PrepareHandset();
  const std::vector<Message>& corpus = Corpus();
  VEK_STRUCT_CdmaSmsIn cdma;
  VEK_STRUCT_GsmSmsIn gsm;
  for (auto _ : state) {
    for (const Message& m : corpus) {
      BYTE* pRecord = m.bCdma ? reinterpret_cast<BYTE*>(&cdma) : reinterpret_cast<BYTE*>(&gsm);
      const size_t cbRecord = m.bCdma ? sizeof(cdma) : sizeof(gsm);
      std::memset(pRecord, 0, cbRecord);
      std::memcpy(pRecord, m.bytes.data(), std::min(m.bytes.size(), cbRecord));
      benchmark::DoNotOptimize(pRecord);
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(corpus.size()));
}
BENCHMARK(BM_CopySameBytesBaseline);

}  // namespace

BENCHMARK_MAIN();
