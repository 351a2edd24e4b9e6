// The TLV reader for SIM file control parameters (BER-style: tag, length, value).
#include "vekparse.h"

namespace {

constexpr DWORD kShortHeader = 2;  // tag, length
constexpr DWORD kLongHeader = 3;   // tag, 0x81 (or 0x80), length

}  // namespace

BOOL ParseTlv(VEK_STRUCT_Tlv& rTlv, const BYTE* pbData, DWORD cbData) {
  if (pbData == nullptr || cbData < kShortHeader) return FALSE;
  const BYTE tag = pbData[0];
  if (tag == 0x00 || tag == 0xFF) return FALSE;

  DWORD header = kShortHeader;
  DWORD length = pbData[1];
  if ((length & 0x80) != 0) {
    // Only the one-byte long form (0x81; 0x80 is read alike) is accepted.
    if ((length & 0x7F) > 1 || cbData < kLongHeader) return FALSE;
    length = pbData[2];
    header = kLongHeader;
  }
  if (length > cbData - header) return FALSE;

  rTlv.dwTag = tag;
  rTlv.dwLength = length;
  rTlv.pbValue = pbData + header;
  rTlv.dwTotalSize = header + length;
  return TRUE;
}

VEK_STRUCT_Tlv::VEK_STRUCT_Tlv(const BYTE* pbData, DWORD cbData) { ParseTlv(*this, pbData, cbData); }
