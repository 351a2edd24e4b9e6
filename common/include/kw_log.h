// Logging facility of `commonkit`: one shared log for the whole handset.
//
// Every program formats its own lines and sends each as one message through the
// named queue "KW Log Msg Queue Name"; one writer thread appends them to the log
// file (UTF-16LE, default "\QL_Log.log" below the handset root) or sends them to
// a serial port when the configured name holds "COM". Settings live under
// HKEY_CURRENT_USER "Software\Halvard Inc\QL_Log".
//
// Callers store their source place immediately before each line:
//   LogStoreFileLine(KW_FILE, __LINE__); LogC(u"open failed %d", err);
// or use the KWLOG_* macros below, which do both.
// Never pass PINs, passwords or codes to any of these functions.
#pragma once

#include <cstdarg>

#include <windows.h>

#include "kw_api.h"

// Level bits of a line (several may be set).
#define KW_LOG_TRACE 0x1u
#define KW_LOG_WARNING 0x2u
#define KW_LOG_CRITICAL 0x4u
#define KW_LOG_VERSION 0x8u
#define KW_LOG_LEVELS 0xFu

// Component bits of the modules (from the module's file name, see InitLog).
#define KW_COMP_ORLOAPI 0x2u
#define KW_COMP_MODEMBRIDGE 0x4u
#define KW_COMP_RADIOCORE 0x10u
#define KW_COMP_COMMONKIT 0x20u
#define KW_COMP_SMSTEXT 0x40u
#define KW_COMP_LINKWARDEN 0x800u
#define KW_COMP_SHELLPANEL 0x1000u
#define KW_COMP_HANDSETKIT 0x4000u
#define KW_COMP_SETUPGUIDE 0x8000u
#define KW_COMP_AIRSETUP 0x20000u
#define KW_COMP_BOARDLINK 0x40000u
#define KW_COMP_BOOTBRIDGE 0x80000u
#define KW_COMP_RADIOPROBE 0x100000u
#define KW_COMP_ALL 0x3FFFFFu

// Class and output level of TBD_Output. Output level 2 is an error (CRITICAL
// line); every other output level gives a TRACE line. The class is not used.
typedef int TBD_CLASS_TYPE;
typedef int TBD_OUTPUT_LEVEL;
#define TBD_CLASS_GENERAL 0
#define TBD_OUTPUT_TRACE 0
#define TBD_OUTPUT_INFO 1
#define TBD_OUTPUT_ERROR 2

// The per-program log object (not exported). A NULL pointer in the WriteLog
// overloads below stands for the calling program's own log object.
class KW_Log;

// Binds the calling module to its program's log: the module's component bit
// (from its file name) is enabled when "Filter - Status CompLevel" allows it.
COMMONKIT_API void InitLog(HINSTANCE hModule);

// Stores the source file name (at most 259 characters kept) and line of the
// next line that this program logs.
COMMONKIT_API void LogStoreFileLine(LPCWSTR pszFile, int nLine);

// One line at the given level bits (a level without bits 1..8 takes the
// default level VERSION/CRITICAL).
COMMONKIT_API void WriteLog(DWORD dwLevel, LPCWSTR pszFormat, ...);
// One line at the default level.
COMMONKIT_API void WriteLog(LPCWSTR pszFormat, ...);
// The same on a given log object.
COMMONKIT_API void WriteLog(KW_Log* pLog, DWORD dwLevel, LPCWSTR pszFormat, va_list args);
COMMONKIT_API void WriteLog(KW_Log* pLog, DWORD dwLevel, LPCWSTR pszFormat, ...);
COMMONKIT_API void WriteLog(KW_Log* pLog, LPCWSTR pszFormat, ...);

// One line at VERSION, CRITICAL and WARNING level.
COMMONKIT_API void LogV(LPCWSTR pszFormat, ...);
COMMONKIT_API void LogC(LPCWSTR pszFormat, ...);
COMMONKIT_API void LogW(LPCWSTR pszFormat, ...);

// When bCond is false: stores file and line and logs pszText unchanged (not as
// a format) at CRITICAL level. Returns bCond.
COMMONKIT_API bool TBD_Assert(bool bCond, LPCWSTR pszText, LPCWSTR pszFile, int nLine);

// A CRITICAL line for output level 2, else a TRACE line.
COMMONKIT_API void TBD_Output(TBD_CLASS_TYPE eClass, TBD_OUTPUT_LEVEL eLevel, LPCWSTR pszFormat, ...);

// Hex dump of a buffer into the log (CRITICAL lines, 16 bytes a row); nothing
// when nEnable is 0. pszTitle may be NULL.
COMMONKIT_API void DisplayRawData(UINT uLength, const BYTE* pData, int nEnable, LPCWSTR pszTitle);

// Formats the text and shows it in a message box ("Log") from a new thread.
COMMONKIT_API void LogWindowText(LPCWSTR pszFormat, ...);

// Memory figures in bytes.
COMMONKIT_API DWORD GetAvailStoreMem();
COMMONKIT_API DWORD GetAvailMem();
COMMONKIT_API DWORD GetMemUsed();
COMMONKIT_API DWORD GetAvailProgramMem();

// ---- Conveniences for callers ----
#define KW_WIDEN_(x) u##x
#define KW_WIDEN(x) KW_WIDEN_(x)
// Source file name (without folders) as a wide literal.
#define KW_FILE KW_WIDEN(__FILE_NAME__)
#define KW_LOG_HERE() LogStoreFileLine(KW_FILE, __LINE__)

#define KWLOG_T(...) do { KW_LOG_HERE(); WriteLog(KW_LOG_TRACE, __VA_ARGS__); } while (0)
// At the log's default level, as WriteLog(format, ...) writes.
#define KWLOG_D(...) do { KW_LOG_HERE(); WriteLog(__VA_ARGS__); } while (0)
#define KWLOG_W(...) do { KW_LOG_HERE(); LogW(__VA_ARGS__); } while (0)
#define KWLOG_C(...) do { KW_LOG_HERE(); LogC(__VA_ARGS__); } while (0)
#define KWLOG_V(...) do { KW_LOG_HERE(); LogV(__VA_ARGS__); } while (0)
// Logs "ASSERTION FAILURE: ===>" and the condition when it is false; yields it.
#define KW_ASSERT(cond) TBD_Assert(static_cast<bool>(cond), u"ASSERTION FAILURE: ===>" #cond, KW_FILE, __LINE__)
