// Settings of the logging facility under HKEY_CURRENT_USER
// "Software\Halvard Inc\QL_Log"; every missing value is written back with its
// default. Also where the configured log name leads.
#include "kw_log_internal.h"
#include "kw_registry.h"

namespace kwlog {
namespace {

DWORD ReadDword(LPCWSTR pszName, DWORD dwDefault) {
  DWORD dwValue = 0;
  if (KWAI_GetRegValue(HKEY_CURRENT_USER, kSettingsKey, pszName, dwValue) != ERROR_SUCCESS) {
    KWAI_SetRegValue(HKEY_CURRENT_USER, kSettingsKey, pszName, dwDefault);
    dwValue = dwDefault;
  }
  return dwValue;
}

bool IsSerialName(const WCHAR* pszName) {
  // A device name holding "COM" ("COM1:", "COM1"): no folder, and a colon at
  // the end or no extension. A file that merely has "COM" in its name (which
  // would then never rotate) stays a file.
  const size_t cch = wcslen(pszName);
  if (cch == 0 || wcsstr(pszName, u"COM") == nullptr) return false;
  if (wcschr(pszName, u'\\') != nullptr || wcschr(pszName, u'/') != nullptr) return false;
  return pszName[cch - 1] == u':' || wcschr(pszName, u'.') == nullptr;
}

}  // namespace

void ReadSettings(Settings& settings) {
  settings.dwLogLevel = ReadDword(kValueLogLevel, kDefaultLogLevel);
  settings.bDisplayMem = ReadDword(kValueDisplayMem, 0) != 0;

  // At most 259 characters; a longer value counts as missing.
  DWORD cch = MAX_PATH;
  if (KWAI_GetRegValue(HKEY_CURRENT_USER, kSettingsKey, kValueLogFile, settings.szLogFile, &cch) != ERROR_SUCCESS ||
      settings.szLogFile[0] == u'\0') {
    KWAI_SetRegValue(HKEY_CURRENT_USER, kSettingsKey, kValueLogFile, kDefaultLogFile);
    StringCchCopyW(settings.szLogFile, MAX_PATH, kDefaultLogFile);
  }
  settings.dwMaxFileSize = ReadDword(kValueFileSize, kDefaultFileSize);
  settings.bRetailDebug = ReadDword(kValueRetailDebug, 0) != 0;
}

DWORD ReadCompFilter() { return ReadDword(kValueCompLevel, kDefaultCompLevel); }

bool ResolveLogTarget(LPCWSTR pszConfigured, WCHAR (&szPath)[MAX_PATH], bool& bSerial) {
  szPath[0] = u'\0';
  bSerial = false;
  if (pszConfigured == nullptr || pszConfigured[0] == u'\0') return false;
  if (IsSerialName(pszConfigured)) {
    bSerial = true;
    return StringCchCopyW(szPath, MAX_PATH, pszConfigured) == S_OK;
  }
  // A file: a bare name or a device path from the root, never leaving it.
  for (const WCHAR* p = pszConfigured; *p != u'\0'; ++p) {
    if (*p < 0x20 || *p == u'/' || *p == u':' || *p == u'*' || *p == u'?' || *p == u'"' || *p == u'<' ||
        *p == u'>' || *p == u'|')
      return false;
  }
  const WCHAR* p = pszConfigured;
  while (*p != u'\0') {
    while (*p == u'\\') ++p;
    const WCHAR* end = p;
    while (*end != u'\0' && *end != u'\\') ++end;
    const size_t cchPart = static_cast<size_t>(end - p);
    if ((cchPart == 1 && p[0] == u'.') || (cchPart == 2 && p[0] == u'.' && p[1] == u'.')) return false;
    p = end;
  }
  const size_t cchName = wcslen(pszConfigured);
  if (pszConfigured[cchName - 1] == u'\\') return false;  // a folder, not a file
  if (pszConfigured[0] != u'\\') {
    if (StringCchCopyW(szPath, MAX_PATH, u"\\") != S_OK) return false;
    return StringCchCatW(szPath, MAX_PATH, pszConfigured) == S_OK;
  }
  return StringCchCopyW(szPath, MAX_PATH, pszConfigured) == S_OK;
}

}  // namespace kwlog
