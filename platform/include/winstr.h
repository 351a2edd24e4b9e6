// Wide strings, the OS's formatters and code pages, for WCHAR (char16_t).
//
// These are ordinary C++ functions in the global namespace. They overload the C
// library's wchar_t functions of the same names, which the system's code never
// uses (wchar_t appears nowhere), so `wcslen(u"abc")` picks the WCHAR version.
//
// Conventions of the OS, kept here on purpose:
//  - `long` in a name or a format (%ld, %lu, %lx) is 32 bits: LONG and ULONG.
//  - In a wide format %s/%c take WCHAR text, %S/%C narrow text; %hs/%hc are
//    always narrow and %ls/%lc/%ws/%wc always wide. In a narrow format the
//    meanings of %s/%S and %c/%C swap.
//  - The ANSI and OEM code pages (CP_ACP, CP_OEMCP) are both Windows-1252 on
//    this handset. Narrow text that a formatter mixes into wide output (and the
//    reverse) goes through that code page; characters it cannot show become '?'.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cwctype>
#include <string>
#include <string_view>

#include "wintypes.h"
#include "winerror.h"

// ---------------------------------------------------------------------------
// Wide strings (C library names)
// ---------------------------------------------------------------------------
size_t wcslen(const WCHAR* s);                                  // characters before the terminator
size_t wcsnlen(const WCHAR* s, size_t maxCount);                // wcslen, reading at most maxCount
WCHAR* wcscpy(WCHAR* dst, const WCHAR* src);                    // unbounded copy
WCHAR* wcsncpy(WCHAR* dst, const WCHAR* src, size_t count);     // copies/pads exactly count; may not terminate
WCHAR* wcscat(WCHAR* dst, const WCHAR* src);                    // unbounded append
WCHAR* wcsncat(WCHAR* dst, const WCHAR* src, size_t count);     // appends at most count, always terminates
int wcscmp(const WCHAR* a, const WCHAR* b);                     // ordinal compare
int wcsncmp(const WCHAR* a, const WCHAR* b, size_t count);      // ordinal compare of at most count
int _wcsicmp(const WCHAR* a, const WCHAR* b);                   // compare folded to lower case
int _wcsnicmp(const WCHAR* a, const WCHAR* b, size_t count);    // the same, at most count
int wcsicmp(const WCHAR* a, const WCHAR* b);                    // alias of _wcsicmp
int wcsnicmp(const WCHAR* a, const WCHAR* b, size_t count);     // alias of _wcsnicmp
const WCHAR* wcschr(const WCHAR* s, WCHAR ch);                  // first ch (ch 0 finds the terminator)
WCHAR* wcschr(WCHAR* s, WCHAR ch);
const WCHAR* wcsrchr(const WCHAR* s, WCHAR ch);                 // last ch
WCHAR* wcsrchr(WCHAR* s, WCHAR ch);
const WCHAR* wcsstr(const WCHAR* s, const WCHAR* find);         // first occurrence; empty find gives s
WCHAR* wcsstr(WCHAR* s, const WCHAR* find);
const WCHAR* wcspbrk(const WCHAR* s, const WCHAR* set);         // first character that is in set
WCHAR* wcspbrk(WCHAR* s, const WCHAR* set);
size_t wcsspn(const WCHAR* s, const WCHAR* set);                // length of the prefix made of set
size_t wcscspn(const WCHAR* s, const WCHAR* set);               // length of the prefix free of set
WCHAR* wcstok(WCHAR* s, const WCHAR* delim, WCHAR** context);   // reentrant tokenizer
WCHAR* wcstok(WCHAR* s, const WCHAR* delim);                    // tokenizer with per-thread state
WCHAR* _wcsupr(WCHAR* s);                                       // upper-cases in place, returns s
WCHAR* _wcslwr(WCHAR* s);                                       // lower-cases in place, returns s
WCHAR* _wcsdup(const WCHAR* s);                                 // copy from malloc (free() it); NULL stays NULL

