// The WAP push decoder on an arbitrary push, and the WBXML decoder on the same
// bytes as a document. Each input is a heap block of exactly its size, so a
// read past it is reported.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "wappush.h"
#include "wbxml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<BYTE> input(data, data + size);
  smstext::CWapPushParser parser;
  if (parser.ParseWspPushHeader(input.data(), static_cast<DWORD>(input.size())) == S_OK && parser.Text() != nullptr &&
      (std::strlen(parser.Text()) != parser.TextLength() || parser.TextLength() > smstext::CWbxmlDecoder::kCollectBytes))
    __builtin_trap();
  smstext::CWbxmlDecoder decoder;
  if (decoder.Decode(input.data(), static_cast<DWORD>(input.size())) &&
      decoder.Text().size() > smstext::CWbxmlDecoder::kCollectBytes)
    __builtin_trap();
  return 0;
}
