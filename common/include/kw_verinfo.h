// Version information of `commonkit`: the version resource of a file or module
// (string table 0409/04B0) and a one-line description of a module for the log.
#pragma once

#include <windows.h>

#include "kw_api.h"

class COMMONKIT_API CVerInfo {
 public:
  // The calling program's executable.
  CVerInfo();
  // A file by path or module name (at most 259 characters).
  explicit CVerInfo(LPCWSTR pszPath);
  // The file of a loaded module.
  explicit CVerInfo(HINSTANCE hModule);
  // Copies share the version block; the last copy frees it.
  CVerInfo(const CVerInfo& other);
  CVerInfo& operator=(const CVerInfo& other);
  ~CVerInfo();

  LPWSTR GetProductNameStr() { return m_szProductName; }
  LPWSTR GetFileVersionStr() { return m_szFileVersion; }
  LPWSTR GetProductVersionStr() { return m_szProductVersion; }
  // Any entry of the string table ("Date&Time", ...), copied into the
  // object; a missing entry leaves the previous text.
  LPWSTR GetVerResourceStr(LPCWSTR pszKey);

 private:
  struct Block;
  BOOL Init(LPCWSTR pszPath);
  BOOL InitVerInfoStruct(LPCWSTR pszPath);
  LPCWSTR GetVerResourceString(LPCWSTR pszKey);
  void SetProductNameStr();
  void SetFileVersionStr();
  void SetProductVersionStr();
  void Clear();

  Block* m_pVerBlock;  // shared, reference-counted version resource
  WCHAR m_szProductName[MAX_PATH];
  WCHAR m_szFileVersion[MAX_PATH];
  WCHAR m_szProductVersion[MAX_PATH];
  WCHAR m_szResourceStr[MAX_PATH];
};

// "Product Name: %s Product Version: %s DateTime: %s Module Name and Path : %s"
// of a module, in a buffer per thread overwritten by the next call.
COMMONKIT_API LPWSTR GetVerInfo(HINSTANCE hModule);
