// A message box that does not block its caller: it is shown on a thread of
// its own, which owns its copy of the texts.
#include <cstring>
#include <new>

#include <commonkit.h>

#include "signal/signal.h"
#include "util.h"

namespace {

// Owned by the message-box thread once it runs.
struct MESSAGEBOXBLOCK {
  WCHAR szCaption[SIGNAL_MSGBOX_TEXT_CHARS];
  WCHAR szText[SIGNAL_MSGBOX_TEXT_CHARS];
  DWORD dwStyle;
};

DWORD MessageBoxThreadProc(LPVOID pv) {
  MESSAGEBOXBLOCK* pBlock = static_cast<MESSAGEBOXBLOCK*>(pv);
  MessageBoxW(NULL, pBlock->szText, pBlock->szCaption, pBlock->dwStyle);
  delete pBlock;
  return 0;
}

}  // namespace

HANDLE ShowMessageBoxAsync(LPCWSTR pszText, LPCWSTR pszCaption, UINT uStyle) {
  MESSAGEBOXBLOCK* pBlock = new (std::nothrow) MESSAGEBOXBLOCK;
  if (!pBlock) return NULL;
  std::memset(pBlock, 0, sizeof(*pBlock));
  SafeWcsCopy(pBlock->szCaption, pszCaption ? pszCaption : u"", SIGNAL_MSGBOX_TEXT_CHARS);
  SafeWcsCopy(pBlock->szText, pszText ? pszText : u"", SIGNAL_MSGBOX_TEXT_CHARS);
  pBlock->dwStyle = uStyle;
  HANDLE hThread = CreateThread(NULL, 0, MessageBoxThreadProc, pBlock, 0, NULL);
  if (!hThread) {
    KWLOG_C(u"ShowMessageBoxAsync: the message box \"%s\" cannot be shown", pBlock->szCaption);
    delete pBlock;
  }
  return hThread;
}
