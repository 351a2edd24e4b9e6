// Memory figures of the handset for the log's memory column.
#include "kw_log_internal.h"

DWORD GetAvailStoreMem() {
  STORE_INFORMATION store = {};
  if (!GetStoreInformation(&store)) return 0;
  return store.dwFreeSize;
}

DWORD GetAvailMem() {
  MEMORYSTATUS status = {};
  status.dwLength = sizeof(status);
  GlobalMemoryStatus(&status);
  return static_cast<DWORD>(status.dwAvailPhys);
}

DWORD GetMemUsed() {
  MEMORYSTATUS status = {};
  status.dwLength = sizeof(status);
  GlobalMemoryStatus(&status);
  return static_cast<DWORD>(status.dwTotalPhys - status.dwAvailPhys);
}

DWORD GetAvailProgramMem() {
  // Available physical memory less the object store's free bytes.
  const DWORD dwAvail = GetAvailMem();
  const DWORD dwStore = GetAvailStoreMem();
  return dwAvail > dwStore ? dwAvail - dwStore : 0;
}

namespace kwlog {

void FormatMemoryColumn(WCHAR* pszOut, size_t cchOut) {
  StringCchPrintfW(pszOut, cchOut, u"UP %0X AB %0X", GetMemUsed(), GetAvailStoreMem());
}

}  // namespace kwlog
