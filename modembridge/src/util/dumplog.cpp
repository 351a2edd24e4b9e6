// DumpBytesToLog: a hexadecimal dump into the log, 16 bytes to a row.
#include "commonkit.h"
#include "vekparse.h"

namespace {

constexpr UINT kBytesPerRow = 16;

}  // namespace

void DumpBytesToLog(const BYTE* pbData, UINT cbData) {
  KWLOG_C(u"----------------------------------------");
  KWLOG_C(u"dumping 0x%x %d bytes", static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(pbData)), cbData);
  if (pbData == nullptr) return;
  for (UINT row = 0; row * kBytesPerRow < cbData; ++row) {
    const UINT offset = row * kBytesPerRow;
    const UINT count = cbData - offset < kBytesPerRow ? cbData - offset : kBytesPerRow;
    // "%4x: %2x, %2x, ..." with one value per byte of the row.
    WCHAR line[16 + kBytesPerRow * 5];
    int at = _snwprintf(line, ARRAYSIZE(line), u"%4x:", offset);
    for (UINT i = 0; i < count && at > 0; ++i) {
      const int added = _snwprintf(line + at, ARRAYSIZE(line) - at, i == 0 ? u" %2x" : u", %2x", pbData[offset + i]);
      at = added < 0 ? -1 : at + added;
    }
    KWLOG_C(u"%s", line);
  }
}
