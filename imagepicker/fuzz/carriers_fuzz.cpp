// libFuzzer target for what imagepicker reads from outside: a carrier.txt
// (matched against a fixed set of folder names) and the image-preference list
// the module answers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "carriers.h"
#include "imagepref.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<std::u16string> kFolders = {u"alpha", u"alpha2", u"b", u"..", u"f1", u"abcdefghi"};
  const std::vector<char> text(data, data + size);
  ParseCarrierText(text.empty() ? nullptr : text.data(), text.size(), kFolders);
  const std::vector<BYTE> list(data, data + (size < 255 ? size : 255));
  CarrierNameOfPreference(list.empty() ? nullptr : list.data(), list.size());
  std::vector<BYTE> bytes;
  HexTextToBytes(std::u16string(text.begin(), text.end()), &bytes);
  return 0;
}
