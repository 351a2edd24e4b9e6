/*
 * Starts programs without waiting for them, and looks up running ones by executable name in a
 * toolhelp snapshot. IsProcessRunning is the one-name case of RunningPrograms, which walks the
 * snapshot once and collects its matches as bits. Paths are cut to their last part before the
 * comparison.
 */
#include "programs.h"

#include <string>

namespace linkwarden {

BOOL StartProgram(LPCWSTR pszImage, LPCWSTR pszArguments) {
  // CreateProcessW may write into its command line, so it gets a private, writable copy.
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
  return RunningPrograms(&pszExeName, 1, eOnFailure) != 0 ? TRUE : FALSE;
}

DWORD RunningPrograms(const LPCWSTR* rgpszExeNames, int nNames, ESnapshotFailure eOnFailure) {
  // Three names give (1 << 3) - 1 = 7; shifting by 32 would be undefined, so that case is set
  // apart.
  const DWORD dwAll = nNames >= 32 ? ~DWORD{0} : (DWORD{1} << nNames) - 1;
  HANDLE hSnapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (hSnapshot == INVALID_HANDLE_VALUE || hSnapshot == nullptr) {
    NKDbgPrintfW(u"CreateToolhelp32Snapshot failed %lu\n", static_cast<unsigned long>(GetLastError()));
    return eOnFailure == ESnapshotFailure::Running ? dwAll : 0;
  }
  DWORD dwFound = 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  if (!Process32FirstW(hSnapshot, &entry)) {
    if (GetLastError() != ERROR_NO_MORE_FILES) {
      NKDbgPrintfW(u"Process32First failed %lu\n", static_cast<unsigned long>(GetLastError()));
    }
  } else {
    do {
      entry.szExeFile[MAX_PATH - 1] = 0;
      LPCWSTR pszName = AfterLastBackslash(entry.szExeFile);
      for (int i = 0; i < nNames && i < 32; ++i) {
        if (_wcsicmp(pszName, rgpszExeNames[i]) == 0) dwFound |= DWORD{1} << i;
      }
      entry.dwSize = sizeof(entry);
    } while (dwFound != dwAll && Process32NextW(hSnapshot, &entry));
    // When all names were found the walk stopped early, and the last error says nothing about it.
    if (dwFound != dwAll && GetLastError() != ERROR_NO_MORE_FILES) {
      NKDbgPrintfW(u"Process32Next failed %lu\n", static_cast<unsigned long>(GetLastError()));
    }
  }
  CloseToolhelp32Snapshot(hSnapshot);
  return dwFound;
}

}  // namespace linkwarden
