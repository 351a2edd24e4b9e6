// Hexadecimal digits and AT commands that carry a byte string.
#include <cstdint>
#include <cstring>
#include <new>

#include "commonkit.h"
#include "vekparse.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr size_t kCommandSlack = 260;  // room beyond prefix, postfix and digits
constexpr uint64_t kMaxCommandBytes = uint64_t{1} << 24;  // far beyond any AT command

}  // namespace

char HexDigit(BYTE b, BOOL fHigh) { return kHexDigits[fHigh ? (b >> 4) & 0x0F : b & 0x0F]; }

BYTE HexPairToByte(char chHigh, char chLow) {
  const auto value = [](char ch) { return ch >= '0' && ch <= '9' ? ch - '0' : ch - 55; };
  return static_cast<BYTE>(16 * value(chHigh) + value(chLow));
}

BOOL ComposeCmdWithByteArray(LPCSTR szPrefix, const BYTE* pbBytes, UINT cbBytes, LPCSTR szPostfix, LPSTR& rszCmd) {
  if (!KW_ASSERT(NULL != szPrefix) || !KW_ASSERT(NULL != szPostfix)) return FALSE;
  if (cbBytes > 0 && pbBytes == nullptr) return FALSE;
  const size_t prefixLength = strlen(szPrefix);
  const size_t postfixLength = strlen(szPostfix);
  const uint64_t size = uint64_t{prefixLength} + kCommandSlack + postfixLength + 2 * uint64_t{cbBytes};
  if (size > kMaxCommandBytes) return FALSE;
  char* command = new (std::nothrow) char[size];
  if (command == nullptr) return FALSE;

  char* walk = command;
  memcpy(walk, szPrefix, prefixLength);
  walk += prefixLength;
  if (cbBytes > 0) {
    *walk++ = '"';
    for (UINT i = 0; i < cbBytes; ++i) {
      *walk++ = HexDigit(pbBytes[i], TRUE);
      *walk++ = HexDigit(pbBytes[i], FALSE);
    }
    *walk++ = '"';
  }
  memcpy(walk, szPostfix, postfixLength);
  walk += postfixLength;
  *walk = '\0';
  rszCmd = command;
  return TRUE;
}

LPSTR WriteAtPrefix(LPSTR szBuffer, UINT cbBuffer) {
  if (szBuffer == nullptr || cbBuffer == 0) return nullptr;
  const UINT length = cbBuffer - 1 < 2 ? cbBuffer - 1 : 2;
  memcpy(szBuffer, "AT", length);
  szBuffer[length] = '\0';
  return szBuffer + length;
}
