// The download-mode wire format (see qdlframe.h).
#include "qdlframe.h"

#include <array>
#include <cstring>

namespace qdl {
namespace {

// Entry b is the CRC of the single byte b from a zero start, worked out low bit first in eight
// shifts. For b = 1: 0x8408, 0x4204, 0x2102, 0x1081, 0x8C48, 0x4624, 0x2312, 0x1189.
constexpr std::array<uint16_t, 256> MakeFcsTable() {
  std::array<uint16_t, 256> table{};
  for (unsigned b = 0; b < 256; ++b) {
    uint16_t v = static_cast<uint16_t>(b);
    for (int i = 0; i < 8; ++i) v = (v & 1) ? static_cast<uint16_t>((v >> 1) ^ 0x8408) : static_cast<uint16_t>(v >> 1);
    table[b] = v;
  }
  return table;
}
constexpr std::array<uint16_t, 256> kFcsTable = MakeFcsTable();
static_assert(kFcsTable[1] == 0x1189 && kFcsTable[255] == 0x0F78, "the reflected 0x8408 table");

constexpr char kHelloMagic[] = "QCOM high speed protocol hst";
// sizeof counts the terminating zero: 29 bytes against a field of 32.
static_assert(sizeof(kHelloMagic) <= kHelloMagicBytes, "the magic fits its field");

// Storing byte by byte fixes the order on the wire and needs no alignment; callers write at odd
// offsets such as 7.
void PutLE32(BYTE* p, DWORD v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
  p[2] = static_cast<BYTE>(v >> 16);
  p[3] = static_cast<BYTE>(v >> 24);
}

bool NeedsEscape(BYTE b) { return b == kFlag || b == kEscape; }

}  // namespace

// Returns the running value without the final complement, so a long run can be fed in pieces by
// passing the result back in.
uint16_t FcsUpdate(uint16_t fcs, const BYTE* pb, size_t cb) {
  for (size_t i = 0; i < cb; ++i) fcs = static_cast<uint16_t>((fcs >> 8) ^ kFcsTable[(fcs ^ pb[i]) & 0xFF]);
  return fcs;
}

void FcsBytes(const BYTE* pb, size_t cb, BYTE out[2]) {
  const uint16_t fcs = static_cast<uint16_t>(~FcsUpdate(kFcsInit, pb, cb));
  out[0] = static_cast<BYTE>(fcs);
  out[1] = static_cast<BYTE>(fcs >> 8);
}

size_t BuildHello(BYTE* out, size_t room, BYTE version) {
  if (room < kHelloPayload) return 0;
  // The clearing also supplies the zeros that pad the 28 characters of magic to 32 bytes. The next
  // fields then fall at 33, 34 and 35, the last of the 36.
  std::memset(out, 0, kHelloPayload);
  out[0] = kCmdHello;
  std::memcpy(out + 1, kHelloMagic, sizeof(kHelloMagic) - 1);
  out[1 + kHelloMagicBytes] = version;      // protocol version
  out[2 + kHelloMagicBytes] = version;      // compatible version
  out[3 + kHelloMagicBytes] = kHelloFeatures;
  return kHelloPayload;
}

size_t BuildOpen(BYTE* out, size_t room, BYTE imageType, DWORD imageLength) {
  if (room < kOpenPayload) return 0;
  out[0] = kCmdOpen;
  out[1] = imageType;
  PutLE32(out + 2, imageLength);
  out[6] = 1;                // window size
  PutLE32(out + 7, 0x04000000);
  out[11] = 0;
  out[12] = 0;
  return kOpenPayload;
}

size_t BuildBare(BYTE* out, size_t room, BYTE command) {
  if (room < kBarePayload) return 0;
  out[0] = command;
  return kBarePayload;
}

size_t BuildWriteHeader(BYTE* out, size_t room, DWORD imageLength) {
  if (room < kWriteHeaderBytes) return 0;
  std::memset(out, 0, kWriteHeaderBytes);
  out[0] = kCmdWrite;
  PutLE32(out + 7, imageLength);
  // The FCS covers the code, the zeros and the length, bytes 0 to 10, and fills 11 and 12. Nothing
  // is escaped here, so a 0x7E in the length stays as it is.
  FcsBytes(out, 11, out + 11);
  return kWriteHeaderBytes;
}

// The FCS is taken over the payload before escaping. When room runs out the result is 0, but out
// may already hold part of a frame.
size_t Frame(const BYTE* payload, size_t cb, BYTE* out, size_t room) {
  BYTE fcs[2];
  FcsBytes(payload, cb, fcs);
  size_t at = 0;
  auto put = [&](BYTE b) {
    if (NeedsEscape(b)) {
      // An escape pair is written whole or not at all.
      if (at + 2 > room) return false;
      out[at++] = kEscape;
      out[at++] = static_cast<BYTE>(b ^ kEscapeXor);
    } else {
      if (at + 1 > room) return false;
      out[at++] = b;
    }
    return true;
  };
  if (room < 1) return 0;
  out[at++] = kFlag;
  for (size_t i = 0; i < cb; ++i)
    if (!put(payload[i])) return 0;
  if (!put(fcs[0]) || !put(fcs[1])) return 0;
  if (at + 1 > room) return 0;
  // Written directly, since put would escape the flag.
  out[at++] = kFlag;
  return at;
}

Verify VerifyFrame(const BYTE* frame, size_t cb, BYTE* out, size_t room, size_t* cbPayload) {
  *cbPayload = 0;
  // The length test comes first: it keeps cb - 1 in range and stops a single 0x7E from counting as
  // both flags.
  if (cb < 2 || frame[0] != kFlag || frame[cb - 1] != kFlag) return Verify::NoFlags;
  size_t n = 0;
  for (size_t i = 1; i + 1 < cb; ++i) {
    BYTE b = frame[i];
    if (b == kEscape) {
      // For 7E 01 7D 7E, i is 2 and cb is 4, so the escape would swallow the closing flag.
      if (i + 2 >= cb) return Verify::BadEscape;  // an escape with nothing but the flag behind it
      b = static_cast<BYTE>(frame[++i] ^ kEscapeXor);
    }
    if (n >= room) return Verify::TooShort;
    out[n++] = b;
  }
  if (n < 3) return Verify::TooShort;  // a code byte and the FCS at least
  // The received FCS bytes are run through the CRC with the payload, so one constant decides and
  // no second FCS is computed.
  if (FcsUpdate(kFcsInit, out, n) != kFcsGood) return Verify::BadCrc;
  *cbPayload = n - 2;
  return Verify::Ok;
}

}  // namespace qdl
