// Creators of the pages this build of handsetkit does not carry: each logs
// that its page is not available and fails, so the page index reports it as
// a page that could not be shown. A page's own file replaces its line here.
#include "handsetkit.h"
#include "pages.h"

namespace {

BOOL PageNotAvailable(LPCWSTR pszCreator) {
  KW_LOG_HERE();
  LogC(u"%s: page not available", pszCreator);
  return FALSE;
}

}  // namespace

BOOL CreateGSM2G(HWND) { return PageNotAvailable(u"CreateGSM2G"); }
BOOL CreateGSM3G(HWND) { return PageNotAvailable(u"CreateGSM3G"); }
BOOL CreateGSMBand(HWND) { return PageNotAvailable(u"CreateGSMBand"); }
BOOL CreateGpsSettingsDlg(HWND) { return PageNotAvailable(u"CreateGpsSettingsDlg"); }
BOOL CreateGpsDataDlg(HWND) { return PageNotAvailable(u"CreateGpsDataDlg"); }
