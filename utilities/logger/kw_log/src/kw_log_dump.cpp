// Hex dumps of buffers into the log, and ad-hoc text in a message box.
#include <random>

#include "kw_log_internal.h"

#if __has_include("winuser.h")
#include "winuser.h"
// Formats a buffer as a heading and rows of hex bytes, each sent as a critical line, and shows
// formatted text in a message box on a thread of its own. The box is compiled in only where
// winuser.h exists; otherwise the text goes to the debug output.
#define KW_LOG_HAS_MESSAGE_BOX 1
#endif

namespace {

constexpr size_t kDumpChars = 1024;  // the dump text buffer
constexpr UINT kRowBytes = 16;

// The number ties the rows of one dump together in the log. Each thread has its own generator, so
// no lock is needed, and the mask keeps the value from being negative.
int DumpIdentifier() {
  thread_local std::minstd_rand generator(std::random_device{}());
  return static_cast<int>(generator() & 0x7FFFFFFF);
}

#ifdef KW_LOG_HAS_MESSAGE_BOX
// Owns pParam: the buffer is freed here once the box is closed.
DWORD ShowTextThread(LPVOID pParam) {
  WCHAR* pszText = static_cast<WCHAR*>(pParam);
  MessageBoxW(nullptr, pszText, u"Log", MB_OK | MB_ICONEXCLAMATION);
  delete[] pszText;
  return 0;
}
#endif

}  // namespace

void DisplayRawData(UINT uLength, const BYTE* pData, int nEnable, LPCWSTR pszTitle) {
  KW_Log* pLog = kwlog::CurrentLog();
  if (pLog == nullptr) return;
  // Held until the last row is sent, so dumps from two threads of a program don't mix.
  std::lock_guard<std::mutex> guard(pLog->DumpLock());
  const int nId = DumpIdentifier();
  if (nEnable == 0) return;

  WCHAR szDump[kDumpChars];
  if (pszTitle != nullptr)
    StringCchPrintfW(szDump, kDumpChars, u">>%d>> %s : %d Data: ", nId, pszTitle, uLength);
  else
    StringCchPrintfW(szDump, kDumpChars, u">>%d>> Now dumping the buffer of length : %d Data: ", nId, uLength);

  if (uLength == 0 || pData == nullptr) {
    kwlog::StoreFileLine(KW_FILE, __LINE__);
    // The heading is passed as an argument, so a % in the title is not read as a format.
    WriteLog(pLog, KW_LOG_CRITICAL, uLength == 0 ? u"%s ... but length is 0" : u"%s ... but data is NULL", szDump);
    return;
  }
  kwlog::StoreFileLine(KW_FILE, __LINE__);
  WriteLog(pLog, KW_LOG_CRITICAL, u"%s ", szDump);
  for (UINT uRow = 0; uRow < uLength; uRow += kRowBytes) {
    // The last row may be short: 20 bytes give rows 0 to 15 and 16 to 19.
    const UINT uEnd = (uLength - uRow > kRowBytes) ? uRow + kRowBytes : uLength;
    StringCchPrintfW(szDump, kDumpChars, u">>%d>> [ ", nId);
    for (UINT i = uRow; i < uEnd; ++i) {
      // Two hex digits, a blank and the terminator.
      WCHAR szByte[4];
      StringCchPrintfW(szByte, 4, u"%02x ", pData[i]);
      StringCchCatW(szDump, kDumpChars, szByte);
    }
    StringCchCatW(szDump, kDumpChars, u"]");
    kwlog::StoreFileLine(KW_FILE, __LINE__);
    WriteLog(pLog, KW_LOG_CRITICAL, u"%s ", szDump);
  }
}

void LogWindowText(LPCWSTR pszFormat, ...) {
  if (pszFormat == nullptr) return;
  WCHAR szText[kwlog::kLineChars];
  va_list args;
  va_start(args, pszFormat);
  StringCchVPrintfW(szText, kwlog::kLineChars, pszFormat, args);
  va_end(args);
  if (szText[0] == u'\0') return;
#ifdef KW_LOG_HAS_MESSAGE_BOX
  const size_t cch = wcslen(szText) + 1;
  // The new thread can outlive this call, so it needs a heap copy, not szText.
  WCHAR* pszCopy = new WCHAR[cch];
  StringCchCopyW(pszCopy, cch, szText);
  HANDLE hThread = CreateThread(nullptr, 0, ShowTextThread, pszCopy, 0, nullptr);
  if (hThread == nullptr) {
    // No thread took the copy over, so it is freed here.
    delete[] pszCopy;
    return;
  }
  // Closing the handle does not end the thread.
  CloseHandle(hThread);
#else
  // No window manager in this build: the text goes to the debug output.
  OutputDebugStringW(szText);
#endif
}
