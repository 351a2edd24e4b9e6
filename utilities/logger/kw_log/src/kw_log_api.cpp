// Exported entry points of the logging facility.
#include "kw_log_internal.h"

namespace {

// Every variadic logging call packs its arguments into a va_list and ends up here with a level. A
// null pLog selects the calling program's own object; if CurrentLog has none either, as after
// shutdown, the line is dropped. Level 0 makes SendV put in the object's default level bits. The
// source place in the line is whatever the same thread last stored, so LogStoreFileLine has to run
// before the call it describes.
void Send(KW_Log* pLog, DWORD dwLevel, LPCWSTR pszFormat, va_list args) {
  if (pLog == nullptr) pLog = kwlog::CurrentLog();
  if (pLog != nullptr) pLog->SendV(dwLevel, pszFormat, args);
}

}  // namespace

// Until the first call every component may log; from then on lines need a bound module whose bit
// passed the registry filter.
void InitLog(HINSTANCE hModule) {
  KW_Log* pLog = kwlog::CurrentLog();
  if (pLog != nullptr) pLog->BindModule(hModule);
}

void LogStoreFileLine(LPCWSTR pszFile, int nLine) { kwlog::StoreFileLine(pszFile, nLine); }

void WriteLog(DWORD dwLevel, LPCWSTR pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  Send(nullptr, dwLevel, pszFormat, args);
  va_end(args);
}

void WriteLog(LPCWSTR pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  Send(nullptr, 0, pszFormat, args);
  va_end(args);
}

void WriteLog(KW_Log* pLog, DWORD dwLevel, LPCWSTR pszFormat, va_list args) { Send(pLog, dwLevel, pszFormat, args); }

void WriteLog(KW_Log* pLog, DWORD dwLevel, LPCWSTR pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  Send(pLog, dwLevel, pszFormat, args);
  va_end(args);
}

void WriteLog(KW_Log* pLog, LPCWSTR pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  // The object's own default level: no level bits given.
  Send(pLog, 0, pszFormat, args);
  va_end(args);
}

void LogV(LPCWSTR pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  Send(nullptr, KW_LOG_VERSION, pszFormat, args);
  va_end(args);
}

void LogC(LPCWSTR pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  Send(nullptr, KW_LOG_CRITICAL, pszFormat, args);
  va_end(args);
}

void LogW(LPCWSTR pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  Send(nullptr, KW_LOG_WARNING, pszFormat, args);
  va_end(args);
}

bool TBD_Assert(bool bCond, LPCWSTR pszText, LPCWSTR pszFile, int nLine) {
  if (bCond) return true;
  // Must come before SendText, which reads the stored place while composing the line.
  kwlog::StoreFileLine(pszFile, nLine);
  KW_Log* pLog = kwlog::CurrentLog();
  // The text is logged as it stands, never used as a format.
  if (pLog != nullptr) pLog->SendText(KW_LOG_CRITICAL, pszText);
  return false;
}

void TBD_Output(TBD_CLASS_TYPE /*eClass*/, TBD_OUTPUT_LEVEL eLevel, LPCWSTR pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  // Anything but an error goes out as trace (bit 1), which the default log level 14 (8 + 4 + 2)
  // keeps out of the queue.
  Send(nullptr, eLevel == TBD_OUTPUT_ERROR ? KW_LOG_CRITICAL : KW_LOG_TRACE, pszFormat, args);
  va_end(args);
}
