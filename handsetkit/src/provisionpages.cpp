// What the provisioning pages share beyond the field rules: the record the
// MSL and RTN pages read, the MDN length, reading what the module holds, and
// what they tell the user.
#include "handsetkit.h"
#include "modulerestart.h"
#include "provision.h"
#include "spcgate.h"

ProvisionInfo& SharedProvisionInfo() {
  static ProvisionInfo s_info = {};
  return s_info;
}

void ReadMdnLength(DWORD* pdwLength) {
  GetMDNLengthSupported(pdwLength, &g_stApiStatus);
  *pdwLength = MdnLengthRule(*pdwLength);
}

void ShowProvisionReadFailure(HWND hPage) {
  WCHAR szText[kTextChars];
  StringCchPrintfW(szText, kTextChars, u"The provisioning values could not be read: %s", g_stApiStatus.text);
  MessageBoxW(hPage, szText, u"", MB_OK | MB_ICONHAND);
}

BOOL ReadProvisionWhenBack(ProvisionInfo* pInfo) {
  ProvisionInfo info = {};
  const BOOL bRead = ReadWhenModuleBack([&] {
    info = ProvisionInfo{};
    info.dwSize = sizeof(ProvisionInfo);
    return GetProvisionInfo(&info, &g_stApiStatus);
  });
  if (bRead) {
    *pInfo = info;
  } else {
    KW_LOG_HERE();
    LogC(u"GetMSL failed: %d", g_stApiStatus.code);
  }
  return bRead;
}

namespace {

// The fields a save is checked by (FieldsNotHeld).
constexpr DWORD kCheckedFields = 0x1 | 0x2 | 0x4 | 0x8 | 0x20 | 0x40 | 0x100;

// What the module holds after a save, read until it holds every field the
// save sent or the module is neither restarting nor slow to answer.
BOOL ReadBack(const ProvisionInfo& sent, ProvisionInfo* pHeld) {
  const DWORD dwWanted = sent.dwMask & kCheckedFields;
  BOOL bRead = FALSE;
  for (DWORD i = 0; i < kModuleBackTries; ++i) {
    if (i != 0) Sleep(kModuleBackPauseMs);
    ProvisionInfo info = {};
    info.dwSize = sizeof(ProvisionInfo);
    if (GetProvisionInfo(&info, &g_stApiStatus)) {
      *pHeld = info;
      bRead = TRUE;
      // A sent field the driver could not read now (the module restarting
      // after the commit) is read again rather than taken as not held.
      if ((info.dwMask & dwWanted) == dwWanted) return TRUE;
    } else if (!IsWorthWaitingFor(g_stApiStatus)) {
      break;
    }
  }
  return bRead;
}

// A save not sent because the driver did not take the SPC again: the module's
// reason, or that it is restarting.
void DescribeProvisionNotSent(LPWSTR pszText, size_t cchText) {
  StringCchPrintfW(pszText, cchText,
                   IsModuleRestarting(g_stApiStatus)
                       ? u"The provisioning values were not saved: %s"
                       : u"The provisioning values were not saved: the service programming code was not accepted: %s",
                   FailureReason(g_stApiStatus, FALSE));
}

// How a save ended.
enum class SaveOutcome {
  kSaved,        // the module holds every field the save sent
  kNotAllSaved,  // it keeps its own value of some
  kRestarting,   // the module was restarting: the user is asked to save again
  kNotRead,      // what it holds could not be read
};

// A save that sent `sent` (bAccepted: what SetProvisionInfo answered, its
// failure in g_stApiStatus): the text for the user, from what the module
// holds afterwards, which goes to *pHeld (its size 0 when nothing could be
// read).
SaveOutcome DescribeProvisionSave(const ProvisionInfo& sent, BOOL bAccepted, ProvisionInfo* pHeld, LPWSTR pszText,
                                  size_t cchText) {
  // The module restarted under the write itself.
  const BOOL bWriteRestarting = !bAccepted && IsModuleRestarting(g_stApiStatus);
  ProvisionInfo held = {};
  *pHeld = ProvisionInfo{};
  if (!ReadBack(sent, &held)) {
    KW_LOG_HERE();
    LogC(u"The provisioning values could not be read back: %d", g_stApiStatus.code);
    const BOOL bRestarting = bWriteRestarting || IsModuleRestarting(g_stApiStatus);
    StringCchPrintfW(pszText, cchText,
                     bAccepted ? u"The provisioning values were sent, but what the module holds could not be read: %s"
                               : u"The provisioning values were not saved: %s",
                     FailureReason(g_stApiStatus, bRestarting));
    return bRestarting ? SaveOutcome::kRestarting : SaveOutcome::kNotRead;
  }
  *pHeld = held;
  WCHAR szNames[kTextChars];
  FieldsNotHeld(sent, held, szNames, kTextChars);
  if (szNames[0] == 0) {
    StringCchCopyW(pszText, cchText, u"The provisioning values were saved.");
    return SaveOutcome::kSaved;
  }
  KW_LOG_HERE();
  LogC(u"The module does not hold the saved %s (save answered %d)", szNames, bAccepted);
  if (bWriteRestarting) {
    StringCchPrintfW(pszText, cchText, u"The provisioning values were not all saved: %s", kModuleRestarting);
    return SaveOutcome::kRestarting;
  }
  StringCchPrintfW(pszText, cchText, u"The provisioning values were not all saved: the module keeps its own %s.",
                   szNames);
  return SaveOutcome::kNotAllSaved;
}

void ShowProvisionMessage(HWND hPage, LPCWSTR pszText, BOOL bSaved) {
  MessageBoxW(hPage, pszText, u"", MB_OK | (bSaved ? MB_ICONINFORMATION : MB_ICONHAND));
}

}  // namespace

BOOL RunProvisionSave(HWND hPage, const ProvisionInfo& sent, ProvisionInfo* pRecord,
                      const std::function<void()>& show) {
  WCHAR szText[kTextChars];
  if (!RecheckSpc()) {
    DescribeProvisionNotSent(szText, kTextChars);
    if (IsModuleRestarting(g_stApiStatus)) {
      // Nothing was sent: the page shows what the module held, says so, and
      // reads the module again once it is back.
      show();
      ShowProvisionMessage(hPage, szText, FALSE);
      ReadProvisionWhenBack(pRecord);
      show();
      return FALSE;
    }
    ReadProvisionWhenBack(pRecord);
    show();
    ShowProvisionMessage(hPage, szText, FALSE);
    return TRUE;
  }
  const BOOL bAccepted = SetProvisionInfo(&sent, &g_stApiStatus);
  if (!bAccepted) {
    KW_LOG_HERE();
    LogC(u"SetProvisionInfo failed %d", g_stApiStatus.code);
  }
  ProvisionInfo held = {};
  const SaveOutcome outcome = DescribeProvisionSave(sent, bAccepted, &held, szText, kTextChars);
  if (held.dwSize != 0) *pRecord = held;
  show();
  ShowProvisionMessage(hPage, szText, outcome == SaveOutcome::kSaved);
  return outcome != SaveOutcome::kRestarting;
}
