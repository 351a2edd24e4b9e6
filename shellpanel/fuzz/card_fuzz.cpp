// Fuzzes the card-status reader with records of any length and content: the
// slot and application indexes, the counts and the PIN fields come from the
// modem. A read must stay inside the record and give a state from it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "cardstatus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Exactly the bytes given: a read past them is a fault the sanitizer sees.
  std::vector<BYTE> record(data, data + size);
  PinStatus pin{};
  const CardRead read = ReadPinStatus(record.empty() ? nullptr : record.data(), record.size(), &pin);
  if (read == CardRead::kOk) {
    if (pin.bSlot >= ORLO_UIM_MAX_SLOTS || pin.bApplication >= ORLO_UIM_MAX_APPS) __builtin_trap();
  } else if (size >= sizeof(OrloUimCardStatus) && read == CardRead::kShort) {
    __builtin_trap();
  }
  return 0;
}
