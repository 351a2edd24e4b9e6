// libFuzzer target: the reply parsers and the TLV reader on arbitrary input.
// Every parser is run on every input; the sanitizers report any read or write
// outside the buffers they are given.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "vekparse.h"

namespace {

const VEK_LISTVALUEMAP kNumbers[] = {{0, 1}, {1, 2}, {2, 4}, {5, 32}, {31, 0x100}, {35, 0x200}, {4000000000u, 0x400}};
const VEK_LISTSTRINGMAP kNames[] = {{"GSM", 1}, {"IRA", 2}, {"UCS2", 4}};

// Walks a run of TLV elements and the elements nested in each value.
void WalkTlv(const BYTE* data, DWORD size, int depth) {
  while (size > 0) {
    VEK_STRUCT_Tlv tlv;
    if (!ParseTlv(tlv, data, size)) return;
    if (tlv.dwTotalSize > size || tlv.pbValue + tlv.dwLength > data + size) __builtin_trap();
    // Touch every value byte, so that a value outside the data shows.
    volatile BYTE sum = 0;
    for (DWORD i = 0; i < tlv.dwLength; ++i) sum = static_cast<BYTE>(sum + tlv.pbValue[i]);
    if (depth < 4) WalkTlv(tlv.pbValue, tlv.dwLength, depth + 1);
    data += tlv.dwTotalSize;
    size -= tlv.dwTotalSize;
  }
}

// Walks a text with every parser from each position.
void ParseText(const char* text, size_t bufferSize) {
  std::vector<char> buffer(bufferSize);  // exact size: a write past it shows
  for (const char* at = text; *at != '\0'; ++at) {
    LPCSTR cursor = at;
    UINT value = 0;
    int signedValue = 0;
    DWORD mask = 0;
    ParseUInt(at, TRUE, value, cursor);
    ParseUInt(at, FALSE, value, cursor);
    ParseHexUInt(at, TRUE, value, cursor);
    ParseInt(at, signedValue, cursor);
    ParseUIntBelow(at, TRUE, 100, value, cursor);
    ParseFixedPoint(at, mask, cursor);
    ParseString(at, buffer.data(), static_cast<UINT>(buffer.size()), cursor);
    ParseUpToDelimiter(at, ',', buffer.data(), static_cast<UINT>(buffer.size()), cursor);
    ParseNumberList(at, kNumbers, 7, mask, cursor);
    ParseNameList(at, kNames, 3, mask, cursor);
    ParseRspPrefix(at, cursor);
    ParseRspPostfix(at, cursor);
    FindRspPostfix(at, cursor);
    MatchStringBeginning(at, "+CME ERROR: ", cursor);
    MatchStringEnd(at, "\r\nOK\r\n", cursor);
    SkipChars(at, cursor, " ,");
    LPSTR copy = nullptr;
    UINT copySize = 0;
    if (ParseUnlimitedString(at, copy, copySize, cursor)) delete[] copy;
    if (ParseUpToDelimiterAlloc(at, ',', copy, copySize, cursor)) delete[] copy;
  }
  UINT error = 0;
  ExtractErrorCode("AT+CPIN?", text, error);
  ExtractErrorCode(text, text, error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1024) return 0;
  // The raw bytes as TLV elements, in a buffer of exactly their size.
  std::vector<BYTE> bytes(data, data + size);
  WalkTlv(bytes.data(), static_cast<DWORD>(bytes.size()), 0);

  // Byte matchers, with the first bytes as the pattern.
  if (size > 0) {
    const UINT patternLength = data[0] % 8;
    if (patternLength < size) {
      const BYTE* cursor = nullptr;
      SkipPastBytes(bytes.data() + 1, static_cast<UINT>(size - 1), bytes.data() + 1, patternLength, cursor);
      MatchBytesEnd(bytes.data() + 1, static_cast<UINT>(size - 1), bytes.data() + 1, patternLength, cursor);
    }
  }

  // The bytes as a reply text (up to the first zero byte), with a buffer size from the input.
  const std::string text(reinterpret_cast<const char*>(data), size);
  ParseText(text.c_str(), size > 0 ? data[size - 1] % 48 : 0);

  // The bytes as the payload of an AT command.
  LPSTR command = nullptr;
  if (ComposeCmdWithByteArray("AT+CRSM=", bytes.data(), static_cast<UINT>(bytes.size()), "\r", command)) {
    if (strlen(command) != 8 + 1 + (size > 0 ? 2 * size + 2 : 0)) __builtin_trap();
    delete[] command;
  }
  return 0;
}
