// libFuzzer target over the roaming-indicator file reader: any image is
// parsed; an accepted one is written back, and the written file must parse
// to the same tables.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "eri/eri.h"

namespace {

void Check(bool f) {
  if (!f) std::abort();
}

bool SameText(const WCHAR* a, const WCHAR* b) {
  for (size_t i = 0; i < ERI_TEXT_CHARS; ++i) {
    if (a[i] != b[i]) return false;
    if (a[i] == 0) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0xFFFF) return 0;
  CDatERI eri;
  const int nResult = eri.ParseFile(data, (WORD)size);
  Check(nResult == ERI_PARSE_OK || nResult == ERI_PARSE_BAD_RECORD || nResult == ERI_PARSE_BAD_TAIL);
  if (nResult != ERI_PARSE_OK) {
    Check(eri.IsLoaded() == 0 && eri.RoamIndCount() == 0 && eri.CallPromptCount() == 0);
    return 0;
  }
  Check(eri.IsLoaded() == 1);
  for (unsigned id = 0; id < 256; ++id) {
    const VEK_STRUCT_RoamInd* pInd = eri.FindRoamInd((WORD)id);
    Check((pInd != NULL) == (eri.HasRoamInd((WORD)id) == 1));
  }
  // A built file of the same tables parses to the same records (a table
  // without three call prompts cannot be written).
  static BYTE out[0x10000];
  DWORD cbOut = 0;
  WORD wCrc = 0;
  if (!eri.BuildFile(out, sizeof(out), &cbOut, &wCrc)) return 0;
  Check(cbOut <= sizeof(out) && cbOut <= 0xFFFF);
  CDatERI again;
  Check(again.ParseFile(out, (WORD)cbOut) == ERI_PARSE_OK);
  Check(again.GetVersion() == eri.GetVersion() && again.RoamIndCount() == eri.RoamIndCount() &&
        again.CallPromptCount() == eri.CallPromptCount());
  for (unsigned id = 0; id < 256; ++id) {
    const VEK_STRUCT_RoamInd* a = eri.FindRoamInd((WORD)id);
    const VEK_STRUCT_RoamInd* b = again.FindRoamInd((WORD)id);
    Check((a == NULL) == (b == NULL));
    if (a) {
      Check(a->wIconIndex == b->wIconIndex && a->wIconMode == b->wIconMode && a->wCallPromptId == b->wCallPromptId);
      Check(SameText(a->szText, b->szText));
    }
  }
  return 0;
}
