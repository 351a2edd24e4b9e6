// The registry: an in-memory tree of keys and typed values, shared by everything
// in the handset process, kept in a readable text file (see host/registry.h).
//
// Semantics, as the handset OS has them:
// - Key and value names compare case-insensitively (ASCII and Latin-1 letters
//   fold together); the case a key or value was created with is kept.
// - Paths separate components with '\'. A trailing '\' is ignored; an empty
//   component (leading '\' or "a\\b") is refused with ERROR_INVALID_PARAMETER.
//   A key name holds 1 to 255 characters and no control characters.
//   A value name holds up to 16383 characters. Names are well-formed UTF-16
//   (an unpaired surrogate is refused), so that every name can be saved.
// - A NULL or empty value name is the key's default value.
// - Access masks and REG_OPTION_* are accepted and not enforced: every key is
//   opened for reading and writing, and every key is kept (non-volatile).
// - Enumeration order is stable: subkeys and values come sorted by name,
//   compared case-insensitively (ordinal order of the upper-cased UTF-16 units).
// - RegDeleteKeyW deletes the key with all its subkeys. A handle to a key that
//   was deleted answers ERROR_KEY_DELETED; a wrong or closed HKEY answers
//   ERROR_INVALID_HANDLE. Closing a predefined key succeeds and does nothing.
// - Every function returns an error code (ERROR_SUCCESS is 0) and leaves the
//   thread's last error alone. All functions are thread-safe.
// - Every change is written through to the backing file when one is set;
//   RegFlushKey tells whether the file holds every change.
#pragma once

#include "wintypes.h"
#include "winerror.h"

typedef DWORD REGSAM;
typedef REGSAM* PREGSAM;

// Predefined root keys. They are always open.
#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)((LONG)0x80000000))
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)((LONG)0x80000001))
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)((LONG)0x80000002))
#define HKEY_USERS ((HKEY)(ULONG_PTR)((LONG)0x80000003))

// Value types.
#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_DWORD_LITTLE_ENDIAN 4
#define REG_DWORD_BIG_ENDIAN 5
#define REG_LINK 6
#define REG_MULTI_SZ 7
#define REG_RESOURCE_LIST 8
#define REG_FULL_RESOURCE_DESCRIPTOR 9
#define REG_RESOURCE_REQUIREMENTS_LIST 10
#define REG_QWORD 11
#define REG_QWORD_LITTLE_ENDIAN 11

// Access rights (accepted, not enforced).
#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_CREATE_LINK 0x0020
#define KEY_READ 0x00020019
#define KEY_WRITE 0x00020006
#define KEY_EXECUTE 0x00020019
#define KEY_ALL_ACCESS 0x000F003F

// Options of RegCreateKeyExW (accepted; every key is kept).
#define REG_OPTION_RESERVED 0x00000000L
#define REG_OPTION_NON_VOLATILE 0x00000000L
#define REG_OPTION_VOLATILE 0x00000001L
#define REG_OPTION_CREATE_LINK 0x00000002L
#define REG_OPTION_BACKUP_RESTORE 0x00000004L
#define REG_OPTION_OPEN_LINK 0x00000008L

// Dispositions of RegCreateKeyExW.
#define REG_CREATED_NEW_KEY 0x00000001L
#define REG_OPENED_EXISTING_KEY 0x00000002L

extern "C" {

// Creates the key path below hKey (every missing component) or opens it when it
// exists. lpClass, dwOptions, samDesired and lpSecurityAttributes are ignored.
LONG RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                     REGSAM samDesired, LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                     LPDWORD lpdwDisposition);

// Opens an existing key; ERROR_FILE_NOT_FOUND when it does not exist. A NULL or
// empty lpSubKey opens a new handle to hKey's own key.
LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);

LONG RegCloseKey(HKEY hKey);

// Reads a value. With lpData NULL only the type and the size (*lpcbData) are
// given. When *lpcbData is smaller than the value, ERROR_MORE_DATA is returned,
// *lpcbData receives the size needed and nothing is written to lpData.
LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData);

// Stores cbData bytes of type dwType exactly as given (sizes in bytes; a string
// value carries its terminator when the caller counts it).
LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                    DWORD cbData);

// Names the subkey at dwIndex. *lpcchName holds the buffer's capacity in
// characters with the terminator and receives the length without it. When the
// name does not fit: ERROR_MORE_DATA, nothing written, *lpcchName receives the
// name's length without the terminator. Past the last subkey: ERROR_NO_MORE_ITEMS.
// Keys carry no class (an empty class is written when asked) and no write time
// (zero).
LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                   LPWSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime);

// Names the value at dwIndex, with its type and data as RegQueryValueExW gives
// them. A short name buffer answers as in RegEnumKeyExW; a short data buffer
// answers ERROR_MORE_DATA with the name written and *lpcbData set to the size needed.
LONG RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                   LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);

// Deletes the key lpSubKey below hKey together with all its subkeys. An empty
// lpSubKey deletes hKey's own key; a predefined root cannot be deleted
// (ERROR_ACCESS_DENIED).
LONG RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey);

LONG RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);

// Writes the registry to the backing file when the file does not yet hold every
// change. ERROR_SUCCESS when the file is current (or none is set), ERROR_CANTWRITE
// when it cannot be written.
LONG RegFlushKey(HKEY hKey);

// Counts and longest names of a key: name lengths in characters without the
// terminator, the longest value in bytes. Class and security are empty, the
// write time is zero.
LONG RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                      LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                      LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                      PFILETIME lpftLastWriteTime);

}  // extern "C"
