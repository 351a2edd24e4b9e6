// The frame of the bridge's functions on the AT port: start-up, technology,
// the port (used as it is, or opened for the call and closed again), one
// exchange at a time with a cleared reply buffer, and the module's unlock.
#pragma once

#include <windows.h>

#include "atport.h"
#include "vekat.h"

// Where a function's port comes from.
enum class AtPortRule {
  MustBeOpen,             // open at GSM selection; else 354
  OpenForCallOnCdma,      // a closed port is opened for the call on CDMA; on GSM 354
  OpenForCallWhenClosed,  // a closed port is opened for the call on any technology
};

// One AT function's call: holds the port from construction to destruction, so
// that no other caller's exchange comes between its commands.
class CAtCall {
 public:
  CAtCall(LPCWSTR pszFunction, bool fGsmOnly, AtPortRule rule);
  ~CAtCall();  // closes a port opened for this call
  CAtCall(const CAtCall&) = delete;
  CAtCall& operator=(const CAtCall&) = delete;

  // 0 when the call may go on: start-up has run, the technology fits, the port is there.
  VEK_RCODE Status() const { return m_rc; }
  // One exchange; the reply is kept until the next.
  BOOL Send(LPCSTR szCommand);
  BOOL SendTimed(LPCSTR szCommand, DWORD dwTimeoutMs);
  LPCSTR Reply() const { return m_szReply; }
  // The "+CME ERROR: " number of the last exchange (logged), 100 when none.
  DWORD ErrorDetail(LPCSTR szCommand) const;
  // Sends the module's unlock with the configured code; FALSE (logged with
  // the error details, nothing more sent) when it fails or the code setting is
  // not four letters or digits. The command and its reply never reach the log.
  BOOL Unlock();

 private:
  bool OpenForCall();

  CVekATPortHold m_hold;
  LPCWSTR m_pszFunction;
  VEK_RCODE m_rc = VEK_RCODE_OK;
  bool m_fOpenedHere = false;
  CHAR m_szReply[VEK_AT_BUFFER_SIZE];
};

// Whether every character of the text is in the set (and the text is not empty).
bool IsTextOf(LPCSTR pszText, size_t cchMax, LPCSTR pszAllowed);
// Whether the text can stand between double quotes in a command: no quote, CR,
// LF, semicolon or other control character (C0, DEL or C1, 0x80 to 0x9F).
bool IsQuotableText(LPCSTR pszText, size_t cchMax);
