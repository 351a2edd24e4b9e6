// What the provisioning pages share beyond the field rules: the record the
// MSL and RTN pages read, the MDN length, and what they tell the user.
#include "handsetkit.h"
#include "provision.h"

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

namespace {

// After a commit the module restarts: the read-back is tried again, a second
// apart, until the driver answers.
constexpr DWORD kReadBackTries = 30;
constexpr DWORD kReadBackPauseMs = 1000;

// The fields a save is checked by (FieldsNotHeld).
constexpr DWORD kCheckedFields = 0x1 | 0x2 | 0x4 | 0x8 | 0x20 | 0x40 | 0x100;

BOOL ReadBack(const ProvisionInfo& sent, ProvisionInfo* pHeld) {
  BOOL bRead = FALSE;
  for (DWORD i = 0; i < kReadBackTries; ++i) {
    if (i != 0) Sleep(kReadBackPauseMs);
    ProvisionInfo info = {};
    info.dwSize = sizeof(ProvisionInfo);
    if (!GetProvisionInfo(&info, &g_stApiStatus)) continue;
    *pHeld = info;
    bRead = TRUE;
    // A sent field the driver could not read now (the module restarting
    // after the commit) is read again rather than taken as not held.
    const DWORD dwWanted = sent.dwMask & kCheckedFields;
    if ((info.dwMask & dwWanted) == dwWanted) return TRUE;
  }
  return bRead;
}

}  // namespace

void ShowProvisionNotSent(HWND hPage) {
  WCHAR szText[kTextChars];
  StringCchPrintfW(szText, kTextChars,
                   u"The provisioning values were not saved: the service programming code was not accepted: %s",
                   g_stApiStatus.text);
  MessageBoxW(hPage, szText, u"", MB_OK | MB_ICONHAND);
}

BOOL ShowProvisionSaveResult(HWND hPage, const ProvisionInfo& sent, BOOL bAccepted, ProvisionInfo* pHeld) {
  WCHAR szText[kTextChars];
  ProvisionInfo held = {};
  BOOL bHeld = FALSE;
  *pHeld = ProvisionInfo{};
  if (!ReadBack(sent, &held)) {
    KW_LOG_HERE();
    LogC(u"The provisioning values could not be read back: %d", g_stApiStatus.code);
    StringCchPrintfW(szText, kTextChars,
                     bAccepted ? u"The provisioning values were sent, but what the module holds could not be read: %s"
                               : u"The provisioning values were not saved: %s",
                     g_stApiStatus.text);
  } else {
    *pHeld = held;
    WCHAR szNames[kTextChars];
    FieldsNotHeld(sent, held, szNames, kTextChars);
    bHeld = szNames[0] == 0;
    if (bHeld) {
      StringCchCopyW(szText, kTextChars, u"The provisioning values were saved.");
    } else {
      KW_LOG_HERE();
      LogC(u"The module does not hold the saved %s (save answered %d)", szNames, bAccepted);
      StringCchPrintfW(szText, kTextChars, u"The provisioning values were not all saved: the module keeps its own %s.",
                       szNames);
    }
  }
  MessageBoxW(hPage, szText, u"", MB_OK | (bHeld ? MB_ICONINFORMATION : MB_ICONHAND));
  return bHeld;
}
