// The frame of the AT functions and the module's unlock.
#include <cstring>

#include "atcall.h"
#include "bridgestate.h"
#include "commonkit.h"
#include "vekutil.h"

namespace {

// Frames one AT call in the lifetime of a CAtCall object. The constructor takes the port lock,
// then checks start-up, technology and port in that order and leaves the first refusal in m_rc,
// which callers read through Status() before they send. Send and SendTimed share one reply buffer
// with Reply and ErrorDetail, so a reply must be read before the next exchange. The two text
// checks keep callers' strings from breaking out of a command.
constexpr WCHAR kRilKey[] = u"Software\\Microsoft\\RIL";
constexpr DWORD kPortNameChars = 259;
constexpr size_t kUnlockCodeChars = 4;

// The unlock code from its setting, or its default when the setting is missing.
// Empty when the setting is not four letters or digits.
void ReadUnlockCode(CHAR (&szCode)[kUnlockCodeChars + 1]) {
  WCHAR wszCode[16] = {};
  DWORD cch = ARRAYSIZE(wszCode);
  // Any nonzero result selects the default, not only a missing value.
  if (KWAI_GetRegValue(HKEY_CURRENT_USER, VEK_AT_UNLOCK_KEY, VEK_AT_UNLOCK_VALUE, wszCode, &cch) != 0) {
    SafeCopyA(szCode, VEK_AT_UNLOCK_DEFAULT, sizeof(szCode));
    return;
  }
  szCode[0] = '\0';
  if (wcsnlen(wszCode, ARRAYSIZE(wszCode)) != kUnlockCodeChars) return;
  for (size_t i = 0; i < kUnlockCodeChars; ++i) {
    const WCHAR ch = wszCode[i];
    // These ranges keep a quote or CR out of the quoted command parameter, and they make the
    // narrowing cast below lossless.
    const bool alnum = (ch >= u'0' && ch <= u'9') || (ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z');
    if (!alnum) {
      // Characters before the bad one are already copied ("12-4" has stored '1' and '2'), so the
      // string is emptied again; Unlock tests only its first character.
      szCode[0] = '\0';
      WipeMemory(wszCode, sizeof(wszCode));
      return;
    }
    szCode[i] = static_cast<CHAR>(ch);
  }
  szCode[kUnlockCodeChars] = '\0';
  WipeMemory(wszCode, sizeof(wszCode));
}

}  // namespace

bool IsTextOf(LPCSTR pszText, size_t cchMax, LPCSTR pszAllowed) {
  if (pszText == nullptr) return false;
  const size_t length = strnlen(pszText, cchMax);
  // A length equal to cchMax means no terminator was found, so strspn below runs only on
  // terminated text.
  if (length == 0 || length == cchMax) return false;
  return strspn(pszText, pszAllowed) == length;
}

// Unlike IsTextOf, this accepts an empty text, and it looks at no more than cchMax characters
// without requiring a terminator among them.
bool IsQuotableText(LPCSTR pszText, size_t cchMax) {
  if (pszText == nullptr) return false;
  for (size_t i = 0; i < cchMax && pszText[i] != '\0'; ++i) {
    // Where char is signed, a byte such as 0xE9 would be negative without this cast and be refused
    // as a control character.
    const auto ch = static_cast<unsigned char>(pszText[i]);
    // C0 and C1 control characters, DEL, the quote and the command separator.
    if (ch < 0x20 || (ch >= 0x7F && ch <= 0x9F) || ch == '"' || ch == ';') return false;
  }
  return true;
}

CAtCall::CAtCall(LPCWSTR pszFunction, bool fGsmOnly, AtPortRule rule)
    : m_hold(g_ATPortInstance), m_pszFunction(pszFunction) {
  m_szReply[0] = '\0';
  KWLOG_T(u"%s", pszFunction);
  if (!g_VekOrloDll.IsInitialized()) {
    KWLOG_C(u"%s: API not initialized", pszFunction);
    m_rc = VEK_RCODE_NOT_STARTED;
    return;
  }
  // Read once, so that the GSM check and the port rule below judge the same value.
  const DWORD tech = g_dwWirelessTech.load();
  if (fGsmOnly && tech != VEK_WIRELESSTECH_Gsm) {
    KWLOG_C(u"VEK_WIRELESSTECH_Gsm not gsm");
    m_rc = VEK_RCODE_NOT_APPLICABLE;
    return;
  }
  // An open port satisfies every rule; m_fOpenedHere stays false, so the destructor leaves it
  // open.
  if (g_ATPortInstance.IsOpen()) return;
  switch (rule) {
    case AtPortRule::MustBeOpen:
      KWLOG_C(u"g_ATPortInstance not init");
      m_rc = VEK_RCODE_ATPORT_NOT_OPEN;
      return;
    case AtPortRule::OpenForCallOnCdma:
      if (tech == VEK_WIRELESSTECH_Gsm) {
        KWLOG_C(u"g_ATPortInstance not init");
        m_rc = VEK_RCODE_ATPORT_NOT_OPEN;
      } else if (tech == VEK_WIRELESSTECH_Cdma && !OpenForCall()) {
        m_rc = VEK_RCODE_ATPORT_NOT_OPEN;
      }
      // Any other technology goes on with the port closed: its exchange fails.
      return;
    case AtPortRule::OpenForCallWhenClosed:
      if (!OpenForCall()) m_rc = VEK_RCODE_ATPORT_NOT_OPEN;
      return;
  }
}

CAtCall::~CAtCall() {
  // Runs before m_hold is destroyed, so the port is closed while its lock is still held.
  if (m_fOpenedHere) g_ATPortInstance.Close();
  WipeMemory(m_szReply, sizeof(m_szReply));
}

bool CAtCall::OpenForCall() {
  WCHAR wszPort[kPortNameChars + 1] = {};
  DWORD cch = kPortNameChars;
  if (GetRegValue(HKEY_LOCAL_MACHINE, kRilKey, u"ComPort", wszPort, &cch) != 0 || wszPort[0] == u'\0') {
    KWLOG_C(u"%s: no ComPort value for the AT port", m_pszFunction);
    return false;
  }
  KWLOG_T(u"AT port = %s", wszPort);
  g_ATPortInstance.OpenDefault(wszPort);
  // The open state decides here: Open sets it only after the settings are applied and the queues
  // purged.
  if (!g_ATPortInstance.IsOpen()) return false;
  m_fOpenedHere = true;
  return true;
}

BOOL CAtCall::Send(LPCSTR szCommand) {
  std::memset(m_szReply, 0, sizeof(m_szReply));
  return g_ATPortInstance.SendCommand(szCommand, m_szReply, sizeof(m_szReply));
}

BOOL CAtCall::SendTimed(LPCSTR szCommand, DWORD dwTimeoutMs) {
  std::memset(m_szReply, 0, sizeof(m_szReply));
  return g_ATPortInstance.SendCommandTimed(szCommand, m_szReply, sizeof(m_szReply), dwTimeoutMs);
}

DWORD CAtCall::ErrorDetail(LPCSTR szCommand) const { return AtErrorDetail(m_pszFunction, szCommand, m_szReply); }

BOOL CAtCall::Unlock() {
  CHAR szCode[kUnlockCodeChars + 1];
  ReadUnlockCode(szCode);
  if (szCode[0] == '\0') {
    KWLOG_C(u"%s: the unlock code setting is not four letters or digits", m_pszFunction);
    return FALSE;
  }
  CHAR szCommand[VEK_AT_COMMAND_SIZE];
  // A code of ab12 gives AT!UNLOCK="ab12" and a CR, 17 characters.
  SafeFormatA(szCommand, sizeof(szCommand), "AT!UNLOCK=\"%s\"\r", szCode);
  const BOOL unlocked = Send(szCommand);
  if (!unlocked) {
    if (g_bCmeNumeric) KWLOG_C(u"%s failed to unlock modem", m_pszFunction);
    ErrorDetail(szCommand);
  }
  // Wiped only now because ErrorDetail still needs the command; the reply stays until the next
  // exchange or the destructor.
  WipeMemory(szCode, sizeof(szCode));
  WipeMemory(szCommand, sizeof(szCommand));
  return unlocked;
}
