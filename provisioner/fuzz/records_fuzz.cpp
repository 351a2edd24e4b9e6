// libFuzzer target for what the activation dialog reads from the module's
// firmware-update (2283) and OMA information (2284) records: the payload
// readers and the display tables over them, at every copied length.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "display.h"
#include "records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The copy is at most 5120 bytes; a shorter input is a shorter copy.
  const size_t cb = size < PROV_FUMO_COPY_BYTES ? size : PROV_FUMO_COPY_BYTES;
  std::vector<BYTE> payload(data, data + cb);
  const BYTE* p = payload.empty() ? nullptr : payload.data();
  DescribeFumo(p, payload.size());
  ReadFumoInfo(p, payload.size(), FUMO_RESULT_DESCRIPTION_CHARS);
  const size_t cbOma = cb < PROV_OMA_INFO_COPY_BYTES ? cb : PROV_OMA_INFO_COPY_BYTES;
  const OmaInfo info = ReadOmaInfo(p, cbOma);
  DescribeOmaInfo(info, u"status", 1, 3);
  return 0;
}
