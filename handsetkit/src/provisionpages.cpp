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

void ShowProvisionSaveResult(HWND hPage, BOOL bSaved) {
  WCHAR szText[kTextChars];
  if (bSaved)
    StringCchCopyW(szText, kTextChars, u"The provisioning values were saved.");
  else
    StringCchPrintfW(szText, kTextChars, u"The provisioning values were not saved: %s", g_stApiStatus.text);
  MessageBoxW(hPage, szText, u"", MB_OK | (bSaved ? MB_ICONINFORMATION : MB_ICONHAND));
}
