// libFuzzer target over the loader's readers of module files: the exported
// object lookup, the change of a copy's own name (DT_SONAME) and of its
// "unique" symbols into global ones. The input, in a heap block of exactly its
// size, is read as a module file. A found object is a copy of bytes of the
// file; the name change alters at most one byte, into '@'; the symbol change
// alters only bindings of unique symbols (STB_GNU_UNIQUE) into global
// (STB_GLOBAL), their types kept, and nothing when it refuses the file.
#include <elf.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "elfdata.h"

namespace {

void Check(bool f) {
  if (!f) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> file(data, data + size);
  for (const char* symbol : {"OrloApiVersion", "", "a"}) {
    if (const auto found = host::loader::FindExportedObject(file, symbol)) Check(found->size() <= size);
  }
  std::vector<uint8_t> copy = file;
  host::loader::HideSoname(copy);
  Check(copy.size() == file.size());
  size_t changed = 0;
  for (size_t i = 0; i < size; ++i) {
    if (copy[i] == file[i]) continue;
    ++changed;
    Check(copy[i] == '@');
  }
  Check(changed <= 1);

  std::vector<uint8_t> rebound = file;
  const bool accepted = host::loader::MakeUniqueSymbolsGlobal(rebound);
  Check(rebound.size() == file.size());
  for (size_t i = 0; i < size; ++i) {
    if (rebound[i] == file[i]) continue;
    Check(accepted);
    Check(ELF64_ST_BIND(file[i]) == STB_GNU_UNIQUE);
    Check(rebound[i] == ELF64_ST_INFO(STB_GLOBAL, ELF64_ST_TYPE(file[i])));
  }
  return 0;
}