// ---------------------------------------------------------------------------
// Character classes and case (ASCII, Latin-1 and the Windows-1252 letters)
// ---------------------------------------------------------------------------
// The int overloads keep calls with char/int arguments unambiguous beside the
// C library's wint_t versions; pass WCHAR where you can.
WCHAR towupper(WCHAR ch);
WCHAR towlower(WCHAR ch);
int towupper(int ch);
int towlower(int ch);
int iswdigit(WCHAR ch);      // '0'..'9' only
int iswxdigit(WCHAR ch);     // 0-9 a-f A-F
int iswspace(WCHAR ch);      // Unicode white space
int iswalpha(WCHAR ch);      // ASCII and Latin-1 letters, the Windows-1252 letters
int iswalnum(WCHAR ch);
int iswupper(WCHAR ch);
int iswlower(WCHAR ch);
int iswdigit(int ch);
int iswxdigit(int ch);
int iswspace(int ch);
int iswalpha(int ch);
int iswalnum(int ch);
int iswupper(int ch);
int iswlower(int ch);

// ---------------------------------------------------------------------------
// Numbers from and to text
// ---------------------------------------------------------------------------
// wcstol/wcstoul follow the C rules (white space, sign, 0x/0 prefixes for base
// 16/0, end pointer at the first unused character or at s when no digits) with
// the OS's 32-bit results: out-of-range values saturate and set errno to ERANGE.
LONG wcstol(const WCHAR* s, WCHAR** end, int base);
ULONG wcstoul(const WCHAR* s, WCHAR** end, int base);
INT64 _wcstoi64(const WCHAR* s, WCHAR** end, int base);
UINT64 _wcstoui64(const WCHAR* s, WCHAR** end, int base);
double wcstod(const WCHAR* s, WCHAR** end);                     // '.' is always the decimal point
int _wtoi(const WCHAR* s);                                      // decimal, saturating; NULL gives 0
LONG _wtol(const WCHAR* s);
INT64 _wtoi64(const WCHAR* s);
// Digits in lower case; a '-' only in radix 10; a radix outside 2..36 gives "".
// The buffer must hold 33 characters (65 for the 64-bit forms).
WCHAR* _itow(int value, WCHAR* buf, int radix);
WCHAR* _ltow(LONG value, WCHAR* buf, int radix);
WCHAR* _ultow(ULONG value, WCHAR* buf, int radix);
WCHAR* _i64tow(INT64 value, WCHAR* buf, int radix);
WCHAR* _ui64tow(UINT64 value, WCHAR* buf, int radix);

// ---------------------------------------------------------------------------
// lstr* (kernel names). NULL arguments fail softly as on the OS; compares are
// ordinal (case folded to lower case for lstrcmpiW) and return -1, 0 or 1.
// ---------------------------------------------------------------------------
int lstrlenW(LPCWSTR s);                                        // NULL gives 0
LPWSTR lstrcpyW(LPWSTR dst, LPCWSTR src);                       // NULL gives NULL
LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int maxLength);       // at most maxLength-1 chars, terminated
LPWSTR lstrcatW(LPWSTR dst, LPCWSTR src);
int lstrcmpW(LPCWSTR a, LPCWSTR b);                             // NULL sorts first
int lstrcmpiW(LPCWSTR a, LPCWSTR b);

