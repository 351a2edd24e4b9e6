// Fuzz target: the first byte picks a carrier index; the rest is read as a
// command line of 16-bit characters (ParseDialCode) and as the provisioning
// record a driver answers (its text slots shown as the pages show them, and
// the field rules and save records built from them). Nothing may be read or
// written outside the input or the record.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dialcode.h"
#include "provision.h"

namespace {

constexpr LONG kCarriers[] = {kCarrierPelorus, kCarrierBrindle, kCarrierGsm, kCarrierGeneric, kCarrierRuim,
                              kCarrierUnknown};

// A record slot as a terminated text, read no further than the slot.
template <size_t N>
std::vector<WCHAR> SlotText(const WCHAR (&slot)[N]) {
  std::vector<WCHAR> text(N + 1, 0);
  for (size_t i = 0; i < N && slot[i] != 0; ++i) text[i] = slot[i];
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const LONG carrier = kCarriers[data[0] % std::size(kCarriers)];
  ++data;
  --size;

  // The command line, as long as the input holds it (terminated here).
  std::vector<WCHAR> line(size / 2 + 1, 0);
  for (size_t i = 0; i + 1 < size; i += 2) line[i / 2] = static_cast<WCHAR>(data[i] | data[i + 1] << 8);
  BOOL clear = FALSE;
  const LONG entry = ParseDialCode(line.data(), carrier, &clear);
  if (entry != kEntryNone) {
    (void)IsEntryAdmitted(carrier, entry);
    EntryPage page;
    (void)GetEntryPage(entry, carrier, &page);
  }

  // The provisioning record, its bytes as the driver answered them.
  ProvisionInfo info = {};
  std::memcpy(&info, data, size < sizeof(info) ? size : sizeof(info));
  WCHAR min[64];
  FormatMin(info, min, std::size(min));
  const auto mdn = SlotText(info.szField16);
  const auto mcc = SlotText(info.szField48);
  const auto mnc = SlotText(info.szField56);
  const DWORD mdnLength = MdnLengthRule(info.wField14);
  BOOL valid[kMslFieldCount] = {};
  valid[kFieldMdn] = IsFieldValid(kFieldMdn, mdn.data(), mdnLength);
  valid[kFieldMin] = IsFieldValid(kFieldMin, min, mdnLength);
  valid[kFieldMcc] = IsFieldValid(kFieldMcc, mcc.data(), mdnLength);
  valid[kFieldMnc] = IsFieldValid(kFieldMnc, mnc.data(), mdnLength);
  valid[kFieldSid] = IsFieldValid(kFieldSid, line.data(), mdnLength);
  valid[kFieldNid] = IsFieldValid(kFieldNid, line.data(), mdnLength);
  (void)IsMslSaveAllowed(valid, carrier);

  MslInput input = {mdn.data(), min, mcc.data(), mnc.data(), line.data(), line.data(), info.wField88,
                    info.wField86, mdnLength};
  ProvisionInfo saved = info;
  BuildMslRecord(input, carrier, &saved);
  BuildOtkslRecord(line.data(), line.data(), mdnLength, &saved);

  DWORD value = 0;
  (void)ParseSecondValue(line.data(), &value);
  return 0;
}
