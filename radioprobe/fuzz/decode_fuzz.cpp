// libFuzzer target for radioprobe's decoders: the first bytes choose a result
// row or a notification code, the rest is the data the proxy hands over. Each
// decoder must stay within the data it was given (the copy below is exactly
// that long, so a read past it is caught).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "decode.h"

using namespace radioprobe;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static const DWORD kCodes[] = {0x10001, 0x10002, 0x10003, 0x10004, 0x1000A, 0x20001, 0x20002, 0x20003,
                                 0x20004, 0x20006, 0x40001, 0x40005, 0x80001, 0x80002, 0x80003, 0x400002,
                                 0x400005, 0x400007, 0x80000009, 0x12345};
  const int row = data[0] % 82;
  const DWORD code = kCodes[data[1] % (sizeof(kCodes) / sizeof(kCodes[0]))];
  const std::vector<uint8_t> blob(data + 2, data + size);
  const void* pData = blob.empty() ? nullptr : blob.data();
  const DWORD cbData = static_cast<DWORD>(blob.size());

  ResultLine(row, u"RIL_Row", 1, pData, cbData);
  bool known = false;
  NotifyLine(code, pData, cbData, &known);
  WaitValueMatches(code, 1, 5, pData, cbData);
  return 0;
}