// ---------------------------------------------------------------------------
// strsafe: bounded copies, appends and formats. Every call that is given a
// usable buffer leaves it terminated; text that does not fit is truncated and
// STRSAFE_E_INSUFFICIENT_BUFFER returned. A size of 0 or above STRSAFE_MAX_CCH,
// a NULL pointer or a destination without terminator (Cat) gives
// STRSAFE_E_INVALID_PARAMETER.
// ---------------------------------------------------------------------------
#ifndef STRSAFE_MAX_CCH
#define STRSAFE_MAX_CCH 2147483647
#endif
#ifndef STRSAFE_E_INSUFFICIENT_BUFFER
#define STRSAFE_E_INSUFFICIENT_BUFFER ((HRESULT)0x8007007Au)
#endif
#ifndef STRSAFE_E_INVALID_PARAMETER
#define STRSAFE_E_INVALID_PARAMETER ((HRESULT)0x80070057u)
#endif
#ifndef STRSAFE_E_END_OF_FILE
#define STRSAFE_E_END_OF_FILE ((HRESULT)0x80070026u)
#endif
HRESULT StringCchCopyW(LPWSTR dst, size_t cchDst, LPCWSTR src);
HRESULT StringCchCopyNW(LPWSTR dst, size_t cchDst, LPCWSTR src, size_t cchToCopy);
HRESULT StringCchCatW(LPWSTR dst, size_t cchDst, LPCWSTR src);
HRESULT StringCchCatNW(LPWSTR dst, size_t cchDst, LPCWSTR src, size_t cchToAppend);
HRESULT StringCchLengthW(LPCWSTR s, size_t cchMax, size_t* pcchLength);   // no terminator within cchMax: invalid
HRESULT StringCchPrintfW(LPWSTR dst, size_t cchDst, LPCWSTR format, ...);
HRESULT StringCchVPrintfW(LPWSTR dst, size_t cchDst, LPCWSTR format, va_list args);
HRESULT StringCbCopyW(LPWSTR dst, size_t cbDst, LPCWSTR src);             // sizes in bytes
HRESULT StringCbCatW(LPWSTR dst, size_t cbDst, LPCWSTR src);
HRESULT StringCbPrintfW(LPWSTR dst, size_t cbDst, LPCWSTR format, ...);
HRESULT StringCbLengthW(LPCWSTR s, size_t cbMax, size_t* pcbLength);
HRESULT StringCchCopyA(LPSTR dst, size_t cchDst, LPCSTR src);
HRESULT StringCchPrintfA(LPSTR dst, size_t cchDst, LPCSTR format, ...);
HRESULT StringCchLengthA(LPCSTR s, size_t cchMax, size_t* pcchLength);

// ---------------------------------------------------------------------------
// Formatters (one engine; see the conventions at the top). Flags - + 0 space #,
// width and precision (digits or *), sizes hh h l ll L j z t w I I32 I64,
// conversions d i u o x X c C s S p e E f F g G a A %. %n is refused: its
// argument is skipped and nothing is written through it. An unknown conversion
// is copied as it stands. A NULL string prints "(null)".
// ---------------------------------------------------------------------------
int wsprintfW(LPWSTR buf, LPCWSTR format, ...);                 // writes at most 1024 chars incl. terminator
int wvsprintfW(LPWSTR buf, LPCWSTR format, va_list args);
int swprintf(WCHAR* buf, const WCHAR* format, ...);             // the OS's unbounded form: buf must be big enough
int swprintf(WCHAR* buf, size_t count, const WCHAR* format, ...);  // fits: length; else -1, truncated, terminated
int vswprintf(WCHAR* buf, const WCHAR* format, va_list args);
int vswprintf(WCHAR* buf, size_t count, const WCHAR* format, va_list args);
// Fits with terminator: length. Exactly count chars: count, NOT terminated.
// Longer: count chars stored, NOT terminated, -1. (NULL, 0) returns the length needed.
int _snwprintf(WCHAR* buf, size_t count, const WCHAR* format, ...);
int _vsnwprintf(WCHAR* buf, size_t count, const WCHAR* format, va_list args);

// ---------------------------------------------------------------------------
// Narrow helpers with the OS's names (ASCII case folding, OS format rules)
// ---------------------------------------------------------------------------
int _stricmp(const char* a, const char* b);
int _strnicmp(const char* a, const char* b, size_t count);
char* _strupr(char* s);
char* _strlwr(char* s);
int _snprintf(char* buf, size_t count, const char* format, ...);   // as _snwprintf: -1 and no terminator when long
int _vsnprintf(char* buf, size_t count, const char* format, va_list args);
int wsprintfA(LPSTR buf, LPCSTR format, ...);                       // at most 1024 chars incl. terminator
int wvsprintfA(LPSTR buf, LPCSTR format, va_list args);

// ---------------------------------------------------------------------------
// Code pages
// ---------------------------------------------------------------------------
#define CP_ACP 0            // Windows-1252 on this handset
#define CP_OEMCP 1          // Windows-1252 on this handset
#define CP_MACCP 2
#define CP_THREAD_ACP 3     // Windows-1252 on this handset
#define CP_SYMBOL 42
#define CP_UTF7 65000
#define CP_UTF8 65001

#define MB_PRECOMPOSED 0x00000001u
#define MB_COMPOSITE 0x00000002u
#define MB_USEGLYPHCHARS 0x00000004u
#define MB_ERR_INVALID_CHARS 0x00000008u

