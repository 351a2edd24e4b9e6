// libFuzzer target for a ".rts" file: the loader, then every token of the
// loaded script read as a function, a notification, a number or a string
// (the reader is picked by the token's position).
#include <cstddef>
#include <cstdint>
#include <string>

#include "script.h"

namespace {

struct NoReport : radioprobe::ITokenReport {
  void Status(const char16_t*) override {}
  void Log(const char16_t*, int) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace radioprobe;
  static char16_t buffer[kScriptBufferChars];
  DWORD length = 0;
  if (LoadScriptBytes(data, size, static_cast<DWORD>(size), buffer, &length) != ScriptLoadResult::Loaded) return 0;
  NoReport report;
  DWORD position = 0;
  CScriptCursor cursor(buffer, length, &position, report);
  for (int i = 0;; ++i) {
    TokenResult result;
    int row = 0;
    LONG number = 0;
    std::u16string text;
    switch (i % 4) {
      case 0:
        result = cursor.ReadFunction(&row);
        break;
      case 1:
        result = cursor.ReadNotification(&row);
        break;
      case 2:
        result = cursor.ReadNumber(&number);
        break;
      default:
        result = cursor.ReadString(&text);
        break;
    }
    if (result == TokenResult::NoMore) break;
    if (position > length + 1) __builtin_trap();
  }
  return 0;
}
