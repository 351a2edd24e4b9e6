// The module loader of the handset OS: loading modules by name, their exports,
// load and unload hooks, string tables and version resources.
//
// A module is one of our shared objects in the module folder, named by its
// system module name ("OrloApi.dll" is <module folder>/OrloApi.so). Only bare
// names are accepted: a name with a path is refused as the device refuses a
// module it cannot find. Declarations only; the module side (ordinal table,
// string table, version resource) is in host/module.h.
#pragma once

#include <cstddef>

#include "wintypes.h"
#include "winerror.h"

// Entry point of an export, to be cast to its real type by the caller. The
// type takes and returns nothing so that such casts compile without warnings.
typedef void (*FARPROC)();

// Resource identifiers and ordinals: a small integer in place of a name.
#ifndef MAKEINTRESOURCEW
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)
#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCEW(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEW
#endif

// Reasons passed to a module's DllMain.
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

// LoadLibraryExW flags. Both load the module without calling its DllMain;
// every other flag is accepted and ignored.
#define DONT_RESOLVE_DLL_REFERENCES 0x00000001
#define LOAD_LIBRARY_AS_DATAFILE 0x00000002

// Fixed part of a version resource, as VerQueryValueW returns it for "\".
typedef struct tagVS_FIXEDFILEINFO {
  DWORD dwSignature;         // VS_FFI_SIGNATURE
  DWORD dwStrucVersion;      // VS_FFI_STRUCVERSION
  DWORD dwFileVersionMS;     // major << 16 | minor
  DWORD dwFileVersionLS;     // build << 16 | private
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
} VS_FIXEDFILEINFO;
static_assert(sizeof(VS_FIXEDFILEINFO) == 52, "VS_FIXEDFILEINFO is 52 bytes");
static_assert(offsetof(VS_FIXEDFILEINFO, dwFileVersionMS) == 8, "file version at 8");
static_assert(offsetof(VS_FIXEDFILEINFO, dwFileType) == 36, "file type at 36");
static_assert(offsetof(VS_FIXEDFILEINFO, dwFileDateLS) == 48, "file date at 48");

#define VS_FFI_SIGNATURE 0xFEEF04BDu
#define VS_FFI_STRUCVERSION 0x00010000u
#define VS_FFI_FILEFLAGSMASK 0x0000003Fu
#define VS_FF_DEBUG 0x00000001u
#define VS_FF_PRERELEASE 0x00000002u
#define VOS_UNKNOWN 0x00000000u
#define VOS__WINDOWS32 0x00000004u
#define VFT_UNKNOWN 0x00000000u
#define VFT_APP 0x00000001u
#define VFT_DLL 0x00000002u

extern "C" {

// Loads a module by bare name ("OrloApi.dll", "orloapi"), case-insensitively,
// ".dll" optional. The first load calls DllMain(DLL_PROCESS_ATTACH); a later one
// adds a reference. NULL with ERROR_MOD_NOT_FOUND for a missing module or a name
// with a path or "..", ERROR_DLL_INIT_FAILED when DllMain refuses the load.
HMODULE LoadLibraryW(LPCWSTR lpLibFileName);
// hFile must be NULL. LOAD_LIBRARY_AS_DATAFILE loads without calling DllMain.
HMODULE LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags);
// Drops one reference; the last one calls DllMain(DLL_PROCESS_DETACH) and unloads.
BOOL FreeLibrary(HMODULE hLibModule);

// An export by name or by ordinal (a value below 0x10000, MAKEINTRESOURCE),
// served by the module's ordinal table. NULL with ERROR_PROC_NOT_FOUND when the
// module does not export it; symbols of other modules never answer.
FARPROC GetProcAddressW(HMODULE hModule, LPCWSTR lpProcName);
FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);

// NULL gives the program; a name gives a loaded module without adding a reference.
HMODULE GetModuleHandleW(LPCWSTR lpModuleName);
// Device-style path of a module ("\Windows\OrloApi.dll"); NULL gives the program
// ("\Windows\<program>.exe"). Returns the characters written without the NUL; a
// short buffer gets the truncated, terminated name, nSize and ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);

// String uID of the module's string table, copied into lpBuffer (cchBufferMax
// characters with the NUL); returns its length, 0 when it does not exist. With
// cchBufferMax 0, lpBuffer receives a read-only pointer to the text instead.
int LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax);

// Version resources. The file name is a module name or a device path of one
// ("\Windows\radiocore.dll"); only its last component is used and it is looked
// up in the module folder. The module is read as data, never run.
DWORD GetFileVersionInfoSizeW(LPCWSTR lptstrFilename, LPDWORD lpdwHandle);
BOOL GetFileVersionInfoW(LPCWSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData);
// lpSubBlock: "\" (VS_FIXEDFILEINFO, length in bytes), "\VarFileInfo\Translation"
// (WORD language and code page pairs, length in bytes) or
// "\StringFileInfo\040904B0\<key>" (WCHAR text, length in characters with the
// NUL). The result points into pBlock.
BOOL VerQueryValueW(LPCVOID pBlock, LPCWSTR lpSubBlock, LPVOID* lplpBuffer, PUINT puLen);

}  // extern "C"

#define LoadLibrary LoadLibraryW
#define LoadLibraryEx LoadLibraryExW
#define GetModuleHandle GetModuleHandleW
#define GetModuleFileName GetModuleFileNameW
#define LoadString LoadStringW
#define GetFileVersionInfoSize GetFileVersionInfoSizeW
#define GetFileVersionInfo GetFileVersionInfoW
#define VerQueryValue VerQueryValueW
