// Text_Read and Text_RecognizeMessage on an arbitrary received record. Input:
// two bytes of the reader's buffer size (little-endian, at most 2047), one byte
// that picks the provider data's size (688 or another), then the record's
// bytes (the rest of the record zero). The buffer and the provider data are
// heap blocks of exactly their size, so a write past them is reported.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "smstext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const DWORD cbText = (data[0] | data[1] << 8) & 0x7FF;
  static constexpr DWORD kProviderSizes[] = {sizeof(TextProviderData), 0, 4, 687, 689};
  const DWORD cbProvider = kProviderSizes[data[2] % (sizeof(kProviderSizes) / sizeof(kProviderSizes[0]))];
  data += 3;
  size -= 3;

  auto record = std::make_unique<SmsReceivedRecord>();
  std::memset(record.get(), 0, sizeof(SmsReceivedRecord));
  std::memcpy(record.get(), data, size < sizeof(SmsReceivedRecord) ? size : sizeof(SmsReceivedRecord));

  Text_RecognizeMessage(&record->rmMessage);
  std::vector<BYTE> text(cbText);
  std::vector<BYTE> provider(cbProvider);
  DWORD cbWritten = 0;
  const HRESULT hr = Text_Read(0, record.get(), cbText != 0 ? text.data() : nullptr, cbText,
                               cbProvider != 0 ? provider.data() : nullptr, cbProvider, 0, &cbWritten);
  // What it read back is within the largest text it names.
  DWORD cbLargest = 0;
  Text_GetSize(&record->rmMessage, nullptr, 0, &cbLargest);
  if (cbWritten > cbLargest || (SUCCEEDED(hr) && cbWritten > cbText)) __builtin_trap();
  return 0;
}
