// Registry helpers of `commonkit`: a small key class and free functions that
// open the key on every call and close it before returning (nothing is cached).
//
// Results are registry error codes (0 success) and these of their own:
//   234 (ERROR_MORE_DATA) a text or byte value was cut to the caller's room,
//   -1  a bad path in CreateKey, or a failed subtree copy,
//   -2  a NULL key name given to a subtree function.
#pragma once

#include <windows.h>

#include "kw_api.h"

// The maker root below HKEY_CURRENT_USER / HKEY_LOCAL_MACHINE.
#define KW_MAKER_ROOT u"Software\\Halvard Inc"
// Longest full path the KWAI_ and subtree functions build (characters).
#define KW_REG_MAX_PATH 512
// Result of a value that was cut to the caller's room.
#define KW_REG_TRUNCATED 234L
#define KW_REG_BAD_PATH (-1L)
#define KW_REG_NULL_NAME (-2L)

class COMMONKIT_API KW_RegistryKey {
 public:
  KW_RegistryKey();
  explicit KW_RegistryKey(HKEY hKey);
  // A copy holds its own handle to the same key and its own copy of the
  // value buffer, so each object closes and frees only what it holds.
  KW_RegistryKey(const KW_RegistryKey& other);
  KW_RegistryKey& operator=(const KW_RegistryKey& other);
  ~KW_RegistryKey();

  // Creates or opens the path one component at a time below the held key
  // (slot 0) or below hRoot (slot 1); the object then holds the deepest key.
  // -1 for a NULL path, a path beginning with '\' or with an empty component.
  virtual LONG CreateKey(LPCWSTR pszPath, DWORD dwAccess, LPDWORD pdwDisposition);
  virtual LONG CreateKey(HKEY hRoot, LPCWSTR pszPath, DWORD dwAccess, LPDWORD pdwDisposition);
  // Holds hRoot, then opens pszPath below it into the held key.
  virtual LONG OpenKey(HKEY hRoot, LPCWSTR pszPath, DWORD dwAccess);
  // Opens pszPath below the held key into the held key.
  virtual LONG OpenKey(LPCWSTR pszPath, DWORD dwAccess);
  virtual LONG CloseKey();
  virtual LONG QueryValue(LPCWSTR pszName, LPDWORD pdwValue);
  // *ppszText points into the object's buffer (valid until the next query or close).
  virtual LONG QueryValue(LPCWSTR pszName, LPWSTR* ppszText);
  virtual LONG QueryValue(LPCWSTR pszName, LPBYTE* ppData, LPDWORD pdwSize);
  virtual LONG SetValue(LPCWSTR pszName, LPBYTE pData, DWORD dwSize);
  virtual LONG SetValue(LPCWSTR pszName, DWORD dwValue);
  virtual LONG SetValue(LPCWSTR pszName, LPCWSTR pszText);
  virtual int IsOpen();

  // Copies the held key's subtree (subkeys, then values) into target's held key.
  int Duplicate(KW_RegistryKey& target);
  // Deletes pszPath below the held key with all its subkeys.
  LONG RecurseDeleteKey(LPCWSTR pszPath);

 protected:
  virtual void InitObject();

  HKEY HKey() const { return m_hKey; }
  HKEY HKey(HKEY hKey);
  void* Buffer() const { return m_pBuffer; }
  // The buffer is owned by the object and freed with LocalFree.
  void* Buffer(void* pBuffer);
  LONG DeleteSubKey(LPCWSTR pszName);
  // Names the subkey at index into pszName (room for MAX_PATH characters);
  // index is incremented whether or not the call succeeds.
  LONG EnumKey(DWORD& index, LPWSTR pszName);

 private:
  void FreeBuffer();
  void CopyFrom(const KW_RegistryKey& other);
  LONG QueryRaw(LPCWSTR pszName, LPDWORD pdwSize);

  HKEY m_hKey;
  void* m_pBuffer;
};

// ---- Absolute keys: root\path ----
COMMONKIT_API LONG GetRegValue(HKEY hRoot, LPCWSTR pszPath, LPCWSTR pszName, DWORD& dwValue);
// *pdwLength: room in characters with the terminator; receives the text length.
COMMONKIT_API LONG GetRegValue(HKEY hRoot, LPCWSTR pszPath, LPCWSTR pszName, LPWSTR pszText, LPDWORD pdwLength);
// *pdwSize: room in bytes; receives the value's size.
COMMONKIT_API LONG GetRegValue(HKEY hRoot, LPCWSTR pszPath, LPCWSTR pszName, LPBYTE pData, LPDWORD pdwSize);
COMMONKIT_API LONG SetRegValue(HKEY hRoot, LPCWSTR pszPath, LPCWSTR pszName, LPCWSTR pszText);
COMMONKIT_API LONG SetRegValue(HKEY hRoot, LPCWSTR pszPath, LPCWSTR pszName, LPBYTE pData, DWORD dwSize);
COMMONKIT_API LONG SetRegValue(HKEY hRoot, LPCWSTR pszPath, LPCWSTR pszName, DWORD dwValue);

// ---- Paths relative to the maker root "Software\Halvard Inc" ----
COMMONKIT_API LONG KWAI_GetRegValue(HKEY hRoot, LPCWSTR pszPath, LPCWSTR pszName, DWORD& dwValue);
COMMONKIT_API LONG KWAI_GetRegValue(HKEY hRoot, LPCWSTR pszPath, LPCWSTR pszName, LPWSTR pszText, LPDWORD pdwLength);
COMMONKIT_API LONG KWAI_GetRegValue(HKEY hRoot, LPCWSTR pszPath, LPCWSTR pszName, LPBYTE pData, LPDWORD pdwSize);
COMMONKIT_API LONG KWAI_SetRegValue(HKEY hRoot, LPCWSTR pszPath, LPCWSTR pszName, LPCWSTR pszText);
COMMONKIT_API LONG KWAI_SetRegValue(HKEY hRoot, LPCWSTR pszPath, LPCWSTR pszName, LPBYTE pData, DWORD dwSize);
COMMONKIT_API LONG KWAI_SetRegValue(HKEY hRoot, LPCWSTR pszPath, LPCWSTR pszName, DWORD dwValue);

// ---- Whole subtrees below base (the maker root when bUseMakerRoot is set) ----
COMMONKIT_API LONG CopyRegKey(HKEY hRoot, LPCWSTR pszBase, LPCWSTR pszFrom, LPCWSTR pszTo, int bUseMakerRoot);
COMMONKIT_API LONG DeleteRegKey(HKEY hRoot, LPCWSTR pszBase, LPCWSTR pszKey, int bUseMakerRoot);
COMMONKIT_API LONG RenameRegKey(HKEY hRoot, LPCWSTR pszBase, LPCWSTR pszFrom, LPCWSTR pszTo, int bUseMakerRoot);
