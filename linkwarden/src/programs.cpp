#include "programs.h"

#include <string>

namespace linkwarden {

BOOL StartProgram(LPCWSTR pszImage, LPCWSTR pszArguments) {
  std::u16string arguments = pszArguments != nullptr ? pszArguments : u"";
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(pszImage, arguments.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info)) {
    return FALSE;
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return TRUE;
}

namespace {

LPCWSTR AfterLastBackslash(LPCWSTR pszPath) {
  LPCWSTR pszName = pszPath;
  for (LPCWSTR p = pszPath; *p != 0; ++p) {
    if (*p == u'\\') pszName = p + 1;
  }
  return pszName;
}

}  // namespace

BOOL IsProcessRunning(LPCWSTR pszExeName, ESnapshotFailure eOnFailure) {
  HANDLE hSnapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (hSnapshot == INVALID_HANDLE_VALUE || hSnapshot == nullptr) {
    NKDbgPrintfW(u"CreateToolhelp32Snapshot failed %lu\n", static_cast<unsigned long>(GetLastError()));
    return eOnFailure == ESnapshotFailure::Running ? TRUE : FALSE;
  }
  BOOL bFound = FALSE;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  if (!Process32FirstW(hSnapshot, &entry)) {
    if (GetLastError() != ERROR_NO_MORE_FILES) {
      NKDbgPrintfW(u"Process32First failed %lu\n", static_cast<unsigned long>(GetLastError()));
    }
  } else {
    do {
      entry.szExeFile[MAX_PATH - 1] = 0;
      if (_wcsicmp(AfterLastBackslash(entry.szExeFile), pszExeName) == 0) {
        bFound = TRUE;
        break;
      }
      entry.dwSize = sizeof(entry);
    } while (Process32NextW(hSnapshot, &entry));
    if (!bFound && GetLastError() != ERROR_NO_MORE_FILES) {
      NKDbgPrintfW(u"Process32Next failed %lu\n", static_cast<unsigned long>(GetLastError()));
    }
  }
  CloseToolhelp32Snapshot(hSnapshot);
  return bFound;
}

}  // namespace linkwarden
