// Hexadecimal digits and AT commands that carry a byte string.
#include <cstdint>
#include <cstring>
#include <new>

#include "commonkit.h"
#include "vekparse.h"
#include "vekutil.h"

namespace {

// Converts between bytes and hexadecimal digits and builds the text of AT commands.
// ComposeCmdWithByteArray writes prefix, quoted digits from HexDigit and postfix by advancing one
// pointer through a new buffer.
constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr size_t kCommandSlack = 260;  // room beyond prefix, postfix and digits
constexpr uint64_t kMaxCommandBytes = uint64_t{1} << 24;  // far beyond any AT command

}  // namespace

char HexDigit(BYTE b, BOOL fHigh) { return kHexDigits[fHigh ? (b >> 4) & 0x0F : b & 0x0F]; }

BOOL HexPairToByte(char chHigh, char chLow, BYTE& rbValue) {
  const auto value = [](char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    return -1;
  };
  const int high = value(chHigh);
  const int low = value(chLow);
  // On FALSE rbValue keeps its old value. 'A' and '5' give 16 * 10 + 5 = 165.
  if (high < 0 || low < 0) return FALSE;
  rbValue = static_cast<BYTE>(16 * high + low);
  return TRUE;
}

BOOL ComposeCmdWithByteArray(LPCSTR szPrefix, const BYTE* pbBytes, UINT cbBytes, LPCSTR szPostfix, LPSTR& rszCmd) {
  if (!KW_ASSERT(NULL != szPrefix) || !KW_ASSERT(NULL != szPostfix)) return FALSE;
  if (cbBytes > 0 && pbBytes == nullptr) return FALSE;
  const size_t prefixLength = strlen(szPrefix);
  const size_t postfixLength = strlen(szPostfix);
  // Summed in 64 bits so that a huge cbBytes cannot wrap before the limit check. The slack also
  // holds the two quotes and the terminator.
  const uint64_t size = uint64_t{prefixLength} + kCommandSlack + postfixLength + 2 * uint64_t{cbBytes};
  if (size > kMaxCommandBytes) return FALSE;
  char* command = new (std::nothrow) char[size];
  if (command == nullptr) return FALSE;

  char* walk = command;
  SafeCopyA(walk, szPrefix, prefixLength + 1);
  walk += prefixLength;
  // Without bytes the quotes are left out too.
  if (cbBytes > 0) {
    *walk++ = '"';
    for (UINT i = 0; i < cbBytes; ++i) {
      *walk++ = HexDigit(pbBytes[i], TRUE);
      *walk++ = HexDigit(pbBytes[i], FALSE);
    }
    *walk++ = '"';
  }
  SafeCopyA(walk, szPostfix, postfixLength + 1);
  walk += postfixLength;
  // Set on success alone; the caller then owns the new[] array.
  rszCmd = command;
  return TRUE;
}

LPSTR WriteAtPrefix(LPSTR szBuffer, UINT cbBuffer) {
  if (szBuffer == nullptr || cbBuffer == 0) return nullptr;
  SafeCopyA(szBuffer, "AT", cbBuffer);
  // Points at the terminator, where the caller can append.
  return szBuffer + strlen(szBuffer);
}
