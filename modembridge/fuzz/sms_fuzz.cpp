// libFuzzer target: the message decoders (CDMA point-to-point messages, GSM
// deliver PDUs, cell-broadcast pages) and encoders on arbitrary input. Input
// and records sit in heap blocks of exactly their size, so the sanitizers
// report any read or write outside them; the records' length fields are
// checked against what their fields hold.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "smscodec.h"

namespace {

template <typename T>
std::unique_ptr<T> ZeroedRecord() {
  auto record = std::make_unique<T>();
  std::memset(record.get(), 0, sizeof(T));
  record->dwSize = sizeof(T);
  return record;
}

void CheckGsmIn(const VEK_STRUCT_GsmSmsIn& msg) {
  if (msg.dwSmscDigits > VEK_GSM_ADDRESS_BYTES || msg.dwSenderDigits > VEK_GSM_ADDRESS_BYTES ||
      msg.dwHeaderLength > VEK_GSM_HEADER_BYTES || msg.dwUserDataLength > 255)
    __builtin_trap();
  // A header's length comes only with TP-UDHI; the flag is 0 or 1.
  if (msg.dwHeaderPresent > 1 || (msg.dwHeaderPresent == 0 && msg.dwHeaderLength != 0)) __builtin_trap();
}

void DecodeCdma(const uint8_t* data, size_t size) {
  auto msg = ZeroedRecord<VEK_STRUCT_CdmaSmsIn>();
  const VEK_RCODE rc = DecodeCompleteMTSms(data, static_cast<DWORD>(size), msg.get());
  const VEK_STRUCT_CdmaSmsParams& p = msg->params;
  if (p.bAddressLength > VEK_CDMA_ADDRESS_CHARS || p.bCallbackLength > VEK_CDMA_CALLBACK_CHARS) __builtin_trap();
  if (rc != VEK_RCODE_OK && msg->pSMSBody != nullptr) __builtin_trap();  // nothing left allocated on failure
  if (msg->pSMSBody != nullptr) {
    volatile BYTE sum = 0;
    for (DWORD i = 0; i < msg->sizeSMSBody; ++i) sum = static_cast<BYTE>(sum + msg->pSMSBody[i]);
    std::free(msg->pSMSBody);
  }
}

void DecodeGsm(const uint8_t* data, size_t size) {
  auto msg = ZeroedRecord<VEK_STRUCT_GsmSmsIn>();
  DecodeCompletePDU(data, static_cast<DWORD>(size), msg.get());
  CheckGsmIn(*msg);
  auto page = ZeroedRecord<VEK_STRUCT_GsmSmsIn>();
  DecodeCellBroadcastPage(data, static_cast<DWORD>(size), page.get());
  CheckGsmIn(*page);
}

// The input as an outgoing GSM record (whatever fits), encoded into a buffer
// of a size the input chooses.
void EncodeGsm(const uint8_t* data, size_t size) {
  if (size < 2) return;
  auto msg = ZeroedRecord<VEK_STRUCT_GsmSmsOut>();
  std::memcpy(reinterpret_cast<BYTE*>(msg.get()) + 4, data + 2, std::min(size - 2, sizeof(*msg) - 4));
  const WORD capacity = static_cast<WORD>((data[0] << 8 | data[1]) % (VEK_SMS_SLOT_BYTES + 1));
  std::unique_ptr<BYTE[]> out(new BYTE[capacity + 1]);
  WORD cb = capacity;
  if (EncodeMOPDU(msg.get(), out.get(), &cb) == VEK_RCODE_OK && cb > capacity) __builtin_trap();
}

// The input as the fields of an outgoing CDMA message.
void EncodeCdma(const uint8_t* data, size_t size) {
  if (size < 6) return;
  const DWORD cchDest = data[0] % 64;
  const DWORD cchCallback = data[1] % 40;
  const DWORD encoding = data[2] % 8;
  const BYTE priority = data[3] % 8;
  const BYTE type = data[4] % 8;
  const BOOL userAck = (data[4] & 0x10) != 0;
  const BOOL deliveryAck = (data[4] & 0x20) != 0;
  const DWORD capacity = data[5] * 2u;
  data += 6;
  size -= 6;
  if (size < cchDest + cchCallback) return;
  std::unique_ptr<CHAR[]> dest(new CHAR[cchDest + 1]);
  std::memcpy(dest.get(), data, cchDest);
  dest[cchDest] = '\0';
  std::unique_ptr<CHAR[]> callback(new CHAR[cchCallback + 1]);
  std::memcpy(callback.get(), data + cchDest, cchCallback);
  callback[cchCallback] = '\0';
  const DWORD cbBody = static_cast<DWORD>(size - cchDest - cchCallback);
  std::unique_ptr<BYTE[]> body(new BYTE[cbBody + 1]);
  std::memcpy(body.get(), data + cchDest + cchCallback, cbBody);
  std::unique_ptr<BYTE[]> out(new BYTE[capacity + 1]);
  DWORD cb = capacity;
  if (EncodeCompleteMoSms(out.get(), &cb, dest.get(), cchDest, callback.get(), cchCallback, encoding, body.get(),
                          cbBody, type, 1, priority, userAck, deliveryAck) == VEK_RCODE_OK &&
      cb > capacity)
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1200) return 0;
  // Exactly the input's bytes on the heap.
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[size > 0 ? size : 1]);
  if (size > 0) std::memcpy(bytes.get(), data, size);
  DecodeCdma(bytes.get(), size);
  DecodeGsm(bytes.get(), size);
  EncodeGsm(bytes.get(), size);
  EncodeCdma(bytes.get(), size);
  return 0;
}
