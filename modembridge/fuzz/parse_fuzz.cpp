// libFuzzer target: the reply parsers, the TLV reader, the readers of the AT
// and SIM answers and the text conversions on arbitrary input. Every parser is
// run on every input; the sanitizers report any read or write outside the
// buffers they are given, and every output buffer has exactly its stated size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vekatreplies.h"
#include "vekparse.h"
#include "vektext.h"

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

// Reads every byte of an answer a reader handed over, so that a wrong size shows.
BYTE Touch(const BYTE* bytes, size_t count) {
  BYTE sum = 0;
  for (size_t i = 0; i < count; ++i) sum = static_cast<BYTE>(sum + bytes[i]);
  return sum;
}

// The text as the module's answer to each of the bridge's commands.
void ReadAnswers(const char* text) {
  BYTE first = 0, second = 0;
  ParseAtSettingReply("AT+CLIP?\r", text, "+CLIP: ", &first, &second);
  ParseAtSettingReply("AT+COLR?\r", text, "+COLR: ", &first, nullptr);
  ParseProvisionReply("AT+MDN\r", text, &first);
  VEK_STRUCT_RestrictedSimRsp crsm = {};
  if (ParseCrsmReply("AT+CRSM=192,28474,0,0,0\r", text, &crsm) == VEK_RCODE_OK) {
    if ((crsm.pbExtraPayload == nullptr) != (crsm.dwExtraPayloadSize == 0)) __builtin_trap();
    Touch(crsm.pbExtraPayload, crsm.dwExtraPayloadSize);
    VEK_STRUCT_SimRecordStatus status = {};
    HRESULT error = S_OK;
    ClassifySimStatus(crsm.dwStatusWord1, crsm.dwStatusWord2, &error);
    ParseSimFcp(crsm.pbExtraPayload, crsm.dwExtraPayloadSize, &status);
    ParseSimGsm1111(crsm.pbExtraPayload, crsm.dwExtraPayloadSize, &status);
  } else if (crsm.pbExtraPayload != nullptr) {
    __builtin_trap();  // a failed read leaves no payload behind
  }
  delete[] crsm.pbExtraPayload;
  VEK_STRUCT_GenericSimRsp csim = {};
  if (ParseCsimReply("AT+CSIM=4,\"0070\"\r", text, &csim) == VEK_RCODE_OK) {
    Touch(csim.pbResponse, csim.dwSize);
  } else if (csim.pbResponse != nullptr) {
    __builtin_trap();
  }
  delete[] csim.pbResponse;
  VEK_STRUCT_OperatorEntry* list = nullptr;
  DWORD count = 0, error = 0;
  if (ParseCpolList("AT+CPOL?\r", text, &list, &count, &error) == VEK_RCODE_OK) {
    Touch(reinterpret_cast<const BYTE*>(list), size_t{count} * sizeof(VEK_STRUCT_OperatorEntry));
    for (DWORD i = 0; i < count; ++i) {
      // Each name stays terminated within its field.
      if (strnlen(list[i].stNames.szLongName, 32) == 32 || strnlen(list[i].stNames.szShortName, 16) == 16 ||
          strnlen(list[i].stNames.szNumName, 16) == 16) {
        __builtin_trap();
      }
    }
  } else if (list != nullptr) {
    __builtin_trap();
  }
  free(list);
}

// The bytes as file descriptions and as encoded text of every form.
void ConvertBytes(const BYTE* data, size_t size, size_t room) {
  VEK_STRUCT_SimRecordStatus status = {};
  ParseSimFcp(data, static_cast<DWORD>(size), &status);
  ParseSimGsm1111(data, static_cast<DWORD>(size), &status);

  std::vector<WCHAR> wide(room);
  for (DWORD encoding = 0; encoding <= 6; ++encoding) {
    UINT written = 0;
    if (DecodeText(encoding, data, static_cast<UINT>(size), wide.data(), static_cast<UINT>(wide.size()), &written) &&
        written > wide.size()) {
      __builtin_trap();
    }
  }
  DecodeSimAlphaId(data, data + size, wide.data(), wide.data() + wide.size());
  DecodeHexAlphaId(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size, wide.data(),
                   wide.data() + wide.size());
  for (DWORD encoding : {0u, 1u, 4u, 5u, 7u}) {
    DecodeByEncoding(encoding, data, data + size, wide.data(), wide.data() + wide.size());
  }

  // The bytes in pairs as UTF-16 text, encoded every way into an exact room.
  std::vector<WCHAR> text(size / 2 + 1, 0);
  for (size_t i = 0; i + 1 < size; i += 2) text[i / 2] = static_cast<WCHAR>(data[i] | (data[i + 1] << 8));
  text[size / 2] = 0;
  const UINT cch = static_cast<UINT>(std::char_traits<char16_t>::length(text.data()));
  std::vector<BYTE> out(room);
  for (DWORD encoding = 0; encoding <= 6; ++encoding) {
    UINT written = 0;
    if (EncodeText(encoding, text.data(), cch, out.data(), static_cast<UINT>(out.size()), &written) &&
        written > out.size()) {
      __builtin_trap();
    }
  }
  for (DWORD encoding : {0u, 1u, 4u, 5u}) {
    for (BOOL fallback : {FALSE, TRUE}) {
      BYTE* walk = out.data();
      if (EncodeByEncoding(encoding, text.data(), walk, out.data() + out.size(), fallback) &&
          walk > out.data() + out.size()) {
        __builtin_trap();
      }
      std::vector<char> quoted(room);
      LPSTR cursor = quoted.data();
      if (WriteQuotedEncodedString(encoding, text.data(), cursor, quoted.data() + quoted.size(), fallback)) {
        LPCSTR back = quoted.data();
        ParseQuotedEncodedString(encoding, back, wide.data(), wide.data() + wide.size());
      }
    }
  }
  BYTE code = 0;
  WCHAR character = 0;
  for (size_t i = 0; i < size && i < 64; ++i) {
    UnicodeToGsm(static_cast<WCHAR>(data[i] << (i % 9)), &code);
    GsmToUnicode(data[i], &character);
  }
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

  // The text as the answers to the bridge's commands, the bytes as SIM file
  // descriptions and encoded text.
  ReadAnswers(text.c_str());
  ConvertBytes(bytes.data(), bytes.size(), size > 1 ? data[size - 2] % 64 + 1 : 1);

  // The bytes as the payload of an AT command.
  LPSTR command = nullptr;
  if (ComposeCmdWithByteArray("AT+CRSM=", bytes.data(), static_cast<UINT>(bytes.size()), "\r", command)) {
    if (strlen(command) != 8 + 1 + (size > 0 ? 2 * size + 2 : 0)) __builtin_trap();
    delete[] command;
  }
  return 0;
}
