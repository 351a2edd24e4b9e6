// A program's import of "OrloApi.dll" by ordinal: the library is loaded by
// name and every ordinal the service programs call is bound through the
// loader's ordinal table, all or none.
#include "orlotools.h"

namespace {

constexpr const WCHAR* kOrloApiModule = u"OrloApi.dll";

}  // namespace

BOOL OrloImportByOrdinal(OrloToolImports* pImports) {
  if (pImports == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *pImports = OrloToolImports{};
  OrloToolImports imports{};
  imports.hModule = LoadLibraryW(kOrloApiModule);
  if (imports.hModule == nullptr) return FALSE;
  bool complete = true;
#define ORLO_IMPORT_BIND_(Ordinal, Name, Params)                                                   \
  imports.Name = reinterpret_cast<PFN_ORLO_##Name>(GetProcAddressW(imports.hModule, MAKEINTRESOURCEW(Ordinal))); \
  complete = complete && imports.Name != nullptr;
  ORLO_TOOL_ORDINALS(ORLO_IMPORT_BIND_)
#undef ORLO_IMPORT_BIND_
  if (!complete) {
    FreeLibrary(imports.hModule);
    SetLastError(ERROR_PROC_NOT_FOUND);
    return FALSE;
  }
  *pImports = imports;
  return TRUE;
}

void OrloFreeImports(OrloToolImports* pImports) {
  if (pImports == nullptr || pImports->hModule == nullptr) return;
  FreeLibrary(pImports->hModule);
  *pImports = OrloToolImports{};
}