#define WC_DISCARDNS 0x00000010u
#define WC_SEPCHARS 0x00000020u
#define WC_DEFAULTCHAR 0x00000040u
#define WC_ERR_INVALID_CHARS 0x00000080u
#define WC_COMPOSITECHECK 0x00000200u
#define WC_NO_BEST_FIT_CHARS 0x00000400u

// Code pages: CP_ACP, CP_OEMCP, CP_THREAD_ACP and 1252 (Windows-1252), CP_UTF8.
// A source length of -1 means "up to and including the terminator" (counted in
// the result); an output size of 0 asks for the size needed. A short output
// buffer fails with ERROR_INSUFFICIENT_BUFFER. Invalid UTF-8 becomes U+FFFD, a
// lone surrogate becomes U+FFFD in UTF-8 (or both fail with
// ERROR_NO_UNICODE_TRANSLATION under MB_/WC_ERR_INVALID_CHARS). A character
// Windows-1252 cannot show becomes the default char ('?') and sets
// *lpUsedDefaultChar; there is no best-fit mapping.
int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar);
int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                        LPBOOL lpUsedDefaultChar);
UINT GetACP();     // 1252
UINT GetOEMCP();   // 1252

// ---------------------------------------------------------------------------
// Generic-text names (TCHAR is WCHAR on this handset)
// ---------------------------------------------------------------------------
#define wsprintf wsprintfW
#define wvsprintf wvsprintfW
#define lstrlen lstrlenW
#define lstrcpy lstrcpyW
#define lstrcpyn lstrcpynW
#define lstrcat lstrcatW
#define lstrcmp lstrcmpW
#define lstrcmpi lstrcmpiW
#define StringCchCopy StringCchCopyW
#define StringCchCopyN StringCchCopyNW
#define StringCchCat StringCchCatW
#define StringCchCatN StringCchCatNW
#define StringCchLength StringCchLengthW
#define StringCchPrintf StringCchPrintfW
#define StringCchVPrintf StringCchVPrintfW
#define StringCbCopy StringCbCopyW
#define StringCbCat StringCbCatW
#define StringCbPrintf StringCbPrintfW
#define StringCbLength StringCbLengthW
#define _tcslen wcslen
#define _tcsnlen wcsnlen
#define _tcscpy wcscpy
#define _tcsncpy wcsncpy
#define _tcscat wcscat
#define _tcsncat wcsncat
#define _tcscmp wcscmp
#define _tcsncmp wcsncmp
#define _tcsicmp _wcsicmp
#define _tcsnicmp _wcsnicmp
#define _tcschr wcschr
#define _tcsrchr wcsrchr
#define _tcsstr wcsstr
#define _tcspbrk wcspbrk
#define _tcsspn wcsspn
#define _tcscspn wcscspn
#define _tcstok wcstok
#define _tcsupr _wcsupr
#define _tcslwr _wcslwr
#define _tcsdup _wcsdup
#define _tcstol wcstol
#define _tcstoul wcstoul
#define _tcstod wcstod
#define _ttoi _wtoi
#define _ttol _wtol
#define _ttoi64 _wtoi64
#define _itot _itow
#define _ltot _ltow
#define _ultot _ultow
#define _i64tot _i64tow
#define _stprintf swprintf
#define _vstprintf vswprintf
#define _sntprintf _snwprintf
#define _vsntprintf _vsnwprintf
#define _totupper towupper
#define _totlower towlower
#define _istdigit iswdigit
#define _istxdigit iswxdigit
#define _istspace iswspace
#define _istalpha iswalpha
#define _istalnum iswalnum
#define _istupper iswupper
#define _istlower iswlower

// ---------------------------------------------------------------------------
// Helpers for the host layer itself
// ---------------------------------------------------------------------------
namespace host {

std::u16string Widen(std::string_view utf8);           // UTF-8 to UTF-16; invalid bytes become U+FFFD
std::string Narrow(std::u16string_view utf16);         // UTF-16 to UTF-8; lone surrogates become U+FFFD
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);  // as _wcsicmp == 0, embedded zeros count
std::u16string Format(const WCHAR* format, ...);       // the formatters' rules, any length
std::u16string FormatV(const WCHAR* format, va_list args);

}  // namespace host
