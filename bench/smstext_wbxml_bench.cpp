// The WAP push decoder on a large provisioning push: a WSP header block
// naming the provisioning application, then a WBXML document (WML 1.1, UTF-8)
// whose string table holds one string of 29 999 bytes and whose body makes
// 200 000 string-table references (STR_T) into it before its one attribute
// list. About 430 KB, decoded whole, in bytes per second. Baselines in the
// same run: the same push with an empty inline string (STR_I) in place of
// each reference (the same size and tokens, no table to look into), and one
// pass over the same bytes counting their terminators. Read the decode as a
// ratio to them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "wappush.h"

namespace {

constexpr size_t kTableBytes = 30000;
constexpr size_t kReferences = 200000;

void PutMultiByteInt(std::vector<BYTE>* pOut, DWORD value) {
  BYTE groups[5];
  int n = 0;
  do {
    groups[n++] = static_cast<BYTE>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (n-- > 0) pOut->push_back(static_cast<BYTE>(groups[n] | (n > 0 ? 0x80 : 0x00)));
}

// With `bReferences` false, each reference is an empty inline string (03 00).
std::vector<BYTE> LargePush(bool bReferences) {
  std::vector<BYTE> push(smstext::kPushLeadBytes, 0x00);
  const std::string headers = std::string("application/vnd.wap.wbxml X-Wap-Application-Id: ") +
                              smstext::kIotaApplicationId;
  PutMultiByteInt(&push, static_cast<DWORD>(headers.size()));
  push.insert(push.end(), headers.begin(), headers.end());
  // Version 1.3, public id 4 (WML 1.1), UTF-8, the string table.
  push.insert(push.end(), {0x03, 0x04, 0x6A});
  PutMultiByteInt(&push, kTableBytes);
  push.insert(push.end(), kTableBytes - 1, 'x');
  push.push_back(0x00);
  // wml with content: the references, each to one of the first 128 offsets.
  push.push_back(0x7F);
  for (size_t i = 0; i < kReferences; ++i) {
    if (bReferences) {
      push.insert(push.end(), {0x83, static_cast<BYTE>(i % 128)});
    } else {
      push.insert(push.end(), {0x03, 0x00});
    }
  }
  // card with attributes, no content: name "n"; then the end of wml.
  push.insert(push.end(), {0xA7, 0x21, 0x03, 'n', 0x00, 0x01, 0x01});
  return push;
}

const std::vector<BYTE>& Push() {
  static const std::vector<BYTE> push = LargePush(true);
  return push;
}

const std::vector<BYTE>& InlinePush() {
  static const std::vector<BYTE> push = LargePush(false);
  return push;
}

void DecodeEachTime(benchmark::State& state, const std::vector<BYTE>& push) {
  for (auto _ : state) {
    smstext::CWapPushParser parser;
    if (parser.ParseWspPushHeader(push.data(), static_cast<DWORD>(push.size())) != S_OK ||
        parser.Text() == nullptr || std::strcmp(parser.Text(), "name n ") != 0) {
      state.SkipWithError("the push did not decode");
      break;
    }
    benchmark::DoNotOptimize(parser.Text());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(push.size()));
  state.counters["push_bytes"] = static_cast<double>(push.size());
}

void BM_DecodePushWith200kTableReferences(benchmark::State& state) { DecodeEachTime(state, Push()); }
BENCHMARK(BM_DecodePushWith200kTableReferences)->Unit(benchmark::kMillisecond);

// Baseline: the same tokens as empty inline strings.
void BM_DecodeSamePushWithInlineStringsBaseline(benchmark::State& state) { DecodeEachTime(state, InlinePush()); }
BENCHMARK(BM_DecodeSamePushWithInlineStringsBaseline)->Unit(benchmark::kMillisecond);

// Baseline: the same bytes read once.
void BM_ReadSamePushOnceBaseline(benchmark::State& state) {
  const std::vector<BYTE>& push = Push();
  for (auto _ : state) {
    const auto zeros = std::count(push.begin(), push.end(), BYTE{0});
    benchmark::DoNotOptimize(zeros);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(push.size()));
}
BENCHMARK(BM_ReadSamePushOnceBaseline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
